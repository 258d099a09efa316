#include "answertimer.h"

#include "baseconnection.h"
#include "scpilog.h"

AnswerTimer::AnswerTimer(int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_timeoutMs(timeoutMs)
{
    // A coarse timer may run up to 5 % early; a precise one never does.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AnswerTimer::timeout);
}

void AnswerTimer::start()
{
    m_extended = false;
    m_started.start();
    m_timer.start(m_timeoutMs);
}

void AnswerTimer::stop()
{
    m_timer.stop();
}

bool AnswerTimer::waitForRest(const BaseConnection &connection)
{
    if (m_extended)
        return false;
    // The request leaves after start(), in a later turn of the event loop; an echo comes after
    // the byte it answers. The later of the two is where the time-out counts from.
    const qint64 since = qMin(m_started.elapsed(), connection.msSinceSent());
    if (since >= m_timeoutMs)
        return false;
    m_extended = true;
    const qint64 rest = m_timeoutMs - since;
    qCDebug(lcScpi, "No answer %lld ms after the request left or last echoed: waiting %lld ms more",
        since, rest);
    m_timer.start(int(rest));
    return true;
}
