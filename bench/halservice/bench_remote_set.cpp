// One set through VarnHAL-service1 against varn-hal-service, with the
// simulated SCPI device behind the service. Prints the time of a set through
// the library and of one plain TLS round trip carrying the same request on a
// connection of its own, and their ratio: the set in round trips (goal <= 2).
#include "halservicefixture.h"
#include "varn_hal_service.h"
#include "varn_sim_process.h"
#include "varnhalremote.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

const QByteArray password = "bench-pw";

int fail(const QString &text)
{
    std::fprintf(stderr, "bench_remote_set: %s\n", qPrintable(text));
    return 1;
}

QByteArray valueOf(const VarnItem &item)
{
    return QByteArray(item.value, int(qstrnlen(item.value, sizeof item.value)));
}

// Writes the request and reads until the whole decimal answer is in: the
// least any client can do for one set.
bool plainExchange(QSslSocket &socket, const QByteArray &request, const QByteArray &prefix)
{
    socket.write(request);
    QByteArray answer;
    while (answer.size() <= prefix.size()) {
        if (!socket.waitForReadyRead(5000))
            return false;
        answer += socket.readAll();
    }
    return answer.startsWith(prefix);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = qMax(10, argc > 1 ? QByteArray(argv[1]).toInt() : 200);

    TestCertificates certificates;
    VarnSimProcess sim;
    HalServiceProcess service;
    if (!certificates.make())
        return fail(certificates.errorString());
    if (!sim.startTcp({QStringLiteral("--channels"), QStringLiteral("4"),
            QStringLiteral("--latency"), QStringLiteral("0")}))
        return fail(sim.errorString());
    if (!service.writeSettings(QStringLiteral("varn-scpi://") + sim.address())
        || !service.addUser(QStringLiteral("operator"), password, QStringLiteral("write"))
        || !service.start(certificates.path("server.pem"), certificates.path("server.key")))
        return fail(service.errorString());
    // A throw-away configuration folder: the bench must not touch the user's trust.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    if (!trustAuthorityForUser(certificates.path("ca.pem"),
            home.filePath(QStringLiteral("Varn Quendral GmbH/varnhal-ca.pem"))))
        return fail(QStringLiteral("cannot write the authority file"));

    const QByteArray url =
        "hal://localhost:" + QByteArray::number(service.port()) + "/can0,operator," + password;
    const QByteArray session = valueOf(varn_getItem("bench", "SessionName"));
    if (varn_connect(session.constData(), url.constData()) != VARN_OK)
        return fail(QStringLiteral("the library cannot log in"));
    QByteArray module;
    QElapsedTimer wait;
    wait.start();
    while (module.isEmpty() && wait.elapsed() < 15000) {
        module = valueOf(varn_getItem(session.constData(), "6.ModuleList")).split(',').first();
        if (module.isEmpty())
            QThread::msleep(100);
    }
    if (module.isEmpty())
        return fail(QStringLiteral("the service lists no module"));
    const QByteArray object = "6." + module + ".0.VoltageSet";

    // The plain client: its own verified connection and login.
    QSslSocket plain;
    QSslConfiguration configuration = plain.sslConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(certificates.path("ca.pem")));
    plain.setSslConfiguration(configuration);
    plain.connectToHostEncrypted(QStringLiteral("localhost"), service.port());
    if (!plain.waitForEncrypted(5000))
        return fail(QStringLiteral("plain TLS: %1").arg(plain.errorString()));
    const QByteArray plainSession = valueOf(varn_getItem("plain", "SessionName"));
    if (!plainExchange(plain, 'c' + plainSession + ';' + url, 'c' + plainSession + ';'))
        return fail(QStringLiteral("the plain client cannot log in"));

    // Warm both roads, then alternate them so load on the machine hits both alike.
    qint64 libraryNs = 0;
    qint64 plainNs = 0;
    QElapsedTimer clock;
    for (int i = -5; i < rounds; ++i) {
        const QByteArray value = QByteArray::number(i % 2 ? 10 : 20);
        clock.start();
        if (varn_setItem(session.constData(), object.constData(), value.constData()) != VARN_OK)
            return fail(QStringLiteral("a set through the library failed"));
        const qint64 library = clock.nsecsElapsed();
        clock.start();
        if (!plainExchange(
                plain, 's' + plainSession + ';' + object + ',' + value, 's' + plainSession + ';'))
            return fail(QStringLiteral("a plain set failed"));
        const qint64 round = clock.nsecsElapsed();
        if (i >= 0) {
            libraryNs += library;
            plainNs += round;
        }
    }
    varn_disconnect(session.constData());

    const double libraryMs = double(libraryNs) / rounds / 1e6;
    const double plainMs = double(plainNs) / rounds / 1e6;
    const double ratio = libraryMs / plainMs;
    std::printf("set through VarnHAL-service1: %.3f ms\n", libraryMs);
    std::printf("plain TLS round trip with the same request: %.3f ms\n", plainMs);
    std::printf(
        "set in TLS round trips: %.2f (goal <= 2) %s\n", ratio, ratio <= 2.0 ? "ok" : "MISSED");
    return 0;
}
