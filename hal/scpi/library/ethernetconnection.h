#ifndef VARN_ETHERNETCONNECTION_H
#define VARN_ETHERNETCONNECTION_H

#include "baseconnection.h"

#include <QAbstractSocket>
#include <QByteArray>

class QTcpSocket;

// A SCPI device over TCP: "host", "host:port", "[IPv6]" or "[IPv6]:port",
// port 10001 by default. Looking up and connecting run in the background:
// nothing here waits on the caller's thread.
class EthernetConnection : public BaseConnection
{
    Q_OBJECT
public:
    explicit EthernetConnection(const QString &address, QObject *parent = nullptr);
    ~EthernetConnection() override;

    // Starts connecting and returns at once; false only for an address that
    // is not host[:port]. A connect that fails later is reported by
    // connectFailed() and a warning.
    bool open() override;
    void close() override;
    bool isConnected() const override;
    QString address() const override;
    void write(const QString &text) override;
    bool waitForData(int ms) override;
    bool hasUnsentData() const override;

    QString peerName() const { return m_peerName; }
    void setPeerName(const QString &name) { m_peerName = name; }
    quint16 peerPort() const { return m_peerPort; }
    void setPeerPort(quint16 port) { m_peerPort = port; }
    bool isValidAddress() const { return m_addressError.isEmpty(); }
    QString addressError() const { return m_addressError; }

signals:
    void readyRead(const QByteArray &answer);

private slots:
    void dataReady();
    void socketConnected();
    void socketError(QAbstractSocket::SocketError error);

private:
    void startConnecting();

    QTcpSocket *m_socket = nullptr;
    QString m_peerName;
    quint16 m_peerPort = 10001;
    QString m_addressError;
    QByteArray m_receiveBuffer;
    QByteArray m_pending; // a command written while connecting
    bool m_closed = false;
    bool m_discarding = false; // the rest of an over-long line is still coming
    bool m_failureReported = false; // one warning per run of failed connects
};

#endif // VARN_ETHERNETCONNECTION_H
