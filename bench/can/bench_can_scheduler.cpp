// One scheduler call with 16 lines of 64 alive modules, as a share of a 1 ms
// frame slot; and the frame slots from connect until every simulated module is
// logged on and polled once, against the 3001 slots before the first log-on;
// and the poll cycles and frames per 100,000 slots of 2 modules of 8 channels,
// healthy and with one written value the module never answers for.
#include "canframes.h"
#include "cansystem.h"
#include "varn_can.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

namespace {

void exchange(CanSystem &system, const CanMessage &out)
{
    if (!(out.ctrl & KCAN_CTRL_PRESENT))
        return;
    const canframes::WireFrame w = canframes::toWire(out);
    CanFrame f;
    f.id = w.id;
    f.extended = w.extended;
    f.payload = w.payload;
    for (const CanFrame &a : system.receive(f) + system.tick(1)) {
        canframes::WireFrame r;
        r.id = a.id;
        r.extended = a.extended;
        r.payload = a.payload;
        const CanMessage in = canframes::fromWire(r);
        kdatacache_setCanMessageValue(&in);
    }
}

} // namespace

int main()
{
    kcan_setFirstRunDelayMs(0);

    // 1. A full cache: every module of every line alive and polled, no answers coming.
    can_connect("can0", 1);
    CanMessage out;
    for (int i = 0; i < 3100; ++i)
        kdatacache_handler(&out);
    for (uint16_t l = 0; l < KCAN_LINES; ++l) {
        for (uint16_t p = 0; p < KCAN_MODULES; ++p) {
            ModuleRecord &m = m_moduleCacheValue[l][p];
            m.logged = 1;
            m.channelNumber = 48;
            m.serialNumber = 1000001;
            m.setValuesUpdated = 1;
            m.handlerState = 5;
            kmodule_setAlive(1, l, p);
        }
    }
    const int calls = 200000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i)
        kdatacache_handler(&out);
    const double ns = double(timer.nsecsElapsed()) / calls;
    std::printf("kdatacache_handler with 16 x 64 alive modules: %.0f ns = %.3f %% of a 1 ms slot "
                "(goal: at most 1 %%)\n",
        ns, ns / 1e6 * 100.0);

    // 2. Connect to logged on and polled, against the simulated system.
    CanSystem system;
    const int modules = 6;
    for (int i = 0; i < modules; ++i)
        system.addModule(i % 2, 3 + i, 8);
    can_connect("can0", 1);
    long slots = 0;
    auto done = [&] {
        for (CanSystem::Module *m : system.modules())
            if (!kdatacache_isModulAlive(uint16_t(m->line), uint16_t(m->address))
                || m_moduleCacheValue[m->line][m->address].pollStep < 1)
                return false;
        return true;
    };
    while (!done() && slots < 200000) {
        kdatacache_handler(&out);
        exchange(system, out);
        ++slots;
    }
    std::printf(
        "connect to %d modules logged on and polled once: %ld frame slots; the first log-on "
        "may come after slot 3001 (line scan 1100 included): ratio %.2f\n",
        modules, slots, double(slots) / 3001.0);

    // 3. Poll cycles per 100,000 slots: healthy, then with one given-up value never answered.
    const auto pollCycles = [&](bool givenUp, long *frames) {
        CanSystem two;
        CanSystem::Module *first = two.addModule(0, 3, 8);
        two.addModule(0, 5, 8);
        can_connect("can0", 1);
        for (long i = 0; i < 60000; ++i) {
            kdatacache_handler(&out);
            exchange(two, out);
        }
        if (givenUp) {
            first->unansweredReads.append(0x4006);
            VarnItem item;
            std::memset(&item, 0, sizeof item);
            std::strcpy(item.object, "0.3.1.DelayedTripAction");
            std::strcpy(item.value, "2");
            can_setItemValue(&item);
            // Until the write is given up and its mark read by the caller.
            for (long i = 0; i < 60000; ++i) {
                kdatacache_handler(&out);
                exchange(two, out);
                can_getItemValue("0.3.1.DelayedTripAction");
            }
        }
        const uint32_t before = m_systemCacheValue.cycleCounter;
        *frames = 0;
        for (long i = 0; i < 100000; ++i) {
            kdatacache_handler(&out);
            *frames += (out.ctrl & KCAN_CTRL_PRESENT) != 0;
            exchange(two, out);
        }
        return long(m_systemCacheValue.cycleCounter - before);
    };
    long healthyFrames = 0;
    long givenUpFrames = 0;
    const long healthy = pollCycles(false, &healthyFrames);
    const long givenUp = pollCycles(true, &givenUpFrames);
    std::printf("2 modules of 8 channels, per 100,000 slots: healthy %ld poll cycles, %ld frames; "
                "one given-up value never answered %ld poll cycles (%.2f %% fewer; goal: at most "
                "1 %%), %ld frames\n",
        healthy, healthyFrames, givenUp, 100.0 * double(healthy - givenUp) / double(healthy),
        givenUpFrames);
    return 0;
}
