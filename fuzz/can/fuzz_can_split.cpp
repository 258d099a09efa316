// Item addresses as a caller sends them, through the exported parser.
#include "varn_can.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name(reinterpret_cast<const char *>(data), size);
    ItemAddress a;
    std::memset(&a, 0, sizeof a);
    const int level = split(&a, name.c_str(), '.');
    if (level < 1 || level > 5)
        __builtin_trap();
    if (level != 5 && (a.line > 15 || (level == 4 && (a.channel > 47 || a.device > 63))))
        __builtin_trap();
    return 0;
}
