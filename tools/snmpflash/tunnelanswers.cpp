/*
 * Decodes the bindings of an agent's answer into a count and, for a GET, a frame. Both functions
 * check a binding's shape before reading its bytes, and leave the answer for the caller to free.
 */
#include "tunnelanswers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t tunnelValueSize = 16;

// Must hold before countOf or the frame copy: 16 bytes cover the 2-byte count and the 14-byte
// frame.
bool isTunnelValue(const netsnmp_variable_list *variable)
{
    return variable->type == ASN_OCTET_STR && variable->val_len == tunnelValueSize
        && variable->val.string;
}

// Low byte first: 0x02, 0x01 gives 258. The result is never negative, so -1 stays free for errors.
int countOf(const netsnmp_variable_list *variable)
{
    return int(variable->val.string[0]) | int(variable->val.string[1]) << 8;
}

} // namespace

int receiveAnswer(const netsnmp_pdu *answer, const OidRecord &object, CanTunnelFrame *frame)
{
    if (!answer)
        return -1;
    oid name[sizeof object.ids / sizeof object.ids[0]];
    const size_t length = std::min(object.length, sizeof name / sizeof name[0]);
    for (size_t i = 0; i < length; ++i)
        name[i] = object.ids[i];
    int result = 0;
    for (const netsnmp_variable_list *variable = answer->variables; variable;
         variable = variable->next_variable) {
        // A binding of another object is no frame, whatever it carries.
        if (!isTunnelValue(variable) || !variable->name
            || snmp_oid_compare(variable->name, variable->name_length, name, length) != 0) {
            // The loop goes on, so a good binding after this one replaces the -1; in the reverse
            // order -1 is returned although *frame was already written.
            result = -1;
            continue;
        }
        std::memcpy(frame, variable->val.string + 2, sizeof *frame);
        result = countOf(variable);
    }
    return result;
}

int transmitAnswer(const netsnmp_pdu *answer)
{
    if (!answer)
        return -1;
    int result = 0;
    for (const netsnmp_variable_list *variable = answer->variables; variable;
         variable = variable->next_variable) {
        if (!isTunnelValue(variable))
            return -1;
        result = countOf(variable);
    }
    return result;
}
