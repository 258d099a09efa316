// OPC tick benchmark: the main window shows a 64-channel module of varn-opc-sim
// through the stand-in OPC client library; ticks of the window's poll are run
// by hand, and for each the server's item reads are counted (the simulator
// counts every get it serves) and the time is taken as a share of the 500 ms
// tick interval.
//
// Runs offscreen with private settings; pass the number of ticks (default 20).
#include "../benchsupport.h"
#include "basecontroller.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "opc_sim_process.h"
#include "settings.h"
#include "varncontrol.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int channelCount = 64;
constexpr double tickIntervalMs = 500.0;

int fail(const QString &text)
{
    return bench::fail("bench_opc_tick", text);
}

using bench::spin;

template<typename T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!bench::privateWindowEnvironment(home))
        return fail(QStringLiteral("cannot create a private settings folder"));

    QApplication app(argc, argv);
    const int ticks = qMax(5, argc > 1 ? QByteArray(argv[1]).toInt() : 20);

    MemoryCredentialStore credentials;
    Credentials::setStore(&credentials);

    OpcSimProcess sim;
    if (!sim.start({"--module", QStringLiteral("B.M0,%1,kV,uA").arg(channelCount)}))
        return fail(sim.errorString());
    QSettings *settings = Settings::settings();
    settings->setValue(QStringLiteral("ConnectionType"), BaseController::OpcConnection);
    settings->setValue(QStringLiteral("OPC/LocalServer"), true);
    settings->sync();

    int result = 0;
    {
        VarnControl window;
        window.show();
        auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
        QElapsedTimer clock;
        clock.start();
        while (!(table && table->rowCount() == channelCount && table->isEnabled())) {
            if (clock.elapsed() > 20000)
                return fail(QStringLiteral("the window did not show the module"));
            spin(50);
        }
        // Let the window settle (every row read once), then tick by hand.
        spin(1500);
        window.findChild<QTimer *>(QStringLiteral("refreshTimer"))->stop();
        spin(50);

        std::vector<qint64> reads;
        std::vector<double> times;
        for (int i = 0; i < ticks; ++i) {
            const qint64 before = sim.reads();
            clock.restart();
            window.refreshChannelTable();
            times.push_back(clock.nsecsElapsed() / 1e6);
            const qint64 after = sim.reads();
            if (before < 0 || after < 0)
                return fail(QStringLiteral("the simulator did not count its reads"));
            reads.push_back(after - before);
            // The deferred module-panel refresh reads too; it is counted apart.
            spin(5);
        }
        const qint64 readsMedian = median(reads);
        const double timeMedian = median(times);
        std::printf("OPC poll tick of the window, %d channels, %d ticks\n", channelCount, ticks);
        std::printf("server reads per tick (median): %lld, %.2f per channel row\n",
            static_cast<long long>(readsMedian), double(readsMedian) / channelCount);
        std::printf("server reads per tick (min..max): %lld..%lld\n",
            static_cast<long long>(*std::min_element(reads.begin(), reads.end())),
            static_cast<long long>(*std::max_element(reads.begin(), reads.end())));
        std::printf("tick time median: %.2f ms, %.1f %% of the %.0f ms tick\n", timeMedian,
            100.0 * timeMedian / tickIntervalMs, tickIntervalMs);
        if (window.moduleCount() != 1)
            result = fail(QStringLiteral("the module list changed during the run"));
    }
    Credentials::setStore(nullptr);
    return result;
}
