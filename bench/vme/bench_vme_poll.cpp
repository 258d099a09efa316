// VME poll benchmark: the main window shows one simulated VME module through a
// bridge stand-in; its poll runs tick by tick (60 ticks: 30 s at the 500 ms
// interval, the module panels and every module's connection state included)
// and the simulated crate's log of bus cycles is counted: cycles in all, per
// tick, and the reads of the vendor word among them.
//
// Arguments: [ticks (60)] [device class, 20 or 29 (20)] [bridge, 0 VM-USB or 1 V1718 (0)].
// Runs offscreen with private settings.
#include "../benchsupport.h"
#include "settings.h"
#include "varncontrol.h"
#include "vmesimprocess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr uint base = 0x4000;
// The vendor word's two halves.
constexpr uint vendorOffset = 92;

int fail(const QString &text)
{
    return bench::fail("bench_vme_poll", text);
}

using bench::spin;

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!bench::privateWindowEnvironment(home))
        return fail(QStringLiteral("cannot create a private settings folder"));

    QApplication app(argc, argv);
    const int ticks = qMax(6, argc > 1 ? QByteArray(argv[1]).toInt() : 60);
    const int deviceClass = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    const int bridge = argc > 3 ? QByteArray(argv[3]).toInt() : 0;

    VmeSimProcess sim;
    if (!sim.start({QStringLiteral("--module"), QStringLiteral("%1:4000").arg(deviceClass)}))
        return fail(sim.errorString());
    sim.exportSocket();
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 2);
    settings->setValue(QStringLiteral("VmeController"), bridge);
    settings->sync();

    VarnControl window;
    window.show();
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
    QElapsedTimer clock;
    clock.start();
    while (!(table && table->rowCount() > 0 && table->isEnabled() && table->item(0, 4)
        && !table->item(0, 4)->text().isEmpty())) {
        if (clock.elapsed() > 20000)
            return fail(QStringLiteral("the window did not show the module"));
        spin(50);
    }
    const int rows = table->rowCount();
    window.findChild<QTimer *>(QStringLiteral("refreshTimer"))->stop();
    spin(100);

    if (!sim.ok("LOG CLEAR"))
        return fail(QStringLiteral("the sim did not clear its log"));
    for (int i = 0; i < ticks; ++i) {
        window.refreshChannelTable();
        // The module panels follow a tick 20 ms later.
        spin(30);
    }
    const QByteArrayList log = sim.log();
    int reads = 0;
    int vendorReads = 0;
    for (const QByteArray &entry : log) {
        const QByteArrayList f = entry.split(':');
        if (f.value(0) != "R")
            continue;
        ++reads;
        const uint address = f.value(1).toUInt(nullptr, 16);
        if (address == base + vendorOffset || address == base + vendorOffset + 2)
            ++vendorReads;
    }
    std::printf("VME poll, class %d module, %d channels, %s, %d ticks\n", deviceClass, rows,
        bridge == 0 ? "VM-USB" : "V1718", ticks);
    std::printf("bus cycles:             %8d\n", int(log.size()));
    std::printf("bus cycles per tick:    %8.1f\n", double(log.size()) / ticks);
    std::printf("reads:                  %8d\n", reads);
    std::printf("vendor word half reads: %8d\n", vendorReads);
    std::fflush(stdout);
    return 0;
}
