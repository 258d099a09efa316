/* C interface of the OPC client library as VarnControl binds it by name.
 *
 * Item and host names are NUL-terminated Latin-1 text owned by the caller for
 * the duration of the call. Every get sets *ok to nonzero when the read
 * succeeded and to zero otherwise. Text results are owned by the library and
 * stay valid until the next call; a failed text read gives null. No set
 * reports success. An item name followed by "#100" read with opc_getString
 * gives the item's engineering unit. */
#ifndef VARN_OPC_CLIENT_H
#define VARN_OPC_CLIENT_H

#include <stdbool.h>
#include <stdint.h>

#if defined(VARN_OPC_CLIENT_BUILD)
#define VARN_OPC_EXPORT __attribute__((visibility("default")))
#else
#define VARN_OPC_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of opc_init other than 0 (connected). */
enum {
    OPC_INIT_OK = 0,
    OPC_INIT_BAD_SETTINGS = 1, /* port or interval unusable */
    OPC_INIT_HOST_UNKNOWN = 2, /* the host name does not resolve */
    OPC_INIT_NO_SERVER = 3, /* nothing accepts the connection */
    OPC_INIT_TIMEOUT = 4, /* no answer within the library's time-out */
    OPC_INIT_REFUSED = 5 /* the server refused the initialisation */
};

VARN_OPC_EXPORT void opc_setHostName(const char *hostName);
VARN_OPC_EXPORT int opc_init(int updateIntervalMs);
VARN_OPC_EXPORT void opc_quit(void);

VARN_OPC_EXPORT bool opc_getBool(const char *item, unsigned char *ok);
VARN_OPC_EXPORT uint8_t opc_getByte(const char *item, unsigned char *ok);
VARN_OPC_EXPORT uint16_t opc_getUnsignedShort(const char *item, unsigned char *ok);
VARN_OPC_EXPORT uint32_t opc_getUnsignedLong(const char *item, unsigned char *ok);
VARN_OPC_EXPORT float opc_getFloat(const char *item, unsigned char *ok);
VARN_OPC_EXPORT const char *opc_getString(const char *item, unsigned char *ok);
VARN_OPC_EXPORT const char *opc_getModuleList(unsigned char *ok);
VARN_OPC_EXPORT const char *opc_getChannelList(unsigned char *ok);

VARN_OPC_EXPORT void opc_setBool(const char *item, bool value);
VARN_OPC_EXPORT void opc_setByte(const char *item, uint8_t value);
VARN_OPC_EXPORT void opc_setUnsignedShort(const char *item, uint16_t value);
VARN_OPC_EXPORT void opc_setUnsignedLong(const char *item, uint32_t value);
VARN_OPC_EXPORT void opc_setFloat(const char *item, float value);
VARN_OPC_EXPORT void opc_setString(const char *item, const char *value);

VARN_OPC_EXPORT const char *opc_getVersionString(void);

#ifdef __cplusplus
}
#endif

#endif /* VARN_OPC_CLIENT_H */
