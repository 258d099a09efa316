/*
 * Gives tests a concrete module with no device behind it: apart from connected() and
 * channelNumber(), the getters return zero, empty or default-constructed values, and the plain
 * setters do nothing. An unusual value seen in a test therefore comes from the base class or from
 * something the test set itself. Mask commands pass through record() into lastCommand and masks,
 * and event resets go into eventResets, where the test reads them afterwards. These recordings
 * grow for the life of the object and have no reset, so a test that compares whole lists needs a
 * new instance.
 */
#ifndef STUBMODULE_H
#define STUBMODULE_H

#include "basemodule.h"

#include <QList>
#include <QPair>

// A module that implements only what BaseModule leaves abstract, so that the
// interface's own bodies answer everything else. It records the mask commands and
// the channel event resets that the list forms and clearChannelEventStatus send.
class StubModule : public BaseModule
{
public:
    using BaseModule::clearSelectedChannelsEmergencyOff;
    using BaseModule::setSelectedChannelsEmergencyOff;
    using BaseModule::setSelectedChannelsOff;
    using BaseModule::setSelectedChannelsOn;

    // Holds only the latest command, while masks gains an entry per call. To check the names of
    // several commands, compare after each one.
    QString lastCommand;
    // All four kinds of mask command share this list, in call order.
    QList<qulonglong> masks;
    // Each pair is the channel and the packed status word that was passed for it, in call order.
    QList<QPair<int, uint>> eventResets;
    // Returned by channelNumber() and used by tests as their loop bound, so both follow when a
    // test changes it.
    int channels = 8;

    // Writes the inherited field directly and leaves the device class as it was. A test that needs
    // both also calls setDeviceClass(name).
    void setFirmwareNameField(const QString &name) { m_firmwareName = name; }
    // Shows the flag as articleDecoder() left it. channelIsBipolar() can answer true from the
    // firmware name alone, so it cannot prove what the decoder did.
    bool bipolarField() const { return m_bipolar; }
    // Stores both numbers as given, with no check or conversion.
    void setUnitFields(int voltageUnit, int currentUnit)
    {
        m_voltageUnit = voltageUnit;
        m_currentUnit = currentUnit;
    }

    bool connected() override { return true; }
    int channelNumber() override { return channels; }
    // Declaring a mask form here hides every base overload of the same name. The
    // using-declarations at the top bring the QList<int> forms back, so that they can be called on
    // a StubModule too.
    void setSelectedChannelsOn(qulonglong mask) override { record("on", mask); }
    void setSelectedChannelsOff(qulonglong mask) override { record("off", mask); }
    void setSelectedChannelsEmergencyOff(qulonglong mask) override { record("emcy", mask); }
    void clearSelectedChannelsEmergencyOff(qulonglong mask) override { record("clearEmcy", mask); }
    // Only records the request. channelEventStatus() keeps returning a default object, so a reset
    // cannot be observed by reading the status back.
    void setChannelEventStatus(int channel, ChannelEventStatus resetMask) override
    {
        eventResets.append(qMakePair(channel, resetMask.vqslStatusWord()));
    }

    // In the overrides below, an empty brace pair value-initializes the return type: 0, 0.0f,
    // false or a null QString.
    QString alarmMessage() override { return {}; }
    int serialNumber() override { return {}; }
    QString firmwareRelease() override { return {}; }
    uint decoderRelease() override { return {}; }
    void doClear() override { }
    QString address() override { return {}; }
    float temperature(int) override { return {}; }
    float supplyP5() override { return {}; }
    uint adcSamplesPerSecond() override { return {}; }
    void setAdcSamplesPerSecond(uint) override { }
    uint digitalFilter() override { return {}; }
    void setDigitalFilter(uint) override { }
    float voltageLimit() override { return {}; }
    float currentLimit() override { return {}; }
    ModuleStatus status() override { return ModuleStatus(); }
    ModuleEventStatus eventStatus() override { return ModuleEventStatus(); }
    void setEventStatus(uint) override { }
    void clearEventStatus() override { }
    uint eventChannelStatus() override { return {}; }
    void clearEventChannelStatus() override { }
    uint eventChannelMask() override { return {}; }
    void setEventChannelMask(uint) override { }
    uint eventGroupStatus() override { return {}; }
    uint eventGroupMask() override { return {}; }
    void setEventGroupMask(uint) override { }
    void clearEventGroupStatus() override { }
    ModuleEventMask eventMask() override { return ModuleEventMask(); }
    void setEventMask(ModuleEventMask) override { }
    ModuleControl control() override { return ModuleControl(); }
    void setControl(ModuleControl) override { }
    float voltageRampSpeed() override { return {}; }
    void setVoltageRampSpeed(float) override { }
    float currentRampSpeed() override { return {}; }
    void setCurrentRampSpeed(float) override { }
    bool killEnable() override { return {}; }
    void setKillEnable(bool) override { }
    uint restartTime() override { return {}; }
    void setRestartTime(uint) override { }
    void setAllChannelsVoltageSet(float) override { }
    void setAllChannelsCurrentSet(float) override { }
    ChannelStatus channelStatus(int) override { return ChannelStatus(); }
    ChannelEventStatus channelEventStatus(int) override { return ChannelEventStatus(); }
    ChannelEventMask channelEventMask(int) override { return ChannelEventMask(); }
    void setChannelEventMask(int, ChannelEventMask) override { }
    ChannelControl channelControl(int) override { return ChannelControl(); }
    void setChannelControl(int, ChannelControl) override { }
    void setChannelEmergencyOff(int) override { }
    void clearChannelEmergencyOff(int) override { }
    float channelVoltageNominal(int) override { return {}; }
    float channelCurrentNominal(int) override { return {}; }
    float channelVoltageSet(int) override { return {}; }
    void setChannelVoltageSet(int, float) override { }
    float channelVoltageMeasure(int) override { return {}; }
    float channelCurrentSet(int) override { return {}; }
    void setChannelCurrentSet(int, float) override { }
    float channelCurrentMeasure(int) override { return {}; }
    float channelVoltageInterlockMaxSet(int) override { return {}; }
    void setChannelVoltageInterlockMaxSet(int, float) override { }
    float channelVoltageInterlockMinSet(int) override { return {}; }
    void setChannelVoltageInterlockMinSet(int, float) override { }
    float channelCurrentInterlockMaxSet(int) override { return {}; }
    void setChannelCurrentInterlockMaxSet(int, float) override { }
    float channelCurrentInterlockMinSet(int) override { return {}; }
    void setChannelCurrentInterlockMinSet(int, float) override { }
    void setChannelOn(int) override { }
    void setChannelOff(int) override { }
    uint GetModuleIlkOutStatus() override { return {}; }
    uint GetModuleIlkOutControl() override { return {}; }
    void SetModuleIlkOutControl(uint) override { }
    uint GetModuleIlkOutCount() override { return {}; }
    uint GetModuleIlkOutLastTrigger() override { return {}; }
    uint GetModuleIlkOutChnActualActive() override { return {}; }
    uint GetModuleIlkOutChnEverTriggered() override { return {}; }
    void setFlexGroup(int, uint, uint) override { }
    uint flexGroupMemberList(int) override { return {}; }
    uint flexGroupType(int) override { return {}; }
    float channelVoltageHardwareNominal(int) override { return {}; }
    void setChannelVoltageNominal(int, float) override { }
    float channelCurrentHardwareNominal(int) override { return {}; }
    void setChannelCurrentNominal(int, float) override { }

private:
    // Stores the mask unchanged, zero included, so a command sent for an empty channel list still
    // leaves an entry that a test can count.
    void record(const char *command, qulonglong mask)
    {
        lastCommand = QLatin1String(command);
        masks.append(mask);
    }
};

#endif // STUBMODULE_H
