// VarnControl against a 64-channel simulated module at the simulator's default latency:
//  (a) the CPU time of the VarnControl program over 10 s as a share of one core (goal <= 5 %);
//  (b) the time from an operator's set to its command reaching the device while the poll
//      runs, in device round trips (goal <= 2).
#include "benchsupport.h"
#include "runtimelibrary.h"
#include "varn_sim_process.h"
#include "varnhalcontroller.h"
#include "varnhalmodule.h"
#include "varnhalscpicontroller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#ifndef VARN_CONTROL_PROGRAM
#error "VARN_CONTROL_PROGRAM must name the VarnControl executable"
#endif

namespace {

int fail(const QString &text)
{
    return bench::fail("bench_control_load", text);
}

using bench::spin;

// User and system CPU time of a process in seconds, from /proc.
double cpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Fields 14 and 15 of the line (utime, stime) are 11 and 12 after the command name.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Mean time of one request and answer on a connection of its own, in microseconds.
double roundTripUs(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return -1;
    QElapsedTimer clock;
    int count = 0;
    clock.start();
    while (count < 200) {
        socket.write(":MEAS:VOLT? (@0-63)\r\n");
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(3000))
                return -1;
        }
        socket.readLine();
        ++count;
    }
    return clock.nsecsElapsed() / 1e3 / count;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return fail(QStringLiteral("no temporary folder"));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));

    QProcess help;
    help.start(QStringLiteral(VARN_SIM_PROGRAM), {QStringLiteral("--help")});
    help.waitForFinished(5000);
    const bool simHasLatency = help.readAllStandardOutput().contains("--latency");

    // The test helper starts the sim without latency; a real device takes milliseconds, so
    // the bench names the simulator's own default of 5 ms.
    QStringList simArgs {QStringLiteral("--channels"), QStringLiteral("64")};
    if (simHasLatency)
        simArgs << QStringLiteral("--latency") << QStringLiteral("5");
    VarnSimProcess sim;
    if (!sim.startTcp(simArgs))
        return fail(sim.errorString());
    const double rttUs = roundTripUs(sim.port());
    if (rttUs <= 0)
        return fail(QStringLiteral("the sim does not answer"));

    // (a) the program itself, offscreen, with settings of its own.
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Varn Quendral GmbH"), QStringLiteral("varncontrol"));
        settings.setValue(QStringLiteral("ConnectionType"), 7);
        settings.setValue(QStringLiteral("HAL/ScpiIpAddress"), sim.address());
    }
    QProcess control;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    control.setProcessEnvironment(environment);
    control.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    control.start(QStringLiteral(VARN_CONTROL_PROGRAM), QStringList());
    if (!control.waitForStarted(5000))
        return fail(control.errorString());
    // Connected and polling once the device has seen a good number of requests.
    const qint64 before = sim.requestCount();
    QElapsedTimer clock;
    clock.start();
    while (sim.requestCount() < before + 100 && clock.elapsed() < 15000)
        spin(100);
    if (sim.requestCount() < before + 100)
        return fail(QStringLiteral("VarnControl does not poll the device"));
    const qint64 pid = control.processId();
    const double cpuStart = cpuSeconds(pid);
    clock.restart();
    const qint64 requestsStart = sim.requestCount();
    spin(10000);
    const double cpu = cpuSeconds(pid) - cpuStart;
    const double wall = clock.nsecsElapsed() / 1e9;
    const qint64 requests = sim.requestCount() - requestsStart;
    control.kill();
    control.waitForFinished(3000);

    // (b) the HAL back-end in this process, polling the same module; an operator's set.
    VarnHalScpiController controller;
    if (!controller.connect(sim.address()))
        return fail(QStringLiteral("the HAL back-end does not connect"));
    clock.restart();
    while (controller.moduleList().isEmpty() && clock.elapsed() < 10000)
        spin(20);
    if (controller.moduleList().isEmpty())
        return fail(QStringLiteral("no module found"));
    VarnHalModule module(&controller, controller.moduleList().first());
    spin(1000);
    const int sets = 40;
    double totalUs = 0;
    double worstUs = 0;
    for (int i = 0; i < sets; ++i) {
        const int channel = i % 64;
        const float value = 100.0f + float(i);
        spin(37); // land at different points of the poll cycle
        QElapsedTimer set;
        set.start();
        module.setChannelVoltageSet(channel, value);
        // Polled from the test side in small steps; the pipe adds a little to each sample.
        while (sim.value(channel, "VoltageSet").toDouble() != double(value)) {
            if (set.elapsed() > 5000)
                return fail(QStringLiteral("a set never reached the device"));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        const double us = set.nsecsElapsed() / 1e3;
        totalUs += us;
        worstUs = qMax(worstUs, us);
    }
    controller.disconnect();

    // What one look at the device's value costs: each sample above can lag by up to that.
    QElapsedTimer look;
    look.start();
    for (int i = 0; i < 50; ++i)
        sim.value(0, "VoltageSet");
    const double lookUs = look.nsecsElapsed() / 1e3 / 50;

    std::printf("simulator latency option: %s\n",
        simHasLatency ? "5 ms, the default of the simulator" : "not available (no latency)");
    std::printf("device round trip: %.0f us\n", rttUs);
    std::printf("VarnControl CPU over %.1f s: %.3f s = %.2f %% of one core (goal <= 5 %%), "
                "%lld requests polled\n",
        wall, cpu, 100.0 * cpu / wall, static_cast<long long>(requests));
    std::printf("set to wire: mean %.0f us = %.2f round trips, worst %.2f round trips "
                "(goal <= 2)\n",
        totalUs / sets, totalUs / sets / rttUs, worstUs / rttUs);
    std::printf("  (each sample may lag by one look at the simulator's value: %.0f us = %.2f "
                "round trips)\n",
        lookUs, lookUs / rttUs);
    return 0;
}
