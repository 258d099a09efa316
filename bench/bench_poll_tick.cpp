// Poll tick benchmark: the main window shows a simulated module of 64 channels
// reached through the local HAL stand-in and the SCPI library; once the
// library's cache holds every value, one tick of the window's poll cycle is
// timed and printed as a share of the 500 ms tick interval (goal <= 1 %).
//
// Runs offscreen with private settings; pass the number of timed ticks.
#include "basecontroller.h"
#include "basemodule.h"
#include "benchsupport.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "varn_sim_process.h"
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
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

constexpr int channelCount = 64;
constexpr double tickIntervalMs = 500.0;

int fail(const QString &text)
{
    return bench::fail("bench_poll_tick", text);
}

using bench::spin;

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!bench::privateWindowEnvironment(home))
        return fail(QStringLiteral("cannot create a private settings folder"));

    QApplication app(argc, argv);
    const int ticks = qMax(10, argc > 1 ? QByteArray(argv[1]).toInt() : 200);

    MemoryCredentialStore credentials;
    Credentials::setStore(&credentials);

    VarnSimProcess sim;
    if (!sim.startTcp({QStringLiteral("--channels"), QString::number(channelCount)}))
        return fail(sim.errorString());
    QSettings *settings = Settings::settings();
    settings->setValue(QStringLiteral("ConnectionType"), BaseController::ScpiEthernetConnection);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), sim.address());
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
        // Let the library poll every channel value into its cache, then run
        // ticks by hand with the library's event handling between them.
        spin(3000);
        window.findChild<QTimer *>(QStringLiteral("refreshTimer"))->stop();

        std::vector<double> samples;
        samples.reserve(size_t(ticks));
        for (int i = 0; i < ticks; ++i) {
            clock.restart();
            window.refreshChannelTable();
            samples.push_back(clock.nsecsElapsed() / 1e6);
            spin(5);
        }
        std::sort(samples.begin(), samples.end());
        const double median = samples[samples.size() / 2];
        double sum = 0.0;
        for (double s : samples)
            sum += s;
        const double mean = sum / double(samples.size());

        std::printf("poll tick, %d channels, %d ticks\n", channelCount, ticks);
        std::printf("tick time median:      %10.3f ms\n", median);
        std::printf("tick time mean:        %10.3f ms\n", mean);
        std::printf(
            "median / interval:     %10.3f %%   (goal <= 1 %%)\n", 100.0 * median / tickIntervalMs);
        std::printf(
            "mean / interval:       %10.3f %%   (goal <= 1 %%)\n", 100.0 * mean / tickIntervalMs);
        if (window.moduleCount() != 1)
            result = fail(QStringLiteral("the module list changed during the run"));
    }
    Credentials::setStore(nullptr);
    return result;
}
