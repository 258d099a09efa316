// The stand-ins' connection to varn-vme-sim: one blocking request and answer
// at a time, shared by every caller in the process.
#ifndef SIMLINK_H
#define SIMLINK_H

#include "vmewire.h"

namespace simlink {

// Sends one request line; false when the sim cannot be reached or its answer
// is not a protocol line.
bool request(const QByteArray &line, vmewire::Answer *answer);

// Reads one 16-bit word; 0 ok, 1 bus error, 2 no sim.
int read16(quint32 address, quint32 addressModifier, quint16 *value);
int write16(quint32 address, quint32 addressModifier, quint16 value);

} // namespace simlink

#endif // SIMLINK_H
