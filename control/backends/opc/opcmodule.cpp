/*
 * Presents one module on an OPC server, with its channels, as reads and writes of named items that
 * a shared controller carries out. The constructor counts the channels, works out the units and
 * the device class and only then sizes the per-channel lists, an order the other methods build on.
 * Voltages and currents pass through a conversion between the server's unit and volts or amperes,
 * kept apart from the unit chosen for display. The last channel flags, whether the last status
 * read was answered and the last "Alive" are remembered, so that some questions need no new read.
 * Operations the server has no item for answer with a constant, do nothing or are refused.
 */
#include "opcmodule.h"

#include "opccontroller.h"
#include "resolution.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

const QChar microSign(0x00B5);
// Longest pause in ms between two reads while setFlexGroup() waits for the server; near the end of
// the wait the pause is cut to the time left.
constexpr int groupPollMs = 20;

// Only KiloVolt changes a value on its way to or from the server; the other three pass it through
// as it is.
enum VoltageUnit { Volt = 0, KiloVolt = 1, VoltPercent = 2, VoltExp = 3 };
// NanoAmpere, MicroAmpere and MilliAmpere have a factor of their own in currentFactor(); the
// others count as 1.
enum CurrentUnit {
    NanoAmpere = 0,
    MicroAmpere = 1,
    MilliAmpere = 2,
    Ampere = 3,
    CurrentPercent = 4,
    CurrentExp = 5
};

} // namespace

// The address is kept with one dot at its end, whether or not the caller gave it: "a.m1" and
// "a.m1." both become "a.m1.". Item names are made by plain appending, and address() cuts one
// character off, so both rely on that dot.
OpcModule::OpcModule(OpcController *controller, const QString &address)
    : m_controller(controller)
    , m_address(address.endsWith(QLatin1Char('.')) ? address : address + QLatin1Char('.'))
{
    // The per-channel lists stay empty until the last two lines, so nothing called before them may
    // index a channel. deviceClass() is called here for its side effect of filling m_deviceClass;
    // its result is not needed.
    m_channelCount = countChannels(m_controller->channelList(), m_address);
    loadUnitSettings();
    deviceClass();
    m_channelControls.resize(m_channelCount);
    // No channel counts as known yet, so the first channelAnswered() on an alive module reads the
    // status itself.
    m_statusKnown.fill(false, m_channelCount);
}

// Names and units

QString OpcModule::decodeUnitText(const QByteArray &raw)
{
    // The names travel as Latin-1, where the micro sign is one byte (0xB5); a
    // server that sends UTF-8 sends it as two, which Latin-1 would misread.
    if (raw
        == "\xC2\xB5"
           "A")
        return QString(microSign) + QLatin1Char('A');
    return QString::fromLatin1(raw);
}

// The comparison is exact, including case. An empty or unknown text ends as Volt, which means that
// values are not scaled.
int OpcModule::voltageUnitFromText(const QString &unit)
{
    if (unit == QLatin1String("Exp"))
        return VoltExp;
    if (unit == QLatin1String("kV"))
        return KiloVolt;
    if (unit == QLatin1String("%"))
        return VoltPercent;
    return Volt;
}

// An empty or unknown text ends as Ampere, whose factor is 1, so values then pass unscaled.
int OpcModule::currentUnitFromText(const QString &unit)
{
    if (unit == QLatin1String("Exp"))
        return CurrentExp;
    if (unit == QLatin1String("nA"))
        return NanoAmpere;
    // Both spellings are in use: "uA" in plain letters, and the micro sign as decodeUnitText()
    // delivers it.
    if (unit == QLatin1String("uA") || unit == QString(microSign) + QLatin1Char('A'))
        return MicroAmpere;
    if (unit == QLatin1String("mA"))
        return MilliAmpere;
    if (unit == QLatin1String("%"))
        return CurrentPercent;
    return Ampere;
}

// Needs the address with its final dot, which keeps "a.m1." from matching the entries of "a.m10.".
// With "a.m1.ch00", "a.m1.ch01" and "a.m10.ch00" in the list the result is 2. Loops elsewhere run
// from 0 to the count minus 1, so the channels must be numbered from 0 without gaps. An empty list
// gives 0, and those loops then do nothing.
int OpcModule::countChannels(const QStringList &channelList, const QString &address)
{
    const QString prefix = address + QLatin1String("ch");
    int count = 0;
    for (const QString &entry : channelList) {
        if (entry.startsWith(prefix, Qt::CaseSensitive))
            ++count;
    }
    return count;
}

// Asks for "Alive" anew and stays silent if the module answers. It neither repeats the command nor
// changes m_alive; it only reports through commandRefused.
void OpcModule::confirmAnswered(const QString &item)
{
    bool ok = false;
    const bool alive = m_controller->getBool(moduleItem("Alive"), &ok);
    if (ok && alive)
        return;
    // A read that succeeded but gave false puts the blame on the module; a read that failed puts
    // it on the server.
    emit commandRefused(tr("Module %1: %2 may not have reached the module: %3.")
                            .arg(address(), item,
                                ok ? tr("the module does not answer the OPC server")
                                   : tr("the OPC server does not answer")));
}

QString OpcModule::moduleItem(const char *name) const
{
    return m_address + QLatin1String(name);
}

// The number has at least two digits, filled with zeros: channel 3 and "VSet" give "ch03.VSet"
// behind the module address.
QString OpcModule::channelItem(int channel, const char *name) const
{
    return m_address + QStringLiteral("ch%1.").arg(channel, 2, 10, QLatin1Char('0'))
        + QLatin1String(name);
}

// Keeps only the part before the first dot: "a.m1." gives "a.LogLevel". Modules whose addresses
// share that part therefore share one log level.
QString OpcModule::lineItem() const
{
    return m_address.section(QLatin1Char('.'), 0, 0) + QLatin1String(".LogLevel");
}

// Scaled in double precision, so that a round value of the server stays the
// nearest float after the unit change.
float OpcModule::voltageFromServer(float value) const
{
    // With the server in kV, 1.5 becomes 1500 V here, and voltageToServer() turns 1500 back into
    // 1.5. The two must stay each other's inverse, or a value read and written back would change.
    return m_controllerVoltageUnit == KiloVolt ? float(double(value) * 1e3) : value;
}

float OpcModule::voltageToServer(float value) const
{
    return m_controllerVoltageUnit == KiloVolt ? float(double(value) * 1e-3) : value;
}

namespace {
// Amperes per unit of the server. Percent, exponent and unknown units give 1, so the factor is
// never zero and currentToServer() may divide by it.
double currentFactor(int unit)
{
    switch (unit) {
    case NanoAmpere:
        return 1e-9;
    case MicroAmpere:
        return 1e-6;
    case MilliAmpere:
        return 1e-3;
    default:
        return 1.0;
    }
}

} // namespace

float OpcModule::currentFromServer(float value) const
{
    return float(double(value) * currentFactor(m_controllerCurrentUnit));
}

// Dividing undoes currentFromServer(): with a server in mA, 0.002 A goes out as 2.
float OpcModule::currentToServer(float value) const
{
    return float(double(value) / currentFactor(m_controllerCurrentUnit));
}

// Takes the units from the nominal values of channel 0 and uses them for the whole module. It sets
// two things at once: the unit the server's numbers are converted from, and the unit and precision
// for display.
void OpcModule::applyControllerUnits()
{
    const QString voltage =
        decodeUnitText(m_controller->getString(channelItem(0, "NominalV") + QLatin1String("#100")));
    m_controllerVoltageUnit = voltageUnitFromText(voltage);
    setVoltageUnit(voltage);
    setVoltagePrecision(3);

    const QString current =
        decodeUnitText(m_controller->getString(channelItem(0, "NominalI") + QLatin1String("#100")));
    m_controllerCurrentUnit = currentUnitFromText(current);
    setCurrentUnit(current);
    // Looks at the display unit, so it has to stay behind setCurrentUnit(). Amperes get two more
    // decimals than the smaller units.
    setCurrentPrecision(m_currentUnit == Ampere ? 6 : 4);
    setLowCurrentUnit(QStringLiteral("uA"));
    setLowCurrentPrecision(4);
}

// Loads the settings stored for this module, looked up by serial number and firmware name, so both
// must be set before load(). Calling firmwareName() here also sets the option flags, which is how
// they are first filled during construction.
void OpcModule::loadUnitSettings()
{
    // Needed even when the stored settings choose other display units: the conversion units come
    // from here, and without them a value in kV would be taken for volts.
    applyControllerUnits();
    Resolution resolution;
    resolution.setSerialNumber(serialNumber());
    resolution.setFirmwareName(firmwareName());
    resolution.load();
    // When this turns the controller's units on, it applies them itself, so the stored units below
    // are skipped.
    setUseControllerUnits(resolution.useControllerUnits != 0);
    if (m_useControllerUnits)
        return;
    setVoltageUnit(resolution.voltageUnit);
    setVoltagePrecision(resolution.voltagePrecision);
    setCurrentUnit(resolution.currentUnit());
    setCurrentPrecision(resolution.currentPrecision);
    setLowCurrentUnit(resolution.lowCurrentUnit());
    setLowCurrentPrecision(resolution.lowCurrentPrecision);
}

// Leaving calibration is done by loading everything again: each other mode reads the units from
// the server and the stored settings, which replaces the raw units set below.
void OpcModule::updateUnits(int mode)
{
    if (mode != FactoryModeCalibration) {
        loadUnitSettings();
        return;
    }
    // Calibration works on raw values: nothing is converted, all shown in %.
    m_controllerVoltageUnit = VoltExp;
    // Ampere has the factor 1 and VoltExp is not KiloVolt, so all four conversions hand the number
    // on unchanged.
    m_controllerCurrentUnit = Ampere;
    m_voltageUnit = VoltPercent;
    m_currentUnit = CurrentPercent;
    m_lowCurrentUnit = CurrentPercent;
}

// Identity

bool OpcModule::connected()
{
    // Goes to the server on each call and so also refreshes m_alive, on which channelAnswered()
    // relies.
    return readAlive();
}

// A failed read gives false but leaves m_alive at the last value the server really sent. After a
// true, one lost answer thus reports "not connected" here while channelAnswered() still works with
// true.
bool OpcModule::readAlive()
{
    bool ok = false;
    const bool alive = m_controller->getBool(moduleItem("Alive"), &ok);
    if (ok)
        m_alive = alive;
    return ok && alive;
}

bool OpcModule::channelAnswered(int channel)
{
    // Known from the last status read of the channel and the module's last "Alive" (read with
    // its connection state), so asking costs the server nothing. Only a channel not known
    // (never read, or its last status read failed) is read to find out.
    if (!hasChannel(channel) || !m_alive)
        return false;
    if (!m_statusKnown.at(channel)) {
        // The counter is put back after the probe, so that asking about one channel does not count
        // as an unanswered read of the module.
        const int unanswered = m_unansweredModuleReads;
        channelStatus(channel);
        m_unansweredModuleReads = unanswered;
    }
    return m_statusKnown.at(channel);
}

// True needs three things together: the channel is known to answer, the fresh read of its control
// added no unanswered read, and that control is not on. Without the second check a lost answer
// could pass for a channel that is off.
bool OpcModule::channelConfirmedOff(int channel)
{
    // channelAnswered tells what the last status read gave; the off itself must be read now.
    const int unanswered = m_unansweredModuleReads;
    // Must come before channelControl(). channelAnswered() restores the counter after its own
    // probe, so a difference found below stems from the control read alone.
    const bool answered = channelAnswered(channel);
    const ChannelControl control = channelControl(channel);
    return answered && m_unansweredModuleReads == unanswered && !control.on();
}

// Returns one text even when several bits are set. The empty string stands for a failed read, for
// no alarm and for bit 1, which has no text.
QString OpcModule::alarmMessage()
{
    bool ok = false;
    const uint bits = m_controller->getByte(moduleItem("AlarmInformation"), &ok);
    if (!ok)
        return QString();
    // The order is the priority, not the bit number, and the first match wins: 0x21 has bits 5 and
    // 0 set and gives "Supply", while 0x05 gives "Current Trip".
    static const struct
    {
        int bit;
        const char *text;
    } order[] = {{5, "Supply"}, {6, "Overtemperature"}, {4, "Safety Loop"}, {7, "Inhibit"},
        {0, "Current Trip"}, {2, "Current Limit"}, {3, "Voltage Limit"}};
    for (const auto &entry : order) {
        if (bits & (1u << entry.bit))
            return QLatin1String(entry.text);
    }
    return QString();
}

// Reads the name anew on each call and switches on the option that belongs to it. It only ever
// sets these flags; another name leaves them as they are.
QString OpcModule::firmwareName()
{
    m_firmwareName = QString::fromLatin1(m_controller->getString(moduleItem("FirmwareName")));
    if (m_firmwareName == QLatin1String("J66G0"))
        m_optionResistance = true;
    if (m_firmwareName == QLatin1String("P47M2"))
        m_optionVoltageLimitNegative = true;
    return m_firmwareName;
}

// The ID is text and is read as decimal, so "0123" is 123. Text that is empty or not a number
// gives 0, and callers then go on with 0 as the serial number.
int OpcModule::serialNumber()
{
    bool ok = false;
    const int number =
        QString::fromLatin1(m_controller->getString(moduleItem("DeviceID"))).toInt(&ok, 10);
    return ok ? number : 0;
}

QString OpcModule::firmwareRelease()
{
    return QString::fromLatin1(m_controller->getString(moduleItem("SoftwareID")));
}

uint OpcModule::decoderRelease()
{
    return 0;
}

void OpcModule::doClear()
{
    if (!isMeasurementModule())
        write(&OpcController::setBool, moduleItem("doClear"), true);
}

// Without the final dot, for messages and callers. The constructor makes sure there is one to
// remove.
QString OpcModule::address()
{
    return m_address.left(m_address.size() - 1);
}

// Supplies, temperatures, settings and limits

float OpcModule::temperature(int index)
{
    // Only index 0 has an item; other indexes give 0 without asking the server.
    return index == 0 ? read(&OpcController::getFloat, moduleItem("BoardTemp")) : 0.0f;
}

float OpcModule::supplyP5()
{
    return read(&OpcController::getFloat, moduleItem("Supply5V"));
}

float OpcModule::supplyP24()
{
    return read(&OpcController::getFloat, moduleItem("Supply24V"));
}

uint OpcModule::adcSamplesPerSecond()
{
    return read(&OpcController::getUnsignedShort, moduleItem("ADCSmplsPScnd"));
}

// The item is 16 bits wide and the cast keeps the low 16 bits, so callers must stay at or below
// 65535: 70000 would go out as 4464.
void OpcModule::setAdcSamplesPerSecond(uint sps)
{
    write(&OpcController::setUnsignedShort, moduleItem("ADCSmplsPScnd"), quint16(sps));
}

uint OpcModule::digitalFilter()
{
    return read(&OpcController::getUnsignedShort, moduleItem("DigitalFilter"));
}

void OpcModule::setDigitalFilter(uint filter)
{
    write(&OpcController::setUnsignedShort, moduleItem("DigitalFilter"), quint16(filter));
}

float OpcModule::voltageLimit()
{
    return read(&OpcController::getFloat, moduleItem("HardwareVLimit"));
}

float OpcModule::currentLimit()
{
    return read(&OpcController::getFloat, moduleItem("HardwareILimit"));
}

// Module status, events, masks and control

ModuleStatus OpcModule::status()
{
    return ModuleStatus::fromVqslStatusWord(
        read(&OpcController::getUnsignedShort, moduleItem("Status")));
}

ModuleEventStatus OpcModule::eventStatus()
{
    return ModuleEventStatus::fromVqslStatusWord(
        read(&OpcController::getUnsignedShort, moduleItem("EventStatus")));
}

void OpcModule::setEventStatus(uint status)
{
    write(&OpcController::setUnsignedShort, moduleItem("EventStatus"), quint16(status));
}

// Events are cleared by writing ones, not zeros, to the same item that eventStatus() reads.
void OpcModule::clearEventStatus()
{
    setEventStatus(0xFFFF);
}

// Measurement modules give 0 without a read, and the matching writes are dropped without a
// message. The event channel mask follows the same rule.
uint OpcModule::eventChannelStatus()
{
    if (isMeasurementModule())
        return 0;
    return read(&OpcController::getUnsignedShort, moduleItem("EventChannelStatus"));
}

void OpcModule::clearEventChannelStatus()
{
    if (!isMeasurementModule())
        write(&OpcController::setUnsignedShort, moduleItem("EventChannelStatus"), 0xFFFF);
}

uint OpcModule::eventChannelMask()
{
    if (isMeasurementModule())
        return 0;
    return read(&OpcController::getUnsignedShort, moduleItem("EventChannelMask"));
}

void OpcModule::setEventChannelMask(uint mask)
{
    if (!isMeasurementModule())
        write(&OpcController::setUnsignedShort, moduleItem("EventChannelMask"), quint16(mask));
}

// Event groups have no item here: both getters give 0, and setting the mask or clearing the status
// does nothing and reports nothing.
uint OpcModule::eventGroupStatus()
{
    return 0;
}

uint OpcModule::eventGroupMask()
{
    return 0;
}

void OpcModule::setEventGroupMask(uint mask)
{
    Q_UNUSED(mask)
}

void OpcModule::clearEventGroupStatus() { }

ModuleEventMask OpcModule::eventMask()
{
    return ModuleEventMask::fromVqslStatusWord(
        read(&OpcController::getUnsignedShort, moduleItem("EventMask")));
}

void OpcModule::setEventMask(ModuleEventMask eventMask)
{
    write(&OpcController::setUnsignedShort, moduleItem("EventMask"),
        quint16(eventMask.vqslStatusWord()));
}

ModuleControl OpcModule::control()
{
    ModuleControl control;
    control.setAdjustment(fineAdjustment());
    control.setKillEnable(killEnable());
    return control;
}

// Writes both settings each time, so a caller who wants to change one should start from control()
// to keep the other. A requested clear is sent first, ahead of the new settings.
void OpcModule::setControl(ModuleControl control)
{
    if (control.clear())
        doClear();
    setFineAdjustment(control.adjustment());
    setKillEnable(control.killEnable());
}

// Ramps and module switches

float OpcModule::voltageRampSpeed()
{
    return read(&OpcController::getFloat, moduleItem("RampSpeed"));
}

void OpcModule::setVoltageRampSpeed(float vramp)
{
    write(&OpcController::setFloat, moduleItem("RampSpeed"), vramp);
}

float OpcModule::currentRampSpeed()
{
    return read(&OpcController::getFloat, moduleItem("IRampSpeed"));
}

void OpcModule::setCurrentRampSpeed(float iramp)
{
    write(&OpcController::setFloat, moduleItem("IRampSpeed"), iramp);
}

// The item "setKillEnable" serves both ways: it is read for the current state and written to
// change it.
bool OpcModule::killEnable()
{
    return read(&OpcController::getBool, moduleItem("setKillEnable"));
}

void OpcModule::setKillEnable(bool enable)
{
    write(&OpcController::setBool, moduleItem("setKillEnable"), enable);
}

bool OpcModule::fineAdjustment()
{
    if (isMeasurementModule())
        return false;
    return read(&OpcController::getBool, moduleItem("setAdjust"));
}

void OpcModule::setFineAdjustment(bool on)
{
    if (!isMeasurementModule())
        write(&OpcController::setBool, moduleItem("setAdjust"), on);
}

int OpcModule::channelNumber()
{
    return m_channelCount;
}

uint OpcModule::restartTime()
{
    return 0;
}

void OpcModule::setRestartTime(uint restartTime)
{
    Q_UNUSED(restartTime)
}

// Commands on several channels

void OpcModule::setSelectedChannelsOn(qulonglong mask)
{
    // One write per channel, in rising order, so the channels do not switch at the same instant.
    // Mask bits at or above the channel count are not looked at.
    for (int ch = 0; ch < m_channelCount; ++ch) {
        if (channelInMask(mask, ch))
            setChannelOn(ch);
    }
}

void OpcModule::setSelectedChannelsOff(qulonglong mask)
{
    for (int ch = 0; ch < m_channelCount; ++ch) {
        if (channelInMask(mask, ch))
            setChannelOff(ch);
    }
}

void OpcModule::setSelectedChannelsEmergencyOff(qulonglong mask)
{
    for (int ch = 0; ch < m_channelCount; ++ch) {
        if (channelInMask(mask, ch))
            setChannelEmergencyOff(ch);
    }
}

void OpcModule::clearSelectedChannelsEmergencyOff(qulonglong mask)
{
    for (int ch = 0; ch < m_channelCount; ++ch) {
        if (channelInMask(mask, ch))
            clearChannelEmergencyOff(ch);
    }
}

// A single write to a module item reaches all channels, unlike the loops above. The value is
// converted to the server's unit first.
void OpcModule::setAllChannelsVoltageSet(float vset)
{
    if (!isMeasurementModule())
        write(&OpcController::setFloat, moduleItem("VSetAllChannels"), voltageToServer(vset));
}

void OpcModule::setAllChannelsCurrentSet(float iset)
{
    write(&OpcController::setFloat, moduleItem("ISetAllChannels"), currentToServer(iset));
}

// Each channel takes two writes, one for the action and one for the time, so 8 channels cost 16.
void OpcModule::setAllChannelsDelayedTripAction(OutputSupervisionAction action, int delay)
{
    for (int ch = 0; ch < m_channelCount; ++ch)
        setChannelDelayedTripAction(ch, action, delay);
}

void OpcModule::setAllChannelsInhibitAction(OutputSupervisionAction action)
{
    for (int ch = 0; ch < m_channelCount; ++ch)
        setChannelInhibitAction(ch, action);
}

// Measurement switching and load resistors

void OpcModule::setChannelExternalMeasurementEnabled(int channel, bool enabled)
{
    if (isMeasurementModule() && hasChannel(channel))
        write(&OpcController::setBool, channelItem(channel, "setExternalMeas"), enabled);
}

void OpcModule::setChannelRippleMeasurementEnabled(int channel, bool enabled)
{
    if (isMeasurementModule() && hasChannel(channel))
        write(&OpcController::setBool, channelItem(channel, "setRipple"), enabled);
}

// Two separate writes, each with its own check of module kind and channel; on other modules
// nothing is sent. The remembered flags change only with the next channelControl().
void OpcModule::setChannelBothMeasurementsEnabled(int channel, bool enabled)
{
    setChannelExternalMeasurementEnabled(channel, enabled);
    setChannelRippleMeasurementEnabled(channel, enabled);
}

void OpcModule::doMultiplex()
{
    write(&OpcController::setBool, moduleItem("doMultiplex"), true);
}

bool OpcModule::canSetResistor()
{
    return true;
}

// Writes both switches each time, so choosing one resistor also releases the other: LoadResistor2
// sends false to "setR1" and true to "setR2". A value that names none of the three releases both.
void OpcModule::setResistor(LoadResistor resistor)
{
    const bool first = resistor == LoadResistor1 || resistor == LoadResistorBoth;
    const bool second = resistor == LoadResistor2 || resistor == LoadResistorBoth;
    write(&OpcController::setBool, moduleItem("setR1"), first);
    write(&OpcController::setBool, moduleItem("setR2"), second);
}

// Channel status, events, masks and control

ChannelStatus OpcModule::channelStatus(int channel)
{
    // Besides returning the status, this read notes whether it was answered, and channelAnswered()
    // lives on that note. A failed read takes back an earlier success.
    bool known = false;
    const quint16 word =
        read(&OpcController::getUnsignedShort, channelItem(channel, "Status"), &known);
    if (hasChannel(channel))
        m_statusKnown[channel] = known;
    return ChannelStatus::fromVqslStatusWord(word);
}

ChannelEventStatus OpcModule::channelEventStatus(int channel)
{
    return ChannelEventStatus::fromVqslStatusWord(
        read(&OpcController::getUnsignedShort, channelItem(channel, "EventStatus")));
}

void OpcModule::setChannelEventStatus(int channel, ChannelEventStatus resetMask)
{
    write(&OpcController::setUnsignedShort, channelItem(channel, "EventStatus"),
        quint16(resetMask.vqslStatusWord()));
}

ChannelEventMask OpcModule::channelEventMask(int channel)
{
    return ChannelEventMask::fromVqslStatusWord(
        read(&OpcController::getUnsignedShort, channelItem(channel, "EventMask")));
}

void OpcModule::setChannelEventMask(int channel, ChannelEventMask mask)
{
    write(&OpcController::setUnsignedShort, channelItem(channel, "EventMask"),
        quint16(mask.vqslStatusWord()));
}

ChannelControl OpcModule::channelControl(int channel)
{
    // A channel outside the module has no cached flags: its items are still
    // read, but only an empty control comes back.
    ChannelControl scratch;
    // A reference into the list, so the setters below update the remembered flags directly. Only
    // the two flags of the module's kind are refreshed.
    ChannelControl &control = hasChannel(channel) ? m_channelControls[channel] : scratch;
    if (isMeasurementModule()) {
        control.setExternalMeasurementOn(
            read(&OpcController::getBool, channelItem(channel, "setExternalMeas")));
        control.setRippleMeasurementOn(
            read(&OpcController::getBool, channelItem(channel, "setRipple")));
    } else {
        control.setOn(read(&OpcController::getBool, channelItem(channel, "On")));
        control.setEmergency(read(&OpcController::getBool, channelItem(channel, "Emergency")));
    }
    return hasChannel(channel) ? control : ChannelControl();
}

// A control word as a whole is not sent. Switching goes through the single commands, which end in
// setChannelSwitch().
void OpcModule::setChannelControl(int channel, ChannelControl control)
{
    Q_UNUSED(channel)
    Q_UNUSED(control)
}

// Remembers the value asked for, without waiting to see it take effect. The next channelControl()
// replaces it with what the server reports.
void OpcModule::setChannelSwitch(int channel, const char *item, bool value)
{
    write(&OpcController::setBool, channelItem(channel, item), value);
    if (!hasChannel(channel))
        return;
    ChannelControl &control = m_channelControls[channel];
    // Any name other than "On" is filed as the emergency flag, so only "On" and "Emergency" may be
    // passed.
    if (qstrcmp(item, "On") == 0)
        control.setOn(value);
    else
        control.setEmergency(value);
}

void OpcModule::setChannelOn(int channel)
{
    setChannelSwitch(channel, "On", true);
}

void OpcModule::setChannelOff(int channel)
{
    setChannelSwitch(channel, "On", false);
}

void OpcModule::setChannelEmergencyOff(int channel)
{
    setChannelSwitch(channel, "Emergency", true);
}

// Takes back the emergency flag only; "On" is not written, so this call does not itself switch the
// channel on.
void OpcModule::clearChannelEmergencyOff(int channel)
{
    setChannelSwitch(channel, "Emergency", false);
}

// Channel values

float OpcModule::channelVoltageNominal(int channel)
{
    return voltageFromServer(read(&OpcController::getFloat, channelItem(channel, "NominalV")));
}

float OpcModule::channelCurrentNominal(int channel)
{
    return currentFromServer(read(&OpcController::getFloat, channelItem(channel, "NominalI")));
}

// A measurement module has no set value and gives 0 without a read; channelCurrentSet() does the
// same, and the setters send nothing.
float OpcModule::channelVoltageSet(int channel)
{
    if (isMeasurementModule())
        return 0.0f;
    return voltageFromServer(read(&OpcController::getFloat, channelItem(channel, "VSet")));
}

void OpcModule::setChannelVoltageSet(int channel, float vset)
{
    if (!isMeasurementModule())
        write(&OpcController::setFloat, channelItem(channel, "VSet"), voltageToServer(vset));
}

float OpcModule::channelVoltageMeasure(int channel)
{
    return voltageFromServer(read(&OpcController::getFloat, channelItem(channel, "VMeas")));
}

float OpcModule::channelCurrentSet(int channel)
{
    if (isMeasurementModule())
        return 0.0f;
    return currentFromServer(read(&OpcController::getFloat, channelItem(channel, "ISet")));
}

void OpcModule::setChannelCurrentSet(int channel, float iset)
{
    if (!isMeasurementModule())
        write(&OpcController::setFloat, channelItem(channel, "ISet"), currentToServer(iset));
}

float OpcModule::channelCurrentMeasure(int channel)
{
    return currentFromServer(read(&OpcController::getFloat, channelItem(channel, "IMeas")));
}

// Delayed trip and external inhibit

OutputSupervisionAction OpcModule::channelDelayedTripAction(int channel)
{
    return OutputSupervisionAction(
        read(&OpcController::getByte, channelItem(channel, "DelayedTripAction")));
}

// Actions 1 to 3 count as enabled; 0 and anything from 4 up count as off.
bool OpcModule::channelDelayedTripEnabled(int channel)
{
    const int action = channelDelayedTripAction(channel);
    return action >= 1 && action <= 3;
}

bool OpcModule::channelDelayedTripRampDown(int channel)
{
    return channelDelayedTripAction(channel) == OutputSupervisionRampDown;
}

int OpcModule::channelDelayedTripTime(int channel)
{
    return read(&OpcController::getUnsignedShort, channelItem(channel, "DelayedTripTime"));
}

// Two independent writes, the action before its time, so for a moment the new action stands with
// the old time. The delay is cut to 16 bits, and a negative one would turn into a large time: -1
// becomes 65535.
void OpcModule::setChannelDelayedTripAction(int channel, OutputSupervisionAction action, int delay)
{
    write(&OpcController::setByte, channelItem(channel, "DelayedTripAction"), quint8(action));
    write(
        &OpcController::setUnsignedShort, channelItem(channel, "DelayedTripTime"), quint16(delay));
}

OutputSupervisionAction OpcModule::channelInhibitAction(int channel)
{
    return OutputSupervisionAction(
        read(&OpcController::getByte, channelItem(channel, "ExternalInhibitAction")));
}

void OpcModule::setChannelInhibitAction(int channel, OutputSupervisionAction action)
{
    write(&OpcController::setByte, channelItem(channel, "ExternalInhibitAction"), quint8(action));
}

// Bounds, interlock out and nominal values: not offered by the OPC server.

float OpcModule::channelVoltageInterlockMaxSet(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

// Nothing is written. The refusal is given both the wanted value and the one that stays in force,
// which for the four bounds is the 0 of the getter.
void OpcModule::setChannelVoltageInterlockMaxSet(int channel, float ilkmax)
{
    refuseNotOffered(
        tr("the upper voltage bound"), channel, ilkmax, channelVoltageInterlockMaxSet(channel));
}

float OpcModule::channelVoltageInterlockMinSet(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void OpcModule::setChannelVoltageInterlockMinSet(int channel, float ilkmin)
{
    refuseNotOffered(
        tr("the lower voltage bound"), channel, ilkmin, channelVoltageInterlockMinSet(channel));
}

float OpcModule::channelCurrentInterlockMaxSet(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void OpcModule::setChannelCurrentInterlockMaxSet(int channel, float ilkmax)
{
    refuseNotOffered(
        tr("the upper current bound"), channel, ilkmax, channelCurrentInterlockMaxSet(channel));
}

float OpcModule::channelCurrentInterlockMinSet(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void OpcModule::setChannelCurrentInterlockMinSet(int channel, float ilkmin)
{
    refuseNotOffered(
        tr("the lower current bound"), channel, ilkmin, channelCurrentInterlockMinSet(channel));
}

// The interlock output has no item either: each query gives 0 and SetModuleIlkOutControl() drops
// its value silently.
uint OpcModule::GetModuleIlkOutStatus()
{
    return 0;
}

uint OpcModule::GetModuleIlkOutControl()
{
    return 0;
}

void OpcModule::SetModuleIlkOutControl(uint control)
{
    Q_UNUSED(control)
}

uint OpcModule::GetModuleIlkOutCount()
{
    return 0;
}

uint OpcModule::GetModuleIlkOutLastTrigger()
{
    return 0;
}

uint OpcModule::GetModuleIlkOutChnActualActive()
{
    return 0;
}

uint OpcModule::GetModuleIlkOutChnEverTriggered()
{
    return 0;
}

// There is no separate hardware value, so this is the ordinary nominal voltage, read and converted
// in the same way.
float OpcModule::channelVoltageHardwareNominal(int channel)
{
    return channelVoltageNominal(channel);
}

// Refused like the bounds, but the value that stays in force is read from the server.
void OpcModule::setChannelVoltageNominal(int channel, float maxset)
{
    refuseNotOffered(tr("the nominal voltage"), channel, maxset, channelVoltageNominal(channel));
}

float OpcModule::channelCurrentHardwareNominal(int channel)
{
    return channelCurrentNominal(channel);
}

void OpcModule::setChannelCurrentNominal(int channel, float maxset)
{
    refuseNotOffered(tr("the nominal current"), channel, maxset, channelCurrentNominal(channel));
}

// Flexible groups

void OpcModule::setFlexGroup(int group, uint member, uint type)
{
    // The item is one byte wide: a group of 256 or more reads back as its low
    // eight bits. Only a confirmed group gets the word, or it would land in the
    // group selected before; the wait is bounded by one poll tick so that the
    // window goes on handling events.
    const quint8 wanted = quint8(group & 0xFF);
    const QString numberItem = moduleItem("GroupNumber");
    // The outcome of this write is not looked at here; the loop below reads the number back
    // instead.
    m_controller->setByte(numberItem, wanted);
    const int bound = groupConfirmTimeout();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool ok = false;
        const quint8 shown = m_controller->getByte(numberItem, &ok);
        // Both tests are needed: the number delivered by a failed read says nothing about the
        // group, even if it happens to match.
        if (ok && shown == wanted) {
            // Members fill the upper 16 bits and the type the lower: members 0x0003 with type
            // 0x0102 give 0x00030102. Member bits above the 16th are shifted out.
            write(&OpcController::setUnsignedLong, moduleItem("GroupVariable"),
                (member << 16) | (type & 0xFFFF));
            return;
        }
        // Checked after the read, so even a bound of 0 ms gets one try. With a bound of 50 ms and
        // quick reads the pauses are 20, 20 and 10 ms, with a last read after them.
        const qint64 left = bound - clock.elapsed();
        if (left <= 0)
            break;
        QThread::msleep(ulong(qMin<qint64>(groupPollMs, left)));
    }
    emit warning(tr("Module %1: the OPC server did not confirm group %2 within %3 ms; its group "
                    "word was not written.")
                     .arg(address())
                     .arg(group)
                     .arg(bound));
}

// Selecting a group changes the one number item that setFlexGroup() uses too, which is why each of
// them selects its group again before touching the word.
quint32 OpcModule::groupWord(int group)
{
    // Reads do not wait for the server to confirm the group: the dialog asks
    // every second, and a server that lags shows the new group's word on the next ask.
    m_controller->setByte(moduleItem("GroupNumber"), quint8(group & 0xFF));
    return m_controller->getUnsignedLong(moduleItem("GroupVariable"));
}

// The upper half of the word: 0x00030102 gives 3, and flexGroupType() gives 0x0102. Each of the
// two selects and reads on its own, so the halves can come from different moments.
uint OpcModule::flexGroupMemberList(int group)
{
    return groupWord(group) >> 16;
}

uint OpcModule::flexGroupType(int group)
{
    return groupWord(group) & 0xFFFF;
}

// A negative setting means one update interval of the controller. Zero is a valid setting and
// allows a single read.
int OpcModule::groupConfirmTimeout() const
{
    return m_groupConfirmTimeoutMs >= 0 ? m_groupConfirmTimeoutMs : m_controller->updateInterval();
}

// Units and factory modes

bool OpcModule::useControllerUnits()
{
    return m_useControllerUnits;
}

// Turning this off only changes the flag; the units on display stay until others are set, as
// loadUnitSettings() does right after.
void OpcModule::setUseControllerUnits(bool controllerUnits)
{
    m_useControllerUnits = controllerUnits;
    if (controllerUnits)
        applyControllerUnits();
}

// Not a plain query: each call also runs updateUnits(), which in any mode but calibration reads
// the units and stored settings again.
FactoryMode OpcModule::factoryMode()
{
    const quint32 mode = m_controller->getUnsignedLong(moduleItem("FactoryMode"));
    updateUnits(int(mode));
    return FactoryMode(mode);
}

void OpcModule::setFactoryMode(FactoryMode factoryMode)
{
    // The mode goes into the top byte and the serial number into the 24 bits below, so the mask
    // keeps a large number from spilling into the mode. Mode 2 with serial number 1234567
    // (0x12D687) gives 0x0212D687.
    const quint32 serial = quint32(serialNumber()) & 0xFFFFFFu;
    write(&OpcController::setUnsignedLong, moduleItem("FactoryMode"),
        (quint32(factoryMode) << 24) | serial);
    updateUnits(factoryMode);
}

void OpcModule::setFactoryCurrentMeasurementRange(CurrentMeasurementRange range)
{
    // The range is appended as a decimal number: range 2 sends the text "140602".
    write(&OpcController::setString, moduleItem("CAN_WRITE"),
        QStringLiteral("14060%1").arg(int(range)));
}

// Reads the class anew and also stores it in m_deviceClass, so a call for the side effect alone is
// meaningful.
int OpcModule::deviceClass()
{
    m_deviceClass = m_controller->getByte(moduleItem("DeviceClass"));
    return m_deviceClass;
}

uint OpcModule::logLevel()
{
    return m_controller->getUnsignedShort(lineItem());
}

// Acts on the item of the whole line, so it also changes the level for other modules with the same
// first address part. The level is cut to 16 bits.
void OpcModule::setLogLevel(int level)
{
    m_controller->setUnsignedShort(lineItem(), quint16(level));
}
