// varn-opc-sim: a simulated OPC server with modules and crates, served over
// loopback TCP to the stand-in OPC client library, with fault switches and a
// log of every set driven from stdin.

#include "opcitems.h"
#include "opcsimserver.h"
#include "simjournal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

// Writes the given number of bytes rather than a C string, so a zero byte inside a value does not
// end the line. The flush hands each answer to a waiting reader at once, also when stdout is a
// pipe.
void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void fail(const QString &text)
{
    std::fprintf(stderr, "varn-opc-sim: %s\n", qPrintable(text));
}

// Takes exactly "0" or "1". For other words *on keeps its value, and the callers use the false to
// try another meaning or to report an error.
bool parseFlag(const QByteArray &word, bool *on)
{
    if (word != "0" && word != "1")
        return false;
    *on = word == "1";
    return true;
}

// Control lines on stdin, each answered by "ok" or "error <text>" after any
// output of its own.
class Control
{
public:
    OpcItems *items = nullptr;
    OpcSimServer *server = nullptr;

    // The journal's lines and the faults of a fault-injection run; true when the line was one.
    bool journalOrFault(const QByteArray &line, const QList<QByteArray> &w)
    {
        std::string reply;
        bool handled = false;
        // Without a journal the call is skipped and handled stays false, so the line goes on to
        // the fault tests below.
        bool ok = items->journal()
            && items->journal()->control(line.simplified().toStdString(), &reply, &handled);
        QByteArray error = "bad journal line";
        // Each of the three branches sets handled, even for a bad argument, so that the line is
        // answered in this method and handle does not try it again.
        if (!handled && w.first() == "trip" && w.size() == 3) {
            handled = true;
            bool isNumber = false;
            const int channel = w[2].toInt(&isNumber);
            // The error text below counts only when ok is false: "trip M x" is answered "error no
            // channel x of M", since x is no number and trip is not called.
            ok = isNumber && items->trip(w[1], channel);
            error = "no channel " + w[2] + " of " + w[1];
        } else if (!handled && w.first() == "fault" && w.size() == 3 && w[1] == "drop-next") {
            // "1" or "0", or the text of the item whose next read loses its answer.
            handled = true;
            bool flag = false;
            ok = true;
            // The word has two meanings: 1 and 0 switch the fault on and off, other text switches
            // it on for that item. An item called just "1" or "0" therefore cannot be named.
            if (parseFlag(w[2], &flag))
                server->setDropNext(flag);
            else
                server->setDropNext(true, w[2]);
        } else if (!handled && w.first() == "fault" && w.size() == 3 && w[1] == "stall") {
            // A server that hangs for <ms>: lines wait and are answered when it goes on.
            handled = true;
            // toInt sets ok, so "stall abc" and "stall -5" both end as a bad fault line, and the
            // server is not touched.
            const int ms = w[2].toInt(&ok);
            ok = ok && ms >= 0;
            error = "bad fault line";
            if (ok) {
                server->stallFor(ms);
                // Journaled here because handle returns as soon as this method has taken the line
                // and so does not reach its own journalEvent.
                items->journalEvent(QByteArray(), "Stalled", w[2]);
            }
        }
        if (!handled)
            return false;
        if (!reply.empty())
            say(QByteArray::fromStdString(reply));
        say(ok ? QByteArray("ok") : "error " + error);
        return true;
    }

    // Journals the device event of an accepted control line.
    void journalEvent(const QList<QByteArray> &w)
    {
        // Journal fields hold no blanks, so only the first word of the value is recorded: "put A a
        // b" puts "a b" and journals "a". A put without a value leaves no entry.
        if (w.first() == "put" && w.size() >= 3)
            items->journalEvent(w[1], QByteArray(), w[2]);
        else if (w.first() == "fault" && w.size() == 3 && w[1] == "silent")
            items->journalEvent(QByteArray(), "Silent", w[2]);
    }

    // The line must not be blank; main filters those out. journalOrFault goes first, because
    // "fault drop-next" and "fault stall" would otherwise end as bad fault lines below.
    void handle(const QByteArray &line)
    {
        const QList<QByteArray> w = line.simplified().split(' ');
        if (journalOrFault(line, w))
            return;
        const QByteArray &cmd = w.first();
        QString error;
        bool ok = false;
        bool flag = false;
        int number = 0;
        if (cmd == "put" && w.size() >= 2) {
            // The rest of the line is the value, so that texts keep their spaces.
            const QByteArray value = line.simplified().mid(cmd.size() + w[1].size() + 2);
            // value begins after both words and their two blanks: for "put A.B 1 2" that is
            // position 3 + 3 + 2 = 8, giving "1 2". For "put A.B" the position lies past the end
            // and the value is empty.
            ok = items->put(w[1], value);
            if (!ok)
                error = QStringLiteral("cannot put %1").arg(QString::fromLatin1(w[1]));
        } else if (cmd == "get" && w.size() == 2) {
            QByteArray value;
            ok = items->peek(w[1], &value);
            if (ok)
                say("value " + value);
            else
                error = QStringLiteral("no item %1").arg(QString::fromLatin1(w[1]));
        } else if (cmd == "dump" && w.size() == 1) {
            for (const QByteArray &entry : items->dump())
                say(entry);
            ok = true;
        } else if (cmd == "log" && w.size() == 1) {
            for (const QByteArray &entry : server->setLog())
                say("set " + entry);
            ok = true;
        } else if (cmd == "clearlog" && w.size() == 1) {
            server->clearSetLog();
            ok = true;
        } else if (cmd == "clients" && w.size() == 1) {
            say("clients " + QByteArray::number(server->clientCount()));
            ok = true;
        } else if (cmd == "reads" && w.size() == 1) {
            say("reads " + QByteArray::number(server->readCount()));
            ok = true;
        } else if (cmd == "drop" && w.size() == 1) {
            server->dropClients();
            ok = true;
        } else if (cmd == "fault" && w.size() == 3) {
            const QByteArray &name = w[1];
            // The comma operator runs toInt first, which sets ok and number, and then tests them.
            // ok is thus already true inside this branch, while the flag branches have to set it
            // themselves.
            if (name == "init-delay" && (number = w[2].toInt(&ok), ok && number >= 0)) {
                server->setInitDelay(number);
            } else if (name == "init-fail" && parseFlag(w[2], &flag)) {
                server->setInitFail(flag);
                ok = true;
            } else if (name == "silent" && parseFlag(w[2], &flag)) {
                server->setSilent(flag);
                ok = true;
            } else if (name == "group-lag" && (number = w[2].toInt(&ok), ok && number >= 0)) {
                items->setGroupLag(number);
            } else if (name == "group-never" && parseFlag(w[2], &flag)) {
                items->setGroupNever(flag);
                ok = true;
            } else {
                // Needed for a negative number: in "init-delay -5" the word is a valid int, so
                // toInt left ok true although the branch was not taken.
                ok = false;
                error = QStringLiteral("bad fault line: %1").arg(QString::fromLatin1(line));
            }
        } else if (cmd == "quit" && w.size() == 1) {
            say("ok");
            QCoreApplication::quit();
            return;
        } else {
            error = QStringLiteral("unknown command: %1").arg(QString::fromLatin1(line));
        }
        if (ok)
            journalEvent(w);
        say(ok ? QByteArray("ok") : "error " + error.toLatin1());
    }
};

} // namespace

// Builds the items, then the server on top of them, then the control input, and serves until the
// event loop ends. Returns 2 for refused option values and 1 when listening fails.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varn-opc-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated OPC server with high-voltage modules and crates.\n"
        "Control lines on stdin: put <item> <value>, get <item>, dump, log, clearlog, clients,\n"
        "reads (item reads served so far), drop,\n"
        "fault init-delay <ms>|init-fail 0|1|silent 0|1|group-lag <n>|group-never 0|1|\n"
        "drop-next 0|1|<item text>|stall <ms>, trip <module> <channel>,\n"
        "journal [clear|mark <n>|event <module> <channel> <item> <value>], quit.\n"
        "It serves until \"quit\" on stdin, Ctrl+C or a kill (SIGTERM); the end of stdin\n"
        "(</dev/null, a background start) leaves it serving."));
    parser.addHelpOption();
    const QCommandLineOption tcp(QStringLiteral("tcp"),
        QStringLiteral("Listen on <port> of the bind address (0: any free port)."),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption bind(QStringLiteral("bind"),
        QStringLiteral("Address to listen on (default 127.0.0.1)."), QStringLiteral("address"),
        QStringLiteral("127.0.0.1"));
    const QCommandLineOption module(QStringLiteral("module"),
        QStringLiteral("A module: name,channels,voltage unit,current unit[,device class]; "
                       "a unit \"utf8:<text>\" is served as UTF-8, others as Latin-1."),
        QStringLiteral("spec"));
    const QCommandLineOption crate(QStringLiteral("crate"),
        QStringLiteral("A crate: name,device class (46: the crate family with a fan speed)."),
        QStringLiteral("spec"));
    const QCommandLineOption initDelay(QStringLiteral("init-delay"),
        QStringLiteral("Answer the initialisation after <ms>."), QStringLiteral("ms"));
    const QCommandLineOption initFail(
        QStringLiteral("init-fail"), QStringLiteral("Refuse the initialisation."));
    parser.addOptions({tcp, bind, module, crate, initDelay, initFail});
    parser.process(app);

    OpcItems items;
    SimJournal journal;
    items.setJournal(&journal);
    const QStringList modules = parser.values(module);
    const QStringList crates = parser.values(crate);
    // The built-in set is used only when neither option is given: a single --crate brings up that
    // crate and no modules.
    if (modules.isEmpty() && crates.isEmpty()) {
        QString error;
        OpcItems::ModuleSpec spec;
        OpcItems::parseModuleSpec(QStringLiteral("Line0.Module00,8,kV,\u00b5A"), &spec, &error);
        items.addModule(spec);
        OpcItems::parseModuleSpec(QStringLiteral("Line0.Module01,4,V,mA"), &spec, &error);
        items.addModule(spec);
        items.addCrate("Line0.crate0", 45);
        items.addCrate("Line0.crate1", 46);
    }
    for (const QString &text : modules) {
        QString error;
        OpcItems::ModuleSpec spec;
        if (!OpcItems::parseModuleSpec(text, &spec, &error)) {
            fail(error);
            return 2;
        }
        items.addModule(spec);
    }
    for (const QString &text : crates) {
        const QStringList parts = text.split(QLatin1Char(','));
        // toInt gets ok only when the shape is right, so a failed shape test cannot turn true
        // again. "c,46" gives class 46; "c", ",46" and "c,256" are refused.
        bool ok = parts.size() == 2 && !parts.at(0).isEmpty();
        const int deviceClass = ok ? parts.at(1).toInt(&ok) : 0;
        if (!ok || deviceClass < 0 || deviceClass > 255) {
            fail(QStringLiteral("bad crate \"%1\": want name,class").arg(text));
            return 2;
        }
        items.addCrate(parts.at(0).toLatin1(), deviceClass);
    }

    // Built once the items are complete, and destroyed before them because it is declared later;
    // it was given a pointer to them.
    OpcSimServer server(&items);
    if (parser.isSet(initDelay))
        server.setInitDelay(parser.value(initDelay).toInt());
    server.setInitFail(parser.isSet(initFail));

    bool portOk = false;
    const uint port = parser.value(tcp).toUInt(&portOk);
    // Takes a numeric address, not a host name: "localhost" gives a null address and is refused
    // below.
    const QHostAddress address(parser.value(bind));
    if (!portOk || port > 65535 || address.isNull()) {
        fail(QStringLiteral("bad --tcp or --bind value"));
        return 2;
    }
    if (!server.listen(address, quint16(port))) {
        fail(QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(address.toString())
                 .arg(port)
                 .arg(server.errorString()));
        return 1;
    }

    Control control;
    control.items = &items;
    control.server = &server;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Covers end of input and read errors. The notifier has to be switched off, since a
        // descriptor at its end stays readable and would fire without pause.
        if (n <= 0) {
            // No more control lines: the server goes on serving, like the other simulators.
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            // trimmed also removes the carriage return of a CRLF line end. Blank lines are dropped
            // without an answer, which handle relies on.
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                control.handle(line);
        }
    });

    // Printed after listen and with the port really taken, so a caller that passed --tcp 0 learns
    // where to connect.
    say("ready tcp " + QByteArray::number(server.port()));
    return app.exec();
}
