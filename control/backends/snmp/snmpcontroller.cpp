/*
 * Drives one crate through a library loaded at run time. A connect first runs init, which loads
 * the library and binds its functions, then opens a session that later reads and commands pass
 * along. A returned value alone cannot show a failed call, so the library's last error text is
 * asked for straight after the call it concerns. Failed commands gather in one counted message,
 * which the status text carries until the next connect.
 */
#include "snmpcontroller.h"

#include "addresslocker.h"
#include "runtimelibrary.h"

#include <QDateTime>
#include <QLibrary>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtEndian>

#include <cstring>

namespace {

Q_LOGGING_CATEGORY(lcSnmp, "varn.snmp", QtWarningMsg)

const char libraryName[] = "WIENER_SNMP";
const char redTag[] = "<font color=\"red\">";
const char blueTag[] = "<font color=\"blue\">";

// Four decimal parts of 0 to 255 and nothing else. Each part is read as the decimal
// number it shows: a general address parser would take a leading zero for octal and
// give the crate another address than the one typed ("010" as 8).
bool parseIpv4(const QString &text, quint32 *address)
{
    static const QRegularExpression dottedQuad(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = dottedQuad.match(text);
    if (!match.hasMatch())
        return false;
    quint32 value = 0;
    for (int part = 1; part <= 4; ++part) {
        // The pattern allows one to three digits and no sign, so the conversion cannot overflow
        // and only the upper bound needs a check.
        const int number = match.captured(part).toInt(nullptr, 10);
        if (number > 255)
            return false;
        value = (value << 8) | quint32(number);
    }
    *address = value;
    return true;
}

} // namespace

SnmpController::SnmpController() = default;

SnmpController::~SnmpController()
{
    // The address is empty until a connect has taken the lock, so a controller that never
    // connected has none to release.
    if (!m_address.isEmpty())
        AddressLocker().unlock(m_address);
    if (m_session && m_functions.snmpClose)
        m_functions.snmpClose(m_session);
}

int SnmpController::type()
{
    return SnmpConnection;
}

bool SnmpController::init(QString *message)
{
    // Each attempt starts afresh; an earlier missing name says nothing about this load.
    m_errorList.clear();
    QLibrary library;
    if (!RuntimeLibrary::load(library, QString::fromLatin1(libraryName), &m_message)) {
        if (message)
            *message = m_message;
        return false;
    }

    // Bound into a local table, so that a failed attempt leaves the functions of an open session
    // untouched.
    WienerSnmpFunctions bound;
#define WIENER_SNMP_BIND(result, name, parameters)                                                 \
    bound.name = reinterpret_cast<result(*) parameters>(resolveFunction(library, #name));
    WIENER_SNMP_FUNCTIONS(WIENER_SNMP_BIND)
#undef WIENER_SNMP_BIND

    if (!m_errorList.isEmpty()) {
        // A session of an earlier load keeps the functions it was opened with.
        if (!m_session)
            library.unload();
        // Only the first missing name is reported, though all of them are looked up.
        m_message = m_errorList.first();
        if (message)
            *message = m_message;
        return false;
    }

    if (bound.snmpInit()) {
        m_functions = bound;
        const char *version = bound.snmpGetVersionString();
        m_message = tr("Using WIENER_SNMP library version %1.")
                        .arg(QString::fromLatin1(version ? version : ""));
        if (message)
            *message = m_message;
        return true;
    }

    const char *error = bound.snmpGetLastError();
    // Copied into a QString before the unload below, after which a pointer into the library's
    // memory would no longer be valid.
    const QString reason = QString::fromLatin1(error ? error : "");
    if (!m_session)
        library.unload();
    m_message = reason.isEmpty()
        ? tr("Error while initializing SNMP.\n\nMost likely the WIENER-CRATE-MIB.txt is missing "
             "in /usr/share/snmp/mibs or too old.")
        : tr("Error while initializing SNMP: %1").arg(reason);
    if (message)
        *message = m_message;
    return false;
}

bool SnmpController::connect(const QString &address)
{
    if (!init(nullptr))
        return false;
    // Locked only once the library is ready, so a failed load takes no lock.
    AddressLocker().writeLock(address);
    m_address = address;
    // A second connect replaces the session instead of leaking it.
    if (m_session) {
        m_functions.snmpClose(m_session);
        m_session = nullptr;
    }
    m_writeFailure.clear();
    m_writeFailures = 0;
    const QByteArray host = address.toLatin1();
    m_session = m_functions.snmpOpen(host.constData());
    if (!m_session) {
        const char *error = m_functions.snmpGetLastError();
        qCWarning(lcSnmp, "No SNMP session for %s: %s", host.constData(), error ? error : "");
    }
    // An open session does not prove that a crate is there, so the result rests on a serial number
    // being read.
    return isConnected();
}

QString SnmpController::address()
{
    return m_address;
}

bool SnmpController::setStaticIpAddress(const QString &ip)
{
    if (!m_session)
        return false;
    quint32 address = 0;
    if (!parseIpv4(ip, &address)) {
        // Nothing is sent and the crate keeps its lock.
        qCWarning(lcSnmp) << "Not an IPv4 address:" << ip;
        return false;
    }
    const quint32 networkOrder = qToBigEndian(address);
    int value = 0;
    std::memcpy(&value, &networkOrder, sizeof value);
    if (!write("setIpStaticAddress", &WienerSnmpFunctions::setIpStaticAddress, value))
        return false;
    // Reached only when the library reported no error for the command; until then the lock on the
    // present address stays.
    AddressLocker().unlock(m_address);
    return true;
}

void SnmpController::setLiveInsertionMode(bool on)
{
    Q_UNUSED(on)
}

bool SnmpController::liveInsertionMode()
{
    return false;
}

QString SnmpController::busStatus()
{
    if (!m_session)
        return QLatin1String(redTag) + tr("Not connected.");
    // The fallback 0 also comes from a failed read, hence the second question below before the
    // crate is called switched off.
    if (read(&WienerSnmpFunctions::getMainSwitch, 0))
        return tr("Bus status: ") + QLatin1String(blueTag) + tr("OK");
    // A crate that does not answer is not a crate that is switched off.
    if (!lastCallSucceeded())
        return QLatin1String(redTag) + tr("The crate does not answer.");
    return QLatin1String(redTag) + tr("MPOD is powered off!");
}

QString SnmpController::name()
{
    return QStringLiteral("SnmpController");
}

QString SnmpController::notConnectedText() const
{
    return QLatin1String(redTag) + tr("Not connected to SNMP at %1.").arg(m_address);
}

QString SnmpController::statusText()
{
    if (!m_session)
        return notConnectedText();
    // Must come before lastCallSucceeded, which judges the read made in here.
    const QString bus = busStatus();
    // Both texts go into one arg call, so a percent sign in the address is not taken for a place
    // marker.
    QString text = lastCallSucceeded() ? tr("Connected to SNMP at %1. %2").arg(m_address, bus)
                                       : notConnectedText() + QLatin1Char(' ') + bus;
    if (!m_writeFailure.isEmpty())
        text += QLatin1Char(' ') + QLatin1String(redTag) + m_writeFailure;
    return text;
}

QStringList SnmpController::moduleList()
{
    return m_moduleList;
}

bool SnmpController::isConnected()
{
    // Asks the crate on every call. Without a session the fallback is null, and a null or empty
    // serial number both count as not connected.
    const char *serial = read(&WienerSnmpFunctions::getPsSerialNumber, (const char *)nullptr);
    return serial && *serial;
}

QString SnmpController::moduleDescription(int slot)
{
    const char *text =
        read(&WienerSnmpFunctions::getModuleDescription, (const char *)nullptr, slot);
    return QString::fromLatin1(text ? text : "");
}

bool SnmpController::lastCallSucceeded()
{
    // Before a successful init the function pointer is still null, and without a session no read
    // can have gone through.
    if (!m_session || !m_functions.snmpGetLastError)
        return false;
    const char *error = m_functions.snmpGetLastError();
    return !error || !*error;
}

bool SnmpController::checkWrite(const char *what)
{
    // Needs no null check: write gets here only with a session, and a session is opened only after
    // all functions are bound.
    const char *error = m_functions.snmpGetLastError();
    if (!error || !*error)
        return true;
    recordWriteFailure(what, QString::fromLatin1(error));
    return false;
}

void SnmpController::recordWriteFailure(const char *what, const QString &reason)
{
    // Kept until the next connect, so that a later command that goes through does
    // not hide one that did not.
    // Counted: a second failure within the same second would read as the first.
    ++m_writeFailures;
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    // The count is filled in first, so the three strings then take the remaining markers %2 to %4.
    // After a second failure the text begins "2 commands" and names only the latest one.
    m_writeFailure = m_writeFailures == 1
        ? tr("A command did not reach the crate (%1, %2): %3")
              .arg(QLatin1String(what), time, reason)
        : tr("%1 commands did not reach the crate, the last (%2, %3): %4")
              .arg(m_writeFailures)
              .arg(QLatin1String(what), time, reason);
    // Passed as an argument rather than as the format, since the library's reason may contain
    // percent signs.
    qCWarning(lcSnmp, "%s", qPrintable(m_writeFailure));
}
