/*
 * Lets one session at a time hold the CAN system and passes item reads and writes to the CAN
 * library. connect attaches the transport, opens the interface and records the session, or keeps
 * the reason of a failure for connectError. disconnect frees the session again. serves tells from
 * the start of an object name whether it belongs to a CAN line. The session and failure fields are
 * shared and guarded by one mutex.
 */
#include "canhal.h"

#include "cantransport.h"
#include "varn_can.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>

#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcCanTransport)

namespace canhal {
namespace {

QMutex m_mutex;
QByteArray m_session; // the one session that holds the CAN system, empty when none
QByteArray m_failedSession; // the session of the last failed connect, and why it failed
QByteArray m_failure;

// Keeps why a connect failed, for the caller's window; under m_mutex.
int refuse(const QByteArray &session, const QByteArray &reason)
{
    // Does not lock, because the caller holds m_mutex already and locking this non-recursive mutex
    // twice would hang.
    m_failedSession = session;
    m_failure = reason;
    return VARN_ERROR;
}

} // namespace

bool isInterfaceName(const QByteArray &connectString)
{
    // A network interface name as Linux allows it ("can0", "vcan1", "slcan0").
    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]{0,14}$"));
    return name.match(QString::fromLatin1(connectString)).hasMatch();
}

int connect(const QByteArray &session, const QByteArray &interfaceName)
{
    // An empty m_session means that nobody is connected, so an empty name could never hold the
    // system.
    if (session.isEmpty())
        return VARN_WRONG_SESSION_NAME;
    QMutexLocker locker(&m_mutex);
    if (!m_session.isEmpty()) {
        qCWarning(lcCanTransport, "VarnHAL: a CAN system is connected already");
        return refuse(session, "a CAN system is connected already");
    }
    cantransport::attach();
    if (can_connect(interfaceName.constData(), 1) != 0) {
        const QString reason = cantransport::lastError();
        qCWarning(lcCanTransport, "VarnHAL: cannot connect to CAN interface '%s': %s",
            interfaceName.constData(), qPrintable(reason));
        return refuse(session,
            reason.isEmpty() ? "the CAN library cannot open the interface " + interfaceName
                             : reason.toLatin1());
    }
    m_session = session;
    // Empty arguments wipe the stored failure. One that belongs to another session is kept.
    if (m_failedSession == session)
        refuse(QByteArray(), QByteArray());
    return VARN_OK;
}

QByteArray connectError(const QByteArray &session)
{
    QMutexLocker locker(&m_mutex);
    return !session.isEmpty() && session == m_failedSession ? m_failure : QByteArray();
}

bool ownsSession(const QByteArray &session)
{
    QMutexLocker locker(&m_mutex);
    return !m_session.isEmpty() && session == m_session;
}

int disconnect(const QByteArray &session)
{
    QMutexLocker locker(&m_mutex);
    if (m_session.isEmpty() || session != m_session)
        return VARN_WRONG_SESSION_NAME;
    // Cleared before the library call, so a new connect is let in even if this returns VARN_ERROR.
    m_session.clear();
    return can_disconnect() == 0 ? VARN_OK : VARN_ERROR;
}

bool serves(const QByteArray &object)
{
    {
        // The inner block gives up the lock before the name is parsed.
        QMutexLocker locker(&m_mutex);
        if (m_session.isEmpty())
            return false;
    }
    const int dot = object.indexOf('.');
    if (dot < 1 || dot > 2)
        return false;
    bool ok = false;
    const int line = object.left(dot).toInt(&ok);
    // Writing the number back admits only its plain form: "7.1" passes, "07.1" does not, and
    // "16.1" fails the range.
    return ok && line >= 0 && line <= 15 && QByteArray::number(line) == object.left(dot);
}

VarnItem getItem(const QByteArray &object)
{
    return can_getItemValue(object.constData());
}

int setItem(const QByteArray &object, const QByteArray &value)
{
    VarnItem item;
    std::memset(&item, 0, sizeof item);
    // The zeroed record and the size less one keep a terminating null; longer text is cut.
    std::strncpy(item.object, object.constData(), sizeof item.object - 1);
    std::strncpy(item.value, value.constData(), sizeof item.value - 1);
    return can_setItemValue(&item) == 0 ? VARN_OK : VARN_ERROR;
}

VarnItemProperty getItemProperty(const QByteArray &object)
{
    return can_getItemProperty(object.constData());
}

} // namespace canhal
