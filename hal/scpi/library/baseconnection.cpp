#include "baseconnection.h"

bool BaseConnection::takeAnswer(QByteArray *buffer, bool complete, QByteArray *answer) const
{
    if (complete) {
        *answer = buffer->simplified();
        buffer->clear();
        return true;
    }
    if (buffer->size() > maxAnswerLength) {
        qWarning(
            "Answer from %s longer than %d bytes dropped", qPrintable(address()), maxAnswerLength);
        buffer->clear();
    }
    return false;
}
