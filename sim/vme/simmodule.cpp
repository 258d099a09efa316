/*
 * Simulates one high-voltage module as an array of 16-bit words: bus reads return the stored word,
 * while bus writes pass through filters, land in the array and then set off side effects. A 32-bit
 * register is two words, high word first, and its side effects wait for the low word. Outputs ramp
 * and the stop delay runs down in tick(), and updateStatus() derives the status words from the
 * control, set and measured values. In special mode part of the window becomes a line buffer that
 * feeds S-records into a simulated flash. journaledWrite() wraps write() and reports the registers
 * it changed.
 */
#include "simmodule.h"

#include "simjournal.h"

#include <cmath>
#include <cstring>

namespace {

// A stop takes effect when the countdown drops below zero, not at zero: three ticks of 100 ms
// leave it at 0 and the fourth completes the stop.
constexpr int StopDelayMs = 300;
constexpr quint32 VendorWord = 0x7661726E; // "varn"

// Module status (VME word): the good flags a healthy module reports.
constexpr quint32 StatusGoodBits = (1u << 8) | (1u << 10) | (1u << 12) | (1u << 13) | (1u << 14);
constexpr quint32 StatusStop = 1u << 2;
// Status bits do not mirror the control bits: special mode is bit 6 here but bit 0 in the control
// word, and kill enable is bit 15 against 14. The words cannot be copied into one another.
constexpr quint32 StatusSpecial = 1u << 6;
constexpr quint32 StatusNoRamp = 1u << 9;
constexpr quint32 StatusKillEnable = 1u << 15;

// Module control (VQSL word).
constexpr quint32 ControlSpecial = 1u << 0;
constexpr quint32 ControlStop = 1u << 2;
constexpr quint32 ControlClear = 1u << 6;
constexpr quint32 ControlKillEnable = 1u << 14;
constexpr quint32 ControlSave = 1u << 15;

// Channel control and status (VQSL words).
constexpr quint32 ChannelOn = 1u << 3;
constexpr quint32 ChannelRamping = 1u << 4;
constexpr quint32 ChannelEmergency = 1u << 5;
constexpr quint32 ChannelConstantVoltage = 1u << 7;
// Bit 3 once more, but in the channel event status word, where trip() sets it for a channel that
// was on.
constexpr quint32 ChannelOnToOff = 1u << 3;
constexpr quint32 ChannelCurrentTrip = 1u << 13;

// Copies the bytes with memcpy because reading a float through an integer pointer would be
// undefined behaviour.
quint32 floatBits(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bitsFloat(quint32 bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Returns -1 for a character that is not a hex digit, so callers must test both digits before
// combining them.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// The channel count is clamped to the range 0 to maxChannels. The array has one entry per two
// bytes of window, 512 for class 20 and 1024 for class 29, and starts at zero, which leaves the
// channels off.
SimModule::SimModule(int deviceClass, quint16 base, int channels)
    : m_layout(simLayout(deviceClass))
    , m_base(base)
    , m_channels(qBound(0, channels, simLayout(deviceClass).maxChannels))
    , m_regs(int(simLayout(deviceClass).window / 2), 0)
    , m_programmedBase(base)
{
    const SimLayout &l = m_layout;
    // Class 20 reports its channels as a bit mask and class 29 as a count: twelve channels read as
    // 0xFFF in the first and as 12 in the second.
    const quint32 channelWord =
        l.deviceClass == 20 ? ((1u << m_channels) - 1) : quint32(m_channels);
    setU32(60, (channelWord << 16) | quint32(l.deviceClass));
    setU32(92, VendorWord);
    // Derived from the base so that modules of one class in separate windows get different
    // numbers: class 20 at 0x4000 gives 710000 + 16 = 710016.
    setU32(l.serialNumber, (l.wide ? 720000u : 710000u) + (base >> 10));
    setU32(l.firmwareRelease, 0x01000205); // "10.25"
    if (l.decoderRelease >= 0)
        setU32(quint32(l.decoderRelease), 0x00010003);
    setReal(l.voltageRamp, 10.0f);
    setReal(l.currentRamp, 50.0f);
    setReal(l.voltageLimit, 100.0f);
    setReal(l.currentLimit, 100.0f);
    setReal(l.supplyP5, 5.01f);
    setReal(l.supplyP12, 12.02f);
    setReal(l.supplyN12, -11.98f);
    setReal(l.temperature, 31.5f);
    // The base-address registers are 16 bits in both layouts.
    m_regs[int(l.newBase / 2)] = base;
    m_regs[int(l.baseReadBack / 2)] = base;

    const float nominalVoltage = l.deviceClass == 20 ? 3000.0f : 6000.0f;
    const float nominalCurrent = l.deviceClass == 20 ? 0.003f : 0.001f;
    for (int ch = 0; ch < m_channels; ++ch) {
        const quint32 b = block(ch);
        setReal(b + l.chVoltageNominal, nominalVoltage);
        setReal(b + l.chCurrentNominal, nominalCurrent);
        setReal(b + l.chVoltageMax, nominalVoltage);
        setReal(b + l.chCurrentMax, nominalCurrent);
        setReal(b + l.chCurrentSet, nominalCurrent);
        setReal(l.hardwareNominal + 8 * quint32(ch), nominalVoltage);
        setReal(l.hardwareNominal + 8 * quint32(ch) + 4, nominalCurrent);
    }
    updateStatus();
}

// The sum is done in 32 bits, so a window that ends at the top of the space does not wrap: 0xFC00
// + 0x400 is 0x10000, not 0. A vanished module answers no address.
bool SimModule::contains(quint32 address) const
{
    return !vanished && address >= m_base && address < quint32(m_base) + m_layout.window;
}

// An odd offset falls back to its even word, and an offset past the window reads as 0.
quint16 SimModule::peek(quint32 offset) const
{
    const int index = int(offset / 2);
    return index < m_regs.size() ? m_regs[index] : 0;
}

// Stores without the read-only checks and side effects of write(), which is how the simulation
// updates registers the bus cannot change. Offsets past the window are dropped.
void SimModule::poke(quint32 offset, quint16 value)
{
    const int index = int(offset / 2);
    if (index < m_regs.size())
        m_regs[index] = value;
}

// Reading changes nothing, so event bits stay set until they are cleared by a write.
quint16 SimModule::read(quint32 offset) const
{
    return peek(offset);
}

quint32 SimModule::u32(quint32 offset) const
{
    return (quint32(peek(offset)) << 16) | peek(offset + 2);
}

void SimModule::setU32(quint32 offset, quint32 value)
{
    poke(offset, quint16(value >> 16));
    poke(offset + 2, quint16(value));
}

float SimModule::real(quint32 offset) const
{
    return bitsFloat(u32(offset));
}

void SimModule::setReal(quint32 offset, float value)
{
    setU32(offset, floatBits(value));
}

// Reads a register whose width depends on the class. Floats, group registers and other values that
// are 32 bits in both classes must go through u32() or real() instead.
quint32 SimModule::reg(quint32 offset) const
{
    return m_layout.wide ? u32(offset) : peek(offset);
}

void SimModule::setReg(quint32 offset, quint32 value)
{
    if (m_layout.wide)
        setU32(offset, value);
    else
        poke(offset, quint16(value));
}

// Gives the word whose write completes a register, which is where write() hangs the side effects.
// The class 29 control register at 12 acts on the write to 14, when both halves are stored.
quint32 SimModule::lastWord(quint32 offset) const
{
    return m_layout.wide ? offset + 2 : offset;
}

quint32 SimModule::block(int channel) const
{
    return m_layout.blockStart + m_layout.blockSize * quint32(channel);
}

// The order of the steps matters: the line buffer comes first because it covers the channel
// blocks, then read-only words are dropped and event words cleared, and what is left is stored and
// acted on. The early returns skip the side effects and updateStatus().
void SimModule::write(quint32 offset, quint16 value)
{
    const SimLayout &l = m_layout;
    offset &= ~1u;
    if (offset >= m_layout.window)
        return;

    // In special mode the first channel blocks hold the firmware line buffer.
    if (m_special && offset >= l.lineStart && offset < l.lineEnd) {
        lineWordWritten(offset, value);
        return;
    }
    // Identification and hardware nominal values are read-only; in class 29 the
    // flex-group window lies on the nominal values and is read-only with them.
    if (offset >= 60 && offset < 64)
        return;
    if (offset >= 92 && offset < 96)
        return;
    // Uses the layout's maximum rather than the fitted channels, so the slots of missing channels
    // are read-only too. For class 20 the range is 832 to 832 + 8 * 12 = 928, where the
    // base-address registers begin.
    const quint32 nominalEnd = l.hardwareNominal + 8 * quint32(l.maxChannels);
    if (offset >= l.hardwareNominal && offset < nominalEnd)
        return;
    if (offset == l.baseReadBack)
        return;

    // Registers whose set bits clear what is set (event status words).
    auto clearsOnOne = [&](quint32 reg, bool wide) {
        return offset == reg || (wide && offset == reg + 2);
    };
    // The group status is 32 bits wide in both classes, hence the fixed true.
    if (clearsOnOne(l.eventStatus, l.wide) || clearsOnOne(l.eventChannelStatus, l.wide)
        || clearsOnOne(l.eventGroupStatus, true)) {
        // Only the bits written as one are cleared: 0x2028 with 0x0020 written becomes 0x2008.
        // Each half of a 32-bit register is handled by its own write.
        poke(offset, peek(offset) & quint16(~value));
        return;
    }
    for (int ch = 0; ch < m_channels; ++ch) {
        if (clearsOnOne(block(ch) + l.chEventStatus, l.wide)) {
            poke(offset, peek(offset) & quint16(~value));
            return;
        }
    }

    // Stored before the side effects run, since they read the value back from the registers.
    poke(offset, value);

    if (offset == lastWord(l.control)) {
        controlWritten();
    } else if (offset == lastWord(l.specialCommand)) {
        specialCommand(reg(l.specialCommand));
    } else if (offset == l.newBaseComplement) {
        // A new base counts only when its complement follows it, for example 0x4000 and then
        // 0xBFFF. The cast is needed because ~ works on an int. The module keeps answering at its
        // old base until restart().
        const quint16 wanted = peek(l.newBase);
        if (!baseNeverTaken && value == quint16(~wanted)) {
            m_programmedBase = wanted;
            m_regs[int(l.baseReadBack / 2)] = wanted;
        }
    } else if (offset == l.allVoltageSet + 2) {
        // Copies the raw 32 bits to the fitted channels once the low word is in, so the high word
        // must have been written before it.
        for (int ch = 0; ch < m_channels; ++ch)
            setU32(block(ch) + l.chVoltageSet, u32(l.allVoltageSet));
    } else if (offset == l.allCurrentSet + 2) {
        for (int ch = 0; ch < m_channels; ++ch)
            setU32(block(ch) + l.chCurrentSet, u32(l.allCurrentSet));
    } else if (offset == l.allOn + 2 || offset == l.allEmergencyOff + 2) {
        // Both registers share this path: any non-zero 32-bit value sets the channel bit and zero
        // clears it. Writing 0 to the emergency register therefore releases the channels, and
        // those with their on bit still set ramp up again.
        const bool on = u32(offset - 2) != 0;
        const quint32 bit = offset == l.allOn + 2 ? ChannelOn : ChannelEmergency;
        for (int ch = 0; ch < m_channels; ++ch) {
            const quint32 c = block(ch) + l.chControl;
            setReg(c, on ? (reg(c) | bit) : (reg(c) & ~bit));
            channelControlWritten(ch);
        }
    } else {
        for (int ch = 0; ch < m_channels; ++ch) {
            if (offset == lastWord(block(ch) + l.chControl))
                channelControlWritten(ch);
        }
    }
    updateStatus();
}

// Acts on the control word just stored. Clear and save are one-shot bits and are removed before
// the word is put back, while stop and special remain as a request that tick() completes later.
void SimModule::controlWritten()
{
    const SimLayout &l = m_layout;
    quint32 control = reg(l.control);
    // Clears the module-level event words only; the channels keep their own event status, and with
    // it a trip shown in their status.
    if (control & ControlClear) {
        setReg(l.eventStatus, 0);
        setReg(l.eventChannelStatus, 0);
        setU32(l.eventGroupStatus, 0);
        control &= ~ControlClear;
    }
    // Saving the set values takes no time here; the bit reads back cleared.
    control &= ~ControlSave;
    setReg(l.control, control);

    if (control & ControlStop) {
        // Special mode needs the stop and special bits together. A countdown already running is
        // not restarted, and a stopped module starts a new one only to enter special mode.
        const bool wantsSpecial = (control & ControlSpecial) && !neverSpecial && !m_special;
        if ((!m_stopped || wantsSpecial) && m_stopDelayMs < 0)
            m_stopDelayMs = StopDelayMs;
    } else {
        // Dropping the stop bit takes effect at once: it cancels a running countdown and ends
        // special mode and any flash transfer.
        m_stopDelayMs = -1;
        m_stopped = false;
        m_special = false;
        m_flashMode = FlashMode::None;
    }
}

// Only emergency off needs work here. An ordinary on or off changes the target voltage, and tick()
// moves the output towards it.
void SimModule::channelControlWritten(int channel)
{
    const quint32 b = block(channel);
    const quint32 control = reg(b + m_layout.chControl);
    if (control & ChannelEmergency) {
        // Emergency off drops the output at once.
        setReal(b + m_layout.chVoltageMeasure, 0.0f);
        setReal(b + m_layout.chCurrentMeasure, 0.0f);
        // The event is recorded in the channel and summarised as the channel's bit in the module's
        // word, so channel 3 sets 0x8 there.
        setReg(b + m_layout.chEventStatus, reg(b + m_layout.chEventStatus) | ChannelEmergency);
        setReg(m_layout.eventChannelStatus, reg(m_layout.eventChannelStatus) | (1u << channel));
    }
}

// Advances the stop countdown, then moves each fitted channel one step towards its target. A
// channel that is off or in emergency has target 0.
void SimModule::tick(int milliseconds)
{
    const SimLayout &l = m_layout;
    if (m_stopDelayMs >= 0) {
        m_stopDelayMs -= milliseconds;
        if (m_stopDelayMs < 0) {
            m_stopped = true;
            // The special bit is read when the countdown ends, so a request that arrives during
            // the delay is still honoured without extending it.
            if ((reg(l.control) & ControlSpecial) && !neverSpecial)
                m_special = true;
        }
    }
    const float seconds = milliseconds / 1000.0f;
    const float rampPercent = real(l.voltageRamp);
    for (int ch = 0; ch < m_channels; ++ch) {
        const quint32 b = block(ch);
        const quint32 control = reg(b + l.chControl);
        const float nominal = real(b + l.chVoltageNominal);
        const bool on = (control & ChannelOn) && !(control & ChannelEmergency);
        const float target = on ? real(b + l.chVoltageSet) : 0.0f;
        float measured = real(b + l.chVoltageMeasure);
        // The ramp speed is percent of nominal per second: 10 % of 3000 V over 100 ms is 30 V. The
        // minimum of 1 V per tick lets a ramp finish even with a speed of zero.
        const float step = std::max(1.0f, std::fabs(rampPercent) * nominal / 100.0f * seconds);
        // Lands exactly on the target instead of overshooting. updateStatus() compares the two
        // floats for equality, so a near miss would leave the channel ramping forever.
        if (std::fabs(target - measured) <= step)
            measured = target;
        else
            measured += target > measured ? step : -step;
        setReal(b + l.chVoltageMeasure, measured);
        // The load draws 1 % of nominal current at full voltage: 0.00003 A for a class 20 channel
        // at 3000 V. The test avoids dividing by a zero nominal value.
        const float current =
            nominal > 0.0f ? measured / nominal * real(b + l.chCurrentNominal) * 0.01f : 0.0f;
        setReal(b + l.chCurrentMeasure, current);
    }
    updateStatus();
}

// Recomputes the status words from the other registers and the mode flags. Code that changes a
// control, set or measured value has to call it afterwards, or bus reads return an old status.
void SimModule::updateStatus()
{
    const SimLayout &l = m_layout;
    bool anyRamping = false;
    for (int ch = 0; ch < m_channels; ++ch) {
        const quint32 b = block(ch);
        const quint32 control = reg(b + l.chControl);
        const bool on = (control & ChannelOn) && !(control & ChannelEmergency);
        const float target = on ? real(b + l.chVoltageSet) : 0.0f;
        const bool ramping = real(b + l.chVoltageMeasure) != target;
        anyRamping = anyRamping || ramping;
        // Built from zero, so unlike in the module status below, a value written to this register
        // does not survive.
        quint32 status = 0;
        if (on)
            status |= ChannelOn;
        if (ramping)
            status |= ChannelRamping;
        if (control & ChannelEmergency)
            status |= ChannelEmergency;
        if (on && !ramping)
            status |= ChannelConstantVoltage;
        // A trip shows in the status while its event is set.
        if (reg(b + l.chEventStatus) & ChannelCurrentTrip)
            status |= ChannelCurrentTrip;
        setReg(b + l.chStatus, status);
    }
    // Bits the simulation does not drive keep what was put there.
    constexpr quint32 Driven =
        StatusGoodBits | StatusStop | StatusSpecial | StatusNoRamp | StatusKillEnable;
    quint32 status = (reg(l.status) & ~Driven) | StatusGoodBits;
    if (m_stopped)
        status |= StatusStop;
    if (m_special)
        status |= StatusSpecial;
    if (!anyRamping)
        status |= StatusNoRamp;
    if (reg(l.control) & ControlKillEnable)
        status |= StatusKillEnable;
    setReg(l.status, status);
}

// Comes back at the programmed base with the channels off and the outputs at zero. Set values,
// limits, event words and flash contents are kept. A new base that was never confirmed by its
// complement is overwritten here.
void SimModule::restart()
{
    const SimLayout &l = m_layout;
    m_base = m_programmedBase;
    m_regs[int(l.newBase / 2)] = m_base;
    m_regs[int(l.baseReadBack / 2)] = m_base;
    m_special = false;
    m_stopped = false;
    m_stopDelayMs = -1;
    m_flashMode = FlashMode::None;
    setReg(l.control, 0);
    setReg(l.specialStatus, 0);
    for (int ch = 0; ch < m_channels; ++ch) {
        const quint32 b = block(ch);
        setReg(b + l.chControl, 0);
        setReal(b + l.chVoltageMeasure, 0.0f);
        setReal(b + l.chCurrentMeasure, 0.0f);
    }
    updateStatus();
}

// Commands act only in special mode. Most set a new status word at the end, and codes without a
// case just report ready.
void SimModule::specialCommand(quint32 command)
{
    const SimLayout &l = m_layout;
    // The command register keeps what was written: that is its echo.
    if (!m_special)
        return;
    // Class 29 waits for a line once a transfer runs; class 20 stays ready and
    // takes its line when command 2 completes it.
    const quint16 waiting = l.wide ? StatusBusy : StatusReady;
    quint16 status = StatusReady;
    switch (command) {
    // Reports whether a transfer is running and discards a half-received line, without changing
    // the transfer mode.
    case 1:
        status = m_flashMode == FlashMode::None ? StatusReady : waiting;
        m_line.clear();
        break;
    case 2:
        // Class 29 lines are processed as their words arrive, so this command leaves its status
        // alone.
        if (l.wide)
            return;
        status = processLine(m_line);
        m_line.clear();
        break;
    case 3:
        // Starting to burn empties the flash, and bytes not written afterwards read as 0xFF.
        // Compare leaves the contents in place to check against.
        m_flashMode = FlashMode::Burn;
        m_flash.clear();
        m_line.clear();
        status = waiting;
        break;
    case 4:
    case 5:
        m_flashMode = FlashMode::Compare;
        m_line.clear();
        status = waiting;
        break;
    case 7:
        // Leaves special mode but not the stop, so asking for special mode again takes another
        // full delay.
        m_special = false;
        m_flashMode = FlashMode::None;
        setReg(l.control, reg(l.control) & ~ControlSpecial);
        break;
    case 9:
        setReg(l.specialStatus, StatusReady);
        restart();
        setReg(l.specialCommand, 9);
        return;
    default:
        break;
    }
    setReg(l.specialStatus, status);
}

// Collects the line two characters per word, high byte first; a write to the first word starts a
// new line. Class 20 only gathers here and processes on command 2, while class 29 also checks for
// a complete line after each low word.
void SimModule::lineWordWritten(quint32 offset, quint16 value)
{
    const SimLayout &l = m_layout;
    const int index = int(offset - l.lineStart);
    if (index == 0)
        m_line.clear();
    if (m_line.size() < index + 2)
        m_line.resize(index + 2);
    m_line[index] = char(value >> 8);
    m_line[index + 1] = char(value & 0xFF);
    if (!l.wide || index % 4 != 2)
        return;
    // Class 29: the record's byte count says when the line is complete.
    if (m_line.size() < 4 || m_line[0] != 'S')
        return;
    const int high = hexValue(m_line[2]);
    const int low = hexValue(m_line[3]);
    // Without a readable count the end of the line is unknown, so it is handed over now and ends
    // in a checksum error.
    if (high < 0 || low < 0) {
        setReg(l.specialStatus, processLine(m_line));
        m_line.clear();
        return;
    }
    // Four characters hold the type and count, and each counted byte takes two more. A count of
    // 0x13 needs 4 + 2 * 19 = 42, but 32-bit writes fill the buffer to 44, so left() trims the
    // padding.
    const int needed = 4 + 2 * (high * 16 + low);
    if (m_line.size() >= needed) {
        setReg(l.specialStatus, processLine(m_line.left(needed)));
        m_line.clear();
    }
}

// Checks one S-record and then burns or compares its data. The checksum is verified before the
// flash is touched, so a damaged line changes nothing.
quint16 SimModule::processLine(const QByteArray &raw)
{
    // Each injected fault uses up one line, whatever it contains.
    if (checksumFaults > 0) {
        --checksumFaults;
        return StatusChecksumError;
    }
    QByteArray line = raw;
    while (line.endsWith('\0'))
        line.chop(1);
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9')
        return StatusChecksumError;
    const int countHigh = hexValue(line[2]);
    const int countLow = hexValue(line[3]);
    if (countHigh < 0 || countLow < 0)
        return StatusChecksumError;
    const int count = countHigh * 16 + countLow;
    // Rejecting a count below 1 also keeps bytes.last() from being called on an empty vector.
    if (line.size() < 4 + 2 * count || count < 1)
        return StatusChecksumError;
    QVector<quint8> bytes;
    int sum = count;
    for (int i = 0; i < count; ++i) {
        const int h = hexValue(line[4 + 2 * i]);
        const int lo = hexValue(line[5 + 2 * i]);
        if (h < 0 || lo < 0)
            return StatusChecksumError;
        bytes.append(quint8(h * 16 + lo));
        if (i < count - 1)
            sum += bytes.last();
    }
    // The last byte is the ones' complement of the low byte of the sum of count, address and data.
    // In S1040000AA51, 04 + 00 + 00 + AA is AE, and its complement is 51.
    if (quint8(~sum) != bytes.last())
        return StatusChecksumError;

    int addressBytes = 0;
    switch (line[1]) {
    case '1':
        addressBytes = 2;
        break;
    case '2':
        addressBytes = 3;
        break;
    case '3':
        addressBytes = 4;
        break;
    default:
        return StatusReady; // header, count or start records carry no data
    }
    // There must be room for the address and the checksum; a record with just these is valid and
    // carries no data.
    if (count < addressBytes + 1)
        return StatusChecksumError;
    quint32 address = 0;
    for (int i = 0; i < addressBytes; ++i)
        address = (address << 8) | bytes[i];
    for (int i = addressBytes; i < count - 1; ++i) {
        const quint32 at = address + quint32(i - addressBytes);
        // With no transfer running the line is checked but its data is dropped. Compare stops at
        // the first difference and treats bytes never burned as 0xFF.
        if (m_flashMode == FlashMode::Burn) {
            m_flash[at] = bytes[i];
        } else if (m_flashMode == FlashMode::Compare) {
            if (m_flash.value(at, 0xFF) != bytes[i])
                return StatusCompareError;
        }
    }
    return StatusReady;
}

QByteArray SimModule::flash(quint32 address, int count) const
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(m_flash.value(address + quint32(i), 0xFF)));
    return bytes;
}

// ---------------------------------------------------------------- write journal and faults

QVector<bool> SimModule::channelsOn() const
{
    // Uses the same rule as tick() and updateStatus(): emergency off overrides the on bit.
    QVector<bool> on;
    for (int ch = 0; ch < m_channels; ++ch) {
        const quint32 control = reg(block(ch) + m_layout.chControl);
        on.append((control & ChannelOn) && !(control & ChannelEmergency));
    }
    return on;
}

// Names the register that contains an offset, trying the channel blocks, the class 20 flex groups
// and the module registers in turn. An unlisted offset becomes a 2-byte entry of its own. The
// channel is -1 for module registers and the group number for flex groups.
SimModule::Register SimModule::registerAt(quint32 offset) const
{
    const SimLayout &l = m_layout;
    const int word = l.wide ? 4 : 2;
    Register r;
    const auto is = [&](quint32 start, int bytes) {
        return offset >= start && offset < start + quint32(bytes);
    };
    // Always returns true so that it can fill in the result inside the conditions below.
    const auto found = [&](int channel, const char *item, quint32 start, int bytes, bool real) {
        r = Register {channel, item, start, bytes, real};
        return true;
    };
    for (int ch = 0; ch < m_channels; ++ch) {
        const quint32 b = block(ch);
        if (offset < b || offset >= b + l.blockSize)
            continue;
        const struct
        {
            quint32 at;
            const char *item;
            int bytes;
            bool real;
        } items[] = {{l.chControl, "Control", word, false},
            {l.chEventStatus, "EventStatus", word, false},
            {l.chEventMask, "EventMask", word, false}, {l.chVoltageSet, "VoltageSet", 4, true},
            {l.chCurrentSet, "CurrentSet", 4, true}, {l.chVoltageMax, "VoltageBound", 4, true},
            {l.chCurrentMax, "CurrentBound", 4, true},
            {l.chVoltageNominal, "VoltageNominal", 4, true},
            {l.chCurrentNominal, "CurrentNominal", 4, true},
            {l.chVoltageMin, "VoltageBoundMin", 4, true},
            {l.chCurrentMin, "CurrentBoundMin", 4, true}};
        for (const auto &item : items) {
            if (is(b + item.at, item.bytes)
                && found(ch, item.item, b + item.at, item.bytes, item.real))
                return r;
        }
        found(ch, "ChannelRegister", offset, 2, false);
        return r;
    }
    // Flex groups carry the delayed trips: class 20 has a 16-bit member and type word each.
    if (!l.wide && offset >= l.flexStart && offset < l.flexStart + 32 * l.flexStride) {
        // Offset 710 is 6 bytes past 704: group 6 / 4 = 1 with remainder 2, so it is that group's
        // type word.
        const quint32 group = (offset - l.flexStart) / l.flexStride;
        const bool type = (offset - l.flexStart) % l.flexStride >= 2;
        found(int(group), type ? "GroupType" : "GroupMembers",
            l.flexStart + group * l.flexStride + (type ? 2 : 0), 2, false);
        return r;
    }
    const struct
    {
        quint32 at;
        const char *item;
        int bytes;
        bool real;
    } items[] = {{l.control, "ModuleControl", word, false},
        {l.eventStatus, "ModuleEventStatus", word, false},
        {l.eventMask, "ModuleEventMask", word, false},
        {l.eventChannelStatus, "EventChannelStatus", word, false},
        {l.eventChannelMask, "EventChannelMask", word, false},
        {l.eventGroupStatus, "EventGroupStatus", 4, false},
        {l.eventGroupMask, "EventGroupMask", 4, false}, {l.voltageRamp, "VoltageRamp", 4, true},
        {l.currentRamp, "CurrentRamp", 4, true}, {l.allVoltageSet, "AllVoltageSet", 4, true},
        {l.allCurrentSet, "AllCurrentSet", 4, true}, {l.allOn, "AllOn", 4, false},
        {l.allEmergencyOff, "AllEmergencyOff", 4, false},
        {l.specialCommand, "SpecialCommand", word, false}, {l.newBase, "NewBase", 2, false},
        {l.newBaseComplement, "NewBaseComplement", 2, false}};
    for (const auto &item : items) {
        if (is(item.at, item.bytes) && found(-1, item.item, item.at, item.bytes, item.real))
            return r;
    }
    found(-1, "Register" + QByteArray::number(offset, 16), offset, 2, false);
    return r;
}

QByteArray SimModule::journalModule() const
{
    return QByteArray::number(m_base, 16);
}

// Logs what the register holds now, not the word that was written; for event words that is what
// remained after clearing.
void SimModule::journalRegister(const Register &r, const QByteArray &flags)
{
    if (!m_journal)
        return;
    const quint32 bits = r.bytes == 4 ? u32(r.start) : peek(r.start);
    const std::string value =
        r.isFloat ? SimJournal::number(double(bitsFloat(bits))) : std::to_string(bits);
    m_journal->write(
        journalModule().toStdString(), r.channel, r.item.toStdString(), value, flags.toStdString());
}

// Logs a 32-bit register whose high word was written without the low word following. The value
// combines the new high word with the old low one.
void SimModule::flushPartial()
{
    if (m_pendingHigh < 0)
        return;
    const Register r = registerAt(quint32(m_pendingHigh));
    m_pendingHigh = -1;
    journalRegister(r, "partial");
}

// Joins the two halves of a 32-bit register into one journal entry. The high word is only
// remembered, and its low word must be the next write through here for the pair to count as
// complete.
void SimModule::journaledWrite(quint32 offset, quint16 value)
{
    offset &= ~1u;
    const QVector<bool> before = channelsOn();
    const Register r = registerAt(offset);
    // Has to run before the write, so that the entry shows the registers as they were before this
    // access changes them.
    if (m_pendingHigh >= 0 && !(r.bytes == 4 && offset == r.start + 2 && m_pendingHigh == r.start))
        flushPartial();
    write(offset, value);
    const QVector<bool> after = channelsOn();
    // A channel switched on or off by this write, or by the rest of a 32-bit pair.
    const auto flagsOf = [&](int ch) -> QByteArray {
        if (ch < 0 || ch >= before.size() || before[ch] == after[ch])
            return QByteArray();
        return after[ch] ? "on" : "off";
    };
    if (r.bytes == 4 && offset == r.start) {
        m_pendingHigh = r.start;
    } else {
        // A low word that arrives without its high word is logged as partial too.
        const bool completes = r.bytes == 4 && m_pendingHigh == r.start;
        m_pendingHigh = -1;
        journalRegister(r, r.bytes == 4 && !completes ? QByteArray("partial") : flagsOf(r.channel));
    }
    // Channels that a module register switched (all on, all emergency off) get an entry each.
    for (int ch = 0; ch < before.size(); ++ch) {
        // The addressed channel is skipped because its own entry already carries the flag.
        // Channels switched off by a restart command are caught here as well.
        if (ch == r.channel || before[ch] == after[ch] || !m_journal)
            continue;
        const quint32 c = block(ch) + m_layout.chControl;
        m_journal->write(journalModule().toStdString(), ch, "Control", std::to_string(reg(c)),
            flagsOf(ch).toStdString());
    }
}

// Simulates a current trip: the on bit goes and the events are set, while the measured voltage is
// left for tick() to ramp down. Returns false for a channel that is not fitted.
bool SimModule::trip(int channel)
{
    if (channel < 0 || channel >= m_channels)
        return false;
    const SimLayout &l = m_layout;
    const quint32 b = block(channel);
    const quint32 control = reg(b + l.chControl);
    setReg(b + l.chControl, control & ~ChannelOn);
    // Uses the control word read before the on bit was cleared, so on-to-off is recorded only for
    // a channel that really was on.
    setReg(b + l.chEventStatus,
        reg(b + l.chEventStatus) | ChannelCurrentTrip
            | ((control & ChannelOn) ? ChannelOnToOff : 0));
    setReg(l.eventChannelStatus, reg(l.eventChannelStatus) | (1u << channel));
    updateStatus();
    if (m_journal)
        m_journal->event(journalModule().toStdString(), channel, "Trip", "1");
    return true;
}

// Changes a channel value from outside the bus path and journals it as an event rather than a
// write. An unknown item or channel returns false and changes nothing.
bool SimModule::otherWrite(int channel, const QByteArray &item, float value)
{
    if (channel < 0 || channel >= m_channels)
        return false;
    const quint32 b = block(channel);
    quint32 at = 0;
    if (item == "VoltageSet")
        at = m_layout.chVoltageSet;
    else if (item == "CurrentSet")
        at = m_layout.chCurrentSet;
    else if (item == "VoltageBound")
        at = m_layout.chVoltageMax;
    else if (item == "CurrentBound")
        at = m_layout.chCurrentMax;
    else
        return false;
    setReal(b + at, value);
    // A new set voltage on a channel that is on makes it ramp, and the status should show that
    // before the next tick.
    updateStatus();
    if (m_journal)
        m_journal->event(journalModule().toStdString(), channel, item.toStdString(),
            SimJournal::number(double(value)));
    return true;
}
