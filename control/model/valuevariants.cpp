/*
 * Converts channel status and module control between device words and separate flags, by fixed bit
 * numbers. Channel flags can be filled from either of two word layouts; the running state is then
 * worked out from the flags alone. Packing and unpacking a VQSL word must use the same bit
 * numbers, or a flag would change on its way through.
 */
#include "valuevariants.h"

#include <QCoreApplication>

using varnhal::bitOf;
using varnhal::wordBit;

// Bits 0, 1 and 9 and those above 15 have no flag here, so a word that is read and packed again
// loses them.
uint ChannelStatus::vqslStatusWord() const
{
    return bitOf(m_inputError, 2) | bitOf(m_on, 3) | bitOf(m_ramping, 4) | bitOf(m_emergency, 5)
        | bitOf(m_constantCurrent, 6) | bitOf(m_constantVoltage, 7) | bitOf(m_lowCurrentRange, 8)
        | bitOf(m_currentBounds, 10) | bitOf(m_voltageBounds, 11) | bitOf(m_externalInhibit, 12)
        | bitOf(m_currentTrip, 13) | bitOf(m_currentLimit, 14) | bitOf(m_voltageLimit, 15);
}

void ChannelStatus::setVqslStatusWord(uint word)
{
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
}

void ChannelStatus::setSnmpStatusWord(uint word)
{
    // No bit of this word is read for the input error; clearing it keeps a reused object from
    // showing the flag of an earlier word.
    m_inputError = false;
    m_on = wordBit(word, 7);
    // Either of two bits sets the flag, and which one it was is not kept: 0x880 (bits 7 and 11)
    // gives on and ramping.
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
}

RunningState ChannelStatus::runningState() const
{
    // The tests run from the most severe state down: VQSL word 0x2008 (bits 3 and 13) is on and
    // tripped, and gives Error, not On. Limit, bounds and input error flags have no influence.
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
    // Takes RunningStateError and any number outside the enum.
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
    // Each of the 12 flags has its own bit, so equal words mean equal flags; a new flag left out
    // of the word would be ignored here.
    return vqslControlWord() == other.vqslControlWord();
}

uint ModuleControl::vqslControlWord() const
{
    return bitOf(m_specialMode, 0) | bitOf(m_recallSetValues, 1) | bitOf(m_stop, 2)
        | bitOf(m_actionOn, 3) | bitOf(m_clear, 6) | bitOf(m_interruptLevel0, 8)
        | bitOf(m_interruptLevel1, 9) | bitOf(m_interruptLevel2, 10) | bitOf(m_adjustment, 12)
        | bitOf(m_killEnable, 14) | bitOf(m_saveSetValues, 15)
        | bitOf(m_disableVoltageRampSpeedLimit, 16);
}

void ModuleControl::setVqslControlWord(uint word)
{
    // Bits without a flag, such as 4, 5 and 7, are dropped, so the word packed later can differ
    // from the one read.
    m_specialMode = wordBit(word, 0);
    m_recallSetValues = wordBit(word, 1);
    m_stop = wordBit(word, 2);
    m_actionOn = wordBit(word, 3);
    m_clear = wordBit(word, 6);
    m_interruptLevel0 = wordBit(word, 8);
    m_interruptLevel1 = wordBit(word, 9);
    m_interruptLevel2 = wordBit(word, 10);
    m_adjustment = wordBit(word, 12);
    m_killEnable = wordBit(word, 14);
    m_saveSetValues = wordBit(word, 15);
    m_disableVoltageRampSpeedLimit = wordBit(word, 16);
}

ModuleControl ModuleControl::fromVqslControlWord(uint word)
{
    ModuleControl control;
    control.setVqslControlWord(word);
    return control;
}
