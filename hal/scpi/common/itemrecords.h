#ifndef VARN_ITEMRECORDS_H
#define VARN_ITEMRECORDS_H

#include "varn_records.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstring>

// Time stamp text of an item: whole seconds, a full stop and four digits of
// the fraction in units of 100 us ("1700000000.1230").
QByteArray timeStampText(qint64 msSinceEpoch);

// Current system time in milliseconds since the epoch.
qint64 currentMsSinceEpoch();

// Copies text into a fixed record field: at most N-1 bytes and a NUL. Bytes
// behind the NUL are zeroed too, so a record never leaks stale memory; a text
// with a NUL inside ends there, as a C string reader would see it.
template<size_t N> void copyField(char (&field)[N], const QByteArray &text)
{
    static_assert(N > 0, "field needs room for its NUL");
    const size_t limit = std::min(static_cast<size_t>(text.size()), N - 1);
    const size_t length = qstrnlen(text.constData(), static_cast<uint>(limit));
    std::memset(field, 0, N);
    if (length > 0)
        std::memcpy(field, text.constData(), length);
}

// Record builders: each zero-fills the record before writing any field.
VarnItem makeItem(const QByteArray &object, const QByteArray &value, const char *quality,
    const QByteArray &stampRefreshed, const QByteArray &stampChanged);
VarnItemProperty makeProperty(const QByteArray &object, const QByteArray &type,
    const QByteArray &unit, const QByteArray &access, const char *quality);

// Error answers (quality "004"): the item could not be answered.
// Record of a call made before any connection: every other field empty.
VarnItem errorItemUnconnected();
// Unknown item of a device or another line: object only, no time stamps.
VarnItem errorItem(const QByteArray &object);
// Unknown channel item or line-registry item: object and both stamps = nowMs.
VarnItem errorItemAt(const QByteArray &object, qint64 nowMs);
// Property of an unknown item: object only.
VarnItemProperty errorProperty(const QByteArray &object);

#endif // VARN_ITEMRECORDS_H
