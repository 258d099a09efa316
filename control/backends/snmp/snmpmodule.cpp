#include "snmpmodule.h"

#include "resolution.h"
#include "snmpcontroller.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcSnmpModule, "varn.snmp.module", QtWarningMsg)


// Switch codes of the outputs.
constexpr int switchOff = 0;
constexpr int switchOn = 1;
constexpr int switchClearEmergency = 2;
constexpr int switchEmergencyOff = 3;
constexpr int switchClearEvents = 10;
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
constexpr int inhibitShift = 12;

constexpr int fullMaskChannels = 64;

int replacedBits(int word, int shift, int action)
{
    return ((word & ~(3 << shift)) | ((action & 3) << shift)) & 0xFFFF;
}

} // namespace

SnmpModule::SnmpModule(SnmpController *controller, int slot)
    : m_controller(controller)
    , m_slot(slot)
    , m_firstIndex(slot * 100)
{
    parseDescription(m_controller->moduleDescription(slot));
    loadUnits();
}

void SnmpModule::parseDescription(const QString &text)
{
    const QStringList parts = text.split(QStringLiteral(", "), Qt::KeepEmptyParts);
    int channels = 0;
    if (parts.size() >= 3) {
        m_vendor = parts.at(0);
        m_firmwareName = parts.at(1);
        if (m_firmwareName == QLatin1String("J66G0"))
            m_optionResistance = true;
        if (m_firmwareName == QLatin1String("P47M2"))
            m_optionVoltageLimitNegative = true;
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
    m_channelCount = qMax(0, channels);

    m_statusCache.fill(ChannelStatus(), m_channelCount);
    m_eventCache.fill(ChannelEventStatus(), m_channelCount);
    m_controlCache.fill(ChannelControl(), m_channelCount);
    m_tripTimeCache.fill(0, m_channelCount);
    m_behaviorCache.fill(0, m_channelCount);
    m_behaviorKnown.fill(false, m_channelCount);
    for (QVector<float> &cache : m_valueCaches)
        cache.fill(0.0f, m_channelCount);

    m_deviceClass = -1;
    setDeviceClass(m_firmwareName);
}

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

float SnmpModule::cachedValue(
    int channel, ValueCache cache, DoubleBulk WienerSnmpFunctions::*function)
{
    if (!validChannel(channel))
        return 0.0f;
    QVector<float> &values = m_valueCaches[cache];
    if (channel == 0) {
        const WienerDoubleRecord *record = m_controller->read(
            function, static_cast<WienerDoubleRecord *>(nullptr), m_firstIndex, m_channelCount);
        if (record) {
            // Never more entries than the module has channels, however many came.
            const int count = qBound(0, record->count, m_channelCount);
            for (int i = 0; i < count; ++i)
                values[i] = float(record->value[i]);
        }
    }
    return values.at(channel);
}

int SnmpModule::refreshIntegers(IntegerBulk WienerSnmpFunctions::*function, QVector<int> *values)
{
    const WienerIntegerRecord *record = m_controller->read(
        function, static_cast<WienerIntegerRecord *>(nullptr), m_firstIndex, m_channelCount);
    if (!record)
        return 0;
    const int count = qBound(0, record->count, m_channelCount);
    for (int i = 0; i < count; ++i)
        (*values)[i] = record->value[i];
    return count;
}

bool SnmpModule::refreshBehaviors()
{
    if (m_channelCount <= 0)
        return false;
    const int count = refreshIntegers(
        &WienerSnmpFunctions::getMultipleOutputSupervisionBehaviors, &m_behaviorCache);
    // A word this read did not bring is forgotten: written back, a stale one
    // would undo what changed on the crate since.
    for (int i = 0; i < m_channelCount; ++i)
        m_behaviorKnown[i] = i < count;
    return count == m_channelCount;
}

void SnmpModule::switchChannel(int channel, int code)
{
    if (!validChannel(channel))
        return;
    m_controller->write(
        "setChannelSwitch", &WienerSnmpFunctions::setChannelSwitch, outputIndex(channel), code);
}

void SnmpModule::switchSelected(qulonglong mask, int code)
{
    if (m_channelCount <= 0)
        return;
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
    const int channels = qMin(m_channelCount, fullMaskChannels);
    for (int channel = 0; channel < channels; ++channel) {
        if (channelInMask(mask, channel))
            switchChannel(channel, code);
    }
}

// Module identity and values

bool SnmpModule::connected()
{
    // A module of a crate that does not answer is not connected, whatever its slot held.
    return m_channelCount > 0 && m_controller->isConnected();
}

QString SnmpModule::alarmMessage()
{
    return QString();
}

bool SnmpModule::isVarnHighVoltage()
{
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
    return float(
        m_controller->read(&WienerSnmpFunctions::getModuleAuxTemperature, 0.0, m_slot, index));
}

float SnmpModule::supplyP5()
{
    return float(m_controller->read(&WienerSnmpFunctions::getModuleSupply5, 0.0, m_slot));
}

float SnmpModule::supplyP24()
{
    return float(m_controller->read(&WienerSnmpFunctions::getModuleSupply24, 0.0, m_slot));
}

uint SnmpModule::adcSamplesPerSecond()
{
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
    return float(
        m_controller->read(&WienerSnmpFunctions::getModuleHardwareLimitVoltage, 0.0, m_slot));
}

float SnmpModule::currentLimit()
{
    return float(
        m_controller->read(&WienerSnmpFunctions::getModuleHardwareLimitCurrent, 0.0, m_slot));
}

ModuleStatus SnmpModule::status()
{
    return ModuleStatus::fromSnmpStatusWord(
        uint(m_controller->read(&WienerSnmpFunctions::getModuleStatus, 0, m_slot)));
}

ModuleEventStatus SnmpModule::eventStatus()
{
    return ModuleEventStatus::fromSnmpStatusWord(
        uint(m_controller->read(&WienerSnmpFunctions::getModuleEventStatus, 0, m_slot)));
}

void SnmpModule::setEventStatus(uint status)
{
    Q_UNUSED(status)
}

void SnmpModule::clearEventStatus()
{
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
    return float(m_controller->read(&WienerSnmpFunctions::getModuleRampSpeedVoltage, 0.0, m_slot));
}

void SnmpModule::setVoltageRampSpeed(float vramp)
{
    if (isMeasurementModule())
        return;
    m_controller->write("setModuleRampSpeedVoltage",
        &WienerSnmpFunctions::setModuleRampSpeedVoltage, m_slot, double(vramp));
}

float SnmpModule::currentRampSpeed()
{
    return float(m_controller->read(&WienerSnmpFunctions::getModuleRampSpeedCurrent, 0.0, m_slot));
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

void SnmpModule::setAllChannelsVoltageSet(float vset)
{
    if (m_channelCount <= 0)
        return;
    WienerDoubleRecord record {};
    record.count = m_channelCount;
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

void SnmpModule::refuseBehaviorWrite(
    const QString &what, const char *function, const QString &reason)
{
    m_controller->recordWriteFailure(function, reason);
    emit commandRefused(tr("Module %1: %2 was not sent: %3.").arg(address(), what, reason));
}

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
    writeBehaviors(inhibitShift, int(action));
}

// Measurement switching of the measurement module

void SnmpModule::setChannelExternalMeasurementEnabled(int channel, bool enabled)
{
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

ChannelStatus SnmpModule::channelStatus(int channel)
{
    if (isMeasurementModule() || !validChannel(channel))
        return ChannelStatus();
    if (channel == 0) {
        QVector<int> words(m_channelCount, 0);
        const int count = refreshIntegers(&WienerSnmpFunctions::getMultipleChannelStatuses, &words);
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
    return m_statusCache.at(channel);
}

ChannelEventStatus SnmpModule::channelEventStatus(int channel)
{
    return validChannel(channel) ? m_eventCache.at(channel) : ChannelEventStatus();
}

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
    if (!validChannel(channel))
        return ChannelControl();
    if (channel == 0) {
        QVector<int> codes(m_channelCount, 0);
        const int count = refreshIntegers(&WienerSnmpFunctions::getMultipleOutputSwitches, &codes);
        for (int i = 0; i < count; ++i)
            m_controlCache[i].setSnmpControlWord(uint(codes.at(i)));
    }
    return m_controlCache.at(channel);
}

void SnmpModule::setChannelControl(int channel, ChannelControl control)
{
    int code = 0;
    if (isMeasurementModule()) {
        const bool external = control.externalMeasurementOn();
        const bool ripple = control.rippleMeasurementOn();
        code = external && ripple ? switchBothMeasurements
            : external            ? switchExternalMeasurement
            : ripple              ? switchRippleMeasurement
                                  : switchNoMeasurement;
    } else {
        code = control.emergency() ? switchEmergencyOff : control.on() ? switchOn : switchOff;
    }
    switchChannel(channel, code);
    if (!(control.emergency() && control.on()))
        switchChannel(channel, switchClearEvents);
}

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
    return readVoltage(cachedValue(channel, VoltageNominalCache,
        &WienerSnmpFunctions::getMultipleOutputConfigMaxTerminalVoltages));
}

float SnmpModule::channelCurrentNominal(int channel)
{
    return cachedValue(
        channel, CurrentNominalCache, &WienerSnmpFunctions::getMultipleOutputConfigMaxCurrents);
}

float SnmpModule::channelVoltageSet(int channel)
{
    if (isMeasurementModule())
        return 0.0f;
    return readVoltage(
        cachedValue(channel, VoltageSetCache, &WienerSnmpFunctions::getMultipleOutputVoltages));
}

void SnmpModule::setChannelVoltageSet(int channel, float vset)
{
    if (isMeasurementModule() || !validChannel(channel))
        return;
    m_controller->write("setOutputVoltage", &WienerSnmpFunctions::setOutputVoltage,
        outputIndex(channel), writtenVoltage(vset));
}

float SnmpModule::channelVoltageMeasure(int channel)
{
    return readVoltage(cachedValue(channel, VoltageMeasureCache,
        &WienerSnmpFunctions::getMultipleOutputMeasurementTerminalVoltages));
}

float SnmpModule::channelVoltageSenseMeasure(int channel)
{
    return readVoltage(cachedValue(channel, VoltageSenseCache,
        &WienerSnmpFunctions::getMultipleOutputMeasurementSenseVoltages));
}

float SnmpModule::channelCurrentSet(int channel)
{
    if (isMeasurementModule())
        return 0.0f;
    return cachedValue(channel, CurrentSetCache, &WienerSnmpFunctions::getMultipleOutputCurrents);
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
    return cachedValue(
        channel, CurrentMeasureCache, &WienerSnmpFunctions::getMultipleMeasurementCurrents);
}

float SnmpModule::channelResistance(int channel)
{
    return cachedValue(
        channel, ResistanceCache, &WienerSnmpFunctions::getMultipleOutputResistances);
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
    channelDelayedTripEnabled(0);
    channelDelayedTripTime(0);
}

bool SnmpModule::channelDelayedTripEnabled(int channel)
{
    return channelDelayedTripAction(channel) != OutputSupervisionIgnore;
}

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
    if (channel == 0)
        refreshIntegers(
            &WienerSnmpFunctions::getMultipleOutputTripTimeMaxCurrents, &m_tripTimeCache);
    return m_tripTimeCache.at(channel);
}

OutputSupervisionAction SnmpModule::channelDelayedTripAction(int channel)
{
    if (isMeasurementModule() || !validChannel(channel))
        return OutputSupervisionIgnore;
    if (channel == 0)
        refreshBehaviors();
    return OutputSupervisionAction((m_behaviorCache.at(channel) >> delayedTripShift) & 3);
}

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
    return OutputSupervisionAction((m_behaviorCache.at(channel) >> inhibitShift) & 3);
}

void SnmpModule::setChannelDelayedTripAction(int channel, OutputSupervisionAction action, int delay)
{
    if (!validChannel(channel))
        return;
    // The word is written whole, so it is read fresh first; unknown, it is not written.
    refreshBehaviors();
    if (!m_behaviorKnown.at(channel)) {
        refuseBehaviorWrite(tr("the delayed-trip action of channel %1").arg(channel),
            "setOutputSupervisionBehavior",
            tr("the behaviour word of channel %1 could not be read").arg(channel));
        return;
    }
    const int index = outputIndex(channel);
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
    m_controller->write("setOutputSupervisionBehavior",
        &WienerSnmpFunctions::setOutputSupervisionBehavior, outputIndex(channel),
        replacedBits(m_behaviorCache.at(channel), inhibitShift, int(action)));
}

// Channel bounds

float SnmpModule::channelVoltageInterlockMaxSet(int channel)
{
    if (!validChannel(channel))
        return 0.0f;
    return readVoltage(m_controller->read(
        &WienerSnmpFunctions::getOutputSupervisionMaxTerminalVoltage, 0.0, outputIndex(channel)));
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
    Q_UNUSED(channel)
    Q_UNUSED(ilkmin)
}

float SnmpModule::channelCurrentInterlockMaxSet(int channel)
{
    if (!validChannel(channel))
        return 0.0f;
    return float(m_controller->read(
        &WienerSnmpFunctions::getOutputSupervisionMaxCurrent, 0.0, outputIndex(channel)));
}

void SnmpModule::setChannelCurrentInterlockMaxSet(int channel, float ilkmax)
{
    if (!validChannel(channel))
        return;
    m_controller->write("setOutputSupervisionMaxCurrent",
        &WienerSnmpFunctions::setOutputSupervisionMaxCurrent, outputIndex(channel),
        double(ilkmax));
}

float SnmpModule::channelCurrentInterlockMinSet(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void SnmpModule::setChannelCurrentInterlockMinSet(int channel, float ilkmin)
{
    Q_UNUSED(channel)
    Q_UNUSED(ilkmin)
}

float SnmpModule::channelVoltageRiseRate(int channel)
{
    if (!validChannel(channel))
        return 0.0f;
    return float(
        m_controller->read(&WienerSnmpFunctions::getOutputRiseRate, 0.0, outputIndex(channel)));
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
    return float(
        m_controller->read(&WienerSnmpFunctions::getOutputFallRate, 0.0, outputIndex(channel)));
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

float SnmpModule::channelVoltageHardwareNominal(int channel)
{
    return channelVoltageNominal(channel);
}

void SnmpModule::setChannelVoltageNominal(int channel, float maxset)
{
    Q_UNUSED(channel)
    Q_UNUSED(maxset)
}

float SnmpModule::channelCurrentHardwareNominal(int channel)
{
    return channelCurrentNominal(channel);
}

void SnmpModule::setChannelCurrentNominal(int channel, float maxset)
{
    Q_UNUSED(channel)
    Q_UNUSED(maxset)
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

ushort SnmpModule::verifyBaseAddress()
{
    return 0;
}
