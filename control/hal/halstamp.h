#ifndef VARN_HALSTAMP_H
#define VARN_HALSTAMP_H

#include <QtGlobal>

// Time stamps of HAL items are text, "<seconds>.<up to four decimals>".
namespace HalStamp {

// The stamp in a field of at most `size` bytes (not necessarily terminated), in ticks of
// 100 us; `empty` when the field holds nothing, `unreadable` when it is not a stamp.
constexpr qint64 empty = -1;
constexpr qint64 unreadable = -2;
qint64 ticks(const char *field, int size);

} // namespace HalStamp

#endif // VARN_HALSTAMP_H
