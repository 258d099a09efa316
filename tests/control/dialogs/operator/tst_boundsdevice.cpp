// The channel bounds, user nominal value and interlock-out dialogs opened from
// the main window on the simulated VME crate and the simulated SNMP crate, in
// each display unit: the bounds dialog opens on the current row with that
// channel's values and limits, Set Bounds without an edit leaves every bound as
// it was, also when the device changed it meanwhile, an edited bound reaches the
// device in volts and amperes, another module or new display units refill the
// dialog in that module's units, and the nominal voltage is shown in the display
// unit once. The interlock-out dialog writes only the boxes the operator changed,
// and only to the module whose word it showed.

#include "basemodule.h"
#include "credentials.h"
#include "dialogchannelbounds.h"
#include "dialoginterlockout.h"
#include "dialogprompter.h"
#include "dialogsettings.h"
#include "dialogsetusernominalvalues.h"
#include "installeddefaults.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "snmpsimprocess.h"
#include "testprompter.h"
#include "varncontrol.h"
#include "vmesimprocess.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <functional>
#include <memory>

namespace {

constexpr int Row = 2;
// Two class 20 modules, at 0x4000 and 0x4400. Channel 2 of the first: a block
// of 48 bytes from 96.
constexpr uint VmeBases[] = {0x4000, 0x4400};
constexpr uint VmeBlock = 0x4000 + 96 + 48 * Row;
constexpr uint VmeVoltageMax = VmeBlock + 24;
// The interlock-out control word of a class 20 module.
constexpr uint VmeInterlockControl = 66;
// The agent counts outputs from 1: slot 0, channel 2.
constexpr long SnmpIndex = Row + 1;
// The other module of the crate sits in slot 1.
constexpr long SnmpSlotOutputs = 100;

const QString MicroAmpere = QString(QChar(0x00B5)) + QLatin1Char('A');

// Reads the dialog's module at the moment it runs, records what it showed and
// answers as the test says.
class NominalPrompter : public TestPrompter
{
public:
    int exec(QDialog *dialog) override
    {
        if (auto *nominal = qobject_cast<DialogSetUserNominalValues *>(dialog)) {
            shownVoltage = nominal->voltageNominal();
            shownVoltageMaximum = nominal->voltageMaximum();
            if (edit)
                edit(nominal);
        }
        return result;
    }

    double shownVoltage = -1.0;
    double shownVoltageMaximum = -1.0;
    std::function<void(DialogSetUserNominalValues *)> edit;
    int result = QDialog::Rejected;
};

} // namespace

class TestBoundsDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void setUnchangedKeepsEveryBound_data();
    void setUnchangedKeepsEveryBound();
    void editedBoundReachesTheDeviceInSiUnits_data();
    void editedBoundReachesTheDeviceInSiUnits();
    void followsTheSelectedRow();
    void refillTakesTheUnitsOfWhatItShows_data();
    void refillTakesTheUnitsOfWhatItShows();
    void uneditedBoundKeepsTheDevicesNewValue_data();
    void uneditedBoundKeepsTheDevicesNewValue();
    void editInUnitsNoLongerShownIsRefused();
    void interlockWritesOnlyEditsToTheModuleShown();
    void interlockUnreadControlWordWritesNothing();
    void userNominalShownOnceInTheDisplayUnit_data();
    void userNominalShownOnceInTheDisplayUnit();

private:
    template<typename T> T *child(const char *name)
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    void openWindow(const QString &backend, const QString &voltageUnit, const QString &currentUnit);
    void selectRow(int row);
    DialogChannelBounds *openBounds();
    void selectModule(int index);
    void setUnits(int voltageDecimals, const QString &voltageUnit, int currentDecimals,
        const QString &currentUnit);
    void setDeviceBounds(const QString &backend, int module = 0);
    // Voltage max, voltage min, current max, current min as the device holds them.
    QList<double> deviceBounds(const QString &backend, int module = 0);

    VmeSimProcess m_vme;
    SnmpSimProcess m_snmp;
    MemoryCredentialStore m_store;
    std::unique_ptr<VarnControl> m_window;
};

void TestBoundsDevice::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    Credentials::setStore(&m_store);
    QVERIFY2(m_vme.start(), qPrintable(m_vme.errorString()));
    m_vme.exportSocket();
    QVERIFY2(m_snmp.start(InstalledDefaults::value(QStringLiteral("SNMP/ReadCommunity")),
                 InstalledDefaults::value(QStringLiteral("SNMP/WriteCommunity"))),
        qPrintable(m_snmp.errorString()));
    SnmpSimProcess::writeLibrarySettings(m_snmp.port(), 600, 0, 1500);
}

void TestBoundsDevice::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

void TestBoundsDevice::cleanup()
{
    m_window.reset();
}

void TestBoundsDevice::openWindow(
    const QString &backend, const QString &voltageUnit, const QString &currentUnit)
{
    QSettings *settings = Settings::settings();
    settings->clear();
    if (backend == QLatin1String("vme")) {
        QVERIFY(m_vme.ok("CLEAR"));
        QVERIFY(m_vme.ok("ADD 20 4000 4"));
        QVERIFY(m_vme.ok("ADD 20 4400 4"));
        // Registers hold what is written, so the test reads back exactly that.
        QVERIFY(m_vme.ok("SET ticking 0"));
        settings->setValue(QStringLiteral("ConnectionType"), 2);
        settings->setValue(QStringLiteral("VmeController"), 0);
    } else {
        settings->setValue(QStringLiteral("ConnectionType"), 0);
        settings->setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
    }
    settings->sync();
    m_window = std::make_unique<VarnControl>();
    m_window->show();
    QVERIFY(m_window->moduleCount() >= 1);
    auto *table = child<QTableWidget>("table");
    QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() > Row, 10000);
    BaseModule *module = m_window->currentModule();
    QVERIFY(module);
    module->setVoltageUnit(voltageUnit);
    module->setCurrentUnit(currentUnit);
}

void TestBoundsDevice::selectRow(int row)
{
    auto *table = child<QTableWidget>("table");
    table->setCurrentCell(row, 0);
    table->selectRow(row);
}

DialogChannelBounds *TestBoundsDevice::openBounds()
{
    m_window->on_actionBounds_triggered();
    auto *dialog = m_window->findChild<DialogChannelBounds *>();
    if (dialog && !dialog->isVisible())
        qWarning("the bounds dialog is not shown");
    return dialog;
}

void TestBoundsDevice::selectModule(int index)
{
    child<QListWidget>("lstModules")->setCurrentRow(index);
    QVERIFY(m_window->currentModule());
}

void TestBoundsDevice::setUnits(int voltageDecimals, const QString &voltageUnit,
    int currentDecimals, const QString &currentUnit)
{
    BaseModule *module = m_window->currentModule();
    QVERIFY(module);
    module->setVoltageUnit(voltageUnit);
    module->setVoltagePrecision(voltageDecimals);
    module->setCurrentUnit(currentUnit);
    module->setCurrentPrecision(currentDecimals);
}

void TestBoundsDevice::setDeviceBounds(const QString &backend, int module)
{
    // Values no default has, and finer than the display shows in every unit.
    if (backend == QLatin1String("vme")) {
        const uint block = VmeBlock - VmeBases[0] + VmeBases[module];
        QVERIFY(m_vme.pokeFloat(block + 24, 2512.345f));
        QVERIFY(m_vme.pokeFloat(block + 40, 101.25f));
        QVERIFY(m_vme.pokeFloat(block + 28, 0.0021234f));
        QVERIFY(m_vme.pokeFloat(block + 44, 0.0004321f));
    } else {
        const QByteArray index =
            QByteArray::number(qlonglong(SnmpIndex + module * SnmpSlotOutputs));
        QVERIFY(m_snmp.command("set outputSupervisionMaxTerminalVoltage " + index + " 2512.345"));
        QVERIFY(m_snmp.command("set outputSupervisionMaxCurrent " + index + " 0.002"));
    }
}

QList<double> TestBoundsDevice::deviceBounds(const QString &backend, int module)
{
    if (backend == QLatin1String("vme")) {
        const uint block = VmeBlock - VmeBases[0] + VmeBases[module];
        return {double(m_vme.peekFloat(block + 24)), double(m_vme.peekFloat(block + 40)),
            double(m_vme.peekFloat(block + 28)), double(m_vme.peekFloat(block + 44))};
    }
    const long index = SnmpIndex + module * SnmpSlotOutputs;
    return {m_snmp.value("outputSupervisionMaxTerminalVoltage", index).toDouble(), 0.0,
        m_snmp.value("outputSupervisionMaxCurrent", index).toDouble(), 0.0};
}

void TestBoundsDevice::setUnchangedKeepsEveryBound_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("voltageUnit");
    QTest::addColumn<QString>("currentUnit");
    // What the dialog shows for the bounds and the nominal values (3000 V, 3 mA).
    QTest::addColumn<double>("voltageShown");
    QTest::addColumn<double>("voltageLimit");
    QTest::addColumn<double>("currentShown");
    QTest::addColumn<double>("currentLimit");
    QTest::newRow("VME, V and mA") << "vme"
                                   << "V"
                                   << "mA" << 2512.3 << 3030.0 << 2.123 << 3.03;
    QTest::newRow("VME, kV and uA") << "vme"
                                    << "kV" << MicroAmpere << 2.5 << 3.03 << 2123.4 << 3030.0;
    QTest::newRow("SNMP, V and mA") << "snmp"
                                    << "V"
                                    << "mA" << 2512.3 << 3030.0 << 2.0 << 3.03;
    QTest::newRow("SNMP, kV and uA") << "snmp"
                                     << "kV" << MicroAmpere << 2.5 << 3.03 << 2000.0 << 3030.0;
}

void TestBoundsDevice::setUnchangedKeepsEveryBound()
{
    QFETCH(QString, backend);
    QFETCH(QString, voltageUnit);
    QFETCH(QString, currentUnit);
    QFETCH(double, voltageShown);
    QFETCH(double, voltageLimit);
    QFETCH(double, currentShown);
    QFETCH(double, currentLimit);
    TestPrompter prompter;
    openWindow(backend, voltageUnit, currentUnit);
    setDeviceBounds(backend);
    const QList<double> before = deviceBounds(backend);
    selectRow(Row);

    DialogChannelBounds *dialog = openBounds();
    QVERIFY(dialog);
    QCOMPARE(dialog->channel(), Row);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Channel 2 Voltage and Current Bounds"));
    auto *voltage = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"));
    auto *current = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbCurrentIlkMax"));
    // The boxes round their limits to the decimals they show.
    QVERIFY2(qAbs(voltage->maximum() - voltageLimit) < 0.051,
        qPrintable(QString::number(voltage->maximum())));
    QVERIFY2(qAbs(current->maximum() - currentLimit) < 0.051,
        qPrintable(QString::number(current->maximum())));
    QVERIFY2(qAbs(voltage->value() - voltageShown) < 0.051,
        qPrintable(QString::number(voltage->value())));
    QVERIFY2(qAbs(current->value() - currentShown) < 0.051,
        qPrintable(QString::number(current->value())));

    dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"))->click();
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
    QCOMPARE(deviceBounds(backend), before);
    // Shown again from the device: the same values.
    QVERIFY(qAbs(current->value() - currentShown) < 0.051);
}

void TestBoundsDevice::editedBoundReachesTheDeviceInSiUnits_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("voltageUnit");
    QTest::addColumn<QString>("currentUnit");
    QTest::addColumn<double>("voltageTyped");
    QTest::addColumn<double>("currentTyped");
    QTest::newRow("VME, V and mA") << "vme"
                                   << "V"
                                   << "mA" << 2000.0 << 1.5;
    QTest::newRow("VME, kV and uA") << "vme"
                                    << "kV" << MicroAmpere << 2.0 << 1500.0;
    QTest::newRow("SNMP, V and mA") << "snmp"
                                    << "V"
                                    << "mA" << 2000.0 << 1.5;
    QTest::newRow("SNMP, kV and uA") << "snmp"
                                     << "kV" << MicroAmpere << 2.0 << 1500.0;
}

void TestBoundsDevice::editedBoundReachesTheDeviceInSiUnits()
{
    QFETCH(QString, backend);
    QFETCH(QString, voltageUnit);
    QFETCH(QString, currentUnit);
    QFETCH(double, voltageTyped);
    QFETCH(double, currentTyped);
    TestPrompter prompter;
    openWindow(backend, voltageUnit, currentUnit);
    setDeviceBounds(backend);
    selectRow(Row);
    DialogChannelBounds *dialog = openBounds();
    QVERIFY(dialog);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"))->setValue(voltageTyped);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbCurrentIlkMax"))->setValue(currentTyped);
    dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"))->click();
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
    const QList<double> after = deviceBounds(backend);
    QVERIFY2(qAbs(after.at(0) - 2000.0) < 1e-3, qPrintable(QString::number(after.at(0))));
    QVERIFY2(qAbs(after.at(2) - 0.0015) < 1e-9, qPrintable(QString::number(after.at(2))));
}

void TestBoundsDevice::followsTheSelectedRow()
{
    TestPrompter prompter;
    openWindow(QStringLiteral("vme"), QStringLiteral("V"), QStringLiteral("mA"));
    setDeviceBounds(QStringLiteral("vme"));
    QVERIFY(m_vme.pokeFloat(0x4000 + 96 + 48 + 24, 1234.5f)); // channel 1's voltage bound
    selectRow(1);
    DialogChannelBounds *dialog = openBounds();
    QVERIFY(dialog);
    auto *voltage = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"));
    QCOMPARE(dialog->channel(), 1);
    QCOMPARE(voltage->value(), 1234.5);
    // An edit for channel 1 is not carried over to channel 2.
    voltage->setValue(999.0);
    selectRow(Row);
    QCOMPARE(dialog->channel(), Row);
    QCOMPARE(voltage->value(), 2512.3);
    const QList<double> before = deviceBounds(QStringLiteral("vme"));
    dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"))->click();
    QCOMPARE(deviceBounds(QStringLiteral("vme")), before);
}

void TestBoundsDevice::refillTakesTheUnitsOfWhatItShows_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("otherModule");
    // The current shown in microampere with one decimal.
    QTest::addColumn<double>("currentShown");
    QTest::newRow("VME, another module") << "vme" << true << 2123.4;
    QTest::newRow("VME, new display settings") << "vme" << false << 2123.4;
    QTest::newRow("SNMP, another module") << "snmp" << true << 2000.0;
    QTest::newRow("SNMP, new display settings") << "snmp" << false << 2000.0;
}

// Open on a module shown in V with one decimal and mA with three, the dialog
// then shows a module in kV with three decimals and uA with one: another module
// selected, or the display settings changed while it is open. It shows the
// bound in those units and decimals, and Set Bounds without an edit writes
// nothing.
void TestBoundsDevice::refillTakesTheUnitsOfWhatItShows()
{
    QFETCH(QString, backend);
    QFETCH(bool, otherModule);
    QFETCH(double, currentShown);
    DialogPrompter prompter;
    openWindow(backend, QStringLiteral("V"), QStringLiteral("mA"));
    setUnits(1, QStringLiteral("V"), 3, QStringLiteral("mA"));
    setDeviceBounds(backend, 0);
    setDeviceBounds(backend, 1);
    if (otherModule) {
        selectModule(1);
        setUnits(3, QStringLiteral("kV"), 1, MicroAmpere);
        selectModule(0);
    }
    selectRow(Row);
    DialogChannelBounds *dialog = openBounds();
    QVERIFY(dialog);
    auto *voltage = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"));
    auto *current = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbCurrentIlkMax"));
    QCOMPARE(voltage->value(), 2512.3);

    const int target = otherModule ? 1 : 0;
    if (otherModule) {
        selectModule(1);
        selectRow(Row);
    } else {
        prompter.handler = [](QDialog *shown) {
            auto *settings = qobject_cast<DialogSettings *>(shown);
            if (!settings)
                return false;
            settings->setUseControllerSettings(false);
            settings->setVoltageUnit(QStringLiteral("kV"));
            settings->setVoltagePrecision(3);
            settings->setCurrentUnit(MicroAmpere);
            settings->setCurrentPrecision(1);
            settings->findChild<QRadioButton *>(QStringLiteral("moduleWithSerialNumber"))
                ->setChecked(true);
            return true;
        };
        m_window->on_actionSettings_triggered();
        QCOMPARE(prompter.shown, QStringList {"DialogSettings"});
    }
    QCOMPARE(m_window->currentModule()->voltageUnit(Row), QStringLiteral("kV"));
    QCOMPARE(dialog->voltageUnit(), QStringLiteral("kV"));
    QCOMPARE(voltage->decimals(), 3);
    QCOMPARE(voltage->value(), 2.512);
    QCOMPARE(current->decimals(), 1);
    QCOMPARE(current->value(), currentShown);

    const QList<double> before = deviceBounds(backend, target);
    dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"))->click();
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
    QCOMPARE(deviceBounds(backend, target), before);

    // An edit reaches the device in volts, with the decimals shown.
    voltage->setValue(2.468);
    dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"))->click();
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
    const QList<double> after = deviceBounds(backend, target);
    QVERIFY2(qAbs(after.at(0) - 2468.0) < 1e-3, qPrintable(QString::number(after.at(0))));
    QCOMPARE(after.mid(1), before.mid(1));
}

void TestBoundsDevice::uneditedBoundKeepsTheDevicesNewValue_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("VME") << "vme";
    QTest::newRow("SNMP") << "snmp";
}

// The dialog shows a bound; another client lowers it while the dialog is open.
// Set Bounds without touching that box leaves the new bound; an edit of another
// box writes that box only.
void TestBoundsDevice::uneditedBoundKeepsTheDevicesNewValue()
{
    QFETCH(QString, backend);
    TestPrompter prompter;
    openWindow(backend, QStringLiteral("V"), QStringLiteral("mA"));
    setUnits(1, QStringLiteral("V"), 3, QStringLiteral("mA"));
    setDeviceBounds(backend);
    selectRow(Row);
    DialogChannelBounds *dialog = openBounds();
    QVERIFY(dialog);
    auto *voltage = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"));
    QCOMPARE(voltage->value(), 2512.3);

    if (backend == QLatin1String("vme")) {
        QVERIFY(m_vme.pokeFloat(VmeVoltageMax, 2000.0f));
    } else {
        QVERIFY(m_snmp.command("set outputSupervisionMaxTerminalVoltage "
            + QByteArray::number(qlonglong(SnmpIndex)) + " 2000"));
    }
    BaseModule *module = m_window->currentModule();
    QTRY_COMPARE_WITH_TIMEOUT(module->channelVoltageInterlockMaxSet(Row), 2000.0f, 10000);
    const QList<double> before = deviceBounds(backend);
    QCOMPARE(before.at(0), 2000.0);

    auto *set = dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"));
    set->click();
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
    QCOMPARE(deviceBounds(backend), before);

    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbCurrentIlkMax"))->setValue(1.5);
    set->click();
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
    const QList<double> after = deviceBounds(backend);
    QCOMPARE(after.at(0), 2000.0);
    QVERIFY2(qAbs(after.at(2) - 0.0015) < 1e-9, qPrintable(QString::number(after.at(2))));
}

// The module's units change with no signal to the dialog (as an OPC module's do
// when it enters calibration): 1.5 typed in mA is not written as 1.5 uA. The
// operator is told, nothing is written, and the dialog shows the new units.
void TestBoundsDevice::editInUnitsNoLongerShownIsRefused()
{
    TestPrompter prompter;
    openWindow(QStringLiteral("vme"), QStringLiteral("V"), QStringLiteral("mA"));
    setUnits(1, QStringLiteral("V"), 3, QStringLiteral("mA"));
    setDeviceBounds(QStringLiteral("vme"));
    selectRow(Row);
    DialogChannelBounds *dialog = openBounds();
    QVERIFY(dialog);
    auto *current = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbCurrentIlkMax"));
    current->setValue(1.5);
    m_window->currentModule()->setCurrentUnit(MicroAmpere);
    const QList<double> before = deviceBounds(QStringLiteral("vme"));
    dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"))->click();
    QCOMPARE(deviceBounds(QStringLiteral("vme")), before);
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY2(prompter.asked.first().contains(QStringLiteral("Nothing was sent.")),
        qPrintable(prompter.asked.first()));
    QCOMPARE(dialog->currentUnit(), MicroAmpere);
    QCOMPARE(current->value(), 2123.4);
}

// Module 0x4000 shows its interlock control word: Set without an edit leaves a
// word another client wrote meanwhile; an edit made while it was shown does
// not reach the module selected next, whose word the dialog then shows.
void TestBoundsDevice::interlockWritesOnlyEditsToTheModuleShown()
{
    TestPrompter prompter;
    openWindow(QStringLiteral("vme"), QStringLiteral("V"), QStringLiteral("mA"));
    const uint first = VmeBases[0] + VmeInterlockControl;
    const uint second = VmeBases[1] + VmeInterlockControl;
    QVERIFY(m_vme.poke(first, 0x8000));
    QVERIFY(m_vme.poke(second, 0x0001));
    m_window->on_actionInterlockOut_triggered();
    auto *dialog = m_window->findChild<DialogInterlockOut *>();
    QVERIFY(dialog && dialog->isVisible());
    auto box = [dialog](const char *name) {
        return dialog->findChild<QCheckBox *>(QLatin1String(name));
    };
    auto *set = dialog->findChild<QPushButton *>(QStringLiteral("btnSetInterlockControl"));
    QTRY_VERIFY_WITH_TIMEOUT(box("chkSetIlkEna")->isChecked(), 15000);

    QVERIFY(m_vme.poke(first, 0x8020));
    set->click();
    QCOMPARE(m_vme.peek(first), 0x8020u);

    box("chkDoIlkTestLoops1")->setChecked(true);
    selectModule(1);
    set->click();
    QCOMPARE(m_vme.peek(second), 0x0001u);
    QVERIFY(box("chkDoIlkTestLoops0")->isChecked());
    QVERIFY(!box("chkDoIlkTestLoops1")->isChecked());
    QVERIFY(!box("chkSetIlkEna")->isChecked());

    box("chkSetIlkEna")->setChecked(true);
    set->click();
    QCOMPARE(m_vme.peek(second), 0x8001u);
    QCOMPARE(m_vme.peek(first), 0x8020u);
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
}

// The bits without a box go back with a Set: without the module's control word read, Set
// writes nothing and says so; once the word is read, it writes the edit on it.
void TestBoundsDevice::interlockUnreadControlWordWritesNothing()
{
    TestPrompter prompter;
    openWindow(QStringLiteral("vme"), QStringLiteral("V"), QStringLiteral("mA"));
    const uint control = VmeBases[0] + VmeInterlockControl;
    QVERIFY(m_vme.poke(control, 0x8020));
    QVERIFY(m_vme.ok(QByteArray("FAULT BUS ") + QByteArray::number(control, 16)));
    m_window->on_actionInterlockOut_triggered();
    auto *dialog = m_window->findChild<DialogInterlockOut *>();
    QVERIFY(dialog && dialog->isVisible());
    auto *enable = dialog->findChild<QCheckBox *>(QStringLiteral("chkSetIlkEna"));
    auto *set = dialog->findChild<QPushButton *>(QStringLiteral("btnSetInterlockControl"));
    QVERIFY(!enable->isChecked());
    enable->setChecked(true);
    set->click();
    QVERIFY2(prompter.asked.join('|').contains(QLatin1String("has not been read")),
        qPrintable(prompter.asked.join('|')));

    QVERIFY(m_vme.ok("FAULT CLEAR"));
    QCOMPARE(m_vme.peek(control), 0x8020u);
    m_window->on_actionInterlockOut_triggered();
    QTRY_VERIFY_WITH_TIMEOUT(enable->isChecked(), 15000);
    dialog->findChild<QCheckBox *>(QStringLiteral("chkDoIlkTestLoops1"))->setChecked(true);
    prompter.asked.clear();
    set->click();
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
    QVERIFY(m_vme.peek(control) != 0x8020u);
}

void TestBoundsDevice::userNominalShownOnceInTheDisplayUnit_data()
{
    QTest::addColumn<QString>("voltageUnit");
    QTest::addColumn<double>("shown");
    QTest::newRow("V") << "V" << 3000.0;
    QTest::newRow("kV") << "kV" << 3.0;
}

void TestBoundsDevice::userNominalShownOnceInTheDisplayUnit()
{
    QFETCH(QString, voltageUnit);
    QFETCH(double, shown);
    NominalPrompter prompter;
    openWindow(QStringLiteral("vme"), voltageUnit, QStringLiteral("mA"));
    selectRow(Row);
    const uint nominal = VmeBlock + 32;
    // OK after typing two thirds of the shown value: 2000 V reach the module.
    prompter.result = QDialog::Accepted;
    prompter.edit = [shown](DialogSetUserNominalValues *dialog) {
        dialog->setVoltageNominal(shown * 2.0 / 3.0);
    };
    m_window->on_actionSetChannelNominalValues_triggered();
    QVERIFY(qAbs(prompter.shownVoltage - shown) < 1e-6 * shown);
    QVERIFY(qAbs(prompter.shownVoltageMaximum - shown) < 1e-6 * shown);
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(m_vme.peekFloat(nominal) - 2000.0f) < 0.01f, 5000);
}

QTEST_MAIN(TestBoundsDevice)
#include "tst_boundsdevice.moc"
