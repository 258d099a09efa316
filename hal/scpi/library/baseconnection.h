#ifndef VARN_BASECONNECTION_H
#define VARN_BASECONNECTION_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

// One device line. Each concrete transport declares the signal
// readyRead(QByteArray), emitted once per complete answer line.
class BaseConnection : public QObject
{
    Q_OBJECT
public:
    explicit BaseConnection(QObject *parent = nullptr)
        : QObject(parent)
    { }

    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isConnected() const = 0;
    virtual QString address() const = 0;
    virtual void write(const QString &text) = 0;
    // Waits at most ms for bytes from the device without running the event
    // loop (only this line's own signals are delivered); false when nothing
    // can arrive because the line is not open.
    virtual bool waitForData(int ms) = 0;
    // Whether bytes written are still in this process's own buffer: the device cannot have
    // answered a request that has not left yet.
    virtual bool hasUnsentData() const { return false; }
    // Milliseconds since bytes last left this process for the device (0 while some still
    // wait in its buffer): a process held up on a busy machine may send a request only
    // just before its answer time-out runs.
    qint64 msSinceSent() const;

    // Why the line cannot be used now (its address, its port or the peer refused it), for the
    // user; empty while it works or before it failed.
    QString failure() const { return m_failure; }

    // An answer that never ends must not eat the process's memory.
    static constexpr int maxAnswerLength = 64 * 1024;

signals:
    // The line could not be opened or was lost; nothing written will arrive.
    void connectFailed();
    // The device echoed the next byte of a command: it is there and taking
    // it, so a wait for its answer counts from here.
    void echoReceived();

protected:
    // The transport calls this whenever bytes have left for the device.
    void noteSent() { m_sent.start(); }
    // The transport says why it failed, and clears it once the line works.
    void setFailure(const QString &reason) { m_failure = reason; }

    // Takes a complete answer line out of the receive buffer into *answer
    // (true), or drops a buffer that outgrew maxAnswerLength without one,
    // and then the rest of that line up to its end as well.
    bool takeAnswer(QByteArray *buffer, bool complete, QByteArray *answer);

private:
    bool m_discarding = false;
    QElapsedTimer m_sent;
    QString m_failure;
};

#endif // VARN_BASECONNECTION_H
