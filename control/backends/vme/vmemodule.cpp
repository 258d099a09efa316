/*
 * Drives a high-voltage module by reading and writing registers at offsets from its VME base
 * address. deviceClass() picks one of two register maps, and ready() and channelReady() guard the
 * accesses that need one. Reads run down to readU16(), which counts unanswered ones. Writes run
 * down to writeU16() or writeU32() and end in confirmWrite(), which checks the vendor word and
 * reports a doubtful write through commandRefused. Single control bits are changed by read, modify
 * and write, so a failed read stops the command. The helpers share m_layout, m_channelCount and
 * m_answering.
 */
#include "vmemodule.h"

#include "vmecontroller.h"

#include <QLoggingCategory>

#include <cstring>

// Warnings show by default, while the debug line of a failed read appears only when a logging rule
// turns this category up. The bridge source declares the same category and so shares the setting.
Q_LOGGING_CATEGORY(lcVme, "varn.vme", QtWarningMsg)

// Register map of one module layout; offsets in bytes from the base address.
struct VmeLayout
{
    // The two tables below fill these fields by position. A field added, removed or moved here
    // must be matched in both, or the offsets after it shift without a compiler error, as they are
    // nearly all plain int.
    int deviceClass;
    const char *firmwareName;
    int channels; // channel blocks in the layout
    // Decides the bus cycles for a word: 16 means one transfer, 32 means two halves at the offset
    // and at offset + 2.
    int width; // width of the module and channel words: 16 or 32
    int status, control, eventStatus, eventMask, eventChannelStatus, eventChannelMask;
    int eventGroupStatus, eventGroupMask; // always 32 bits
    int voltageRamp, currentRamp, voltageLimit, currentLimit; // floats
    int supplyP5, supplyP12, supplyN12, temperature; // floats
    int serialNumber, firmwareRelease; // 32 bits
    int ilkOutStatus; // first of six 16-bit registers; -1: none
    int restartTime, adcSamples, digitalFilter;
    int decoderRelease; // 32 bits; -1: none
    int newBase, newBaseComplement, baseReadBack; // 16 bits
    int specialStatus, specialCommand;
    int allVoltageSet, allCurrentSet, allEmergencyOff, allOn; // 32 bits
    // Channel n starts at blockStart + blockSize * n, and the ch offsets count from there. In
    // class 20, channel 3 starts at 96 + 3 * 48 = 240, so its voltage set value lies at 248.
    int blockStart, blockSize;
    int chStatus, chControl, chEventStatus, chEventMask;
    int chVoltageSet, chCurrentSet, chVoltageMeasure, chCurrentMeasure;
    int chVoltageMax, chCurrentMax, chVoltageNominal, chCurrentNominal;
    int chVoltageMin, chCurrentMin;
    int hardwareNominal; // voltage at +8 * channel, current at +4 beyond
    // Group n starts at flexStart + flexStride * n, with the member list in the first half of the
    // stride and the type in the second.
    int flexStart, flexStride;
    int lineEnd; // the firmware line buffer ends where the next register group starts
};

namespace {

constexpr uint VendorWord = 0x7661726E; // "varn"
// The class and vendor offsets stand outside VmeLayout because they are read while no layout is
// known yet.
constexpr int ClassWord = 60;
constexpr int VendorOffset = 92;
// In class 20 the groups fill 704 to 704 + 32 * 4 = 832 exactly, and the hardware nominal values
// begin there.
constexpr int FlexGroups = 32;
constexpr uint LineCompleteCommand = 2;

// Twelve blocks of 48 bytes from 96 end at 672, where the registers for all channels begin. Status
// and control words are 16 bits wide here, while set and measured values are still 32-bit floats.
const VmeLayout layout20 = {20, "M71T3", 12, 16, //
    0, 2, 4, 6, 8, 10, 12, 16, //
    20, 24, 28, 32, 36, 40, 44, 48, 52, 56, //
    64, 80, 88, 90, -1, //
    928, 930, 934, 944, 946, //
    672, 676, 688, 692, //
    96, 48, //
    0, 2, 4, 6, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, //
    832, 704, 4, 672};

// The 24 blocks of 64 bytes run from 256 to 1792, where both the hardware nominal values and flex
// group 0 start. The nominal values take 24 * 8 bytes, up to 1984, so groups 0 to 23 share their
// space and groups 24 to 31 lie behind them.
const VmeLayout layout29 = {29, "B46R8", 24, 32, //
    0, 12, 4, 8, 16, 20, 24, 28, //
    32, 36, 40, 44, 64, 68, 72, 76, 48, 52, //
    -1, 80, 84, 88, 124, //
    160, 162, 168, 172, 176, //
    208, 212, 224, 228, //
    256, 64, //
    0, 12, 4, 8, 16, 20, 24, 28, 32, 40, 48, 52, 36, 44, //
    1792, 1792, 8, 1792};

// Takes over the bit pattern and doesn't convert the number: 0x3F800000 becomes 1.0. Copying with
// memcpy avoids reading an integer through a float pointer, which the language leaves undefined.
float bitsToFloat(uint bits)
{
    float value;
    quint32 raw = bits;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// The way back: 1.0 gives 0x3F800000, which writeU32() sends as 0x3F80 and then 0x0000.
uint floatToBits(float value)
{
    quint32 raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

} // namespace

// No bus access happens here, so a module can be built before it is known to be present. With a
// null controller, reads count as failed and writes return false.
VmeModule::VmeModule(VmeController *controller, ushort baseAddress)
    : m_controller(controller)
    , m_baseAddress(baseAddress)
{ }

VmeModule::~VmeModule() = default;

// Layout detection and register access

int VmeModule::deviceClass()
{
    // The low half names the class and the high half describes the channels, as a bit pattern in
    // class 20 and as a number in class 29. So 0x0FFF0014 is class 20 with 12 channels and
    // 0x0018001D is class 29 with 24. A failed read gives 0, which matches neither class.
    const uint word = readU32(ClassWord);
    m_deviceClass = int(word & 0xFFFF);
    const uint high = word >> 16;
    if (m_deviceClass == 20 || m_deviceClass == 29) {
        m_layout = m_deviceClass == 20 ? &layout20 : &layout29;
        m_firmwareName = QString::fromLatin1(m_layout->firmwareName);
        // The count comes from the module; channels beyond the layout's blocks
        // would address other registers, so it is cut to the layout.
        const int reported = m_deviceClass == 20 ? qPopulationCount(quint16(high)) : int(high);
        if (reported > m_layout->channels) {
            qCWarning(lcVme, "Module at 0x%04x reports %d channels; its layout has %d.",
                m_baseAddress, reported, m_layout->channels);
        }
        m_channelCount = qMin(reported, m_layout->channels);
    } else {
        // Without a layout ready() refuses, so no register is reached through the offsets of a map
        // that no longer fits the module.
        m_layout = nullptr;
    }
    return m_deviceClass;
}

// Answers for the layout known on entry. If there is none, it runs the detection but still answers
// false, so the present call does nothing and a module found now is served from the next call on.
// switchSelected() relies on this. Once a layout is known, no bus cycle is spent here.
bool VmeModule::ready()
{
    if (m_layout && (m_deviceClass == 20 || m_deviceClass == 29))
        return true;
    deviceClass();
    return false;
}

// The order counts: the channel count is meaningful only together with a layout. As the count is
// cut to the layout's blocks, a channel accepted here keeps its registers inside the channel area.
bool VmeModule::channelReady(int channel)
{
    if (!ready())
        return false;
    return channel >= 0 && channel < m_channelCount;
}

// Gives 672 - 96 = 576 bytes for class 20 and 1792 - 256 = 1536 for class 29. Without a layout it
// is 0, so no line fits.
int VmeModule::lineBufferSize() const
{
    return m_layout ? m_layout->lineEnd - m_layout->blockStart : 0;
}

// A failed read returns 0, so a caller that must tell this from a stored 0 passes ok. ok speaks
// for the bus cycle alone: while m_answering is false it can be true although the read is counted
// as unanswered.
uint VmeModule::readU16(uint offset, bool *ok)
{
    // Presetting -1 without a controller sends that case down the same failure path. Codes of 0
    // and above count as success.
    int error = m_controller ? 0 : -1;
    const uint value = m_controller
        ? m_controller->read16(m_baseAddress + offset, VmeController::A16, &error) & 0xFFFF
        : 0;
    if (error < 0)
        qCDebug(lcVme, "Read of 0x%04x failed with code %d.", m_baseAddress + offset, error);
    // A failed read, or one from a module that has left the bus (its window reads as empty
    // bus), is not the module's value.
    if (error < 0 || !m_answering)
        ++m_unansweredModuleReads;
    if (ok)
        *ok = error >= 0;
    return error < 0 ? 0 : value;
}

// Changes m_answering only when the vendor word was really read. A failed read gives false but
// keeps the last known state, from which connected() sees whether a second try is worthwhile. On
// success an earlier text in reason is emptied.
bool VmeModule::vendorAnswers(QString *reason)
{
    bool ok = false;
    const uint vendor = readU32(VendorOffset, &ok);
    if (ok)
        m_answering = vendor == VendorWord;
    if (reason) {
        *reason = !ok      ? tr("its vendor word could not be read back")
            : !m_answering ? tr("the module does not answer")
                           : QString();
    }
    return ok && m_answering;
}

// Only the low 16 bits are sent and confirmed, so the 0xFFFFFFFF of the clear commands goes out as
// 0xFFFF. True means that the bus took the write and the vendor word was right afterwards; the
// register's content is not compared with the value.
bool VmeModule::writeU16(uint offset, uint value)
{
    if (!m_controller)
        return false;
    int error = 0;
    m_controller->write16(m_baseAddress + offset, VmeController::A16, value & 0xFFFF, &error);
    return confirmWrite(offset, value & 0xFFFF, WordKind::Bits16, error);
}

// The high half lies at the lower address: 0x0001 at offset and 0x86A0 at offset + 2 make
// 0x000186A0, or 100000. The halves come in two separate bus cycles.
uint VmeModule::readU32(uint offset, bool *ok)
{
    bool highOk = true;
    bool lowOk = true;
    const uint high = readU16(offset, &highOk);
    const uint low = readU16(offset + 2, &lowOk);
    if (ok)
        *ok = highOk && lowOk;
    // Half a value is no value.
    return highOk && lowOk ? (high << 16) | low : 0;
}

bool VmeModule::writeU32(uint offset, uint value, WordKind kind)
{
    if (!m_controller)
        return false;
    // The module takes the value when its low half arrives: both halves go out before
    // anything is checked, so a check that fails never leaves half a value behind.
    int highError = 0;
    int lowError = 0;
    m_controller->write16(m_baseAddress + offset, VmeController::A16, value >> 16, &highError);
    m_controller->write16(
        m_baseAddress + offset + 2, VmeController::A16, value & 0xFFFF, &lowError);
    // If both halves failed, the code of the first one is reported.
    return confirmWrite(offset, value, kind, highError < 0 ? highError : lowError);
}

QString VmeModule::wordText(uint value, WordKind kind)
{
    switch (kind) {
    case WordKind::Bits16:
        return QStringLiteral("0x%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0'));
    case WordKind::Bits32:
        return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
    case WordKind::Float:
        break;
    }
    // Nine significant digits are enough to tell any two float values apart, so the message shows
    // what the register holds and not a rounded neighbour.
    return QString::number(double(bitsToFloat(value)), 'g', 9);
}

bool VmeModule::confirmWrite(uint offset, uint value, WordKind kind, int error)
{
    // A module that has left the bus may take a write without a bus error; its vendor word,
    // read back at once, shows whether it is there.
    QString reason;
    // After a bus error the vendor word is not read, so m_answering keeps its earlier state and
    // decides below whether reading the register back makes sense.
    if (error >= 0 && vendorAnswers(&reason))
        return true;
    if (error < 0)
        reason = tr("bus error %1").arg(error);
    // An operator's value that may be lost on the way: say so, and what the register holds.
    QString holds = tr("the register could not be read back");
    // A module known to be gone reads as empty bus, and quoting that as the register's content
    // would mislead the operator.
    if (m_answering) {
        bool ok = false;
        const uint now = kind == WordKind::Bits16 ? readU16(offset, &ok) : readU32(offset, &ok);
        if (ok)
            holds = tr("the register now holds %1").arg(wordText(now, kind));
    }
    const QString text = tr("Module %1: the write of %2 to register 0x%3 was not confirmed (%4); "
                            "%5.")
                             .arg(address(), wordText(value, kind))
                             .arg(m_baseAddress + offset, 4, 16, QLatin1Char('0'))
                             .arg(reason, holds);
    qCWarning(lcVme).noquote() << text;
    emit commandRefused(text);
    return false;
}

float VmeModule::readFloat(uint offset)
{
    return bitsToFloat(readU32(offset));
}

void VmeModule::writeFloat(uint offset, float value)
{
    writeU32(offset, floatToBits(value), WordKind::Float);
}

// Carrying the width with the offset lets one getter serve both maps: for the module control word,
// class 20 takes one read at 2 and class 29 takes two halves at 12 and 14.
uint VmeModule::readReg(const Reg &reg, bool *ok)
{
    if (reg.width == 32)
        return readU32(uint(reg.offset), ok);
    return readU16(uint(reg.offset), ok);
}

void VmeModule::writeReg(const Reg &reg, uint value)
{
    if (reg.width == 32)
        writeU32(uint(reg.offset), value);
    else
        writeU16(uint(reg.offset), value);
}

// m_layout is used unchecked here and in the three channel helpers that follow, so channelReady()
// must have answered true before any of them is called.
uint VmeModule::channelRegister(int channel, const Reg &reg, bool *ok)
{
    const int block = m_layout->blockStart + m_layout->blockSize * channel;
    return readReg({block + reg.offset, reg.width}, ok);
}

void VmeModule::setChannelRegister(int channel, const Reg &reg, uint value)
{
    const int block = m_layout->blockStart + m_layout->blockSize * channel;
    writeReg({block + reg.offset, reg.width}, value);
}

float VmeModule::channelFloat(int channel, int offset)
{
    return readFloat(uint(m_layout->blockStart + m_layout->blockSize * channel + offset));
}

void VmeModule::setChannelFloat(int channel, int offset, float value)
{
    writeFloat(uint(m_layout->blockStart + m_layout->blockSize * channel + offset), value);
}

// Identity

bool VmeModule::connected()
{
    // One read that fails (a bus error, an answer lost on the way to the bridge) is not a
    // module gone: it is asked once more at once. A module that left the bus answers its
    // window with a wrong vendor word at the first read.
    if (vendorAnswers())
        return true;
    return m_answering && vendorAnswers();
}

bool VmeModule::channelAnswered(int channel)
{
    // Costs no bus cycle: a value read fails on its own read (a bus error), and a module
    // that left the bus shows in the vendor word that connected() reads for every module.
    return channelReady(channel) && m_answering;
}

bool VmeModule::channelConfirmedOff(int channel)
{
    // Only the module's own word counts: a failed read, or one from a module that left the
    // bus, reads as no on bit.
    if (!channelReady(channel) || !vendorAnswers())
        return false;
    bool ok = false;
    const uint word = channelRegister(channel, {m_layout->chControl, m_layout->width}, &ok);
    return ok && !ChannelControl::fromVqslControlWord(word).on();
}

QString VmeModule::alarmMessage()
{
    return QString();
}

int VmeModule::serialNumber()
{
    if (!ready())
        return 0;
    return int(readU32(uint(m_layout->serialNumber)));
}

QString VmeModule::firmwareRelease()
{
    const uint release = ready() ? readU32(uint(m_layout->firmwareRelease)) : 0;
    // The four bytes are shown as decimal numbers from high to low: 0x01020304 becomes 12.34. A
    // module without a layout shows 00.00.
    return QStringLiteral("%1%2.%3%4")
        .arg(release >> 24)
        .arg((release >> 16) & 0xFF)
        .arg((release >> 8) & 0xFF)
        .arg(release & 0xFF);
}

uint VmeModule::decoderRelease()
{
    // The map of class 20 marks this register with -1, which must not reach the address
    // calculation.
    if (!ready() || m_layout->decoderRelease < 0)
        return 0;
    return readU32(uint(m_layout->decoderRelease));
}

// Sets only the clear bit of the module control word; kill enable and the rest go back as they
// were read.
void VmeModule::doClear()
{
    changeControl(false, true, true);
}

QString VmeModule::address()
{
    return tr("VME BA 0x%1").arg(m_baseAddress, 4, 16, QLatin1Char('0'));
}

ushort VmeModule::baseAddress()
{
    return m_baseAddress;
}

// Changes the address of later bus cycles and sends nothing to the module. The layout stays in use
// until deviceClass() runs again, so that call belongs after a move to another module.
void VmeModule::setBaseAddress(ushort baseAddress)
{
    m_baseAddress = baseAddress;
}

// Supplies and temperatures

float VmeModule::temperature(int index)
{
    if (index != 0 || !ready())
        return 0.0f;
    return readFloat(uint(m_layout->temperature));
}

float VmeModule::supplyP5()
{
    return ready() ? readFloat(uint(m_layout->supplyP5)) : 0.0f;
}

// Neither map has a register for a 24 V supply, so this value and its nominal value are a fixed 0.
float VmeModule::supplyP24()
{
    return 0.0f;
}

float VmeModule::nominalP24()
{
    return 0.0f;
}

float VmeModule::supplyP12()
{
    return ready() ? readFloat(uint(m_layout->supplyP12)) : 0.0f;
}

float VmeModule::nominalP12()
{
    return 12.0f;
}

float VmeModule::supplyN12()
{
    return ready() ? readFloat(uint(m_layout->supplyN12)) : 0.0f;
}

float VmeModule::nominalN12()
{
    return -12.0f;
}

// Module settings and limits

uint VmeModule::adcSamplesPerSecond()
{
    return ready() ? readReg({m_layout->adcSamples, m_layout->width}) : 0;
}

void VmeModule::setAdcSamplesPerSecond(uint sps)
{
    if (ready())
        writeReg({m_layout->adcSamples, m_layout->width}, sps);
}

uint VmeModule::digitalFilter()
{
    return ready() ? readReg({m_layout->digitalFilter, m_layout->width}) : 0;
}

void VmeModule::setDigitalFilter(uint filter)
{
    if (ready())
        writeReg({m_layout->digitalFilter, m_layout->width}, filter);
}

float VmeModule::voltageLimit()
{
    return ready() ? readFloat(uint(m_layout->voltageLimit)) : 0.0f;
}

float VmeModule::currentLimit()
{
    return ready() ? readFloat(uint(m_layout->currentLimit)) : 0.0f;
}

// Module status, events, masks and control

ModuleStatus VmeModule::status()
{
    // A word of 0 is decoded both without a layout and after a failed read, so the result alone
    // doesn't show whether the module answered. The other status, mask and control getters behave
    // the same way.
    const uint word = ready() ? readReg({m_layout->status, m_layout->width}) : 0;
    return ModuleStatus::fromVmeStatusWord(word);
}

ModuleEventStatus VmeModule::eventStatus()
{
    const uint word = ready() ? readReg({m_layout->eventStatus, m_layout->width}) : 0;
    return ModuleEventStatus::fromVmeStatusWord(word);
}

void VmeModule::setEventStatus(uint status)
{
    if (ready())
        writeReg({m_layout->eventStatus, m_layout->width}, status);
}

// Event bits are cleared by writing ones to them, so every bit is set here. In the 16-bit map the
// upper half is cut off by writeU16().
void VmeModule::clearEventStatus()
{
    setEventStatus(0xFFFFFFFFu);
}

uint VmeModule::eventChannelStatus()
{
    return ready() ? readReg({m_layout->eventChannelStatus, m_layout->width}) : 0;
}

void VmeModule::clearEventChannelStatus()
{
    if (ready())
        writeReg({m_layout->eventChannelStatus, m_layout->width}, 0xFFFFFFFFu);
}

uint VmeModule::eventChannelMask()
{
    return ready() ? readReg({m_layout->eventChannelMask, m_layout->width}) : 0;
}

void VmeModule::setEventChannelMask(uint mask)
{
    if (ready())
        writeReg({m_layout->eventChannelMask, m_layout->width}, mask);
}

uint VmeModule::eventGroupStatus()
{
    return ready() ? readReg({m_layout->eventGroupStatus, 32}) : 0;
}

uint VmeModule::eventGroupMask()
{
    return ready() ? readReg({m_layout->eventGroupMask, 32}) : 0;
}

void VmeModule::setEventGroupMask(uint mask)
{
    if (ready())
        writeU32(uint(m_layout->eventGroupMask), mask);
}

void VmeModule::clearEventGroupStatus()
{
    if (ready())
        writeU32(uint(m_layout->eventGroupStatus), 0xFFFFFFFFu);
}

ModuleEventMask VmeModule::eventMask()
{
    const uint word = ready() ? readReg({m_layout->eventMask, m_layout->width}) : 0;
    return ModuleEventMask::fromVmeStatusWord(word);
}

void VmeModule::setEventMask(ModuleEventMask eventMask)
{
    if (ready())
        writeReg({m_layout->eventMask, m_layout->width}, eventMask.vmeStatusWord());
}

ModuleControl VmeModule::control()
{
    const uint word = ready() ? readReg({m_layout->control, m_layout->width}) : 0;
    return ModuleControl::fromVqslControlWord(word);
}

void VmeModule::setControl(ModuleControl control)
{
    if (ready())
        writeReg({m_layout->control, m_layout->width}, control.vqslControlWord());
}

// killEnable and clear choose which bits take the value, and the rest of the word goes back as
// read. A failed read returns 0, and a word built on that would reset the other control bits, so
// the change is refused instead.
void VmeModule::changeControl(bool killEnable, bool clear, bool value)
{
    if (!ready())
        return;
    bool ok = false;
    const Reg reg {m_layout->control, m_layout->width};
    ModuleControl control = ModuleControl::fromVqslControlWord(readReg(reg, &ok));
    if (!ok) {
        refuse(tr("the module control change"), tr("its control word could not be read"));
        return;
    }
    if (killEnable)
        control.setKillEnable(value);
    if (clear)
        control.setClear(value);
    writeReg(reg, control.vqslControlWord());
}

// Ramps and module switches

float VmeModule::voltageRampSpeed()
{
    return ready() ? readFloat(uint(m_layout->voltageRamp)) : 0.0f;
}

void VmeModule::setVoltageRampSpeed(float vramp)
{
    if (ready())
        writeFloat(uint(m_layout->voltageRamp), vramp);
}

float VmeModule::currentRampSpeed()
{
    return ready() ? readFloat(uint(m_layout->currentRamp)) : 0.0f;
}

void VmeModule::setCurrentRampSpeed(float iramp)
{
    if (ready())
        writeFloat(uint(m_layout->currentRamp), iramp);
}

bool VmeModule::killEnable()
{
    return control().killEnable();
}

void VmeModule::setKillEnable(bool enable)
{
    changeControl(true, false, enable);
}

// Costs no bus cycle. It is the count from the last class read that found a known module, and 0
// channels can be addressed before that.
int VmeModule::channelNumber()
{
    return m_channelCount;
}

uint VmeModule::restartTime()
{
    return ready() ? readReg({m_layout->restartTime, m_layout->width}) : 0;
}

void VmeModule::setRestartTime(uint restartTime)
{
    if (ready())
        writeReg({m_layout->restartTime, m_layout->width}, restartTime);
}

// Commands on several channels

void VmeModule::switchSelected(
    qulonglong mask, int allRegister, uint allValue, bool emergency, bool on)
{
    if (!ready())
        return;
    // All 64 bits set stands for the whole module, and one write to the common register switches
    // it. Any other mask, 0xFFFFFFFF included, goes channel by channel, with a read and a write of
    // each chosen control word.
    if (mask == ~Q_UINT64_C(0)) {
        writeU32(uint(allRegister), allValue);
        return;
    }
    // A channel whose change is refused reports that itself and doesn't keep the following ones
    // from being switched.
    for (int channel = 0; channel < 32 && channel < m_channelCount; ++channel) {
        if (channelInMask(mask, channel))
            changeChannelControl(channel, emergency, on);
    }
}

void VmeModule::setSelectedChannelsOn(qulonglong mask)
{
    // The register is worked out before ready() is asked, with 0 for a missing layout. That 0 is
    // never written to, because ready() answers true only for a layout already known at this
    // point.
    switchSelected(mask, m_layout ? m_layout->allOn : 0, 1, false, true);
}

void VmeModule::setSelectedChannelsOff(qulonglong mask)
{
    // The common on register serves both directions, 1 for on and 0 for off. The common emergency
    // register is used likewise, 1 to trigger and 0 to release.
    switchSelected(mask, m_layout ? m_layout->allOn : 0, 0, false, false);
}

void VmeModule::setSelectedChannelsEmergencyOff(qulonglong mask)
{
    switchSelected(mask, m_layout ? m_layout->allEmergencyOff : 0, 1, true, true);
}

void VmeModule::clearSelectedChannelsEmergencyOff(qulonglong mask)
{
    switchSelected(mask, m_layout ? m_layout->allEmergencyOff : 0, 0, true, false);
}

// One float written to the register for all channels does the work, without a loop over the
// channel blocks.
void VmeModule::setAllChannelsVoltageSet(float vset)
{
    if (ready())
        writeFloat(uint(m_layout->allVoltageSet), vset);
}

void VmeModule::setAllChannelsCurrentSet(float iset)
{
    if (ready())
        writeFloat(uint(m_layout->allCurrentSet), iset);
}

void VmeModule::setAllChannelsDelayedTripAction(OutputSupervisionAction action, int delay)
{
    // One message for the whole module, naming every channel that kept its old trip.
    QStringList refused;
    QString firstReason;
    for (int channel = 0; channel < m_channelCount; ++channel) {
        QString reason;
        if (writeDelayedTrip(channel, action, delay, &reason))
            continue;
        // Taken while the list is still empty, so the reason kept is that of the first refused
        // channel.
        if (refused.isEmpty())
            firstReason = reason;
        refused.append(QString::number(channel));
    }
    if (refused.size() == 1) {
        refuseDelayedTrip(
            tr("the delayed trip of channel %1").arg(refused.first()), firstReason, action);
    } else if (!refused.isEmpty()) {
        // On a class 29 module with several channels this lists all of them, since the group of
        // each lies on hardware nominal values.
        refuseDelayedTrip(
            tr("the delayed trip of channels %1").arg(refused.join(QStringLiteral(", "))),
            tr("%1, and likewise for the others").arg(firstReason), action);
    }
}

// Channel status, events, masks and control

ChannelStatus VmeModule::channelStatus(int channel)
{
    if (!channelReady(channel))
        return ChannelStatus::fromVqslStatusWord(0);
    return ChannelStatus::fromVqslStatusWord(
        channelRegister(channel, {m_layout->chStatus, m_layout->width}));
}

ChannelEventStatus VmeModule::channelEventStatus(int channel)
{
    if (!channelReady(channel))
        return ChannelEventStatus::fromVqslStatusWord(0);
    return ChannelEventStatus::fromVqslStatusWord(
        channelRegister(channel, {m_layout->chEventStatus, m_layout->width}));
}

// The bits set in resetMask go out as ones and are thereby cleared, as in clearEventStatus().
// Events outside the mask are left standing.
void VmeModule::setChannelEventStatus(int channel, ChannelEventStatus resetMask)
{
    if (channelReady(channel)) {
        setChannelRegister(
            channel, {m_layout->chEventStatus, m_layout->width}, resetMask.vqslStatusWord());
    }
}

ChannelEventMask VmeModule::channelEventMask(int channel)
{
    if (!channelReady(channel))
        return ChannelEventMask::fromVqslStatusWord(0);
    return ChannelEventMask::fromVqslStatusWord(
        channelRegister(channel, {m_layout->chEventMask, m_layout->width}));
}

void VmeModule::setChannelEventMask(int channel, ChannelEventMask mask)
{
    if (channelReady(channel))
        setChannelRegister(
            channel, {m_layout->chEventMask, m_layout->width}, mask.vqslStatusWord());
}

ChannelControl VmeModule::channelControl(int channel)
{
    if (!channelReady(channel))
        return ChannelControl::fromVqslControlWord(0);
    return ChannelControl::fromVqslControlWord(
        channelRegister(channel, {m_layout->chControl, m_layout->width}));
}

// Sends the whole word as given, without reading the present one. To change a single bit and keep
// the others, changeChannelControl() is the way.
void VmeModule::setChannelControl(int channel, ChannelControl control)
{
    if (channelReady(channel)) {
        setChannelRegister(
            channel, {m_layout->chControl, m_layout->width}, control.vqslControlWord());
    }
}

// Changes either the emergency or the on bit and returns the rest of the word as read. If the read
// fails the word is 0, and writing from it could drop an emergency bit that is set, so nothing is
// sent and the operator is told.
void VmeModule::changeChannelControl(int channel, bool emergency, bool value)
{
    if (!channelReady(channel))
        return;
    bool ok = false;
    const Reg reg {m_layout->chControl, m_layout->width};
    ChannelControl control =
        ChannelControl::fromVqslControlWord(channelRegister(channel, reg, &ok));
    if (!ok) {
        refuse(tr("the control change of channel %1").arg(channel),
            tr("its control word could not be read"));
        return;
    }
    if (emergency)
        control.setEmergency(value);
    else
        control.setOn(value);
    setChannelRegister(channel, reg, control.vqslControlWord());
}

void VmeModule::setChannelOn(int channel)
{
    changeChannelControl(channel, false, true);
}

void VmeModule::setChannelOff(int channel)
{
    changeChannelControl(channel, false, false);
}

void VmeModule::setChannelEmergencyOff(int channel)
{
    changeChannelControl(channel, true, true);
}

void VmeModule::clearChannelEmergencyOff(int channel)
{
    changeChannelControl(channel, true, false);
}

// Channel nominal, set and measured values

float VmeModule::channelVoltageNominal(int channel)
{
    if (!channelReady(channel))
        return 0.0f;
    return channelFloat(channel, m_layout->chVoltageNominal);
}

float VmeModule::channelCurrentNominal(int channel)
{
    return channelReady(channel) ? channelFloat(channel, m_layout->chCurrentNominal) : 0.0f;
}

float VmeModule::channelVoltageSet(int channel)
{
    if (!channelReady(channel))
        return 0.0f;
    return channelFloat(channel, m_layout->chVoltageSet);
}

void VmeModule::setChannelVoltageSet(int channel, float vset)
{
    if (channelReady(channel))
        setChannelFloat(channel, m_layout->chVoltageSet, vset);
}

float VmeModule::channelVoltageMeasure(int channel)
{
    if (!channelReady(channel))
        return 0.0f;
    return channelFloat(channel, m_layout->chVoltageMeasure);
}

float VmeModule::channelCurrentSet(int channel)
{
    return channelReady(channel) ? channelFloat(channel, m_layout->chCurrentSet) : 0.0f;
}

void VmeModule::setChannelCurrentSet(int channel, float iset)
{
    if (channelReady(channel))
        setChannelFloat(channel, m_layout->chCurrentSet, iset);
}

float VmeModule::channelCurrentMeasure(int channel)
{
    return channelReady(channel) ? channelFloat(channel, m_layout->chCurrentMeasure) : 0.0f;
}

// Delayed trip through one-channel flex groups (group number = channel number)

bool VmeModule::channelDelayedTripEnabled(int channel)
{
    // Guards the shift below, which is undefined for 32 places or more on a 32-bit value.
    if (channel < 0 || channel >= 32)
        return false;
    const uint type = flexGroupType(channel) & 0xFFFF;
    // Both must hold: the group contains this channel alone, for channel 3 the member word 0x0008,
    // and the two top bits of the type are set. A group of several channels is not taken for the
    // delayed trip of one.
    return flexGroupMemberList(channel) == (1u << channel) && type > 0xBFFF;
}

// Compares the two action bits only. Whether a trip is set at all is the question
// channelDelayedTripEnabled() answers.
bool VmeModule::channelDelayedTripRampDown(int channel)
{
    const uint type = flexGroupType(channel) & 0xFFFF;
    return ((type >> 12) & 3) == OutputSupervisionRampDown;
}

// Gives -1 when the type holds no delayed trip, so that a delay of 0 stays a valid answer.
// Otherwise the low 12 bits are the delay: 0xE064 gives 0x064, or 100.
int VmeModule::channelDelayedTripTime(int channel)
{
    const uint type = flexGroupType(channel) & 0xFFFF;
    return type < 0xC000 ? -1 : int(type & 0xFFF);
}

OutputSupervisionAction VmeModule::channelDelayedTripAction(int channel)
{
    const uint type = flexGroupType(channel) & 0xFFFF;
    // The two action bits can hold 0 to 3, so 4 can't be mistaken for a stored action. An
    // unreadable or unknown group gives type 0 and ends here as well.
    if (type < 0xC000)
        return OutputSupervisionAction(4);
    return OutputSupervisionAction((type >> 12) & 3);
}

bool VmeModule::writeDelayedTrip(
    int channel, OutputSupervisionAction action, int delay, QString *reason)
{
    if (!channelReady(channel) || channel >= FlexGroups) {
        *reason = tr("the module has no channel %1").arg(channel);
        return false;
    }
    if (action >= OutputSupervisionRampDown && action <= OutputSupervisionModuleOff) {
        // The type is made of the two top bits, the action in bits 12 and 13 and the delay in the
        // low 12 bits. An action numbered 2 with a delay of 100 gives 0xC000 + 0x2000 + 0x64 =
        // 0xE064. Delays from 0 to 4095 are held as given.
        return writeFlexGroup(channel, 1u << channel,
            0xC000u + uint(action) * 0x1000u + (uint(delay) & 0xFFF), reason);
    }
    // Any other action means no trip: an empty group of type 0 fails both tests of
    // channelDelayedTripEnabled().
    return writeFlexGroup(channel, 0, 0, reason);
}

void VmeModule::setChannelDelayedTripAction(int channel, OutputSupervisionAction action, int delay)
{
    QString reason;
    if (!writeDelayedTrip(channel, action, delay, &reason))
        refuseDelayedTrip(tr("the delayed trip of channel %1").arg(channel), reason, action);
}

void VmeModule::refuseDelayedTrip(
    const QString &what, const QString &reason, OutputSupervisionAction action)
{
    // A protection that was asked for and not set must reach the operator; a
    // trip that was to be cleared on a group the module cannot hold is only logged.
    if (action >= OutputSupervisionRampDown && action <= OutputSupervisionModuleOff) {
        refuse(what, reason);
        return;
    }
    qCWarning(lcVme).noquote()
        << tr("Module %1: %2 was not sent: %3.").arg(address(), what, reason);
}

// Upper and lower bounds have registers of their own in both maps, for voltage and for current, so
// each can be set without moving the other.
bool VmeModule::canSetAsymmetricBounds()
{
    return true;
}

// Channel bounds

float VmeModule::channelVoltageInterlockMaxSet(int channel)
{
    if (!channelReady(channel))
        return 0.0f;
    return channelFloat(channel, m_layout->chVoltageMax);
}

void VmeModule::setChannelVoltageInterlockMaxSet(int channel, float ilkmax)
{
    if (channelReady(channel))
        setChannelFloat(channel, m_layout->chVoltageMax, ilkmax);
}

float VmeModule::channelVoltageInterlockMinSet(int channel)
{
    if (!channelReady(channel))
        return 0.0f;
    return channelFloat(channel, m_layout->chVoltageMin);
}

void VmeModule::setChannelVoltageInterlockMinSet(int channel, float ilkmin)
{
    if (channelReady(channel))
        setChannelFloat(channel, m_layout->chVoltageMin, ilkmin);
}

float VmeModule::channelCurrentInterlockMaxSet(int channel)
{
    return channelReady(channel) ? channelFloat(channel, m_layout->chCurrentMax) : 0.0f;
}

void VmeModule::setChannelCurrentInterlockMaxSet(int channel, float ilkmax)
{
    if (channelReady(channel))
        setChannelFloat(channel, m_layout->chCurrentMax, ilkmax);
}

float VmeModule::channelCurrentInterlockMinSet(int channel)
{
    return channelReady(channel) ? channelFloat(channel, m_layout->chCurrentMin) : 0.0f;
}

void VmeModule::setChannelCurrentInterlockMinSet(int channel, float ilkmin)
{
    if (channelReady(channel))
        setChannelFloat(channel, m_layout->chCurrentMin, ilkmin);
}

// Interlock output (class 20 only)

uint VmeModule::GetModuleIlkOutStatus()
{
    // Class 29 has -1 here and gives 0. In class 20 the six interlock registers follow each other
    // in steps of 2, from the status at 64 to the channels ever triggered at 74, so the methods
    // below add a fixed distance to this offset.
    if (!ready() || m_layout->ilkOutStatus < 0)
        return 0;
    return readU16(uint(m_layout->ilkOutStatus));
}

uint VmeModule::GetModuleIlkOutControl()
{
    if (!ready() || m_layout->ilkOutStatus < 0)
        return 0;
    return readU16(uint(m_layout->ilkOutStatus + 2));
}

void VmeModule::SetModuleIlkOutControl(uint control)
{
    if (ready() && m_layout->ilkOutStatus >= 0)
        writeU16(uint(m_layout->ilkOutStatus + 2), control);
}

uint VmeModule::GetModuleIlkOutCount()
{
    if (!ready() || m_layout->ilkOutStatus < 0)
        return 0;
    return readU16(uint(m_layout->ilkOutStatus + 4));
}

uint VmeModule::GetModuleIlkOutLastTrigger()
{
    if (!ready() || m_layout->ilkOutStatus < 0)
        return 0;
    return readU16(uint(m_layout->ilkOutStatus + 6));
}

uint VmeModule::GetModuleIlkOutChnActualActive()
{
    if (!ready() || m_layout->ilkOutStatus < 0)
        return 0;
    return readU16(uint(m_layout->ilkOutStatus + 8));
}

uint VmeModule::GetModuleIlkOutChnEverTriggered()
{
    if (!ready() || m_layout->ilkOutStatus < 0)
        return 0;
    return readU16(uint(m_layout->ilkOutStatus + 10));
}

// Flex groups and hardware nominal values

void VmeModule::refuse(const QString &what, const QString &reason)
{
    // Meant for commands of which nothing went out. A write that was sent but may be lost gets its
    // own message in confirmWrite(). The log and the operator receive the same text.
    const QString text = tr("Module %1: %2 was not sent: %3.").arg(address(), what, reason);
    qCWarning(lcVme).noquote() << text;
    emit commandRefused(text);
}

// True means that both words went out. A write that is not confirmed is reported by confirmWrite()
// and doesn't turn the result false, so reason covers only refusals made before the first write.
bool VmeModule::writeFlexGroup(int group, uint member, uint type, QString *reason)
{
    if (!ready()) {
        *reason = tr("the module's layout is not known");
        return false;
    }
    if (group < 0 || group >= FlexGroups) {
        *reason = tr("the module has groups 0 to %1 only").arg(FlexGroups - 1);
        return false;
    }
    const int offset = m_layout->flexStart + m_layout->flexStride * group;
    // Class 29 keeps its flex groups where the channels' hardware nominal values
    // lie; a group on a channel's nominal values is not written.
    const int nominalEnd = m_layout->hardwareNominal + 8 * m_layout->channels;
    // Tests whether the group and the table of nominal values overlap. Class 20 group 31 spans 828
    // to 832 and ends just where the table starts, so it passes. Class 29 group 5 starts at 1832,
    // between 1792 and 1984, and is refused with channel (1832 - 1792) / 8 = 5.
    if (offset < nominalEnd && offset + m_layout->flexStride > m_layout->hardwareNominal) {
        *reason = tr("group %1 would overwrite the hardware nominal values of channel %2")
                      .arg(group)
                      .arg((offset - m_layout->hardwareNominal) / 8);
        return false;
    }
    // The member list goes first in both widths, so when the type with its action arrives the
    // members are already in place.
    if (m_layout->width == 32) {
        writeU32(uint(offset), member);
        writeU32(uint(offset + 4), type);
    } else {
        writeU16(uint(offset), member);
        writeU16(uint(offset + 2), type);
    }
    return true;
}

void VmeModule::setFlexGroup(int group, uint member, uint type)
{
    QString reason;
    if (!writeFlexGroup(group, member, type, &reason))
        refuse(tr("group %1").arg(group), reason);
}

uint VmeModule::flexGroupMemberList(int group)
{
    // An unknown group reads as one without members, which never matches the single channel bit
    // that channelDelayedTripEnabled() looks for.
    if (!ready() || group < 0 || group >= FlexGroups)
        return 0;
    const int offset = m_layout->flexStart + m_layout->flexStride * group;
    return m_layout->width == 32 ? readU32(uint(offset)) : readU16(uint(offset));
}

uint VmeModule::flexGroupType(int group)
{
    if (!ready() || group < 0 || group >= FlexGroups)
        return 0;
    const int offset = m_layout->flexStart + m_layout->flexStride * group;
    return m_layout->width == 32 ? readU32(uint(offset + 4)) : readU16(uint(offset + 2));
}

// These values lie in a table outside the channel blocks, 8 bytes for each channel. In class 20
// the voltage of channel 2 is at 832 + 16 = 848 and its current at 852.
float VmeModule::channelVoltageHardwareNominal(int channel)
{
    if (!channelReady(channel))
        return 0.0f;
    return readFloat(uint(m_layout->hardwareNominal + 8 * channel));
}

// Writes the nominal value in the channel's own block, which channelVoltageNominal() reads. The
// hardware table is not touched.
void VmeModule::setChannelVoltageNominal(int channel, float maxset)
{
    if (channelReady(channel))
        setChannelFloat(channel, m_layout->chVoltageNominal, maxset);
}

float VmeModule::channelCurrentHardwareNominal(int channel)
{
    if (!channelReady(channel))
        return 0.0f;
    return readFloat(uint(m_layout->hardwareNominal + 8 * channel + 4));
}

void VmeModule::setChannelCurrentNominal(int channel, float maxset)
{
    if (channelReady(channel))
        setChannelFloat(channel, m_layout->chCurrentNominal, maxset);
}

// Special mode, firmware lines and base address

void VmeModule::setSpecialControlCommand(uint command)
{
    if (ready())
        writeReg({m_layout->specialCommand, m_layout->width}, command);
}

uint VmeModule::specialControlCommand()
{
    return ready() ? readReg({m_layout->specialCommand, m_layout->width}) : 0;
}

uint VmeModule::specialControlStatus()
{
    return ready() ? readReg({m_layout->specialStatus, m_layout->width}) : 0;
}

void VmeModule::sendHexLine(QByteArray record)
{
    if (!ready())
        return;
    // The line buffer lies over the first channel blocks; a longer line would
    // run into the registers behind it.
    const int padded =
        m_layout->width == 32 ? (record.size() + 3) / 4 * 4 : (record.size() + 1) / 2 * 2;
    // The padded length is compared because the padding is written too: 9 characters take 10 bytes
    // in the 16-bit map and 12 in the 32-bit one. The test precedes the first write, so a refused
    // line leaves the buffer as it was. An empty record fails for want of the S.
    if (!record.startsWith('S') || padded > lineBufferSize()) {
        qCWarning(lcVme, "Module at 0x%04x: firmware line refused (%d bytes, %s).", m_baseAddress,
            int(record.size()),
            record.startsWith('S') ? "longer than the line buffer" : "not an S-record");
        return;
    }
    const uint start = uint(m_layout->blockStart);
    if (m_layout->width == 32) {
        // Filling up with the character 0 lets the loop below index four bytes in every step.
        while (record.size() % 4 != 0)
            record.append('0');
        for (int i = 0; i < record.size(); i += 4) {
            // Passing through quint8 keeps a byte with its top bit set from spreading ones into
            // the bytes above it. The characters S113 become 0x53313133.
            const uint word = (uint(quint8(record[i])) << 24) | (uint(quint8(record[i + 1])) << 16)
                | (uint(quint8(record[i + 2])) << 8) | uint(quint8(record[i + 3]));
            writeU32(start + uint(i), word);
        }
        return;
    }
    for (int i = 0; i < record.size(); i += 2) {
        const uint high = quint8(record[i]);
        // An odd last character is paired with a zero byte, so a final 7 goes out as 0x3700.
        const uint low = i + 1 < record.size() ? quint8(record[i + 1]) : 0;
        writeU16(start + uint(i), (high << 8) | low);
    }
    // Comes after the last word, since it declares the line in the buffer complete. The 32-bit
    // branch has returned before this point.
    writeReg({m_layout->specialCommand, m_layout->width}, LineCompleteCommand);
}

void VmeModule::programBaseAddress(ushort address)
{
    if (!ready())
        return;
    // The new address goes out together with its bitwise complement, 0x4000 with 0xBFFF. Both are
    // written at the present base address, and m_baseAddress doesn't change, so later cycles still
    // go there until setBaseAddress() is called.
    writeU16(uint(m_layout->newBase), address);
    writeU16(uint(m_layout->newBaseComplement), address ^ 0xFFFFu);
}

ushort VmeModule::verifyBaseAddress()
{
    // Without a controller nothing was read: 0 would be the valid address 0x0000.
    if (!m_controller || !ready())
        return 0xFFFF;
    const uint readBack = readU16(uint(m_layout->baseReadBack));
    const uint programmed = readU16(uint(m_layout->newBase));
    // Compares what the module reports as its base address with what was programmed, and gives
    // 0xFFFF when they differ.
    return readBack == programmed ? ushort(readBack) : ushort(0xFFFF);
}
