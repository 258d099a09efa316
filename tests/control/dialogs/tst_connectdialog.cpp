/*
 * Tests ConnectDialog with fake back-ends, an in-memory credential store and the user-scope INI
 * files for settings and address locks. init() resets all of these; a test then writes its stored
 * values, builds the dialog, fills pages found by object name and presses a button through
 * runAndPress(). Results are read back from the settings, the store, the locks or the static
 * functions of ConnectDialog. One number from 0 to 7 serves as tab index, as stored ConnectionType
 * and as argument of the controller factory. Stored values must be written before the dialog is
 * built, because its constructor already reads them.
 */
#include "addresslocker.h"
#include "backendfactory.h"
#include "basecontroller.h"
#include "connectdialog.h"
#include "credentials.h"
#include "ipaddressinputwidget.h"
#include "memorycredentialstore.h"
#include "serialportcombobox.h"
#include "settings.h"
#include "testprompter.h"
#include "ui_connectdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

namespace {

// Stands in for a back-end whose library loads (or not) as the test says.
class ProbeController : public BaseController
{
public:
    ProbeController(int type, bool loads)
        : m_type(type)
        , m_loads(loads)
    { }

    int type() override { return m_type; }
    bool init(QString *message) override
    {
        // Counted before the result is known, so a failing load counts as well. The counts live
        // outside the object because the tests hold no pointer to the controllers made by the
        // factory.
        ++initCalls()[m_type];
        // The caller may pass null when it wants only the result. Otherwise the text depends on
        // type and outcome, so a test can tell from a label which type was probed: type 4 that
        // loads gives "Using probe4 version 1.0.".
        if (message)
            *message = m_loads
                ? QStringLiteral("Using probe%1 version 1.0.").arg(m_type)
                : QStringLiteral("probe%1: cannot open shared object file").arg(m_type);
        return m_loads;
    }
    QString statusText() override { return QString(); }
    QStringList moduleList() override { return QStringList(); }

    // One map for all controllers, keyed by type. The index operator inserts a zero for a type
    // seen for the first time, so init() can increment without a check.
    static QMap<int, int> &initCalls()
    {
        static QMap<int, int> calls;
        return calls;
    }

private:
    int m_type;
    bool m_loads;
};

// Types whose library "loads"; the SCPI types share one library, as the real ones do.
QSet<int> loadingTypes;

// The factory lambda captures nothing and looks into loadingTypes at each call, so the set has to
// be assigned before a dialog is built. The counts start again from zero here, which makes them
// relative to the latest call.
void useProbeControllers(const QSet<int> &types)
{
    loadingTypes = types;
    ProbeController::initCalls().clear();
    ConnectDialog::setControllerFactory([](int type, QString *) {
        return std::make_unique<ProbeController>(type, loadingTypes.contains(type));
    });
}

// The caller owns the returned object. Tests keep it in a short scope, since the QSettings
// destructor writes pending changes to disk; other QSettings objects on the same file in this
// process see the values at once.
QSettings *openSettings()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope,
        QString::fromLatin1(Settings::organisationName),
        QString::fromLatin1(Settings::applicationName));
}

// Gives the raw text of the INI file, so that a test can search for a secret under whatever key it
// might have been written. The sync() comes first to bring the file up to date; a file that cannot
// be opened gives an empty string.
QString settingsFileText()
{
    std::unique_ptr<QSettings> settings(openSettings());
    settings->sync();
    QFile file(settings->fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Runs the dialog as the operator would and presses a button of its button box.
int runAndPress(ConnectDialog &dialog, QDialogButtonBox::StandardButton which)
{
    // exec() blocks, so the click has to be queued beforehand; the zero timer fires once the
    // dialog's own event loop runs. With the dialog as context object the timer cannot call into a
    // destroyed dialog. The result is 1 after OK and 0 after Cancel.
    QTimer::singleShot(0, &dialog,
        [&dialog, which] { dialog.findChild<QDialogButtonBox *>()->button(which)->click(); });
    return dialog.exec();
}

const QSet<int> allTypes {0, 1, 2, 3, 4, 5, 6, 7};

} // namespace

// Slots ending in _data supply the rows for the slot of the same name. Qt Test calls init() before
// each row, not just before each function, so no row sees settings, locks or passwords left by the
// previous one.
class TestConnectDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void formAfterSetup();
    void formPages_data();
    void formPages();

    void preselection_data();
    void preselection();
    void canInterfaceSelection_data();
    void canInterfaceSelection();

    void okStoresSettingsOfTab_data();
    void okStoresSettingsOfTab();
    void cancelStoresNothing();
    void okReleasesOnlyOwnLockOfOpenedAddress();
    void lockedAddressWarnsOnAddressTabs();
    void okRecordsRecentAddress();

    void everyShownFieldIsLabelled();
    void passwordIsMaskedAndGoesToCredentialStore();
    void legacyPasswordMovesToCredentialStore();
    void legacyPasswordStaysWhenStoreFails();
    void refusedPasswordIsReportedAndKeptForThisRun_data();
    void refusedPasswordIsReportedAndKeptForThisRun();

    void availability();
    void missingHalLibraryDisablesItsFourPages();
    void noTypeAvailableDisablesOk();
    void serviceProbeRunsOncePerProcess();

    void connectionType_data();
    void connectionType();
    void connectionAddress_data();
    void connectionAddress();
    void halUserNameDefault();
    void installedDefaultPassword();
    void halTypesShareOneLibrary();

private:
    // Owned by this class: init() replaces it and cleanupTestCase() deletes it. Tests use it
    // directly to plant passwords, to make the store fail and to see what arrived there.
    MemoryCredentialStore *store = nullptr;
};

void TestConnectDialog::init()
{
    std::unique_ptr<QSettings> settings(openSettings());
    settings->clear();
    settings->sync();
    // The application's own settings object is synced after the file was emptied, so that it does
    // not go on with values of the previous test.
    Settings::settings()->sync();
    // Some tests leave their lock behind, and a leftover one would make the address pages of a
    // later test show a warning.
    AddressLocker().removeAll();
    // Between this delete and setStore() the Credentials functions still hold the old pointer, so
    // nothing that reads or writes a password may be put in between.
    delete store;
    store = new MemoryCredentialStore;
    Credentials::setStore(store);
    useProbeControllers(allTypes);
}

void TestConnectDialog::cleanupTestCase()
{
    // The pointer is withdrawn before the store is deleted, so Credentials is not left with a
    // dangling one. A null factory brings the real controllers back.
    Credentials::setStore(nullptr);
    ConnectDialog::setControllerFactory(nullptr);
    delete store;
    store = nullptr;
}

void TestConnectDialog::formAfterSetup()
{
    // Only the generated form is set up on a plain QDialog, so the values below are those before
    // ConnectDialog's constructor changes them. The title, for example, is still "Dialog" and the
    // CAN list is empty, while preselection() and canInterfaceSelection() expect another title and
    // 16 entries.
    QDialog dialog;
    Ui_ConnectDialog ui;
    ui.setupUi(&dialog);

    QCOMPARE(dialog.objectName(), QStringLiteral("ConnectDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(dialog.size(), QSize(617, 326));
    QCOMPARE(ui.tabWidget->count(), 8);
    // Tab 6 is merely what the form was saved with; in a finished dialog the stored type decides,
    // and without one preselection() expects tab 0.
    QCOMPARE(ui.tabWidget->currentIndex(), 6);
    // Tabs the user could drag would break the match between tab index and connection type.
    QVERIFY(!ui.tabWidget->isMovable());
    QCOMPARE(ui.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    QVERIFY(!ui.controllerVmUsb->isChecked());
    QVERIFY(!ui.controllerV1718->isChecked());
    QVERIFY(ui.controllerVmUsb->isEnabled());
    QVERIFY(!ui.controllerV1718->isEnabled());
    QCOMPARE(ui.controllerVmUsb->text(), QStringLiteral("WIENER VM-USB"));
    QCOMPARE(ui.controllerV1718->text(), QStringLiteral("CAEN V1718"));
    QCOMPARE(ui.groupVmeController->title(), QStringLiteral("VME Controller"));

    QCOMPARE(ui.canInterface->count(), 0);
    QVERIFY(ui.canInterface->currentText().isEmpty());
    QVERIFY(!ui.canInterface->isEditable());

    for (QLabel *status :
        {ui.statusVme, ui.statusHalLocal, ui.statusHalScpiSerial, ui.statusHalKrxSerial})
        QVERIFY2(status->text().isEmpty(), qPrintable(status->objectName()));
    const Qt::TextInteractionFlags selectable =
        Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse;
    QCOMPARE(ui.statusVme->textInteractionFlags(), selectable);
    QCOMPARE(ui.statusHalLocal->textInteractionFlags(), selectable);
    QVERIFY(!(ui.statusHalScpiSerial->textInteractionFlags() & Qt::TextSelectableByMouse));
    QVERIFY(!(ui.statusHalKrxSerial->textInteractionFlags() & Qt::TextSelectableByMouse));

    const QList<QPair<QLabel *, QString>> texts {
        {ui.label_7,
            "Connect to a device with VME bus (GZW, YKP) by using a local VME controller."},
        {ui.label, "Connect directly to devices with CAN bus interface."},
        {ui.label_2, "CAN interface:"},
        {ui.label_5, "Connect to a SCPI device with a serial or USB port, like KWV, ZEVA, JMT"},
        {ui.label_3, "Serial port:"},
        {ui.label_6, "Connect to a legacy device with serial port like QXN or KRX."},
        {ui.label_4, "Serial port:"}};
    for (const auto &text : texts)
        QCOMPARE(text.first->text(), text.second);
}

// The order of the rows matters as much as the names: the index is also the number stored as
// ConnectionType, so a page moved to another place would be opened by settings that meant a
// different one.
void TestConnectDialog::formPages_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("title");

    QTest::newRow("0") << 0 << "tabSnmp"
                       << "IpAddressInputWidget"
                       << "SNMP (MPOD)";
    QTest::newRow("1") << 1 << "tabOpc"
                       << "IpAddressInputWidget"
                       << "OPC";
    QTest::newRow("2") << 2 << "tabVme"
                       << "QWidget"
                       << "VME";
    QTest::newRow("3") << 3 << "tabHalLocal"
                       << "QWidget"
                       << "CAN";
    QTest::newRow("4") << 4 << "tabHalService"
                       << "IpAddressInputWidget"
                       << "VarnHAL-service";
    QTest::newRow("5") << 5 << "tabScpiSerial"
                       << "QWidget"
                       << "RS-232/USB (SCPI)";
    QTest::newRow("6") << 6 << "tabKrxSerial"
                       << "QWidget"
                       << "RS-232 (KRX)";
    QTest::newRow("7") << 7 << "tabScpiEthernet"
                       << "IpAddressInputWidget"
                       << "Ethernet (SCPI)";
}

void TestConnectDialog::formPages()
{
    QFETCH(int, index);
    QFETCH(QString, objectName);
    QFETCH(QString, className);
    QFETCH(QString, title);

    QDialog dialog;
    Ui_ConnectDialog ui;
    ui.setupUi(&dialog);
    QWidget *page = ui.tabWidget->widget(index);
    QCOMPARE(page->objectName(), objectName);
    QCOMPARE(QString::fromLatin1(page->metaObject()->className()), className);
    QCOMPARE(ui.tabWidget->tabText(index), title);
    // The serial pages carry the port lists.
    if (index == 5)
        QVERIFY(qobject_cast<SerialPortComboBox *>(ui.scpiSerialPort));
    if (index == 6)
        QVERIFY(qobject_cast<SerialPortComboBox *>(ui.krxSerialPort));
}

// An invalid QVariant stands for a key that is not written at all. Numbers outside 0 to 7 are
// expected to fall back to tab 0 and not to the nearest tab: 9 gives 0, not 7.
void TestConnectDialog::preselection_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("tab");

    QTest::newRow("absent") << QVariant() << 0;
    QTest::newRow("legacy serial") << QVariant(6) << 6;
    QTest::newRow("remote service") << QVariant(4) << 4;
    QTest::newRow("above range") << QVariant(9) << 0;
    QTest::newRow("negative") << QVariant(-3) << 0;
}

void TestConnectDialog::preselection()
{
    QFETCH(QVariant, stored);
    QFETCH(int, tab);

    if (stored.isValid()) {
        // The object goes out of scope before the dialog is built, so the value is already on disk
        // when the constructor looks for it.
        std::unique_ptr<QSettings> settings(openSettings());
        settings->setValue(QStringLiteral("ConnectionType"), stored);
    }
    ConnectDialog dialog;
    QCOMPARE(dialog.currentType(), tab);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Varn Control"));
}

void TestConnectDialog::canInterfaceSelection_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("index");

    QTest::newRow("absent") << QVariant() << 0;
    QTest::newRow("can3") << QVariant("can3") << 3;
    QTest::newRow("can15") << QVariant("can15") << 15;
    // Names that are not lower-case "can" followed by a number are expected to select the first
    // entry, just like an absent key.
    QTest::newRow("other name") << QVariant("eth0") << 0;
    QTest::newRow("upper case") << QVariant("CAN3") << 0;
    QTest::newRow("no number") << QVariant("canx") << 0;
    // This name has the right form, but 16 is one past the last entry, index 15. The list is then
    // left without a selection instead of falling back to can0.
    QTest::newRow("beyond offered") << QVariant("can16") << -1;
}

void TestConnectDialog::canInterfaceSelection()
{
    QFETCH(QVariant, stored);
    QFETCH(int, index);

    if (stored.isValid()) {
        std::unique_ptr<QSettings> settings(openSettings());
        settings->setValue(QStringLiteral("CanInterface"), stored);
    }
    ConnectDialog dialog;
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("canInterface"));
    QCOMPARE(combo->count(), 16);
    QCOMPARE(combo->itemText(0), QStringLiteral("can0"));
    QCOMPARE(combo->itemText(15), QStringLiteral("can15"));
    QCOMPARE(combo->currentIndex(), index);
}

// Each row maps settings keys to the values expected after OK on that tab. What the test changes
// on the page first is chosen by type in the switch of the test function.
void TestConnectDialog::okStoresSettingsOfTab_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("expected");

    QTest::newRow("snmp") << 0 << QVariantMap {{"IpAddress", "192.168.1.10"}};
    QTest::newRow("opc") << 1
                         << QVariantMap {
                                {"OPC/RemoteAddress", "192.168.1.10"}, {"OPC/LocalServer", true}};
    // The test stores controller 1 before the dialog opens and does not touch the radio buttons,
    // so this row checks that the choice survives being loaded and stored again.
    QTest::newRow("vme") << 2 << QVariantMap {{"VmeController", 1}};
    QTest::newRow("can") << 3 << QVariantMap {{"CanInterface", "can5"}};
    QTest::newRow("service") << 4
                             << QVariantMap {
                                    {"HAL/IpAddress", "10.1.2.3"}, {"HAL/Username", "admin"}};
    // The ports on offer depend on the machine, so the row carries a marker that the test replaces
    // with the text selected in the page's port list.
    QTest::newRow("scpi serial") << 5 << QVariantMap {{"HAL/ScpiSerialPort", "<port>"}};
    QTest::newRow("krx serial") << 6 << QVariantMap {{"HAL/KrxSerialPort", "<port>"}};
    QTest::newRow("scpi ethernet") << 7 << QVariantMap {{"HAL/ScpiIpAddress", "10.9.8.7"}};
}

void TestConnectDialog::okStoresSettingsOfTab()
{
    QFETCH(int, type);
    QFETCH(QVariantMap, expected);

    {
        std::unique_ptr<QSettings> settings(openSettings());
        // The SNMP and OPC rows type no address, so what they expect under their own keys has to
        // come from this value. It also serves as the foreign key that the other tabs must leave
        // alone.
        settings->setValue(QStringLiteral("IpAddress"), QStringLiteral("192.168.1.10"));
        settings->setValue(QStringLiteral("VmeController"), 1);
    }

    ConnectDialog dialog;
    dialog.setCurrentType(type);
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QString port;
    switch (type) {
    case 1:
        dialog.findChild<IpAddressInputWidget *>(QStringLiteral("tabOpc"))->setLocalServer(true);
        break;
    case 3:
        dialog.findChild<QComboBox *>(QStringLiteral("canInterface"))->setCurrentIndex(5);
        break;
    case 4: {
        auto *page = dialog.findChild<IpAddressInputWidget *>(QStringLiteral("tabHalService"));
        // Entered with leading zeros on purpose: the expected value has them removed, so an octet
        // written 010 is stored as 10.
        page->setAddress(QStringLiteral("010.001.002.003"));
        page->setUserName(QStringLiteral("admin"));
        break;
    }
    case 5:
    case 6:
        // Read before OK is pressed, so the comparison uses what the operator would have seen. An
        // empty selection matches a missing key too, as both turn into an empty string.
        port = qobject_cast<QComboBox *>(tabs->widget(type)->findChild<SerialPortComboBox *>())
                   ->currentText();
        break;
    case 7:
        dialog.findChild<IpAddressInputWidget *>(QStringLiteral("tabScpiEthernet"))
            ->setAddress(QStringLiteral("10.9.8.7"));
        break;
    default:
        break;
    }

    QCOMPARE(runAndPress(dialog, QDialogButtonBox::Ok), 1);

    std::unique_ptr<QSettings> settings(openSettings());
    QCOMPARE(settings->value(QStringLiteral("ConnectionType")).toInt(), type);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const bool isPort = it.value().type() == QVariant::String
            && it.value().toString() == QStringLiteral("<port>");
        const QVariant want = isPort ? QVariant(port) : it.value();
        // Compared as text because the INI format holds text: the expected true and 1 become
        // "true" and "1", whichever variant type QSettings hands back.
        QCOMPARE(settings->value(it.key()).toString(), want.toString());
    }
    // Keys of other tabs are left alone.
    QCOMPARE(
        settings->value(QStringLiteral("IpAddress")).toString(), QStringLiteral("192.168.1.10"));
    // The key was absent at the start, so finding it after OK on another tab would mean that this
    // tab stored more than its own settings.
    if (type != 3)
        QVERIFY(!settings->contains(QStringLiteral("CanInterface")));
}

void TestConnectDialog::cancelStoresNothing()
{
    const QString ownAddress = QStringLiteral("192.168.1.10");
    {
        std::unique_ptr<QSettings> settings(openSettings());
        settings->setValue(QStringLiteral("IpAddress"), ownAddress);
        settings->setValue(QStringLiteral("ConnectionType"), 0);
    }
    // A lock held by this process has to survive Cancel; only OK gives it up, as
    // okReleasesOnlyOwnLockOfOpenedAddress() shows.
    AddressLocker().writeLock(ownAddress);
    const QString before = settingsFileText();

    ConnectDialog dialog;
    dialog.setCurrentType(4);
    auto *page = dialog.findChild<IpAddressInputWidget *>(QStringLiteral("tabHalService"));
    page->setAddress(QStringLiteral("10.0.0.1"));
    page->setPassword(QStringLiteral("changed"));
    QCOMPARE(runAndPress(dialog, QDialogButtonBox::Cancel), 0);

    // Comparing the whole file catches a change to any key, including the type selected and the
    // address entered above. The password goes elsewhere and is checked in the store, which must
    // still have no entry.
    QCOMPARE(settingsFileText(), before);
    QVERIFY(AddressLocker().isOwnLock(ownAddress));
    QCOMPARE(
        store->read(QLatin1String(Credentials::halPassword)).status, CredentialResult::NotFound);
}

void TestConnectDialog::okReleasesOnlyOwnLockOfOpenedAddress()
{
    const QString opened = QStringLiteral("192.168.1.10");
    const QString otherOwn = QStringLiteral("192.168.1.11");
    const QString foreign = QStringLiteral("192.168.1.12");
    {
        std::unique_ptr<QSettings> settings(openSettings());
        settings->setValue(QStringLiteral("IpAddress"), opened);
    }
    // Three entries tell the cases apart: ours for the address being opened, ours for another
    // address, and one of a different process. Only the first may be gone after OK.
    AddressLocker().writeLock(opened);
    AddressLocker().writeLock(otherOwn);
    {
        // Another program's entry: a process id that is not ours.
        QSettings locks(QSettings::IniFormat, QSettings::UserScope,
            QString::fromLatin1(Settings::organisationName), QStringLiteral("addresslock"));
        // writeLock() would make the entry ours, so it is written straight into the lock file. The
        // entry's value is a process id, and adding one makes it differ from our own whatever that
        // is.
        locks.setValue(foreign, QCoreApplication::applicationPid() + 1);
    }

    ConnectDialog dialog;
    // The VME page has no address field, yet the lock on the stored IpAddress is expected to be
    // released when it is opened.
    dialog.setCurrentType(2);
    QCOMPARE(runAndPress(dialog, QDialogButtonBox::Ok), 1);

    AddressLocker locker;
    QVERIFY(locker.isFree(opened));
    QVERIFY(locker.isOwnLock(otherOwn));
    QVERIFY(!locker.isFree(foreign));
}

void TestConnectDialog::lockedAddressWarnsOnAddressTabs()
{
    {
        std::unique_ptr<QSettings> settings(openSettings());
        settings->setValue(QStringLiteral("IpAddress"), QStringLiteral("192.168.1.20"));
    }
    // This lock belongs to the test process itself, so the checks below also establish that our
    // own lock leads to a warning.
    AddressLocker().writeLock(QStringLiteral("192.168.1.20"));

    ConnectDialog dialog;
    for (const char *name : {"tabSnmp", "tabOpc", "tabHalService"}) {
        auto *page = dialog.findChild<IpAddressInputWidget *>(QLatin1String(name));
        // The service page shows its own stored address, not the crate's.
        if (qstrcmp(name, "tabHalService") != 0)
            QVERIFY2(page->warningText().contains(QStringLiteral("192.168.1.20")), name);
        // Another spelling of the same address warns too.
        page->setAddress(QStringLiteral("10.0.0.1"));
        // The warning has to vanish with the free address; otherwise the check after the next
        // change could pass on a leftover text.
        QVERIFY(page->warningText().isEmpty());
        // Goes through the line edit and not through setAddress(), so the warning must follow from
        // the text change alone, as when somebody types.
        page->findChild<QComboBox *>()->lineEdit()->setText(QStringLiteral("192.168.001.020"));
        QVERIFY2(!page->warningText().isEmpty(), name);
    }
}

void TestConnectDialog::okRecordsRecentAddress()
{
    ConnectDialog dialog;
    dialog.setCurrentType(7);
    dialog.findChild<IpAddressInputWidget *>(QStringLiteral("tabScpiEthernet"))
        ->setAddress(QStringLiteral("10.9.8.7"));
    QCOMPARE(runAndPress(dialog, QDialogButtonBox::Ok), 1);

    std::unique_ptr<QSettings> settings(openSettings());
    QCOMPARE(settings->value(QStringLiteral("RecentIpAddresses/0")).toString(),
        QStringLiteral("10.9.8.7"));
    // A later dialog offers it.
    ConnectDialog next;
    // The address was entered on the Ethernet page but is looked up on the SNMP page, which shows
    // that the address pages share one list of recent addresses. Only its presence counts, not its
    // position.
    auto *combo =
        next.findChild<IpAddressInputWidget *>(QStringLiteral("tabSnmp"))->findChild<QComboBox *>();
    QVERIFY(combo->findText(QStringLiteral("10.9.8.7")) >= 0);
}

// A field on an address page is shown only with its label: the OPC page asks for no
// credentials and shows no field for them.
void TestConnectDialog::everyShownFieldIsLabelled()
{
    // Visible password fields and visible labels that mention a password are counted on each page
    // and must be equal in number. Removing only one of the two, or showing one without the other,
    // makes the counts differ.
    ConnectDialog dialog;
    for (const char *name : {"tabSnmp", "tabOpc", "tabHalService", "tabScpiEthernet"}) {
        auto *page = dialog.findChild<IpAddressInputWidget *>(QLatin1String(name));
        QVERIFY(page);
        int fields = 0;
        // The dialog is not shown here, so isVisible() would be false throughout; isVisibleTo()
        // tells whether the field would appear once its page does. The condition adds 1 or 0.
        for (QLineEdit *field : page->findChildren<QLineEdit *>())
            fields += field->isVisibleTo(page) && field->echoMode() == QLineEdit::Password;
        int labels = 0;
        for (QLabel *label : page->findChildren<QLabel *>())
            labels += label->isVisibleTo(page)
                && label->text().contains(QLatin1String("password"), Qt::CaseInsensitive);
        QCOMPARE(fields, labels);
        if (QByteArray(name) == "tabOpc")
            QCOMPARE(fields, 0);
    }
}

void TestConnectDialog::passwordIsMaskedAndGoesToCredentialStore()
{
    QVERIFY(
        store->write(QLatin1String(Credentials::halPassword), QStringLiteral("stored-pw")).ok());

    ConnectDialog dialog;
    dialog.setCurrentType(4);
    auto *page = dialog.findChild<IpAddressInputWidget *>(QStringLiteral("tabHalService"));
    QCOMPARE(page->password(), QStringLiteral("stored-pw"));
    QCOMPARE(page->userName(), QStringLiteral("user"));
    QLineEdit *passwordField = nullptr;
    // The field is found by the password it holds, so the test depends on no object name. That
    // works because the store was filled before the dialog was built.
    for (QLineEdit *field : page->findChildren<QLineEdit *>()) {
        if (field->text() == QStringLiteral("stored-pw"))
            passwordField = field;
    }
    QVERIFY(passwordField);
    QCOMPARE(passwordField->echoMode(), QLineEdit::Password);

    page->setAddress(QStringLiteral("10.0.0.1"));
    page->setPassword(QStringLiteral("n3w secret"));
    QCOMPARE(runAndPress(dialog, QDialogButtonBox::Ok), 1);

    QCOMPARE(
        store->read(QLatin1String(Credentials::halPassword)).secret, QStringLiteral("n3w secret"));
    QCOMPARE(ConnectDialog::halPassword(), QStringLiteral("n3w secret"));
    // Looks for the value itself and for any key containing "Password", so neither the secret nor
    // an empty entry for it may remain in the file.
    QVERIFY(!settingsFileText().contains(QStringLiteral("n3w secret")));
    QVERIFY(!settingsFileText().contains(QStringLiteral("Password")));
}

void TestConnectDialog::legacyPasswordMovesToCredentialStore()
{
    {
        std::unique_ptr<QSettings> settings(openSettings());
        settings->setValue(QStringLiteral("HAL/Password"), QStringLiteral("old-clear-pw"));
    }
    // Before any dialog has run, the password is still found through the old clear-text key, so
    // programs set up earlier keep working.
    QCOMPARE(ConnectDialog::halPassword(), QStringLiteral("old-clear-pw"));

    ConnectDialog dialog;
    // The CAN page has no password field, so the move into the store must not depend on the
    // operator visiting the service page.
    dialog.setCurrentType(3);
    QCOMPARE(runAndPress(dialog, QDialogButtonBox::Ok), 1);

    QCOMPARE(store->read(QLatin1String(Credentials::halPassword)).secret,
        QStringLiteral("old-clear-pw"));
    QVERIFY(!settingsFileText().contains(QStringLiteral("old-clear-pw")));
    QCOMPARE(ConnectDialog::halPassword(), QStringLiteral("old-clear-pw"));
}

void TestConnectDialog::legacyPasswordStaysWhenStoreFails()
{
    {
        std::unique_ptr<QSettings> settings(openSettings());
        settings->setValue(QStringLiteral("HAL/Password"), QStringLiteral("old-clear-pw"));
    }
    // From here on the store refuses with this text, which is expected to turn up in the message
    // to the operator.
    store->setFailure(QStringLiteral("no keyring reachable"));
    // Created before the dialog runs, so that the message is recorded here and does not wait for a
    // person.
    TestPrompter prompter;

    ConnectDialog dialog;
    dialog.setCurrentType(3);
    QCOMPARE(runAndPress(dialog, QDialogButtonBox::Ok), 1);

    // Nothing is lost: the clear-text value stays until the store can take it.
    QVERIFY(settingsFileText().contains(QStringLiteral("old-clear-pw")));
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY(prompter.asked.first().contains(QStringLiteral("no keyring reachable")));
}

void TestConnectDialog::refusedPasswordIsReportedAndKeptForThisRun_data()
{
    QTest::addColumn<QString>("typed");

    QTest::newRow("typed password") << "typed-pw";
    // Not replaced by the shipped default: the operator cleared the field on purpose.
    QTest::newRow("empty password") << "";
}

void TestConnectDialog::refusedPasswordIsReportedAndKeptForThisRun()
{
    QFETCH(QString, typed);

    store->setFailure(QStringLiteral("no keyring reachable"));
    TestPrompter prompter;

    ConnectDialog dialog;
    dialog.setCurrentType(4);
    auto *page = dialog.findChild<IpAddressInputWidget *>(QStringLiteral("tabHalService"));
    page->setAddress(QStringLiteral("10.0.0.1"));
    page->setPassword(typed);
    QCOMPARE(runAndPress(dialog, QDialogButtonBox::Ok), 1);

    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY(prompter.asked.first().contains(QStringLiteral("no keyring reachable")));
    // Neither the message nor the settings file may reveal the typed password. The empty row is
    // left out, since every string contains the empty string and both checks would fail.
    if (!typed.isEmpty()) {
        QVERIFY(!prompter.asked.first().contains(typed));
        QVERIFY(!settingsFileText().contains(typed));
    }
    // The store took nothing, so the value must come from a copy held in memory. An empty password
    // counts as a value here and does not lead back to the default.
    QCOMPARE(ConnectDialog::halPassword(), typed);

    // Once the store works again, the next OK stores it and the run-only copy goes.
    store->setFailure(QString());
    // Nothing is typed into this second dialog, so the password that reaches the store can only be
    // the copy kept from the first one.
    ConnectDialog again;
    again.setCurrentType(4);
    QCOMPARE(runAndPress(again, QDialogButtonBox::Ok), 1);
    QCOMPARE(store->read(QLatin1String(Credentials::halPassword)).secret, typed);
}

// Only types 1 and 4 load. Pages of the other types are disabled and show the load error in red,
// the two working ones show the library text as it is, and OK stays enabled because at least one
// type can be chosen.
void TestConnectDialog::availability()
{
    useProbeControllers({1, 4});
    ConnectDialog dialog;

    QCOMPARE(dialog.availableTypes(), (QList<int> {1, 4}));
    auto page = [&dialog](
                    const char *name) { return dialog.findChild<QWidget *>(QLatin1String(name)); };
    QVERIFY(!page("tabSnmp")->isEnabled());
    QVERIFY(page("tabOpc")->isEnabled());
    QVERIFY(!page("tabVme")->isEnabled());
    QVERIFY(!page("tabHalLocal")->isEnabled());
    QVERIFY(page("tabHalService")->isEnabled());

    auto *snmp = qobject_cast<IpAddressInputWidget *>(page("tabSnmp"));
    auto *opc = qobject_cast<IpAddressInputWidget *>(page("tabOpc"));
    auto *service = qobject_cast<IpAddressInputWidget *>(page("tabHalService"));
    QCOMPARE(snmp->statusText(),
        QStringLiteral("<font color=\"red\">probe0: cannot open shared object file"));
    QCOMPARE(opc->statusText(), QStringLiteral("Using probe1 version 1.0."));
    QCOMPARE(service->statusText(), QStringLiteral("Using probe4 version 1.0."));
    QVERIFY(opc->isLocalServerVisible());
    QVERIFY(!snmp->isLocalServerVisible());
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("statusVme"))->text(),
        QStringLiteral("<font color=\"red\">probe2: cannot open shared object file"));
    QVERIFY(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled());
}

void TestConnectDialog::missingHalLibraryDisablesItsFourPages()
{
    // Types 3, 5, 6 and 7 are left out. The three SCPI and KRX pages must all show the message of
    // probe5, as their common library is asked for through type 5 alone, while the CAN page is
    // probed as type 3.
    useProbeControllers({0, 1, 2, 4});
    ConnectDialog dialog;

    const QString red =
        QStringLiteral("<font color=\"red\">probe5: cannot open shared object file");
    for (const char *name : {"tabScpiSerial", "tabKrxSerial", "tabScpiEthernet"})
        QVERIFY2(!dialog.findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);
    QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("tabHalLocal"))->isEnabled());
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("statusHalScpiSerial"))->text(), red);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("statusHalKrxSerial"))->text(), red);
    QCOMPARE(
        dialog.findChild<IpAddressInputWidget *>(QStringLiteral("tabScpiEthernet"))->statusText(),
        red);
    // The comparison includes the order: type 4 is expected ahead of type 2, so the list is not
    // sorted by number.
    QCOMPARE(dialog.availableTypes(), (QList<int> {0, 1, 4, 2}));
}

void TestConnectDialog::noTypeAvailableDisablesOk()
{
    useProbeControllers({});
    ConnectDialog dialog;
    QVERIFY(dialog.availableTypes().isEmpty());
    auto *box = dialog.findChild<QDialogButtonBox *>();
    // With nothing to connect to, Cancel has to remain as the way out of the dialog.
    QVERIFY(!box->button(QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(box->button(QDialogButtonBox::Cancel)->isEnabled());
}

void TestConnectDialog::serviceProbeRunsOncePerProcess()
{
    useProbeControllers(allTypes);
    {
        ConnectDialog first;
    }
    {
        ConnectDialog second;
    }
    QString message;
    // Two dialogs and this call all need the result for type 4, yet its library may be loaded only
    // once, and the message must still be filled in from the remembered result.
    QVERIFY(ConnectDialog::halServiceAvailable(&message));
    QCOMPARE(message, QStringLiteral("Using probe4 version 1.0."));
    QCOMPARE(ProbeController::initCalls().value(4), 1);
    // Type 3 is the counterexample: it is probed anew by each of the two dialogs, so a count of 1
    // for type 4 is not simply due to a single probe of everything.
    QCOMPARE(ProbeController::initCalls().value(3), 2);
}

// The expected value is the stored type if its library loads and -1 otherwise. The loading column
// lists the types whose probe succeeds in that row.
void TestConnectDialog::connectionType_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QList<int>>("loading");
    QTest::addColumn<int>("expected");

    QTest::newRow("absent, snmp loads") << QVariant() << QList<int> {0} << 0;
    QTest::newRow("absent, snmp missing") << QVariant() << QList<int> {} << -1;
    // Type 6 is accepted although only type 5 loads, because the serial types are judged by the
    // shared library. The next row turns this round: types 3 and 4 load, 5 does not, and the
    // result is -1.
    QTest::newRow("legacy serial, hal loads") << QVariant(6) << QList<int> {5} << 6;
    QTest::newRow("legacy serial, hal missing") << QVariant(6) << QList<int> {3, 4} << -1;
    QTest::newRow("vme") << QVariant(2) << QList<int> {2} << 2;
    // Every type up to 5 loads here, so the -1 comes from the number alone. The dialog treats the
    // same value differently and opens tab 0.
    QTest::newRow("above range") << QVariant(9) << QList<int> {0, 1, 2, 3, 4, 5} << -1;
    QTest::newRow("negative") << QVariant(-3) << QList<int> {0, 1, 2, 3, 4, 5} << -1;
}

void TestConnectDialog::connectionType()
{
    QFETCH(QVariant, stored);
    QFETCH(QList<int>, loading);
    QFETCH(int, expected);

    useProbeControllers(QSet<int>(loading.cbegin(), loading.cend()));
    if (stored.isValid()) {
        std::unique_ptr<QSettings> settings(openSettings());
        settings->setValue(QStringLiteral("ConnectionType"), stored);
    }
    QCOMPARE(ConnectDialog::connectionType(), expected);
}

void TestConnectDialog::connectionAddress_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("expected");

    // Each key has a value of its own, so a row that reads the wrong key shows up by its result.
    // Only types that share IpAddress give the same text.
    const QVariantMap all {{"IpAddress", "1.1.1.1"}, {"OPC/RemoteAddress", "2.2.2.2"},
        {"CanInterface", "can7"}, {"HAL/IpAddress", "4.4.4.4"}, {"HAL/ScpiSerialPort", "ttyUSB0"},
        {"HAL/KrxSerialPort", "ttyS1"}, {"HAL/ScpiIpAddress", "7.7.7.7"}};
    // Works on a copy of the full map; insert() replaces a key that is already there, which the
    // row with the empty CAN name relies on.
    auto with = [&all](const QVariantMap &more) {
        QVariantMap map = all;
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };
    QTest::newRow("absent type") << all << "1.1.1.1";
    QTest::newRow("snmp") << with({{"ConnectionType", 0}}) << "1.1.1.1";
    QTest::newRow("opc remote") << with({{"ConnectionType", 1}}) << "2.2.2.2";
    // A local OPC server has no address to show, so the stored remote one must be ignored.
    QTest::newRow("opc local") << with({{"ConnectionType", 1}, {"OPC/LocalServer", true}}) << "";
    QTest::newRow("vme") << with({{"ConnectionType", 2}}) << "1.1.1.1";
    QTest::newRow("can") << with({{"ConnectionType", 3}}) << "can7";
    QTest::newRow("can empty") << with({{"ConnectionType", 3}, {"CanInterface", ""}}) << "can0";
    QTest::newRow("can absent") << QVariantMap {{"ConnectionType", 3}} << "can0";
    QTest::newRow("service") << with({{"ConnectionType", 4}}) << "4.4.4.4";
    QTest::newRow("scpi serial") << with({{"ConnectionType", 5}}) << "ttyUSB0";
    QTest::newRow("krx serial") << with({{"ConnectionType", 6}}) << "ttyS1";
    QTest::newRow("scpi ethernet") << with({{"ConnectionType", 7}}) << "7.7.7.7";
    // For an address, an unknown type falls back to the SNMP key, whereas connectionType() reports
    // -1 for the same numbers.
    QTest::newRow("above range") << with({{"ConnectionType", 9}}) << "1.1.1.1";
    QTest::newRow("negative") << with({{"ConnectionType", -3}}) << "1.1.1.1";
    QTest::newRow("nothing stored") << QVariantMap() << "";
}

void TestConnectDialog::connectionAddress()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, expected);

    {
        std::unique_ptr<QSettings> settings(openSettings());
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings->setValue(it.key(), it.value());
    }
    QCOMPARE(ConnectDialog::connectionAddress(), expected);
}

void TestConnectDialog::halUserNameDefault()
{
    QCOMPARE(ConnectDialog::halUserName(), QStringLiteral("user"));
    QCOMPARE(ConnectDialog::vmeController(), 0);
    std::unique_ptr<QSettings> settings(openSettings());
    settings->setValue(QStringLiteral("HAL/Username"), QStringLiteral("expert"));
    settings->setValue(QStringLiteral("VmeController"), 1);
    // Destroying the object writes both values out before the static functions are asked again.
    settings.reset();
    QCOMPARE(ConnectDialog::halUserName(), QStringLiteral("expert"));
    QCOMPARE(ConnectDialog::vmeController(), 1);
}

void TestConnectDialog::installedDefaultPassword()
{
    // Nothing in the credential store or the INI file: the shipped default.
    QCOMPARE(ConnectDialog::halPassword(), QStringLiteral("trov"));
    // The dialog has to offer the same default as the static function, so that pressing OK without
    // typing keeps the password in effect.
    ConnectDialog dialog;
    QCOMPARE(dialog.findChild<IpAddressInputWidget *>(QStringLiteral("tabHalService"))->password(),
        QStringLiteral("trov"));
}

void TestConnectDialog::halTypesShareOneLibrary()
{
    // The real HAL controllers: whether or not the local HAL library is installed here,
    // the CAN and SCPI types are available together or not at all, with one message.
    ConnectDialog::setControllerFactory(nullptr);
    // Both messages are collected so that they can be compared word for word; the last check makes
    // sure that they name the library and are not merely equal because both are empty.
    QString local;
    QString scpi;
    const bool localAvailable = ConnectDialog::halLocalAvailable(&local);
    QCOMPARE(ConnectDialog::halScpiAvailable(&scpi), localAvailable);
    QCOMPARE(scpi, local);
    QVERIFY2(local.contains(QStringLiteral("VarnHAL1")), qPrintable(local));
}

QTEST_MAIN(TestConnectDialog)
#include "tst_connectdialog.moc"
