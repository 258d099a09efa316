// The transport of the CAN HAL library inside VarnHAL1: one thread that paces
// frame slots, moves frames between the library and a CAN port, reports write
// failures and logs the devices off before it closes.
#ifndef CANTRANSPORT_H
#define CANTRANSPORT_H

#include <QString>

namespace cantransport {

// Attaches this transport to the library (idempotent).
void attach();
// The reason the last start failed, for the log and for tests.
QString lastError();

} // namespace cantransport

#endif
