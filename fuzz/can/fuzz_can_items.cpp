// Get, set and property requests with any name and value: "name\nvalue".
#include "varn_can.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The cache is prepared on the first input alone; later inputs meet what earlier writes left
    // in it.
    static bool cleared = false;
    if (!cleared) {
        kmutex_lock();
        kdatacache_clear();
        // One alive module and crate so that module and crate writes reach their setters.
        m_moduleCacheValue[0][1].alive = 1;
        m_moduleCacheValue[0][1].channelNumber = 8;
        m_crateCacheValue[0][1].alive = 1;
        m_crateTrbQ7KCacheValue[0][1].alive = 1;
        kmutex_unlock();
        cleared = true;
    }
    const std::string input(reinterpret_cast<const char *>(data), size);
    // Without a newline the whole input is the name and the value stays empty.
    const size_t cut = input.find('\n');
    const std::string name = input.substr(0, cut);
    const std::string value = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    const VarnItem read = can_getItemValue(name.c_str());
    // A text field without a terminating zero would let a reader run past its end, so it stops the
    // run.
    if (!std::memchr(read.value, 0, sizeof read.value)
        || !std::memchr(read.object, 0, sizeof read.object))
        __builtin_trap();
    VarnItem item;
    // Zeroing first and copying at most one byte less than the size keeps both fields terminated
    // when the input is longer.
    std::memset(&item, 0, sizeof item);
    std::strncpy(item.object, name.c_str(), sizeof item.object - 1);
    std::strncpy(item.value, value.c_str(), sizeof item.value - 1);
    const int result = can_setItemValue(&item);
    if (result != 0 && result != 1)
        __builtin_trap();
    const VarnItemProperty p = can_getItemProperty(name.c_str());
    if (!std::memchr(p.type, 0, sizeof p.type))
        __builtin_trap();
    // Reads once more, now that the write may have changed what is stored.
    can_getItemValue(name.c_str());
    return 0;
}
