/*
 * Tells how long ago bytes last left for the device and cuts complete answers out of a receive
 * buffer. Between calls of takeAnswer(), m_discarding remembers that an over-long line has not
 * ended yet.
 */
#include "baseconnection.h"

#include "connectaddress.h"
#include "scpilog.h"

#include <limits>

qint64 BaseConnection::msSinceSent() const
{
    if (hasUnsentData())
        return 0;
    return m_sent.isValid() ? m_sent.elapsed() : std::numeric_limits<qint64>::max();
}

bool BaseConnection::takeAnswer(QByteArray *buffer, bool complete, QByteArray *answer)
{
    if (complete) {
        // The end of an over-long line yields no answer but clears the flag, so the next line is
        // taken normally.
        const bool tail = m_discarding;
        m_discarding = false;
        if (tail) {
            buffer->clear();
            return false;
        }
        *answer = buffer->simplified();
        buffer->clear();
        return true;
    }
    if (buffer->size() > maxAnswerLength) {
        qCWarning(lcScpi, "Answer from %s longer than %d bytes dropped",
            loggableAddress(address()).constData(), maxAnswerLength);
        buffer->clear();
        m_discarding = true;
    }
    return false;
}
