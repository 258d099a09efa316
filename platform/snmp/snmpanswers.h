// Turning an agent's answer into the values the crate library hands out. Kept
// apart from the sessions so that every answer shape can be fed to it directly.
#ifndef SNMPANSWERS_H
#define SNMPANSWERS_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wienersnmp {

using ObjectId = std::vector<oid>;

// One value of a binding. False for exceptions (no such object or instance),
// types that carry no such value, numbers that do not fit, and NaN or infinity.
bool variableToInt(const netsnmp_variable_list *variable, int *value);
bool variableToDouble(const netsnmp_variable_list *variable, double *value);
// Octet strings only; the text ends at the first NUL byte.
bool variableToText(const netsnmp_variable_list *variable, std::string *text);

// True when the binding names exactly this object instance.
bool variableIs(const netsnmp_variable_list *variable, const ObjectId &name);

// Walks the answer's bindings against the names asked for, in order, and stores
// the value of each into values[i] until a binding is missing, names another
// object or carries no usable value. Bindings beyond those asked for and beyond
// capacity are ignored. Returns how many values were stored.
int collectIntegers(
    const netsnmp_pdu *answer, const std::vector<ObjectId> &asked, int32_t *values, int capacity);
int collectDoubles(
    const netsnmp_pdu *answer, const std::vector<ObjectId> &asked, double *values, int capacity);

} // namespace wienersnmp

#endif // SNMPANSWERS_H
