#ifndef VARN_ETHERNETCONNECTION_H
#define VARN_ETHERNETCONNECTION_H

#include "baseconnection.h"

#include <QAbstractSocket>
#include <QByteArray>

class QTcpSocket;

// A SCPI device over TCP, "host" or "host:port" (port 10001 by default).
class EthernetConnection : public BaseConnection
{
    Q_OBJECT
public:
    explicit EthernetConnection(const QString &address, QObject *parent = nullptr);
    ~EthernetConnection() override;

    // Connects and waits for the peer, so that an unreachable device fails
    // the connect instead of passing for an open one.
    bool open() override;
    void close() override;
    bool isConnected() const override;
    QString address() const override;
    void write(const QString &text) override;

    QString peerName() const { return m_peerName; }
    void setPeerName(const QString &name) { m_peerName = name; }
    quint16 peerPort() const { return m_peerPort; }
    void setPeerPort(quint16 port) { m_peerPort = port; }

    static constexpr int connectTimeoutMs = 3000;

signals:
    void readyRead(const QByteArray &answer);

private slots:
    void dataReady();
    void socketConnected();
    void socketError(QAbstractSocket::SocketError error);

private:
    QTcpSocket *m_socket = nullptr;
    QString m_peerName;
    quint16 m_peerPort = 10001;
    QByteArray m_receiveBuffer;
    QByteArray m_pending; // a command written while a reconnect is under way
    bool m_closed = false;
    bool m_opening = false;
};

#endif // VARN_ETHERNETCONNECTION_H
