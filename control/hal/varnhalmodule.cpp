#include "varnhalmodule.h"

#include "varnhalcontroller.h"

#include <QtAlgorithms>

#include <climits>

namespace {

const char firmwareWithAlternateSupplies[] = "U91R3";
const char firmwareWithResistance[] = "J66G0";
const char firmwareWithNegativeLimit[] = "P47M2";

// Every bit set: resets all events of a status word.
constexpr uint allBits = 0xFFFFFFFFu;

float toFloat(const QString &text)
{
    return text.toFloat();
}

uint toWord(const QString &text)
{
    return text.toUInt(nullptr, 10);
}

int toInt(const QString &text)
{
    return text.toInt(nullptr, 10);
}

QString floatText(double value)
{
    return QString::number(value, 'g', 6);
}

QString wordText(uint value)
{
    return QString::number(value);
}

// How often and how long a write is watched for the CAN library giving it up; it re-sends
// an unconfirmed write a few times, each after a read-back time-out of a few seconds, which a
// busy bus stretches.
constexpr int watchIntervalMs = 1000;
constexpr qint64 watchWriteMs = 120000;
// How long an on may take to show in the channel's status before the operator is told.
constexpr qint64 pendingOnMs = 10000;

// The command bits of the module control word (clear, save and recall set values): each is
// sent once, by its own command; a word built for another change never carries one again.
ModuleControl withoutCommands(ModuleControl control)
{
    control.setClear(false);
    control.setSaveSetValues(false);
    control.setRecallSetValues(false);
    return control;
}

} // namespace

VarnHalModule::VarnHalModule(VarnHalController *controller, const QString &address)
    : m_controller(controller)
    , m_prefix(address.endsWith(QLatin1Char('.')) ? address : address + QLatin1Char('.'))
{
    bool ok = false;
    const int count = getModuleItem(QStringLiteral("ChannelNumber")).toInt(&ok, 10);
    if (ok && count != 0)
        m_channelCount = count;
    deviceClass();
    setConnectionState(ModuleShown);
    m_watchTimer.setInterval(watchIntervalMs);
    connect(&m_watchTimer, &QTimer::timeout, this, &VarnHalModule::checkWatchedWrites);
}

VarnHalModule::~VarnHalModule() = default;

QString VarnHalModule::getModuleItem(const QString &item)
{
    const VarnHalValue read = readNoted(m_prefix + item);
    if (!read.isOk())
        ++m_unansweredModuleReads;
    return read.value;
}

bool VarnHalModule::setModuleItem(const QString &item, const QString &value)
{
    const QString what = tr("%1 = %2").arg(item, value);
    if (m_controller->setItem(m_prefix + item, value)) {
        watchWrite(m_prefix + item, what);
        return true;
    }
    refuse(what, tr("the library refused it"));
    return false;
}

QString VarnHalModule::getChannelItem(int channel, const QString &item)
{
    return readChannelItem(channel, item).value;
}

VarnHalValue VarnHalModule::readChannelItem(int channel, const QString &item)
{
    const QString name = channelItemName(channel, item);
    const VarnHalValue read = readNoted(name);
    if (!read.isOk())
        ++m_unansweredModuleReads;
    return read;
}

VarnHalValue VarnHalModule::readNoted(const QString &name)
{
    const VarnHalValue read = m_controller->readItem(name);
    const bool givenUp = read.quality == VARN_ITEM_QUALITY_ERROR;
    // Most reads find nothing watched and nothing given up: they cost the read alone.
    if (givenUp || !m_watchedWrites.isEmpty() || !m_givenUpItems.isEmpty())
        noteGivenUp(name, givenUp);
    return read;
}

VarnHalValue VarnHalModule::readWord(const QString &name)
{
    const VarnHalValue read = readNoted(name);
    // A word kept from before a silence counts too: a write queued meanwhile is built on.
    if (read.isKnown())
        m_lastWordReads.insert(name, toWord(read.value));
    else
        m_lastWordReads.remove(name);
    return read;
}

void VarnHalModule::noteGivenUp(const QString &item, bool givenUp)
{
    // The CAN library keeps the mark of a given-up write until the item is answered again
    // after a read has seen it, through later writes too: whichever read sees it first tells.
    const auto watched = m_watchedWrites.find(item);
    if (!givenUp) {
        if (!m_givenUpItems.isEmpty())
            m_givenUpItems.remove(item);
        if (watched != m_watchedWrites.end())
            watched->earlierGivenUp = false;
        return;
    }
    m_givenUpItems.insert(item);
    if (watched == m_watchedWrites.end() || watched->earlierGivenUp)
        return;
    const QString what = watched->what;
    m_watchedWrites.erase(watched);
    emit commandRefused(tr("Module %1: %2 was not confirmed: the module did not report it "
                           "back, so it may not hold that value.")
                            .arg(address(), what));
}

VarnHalValue VarnHalModule::readChannelWord(int channel)
{
    const VarnHalValue read = readWord(channelItemName(channel, QStringLiteral("Control")));
    if (!read.isOk())
        ++m_unansweredModuleReads;
    return read;
}

QString VarnHalModule::channelItemName(int channel, const QString &item) const
{
    return m_prefix + QString::number(channel) + QLatin1Char('.') + item;
}

bool VarnHalModule::setChannelItem(int channel, const QString &item, const QString &value)
{
    const QString what = tr("channel %1 %2 = %3").arg(channel).arg(item, value);
    if (m_controller->setItem(channelItemName(channel, item), value)) {
        watchWrite(channelItemName(channel, item), what);
        return true;
    }
    refuse(what, tr("the library refused it"));
    return false;
}

void VarnHalModule::refuse(const QString &what, const QString &reason)
{
    emit commandRefused(tr("Module %1: %2 was not sent: %3.").arg(address(), what, reason));
}

void VarnHalModule::watchWrite(const QString &item, const QString &what)
{
    // Only the CAN library confirms writes by reading them back; it is read here in this
    // process. Behind the remote service every read is a round trip, so a watch there would
    // cost one per watched item and second: its given-up writes show as unknown values.
    if (m_controller->type() != BaseController::HalCanConnection)
        return;
    // A newer write of the same item replaces the one watched.
    WatchedWrite &write = m_watchedWrites[item];
    write.what = what;
    write.earlierGivenUp = m_givenUpItems.contains(item);
    write.since.start();
    if (!m_watchTimer.isActive())
        m_watchTimer.start();
}

void VarnHalModule::watchOn(int channel)
{
    m_pendingOns[channel].start();
    if (!m_watchTimer.isActive())
        m_watchTimer.start();
}

void VarnHalModule::checkPendingOns()
{
    if (m_pendingOns.isEmpty())
        return;
    const VarnHalValue alive = m_controller->readItem(m_prefix + QStringLiteral("Alive"));
    const bool answering = alive.isOk() && toInt(alive.value) != 0;
    for (auto it = m_pendingOns.begin(); it != m_pendingOns.end();) {
        const VarnHalValue status =
            m_controller->readItem(channelItemName(it.key(), QStringLiteral("Status")));
        const bool seenOn =
            status.isOk() && ChannelStatus::fromVqslStatusWord(toWord(status.value)).on();
        const bool late = it.value().elapsed() > pendingOnMs;
        if (!seenOn && !answering) {
            emit commandRefused(
                tr("Module %1 stopped answering before channel %2 was seen on: an on that "
                   "had not reached it is not sent when it answers again. Check the channel "
                   "then, and switch it on again if needed.")
                    .arg(address())
                    .arg(it.key()));
        } else if (!seenOn && late) {
            // A frame lost on the line, or a channel that went off by itself as the on
            // was given (the library then sends the word without the on bit).
            emit commandRefused(tr("Module %1: channel %2 is not on %3 s after it was switched "
                                   "on: the on may not have reached it, or the channel went "
                                   "off again. Check the channel.")
                                    .arg(address())
                                    .arg(it.key())
                                    .arg(pendingOnMs / 1000));
        }
        if (seenOn || !answering || late)
            it = m_pendingOns.erase(it);
        else
            ++it;
    }
}

void VarnHalModule::checkWatchedWrites()
{
    checkPendingOns();
    const QStringList items = m_watchedWrites.keys();
    for (const QString &item : items) {
        if (item.endsWith(QLatin1String(".Control")))
            readWord(item);
        else
            readNoted(item);
    }
    for (auto it = m_watchedWrites.begin(); it != m_watchedWrites.end();) {
        if (it->since.elapsed() > watchWriteMs)
            it = m_watchedWrites.erase(it);
        else
            ++it;
    }
    if (m_watchedWrites.isEmpty() && m_pendingOns.isEmpty())
        m_watchTimer.stop();
}

template<typename Change> void VarnHalModule::changeControl(Change change)
{
    const VarnHalValue read = readWord(m_prefix + QStringLiteral("Control"));
    if (!read.isKnown()) {
        refuse(
            tr("the module control change"), tr("its control word was never read from the device"));
        return;
    }
    uint word = toWord(read.value);
    writtenWordPending(m_prefix + QStringLiteral("Control"), read, &word);
    ModuleControl control = withoutCommands(ModuleControl::fromVqslControlWord(word));
    change(control);
    setControl(control);
}

void VarnHalModule::setControlFlag(void (ModuleControl::*set)(bool), bool on)
{
    const int type = m_controller->type();
    if (type != BaseController::ScpiSerialConnection
        && type != BaseController::ScpiEthernetConnection) {
        changeControl([set, on](ModuleControl &control) { (control.*set)(on); });
        return;
    }
    ModuleControl named;
    (named.*set)(true);
    const int bit = qCountTrailingZeroBits(named.vqslControlWord());
    // No word is built here, so none is pending for a later change to build on.
    m_writtenWords.remove(m_prefix + QStringLiteral("Control"));
    setModuleItem(
        QStringLiteral("Control:%1").arg(bit), on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool VarnHalModule::writtenWordPending(const QString &item, const VarnHalValue &read, uint *word)
{
    const auto it = m_writtenWords.find(item);
    if (it == m_writtenWords.end())
        return false;
    if (read.isKnown() && toWord(read.value) == it->before && it->since.elapsed() < watchWriteMs) {
        *word = it->written;
        return true;
    }
    // Read back, changed by the device since, or given up: the item is the device's again.
    m_writtenWords.erase(it);
    return false;
}

void VarnHalModule::noteWordWritten(const QString &item, uint written)
{
    // The word the item showed when last read: a library that reads the write back shows
    // it until then (a trip seen since changes it, and ends the pending write above).
    const auto last = m_lastWordReads.constFind(item);
    if (last == m_lastWordReads.constEnd() || *last == written) {
        m_writtenWords.remove(item);
        return;
    }
    const uint before = *last;
    // A word written over one still pending: the item shows the same older word.
    WrittenWord &entry = m_writtenWords[item];
    entry.before = before;
    entry.written = written;
    entry.since.start();
}

bool VarnHalModule::deviceHoldsOn(int channel, const VarnHalValue &control)
{
    // Not counted as an unanswered read: a status never read is handled below, and the
    // word itself is what the caller reads.
    const VarnHalValue status =
        m_controller->readItem(channelItemName(channel, QStringLiteral("Status")));
    // A device gone silent may have switched the channel off since.
    if (status.quality == VARN_ITEM_QUALITY_COMMUNICATION_BAD)
        return false;
    // A status never read says nothing newer than the word.
    if (!status.isKnown())
        return true;
    if (ChannelStatus::fromVqslStatusWord(toWord(status.value)).on())
        return true;
    // Off in a status read before the word: the word is the newer news (a channel just
    // switched on whose status has not been read since).
    return control.refreshed >= 0 && status.refreshed >= 0 && control.refreshed > status.refreshed;
}

void VarnHalModule::changeChannelControl(int channel, ControlChange change)
{
    const VarnHalValue read = readWord(channelItemName(channel, QStringLiteral("Control")));
    if (!read.isKnown()) {
        refuse(tr("the control change of channel %1").arg(channel),
            tr("its control word was never read from the device"));
        return;
    }
    uint word = toWord(read.value);
    writtenWordPending(channelItemName(channel, QStringLiteral("Control")), read, &word);
    ChannelControl control = ChannelControl::fromVqslControlWord(word);
    switch (change) {
    case ControlChange::SwitchOn:
        // Emergency off holds the channel off, and its clear goes without the on bit: an on
        // now would change nothing, so it is refused and told.
        if (control.emergency()) {
            refuse(tr("the on of channel %1").arg(channel),
                tr("the channel is in emergency off; clear that first"));
            return;
        }
        control.setOn(true);
        break;
    case ControlChange::SwitchOff:
        control.setOn(false);
        break;
    case ControlChange::SetEmergency:
    case ControlChange::ClearEmergency:
        // Only a change is written: the device takes the whole word, on bit included, so a
        // clear sent to a running channel not in emergency off would switch it off.
        if (control.emergency() == (change == ControlChange::SetEmergency))
            return;
        // No on bit goes with an emergency change. The word read may still hold one the
        // device has cleared (a trip it has not reported yet), and the device takes the whole
        // word: the clear would switch the channel on again. A channel in emergency off is
        // off; after the clear it stays off until the operator switches it on.
        control.setOn(false);
        control.setEmergency(change == ControlChange::SetEmergency);
        break;
    }
    writeChannelControl(channel, control);
}

OutputSupervisionAction VarnHalModule::actionFromItem(const QString &text)
{
    const int action = toInt(text);
    if (action < OutputSupervisionIgnore || action > OutputSupervisionModuleOff)
        return OutputSupervisionIgnore;
    return OutputSupervisionAction(action);
}

// Identity and type

bool VarnHalModule::connected()
{
    return toInt(getModuleItem(QStringLiteral("Alive"))) != 0;
}

QString VarnHalModule::alarmMessage()
{
    return QString();
}

QString VarnHalModule::firmwareName()
{
    const QString name = getModuleItem(QStringLiteral("FirmwareName"));
    m_firmwareName = name;
    if (name == QLatin1String(firmwareWithResistance))
        m_optionResistance = true;
    if (name == QLatin1String(firmwareWithNegativeLimit))
        m_optionVoltageLimitNegative = true;
    return name;
}

QString VarnHalModule::article()
{
    const QString text = getModuleItem(QStringLiteral("Article"));
    articleDecoder(text);
    return text;
}

int VarnHalModule::deviceClass()
{
    m_deviceClass = toInt(getModuleItem(QStringLiteral("DeviceClass")));
    if (m_deviceClass != 0)
        return m_deviceClass;
    setDeviceClass(firmwareName());
    return m_deviceClass;
}

int VarnHalModule::serialNumber()
{
    return toInt(getModuleItem(QStringLiteral("SerialNumber")));
}

QString VarnHalModule::firmwareRelease()
{
    return getModuleItem(QStringLiteral("FirmwareRelease"));
}

uint VarnHalModule::decoderRelease()
{
    return 0;
}

void VarnHalModule::doClear()
{
    setControlFlag(&ModuleControl::setClear, true);
}

QString VarnHalModule::address()
{
    return m_prefix.left(m_prefix.size() - 1);
}

// Supplies and temperatures

float VarnHalModule::temperature(int index)
{
    if (index != 0)
        return 0.0f;
    return toFloat(getModuleItem(QStringLiteral("Temperature")));
}

float VarnHalModule::supplyP5()
{
    if (m_firmwareName == QLatin1String(firmwareWithAlternateSupplies))
        return toFloat(getModuleItem(QStringLiteral("Supplies[5]")));
    return toFloat(getModuleItem(QStringLiteral("Supplies[2]")));
}

float VarnHalModule::supplyP24()
{
    return toFloat(getModuleItem(QStringLiteral("Supplies[0]")));
}

float VarnHalModule::supplyN24()
{
    return toFloat(getModuleItem(QStringLiteral("Supplies[1]")));
}

float VarnHalModule::nominalN24()
{
    return m_firmwareName == QLatin1String(firmwareWithAlternateSupplies) ? -24.0f : 0.0f;
}

// Module settings and limits

uint VarnHalModule::adcSamplesPerSecond()
{
    return toWord(getModuleItem(QStringLiteral("SampleRate")));
}

void VarnHalModule::setAdcSamplesPerSecond(uint sps)
{
    setModuleItem(QStringLiteral("SampleRate"), wordText(sps));
}

uint VarnHalModule::digitalFilter()
{
    return toWord(getModuleItem(QStringLiteral("DigitalFilter")));
}

void VarnHalModule::setDigitalFilter(uint filter)
{
    setModuleItem(QStringLiteral("DigitalFilter"), wordText(filter));
}

float VarnHalModule::voltageLimit()
{
    return toFloat(getModuleItem(QStringLiteral("VoltageLimit")));
}

float VarnHalModule::voltageLimitNegative()
{
    return toFloat(getModuleItem(QStringLiteral("VoltageLimit[1]")));
}

float VarnHalModule::currentLimit()
{
    return toFloat(getModuleItem(QStringLiteral("CurrentLimit")));
}

// Module status, events, masks and control

ModuleStatus VarnHalModule::status()
{
    return ModuleStatus::fromVqslStatusWord(toWord(getModuleItem(QStringLiteral("Status"))));
}

ModuleEventStatus VarnHalModule::eventStatus()
{
    return ModuleEventStatus::fromVqslStatusWord(
        toWord(getModuleItem(QStringLiteral("EventStatus"))));
}

void VarnHalModule::setEventStatus(uint status)
{
    setModuleItem(QStringLiteral("EventStatus"), wordText(status));
}

void VarnHalModule::clearEventStatus()
{
    setEventStatus(allBits);
}

uint VarnHalModule::eventChannelStatus()
{
    return toWord(getModuleItem(QStringLiteral("EventChannelStatus")));
}

void VarnHalModule::clearEventChannelStatus()
{
    setModuleItem(QStringLiteral("EventChannelStatus"), wordText(allBits));
}

uint VarnHalModule::eventChannelMask()
{
    return toWord(getModuleItem(QStringLiteral("EventChannelMask")));
}

void VarnHalModule::setEventChannelMask(uint mask)
{
    setModuleItem(QStringLiteral("EventChannelMask"), wordText(mask));
}

uint VarnHalModule::eventGroupStatus()
{
    return 0;
}

uint VarnHalModule::eventGroupMask()
{
    return 0;
}

void VarnHalModule::setEventGroupMask(uint mask)
{
    Q_UNUSED(mask)
}

void VarnHalModule::clearEventGroupStatus() { }

ModuleEventMask VarnHalModule::eventMask()
{
    const VarnHalValue read = readMask(m_prefix + QStringLiteral("EventMask"));
    if (!read.isOk())
        ++m_unansweredModuleReads;
    return ModuleEventMask::fromVqslStatusWord(toWord(read.value));
}

void VarnHalModule::setEventMask(ModuleEventMask eventMask)
{
    const VarnHalValue before = m_controller->readItem(m_prefix + QStringLiteral("EventMask"));
    if (setModuleItem(QStringLiteral("EventMask"), wordText(eventMask.vqslStatusWord())))
        noteMaskWritten(m_prefix + QStringLiteral("EventMask"), before);
}

ModuleControl VarnHalModule::control()
{
    const VarnHalValue read = readWord(m_prefix + QStringLiteral("Control"));
    if (!read.isOk())
        ++m_unansweredModuleReads;
    return ModuleControl::fromVqslControlWord(toWord(read.value));
}

void VarnHalModule::setControl(ModuleControl control)
{
    const uint word = control.vqslControlWord();
    if (setModuleItem(QStringLiteral("Control"), wordText(word))) {
        // Remembered as the state it leaves: a library that reads the word back shows no
        // command bit in it either.
        noteWordWritten(
            m_prefix + QStringLiteral("Control"), withoutCommands(control).vqslControlWord());
    }
}

// Ramps and module switches

float VarnHalModule::voltageRampSpeed()
{
    return toFloat(getModuleItem(QStringLiteral("VoltageRampSpeed")));
}

void VarnHalModule::setVoltageRampSpeed(float vramp)
{
    setModuleItem(QStringLiteral("VoltageRampSpeed"), floatText(vramp));
}

float VarnHalModule::currentRampSpeed()
{
    return toFloat(getModuleItem(QStringLiteral("CurrentRampSpeed")));
}

void VarnHalModule::setCurrentRampSpeed(float iramp)
{
    setModuleItem(QStringLiteral("CurrentRampSpeed"), floatText(iramp));
}

bool VarnHalModule::killEnable()
{
    return control().killEnable();
}

void VarnHalModule::setKillEnable(bool enable)
{
    setControlFlag(&ModuleControl::setKillEnable, enable);
}

bool VarnHalModule::fineAdjustment()
{
    return control().adjustment();
}

void VarnHalModule::setFineAdjustment(bool on)
{
    setControlFlag(&ModuleControl::setAdjustment, on);
}

bool VarnHalModule::disableVoltageRampSpeedLimit()
{
    return control().disableVoltageRampSpeedLimit();
}

void VarnHalModule::setDisableVoltageRampSpeedLimit(bool disable)
{
    setControlFlag(&ModuleControl::setDisableVoltageRampSpeedLimit, disable);
}

int VarnHalModule::channelNumber()
{
    return m_channelCount;
}

uint VarnHalModule::restartTime()
{
    return 0;
}

void VarnHalModule::setRestartTime(uint restartTime)
{
    Q_UNUSED(restartTime)
}

// Commands on several channels

void VarnHalModule::setSelectedChannelsOn(qulonglong mask)
{
    for (int channel = 0; channel < m_channelCount; ++channel) {
        if (channelInMask(mask, channel))
            setChannelOn(channel);
    }
}

void VarnHalModule::setSelectedChannelsOff(qulonglong mask)
{
    for (int channel = 0; channel < m_channelCount; ++channel) {
        if (channelInMask(mask, channel))
            setChannelOff(channel);
    }
}

void VarnHalModule::setSelectedChannelsEmergencyOff(qulonglong mask)
{
    for (int channel = 0; channel < m_channelCount; ++channel) {
        if (channelInMask(mask, channel))
            setChannelEmergencyOff(channel);
    }
}

void VarnHalModule::clearSelectedChannelsEmergencyOff(qulonglong mask)
{
    for (int channel = 0; channel < m_channelCount; ++channel) {
        if (channelInMask(mask, channel))
            clearChannelEmergencyOff(channel);
    }
}

void VarnHalModule::setAllChannelsVoltageSet(float vset)
{
    for (int channel = 0; channel < m_channelCount; ++channel)
        setChannelVoltageSet(channel, vset);
}

void VarnHalModule::setAllChannelsCurrentSet(float iset)
{
    for (int channel = 0; channel < m_channelCount; ++channel)
        setChannelCurrentSet(channel, iset);
}

void VarnHalModule::setAllChannelsDelayedTripAction(OutputSupervisionAction action, int delay)
{
    for (int channel = 0; channel < m_channelCount; ++channel)
        setChannelDelayedTripAction(channel, action, delay);
}

void VarnHalModule::setAllChannelsInhibitAction(OutputSupervisionAction action)
{
    for (int channel = 0; channel < m_channelCount; ++channel)
        setChannelInhibitAction(channel, action);
}

// Measurement switching and load resistors

void VarnHalModule::setChannelBothMeasurementsEnabled(int channel, bool enabled)
{
    setChannelExternalMeasurementEnabled(channel, enabled);
    setChannelRippleMeasurementEnabled(channel, enabled);
}

void VarnHalModule::doMultiplex() { }

// Channel status, events, masks and control

ChannelStatus VarnHalModule::channelStatus(int channel)
{
    return ChannelStatus::fromVqslStatusWord(
        toWord(getChannelItem(channel, QStringLiteral("Status"))));
}

ChannelEventStatus VarnHalModule::channelEventStatus(int channel)
{
    return ChannelEventStatus::fromVqslStatusWord(
        toWord(getChannelItem(channel, QStringLiteral("EventStatus"))));
}

void VarnHalModule::setChannelEventStatus(int channel, ChannelEventStatus resetMask)
{
    setChannelItem(channel, QStringLiteral("EventStatus"), wordText(resetMask.vqslStatusWord()));
}

ChannelEventMask VarnHalModule::channelEventMask(int channel)
{
    const VarnHalValue read = readMask(channelItemName(channel, QStringLiteral("EventMask")));
    if (!read.isOk())
        ++m_unansweredModuleReads;
    return ChannelEventMask::fromVqslStatusWord(toWord(read.value));
}

void VarnHalModule::setChannelEventMask(int channel, ChannelEventMask mask)
{
    const QString item = channelItemName(channel, QStringLiteral("EventMask"));
    const VarnHalValue before = m_controller->readItem(item);
    if (setChannelItem(channel, QStringLiteral("EventMask"), wordText(mask.vqslStatusWord())))
        noteMaskWritten(item, before);
}

VarnHalValue VarnHalModule::readMask(const QString &item)
{
    VarnHalValue read = readNoted(item);
    const auto it = m_maskWrites.find(item);
    if (it == m_maskWrites.end())
        return read;
    if (read.refreshed == it->refreshed && it->since.elapsed() < watchWriteMs) {
        // Still the value the write replaces: shown as unknown, so nothing is built on it.
        read.quality = VARN_ITEM_QUALITY_INITIALIZE;
        return read;
    }
    m_maskWrites.erase(it);
    return read;
}

void VarnHalModule::noteMaskWritten(const QString &item, const VarnHalValue &before)
{
    // Only the CAN library reads a write back; elsewhere the next read is the device's.
    if (m_controller->type() != BaseController::HalCanConnection)
        return;
    MaskWrite &write = m_maskWrites[item];
    write.refreshed = before.refreshed;
    write.since.start();
}

ChannelControl VarnHalModule::channelControl(int channel)
{
    return controlAsHeld(channel, readChannelWord(channel));
}

ChannelControl VarnHalModule::controlAsHeld(int channel, const VarnHalValue &word)
{
    ChannelControl control = ChannelControl::fromVqslControlWord(toWord(word.value));
    // A library may read the word less often than the status (the SCPI library only with
    // its static values): the bit the device cleared when the channel went off by itself
    // must not come back with the next change of another flag.
    if (control.on() && !deviceHoldsOn(channel, word))
        control.setOn(false);
    return control;
}

void VarnHalModule::setChannelControl(int channel, ChannelControl control)
{
    // A whole word from the caller: built on values from before a silence, it could switch
    // on a channel that went off meanwhile.
    const VarnHalValue status =
        m_controller->readItem(channelItemName(channel, QStringLiteral("Status")));
    if (status.quality == VARN_ITEM_QUALITY_COMMUNICATION_BAD) {
        refuse(tr("the control word of channel %1").arg(channel), tr("the device does not answer"));
        return;
    }
    writeChannelControl(channel, control);
}

bool VarnHalModule::readChannelControl(int channel, ChannelControl *control, QString *why)
{
    const VarnHalValue read = readChannelWord(channel);
    uint word = 0;
    if (!writtenWordPending(channelItemName(channel, QStringLiteral("Control")), read, &word)) {
        // Not answered: the common refusal, with its reason.
        if (!read.isOk())
            return BaseModule::readChannelControl(channel, control, why);
        *control = controlAsHeld(channel, read);
        return true;
    }
    const ChannelControl written = ChannelControl::fromVqslControlWord(word);
    // Whether the channel went off by itself since this on is not known before the device
    // reports the word: none is built on it.
    if (written.on()) {
        *why = tr("holds an on the device has not confirmed yet");
        return false;
    }
    *control = written;
    return true;
}

void VarnHalModule::writeChannelControl(int channel, const ChannelControl &control)
{
    const uint word = control.vqslControlWord();
    if (!setChannelItem(channel, QStringLiteral("Control"), wordText(word)))
        return;
    noteWordWritten(channelItemName(channel, QStringLiteral("Control")), word);
    if (control.on() && !control.emergency())
        watchOn(channel);
    else
        m_pendingOns.remove(channel);
}

void VarnHalModule::setChannelEmergencyOff(int channel)
{
    changeChannelControl(channel, ControlChange::SetEmergency);
}

void VarnHalModule::clearChannelEmergencyOff(int channel)
{
    changeChannelControl(channel, ControlChange::ClearEmergency);
}

// Channel nominal values and modes

float VarnHalModule::channelVoltageNominal(int channel)
{
    return toFloat(getChannelItem(channel, QStringLiteral("VoltageNominal")));
}

float VarnHalModule::channelCurrentNominal(int channel)
{
    return toFloat(getChannelItem(channel, QStringLiteral("CurrentNominal")));
}

float VarnHalModule::channelVoltageMode(int channel)
{
    return toFloat(getChannelItem(channel, QStringLiteral("VoltageMode")));
}

QString VarnHalModule::channelVoltageModeList(int channel)
{
    return getChannelItem(channel, QStringLiteral("VoltageModeList"));
}

float VarnHalModule::channelCurrentMode(int channel)
{
    return toFloat(getChannelItem(channel, QStringLiteral("CurrentMode")));
}

QString VarnHalModule::channelCurrentModeList(int channel)
{
    return getChannelItem(channel, QStringLiteral("CurrentModeList"));
}

uchar VarnHalModule::channelOutputMode(int channel)
{
    return uchar(toWord(getChannelItem(channel, QStringLiteral("OutputMode"))) & 0xFFu);
}

QString VarnHalModule::channelOutputModeList(int channel)
{
    return getChannelItem(channel, QStringLiteral("OutputModeList"));
}

void VarnHalModule::setChannelOutputMode(int channel, uchar mode)
{
    setChannelItem(channel, QStringLiteral("OutputMode"), QString::number(int(mode)));
}

QString VarnHalModule::channelOutputPolarity(int channel)
{
    return getChannelItem(channel, QStringLiteral("OutputPolarity"));
}

QString VarnHalModule::channelOutputPolarityList(int channel)
{
    return getChannelItem(channel, QStringLiteral("OutputPolarityList"));
}

void VarnHalModule::setChannelOutputPolarity(int channel, QString polarity)
{
    setChannelItem(channel, QStringLiteral("OutputPolarity"), polarity);
}

// Channel set and measured values

float VarnHalModule::channelVoltageSet(int channel)
{
    return toFloat(getChannelItem(channel, QStringLiteral("VoltageSet")));
}

void VarnHalModule::setChannelVoltageSet(int channel, float vset)
{
    setChannelItem(channel, QStringLiteral("VoltageSet"), floatText(vset));
}

float VarnHalModule::channelVoltageMeasure(int channel)
{
    return toFloat(getChannelItem(channel, QStringLiteral("VoltageMeasure")));
}

float VarnHalModule::channelCurrentSet(int channel)
{
    return toFloat(getChannelItem(channel, QStringLiteral("CurrentSet")));
}

void VarnHalModule::setChannelCurrentSet(int channel, float iset)
{
    setChannelItem(channel, QStringLiteral("CurrentSet"), floatText(iset));
}

float VarnHalModule::channelCurrentMeasure(int channel)
{
    return toFloat(getChannelItem(channel, QStringLiteral("CurrentMeasure")));
}

float VarnHalModule::channelResistance(int channel)
{
    return toFloat(getChannelItem(channel, QStringLiteral("Resistance")));
}

void VarnHalModule::setChannelResistance(int channel, float iset)
{
    setChannelItem(channel, QStringLiteral("Resistance"), floatText(iset));
}

float VarnHalModule::channelTemperatureExternal(int channel)
{
    return toFloat(getChannelItem(channel, QStringLiteral("TemperatureExternal")));
}

float VarnHalModule::channelVctCoefficient(int channel)
{
    return toFloat(getChannelItem(channel, QStringLiteral("VctCoefficient")));
}

void VarnHalModule::setChannelVctCoefficientSet(int channel, float vctCoefficient)
{
    setChannelItem(channel, QStringLiteral("VctCoefficient"), floatText(vctCoefficient));
}

// Delayed trip and external inhibit

bool VarnHalModule::channelDelayedTripEnabled(int channel)
{
    return channelDelayedTripAction(channel) != OutputSupervisionIgnore;
}

bool VarnHalModule::channelDelayedTripRampDown(int channel)
{
    return channelDelayedTripAction(channel) == OutputSupervisionRampDown;
}

int VarnHalModule::channelDelayedTripTime(int channel)
{
    // The item holds seconds; milliseconds are rounded half up, then truncated.
    const float seconds = toFloat(getChannelItem(channel, QStringLiteral("DelayedTripTime")));
    const float milliseconds = seconds * 1000.0f + 0.5f;
    // A value beyond the int range saturates instead of overflowing the conversion.
    if (!(milliseconds > float(INT_MIN)))
        return milliseconds < 0.0f ? INT_MIN : 0;
    if (!(milliseconds < float(INT_MAX)))
        return INT_MAX;
    return int(milliseconds);
}

OutputSupervisionAction VarnHalModule::channelDelayedTripAction(int channel)
{
    return actionFromItem(getChannelItem(channel, QStringLiteral("DelayedTripAction")));
}

void VarnHalModule::setChannelDelayedTripAction(
    int channel, OutputSupervisionAction action, int delay)
{
    setChannelItem(channel, QStringLiteral("DelayedTripAction"), QString::number(int(action)));
    setChannelItem(channel, QStringLiteral("DelayedTripTime"), floatText(delay / 1000.0));
}

OutputSupervisionAction VarnHalModule::channelInhibitAction(int channel)
{
    return actionFromItem(getChannelItem(channel, QStringLiteral("ExternalInhibitAction")));
}

void VarnHalModule::setChannelInhibitAction(int channel, OutputSupervisionAction action)
{
    setChannelItem(channel, QStringLiteral("ExternalInhibitAction"), QString::number(int(action)));
}

// Channel bounds, on and off

float VarnHalModule::channelVoltageInterlockMaxSet(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void VarnHalModule::setChannelVoltageInterlockMaxSet(int channel, float ilkmax)
{
    refuseNotOffered(
        tr("the upper voltage bound"), channel, ilkmax, channelVoltageInterlockMaxSet(channel));
}

float VarnHalModule::channelVoltageInterlockMinSet(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void VarnHalModule::setChannelVoltageInterlockMinSet(int channel, float ilkmin)
{
    refuseNotOffered(
        tr("the lower voltage bound"), channel, ilkmin, channelVoltageInterlockMinSet(channel));
}

float VarnHalModule::channelCurrentInterlockMaxSet(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void VarnHalModule::setChannelCurrentInterlockMaxSet(int channel, float ilkmax)
{
    refuseNotOffered(
        tr("the upper current bound"), channel, ilkmax, channelCurrentInterlockMaxSet(channel));
}

float VarnHalModule::channelCurrentInterlockMinSet(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void VarnHalModule::setChannelCurrentInterlockMinSet(int channel, float ilkmin)
{
    refuseNotOffered(
        tr("the lower current bound"), channel, ilkmin, channelCurrentInterlockMinSet(channel));
}

void VarnHalModule::setChannelOn(int channel)
{
    changeChannelControl(channel, ControlChange::SwitchOn);
}

void VarnHalModule::setChannelOff(int channel)
{
    changeChannelControl(channel, ControlChange::SwitchOff);
}

// Interlock output, groups and nominal values

uint VarnHalModule::GetModuleIlkOutStatus()
{
    return 0;
}

uint VarnHalModule::GetModuleIlkOutControl()
{
    return 0;
}

void VarnHalModule::SetModuleIlkOutControl(uint control)
{
    Q_UNUSED(control)
}

uint VarnHalModule::GetModuleIlkOutCount()
{
    return 0;
}

uint VarnHalModule::GetModuleIlkOutLastTrigger()
{
    return 0;
}

uint VarnHalModule::GetModuleIlkOutChnActualActive()
{
    return 0;
}

uint VarnHalModule::GetModuleIlkOutChnEverTriggered()
{
    return 0;
}

void VarnHalModule::setFlexGroup(int group, uint member, uint type)
{
    Q_UNUSED(group)
    Q_UNUSED(member)
    Q_UNUSED(type)
}

uint VarnHalModule::flexGroupMemberList(int group)
{
    Q_UNUSED(group)
    return 0;
}

uint VarnHalModule::flexGroupType(int group)
{
    Q_UNUSED(group)
    return 0;
}

float VarnHalModule::channelVoltageHardwareNominal(int channel)
{
    return channelVoltageNominal(channel);
}

void VarnHalModule::setChannelVoltageNominal(int channel, float maxset)
{
    refuseNotOffered(tr("the nominal voltage"), channel, maxset, channelVoltageNominal(channel));
}

float VarnHalModule::channelCurrentHardwareNominal(int channel)
{
    return channelCurrentNominal(channel);
}

void VarnHalModule::setChannelCurrentNominal(int channel, float maxset)
{
    refuseNotOffered(tr("the nominal current"), channel, maxset, channelCurrentNominal(channel));
}

bool VarnHalModule::channelAnswered(int channel)
{
    // A stale status ("003": the device has stopped answering) is no longer the channel's state.
    return m_controller->readItem(channelItemName(channel, QStringLiteral("Status"))).isOk();
}

bool VarnHalModule::channelConfirmedOff(int channel)
{
    // Only a live read-back counts: a stale word may predate the switch-off.
    const VarnHalValue read = readWord(channelItemName(channel, QStringLiteral("Control")));
    return read.isOk() && !ChannelControl::fromVqslControlWord(toWord(read.value)).on();
}
