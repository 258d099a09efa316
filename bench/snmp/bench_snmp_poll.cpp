// SNMP poll benchmark: a simulated crate with ten modules; one tick reads, for
// every module, each channel's status, control, set and measured voltage, sense
// voltage, set and measured current, as the poll cycle reads a module's rows.
// Prints the round trips per tick for 16 and for 4 channels per module (equal
// when the reads are one bulk request per quantity), the tick's time as a
// multiple of one plain GET to the same agent, and the headroom in the 200 ms
// SNMP poll interval (goal: at least 5).
//
// Pass the number of timed ticks (default 50).

#include "installeddefaults.h"
#include "snmpcontroller.h"
#include "snmpmodule.h"
#include "snmpsimprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr double snmpIntervalMs = 200.0;
constexpr int slotCount = 10;

int fail(const QString &text)
{
    std::fprintf(stderr, "bench_snmp_poll: %s\n", qPrintable(text));
    return 1;
}

void tick(const std::vector<std::unique_ptr<SnmpModule>> &modules)
{
    for (const auto &module : modules) {
        for (int channel = 0; channel < module->channelNumber(); ++channel) {
            module->channelControl(channel);
            module->channelStatus(channel);
            module->channelVoltageSet(channel);
            module->channelVoltageMeasure(channel);
            module->channelVoltageSenseMeasure(channel);
            module->channelCurrentSet(channel);
            module->channelCurrentMeasure(channel);
        }
    }
}

struct Result
{
    double roundTripsPerTick = 0.0;
    double tickMs = 0.0;
    double getMs = 0.0;
};

bool measure(int channels, int ticks, Result *result, QString *error)
{
    SnmpSimProcess sim;
    QStringList arguments;
    for (int slot = 0; slot < slotCount; ++slot)
        arguments << QStringLiteral("--module")
                  << QStringLiteral("%1:J64W6:%2").arg(slot).arg(channels);
    if (!sim.start(InstalledDefaults::value(QStringLiteral("SNMP/ReadCommunity")),
            InstalledDefaults::value(QStringLiteral("SNMP/WriteCommunity")), arguments)) {
        *error = sim.errorString();
        return false;
    }
    SnmpSimProcess::writeLibrarySettings(sim.port(), 2000);
    SnmpController controller;
    if (!controller.connect(QStringLiteral("127.0.0.1"))) {
        *error = QStringLiteral("no connection: %1").arg(controller.message());
        return false;
    }
    std::vector<std::unique_ptr<SnmpModule>> modules;
    for (int slot = 0; slot < slotCount; ++slot)
        modules.push_back(std::make_unique<SnmpModule>(&controller, slot));

    tick(modules); // warm-up
    const qint64 before = sim.requestCount();
    tick(modules);
    result->roundTripsPerTick = double(sim.requestCount() - before - 0);

    std::vector<double> tickTimes;
    std::vector<double> getTimes;
    QElapsedTimer clock;
    for (int i = 0; i < ticks; ++i) {
        clock.start();
        tick(modules);
        tickTimes.push_back(clock.nsecsElapsed() / 1e6);
        clock.start();
        for (int j = 0; j < 10; ++j)
            controller.read(&WienerSnmpFunctions::getMainSwitch, 0);
        getTimes.push_back(clock.nsecsElapsed() / 1e7);
    }
    std::sort(tickTimes.begin(), tickTimes.end());
    std::sort(getTimes.begin(), getTimes.end());
    result->tickMs = tickTimes[tickTimes.size() / 2];
    result->getMs = getTimes[getTimes.size() / 2];
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The stand-in MIB on net-snmp's search path, and the shipped communities: no
    // keyring is asked.
    qputenv("MIBDIRS", "+" VARN_SNMP_MIB_DIR);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varn-bench");
    QTemporaryDir home;
    if (!home.isValid())
        return fail(QStringLiteral("cannot create a private settings folder"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);
    const int ticks = qMax(5, argc > 1 ? QByteArray(argv[1]).toInt() : 50);

    Result sixteen;
    Result four;
    QString error;
    if (!measure(16, ticks, &sixteen, &error) || !measure(4, ticks, &four, &error))
        return fail(error);

    std::printf(
        "round trips per tick, 10 modules x 16 channels: %.0f\n", sixteen.roundTripsPerTick);
    std::printf("round trips per tick, 10 modules x  4 channels: %.0f\n", four.roundTripsPerTick);
    std::printf("median tick: %.3f ms; median plain GET: %.3f ms; tick / GET: %.1f\n",
        sixteen.tickMs, sixteen.getMs, sixteen.tickMs / sixteen.getMs);
    const double headroom = snmpIntervalMs / sixteen.tickMs;
    std::printf("headroom in the 200 ms SNMP interval: %.1fx (goal >= 5x): %s\n", headroom,
        headroom >= 5.0 ? "met" : "NOT met");
    return 0;
}
