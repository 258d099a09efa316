/*
 * Status and control words of high-voltage channels and modules as sets of
 * named flags, with codecs to and from the register words that devices and
 * back-ends carry them in.
 *
 * Every word travels in an unsigned int: encoders leave bits 16 to 31 zero,
 * decoders ignore them and every bit that carries no flag.
 */
#ifndef VARNVALUETYPES_H
#define VARNVALUETYPES_H

#include <QString>

// The SCPI HAL library exports these classes to its callers; the main program
// compiles the same code into itself.
#define VARN_VALUETYPES_EXPORT __attribute__((visibility("default")))

namespace varnhal {

// Bit n of a register word, and a flag placed at bit n of one.
inline bool wordBit(unsigned int word, unsigned int bit)
{
    // Shifting first and masking after gives 0 or 1 for whichever bit is asked: wordBit(0x28, 3)
    // shifts 0x28 down to 5, and 5 & 1 is 1, so it is true, while bit 4 gives 2 & 1, which is
    // false. The bit number must be below the width of unsigned int, since a larger shift is
    // undefined.
    return (word >> bit) & 1u;
}

// The counterpart of wordBit(): a cleared flag gives 0, so an encoder can OR the results of
// several calls into one word without branches.
inline unsigned int bitOf(bool flag, unsigned int bit)
{
    // The constant is unsigned so that even bit 31 can be formed without overflowing a signed int.
    // For bit 5 a set flag gives 0x20, and wordBit(0x20, 5) reads it back as true.
    return flag ? (1u << bit) : 0u;
}

// Coarse state of a channel, ordered by how much attention it needs.
enum RunningState {
    // The numbers rise with urgency, so states can be compared or merged with a plain maximum: a
    // channel that is on (1) and one in error (3) merge to 3, error. A new state has to be
    // numbered by its urgency, or such comparisons give the wrong order.
    RunningStateOff = 0,
    RunningStateOn = 1,
    RunningStateRamping = 2,
    RunningStateError = 3
};

// A plain value object of independent flags, without locking or a link to a device. The seventeen
// flags exceed the sixteen bits that an encoded word may use, so at least one flag has no bit of
// its own and cannot survive a round trip through the VQSL word.
class VARN_VALUETYPES_EXPORT ChannelStatus
{
public:
    ChannelStatus() = default;
    // Assigning a fresh object takes the defaults from the member initializers, so a flag added
    // later is cleared here without a change to this line.
    void reset() { *this = ChannelStatus(); }

    bool inputError() const { return m_inputError; }
    bool on() const { return m_on; }
    bool ramping() const { return m_ramping; }
    bool emergency() const { return m_emergency; }
    bool constantCurrent() const { return m_constantCurrent; }
    bool constantVoltage() const { return m_constantVoltage; }
    bool currentBounds() const { return m_currentBounds; }
    bool voltageBounds() const { return m_voltageBounds; }
    bool externalInhibit() const { return m_externalInhibit; }
    bool currentTrip() const { return m_currentTrip; }
    bool currentLimit() const { return m_currentLimit; }
    bool voltageLimit() const { return m_voltageLimit; }
    bool lowCurrentRange() const { return m_lowCurrentRange; }
    bool killEnable() const { return m_killEnable; }
    bool positive() const { return m_positive; }
    bool manual() const { return m_manual; }
    bool hardwareOff() const { return m_hardwareOff; }

    // Each setter changes its own flag and nothing else. Combinations are not checked: constant
    // current and constant voltage can both be true, and clearing "on" leaves "ramping" as it was,
    // so the caller has to keep related flags consistent.
    void setInputError(bool value) { m_inputError = value; }
    void setOn(bool value) { m_on = value; }
    void setRamping(bool value) { m_ramping = value; }
    void setEmergency(bool value) { m_emergency = value; }
    void setConstantCurrent(bool value) { m_constantCurrent = value; }
    void setConstantVoltage(bool value) { m_constantVoltage = value; }
    void setCurrentBounds(bool value) { m_currentBounds = value; }
    void setVoltageBounds(bool value) { m_voltageBounds = value; }
    void setExternalInhibit(bool value) { m_externalInhibit = value; }
    void setCurrentTrip(bool value) { m_currentTrip = value; }
    void setCurrentLimit(bool value) { m_currentLimit = value; }
    void setVoltageLimit(bool value) { m_voltageLimit = value; }
    void setLowCurrentRange(bool value) { m_lowCurrentRange = value; }
    void setKillEnable(bool value) { m_killEnable = value; }
    void setPositive(bool value) { m_positive = value; }
    void setManual(bool value) { m_manual = value; }
    void setHardwareOff(bool value) { m_hardwareOff = value; }

    // This encoder also decides equality, because operator== compares its results. Giving another
    // flag a bit here therefore also changes which objects count as different.
    unsigned int vqslStatusWord() const;
    void setVqslStatusWord(unsigned int word);
    static ChannelStatus fromVqslStatusWord(unsigned int word);

    // SNMP words are only read into this class; the one encoder is for VQSL. Both decoders take a
    // bare unsigned int, so the compiler cannot notice a word handed to the wrong one.
    void setSnmpStatusWord(unsigned int word);
    static ChannelStatus fromSnmpStatusWord(unsigned int word);

    // Several flags can be set at once, but the result is a single state, so detail is lost. Read
    // the getters where two conditions must be told apart.
    RunningState runningState() const;
    // Static because the text depends on the state alone: a state that was stored, or merged from
    // several channels, can be turned into text without a ChannelStatus.
    static QString runningStateText(RunningState state);

    // Flags that travel in no word never make two objects unequal.
    bool operator==(const ChannelStatus &other) const
    {
        // Both sides are encoded for each comparison. Code that uses inequality to detect a change
        // sees none when only a flag without a bit has moved; it has to compare that flag's getter
        // itself.
        return vqslStatusWord() == other.vqslStatusWord();
    }
    // Derived from operator== so that the two can never disagree; a change to the rule for
    // equality belongs there alone.
    bool operator!=(const ChannelStatus &other) const { return !(*this == other); }

private:
    // The initializers are the single source of the cleared state, used by both the default
    // constructor and reset(). A flag added without one would hold an indeterminate value after
    // default initialization.
    bool m_inputError = false;
    bool m_on = false;
    bool m_ramping = false;
    bool m_emergency = false;
    bool m_constantCurrent = false;
    bool m_constantVoltage = false;
    bool m_currentBounds = false;
    bool m_voltageBounds = false;
    bool m_externalInhibit = false;
    bool m_currentTrip = false;
    bool m_currentLimit = false;
    bool m_voltageLimit = false;
    bool m_lowCurrentRange = false;
    bool m_killEnable = false;
    bool m_positive = false;
    bool m_manual = false;
    bool m_hardwareOff = false;
};

// Holds what is requested of a channel, whereas ChannelStatus holds what is reported. The "on" and
// "emergency" flags occur in both, but they are separate copies: setting one here changes no
// status object.
class VARN_VALUETYPES_EXPORT ChannelControl
{
public:
    ChannelControl() = default;
    void reset() { *this = ChannelControl(); }

    bool externalMeasurementOn() const { return m_externalMeasurementOn; }
    bool rippleMeasurementOn() const { return m_rippleMeasurementOn; }
    bool on() const { return m_on; }
    bool emergency() const { return m_emergency; }
    bool asymmetricVoltageBounds() const { return m_asymmetricVoltageBounds; }
    bool asymmetricCurrentBounds() const { return m_asymmetricCurrentBounds; }

    void setExternalMeasurementOn(bool value) { m_externalMeasurementOn = value; }
    void setRippleMeasurementOn(bool value) { m_rippleMeasurementOn = value; }
    void setOn(bool value) { m_on = value; }
    void setEmergency(bool value) { m_emergency = value; }
    void setAsymmetricVoltageBounds(bool value) { m_asymmetricVoltageBounds = value; }
    void setAsymmetricCurrentBounds(bool value) { m_asymmetricCurrentBounds = value; }

    unsigned int vqslControlWord() const;
    void setVqslControlWord(unsigned int word);
    // Returns a new object, so nothing of an earlier control state can carry over; the matching
    // setter instead works on an object that already exists.
    static ChannelControl fromVqslControlWord(unsigned int word);

    // The SNMP output switch value is a code, not a bit word.
    void setSnmpControlWord(unsigned int value);
    // Since the argument is a code, testing it with wordBit() or combining codes with OR has no
    // meaning; each value has to be matched as a whole.
    static ChannelControl fromSnmpControlWord(unsigned int value);

    bool operator==(const ChannelControl &other) const;
    bool operator!=(const ChannelControl &other) const { return !(*this == other); }

private:
    bool m_externalMeasurementOn = false;
    bool m_rippleMeasurementOn = false;
    bool m_on = false;
    bool m_emergency = false;
    bool m_asymmetricVoltageBounds = false;
    bool m_asymmetricCurrentBounds = false;
};

// Event status and event mask share their flags and bits; a common base keeps
// the two from drifting apart while each stays a type of its own.
class VARN_VALUETYPES_EXPORT ChannelEventFlags
{
public:
    bool inputError() const { return m_inputError; }
    bool onToOff() const { return m_onToOff; }
    bool endOfRamping() const { return m_endOfRamping; }
    bool emergency() const { return m_emergency; }
    bool constantCurrent() const { return m_constantCurrent; }
    bool constantVoltage() const { return m_constantVoltage; }
    bool currentBounds() const { return m_currentBounds; }
    bool voltageBounds() const { return m_voltageBounds; }
    bool externalInhibit() const { return m_externalInhibit; }
    bool currentTrip() const { return m_currentTrip; }
    bool currentLimit() const { return m_currentLimit; }
    bool voltageLimit() const { return m_voltageLimit; }

    void setInputError(bool value) { m_inputError = value; }
    void setOnToOff(bool value) { m_onToOff = value; }
    void setEndOfRamping(bool value) { m_endOfRamping = value; }
    void setEmergency(bool value) { m_emergency = value; }
    void setConstantCurrent(bool value) { m_constantCurrent = value; }
    void setConstantVoltage(bool value) { m_constantVoltage = value; }
    void setCurrentBounds(bool value) { m_currentBounds = value; }
    void setVoltageBounds(bool value) { m_voltageBounds = value; }
    void setExternalInhibit(bool value) { m_externalInhibit = value; }
    void setCurrentTrip(bool value) { m_currentTrip = value; }
    void setCurrentLimit(bool value) { m_currentLimit = value; }
    void setVoltageLimit(bool value) { m_voltageLimit = value; }

    // Kept in the base so that status and mask use the same bit positions. ANDing the words of a
    // status and a mask therefore leaves exactly the events that are set in both.
    unsigned int vqslStatusWord() const;
    void setVqslStatusWord(unsigned int word);

protected:
    // Protected, so that default construction goes through ChannelEventStatus or ChannelEventMask
    // and a set of flags has a definite role. The base has no virtual destructor, so a derived
    // object must not be deleted through a base pointer.
    ChannelEventFlags() = default;

private:
    bool m_inputError = false;
    bool m_onToOff = false;
    bool m_endOfRamping = false;
    bool m_emergency = false;
    bool m_constantCurrent = false;
    bool m_constantVoltage = false;
    bool m_currentBounds = false;
    bool m_voltageBounds = false;
    bool m_externalInhibit = false;
    bool m_currentTrip = false;
    bool m_currentLimit = false;
    bool m_voltageLimit = false;
};

class VARN_VALUETYPES_EXPORT ChannelEventStatus : public ChannelEventFlags
{
public:
    ChannelEventStatus() = default;
    // Drops every event, including one added after the caller last looked. To acknowledge only
    // what was handled, pass those events to the overload below: with onToOff and endOfRamping
    // set, passing an object with just onToOff leaves endOfRamping set.
    void reset() { *this = ChannelEventStatus(); }
    // Clears the flags set in `events`; the others keep their value.
    void reset(const ChannelEventStatus &events);

    // Declared in each derived class rather than in the base, because a shared version could not
    // return the caller's own type.
    static ChannelEventStatus fromVqslStatusWord(unsigned int word);

    bool operator==(const ChannelEventStatus &other) const
    {
        // The parameter has the derived type, so comparing a status with a mask does not compile,
        // although both produce the same kind of word.
        return vqslStatusWord() == other.vqslStatusWord();
    }
    bool operator!=(const ChannelEventStatus &other) const { return !(*this == other); }
};

// Adds no data to the base; its purpose is the separate type, which keeps a mask from being passed
// where an event status is expected.
class VARN_VALUETYPES_EXPORT ChannelEventMask : public ChannelEventFlags
{
public:
    ChannelEventMask() = default;
    void reset() { *this = ChannelEventMask(); }

    static ChannelEventMask fromVqslStatusWord(unsigned int word);

    bool operator==(const ChannelEventMask &other) const
    {
        return vqslStatusWord() == other.vqslStatusWord();
    }
    bool operator!=(const ChannelEventMask &other) const { return !(*this == other); }
};

// Here the "good" flags are true in the healthy case, the reverse of the "not good" flags in
// ModuleEventFlags. Code that relates the two has to invert one side: supplyGood() false
// corresponds to supplyNotGood() true. As in ChannelStatus, seventeen flags compete for sixteen
// bits, so not each can have its own.
class VARN_VALUETYPES_EXPORT ModuleStatus
{
public:
    ModuleStatus() = default;
    // Afterwards the "good" flags are false too, so a reset object looks like a module with
    // faults, not a healthy one. A caller must track separately whether a status has been received
    // before it reports faults from these flags.
    void reset() { *this = ModuleStatus(); }

    bool adjustment() const { return m_adjustment; }
    bool interlockOutput() const { return m_interlockOutput; }
    bool stop() const { return m_stop; }
    bool serviceNeeded() const { return m_serviceNeeded; }
    bool inputError() const { return m_inputError; }
    bool specialMode() const { return m_specialMode; }
    bool commandComplete() const { return m_commandComplete; }
    bool noSumError() const { return m_noSumError; }
    bool noRamp() const { return m_noRamp; }
    bool safetyLoopGood() const { return m_safetyLoopGood; }
    bool eventActive() const { return m_eventActive; }
    bool moduleGood() const { return m_moduleGood; }
    bool supplyGood() const { return m_supplyGood; }
    bool temperatureGood() const { return m_temperatureGood; }
    bool killEnable() const { return m_killEnable; }
    bool hardwareLimitVoltageGood() const { return m_hardwareLimitVoltageGood; }
    bool highVoltageOn() const { return m_highVoltageOn; }

    void setAdjustment(bool value) { m_adjustment = value; }
    void setInterlockOutput(bool value) { m_interlockOutput = value; }
    void setStop(bool value) { m_stop = value; }
    void setServiceNeeded(bool value) { m_serviceNeeded = value; }
    void setInputError(bool value) { m_inputError = value; }
    void setSpecialMode(bool value) { m_specialMode = value; }
    void setCommandComplete(bool value) { m_commandComplete = value; }
    void setNoSumError(bool value) { m_noSumError = value; }
    void setNoRamp(bool value) { m_noRamp = value; }
    void setSafetyLoopGood(bool value) { m_safetyLoopGood = value; }
    void setEventActive(bool value) { m_eventActive = value; }
    void setModuleGood(bool value) { m_moduleGood = value; }
    void setSupplyGood(bool value) { m_supplyGood = value; }
    void setTemperatureGood(bool value) { m_temperatureGood = value; }
    void setKillEnable(bool value) { m_killEnable = value; }
    void setHardwareLimitVoltageGood(bool value) { m_hardwareLimitVoltageGood = value; }
    void setHighVoltageOn(bool value) { m_highVoltageOn = value; }

    // The only encoder of this class; SNMP and VME words can be decoded but not produced. A status
    // taken from either can be passed on as a VQSL word, limited to the flags that have a bit
    // there.
    unsigned int vqslStatusWord() const;
    void setVqslStatusWord(unsigned int word);
    static ModuleStatus fromVqslStatusWord(unsigned int word);

    void setSnmpStatusWord(unsigned int word);
    static ModuleStatus fromSnmpStatusWord(unsigned int word);

    // The three decoders have the same signature and differ only in name, so the caller must
    // choose by where the word came from; a mix-up compiles and yields wrong flags without an
    // error.
    void setVmeStatusWord(unsigned int word);
    static ModuleStatus fromVmeStatusWord(unsigned int word);

    bool operator==(const ModuleStatus &other) const
    {
        // Compares the encoded words, so statuses decoded from different sources can be equal when
        // their VQSL flags match, whichever register layout they arrived in.
        return vqslStatusWord() == other.vqslStatusWord();
    }
    bool operator!=(const ModuleStatus &other) const { return !(*this == other); }

private:
    bool m_adjustment = false;
    bool m_interlockOutput = false;
    bool m_stop = false;
    bool m_serviceNeeded = false;
    bool m_inputError = false;
    bool m_specialMode = false;
    bool m_commandComplete = false;
    bool m_noSumError = false;
    // Negative names such as this one start false like the rest, which reads as "a sum error is
    // present" until a word or setter says otherwise.
    bool m_noRamp = false;
    bool m_safetyLoopGood = false;
    bool m_eventActive = false;
    bool m_moduleGood = false;
    bool m_supplyGood = false;
    bool m_temperatureGood = false;
    bool m_killEnable = false;
    bool m_hardwareLimitVoltageGood = false;
    bool m_highVoltageOn = false;
};

// Collects requests as flags; setting one sends nothing. The caller encodes the object and passes
// the word on, so a flag left true is requested again each time the same object is encoded.
class VARN_VALUETYPES_EXPORT ModuleControl
{
public:
    ModuleControl() = default;
    void reset() { *this = ModuleControl(); }

    bool specialMode() const { return m_specialMode; }
    bool recallSetValues() const { return m_recallSetValues; }
    bool stop() const { return m_stop; }
    bool actionOn() const { return m_actionOn; }
    bool clear() const { return m_clear; }
    // The three interrupt level flags are stored separately: setting one does not clear the other
    // two, so a caller changing the level has to set all three.
    bool interruptLevel0() const { return m_interruptLevel0; }
    bool interruptLevel1() const { return m_interruptLevel1; }
    bool interruptLevel2() const { return m_interruptLevel2; }
    bool adjustment() const { return m_adjustment; }
    bool killEnable() const { return m_killEnable; }
    bool saveSetValues() const { return m_saveSetValues; }

    void setSpecialMode(bool value) { m_specialMode = value; }
    void setRecallSetValues(bool value) { m_recallSetValues = value; }
    void setStop(bool value) { m_stop = value; }
    void setActionOn(bool value) { m_actionOn = value; }
    void setClear(bool value) { m_clear = value; }
    void setInterruptLevel0(bool value) { m_interruptLevel0 = value; }
    void setInterruptLevel1(bool value) { m_interruptLevel1 = value; }
    void setInterruptLevel2(bool value) { m_interruptLevel2 = value; }
    void setAdjustment(bool value) { m_adjustment = value; }
    void setKillEnable(bool value) { m_killEnable = value; }
    void setSaveSetValues(bool value) { m_saveSetValues = value; }

    unsigned int vqslControlWord() const;
    void setVqslControlWord(unsigned int word);
    static ModuleControl fromVqslControlWord(unsigned int word);

    bool operator==(const ModuleControl &other) const;
    bool operator!=(const ModuleControl &other) const { return !(*this == other); }

private:
    bool m_specialMode = false;
    bool m_recallSetValues = false;
    bool m_stop = false;
    bool m_actionOn = false;
    bool m_clear = false;
    bool m_interruptLevel0 = false;
    bool m_interruptLevel1 = false;
    bool m_interruptLevel2 = false;
    bool m_adjustment = false;
    bool m_killEnable = false;
    bool m_saveSetValues = false;
};

// Module event status and event mask share their flags and bits.
class VARN_VALUETYPES_EXPORT ModuleEventFlags
{
public:
    // For the events true means that something happened, so a default-constructed object stands
    // for no events, unlike ModuleStatus, whose defaults read as faults.
    bool powerFail() const { return m_powerFail; }
    bool restart() const { return m_restart; }
    bool stop() const { return m_stop; }
    bool serviceNeeded() const { return m_serviceNeeded; }
    bool inputError() const { return m_inputError; }
    bool safetyLoopNotGood() const { return m_safetyLoopNotGood; }
    bool supplyNotGood() const { return m_supplyNotGood; }
    bool temperatureNotGood() const { return m_temperatureNotGood; }
    bool hardwareVoltageLimitNotGood() const { return m_hardwareVoltageLimitNotGood; }

    void setPowerFail(bool value) { m_powerFail = value; }
    void setRestart(bool value) { m_restart = value; }
    void setStop(bool value) { m_stop = value; }
    void setServiceNeeded(bool value) { m_serviceNeeded = value; }
    void setInputError(bool value) { m_inputError = value; }
    void setSafetyLoopNotGood(bool value) { m_safetyLoopNotGood = value; }
    void setSupplyNotGood(bool value) { m_supplyNotGood = value; }
    void setTemperatureNotGood(bool value) { m_temperatureNotGood = value; }
    // The setter's name swaps Voltage and Limit against the getter's; callers use both names.
    void setHardwareLimitVoltageNotGood(bool value) { m_hardwareVoltageLimitNotGood = value; }

    unsigned int vqslStatusWord() const;
    void setVqslStatusWord(unsigned int word);
    // Lies in the base because both status and mask are read from VME words, while the SNMP
    // decoder exists for the event status alone.
    void setVmeStatusWord(unsigned int word);

protected:
    ModuleEventFlags() = default;

private:
    bool m_powerFail = false;
    bool m_restart = false;
    bool m_stop = false;
    bool m_serviceNeeded = false;
    bool m_inputError = false;
    bool m_safetyLoopNotGood = false;
    bool m_supplyNotGood = false;
    bool m_temperatureNotGood = false;
    bool m_hardwareVoltageLimitNotGood = false;
};

// Can be filled from VQSL, SNMP and VME words but encoded only as VQSL, through the inherited
// encoder that operator== also uses.
class VARN_VALUETYPES_EXPORT ModuleEventStatus : public ModuleEventFlags
{
public:
    ModuleEventStatus() = default;
    void reset() { *this = ModuleEventStatus(); }

    static ModuleEventStatus fromVqslStatusWord(unsigned int word);

    void setSnmpStatusWord(unsigned int word);
    static ModuleEventStatus fromSnmpStatusWord(unsigned int word);

    static ModuleEventStatus fromVmeStatusWord(unsigned int word);

    bool operator==(const ModuleEventStatus &other) const
    {
        return vqslStatusWord() == other.vqslStatusWord();
    }
    bool operator!=(const ModuleEventStatus &other) const { return !(*this == other); }
};

class VARN_VALUETYPES_EXPORT ModuleEventMask : public ModuleEventFlags
{
public:
    ModuleEventMask() = default;
    void reset() { *this = ModuleEventMask(); }

    static ModuleEventMask fromVqslStatusWord(unsigned int word);

    // Only the mask can be encoded for VME. The result is a word for that register and should not
    // be mixed with vqslStatusWord(), which is the one to use for comparing or combining masks
    // with event status words.
    unsigned int vmeStatusWord() const;
    static ModuleEventMask fromVmeStatusWord(unsigned int word);

    bool operator==(const ModuleEventMask &other) const
    {
        return vqslStatusWord() == other.vqslStatusWord();
    }
    bool operator!=(const ModuleEventMask &other) const { return !(*this == other); }
};

} // namespace varnhal

#endif // VARNVALUETYPES_H
