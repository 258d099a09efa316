/*
 * Holds the two constant register maps and selects one by class number. An unknown number gets the
 * class 20 map, so simClassKnown is what tells a caller that the number is unknown.
 */
#include "simlayout.h"

namespace {

// Twelve channel blocks of 48 bytes from 96 end at 672, the same range the line buffer takes over
// in special mode.
const SimLayout class20 = {20, 0x400, 12, false, //
    0, 2, 4, 6, 8, 10, 12, 16, //
    20, 24, 28, 32, //
    36, 40, 44, 48, 52, 56, -1, //
    928, 930, 934, 944, 946, //
    672, 676, 688, 692, //
    96, 48, //
    0, 2, 4, 6, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, //
    832, 704, 4, 96, 672};

const SimLayout class29 = {29, 0x800, 24, true, //
    0, 12, 4, 8, 16, 20, 24, 28, //
    32, 36, 40, 44, //
    64, 68, 72, 76, 48, 52, 124, //
    160, 162, 168, 172, 176, //
    208, 212, 224, 228, //
    256, 64, //
    0, 12, 4, 8, 16, 20, 24, 28, 32, 40, 48, 52, 36, 44, //
    1792, 1792, 8, 256, 1792};

} // namespace

bool simClassKnown(int deviceClass)
{
    return deviceClass == 20 || deviceClass == 29;
}

const SimLayout &simLayout(int deviceClass)
{
    return deviceClass == 29 ? class29 : class20;
}
