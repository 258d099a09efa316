// HAL item reads with writes watched: on the CAN connection type a module watches each write
// for two minutes, for the library giving it up. A read of an item must cost the same with
// none watched and with every channel's voltage and current set watched (after an
// all-channels set). Prints the time per channel read in both cases and their ratio.
//
// Runs against the scriptable VarnHAL1 of the HAL tests; pass the number of rounds over
// the 64 channels (default 2000).
#include "scriptablehal.h"
#include "varnhalcontroller.h"
#include "varnhalmodule.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int channelCount = 64;

double nsPerRead(VarnHalModule &module, ScriptableHal &hal, int rounds)
{
    QElapsedTimer clock;
    qint64 spent = 0;
    float sink = 0.0f;
    for (int round = 0; round < rounds; ++round) {
        clock.start();
        for (int channel = 0; channel < channelCount; ++channel)
            sink += module.channelVoltageMeasure(channel);
        spent += clock.nsecsElapsed();
        // The library logs every call; the log is not what is measured.
        hal.clearLog();
    }
    return sink < 0.0f ? 0.0 : double(spent) / (double(rounds) * channelCount);
}

} // namespace

int main(int argc, char *argv[])
{
    // The controller loads VarnHAL1 by name: the scriptable one comes first on the path.
    if (qgetenv("LD_LIBRARY_PATH") != VARN_SCRIPTABLE_DIR) {
        setenv("LD_LIBRARY_PATH", VARN_SCRIPTABLE_DIR, 1);
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "bench_hal_watched_reads: cannot start again\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int rounds = qMax(10, argc > 1 ? QByteArray(argv[1]).toInt() : 2000);

    ScriptableHal hal;
    if (!hal.open()) {
        std::fprintf(stderr, "bench_hal_watched_reads: no scriptable VarnHAL1\n");
        return 1;
    }
    hal.reset();
    hal.setItem("0.3.ChannelNumber", QByteArray::number(channelCount));
    hal.setItem("0.3.DeviceClass", "24");
    for (int channel = 0; channel < channelCount; ++channel)
        hal.setItem("0.3." + QByteArray::number(channel) + ".VoltageMeasure", "1234.5");
    VarnHalController controller;
    if (!controller.init(nullptr)) {
        std::fprintf(stderr, "bench_hal_watched_reads: the controller did not bind VarnHAL1\n");
        return 1;
    }
    VarnHalModule module(&controller, QStringLiteral("0.3"));

    nsPerRead(module, hal, rounds / 10);
    const double idle = nsPerRead(module, hal, rounds);
    module.setAllChannelsVoltageSet(100.0f);
    module.setAllChannelsCurrentSet(0.001f);
    const double watched = nsPerRead(module, hal, rounds);
    std::printf("channel read, nothing watched:         %8.0f ns\n", idle);
    std::printf("channel read, %3d writes watched:      %8.0f ns\n", 2 * channelCount, watched);
    std::printf("ratio watched / nothing watched:       %8.2f   (goal: about 1)\n", watched / idle);
    std::fflush(stdout);
    return 0;
}
