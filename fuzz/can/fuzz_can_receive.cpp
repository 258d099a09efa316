// Any received frame after a log-on: the receive dispatch and every decoder.
// Input: records of 14 bytes (id, dataId little-endian, 8 data, ctrl, spare),
// interleaved with scheduler slots so that state machines act on what was stored.
#include "varn_can.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool running = false;
    kmutex_lock();
    CanMessage out;
    if (!running) {
        // Cleared once (the cache is large): past the line scan and the log-on wait,
        // with one module and both crate kinds known; inputs then build on each other.
        kcan_setFirstRunDelayMs(0);
        kdatacache_clear();
        m_timeOutBackPlaneType = 3001;
        m_moduleCacheValue[0][3].logged = 1;
        m_moduleCacheValue[0][3].channelNumber = 8;
        m_crateCacheValue[0][1].logged = 1;
        for (int i = 0; i < 1100; ++i)
            kdatacache_handler(&out);
        running = true;
    }
    for (size_t at = 0; at + sizeof(CanMessage) <= size; at += sizeof(CanMessage)) {
        CanMessage in;
        std::memcpy(&in, data + at, sizeof in);
        kdatacache_setCanMessageValue(&in);
        for (int i = 0; i < 3; ++i)
            kdatacache_handler(&out);
    }
    kmutex_unlock();
    return 0;
}
