// varn-can-sim: a simulated CAN system behind a serial-line CAN adapter.
//
//   varn-can-sim --serial /dev/ttyVarnCan0-dev "module 0 3 8" "crate 0 0" "crate 1 2 trb"
//
// Device commands come as arguments and, while it runs, one per line on
// standard input (answered "ok" or "error: ..."); see --help.
#include "cansystem.h"
#include "simjournal.h"
#include "slcan.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Plays the adapter's end of the serial line. Host bytes go from readHost() through m_reader to
// the CanSystem, and its frames come back through sendFrames() and send(); a timer also fetches
// frames the system has to send without being asked. fault() leaves the system alone: it either
// sends bytes at once or raises a counter that readHost() uses up on later frames.
class Adapter : public QObject
{
public:
    Adapter(int fd, CanSystem *system, SimJournal *journal)
        : m_fd(fd)
        , m_journal(journal)
        , m_system(system)
        , m_notifier(fd, QSocketNotifier::Read)
    {
        // The notifier and the timer are members, so these lambdas cannot outlive the adapter they
        // capture.
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { readHost(); });
        // The system is told 5 on each timeout, the same figure as the interval. It is not
        // measured time, so a late timeout does not pass a larger step.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sendFrames(m_system->tick(5)); });
        m_timer.start(5);
    }

    // Needs at least one word in w, which the caller ensures by skipping empty lines. A crateframe
    // with fewer than two arguments falls through to the last branch and is refused.
    bool fault(const QList<QByteArray> &w, QString *error)
    {
        if (w[0] == "drop") {
            // The counter adds up: three drop commands lose the next three accepted frames. The
            // journal entry is written now, when the fault is set, not when a frame is lost.
            ++m_drop;
            m_journal->event("-", -1, "DropFrame", "1");
        } else if (w[0] == "writeerror") {
            ++m_writeErrors;
            m_journal->event("-", -1, "WriteError", "1");
        } else if (w[0] == "garbage") {
            // Bypasses slcan::encode, so the host's parser meets text that is not a well-formed
            // frame.
            send("x\x01\xFFgarbage\rt12\rT1234567890\r\r\n");
        } else if (w[0] == "crateframe" && w.size() >= 3) {
            canframes::WireFrame f;
            f.id = quint32(w[1].toInt() << 12) | 0x400u | quint32((w[2].toInt() & 0x3F) << 3) | 4u;
            f.extended = w[1].toInt() != 0;
            f.payload = QByteArray("\xD8\x01.", 3);
            send(slcan::encode(f));
        } else {
            *error = QStringLiteral("unknown command");
            return false;
        }
        return true;
    }

private:
    void send(const QByteArray &bytes)
    {
        int done = 0;
        // The descriptor is non-blocking, so a write may take only part of the bytes; done marks
        // where the next one goes on. A full buffer or an interrupted call is tried again, another
        // error gives up the rest.
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += int(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
    }

    void sendFrames(const QVector<CanFrame> &frames)
    {
        QByteArray out;
        for (const CanFrame &a : frames) {
            canframes::WireFrame w;
            w.id = a.id;
            w.extended = a.extended;
            w.payload = a.payload;
            out += slcan::encode(w);
        }
        if (!out.isEmpty())
            send(out);
    }

    void readHost()
    {
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        // Covers a non-blocking read that finds nothing. If more than 4096 bytes were waiting, the
        // notifier fires again for the rest.
        if (n <= 0)
            return;
        for (const slcan::Reader::Line &line : m_reader.feed(QByteArray(buffer, int(n)))) {
            switch (line.kind) {
            case slcan::Reader::Line::Command:
                if (line.text.startsWith('O'))
                    m_open = true;
                else if (line.text.startsWith('C'))
                    m_open = false;
                // Commands other than O and C are acknowledged as well, but change nothing here.
                send("\r");
                break;
            case slcan::Reader::Line::Frame: {
                // A pending write error is used up even while the channel is closed, since both
                // cases share this refusal.
                if (!m_open || m_writeErrors > 0) {
                    if (m_writeErrors > 0)
                        --m_writeErrors;
                    send("\a");
                    break;
                }
                // The acknowledgement comes before the drop check: the host is told its frame went
                // out, while the system never receives it. A write error differs in that the host
                // sees the bell instead.
                send(line.frame.extended ? "Z\r" : "z\r");
                if (m_drop > 0) {
                    --m_drop;
                    break;
                }
                CanFrame f;
                f.id = line.frame.id;
                f.extended = line.frame.extended;
                f.payload = line.frame.payload;
                sendFrames(m_system->receive(f));
                break;
            }
            default:
                send("\a");
                break;
            }
        }
    }

    int m_fd;
    SimJournal *m_journal;
    CanSystem *m_system;
    QSocketNotifier m_notifier;
    QTimer m_timer;
    slcan::Reader m_reader;
    bool m_open = false;
    int m_drop = 0;
    int m_writeErrors = 0;
};

// The journal's lines; true when the line was one (answered).
bool journalLine(SimJournal &journal, const QByteArray &line)
{
    std::string reply;
    bool handled = false;
    // Two results come back: handled tells whether the line was meant for the journal, done
    // whether it succeeded. An unhandled line prints nothing here, so the caller can offer it
    // elsewhere and still give one answer.
    const bool done = journal.control(line.toStdString(), &reply, &handled);
    if (!handled)
        return false;
    if (!reply.empty())
        std::printf("%s\n", reply.c_str());
    if (done)
        std::printf("ok\n");
    else
        std::printf("error: bad journal line\n");
    // Output to a pipe is held back in a buffer, so without the flush a client waiting for "ok"
    // would run into its timeout.
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "A simulated CAN system behind a serial-line CAN adapter.\n\nDevice commands:\n")
        + CanSystem::commandHelp() + CanSystem::faultHelp()
        + QStringLiteral(
            "drop | writeerror | garbage | crateframe <line> <address> | dump | quit\n"
            "journal | journal clear | journal mark <n> | journal event <module> <channel> "
            "<item> <value>   the write journal\n"));
    parser.addHelpOption();
    QCommandLineOption serial(QStringLiteral("serial"),
        QStringLiteral("Device end of the serial line."), QStringLiteral("path"));
    parser.addOption(serial);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("Device commands."));
    parser.process(app);
    if (!parser.isSet(serial)) {
        std::fprintf(stderr, "varn-can-sim: --serial is required\n");
        return 2;
    }
    CanSystem system;
    SimJournal journal;
    // Set before the argument commands run, so the system already has its journal when they are
    // carried out.
    system.setJournal(&journal);
    for (const QString &command : parser.positionalArguments()) {
        QString error;
        if (!system.command(command.toLatin1(), &error)) {
            std::fprintf(stderr, "varn-can-sim: %s\n", qPrintable(error));
            return 2;
        }
    }
    const QByteArray path = parser.value(serial).toLocal8Bit();
    // O_NOCTTY keeps the line from becoming the controlling terminal, and O_NONBLOCK keeps reads
    // from stalling the event loop.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(
            stderr, "varn-can-sim: cannot open %s: %s\n", path.constData(), std::strerror(errno));
        return 1;
    }
    struct termios t;
    // Raw mode turns off echo, line buffering and the translation of carriage return to newline,
    // which would spoil a protocol whose lines end in a carriage return. A path that is not a
    // terminal is used as it is.
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    Adapter adapter(fd, &system, &journal);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so the notifier would fire without
            // end. The simulation itself goes on running.
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, int(n));
        int end;
        // A read may end in the middle of a line, and the tail waits in pending. Reading "dr" and
        // then "op\nqu" runs "drop" and keeps "qu".
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            // Ends without an "ok"; lines that follow in the same read are not carried out.
            if (line == "quit") {
                app.quit();
                return;
            }
            if (line == "dump") {
                for (const QByteArray &entry : system.dump())
                    std::printf("%s\n", entry.constData());
                std::printf("ok\n");
                std::fflush(stdout);
                continue;
            }
            if (line.startsWith("value ")) {
                bool found = false;
                const QByteArray v = system.value(line, &found);
                std::printf(found ? "%s\n" : "error: no such value%s\n", v.constData());
                std::fflush(stdout);
                continue;
            }
            if (journalLine(journal, line))
                continue;
            QString error;
            const QList<QByteArray> w = line.simplified().split(' ');
            QString deviceError;
            // The order matters: the adapter's faults are tried only when the system has refused
            // the line, so a system command wins over a fault of the same name.
            const bool ok = system.command(line, &deviceError) || adapter.fault(w, &error);
            if (ok)
                std::printf("ok\n");
            else
                std::printf("error: %s\n", qPrintable(deviceError));
            std::fflush(stdout);
        }
    });
    // Printed after the line is open and both inputs are connected, so whoever started the program
    // can wait for it before sending.
    std::printf("ready serial %s\n", path.constData());
    std::fflush(stdout);
    return app.exec();
}
