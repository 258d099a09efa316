// The simulated crate takes request lines from any client on its socket, and
// the bridge stand-ins parse whatever comes back: both run over the same lines.
#include "simcrate.h"
#include "vmewire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    SimCrate crate;
    QByteArray error;
    crate.addModule(20, 0x4000, 12, &error);
    crate.addModule(29, 0x8000, 24, &error);
    const QByteArrayList lines = input.split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray answer = crate.handle(line.trimmed());
        vmewire::Answer parsed;
        // Every answer of the sim is a protocol line.
        if (!vmewire::parseAnswer(answer, &parsed))
            __builtin_trap();
        vmewire::parseAnswer(line, &parsed);
        crate.tick(50);
    }
    return 0;
}
