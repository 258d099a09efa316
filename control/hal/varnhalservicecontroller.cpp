/*
 * Builds one login string from host, port, interface, user name and password and opens the
 * connection to a remote service with it. The setters only store their values, so they must run
 * before connect() to take part in it. connect() checks the credentials first; a problem found
 * there, or a failure of the attempt itself, is kept as text in m_refusal. statusText() shows that
 * text only while the state is neither connecting nor connected.
 */
#include "varnhalservicecontroller.h"

#include "credentials.h"

VarnHalServiceController::VarnHalServiceController()
    : m_password(Credentials::defaultValue(QString::fromLatin1(Credentials::halPassword)))
{ }

VarnHalServiceController::~VarnHalServiceController() = default;

int VarnHalServiceController::type()
{
    return HalServiceConnection;
}

bool VarnHalServiceController::init(QString *message)
{
    return loadLibrary(QStringLiteral("VarnHAL-service"), message);
}

bool VarnHalServiceController::connect(const QString &address)
{
    // "host:port" reaches a service on another port than the default one.
    m_host = address;
    m_port = 1454;
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    // Both searches agree only when the address holds a single colon. "box:1500" gives host "box"
    // and port 1500, while an IPv6 address such as "::1" stays whole as the host and keeps port
    // 1454.
    if (colon > 0 && address.indexOf(QLatin1Char(':')) == colon) {
        bool ok = false;
        const uint port = address.mid(colon + 1).toUInt(&ok);
        // The range is tested on the wider type, because the cast to quint16 below would turn
        // 65536 into 0.
        if (ok && port > 0 && port <= 65535) {
            m_host = address.left(colon);
            m_port = quint16(port);
        }
    }
    // The service splits the login string at these characters; a value that
    // holds one would shift the fields after it, so it never goes out.
    m_refusal = credentialsProblem();
    // An empty text means that no problem was found. Assigning it has also dropped the reason of
    // an earlier attempt, which statusText() would otherwise go on showing.
    if (!m_refusal.isEmpty())
        return false;
    // One multi-argument fill: a "%" in the host must not be taken for a marker.
    const QString connectString =
        QStringLiteral("hal://%1:%2/%3,%4,%5")
            .arg(m_host, QString::number(m_port), m_interfaceName, m_userName, m_password);
    if (connectHal(connectString))
        return true;
    // A negative result leaves m_refusal empty, so statusText() falls back to its plain "Not
    // connected" text.
    if (lastConnectResult() >= 0)
        m_refusal = QStringLiteral("<font color=\"red\">")
            + tr("Not connected to VarnHAL at %1: %2")
                  .arg(m_host.toHtmlEscaped(), connectFailure().toHtmlEscaped());
    return false;
}

QString VarnHalServiceController::name()
{
    return QStringLiteral("VarnHalServiceController");
}

QString VarnHalServiceController::statusText()
{
    switch (connectionState()) {
    case Connecting:
        return tr("Connecting to VarnHAL at %1...").arg(m_host);
    case Connected:
        return tr("Connected to VarnHAL at %1. Bus status: %2").arg(m_host, busStatus());
    default:
        if (!m_refusal.isEmpty())
            return m_refusal;
        return tr("Not connected to VarnHAL at %1.").arg(m_host);
    }
}

QString VarnHalServiceController::userName() const
{
    return m_userName;
}

void VarnHalServiceController::setUserName(const QString &userName)
{
    m_userName = userName;
}

QString VarnHalServiceController::password() const
{
    return m_password;
}

void VarnHalServiceController::setPassword(const QString &password)
{
    m_password = password;
}

QString VarnHalServiceController::interfaceName() const
{
    return m_interfaceName;
}

void VarnHalServiceController::setInterfaceName(const QString &interfaceName)
{
    m_interfaceName = interfaceName;
}

// The library's own reason names the certificate or the missing service; the
// result code alone still tells a refused login apart.
QString VarnHalServiceController::connectFailure() const
{
    const QString reason = connectError();
    if (!reason.isEmpty())
        return reason;
    switch (lastConnectResult()) {
    case VARN_WRONG_USER:
        return tr("unknown user");
    case VARN_WRONG_PASSWORD:
        return tr("wrong password");
    case VARN_NOT_AUTHORIZED:
        return tr("the user has no rights on this service");
    default:
        return tr("no answer (untrusted certificate or no service at this address)");
    }
}

// Returns the first problem as finished rich text, or an empty string when there is none. The user
// name is tested before the password, and its characters in the order listed, so "a/b,c" is
// reported for its comma.
QString VarnHalServiceController::credentialsProblem() const
{
    const QString red = QStringLiteral("<font color=\"red\">");
    for (const QChar c : {QLatin1Char(','), QLatin1Char('/'), QLatin1Char(':')}) {
        if (m_userName.contains(c))
            return red
                + tr("Not connected to VarnHAL at %1: the user name must not contain \"%2\".")
                      .arg(m_host, c);
    }
    // The password is the last field of the login string. Only a comma is refused in it; "/" and
    // ":" pass.
    if (m_password.contains(QLatin1Char(',')))
        return red
            + tr("Not connected to VarnHAL at %1: the password must not contain \",\".")
                  .arg(m_host);
    return QString();
}
