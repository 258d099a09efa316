#ifndef VMEMODULE_H
#define VMEMODULE_H

#include "basemodule.h"

#include <QPointer>

class VmeController;
struct VmeLayout;

// One of the maker's VME high-voltage modules: every operation reads or writes
// A16 registers at the module's base address through the controller. Two
// register layouts exist, chosen by the device class the module reports
// (20: 16-bit registers, 12 channels; 29: 32-bit registers, 24 channels).
class VmeModule : public BaseModule
{
    Q_OBJECT

public:
    VmeModule(VmeController *controller, ushort baseAddress);
    ~VmeModule() override;

    using BaseModule::clearSelectedChannelsEmergencyOff;
    using BaseModule::setSelectedChannelsEmergencyOff;
    using BaseModule::setSelectedChannelsOff;
    using BaseModule::setSelectedChannelsOn;

    // Reads the class word and selects the register layout; the device class.
    int deviceClass();

    // Bytes the firmware line buffer holds in this module's layout (0 while
    // the layout is unknown).
    int lineBufferSize() const;

    bool channelAnswered(int channel) override;
    bool channelConfirmedOff(int channel) override;

public slots:
    bool connected() override;
    QString alarmMessage() override;
    int serialNumber() override;
    QString firmwareRelease() override;
    uint decoderRelease() override;
    void doClear() override;
    QString address() override;
    ushort baseAddress() override;
    void setBaseAddress(ushort baseAddress) override;

    float temperature(int index = 0) override;
    float supplyP5() override;
    float supplyP24() override;
    float nominalP24() override;
    float supplyP12() override;
    float nominalP12() override;
    float supplyN12() override;
    float nominalN12() override;

    uint adcSamplesPerSecond() override;
    void setAdcSamplesPerSecond(uint sps) override;
    uint digitalFilter() override;
    void setDigitalFilter(uint filter) override;
    float voltageLimit() override;
    float currentLimit() override;

    ModuleStatus status() override;
    ModuleEventStatus eventStatus() override;
    void setEventStatus(uint status) override;
    void clearEventStatus() override;
    uint eventChannelStatus() override;
    void clearEventChannelStatus() override;
    uint eventChannelMask() override;
    void setEventChannelMask(uint mask) override;
    uint eventGroupStatus() override;
    uint eventGroupMask() override;
    void setEventGroupMask(uint mask) override;
    void clearEventGroupStatus() override;
    ModuleEventMask eventMask() override;
    void setEventMask(ModuleEventMask eventMask) override;
    ModuleControl control() override;
    void setControl(ModuleControl control) override;

    float voltageRampSpeed() override;
    void setVoltageRampSpeed(float vramp) override;
    float currentRampSpeed() override;
    void setCurrentRampSpeed(float iramp) override;
    bool killEnable() override;
    void setKillEnable(bool enable) override;
    int channelNumber() override;
    uint restartTime() override;
    void setRestartTime(uint restartTime) override;

    void setSelectedChannelsOn(qulonglong mask) override;
    void setSelectedChannelsOff(qulonglong mask) override;
    void setSelectedChannelsEmergencyOff(qulonglong mask) override;
    void clearSelectedChannelsEmergencyOff(qulonglong mask) override;
    void setAllChannelsVoltageSet(float vset) override;
    void setAllChannelsCurrentSet(float iset) override;
    void setAllChannelsDelayedTripAction(OutputSupervisionAction action, int delay) override;

    ChannelStatus channelStatus(int channel) override;
    ChannelEventStatus channelEventStatus(int channel) override;
    void setChannelEventStatus(int channel, ChannelEventStatus resetMask) override;
    ChannelEventMask channelEventMask(int channel) override;
    void setChannelEventMask(int channel, ChannelEventMask mask) override;
    ChannelControl channelControl(int channel) override;
    void setChannelControl(int channel, ChannelControl control) override;
    void setChannelEmergencyOff(int channel) override;
    void clearChannelEmergencyOff(int channel) override;

    float channelVoltageNominal(int channel) override;
    float channelCurrentNominal(int channel) override;

    float channelVoltageSet(int channel) override;
    void setChannelVoltageSet(int channel, float vset) override;
    float channelVoltageMeasure(int channel) override;
    float channelCurrentSet(int channel) override;
    void setChannelCurrentSet(int channel, float iset) override;
    float channelCurrentMeasure(int channel) override;

    bool channelDelayedTripEnabled(int channel) override;
    bool channelDelayedTripRampDown(int channel) override;
    int channelDelayedTripTime(int channel) override;
    OutputSupervisionAction channelDelayedTripAction(int channel) override;
    void setChannelDelayedTripAction(
        int channel, OutputSupervisionAction action, int delay) override;
    bool canSetAsymmetricBounds() override;

    float channelVoltageInterlockMaxSet(int channel) override;
    void setChannelVoltageInterlockMaxSet(int channel, float ilkmax) override;
    float channelVoltageInterlockMinSet(int channel) override;
    void setChannelVoltageInterlockMinSet(int channel, float ilkmin) override;
    float channelCurrentInterlockMaxSet(int channel) override;
    void setChannelCurrentInterlockMaxSet(int channel, float ilkmax) override;
    float channelCurrentInterlockMinSet(int channel) override;
    void setChannelCurrentInterlockMinSet(int channel, float ilkmin) override;
    void setChannelOn(int channel) override;
    void setChannelOff(int channel) override;

    uint GetModuleIlkOutStatus() override;
    uint GetModuleIlkOutControl() override;
    void SetModuleIlkOutControl(uint control) override;
    uint GetModuleIlkOutCount() override;
    uint GetModuleIlkOutLastTrigger() override;
    uint GetModuleIlkOutChnActualActive() override;
    uint GetModuleIlkOutChnEverTriggered() override;
    void setFlexGroup(int group, uint member, uint type) override;
    uint flexGroupMemberList(int group) override;
    uint flexGroupType(int group) override;
    float channelVoltageHardwareNominal(int channel) override;
    void setChannelVoltageNominal(int channel, float maxset) override;
    float channelCurrentHardwareNominal(int channel) override;
    void setChannelCurrentNominal(int channel, float maxset) override;

    void setSpecialControlCommand(uint command) override;
    uint specialControlCommand() override;
    uint specialControlStatus() override;
    void sendHexLine(QByteArray record) override;
    void programBaseAddress(ushort address) override;
    ushort verifyBaseAddress() override;

private:
    // A register of the layout: its offset and width (16 or 32 bits; 0: absent).
    struct Reg
    {
        int offset;
        int width;
    };

    // True when a layout is selected; otherwise detects it again and the caller
    // answers with its neutral value.
    bool ready();
    bool channelReady(int channel);

    // Reads count in unansweredModuleReads when they fail or the module has left the bus;
    // a failed read gives 0.
    uint readU16(uint offset, bool *ok = nullptr);
    uint readU32(uint offset, bool *ok = nullptr);
    enum class WordKind { Bits16, Bits32, Float };
    // Writes are checked after the whole value went out; one that is not confirmed is told
    // to the operator with what the register holds now.
    bool writeU16(uint offset, uint value);
    bool writeU32(uint offset, uint value, WordKind kind = WordKind::Bits32);
    bool confirmWrite(uint offset, uint value, WordKind kind, int error);
    static QString wordText(uint value, WordKind kind);
    // Reads the vendor word: true while the module is on the bus; *reason says why not.
    bool vendorAnswers(QString *reason = nullptr);
    float readFloat(uint offset);
    void writeFloat(uint offset, float value);
    uint readReg(const Reg &reg, bool *ok = nullptr);
    void writeReg(const Reg &reg, uint value);

    uint channelRegister(int channel, const Reg &reg, bool *ok = nullptr);
    void setChannelRegister(int channel, const Reg &reg, uint value);
    float channelFloat(int channel, int offset);
    void setChannelFloat(int channel, int offset, float value);
    // Read-change-write of the channel control; nothing is written when the
    // read fails, since the word would clear the channel's other flags.
    void changeChannelControl(int channel, bool emergency, bool value);
    void changeControl(bool killEnable, bool clear, bool value);
    void switchSelected(qulonglong mask, int allRegister, uint allValue, bool emergency, bool on);
    // Writes a flex group; false, with the reason, when the module cannot take it.
    bool writeFlexGroup(int group, uint member, uint type, QString *reason);
    bool writeDelayedTrip(int channel, OutputSupervisionAction action, int delay, QString *reason);
    void refuse(const QString &what, const QString &reason);
    void refuseDelayedTrip(
        const QString &what, const QString &reason, OutputSupervisionAction action);

    QPointer<VmeController> m_controller;
    ushort m_baseAddress;
    int m_channelCount = -1;
    const VmeLayout *m_layout = nullptr;
    // False once the vendor word read back is not the maker's: the module left the bus (its
    // window then reads as 0 without a bus error). Every read counts as unanswered then.
    bool m_answering = true;
};

#endif // VMEMODULE_H
