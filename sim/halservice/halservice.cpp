/*
 * Answers one-letter requests from TLS clients, each naming a session, by passing item work to the
 * HAL backend. handle() splits a request, answer() carries it out and send() writes the reply,
 * which starts with the same letter and session name. A login ties the client's session name to a
 * HAL session and rights. It is kept twice: in its connection, which decides what a request may
 * do, and in m_sessions, which keeps names unique over all connections, so both have to change
 * together.
 */
#include "halservice.h"

#include "itemrecords.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <cstring>

namespace {

const char serviceVersion[] = "1.1.2.0";
constexpr int splitDelayMs = 30;

// Copies the record as it lies in memory, padding included, so a client has to use the same
// structure layout.
QByteArray rawBytes(const void *record, size_t size)
{
    return QByteArray(static_cast<const char *>(record), int(size));
}

} // namespace

HalService::HalService(const QSslCertificate &certificate, const QSslKey &key,
    const UserStore &users, HalBackend *backend)
    : m_certificate(certificate)
    , m_key(key)
    , m_users(users)
    , m_backend(backend)
{ }

void HalService::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setProtocol(QSsl::SecureProtocols);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // Entered before the handshake starts, so handle() finds the connection when the first request
    // arrives.
    m_connections.insert(socket, QSharedPointer<Connection>::create());
    connect(socket, &QSslSocket::readyRead, this, [this, socket]() { handle(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket]() {
        const QSharedPointer<Connection> connection = m_connections.take(socket);
        if (!connection)
            return;
        // Frees the names of clients that left without logging out; otherwise they could not log
        // in under the same name again.
        for (auto it = connection->logins.cbegin(); it != connection->logins.cend(); ++it)
            m_sessions.remove(it.key());
        // Deletion waits for the event loop, because this runs inside a signal of the same socket.
        socket->deleteLater();
    });
    socket->startServerEncryption();
}

void HalService::handle(QSslSocket *socket)
{
    if (!socket->isEncrypted())
        return;
    const QByteArray request = socket->readAll();
    if (request.isEmpty())
        return;
    // Counted before the fault check, so a request that close-next leaves unanswered is in the
    // statistics too.
    ++requestCount;
    if (faults.closeNext) {
        faults.closeNext = false;
        socket->abort();
        return;
    }
    const char command = request.at(0);
    // "gs1;a.b" gives command g, session "s1" and payload "a.b". Without a semicolon everything
    // after the first letter is the session and the payload is empty.
    const int separator = request.indexOf(';');
    const QByteArray session = separator < 0 ? request.mid(1) : request.mid(1, separator - 1);
    const QByteArray payload = separator < 0 ? QByteArray() : request.mid(separator + 1);
    // Held here: the local HAL may run events while it connects.
    const QSharedPointer<Connection> connection = m_connections.value(socket);
    const QPointer<QSslSocket> guard(socket);
    if (!connection)
        return;
    const QByteArray body = answer(connection.data(), command, session, payload);
    // Null and empty differ here: an empty body is still answered with the letter, session and
    // semicolon, a null one with nothing.
    if (body.isNull() || !guard || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray data = command + session + ';' + body;
    if (faults.slowMs > 0) {
        // The socket may be deleted before the timer fires, and the guarded pointer is then null.
        const QPointer<QSslSocket> target(socket);
        QTimer::singleShot(faults.slowMs, this, [this, target, data]() {
            if (target)
                send(target, data);
        });
    } else {
        send(socket, data);
    }
}

void HalService::send(QSslSocket *socket, const QByteArray &data)
{
    if (!faults.split || data.size() < 2) {
        socket->write(data);
        return;
    }
    const int half = data.size() / 2;
    socket->write(data.left(half));
    // Pushes the first half out now; otherwise both halves could leave together. Seven bytes go as
    // three and then four.
    socket->flush();
    const QPointer<QSslSocket> target(socket);
    const QByteArray rest = data.mid(half);
    QTimer::singleShot(splitDelayMs, this, [target, rest]() {
        if (target)
            target->write(rest);
    });
}

// The body of the answer, or a null array for a request that gets none.
QByteArray HalService::answer(
    Connection *connection, char command, const QByteArray &session, const QByteArray &payload)
{
    const auto login = connection->logins.constFind(session);
    const bool loggedIn = login != connection->logins.constEnd();
    switch (command) {
    case 'c':
        // The local iterator hides the method of the same name, hence this->.
        return QByteArray::number(this->login(connection, session, payload));
    case 'd':
        if (!loggedIn)
            return QByteArray::number(VARN_WRONG_SESSION_NAME);
        // Ends only the client's login. The backend keeps the HAL session for the next login to
        // that interface.
        connection->logins.remove(session);
        m_sessions.remove(session);
        return QByteArray::number(VARN_OK);
    case 's': {
        if (!loggedIn)
            return QByteArray::number(VARN_WRONG_SESSION_NAME);
        if (login->rights != UserStore::WriteRights)
            return QByteArray::number(VARN_NOT_AUTHORIZED);
        // The first comma ends the item name, so a value may hold commas itself: "a.b,1,2" sets
        // a.b to "1,2".
        const int comma = payload.indexOf(',');
        if (comma < 0)
            return QByteArray::number(VARN_ERROR);
        const int result =
            m_backend->setItem(login->halSession, payload.left(comma), payload.mid(comma + 1));
        return QByteArray::number(result);
    }
    case 'g': {
        // A client that is not logged in still gets a record of full size, so the answer's length
        // does not depend on the login.
        const VarnItem item =
            loggedIn ? m_backend->getItem(login->halSession, payload) : errorItem(payload);
        return rawBytes(&item, sizeof item);
    }
    case 'p': {
        const VarnItemProperty property = loggedIn
            ? m_backend->getItemProperty(login->halSession, payload)
            : errorProperty(payload);
        return rawBytes(&property, sizeof property);
    }
    case 'v':
        return loggedIn ? QByteArray(serviceVersion) : QByteArray("");
    default:
        return QByteArray();
    }
}

// "hal://host[:port]/interface,user,password": the password is all after the
// second comma.
int HalService::login(Connection *connection, const QByteArray &session, const QByteArray &url)
{
    if (session.isEmpty() || m_sessions.contains(session))
        return VARN_WRONG_SESSION_NAME;
    if (!url.startsWith("hal://"))
        return VARN_ERROR;
    const int slash = url.indexOf('/', 6);
    if (slash < 0)
        return VARN_ERROR;
    const QByteArray rest = url.mid(slash + 1);
    const int first = rest.indexOf(',');
    const int second = first < 0 ? -1 : rest.indexOf(',', first + 1);
    if (second < 0)
        return VARN_WRONG_USER;
    const QByteArray interfaceName = rest.left(first);
    const QString user = QString::fromLatin1(rest.mid(first + 1, second - first - 1));
    UserStore::Rights rights = UserStore::NoRights;
    const int checked = m_users.check(user, rest.mid(second + 1), &rights);
    if (checked != VARN_OK)
        return checked;
    if (rights == UserStore::NoRights)
        return VARN_NOT_AUTHORIZED;
    const QByteArray connectString = m_users.connectString(interfaceName);
    if (connectString.isEmpty())
        return VARN_ERROR;
    // Clients of one interface share this HAL session and differ by their own session names and
    // rights.
    const QByteArray halSession = m_backend->session(interfaceName, connectString);
    if (halSession.isEmpty())
        return VARN_ERROR;
    connection->logins.insert(session, Login {halSession, rights});
    m_sessions.insert(session);
    return VARN_OK;
}
