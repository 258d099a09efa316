// The firmware update tool's SNMP layer: the crate MIB translated once, one SNMP
// v2c session per crate address, integer SETs, and CAN frames tunnelled through
// "canTransmitHv.0" (SET) and "canReceiveHv.0" (GET). Plain functions; every call
// waits for the agent's answer or the session's time-out.
#ifndef SNMPTUNNEL_H
#define SNMPTUNNEL_H

#include <cstddef>
#include <cstdint>

// One CAN frame as the crate carries it: 14 bytes, multi-byte fields little-endian.
#pragma pack(push, 1)
struct CanTunnelFrame
{
    uint16_t control; // bits 0 to 3: data length code
    uint32_t identifier; // bits 18 to 28: the 11-bit CAN identifier
    uint8_t data[8];
};
#pragma pack(pop)
static_assert(sizeof(CanTunnelFrame) == 14, "a tunnelled frame is 14 bytes");

// An object identifier of up to 128 sub-identifiers.
struct OidRecord
{
    unsigned long ids[128];
    size_t length;
};

// How long one request waits for the agent; no request is retried.
constexpr int snmpRequestTimeoutMs = 1000;

// Frames of one transmit: at most this many travel in one SET.
constexpr int maximumTunnelFrames = 512;

void snmpLog(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
int snmpTranslateOid(const char *name, OidRecord *record);
int snmpTranslateIndexedOid(const char *name, int index, OidRecord *record);
int snmpInit();
void snmpCleanup();
void *snmpOpen(const char *host);
void snmpClose(void *session);
int snmpSetValue(void *session, OidRecord oid, int value);
int snmpCanReceive(void *session, CanTunnelFrame *frame);
int snmpCanTransmit(void *session, const CanTunnelFrame *frames, int count);

// The folder of the crate MIB beside the program, first on net-snmp's search path.
const char *snmpMibFolder();

// The translated objects the tool uses.
const OidRecord &sysMainSwitchOid();
const OidRecord &canBitRateHvOid();
const OidRecord &ipStaticAddressOid();

// Frame helpers: identifier and data length of a frame, and a frame built from them.
int canFrameIdentifier(const CanTunnelFrame &frame);
int canFrameLength(const CanTunnelFrame &frame);
CanTunnelFrame makeCanFrame(int identifier, const uint8_t *data, int length);

#endif // SNMPTUNNEL_H
