/*
 * Turns the variable bindings of an SNMP answer into plain integers, doubles and text, and refuses
 * a binding whose type, length or range does not fit. The single converters report success as a
 * bool and leave their output alone on failure. The bulk collectors walk the answer beside the
 * list of requested names, check each binding with variableIs, convert it and return how many
 * values they stored. Nothing here keeps state or takes ownership of the answer.
 */
#include "snmpanswers.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace wienersnmp {

namespace {

// Converting a double outside the range of int is undefined, so callers test here before they
// cast. NaN and infinities fail first; a number such as 20.7 passes and loses its fraction in the
// cast.
bool fitsInt(double number)
{
    return std::isfinite(number) && number >= double(std::numeric_limits<int>::min())
        && number <= double(std::numeric_limits<int>::max());
}

#ifdef NETSNMP_WITH_OPAQUE_SPECIAL_TYPES
// The floating-point bindings as they travel, finite or not.
bool variableToReal(const netsnmp_variable_list *variable, double *value)
{
    if (variable->type == ASN_OPAQUE_FLOAT && variable->val_len >= sizeof(float)) {
        *value = double(*variable->val.floatVal);
        return true;
    }
    if (variable->type == ASN_OPAQUE_DOUBLE && variable->val_len >= sizeof(double)) {
        *value = *variable->val.doubleVal;
        return true;
    }
    return false;
}
#endif

} // namespace

bool variableToInt(const netsnmp_variable_list *variable, int *value)
{
    if (!variable || !variable->val.string)
        return false;
    switch (variable->type) {
    case ASN_INTEGER:
        // net-snmp holds integer values as long, so a shorter length would mean reading past the
        // stored value.
        if (variable->val_len < sizeof(long))
            return false;
        if (*variable->val.integer < std::numeric_limits<int>::min()
            || *variable->val.integer > std::numeric_limits<int>::max())
            return false;
        *value = int(*variable->val.integer);
        return true;
    case ASN_UNSIGNED:
    case ASN_COUNTER:
    case ASN_TIMETICKS: {
        if (variable->val_len < sizeof(long))
            return false;
        // Unsigned 32-bit words (status words) keep their bits.
        const unsigned long word = static_cast<unsigned long>(*variable->val.integer);
        if (word > 0xFFFFFFFFul)
            return false;
        // Copies the bit pattern and not the number, so a word with its top bit set comes out
        // negative: 0xFFFFFFFF gives -1, and every status bit can still be tested.
        const uint32_t bits = uint32_t(word);
        std::memcpy(value, &bits, sizeof bits);
        return true;
    }
    case ASN_IPADDRESS:
        // Four bytes in network order, kept as they travel.
        if (variable->val_len != 4)
            return false;
        std::memcpy(value, variable->val.string, 4);
        return true;
#ifdef NETSNMP_WITH_OPAQUE_SPECIAL_TYPES
    case ASN_OPAQUE_FLOAT:
        if (variable->val_len < sizeof(float) || !fitsInt(double(*variable->val.floatVal)))
            return false;
        *value = int(*variable->val.floatVal);
        return true;
    case ASN_OPAQUE_DOUBLE:
        if (variable->val_len < sizeof(double) || !fitsInt(*variable->val.doubleVal))
            return false;
        *value = int(*variable->val.doubleVal);
        return true;
#endif
    default:
        return false;
    }
}

bool variableToDouble(const netsnmp_variable_list *variable, double *value)
{
    if (!variable || !variable->val.string)
        return false;
    switch (variable->type) {
#ifdef NETSNMP_WITH_OPAQUE_SPECIAL_TYPES
    case ASN_OPAQUE_FLOAT:
    case ASN_OPAQUE_DOUBLE: {
        // NaN and infinities are no reading: they would pass for good values.
        double number = 0.0;
        if (!variableToReal(variable, &number) || !std::isfinite(number))
            return false;
        *value = number;
        return true;
    }
#endif
    case ASN_INTEGER:
        if (variable->val_len < sizeof(long))
            return false;
        *value = double(*variable->val.integer);
        return true;
    case ASN_UNSIGNED:
    case ASN_COUNTER:
    case ASN_TIMETICKS:
        // Unlike variableToInt this keeps the unsigned number: 0xFFFFFFFF gives 4294967295.
        if (variable->val_len < sizeof(long))
            return false;
        *value = double(static_cast<unsigned long>(*variable->val.integer));
        return true;
    default:
        return false;
    }
}

bool variableToText(const netsnmp_variable_list *variable, std::string *text)
{
    if (!variable || variable->type != ASN_OCTET_STR)
        return false;
    if (variable->val_len == 0 || !variable->val.string) {
        text->clear();
        return true;
    }
    const char *bytes = reinterpret_cast<const char *>(variable->val.string);
    // The text ends at the first NUL or at the given length, as an octet string need not be
    // terminated: the four bytes "ab", NUL, "c" give "ab".
    const void *nul = std::memchr(bytes, 0, variable->val_len);
    const size_t length =
        nul ? size_t(static_cast<const char *>(nul) - bytes) : size_t(variable->val_len);
    text->assign(bytes, length);
    return true;
}

bool variableIs(const netsnmp_variable_list *variable, const ObjectId &name)
{
    return variable && variable->name
        && snmp_oid_compare(variable->name, variable->name_length, name.data(), name.size()) == 0;
}

namespace {

// Stops at the first binding that is missing, has another name or does not convert, so values[i]
// belongs to asked[i] for each i below the result. If the third of four bindings fails, the result
// is 2, and the fourth is dropped even if it is good.
template<typename T, typename Convert>
int collect(const netsnmp_pdu *answer, const std::vector<ObjectId> &asked, T *values, int capacity,
    Convert convert)
{
    if (!answer || capacity <= 0)
        return 0;
    const int limit = int(std::min<size_t>(asked.size(), size_t(capacity)));
    const netsnmp_variable_list *variable = answer->variables;
    int count = 0;
    for (; count < limit && variable; ++count, variable = variable->next_variable) {
        if (!variableIs(variable, asked[size_t(count)]))
            break;
        T value {};
        if (!convert(variable, &value))
            break;
        values[count] = value;
    }
    return count;
}

} // namespace

int collectIntegers(
    const netsnmp_pdu *answer, const std::vector<ObjectId> &asked, int32_t *values, int capacity)
{
    return collect(
        answer, asked, values, capacity, [](const netsnmp_variable_list *variable, int32_t *value) {
            int number = 0;
            if (!variableToInt(variable, &number))
                return false;
            *value = number;
            return true;
        });
}

int collectDoubles(
    const netsnmp_pdu *answer, const std::vector<ObjectId> &asked, double *values, int capacity)
{
    return collect(answer, asked, values, capacity, &variableToDouble);
}

} // namespace wienersnmp
