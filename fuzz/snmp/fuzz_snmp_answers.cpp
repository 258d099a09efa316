// Builds an agent answer from the input (how many values were asked for, then
// per binding: whether it names the object asked for, its type, its value
// bytes) and hands it to every conversion the crate library applies to answers.
//
// Input: byte 0 = values asked (taken modulo 101); then per binding
//   flags (bit 0: names the asked object, bit 1: names another one),
//   type, length, that many value bytes.

#include "snmpanswers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const u_char types[] = {ASN_INTEGER, ASN_OCTET_STR, ASN_NULL, ASN_OBJECT_ID, ASN_IPADDRESS,
    ASN_COUNTER, ASN_GAUGE, ASN_TIMETICKS, ASN_OPAQUE, ASN_COUNTER64, ASN_OPAQUE_FLOAT,
    ASN_OPAQUE_DOUBLE, ASN_OPAQUE_I64, ASN_OPAQUE_U64, SNMP_NOSUCHOBJECT, SNMP_NOSUCHINSTANCE,
    SNMP_ENDOFMIBVIEW};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int asked = data[0] % 101;
    std::vector<wienersnmp::ObjectId> names;
    for (int i = 0; i < asked; ++i)
        names.push_back({1, 3, 6, 1, 3, 57731, 2, 2, 1, 10, oid(i + 1)});

    netsnmp_pdu *answer = snmp_pdu_create(SNMP_MSG_RESPONSE);
    size_t at = 1;
    int binding = 0;
    while (at + 3 <= size && binding < 400) {
        const uint8_t flags = data[at];
        const u_char type = types[data[at + 1] % (sizeof types / sizeof types[0])];
        const size_t length = data[at + 2];
        at += 3;
        const size_t available = size - at < length ? size - at : length;
        wienersnmp::ObjectId name =
            binding < asked ? names[size_t(binding)] : wienersnmp::ObjectId {1, 3, 6, 1, 3, 1};
        if (flags & 2)
            name.back() += 7;
        if (flags & 4)
            name.resize(1 + (flags >> 4) % name.size());
        snmp_pdu_add_variable(
            answer, name.data(), name.size(), type, available ? data + at : nullptr, available);
        at += available;
        ++binding;
    }

    int32_t integers[100];
    double doubles[100];
    const int integerCount = wienersnmp::collectIntegers(answer, names, integers, 100);
    const int doubleCount = wienersnmp::collectDoubles(answer, names, doubles, 100);
    if (integerCount < 0 || integerCount > asked || doubleCount < 0 || doubleCount > asked)
        __builtin_trap();
    // Every reading handed on is a finite number.
    for (int i = 0; i < doubleCount; ++i) {
        if (!std::isfinite(doubles[i]))
            __builtin_trap();
    }

    for (netsnmp_variable_list *variable = answer->variables; variable;
         variable = variable->next_variable) {
        int number = 0;
        double real = 0.0;
        std::string text;
        wienersnmp::variableToInt(variable, &number);
        if (wienersnmp::variableToDouble(variable, &real) && !std::isfinite(real))
            __builtin_trap();
        wienersnmp::variableToText(variable, &text);
        if (!names.empty())
            wienersnmp::variableIs(variable, names.front());
    }
    snmp_free_pdu(answer);
    return 0;
}
