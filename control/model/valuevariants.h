/*
 * Provides the value types for channels and modules, some taken over by name from the shared types
 * and two defined here as plain sets of flags. A channel status word goes in through a word setter
 * or a static function, is held as separate bools, and is then asked flag by flag or summed up as
 * one running state. Module control works the same way in both directions, from flags to word and
 * back.
 */
#ifndef VALUEVARIANTS_H
#define VALUEVARIANTS_H

#include "varnvaluetypes.h"

#include <QMetaType>
#include <QString>

// The main program uses the shared value types unchanged, except for the channel
// status (only the flags the program shows) and the module control (one more flag).
using varnhal::ChannelControl;
using varnhal::ChannelEventMask;
using varnhal::ChannelEventStatus;
using varnhal::ModuleEventMask;
using varnhal::ModuleEventStatus;
using varnhal::ModuleStatus;

// Coarse state of a channel, ordered by severity so that the highest state of a
// module's channels can be taken as the module's state.
enum RunningState : int {
    // The numbers carry the order: channels with states 1, 3 and 0 give a module state of 3. A new
    // state needs a number placed by severity and its own case in runningStateText(), which
    // otherwise calls it an error.
    RunningStateOff = 0,
    RunningStateOn = 1,
    RunningStateRamping = 2,
    RunningStateError = 3
};

// Channel status of the main program: the 13 flags that the VQSL channel status
// word and the SNMP output status word share.
class ChannelStatus
{
public:
    // A new object has all flags false, which packs to word 0 and reads as RunningStateOff.
    ChannelStatus() = default;

    // Assigning a fresh object also covers flags added later, as long as they have an initialiser.
    void reset() { *this = ChannelStatus(); }

    uint vqslStatusWord() const;
    // Both word setters overwrite all 13 flags, including those set one by one before. Their bit
    // numbers differ, so a word must go to the setter of its own kind.
    void setVqslStatusWord(uint word);
    void setSnmpStatusWord(uint word);

    // Worked out from the flags on each call, so it follows a setter at once.
    RunningState runningState() const;
    static QString runningStateText(RunningState state);

    static ChannelStatus fromVqslStatusWord(uint word);
    static ChannelStatus fromSnmpStatusWord(uint word);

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

    // Each setter changes its own flag and no other: after setOn(false), a ramping flag that is
    // still set makes runningState() return RunningStateRamping.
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

private:
    // The default constructor and reset() rely on these initialisers; without one, a flag would
    // start with an undefined value.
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
};

// Module control of the main program: the shared flags plus the switch that lifts
// the voltage ramp speed limit, at bit 16 of the control word.
class ModuleControl
{
public:
    ModuleControl() = default;

    void reset() { *this = ModuleControl(); }

    // Compares through the packed word, and != is its negation, so both follow the same flags.
    bool operator==(const ModuleControl &other) const;
    bool operator!=(const ModuleControl &other) const { return !(*this == other); }

    uint vqslControlWord() const;
    // Needs more than 16 bits of the word: cut to 16 bits, it would always clear
    // disableVoltageRampSpeedLimit.
    void setVqslControlWord(uint word);
    static ModuleControl fromVqslControlWord(uint word);

    bool specialMode() const { return m_specialMode; }
    bool recallSetValues() const { return m_recallSetValues; }
    bool stop() const { return m_stop; }
    bool actionOn() const { return m_actionOn; }
    bool clear() const { return m_clear; }
    bool interruptLevel0() const { return m_interruptLevel0; }
    bool interruptLevel1() const { return m_interruptLevel1; }
    bool interruptLevel2() const { return m_interruptLevel2; }
    bool adjustment() const { return m_adjustment; }
    bool killEnable() const { return m_killEnable; }
    bool saveSetValues() const { return m_saveSetValues; }
    bool disableVoltageRampSpeedLimit() const { return m_disableVoltageRampSpeedLimit; }

    // The setters change this object alone; the matching word has to be fetched from
    // vqslControlWord() afterwards.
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
    void setDisableVoltageRampSpeedLimit(bool value) { m_disableVoltageRampSpeedLimit = value; }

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
    bool m_disableVoltageRampSpeedLimit = false;
};

// Lets QVariant hold both types. The macro needs the complete classes and must stand outside any
// namespace.
Q_DECLARE_METATYPE(ChannelStatus)
Q_DECLARE_METATYPE(ModuleControl)

#endif // VALUEVARIANTS_H
