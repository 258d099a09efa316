// Register layouts of the two simulated module kinds: offsets in bytes from the
// module's base address. Class 20 has 16-bit registers, class 29 32-bit ones
// (high word at the offset, low word at offset + 2).
#ifndef SIMLAYOUT_H
#define SIMLAYOUT_H

#include <QtGlobal>

struct SimLayout
{
    int deviceClass;
    quint32 window; // bytes of A16 space the module answers
    int maxChannels;
    bool wide; // 32-bit module registers
    quint32 status, control, eventStatus, eventMask, eventChannelStatus, eventChannelMask;
    quint32 eventGroupStatus, eventGroupMask;
    quint32 voltageRamp, currentRamp, voltageLimit, currentLimit;
    quint32 supplyP5, supplyP12, supplyN12, temperature, serialNumber, firmwareRelease;
    qint32 decoderRelease; // -1: none
    quint32 newBase, newBaseComplement, baseReadBack;
    quint32 specialStatus, specialCommand; // specialStatus/Command: u16 or u32 as 'wide'
    quint32 allVoltageSet, allCurrentSet, allEmergencyOff, allOn;
    quint32 blockStart, blockSize;
    // Offsets within a channel block.
    quint32 chStatus, chControl, chEventStatus, chEventMask, chVoltageSet, chCurrentSet;
    quint32 chVoltageMeasure, chCurrentMeasure, chVoltageMax, chCurrentMax;
    quint32 chVoltageNominal, chCurrentNominal, chVoltageMin, chCurrentMin;
    quint32 hardwareNominal; // voltage at +8*ch, current at +8*ch+4
    quint32 flexStart, flexStride;
    quint32 lineStart, lineEnd; // special-mode line buffer
};

const SimLayout &simLayout(int deviceClass); // 20 or 29
bool simClassKnown(int deviceClass);

#endif // SIMLAYOUT_H
