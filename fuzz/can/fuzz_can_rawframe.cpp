// Raw frame texts as written into "Write" and "Read", sent and captured.
#include "varn_can.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    CanMessage m;
    canMessageSystemValueString(&m, text.c_str());
    if ((m.ctrl & KCAN_CTRL_LENGTH) > 9)
        __builtin_trap();

    kmutex_lock();
    static bool running = false;
    CanMessage out;
    if (!running) {
        kcan_setFirstRunDelayMs(0);
        kdatacache_clear();
        for (int i = 0; i < 1101; ++i)
            kdatacache_handler(&out);
        running = true;
    }
    kdatacache_setSystemValue(3, 6); // capture answers and monitor frames
    kdatacache_setSystemValueString(text.c_str(), 8);
    kdatacache_setSystemValueString(text.c_str(), 7);
    kdatacache_handler(&out);
    kdatacache_handler(&out);
    // The frame itself as an answer, then as a monitored frame.
    m.id = static_cast<uint16_t>((m.id & ~1u) | 4u);
    kdatacache_setCanMessageValue(&m);
    m.dataId = 0x1523;
    m.ctrl |= KCAN_CTRL_VQSL;
    kdatacache_setCanMessageValue(&m);
    for (int i = 0; i < KCAN_RAW_SLOTS; ++i)
        if (!std::memchr(m_systemCacheValue.read[i], 0, KCAN_RAW_SLOT_SIZE))
            __builtin_trap();
    kmutex_unlock();
    return 0;
}
