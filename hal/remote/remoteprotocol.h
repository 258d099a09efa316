// The remote HAL protocol as plain functions over bytes: request framing,
// answer checks and decoding. Kept free of sockets so that tests and the fuzz
// set reach every rule without a TLS peer.
#ifndef REMOTEPROTOCOL_H
#define REMOTEPROTOCOL_H

#include "varn_records.h"

#include <QByteArray>
#include <QString>

namespace remoteprotocol {

constexpr quint16 defaultPort = 1454;

// Command character, session name and, only for a payload, ";" and the payload.
QByteArray frameRequest(char command, const QByteArray &session, const QByteArray &payload);

// Length of the prefix an answer must start with: command, session, ";".
int prefixLength(const QByteArray &session);

// True when raw starts with the command, the session name and ";". The body
// is everything after that ";" (may be empty); any other raw answer has none.
bool acceptAnswer(
    char command, const QByteArray &session, const QByteArray &raw, QByteArray *body = nullptr);

// Size of the record a "g" or "p" answer carries, 0 for the other commands.
int recordSize(char command);

// Most bytes an answer to the command can hold, its prefix included: a record
// for "g" and "p", a short text for the others. Nothing beyond is ever read.
int maxAnswerSize(char command, const QByteArray &session);

// How far the bytes received for one request are: Incomplete (the rest may
// still come), Complete (the first *length bytes are the whole answer), or
// Broken (a foreign prefix, a body no answer of the command has, or too long).
enum class AnswerState { Incomplete, Complete, Broken };
AnswerState answerState(
    char command, const QByteArray &session, const QByteArray &raw, int *length = nullptr);

// A decimal answer of "c", "d" and "s": an empty body or one that is not a
// decimal integer is VARN_ERROR, so a failure never reads as success.
int decimalResult(const QByteArray &body);

// Record of a "g" or "p" answer to a request for object: the first record-size
// bytes of the body, every field ending in a NUL within its width. A body
// shorter than a record (cut) or a record of another object (the answer of
// another request) is the error record.
VarnItem itemFromBody(const QByteArray &body, const QByteArray &object);
VarnItemProperty propertyFromBody(const QByteArray &body, const QByteArray &object);

// Four decimal parts separated by full stops, one byte each, the first in the
// high byte; any other text is 0.
int packVersion(const QByteArray &text);

// Host and port of a connect URL "hal://host[:port]/rest". Returns VARN_OK, or
// VARN_ERROR for a URL of another form or a port above 65535.
int parseUrl(const QString &url, QString *host, quint16 *port);

// Error records: all bytes zero but the quality "004".
VarnItem errorItem();
VarnItemProperty errorProperty();

// Why the service refused a login with this code, for the operator.
QString loginRefusalText(int result);

// Text of a result code: the number and its name in brackets.
QByteArray resultText(int result);

} // namespace remoteprotocol

#endif // REMOTEPROTOCOL_H
