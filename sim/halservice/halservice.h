// The TLS server of varn-hal-service: logs clients in against the user store
// and passes their item requests on to the local HAL library.
#ifndef HALSERVICE_H
#define HALSERVICE_H

#include "halbackend.h"
#include "userstore.h"

#include <QHash>
#include <QSet>
#include <QSharedPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QSslSocket;

// Switches that make the service misbehave, so that clients meet their failure paths.
struct ServiceFaults
{
    bool split = false; // each answer in two pieces, the rest 30 ms after the first
    int slowMs = 0; // each answer this much later
    bool closeNext = false; // the next request closes the connection unanswered
};

class HalService : public QTcpServer
{
    Q_OBJECT

public:
    HalService(const QSslCertificate &certificate, const QSslKey &key, const UserStore &users,
        HalBackend *backend);

    ServiceFaults faults;
    // Requests received after a completed handshake, over all connections.
    qint64 requestCount = 0;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Login
    {
        QByteArray halSession;
        UserStore::Rights rights = UserStore::NoRights;
    };
    struct Connection
    {
        QHash<QByteArray, Login> logins;
    };

    void handle(QSslSocket *socket);
    QByteArray answer(
        Connection *connection, char command, const QByteArray &session, const QByteArray &payload);
    int login(Connection *connection, const QByteArray &session, const QByteArray &url);
    void send(QSslSocket *socket, const QByteArray &data);

    QSslCertificate m_certificate;
    QSslKey m_key;
    UserStore m_users;
    HalBackend *m_backend;
    QHash<QSslSocket *, QSharedPointer<Connection>> m_connections;
    // Session names logged in on any connection.
    QSet<QByteArray> m_sessions;
};

#endif // HALSERVICE_H
