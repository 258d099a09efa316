// Cost of one channel read through can_getItemValue against a 1 ms frame slot,
// and the resident memory of the process before and after a connect clears the cache.
#include "varn_can.h"

#include <QElapsedTimer>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main()
{
    const long loaded = residentKiB();
    can_connect("can0", 1); // no transport: returns 1, but the cache is cleared once
    const long connected = residentKiB();

    m_moduleCacheValue[0][1].alive = 1;
    const int rounds = 200000;
    QElapsedTimer timer;
    timer.start();
    unsigned sink = 0;
    for (int i = 0; i < rounds; ++i)
        sink += unsigned(can_getItemValue("0.1.5.VoltageMeasure").value[0]);
    const double perReadNs = double(timer.nsecsElapsed()) / rounds;
    const double slotNs = 1e6;
    std::printf("can_getItemValue (channel item): %.0f ns = 1/%.0f of a 1 ms frame slot "
                "(goal: under 1/20)%s\n",
        perReadNs, slotNs / perReadNs, sink == 0xFFFFFFFF ? " " : "");
    std::printf("resident memory: loaded %ld KiB, after connect %ld KiB (ratio %.1f)\n", loaded,
        connected, double(connected) / double(loaded));
    return 0;
}
