// Firmware files are chosen by the operator and may hold anything.
#include "srecordfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    const SRecordFile::Limits limits {0x0FFFFF, 576};
    QList<QByteArray> lines;
    qint64 bytes = 0;
    QString error;
    if (SRecordFile::check(content, limits, &lines, &bytes, &error)) {
        // What passes is a list of records that fit the line buffer.
        for (const QByteArray &line : lines) {
            if (line.isEmpty() || line[0] != 'S' || line.size() > limits.maxLineLength)
                __builtin_trap();
        }
        if (bytes < 0 || bytes > content.size())
            __builtin_trap();
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
