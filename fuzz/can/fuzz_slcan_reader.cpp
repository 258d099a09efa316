// Bytes from a serial CAN adapter, through the line reader and into the library.
#include "canframes.h"
#include "slcan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    slcan::Reader reader;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    // Fed in two pieces, as reads split lines.
    const int half = bytes.size() / 2;
    QVector<slcan::Reader::Line> lines = reader.feed(bytes.left(half));
    lines += reader.feed(bytes.mid(half));
    for (const slcan::Reader::Line &line : lines) {
        if (line.kind != slcan::Reader::Line::Frame)
            continue;
        if (line.frame.payload.size() > 8)
            __builtin_trap();
        const CanMessage m = canframes::fromWire(line.frame);
        if ((m.ctrl & KCAN_CTRL_LENGTH) > 8)
            __builtin_trap();
        const QByteArray again = slcan::encode(canframes::toWire(m));
        if (again.isEmpty())
            __builtin_trap();
    }
    return 0;
}
