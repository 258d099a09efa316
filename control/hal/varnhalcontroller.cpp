#include "varnhalcontroller.h"

#include "halstamp.h"

#include "runtimelibrary.h"
#include "varnlogging.h"
#include <QDebug>

#include <QLibrary>
#include <QPointer>

namespace {

// Empty list polls seen by all HAL controllers of the process: from the sixth
// on, an empty configuration is accepted as connected.
int emptyPollCount = 0;

// The poll reads the module and crate lists of every line 100 ms after the connect and then
// once a second. Until the first module shows, the module lists alone are also probed at once
// and then often, so that the window shows the modules as soon as the library knows them
// without the whole poll's reads running that often.
constexpr int firstPollDelayMs = 100;
constexpr int pollIntervalMs = 1000;
constexpr int probeIntervalMs = 50;
constexpr int emptyPollsBeforeAccepting = 5;

const char redTag[] = "<font color=\"red\">";
const char blueTag[] = "<font color=\"blue\">";

// A line the CAN library serves itself reports "99"; a failed bus write re-stamps its Status
// item, and the error is shown while the latest report is this young.
const char ownInterfaceStatus[] = "99";
constexpr qint64 writeErrorShownTicks = 10 * 10000;

} // namespace

VarnHalController::VarnHalController()
{
    m_pollTimer.setSingleShot(true);
    QObject::connect(
        &m_pollTimer, &QTimer::timeout, this, &VarnHalController::connectionEstablished);
    m_probeTimer.setSingleShot(true);
    QObject::connect(&m_probeTimer, &QTimer::timeout, this, &VarnHalController::probeModuleLists);
}

VarnHalController::~VarnHalController()
{
    // The remote library handles events while it closes its session: nothing may
    // reach the receivers of a controller that is going.
    blockSignals(true);
    VarnHalController::disconnect();
}

int VarnHalController::type()
{
    return HalCanConnection;
}

bool VarnHalController::init(QString *message)
{
    return loadLibrary(QStringLiteral("VarnHAL"), message);
}

bool VarnHalController::connect(const QString &address)
{
    setLineFromInterface(address);
    return connectHal(address);
}

bool VarnHalController::disconnect()
{
    bool result = true;
    // Stopped first: closing a remote session handles events, and the list poll
    // must not run inside it.
    m_pollTimer.stop();
    m_probeTimer.stop();
    // A session that varn_connect opened is closed whatever the list poll has
    // confirmed so far, so that the next connect can open a fresh one.
    if (m_sessionOpen && m_disconnect)
        result = m_disconnect(m_sessionName.constData()) == VARN_OK;
    m_sessionOpen = false;
    ++m_sessionGeneration;
    m_moduleList.clear();
    m_crateList.clear();
    m_state = NotConnected;
    return result;
}

void VarnHalController::setLiveInsertionMode(bool on)
{
    Q_UNUSED(on)
}

bool VarnHalController::liveInsertionMode()
{
    return false;
}

QString VarnHalController::busStatus()
{
    VarnItem record {};
    if (m_getItem) {
        const QByteArray item = QByteArray::number(m_lineNumber) + ".Status";
        record = m_getItem(m_sessionName.constData(), item.constData());
    }
    const QString status =
        QString::fromLatin1(record.value, int(qstrnlen(record.value, VARN_VALUE_SIZE)));
    if (status == QLatin1String("00"))
        return QLatin1String(blueTag) + tr("Ok");
    if (status == QLatin1String("04"))
        return QLatin1String(redTag) + tr("Stop");
    if (status == QLatin1String("05"))
        return QLatin1String(redTag) + tr("Sleep");
    if (status == QLatin1String("06"))
        return QLatin1String(redTag) + tr("Error");
    if (status == QLatin1String(ownInterfaceStatus)) {
        if (ownInterfaceWriteError(record))
            return QLatin1String(redTag) + tr("Error");
        return QLatin1String(blueTag) + tr("Ok");
    }
    return QLatin1String(redTag) + tr("Bus Heavy");
}

bool VarnHalController::ownInterfaceWriteError(const VarnItem &status)
{
    // The Status item is last changed by a bus write error report (or by the connect that
    // cleared the error); BitRate's last change is the connect.
    const QByteArray item = QByteArray::number(m_lineNumber) + ".BitRate";
    const VarnItem bitRate = m_getItem(m_sessionName.constData(), item.constData());
    const auto stamp = [](const char *field) {
        return HalStamp::ticks(field, VARN_TIMESTAMP_SIZE);
    };
    const qint64 reported = stamp(status.timeStampLastChanged);
    const qint64 now = stamp(status.timeStampLastRefreshed);
    const qint64 connected = stamp(bitRate.timeStampLastChanged);
    // Never changed: no report. A report whose time cannot be read may be recent: shown.
    if (reported == HalStamp::empty)
        return false;
    if (reported == HalStamp::unreadable)
        return true;
    if (reported <= connected)
        return false;
    return now < 0 || now - reported < writeErrorShownTicks;
}

QString VarnHalController::name()
{
    return QStringLiteral("VarnHalController");
}

QString VarnHalController::statusText()
{
    switch (m_state) {
    case Connecting:
        return tr("Connecting to VarnHAL...");
    case Connected:
        return tr("Connected to VarnHAL. Bus status: %1").arg(busStatus());
    default:
        return tr("Not connected to VarnHAL.");
    }
}

QStringList VarnHalController::moduleList()
{
    return m_moduleList;
}

QStringList VarnHalController::crateList()
{
    return m_crateList;
}

bool VarnHalController::isConnected()
{
    return m_state == Connected;
}

bool VarnHalController::loadLibrary(const QString &name, QString *message)
{
    QLibrary library;
    if (!RuntimeLibrary::load(library, name + QLatin1Char('1'), &m_message)) {
        if (message)
            *message = m_message;
        return false;
    }

    m_getVersion = reinterpret_cast<GetVersion>(resolveFunction(library, "varn_getVersion"));
    m_getVersionString =
        reinterpret_cast<GetVersionString>(resolveFunction(library, "varn_getVersionString"));
    m_connect = reinterpret_cast<Connect>(resolveFunction(library, "varn_connect"));
    m_disconnect = reinterpret_cast<Disconnect>(resolveFunction(library, "varn_disconnect"));
    m_setItem = reinterpret_cast<SetItem>(resolveFunction(library, "varn_setItem"));
    m_getItem = reinterpret_cast<GetItem>(resolveFunction(library, "varn_getItem"));
    m_getConnectErrorString =
        reinterpret_cast<GetConnectErrorString>(library.resolve("varn_getConnectErrorString"));

    if (!m_errorList.isEmpty()) {
        // Nothing of an incomplete library is used: it goes away at once.
        m_getVersion = nullptr;
        m_getVersionString = nullptr;
        m_connect = nullptr;
        m_disconnect = nullptr;
        m_setItem = nullptr;
        m_getItem = nullptr;
        m_getConnectErrorString = nullptr;
        library.unload();
        m_message = m_errorList.first();
        if (message)
            *message = m_message;
        return false;
    }

    const char *version = m_getVersionString();
    m_message = tr("Using %1 version %2.")
                    .arg(library.fileName(), QString::fromLatin1(version ? version : ""));
    if (message)
        *message = m_message;
    // The library stays loaded until the program ends (QLibrary never unloads
    // on destruction).
    return true;
}

bool VarnHalController::connectHal(const QString &connectString)
{
    m_lastConnectResult = -1;
    if (!init(nullptr))
        return false;

    // Connecting again closes the session that is still open, so the library
    // never sees a second connect for the same controller.
    if (m_sessionOpen)
        VarnHalController::disconnect();

    qCDebug(lcControlHal) << "library version" << QString::number(uint(m_getVersion()), 16)
                          << "connecting to" << maskedConnectString(connectString);

    setLineFromInterface(connectString);

    m_sessionName = getItem(QStringLiteral("SessionName")).toLatin1();

    const QByteArray connectText = connectString.toLatin1();
    m_lastConnectResult = m_connect(m_sessionName.constData(), connectText.constData(), nullptr);
    if (m_lastConnectResult != VARN_OK)
        return false;

    m_sessionOpen = true;
    ++m_sessionGeneration;
    m_state = Connecting;
    m_probesLeft = moduleListProbes;
    m_probeTimer.start(0);
    m_pollTimer.start(firstPollDelayMs);
    return true;
}

QString VarnHalController::connectError() const
{
    if (!m_getConnectErrorString || m_lastConnectResult < 0)
        return QString();
    char text[512] = {};
    if (m_getConnectErrorString(m_sessionName.constData(), text, int(sizeof text)) != VARN_OK)
        return QString();
    return QString::fromLatin1(text);
}

QString VarnHalController::getItem(const QString &item)
{
    return readItem(item).value;
}

VarnHalValue VarnHalController::readItem(const QString &item)
{
    if (!m_getItem)
        return VarnHalValue();
    const QByteArray name = item.toLatin1();
    const VarnItem record = m_getItem(m_sessionName.constData(), name.constData());
    VarnHalValue result;
    result.value = QString::fromLatin1(record.value, int(qstrnlen(record.value, VARN_VALUE_SIZE)));
    result.quality = QByteArray(record.quality, int(qstrnlen(record.quality, VARN_QUALITY_SIZE)));
    result.refreshed = HalStamp::ticks(record.timeStampLastRefreshed, VARN_TIMESTAMP_SIZE);
    return result;
}

bool VarnHalController::setItem(const QString &item, const QString &value)
{
    if (!m_setItem)
        return false;
    const QByteArray name = item.toLatin1();
    const QByteArray text = value.toLatin1();
    return m_setItem(m_sessionName.constData(), name.constData(), text.constData()) == VARN_OK;
}

QStringList VarnHalController::lineAddresses(int line, const QStringList &entries)
{
    QStringList result;
    result.reserve(entries.size());
    for (const QString &entry : entries)
        result.append(QStringLiteral("%1.%2").arg(line).arg(entry));
    return result;
}

void VarnHalController::resetEmptyPollCount()
{
    emptyPollCount = 0;
}

void VarnHalController::connectionEstablished()
{
    QStringList modules;
    QStringList crates;
    for (int line = 0; line <= 12; ++line) {
        if (line == 7)
            continue;
        const QStringList moduleEntries = getItem(QStringLiteral("%1.ModuleList").arg(line))
                                              .split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QStringList crateEntries = getItem(QStringLiteral("%1.CrateList").arg(line))
                                             .split(QLatin1Char(','), Qt::SkipEmptyParts);
        modules += lineAddresses(line, moduleEntries);
        crates += lineAddresses(line, crateEntries);
    }

    // A receiver of the signal may run an event loop, delete this controller or
    // disconnect and reconnect it; this run then has nothing more to do.
    const QPointer<VarnHalController> self(this);
    const quint64 session = m_sessionGeneration;
    if (modules != m_moduleList || crates != m_crateList) {
        m_moduleList = modules;
        m_crateList = crates;
        emit configurationChanged();
        if (!self || session != m_sessionGeneration)
            return;
    }

    // Only an open session can become connected.
    if (!m_sessionOpen)
        return;
    if (!m_moduleList.isEmpty()) {
        m_state = Connected;
        m_probeTimer.stop();
    } else if (++emptyPollCount > emptyPollsBeforeAccepting) {
        m_state = Connected;
        emit configurationChanged();
        if (!self || session != m_sessionGeneration)
            return;
    }
    m_pollTimer.start(pollIntervalMs);
}

void VarnHalController::probeModuleLists()
{
    if (!m_sessionOpen || !m_moduleList.isEmpty())
        return;
    for (int line = 0; line <= 12; ++line) {
        if (line == 7)
            continue;
        if (getItem(QStringLiteral("%1.ModuleList").arg(line))
                .split(QLatin1Char(','), Qt::SkipEmptyParts)
                .isEmpty())
            continue;
        // A module is there: the whole poll takes the lists now and goes on from here.
        // Nothing of this object may be used after it: a receiver of its signal may delete it.
        m_pollTimer.stop();
        connectionEstablished();
        return;
    }
    if (--m_probesLeft > 0)
        m_probeTimer.start(probeIntervalMs);
}

void VarnHalController::setLineFromInterface(const QString &text)
{
    if (!text.startsWith(QLatin1String("can")))
        return;
    bool ok = false;
    const int line = text.mid(3).toInt(&ok);
    m_lineNumber = ok ? line : 0;
}
