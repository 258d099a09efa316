// Poll benchmark against the simulated SCPI device on loopback TCP. Prints,
// from one run:
//   (a) the request rate of a plain request/answer exchange on one socket,
//   (b) the request rate of the SCPI library's own poll cycle,
//   (c) the cost of a cached varn_getItem of a channel value,
// and the ratios poll/plain (goal >= 80 %) and cached get/round trip (goal < 1/10).
#include "benchsupport.h"
#include "varn_records.h"
#include "varn_sim_process.h"

#include "runtimelibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QLibrary>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

using ConnectFn = int (*)(const char *, const char *, void *);
using DisconnectFn = int (*)(const char *);
using GetItemFn = VarnItem (*)(const char *, const char *);

const char Query[] = ":MEAS:VOLT? (@0-3)\r\n";

int fail(const QString &text)
{
    return bench::fail("bench_scpi_poll", text);
}

using bench::spin;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = qMax(1, argc > 1 ? QByteArray(argv[1]).toInt() : 3);

    VarnSimProcess sim;
    if (!sim.startTcp({QStringLiteral("--channels"), QStringLiteral("4"),
            QStringLiteral("--latency"), QStringLiteral("0")}))
        return fail(sim.errorString());

    // (a) plain request/answer on one socket
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port());
    if (!socket.waitForConnected(3000))
        return fail(QStringLiteral("cannot connect to the sim: %1").arg(socket.errorString()));
    qint64 plainCount = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        socket.write(Query);
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(3000))
                return fail(QStringLiteral("the sim stopped answering"));
        }
        socket.readLine();
        ++plainCount;
    }
    const double plainSeconds = clock.nsecsElapsed() / 1e9;
    socket.disconnectFromHost();
    const double plainRate = plainCount / plainSeconds;
    const double roundTripUs = plainSeconds * 1e6 / plainCount;

    // (b) the library's poll cycle
    QLibrary library;
    QString loadError;
    if (!RuntimeLibrary::load(library, QStringLiteral("VarnHAL1"), &loadError))
        return fail(loadError);
    const auto connectHal = reinterpret_cast<ConnectFn>(library.resolve("varn_connect"));
    const auto disconnectHal = reinterpret_cast<DisconnectFn>(library.resolve("varn_disconnect"));
    const auto getItem = reinterpret_cast<GetItemFn>(library.resolve("varn_getItem"));
    if (!connectHal || !disconnectHal || !getItem)
        return fail(QStringLiteral("VarnHAL1 lacks a function"));
    const QByteArray session = getItem("", "SessionName").value;
    const QByteArray connectString = "varn-scpi://" + sim.address().toLatin1();
    if (connectHal(session.constData(), connectString.constData(), nullptr) != VARN_OK)
        return fail(QStringLiteral("varn_connect failed for %1").arg(QString(connectString)));
    // Polling is under way once a cyclic value has arrived.
    QByteArray module;
    clock.restart();
    while (module.isEmpty()
        || QByteArray(getItem("", ("6." + module + ".0.VoltageMeasure").constData()).quality)
            != "002") {
        module = QByteArray(getItem("", "6.ModuleList").value).split(',').value(0);
        if (clock.elapsed() > 20000)
            return fail(QStringLiteral("the library did not start polling"));
        spin(50);
    }
    const qint64 before = sim.requestCount();
    clock.restart();
    spin(seconds * 1000);
    const double pollSeconds = clock.nsecsElapsed() / 1e9;
    const qint64 after = sim.requestCount();
    if (before < 0 || after < 0)
        return fail(sim.errorString());
    const double pollRate = (after - before) / pollSeconds;

    // (c) cached read of a channel value
    const QByteArray object = "6." + module + ".0.VoltageMeasure";
    const int reads = 100000;
    qint64 checksum = 0;
    clock.restart();
    for (int i = 0; i < reads; ++i)
        checksum += getItem(session.constData(), object.constData()).value[0];
    const double getUs = clock.nsecsElapsed() / 1e3 / reads;

    disconnectHal(session.constData());

    std::printf(
        "plain request/answer:  %10.0f requests/s (round trip %.1f us)\n", plainRate, roundTripUs);
    std::printf("library poll cycle:    %10.0f requests/s\n", pollRate);
    std::printf(
        "poll / plain:          %10.1f %%   (goal >= 80 %%)\n", 100.0 * pollRate / plainRate);
    std::printf(
        "cached varn_getItem:   %10.2f us  (%lld)\n", getUs, static_cast<long long>(checksum % 10));
    std::printf("cached get / round trip: %8.3f     (goal < 0.1)\n", getUs / roundTripUs);
    return 0;
}
