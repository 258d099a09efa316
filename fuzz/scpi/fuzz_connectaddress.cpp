// Connect addresses come from settings files and dialogs as any text.
#include "connectaddress.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    HostPort peer;
    QString error;
    if (parseHostPort(QString::fromLatin1(text), 10001, &peer, &error)) {
        if (peer.host.isEmpty() || peer.port == 0 || !error.isEmpty())
            __builtin_trap();
    } else if (error.isEmpty() || error.size() > 400) {
        __builtin_trap();
    }
    // A log line never carries the text behind a comma: it ends in ",***"
    // there (a masked "user@" may add two characters before it).
    const QByteArray shown = loggableAddress(text);
    if (shown.size() > 120)
        __builtin_trap();
    const int cut = shown.indexOf("... (");
    const int core = cut < 0 ? shown.size() : cut;
    const int comma = text.indexOf(',');
    if (comma >= 0 && core > comma + 8)
        __builtin_trap();
    return 0;
}
