// The CAN HAL library's frame record and a frame on the wire, both ways, as
// every transport converts them.
#ifndef CANFRAMES_H
#define CANFRAMES_H

#include "varn_can.h"

#include <QByteArray>
#include <cstring>

namespace canframes {

struct WireFrame
{
    quint32 id = 0;
    bool extended = false;
    QByteArray payload; // at most 8 bytes, the data identifier first
};

// The length in ctrl counts the identifier too: with length 4, a VQSL frame carries two identifier
// bytes, high byte first, and two data bytes.
inline WireFrame toWire(const CanMessage &m)
{
    WireFrame w;
    w.id = m.id;
    w.extended = m.ctrl & KCAN_CTRL_EXTENDED;
    const int length = qMin(int(m.ctrl & KCAN_CTRL_LENGTH), 8);
    const bool vqsl = m.ctrl & KCAN_CTRL_VQSL;
    QByteArray bytes;
    if (vqsl)
        bytes.append(char(m.dataId >> 8)).append(char(m.dataId & 0xFF));
    else
        bytes.append(char(m.dataId & 0xFF));
    // Appends the whole data array; the cut to length below drops the unused end.
    bytes.append(reinterpret_cast<const char *>(m.data), sizeof m.data);
    w.payload = bytes.left(length);
    return w;
}

inline CanMessage fromWire(const WireFrame &w)
{
    CanMessage m;
    std::memset(&m, 0, sizeof m);
    m.id = quint16(w.id);
    const QByteArray p = w.payload.left(8);
    m.ctrl = quint8(KCAN_CTRL_PRESENT | (w.extended ? KCAN_CTRL_EXTENDED : 0) | p.size());
    if (p.isEmpty())
        return m;
    // The top bit tells the two identifier forms apart: 0x90 gives the one-byte identifier 0x8090,
    // while 0x12 0x34 gives the VQSL identifier 0x1234.
    const quint8 first = quint8(p[0]);
    int skip = 1;
    if (first & 0x80) {
        m.dataId = quint16(0x8000 | first);
    } else {
        m.ctrl |= KCAN_CTRL_VQSL;
        m.dataId = quint16(first << 8 | (p.size() > 1 ? quint8(p[1]) : 0));
        skip = 2;
    }
    // Past the end, mid returns an empty array, so a lone VQSL byte copies no data.
    const QByteArray rest = p.mid(skip);
    std::memcpy(m.data, rest.constData(), size_t(rest.size()));
    return m;
}

} // namespace canframes

#endif
