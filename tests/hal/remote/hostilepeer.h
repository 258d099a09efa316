// A TLS peer that speaks the remote HAL protocol badly on purpose: it answers
// late, cuts records, sends records of other objects, empty version answers
// or answers that never end. It runs on its own thread, because the client
// blocks the thread it is called on while it waits for an answer.
#ifndef HOSTILEPEER_H
#define HOSTILEPEER_H

#include "varn_records.h"

#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstring>

class HostilePeer : public QThread
{
public:
    enum Mode {
        Normal, // whole answers at once
        LateFirst, // the first "g" or "s" answer comes lateMs late, the others at once
        CutRecord, // a record cut 130 bytes in, then the connection is closed
        CutRecordOpen, // a record cut 130 bytes in, the connection stays open
        ForeignRecord, // a whole record, but of another object
        EndlessRecord, // the prefix, then bytes without end
        EndlessDecimal, // the prefix and digits without end
        EndlessJunk, // bytes without end, no prefix
        EmptyVersion, // "v" answered with the prefix only
        CutVersion, // "v" answered with "9.8.", the connection stays open
        CutVersionClosed, // "v" answered with "9.8.", then the connection is closed
        MalformedVersion, // "v" answered with "9.8.x.6"
        FivePartVersion, // "v" answered with "9.8.7.6.5"
    };

    HostilePeer(const QString &certificateFile, const QString &keyFile)
    {
        QFile certificate(certificateFile);
        QFile key(keyFile);
        if (certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            m_certificate = QSslCertificate(&certificate, QSsl::Pem);
            m_key = QSslKey(&key, QSsl::Ec, QSsl::Pem);
        }
    }
    ~HostilePeer() override
    {
        quit();
        wait();
    }

    // Starts the thread and waits until the peer listens; 0 when it cannot.
    quint16 listen()
    {
        start();
        m_ready.acquire();
        return m_port;
    }

    std::atomic<int> mode {Normal};
    std::atomic<int> lateMs {0};
    std::atomic<int> loginResult {VARN_OK};
    std::atomic<int> requests {0};
    std::atomic<int> connections {0};
    // Bytes sent by the endless modes, over all connections.
    std::atomic<qint64> floodBytes {0};

protected:
    void run() override
    {
        Server server(this);
        m_port = server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
        m_ready.release();
        exec();
    }

private:
    class Server : public QTcpServer
    {
    public:
        explicit Server(HostilePeer *peer)
            : m_peer(peer)
        { }

    protected:
        void incomingConnection(qintptr descriptor) override
        {
            auto *socket = new QSslSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
            ++m_peer->connections;
            socket->setLocalCertificate(m_peer->m_certificate);
            socket->setPrivateKey(m_peer->m_key);
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            connect(socket, &QSslSocket::readyRead, this, [this, socket]() { handle(socket); });
            connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            socket->startServerEncryption();
        }

    private:
        void handle(QSslSocket *socket)
        {
            const QByteArray request = socket->readAll();
            if (request.isEmpty())
                return;
            ++m_peer->requests;
            const char command = request.at(0);
            const int separator = request.indexOf(';');
            const QByteArray session =
                separator < 0 ? request.mid(1) : request.mid(1, separator - 1);
            const QByteArray payload = separator < 0 ? QByteArray() : request.mid(separator + 1);
            const QByteArray prefix = command + session + ';';
            const int mode = m_peer->mode;

            QByteArray body;
            switch (command) {
            case 'c':
                body = QByteArray::number(m_peer->loginResult.load());
                break;
            case 'd':
                body = "0";
                break;
            case 'v':
                switch (mode) {
                case EmptyVersion:
                    body = QByteArray();
                    break;
                case CutVersion:
                case CutVersionClosed:
                    body = "9.8.";
                    break;
                case MalformedVersion:
                    body = "9.8.x.6";
                    break;
                case FivePartVersion:
                    body = "9.8.7.6.5";
                    break;
                default:
                    body = "9.8.7.6";
                    break;
                }
                break;
            case 's':
                // The value is the result code the test wants back.
                body = payload.mid(payload.indexOf(',') + 1);
                break;
            case 'g': {
                VarnItem item;
                std::memset(&item, 0, sizeof item);
                const QByteArray object = mode == ForeignRecord ? "another.object" : payload;
                qstrncpy(item.object, object.constData(), sizeof item.object);
                qstrncpy(item.value, ("value of " + payload).constData(), sizeof item.value);
                qstrncpy(item.quality, "002", sizeof item.quality);
                body = QByteArray(reinterpret_cast<const char *>(&item), sizeof item);
                break;
            }
            case 'p': {
                VarnItemProperty property;
                std::memset(&property, 0, sizeof property);
                qstrncpy(property.object, payload.constData(), sizeof property.object);
                qstrncpy(property.type, "R4", sizeof property.type);
                qstrncpy(property.quality, "002", sizeof property.quality);
                body = QByteArray(reinterpret_cast<const char *>(&property), sizeof property);
                break;
            }
            default:
                return;
            }

            const bool itemRequest = command == 'g' || command == 's';
            const QPointer<QSslSocket> target(socket);
            if (itemRequest && mode == LateFirst && !m_lateSent) {
                m_lateSent = true;
                socket->setProperty("late", true);
                QTimer::singleShot(m_peer->lateMs.load(), this, [target, prefix, body]() {
                    if (target)
                        target->write(prefix + body);
                });
                return;
            }
            // Answers in order: what was asked after the late request comes
            // after its answer, with a pause between them.
            if (socket->property("late").toBool()) {
                QTimer::singleShot(m_peer->lateMs + 200, this, [target, prefix, body]() {
                    if (target)
                        target->write(prefix + body);
                });
                return;
            }
            if (command == 'v' && mode == CutVersionClosed) {
                socket->write(prefix + body);
                socket->disconnectFromHost();
                return;
            }
            if (itemRequest && (mode == CutRecord || mode == CutRecordOpen)) {
                socket->write(prefix + body.left(130));
                if (mode == CutRecord)
                    socket->disconnectFromHost();
                return;
            }
            if (itemRequest
                && (mode == EndlessRecord || mode == EndlessDecimal || mode == EndlessJunk)) {
                if (mode != EndlessJunk)
                    socket->write(prefix);
                flood(socket, mode == EndlessDecimal ? '7' : 'A');
                return;
            }
            socket->write(prefix + body);
        }

        // Keeps the socket's send queue full until the client goes away.
        void flood(QSslSocket *socket, char filler)
        {
            auto *timer = new QTimer(socket);
            const QByteArray chunk(16 * 1024, filler);
            connect(timer, &QTimer::timeout, socket, [this, socket, chunk]() {
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return;
                // Both queues: the encrypted one grows when the client stops reading.
                while (socket->bytesToWrite() + socket->encryptedBytesToWrite() < 256 * 1024) {
                    socket->write(chunk);
                    m_peer->floodBytes += chunk.size();
                }
            });
            timer->start(1);
        }

        HostilePeer *m_peer;
        bool m_lateSent = false;
    };

    QSslCertificate m_certificate;
    QSslKey m_key;
    QSemaphore m_ready;
    quint16 m_port = 0;
};

#endif // HOSTILEPEER_H
