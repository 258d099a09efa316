/*
 * Runs a scripted, line-based TCP server inside the test process, so a client can be exercised
 * without hardware. Incoming bytes collect in one buffer, complete lines are recorded in a list,
 * and a replaceable function supplies the reply. Tests steer it through its public fields while
 * the event loop runs.
 */
#ifndef VARN_TEST_FAKEDEVICE_H
#define VARN_TEST_FAKEDEVICE_H

// A device on 127.0.0.1 that answers each received line through a function;
// an answer that is a null QByteArray is not sent at all.

#include <QByteArrayList>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

class FakeDevice
{
public:
    explicit FakeDevice(quint16 port = 0) { listen(port); }

    // Port 0 lets the system choose a free port. Listening again after a close adds a second
    // newConnection handler, which finds nothing pending because the first one takes every waiting
    // socket.
    bool listen(quint16 port = 0)
    {
        if (!server.listen(QHostAddress::LocalHost, port))
            return false;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                client = socket;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer += socket->readAll();
                    int end = -1;
                    // One read may hold several lines or part of one: "D1", CR LF, "L1" yields the
                    // line "D1" and leaves "L1" until its line end arrives.
                    while ((end = buffer.indexOf("\r\n")) >= 0) {
                        const QByteArray line = buffer.left(end);
                        buffer.remove(0, end + 2);
                        received << line;
                        // The line is already recorded, so tests also see requests whose answer is
                        // withheld. The count goes down even while silent is set.
                        if (dropAnswers > 0) {
                            --dropAnswers;
                            continue;
                        }
                        if (silent || !answer)
                            continue;
                        const QByteArray reply = answer(line);
                        if (!reply.isNull())
                            socket->write(reply + "\r\n");
                    }
                });
            }
        });
        return true;
    }

    quint16 port() const { return server.serverPort(); }
    QByteArray url(const char *scheme = "scpi") const
    {
        return QByteArray("varn-") + scheme + "://127.0.0.1:" + QByteArray::number(port());
    }
    // Index of the first line received at or after `from` that equals `line`.
    int indexOf(const QByteArray &line, int from = 0) const { return received.indexOf(line, from); }

    QTcpServer server;
    QTcpSocket *client = nullptr;
    QByteArray buffer;
    QByteArrayList received;
    std::function<QByteArray(const QByteArray &)> answer;
    bool silent = false;
    int dropAnswers = 0;
};

#endif // VARN_TEST_FAKEDEVICE_H
