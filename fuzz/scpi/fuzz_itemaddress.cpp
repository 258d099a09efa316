// Item addresses come from callers of the HAL C interface as any text.
#include "itemaddress.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray address(reinterpret_cast<const char *>(data), int(size));
    const FullObject parts = parseItemAddress(address);
    // Every part is a piece of the address, never more than it.
    const int total = parts.line.size() + parts.module.size() + parts.channel.size()
        + parts.item.size() + parts.index.size() + parts.bit.size();
    if (total > address.size())
        __builtin_trap();
    return 0;
}
