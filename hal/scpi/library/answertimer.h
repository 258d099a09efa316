#ifndef VARN_ANSWERTIMER_H
#define VARN_ANSWERTIMER_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class BaseConnection;

// The wait for the answer to the one request under way. The time-out counts from when the
// request left this process, or from the device's last echo on an echoing serial line: the
// timer is started before the bytes leave, so when it runs the parser asks waitForRest()
// whether some of the time-out is still owed.
class AnswerTimer : public QObject
{
    Q_OBJECT
public:
    explicit AnswerTimer(int timeoutMs, QObject *parent = nullptr);

    // A request was handed to the transport, or the device echoed a byte of it: a whole
    // time-out from now.
    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }

    // Called when timeout() ran: true when the answer is not overdue yet and the timer runs
    // again for what is left of the time-out. A request that had not even left when the timer
    // ran (the process was held up) gets a whole time-out from now, once; a line that keeps it
    // back longer does not keep the device.
    bool waitForRest(const BaseConnection &connection);

signals:
    void timeout();

private:
    QTimer m_timer;
    QElapsedTimer m_started;
    int m_timeoutMs;
    bool m_extended = false;
};

#endif // VARN_ANSWERTIMER_H
