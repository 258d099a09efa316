#include "varnvaluetypes.h"

#include <QObject>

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

// ChannelStatus

unsigned int ChannelStatus::vqslStatusWord() const
{
    return bitIf(m_positive, 0) | bitIf(m_inputError, 2) | bitIf(m_on, 3) | bitIf(m_ramping, 4)
        | bitIf(m_emergency, 5) | bitIf(m_constantCurrent, 6) | bitIf(m_constantVoltage, 7)
        | bitIf(m_lowCurrentRange, 8) | bitIf(m_currentBounds, 10) | bitIf(m_voltageBounds, 11)
        | bitIf(m_externalInhibit, 12) | bitIf(m_currentTrip, 13) | bitIf(m_currentLimit, 14)
        | bitIf(m_voltageLimit, 15);
}

void ChannelStatus::setVqslStatusWord(unsigned int word)
{
    m_positive = bitSet(word, 0);
    m_inputError = bitSet(word, 2);
    m_on = bitSet(word, 3);
    m_ramping = bitSet(word, 4);
    m_emergency = bitSet(word, 5);
    m_constantCurrent = bitSet(word, 6);
    m_constantVoltage = bitSet(word, 7);
    m_lowCurrentRange = bitSet(word, 8);
    m_currentBounds = bitSet(word, 10);
    m_voltageBounds = bitSet(word, 11);
    m_externalInhibit = bitSet(word, 12);
    m_currentTrip = bitSet(word, 13);
    m_currentLimit = bitSet(word, 14);
    m_voltageLimit = bitSet(word, 15);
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
    m_on = bitSet(word, 7);
    m_ramping = bitSet(word, 11) || bitSet(word, 12);
    m_emergency = bitSet(word, 9);
    m_constantCurrent = bitSet(word, 13);
    m_constantVoltage = bitSet(word, 23);
    m_currentBounds = bitSet(word, 21);
    m_voltageBounds = bitSet(word, 4) || bitSet(word, 5);
    m_externalInhibit = bitSet(word, 6);
    m_currentTrip = bitSet(word, 2);
    m_currentLimit = bitSet(word, 20);
    m_voltageLimit = bitSet(word, 3);
    m_lowCurrentRange = bitSet(word, 22);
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
    case RunningStateError:
        break;
    }
    return QObject::tr("Error");
}

// ChannelControl

unsigned int ChannelControl::vqslControlWord() const
{
    // Current bounds sit below voltage bounds in the word.
    return bitIf(m_externalMeasurementOn, 1) | bitIf(m_rippleMeasurementOn, 2) | bitIf(m_on, 3)
        | bitIf(m_emergency, 5) | bitIf(m_asymmetricCurrentBounds, 10)
        | bitIf(m_asymmetricVoltageBounds, 11);
}

void ChannelControl::setVqslControlWord(unsigned int word)
{
    m_externalMeasurementOn = bitSet(word, 1);
    m_rippleMeasurementOn = bitSet(word, 2);
    m_on = bitSet(word, 3);
    m_emergency = bitSet(word, 5);
    m_asymmetricCurrentBounds = bitSet(word, 10);
    m_asymmetricVoltageBounds = bitSet(word, 11);
}

ChannelControl ChannelControl::fromVqslControlWord(unsigned int word)
{
    ChannelControl control;
    control.setVqslControlWord(word);
    return control;
}

void ChannelControl::setSnmpControlWord(unsigned int value)
{
    m_on = value == 1;
    m_emergency = value == 3;
    // 20 to 23 switch the two measurements; other codes leave them alone.
    if (value >= 20 && value <= 23) {
        const unsigned int measurements = value - 20;
        m_externalMeasurementOn = bitSet(measurements, 0);
        m_rippleMeasurementOn = bitSet(measurements, 1);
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
    return m_externalMeasurementOn == other.m_externalMeasurementOn
        && m_rippleMeasurementOn == other.m_rippleMeasurementOn && m_on == other.m_on
        && m_emergency == other.m_emergency
        && m_asymmetricVoltageBounds == other.m_asymmetricVoltageBounds
        && m_asymmetricCurrentBounds == other.m_asymmetricCurrentBounds;
}

// ChannelEventStatus and ChannelEventMask

unsigned int ChannelEventFlags::vqslStatusWord() const
{
    return bitIf(m_inputError, 2) | bitIf(m_onToOff, 3) | bitIf(m_endOfRamping, 4)
        | bitIf(m_emergency, 5) | bitIf(m_constantCurrent, 6) | bitIf(m_constantVoltage, 7)
        | bitIf(m_currentBounds, 10) | bitIf(m_voltageBounds, 11) | bitIf(m_externalInhibit, 12)
        | bitIf(m_currentTrip, 13) | bitIf(m_currentLimit, 14) | bitIf(m_voltageLimit, 15);
}

void ChannelEventFlags::setVqslStatusWord(unsigned int word)
{
    m_inputError = bitSet(word, 2);
    m_onToOff = bitSet(word, 3);
    m_endOfRamping = bitSet(word, 4);
    m_emergency = bitSet(word, 5);
    m_constantCurrent = bitSet(word, 6);
    m_constantVoltage = bitSet(word, 7);
    m_currentBounds = bitSet(word, 10);
    m_voltageBounds = bitSet(word, 11);
    m_externalInhibit = bitSet(word, 12);
    m_currentTrip = bitSet(word, 13);
    m_currentLimit = bitSet(word, 14);
    m_voltageLimit = bitSet(word, 15);
}

void ChannelEventStatus::reset(const ChannelEventStatus &events)
{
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
