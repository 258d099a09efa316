// One scheduler call with 16 lines of 64 alive modules, as a share of a 1 ms
// frame slot; and the frame slots from connect until every simulated module is
// logged on and polled once, against the 3001 slots before the first log-on.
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
    return 0;
}
