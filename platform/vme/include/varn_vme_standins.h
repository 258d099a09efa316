/* Stand-ins for the two VME bridge libraries, CAENVMElib (CAEN V1718) and
 * libxxusb (WIENER VM-USB): the functions the VME back-end binds, with the
 * signatures and result codes it relies on. Both reach the simulated crate
 * varn-vme-sim over its Unix-domain socket. */
#ifndef VARN_VME_STANDINS_H
#define VARN_VME_STANDINS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VARN_VME_EXPORT __attribute__((visibility("default")))

/* CAENVMElib result codes. */
enum {
    CAEN_SUCCESS = 0,
    CAEN_BUS_ERROR = -1,
    CAEN_COMM_ERROR = -2,
    CAEN_GENERIC_ERROR = -3,
    CAEN_INVALID_PARAM = -4,
    CAEN_TIMEOUT_ERROR = -5
};

enum { CAEN_BOARD_V1718 = 0 };
enum { CAEN_D8 = 1, CAEN_D16 = 2, CAEN_D32 = 4 };

VARN_VME_EXPORT int CAENVME_SWRelease(char *release);
VARN_VME_EXPORT int CAENVME_Init(int boardType, short link, short boardNumber, int32_t *handle);
VARN_VME_EXPORT int CAENVME_End(int32_t handle);
VARN_VME_EXPORT int CAENVME_BoardFWRelease(int32_t handle, char *release);
VARN_VME_EXPORT int CAENVME_ReadCycle(
    int32_t handle, uint32_t address, void *data, int addressModifier, int dataWidth);
VARN_VME_EXPORT int CAENVME_WriteCycle(
    int32_t handle, uint32_t address, void *data, int addressModifier, int dataWidth);
VARN_VME_EXPORT int CAENVME_SetTimeout(int32_t handle, int timeout);
VARN_VME_EXPORT int CAENVME_SystemReset(int32_t handle);

/* libxxusb: one record per VM-USB found. */
struct xxusb_device_record
{
    void *usbDevice;
    char serialString[7];
};

/* libxxusb result codes of the VME cycles and the register read. */
enum { XXUSB_SUCCESS = 0, XXUSB_NO_DEVICE = -1, XXUSB_BUS_ERROR = -2, XXUSB_COMM_ERROR = -3 };

/* Fills up to 32 records (the caller has room for 33); the count found. */
VARN_VME_EXPORT short xxusb_devices_find(struct xxusb_device_record *records);
VARN_VME_EXPORT void *xxusb_device_open(void *usbDevice);
VARN_VME_EXPORT short xxusb_device_close(void *device);
VARN_VME_EXPORT int xxusb_register_read(void *device, short reg, int32_t *value);
VARN_VME_EXPORT short VME_read_16(
    void *device, short addressModifier, int32_t address, int32_t *data);
VARN_VME_EXPORT short VME_write_16(
    void *device, short addressModifier, int32_t address, int32_t data);

#ifdef __cplusplus
}
#endif

#endif /* VARN_VME_STANDINS_H */
