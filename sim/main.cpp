// varn-scpi-sim: a simulated SCPI or legacy single-letter high-voltage module
// on a TCP port or a serial line, with fault switches driven from stdin.
#include "simdevice.h"
#include "simjournal.h"
#include "simlink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <unistd.h>

namespace {

// Prints one line of the control protocol. The flush matters because stdout to a pipe is
// block-buffered: without it a program waiting for "ok" or the ready line would not see it until
// the buffer filled.
void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void fail(const QString &text)
{
    std::fprintf(stderr, "varn-scpi-sim: %s\n", qPrintable(text));
}

// Shared by the --channels option and the "channels" control line, so both keep the same limits:
// for Krx 2 passes and 3 does not, for SCPI 256 passes and 257 does not. 0 fails for both.
bool channelCountFits(SimDevice::Protocol protocol, int n)
{
    // Legacy devices have at most two channels; SCPI devices may report more
    // than the 64 a host handles, which is what the fault is for.
    return protocol == SimDevice::Protocol::Krx ? (n >= 1 && n <= 2) : (n >= 1 && n <= 256);
}

// State behind the control lines. main hands the addresses of faults and stats to each SimLink and
// that of journal to the device, so control changes the same SimFaults object that existing links
// were given. The Host must therefore outlive the device and the links.
struct Host
{
    // Not owned: main points it at its own SimDevice before the first control line can arrive.
    SimDevice *device = nullptr;
    SimFaults faults;
    SimStats stats;
    // Entries stay when a connection ends: the QPointer turns null once its link is destroyed,
    // which is why the loops test each one before use.
    QList<QPointer<SimLink>> links;
    SimJournal journal;

    void resumeAll()
    {
        for (const QPointer<SimLink> &link : links) {
            if (link)
                link->resume();
        }
    }

    // The journal's own lines and the fault switches a fault-injection run adds; true when
    // the line was one of them (answered here).
    bool journalControl(const QByteArray &line)
    {
        std::string reply;
        bool handled = false;
        // done and handled differ for a malformed line: "journal mark x" gives handled true and
        // done false, so it is answered with an error here and does not reach the commands in
        // control.
        const bool done = journal.control(line.simplified().toStdString(), &reply, &handled);
        if (handled) {
            if (!reply.empty())
                say(QByteArray::fromStdString(reply));
            say(done ? QByteArray("ok") : "error bad journal line: " + line.simplified());
            return true;
        }
        if (line.simplified() == "drop") {
            // The connection drops; a client that connects again finds the device as it was.
            // With no connection up (a client connecting again) there is nothing to drop.
            bool dropped = false;
            // The order inside the expression matters: with "dropped ||" in front, the first
            // success would short-circuit it and the remaining links would not be dropped.
            for (const QPointer<SimLink> &link : links)
                dropped = (link && link->dropConnection()) || dropped;
            journal.event("0", -1, "Drop", dropped ? "1" : "0");
            say("ok");
            return true;
        }
        return false;
    }

    // Device events that an accepted control line made, for the journal.
    void journalEvent(const QByteArrayList &w)
    {
        // value(i) gives an empty array for a missing word. Commands not named below, such as
        // "company" or "echo-delay", leave no entry.
        const QByteArray cmd = w.value(0);
        // Module-wide events use module "0" and channel -1. A pair of words is joined with '=' to
        // stay one journal field without blanks: "unknown :MEAS 1" is recorded as item "unknown"
        // with value ":MEAS=1".
        if (cmd == "silent" || cmd == "garbage" || cmd == "latency")
            journal.event("0", -1, cmd.toStdString(), w.value(1).toStdString());
        else if (cmd == "unknown" || cmd == "lose-answers")
            journal.event(
                "0", -1, cmd.toStdString(), (w.value(1) + '=' + w.value(2)).toStdString());
        else if (cmd == "drop-next")
            journal.event("0", -1, "DropNext", "1");
        else if (cmd == "set")
            journal.event(
                "0", w.value(1).toInt(), w.value(2).toStdString(), w.value(3).toStdString());
    }

    // One control command; prints "ok" or "error <reason>".
    void control(const QByteArray &line)
    {
        if (journalControl(line))
            return;
        // simplified trims the line and turns each run of whitespace into one blank, so the split
        // gives no empty words, except for a blank line, which gives a single empty one and is
        // dropped without an answer.
        const QByteArrayList w = line.simplified().split(' ');
        const QByteArray cmd = w.value(0);
        QString error;
        // Sets a switch from "<command> 1" or "<command> 0". Anything else, such as "silent 2" or
        // a bare "silent", leaves the flag as it was and fills error.
        const auto onOff = [&](bool *flag) {
            if (w.size() == 2 && (w[1] == "1" || w[1] == "0")) {
                *flag = w[1] == "1";
                return true;
            }
            error = QStringLiteral("%1 takes 1 or 0").arg(QString::fromLatin1(cmd));
            return false;
        };
        // Stays false unless a branch succeeds. Most branches test the word count too, so a known
        // command with the wrong number of words, such as "latency" alone, ends in the last branch
        // as unknown; "silent" and "garbage" leave that test to onOff.
        bool ok = false;
        if (cmd.isEmpty()) {
            return;
        } else if (cmd == "silent") {
            // The flag is already cleared when resumeAll runs, so the links it wakes no longer
            // find the device silent.
            ok = onOff(&faults.silent);
            if (ok && !faults.silent)
                resumeAll();
        } else if (cmd == "garbage") {
            ok = onOff(&faults.garbage);
        } else if (cmd == "drop-next" && w.size() == 1) {
            faults.dropNext = ok = true;
        } else if (cmd == "wrong-echo-next" && w.size() == 1) {
            faults.wrongEchoNext = ok = true;
        } else if (cmd == "company" && w.size() >= 2) {
            // The name is cut from the whole line rather than taken from w[1], so it may hold
            // blanks: for "company A B" the call is mid(8), which gives "A B".
            device->setCompany(line.simplified().mid(cmd.size() + 1));
            ok = true;
        } else if (cmd == "latency" && w.size() == 2) {
            // toInt clears ok for text that is no number, and the range test clears it for a
            // number outside 0 to 60000. A refused value leaves the old latency in force.
            const int ms = w[1].toInt(&ok);
            ok = ok && ms >= 0 && ms <= 60000;
            if (ok)
                faults.latencyMs = ms;
            else
                error = QStringLiteral("bad latency %1").arg(QString::fromLatin1(w[1]));
        } else if (cmd == "echo-delay" && w.size() == 2) {
            const int ms = w[1].toInt(&ok);
            ok = ok && ms >= 0 && ms <= 60000;
            if (ok)
                faults.echoDelayMs = ms;
            else
                error = QStringLiteral("bad echo delay %1").arg(QString::fromLatin1(w[1]));
        } else if (cmd == "unknown" && w.size() == 3 && w[1].startsWith(':')
            && (w[2] == "1" || w[2] == "0")) {
            device->setUnknown(w[1], w[2] == "1");
            ok = true;
        } else if (cmd == "lose-answers" && w.size() == 3) {
            // The text is a single word, since the line must have exactly three. Count and text
            // are stored together once the count has passed, so a refused line leaves the current
            // fault unchanged.
            const int n = w[1].toInt(&ok);
            ok = ok && n >= 0 && n <= 1000;
            if (ok) {
                faults.loseAnswers = n;
                faults.loseText = w[2];
            } else {
                error = QStringLiteral("bad count %1").arg(QString::fromLatin1(w[1]));
            }
        } else if (cmd == "output-modes" && w.size() == 2) {
            device->setOutputModes(w[1]);
            ok = true;
        } else if (cmd == "channels" && w.size() == 2) {
            const int n = w[1].toInt(&ok);
            ok = ok && channelCountFits(device->protocol(), n);
            if (ok)
                device->setChannelCount(n);
            else
                error = QStringLiteral("bad channel count %1").arg(QString::fromLatin1(w[1]));
        } else if (cmd == "set" && w.size() == 4) {
            bool isNumber = false;
            const int channel = w[1].toInt(&isNumber);
            // The && keeps setValue from being called with the 0 that toInt gives for a bad
            // number, which would otherwise address channel 0. The text for a bad channel number
            // is set below, because the device was not asked.
            ok = isNumber && device->setValue(channel, w[2], w[3], &error);
            if (!isNumber)
                error = QStringLiteral("bad channel %1").arg(QString::fromLatin1(w[1]));
        } else if (cmd == "get" && w.size() == 3) {
            bool isNumber = false;
            const int channel = w[1].toInt(&isNumber);
            QByteArray value;
            ok = isNumber && device->value(channel, w[2], &value, &error);
            if (!isNumber)
                error = QStringLiteral("bad channel %1").arg(QString::fromLatin1(w[1]));
            if (ok)
                say("value " + value);
        } else if (cmd == "dump" && w.size() == 1) {
            for (const QByteArray &entry : device->dump())
                say(entry);
            ok = true;
        } else if (cmd == "stats" && w.size() == 1) {
            say("requests " + QByteArray::number(stats.requests) + " answers "
                + QByteArray::number(stats.answers));
            ok = true;
        } else if (cmd == "quit" && w.size() == 1) {
            // Answered before leaving, and the return skips the common answer below. quit ends the
            // event loop once control is back in it, and exec in main then returns.
            say("ok");
            QCoreApplication::quit();
            return;
        } else {
            error = QStringLiteral("unknown command: %1").arg(QString::fromLatin1(line));
        }
        // Journaled after success only, so that a refused line leaves no event behind.
        if (ok)
            journalEvent(w);
        say(ok ? QByteArray("ok") : "error " + error.toLatin1());
    }
};

} // namespace

// Reads the options, sets up device and faults from them, opens the one chosen transport and then
// serves from the event loop. Returns 2 for a refused option value and 1 when the port or line
// cannot be opened.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varn-scpi-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated high-voltage module speaking SCPI or the legacy single-letter protocol.\n"
        "It prints \"ready tcp <port>\" or \"ready serial <path>\" when it serves, then takes\n"
        "control lines on stdin and answers each with \"ok\" or \"error <reason>\":\n"
        "\n"
        "Faults:\n"
        "  silent 1|0          stop answering (requests are kept and answered on 0)\n"
        "  drop-next           lose the next answer\n"
        "  wrong-echo-next     echo the next byte wrongly (serial line)\n"
        "  garbage 1|0         send a garbage line before every answer\n"
        "  company <name>      company name in the identification\n"
        "  channels <n>        channel count (SCPI 1 to 256, legacy 1 or 2)\n"
        "  output-modes <list> output-mode list of every channel, such as 1,2,3,4\n"
        "  latency <ms>        answer latency in milliseconds (0 to 60000)\n"
        "  echo-delay <ms>     extra time before every echo (serial line, 0 to 60000)\n"
        "  unknown <:header> 1|0  the device does not know the command (no answer, not taken)\n"
        "  lose-answers <n> <text>  lose the answers to the next n lines containing <text>\n"
        "\n"
        "Values (channel from 0):\n"
        "  set <channel> <name> <value>  names: VoltageSet, VoltageMeasure, CurrentSet,\n"
        "      CurrentMeasure, VoltageNominal, CurrentNominal, VoltageBounds,\n"
        "      CurrentBounds, On (1|0), Emergency (1|0), Trip (1|0), EventStatus, EventMask\n"
        "  get <channel> <name>          names: VoltageSet, VoltageMeasure, CurrentSet,\n"
        "      CurrentMeasure, On, Status, EventStatus; prints \"value <v>\"\n"
        "  dump                          prints every stored setting, one line each\n"
        "  stats                         prints \"requests <n> answers <n>\"\n"
        "\n"
        "Write journal (every write taken, the events above, marks):\n"
        "  journal                       prints it, one entry a line\n"
        "  journal clear | journal mark <n> | journal event <module> <channel> <item> <value>\n"
        "  drop                          drops the connections (TCP), if any; clients may connect\n"
        "                                again\n"
        "  quit"));
    parser.addHelpOption();
    const QCommandLineOption tcp(QStringLiteral("tcp"),
        QStringLiteral("Listen on 127.0.0.1:<port> (0: any free port)."), QStringLiteral("port"));
    const QCommandLineOption serial(QStringLiteral("serial"),
        QStringLiteral("Serve the existing tty <path>, echoing every byte."),
        QStringLiteral("path"));
    const QCommandLineOption protocol(QStringLiteral("protocol"),
        QStringLiteral("scpi (default) or krx."), QStringLiteral("name"), QStringLiteral("scpi"));
    const QCommandLineOption channels(
        QStringLiteral("channels"), QStringLiteral("Channel count."), QStringLiteral("n"));
    const QCommandLineOption company(QStringLiteral("company"),
        QStringLiteral("Company in the identification."), QStringLiteral("name"));
    const QCommandLineOption model(QStringLiteral("model"),
        QStringLiteral("Article in the identification."), QStringLiteral("name"));
    const QCommandLineOption serialNumber(
        QStringLiteral("serial-number"), QStringLiteral("Serial number."), QStringLiteral("n"));
    const QCommandLineOption firmwareName(QStringLiteral("firmware-name"),
        QStringLiteral("Firmware name (selects the host's capabilities)."), QStringLiteral("name"));
    const QCommandLineOption firmwareRelease(QStringLiteral("firmware-release"),
        QStringLiteral("Firmware release."), QStringLiteral("text"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Start silent."));
    const QCommandLineOption dropNext(
        QStringLiteral("drop-next"), QStringLiteral("Lose the first answer."));
    const QCommandLineOption wrongEchoNext(
        QStringLiteral("wrong-echo-next"), QStringLiteral("Echo the first byte wrongly."));
    const QCommandLineOption garbage(
        QStringLiteral("garbage"), QStringLiteral("Send a garbage line before every answer."));
    const QCommandLineOption latency(QStringLiteral("latency"),
        QStringLiteral("Answer latency in milliseconds, as a real device takes (default 5; 0 "
                       "answers at once)."),
        QStringLiteral("ms"), QStringLiteral("5"));
    const QCommandLineOption paced(QStringLiteral("paced"),
        QStringLiteral("Send like a 9,600-baud line: every byte takes its wire time (1.04 ms), and "
                       "about one echo in twenty comes 10 to 150 ms late."));
    const QCommandLineOption echoDelay(QStringLiteral("echo-delay"),
        QStringLiteral("Extra time before every echo on the serial line, in milliseconds (default "
                       "0)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption outputModes(QStringLiteral("output-modes"),
        QStringLiteral("Output-mode list of every channel (default 1,2,3; 1,2,3,4 gives lists "
                       "like 1,2,3,4;1,2,3,4;...)."),
        QStringLiteral("list"));
    parser.addOptions({tcp, serial, protocol, channels, company, model, serialNumber, firmwareName,
        firmwareRelease, silent, dropNext, wrongEchoNext, garbage, latency, paced, echoDelay,
        outputModes});
    // process deals with --help and unknown options itself by ending the program, so the code
    // below runs only with options that were recognised.
    parser.process(app);

    // Equal answers mean that both or neither were given; both cases are refused here.
    if (parser.isSet(tcp) == parser.isSet(serial)) {
        fail(QStringLiteral("give exactly one of --tcp <port> and --serial <path>"));
        return 2;
    }
    SimDevice::Protocol proto;
    if (parser.value(protocol) == QLatin1String("scpi")) {
        proto = SimDevice::Protocol::Scpi;
    } else if (parser.value(protocol) == QLatin1String("krx")) {
        proto = SimDevice::Protocol::Krx;
    } else {
        fail(QStringLiteral("unknown protocol %1 (scpi or krx)").arg(parser.value(protocol)));
        return 2;
    }

    // Declared before device, server and port, so it is destroyed after them: the device and the
    // links were given pointers into it.
    Host host;
    SimDevice device(proto);
    host.device = &device;
    device.setJournal(&host.journal);
    if (parser.isSet(channels)) {
        bool ok = false;
        const int n = parser.value(channels).toInt(&ok);
        if (!ok || !channelCountFits(proto, n)) {
            fail(QStringLiteral("bad channel count %1").arg(parser.value(channels)));
            return 2;
        }
        device.setChannelCount(n);
    }
    if (parser.isSet(company))
        device.setCompany(parser.value(company).toLatin1());
    if (parser.isSet(model))
        device.setModel(parser.value(model).toLatin1());
    if (parser.isSet(serialNumber)) {
        bool ok = false;
        const int n = parser.value(serialNumber).toInt(&ok);
        if (!ok || n < 0) {
            fail(QStringLiteral("bad serial number %1").arg(parser.value(serialNumber)));
            return 2;
        }
        device.setSerialNumber(n);
    }
    if (parser.isSet(firmwareName))
        device.setFirmwareName(parser.value(firmwareName).toLatin1());
    if (parser.isSet(firmwareRelease))
        device.setFirmwareRelease(parser.value(firmwareRelease).toLatin1());
    host.faults.silent = parser.isSet(silent);
    host.faults.dropNext = parser.isSet(dropNext);
    host.faults.wrongEchoNext = parser.isSet(wrongEchoNext);
    host.faults.garbage = parser.isSet(garbage);
    {
        // Runs without --latency too: value then gives the option's default "5", which is how the
        // usual 5 ms gets into faults. The echo delay below gets its 0 the same way.
        bool ok = false;
        const int ms = parser.value(latency).toInt(&ok);
        if (!ok || ms < 0 || ms > 60000) {
            fail(QStringLiteral("bad latency %1 (0 to 60000 ms)").arg(parser.value(latency)));
            return 2;
        }
        host.faults.latencyMs = ms;
    }
    host.faults.paced = parser.isSet(paced);
    {
        bool ok = false;
        const int ms = parser.value(echoDelay).toInt(&ok);
        if (!ok || ms < 0 || ms > 60000) {
            fail(QStringLiteral("bad echo delay %1 (0 to 60000 ms)").arg(parser.value(echoDelay)));
            return 2;
        }
        host.faults.echoDelayMs = ms;
    }
    if (parser.isSet(outputModes))
        device.setOutputModes(parser.value(outputModes).toLatin1());

    QTcpServer server;
    QSerialPort port;
    if (parser.isSet(tcp)) {
        bool ok = false;
        // toUInt refuses text and negative numbers. The limit keeps the cast to quint16 below from
        // cutting the value: 65536 would become 0, which means any free port.
        const uint p = parser.value(tcp).toUInt(&ok);
        if (!ok || p > 65535) {
            fail(QStringLiteral("bad port %1").arg(parser.value(tcp)));
            return 2;
        }
        if (!server.listen(QHostAddress::LocalHost, quint16(p))) {
            fail(QStringLiteral("Failed to listen on 127.0.0.1:%1: %2")
                     .arg(p)
                     .arg(server.errorString()));
            return 1;
        }
        QObject::connect(&server, &QTcpServer::newConnection, [&]() {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(&server);
                // Each connection gets a link of its own, but all share the one device, faults and
                // stats, so a client that connects again meets the same device object.
                auto *link = new SimLink(socket, false, &device, &host.faults, &host.stats, socket);
                host.links.append(link);
                // deleteLater, not delete: the socket is still sending this signal and must live
                // until the event loop is back in control.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // serverPort gives the port really taken, which matters for --tcp 0. The line comes after
        // listen, so a client that waits for it can connect at once.
        say("ready tcp " + QByteArray::number(server.serverPort()));
    } else {
        port.setPortName(parser.value(serial));
        if (!port.open(QIODevice::ReadWrite)) {
            fail(QStringLiteral("Failed to open serial line %1: %2")
                     .arg(parser.value(serial), port.errorString()));
            return 1;
        }
        // With the start bit, 8 data bits, no parity and one stop bit a byte takes 10 bits on the
        // wire: 10 / 9600 s is the 1.04 ms that the help of --paced names.
        port.setBaudRate(QSerialPort::Baud9600);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        host.links.append(new SimLink(&port, true, &device, &host.faults, &host.stats, &port));
        say("ready serial " + parser.value(serial).toLocal8Bit());
    }

    // Holds the bytes of a line not yet finished. If one read ends in "get 0 O" and the next
    // begins with "n", the command runs once, after its newline.
    QByteArray input;
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, [&]() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // The notifier must go off here: a descriptor at its end stays readable, so it would fire
        // again without pause.
        if (n <= 0) {
            // End of input: keep serving, there is just nobody to take orders from.
            stdinNotifier.setEnabled(false);
            return;
        }
        input.append(buffer, int(n));
        int end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QByteArray line = input.left(end);
            input.remove(0, end + 1);
            host.control(line);
        }
        // Only an unfinished line is left at this point; the limit keeps input without newlines
        // from growing the buffer forever.
        if (input.size() > 65536)
            input.clear();
    });

    return app.exec();
}
