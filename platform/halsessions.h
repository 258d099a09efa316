// Sessions and item routing of the local HAL library, behind its C functions.
// Kept apart from the C functions because the SCPI library's public header
// declares C functions of the same names.
#ifndef HALSESSIONS_H
#define HALSESSIONS_H

#include "varn_records.h"

#include <QByteArray>

namespace halsessions {

QByteArray newSessionName();
int connectSession(const QByteArray &session, const QByteArray &connectString);
int disconnectSession(const QByteArray &session);
// Why the session's device cannot be reached now, or why the last failed connect failed when it
// was made for this session name; empty otherwise.
QByteArray connectError(const QByteArray &session);
VarnItem getItem(const QByteArray &object);
int setItem(const QByteArray &object, const QByteArray &value);
VarnItemProperty getItemProperty(const QByteArray &object);

} // namespace halsessions

#endif // HALSESSIONS_H
