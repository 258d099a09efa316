/*
 * Converts a stamp to whole ticks with integer arithmetic, so no rounding occurs; failures give
 * negative codes that no valid stamp can equal.
 */
#include "halstamp.h"

#include <QByteArray>

#include <algorithm>
#include <limits>

namespace HalStamp {

qint64 ticks(const char *field, int size)
{
    const QByteArray text(field, int(qstrnlen(field, uint(qMax(size, 0)))));
    if (text.isEmpty())
        return empty;
    // Digits only: toLongLong would also take signs and spaces.
    const int dot = text.indexOf('.');
    const QByteArray whole = dot < 0 ? text : text.left(dot);
    const QByteArray fraction = dot < 0 ? QByteArray() : text.mid(dot + 1);
    const auto digits = [](const QByteArray &part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // "12" and "12." pass with no decimals, while ".5" is unreadable.
    if (whole.isEmpty() || !digits(whole) || !digits(fraction))
        return unreadable;
    bool ok = false;
    const qint64 seconds = whole.toLongLong(&ok);
    constexpr qint64 ticksPerSecond = 10000;
    // The extra 1 leaves room for the up to 9999 ticks added below.
    if (!ok || seconds > std::numeric_limits<qint64>::max() / ticksPerSecond - 1)
        return unreadable;
    // Decimals beyond the fourth are below a tick.
    const qint64 part = fraction.leftJustified(4, '0', true).toLongLong();
    // "12.5" pads its decimals to "5000" and gives 125000.
    return seconds * ticksPerSecond + part;
}

} // namespace HalStamp
