#ifndef VARN_SERIALCONNECTION_H
#define VARN_SERIALCONNECTION_H

#include "baseconnection.h"

#include <QByteArray>

class QSerialPort;

// A device on a serial or USB port at 9600 baud, 8N1. In echo mode every
// character goes out only after the device echoed the one before; fast mode
// sends the whole command at once.
class SerialConnection : public BaseConnection
{
    Q_OBJECT
public:
    explicit SerialConnection(const QString &portName, QObject *parent = nullptr);
    ~SerialConnection() override;

    bool open() override;
    void close() override;
    bool isConnected() const override;
    QString address() const override { return m_portName; }
    void write(const QString &text) override;
    bool waitForData(int ms) override;
    bool hasUnsentData() const override;

    QString serialPort() const { return m_portName; }
    void setSerialPort(const QString &name);
    bool isFastModeEnabled() const { return m_fastMode; }
    void setFastModeEnabled(bool enabled) { m_fastMode = enabled; }

    void writeNextChar();
    bool fetchData(QByteArray *buffer);

signals:
    void readyRead(const QByteArray &answer);

private slots:
    void dataReceived();

private:
    enum TransferState { Idle = 0, Sending = 1, WaitingForAnswer = 2 };

    QSerialPort *m_port = nullptr;
    QString m_portName;
    int m_transferState = Idle;
    bool m_fastMode = false;
    int m_nextChar = 0;
    QByteArray m_sendBuffer;
    QByteArray m_receiveBuffer;
    char m_lastCharSent = 0;
    // A command was given up before its answer came: its late echo or
    // answer may still arrive ahead of the next command's first echo.
    bool m_lateBytesExpected = false;
};

#endif // VARN_SERIALCONNECTION_H
