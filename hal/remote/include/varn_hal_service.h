/*
 * C interface of the remote HAL client library libVarnHAL-service1. Every call
 * names a session chosen by the caller (obtain one from the item "SessionName");
 * items are forwarded over TLS to the remote HAL service, except "NetworkTimeout",
 * "SessionName" and "ServerVersion", which the library answers itself.
 * Texts cross as NUL-terminated Latin-1; records come back by value.
 */
#ifndef VARN_HAL_SERVICE_H
#define VARN_HAL_SERVICE_H

#include "varn_records.h"

#define VARN_HAL_SERVICE_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

VARN_HAL_SERVICE_EXPORT int varn_getVersion(void);
VARN_HAL_SERVICE_EXPORT const char *varn_getVersionString(void);
/* url: "hal://host[:port]/interface,user,password". Returns a VarnResult. */
VARN_HAL_SERVICE_EXPORT int varn_connect(const char *session, const char *url);
VARN_HAL_SERVICE_EXPORT int varn_disconnect(const char *session);
VARN_HAL_SERVICE_EXPORT int varn_setItem(
    const char *session, const char *object, const char *value);
VARN_HAL_SERVICE_EXPORT VarnItem varn_getItem(const char *session, const char *object);
VARN_HAL_SERVICE_EXPORT VarnItemProperty varn_getItemProperty(
    const char *session, const char *object);
/* "object;value;quality;refreshed;changed" into buffer, cut to size - 1 and a NUL. */
VARN_HAL_SERVICE_EXPORT int varn_getItemString(
    const char *session, const char *object, char *buffer, int size);
/* "object;type;unit;access;quality" into buffer, cut to size - 1 and a NUL. */
VARN_HAL_SERVICE_EXPORT int varn_getItemPropertyString(
    const char *session, const char *object, char *buffer, int size);
/* Why the last failed varn_connect failed, for the operator (the refused
 * certificate's subject, no service at the address, the login code), when it
 * was made for this session name; empty otherwise. Cut to size - 1 and a NUL. */
VARN_HAL_SERVICE_EXPORT int varn_getConnectErrorString(const char *session, char *buffer, int size);

#ifdef __cplusplus
}
#endif

#endif /* VARN_HAL_SERVICE_H */
