// varn-vme-sim: a simulated VME crate behind a Unix-domain socket. The bridge
// stand-ins (CAENVMElib, libxxusb) and the tests speak its line protocol.
#include "simcrate.h"
#include "vmewire.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

// Serves as both the timer interval and the simulated time handed to each tick, so simulated time
// keeps pace with real time. Change both uses together.
constexpr int TickMs = 50;

// Only prints, to stderr, which leaves stdout to the ready line; the caller picks the exit code.
void fail(const QString &text)
{
    std::fprintf(stderr, "varn-vme-sim: %s\n", qPrintable(text));
}

// "CLASS:BASE[:CHANNELS]", base in hexadecimal.
bool addModuleArgument(SimCrate &crate, const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    // The argument becomes an ordinary control line, so command line and socket share one set of
    // checks: "20:4000:12" turns into "ADD 20 4000 12".
    QByteArray line = "ADD";
    for (const QString &part : parts)
        line += ' ' + part.toLatin1();
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    return crate.handle(line) == "OK";
}

// Every client connection, so that one of them can drop the others.
QList<QPointer<QLocalSocket>> &clients()
{
    // Entries are not removed when a client leaves. The QPointer turns null once its socket is
    // deleted, so users of the list must test each entry.
    static QList<QPointer<QLocalSocket>> list;
    return list;
}

// "DROP OTHERS": every connection but the asking one is closed, as a lost cable would.
bool dropOthers(QLocalSocket *asking, const QByteArray &line)
{
    // False tells serve() to pass the line on to the crate, which knows nothing about connections.
    if (line != "DROP OTHERS")
        return false;
    for (const QPointer<QLocalSocket> &client : clients()) {
        if (client && client != asking)
            client->abort();
    }
    asking->write("OK\n");
    return true;
}

// Ties a connection to the one shared crate. The buffer is held by the readyRead lambda, so it
// lives as long as that connection does.
void serve(QLocalSocket *socket, SimCrate *crate)
{
    clients().append(socket);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, crate, buffer] {
        buffer->append(socket->readAll());
        int end;
        // A read may bring several lines or part of one. With "LOG\nMOD", LOG is answered and
        // "MOD" waits in the buffer until "ULES\n" arrives.
        while ((end = buffer->indexOf('\n')) >= 0) {
            const QByteArray line = buffer->left(end).trimmed();
            buffer->remove(0, end + 1);
            if (dropOthers(socket, line))
                continue;
            const QByteArray answer = crate->handle(line);
            // The command has already run in the crate by now; only its answer is held back.
            // Asking after each handle() also resets the flag for the next line.
            if (!crate->takeAnswerDropped())
                socket->write(answer + '\n');
        }
        // Checked after the loop, so only an unfinished line counts, not a batch of short ones.
        if (buffer->size() > vmewire::MaxLineLength) {
            socket->write("ERR line_too_long\n");
            socket->disconnectFromServer();
        }
    });
    // The socket is still emitting this signal, so it may only be deleted later, from the event
    // loop.
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varn-vme-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated VME crate for the Varn suite."));
    parser.addHelpOption();
    const QCommandLineOption socketOption(QStringLiteral("socket"),
        QStringLiteral("Unix-domain socket path (default: VARN_VME_SIM_SOCKET or the "
                       "per-user setting Socket of varn-vme-sim)."),
        QStringLiteral("path"));
    const QCommandLineOption moduleOption(QStringLiteral("module"),
        QStringLiteral("Plug in a module: class (20 or 29), base address in hex, optional "
                       "channel count, e.g. 20:4000:12. May be repeated."),
        QStringLiteral("class:base[:channels]"));
    const QCommandLineOption devicesOption(QStringLiteral("xxusb-devices"),
        QStringLiteral("VM-USB devices the libxxusb stand-in finds (default 1)."),
        QStringLiteral("n"));
    const QCommandLineOption handleOption(QStringLiteral("caen-handle"),
        QStringLiteral("Handle the CAENVMElib stand-in's init hands out (default 0)."),
        QStringLiteral("n"));
    const QCommandLineOption initOption(QStringLiteral("caen-init"),
        QStringLiteral("Result code of the CAENVMElib stand-in's init (default 0)."),
        QStringLiteral("n"));
    parser.addOptions({socketOption, moduleOption, devicesOption, handleOption, initOption});
    parser.process(app);

    // Declared before the server, so it outlives the server and the sockets whose lambdas point to
    // it.
    SimCrate crate;
    const QStringList modules = parser.values(moduleOption);
    for (const QString &module : modules) {
        if (!addModuleArgument(crate, module)) {
            fail(QStringLiteral("cannot plug in module %1").arg(module));
            return 2;
        }
    }
    const struct
    {
        const QCommandLineOption &option;
        const char *setting;
    } settings[] = {
        {devicesOption, "xxusb-devices"}, {handleOption, "caen-handle"}, {initOption, "caen-init"}};
    // Options not given send nothing and leave the crate's defaults. Ranges are checked by SET
    // itself: 33 for xxusb-devices is refused and ends the program with status 2.
    for (const auto &s : settings) {
        if (!parser.isSet(s.option))
            continue;
        const QByteArray line =
            QByteArray("SET ") + s.setting + ' ' + parser.value(s.option).toLatin1();
        if (crate.handle(line) != "OK") {
            fail(QStringLiteral("bad value for --%1").arg(QLatin1String(s.setting)));
            return 2;
        }
    }

    const QString path =
        parser.isSet(socketOption) ? parser.value(socketOption) : vmewire::socketPath();
    if (path.isEmpty()) {
        fail(QStringLiteral("no socket path: use --socket or set VARN_VME_SIM_SOCKET"));
        return 2;
    }
    // A socket file left behind by a killed run would make listen() fail.
    QLocalServer::removeServer(path);
    QLocalServer server;
    // Takes effect only if set before listen(); it limits the socket to the user running the
    // program.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(path)) {
        fail(QStringLiteral("cannot listen on %1: %2").arg(path, server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server, &crate] {
        while (QLocalSocket *socket = server.nextPendingConnection())
            serve(socket, &crate);
    });

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&crate] { crate.tick(TickMs); });
    ticker.start(TickMs);

    // Printed once the socket accepts connections, so a starter can wait for it. The flush matters
    // because stdout to a pipe is block-buffered.
    std::printf("ready %s\n", qPrintable(path));
    std::fflush(stdout);
    const int status = app.exec();
    QFile::remove(path);
    return status;
}
