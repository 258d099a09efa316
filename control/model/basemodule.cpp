/*
 * Gives the behaviour that module back-ends inherit: getters for values a connection lacks answer
 * with fixed defaults, and many of the matching setters do nothing. Some setters emit
 * commandRefused instead, when the value asked for differs from the one reported. Channel lists
 * are turned into a 64-bit mask and handed to the mask forms, which the back-end implements.
 * Whether a control word is real is judged by comparing m_unansweredModuleReads before and after
 * the read, which relies on the back-end raising that count for a read that failed.
 */
#include "basemodule.h"

// Starts without a parent, so no QObject owner deletes the module unless one is set later.
BaseModule::BaseModule()
    : QObject(nullptr)
{ }

BaseModule::~BaseModule()
{
    m_deviceClass = -1;
}

void BaseModule::refuseNotOffered(const QString &what, int channel, float value, float reported)
{
    // The comparison is exact: writing back the very value that was read stays silent, while any
    // other number, however close, is reported.
    if (value == reported)
        return;
    emit commandRefused(tr("Module %1: %2 of channel %3 was not sent: this connection offers no "
                           "such value.")
                            .arg(address(), what)
                            .arg(channel));
}

qulonglong BaseModule::channelListToMask(const QList<int> &channels)
{
    qulonglong mask = 0;
    for (int channel : channels) {
        // Shifting a 64-bit value by a negative count or by 64 and more is undefined, so such
        // numbers are skipped without notice. The list 0, 3, 70 gives 1 | 8 = 9, and a duplicate
        // just sets its bit again.
        if (channel >= 0 && channel < 64)
            mask |= Q_UINT64_C(1) << channel;
    }
    return mask;
}

bool BaseModule::channelInMask(qulonglong mask, int channel)
{
    if (channel < 0 || channel >= 64)
        return false;
    // With mask 9, channel 3 gives 9 >> 3 = 1 and so true, while channel 2 gives 9 >> 2 = 2, whose
    // lowest bit is 0, and so false.
    return (mask >> channel) & 1u;
}

// Identity and type

QString BaseModule::firmwareName()
{
    return m_firmwareName;
}

QString BaseModule::article()
{
    return QString();
}

bool BaseModule::isVarnHighVoltage()
{
    return true;
}

bool BaseModule::isWienerLowVoltage()
{
    // Derived from the other test, so a back-end that overrides only isVarnHighVoltage still has
    // exactly one of the two true.
    return !isVarnHighVoltage();
}

int BaseModule::deviceClass()
{
    return m_deviceClass;
}

ModuleConnectionState BaseModule::connectionState()
{
    return m_connectionState;
}

void BaseModule::setConnectionState(ModuleConnectionState value)
{
    // Only stores the state: the caller decides on the transitions, and no signal tells of a
    // change.
    m_connectionState = value;
}

ushort BaseModule::baseAddress()
{
    return 0;
}

void BaseModule::setBaseAddress(ushort baseAddress)
{
    Q_UNUSED(baseAddress)
}

// Supplies and temperatures

float BaseModule::supplyP24()
{
    return 0.0f;
}

float BaseModule::nominalP24()
{
    // The other nominal supplies here default to 0. A back-end that overrides neither P24 getter
    // therefore shows a nominal 24 V beside a reading of 0 V.
    return 24.0f;
}

float BaseModule::supplyN24()
{
    return 0.0f;
}

float BaseModule::nominalN24()
{
    return 0.0f;
}

float BaseModule::supplyP12()
{
    return 0.0f;
}

float BaseModule::nominalP12()
{
    return 0.0f;
}

float BaseModule::supplyN12()
{
    return 0.0f;
}

float BaseModule::nominalN12()
{
    return 0.0f;
}

float BaseModule::voltageLimitNegative()
{
    return 0.0f;
}

// Ramps and module switches

float BaseModule::maximumVoltageRampSpeed()
{
    // In percent of the nominal value per second. The name comes from the virtual firmwareName(),
    // so an override of that decides here, not the stored field.
    return firmwareName() == QLatin1String("S762F9") ? 1000.0f : 100.0f;
}

bool BaseModule::fineAdjustment()
{
    // Reads as on whatever was set, because the default setter ignores its argument; a back-end
    // with a real switch overrides both.
    return true;
}

void BaseModule::setFineAdjustment(bool on)
{
    Q_UNUSED(on)
}

bool BaseModule::disableVoltageRampSpeedLimit()
{
    return false;
}

void BaseModule::setDisableVoltageRampSpeedLimit(bool disable)
{
    Q_UNUSED(disable)
}

// Commands on several channels

void BaseModule::setSelectedChannelsOn(QList<int> channels)
{
    // The qulonglong argument selects the pure virtual mask form, so the call reaches the back-end
    // instead of coming back here. An empty list is still passed on, as mask 0. A derived class
    // that declares only one of the two forms hides the other from calls made through its own
    // type.
    setSelectedChannelsOn(channelListToMask(channels));
}

void BaseModule::setSelectedChannelsOff(QList<int> channels)
{
    setSelectedChannelsOff(channelListToMask(channels));
}

void BaseModule::setSelectedChannelsEmergencyOff(QList<int> channels)
{
    setSelectedChannelsEmergencyOff(channelListToMask(channels));
}

void BaseModule::clearSelectedChannelsEmergencyOff(QList<int> channels)
{
    clearSelectedChannelsEmergencyOff(channelListToMask(channels));
}

void BaseModule::setAllChannelsDelayedTripAction(OutputSupervisionAction action, int delay)
{
    Q_UNUSED(action)
    Q_UNUSED(delay)
}

void BaseModule::setAllChannelsInhibitAction(OutputSupervisionAction action)
{
    // A connection without inhibit actions reports "ignore" for every channel; any
    // other choice is told to the operator, not dropped.
    if (action == OutputSupervisionIgnore)
        return;
    // Sent once for the whole module instead of going through setChannelInhibitAction, so the
    // operator gets one message and not one per channel.
    emit commandRefused(tr("Module %1: the inhibit action of all channels was not sent: this "
                           "connection offers no such value.")
                            .arg(address()));
}

// Measurement switching and load resistors

void BaseModule::setChannelExternalMeasurementEnabled(int channel, bool enabled)
{
    Q_UNUSED(channel)
    Q_UNUSED(enabled)
}

void BaseModule::setChannelRippleMeasurementEnabled(int channel, bool enabled)
{
    Q_UNUSED(channel)
    Q_UNUSED(enabled)
}

void BaseModule::setChannelBothMeasurementsEnabled(int channel, bool enabled)
{
    Q_UNUSED(channel)
    Q_UNUSED(enabled)
}

void BaseModule::doMultiplex() { }

// Belongs with the two resistor methods below: a back-end that can switch load resistors has to
// override all three for the answers to agree.
bool BaseModule::canSetResistor()
{
    return false;
}

void BaseModule::setResistor(LoadResistor resistor)
{
    Q_UNUSED(resistor)
}

LoadResistor BaseModule::resistor()
{
    return LoadResistorNone;
}

// Channel status, events, masks and control

void BaseModule::clearChannelEventStatus(int channel)
{
    // The argument is a mask of flags to reset, so a word with all 32 bits set asks for every flag
    // the conversion carries over. Going through the virtual setter means a back-end need not
    // write a separate clear.
    setChannelEventStatus(channel, ChannelEventStatus::fromVqslStatusWord(0xFFFFFFFFu));
}

// Channel nominal values and modes

float BaseModule::channelVoltageMode(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

QString BaseModule::channelVoltageModeList(int channel)
{
    Q_UNUSED(channel)
    return QString();
}

float BaseModule::channelCurrentMode(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

QString BaseModule::channelCurrentModeList(int channel)
{
    Q_UNUSED(channel)
    return QString();
}

// The default mode 1 has to remain an entry of the default list "1,2,3" given by
// channelOutputModeList.
uchar BaseModule::channelOutputMode(int channel)
{
    Q_UNUSED(channel)
    return 1;
}

QString BaseModule::channelOutputModeList(int channel)
{
    Q_UNUSED(channel)
    return QStringLiteral("1,2,3");
}

void BaseModule::setChannelOutputMode(int channel, uchar mode)
{
    Q_UNUSED(channel)
    Q_UNUSED(mode)
}

QString BaseModule::channelOutputPolarity(int channel)
{
    Q_UNUSED(channel)
    return QString();
}

QString BaseModule::channelOutputPolarityList(int channel)
{
    Q_UNUSED(channel)
    return QString();
}

void BaseModule::setChannelOutputPolarity(int channel, QString polarity)
{
    Q_UNUSED(channel)
    Q_UNUSED(polarity)
}

// Channel set and measured values

float BaseModule::channelVoltageSenseMeasure(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

float BaseModule::channelResistance(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void BaseModule::setChannelResistance(int channel, float iset)
{
    Q_UNUSED(channel)
    Q_UNUSED(iset)
}

float BaseModule::channelTemperatureExternal(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

float BaseModule::channelVctCoefficient(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void BaseModule::setChannelVctCoefficientSet(int channel, float vctCoefficient)
{
    Q_UNUSED(channel)
    Q_UNUSED(vctCoefficient)
}

// Delayed trip and external inhibit

void BaseModule::refreshAllDelayedTripActions() { }

// This and the next three getters describe one state together, a channel without a delayed trip:
// not enabled, no ramp-down, 0 ms, action ignore. Overriding just one of them can make the answers
// contradict each other.
bool BaseModule::channelDelayedTripEnabled(int channel)
{
    Q_UNUSED(channel)
    return false;
}

bool BaseModule::channelDelayedTripRampDown(int channel)
{
    Q_UNUSED(channel)
    return false;
}

int BaseModule::channelDelayedTripTime(int channel)
{
    Q_UNUSED(channel)
    return 0;
}

OutputSupervisionAction BaseModule::channelDelayedTripAction(int channel)
{
    Q_UNUSED(channel)
    return OutputSupervisionIgnore;
}

void BaseModule::setChannelDelayedTripAction(int channel, OutputSupervisionAction action, int delay)
{
    Q_UNUSED(channel)
    Q_UNUSED(action)
    Q_UNUSED(delay)
}

// Nothing to renew here, since the default channelInhibitAction answers with a constant and keeps
// no copy.
void BaseModule::refreshAllInhibitActions() { }

OutputSupervisionAction BaseModule::channelInhibitAction(int channel)
{
    Q_UNUSED(channel)
    return OutputSupervisionIgnore;
}

void BaseModule::setChannelInhibitAction(int channel, OutputSupervisionAction action)
{
    // Asks the virtual getter, so with the default getter only "ignore" passes silently. A
    // back-end that can read but not write the action gets the refusal for real changes alone.
    if (action == channelInhibitAction(channel))
        return;
    emit commandRefused(tr("Module %1: the inhibit action of channel %2 was not sent: this "
                           "connection offers no such value.")
                            .arg(address())
                            .arg(channel));
}

bool BaseModule::canSetAsymmetricBounds()
{
    return false;
}

// Voltage rates and controller units

float BaseModule::channelVoltageRiseRate(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void BaseModule::setChannelVoltageRiseRate(int channel, float voltageRiseRate)
{
    Q_UNUSED(channel)
    Q_UNUSED(voltageRiseRate)
}

float BaseModule::channelVoltageFallRate(int channel)
{
    Q_UNUSED(channel)
    return 0.0f;
}

void BaseModule::setChannelVoltageFallRate(int channel, float voltageFallRate)
{
    Q_UNUSED(channel)
    Q_UNUSED(voltageFallRate)
}

bool BaseModule::useControllerUnits()
{
    return false;
}

void BaseModule::setUseControllerUnits(bool controllerUnits)
{
    Q_UNUSED(controllerUnits)
}

// Maintenance

void BaseModule::setSpecialControlCommand(uint command)
{
    Q_UNUSED(command)
}

uint BaseModule::specialControlCommand()
{
    return 0;
}

uint BaseModule::specialControlStatus()
{
    return 0;
}

void BaseModule::sendHexLine(QByteArray record)
{
    Q_UNUSED(record)
}

void BaseModule::programBaseAddress(ushort address)
{
    Q_UNUSED(address)
}

ushort BaseModule::verifyBaseAddress()
{
    return 0;
}

FactoryMode BaseModule::factoryMode()
{
    // Normal mode also tells callers that values are in SI units; calibration mode would mean raw
    // counts.
    return FactoryModeNormal;
}

void BaseModule::setFactoryMode(FactoryMode factoryMode)
{
    Q_UNUSED(factoryMode)
}

void BaseModule::setFactoryCurrentMeasurementRange(CurrentMeasurementRange range)
{
    Q_UNUSED(range)
}

float BaseModule::factoryInternalPositiveOpv()
{
    return 0.0f;
}

float BaseModule::factoryInternalNegativeOpv()
{
    return 0.0f;
}

// Options and voltage increment

bool BaseModule::optionVct()
{
    // The option getters are not virtual: a derived class changes their answers through the
    // protected flags, which start out false.
    return m_optionVct;
}

bool BaseModule::optionResistance()
{
    return m_optionResistance;
}

bool BaseModule::optionVoltageLimitNegative()
{
    return m_optionVoltageLimitNegative;
}

bool BaseModule::optionReversible()
{
    return m_optionReversible;
}

float BaseModule::voltageIncrement()
{
    return m_voltageIncrement;
}

void BaseModule::setVoltageIncrement(float voltageIncrement)
{
    // Kept in this object only, starting at 1.0; nothing is sent to the device from here.
    m_voltageIncrement = voltageIncrement;
}

// Assumes an answer. A back-end whose reads can fail has to override this, because
// channelConfirmedOff relies on it.
bool BaseModule::channelAnswered(int channel)
{
    Q_UNUSED(channel)
    return true;
}

bool BaseModule::channelConfirmedOff(int channel)
{
    // A failed read gives a neutral word without the on bit, which looks just like a channel that
    // is off. Asking for the answer first makes an unknown channel count as not confirmed, and its
    // control word is then not even read.
    return channelAnswered(channel) && !channelControl(channel).on();
}

bool BaseModule::readChannelControl(int channel, ChannelControl *control, QString *why)
{
    // The count must be taken before the read, since only its change across this one call tells a
    // failed read from a real word with no flags set. If it goes from 5 to 6, the word is
    // discarded.
    const int before = m_unansweredModuleReads;
    // Held in a local first, so that the caller's word stays untouched when the read turns out to
    // have failed.
    const ChannelControl read = channelControl(channel);
    if (m_unansweredModuleReads != before) {
        *why = tr("could not be read");
        // Only this path writes to why and only the success path writes to control, so a caller
        // must look at the result before using either.
        return false;
    }
    *control = read;
    return true;
}
