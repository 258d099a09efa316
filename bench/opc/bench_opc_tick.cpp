// OPC tick benchmark: the item reads the window's poll makes for every channel
// of a 64-channel module (control, status, set and measured values), timed
// over the stand-in client library against varn-opc-sim on loopback, and
// printed as a share of the 500 ms tick and per item against one bare read.
//
// Pass the number of timed ticks (default 20).
#include "opc_sim_process.h"
#include "opccontroller.h"
#include "opcmodule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

constexpr int channelCount = 64;
constexpr double tickIntervalMs = 500.0;
// Items read per channel below.
constexpr int itemsPerChannel = 7;

int fail(const QString &text)
{
    std::fprintf(stderr, "bench_opc_tick: %s\n", qPrintable(text));
    return 1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!home.isValid())
        return fail(QStringLiteral("cannot create a private settings folder"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));

    QCoreApplication app(argc, argv);
    const int ticks = qMax(5, argc > 1 ? QByteArray(argv[1]).toInt() : 20);

    OpcSimProcess sim;
    if (!sim.start({"--module", QStringLiteral("B.M0,%1,kV,uA").arg(channelCount)}))
        return fail(sim.errorString());
    OpcController controller(500);
    if (!controller.connect(QString()))
        return fail(QStringLiteral("cannot bind the OPC client library"));
    QElapsedTimer wait;
    wait.start();
    while (!controller.isConnected() && wait.elapsed() < 10000) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!controller.isConnected())
        return fail(QStringLiteral("the simulated server did not connect"));
    OpcModule module(&controller, QStringLiteral("B.M0"));

    std::vector<double> tickMs;
    std::vector<double> bareMs;
    for (int t = 0; t < ticks; ++t) {
        QElapsedTimer clock;
        clock.start();
        for (int ch = 0; ch < channelCount; ++ch) {
            module.channelControl(ch); // two items
            module.channelStatus(ch);
            module.channelVoltageSet(ch);
            module.channelVoltageMeasure(ch);
            module.channelCurrentSet(ch);
            module.channelCurrentMeasure(ch);
        }
        tickMs.push_back(clock.nsecsElapsed() / 1e6);

        clock.restart();
        for (int i = 0; i < channelCount * itemsPerChannel; ++i)
            controller.getBool(QStringLiteral("B.M0.Alive"));
        bareMs.push_back(clock.nsecsElapsed() / 1e6);
    }

    const double tick = median(tickMs);
    const double bare = median(bareMs);
    std::printf("OPC channel reads of one tick (%d channels, %d items): %.2f ms, "
                "%.1f %% of the %.0f ms tick\n",
        channelCount, channelCount * itemsPerChannel, tick, tick / tickIntervalMs * 100.0,
        tickIntervalMs);
    std::printf("per item against a bare read of the same count: %.2fx\n", tick / bare);
    return 0;
}
