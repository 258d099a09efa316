/*
 * Answers SNMP v2c GET and SET requests for a simulated crate from a table that maps object
 * identifiers to get and set handlers. The constructor queues the objects by name, and
 * registerObjects() must turn those names into identifiers before answer() or the control lines
 * can find anything. The handlers, ramp() and control() work on the same module and channel state,
 * so a SET changes a target, ramp() moves the measured value towards it and a later GET reads the
 * result. CAN frames written to the transmit object are recorded and passed to a sink, while
 * frames for the manager wait in a queue that reads of the receive object empty. With a journal
 * attached, SETs and some control lines are also logged there.
 */
#include "crateagent.h"

#include "simjournal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

// Prefix for the get_node() lookups in registerObjects(). The MIB has to be loaded by then, or the
// first lookup fails. sysDescr belongs to another MIB, so its identifier is given in numbers
// instead.
const char mibModule[] = "WIENER-CRATE-MIB";
// sysDescr of MIB-II, which every agent answers.
const oid sysDescrBase[] = {1, 3, 6, 1, 2, 1, 1, 1};

// The type tag set by these three helpers decides which member setValue() later puts on the wire,
// so tag and member must be filled together.
AgentValue integerValue(long number)
{
    AgentValue value;
    value.type = ASN_INTEGER;
    value.integer = number;
    return value;
}

AgentValue realValue(float number)
{
    AgentValue value;
    value.type = ASN_OPAQUE_FLOAT;
    value.real = number;
    return value;
}

AgentValue textValue(const std::string &text)
{
    AgentValue value;
    value.type = ASN_OCTET_STR;
    value.bytes = text;
    return value;
}

// Reads a binding of a SET into the value type of the object.
bool readBinding(const netsnmp_variable_list *variable, u_char type, AgentValue *value)
{
    // The type comes from the object and not from the request, so a set handler finds its number
    // in the same member whatever the manager sent.
    value->type = type;
    switch (type) {
    case ASN_INTEGER:
        if (variable->type != ASN_INTEGER || !variable->val.integer)
            return false;
        value->integer = *variable->val.integer;
        return true;
    // A float object also takes a double or an integer: an integer 5 arrives in the handler as
    // 5.0f. Other types end as wrongType in answer().
    case ASN_OPAQUE_FLOAT:
        if (variable->type == ASN_OPAQUE_FLOAT && variable->val.floatVal) {
            value->real = *variable->val.floatVal;
        } else if (variable->type == ASN_OPAQUE_DOUBLE && variable->val.doubleVal) {
            value->real = float(*variable->val.doubleVal);
        } else if (variable->type == ASN_INTEGER && variable->val.integer) {
            value->real = float(*variable->val.integer);
        } else {
            return false;
        }
        // NaN and infinity are refused here, so no SET can store them. The control line "set" does
        // not pass through this function and can.
        return std::isfinite(value->real);
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
        if (variable->type != type)
            return false;
        // The length comes from val_len because the bytes need not end in a zero and may contain
        // zeros. A null pointer gives an empty string.
        value->bytes.assign(reinterpret_cast<const char *>(variable->val.string),
            variable->val.string ? variable->val_len : 0);
        // An address is held as four raw bytes, so any other length is refused. Plain octet
        // strings may have any length, and the handler checks it where it matters.
        return type != ASN_IPADDRESS || value->bytes.size() == 4;
    default:
        return false;
    }
}

} // namespace

// Only queues the objects, no MIB is needed yet. The handlers capture this and the addresses of
// members, so an agent must stay where it was constructed: handlers in a copy would still work on
// the first one.
CrateAgent::CrateAgent(std::string readCommunity, std::string writeCommunity)
    : m_readCommunity(std::move(readCommunity))
    , m_writeCommunity(std::move(writeCommunity))
{
    registerCrateObjects();
    registerOutputObjects();
    registerModuleObjects();
    registerCanObjects();
}

// The object stays invisible to find() until registerObjects() has moved it into the table. The
// name is kept in it too, because the control lines and the journal search by name.
void CrateAgent::registerObject(const std::string &name, AgentObject object)
{
    object.name = name;
    m_pending.emplace_back(name, std::move(object));
}

// Stops at the first name the MIB does not know and reports it in *missing, which must not be
// null. The queue is cleared only after full success, so a second call starts again from the first
// entry and overwrites what is already in the table.
bool CrateAgent::registerObjects(std::string *missing)
{
    for (auto &entry : m_pending) {
        ObjectId base;
        if (entry.first == "sysDescr") {
            base.assign(std::begin(sysDescrBase), std::end(sysDescrBase));
        } else {
            const std::string qualified = std::string(mibModule) + "::" + entry.first;
            oid id[MAX_OID_LEN];
            // Goes in as the capacity of id and comes back as the number of parts found, so it has
            // to be set again for each name.
            size_t length = MAX_OID_LEN;
            if (!get_node(qualified.c_str(), id, &length)) {
                *missing = entry.first;
                return false;
            }
            base.assign(id, id + length);
        }
        // The key is the identifier without an instance, which is the form find() looks up. The
        // entry is copied rather than moved so that the queue stays usable if a later name fails.
        m_objects[base] = entry.second;
    }
    m_pending.clear();
    return true;
}

// Fills a slot, counted from 0, and ignores a slot out of range. Whatever was in the slot is
// replaced completely, so pointers obtained from output() for that slot must not be used
// afterwards.
void CrateAgent::setModule(
    int slot, const std::string &firmwareName, int channels, int serialNumber)
{
    if (slot < 0 || slot >= slotCount)
        return;
    SimModule &module = m_modules[slot];
    module = SimModule();
    module.present = true;
    module.firmwareName = firmwareName;
    module.channels = channels;
    module.serialNumber = serialNumber;
    // The outputs are limited to what the index scheme can address, while channels keeps the
    // number as given for moduleDescription. A negative count gives no outputs.
    module.outputs.resize(size_t(std::clamp(channels, 0, outputsPerSlot)));
    // The supervision limits start at the nominal values of the module, so this has to follow the
    // resize that creates the channels.
    for (SimChannel &channel : module.outputs) {
        channel.maxTerminalVoltage = module.nominalVoltage;
        channel.maxCurrent = module.nominalCurrent;
    }
}

// Takes the slot index as the agent counts it, from 1, so index 1 is m_modules[0]. An empty slot
// gives null just like an index out of range, which the handlers turn into "no such instance".
SimModule *CrateAgent::moduleAt(long index)
{
    if (index < 1 || index > slotCount)
        return nullptr;
    SimModule &module = m_modules[index - 1];
    return module.present ? &module : nullptr;
}

// Splits a flat index, counted from 1, into slot and channel. Index outputsPerSlot + 1 becomes
// zeroBased = outputsPerSlot, so slot 0 is passed over and the result is channel 0 of the second
// slot. The pointer leads into a vector and holds only until the module is replaced or resized.
SimChannel *CrateAgent::output(long index)
{
    if (index < 1 || index > slotCount * outputsPerSlot)
        return nullptr;
    const long zeroBased = index - 1;
    SimModule *module = moduleAt(zeroBased / outputsPerSlot + 1);
    const size_t channel = size_t(zeroBased % outputsPerSlot);
    // A module may have fewer channels than the slot has indices, so the gap up to the next slot
    // gives null.
    if (!module || channel >= module->outputs.size())
        return nullptr;
    return &module->outputs[channel];
}

// Builds the word from the current state at each read, nothing is stored. A channel that is on and
// has reached its voltage gives bits 7 and 23, 0x800080; while it still rises, bit 11 replaces bit
// 23.
long CrateAgent::outputStatusWord(long index)
{
    const SimChannel *channel = output(index);
    if (!channel)
        return 0;
    // With the main switch off the target is 0 although the channel keeps its on flag. It then
    // reports bit 7 together with ramping down, and goes up again by itself when the main switch
    // returns. ramp() and moduleStatusWord() use the same rule and must stay in step with this
    // one.
    const float target = channel->on && m_mainSwitch ? channel->voltageSet : 0.0f;
    // Within 0.01 V of the target the channel counts as arrived, so at most one of the two ramping
    // flags is set.
    const bool rampingUp = channel->measuredVoltage < target - 0.01f;
    const bool rampingDown = channel->measuredVoltage > target + 0.01f;
    long word = 0;
    if (channel->on)
        word |= 1l << 7;
    if (channel->currentTrip)
        word |= 1l << 2;
    if (channel->emergency)
        word |= 1l << 9;
    if (rampingUp)
        word |= 1l << 11;
    if (rampingDown)
        word |= 1l << 12;
    if (channel->on && !rampingUp && !rampingDown)
        word |= 1l << 23;
    return word;
}

// Sums up the channels of one module. With nothing on, nothing ramping and no event the word is
// 0xAE00 from the constant bits plus bit 14, so 0xEE00.
long CrateAgent::moduleStatusWord(const SimModule &module) const
{
    bool anyOn = false;
    bool anyRamping = false;
    for (const SimChannel &channel : module.outputs) {
        // This follows the switch flag and not the voltage: a channel switched off but still
        // falling no longer sets bit 4, yet it keeps bit 14 clear until it has reached 0.
        anyOn = anyOn || channel.on;
        const float target = channel.on && m_mainSwitch ? channel.voltageSet : 0.0f;
        anyRamping = anyRamping || std::fabs(channel.measuredVoltage - target) > 0.01f;
    }
    // Temperature, supply, module and safety loop good, no sum error.
    long word = (1l << 9) | (1l << 10) | (1l << 11) | (1l << 13) | (1l << 15);
    if (anyOn)
        word |= 1l << 4;
    if (!anyRamping)
        word |= 1l << 14;
    if (module.eventStatus)
        word |= 1l << 12;
    return word;
}

// Applies a code that the outputSwitch handler has already checked. Voltages are left to ramp(),
// except for the emergency code, which drops the measured value to 0 at once instead of at the
// fall rate.
void CrateAgent::switchOutput(SimChannel &channel, long code)
{
    // Stored for the other codes too, so that a later code below 20 ends the reading back of a
    // measurement code.
    channel.switchCode = code;
    switch (code) {
    case 0:
        channel.on = false;
        break;
    case 1:
        // After an emergency off, code 1 has no effect until code 2 has cleared the emergency. The
        // SET still succeeds, so the manager sees the difference only when reading back.
        if (!channel.emergency)
            channel.on = true;
        break;
    case 2:
        // Clearing the emergency leaves the channel off; a further code 1 is needed to switch it
        // on.
        channel.emergency = false;
        break;
    case 3:
        channel.on = false;
        channel.emergency = true;
        channel.measuredVoltage = 0.0f;
        break;
    case 10:
        // Clears the trip flag only. The "trip" control line has switched the channel off as well,
        // and it stays off until code 1.
        channel.currentTrip = false;
        break;
    default:
        break;
    }
}

void CrateAgent::registerCrateObjects()
{
    // Scalars exist at instance 0 only, so the handlers refuse any other index. They keep the
    // address of the member and therefore see changes made elsewhere in the agent without being
    // registered again.
    auto scalarInteger = [this](const char *name, long *field, bool writable) {
        AgentObject object;
        object.type = ASN_INTEGER;
        object.writable = writable;
        object.get = [field](long index, AgentValue *value) {
            if (index != 0)
                return false;
            *value = integerValue(*field);
            return true;
        };
        object.set = [field](long index, const AgentValue &value) {
            if (index != 0)
                return int(SNMP_ERR_NOCREATION);
            *field = value.integer;
            return int(SNMP_ERR_NOERROR);
        };
        registerObject(name, object);
    };
    // Has no set handler, so a SET to one of these texts is answered with notWritable.
    auto scalarText = [this](const char *name, std::string *field) {
        AgentObject object;
        object.type = ASN_OCTET_STR;
        object.get = [field](long index, AgentValue *value) {
            if (index != 0)
                return false;
            *value = textValue(*field);
            return true;
        };
        registerObject(name, object);
    };

    scalarInteger("sysMainSwitch", &m_mainSwitch, true);
    scalarInteger("fanNominalSpeed", &m_fanNominalSpeed, true);
    scalarInteger("highVoltageGroupsSwitch", &m_highVoltageGroupsSwitch, true);
    scalarInteger("lowVoltageGroupsSwitch", &m_lowVoltageGroupsSwitch, true);
    scalarText("psSerialNumber", &m_serialNumber);
    scalarText("sysDescr", &m_sysDescr);

    AgentObject status;
    status.get = [this](long index, AgentValue *value) {
        if (index != 0)
            return false;
        *value = integerValue(m_mainSwitch ? 1 : 0);
        return true;
    };
    registerObject("sysStatus", status);

    AgentObject outputs;
    outputs.get = [this](long index, AgentValue *value) {
        if (index != 0)
            return false;
        // Counts the channels that really exist. After a "channels" line with a number above
        // outputsPerSlot this stays at the slot limit, while moduleDescription shows the larger
        // number.
        long count = 0;
        for (const SimModule &module : m_modules)
            count += module.present ? long(module.outputs.size()) : 0;
        *value = integerValue(count);
        return true;
    };
    registerObject("outputNumber", outputs);

    AgentObject groups;
    groups.get = [](long index, AgentValue *value) {
        if (index != 0)
            return false;
        *value = integerValue(0);
        return true;
    };
    registerObject("groupsNumber", groups);

    AgentObject address;
    address.type = ASN_IPADDRESS;
    address.writable = true;
    address.get = [this](long index, AgentValue *value) {
        if (index != 0)
            return false;
        value->type = ASN_IPADDRESS;
        // Raw bytes and not dotted text. A SET reaches the handler below only with exactly four of
        // them, because readBinding() refuses other lengths.
        value->bytes = m_ipStaticAddress;
        return true;
    };
    address.set = [this](long index, const AgentValue &value) {
        if (index != 0)
            return int(SNMP_ERR_NOCREATION);
        m_ipStaticAddress = value.bytes;
        return int(SNMP_ERR_NOERROR);
    };
    registerObject("ipStaticAddress", address);

    // Auxiliary supplies: index 5 is the +24 V one.
    AgentObject auxVoltage;
    auxVoltage.type = ASN_OPAQUE_FLOAT;
    auxVoltage.get = [](long index, AgentValue *value) {
        static const float voltages[8] = {5.1f, 12.0f, -12.0f, 3.3f, 24.1f, 48.0f, 0.0f, 0.0f};
        // The table counts from 0 and the agent from 1: index 5 reads voltages[4], 24.1 V.
        if (index < 1 || index > 8)
            return false;
        *value = realValue(voltages[index - 1]);
        return true;
    };
    registerObject("psAuxiliaryMeasurementVoltage", auxVoltage);
    AgentObject auxCurrent;
    auxCurrent.type = ASN_OPAQUE_FLOAT;
    auxCurrent.get = [](long index, AgentValue *value) {
        if (index < 1 || index > 8)
            return false;
        *value = realValue(0.5f);
        return true;
    };
    registerObject("psAuxiliaryMeasurementCurrent", auxCurrent);
}

void CrateAgent::registerOutputObjects()
{
    // Makes one column from a pointer to a channel member. The channel is looked up again at each
    // access, because "empty", "restore" and "channels" can replace or remove it at any time.
    auto realColumn = [this](const char *name, float SimChannel::*field, bool writable) {
        AgentObject object;
        object.type = ASN_OPAQUE_FLOAT;
        object.writable = writable;
        object.get = [this, field](long index, AgentValue *value) {
            const SimChannel *channel = output(index);
            if (!channel)
                return false;
            *value = realValue(channel->*field);
            return true;
        };
        // Attached to the read-only columns as well. answer() stops a SET to them by the writable
        // flag, but the control line "set" asks only for a handler, so a test can place a measured
        // value directly.
        object.set = [this, field](long index, const AgentValue &value) {
            SimChannel *channel = output(index);
            if (!channel)
                return int(SNMP_ERR_NOCREATION);
            channel->*field = value.real;
            return int(SNMP_ERR_NOERROR);
        };
        registerObject(name, object);
    };
    // Like realColumn, but with a range from 0 to maximum, both included. For
    // outputTripTimeMaxCurrent 4000 is stored and 4001 is answered with wrongValue.
    auto integerColumn = [this](const char *name, long SimChannel::*field, long maximum) {
        AgentObject object;
        object.writable = true;
        object.get = [this, field](long index, AgentValue *value) {
            const SimChannel *channel = output(index);
            if (!channel)
                return false;
            *value = integerValue(channel->*field);
            return true;
        };
        object.set = [this, field, maximum](long index, const AgentValue &value) {
            SimChannel *channel = output(index);
            if (!channel)
                return int(SNMP_ERR_NOCREATION);
            if (value.integer < 0 || value.integer > maximum)
                return int(SNMP_ERR_WRONGVALUE);
            channel->*field = value.integer;
            return int(SNMP_ERR_NOERROR);
        };
        registerObject(name, object);
    };

    realColumn("outputVoltage", &SimChannel::voltageSet, true);
    realColumn("outputCurrent", &SimChannel::currentSet, true);
    // Terminal and sense voltage share one field, so the simulated cable has no voltage drop and
    // setting either through a control line changes both.
    realColumn("outputMeasurementTerminalVoltage", &SimChannel::measuredVoltage, false);
    realColumn("outputMeasurementSenseVoltage", &SimChannel::measuredVoltage, false);
    realColumn("outputMeasurementCurrent", &SimChannel::measuredCurrent, false);
    realColumn("outputVoltageRiseRate", &SimChannel::riseRate, true);
    realColumn("outputVoltageFallRate", &SimChannel::fallRate, true);
    realColumn("outputCurrentRiseRate", &SimChannel::currentRiseRate, true);
    realColumn("outputCurrentFallRate", &SimChannel::currentFallRate, true);
    realColumn("outputSupervisionMinSenseVoltage", &SimChannel::minSenseVoltage, true);
    realColumn("outputSupervisionMaxSenseVoltage", &SimChannel::maxSenseVoltage, true);
    realColumn("outputSupervisionMaxTerminalVoltage", &SimChannel::maxTerminalVoltage, true);
    realColumn("outputSupervisionMaxCurrent", &SimChannel::maxCurrent, true);
    realColumn("outputResistance", &SimChannel::resistance, true);
    integerColumn("outputSupervisionBehavior", &SimChannel::behavior, 0xFFFF);
    integerColumn("outputTripTimeMaxCurrent", &SimChannel::tripTime, 4000);

    // Nominal values come from the module of the output.
    auto nominalColumn = [this](const char *name, bool voltage) {
        AgentObject object;
        object.type = ASN_OPAQUE_FLOAT;
        object.get = [this, voltage](long index, AgentValue *value) {
            if (!output(index))
                return false;
            // output() has just found a channel in this slot, so moduleAt() with the same slot
            // index cannot return null here.
            const SimModule *module = moduleAt((index - 1) / outputsPerSlot + 1);
            *value = realValue(voltage ? module->nominalVoltage : module->nominalCurrent);
            return true;
        };
        registerObject(name, object);
    };
    nominalColumn("outputConfigMaxTerminalVoltage", true);
    nominalColumn("outputConfigMaxSenseVoltage", true);
    nominalColumn("outputConfigMaxCurrent", false);

    AgentObject power;
    power.type = ASN_OPAQUE_FLOAT;
    power.get = [this](long index, AgentValue *value) {
        if (!output(index))
            return false;
        *value = realValue(9.0f);
        return true;
    };
    registerObject("outputSupervisionMaxPower", power);

    AgentObject status;
    status.get = [this](long index, AgentValue *value) {
        if (!output(index))
            return false;
        *value = integerValue(outputStatusWord(index));
        return true;
    };
    registerObject("outputStatus", status);

    AgentObject temperature;
    temperature.get = [this](long index, AgentValue *value) {
        if (!output(index))
            return false;
        *value = integerValue(31);
        return true;
    };
    registerObject("outputMeasurementTemperature", temperature);

    AgentObject group;
    group.get = [this](long index, AgentValue *value) {
        if (!output(index))
            return false;
        *value = integerValue(0);
        return true;
    };
    registerObject("outputGroup", group);

    AgentObject switchObject;
    switchObject.writable = true;
    switchObject.get = [this](long index, AgentValue *value) {
        const SimChannel *channel = output(index);
        if (!channel)
            return false;
        // Reads give the state; the measurement codes read back as written.
        const long code = channel->switchCode >= 20 ? channel->switchCode
            : channel->emergency                    ? 3
            : channel->on                           ? 1
                                                    : 0;
        *value = integerValue(code);
        return true;
    };
    switchObject.set = [this](long index, const AgentValue &value) {
        SimChannel *channel = output(index);
        if (!channel)
            return int(SNMP_ERR_NOCREATION);
        // Checked before switchOutput(), so a refused code does not even change the stored
        // switchCode. Reading does not always return the code written: after 10 on a tripped
        // channel the answer is 0, because the channel is off and not in emergency.
        const long code = value.integer;
        if (!(code >= 0 && code <= 3) && code != 10 && !(code >= 20 && code <= 23))
            return int(SNMP_ERR_WRONGVALUE);
        switchOutput(*channel, code);
        return int(SNMP_ERR_NOERROR);
    };
    registerObject("outputSwitch", switchObject);
}

void CrateAgent::registerModuleObjects()
{
    AgentObject description;
    description.type = ASN_OCTET_STR;
    description.get = [this](long index, AgentValue *value) {
        // Checks the range itself instead of using moduleAt(), which could not tell an empty slot
        // from an index that does not exist.
        if (index < 1 || index > slotCount)
            return false;
        const SimModule &module = m_modules[index - 1];
        // An empty slot answers an empty description.
        if (!module.present) {
            *value = textValue(std::string());
            return true;
        }
        std::ostringstream text;
        // Five fields separated by a comma and a blank. The channel number is the reported one,
        // which may be larger than the number of outputs.
        text << module.vendor << ", " << module.firmwareName << ", " << module.channels << ", "
             << module.serialNumber << ", " << module.release;
        *value = textValue(text.str());
        return true;
    };
    registerObject("moduleDescription", description);

    // The same pattern as the output columns, but indexed by slot from 1 and with the module
    // looked up at each access.
    auto realModule = [this](const char *name, float SimModule::*field, bool writable) {
        AgentObject object;
        object.type = ASN_OPAQUE_FLOAT;
        object.writable = writable;
        object.get = [this, field](long index, AgentValue *value) {
            const SimModule *module = moduleAt(index);
            if (!module)
                return false;
            *value = realValue(module->*field);
            return true;
        };
        object.set = [this, field](long index, const AgentValue &value) {
            SimModule *module = moduleAt(index);
            if (!module)
                return int(SNMP_ERR_NOCREATION);
            module->*field = value.real;
            return int(SNMP_ERR_NOERROR);
        };
        registerObject(name, object);
    };
    // These two ramp speeds are stored and read back only. ramp() works with the rise and fall
    // rates of the channels.
    realModule("moduleRampSpeedVoltage", &SimModule::rampSpeedVoltage, true);
    realModule("moduleRampSpeedCurrent", &SimModule::rampSpeedCurrent, true);

    // The number is copied into the handler. The value never changes, but it disappears with the
    // module when the slot is emptied.
    auto fixedModule = [this](const char *name, float number) {
        AgentObject object;
        object.type = ASN_OPAQUE_FLOAT;
        object.get = [this, number](long index, AgentValue *value) {
            if (!moduleAt(index))
                return false;
            *value = realValue(number);
            return true;
        };
        registerObject(name, object);
    };
    fixedModule("moduleSupply24", 24.2f);
    fixedModule("moduleSupply5", 5.05f);
    fixedModule("moduleHardwareLimitVoltage", 102.0f);
    fixedModule("moduleHardwareLimitCurrent", 101.0f);
    fixedModule("moduleAuxiliaryTemperature0", 31.5f);
    fixedModule("moduleAuxiliaryTemperature1", 32.5f);
    fixedModule("moduleAuxiliaryTemperature2", 33.5f);
    fixedModule("moduleAuxiliaryTemperature3", 34.5f);

    AgentObject status;
    status.get = [this](long index, AgentValue *value) {
        const SimModule *module = moduleAt(index);
        if (!module)
            return false;
        *value = integerValue(moduleStatusWord(*module));
        return true;
    };
    registerObject("moduleStatus", status);

    AgentObject events;
    events.get = [this](long index, AgentValue *value) {
        const SimModule *module = moduleAt(index);
        if (!module)
            return false;
        *value = integerValue(module->eventStatus);
        return true;
    };
    registerObject("moduleEventStatus", events);

    AgentObject clear;
    clear.writable = true;
    // Has nothing to report, but is needed for writing: answer() calls get first to learn whether
    // the instance exists and refuses the SET if it fails.
    clear.get = [this](long index, AgentValue *value) {
        if (!moduleAt(index))
            return false;
        *value = integerValue(0);
        return true;
    };
    clear.set = [this](long index, const AgentValue &value) {
        SimModule *module = moduleAt(index);
        if (!module)
            return int(SNMP_ERR_NOCREATION);
        // Only 1 triggers the clear. It removes the events and the trip flags of the whole module,
        // but channels that a trip switched off stay off.
        if (value.integer != 1)
            return int(SNMP_ERR_WRONGVALUE);
        module->eventStatus = 0;
        for (SimChannel &channel : module->outputs)
            channel.currentTrip = false;
        return int(SNMP_ERR_NOERROR);
    };
    registerObject("moduleDoClear", clear);
}

namespace {

// Frames to this identifier are meant for the crate itself. They are kept in m_crateCommands and
// never reach the bus record or the sink.
constexpr int crateCommandIdentifier = 0x600;
// Two bytes of count, two of control word, four of identifier field and eight of data. Both
// directions use this layout.
constexpr size_t tunnelValueSize = 16;

// Bytes 2 to 15 of a tunnel value: control word (DLC in bits 0 to 3), identifier
// field (11-bit identifier in bits 18 to 28), eight data bytes; little-endian.
bool frameFromValue(const std::string &bytes, CrateAgent::CanFrame *frame)
{
    // The count in bytes 0 and 1 has no meaning when sending and is ignored.
    if (bytes.size() != tunnelValueSize)
        return false;
    // The step through u_char matters where char is signed: 0x80 would otherwise become 0xFFFFFF80
    // and spill into the higher bytes when combined.
    const auto byte = [&bytes](size_t at) { return unsigned(u_char(bytes[at])); };
    const unsigned control = byte(2) | byte(3) << 8;
    const unsigned long field =
        byte(4) | byte(5) << 8 | byte(6) << 16 | (unsigned long)byte(7) << 24;
    frame->length = int(control & 0x0F);
    // Four bits can say up to 15, but a frame has room for eight bytes. The transmit handler
    // answers this with wrongLength, like a value of the wrong size.
    if (frame->length > 8)
        return false;
    frame->identifier = int((field >> 18) & 0x7FF);
    for (int i = 0; i < 8; ++i)
        frame->data[i] = u_char(bytes[size_t(8 + i)]);
    return true;
}

// The reverse of frameFromValue(), with the count in front. The caller limits the count to 16
// bits, and a count of 0 tells the reader that there is no frame.
std::string valueFromFrame(unsigned count, const CrateAgent::CanFrame &frame)
{
    std::string bytes(tunnelValueSize, '\0');
    bytes[0] = char(count & 0xFF);
    bytes[1] = char((count >> 8) & 0xFF);
    bytes[2] = char(frame.length & 0x0F);
    // Identifier 0x123 shifted by 18 is 0x048C0000, so bytes 4 to 7 become 00 00 8C 04.
    const unsigned long field = (unsigned long)(frame.identifier & 0x7FF) << 18;
    for (int i = 0; i < 4; ++i)
        bytes[size_t(4 + i)] = char((field >> (8 * i)) & 0xFF);
    for (int i = 0; i < 8; ++i)
        bytes[size_t(8 + i)] = char(frame.data[i]);
    return bytes;
}

// The text form for "can-sent" and "can-crate": identifier 0x41 with the data 0x15 0x81 gives
// "frame 041 1581". Without data the line ends after the blank.
std::string frameText(const CrateAgent::CanFrame &frame)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "frame ";
    for (int shift = 8; shift >= 0; shift -= 4)
        text += digits[(frame.identifier >> shift) & 0xF];
    text += ' ';
    for (int i = 0; i < frame.length; ++i) {
        text += digits[frame.data[i] >> 4];
        text += digits[frame.data[i] & 0xF];
    }
    return text;
}

} // namespace

void CrateAgent::registerCanObjects()
{
    AgentObject bitRate;
    bitRate.writable = true;
    bitRate.get = [this](long index, AgentValue *value) {
        if (index != 0)
            return false;
        *value = integerValue(m_canBitRate);
        return true;
    };
    bitRate.set = [this](long index, const AgentValue &value) {
        if (index != 0)
            return int(SNMP_ERR_NOCREATION);
        m_canBitRate = value.integer;
        return int(SNMP_ERR_NOERROR);
    };
    registerObject("canBitRateHv", bitRate);

    AgentObject transmit;
    transmit.type = ASN_OCTET_STR;
    transmit.writable = true;
    // Reading returns 16 zero bytes. The handler must exist because answer() probes it before each
    // write.
    transmit.get = [](long index, AgentValue *value) {
        if (index != 0)
            return false;
        *value = textValue(std::string(tunnelValueSize, '\0'));
        return true;
    };
    transmit.set = [this](long index, const AgentValue &value) {
        if (index != 0)
            return int(SNMP_ERR_NOCREATION);
        CanFrame frame;
        if (!frameFromValue(value.bytes, &frame))
            return int(SNMP_ERR_WRONGLENGTH);
        if (frame.identifier == crateCommandIdentifier) {
            m_crateCommands.push_back(frame);
            return int(SNMP_ERR_NOERROR);
        }
        // Recorded before the sink runs and also when no sink is set, so "can-sent" shows the
        // frame either way. The sink is called within the SET, before answer() returns the reply.
        m_transmitted.push_back(frame);
        if (m_frameSink)
            m_frameSink(frame);
        return int(SNMP_ERR_NOERROR);
    };
    registerObject("canTransmitHv", transmit);

    // Each read takes the oldest frame; the count includes the frame carried.
    AgentObject receive;
    receive.type = ASN_OCTET_STR;
    receive.get = [this](long index, AgentValue *value) {
        if (index != 0)
            return false;
        // Real frames go first; the made-up one fills in only when the queue is empty. Its count
        // of 1 means that a manager reading until the count is 0 never gets there.
        if (m_receiveQueue.empty() && m_endlessReceive) {
            CanFrame foreign;
            foreign.identifier = 0x7F0;
            foreign.length = 2;
            *value = textValue(valueFromFrame(1, foreign));
            return true;
        }
        if (m_receiveQueue.empty()) {
            *value = textValue(valueFromFrame(0, CanFrame()));
            return true;
        }
        // The count field has two bytes, so longer queues report 65535. Without the limit, 70000
        // waiting frames would show as 4464.
        const unsigned count = unsigned(std::min<size_t>(m_receiveQueue.size(), 0xFFFF));
        *value = textValue(valueFromFrame(count, m_receiveQueue.front()));
        // Has to follow the line above, which still reads the front frame. Reading thus changes
        // state, and the control line "get" on this object uses up a frame too.
        m_receiveQueue.pop_front();
        return true;
    };
    registerObject("canReceiveHv", receive);
}

// Splits a requested name into object and instance: 1.3.6.1.2.1.1.1.0 is looked up as
// 1.3.6.1.2.1.1.1 with index 0. Only an exact match counts, and an index has one part. A null
// object in the result means not found.
CrateAgent::Lookup CrateAgent::find(const oid *name, size_t length)
{
    Lookup result;
    if (length < 2)
        return result;
    const auto found = m_objects.find(ObjectId(name, name + length - 1));
    if (found == m_objects.end())
        return result;
    result.object = &found->second;
    result.index = long(name[length - 1]);
    return result;
}

// Writes a value into a binding of the reply and returns whether the library accepted it.
// snmp_set_var_typed_value() copies the bytes, so the value may be a local variable of the caller.
bool CrateAgent::setValue(netsnmp_variable_list *variable, const AgentValue &value)
{
    switch (value.type) {
    case ASN_INTEGER:
        // The library expects an ASN_INTEGER as a long, which is why the size is taken from the
        // member and not given as four bytes.
        return snmp_set_var_typed_value(variable, ASN_INTEGER,
                   reinterpret_cast<const u_char *>(&value.integer), sizeof value.integer)
            == 0;
    case ASN_OPAQUE_FLOAT:
        return snmp_set_var_typed_value(variable, ASN_OPAQUE_FLOAT,
                   reinterpret_cast<const u_char *>(&value.real), sizeof value.real)
            == 0;
    default:
        return snmp_set_var_typed_value(variable, value.type,
                   reinterpret_cast<const u_char *>(value.bytes.data()), value.bytes.size())
            == 0;
    }
}

// Returns a new reply that belongs to the caller, or null when the request is to stay unanswered,
// so that the manager runs into its timeout. Errors the manager should see are carried in the
// reply instead.
netsnmp_pdu *CrateAgent::answer(const netsnmp_pdu *request)
{
    // Counted before any check, so "stats" includes requests that get no answer.
    ++m_requests;
    // A negative count means no limit. With "silent-after 2" two requests take the count to 0, and
    // the third switches to silent, which lasts until a control line ends it.
    if (m_answersBeforeSilence == 0)
        m_silent = true;
    else if (m_answersBeforeSilence > 0)
        --m_answersBeforeSilence;
    if (m_silent || request->version != SNMP_VERSION_2c)
        return nullptr;
    // The community is a counted byte array without a guaranteed end, so it needs the explicit
    // length.
    const std::string community(
        reinterpret_cast<const char *>(request->community), request->community_len);
    // The write community may read as well, the read community may not write.
    const bool canWrite = community == m_writeCommunity;
    const bool canRead = canWrite || community == m_readCommunity;
    // An unknown community gets no answer, as on a real agent.
    if (!canRead)
        return nullptr;
    // Requests such as GETNEXT and GETBULK stay unanswered, so the table cannot be walked.
    if (request->command != SNMP_MSG_GET && request->command != SNMP_MSG_SET)
        return nullptr;

    // The clone keeps the request id, which the manager needs to match the answer, and the
    // bindings, which are then filled in place. The cast is needed because the library function
    // takes a non-const pointer.
    netsnmp_pdu *reply = snmp_clone_pdu(const_cast<netsnmp_pdu *>(request));
    if (!reply)
        return nullptr;
    reply->command = SNMP_MSG_RESPONSE;
    reply->errstat = SNMP_ERR_NOERROR;
    reply->errindex = 0;

    if (request->command == SNMP_MSG_SET) {
        if (!canWrite) {
            // A known community without write permission gets a visible error, unlike an unknown
            // one.
            reply->errstat = SNMP_ERR_AUTHORIZATIONERROR;
            return reply;
        }
        // Every binding is checked before any is written: all or nothing.
        std::vector<std::pair<Lookup, AgentValue>> writes;
        // SNMP counts bindings from 1 in errindex; 0 means that no particular binding is
        // concerned.
        long position = 1;
        for (netsnmp_variable_list *variable = reply->variables; variable;
             variable = variable->next_variable, ++position) {
            const Lookup lookup = find(variable->name, variable->name_length);
            // Only tells whether the instance exists, its value is not used. This turns an output
            // in an empty slot into noCreation before the type of the binding is looked at.
            AgentValue probe;
            int error = SNMP_ERR_NOERROR;
            AgentValue value;
            if (!lookup.object)
                error = SNMP_ERR_NOCREATION;
            else if (!lookup.object->writable || !lookup.object->set)
                error = SNMP_ERR_NOTWRITABLE;
            else if (!lookup.object->get(lookup.index, &probe))
                error = SNMP_ERR_NOCREATION;
            else if (!readBinding(variable, lookup.object->type, &value))
                error = SNMP_ERR_WRONGTYPE;
            if (error != SNMP_ERR_NOERROR) {
                reply->errstat = error;
                reply->errindex = position;
                return reply;
            }
            writes.emplace_back(lookup, value);
        }
        position = 1;
        for (auto &write : writes) {
            // Has to be read before the set handler runs, because journalSet() compares it with
            // the state afterwards.
            const bool onBefore = outputOn(write.first);
            const int error = write.first.object->set(write.first.index, write.second);
            // Comes before the error check so that refused writes are in the journal too.
            journalSet(write.first, write.second, onBefore, error);
            if (error != SNMP_ERR_NOERROR) {
                reply->errstat = error;
                reply->errindex = position;
                return reply;
            }
            ++position;
        }
        // A SET answer echoes what was written, unless a fault switch says otherwise.
        if (!m_setEcho.empty()) {
            // Here m_setEcho is "text" or a number that control() has checked; "value" is stored
            // as an empty string and does not get here. Only the reply is altered, the objects
            // keep what was written.
            const float number = std::strtof(m_setEcho.c_str(), nullptr);
            const char text[] = "done";
            for (netsnmp_variable_list *variable = reply->variables; variable;
                 variable = variable->next_variable) {
                if (m_setEcho == "text")
                    snmp_set_var_typed_value(variable, ASN_OCTET_STR,
                        reinterpret_cast<const u_char *>(text), sizeof text - 1);
                else
                    snmp_set_var_typed_value(variable, ASN_OPAQUE_FLOAT,
                        reinterpret_cast<const u_char *>(&number), sizeof number);
            }
        }
        return reply;
    }

    size_t bindings = 0;
    netsnmp_variable_list *last = nullptr;
    for (netsnmp_variable_list *variable = reply->variables; variable;
         variable = variable->next_variable) {
        ++bindings;
        last = variable;
        const Lookup lookup = find(variable->name, variable->name_length);
        AgentValue value;
        if (!lookup.object) {
            // In v2c a missing object is marked in its own binding, so the remaining bindings are
            // still answered and errstat stays noError.
            snmp_set_var_typed_value(variable, SNMP_NOSUCHOBJECT, nullptr, 0);
        } else if (!lookup.object->get(lookup.index, &value)) {
            snmp_set_var_typed_value(variable, SNMP_NOSUCHINSTANCE, nullptr, 0);
        } else {
            setValue(variable, value);
            // Must come after the lookup and after the value is set: the frame is taken from the
            // receive queue as usual and only its name in the answer is wrong.
            if (m_foreignReceive && lookup.object->name == "canReceiveHv")
                renameToTransmit(variable);
        }
    }

    // Fault: a bulk answer with more bindings than were asked for.
    if (request->command == SNMP_MSG_GET && bindings > 1 && last && m_extraBindings > 0) {
        // Starts from a copy of the last name and counts its final part up: after instance 5, two
        // extra bindings are named 6 and 7. A GET with a single binding is never extended.
        ObjectId name(last->name, last->name + last->name_length);
        const AgentValue extra = realValue(777.0f);
        for (int i = 0; i < m_extraBindings; ++i) {
            ++name.back();
            netsnmp_variable_list *added = snmp_varlist_add_variable(&reply->variables, name.data(),
                name.size(), ASN_OPAQUE_FLOAT, reinterpret_cast<const u_char *>(&extra.real),
                sizeof extra.real);
            if (!added)
                break;
        }
    }
    return reply;
}

// The table is sorted by identifier, so the object has to be searched by name. The appended 0 is
// the instance of a scalar.
void CrateAgent::renameToTransmit(netsnmp_variable_list *variable)
{
    for (const auto &entry : m_objects) {
        if (entry.second.name != "canTransmitHv")
            continue;
        ObjectId name = entry.first;
        name.push_back(0);
        snmp_set_var_objid(variable, name.data(), name.size());
        return;
    }
}

// Moves each measured voltage towards its target by rate times seconds: at 50 V/s and 0.1 s per
// call a channel needs 20 calls for 100 V. The current follows from the voltage and is capped at
// the set current, without lowering the voltage.
void CrateAgent::ramp(double seconds)
{
    for (SimModule &module : m_modules) {
        if (!module.present)
            continue;
        for (SimChannel &channel : module.outputs) {
            const float target = channel.on && m_mainSwitch ? channel.voltageSet : 0.0f;
            // The direction decides, not the switch: lowering the set voltage of a channel that is
            // on also uses the fall rate.
            const float rate =
                target > channel.measuredVoltage ? channel.riseRate : channel.fallRate;
            // A negative rate counts as 0, so the channel holds its voltage instead of running
            // away from the target.
            const float step = float(double(std::max(rate, 0.0f)) * seconds);
            // The last step lands exactly on the target. Without this the voltage would overshoot
            // and swing around it.
            if (std::fabs(target - channel.measuredVoltage) <= step)
                channel.measuredVoltage = target;
            else if (target > channel.measuredVoltage)
                channel.measuredVoltage += step;
            else
                channel.measuredVoltage -= step;
            // A load of 1 GOhm.
            channel.measuredCurrent = std::min(channel.measuredVoltage * 1e-9f, channel.currentSet);
        }
    }
}

// Runs one control line, chosen by its first word. False means an unknown command or arguments
// that were refused; *reply is written only by commands that return text. Slots and the index of
// "trip" count from 0, the indices of "set" and "get" from 1 as the agent does.
bool CrateAgent::control(const std::string &line, std::string *reply)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "silent") {
        int on = 0;
        words >> on;
        m_silent = on != 0;
        // Also ends a pending "silent-after", which could otherwise silence the agent again after
        // "silent 0".
        m_answersBeforeSilence = -1;
        return true;
    }
    if (command == "silent-after") {
        long count = -1;
        words >> count;
        if (!words || count < 0)
            return false;
        // The agent may be silent already and has to speak again to give the promised answers.
        // With a count of 0 the very next request stays unanswered.
        m_silent = false;
        m_answersBeforeSilence = count;
        return true;
    }
    if (command == "set-echo") {
        // set-echo value|text|<float>: what SET answers carry
        std::string kind;
        words >> kind;
        char *end = nullptr;
        std::strtof(kind.c_str(), &end);
        // The empty word needs its own test, since strtof() leaves nothing behind it and it would
        // pass as a number. Text after the number, as in "1.5x", is refused.
        if (kind.empty() || (kind != "value" && kind != "text" && *end))
            return false;
        m_setEcho = kind == "value" ? std::string() : kind;
        return true;
    }
    if (command == "extra") {
        int count = 0;
        words >> count;
        m_extraBindings = std::clamp(count, 0, 200);
        return true;
    }
    if (command == "empty" || command == "restore") {
        // Starts at -1 so that a line without a slot number is refused and does not act on slot 0.
        int slot = -1;
        words >> slot;
        if (slot < 0 || slot >= slotCount)
            return false;
        // The removed module is kept with its settings and measured values. ramp() does not touch
        // the copy, so after "restore" the channels continue from the voltages they had when taken
        // out.
        if (command == "empty") {
            m_removed[slot] = m_modules[slot];
            m_modules[slot] = SimModule();
        } else if (m_removed[slot].present) {
            m_modules[slot] = m_removed[slot];
        }
        return true;
    }
    if (command == "channels") {
        int slot = -1;
        int count = -1;
        words >> slot >> count;
        if (slot < 0 || slot >= slotCount || count < 0 || !m_modules[slot].present)
            return false;
        // The description reports the count; outputs exist only inside the slot's range.
        m_modules[slot].channels = count;
        // Channels below the new count keep their state, those above it are lost.
        m_modules[slot].outputs.resize(size_t(std::min(count, outputsPerSlot)));
        return true;
    }
    if (command == "trip") {
        long index = 0;
        words >> index;
        // Checked before the shift to the agent's count, which could overflow.
        if (!words || index < 0 || index >= long(slotCount) * outputsPerSlot)
            return false;
        SimChannel *channel = output(index + 1);
        if (!channel)
            return false;
        // Switching off makes ramp() bring the voltage down at the fall rate. The flag stays until
        // switch code 10 or moduleDoClear.
        channel->currentTrip = true;
        channel->on = false;
        return true;
    }
    if (command == "set") {
        // set <object name> <index as the agent counts> <number>
        // The number may be "nan", "inf" or out of range, as a faulty crate could hold it.
        std::string name;
        long index = 0;
        std::string numberText;
        words >> name >> index >> numberText;
        char *end = nullptr;
        const double number = std::strtod(numberText.c_str(), &end);
        if (!words || numberText.empty() || *end)
            return false;
        for (auto &entry : m_objects) {
            AgentObject &object = entry.second;
            // Looks for a handler and not for the writable flag, which is how a test can change
            // values that are read-only over SNMP.
            if (object.name != name || !object.set)
                continue;
            AgentValue value;
            value.type = object.type;
            if (object.type == ASN_OPAQUE_FLOAT) {
                // NaN and infinity are passed on as they are. A finite number too large for a
                // float, such as 1e39, ends as infinity.
                value.real = std::fabs(number) <= double(std::numeric_limits<float>::max())
                        || !std::isfinite(number)
                    ? float(number)
                    : std::copysign(std::numeric_limits<float>::infinity(), float(number));
            } else {
                // The largest long is not a double: its neighbour 2^63 is the first
                // number out of range, so that end is compared exclusive.
                const double lowest = double(std::numeric_limits<long>::min());
                // NaN fails both comparisons and is refused as well. What passes is cut towards
                // zero, so 2.9 is stored as 2.
                if (!(number >= lowest && number < -lowest))
                    return false;
                value.integer = long(number);
            }
            // The range checks of the handler still apply: "set outputSwitch 1 5" returns false.
            return object.set(index, value) == SNMP_ERR_NOERROR;
        }
        return false;
    }
    if (command == "can-receive") {
        // can-receive <identifier hex> <data hex>: the crate received it from the bus
        std::string identifier;
        std::string data;
        words >> identifier >> data;
        const auto isHex = [](const std::string &text) {
            return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            });
        };
        // Only hex digits: strtol would also take a sign or blanks, and a long
        // identifier must not be cut to an int that looks in range.
        if (!isHex(identifier) || (!data.empty() && !isHex(data)) || data.size() % 2
            || data.size() > 16)
            return false;
        // Far too many digits do not wrap around: strtol() then returns the largest long, which
        // the range check refuses.
        const long number = std::strtol(identifier.c_str(), nullptr, 16);
        if (number < 0 || number > 0x7FF)
            return false;
        CanFrame frame;
        frame.identifier = int(number);
        // Two digits make one byte, so "can-receive 41 1581" gives identifier 0x41, length 2 and
        // the bytes 0x15 0x81. Without data the length is 0.
        frame.length = int(data.size() / 2);
        for (int i = 0; i < frame.length; ++i) {
            const std::string pair = data.substr(size_t(2 * i), 2);
            frame.data[i] = u_char(std::strtol(pair.c_str(), nullptr, 16));
        }
        m_receiveQueue.push_back(frame);
        return true;
    }
    if (command == "can-foreign") {
        int on = 0;
        words >> on;
        m_foreignReceive = on != 0;
        return true;
    }
    if (command == "can-endless") {
        int on = 0;
        words >> on;
        m_endlessReceive = on != 0;
        return true;
    }
    if (command == "can-sent" || command == "can-crate") {
        // The frames put on the bus (or sent to the crate itself), then forgotten.
        std::vector<CanFrame> &frames = command == "can-sent" ? m_transmitted : m_crateCommands;
        std::string text;
        for (const CanFrame &frame : frames)
            text += (text.empty() ? "" : "\n") + frameText(frame);
        frames.clear();
        *reply = text;
        return true;
    }
    if (command == "dump") {
        // Every writable object at every instance that exists, in the order of the
        // object table: the crate's whole stored state. The CAN tunnel is traffic.
        std::ostringstream text;
        // Nine significant digits are enough to tell any two floats apart, so equal dumps mean
        // equal stored values.
        text << std::setprecision(9);
        for (auto &entry : m_objects) {
            const AgentObject &object = entry.second;
            if (!object.writable || !object.get || object.name.rfind("can", 0) == 0)
                continue;
            // Runs over the widest index range there is. Index 0 catches the scalars; the handlers
            // themselves skip empty slots and missing channels.
            for (long index = 0; index <= slotCount * outputsPerSlot; ++index) {
                AgentValue value;
                if (!object.get(index, &value))
                    continue;
                text << object.name << ' ' << index << ' ';
                // Byte values are printed in hexadecimal without leading zeros, each with a blank
                // behind it: 0x0A 0xFF gives "a ff ". The switch back to decimal keeps the next
                // index readable.
                if (value.type == ASN_INTEGER)
                    text << value.integer;
                else if (value.type == ASN_OPAQUE_FLOAT)
                    text << value.real;
                else
                    for (const char byte : value.bytes)
                        text << std::hex << int(u_char(byte)) << std::dec << ' ';
                text << '\n';
            }
        }
        *reply = text.str();
        // Removes the last line end. The test is needed because pop_back() on an empty string is
        // undefined.
        if (!reply->empty())
            reply->pop_back();
        return true;
    }
    if (command == "stats") {
        *reply = "requests " + std::to_string(m_requests);
        return true;
    }
    if (command == "get") {
        // get <object name> <index as the agent counts>
        std::string name;
        long index = 0;
        words >> name >> index;
        for (auto &entry : m_objects) {
            if (entry.second.name != name)
                continue;
            AgentValue value;
            // Uses the same handler as a GET request, with its side effects, but needs no
            // community and works while the agent is silent.
            if (!entry.second.get(index, &value))
                return false;
            // The stream keeps its default of six significant digits, so 1234.567 shows as 1234.57
            // here and more exactly in "dump".
            std::ostringstream text;
            if (value.type == ASN_INTEGER)
                text << value.integer;
            else if (value.type == ASN_OPAQUE_FLOAT)
                text << value.real;
            else if (value.type == ASN_IPADDRESS && value.bytes.size() == 4)
                text << int(u_char(value.bytes[0])) << '.' << int(u_char(value.bytes[1])) << '.'
                     << int(u_char(value.bytes[2])) << '.' << int(u_char(value.bytes[3]));
            else
                text << value.bytes;
            *reply = "value " + text.str();
            return true;
        }
        return false;
    }
    return false;
}

// ---------------------------------------------------------------- write journal and faults

void CrateAgent::journalPlace(
    const AgentObject &object, long index, std::string *module, int *channel)
{
    *module = "-";
    *channel = -1;
    // Turns the agent's index into slot and channel counted from 0: output index outputsPerSlot +
    // 3 gives module "1", channel 2. The test for index 1 and above keeps the scalar outputNumber,
    // whose instance is 0, without a place.
    if (object.name.rfind("output", 0) == 0 && index >= 1) {
        *module = std::to_string((index - 1) / outputsPerSlot);
        *channel = int((index - 1) % outputsPerSlot);
    } else if (object.name.rfind("module", 0) == 0 && index >= 1) {
        *module = std::to_string(index - 1);
    }
}

// Meaningful for outputSwitch only. Other objects give false, and journalSet() does not use the
// flag for them.
bool CrateAgent::outputOn(const Lookup &lookup)
{
    if (!lookup.object || lookup.object->name != "outputSwitch")
        return false;
    const SimChannel *channel = output(lookup.index);
    return channel && channel->on;
}

// Has to run after the set handler, with the switch state from before it. Octet values are logged
// by their length, not their content.
void CrateAgent::journalSet(const Lookup &lookup, const AgentValue &value, bool onBefore, int error)
{
    if (!m_journal || !lookup.object)
        return;
    std::string module;
    int channel = -1;
    journalPlace(*lookup.object, lookup.index, &module, &channel);
    std::string text;
    if (value.type == ASN_INTEGER)
        text = std::to_string(value.integer);
    else if (value.type == ASN_OPAQUE_FLOAT)
        text = SimJournal::number(double(value.real));
    else
        text = std::to_string(value.bytes.size()) + "bytes";
    std::string flags = error == SNMP_ERR_NOERROR ? std::string() : std::string("refused");
    // Logs what really happened to the channel and not the code sent: code 1 during an emergency
    // succeeds, but the channel stays off and the flags remain empty.
    if (lookup.object->name == "outputSwitch" && error == SNMP_ERR_NOERROR) {
        const SimChannel *output = this->output(lookup.index);
        if (output && output->on != onBefore)
            flags = output->on ? "on" : "off";
    }
    m_journal->write(module, channel, lookup.object->name, text, flags);
}

// Returns true when the answer to this request is to be lost. The fault works once; a request that
// does not match leaves it armed for a later one.
bool CrateAgent::takeDropNext(const netsnmp_pdu *request)
{
    if (!m_dropNext)
        return false;
    std::string module = "-";
    int channel = -1;
    std::string name = "-";
    // Only the first binding decides, so an object further back in a bulk request does not trigger
    // the fault.
    const netsnmp_variable_list *first = request ? request->variables : nullptr;
    const Lookup lookup = first ? find(first->name, first->name_length) : Lookup();
    if (lookup.object) {
        journalPlace(*lookup.object, lookup.index, &module, &channel);
        name = lookup.object->name;
    }
    // An empty m_dropObject matches any request, even one whose object is unknown.
    if (!m_dropObject.empty() && name != m_dropObject)
        return false;
    m_dropNext = false;
    if (!m_journal)
        return true;
    m_journal->event(module, channel, "AnswerLost", name);
    return true;
}

// *handled tells the caller whether the line was meant for the faults or the journal, separately
// from the result, so that other lines can be passed on.
bool CrateAgent::faultControl(const std::string &line, std::string *reply, bool *handled)
{
    if (line == "drop-next" || line.rfind("drop-next ", 0) == 0) {
        *handled = true;
        m_dropNext = true;
        // "drop-next " has ten characters, so the rest is the object name: "drop-next
        // outputVoltage" waits for outputVoltage. A plain "drop-next" clears a name left from
        // before.
        m_dropObject = line.size() > 10 ? line.substr(10) : std::string();
        return true;
    }
    if (!m_journal) {
        *handled = false;
        return false;
    }
    return m_journal->control(line, reply, handled);
}

// Only logs a control line and does not carry it out. It checks no ranges, so it relies on lines
// that control() accepts.
void CrateAgent::journalControl(const std::string &line)
{
    if (!m_journal)
        return;
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "silent" || command == "silent-after") {
        std::string value;
        words >> value;
        m_journal->event("-", -1, command, value);
    } else if (command == "trip") {
        // This index counts from 0 and is divided directly, while "set" below uses the agent's
        // index and leaves the shift to journalPlace().
        long index = 0;
        words >> index;
        m_journal->event(
            std::to_string(index / outputsPerSlot), int(index % outputsPerSlot), "Trip", "1");
    } else if (command == "empty" || command == "restore") {
        int slot = 0;
        words >> slot;
        m_journal->event(std::to_string(slot), -1, command == "empty" ? "Gone" : "Back", "1");
    } else if (command == "set") {
        std::string name;
        long index = 0;
        std::string value;
        words >> name >> index >> value;
        for (const auto &entry : m_objects) {
            if (entry.second.name != name)
                continue;
            std::string module;
            int channel = -1;
            journalPlace(entry.second, index, &module, &channel);
            // The value is logged as typed, so "nan" or a number out of range stays recognisable.
            m_journal->event(module, channel, name, value);
            break;
        }
    }
}
