// Firmware transfer benchmark: flashes (and compares) an Intel HEX file into a
// module of the simulated crate and prints the time per line of the flash pass
// against one 25 ms receive tick plus one SET and one GET round trip to the same
// agent, measured in the same run. The transfer is paced by the tick and the
// line handshake, not by the tool's own work: the ratio should stay below 1.5.
//
// Pass the number of lines (default 200).

#include "firmwareupdate.h"
#include "hexfile.h"
#include "installeddefaults.h"
#include "snmpsimprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "bench_flash_transfer: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    SnmpSimProcess::useMibFolder();
    const QString community = InstalledDefaults::value(QStringLiteral("SnmpFlash/Community"));
    SnmpSimProcess sim;
    if (!sim.start(community, community))
        return fail(sim.errorString());
    const QString address = QStringLiteral("127.0.0.1:%1").arg(sim.port());

    FirmwareUpdate update;
    if (!update.isInitialised())
        return fail(QStringLiteral("no crate MIB"));
    update.connectToCrate(address);
    if (!update.setMainSwitch(true) || !update.sendCrateCommand(true))
        return fail(QStringLiteral("the simulated crate does not answer"));

    // One SET and one GET to the same agent, on a session of their own.
    void *session = snmpOpen(address.toLatin1().constData());
    if (!session)
        return fail(QStringLiteral("no session"));
    constexpr int rounds = 100;
    const uint8_t data[2] = {0x00, 0x00};
    const CanTunnelFrame probe = makeCanFrame(0x7E8, data, 2);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i) {
        if (snmpCanTransmit(session, &probe, 1) < 0)
            return fail(QStringLiteral("SET failed"));
    }
    const double setMs = double(clock.nsecsElapsed()) / 1e6 / rounds;
    CanTunnelFrame frame;
    clock.restart();
    for (int i = 0; i < rounds; ++i) {
        if (snmpCanReceive(session, &frame) < 0)
            return fail(QStringLiteral("GET failed"));
    }
    const double getMs = double(clock.nsecsElapsed()) / 1e6 / rounds;
    snmpClose(session);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bench.hex"));
    QFile file(path);
    const QByteArray content = simulatedHexFile(lines);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return fail(QStringLiteral("cannot write %1").arg(path));
    file.close();

    QElapsedTimer pass;
    double flashMs = 0.0;
    double compareMs = 0.0;
    bool finished = false;
    QObject::connect(&update, &FirmwareUpdate::status, [&](int status) {
        if (status == FirmwareUpdate::Flashing) {
            pass.start();
        } else if (status == FirmwareUpdate::Comparing) {
            flashMs = double(pass.nsecsElapsed()) / 1e6;
            pass.start();
        } else if (status == FirmwareUpdate::PostFlashStatus) {
            compareMs = double(pass.nsecsElapsed()) / 1e6;
        }
    });
    QObject::connect(&update, &FirmwareUpdate::updateFinished, [&] {
        finished = true;
        app.quit();
    });
    update.setEndDelayMs(0);
    update.setModuleId(0x210);
    update.setDeviceName(QStringLiteral("R52W1"));
    update.setFileName(path);
    update.setCompareOnly(false);
    update.start();
    app.exec();
    if (!finished || !update.updateSucceeded())
        return fail(QStringLiteral("the transfer failed: %1").arg(update.failureText()));

    const double tickMs = FirmwareUpdate::receiveIntervalMs;
    const double perLine = flashMs / lines;
    const double reference = tickMs + setMs + getMs;
    std::printf("lines                 %d (%d characters each, %d frames)\n", lines,
        int(content.indexOf('\n')), int((content.indexOf('\n') + 2 + 5) / 6));
    std::printf("SET round trip        %.3f ms\n", setMs);
    std::printf("GET round trip        %.3f ms\n", getMs);
    std::printf("flash pass per line   %.3f ms\n", perLine);
    std::printf("compare pass per line %.3f ms\n", compareMs / lines);
    std::printf("tick + SET + GET      %.3f ms\n", reference);
    std::printf("ratio                 %.2f (goal < 1.5)\n", perLine / reference);
    return 0;
}
