/*
 * C interface of the crate library WIENER_SNMP as the control program loads it
 * by name at run time: one SNMP v2c session per crate address, scalar getters
 * and setters of the crate, its module slots and its outputs, and bulk reads
 * and writes of one slot's outputs in one request.
 *
 * Output index of a channel: slot * 100 + channel; slots 0 to 9. Every text and
 * every bulk record that a function returns belongs to the library and stays
 * valid until the next call of the same function on the same session.
 *
 * Failures: a getter answers 0, an empty text or a null record; a setter answers
 * 0 or a null record. snmpGetLastError() then names the failure; after a call
 * that went through it is empty.
 */
#ifndef WIENER_SNMP_H
#define WIENER_SNMP_H

#include <stdint.h>

/* Keeps a function in the dynamic symbol table even when the library is built with hidden
   visibility as its default. A lookup by name at run time searches only that table, so a function
   without this mark could link inside the library and still not be found by the program that loads
   it. The attribute is GCC and Clang syntax. It reaches the functions through WIENER_SNMP_DECLARE,
   so a source that includes this header need not repeat it at the definitions. */
#define WIENER_SNMP_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* One open session; null means none. */
typedef void *HSNMP;

/* Bulk records: a 32-bit count, then that many values. The double record has 4
 * bytes of padding after the count, so its first value lies at byte 8. */
#define WIENER_SNMP_MAX_VALUES 100

/* The layout is a binary agreement: a program that loads the library by name gets no check from
   the linker that both sides see the same record. The count lies at byte 0 and value i at byte 4 +
   4 * i, so value[2] is at byte 12 and the whole record takes 404 bytes. Changing the order, a
   type or the capacity means rebuilding the library and its callers together. */
typedef struct
{
    /* Number of entries in use, from 0 to WIENER_SNMP_MAX_VALUES; only value[0] to value[count -
       1] carry data. In a record passed to a bulk setter the caller has to fill it in, since the
       setters have no separate size parameter. A count of 0 is not the same as a null record,
       which reports a failure. */
    int32_t count;
    /* The values lie inside the record and not behind a pointer, so assigning the struct copies
       them all and there is no second block to release. The capacity equals the distance between
       two slots in the output index: 300 to 399 all belong to slot 3 and 400 starts slot 4, so one
       record has room for every index of one slot. */
    int32_t value[WIENER_SNMP_MAX_VALUES];
} WienerIntegerRecord;

/* Counterpart of the integer record for measured and set values, with a different layout: value i
   lies at byte 8 + 8 * i, so value[3] is at byte 32 and the record takes 808 bytes. The two must
   not be cast into each other; byte 4, where the integer record has its first value, is padding
   here. */
typedef struct
{
    /* Counts values, not bytes: three voltages give 3, although they take up 24 bytes. It keeps
       the 32-bit type and the place it has in the integer record, and the same upper limit of
       WIENER_SNMP_MAX_VALUES applies. */
    int32_t count;
    /* Written out so that the values start at byte 8 on every platform. Most 64-bit ABIs would
       insert these 4 bytes by themselves, but 32-bit x86 Linux aligns a double inside a struct to
       4 bytes and would put the first value at byte 4. The field carries no data, and dropping it
       would shift the values there. */
    int32_t padding;
    /* How long these values last depends on the function that returned them. Voltages from
       getMultipleOutputVoltages survive a following getMultipleOutputCurrents on the same session,
       but not a second getMultipleOutputVoltages. To compare two readings of the same quantity,
       copy the first record before asking for the second. */
    double value[WIENER_SNMP_MAX_VALUES];
} WienerDoubleRecord;

/* Every function of the library, in the order in which the control program binds
 * them: X(result type, name, parameter list). */
#define WIENER_SNMP_FUNCTIONS(X)                                                                   \
    X(int, snmpInit, (void))                                                                       \
    X(void, snmpCleanup, (void))                                                                   \
    X(HSNMP, snmpOpen, (const char *ipAddress))                                                    \
    X(void, snmpClose, (HSNMP session))                                                            \
    X(const char *, snmpGetLastError, (void))                                                      \
    X(const char *, snmpGetVersionString, (void))                                                  \
    X(int, getMainSwitch, (HSNMP session))                                                         \
    X(int, setMainSwitch, (HSNMP session, int value))                                              \
    X(int, getMainStatus, (HSNMP session))                                                         \
    X(int, getIpStaticAddress, (HSNMP session))                                                    \
    X(int, setIpStaticAddress, (HSNMP session, int networkOrderAddress))                           \
    X(const char *, getPsSerialNumber, (HSNMP session))                                            \
    X(const char *, getSysDescr, (HSNMP session))                                                  \
    X(double, getPsAuxVoltage, (HSNMP session, int auxIndex))                                      \
    X(double, getPsAuxCurrent, (HSNMP session, int auxIndex))                                      \
    X(int, getFanNominalSpeed, (HSNMP session))                                                    \
    X(int, setFanNominalSpeed, (HSNMP session, int value))                                         \
    X(int, getOutputNumber, (HSNMP session))                                                       \
    X(int, getOutputGroups, (HSNMP session))                                                       \
    X(int, getOutputGroup, (HSNMP session, int index))                                             \
    X(int, getChannelStatus, (HSNMP session, int index))                                           \
    X(double, getOutputSenseMeasurement, (HSNMP session, int index))                               \
    X(double, getOutputTerminalMeasurement, (HSNMP session, int index))                            \
    X(double, getCurrentMeasurement, (HSNMP session, int index))                                   \
    X(int, setHighVoltageGroupsSwitch, (HSNMP session, int value))                                 \
    X(int, getHighVoltageGroupsSwitch, (HSNMP session))                                            \
    X(int, setLowVoltageGroupsSwitch, (HSNMP session, int value))                                  \
    X(int, getLowVoltageGroupsSwitch, (HSNMP session))                                             \
    X(double, getTemperatureMeasurement, (HSNMP session, int index))                               \
    X(double, getModuleAuxTemperature, (HSNMP session, int slot, int sensor))                      \
    X(int, setChannelSwitch, (HSNMP session, int index, int value))                                \
    X(int, getChannelSwitch, (HSNMP session, int index))                                           \
    X(double, getOutputVoltage, (HSNMP session, int index))                                        \
    X(double, setOutputVoltage, (HSNMP session, int index, double value))                          \
    X(double, getOutputCurrent, (HSNMP session, int index))                                        \
    X(double, setOutputCurrent, (HSNMP session, int index, double value))                          \
    X(double, getOutputResistance, (HSNMP session, int index))                                     \
    X(double, setOutputResistance, (HSNMP session, int index, double value))                       \
    X(double, getOutputRiseRate, (HSNMP session, int index))                                       \
    X(double, setOutputRiseRate, (HSNMP session, int index, double value))                         \
    X(double, getOutputFallRate, (HSNMP session, int index))                                       \
    X(double, setOutputFallRate, (HSNMP session, int index, double value))                         \
    X(double, getOutputCurrentRiseRate, (HSNMP session, int index))                                \
    X(double, setOutputCurrentRiseRate, (HSNMP session, int index, double value))                  \
    X(double, getOutputCurrentFallRate, (HSNMP session, int index))                                \
    X(double, setOutputCurrentFallRate, (HSNMP session, int index, double value))                  \
    X(int, getOutputSupervisionBehavior, (HSNMP session, int index))                               \
    X(int, setOutputSupervisionBehavior, (HSNMP session, int index, int value))                    \
    X(double, getOutputSupervisionMinSenseVoltage, (HSNMP session, int index))                     \
    X(double, setOutputSupervisionMinSenseVoltage, (HSNMP session, int index, double value))       \
    X(double, getOutputSupervisionMaxSenseVoltage, (HSNMP session, int index))                     \
    X(double, setOutputSupervisionMaxSenseVoltage, (HSNMP session, int index, double value))       \
    X(double, getOutputSupervisionMaxTerminalVoltage, (HSNMP session, int index))                  \
    X(double, setOutputSupervisionMaxTerminalVoltage, (HSNMP session, int index, double value))    \
    X(double, getOutputSupervisionMaxCurrent, (HSNMP session, int index))                          \
    X(double, setOutputSupervisionMaxCurrent, (HSNMP session, int index, double value))            \
    X(double, getOutputConfigMaxSenseVoltage, (HSNMP session, int index))                          \
    X(double, getOutputConfigMaxTerminalVoltage, (HSNMP session, int index))                       \
    X(double, getOutputConfigMaxCurrent, (HSNMP session, int index))                               \
    X(double, getOutputSupervisionMaxPower, (HSNMP session, int index))                            \
    X(int, getOutputTripTimeMaxCurrent, (HSNMP session, int index))                                \
    X(int, setOutputTripTimeMaxCurrent, (HSNMP session, int index, int value))                     \
    X(const char *, getModuleDescription, (HSNMP session, int slot))                               \
    X(double, getModuleSupply24, (HSNMP session, int slot))                                        \
    X(double, getModuleSupply5, (HSNMP session, int slot))                                         \
    X(double, getModuleHardwareLimitVoltage, (HSNMP session, int slot))                            \
    X(double, getModuleHardwareLimitCurrent, (HSNMP session, int slot))                            \
    X(double, getModuleRampSpeedVoltage, (HSNMP session, int slot))                                \
    X(double, setModuleRampSpeedVoltage, (HSNMP session, int slot, double value))                  \
    X(double, getModuleRampSpeedCurrent, (HSNMP session, int slot))                                \
    X(double, setModuleRampSpeedCurrent, (HSNMP session, int slot, double value))                  \
    X(int, getModuleStatus, (HSNMP session, int slot))                                             \
    X(int, getModuleEventStatus, (HSNMP session, int slot))                                        \
    X(int, setModuleDoClear, (HSNMP session, int slot))                                            \
    X(WienerIntegerRecord *, getMultipleChannelStatuses, (HSNMP session, int start, int size))     \
    X(WienerIntegerRecord *, getMultipleOutputSwitches, (HSNMP session, int start, int size))      \
    X(WienerIntegerRecord *, setMultipleOutputSwitches,                                            \
        (HSNMP session, int start, const WienerIntegerRecord *values))                             \
    X(WienerIntegerRecord *, getMultipleOutputTripTimeMaxCurrents,                                 \
        (HSNMP session, int start, int size))                                                      \
    X(WienerIntegerRecord *, setMultipleOutputTripTimeMaxCurrents,                                 \
        (HSNMP session, int start, const WienerIntegerRecord *values))                             \
    X(WienerIntegerRecord *, getMultipleOutputSupervisionBehaviors,                                \
        (HSNMP session, int start, int size))                                                      \
    X(WienerIntegerRecord *, setMultipleOutputSupervisionBehaviors,                                \
        (HSNMP session, int start, const WienerIntegerRecord *values))                             \
    X(WienerDoubleRecord *, getMultipleOutputVoltages, (HSNMP session, int start, int size))       \
    X(WienerDoubleRecord *, setMultipleOutputVoltages,                                             \
        (HSNMP session, int start, const WienerDoubleRecord *values))                              \
    X(WienerDoubleRecord *, getMultipleOutputMeasurementTerminalVoltages,                          \
        (HSNMP session, int start, int size))                                                      \
    X(WienerDoubleRecord *, getMultipleOutputMeasurementSenseVoltages,                             \
        (HSNMP session, int start, int size))                                                      \
    X(WienerDoubleRecord *, getMultipleOutputConfigMaxTerminalVoltages,                            \
        (HSNMP session, int start, int size))                                                      \
    X(WienerDoubleRecord *, getMultipleOutputCurrents, (HSNMP session, int start, int size))       \
    X(WienerDoubleRecord *, setMultipleOutputCurrents,                                             \
        (HSNMP session, int start, const WienerDoubleRecord *values))                              \
    X(WienerDoubleRecord *, getMultipleMeasurementCurrents, (HSNMP session, int start, int size))  \
    X(WienerDoubleRecord *, getMultipleOutputConfigMaxCurrents,                                    \
        (HSNMP session, int start, int size))                                                      \
    X(WienerDoubleRecord *, getMultipleOutputResistances, (HSNMP session, int start, int size))    \
    X(WienerDoubleRecord *, setMultipleOutputResistances,                                          \
        (HSNMP session, int start, const WienerDoubleRecord *values))

/* Turns one entry of the list into a prototype: X(int, getMainSwitch, (HSNMP session)) becomes an
   exported "int getMainSwitch (HSNMP session);". The parameter list brings its own parentheses,
   which keep its commas from splitting it into further macro arguments. The semicolon stands here
   because the entries have none, which leaves the list usable where a semicolon would not fit,
   such as an initialiser. */
#define WIENER_SNMP_DECLARE(result, name, parameters) WIENER_SNMP_EXPORT result name parameters;
/* Declares the whole library from the one list, so a function added there is declared here without
   another edit. In C++ this happens inside extern "C", which keeps the names unmangled; otherwise
   a lookup of "snmpOpen" would fail. Only the helper macro is undefined afterwards. The list stays
   defined, so that a source including this header can expand it again with a macro of its own, for
   instance into a table of function pointers that cannot drift from these prototypes. */
WIENER_SNMP_FUNCTIONS(WIENER_SNMP_DECLARE)
#undef WIENER_SNMP_DECLARE

#ifdef __cplusplus
}
#endif

#endif /* WIENER_SNMP_H */
