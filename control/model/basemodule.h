#ifndef BASEMODULE_H
#define BASEMODULE_H

#include "valuevariants.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// Connection state of a module as the main window's poll cycle tracks it.
enum ModuleConnectionState : int {
    ModuleConnecting = 0, // not yet seen answering, or nominal values to be read again
    ModuleConnected = 1, // answering, identity not yet shown
    ModuleShown = 2, // answering and shown
    ModuleNotConnected = 3 // not answering
};

// What a channel does on a delayed trip or an external inhibit. Callers also pass
// 4 for "no delayed trip", so the type keeps every int value.
enum OutputSupervisionAction : int {
    OutputSupervisionIgnore = 0,
    OutputSupervisionRampDown = 1,
    OutputSupervisionChannelOff = 2,
    OutputSupervisionModuleOff = 3
};

enum LoadResistor : int {
    LoadResistorNone = 0,
    LoadResistor1 = 1,
    LoadResistor2 = 2,
    LoadResistorBoth = 3
};

enum FactoryMode : int { FactoryModeNormal = 0, FactoryModeCalibration = 8 };

enum CurrentMeasurementRange : int {
    CurrentMeasurementRangeHigh = 0,
    CurrentMeasurementRangeLow = 1
};

// One high-voltage module as the main window, its panels and the dialogs see it.
// Every operation is a slot so that it can also be invoked by name. Operations a
// back-end does not support answer with fixed defaults instead of failing.
//
// Unit contract: every getter and setter below speaks SI units whatever display unit
// the module shows: voltages (set, measured, nominal, hardware nominal, bounds, limits,
// supplies) in volts, currents in amperes, temperatures in degrees Celsius, trip times
// in milliseconds, module ramp speeds in percent of the nominal value per second, the
// channel rise and fall rates of low-voltage modules in volts per second. Only the
// formatters and the user/SI conversions know the display unit: the channel table and
// each dialog convert once, at their own edge, and never hand a display value on.
// A module in calibration mode (FactoryModeCalibration) hands raw counts of the full
// scale instead, shown in "%".
//
// Unknown contract: every value a getter returns is either the device's or unknown. A read
// that fails, was never answered, or comes from a module that no longer answers (a lost
// device, Alive 0) returns the neutral value (0, 0.0, a word with no flag set) and adds one to
// unansweredModuleReads(), so a caller sees whether the count moved; channelAnswered() is false
// while a channel's values are unknown that way. The window shows a value whose read moved the
// count as unknown, never as 0 or as a state the device did not report, and acts on none.
//
// Control contract: channelControl() gives the word as the device holds it now. A channel the
// device reports off by itself has no on bit in it, even where the back-end's copy of the word
// is older than the status; so a change of another flag (emergency off, its clear, bound
// flags), written back whole, never switches a tripped channel on. Only setChannelOn and a
// whole word the operator gives set the bit.
class BaseModule : public QObject
{
    Q_OBJECT

public:
    BaseModule();
    ~BaseModule() override;

    // Current-unit text <-> index, shared with the settings dialog.
    static int currentUnitIndex(const QString &unit);
    static QString currentUnitText(int unit);

    // 64-bit channel masks: bit n selects channel n. Numbers outside 0..63 have no
    // bit, so loops over a channel count never shift out of range.
    static qulonglong channelListToMask(const QList<int> &channels);
    static bool channelInMask(qulonglong mask, int channel);

public slots:
    // Identity and type
    virtual bool connected() = 0;
    virtual QString alarmMessage() = 0;
    virtual QString firmwareName();
    virtual QString article();
    virtual bool isVarnHighVoltage();
    virtual bool isWienerLowVoltage();
    void setFirmwareName(int deviceClass);
    int deviceClass();
    void setDeviceClass(QString firmwareName);
    ModuleConnectionState connectionState();
    void setConnectionState(ModuleConnectionState value);
    virtual bool currentControl();
    virtual bool isDelayedTripCapable();
    virtual int serialNumber() = 0;
    virtual QString firmwareRelease() = 0;
    virtual uint decoderRelease() = 0;
    virtual void doClear() = 0;
    virtual QString address() = 0;
    virtual ushort baseAddress();
    virtual void setBaseAddress(ushort baseAddress);

    // Supplies and temperatures
    virtual float temperature(int index = 0) = 0;
    virtual float supplyP5() = 0;
    virtual float supplyP24();
    virtual float nominalP24();
    virtual float supplyN24();
    virtual float nominalN24();
    virtual float supplyP12();
    virtual float nominalP12();
    virtual float supplyN12();
    virtual float nominalN12();

    // Module settings and limits
    virtual uint adcSamplesPerSecond() = 0;
    virtual void setAdcSamplesPerSecond(uint sps) = 0;
    virtual uint digitalFilter() = 0;
    virtual void setDigitalFilter(uint filter) = 0;
    virtual float voltageLimit() = 0;
    virtual float voltageLimitNegative();
    virtual float currentLimit() = 0;

    // Module status, events, masks and control
    virtual ModuleStatus status() = 0;
    virtual ModuleEventStatus eventStatus() = 0;
    virtual void setEventStatus(uint status) = 0;
    virtual void clearEventStatus() = 0;
    virtual uint eventChannelStatus() = 0;
    virtual void clearEventChannelStatus() = 0;
    virtual uint eventChannelMask() = 0;
    virtual void setEventChannelMask(uint mask) = 0;
    virtual uint eventGroupStatus() = 0;
    virtual uint eventGroupMask() = 0;
    virtual void setEventGroupMask(uint mask) = 0;
    virtual void clearEventGroupStatus() = 0;
    virtual ModuleEventMask eventMask() = 0;
    virtual void setEventMask(ModuleEventMask eventMask) = 0;
    virtual ModuleControl control() = 0;
    virtual void setControl(ModuleControl control) = 0;

    // Ramps and module switches
    virtual float maximumVoltageRampSpeed();
    virtual float voltageRampSpeed() = 0;
    virtual void setVoltageRampSpeed(float vramp) = 0;
    virtual float currentRampSpeed() = 0;
    virtual void setCurrentRampSpeed(float iramp) = 0;
    virtual bool killEnable() = 0;
    virtual void setKillEnable(bool enable) = 0;
    virtual bool fineAdjustment();
    virtual void setFineAdjustment(bool on);
    virtual bool disableVoltageRampSpeedLimit();
    virtual void setDisableVoltageRampSpeedLimit(bool disable);
    virtual int channelNumber() = 0;
    virtual uint restartTime() = 0;
    virtual void setRestartTime(uint restartTime) = 0;

    // Commands on several channels; the list forms build a mask and call the mask form
    virtual void setSelectedChannelsOn(qulonglong mask) = 0;
    virtual void setSelectedChannelsOn(QList<int> channels);
    virtual void setSelectedChannelsOff(qulonglong mask) = 0;
    virtual void setSelectedChannelsOff(QList<int> channels);
    virtual void setSelectedChannelsEmergencyOff(qulonglong mask) = 0;
    virtual void setSelectedChannelsEmergencyOff(QList<int> channels);
    virtual void clearSelectedChannelsEmergencyOff(qulonglong mask) = 0;
    virtual void clearSelectedChannelsEmergencyOff(QList<int> channels);
    virtual void setAllChannelsVoltageSet(float vset) = 0;
    virtual void setAllChannelsCurrentSet(float iset) = 0;
    virtual void setAllChannelsDelayedTripAction(OutputSupervisionAction action, int delay);
    virtual void setAllChannelsInhibitAction(OutputSupervisionAction action);

    // Measurement switching and load resistors
    virtual void setChannelExternalMeasurementEnabled(int channel, bool enabled);
    virtual void setChannelRippleMeasurementEnabled(int channel, bool enabled);
    virtual void setChannelBothMeasurementsEnabled(int channel, bool enabled);
    virtual void doMultiplex();
    virtual bool canSetResistor();
    virtual void setResistor(LoadResistor resistor);
    virtual LoadResistor resistor();

    // Channel status, events, masks and control
    virtual ChannelStatus channelStatus(int channel) = 0;
    virtual ChannelEventStatus channelEventStatus(int channel) = 0;
    virtual void setChannelEventStatus(int channel, ChannelEventStatus resetMask) = 0;
    virtual void clearChannelEventStatus(int channel);
    virtual ChannelEventMask channelEventMask(int channel) = 0;
    virtual void setChannelEventMask(int channel, ChannelEventMask mask) = 0;
    virtual ChannelControl channelControl(int channel) = 0;
    virtual void setChannelControl(int channel, ChannelControl control) = 0;
    virtual void setChannelEmergencyOff(int channel) = 0;
    virtual void clearChannelEmergencyOff(int channel) = 0;
    virtual bool channelIsBipolar(int channel);

    // Channel nominal values and modes
    virtual float channelVoltageNominal(int channel) = 0;
    virtual float channelCurrentNominal(int channel) = 0;
    virtual float channelVoltageMode(int channel);
    virtual QString channelVoltageModeList(int channel);
    virtual float channelCurrentMode(int channel);
    virtual QString channelCurrentModeList(int channel);
    virtual uchar channelOutputMode(int channel);
    virtual QString channelOutputModeList(int channel);
    virtual void setChannelOutputMode(int channel, uchar mode);
    virtual QString channelOutputPolarity(int channel);
    virtual QString channelOutputPolarityList(int channel);
    virtual void setChannelOutputPolarity(int channel, QString polarity);

    // Channel set and measured values
    virtual float channelVoltageSet(int channel) = 0;
    virtual void setChannelVoltageSet(int channel, float vset) = 0;
    virtual float channelVoltageMeasure(int channel) = 0;
    virtual float channelVoltageSenseMeasure(int channel);
    virtual float channelCurrentSet(int channel) = 0;
    virtual void setChannelCurrentSet(int channel, float iset) = 0;
    virtual float channelCurrentMeasure(int channel) = 0;
    virtual float channelResistance(int channel);
    virtual void setChannelResistance(int channel, float iset);
    virtual float channelTemperatureExternal(int channel);
    virtual float channelVctCoefficient(int channel);
    virtual void setChannelVctCoefficientSet(int channel, float vctCoefficient);

    // Delayed trip and external inhibit
    virtual void refreshAllDelayedTripActions();
    virtual bool channelDelayedTripEnabled(int channel);
    virtual bool channelDelayedTripRampDown(int channel);
    virtual int channelDelayedTripTime(int channel);
    virtual OutputSupervisionAction channelDelayedTripAction(int channel);
    virtual void setChannelDelayedTripAction(
        int channel, OutputSupervisionAction action, int delay);
    virtual void refreshAllInhibitActions();
    virtual OutputSupervisionAction channelInhibitAction(int channel);
    virtual void setChannelInhibitAction(int channel, OutputSupervisionAction action);
    virtual bool canSetAsymmetricBounds();

    // Channel bounds, on and off
    virtual float channelVoltageInterlockMaxSet(int channel) = 0;
    virtual void setChannelVoltageInterlockMaxSet(int channel, float ilkmax) = 0;
    virtual float channelVoltageInterlockMinSet(int channel) = 0;
    virtual void setChannelVoltageInterlockMinSet(int channel, float ilkmin) = 0;
    virtual float channelCurrentInterlockMaxSet(int channel) = 0;
    virtual void setChannelCurrentInterlockMaxSet(int channel, float ilkmax) = 0;
    virtual float channelCurrentInterlockMinSet(int channel) = 0;
    virtual void setChannelCurrentInterlockMinSet(int channel, float ilkmin) = 0;
    virtual void setChannelOn(int channel) = 0;
    virtual void setChannelOff(int channel) = 0;

    // Voltage rates and controller units
    virtual float channelVoltageRiseRate(int channel);
    virtual void setChannelVoltageRiseRate(int channel, float voltageRiseRate);
    virtual float channelVoltageFallRate(int channel);
    virtual void setChannelVoltageFallRate(int channel, float voltageFallRate);
    virtual bool useControllerUnits();
    virtual void setUseControllerUnits(bool controllerUnits);

    // Units, precision and formatting
    float userVoltageToSiVoltage(float value);
    float siVoltageToUserVoltage(float value);
    virtual QString formatVoltage(double value);
    virtual QString formatVoltageUnit(double value);
    virtual QString voltageUnit(int channel);
    virtual void setVoltageUnit(QString unit);
    virtual int voltagePrecision();
    virtual void setVoltagePrecision(int precision);
    float userCurrentToSiCurrent(float userCurrent);
    float siCurrentToUserCurrent(float siCurrent);
    float siCurrentToLowUserCurrent(float siCurrent);
    virtual QString formatCurrent(double value);
    virtual QString formatLowCurrent(double value);
    virtual QString formatCurrentUnit(double value, bool lowRange = false);
    virtual QString currentUnit(int channel);
    virtual void setCurrentUnit(QString unit);
    virtual QString lowCurrentUnit(int channel);
    virtual void setLowCurrentUnit(QString unit);
    virtual int currentPrecision();
    virtual void setCurrentPrecision(int precision);
    virtual int lowCurrentPrecision();
    virtual void setLowCurrentPrecision(int precision);

    // Interlock output, groups and nominal values
    virtual uint GetModuleIlkOutStatus() = 0;
    virtual uint GetModuleIlkOutControl() = 0;
    virtual void SetModuleIlkOutControl(uint control) = 0;
    virtual uint GetModuleIlkOutCount() = 0;
    virtual uint GetModuleIlkOutLastTrigger() = 0;
    virtual uint GetModuleIlkOutChnActualActive() = 0;
    virtual uint GetModuleIlkOutChnEverTriggered() = 0;
    virtual void setFlexGroup(int group, uint member, uint type) = 0;
    virtual uint flexGroupMemberList(int group) = 0;
    virtual uint flexGroupType(int group) = 0;
    virtual float channelVoltageHardwareNominal(int channel) = 0;
    virtual void setChannelVoltageNominal(int channel, float maxset) = 0;
    virtual float channelCurrentHardwareNominal(int channel) = 0;
    virtual void setChannelCurrentNominal(int channel, float maxset) = 0;

    // Maintenance
    virtual void setSpecialControlCommand(uint command);
    virtual uint specialControlCommand();
    virtual uint specialControlStatus();
    virtual void sendHexLine(QByteArray record);
    virtual void programBaseAddress(ushort address);
    virtual ushort verifyBaseAddress();
    virtual FactoryMode factoryMode();
    virtual void setFactoryMode(FactoryMode factoryMode);
    virtual void setFactoryCurrentMeasurementRange(CurrentMeasurementRange range);
    virtual float factoryInternalPositiveOpv();
    virtual float factoryInternalNegativeOpv();

    // Options, article and type tests
    bool optionVct();
    bool optionResistance();
    bool optionVoltageLimitNegative();
    bool optionReversible();
    bool articleDecoder(QString article);
    bool isUmr();
    bool hasHardwareLimits();
    float voltageIncrement();
    void setVoltageIncrement(float voltageIncrement);

public:
    // False while the channel's values are unknown (see the unknown contract above): never
    // read, its status read failed, or the module no longer answers.
    virtual bool channelAnswered(int channel);
    // True when the device itself reports the channel switched off (used before the program
    // ends after a ramp-down of all high voltages).
    virtual bool channelConfirmedOff(int channel);
    // The channel's control word for a change of one of its flags: false, with the word left
    // as it was and the reason in why, when the device has not reported it (see the unknown
    // contract), so that no flag the operator did not touch is written from a neutral word.
    virtual bool readChannelControl(int channel, ChannelControl *control, QString *why);
    // Counts the reads of module and channel values that the device has not answered (never
    // read, failed, stale or from a lost module): a value read while it stays the same is the
    // device's.
    int unansweredModuleReads() const { return m_unansweredModuleReads; }

signals:
    // A command that does not reach the device, with the reason, for the operator to see.
    void commandRefused(const QString &text);

protected:
    // For a value this connection keeps no item for: the operator is told when the value
    // asked for differs from what the module reports, so that nothing is lost unseen.
    void refuseNotOffered(const QString &what, int channel, float value, float reported);

    QString m_firmwareName;
    int m_deviceClass = 0;
    ModuleConnectionState m_connectionState = ModuleConnecting;
    int m_voltageUnit = 0; // V
    int m_voltagePrecision = 1;
    int m_currentUnit = 2; // mA
    int m_currentPrecision = 3;
    int m_lowCurrentUnit = 1; // uA
    int m_lowCurrentPrecision = 5;
    bool m_bipolar = false;
    bool m_optionVct = false;
    bool m_optionResistance = false;
    bool m_optionVoltageLimitNegative = false;
    bool m_optionReversible = false;
    float m_voltageIncrement = 1.0f;
    int m_unansweredModuleReads = 0;
};

// A value and whether the device reported it (the unknown contract above). Every value that a
// write, a prompt's shown value, a panel or a file is built on is read through readKnown, so
// that no caller can take the neutral 0 for the device's value: a write built on an unknown
// value is not made and the operator is told; a panel or a file shows an empty field.
template<typename T> struct Known
{
    T value;
    bool known;
};

template<typename Read> auto readKnown(BaseModule *module, Read read) -> Known<decltype(read())>
{
    const int before = module->unansweredModuleReads();
    const auto value = read();
    return {value, module->unansweredModuleReads() == before};
}

#endif // BASEMODULE_H
