/*
 * Reaches a HAL library through function pointers looked up by name at run time. load() has to
 * succeed before the library is used, because the other calls go straight through those pointers.
 * The name session() returns is what the item calls take as their session argument.
 */
#include "halbackend.h"

#include "runtimelibrary.h"

#include <cstring>

bool HalBackend::load(QString *error)
{
    if (!RuntimeLibrary::load(m_library, QStringLiteral("VarnHAL1"), error))
        return false;
    m_connect = reinterpret_cast<Connect>(m_library.resolve("varn_connect"));
    m_getItem = reinterpret_cast<GetItem>(m_library.resolve("varn_getItem"));
    m_getItemProperty =
        reinterpret_cast<GetItemProperty>(m_library.resolve("varn_getItemProperty"));
    m_setItem = reinterpret_cast<SetItem>(m_library.resolve("varn_setItem"));
    if (!m_connect || !m_getItem || !m_getItemProperty || !m_setItem) {
        *error = QStringLiteral("%1 lacks one of varn_connect, varn_getItem, "
                                "varn_getItemProperty and varn_setItem")
                     .arg(m_library.fileName());
        return false;
    }
    return true;
}

// The map is asked first, so the connect string counts only until the interface is open. A failed
// connection is not stored, and the next call tries again.
QByteArray HalBackend::session(const QByteArray &interfaceName, const QByteArray &connectString)
{
    const auto it = m_sessions.constFind(interfaceName);
    if (it != m_sessions.constEnd())
        return it.value();
    const VarnItem name = m_getItem("", "SessionName");
    // Bounded by the array size, so a name that fills the array without a terminating zero is not
    // read past its end.
    const QByteArray session(name.value, int(qstrnlen(name.value, sizeof name.value)));
    if (session.isEmpty()
        || m_connect(session.constData(), connectString.constData(), nullptr) != VARN_OK)
        return QByteArray();
    m_sessions.insert(interfaceName, session);
    return session;
}

VarnItem HalBackend::getItem(const QByteArray &session, const QByteArray &object)
{
    return m_getItem(session.constData(), object.constData());
}

VarnItemProperty HalBackend::getItemProperty(const QByteArray &session, const QByteArray &object)
{
    return m_getItemProperty(session.constData(), object.constData());
}

int HalBackend::setItem(
    const QByteArray &session, const QByteArray &object, const QByteArray &value)
{
    return m_setItem(session.constData(), object.constData(), value.constData());
}
