/*
 * Holds the last known values of a device and its channels, so that readers get an answer without
 * asking the device. VARN_CACHED generates a getter, a setter and a private field for each plain
 * value, and all of these setters go through KValue's store(). ScpiModule owns the ScpiChannel
 * objects and gives out bare pointers to them. Those pointers last only until setChannelNumber()
 * drops the channel or the module is destroyed.
 */
#ifndef VARN_SCPIMODULE_H
#define VARN_SCPIMODULE_H

#include "kvalue.h"
#include "varnvaluetypes.h"

#include <QList>

using varnhal::ChannelControl;
using varnhal::ChannelEventMask;
using varnhal::ChannelEventStatus;
using varnhal::ChannelStatus;
using varnhal::ModuleControl;
using varnhal::ModuleEventMask;
using varnhal::ModuleEventStatus;
using varnhal::ModuleStatus;

// A getter returning a copy and a setter storing by the change-tracking rule.
#define VARN_CACHED(Type, getter, setter)                                                          \
public:                                                                                            \
    KValue<Type> getter() const                                                                    \
    {                                                                                              \
        return m_##getter;                                                                         \
    }                                                                                              \
    void setter(const KValue<Type> &value)                                                         \
    {                                                                                              \
        m_##getter.store(value);                                                                   \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    KValue<Type> m_##getter;

// Last known state of one channel of a device.
class ScpiChannel
{
    // Each line expands to a public getter and setter plus a private field named after the getter,
    // with its own semicolon. A type containing a comma can't be passed, as the preprocessor would
    // split it into two arguments.
    VARN_CACHED(float, voltageSet, setVoltageSet)
    VARN_CACHED(float, voltageRamp, setVoltageRamp)
    VARN_CACHED(float, voltageLimit, setVoltageLimit)
    VARN_CACHED(float, currentSet, setCurrentSet)
    VARN_CACHED(float, currentRamp, setCurrentRamp)
    VARN_CACHED(float, currentLimit, setCurrentLimit)
    VARN_CACHED(float, voltageMeasure, setVoltageMeasure)
    VARN_CACHED(float, currentMeasure, setCurrentMeasure)
    VARN_CACHED(float, voltageBounds, setVoltageBounds)
    VARN_CACHED(float, currentBounds, setCurrentBounds)
    VARN_CACHED(float, voltageNominal, setVoltageNominal)
    VARN_CACHED(float, currentNominal, setCurrentNominal)
    VARN_CACHED(float, temperatureExternal, setTemperatureExternal)
    VARN_CACHED(float, resistance, setResistance)
    VARN_CACHED(float, vctCoefficient, setVctCoefficient)
    VARN_CACHED(ChannelStatus, status, setStatus)
    VARN_CACHED(ChannelEventStatus, eventStatus, setEventStatus)
    VARN_CACHED(ChannelEventMask, eventMask, setEventMask)
    VARN_CACHED(ChannelControl, control, setControl)
    VARN_CACHED(bool, isBipolar, setBipolar)
    VARN_CACHED(int, delayedTripAction, setDelayedTripAction)
    VARN_CACHED(int, delayedTripTime, setDelayedTripTime)
    VARN_CACHED(int, externalInhibitAction, setExternalInhibitAction)
    VARN_CACHED(float, outputMode, setOutputMode)
    VARN_CACHED(QByteArray, outputModeList, setOutputModeList)
    VARN_CACHED(QByteArray, voltageOutputModeList, setVoltageOutputModeList)
    VARN_CACHED(QByteArray, currentOutputModeList, setCurrentOutputModeList)
    VARN_CACHED(QByteArray, outputPolaryList, setOutputPolarityList)
    VARN_CACHED(float, voltageOutputMode, setVoltageOutputMode)
    VARN_CACHED(float, currentOutputMode, setCurrentOutputMode)
};

// Last known state of the one device behind a connection. The channel list
// follows the reported count up to the constructor's count; a channel index
// is usable only below both channelNumber() and channelCount().
class ScpiModule
{
public:
    // Creates this many channels at once, before any device has reported a count, and fixes the
    // most the list can ever hold.
    explicit ScpiModule(int channels);
    // Deletes the channels, so pointers from channel() end with the module.
    ~ScpiModule();
    // Copying is ruled out because two modules would then delete the same channel objects.
    ScpiModule(const ScpiModule &) = delete;
    ScpiModule &operator=(const ScpiModule &) = delete;

    // The macro ends in the private section, so an access label is needed before the next ordinary
    // public member.
    VARN_CACHED(ModuleStatus, status, setStatus)
    VARN_CACHED(ModuleControl, control, setControl)
    VARN_CACHED(ModuleEventStatus, eventStatus, setEventStatus)
    VARN_CACHED(ModuleEventMask, eventMask, setEventMask)
    VARN_CACHED(int, deviceClass, setDeviceClass)
    VARN_CACHED(int, serialNumber, setSerialNumber)
    VARN_CACHED(int, digitalFilter, setDigitalFilter)
    VARN_CACHED(int, sampleRate, setSampleRate)
    VARN_CACHED(float, voltageRampSpeed, setVoltageRampSpeed)
    VARN_CACHED(float, currentRampSpeed, setCurrentRampSpeed)
    VARN_CACHED(float, voltageNominal, setVoltageNominal)
    VARN_CACHED(float, currentNominal, setCurrentNominal)
    VARN_CACHED(float, voltageLimit, setVoltageLimit)
    VARN_CACHED(float, currentLimit, setCurrentLimit)
    VARN_CACHED(bool, isAlive, setAlive)
    VARN_CACHED(QByteArray, article, setArticle)
    VARN_CACHED(QByteArray, firmwareName, setFirmwareName)
    VARN_CACHED(QByteArray, firmwareRelease, setFirmwareRelease)
    VARN_CACHED(QByteArray, readAnswer, setReadAnswer)

public:
    // The count as reported, which may be larger than channelCount(). Loops over channels should
    // use isUsableChannel() or test channel() for null.
    KValue<int> channelNumber() const { return m_channelNumber; }
    // Stores the count and drops channel objects above it, or adds new ones
    // up to the constructor's count.
    void setChannelNumber(const KValue<int> &value);

    // Connected and alive are one stored value under two names, so setting either changes both.
    KValue<bool> isConnected() const { return isAlive(); }
    void setConnected(const KValue<bool> &value) { setAlive(value); }

    // Reads the same array as the named getters: supply(2) equals supplyP5(). An index outside 0
    // to 8 gives a default KValue.
    KValue<float> supply(int index) const;
    // The positions are not consecutive: 24 V is at 0, 5 V at 2, and the two 12 V supplies at 3
    // and 4. Getter, setter and supply() must agree on them.
    KValue<float> supplyP24() const { return m_supplies[0]; }
    KValue<float> supplyP5() const { return m_supplies[2]; }
    KValue<float> supplyP12() const { return m_supplies[3]; }
    KValue<float> supplyN12() const { return m_supplies[4]; }
    void setSupplyP24(const KValue<float> &value) { m_supplies[0].store(value); }
    void setSupplyP5(const KValue<float> &value) { m_supplies[2].store(value); }
    void setSupplyP12(const KValue<float> &value) { m_supplies[3].store(value); }
    void setSupplyN12(const KValue<float> &value) { m_supplies[4].store(value); }

    // Answers index 0 with the module temperature and any other index with a default KValue.
    KValue<float> temperature(int index) const;
    void setTemperature(const KValue<float> &value) { m_temperatures[0].store(value); }

    // "cgHVOK" or "noHVOK", with the flag's quality and time stamps.
    KValue<QByteArray> highVoltageOk() const;
    // Takes a bool although the getter returns text; the translation happens on reading.
    void setHighVoltageOk(const KValue<bool> &value) { m_highVoltageOk.store(value); }

    // The channel object of an index, or null when the list holds none.
    ScpiChannel *channel(int index) const;
    // The number of channel objects that exist, never above the constructor's count.
    int channelCount() const { return m_channels.size(); }
    // An index that is below both the reported count and the list length.
    bool isUsableChannel(int index) const;

    // This method and the three after it set the module value to the smallest among the channels:
    // 500, 1000 and 2000 give 500. The result is stored with good quality whatever the quality of
    // the channel values, and nothing calls them automatically when a channel changes.
    void updateVoltageNominal();
    void updateCurrentNominal();
    void updateVoltageLimit();
    void updateCurrentLimit();
    // Sets the module's kill flag when at least one channel has it set, and clears it otherwise.
    void updateStatusKillEnable();

private:
    // Stored as reported, not bounded by m_capacity.
    KValue<int> m_channelNumber;
    // Indexed by supply(); changing the size means changing the bound checked there as well.
    KValue<float> m_supplies[9];
    KValue<float> m_temperatures[10];
    // Kept as a flag, so store() compares flags and not the texts made from them.
    KValue<bool> m_highVoltageOk;
    // The constructor's count, or 0 if that was negative. It never changes afterwards.
    int m_capacity;
    // Owned by the module. Its length stays between 0 and m_capacity, and the list position is the
    // channel index.
    QList<ScpiChannel *> m_channels;
};

#endif // VARN_SCPIMODULE_H
