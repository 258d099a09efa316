#ifndef VARN_PROPERTYTABLES_H
#define VARN_PROPERTYTABLES_H

#include "varn_records.h"

#include <QByteArray>

// Type, unit and access of an item address from the four constant item
// tables (system, line, module, channel); needs no device.
VarnItemProperty lookUpItemProperty(const QByteArray &object);

#endif // VARN_PROPERTYTABLES_H
