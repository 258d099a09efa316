/*
 * C interface of the local HAL library libVarnHAL1, which the control program
 * loads by name at run time. Items are addressed as "line.module.channel.item";
 * every text crosses as NUL-terminated Latin-1 and records come back by value.
 *
 * This build of the library serves line 6 (SCPI and legacy serial devices,
 * connect strings "varn-scpi://<port or host[:port]>" and "varn-krx://<port>");
 * the other lines 0 to 15 answer as lines with nothing on them.
 */
#ifndef VARN_HAL_H
#define VARN_HAL_H

#include "varn_records.h"

#define VARN_HAL_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

VARN_HAL_EXPORT int varn_getVersion(void);
VARN_HAL_EXPORT const char *varn_getVersionString(void);
/* session: a name obtained from the item "SessionName" and not yet connected;
 * reserved: not read, pass a null pointer. Returns a VarnResult. */
VARN_HAL_EXPORT int varn_connect(const char *session, const char *connectString, void *reserved);
/* Sends the set commands still queued first, for at most a few seconds;
 * VARN_ERROR when some did not reach the device. */
VARN_HAL_EXPORT int varn_disconnect(const char *session);
VARN_HAL_EXPORT VarnItem varn_getItem(const char *session, const char *object);
VARN_HAL_EXPORT int varn_setItem(const char *session, const char *object, const char *value);
VARN_HAL_EXPORT VarnItemProperty varn_getItemProperty(const char *session, const char *object);
/* Why the session's device cannot be reached now (an address of the wrong form, a port that
 * does not open, a peer that refused), or why the last failed varn_connect failed when it was
 * made for this session name; empty otherwise. Cut to size - 1 and a NUL. */
VARN_HAL_EXPORT int varn_getConnectErrorString(const char *session, char *buffer, int size);

#ifdef __cplusplus
}
#endif

#endif /* VARN_HAL_H */
