/*
 * Declares the SNMP side of the BaseModule interface for one crate slot. Set and measured values
 * are kept in one cache per quantity, paired with flags for the channels the device answered, so
 * that a missing answer can be told from a true 0. A polling round therefore has to begin with
 * channel 0, or the other channels show the values of the round before. Supervision settings take
 * another path: a channel's behaviour word must be read fresh before part of it is changed, and
 * the write is refused when that read fails.
 */
#ifndef SNMPMODULE_H
#define SNMPMODULE_H

#include "basemodule.h"
#include "snmpcontroller.h"
#include "wiener_snmp.h"

#include <QString>
#include <QVector>

// One high-voltage module in a slot of a WIENER MPOD crate. Channel values that
// the poll reads row by row come for all channels in one bulk request when
// channel 0 is read, and from the caches for the other channels.
class SnmpModule : public BaseModule
{
    Q_OBJECT

public:
    // A slot holds the outputs slot * 100 to slot * 100 + 99.
    static constexpr int maximumChannels = WIENER_SNMP_MAX_VALUES;

    // The slot decides which outputs the module speaks for, since outputIndex() adds the channel
    // to the first index of the slot.
    SnmpModule(SnmpController *controller, int slot);

    int slot() const { return m_slot; }
    QString vendor() const { return m_vendor; }

    using BaseModule::clearSelectedChannelsEmergencyOff;
    using BaseModule::setSelectedChannelsEmergencyOff;
    using BaseModule::setSelectedChannelsOff;
    using BaseModule::setSelectedChannelsOn;

public slots:
    // Being slots, these methods can also be invoked by name or through a queued connection. A
    // queued call copies its arguments, so types such as ModuleControl must then be known to Qt's
    // meta-type system.
    bool connected() override;
    QString alarmMessage() override;
    bool isVarnHighVoltage() override;
    int serialNumber() override;
    QString firmwareRelease() override;
    uint decoderRelease() override;
    void doClear() override;
    QString address() override;

    // A default argument follows the static type of the call: through a BaseModule pointer the
    // default declared there applies, not this one, so the two have to agree.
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
    void setFineAdjustment(bool on) override;
    int channelNumber() override;
    uint restartTime() override;
    void setRestartTime(uint restartTime) override;

    // Overriding these four names hides the base's other overloads of the same name. The using
    // declarations above bring them back, so a further overridden overload needs one as well.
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
    void setResistor(LoadResistor resistor) override;

    ChannelStatus channelStatus(int channel) override;
    ChannelEventStatus channelEventStatus(int channel) override;
    void setChannelEventStatus(int channel, ChannelEventStatus resetMask) override;
    void clearChannelEventStatus(int channel) override;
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
    float channelVoltageSenseMeasure(int channel) override;
    float channelCurrentSet(int channel) override;
    void setChannelCurrentSet(int channel, float iset) override;
    float channelCurrentMeasure(int channel) override;
    float channelResistance(int channel) override;
    void setChannelResistance(int channel, float resistance) override;

    void refreshAllDelayedTripActions() override;
    bool channelDelayedTripEnabled(int channel) override;
    bool channelDelayedTripRampDown(int channel) override;
    int channelDelayedTripTime(int channel) override;
    OutputSupervisionAction channelDelayedTripAction(int channel) override;
    void setChannelDelayedTripAction(
        int channel, OutputSupervisionAction action, int delay) override;
    void refreshAllInhibitActions() override;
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

    float channelVoltageRiseRate(int channel) override;
    void setChannelVoltageRiseRate(int channel, float rate) override;
    float channelVoltageFallRate(int channel) override;
    void setChannelVoltageFallRate(int channel, float rate) override;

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
    // The value getters give a plain 0 for a channel without an answer. A caller that must tell
    // this from a measured 0 asks here.
    bool channelAnswered(int channel) override;
    void programBaseAddress(ushort address) override;
    ushort verifyBaseAddress() override;

private:
    // The enumerators index m_valueCaches and m_valueKnown, and the last one, here 8, sizes both
    // arrays. A new quantity goes before ValueCacheCount and needs its entry in bulkFunction()
    // too.
    enum ValueCache : int {
        VoltageSetCache,
        VoltageMeasureCache,
        VoltageSenseCache,
        VoltageNominalCache,
        CurrentSetCache,
        CurrentMeasureCache,
        CurrentNominalCache,
        ResistanceCache,
        ValueCacheCount
    };
    using DoubleBulk = WienerDoubleRecord *(*)(HSNMP, int, int);
    using IntegerBulk = WienerIntegerRecord *(*)(HSNMP, int, int);

    void parseDescription(const QString &text);
    void loadUnits();
    // Decided by the class number alone, so m_deviceClass has to be set before the answer means
    // anything.
    bool isMeasurementModule() const { return m_deviceClass == 90; }
    // The count starts at 0, so until it is known even channel 0 is refused. Negative numbers fail
    // the first test.
    bool validChannel(int channel) const { return channel >= 0 && channel < m_channelCount; }
    // With the first index at slot * 100, channel 7 of slot 3 is output 307. Nothing is checked
    // here: a channel of 100 or more would address an output of the next slot, so the caller has
    // to keep the channel in range.
    int outputIndex(int channel) const { return m_firstIndex + channel; }

    // Bulk reads of all channels; a value for channel 0 refreshes the cache. A channel the
    // last bulk answer did not carry counts as an unanswered read and gives 0.
    static DoubleBulk WienerSnmpFunctions::*bulkFunction(ValueCache cache);
    float cachedValue(int channel, ValueCache cache);
    bool channelKnown(int channel) const;
    // The entries the answer holds, never more than the module's channels; *known (when
    // given) marks the channels the answer carried.
    int refreshIntegers(IntegerBulk WienerSnmpFunctions::*function, QVector<int> *values,
        QVector<bool> *known = nullptr);
    void refreshStatuses();
    // A single read: the library's value, or 0 counted as unanswered when the read failed.
    template<typename R, typename... P, typename... A>
    R readSingle(R (*WienerSnmpFunctions::*function)(HSNMP, P...), A... arguments);
    // Reads every behaviour word fresh; false when not all channels answered.
    bool refreshBehaviors();
    void switchChannel(int channel, int code);
    // The mask has 64 bits, so a channel numbered 64 or higher has no bit of its own in it.
    void switchSelected(qulonglong mask, int code);
    // A behaviour word packs several supervision actions, and shift gives the place of the one to
    // change. The rest of the word has to be carried over from refreshBehaviors(), because a word
    // built from a missing answer would wipe the other actions of that channel.
    void writeBehaviors(int shift, int action);
    // A behaviour word that is not written for want of a fresh read: kept for the
    // status text and told to the operator.
    void refuseBehaviorWrite(const QString &what, const char *function, const QString &reason);

    // Voltages pass here from the library's double to the float of the BaseModule interface, and
    // through writtenVoltage() in the other direction. A change to one of the two has to be
    // weighed against the other, or a value read back no longer matches the value set.
    float readVoltage(double value) const;
    double writtenVoltage(float value) const;

    SnmpController *m_controller;
    int m_slot;
    int m_firstIndex;
    QString m_vendor;
    // This text stands until a release has been read, so a caller can't count on finding a number
    // in it.
    QString m_firmwareRelease = QStringLiteral("n/a");
    int m_serialNumber = 0;
    // Bounds validChannel(), and through it the channels that may be addressed. It stays 0 until
    // the module's size is known.
    int m_channelCount = 0;

    // The per-channel vectors start empty, so an index has to be checked against their size, or
    // the vectors sized first, before an entry is used.
    QVector<ChannelStatus> m_statusCache;
    QVector<ChannelEventStatus> m_eventCache;
    QVector<ChannelControl> m_controlCache;
    // Trip times have flags of their own in m_tripTimeKnown: an answered behaviour word says
    // nothing about whether the time was answered.
    QVector<int> m_tripTimeCache;
    // Holds whole behaviour words, not single actions. An entry counts only where m_behaviorKnown
    // is set for the channel; a 0 elsewhere is no setting of the device.
    QVector<int> m_behaviorCache;
    // Behaviour words known from the device, per channel.
    QVector<bool> m_behaviorKnown;
    // Indexed by ValueCache first and by channel second, in step with m_valueKnown. A refresh has
    // to renew both, or an old value passes for an answered one.
    QVector<float> m_valueCaches[ValueCacheCount];
    // Per cache and channel: the last bulk read carried a finite value for it.
    QVector<bool> m_valueKnown[ValueCacheCount];
    // A status word with no bit set is a valid answer, so m_statusCache alone can't show whether
    // the channel answered. The control words need their flags for the same reason.
    QVector<bool> m_statusKnown;
    QVector<bool> m_controlKnown;
    QVector<bool> m_tripTimeKnown;
};

#endif // SNMPMODULE_H
