/*
 * Converts the status, control and event flags of a high-voltage channel to and from packed words.
 * The setters spread a word or code over the member flags, the const word methods pack them again,
 * and the static from functions run a setter on a new object. VQSL is handled both ways, SNMP is
 * only decoded here. The two number their status bits differently, so a word must go to the
 * decoder of its own protocol. The status flags are also reduced to one running state for display,
 * and event status and event mask share one pair of conversions.
 */
#include "varnvaluetypes.h"

#include <QObject>

namespace varnhal {

// ChannelStatus

unsigned int ChannelStatus::vqslStatusWord() const
{
    // Bits 1 and 9 carry no flag and stay 0. setVqslStatusWord reads the same positions, so a flag
    // moved here has to move there too. Positive, on and ramping together give 1 + 8 + 16 = 0x19.
    return bitOf(m_positive, 0) | bitOf(m_inputError, 2) | bitOf(m_on, 3) | bitOf(m_ramping, 4)
        | bitOf(m_emergency, 5) | bitOf(m_constantCurrent, 6) | bitOf(m_constantVoltage, 7)
        | bitOf(m_lowCurrentRange, 8) | bitOf(m_currentBounds, 10) | bitOf(m_voltageBounds, 11)
        | bitOf(m_externalInhibit, 12) | bitOf(m_currentTrip, 13) | bitOf(m_currentLimit, 14)
        | bitOf(m_voltageLimit, 15);
}

void ChannelStatus::setVqslStatusWord(unsigned int word)
{
    m_positive = wordBit(word, 0);
    m_inputError = wordBit(word, 2);
    m_on = wordBit(word, 3);
    m_ramping = wordBit(word, 4);
    m_emergency = wordBit(word, 5);
    m_constantCurrent = wordBit(word, 6);
    m_constantVoltage = wordBit(word, 7);
    m_lowCurrentRange = wordBit(word, 8);
    m_currentBounds = wordBit(word, 10);
    m_voltageBounds = wordBit(word, 11);
    m_externalInhibit = wordBit(word, 12);
    m_currentTrip = wordBit(word, 13);
    m_currentLimit = wordBit(word, 14);
    m_voltageLimit = wordBit(word, 15);
    // The VQSL word has no bit for these three, so they are cleared rather than left with what a
    // reused object held before.
    m_killEnable = false;
    m_manual = false;
    m_hardwareOff = false;
}

ChannelStatus ChannelStatus::fromVqslStatusWord(unsigned int word)
{
    ChannelStatus status;
    status.setVqslStatusWord(word);
    return status;
}

void ChannelStatus::setSnmpStatusWord(unsigned int word)
{
    m_on = wordBit(word, 7);
    // Either of two SNMP bits is enough here, as for the voltage bounds below; which of them was
    // set is lost.
    m_ramping = wordBit(word, 11) || wordBit(word, 12);
    m_emergency = wordBit(word, 9);
    m_constantCurrent = wordBit(word, 13);
    m_constantVoltage = wordBit(word, 23);
    m_currentBounds = wordBit(word, 21);
    m_voltageBounds = wordBit(word, 4) || wordBit(word, 5);
    m_externalInhibit = wordBit(word, 6);
    m_currentTrip = wordBit(word, 2);
    m_currentLimit = wordBit(word, 20);
    m_voltageLimit = wordBit(word, 3);
    m_lowCurrentRange = wordBit(word, 22);
    // No SNMP bit is read for these five, so they end up false whatever the word holds. A false
    // m_positive after this decode means not reported, not negative.
    m_inputError = false;
    m_killEnable = false;
    m_positive = false;
    m_manual = false;
    m_hardwareOff = false;
}

ChannelStatus ChannelStatus::fromSnmpStatusWord(unsigned int word)
{
    ChannelStatus status;
    status.setSnmpStatusWord(word);
    return status;
}

RunningState ChannelStatus::runningState() const
{
    // The first match wins, so an error hides ramping and ramping hides on. The VQSL word 0x2018
    // has current trip, ramping and on set and gives RunningStateError, while 0x0018 gives
    // RunningStateRamping. Limit and bounds flags do not count as errors here.
    if (m_currentTrip || m_externalInhibit || m_emergency)
        return RunningStateError;
    if (m_ramping)
        return RunningStateRamping;
    if (m_on)
        return RunningStateOn;
    return RunningStateOff;
}

QString ChannelStatus::runningStateText(RunningState state)
{
    switch (state) {
    case RunningStateOff:
        return QObject::tr("HV Off");
    case RunningStateOn:
        return QObject::tr("HV On");
    case RunningStateRamping:
        return QObject::tr("Ramping");
    // Leaves the switch for the shared return, which also catches a value outside the enum.
    // Without a default label the compiler can warn about a state that is not listed.
    case RunningStateError:
        break;
    }
    return QObject::tr("Error");
}

// ChannelControl

unsigned int ChannelControl::vqslControlWord() const
{
    // Current bounds sit below voltage bounds in the word.
    return bitOf(m_externalMeasurementOn, 1) | bitOf(m_rippleMeasurementOn, 2) | bitOf(m_on, 3)
        | bitOf(m_emergency, 5) | bitOf(m_asymmetricCurrentBounds, 10)
        | bitOf(m_asymmetricVoltageBounds, 11);
}

void ChannelControl::setVqslControlWord(unsigned int word)
{
    m_externalMeasurementOn = wordBit(word, 1);
    m_rippleMeasurementOn = wordBit(word, 2);
    m_on = wordBit(word, 3);
    m_emergency = wordBit(word, 5);
    m_asymmetricCurrentBounds = wordBit(word, 10);
    m_asymmetricVoltageBounds = wordBit(word, 11);
}

ChannelControl ChannelControl::fromVqslControlWord(unsigned int word)
{
    ChannelControl control;
    control.setVqslControlWord(word);
    return control;
}

void ChannelControl::setSnmpControlWord(unsigned int value)
{
    // The value is a code, not a set of bits. Comparing it whole keeps 3 from also counting as 1;
    // codes other than these two clear both flags.
    m_on = value == 1;
    m_emergency = value == 3;
    // 20 to 23 switch the two measurements; other codes leave them alone.
    if (value >= 20 && value <= 23) {
        // The offset 0 to 3 is read as two bits: 22 gives 2, so external measurement goes off and
        // ripple measurement on.
        const unsigned int measurements = value - 20;
        m_externalMeasurementOn = wordBit(measurements, 0);
        m_rippleMeasurementOn = wordBit(measurements, 1);
    }
}

ChannelControl ChannelControl::fromSnmpControlWord(unsigned int value)
{
    ChannelControl control;
    control.setSnmpControlWord(value);
    return control;
}

bool ChannelControl::operator==(const ChannelControl &other) const
{
    // A flag added to the control word has to be added here as well, or two controls that differ
    // only in it compare equal.
    return m_externalMeasurementOn == other.m_externalMeasurementOn
        && m_rippleMeasurementOn == other.m_rippleMeasurementOn && m_on == other.m_on
        && m_emergency == other.m_emergency
        && m_asymmetricVoltageBounds == other.m_asymmetricVoltageBounds
        && m_asymmetricCurrentBounds == other.m_asymmetricCurrentBounds;
}

// ChannelEventStatus and ChannelEventMask

unsigned int ChannelEventFlags::vqslStatusWord() const
{
    // The positions follow the channel status word, but bit 3 reports the change from on to off
    // and bit 4 the end of ramping, not the states themselves.
    return bitOf(m_inputError, 2) | bitOf(m_onToOff, 3) | bitOf(m_endOfRamping, 4)
        | bitOf(m_emergency, 5) | bitOf(m_constantCurrent, 6) | bitOf(m_constantVoltage, 7)
        | bitOf(m_currentBounds, 10) | bitOf(m_voltageBounds, 11) | bitOf(m_externalInhibit, 12)
        | bitOf(m_currentTrip, 13) | bitOf(m_currentLimit, 14) | bitOf(m_voltageLimit, 15);
}

void ChannelEventFlags::setVqslStatusWord(unsigned int word)
{
    m_inputError = wordBit(word, 2);
    m_onToOff = wordBit(word, 3);
    m_endOfRamping = wordBit(word, 4);
    m_emergency = wordBit(word, 5);
    m_constantCurrent = wordBit(word, 6);
    m_constantVoltage = wordBit(word, 7);
    m_currentBounds = wordBit(word, 10);
    m_voltageBounds = wordBit(word, 11);
    m_externalInhibit = wordBit(word, 12);
    m_currentTrip = wordBit(word, 13);
    m_currentLimit = wordBit(word, 14);
    m_voltageLimit = wordBit(word, 15);
}

void ChannelEventStatus::reset(const ChannelEventStatus &events)
{
    // Clears the flags that are set in events and keeps the others, by way of the packed word:
    // 0x2008 reset with 0x2000 leaves 0x0008. This works only for flags that both word methods
    // handle.
    setVqslStatusWord(vqslStatusWord() & ~events.vqslStatusWord());
}

ChannelEventStatus ChannelEventStatus::fromVqslStatusWord(unsigned int word)
{
    ChannelEventStatus events;
    events.setVqslStatusWord(word);
    return events;
}

ChannelEventMask ChannelEventMask::fromVqslStatusWord(unsigned int word)
{
    ChannelEventMask mask;
    mask.setVqslStatusWord(word);
    return mask;
}

} // namespace varnhal
