#ifndef VARNHALMODULE_H
#define VARNHALMODULE_H

#include "basemodule.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>

class VarnHalController;
struct VarnHalValue;

// One module of a HAL connection: every operation reads or writes one or two
// module or channel items through the controller and converts between the
// item's text and the operation's type; nothing is cached.
class VarnHalModule : public BaseModule
{
    Q_OBJECT

public:
    VarnHalModule(VarnHalController *controller, const QString &address);
    ~VarnHalModule() override;

    // The list forms of the channel commands stay visible beside the mask forms.
    using BaseModule::clearSelectedChannelsEmergencyOff;
    using BaseModule::setSelectedChannelsEmergencyOff;
    using BaseModule::setSelectedChannelsOff;
    using BaseModule::setSelectedChannelsOn;

    QString getModuleItem(const QString &item);
    // Writes tell the operator (commandRefused) when the library refuses them.
    bool setModuleItem(const QString &item, const QString &value);
    QString getChannelItem(int channel, const QString &item);
    bool setChannelItem(int channel, const QString &item, const QString &value);

    bool channelAnswered(int channel) override;
    bool channelConfirmedOff(int channel) override;

public slots:
    // Identity and type
    bool connected() override;
    QString alarmMessage() override;
    QString firmwareName() override;
    QString article() override;
    int deviceClass();
    int serialNumber() override;
    QString firmwareRelease() override;
    uint decoderRelease() override;
    void doClear() override;
    QString address() override;

    // Supplies and temperatures
    float temperature(int index = 0) override;
    float supplyP5() override;
    float supplyP24() override;
    float supplyN24() override;
    float nominalN24() override;

    // Module settings and limits
    uint adcSamplesPerSecond() override;
    void setAdcSamplesPerSecond(uint sps) override;
    uint digitalFilter() override;
    void setDigitalFilter(uint filter) override;
    float voltageLimit() override;
    float voltageLimitNegative() override;
    float currentLimit() override;

    // Module status, events, masks and control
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

    // Ramps and module switches
    float voltageRampSpeed() override;
    void setVoltageRampSpeed(float vramp) override;
    float currentRampSpeed() override;
    void setCurrentRampSpeed(float iramp) override;
    bool killEnable() override;
    void setKillEnable(bool enable) override;
    bool fineAdjustment() override;
    void setFineAdjustment(bool on) override;
    bool disableVoltageRampSpeedLimit() override;
    void setDisableVoltageRampSpeedLimit(bool disable) override;
    int channelNumber() override;
    uint restartTime() override;
    void setRestartTime(uint restartTime) override;

    // Commands on several channels
    void setSelectedChannelsOn(qulonglong mask) override;
    void setSelectedChannelsOff(qulonglong mask) override;
    void setSelectedChannelsEmergencyOff(qulonglong mask) override;
    void clearSelectedChannelsEmergencyOff(qulonglong mask) override;
    void setAllChannelsVoltageSet(float vset) override;
    void setAllChannelsCurrentSet(float iset) override;
    void setAllChannelsDelayedTripAction(OutputSupervisionAction action, int delay) override;
    void setAllChannelsInhibitAction(OutputSupervisionAction action) override;

    // Measurement switching and load resistors
    void setChannelBothMeasurementsEnabled(int channel, bool enabled) override;
    void doMultiplex() override;

    // Channel status, events, masks and control
    ChannelStatus channelStatus(int channel) override;
    ChannelEventStatus channelEventStatus(int channel) override;
    void setChannelEventStatus(int channel, ChannelEventStatus resetMask) override;
    ChannelEventMask channelEventMask(int channel) override;
    void setChannelEventMask(int channel, ChannelEventMask mask) override;
    ChannelControl channelControl(int channel) override;
    bool readChannelControl(int channel, ChannelControl *control, QString *why) override;
    void setChannelControl(int channel, ChannelControl control) override;
    void setChannelEmergencyOff(int channel) override;
    void clearChannelEmergencyOff(int channel) override;

    // Channel nominal values and modes
    float channelVoltageNominal(int channel) override;
    float channelCurrentNominal(int channel) override;
    float channelVoltageMode(int channel) override;
    QString channelVoltageModeList(int channel) override;
    float channelCurrentMode(int channel) override;
    QString channelCurrentModeList(int channel) override;
    uchar channelOutputMode(int channel) override;
    QString channelOutputModeList(int channel) override;
    void setChannelOutputMode(int channel, uchar mode) override;
    QString channelOutputPolarity(int channel) override;
    QString channelOutputPolarityList(int channel) override;
    void setChannelOutputPolarity(int channel, QString polarity) override;

    // Channel set and measured values
    float channelVoltageSet(int channel) override;
    void setChannelVoltageSet(int channel, float vset) override;
    float channelVoltageMeasure(int channel) override;
    float channelCurrentSet(int channel) override;
    void setChannelCurrentSet(int channel, float iset) override;
    float channelCurrentMeasure(int channel) override;
    float channelResistance(int channel) override;
    void setChannelResistance(int channel, float iset) override;
    float channelTemperatureExternal(int channel) override;
    float channelVctCoefficient(int channel) override;
    void setChannelVctCoefficientSet(int channel, float vctCoefficient) override;

    // Delayed trip and external inhibit
    bool channelDelayedTripEnabled(int channel) override;
    bool channelDelayedTripRampDown(int channel) override;
    int channelDelayedTripTime(int channel) override;
    OutputSupervisionAction channelDelayedTripAction(int channel) override;
    void setChannelDelayedTripAction(
        int channel, OutputSupervisionAction action, int delay) override;
    OutputSupervisionAction channelInhibitAction(int channel) override;
    void setChannelInhibitAction(int channel, OutputSupervisionAction action) override;

    // Channel bounds, on and off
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

    // Interlock output, groups and nominal values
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

private:
    // Read-change-write of the module's "Control": writes from the last known word, also
    // while the device is silent ("003"), so the command is queued for when it answers;
    // a word never read is not written (the change alone would clear the other flags) and
    // the operator is told.
    template<typename Change> void changeControl(Change change);
    // A module flag: a SCPI device takes it as its own command ("Control:<bit>"), so no
    // other flag rides along from a word the library may hold stale; elsewhere changeControl.
    void setControlFlag(void (ModuleControl::*set)(bool), bool on);
    enum class ControlChange { SwitchOn, SwitchOff, SetEmergency, ClearEmergency };
    // Read-change-write of a channel's "Control" as above; a change of the emergency flag
    // goes without the on bit.
    void changeChannelControl(int channel, ControlChange change);
    void writeChannelControl(int channel, const ChannelControl &control);
    // True when the on bit of the channel's control word (as read) still holds on the
    // device: its status reports it on, was read before the word, or was never read; false
    // while the device is silent.
    bool deviceHoldsOn(int channel, const VarnHalValue &control);
    // The word as read, without an on bit the device no longer holds (see deviceHoldsOn).
    ChannelControl controlAsHeld(int channel, const VarnHalValue &word);
    // A control word written shows in a library that reads it back (CAN) only once the
    // read-back has come: until then the item still holds the word it replaced, and a change
    // of another flag built on that would undo the write (an off, a clear of emergency off).
    // True, with the word written, while the item still shows the word it replaced.
    bool writtenWordPending(const QString &item, const VarnHalValue &read, uint *word);
    void noteWordWritten(const QString &item, uint written);
    VarnHalValue readChannelItem(int channel, const QString &item);
    // A read of a control word ("Control" of the module or a channel), kept as the word the
    // item showed last (see noteWordWritten).
    VarnHalValue readWord(const QString &name);
    // The channel's control word, counted like any channel value when not answered.
    VarnHalValue readChannelWord(int channel);
    QString channelItemName(int channel, const QString &item) const;
    OutputSupervisionAction actionFromItem(const QString &text);
    void refuse(const QString &what, const QString &reason);
    // A write the CAN library took is sent, then read back; when the read-back never
    // comes it gives the write up and marks the item as an error. Such an item is watched
    // for a while after each write, and the operator is told when that happens.
    void watchWrite(const QString &item, const QString &what);
    void checkWatchedWrites();
    // A read of an item this module writes: tells a watched write the library gave up.
    VarnHalValue readNoted(const QString &name);
    void noteGivenUp(const QString &item, bool givenUp);

    // An on is not sent when a device that stopped answering answers again (it may have
    // switched the channel off by itself meanwhile), nor one the channel went off by itself
    // as it was given: an on written and not yet seen in the channel's status is watched, and
    // the operator told when the module stops answering or the on does not show in time.
    void watchOn(int channel);
    void checkPendingOns();

    // An event mask the operator builds on must be the device's: a library that reads a write
    // back (CAN) shows the value it replaces until then, so a mask written is unknown until an
    // answer has come since (its refresh stamp moved) or the wait is over.
    void noteMaskWritten(const QString &item, const VarnHalValue &before);
    VarnHalValue readMask(const QString &item);
    struct MaskWrite
    {
        qint64 refreshed = 0;
        QElapsedTimer since;
    };
    QHash<QString, MaskWrite> m_maskWrites;

    struct WatchedWrite
    {
        QString what;
        QElapsedTimer since;
        // An earlier write of the item was given up: the mark stays until an answer.
        bool earlierGivenUp = false;
    };

    VarnHalController *m_controller;
    QString m_prefix;
    int m_channelCount = 8;
    // By full item name: a read of an item looks up its own write only.
    QHash<QString, WatchedWrite> m_watchedWrites;
    // Items whose last read showed a given-up write (full item names).
    QSet<QString> m_givenUpItems;
    QTimer m_watchTimer;
    // Channels with an on written and not yet seen, and since when.
    QHash<int, QElapsedTimer> m_pendingOns;
    struct WrittenWord
    {
        uint before = 0;
        uint written = 0;
        QElapsedTimer since;
    };
    // Control words written and not yet seen in the item, and the words last read (full
    // item names).
    QHash<QString, WrittenWord> m_writtenWords;
    QHash<QString, uint> m_lastWordReads;
};

#endif // VARNHALMODULE_H
