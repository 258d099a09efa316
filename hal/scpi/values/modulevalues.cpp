#include "varnvaluetypes.h"

namespace varnhal {

namespace {

inline bool bitSet(unsigned int word, unsigned int bit)
{
    return (word >> bit) & 1u;
}

inline unsigned int bitIf(bool flag, unsigned int bit)
{
    return flag ? (1u << bit) : 0u;
}

} // namespace

// ModuleStatus

unsigned int ModuleStatus::vqslStatusWord() const
{
    return bitIf(m_adjustment, 0) | bitIf(m_stop, 1) | bitIf(m_highVoltageOn, 3)
        | bitIf(m_serviceNeeded, 4) | bitIf(m_inputError, 6) | bitIf(m_commandComplete, 7)
        | bitIf(m_noSumError, 8) | bitIf(m_noRamp, 9) | bitIf(m_safetyLoopGood, 10)
        | bitIf(m_eventActive, 11) | bitIf(m_moduleGood, 12) | bitIf(m_supplyGood, 13)
        | bitIf(m_temperatureGood, 14) | bitIf(m_killEnable, 15);
}

// hardwareLimitVoltageGood has no bit in the VQSL or VME word; the decoders
// leave it as it is (objects made by the factories start with it false).
void ModuleStatus::setVqslStatusWord(unsigned int word)
{
    m_adjustment = bitSet(word, 0);
    m_stop = bitSet(word, 1);
    m_highVoltageOn = bitSet(word, 3);
    m_serviceNeeded = bitSet(word, 4);
    m_inputError = bitSet(word, 6);
    m_commandComplete = bitSet(word, 7);
    m_noSumError = bitSet(word, 8);
    m_noRamp = bitSet(word, 9);
    m_safetyLoopGood = bitSet(word, 10);
    m_eventActive = bitSet(word, 11);
    m_moduleGood = bitSet(word, 12);
    m_supplyGood = bitSet(word, 13);
    m_temperatureGood = bitSet(word, 14);
    m_killEnable = bitSet(word, 15);
    m_interlockOutput = false;
    m_specialMode = false;
}

ModuleStatus ModuleStatus::fromVqslStatusWord(unsigned int word)
{
    ModuleStatus status;
    status.setVqslStatusWord(word);
    return status;
}

void ModuleStatus::setSnmpStatusWord(unsigned int word)
{
    m_inputError = bitSet(word, 1);
    m_hardwareLimitVoltageGood = bitSet(word, 2);
    m_serviceNeeded = bitSet(word, 3);
    m_highVoltageOn = bitSet(word, 4);
    m_stop = bitSet(word, 5);
    m_adjustment = bitSet(word, 7);
    m_killEnable = bitSet(word, 8);
    m_temperatureGood = bitSet(word, 9);
    m_supplyGood = bitSet(word, 10);
    m_moduleGood = bitSet(word, 11);
    m_eventActive = bitSet(word, 12);
    m_safetyLoopGood = bitSet(word, 13);
    m_noRamp = bitSet(word, 14);
    m_noSumError = bitSet(word, 15);
    m_interlockOutput = false;
    m_specialMode = false;
    m_commandComplete = false;
}

ModuleStatus ModuleStatus::fromSnmpStatusWord(unsigned int word)
{
    ModuleStatus status;
    status.setSnmpStatusWord(word);
    return status;
}

void ModuleStatus::setVmeStatusWord(unsigned int word)
{
    m_adjustment = bitSet(word, 0);
    m_interlockOutput = bitSet(word, 1);
    m_stop = bitSet(word, 2);
    m_serviceNeeded = bitSet(word, 4);
    m_inputError = bitSet(word, 5);
    m_specialMode = bitSet(word, 6);
    m_commandComplete = bitSet(word, 7);
    m_noSumError = bitSet(word, 8);
    m_noRamp = bitSet(word, 9);
    m_safetyLoopGood = bitSet(word, 10);
    m_eventActive = bitSet(word, 11);
    m_moduleGood = bitSet(word, 12);
    m_supplyGood = bitSet(word, 13);
    m_temperatureGood = bitSet(word, 14);
    m_killEnable = bitSet(word, 15);
    m_highVoltageOn = false;
}

ModuleStatus ModuleStatus::fromVmeStatusWord(unsigned int word)
{
    ModuleStatus status;
    status.setVmeStatusWord(word);
    return status;
}

// ModuleControl

unsigned int ModuleControl::vqslControlWord() const
{
    return bitIf(m_specialMode, 0) | bitIf(m_recallSetValues, 1) | bitIf(m_stop, 2)
        | bitIf(m_actionOn, 3) | bitIf(m_clear, 6) | bitIf(m_interruptLevel0, 8)
        | bitIf(m_interruptLevel1, 9) | bitIf(m_interruptLevel2, 10) | bitIf(m_adjustment, 12)
        | bitIf(m_killEnable, 14) | bitIf(m_saveSetValues, 15);
}

void ModuleControl::setVqslControlWord(unsigned int word)
{
    m_specialMode = bitSet(word, 0);
    m_recallSetValues = bitSet(word, 1);
    m_stop = bitSet(word, 2);
    m_actionOn = bitSet(word, 3);
    m_clear = bitSet(word, 6);
    m_interruptLevel0 = bitSet(word, 8);
    m_interruptLevel1 = bitSet(word, 9);
    m_interruptLevel2 = bitSet(word, 10);
    m_adjustment = bitSet(word, 12);
    m_killEnable = bitSet(word, 14);
    m_saveSetValues = bitSet(word, 15);
}

ModuleControl ModuleControl::fromVqslControlWord(unsigned int word)
{
    ModuleControl control;
    control.setVqslControlWord(word);
    return control;
}

bool ModuleControl::operator==(const ModuleControl &other) const
{
    return m_specialMode == other.m_specialMode && m_recallSetValues == other.m_recallSetValues
        && m_stop == other.m_stop && m_actionOn == other.m_actionOn && m_clear == other.m_clear
        && m_interruptLevel0 == other.m_interruptLevel0
        && m_interruptLevel1 == other.m_interruptLevel1
        && m_interruptLevel2 == other.m_interruptLevel2 && m_adjustment == other.m_adjustment
        && m_killEnable == other.m_killEnable && m_saveSetValues == other.m_saveSetValues;
}

// ModuleEventStatus and ModuleEventMask

unsigned int ModuleEventFlags::vqslStatusWord() const
{
    return bitIf(m_powerFail, 0) | bitIf(m_restart, 1) | bitIf(m_stop, 2)
        | bitIf(m_serviceNeeded, 4) | bitIf(m_hardwareVoltageLimitNotGood, 5)
        | bitIf(m_inputError, 6) | bitIf(m_safetyLoopNotGood, 10) | bitIf(m_supplyNotGood, 13)
        | bitIf(m_temperatureNotGood, 14);
}

void ModuleEventFlags::setVqslStatusWord(unsigned int word)
{
    m_powerFail = bitSet(word, 0);
    m_restart = bitSet(word, 1);
    m_stop = bitSet(word, 2);
    m_serviceNeeded = bitSet(word, 4);
    m_hardwareVoltageLimitNotGood = bitSet(word, 5);
    m_inputError = bitSet(word, 6);
    m_safetyLoopNotGood = bitSet(word, 10);
    m_supplyNotGood = bitSet(word, 13);
    m_temperatureNotGood = bitSet(word, 14);
}

// In the VME word input error moves to bit 5, where the VQSL word keeps the
// hardware voltage limit, which the VME word does not carry.
void ModuleEventFlags::setVmeStatusWord(unsigned int word)
{
    m_powerFail = bitSet(word, 0);
    m_restart = bitSet(word, 1);
    m_stop = bitSet(word, 2);
    m_serviceNeeded = bitSet(word, 4);
    m_inputError = bitSet(word, 5);
    m_safetyLoopNotGood = bitSet(word, 10);
    m_supplyNotGood = bitSet(word, 13);
    m_temperatureNotGood = bitSet(word, 14);
    m_hardwareVoltageLimitNotGood = false;
}

ModuleEventStatus ModuleEventStatus::fromVqslStatusWord(unsigned int word)
{
    ModuleEventStatus events;
    events.setVqslStatusWord(word);
    return events;
}

// The SNMP word has no restart bit; it is left as it is.
void ModuleEventStatus::setSnmpStatusWord(unsigned int word)
{
    setInputError(bitSet(word, 1));
    setHardwareLimitVoltageNotGood(bitSet(word, 2));
    setServiceNeeded(bitSet(word, 3));
    setStop(bitSet(word, 5));
    setPowerFail(bitSet(word, 7));
    setTemperatureNotGood(bitSet(word, 9));
    setSupplyNotGood(bitSet(word, 10));
    setSafetyLoopNotGood(bitSet(word, 13));
}

ModuleEventStatus ModuleEventStatus::fromSnmpStatusWord(unsigned int word)
{
    ModuleEventStatus events;
    events.setSnmpStatusWord(word);
    return events;
}

ModuleEventStatus ModuleEventStatus::fromVmeStatusWord(unsigned int word)
{
    ModuleEventStatus events;
    events.setVmeStatusWord(word);
    return events;
}

ModuleEventMask ModuleEventMask::fromVqslStatusWord(unsigned int word)
{
    ModuleEventMask mask;
    mask.setVqslStatusWord(word);
    return mask;
}

unsigned int ModuleEventMask::vmeStatusWord() const
{
    return bitIf(powerFail(), 0) | bitIf(restart(), 1) | bitIf(stop(), 2)
        | bitIf(serviceNeeded(), 4) | bitIf(inputError(), 5) | bitIf(safetyLoopNotGood(), 10)
        | bitIf(supplyNotGood(), 13) | bitIf(temperatureNotGood(), 14);
}

ModuleEventMask ModuleEventMask::fromVmeStatusWord(unsigned int word)
{
    ModuleEventMask mask;
    mask.setVmeStatusWord(word);
    return mask;
}

} // namespace varnhal
