/*
 * Presents the module in one crate slot as a set of channels, calling the WIENER SNMP library
 * through the shared SnmpController. Construction splits the slot's description, which fixes the
 * channel count and the size of the caches. Most channel values come in bulk: asking for channel 0
 * reads the whole module into a cache, and higher channels are answered from it, so a caller walks
 * the rows upward from 0. Reads without an answer return a neutral value and raise
 * m_unansweredModuleReads. Writes go straight to the crate and leave the value caches alone until
 * the next read of channel 0.
 */
#include "snmpmodule.h"

#include "resolution.h"
#include "snmpcontroller.h"

#include <QLoggingCategory>

namespace {

// The last argument is the default threshold: warnings show, while info and debug messages stay
// off unless a logging rule enables them.
Q_LOGGING_CATEGORY(lcSnmpModule, "varn.snmp.module", QtWarningMsg)

// Switch codes of the outputs.
constexpr int switchOff = 0;
constexpr int switchOn = 1;
constexpr int switchClearEmergency = 2;
constexpr int switchEmergencyOff = 3;
constexpr int switchClearEvents = 10;
// Codes 20 to 23 choose what a measurement module measures; setChannelControl() sends them in
// place of on and off.
constexpr int switchNoMeasurement = 20;
constexpr int switchExternalMeasurement = 21;
constexpr int switchRippleMeasurement = 22;
constexpr int switchBothMeasurements = 23;

// Group switch codes; they reach every high-voltage channel of the crate.
constexpr int groupKillDisable = 4;
constexpr int groupKillEnable = 5;
constexpr int groupFineAdjustmentOff = 6;
constexpr int groupFineAdjustmentOn = 7;

// Bits of the supervision behaviour word.
constexpr int delayedTripShift = 6;
// An action takes two bits, so the delayed trip sits in bits 6 and 7 and the inhibit in bits 12
// and 13 of the same word. Writing one must carry the other along unchanged.
constexpr int inhibitShift = 12;

// Width of the qulonglong channel mask. A partial selection can only name channels 0 to 63, though
// a slot may have up to maximumChannels.
constexpr int fullMaskChannels = 64;

// Puts a two-bit action into a behaviour word and keeps its other low 16 bits. Word 0x10C0 with
// shift 6 and action 2: clearing bits 6 and 7 leaves 0x1000, and 2 << 6 adds 0x80, giving 0x1080.
// The action is cut to two bits, so 4 is stored as 0, and anything above bit 15 is dropped.
int replacedBits(int word, int shift, int action)
{
    return ((word & ~(3 << shift)) | ((action & 3) << shift)) & 0xFFFF;
}

} // namespace

// The first index is what the bulk calls start from: slot 3 starts at 300. The controller is used
// at once to fetch the description and is kept as a plain pointer, so it must outlive the module.
SnmpModule::SnmpModule(SnmpController *controller, int slot)
    : m_controller(controller)
    , m_slot(slot)
    , m_firstIndex(slot * 100)
{
    parseDescription(m_controller->moduleDescription(slot));
    // Must follow parseDescription(), because the units are looked up by the serial number and
    // firmware name found there.
    loadUnits();
}

// Splits "vendor, firmware name, channels, serial number, release". "varn, J66G0, 16, 1234, 2.1"
// gives 16 channels, serial number 1234 and the resistance option. With fewer than three fields
// nothing is taken over and the module ends up with no channels; the serial number and release may
// be absent.
void SnmpModule::parseDescription(const QString &text)
{
    // Empty fields are kept so that a blank one does not shift those behind it: the channel count
    // must stay at position 2.
    const QStringList parts = text.split(QStringLiteral(", "), Qt::KeepEmptyParts);
    int channels = 0;
    if (parts.size() >= 3) {
        m_vendor = parts.at(0);
        m_firmwareName = parts.at(1);
        if (m_firmwareName == QLatin1String("J66G0"))
            m_optionResistance = true;
        if (m_firmwareName == QLatin1String("P47M2"))
            m_optionVoltageLimitNegative = true;
        // toInt() gives 0 for text that is no number, which leaves a module without channels
        // rather than an error.
        channels = parts.at(2).toInt();
        if (parts.size() >= 4)
            m_serialNumber = parts.at(3).toInt();
        if (parts.size() >= 5)
            m_firmwareRelease = parts.at(4);
    }
    // A slot holds 100 outputs and the library's records 100 values: more channels
    // than that cannot be addressed, whatever the description says.
    if (channels > maximumChannels) {
        qCWarning(lcSnmpModule, "Slot %d reports %d channels; %d are used.", m_slot, channels,
            maximumChannels);
        channels = maximumChannels;
    }
    // A negative count is treated as none, since it becomes the size of the vectors below and the
    // bound of the loops elsewhere.
    m_channelCount = qMax(0, channels);

    // Filling with a size also resizes, so these caches and their known flags get exactly
    // m_channelCount entries. The unchecked at() calls further down rely on this: an index below
    // the channel count fits each of them.
    m_statusCache.fill(ChannelStatus(), m_channelCount);
    m_eventCache.fill(ChannelEventStatus(), m_channelCount);
    m_controlCache.fill(ChannelControl(), m_channelCount);
    m_tripTimeCache.fill(0, m_channelCount);
    m_behaviorCache.fill(0, m_channelCount);
    m_behaviorKnown.fill(false, m_channelCount);
    for (QVector<float> &cache : m_valueCaches)
        cache.fill(0.0f, m_channelCount);
    // Nothing is known before the first read answers.
    for (QVector<bool> &known : m_valueKnown)
        known.fill(false, m_channelCount);
    m_statusKnown.fill(false, m_channelCount);
    m_controlKnown.fill(false, m_channelCount);
    m_tripTimeKnown.fill(false, m_channelCount);

    m_deviceClass = -1;
    setDeviceClass(m_firmwareName);
}

// Serial number and firmware name are set before load(), which needs them to find the module's
// entry. The results are units and precisions for display; the values exchanged with the crate are
// not scaled by them.
void SnmpModule::loadUnits()
{
    Resolution resolution;
    resolution.setSerialNumber(m_serialNumber);
    resolution.setFirmwareName(m_firmwareName);
    resolution.load();
    setVoltageUnit(resolution.voltageUnit);
    setVoltagePrecision(resolution.voltagePrecision);
    setCurrentUnit(resolution.currentUnit());
    setCurrentPrecision(resolution.currentPrecision);
    setLowCurrentUnit(resolution.lowCurrentUnit());
    setLowCurrentPrecision(resolution.lowCurrentPrecision);
}

// The library speaks volts and amperes, as every BaseModule getter and setter does;
// the display unit is applied only where a value is shown or typed.
float SnmpModule::readVoltage(double value) const
{
    return float(value);
}

double SnmpModule::writtenVoltage(float value) const
{
    return double(value);
}

// Picks the library's bulk getter for a cache as a pointer to member, so cachedValue() can serve
// the different quantities with one piece of code. The resistance case leaves the switch and uses
// the last return, so the result is never null. There is no default label, which lets a compiler
// warn about an enumerator added without a case.
SnmpModule::DoubleBulk WienerSnmpFunctions::*SnmpModule::bulkFunction(ValueCache cache)
{
    switch (cache) {
    case VoltageSetCache:
        return &WienerSnmpFunctions::getMultipleOutputVoltages;
    case VoltageMeasureCache:
        return &WienerSnmpFunctions::getMultipleOutputMeasurementTerminalVoltages;
    case VoltageSenseCache:
        return &WienerSnmpFunctions::getMultipleOutputMeasurementSenseVoltages;
    case VoltageNominalCache:
        return &WienerSnmpFunctions::getMultipleOutputConfigMaxTerminalVoltages;
    case CurrentSetCache:
        return &WienerSnmpFunctions::getMultipleOutputCurrents;
    case CurrentMeasureCache:
        return &WienerSnmpFunctions::getMultipleMeasurementCurrents;
    case CurrentNominalCache:
        return &WienerSnmpFunctions::getMultipleOutputConfigMaxCurrents;
    case ResistanceCache:
    case ValueCacheCount:
        break;
    }
    return &WienerSnmpFunctions::getMultipleOutputResistances;
}

// Returns one channel's value and, for channel 0, first reads the whole module. If 8 channels are
// asked for and 5 come back, channels 0 to 4 get new values and 5 to 7 become unknown until a
// later read of channel 0 covers them.
float SnmpModule::cachedValue(int channel, ValueCache cache)
{
    // The 0 returned here looks like a measured 0; only the raised counter tells a caller that no
    // value stands behind it.
    if (!validChannel(channel)) {
        ++m_unansweredModuleReads;
        return 0.0f;
    }
    QVector<float> &values = m_valueCaches[cache];
    if (channel == 0) {
        const auto function = bulkFunction(cache);
        const WienerDoubleRecord *record = m_controller->read(
            function, static_cast<WienerDoubleRecord *>(nullptr), m_firstIndex, m_channelCount);
        // Never more entries than the module has channels, however many came; the
        // channels the answer does not cover (cut short, or a value that is no finite
        // number) are unknown until they are read again.
        const int count = record ? qBound(0, record->count, m_channelCount) : 0;
        for (int i = 0; i < count; ++i)
            values[i] = float(record->value[i]);
        // The flags are rewritten on each bulk read, also after a failed one: a null record counts
        // as 0 entries and makes the whole column unknown, so old values are not passed off as
        // current.
        QVector<bool> &known = m_valueKnown[cache];
        for (int i = 0; i < m_channelCount; ++i)
            known[i] = i < count;
    }
    // A channel the last bulk answer did not carry keeps no value of the device's.
    if (!m_valueKnown[cache].at(channel)) {
        ++m_unansweredModuleReads;
        return 0.0f;
    }
    return values.at(channel);
}

// The channel's status word tells whether the crate answers for it (a measurement module
// has none: its measured voltage does); each other value counts on its own.
bool SnmpModule::channelKnown(int channel) const
{
    // value() with a default answers false for an index outside the vector, so this is usable with
    // a channel that was not checked before.
    if (isMeasurementModule())
        return m_valueKnown[VoltageMeasureCache].value(channel, false);
    return m_statusKnown.value(channel, false);
}

bool SnmpModule::channelAnswered(int channel)
{
    if (!validChannel(channel))
        return false;
    // Row 0 is where the bulk reads happen; a row 0 shown as unknown is not read
    // through the getters, so it is read here until it is known again.
    if (channel == 0 && !channelKnown(0)) {
        // The counter is put back after the probe: this function only asks whether the channel is
        // there, and its own failed read must not look like a getter that went unanswered.
        const int unanswered = m_unansweredModuleReads;
        if (isMeasurementModule())
            cachedValue(0, VoltageMeasureCache);
        else
            refreshStatuses();
        m_unansweredModuleReads = unanswered;
    }
    return channelKnown(channel);
}

// Reads one value without a cache, so each call is a request of its own. The library's parameter
// types and the passed arguments are separate packs, which lets an argument differ in type from
// the parameter and be converted.
template<typename R, typename... P, typename... A>
R SnmpModule::readSingle(R (*WienerSnmpFunctions::*function)(HSNMP, P...), A... arguments)
{
    const R value = m_controller->read(function, R(), arguments...);
    // Has to be asked directly after the read, since it speaks of the controller's latest call.
    // The value alone cannot show a failure, because 0 is also a valid reading.
    if (m_controller->lastCallSucceeded())
        return value;
    ++m_unansweredModuleReads;
    return R();
}

// Integer counterpart of the bulk read in cachedValue(), returning how many channels were
// answered. The target vector needs at least m_channelCount entries. Entries past the answer keep
// their old content, so a caller has to go by the flags or the returned count, not by the values.
int SnmpModule::refreshIntegers(
    IntegerBulk WienerSnmpFunctions::*function, QVector<int> *values, QVector<bool> *known)
{
    const WienerIntegerRecord *record = m_controller->read(
        function, static_cast<WienerIntegerRecord *>(nullptr), m_firstIndex, m_channelCount);
    const int count = record ? qBound(0, record->count, m_channelCount) : 0;
    for (int i = 0; i < count; ++i)
        (*values)[i] = record->value[i];
    if (known) {
        for (int i = 0; i < known->size(); ++i)
            (*known)[i] = i < count;
    }
    return count;
}

// True only if the answer covers every channel, which is what the writes to all channels require.
// The setters for one channel ignore the result and look at their own channel's flag, so a short
// answer can still be enough for them.
bool SnmpModule::refreshBehaviors()
{
    if (m_channelCount <= 0)
        return false;
    const int count = refreshIntegers(&WienerSnmpFunctions::getMultipleOutputSupervisionBehaviors,
        &m_behaviorCache, &m_behaviorKnown);
    // A word this read did not bring is forgotten: written back, a stale one
    // would undo what changed on the crate since.
    return count == m_channelCount;
}

// The one way a switch code goes to a single channel. An invalid channel is dropped without a
// message, while a failed write raises commandRefused with the action in words.
void SnmpModule::switchChannel(int channel, int code)
{
    if (!validChannel(channel))
        return;
    if (m_controller->write(
            "setChannelSwitch", &WienerSnmpFunctions::setChannelSwitch, outputIndex(channel), code))
        return;
    // The crate's status line keeps the last failure only: each switch is told on its own.
    const QString what = code == switchOn ? tr("the on")
        : code == switchOff               ? tr("the off")
        : code == switchEmergencyOff      ? tr("the emergency off")
        : code == switchClearEmergency    ? tr("the clear of emergency off")
                                          : tr("switch %1").arg(code);
    emit commandRefused(tr("Module %1: %2 of channel %3 did not reach the crate.")
                            .arg(address(), what)
                            .arg(channel));
}

// Sends one code to the chosen channels. A mask with all 64 bits set means the whole module and
// goes out as a single request, which also covers channels from 64 on; other masks cost one
// request per chosen channel, and each failure is reported separately.
void SnmpModule::switchSelected(qulonglong mask, int code)
{
    if (m_channelCount <= 0)
        return;
    // The whole mask is compared, so a mask naming just the existing channels, such as 16 bits for
    // a module of 16, still takes the channel-by-channel path.
    if (mask == ~0ull) {
        WienerIntegerRecord record {};
        record.count = m_channelCount;
        for (int i = 0; i < m_channelCount; ++i)
            record.value[i] = code;
        m_controller->write("setMultipleOutputSwitches",
            &WienerSnmpFunctions::setMultipleOutputSwitches, m_firstIndex,
            static_cast<const WienerIntegerRecord *>(&record));
        return;
    }
    // The mask has no bit for channel 64 and above, so the loop must not ask for one.
    const int channels = qMin(m_channelCount, fullMaskChannels);
    for (int channel = 0; channel < channels; ++channel) {
        if (channelInMask(mask, channel))
            switchChannel(channel, code);
    }
}

// Module identity and values

bool SnmpModule::connected()
{
    // Asked of every module, shown or not, in one request: the slot's description comes
    // only from a crate that answers, and is empty once the module has left its slot.
    if (m_channelCount <= 0)
        return false;
    // The description must be fetched immediately before lastCallSucceeded() is asked; another
    // controller call in between would change what that answer refers to.
    const QString description = m_controller->moduleDescription(m_slot);
    return m_controller->lastCallSucceeded() && !description.isEmpty();
}

QString SnmpModule::alarmMessage()
{
    return QString();
}

bool SnmpModule::isVarnHighVoltage()
{
    // Exact, case-sensitive comparison with the first field of the description; a description with
    // too few fields sets no vendor.
    return m_vendor == QLatin1String("varn");
}

int SnmpModule::serialNumber()
{
    return m_serialNumber;
}

QString SnmpModule::firmwareRelease()
{
    return m_firmwareRelease;
}

uint SnmpModule::decoderRelease()
{
    return 0;
}

// Clears on the crate and in the events collected here. The local part is done whatever the write
// returns; a condition that still holds sets its event again at the next status read.
void SnmpModule::doClear()
{
    m_controller->write("setModuleDoClear", &WienerSnmpFunctions::setModuleDoClear, m_slot);
    for (ChannelEventStatus &events : m_eventCache)
        events.reset();
}

QString SnmpModule::address()
{
    return tr("Slot %1").arg(m_slot);
}

float SnmpModule::temperature(int index)
{
    return float(readSingle(&WienerSnmpFunctions::getModuleAuxTemperature, m_slot, index));
}

float SnmpModule::supplyP5()
{
    return float(readSingle(&WienerSnmpFunctions::getModuleSupply5, m_slot));
}

float SnmpModule::supplyP24()
{
    return float(readSingle(&WienerSnmpFunctions::getModuleSupply24, m_slot));
}

uint SnmpModule::adcSamplesPerSecond()
{
    // A fixed figure, not a reading: the setter below ignores its argument, so this stays 500
    // whatever is set. The digital filter works the same way with 16.
    return 500;
}

void SnmpModule::setAdcSamplesPerSecond(uint sps)
{
    Q_UNUSED(sps)
}

uint SnmpModule::digitalFilter()
{
    return 16;
}

void SnmpModule::setDigitalFilter(uint filter)
{
    Q_UNUSED(filter)
}

float SnmpModule::voltageLimit()
{
    return float(readSingle(&WienerSnmpFunctions::getModuleHardwareLimitVoltage, m_slot));
}

float SnmpModule::currentLimit()
{
    return float(readSingle(&WienerSnmpFunctions::getModuleHardwareLimitCurrent, m_slot));
}

ModuleStatus SnmpModule::status()
{
    // A failed read hands the word 0 to the decoder, so the result looks like a status with no bit
    // set; the counter raised in readSingle() marks the difference.
    return ModuleStatus::fromSnmpStatusWord(
        uint(readSingle(&WienerSnmpFunctions::getModuleStatus, m_slot)));
}

ModuleEventStatus SnmpModule::eventStatus()
{
    return ModuleEventStatus::fromSnmpStatusWord(
        uint(readSingle(&WienerSnmpFunctions::getModuleEventStatus, m_slot)));
}

void SnmpModule::setEventStatus(uint status)
{
    Q_UNUSED(status)
}

void SnmpModule::clearEventStatus()
{
    // Goes further than the name says: doClear() also empties the collected events of the module's
    // channels.
    doClear();
}

uint SnmpModule::eventChannelStatus()
{
    return 0;
}

void SnmpModule::clearEventChannelStatus() { }

uint SnmpModule::eventChannelMask()
{
    return 0;
}

void SnmpModule::setEventChannelMask(uint mask)
{
    Q_UNUSED(mask)
}

uint SnmpModule::eventGroupStatus()
{
    return 0;
}

uint SnmpModule::eventGroupMask()
{
    return 0;
}

void SnmpModule::setEventGroupMask(uint mask)
{
    Q_UNUSED(mask)
}

void SnmpModule::clearEventGroupStatus() { }

ModuleEventMask SnmpModule::eventMask()
{
    return ModuleEventMask();
}

void SnmpModule::setEventMask(ModuleEventMask eventMask)
{
    Q_UNUSED(eventMask)
}

ModuleControl SnmpModule::control()
{
    return ModuleControl();
}

// Flags act as commands, not as a state: a set flag triggers its action, a clear one does nothing.
// Turning fine adjustment or kill enable off takes setFineAdjustment(false) or
// setKillEnable(false).
void SnmpModule::setControl(ModuleControl control)
{
    if (control.clear())
        doClear();
    if (control.adjustment())
        setFineAdjustment(true);
    if (control.killEnable())
        setKillEnable(true);
}

float SnmpModule::voltageRampSpeed()
{
    return float(readSingle(&WienerSnmpFunctions::getModuleRampSpeedVoltage, m_slot));
}

void SnmpModule::setVoltageRampSpeed(float vramp)
{
    // The ramp speed belongs to the slot, not to a channel, and is not sent to a measurement
    // module. The getter has no such check and asks the crate in either case.
    if (isMeasurementModule())
        return;
    m_controller->write("setModuleRampSpeedVoltage",
        &WienerSnmpFunctions::setModuleRampSpeedVoltage, m_slot, double(vramp));
}

float SnmpModule::currentRampSpeed()
{
    return float(readSingle(&WienerSnmpFunctions::getModuleRampSpeedCurrent, m_slot));
}

void SnmpModule::setCurrentRampSpeed(float iramp)
{
    if (isMeasurementModule())
        return;
    m_controller->write("setModuleRampSpeedCurrent",
        &WienerSnmpFunctions::setModuleRampSpeedCurrent, m_slot, double(iramp));
}

bool SnmpModule::killEnable()
{
    return false;
}

// Although called on one module, this passes no slot: the group code acts on the crate, so other
// modules are switched too. The same holds for setFineAdjustment().
void SnmpModule::setKillEnable(bool enable)
{
    m_controller->write("setHighVoltageGroupsSwitch",
        &WienerSnmpFunctions::setHighVoltageGroupsSwitch,
        enable ? groupKillEnable : groupKillDisable);
}

void SnmpModule::setFineAdjustment(bool on)
{
    m_controller->write("setHighVoltageGroupsSwitch",
        &WienerSnmpFunctions::setHighVoltageGroupsSwitch,
        on ? groupFineAdjustmentOn : groupFineAdjustmentOff);
}

int SnmpModule::channelNumber()
{
    return m_channelCount;
}

uint SnmpModule::restartTime()
{
    return 0;
}

void SnmpModule::setRestartTime(uint restartTime)
{
    Q_UNUSED(restartTime)
}

// Commands on several channels

void SnmpModule::setSelectedChannelsOn(qulonglong mask)
{
    switchSelected(mask, switchOn);
}

void SnmpModule::setSelectedChannelsOff(qulonglong mask)
{
    switchSelected(mask, switchOff);
}

void SnmpModule::setSelectedChannelsEmergencyOff(qulonglong mask)
{
    switchSelected(mask, switchEmergencyOff);
}

void SnmpModule::clearSelectedChannelsEmergencyOff(qulonglong mask)
{
    switchSelected(mask, switchClearEmergency);
}

// Puts the same voltage into a record with one entry per channel and sends it as a single request,
// starting at the slot's first index.
void SnmpModule::setAllChannelsVoltageSet(float vset)
{
    if (m_channelCount <= 0)
        return;
    WienerDoubleRecord record {};
    record.count = m_channelCount;
    // The index stays within the record's 100 values because parseDescription() has limited the
    // channel count.
    for (int i = 0; i < m_channelCount; ++i)
        record.value[i] = writtenVoltage(vset);
    m_controller->write("setMultipleOutputVoltages",
        &WienerSnmpFunctions::setMultipleOutputVoltages, m_firstIndex,
        static_cast<const WienerDoubleRecord *>(&record));
}

void SnmpModule::setAllChannelsCurrentSet(float iset)
{
    if (m_channelCount <= 0)
        return;
    WienerDoubleRecord record {};
    record.count = m_channelCount;
    for (int i = 0; i < m_channelCount; ++i)
        record.value[i] = double(iset);
    m_controller->write("setMultipleOutputCurrents",
        &WienerSnmpFunctions::setMultipleOutputCurrents, m_firstIndex,
        static_cast<const WienerDoubleRecord *>(&record));
}

// Handles a write that is held back before it reaches the library. It is entered with the
// controller as a failure under the name of the call that would have been made, and also announced
// by signal.
void SnmpModule::refuseBehaviorWrite(
    const QString &what, const char *function, const QString &reason)
{
    m_controller->recordWriteFailure(function, reason);
    emit commandRefused(tr("Module %1: %2 was not sent: %3.").arg(address(), what, reason));
}

// Needs a refreshBehaviors() that has just returned true, because it sends back every channel's
// cached word with only the two bits at the shift replaced. The cache itself keeps the words as
// read.
void SnmpModule::writeBehaviors(int shift, int action)
{
    WienerIntegerRecord record {};
    record.count = m_channelCount;
    for (int i = 0; i < m_channelCount; ++i)
        record.value[i] = replacedBits(m_behaviorCache.at(i), shift, action);
    m_controller->write("setMultipleOutputSupervisionBehaviors",
        &WienerSnmpFunctions::setMultipleOutputSupervisionBehaviors, m_firstIndex,
        static_cast<const WienerIntegerRecord *>(&record));
}

void SnmpModule::setAllChannelsDelayedTripAction(OutputSupervisionAction action, int delay)
{
    if (m_channelCount <= 0)
        return;
    // The words are written whole: built from stale or unknown words they would
    // clear bits the device has. Without a fresh read of every channel nothing is sent.
    if (!refreshBehaviors()) {
        refuseBehaviorWrite(tr("the delayed-trip action of all channels"),
            "setMultipleOutputSupervisionBehaviors",
            tr("the behaviour words of slot %1 could not be read").arg(m_slot));
        return;
    }
    WienerIntegerRecord times {};
    times.count = m_channelCount;
    for (int i = 0; i < m_channelCount; ++i)
        times.value[i] = delay;
    // The times go out before the action, so when both writes succeed an action that is switched
    // on already finds its new delay in place.
    m_controller->write("setMultipleOutputTripTimeMaxCurrents",
        &WienerSnmpFunctions::setMultipleOutputTripTimeMaxCurrents, m_firstIndex,
        static_cast<const WienerIntegerRecord *>(&times));
    writeBehaviors(delayedTripShift, int(action));
}

void SnmpModule::setAllChannelsInhibitAction(OutputSupervisionAction action)
{
    if (m_channelCount <= 0)
        return;
    if (!refreshBehaviors()) {
        refuseBehaviorWrite(tr("the inhibit action of all channels"),
            "setMultipleOutputSupervisionBehaviors",
            tr("the behaviour words of slot %1 could not be read").arg(m_slot));
        return;
    }
    // Only bits 12 and 13 change: with action 2 a word 0x0080 becomes 0x2080, and its delayed-trip
    // bits stay as they were read.
    writeBehaviors(inhibitShift, int(action));
}

// Measurement switching of the measurement module

void SnmpModule::setChannelExternalMeasurementEnabled(int channel, bool enabled)
{
    // The present code is not read or merged: to have external and ripple measurement together,
    // use setChannelBothMeasurementsEnabled(), which has a code of its own. Modules of other kinds
    // ignore the call.
    if (isMeasurementModule())
        switchChannel(channel, enabled ? switchExternalMeasurement : switchOff);
}

void SnmpModule::setChannelRippleMeasurementEnabled(int channel, bool enabled)
{
    if (isMeasurementModule())
        switchChannel(channel, enabled ? switchRippleMeasurement : switchOff);
}

void SnmpModule::setChannelBothMeasurementsEnabled(int channel, bool enabled)
{
    if (isMeasurementModule())
        switchChannel(channel, enabled ? switchBothMeasurements : switchNoMeasurement);
}

void SnmpModule::doMultiplex()
{
    // Acts on this one firmware name only; other modules return before anything is read or
    // written.
    if (firmwareName() != QLatin1String("C93Y1") || m_channelCount <= 0)
        return;
    const WienerIntegerRecord *record =
        m_controller->read(&WienerSnmpFunctions::getMultipleOutputSwitches,
            static_cast<WienerIntegerRecord *>(nullptr), m_firstIndex, m_channelCount);
    if (!record)
        return;
    // Copied first: the writes below reuse the library's record.
    const int count = qBound(0, record->count, m_channelCount);
    const QVector<int> codes(record->value, record->value + count);
    for (int i = 0; i < count; ++i) {
        const int code = codes.at(i);
        if (code == switchExternalMeasurement || code == switchBothMeasurements)
            switchChannel(i, switchNoMeasurement);
        if (code == switchRippleMeasurement || code == switchBothMeasurements)
            switchChannel(i, switchNoMeasurement);
    }
}

void SnmpModule::setResistor(LoadResistor resistor)
{
    Q_UNUSED(resistor)
}

// Channel status, events and control

void SnmpModule::refreshStatuses()
{
    // Reads the status words of the whole module and gathers events from them. Since events come
    // from these snapshots alone, a condition that appears and vanishes between two reads leaves
    // none. Channels the answer does not cover keep their old status in the cache but are flagged
    // unknown.
    QVector<int> words(m_channelCount, 0);
    const int count =
        refreshIntegers(&WienerSnmpFunctions::getMultipleChannelStatuses, &words, &m_statusKnown);
    for (int i = 0; i < count; ++i) {
        ChannelStatus &status = m_statusCache[i];
        status.setSnmpStatusWord(uint(words.at(i)));
        // Events stay set until they are cleared.
        ChannelEventStatus &events = m_eventCache[i];
        if (status.currentLimit())
            events.setCurrentLimit(true);
        if (status.voltageLimit())
            events.setVoltageLimit(true);
        if (status.emergency())
            events.setEmergency(true);
        if (status.externalInhibit())
            events.setExternalInhibit(true);
        if (status.constantCurrent())
            events.setConstantCurrent(true);
        if (status.constantVoltage())
            events.setConstantVoltage(true);
    }
}

ChannelStatus SnmpModule::channelStatus(int channel)
{
    // A measurement module has no status word, so the empty answer is not counted as an unanswered
    // read.
    if (isMeasurementModule())
        return ChannelStatus();
    if (!validChannel(channel)) {
        ++m_unansweredModuleReads;
        return ChannelStatus();
    }
    if (channel == 0)
        refreshStatuses();
    if (!m_statusKnown.at(channel)) {
        ++m_unansweredModuleReads;
        return ChannelStatus();
    }
    return m_statusCache.at(channel);
}

// Reads nothing from the crate, not even for channel 0, so channelStatus(0) has to come first for
// the events to be current.
ChannelEventStatus SnmpModule::channelEventStatus(int channel)
{
    // The events are kept from the statuses: unknown while the status is.
    if (!validChannel(channel) || !m_statusKnown.at(channel)) {
        ++m_unansweredModuleReads;
        return ChannelEventStatus();
    }
    return m_eventCache.at(channel);
}

// Works on the events collected here and sends nothing. clearChannelEventStatus() is the other
// half: it sends the clear code to the crate and does not touch the local events.
void SnmpModule::setChannelEventStatus(int channel, ChannelEventStatus resetMask)
{
    if (validChannel(channel))
        m_eventCache[channel].reset(resetMask);
}

void SnmpModule::clearChannelEventStatus(int channel)
{
    switchChannel(channel, switchClearEvents);
}

ChannelEventMask SnmpModule::channelEventMask(int channel)
{
    Q_UNUSED(channel)
    return ChannelEventMask();
}

void SnmpModule::setChannelEventMask(int channel, ChannelEventMask mask)
{
    Q_UNUSED(channel)
    Q_UNUSED(mask)
}

ChannelControl SnmpModule::channelControl(int channel)
{
    if (!validChannel(channel)) {
        ++m_unansweredModuleReads;
        return ChannelControl();
    }
    // The switches of the whole module are read here, separately from the statuses, so the two
    // caches can be of different age.
    if (channel == 0) {
        QVector<int> codes(m_channelCount, 0);
        const int count = refreshIntegers(
            &WienerSnmpFunctions::getMultipleOutputSwitches, &codes, &m_controlKnown);
        for (int i = 0; i < count; ++i)
            m_controlCache[i].setSnmpControlWord(uint(codes.at(i)));
    }
    if (!m_controlKnown.at(channel)) {
        ++m_unansweredModuleReads;
        return ChannelControl();
    }
    // A copy is corrected, not the cache, which keeps the switch as it was read. An unknown status
    // counts as off in the check below.
    ChannelControl control = m_controlCache.at(channel);
    // The switch read for another channel is as old as the last read of channel 0: a
    // channel the statuses since report off has its on bit clear, so a change of another
    // flag written back whole cannot switch it on again.
    if (control.on() && !isMeasurementModule()
        && !(m_statusKnown.at(channel) && m_statusCache.at(channel).on()))
        control.setOn(false);
    return control;
}

// Reduces a set of flags to the single code the crate accepts, then usually follows it with a
// clear of the channel's events.
void SnmpModule::setChannelControl(int channel, ChannelControl control)
{
    int code = 0;
    if (isMeasurementModule()) {
        const bool external = control.externalMeasurementOn();
        const bool ripple = control.rippleMeasurementOn();
        // Both flags need code 23, since a code replaces the choice as a whole; with neither flag
        // the channel is told to measure nothing, code 20.
        code = external && ripple ? switchBothMeasurements
            : external            ? switchExternalMeasurement
            : ripple              ? switchRippleMeasurement
                                  : switchNoMeasurement;
    } else {
        // Emergency off wins over on: with both flags set the channel gets code 3, not 1.
        code = control.emergency() ? switchEmergencyOff : control.on() ? switchOn : switchOff;
    }
    switchChannel(channel, code);
    // On alone sends 1 and then 10, and emergency alone sends 3 and then 10. With both set, only 3
    // is sent and the events are left standing.
    if (!(control.emergency() && control.on()))
        switchChannel(channel, switchClearEvents);
}

// Like the other single switches, this only sends the code; the new state shows in channelStatus()
// after the next read of channel 0.
void SnmpModule::setChannelOn(int channel)
{
    switchChannel(channel, switchOn);
}

void SnmpModule::setChannelOff(int channel)
{
    switchChannel(channel, switchOff);
}

void SnmpModule::setChannelEmergencyOff(int channel)
{
    switchChannel(channel, switchEmergencyOff);
}

void SnmpModule::clearChannelEmergencyOff(int channel)
{
    switchChannel(channel, switchClearEmergency);
}

// Channel values

float SnmpModule::channelVoltageNominal(int channel)
{
    return readVoltage(cachedValue(channel, VoltageNominalCache));
}

float SnmpModule::channelCurrentNominal(int channel)
{
    return cachedValue(channel, CurrentNominalCache);
}

float SnmpModule::channelVoltageSet(int channel)
{
    // A measurement module has no set value: 0 is returned without a request and without counting
    // an unanswered read.
    if (isMeasurementModule())
        return 0.0f;
    return readVoltage(cachedValue(channel, VoltageSetCache));
}

// The set-value cache is not touched, so channelVoltageSet() goes on returning the former value
// until channel 0 is read again.
void SnmpModule::setChannelVoltageSet(int channel, float vset)
{
    if (isMeasurementModule() || !validChannel(channel))
        return;
    m_controller->write("setOutputVoltage", &WienerSnmpFunctions::setOutputVoltage,
        outputIndex(channel), writtenVoltage(vset));
}

float SnmpModule::channelVoltageMeasure(int channel)
{
    // For a measurement module the read of channel 0 made here also decides which channels
    // channelKnown() reports as present.
    return readVoltage(cachedValue(channel, VoltageMeasureCache));
}

float SnmpModule::channelVoltageSenseMeasure(int channel)
{
    return readVoltage(cachedValue(channel, VoltageSenseCache));
}

float SnmpModule::channelCurrentSet(int channel)
{
    if (isMeasurementModule())
        return 0.0f;
    return cachedValue(channel, CurrentSetCache);
}

void SnmpModule::setChannelCurrentSet(int channel, float iset)
{
    if (isMeasurementModule() || !validChannel(channel))
        return;
    m_controller->write("setOutputCurrent", &WienerSnmpFunctions::setOutputCurrent,
        outputIndex(channel), double(iset));
}

float SnmpModule::channelCurrentMeasure(int channel)
{
    return cachedValue(channel, CurrentMeasureCache);
}

float SnmpModule::channelResistance(int channel)
{
    return cachedValue(channel, ResistanceCache);
}

void SnmpModule::setChannelResistance(int channel, float resistance)
{
    if (!validChannel(channel))
        return;
    m_controller->write("setOutputResistance", &WienerSnmpFunctions::setOutputResistance,
        outputIndex(channel), double(resistance));
}

// Delayed trip and external inhibit

void SnmpModule::refreshAllDelayedTripActions()
{
    // Called for their side effect on channel 0, with the results thrown away. Both are needed
    // because the action and the time come from different bulk requests.
    channelDelayedTripEnabled(0);
    channelDelayedTripTime(0);
}

bool SnmpModule::channelDelayedTripEnabled(int channel)
{
    // An unknown word gives the ignore action, so the answer is then false and the unanswered read
    // is counted.
    return channelDelayedTripAction(channel) != OutputSupervisionIgnore;
}

// Looks at the cached word only. It neither refreshes for channel 0 nor checks whether the word is
// known, so channelDelayedTripAction() has to be asked first.
bool SnmpModule::channelDelayedTripRampDown(int channel)
{
    if (isMeasurementModule() || !validChannel(channel))
        return false;
    return ((m_behaviorCache.at(channel) >> delayedTripShift) & 3) == OutputSupervisionRampDown;
}

int SnmpModule::channelDelayedTripTime(int channel)
{
    if (isMeasurementModule() || !validChannel(channel))
        return 0;
    // Trip times have a cache and flags of their own, so a time can be known while the behaviour
    // word of the same channel is not.
    if (channel == 0)
        refreshIntegers(&WienerSnmpFunctions::getMultipleOutputTripTimeMaxCurrents,
            &m_tripTimeCache, &m_tripTimeKnown);
    if (!m_tripTimeKnown.at(channel)) {
        ++m_unansweredModuleReads;
        return 0;
    }
    return m_tripTimeCache.at(channel);
}

OutputSupervisionAction SnmpModule::channelDelayedTripAction(int channel)
{
    if (isMeasurementModule() || !validChannel(channel))
        return OutputSupervisionIgnore;
    if (channel == 0)
        refreshBehaviors();
    if (!m_behaviorKnown.at(channel)) {
        ++m_unansweredModuleReads;
        return OutputSupervisionIgnore;
    }
    // Word 0x1080 shifted right by 6 is 0x42, whose low two bits give action 2.
    return OutputSupervisionAction((m_behaviorCache.at(channel) >> delayedTripShift) & 3);
}

// The inhibit and the delayed-trip action share the cached behaviour words, so this read renews
// both, as refreshAllDelayedTripActions() does.
void SnmpModule::refreshAllInhibitActions()
{
    channelInhibitAction(0);
}

OutputSupervisionAction SnmpModule::channelInhibitAction(int channel)
{
    if (isMeasurementModule() || !validChannel(channel))
        return OutputSupervisionIgnore;
    if (channel == 0)
        refreshBehaviors();
    if (!m_behaviorKnown.at(channel)) {
        ++m_unansweredModuleReads;
        return OutputSupervisionIgnore;
    }
    // The word 0x1080 shifted right by 12 gives 1, independent of the delayed-trip bits.
    return OutputSupervisionAction((m_behaviorCache.at(channel) >> inhibitShift) & 3);
}

void SnmpModule::setChannelDelayedTripAction(int channel, OutputSupervisionAction action, int delay)
{
    if (!validChannel(channel))
        return;
    // The word is written whole, so it is read fresh first; unknown, it is not written.
    refreshBehaviors();
    // Only this channel's word matters: if an answer covers 5 of 8 channels, channel 4 can be
    // written and channel 6 is refused.
    if (!m_behaviorKnown.at(channel)) {
        refuseBehaviorWrite(tr("the delayed-trip action of channel %1").arg(channel),
            "setOutputSupervisionBehavior",
            tr("the behaviour word of channel %1 could not be read").arg(channel));
        return;
    }
    const int index = outputIndex(channel);
    // Action 4 does not fit into two bits: replacedBits() stores it as 0, and the trip time is set
    // to 0 along with it instead of to the given delay.
    m_controller->write("setOutputTripTimeMaxCurrent",
        &WienerSnmpFunctions::setOutputTripTimeMaxCurrent, index, action == 4 ? 0 : delay);
    m_controller->write("setOutputSupervisionBehavior",
        &WienerSnmpFunctions::setOutputSupervisionBehavior, index,
        replacedBits(m_behaviorCache.at(channel), delayedTripShift, int(action)));
}

void SnmpModule::setChannelInhibitAction(int channel, OutputSupervisionAction action)
{
    if (!validChannel(channel))
        return;
    refreshBehaviors();
    if (!m_behaviorKnown.at(channel)) {
        refuseBehaviorWrite(tr("the inhibit action of channel %1").arg(channel),
            "setOutputSupervisionBehavior",
            tr("the behaviour word of channel %1 could not be read").arg(channel));
        return;
    }
    // The delayed-trip bits go back as they were read a moment ago, which is why the refresh above
    // cannot be replaced by the cached word.
    m_controller->write("setOutputSupervisionBehavior",
        &WienerSnmpFunctions::setOutputSupervisionBehavior, outputIndex(channel),
        replacedBits(m_behaviorCache.at(channel), inhibitShift, int(action)));
}

// Channel bounds

float SnmpModule::channelVoltageInterlockMaxSet(int channel)
{
    // An invalid channel gives 0 without being counted, unlike in cachedValue(). For a valid one
    // each call is a separate request, so reading the bounds of many channels costs one round trip
    // apiece.
    if (!validChannel(channel))
        return 0.0f;
    return readVoltage(readSingle(
        &WienerSnmpFunctions::getOutputSupervisionMaxTerminalVoltage, outputIndex(channel)));
}

void SnmpModule::setChannelVoltageInterlockMaxSet(int channel, float ilkmax)
{
    if (!validChannel(channel))
        return;
    m_controller->write("setOutputSupervisionMaxTerminalVoltage",
        &WienerSnmpFunctions::setOutputSupervisionMaxTerminalVoltage, outputIndex(channel),
        writtenVoltage(ilkmax));
}

float SnmpModule::channelVoltageInterlockMinSet(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void SnmpModule::setChannelVoltageInterlockMinSet(int channel, float ilkmin)
{
    // No write is made here; the wanted bound is passed on together with the present one, which is
    // the fixed 0 from the getter.
    refuseNotOffered(
        tr("the lower voltage bound"), channel, ilkmin, channelVoltageInterlockMinSet(channel));
}

float SnmpModule::channelCurrentInterlockMaxSet(int channel)
{
    if (!validChannel(channel))
        return 0.0f;
    return float(
        readSingle(&WienerSnmpFunctions::getOutputSupervisionMaxCurrent, outputIndex(channel)));
}

void SnmpModule::setChannelCurrentInterlockMaxSet(int channel, float ilkmax)
{
    if (!validChannel(channel))
        return;
    m_controller->write("setOutputSupervisionMaxCurrent",
        &WienerSnmpFunctions::setOutputSupervisionMaxCurrent, outputIndex(channel), double(ilkmax));
}

float SnmpModule::channelCurrentInterlockMinSet(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void SnmpModule::setChannelCurrentInterlockMinSet(int channel, float ilkmin)
{
    refuseNotOffered(
        tr("the lower current bound"), channel, ilkmin, channelCurrentInterlockMinSet(channel));
}

float SnmpModule::channelVoltageRiseRate(int channel)
{
    if (!validChannel(channel))
        return 0.0f;
    // The rate is asked per output and not cached, whereas voltageRampSpeed() asks for one speed
    // for the whole slot.
    return float(readSingle(&WienerSnmpFunctions::getOutputRiseRate, outputIndex(channel)));
}

void SnmpModule::setChannelVoltageRiseRate(int channel, float rate)
{
    if (!validChannel(channel))
        return;
    m_controller->write("setOutputRiseRate", &WienerSnmpFunctions::setOutputRiseRate,
        outputIndex(channel), double(rate));
}

float SnmpModule::channelVoltageFallRate(int channel)
{
    if (!validChannel(channel))
        return 0.0f;
    return float(readSingle(&WienerSnmpFunctions::getOutputFallRate, outputIndex(channel)));
}

void SnmpModule::setChannelVoltageFallRate(int channel, float rate)
{
    if (!validChannel(channel))
        return;
    m_controller->write("setOutputFallRate", &WienerSnmpFunctions::setOutputFallRate,
        outputIndex(channel), double(rate));
}

// What an MPOD module does not have

uint SnmpModule::GetModuleIlkOutStatus()
{
    return 0;
}

uint SnmpModule::GetModuleIlkOutControl()
{
    return 0;
}

void SnmpModule::SetModuleIlkOutControl(uint control)
{
    Q_UNUSED(control)
}

uint SnmpModule::GetModuleIlkOutCount()
{
    return 0;
}

uint SnmpModule::GetModuleIlkOutLastTrigger()
{
    return 0;
}

uint SnmpModule::GetModuleIlkOutChnActualActive()
{
    return 0;
}

uint SnmpModule::GetModuleIlkOutChnEverTriggered()
{
    return 0;
}

void SnmpModule::setFlexGroup(int group, uint member, uint type)
{
    Q_UNUSED(group)
    Q_UNUSED(member)
    Q_UNUSED(type)
}

uint SnmpModule::flexGroupMemberList(int group)
{
    Q_UNUSED(group)
    return 0;
}

uint SnmpModule::flexGroupType(int group)
{
    Q_UNUSED(group)
    return 0;
}

// Hardware and adjustable nominal value are one and the same here, so this shares the cache, and
// for channel 0 the bulk read, of channelVoltageNominal().
float SnmpModule::channelVoltageHardwareNominal(int channel)
{
    return channelVoltageNominal(channel);
}

void SnmpModule::setChannelVoltageNominal(int channel, float maxset)
{
    // Evaluating the last argument is a real read: for channel 0 it fetches the nominal voltages
    // of the module again, and for an unknown channel it raises the unanswered counter.
    refuseNotOffered(tr("the nominal voltage"), channel, maxset, channelVoltageNominal(channel));
}

float SnmpModule::channelCurrentHardwareNominal(int channel)
{
    return channelCurrentNominal(channel);
}

void SnmpModule::setChannelCurrentNominal(int channel, float maxset)
{
    // As with the voltage, passing the present value can cause a bulk read, here of the nominal
    // currents.
    refuseNotOffered(tr("the nominal current"), channel, maxset, channelCurrentNominal(channel));
}

void SnmpModule::setSpecialControlCommand(uint command)
{
    Q_UNUSED(command)
}

uint SnmpModule::specialControlCommand()
{
    return 0;
}

uint SnmpModule::specialControlStatus()
{
    return 0;
}

void SnmpModule::sendHexLine(QByteArray record)
{
    Q_UNUSED(record)
}

void SnmpModule::programBaseAddress(ushort address)
{
    Q_UNUSED(address)
}

// Fixed at 0 and unrelated to the address given to programBaseAddress(), which is dropped.
ushort SnmpModule::verifyBaseAddress()
{
    return 0;
}
