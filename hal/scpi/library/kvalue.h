#ifndef VARN_KVALUE_H
#define VARN_KVALUE_H

#include "itemrecords.h"
#include "varnvaluetypes.h"

#include <QByteArray>

#include <cstdio>

// Item quality of a cached value; the numbers are those of the quality texts.
enum KQuality {
    KQualityInvalid = 0,
    KQualityInitialize = 1,
    KQualityOk = 2,
    KQualityCommunicationBad = 3,
    KQualityError = 4
};

namespace kvalue {
// Value text of a cached value as it goes into an item record.
inline QByteArray text(float value)
{
    return QByteArray::number(static_cast<double>(value), 'E', 7);
}
inline QByteArray text(int value)
{
    return QByteArray::number(value);
}
inline QByteArray text(bool value)
{
    return value ? QByteArray("1") : QByteArray("0");
}
inline QByteArray text(const QByteArray &value)
{
    // Up to the first NUL: a record field cannot carry more.
    const int nul = value.indexOf('\0');
    return nul < 0 ? value : value.left(nul);
}
template<typename Status> QByteArray text(const Status &value)
{
    return QByteArray::number(value.vqslStatusWord());
}
inline QByteArray text(const varnhal::ChannelControl &value)
{
    return QByteArray::number(value.vqslControlWord());
}
inline QByteArray text(const varnhal::ModuleControl &value)
{
    return QByteArray::number(value.vqslControlWord());
}

inline QByteArray qualityText(KQuality quality)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%03d", static_cast<int>(quality));
    return QByteArray(buffer);
}

// A float that is not a number differs from everything, itself included.
template<typename T> bool differs(const T &a, const T &b)
{
    return a != b;
}
} // namespace kvalue

// One cached value: the value, its quality and when it was last stored and
// last changed (milliseconds since the epoch).
template<typename T> struct KValue
{
    T value = T();
    KQuality quality = KQualityInvalid;
    qint64 timeStampLastRefresh = 0;
    qint64 timeStampLastChanged = 0;

    KValue() = default;
    KValue(const T &v, KQuality q)
        : value(v)
        , quality(q)
        , timeStampLastRefresh(currentMsSinceEpoch())
        , timeStampLastChanged(timeStampLastRefresh)
    { }

    // Stores a new reading: the change time moves only when value or quality
    // differ, the refresh time always.
    void store(const KValue &n)
    {
        if (kvalue::differs(n.value, value) || n.quality != quality)
            timeStampLastChanged = n.timeStampLastRefresh;
        value = n.value;
        quality = n.quality;
        timeStampLastRefresh = n.timeStampLastRefresh;
    }

    VarnItem toVarnItem(const QByteArray &object) const { return toVarnItem(object, quality); }

    // The record with the quality given, for values reported as stale.
    VarnItem toVarnItem(const QByteArray &object, KQuality shownQuality) const
    {
        return makeItem(object, kvalue::text(value), kvalue::qualityText(shownQuality).constData(),
            timeStampText(timeStampLastRefresh), timeStampText(timeStampLastChanged));
    }
};

#endif // VARN_KVALUE_H
