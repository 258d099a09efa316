#ifndef OPCMODULE_H
#define OPCMODULE_H

#include "basemodule.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class OpcController;

// One high-voltage module on an OPC server: every operation reads or writes
// the module's OPC items through the controller, converting voltages and
// currents between the server's units and volts and amperes.
class OpcModule : public BaseModule
{
    Q_OBJECT

public:
    using BaseModule::clearSelectedChannelsEmergencyOff;
    using BaseModule::setSelectedChannelsEmergencyOff;
    using BaseModule::setSelectedChannelsOff;
    using BaseModule::setSelectedChannelsOn;

    OpcModule(OpcController *controller, const QString &address);

    // Server unit texts: property 100 comes as Latin-1, but a UTF-8 micro sign
    // is accepted too. Voltage: 0 V, 1 kV, 2 %, 3 Exp; current: 0 nA, 1 uA,
    // 2 mA, 3 A, 4 %, 5 Exp.
    static QString decodeUnitText(const QByteArray &raw);
    static int voltageUnitFromText(const QString &unit);
    static int currentUnitFromText(const QString &unit);
    // Channels of a module: the entries of the channel list that begin with
    // the module address (ending in a full stop) followed by "ch".
    static int countChannels(const QStringList &channelList, const QString &address);

    int controllerVoltageUnit() const { return m_controllerVoltageUnit; }
    int controllerCurrentUnit() const { return m_controllerCurrentUnit; }
    // How long setFlexGroup waits for the server to confirm the group: one poll
    // tick (the controller's update interval) unless set here.
    void setGroupConfirmTimeout(int ms) { m_groupConfirmTimeoutMs = ms; }
    int groupConfirmTimeout() const;

signals:
    // Something the operator should learn of, for the status bar.
    void warning(const QString &text);

public slots:
    bool connected() override;
    QString alarmMessage() override;
    QString firmwareName() override;
    int serialNumber() override;
    QString firmwareRelease() override;
    uint decoderRelease() override;
    void doClear() override;
    QString address() override;

    float temperature(int index = 0) override;
    float supplyP5() override;
    float supplyP24() override;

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
    bool fineAdjustment() override;
    void setFineAdjustment(bool on) override;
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
    void setAllChannelsInhibitAction(OutputSupervisionAction action) override;

    void setChannelExternalMeasurementEnabled(int channel, bool enabled) override;
    void setChannelRippleMeasurementEnabled(int channel, bool enabled) override;
    void setChannelBothMeasurementsEnabled(int channel, bool enabled) override;
    void doMultiplex() override;
    bool canSetResistor() override;
    void setResistor(LoadResistor resistor) override;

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
    OutputSupervisionAction channelInhibitAction(int channel) override;
    void setChannelInhibitAction(int channel, OutputSupervisionAction action) override;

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

    bool useControllerUnits() override;
    void setUseControllerUnits(bool controllerUnits) override;

    // The server's round values stay round on the screen: the float a getter
    // hands is taken at its shortest decimal form and scaled in double precision.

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

    FactoryMode factoryMode() override;
    void setFactoryMode(FactoryMode factoryMode) override;
    void setFactoryCurrentMeasurementRange(CurrentMeasurementRange range) override;

    virtual int deviceClass();
    bool channelAnswered(int channel) override;
    bool channelConfirmedOff(int channel) override;

    uint logLevel();
    void setLogLevel(int level);

private:
    // Writes through the controller, then tells the operator when the server or
    // the module does not answer: the library cannot report a lost write itself.
    template<typename Value, typename Given>
    void write(
        void (OpcController::*setter)(const QString &, Value), const QString &item, Given value)
    {
        (m_controller->*setter)(item, value);
        confirmAnswered(item);
    }
    void confirmAnswered(const QString &item);
    // A value read: the server's, or the neutral value counted as unanswered when the read
    // failed or the module is lost (its "Alive" last read 0).
    // *known (when given) tells which of the two it was.
    template<typename Value>
    Value read(Value (OpcController::*getter)(const QString &, bool *), const QString &item,
        bool *known = nullptr)
    {
        bool ok = false;
        const Value value = (m_controller->*getter)(item, &ok);
        if (known)
            *known = ok && m_alive;
        if (ok && m_alive)
            return value;
        ++m_unansweredModuleReads;
        return Value();
    }
    // Reads "Alive": true while the server answers and the module is alive.
    bool readAlive();
    QString moduleItem(const char *name) const;
    QString channelItem(int channel, const char *name) const;
    QString lineItem() const;
    bool isMeasurementModule() const { return m_deviceClass == 90; }
    bool hasChannel(int channel) const { return channel >= 0 && channel < m_channelCount; }

    float voltageFromServer(float value) const;
    float voltageToServer(float value) const;
    float currentFromServer(float value) const;
    float currentToServer(float value) const;

    void applyControllerUnits();
    void loadUnitSettings();
    void updateUnits(int mode);
    void setChannelSwitch(int channel, const char *item, bool value);
    // Selects a group and reads its word at once, without waiting for the server.
    quint32 groupWord(int group);

    OpcController *m_controller;
    QString m_address;
    int m_channelCount = 0;
    bool m_useControllerUnits = true;
    int m_controllerVoltageUnit = 0;
    int m_controllerCurrentUnit = 3;
    QVector<ChannelControl> m_channelControls;
    // Per channel: whether the last read of its status was the device's (see channelAnswered).
    QVector<bool> m_statusKnown;
    int m_groupConfirmTimeoutMs = -1;
    // The last read of "Alive": a lost module's items keep their last values on the server.
    bool m_alive = true;
};

#endif // OPCMODULE_H
