// Time stamps of HAL items come from a loaded library or a remote service as any bytes.
#include "halstamp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The field need not be terminated: the parser must stay within the size it is given.
    const int length = int(size > 64 ? 64 : size);
    char *field = new char[size_t(length)];
    for (int i = 0; i < length; ++i)
        field[i] = char(data[i]);
    const qint64 ticks = HalStamp::ticks(field, length);
    delete[] field;
    if (ticks < HalStamp::unreadable)
        __builtin_trap();
    return 0;
}
