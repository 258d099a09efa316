/*
 * Converts the status, control and event flags of a module to and from packed words in three
 * layouts: VQSL, SNMP and VME. The layouts put the same flag at different bits and some lack flags
 * that others have, so a word must go to the decoder of its own layout. A flag without a bit is
 * set false by the decoder or, in a few noted cases, left alone. The static from functions decode
 * into a new object, so nothing of an earlier word remains. Event status and event mask share
 * their VQSL and VME decoding, and the mask can also be packed for VME.
 */
#include "varnvaluetypes.h"

namespace varnhal {

// ModuleStatus

unsigned int ModuleStatus::vqslStatusWord() const
{
    // Bits 2 and 5 stay 0. Interlock output, special mode and the hardware voltage limit are not
    // packed, so a status decoded from VME or SNMP can lose them when it is turned into a VQSL
    // word.
    return bitOf(m_adjustment, 0) | bitOf(m_stop, 1) | bitOf(m_highVoltageOn, 3)
        | bitOf(m_serviceNeeded, 4) | bitOf(m_inputError, 6) | bitOf(m_commandComplete, 7)
        | bitOf(m_noSumError, 8) | bitOf(m_noRamp, 9) | bitOf(m_safetyLoopGood, 10)
        | bitOf(m_eventActive, 11) | bitOf(m_moduleGood, 12) | bitOf(m_supplyGood, 13)
        | bitOf(m_temperatureGood, 14) | bitOf(m_killEnable, 15);
}

// hardwareLimitVoltageGood has no bit in the VQSL or VME word; the decoders
// leave it as it is (objects made by the factories start with it false).
void ModuleStatus::setVqslStatusWord(unsigned int word)
{
    m_adjustment = wordBit(word, 0);
    m_stop = wordBit(word, 1);
    m_highVoltageOn = wordBit(word, 3);
    m_serviceNeeded = wordBit(word, 4);
    m_inputError = wordBit(word, 6);
    m_commandComplete = wordBit(word, 7);
    m_noSumError = wordBit(word, 8);
    m_noRamp = wordBit(word, 9);
    m_safetyLoopGood = wordBit(word, 10);
    m_eventActive = wordBit(word, 11);
    m_moduleGood = wordBit(word, 12);
    m_supplyGood = wordBit(word, 13);
    m_temperatureGood = wordBit(word, 14);
    m_killEnable = wordBit(word, 15);
    // Of the three layouts only VME carries these two. Clearing them keeps an earlier VME decode
    // from showing through in a reused object.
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
    m_inputError = wordBit(word, 1);
    // Only this one of the three status decoders writes m_hardwareLimitVoltageGood, so an object
    // reused for a VQSL or VME word afterwards still shows the value set here.
    m_hardwareLimitVoltageGood = wordBit(word, 2);
    m_serviceNeeded = wordBit(word, 3);
    m_highVoltageOn = wordBit(word, 4);
    m_stop = wordBit(word, 5);
    m_adjustment = wordBit(word, 7);
    m_killEnable = wordBit(word, 8);
    m_temperatureGood = wordBit(word, 9);
    m_supplyGood = wordBit(word, 10);
    m_moduleGood = wordBit(word, 11);
    m_eventActive = wordBit(word, 12);
    m_safetyLoopGood = wordBit(word, 13);
    m_noRamp = wordBit(word, 14);
    m_noSumError = wordBit(word, 15);
    // No SNMP bit is read for these three; a false m_commandComplete after this decode means not
    // reported.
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
    m_adjustment = wordBit(word, 0);
    // Bit 1 is stop in the VQSL word, while here stop moves to bit 2. The word 0x0002 therefore
    // sets m_interlockOutput here but m_stop in setVqslStatusWord. Bits 7 to 15 mean the same in
    // both.
    m_interlockOutput = wordBit(word, 1);
    m_stop = wordBit(word, 2);
    m_serviceNeeded = wordBit(word, 4);
    m_inputError = wordBit(word, 5);
    m_specialMode = wordBit(word, 6);
    m_commandComplete = wordBit(word, 7);
    m_noSumError = wordBit(word, 8);
    m_noRamp = wordBit(word, 9);
    m_safetyLoopGood = wordBit(word, 10);
    m_eventActive = wordBit(word, 11);
    m_moduleGood = wordBit(word, 12);
    m_supplyGood = wordBit(word, 13);
    m_temperatureGood = wordBit(word, 14);
    m_killEnable = wordBit(word, 15);
    // Bit 3, which holds this flag in the VQSL word, is not read here, so the flag is false after
    // any VME decode.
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
    // The positions differ from the status word: stop is bit 2 instead of 1, adjustment 12 instead
    // of 0 and kill enable 14 instead of 15. A status word can't be sent back as a control word.
    // Stop and kill enable together give 0x0004 + 0x4000 = 0x4004.
    return bitOf(m_specialMode, 0) | bitOf(m_recallSetValues, 1) | bitOf(m_stop, 2)
        | bitOf(m_actionOn, 3) | bitOf(m_clear, 6) | bitOf(m_interruptLevel0, 8)
        | bitOf(m_interruptLevel1, 9) | bitOf(m_interruptLevel2, 10) | bitOf(m_adjustment, 12)
        | bitOf(m_killEnable, 14) | bitOf(m_saveSetValues, 15);
}

void ModuleControl::setVqslControlWord(unsigned int word)
{
    m_specialMode = wordBit(word, 0);
    m_recallSetValues = wordBit(word, 1);
    m_stop = wordBit(word, 2);
    m_actionOn = wordBit(word, 3);
    m_clear = wordBit(word, 6);
    // The interrupt level stays split into three flags and is not combined into a number: 0x0500
    // sets the flags for 0 and 2 and clears the one for 1.
    m_interruptLevel0 = wordBit(word, 8);
    m_interruptLevel1 = wordBit(word, 9);
    m_interruptLevel2 = wordBit(word, 10);
    m_adjustment = wordBit(word, 12);
    m_killEnable = wordBit(word, 14);
    m_saveSetValues = wordBit(word, 15);
}

ModuleControl ModuleControl::fromVqslControlWord(unsigned int word)
{
    ModuleControl control;
    control.setVqslControlWord(word);
    return control;
}

bool ModuleControl::operator==(const ModuleControl &other) const
{
    // Covers the same eleven flags as the control word; one left out here would let a change to it
    // pass as equal.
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
    // Bits 10, 13 and 14 have the opposite sense to the module status word: set here, they report
    // that safety loop, supply or temperature is not good.
    return bitOf(m_powerFail, 0) | bitOf(m_restart, 1) | bitOf(m_stop, 2)
        | bitOf(m_serviceNeeded, 4) | bitOf(m_hardwareVoltageLimitNotGood, 5)
        | bitOf(m_inputError, 6) | bitOf(m_safetyLoopNotGood, 10) | bitOf(m_supplyNotGood, 13)
        | bitOf(m_temperatureNotGood, 14);
}

void ModuleEventFlags::setVqslStatusWord(unsigned int word)
{
    m_powerFail = wordBit(word, 0);
    m_restart = wordBit(word, 1);
    m_stop = wordBit(word, 2);
    m_serviceNeeded = wordBit(word, 4);
    m_hardwareVoltageLimitNotGood = wordBit(word, 5);
    m_inputError = wordBit(word, 6);
    m_safetyLoopNotGood = wordBit(word, 10);
    m_supplyNotGood = wordBit(word, 13);
    m_temperatureNotGood = wordBit(word, 14);
}

// In the VME word input error moves to bit 5, where the VQSL word keeps the
// hardware voltage limit, which the VME word does not carry.
void ModuleEventFlags::setVmeStatusWord(unsigned int word)
{
    m_powerFail = wordBit(word, 0);
    m_restart = wordBit(word, 1);
    m_stop = wordBit(word, 2);
    m_serviceNeeded = wordBit(word, 4);
    m_inputError = wordBit(word, 5);
    m_safetyLoopNotGood = wordBit(word, 10);
    m_supplyNotGood = wordBit(word, 13);
    m_temperatureNotGood = wordBit(word, 14);
    // Cleared so that a reused object does not keep a limit event from an earlier VQSL or SNMP
    // word.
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
    // The positions match ModuleStatus::setSnmpStatusWord, but bits 2, 9, 10 and 13 have the
    // opposite sense and bit 7 is power fail, not adjustment. The word 0x0200 means temperature
    // good there and temperature not good here.
    setInputError(wordBit(word, 1));
    setHardwareLimitVoltageNotGood(wordBit(word, 2));
    setServiceNeeded(wordBit(word, 3));
    setStop(wordBit(word, 5));
    setPowerFail(wordBit(word, 7));
    setTemperatureNotGood(wordBit(word, 9));
    setSupplyNotGood(wordBit(word, 10));
    setSafetyLoopNotGood(wordBit(word, 13));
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
    // The hardware voltage limit has no place in this word and is dropped. A mask made from the
    // VQSL word 0x0060 packs to 0x0020: input error moves from bit 6 to bit 5 and the limit is
    // gone, so decoding the result does not restore it.
    return bitOf(powerFail(), 0) | bitOf(restart(), 1) | bitOf(stop(), 2)
        | bitOf(serviceNeeded(), 4) | bitOf(inputError(), 5) | bitOf(safetyLoopNotGood(), 10)
        | bitOf(supplyNotGood(), 13) | bitOf(temperatureNotGood(), 14);
}

ModuleEventMask ModuleEventMask::fromVmeStatusWord(unsigned int word)
{
    // Reads the positions that vmeStatusWord writes, so a word packed there survives decoding and
    // packing again.
    ModuleEventMask mask;
    mask.setVmeStatusWord(word);
    return mask;
}

} // namespace varnhal
