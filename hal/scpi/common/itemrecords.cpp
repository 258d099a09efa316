/*
 * Builds the fixed-size item and property records and the time stamp text that goes into them. The
 * error variants go through makeItem or makeProperty as well, so zero-filling and the shortening
 * of long texts by copyField happen the same way for good and failed answers. Stamps reach
 * makeItem as finished text, and an empty one leaves its field empty.
 */
#include "itemrecords.h"

#include <QDateTime>

#include <cstdio>

QByteArray timeStampText(qint64 msSinceEpoch)
{
    // Moments before the epoch cannot be written in this unsigned form.
    const unsigned long long ms =
        msSinceEpoch > 0 ? static_cast<unsigned long long>(msSinceEpoch) : 0;
    char text[VARN_TIMESTAMP_SIZE] = {};
    // The remainder is padded to three digits and a fixed 0 follows, so 7 ms past a second reads
    // ".0070", not ".70".
    std::snprintf(text, sizeof text, "%llu.%03llu0", ms / 1000, ms % 1000);
    return QByteArray(text);
}

qint64 currentMsSinceEpoch()
{
    return QDateTime::currentMSecsSinceEpoch();
}

VarnItem makeItem(const QByteArray &object, const QByteArray &value, const char *quality,
    const QByteArray &stampRefreshed, const QByteArray &stampChanged)
{
    VarnItem item;
    // copyField clears only the field it writes; this also clears any byte of the record outside
    // those fields.
    std::memset(&item, 0, sizeof item);
    copyField(item.object, object);
    copyField(item.value, value);
    copyField(item.quality, QByteArray(quality));
    copyField(item.timeStampLastRefreshed, stampRefreshed);
    copyField(item.timeStampLastChanged, stampChanged);
    return item;
}

VarnItemProperty makeProperty(const QByteArray &object, const QByteArray &type,
    const QByteArray &unit, const QByteArray &access, const char *quality)
{
    VarnItemProperty property;
    std::memset(&property, 0, sizeof property);
    copyField(property.object, object);
    copyField(property.type, type);
    copyField(property.unit, unit);
    copyField(property.access, access);
    copyField(property.quality, QByteArray(quality));
    return property;
}

VarnItem errorItemUnconnected()
{
    return makeItem(
        QByteArray(), QByteArray(), VARN_ITEM_QUALITY_ERROR, QByteArray(), QByteArray());
}

VarnItem errorItem(const QByteArray &object)
{
    return makeItem(object, QByteArray(), VARN_ITEM_QUALITY_ERROR, QByteArray(), QByteArray());
}

VarnItem errorItemAt(const QByteArray &object, qint64 nowMs)
{
    // Formatted once from the caller's time, so both stamps are identical and no clock is read
    // here.
    const QByteArray now = timeStampText(nowMs);
    return makeItem(object, QByteArray(), VARN_ITEM_QUALITY_ERROR, now, now);
}

VarnItemProperty errorProperty(const QByteArray &object)
{
    return makeProperty(object, QByteArray(), QByteArray(), QByteArray(), VARN_ITEM_QUALITY_ERROR);
}
