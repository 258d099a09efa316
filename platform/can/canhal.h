// The CAN route of VarnHAL1: a connect string that names a CAN interface opens
// the CAN HAL library with its transport and serves lines 0 to 15 from it.
#ifndef CANHAL_H
#define CANHAL_H

#include "varn_records.h"

#include <QByteArray>

namespace canhal {

bool isInterfaceName(const QByteArray &connectString);
int connect(const QByteArray &session, const QByteArray &interfaceName);
// Why the last failed connect failed, when it was made for this session name; empty otherwise.
QByteArray connectError(const QByteArray &session);
bool ownsSession(const QByteArray &session);
int disconnect(const QByteArray &session);
// True while a CAN system is connected and the object names one of its lines.
bool serves(const QByteArray &object);
VarnItem getItem(const QByteArray &object);
int setItem(const QByteArray &object, const QByteArray &value);
VarnItemProperty getItemProperty(const QByteArray &object);

} // namespace canhal

#endif
