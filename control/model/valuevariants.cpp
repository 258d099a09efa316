#include "valuevariants.h"

#include <QCoreApplication>

namespace {

constexpr bool bit(uint word, int n)
{
    return (word >> n) & 1u;
}

constexpr uint flag(bool value, int n)
{
    return value ? (1u << n) : 0u;
}

} // namespace

uint ChannelStatus::vqslStatusWord() const
{
    return flag(m_inputError, 2) | flag(m_on, 3) | flag(m_ramping, 4) | flag(m_emergency, 5)
        | flag(m_constantCurrent, 6) | flag(m_constantVoltage, 7) | flag(m_lowCurrentRange, 8)
        | flag(m_currentBounds, 10) | flag(m_voltageBounds, 11) | flag(m_externalInhibit, 12)
        | flag(m_currentTrip, 13) | flag(m_currentLimit, 14) | flag(m_voltageLimit, 15);
}

void ChannelStatus::setVqslStatusWord(uint word)
{
    m_inputError = bit(word, 2);
    m_on = bit(word, 3);
    m_ramping = bit(word, 4);
    m_emergency = bit(word, 5);
    m_constantCurrent = bit(word, 6);
    m_constantVoltage = bit(word, 7);
    m_lowCurrentRange = bit(word, 8);
    m_currentBounds = bit(word, 10);
    m_voltageBounds = bit(word, 11);
    m_externalInhibit = bit(word, 12);
    m_currentTrip = bit(word, 13);
    m_currentLimit = bit(word, 14);
    m_voltageLimit = bit(word, 15);
}

void ChannelStatus::setSnmpStatusWord(uint word)
{
    m_inputError = false;
    m_on = bit(word, 7);
    m_ramping = bit(word, 11) || bit(word, 12);
    m_emergency = bit(word, 9);
    m_constantCurrent = bit(word, 13);
    m_constantVoltage = bit(word, 23);
    m_currentBounds = bit(word, 21);
    m_voltageBounds = bit(word, 4) || bit(word, 5);
    m_externalInhibit = bit(word, 6);
    m_currentTrip = bit(word, 2);
    m_currentLimit = bit(word, 20);
    m_voltageLimit = bit(word, 3);
    m_lowCurrentRange = bit(word, 22);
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
        return QCoreApplication::translate("ChannelStatus", "HV Off");
    case RunningStateOn:
        return QCoreApplication::translate("ChannelStatus", "HV On");
    case RunningStateRamping:
        return QCoreApplication::translate("ChannelStatus", "Ramping");
    default:
        return QCoreApplication::translate("ChannelStatus", "Error");
    }
}

ChannelStatus ChannelStatus::fromVqslStatusWord(uint word)
{
    ChannelStatus status;
    status.setVqslStatusWord(word);
    return status;
}

ChannelStatus ChannelStatus::fromSnmpStatusWord(uint word)
{
    ChannelStatus status;
    status.setSnmpStatusWord(word);
    return status;
}

bool ModuleControl::operator==(const ModuleControl &other) const
{
    return vqslControlWord() == other.vqslControlWord();
}

uint ModuleControl::vqslControlWord() const
{
    return flag(m_specialMode, 0) | flag(m_recallSetValues, 1) | flag(m_stop, 2)
        | flag(m_actionOn, 3) | flag(m_clear, 6) | flag(m_interruptLevel0, 8)
        | flag(m_interruptLevel1, 9) | flag(m_interruptLevel2, 10) | flag(m_adjustment, 12)
        | flag(m_killEnable, 14) | flag(m_saveSetValues, 15)
        | flag(m_disableVoltageRampSpeedLimit, 16);
}

void ModuleControl::setVqslControlWord(uint word)
{
    m_specialMode = bit(word, 0);
    m_recallSetValues = bit(word, 1);
    m_stop = bit(word, 2);
    m_actionOn = bit(word, 3);
    m_clear = bit(word, 6);
    m_interruptLevel0 = bit(word, 8);
    m_interruptLevel1 = bit(word, 9);
    m_interruptLevel2 = bit(word, 10);
    m_adjustment = bit(word, 12);
    m_killEnable = bit(word, 14);
    m_saveSetValues = bit(word, 15);
    m_disableVoltageRampSpeedLimit = bit(word, 16);
}

ModuleControl ModuleControl::fromVqslControlWord(uint word)
{
    ModuleControl control;
    control.setVqslControlWord(word);
    return control;
}
