// The line protocol between the simulated VME crate (varn-vme-sim) and its
// clients: the bridge stand-ins and the tests. One request line, one answer
// line; numbers are hexadecimal without prefix.
//
//   R <address> <am>            -> OK <value> | ERR BUS
//   W <address> <am> <value>    -> OK | ERR BUS
//   RESET                       -> OK                 (bus reset)
//   CAEN                        -> OK <handle> <init result, decimal>
//   XXUSB                       -> OK <count> <open fails 0|1> <serial>...
//   anything else               -> a control command of the sim
#ifndef VMEWIRE_H
#define VMEWIRE_H

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace vmewire {

// Longest line either side accepts; longer input is refused, never buffered.
constexpr int MaxLineLength = 4096;

enum class RequestKind { Read, Write, Reset, Caen, Xxusb, Control };

struct Request
{
    RequestKind kind = RequestKind::Control;
    quint32 address = 0;
    quint32 addressModifier = 0;
    quint32 value = 0;
    QByteArrayList words; // the whole line split at blanks
};

// A hexadecimal number of at most eight digits that is not above max.
bool parseHex(const QByteArray &token, quint32 max, quint32 *value);
// A decimal integer, optionally negative, within [min, max].
bool parseDecimal(const QByteArray &token, int min, int max, int *value);

// Splits and checks a request; false with a reason for a malformed bus request.
bool parseRequest(const QByteArray &line, Request *request, QByteArray *error);

QByteArray readRequest(quint32 address, quint32 addressModifier);
QByteArray writeRequest(quint32 address, quint32 addressModifier, quint32 value);

struct Answer
{
    bool ok = false;
    QByteArrayList words; // after "OK", or the reason after "ERR"
};

// "OK ..." or "ERR ..."; false for anything else.
bool parseAnswer(const QByteArray &line, Answer *answer);

// Where the sim listens and the stand-ins connect: the environment variable
// VARN_VME_SIM_SOCKET, else "Socket" in the per-user settings "varn-vme-sim"
// of the organisation; empty when neither names one.
QString socketPath();

} // namespace vmewire

#endif // VMEWIRE_H
