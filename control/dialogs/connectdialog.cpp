/*
 * Lets the operator pick one of eight ways to reach the modules and keeps the choice in an INI
 * file, with the password and communities in the credential store. The constructor probes the
 * back-ends and fills the pages from stored values; exec() writes the choice back only after OK.
 * The static functions need no dialog and read the same file afresh, so a caller can ask
 * connectionType() first and then connectionProblem() for the reason. The probes share one
 * replaceable factory, and the remote service's result is kept for the process.
 */
#include "connectdialog.h"

#include "addresslocker.h"
#include "backendfactory.h"
#include "basecontroller.h"
#include "credentials.h"
#include "prompter.h"
#include "settings.h"
#include "ui_connectdialog.h"

#include <QPushButton>
#include <QSettings>

namespace {

// A slash splits a key into group and name: HAL/IpAddress is IpAddress under [HAL], and a key
// without a slash lands in [General]. Renaming one of these strings makes values already stored
// under it unreachable.
const char keyConnectionType[] = "ConnectionType";
const char keyIpAddress[] = "IpAddress";
const char keyOpcLocalServer[] = "OPC/LocalServer";
const char keyOpcRemoteAddress[] = "OPC/RemoteAddress";
const char keyVmeController[] = "VmeController";
const char keyCanInterface[] = "CanInterface";
const char keyHalIpAddress[] = "HAL/IpAddress";
const char keyHalUsername[] = "HAL/Username";
// Where earlier installations kept the service password in clear text.
const char keyLegacyHalPassword[] = "HAL/Password";
const char keyScpiSerialPort[] = "HAL/ScpiSerialPort";
const char keyKrxSerialPort[] = "HAL/KrxSerialPort";
const char keyScpiIpAddress[] = "HAL/ScpiIpAddress";

constexpr int canInterfaceCount = 16;
const char redFont[] = "<font color=\"red\">";

ConnectDialog::ControllerFactory &controllerFactory()
{
    static ConnectDialog::ControllerFactory factory = &createProbeController;
    return factory;
}

// The remote HAL service probe runs once per process; its outcome is kept here.
struct ServiceProbe
{
    // Set once the probe has returned; result and message mean something only while this is true.
    bool done = false;
    bool result = false;
    QString message;
};

ServiceProbe &serviceProbe()
{
    static ServiceProbe probe;
    return probe;
}

// The caller owns the returned object. Format, scope and names equal those the constructor and
// storeSettings() use, so all of them work on the same file.
QSettings *openSettings()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope,
        QString::fromLatin1(Settings::organisationName),
        QString::fromLatin1(Settings::applicationName));
}

} // namespace

// Availability is settled before the pages are filled, because the OPC step asks whether its tab
// is enabled and the last step needs the list of available types.
ConnectDialog::ConnectDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_ConnectDialog)
    , m_organisationName(QString::fromLatin1(Settings::organisationName))
    , m_applicationName(QString::fromLatin1(Settings::applicationName))
{
    ui->setupUi(this);
    setWindowTitle(tr("Varn Control"));
    setNotice(QString());

    QSettings settings(
        QSettings::IniFormat, QSettings::UserScope, m_organisationName, m_applicationName);
    AddressLocker locker;

    // This also puts the SNMP address on the HAL service page, so that page's own address has to
    // be set after this call.
    setAddress(settings.value(QLatin1String(keyIpAddress)).toString());
    setLockedAddresses(locker.lockedAddresses());
    setLabelText(tr("Enter Crate IP Address:"));
    updateAvailability();

    ui->tabSnmp->setDescription(tr("Connect to a MPOD crate by SNMP."));
    ui->tabSnmp->setCredentialsMode(2);
    ui->tabOpc->setDescription(tr("Connect to a local or remote Varn OPC Server."));
    // The OPC server asks for no credentials: the page shows no fields for them.
    ui->tabOpc->setCredentialsMode(0);
    if (ui->tabOpc->isEnabled())
        ui->tabOpc->setLocalServer(
            settings.value(QLatin1String(keyOpcLocalServer), false).toBool());

    for (int i = 0; i < canInterfaceCount; ++i)
        ui->canInterface->addItem(tr("can%1").arg(i));
    selectCanInterface(settings.value(QLatin1String(keyCanInterface)).toString());

    ui->tabHalService->setDescription(
        tr("Connect to VarnHAL-service running on a QP36 or uRKsolo."));
    ui->tabHalService->setCredentialsMode(1);
    ui->tabHalService->setAddress(settings.value(QLatin1String(keyHalIpAddress)).toString());
    ui->tabHalService->setUserName(halUserName());
    ui->tabHalService->setPassword(halPassword());

    ui->tabScpiEthernet->setDescription(
        tr("Connect to a SCPI device with Ethernet like ZEVA or JMT."));
    ui->tabScpiEthernet->setCredentialsMode(0);
    ui->tabScpiEthernet->setAddress(settings.value(QLatin1String(keyScpiIpAddress)).toString());

    // 1 stands for the V1718; 0, a missing key or any other value selects the VM-USB.
    // storeSettings() writes the same two numbers.
    if (settings.value(QLatin1String(keyVmeController)).toInt() == 1)
        ui->controllerV1718->setChecked(true);
    else
        ui->controllerVmUsb->setChecked(true);

    // Offer the stored port again when it is still present.
    const struct
    {
        QComboBox *box;
        const char *key;
    } serialPorts[] = {
        {ui->scpiSerialPort, keyScpiSerialPort}, {ui->krxSerialPort, keyKrxSerialPort}};
    for (const auto &port : serialPorts) {
        const int index = port.box->findText(settings.value(QLatin1String(port.key)).toString());
        if (index >= 0)
            port.box->setCurrentIndex(index);
    }

    setCurrentType(settings.value(QLatin1String(keyConnectionType), 0).toInt());

    if (m_availableTypes.isEmpty())
        ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
}

ConnectDialog::~ConnectDialog()
{
    delete ui;
}

// Turns a stored name back into a list position, which equals the interface number: can3 selects
// entry 3, while can20 parses but exceeds 15 and gives -1. An empty text, another prefix or a name
// such as canx falls back to can0.
void ConnectDialog::selectCanInterface(const QString &stored)
{
    ui->canInterface->setCurrentIndex(0);
    if (!stored.startsWith(QLatin1String("can")))
        return;
    bool ok = false;
    const int number = stored.mid(3).toInt(&ok, 10);
    if (!ok)
        return;
    // A number beyond the offered interfaces leaves no entry selected.
    ui->canInterface->setCurrentIndex(number >= 0 && number < canInterfaceCount ? number : -1);
}

// A dialog that is not accepted leaves the file, the credential store and the current address as
// they were.
int ConnectDialog::exec()
{
    const int result = QDialog::exec();
    if (result != QDialog::Accepted)
        return result;
    storeSettings();
    return result;
}

// Saves only the keys of the selected page, so what was stored for the other types survives. The
// type itself is written whichever page is selected.
void ConnectDialog::storeSettings()
{
    QSettings settings(
        QSettings::IniFormat, QSettings::UserScope, m_organisationName, m_applicationName);
    AddressLocker locker;
    // m_currentAddress still names the previous choice here. It has to be unlocked before the
    // switch overwrites it, or the old address would no longer be known.
    locker.unlock(m_currentAddress);

    const int type = currentType();
    bool passwordRefused = false;
    switch (type) {
    case BaseController::SnmpConnection:
        m_currentAddress = ui->tabSnmp->address();
        settings.setValue(QLatin1String(keyIpAddress), m_currentAddress);
        storeCommunities();
        ui->tabSnmp->accept();
        break;
    case BaseController::OpcConnection:
        m_currentAddress = ui->tabOpc->address();
        settings.setValue(QLatin1String(keyOpcRemoteAddress), m_currentAddress);
        settings.setValue(QLatin1String(keyOpcLocalServer), ui->tabOpc->isLocalServer());
        if (!ui->tabOpc->isLocalServer())
            ui->tabOpc->accept();
        break;
    case BaseController::VmeConnection:
        settings.setValue(
            QLatin1String(keyVmeController), ui->controllerVmUsb->isChecked() ? 0 : 1);
        break;
    case BaseController::HalCanConnection:
        settings.setValue(QLatin1String(keyCanInterface), ui->canInterface->currentText());
        break;
    case BaseController::HalServiceConnection: {
        m_currentAddress = ui->tabHalService->address();
        settings.setValue(QLatin1String(keyHalIpAddress), m_currentAddress);
        settings.setValue(QLatin1String(keyHalUsername), ui->tabHalService->userName());
        const QString password = ui->tabHalService->password();
        // The store's answer decides what happens to the clear-text copy: success removes it, so
        // moveLegacyPassword() finds nothing to do, while a refusal leaves it in place.
        const CredentialResult stored =
            Credentials::setValue(QLatin1String(Credentials::halPassword), password);
        if (stored.ok()) {
            settings.remove(QLatin1String(keyLegacyHalPassword));
        } else {
            // Never fall back to the INI file: keep the password for this run and say so.
            Credentials::keepForRun(QLatin1String(Credentials::halPassword), password);
            passwordRefused = true;
            Prompter::instance()->warning(this, tr("Varn Control"),
                tr("The password for VarnHAL-service could not be saved in the credential "
                   "store: %1\nIt is used until the program ends.")
                    .arg(stored.errorString));
        }
        ui->tabHalService->accept();
        break;
    }
    case BaseController::ScpiSerialConnection:
        m_currentAddress = ui->scpiSerialPort->currentText();
        settings.setValue(QLatin1String(keyScpiSerialPort), m_currentAddress);
        break;
    case BaseController::KrxSerialConnection:
        m_currentAddress = ui->krxSerialPort->currentText();
        settings.setValue(QLatin1String(keyKrxSerialPort), m_currentAddress);
        break;
    case BaseController::ScpiEthernetConnection:
        m_currentAddress = ui->tabScpiEthernet->address();
        settings.setValue(QLatin1String(keyScpiIpAddress), m_currentAddress);
        ui->tabScpiEthernet->accept();
        break;
    default:
        break;
    }

    // After a refusal the store was just reported unreachable; do not ask twice.
    if (!passwordRefused)
        moveLegacyPassword(settings);
    settings.setValue(QLatin1String(keyConnectionType), type);
    settings.sync();
}

// The two communities go to the credential store only. What the store refuses is still used
// for this run, and the operator is told that it was not saved.
void ConnectDialog::storeCommunities()
{
    const struct
    {
        const char *name;
        QString value;
    } communities[] = {{Credentials::snmpReadCommunity, ui->tabSnmp->readCommunity()},
        {Credentials::snmpWriteCommunity, ui->tabSnmp->writeCommunity()}};
    // Only the first refusal text is kept, so two failures lead to one warning. The loop goes on
    // after a failure because each community is saved, or kept for the run, on its own.
    QString refusal;
    for (const auto &community : communities) {
        const CredentialResult stored =
            Credentials::setValue(QLatin1String(community.name), community.value);
        if (stored.ok())
            continue;
        Credentials::keepForRun(QLatin1String(community.name), community.value);
        if (refusal.isEmpty())
            refusal = stored.errorString;
    }
    if (!refusal.isEmpty())
        Prompter::instance()->warning(this, tr("Varn Control"),
            tr("The SNMP communities could not be saved in the credential store: %1\n"
               "The ones typed are used until the program ends.")
                .arg(refusal));
}

// A clear-text password of an earlier installation moves into the credential
// store; it leaves the INI file only once the store holds a password.
void ConnectDialog::moveLegacyPassword(QSettings &settings)
{
    // The call comes with every storing, whatever type was chosen, unless the service password was
    // just refused. Without the old key there is nothing to move.
    if (!settings.contains(QLatin1String(keyLegacyHalPassword)))
        return;
    CredentialStore *store = Credentials::store();
    const QString name = QLatin1String(Credentials::halPassword);
    // A password already in the store wins over the old one, which is then just removed. Only
    // NotFound leads to a write: after any other read failure, writing could replace a password
    // that merely could not be read.
    CredentialResult result = store->read(name);
    if (result.status == CredentialResult::NotFound)
        result = store->write(name, settings.value(QLatin1String(keyLegacyHalPassword)).toString());
    if (!result.ok()) {
        Prompter::instance()->warning(this, tr("Varn Control"),
            tr("The password for VarnHAL-service kept in the settings file could not be moved "
               "to the credential store: %1")
                .arg(result.errorString));
        // The clear-text entry stays, so the move is tried again the next time settings are
        // stored.
        return;
    }
    settings.remove(QLatin1String(keyLegacyHalPassword));
}

// Each probe result is used three ways: it enables or disables the page, its text becomes the
// status, and on success the type joins m_availableTypes. That list is in probing order, not tab
// order.
void ConnectDialog::updateAvailability()
{
    m_availableTypes.clear();
    QString message;

    auto status = [](bool ok, const QString &text) {
        return ok ? text : QLatin1String(redFont) + text;
    };

    // One string serves all the probes, so it is emptied before each; otherwise a probe that
    // writes nothing would show the text of the one before.
    message.clear();
    bool ok = snmpAvailable(&message);
    ui->tabSnmp->setEnabled(ok);
    ui->tabSnmp->setStatusText(status(ok, message));
    if (ok)
        m_availableTypes.append(BaseController::SnmpConnection);

    message.clear();
    ok = opcAvailable(&message);
    ui->tabOpc->setEnabled(ok);
    ui->tabOpc->setStatusText(status(ok, message));
    if (ok) {
        ui->tabOpc->setLocalServerVisible(true);
        m_availableTypes.append(BaseController::OpcConnection);
    }

    message.clear();
    ok = halLocalAvailable(&message);
    ui->tabHalLocal->setEnabled(ok);
    ui->statusHalLocal->setText(status(ok, message));
    if (ok)
        m_availableTypes.append(BaseController::HalCanConnection);

    message.clear();
    ok = halServiceAvailable(&message);
    ui->tabHalService->setEnabled(ok);
    ui->tabHalService->setStatusText(status(ok, message));
    if (ok)
        m_availableTypes.append(BaseController::HalServiceConnection);

    message.clear();
    ok = vmUsbAvailable(&message);
    ui->tabVme->setEnabled(ok);
    ui->statusVme->setText(status(ok, message));
    if (ok)
        m_availableTypes.append(BaseController::VmeConnection);

    message.clear();
    // One probe answers for three pages, because both serial types and the Ethernet type use the
    // same controller class. They are enabled and listed together or not at all.
    ok = halScpiAvailable(&message);
    ui->tabScpiSerial->setEnabled(ok);
    ui->tabKrxSerial->setEnabled(ok);
    ui->tabScpiEthernet->setEnabled(ok);
    ui->tabScpiEthernet->setStatusText(status(ok, message));
    ui->statusHalKrxSerial->setText(status(ok, message));
    ui->statusHalScpiSerial->setText(status(ok, message));
    if (ok) {
        m_availableTypes.append(BaseController::ScpiSerialConnection);
        m_availableTypes.append(BaseController::KrxSerialConnection);
        m_availableTypes.append(BaseController::ScpiEthernetConnection);
    }
}

void ConnectDialog::setAddress(const QString &address)
{
    ui->tabSnmp->setAddress(address);
    ui->tabOpc->setAddress(address);
    ui->tabHalService->setAddress(address);
    m_currentAddress = address;
}

void ConnectDialog::setLockedAddresses(const QStringList &addresses)
{
    ui->tabSnmp->setLockedAddresses(addresses);
    ui->tabOpc->setLockedAddresses(addresses);
    ui->tabHalService->setLockedAddresses(addresses);
}

void ConnectDialog::setLabelText(const QString &text)
{
    ui->tabSnmp->setLabelText(text);
    ui->tabOpc->setLabelText(text);
    ui->tabHalService->setLabelText(text);
}

// The type number is the tab index, here and in currentType(), so the tabs must stay in the order
// of the types; moving one would change what stored files mean. A stored 9 or -1 selects tab 0.
void ConnectDialog::setCurrentType(int type)
{
    ui->tabWidget->setCurrentIndex(type >= 0 && type <= 7 ? type : 0);
}

void ConnectDialog::setNotice(const QString &text)
{
    ui->noticeLabel->setText(text);
    ui->noticeLabel->setVisible(!text.isEmpty());
}

int ConnectDialog::currentType() const
{
    return ui->tabWidget->currentIndex();
}

// Until the dialog is accepted this is the address last given to setAddress(). Accepting a page
// with an address or port field replaces it with that field's text.
QString ConnectDialog::address() const
{
    return m_currentAddress;
}

bool ConnectDialog::isLocalServer() const
{
    return ui->tabOpc->isLocalServer();
}

// Gives the stored type if its back-end passes the probe now, otherwise -1. A missing key reads as
// 0 and so means SNMP. The -1 covers both an unknown number and a failed probe;
// connectionProblem() tells them apart.
int ConnectDialog::connectionType()
{
    const std::unique_ptr<QSettings> settings(openSettings());
    const int type = settings->value(QLatin1String(keyConnectionType), 0).toInt();
    bool available = false;
    switch (type) {
    case BaseController::SnmpConnection:
        available = snmpAvailable();
        break;
    case BaseController::OpcConnection:
        available = opcAvailable();
        break;
    case BaseController::VmeConnection:
        available = vmUsbAvailable();
        break;
    case BaseController::HalCanConnection:
        available = halLocalAvailable();
        break;
    case BaseController::HalServiceConnection:
        available = halServiceAvailable();
        break;
    case BaseController::ScpiSerialConnection:
    case BaseController::KrxSerialConnection:
    case BaseController::ScpiEthernetConnection:
        available = halScpiAvailable();
        break;
    default:
        return -1;
    }
    return available ? type : -1;
}

// Explains why the stored connection cannot be used, or returns an empty text if it finds no
// obstacle. usableType is meant to be the result of connectionType(): a negative value leads to
// the range check or the probe's reason, any other to a look at the stored address, without a
// probe.
QString ConnectDialog::connectionProblem(int usableType)
{
    const std::unique_ptr<QSettings> settings(openSettings());
    // A missing key reads as 0, so a fresh installation looks like SNMP until the contains() test
    // further down tells the two apart.
    const int stored = settings->value(QLatin1String(keyConnectionType), 0).toInt();
    // Indexes the table unchecked, so type must be 0 to 7; the range check below ensures this for
    // the stored number.
    const auto tabTitle = [](int type) {
        // The titles of the dialog's tabs, so that the operator finds the one meant.
        static const char *const titles[] = {QT_TR_NOOP("SNMP (MPOD)"), QT_TR_NOOP("OPC"),
            QT_TR_NOOP("VME"), QT_TR_NOOP("CAN"), QT_TR_NOOP("VarnHAL-service"),
            QT_TR_NOOP("RS-232/USB (SCPI)"), QT_TR_NOOP("RS-232 (KRX)"),
            QT_TR_NOOP("Ethernet (SCPI)")};
        return tr(titles[type]);
    };
    if (usableType < 0) {
        if (stored < 0 || stored > 7)
            return tr("The stored connection type %1 is not one of 0 to 7: choose the connection.")
                .arg(stored);
        // The probe runs again only for its text. Its result is not needed, as a negative
        // usableType already stands for a failure.
        QString reason;
        switch (stored) {
        case BaseController::SnmpConnection:
            snmpAvailable(&reason);
            break;
        case BaseController::OpcConnection:
            opcAvailable(&reason);
            break;
        case BaseController::VmeConnection:
            vmUsbAvailable(&reason);
            break;
        case BaseController::HalCanConnection:
            halLocalAvailable(&reason);
            break;
        case BaseController::HalServiceConnection:
            halServiceAvailable(&reason);
            break;
        // After the range check only the three SCPI types are left, and one probe serves them all.
        default:
            halScpiAvailable(&reason);
            break;
        }
        return tr("The connection type \"%1\" cannot be used here: %2")
            .arg(tabTitle(stored), reason);
    }

    // The types whose connection needs an address that has no default.
    const char *key = nullptr;
    switch (usableType) {
    case BaseController::SnmpConnection:
        key = keyIpAddress;
        break;
    case BaseController::HalServiceConnection:
        key = keyHalIpAddress;
        break;
    case BaseController::ScpiSerialConnection:
        key = keyScpiSerialPort;
        break;
    case BaseController::KrxSerialConnection:
        key = keyKrxSerialPort;
        break;
    case BaseController::ScpiEthernetConnection:
        key = keyScpiIpAddress;
        break;
    // OPC, VME and CAN report no problem here. For CAN, connectionAddress() supplies can0 when no
    // name is stored.
    default:
        return QString();
    }
    // Blanks alone count as no address. Past this point the address is missing, and the rest picks
    // the explanation: type dropped, type never stored, address dropped or address never stored.
    if (!settings->value(QLatin1String(key)).toString().trimmed().isEmpty())
        return QString();
    // A connection dropped from a damaged file was stored: say what went and why.
    if (!settings->contains(QLatin1String(keyConnectionType))) {
        const QString dropped = Settings::droppedValue(QLatin1String(keyConnectionType));
        if (!dropped.isEmpty())
            return tr("The stored connection type was dropped from the damaged settings file: "
                      "%1. Choose the connection.")
                .arg(dropped);
        return tr("No connection is stored yet: choose how to reach the modules.");
    }
    const QString dropped = Settings::droppedValue(QLatin1String(key));
    if (!dropped.isEmpty())
        return tr("The address stored for the connection type \"%1\" was dropped from the "
                  "damaged settings file: %2. Choose the connection.")
            .arg(tabTitle(usableType), dropped);
    // Named as the file writes it, so that a misspelt key can be told apart.
    const QString name = QLatin1String(key);
    // HAL/IpAddress has its slash at 3 and becomes "IpAddress in [HAL]"; IpAddress has none, so it
    // becomes "IpAddress in [General]".
    const int slash = name.indexOf(QLatin1Char('/'));
    const QString where = slash < 0 ? tr("%1 in [General]").arg(name)
                                    : tr("%1 in [%2]").arg(name.mid(slash + 1), name.left(slash));
    return tr("No address is stored for the connection type \"%1\" (%2 of %3): choose the "
              "connection.")
        .arg(tabTitle(usableType), where, settings->fileName());
}

// Gives the address for the stored type without checking that the type is usable. For OPC an empty
// text stands for the local server, or for a remote one with no address stored.
QString ConnectDialog::connectionAddress()
{
    const std::unique_ptr<QSettings> settings(openSettings());
    auto text = [&settings](
                    const char *key) { return settings->value(QLatin1String(key)).toString(); };
    switch (settings->value(QLatin1String(keyConnectionType), 0).toInt()) {
    case BaseController::OpcConnection:
        if (settings->value(QLatin1String(keyOpcLocalServer), false).toBool())
            return QString();
        return text(keyOpcRemoteAddress);
    case BaseController::HalCanConnection: {
        const QString name = text(keyCanInterface);
        return name.isEmpty() ? QStringLiteral("can0") : name;
    }
    case BaseController::HalServiceConnection:
        return text(keyHalIpAddress);
    case BaseController::ScpiSerialConnection:
        return text(keyScpiSerialPort);
    case BaseController::KrxSerialConnection:
        return text(keyKrxSerialPort);
    case BaseController::ScpiEthernetConnection:
        return text(keyScpiIpAddress);
    default:
        return text(keyIpAddress);
    }
}

int ConnectDialog::vmeController()
{
    const std::unique_ptr<QSettings> settings(openSettings());
    return settings->value(QLatin1String(keyVmeController), 0).toInt();
}

// The default applies only while the key is missing; a name stored as empty text comes back empty.
QString ConnectDialog::halUserName()
{
    const std::unique_ptr<QSettings> settings(openSettings());
    return settings->value(QLatin1String(keyHalUsername), QStringLiteral("user")).toString();
}

// Tries three sources in order: a value marked fromUser, the clear-text password of an earlier
// installation, then the secret that came without the mark. The middle step keeps an old password
// working until moveLegacyPassword() has moved it.
QString ConnectDialog::halPassword()
{
    const CredentialValue value = Credentials::value(QLatin1String(Credentials::halPassword));
    if (value.fromUser)
        return value.secret;
    const std::unique_ptr<QSettings> settings(openSettings());
    if (settings->contains(QLatin1String(keyLegacyHalPassword)))
        return settings->value(QLatin1String(keyLegacyHalPassword)).toString();
    return value.secret;
}

// The controller lives only for this call: init() gives the answer, and the destructor runs on
// return. For the VM-USB this closes the device again but leaves its library loaded.
bool ConnectDialog::probe(int type, QString *message)
{
    QString reason;
    std::unique_ptr<BaseController> controller = controllerFactory()(type, &reason);
    if (!controller) {
        if (message)
            *message = reason;
        return false;
    }
    return controller->init(message);
}

bool ConnectDialog::snmpAvailable(QString *message)
{
    return probe(BaseController::SnmpConnection, message);
}

bool ConnectDialog::opcAvailable(QString *message)
{
    return probe(BaseController::OpcConnection, message);
}

// Loading the library is not enough here: VmUsb::init() also searches for a bridge and opens it.
// Each call probes anew, so the answer can change when the device is plugged in or removed.
bool ConnectDialog::vmUsbAvailable(QString *message)
{
    return probe(BaseController::VmeConnection, message);
}

bool ConnectDialog::halLocalAvailable(QString *message)
{
    return probe(BaseController::HalCanConnection, message);
}

// Probes on the first call and then repeats that answer, a failure included, until the process
// ends or setControllerFactory() resets it.
bool ConnectDialog::halServiceAvailable(QString *message)
{
    ServiceProbe &kept = serviceProbe();
    if (!kept.done) {
        // The text is kept even if this caller passed null. connectionType() asks without a
        // message, and connectionProblem() can still get the reason afterwards without a second
        // probe.
        kept.result = probe(BaseController::HalServiceConnection, &kept.message);
        kept.done = true;
    }
    if (message)
        *message = kept.message;
    return kept.result;
}

// Asks with one serial type on behalf of all three SCPI types, for which the default factory
// builds the same class.
bool ConnectDialog::halScpiAvailable(QString *message)
{
    return probe(BaseController::ScpiSerialConnection, message);
}

// Applies to all later probes; an empty factory brings createProbeController() back. The kept
// service result came from the previous factory, so it is dropped and the next
// halServiceAvailable() probes again. Dialogs already open keep the availability they show.
void ConnectDialog::setControllerFactory(ControllerFactory factory)
{
    controllerFactory() = factory ? std::move(factory) : ControllerFactory(&createProbeController);
    serviceProbe() = ServiceProbe();
}
