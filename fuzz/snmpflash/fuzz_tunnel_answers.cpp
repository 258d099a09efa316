// Builds an agent answer of any bindings from the input and hands it to the
// tunnel's receive and transmit answer readers.
//
// Input, per binding: type selector (its top bit names another object), length,
// that many value bytes.

#include "tunnelanswers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const u_char types[] = {ASN_OCTET_STR, ASN_OCTET_STR, ASN_INTEGER, ASN_NULL, ASN_IPADDRESS,
    ASN_OPAQUE, ASN_OPAQUE_FLOAT, SNMP_NOSUCHOBJECT, SNMP_NOSUCHINSTANCE};
const oid receiveName[] = {1, 3, 6, 1, 3, 57731, 8, 2, 0};
const oid foreignName[] = {1, 3, 6, 1, 3, 57731, 8, 3, 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    netsnmp_pdu *answer = snmp_pdu_create(SNMP_MSG_RESPONSE);
    size_t at = 0;
    int bindings = 0;
    bool lastForeign = false;
    while (at + 2 <= size && bindings < 600) {
        const u_char type = types[(data[at] & 0x7F) % (sizeof types / sizeof types[0])];
        const bool foreign = (data[at] & 0x80) != 0;
        const size_t length = data[at + 1];
        at += 2;
        const size_t available = size - at < length ? size - at : length;
        // net-snmp refuses some values (an INTEGER of 9 bytes): those add no binding.
        if (snmp_pdu_add_variable(answer, foreign ? foreignName : receiveName,
                sizeof receiveName / sizeof receiveName[0], type, available ? data + at : nullptr,
                available))
            lastForeign = foreign;
        at += available;
        ++bindings;
    }

    CanTunnelFrame frame;
    std::memset(&frame, 0xA5, sizeof frame);
    OidRecord object {};
    for (size_t i = 0; i < sizeof receiveName / sizeof receiveName[0]; ++i)
        object.ids[i] = receiveName[i];
    object.length = sizeof receiveName / sizeof receiveName[0];
    const int count = receiveAnswer(answer, object, &frame);
    if (count < -1 || count > 0xFFFF)
        __builtin_trap();
    // An answer that ends with a binding of another object carries no frame.
    if (lastForeign && count != -1)
        __builtin_trap();
    if (canFrameLength(frame) > 15 || canFrameIdentifier(frame) > 0x7FF)
        __builtin_trap();
    const int sent = transmitAnswer(answer);
    if (sent < -1 || sent > 0xFFFF)
        __builtin_trap();
    snmp_free_pdu(answer);
    return 0;
}
