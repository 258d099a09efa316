/*
 * Keeps the channel list in step with the count a device reports and derives module values from
 * the channels. The constructor's count is the upper bound; setChannelNumber() shrinks or regrows
 * the list below it. The update methods work on the channels cached at that moment, so they have
 * to be called again after channel values change.
 */
#include "scpimodule.h"

#include <cfloat>
#include <cmath>

// A negative count gives a capacity of 0 and no channels.
ScpiModule::ScpiModule(int channels)
    : m_capacity(qMax(0, channels))
{
    for (int i = 0; i < channels; ++i)
        m_channels.append(new ScpiChannel);
}

ScpiModule::~ScpiModule()
{
    qDeleteAll(m_channels);
}

void ScpiModule::setChannelNumber(const KValue<int> &value)
{
    // Stores the reported count unbounded. With a capacity of 8, a count of 16 keeps 8 objects
    // while channelNumber() says 16, which is why isUsableChannel() tests both.
    m_channelNumber.store(value);
    // Channels come back, unread, when a device reports more of them again.
    const int keep = qBound(0, value.value, m_capacity);
    // Removes from the end, so the lower channels keep their objects and values.
    while (m_channels.size() > keep)
        delete m_channels.takeLast();
    while (m_channels.size() < keep)
        m_channels.append(new ScpiChannel);
}

KValue<float> ScpiModule::supply(int index) const
{
    // The bound must match the size of m_supplies.
    if (index < 0 || index >= 9)
        return KValue<float>();
    return m_supplies[index];
}

KValue<float> ScpiModule::temperature(int index) const
{
    return index == 0 ? m_temperatures[0] : KValue<float>();
}

KValue<QByteArray> ScpiModule::highVoltageOk() const
{
    // Copies the stamps by hand because the text is made anew on each call and has no history of
    // its own.
    KValue<QByteArray> result;
    result.value = m_highVoltageOk.value ? QByteArray("cgHVOK") : QByteArray("noHVOK");
    result.quality = m_highVoltageOk.quality;
    result.timeStampLastRefresh = m_highVoltageOk.timeStampLastRefresh;
    result.timeStampLastChanged = m_highVoltageOk.timeStampLastChanged;
    return result;
}

ScpiChannel *ScpiModule::channel(int index) const
{
    return index >= 0 && index < m_channels.size() ? m_channels.at(index) : nullptr;
}

bool ScpiModule::isUsableChannel(int index) const
{
    return index >= 0 && index < m_channelNumber.value && index < m_channels.size();
}

namespace {
// Smallest channel value; a value that is not a number never wins.
template<typename Getter> float channelMinimum(const QList<ScpiChannel *> &channels, Getter get)
{
    // Remains the result when there are no channels.
    float minimum = FLT_MAX;
    for (const ScpiChannel *channel : channels) {
        const float value = get(channel);
        if (minimum > value)
            minimum = value;
    }
    return minimum;
}
} // namespace

void ScpiModule::updateVoltageNominal()
{
    setVoltageNominal(KValue<float>(
        channelMinimum(m_channels, [](const ScpiChannel *c) { return c->voltageNominal().value; }),
        KQualityOk));
}

void ScpiModule::updateCurrentNominal()
{
    setCurrentNominal(KValue<float>(
        channelMinimum(m_channels, [](const ScpiChannel *c) { return c->currentNominal().value; }),
        KQualityOk));
}

void ScpiModule::updateVoltageLimit()
{
    setVoltageLimit(KValue<float>(
        channelMinimum(m_channels, [](const ScpiChannel *c) { return c->voltageLimit().value; }),
        KQualityOk));
}

void ScpiModule::updateCurrentLimit()
{
    setCurrentLimit(KValue<float>(
        channelMinimum(m_channels, [](const ScpiChannel *c) { return c->currentLimit().value; }),
        KQualityOk));
}

void ScpiModule::updateStatusKillEnable()
{
    bool kill = false;
    for (const ScpiChannel *channel : m_channels)
        kill = kill || channel->status().value.killEnable();
    // Changes a copy of the cached status, so its other flags survive.
    ModuleStatus status = m_status.value;
    status.setKillEnable(kill);
    setStatus(KValue<ModuleStatus>(status, KQualityOk));
}
