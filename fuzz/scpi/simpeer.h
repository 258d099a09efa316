// A simulated device inside the fuzz target's own process: the simulator's
// device model behind a loopback TCP listener, pumped by the caller's event
// loop. Item requests then meet a device cache filled the real way.
#ifndef FUZZ_SIMPEER_H
#define FUZZ_SIMPEER_H

#include "simdevice.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

class SimPeer
{
public:
    SimPeer()
        : m_device(SimDevice::Protocol::Scpi)
    {
        m_device.setChannelCount(4);
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_line += socket->readAll();
                    int end;
                    while ((end = m_line.indexOf('\n')) >= 0) {
                        const QByteArray line = m_line.left(end).trimmed();
                        m_line.remove(0, end + 1);
                        QByteArray answer;
                        if (m_device.handleLine(line, &answer))
                            socket->write(answer + "\r\n");
                    }
                    if (m_line.size() > 65536)
                        m_line.clear();
                });
            }
        });
    }

    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(m_server.serverPort()); }

    // Runs the event loop until done() or the time is up.
    template<typename Done> static bool pumpUntil(Done done, int ms = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

private:
    SimDevice m_device;
    QTcpServer m_server;
    QByteArray m_line;
};

// The input as a caller's request: the item address, then after the first
// NUL the value written to it.
inline void splitRequest(const uint8_t *data, size_t size, QByteArray *object, QByteArray *value)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int nul = input.indexOf('\0');
    *object = nul < 0 ? input : input.left(nul);
    *value = nul < 0 ? QByteArray("1") : input.mid(nul + 1);
}

// Every text field of a record must end inside it.
template<size_t N> inline void checkField(const char (&field)[N])
{
    if (qstrnlen(field, N) >= N)
        __builtin_trap();
}

#endif // FUZZ_SIMPEER_H
