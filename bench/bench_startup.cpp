// Start-up benchmark: for every connection type, the time from starting VarnControl
// to the first expose of its main window and to the first value read from the device
// in its channel table, against the time a minimal Qt widgets program takes to its
// first expose, both started the same way in the same run: offscreen, with private
// settings and the show probe plugin. Each type runs against its simulated peer.
// Prints the medians and the ratios (goal: first window at most 1.5 x the minimal one).
//
//   bench_startup [runs] [type ...]
//   types: scpi-tcp scpi-serial legacy snmp opc vme vme-v1718 can remote
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#if !defined(VARN_CONTROL_PROGRAM) || !defined(VARN_MINIMAL_PROGRAM) || !defined(VARN_PROBE_DIR)   \
    || !defined(VARN_BIN_DIR) || !defined(VARN_SHARE_DIR)
#error "the build names the programs, the probe plugin folder and the build's bin and share"
#endif

namespace {

// Names the folder below .config that receives the INI files, so it has to equal the organisation
// name the measured programs use for their settings.
const char organisation[] = "Varn Quendral GmbH";

// Flushes after each line because stdout is block buffered when it goes to a pipe or file; a run
// takes minutes, and progress would otherwise appear at the end.
void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Both times are milliseconds since the start of the program. A negative value means the probe did
// not report that moment, which measure() tests for.
struct Timing
{
    double shown = -1.0;
    double value = -1.0;
};

// Starts a program and waits for its "ready ..." line; stdin stays open for control lines.
class Peer
{
public:
    // Peers are locals of the blocks in main, so the child ends with its block, also when
    // measure() returns early.
    ~Peer() { stop(); }

    // Returns true after the ready line has arrived, so a caller can use readyValue() and start a
    // client at once. The error pointer is written without a check and must not be null.
    bool start(const QString &program, const QStringList &arguments, QString *error,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(environment);
        // The peer's error text goes straight to the terminal, while its standard output stays
        // piped for the search for the ready line below.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(program, arguments);
        if (!m_process->waitForStarted(5000)) {
            *error = QStringLiteral("cannot start %1").arg(program);
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        // Lines before the ready line are dropped. A peer that stays silent costs at most about 15
        // s, and then its connection type is skipped.
        while (clock.elapsed() < 15000) {
            // Takes every buffered line before waiting again: waitForReadyRead() reports new data,
            // not lines that came in together with an earlier one.
            while (m_process->canReadLine()) {
                const QByteArray line = m_process->readLine().trimmed();
                if (line.startsWith("ready ")) {
                    m_ready = QString::fromLocal8Bit(line);
                    return true;
                }
            }
            // A wait without data is normal while a peer is still starting; it ends the search
            // when the process has gone as well.
            if (!m_process->waitForReadyRead(100) && m_process->state() == QProcess::NotRunning)
                break;
        }
        *error = QStringLiteral("%1 did not get ready").arg(QFileInfo(program).fileName());
        // After a timeout the child may still be running; it stays in m_process until stop() or
        // the destructor ends it.
        return false;
    }

    // The last word of the ready line: a port or a path.
    QString readyValue() const { return m_ready.section(QLatin1Char(' '), -1); }

    // Can be called repeatedly and before any start, which the CAN case relies on when it stops
    // its peer ahead of the first run.
    void stop()
    {
        if (!m_process)
            return;
        // Closing stdin gives a peer that reads control lines its end of input; the terminate
        // signal follows at once, and a kill after 3 s if neither has worked.
        m_process->closeWriteChannel();
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
        m_process.reset();
    }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_ready;
};

// A socat pseudo-terminal pair: <path> for the program, <path>-dev for the device.
class TerminalPair
{
public:
    ~TerminalPair() { stop(); }

    // Returns true once both ends exist. The links belong to this object, and stop() removes them.
    bool start(const QString &path, QString *error)
    {
        m_path = path;
        m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Raw mode without echo passes bytes unchanged in both directions; a cooked terminal would
        // translate line ends and send a device its own answers back. Each link option gives a
        // pseudo-terminal a fixed name.
        m_socat.start(QStringLiteral("socat"),
            {QStringLiteral("pty,raw,echo=0,link=%1").arg(path),
                QStringLiteral("pty,raw,echo=0,link=%1-dev").arg(path)});
        QElapsedTimer clock;
        clock.start();
        // Waits for the links themselves because nothing in socat's output is read here.
        // QFile::exists() follows a link, so its terminal must be there too.
        while (!(QFile::exists(path) && QFile::exists(path + QStringLiteral("-dev")))) {
            if (clock.elapsed() > 5000 || m_socat.state() == QProcess::NotRunning) {
                *error = QStringLiteral("socat did not make %1").arg(path);
                return false;
            }
            QThread::msleep(10);
        }
        return true;
    }

    void stop()
    {
        if (m_socat.state() == QProcess::NotRunning)
            return;
        m_socat.terminate();
        if (!m_socat.waitForFinished(3000))
            m_socat.kill();
        m_socat.waitForFinished(3000);
        // A killed socat leaves its links behind. With the same path used again, as in the CAN
        // case, old links could satisfy the wait in start() too early.
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral("-dev"));
    }

private:
    QProcess m_socat;
    QString m_path;
};

// CLOCK_MONOTONIC is shared by all processes of the machine, so a stamp taken here can be
// subtracted from one the probe took in another process. 5 s and 250 ns become 5000000250.
long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Milliseconds from start to the probe's "shown" and, when asked, to its "value".
Timing timeRun(const QString &program, const QProcessEnvironment &environment, bool untilValue)
{
    QProcessEnvironment env = environment;
    // Set just for runs that need a device value; the minimal program has no channel table that
    // could deliver one.
    if (untilValue)
        env.insert(QStringLiteral("VARN_PROBE_UNTIL"), QStringLiteral("value"));
    QProcess process;
    process.setProcessEnvironment(env);
    // The splash image and help pages are looked for beside the program.
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    process.setStandardErrorFile(QProcess::nullDevice());
    Timing timing;
    QElapsedTimer clock;
    clock.start();
    // Taken before process.start(), so creating the process and loading its libraries count for
    // both programs. The elapsed timer serves the 30 s limit and the fallback time below.
    const long long started = monotonicNs();
    process.start(program, QStringList());
    while (clock.elapsed() < 30000) {
        if (process.canReadLine()) {
            // "shown <ns>" or "value <ns>": the probe's monotonic clock at that moment.
            const QList<QByteArray> words = process.readLine().trimmed().split(' ');
            bool ok = false;
            const long long at = words.value(1).toLongLong(&ok);
            // With started at 2000000000 and a line "shown 2350000000", ms is 350.0. If the number
            // cannot be read, the moment the line was received stands in, which includes the delay
            // of the pipe.
            const double ms = ok ? (at - started) / 1e6 : clock.nsecsElapsed() / 1e6;
            if (words.value(0) == "shown")
                timing.shown = ms;
            else if (words.value(0) == "value")
                timing.value = ms;
            // Ends the run as soon as the wanted moments are known. Without untilValue the window
            // alone is enough.
            if (timing.shown >= 0.0 && (!untilValue || timing.value >= 0.0))
                break;
            continue;
        }
        // A program that exits early leaves its missing times at -1, and the caller decides what
        // that means.
        if (!process.waitForReadyRead(50) && process.state() == QProcess::NotRunning)
            break;
    }
    // Gives the program 2 s to end by itself. It must be gone before the next run, or two programs
    // would share the processor and the simulated device.
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(3000);
    }
    return timing;
}

// Takes its argument by value, so sorting leaves the caller's list in run order. An empty list
// gives -1, which measure() prints as "none".
double median(std::vector<double> values)
{
    if (values.empty())
        return -1.0;
    std::sort(values.begin(), values.end());
    // An even count takes the upper of the two middle values: with 4 runs this is index 2, the
    // third smallest.
    return values[values.size() / 2];
}

// Holds the private settings folder and the environment that all connection types share. The
// set-up functions in main write settings and add variables here, and measure() passes the
// environment to both programs, so a variable that is not removed again reaches the later types
// too.
class Bench
{
public:
    Bench(const QString &home)
        : m_home(home)
        , m_config(home + QStringLiteral("/.config/") + QLatin1String(organisation))
    {
        // The remote case later copies a certificate into this folder with QFile::copy(), which
        // does not create folders.
        QDir().mkpath(m_config);
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("HOME"), home);
        // Qt prefers XDG_CONFIG_HOME to HOME when it is set, so a value inherited from the user
        // would lead the programs to the user's own settings.
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(VARN_PROBE_DIR));
        // Qt loads the named generic plugin while the GUI application starts. Both programs get
        // it, so the cost of the probe is on both sides of the ratio.
        m_environment.insert(
            QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("varnshowprobe"));
        // Each program finds its libraries beside itself, as a user starts it.
        m_environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        // A sanitizer build reports the leaks of a killed child; they are not ours to count.
        m_environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }

    // Writes one INI file of the private settings folder.
    void writeSettings(const QString &name, const QList<QPair<QString, QVariant>> &values)
    {
        QSettings settings(m_config + QLatin1Char('/') + name, QSettings::IniFormat);
        // Drops the keys of the previous connection type and whatever the program saved in its
        // last run. Other INI files in the folder keep their contents.
        settings.clear();
        for (const auto &value : values)
            settings.setValue(value.first, value.second);
        settings.sync();
    }

    QString bin(const char *program) const
    {
        return QStringLiteral(VARN_BIN_DIR "/") + QLatin1String(program);
    }

    // Reads a value from the defaults installed with the build, so that a simulated peer can be
    // given the same communities or password without a second copy of them here.
    static QString shipped(const QString &key)
    {
        QSettings defaults(QStringLiteral(VARN_SHARE_DIR "/varncontrol/varncontrol-defaults.ini"),
            QSettings::IniFormat);
        return defaults.value(key).toString();
    }

    // Sets up one connection type; the returned function (if any) restarts its peer
    // before each measured start, for a peer that one start leaves in another state.
    using Prepare = std::function<bool(QString *error)>;

    // Calls setUp once and beforeRun, which may be null, before the warm-up and before each
    // measured pair. A failure prints one line and returns, so the remaining types still run.
    // Peers started by these functions belong to the caller and must outlive this call.
    void measure(const QString &name, int runs, const Prepare &setUp, const Prepare &beforeRun)
    {
        QString error;
        if (!setUp(&error)) {
            say(QStringLiteral("%1: skipped: %2").arg(name, error));
            return;
        }
        const QString control = QStringLiteral(VARN_CONTROL_PROGRAM);
        const QString minimal = QStringLiteral(VARN_MINIMAL_PROGRAM);
        // One unmeasured start of each fills the file caches alike.
        if (beforeRun && !beforeRun(&error)) {
            say(QStringLiteral("%1: skipped: %2").arg(name, error));
            return;
        }
        timeRun(minimal, m_environment, false);
        // This start may already change the state of the peer, so the loop calls beforeRun again
        // ahead of the first measured run.
        timeRun(control, m_environment, false);

        std::vector<double> minimalTimes;
        std::vector<double> shownTimes;
        std::vector<double> valueTimes;
        int noValue = 0;
        // The two programs take turns instead of running in two blocks, so a slow change in the
        // load of the machine affects both medians alike.
        for (int i = 0; i < runs; ++i) {
            if (beforeRun && !beforeRun(&error)) {
                say(QStringLiteral("%1: skipped: %2").arg(name, error));
                return;
            }
            const Timing m = timeRun(minimal, m_environment, false);
            const Timing c = timeRun(control, m_environment, true);
            // A missing window abandons the whole type because no ratio could be formed. A missing
            // value is just counted, and the window times remain usable.
            if (m.shown < 0.0 || c.shown < 0.0) {
                say(QStringLiteral("%1: no window shown").arg(name));
                return;
            }
            minimalTimes.push_back(m.shown);
            shownTimes.push_back(c.shown);
            if (c.value >= 0.0)
                valueTimes.push_back(c.value);
            else
                ++noValue;
        }
        const double minimalMs = median(minimalTimes);
        const double shownMs = median(shownTimes);
        const double valueMs = median(valueTimes);
        // The limit is inclusive: 120 ms against 80 ms gives 1.50 and prints "ok". The time to the
        // first value is printed without a goal.
        const double ratio = shownMs / minimalMs;
        // The temporary strings behind qPrintable() live until the end of this full expression, so
        // their pointers hold during the call. Storing one in a variable first would leave it
        // dangling.
        std::printf("%-12s %9.1f %9.1f %7.2f %s  %9s %s\n", qPrintable(name), minimalMs, shownMs,
            ratio, ratio <= 1.5 ? "ok " : "BAD",
            valueMs < 0.0 ? "none" : qPrintable(QString::number(valueMs, 'f', 1)),
            noValue ? qPrintable(
                QStringLiteral("(%1 of %2 runs showed no value)").arg(noValue).arg(runs))
                    : "");
        std::fflush(stdout);
    }

    QString m_home;
    QString m_config;
    // Open to main, whose set-up functions insert variables that one type needs and remove them
    // after its measurement.
    QProcessEnvironment m_environment;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Declared before the bench and all peers, so it is destroyed after them and the folder is
    // deleted once no child uses it.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/varnbench-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "bench_startup: cannot create a private settings folder\n");
        return 1;
    }
    QStringList wanted = app.arguments().mid(1);
    int runs = 7;
    // "5 can" gives 5 runs of one type, "1" is raised to 3 runs of all types, and "can" converts
    // to 0, so it stays in the list as a type name and 7 runs apply.
    if (!wanted.isEmpty() && wanted.first().toInt() > 0)
        runs = qMax(3, wanted.takeFirst().toInt());

    Bench bench(home.path());
    const QString scratch = home.path();

    say(QStringLiteral("first window and first live value after start, median of %1 runs (ms)")
            .arg(runs));
    say(QStringLiteral("type         minimal    window   ratio       first value"));

    // Names must match exactly. An unknown name selects nothing and is not reported.
    const auto enabled = [&wanted](const char *name) {
        return wanted.isEmpty() || wanted.contains(QLatin1String(name));
    };

    // SCPI over Ethernet (type 7).
    if (enabled("scpi-tcp")) {
        // Lives outside the set-up function because the simulator has to keep running through the
        // whole measurement.
        Peer sim;
        bench.measure(
            QStringLiteral("scpi-tcp"), runs,
            [&](QString *error) {
                // Port 0 lets the system choose a free port, so benches do not collide. The number
                // comes back in the ready line, hence the settings are written after the start.
                if (!sim.start(bench.bin("varn-scpi-sim"),
                        {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--channels"),
                            QStringLiteral("16")},
                        error))
                    return false;
                bench.writeSettings(QStringLiteral("varncontrol.ini"),
                    {{QStringLiteral("ConnectionType"), 7},
                        {QStringLiteral("HAL/ScpiIpAddress"),
                            QStringLiteral("127.0.0.1:%1").arg(sim.readyValue())}});
                return true;
            },
            nullptr);
    }

    // SCPI on a serial line (type 5) and the legacy protocol (type 6).
    for (const char *kind : {"scpi-serial", "legacy"}) {
        if (!enabled(kind))
            continue;
        const bool legacy = qstrcmp(kind, "legacy") == 0;
        // Declared before the simulator, so it is destroyed after it: the device end closes before
        // its terminal disappears.
        TerminalPair pair;
        Peer sim;
        // The library takes a path under /dev for a serial port, anything else for a host.
        const QString path = QStringLiteral("/dev/ttyVarnBench%1%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(legacy ? QStringLiteral("krx") : QStringLiteral("scpi"));
        bench.measure(
            QLatin1String(kind), runs,
            [&](QString *error) {
                // The simulator opens the "-dev" end, so the pair must exist first. With process
                // id 4711 the program gets /dev/ttyVarnBench4711scpi. An ordinary user can usually
                // not create links in /dev; the type is then skipped.
                if (!pair.start(path, error))
                    return false;
                // A legacy device has one or two channels.
                QStringList arguments {QStringLiteral("--serial"), path + QStringLiteral("-dev"),
                    QStringLiteral("--channels"),
                    legacy ? QStringLiteral("2") : QStringLiteral("8")};
                if (legacy)
                    arguments << QStringLiteral("--protocol") << QStringLiteral("krx");
                if (!sim.start(bench.bin("varn-scpi-sim"), arguments, error))
                    return false;
                // Number, key and path must fit together: 5 goes with the SCPI serial port and 6
                // with the legacy one.
                bench.writeSettings(QStringLiteral("varncontrol.ini"),
                    {{QStringLiteral("ConnectionType"), legacy ? 6 : 5},
                        {legacy ? QStringLiteral("HAL/KrxSerialPort")
                                : QStringLiteral("HAL/ScpiSerialPort"),
                            path}});
                return true;
            },
            nullptr);
    }

    // An MPOD crate over SNMP (type 0, no type stored).
    if (enabled("snmp")) {
        Peer sim;
        bench.measure(
            QStringLiteral("snmp"), runs,
            [&](QString *error) {
                // Until the simulator and the stand-in library find their MIB folder by
                // themselves.
                const QString mibs = QStringLiteral("+" VARN_SHARE_DIR "/snmp/mibs");
                // A separate copy for the simulator. The leading "+" of the value makes Net-SNMP
                // add the folder to its default search path instead of replacing it.
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("MIBDIRS"), mibs);
                if (!sim.start(bench.bin("varn-snmp-sim"),
                        {QStringLiteral("--read-community"),
                            Bench::shipped(QStringLiteral("SNMP/ReadCommunity")),
                            QStringLiteral("--write-community"),
                            Bench::shipped(QStringLiteral("SNMP/WriteCommunity"))},
                        error, environment))
                    return false;
                bench.writeSettings(QStringLiteral("varncontrol.ini"),
                    {{QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1")}});
                // The port goes into the INI file of the SNMP library, as the simulator picks it
                // anew; the address stays in the program's own file.
                bench.writeSettings(QStringLiteral("wiener-snmp.ini"),
                    {{QStringLiteral("Port"), sim.readyValue().toInt()}});
                bench.m_environment.insert(QStringLiteral("MIBDIRS"), mibs);
                return true;
            },
            nullptr);
        // Runs whether the type was measured or skipped, so later types do not inherit the
        // variable.
        bench.m_environment.remove(QStringLiteral("MIBDIRS"));
    }

    // An OPC server on this computer (type 1).
    if (enabled("opc")) {
        Peer sim;
        bench.measure(
            QStringLiteral("opc"), runs,
            [&](QString *error) {
                if (!sim.start(bench.bin("varn-opc-sim"),
                        {QStringLiteral("--tcp"), QStringLiteral("0")}, error))
                    return false;
                // The port is stored in the client library's own file, while the choice of the
                // local server goes into VarnControl's.
                bench.writeSettings(QStringLiteral("VarnOpcClientLibrary.ini"),
                    {{QStringLiteral("Server/Port"), sim.readyValue().toInt()}});
                bench.writeSettings(QStringLiteral("varncontrol.ini"),
                    {{QStringLiteral("ConnectionType"), 1},
                        {QStringLiteral("OPC/LocalServer"), true}});
                return true;
            },
            nullptr);
    }

    // A VME crate through each bridge's stand-in (type 2): VM-USB and CAEN V1718.
    for (const char *kind : {"vme", "vme-v1718"}) {
        if (!enabled(kind))
            continue;
        // Stored as VmeController below: "vme" gives 0 and "vme-v1718" gives 1. The simulated
        // crate is the same for both.
        const int bridge = qstrcmp(kind, "vme") == 0 ? 0 : 1;
        Peer sim;
        const QString socket = scratch + QStringLiteral("/crate.sock");
        bench.measure(
            QLatin1String(kind), runs,
            [&](QString *error) {
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("VARN_VME_SIM_SOCKET"), socket);
                if (!sim.start(bench.bin("varn-vme-sim"),
                        {QStringLiteral("--module"), QStringLiteral("20:4000:12"),
                            QStringLiteral("--module"), QStringLiteral("29:8000:8")},
                        error, environment))
                    return false;
                bench.m_environment.insert(QStringLiteral("VARN_VME_SIM_SOCKET"), socket);
                bench.writeSettings(QStringLiteral("varncontrol.ini"),
                    {{QStringLiteral("ConnectionType"), 2},
                        {QStringLiteral("VmeController"), bridge}});
                return true;
            },
            nullptr);
        bench.m_environment.remove(QStringLiteral("VARN_VME_SIM_SOCKET"));
    }

    // A CAN system behind a serial CAN adapter (type 3). The simulated modules log on
    // after a program's connect, so each start gets a freshly started system.
    if (enabled("can")) {
        TerminalPair pair;
        Peer sim;
        const QString path =
            QStringLiteral("/tmp/varnbench%1can0").arg(QCoreApplication::applicationPid());
        bench.measure(
            QStringLiteral("can"), runs,
            [&](QString *) {
                // Maps the interface name can0 to the terminal path. VarnControl's own file then
                // refers to it by that name.
                bench.writeSettings(QStringLiteral("VarnHAL1.ini"),
                    {{QStringLiteral("CanInterfaces/can0/Device"), path}});
                bench.writeSettings(QStringLiteral("varncontrol.ini"),
                    {{QStringLiteral("ConnectionType"), 3},
                        {QStringLiteral("CanInterface"), QStringLiteral("can0")}});
                return true;
            },
            [&](QString *error) {
                // The simulator goes first, as it holds the device end of the pair. On the first
                // call both stops find nothing to do. With 7 runs this happens 8 times, the
                // warm-up included.
                sim.stop();
                pair.stop();
                if (!pair.start(path, error))
                    return false;
                return sim.start(bench.bin("varn-can-sim"),
                    {QStringLiteral("--serial"), path + QStringLiteral("-dev"),
                        QStringLiteral("module 0 3 8"), QStringLiteral("crate 0 0")},
                    error);
            });
    }

    // The remote HAL service over TLS (type 4), with the simulated SCPI device behind it.
    if (enabled("remote")) {
        // Declared before the service, so the service is destroyed first and does not lose its
        // device while it still runs.
        Peer device;
        Peer service;
        const QString certs = scratch + QStringLiteral("/certs");
        const QString serviceIni = scratch + QStringLiteral("/varn-hal-service.ini");
        // Succeeds if openssl ends within 30 s with exit code 0. The channels are merged because
        // openssl writes its complaints to stderr, and they are wanted in the error text.
        const auto openssl = [](const QStringList &arguments, QString *error) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(QStringLiteral("openssl"), arguments);
            if (process.waitForFinished(30000) && process.exitCode() == 0)
                return true;
            *error = QStringLiteral("openssl %1 failed: %2")
                         .arg(arguments.first(), QString::fromLocal8Bit(process.readAll()));
            return false;
        };
        bench.measure(
            QStringLiteral("remote"), runs,
            [&](QString *error) {
                QDir().mkpath(certs);
                // Shared by the authority and the server key. "-nodes" leaves the keys without a
                // passphrase, so neither openssl nor the service stops to ask for one.
                const QStringList ec {QStringLiteral("-newkey"), QStringLiteral("ec"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                    QStringLiteral("-nodes")};
                QFile ext(certs + QStringLiteral("/server.ext"));
                if (!ext.open(QIODevice::WriteOnly))
                    return false;
                // The client connects to "localhost", and TLS checks that name against
                // subjectAltName. The extensions are in a file because "x509 -req" does not take
                // them over from the request by default.
                ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                          "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
                // Writes the buffered text to disk before openssl reads the file.
                ext.close();
                // Three steps that build on each other: the authority, the server's key and
                // request, then the certificate signed by the authority. The first failure stops
                // the chain, with its text in error.
                if (!openssl(QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ec
                            + QStringList {QStringLiteral("-keyout"), certs + "/ca.key",
                                QStringLiteral("-out"), certs + "/ca.pem", QStringLiteral("-days"),
                                QStringLiteral("2"), QStringLiteral("-subj"),
                                QStringLiteral("/CN=Varn Bench Authority"),
                                QStringLiteral("-addext"),
                                QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                QStringLiteral("-addext"),
                                QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                        error)
                    || !openssl(QStringList {QStringLiteral("req")} + ec
                            + QStringList {QStringLiteral("-keyout"), certs + "/server.key",
                                QStringLiteral("-out"), certs + "/server.csr",
                                QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                        error)
                    || !openssl(
                        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                            certs + "/server.csr", QStringLiteral("-CA"), certs + "/ca.pem",
                            QStringLiteral("-CAkey"), certs + "/ca.key",
                            QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                            certs + "/server.pem", QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-extfile"), certs + "/server.ext"},
                        error))
                    return false;
                // QFile::copy() does not overwrite an existing file. The certificate of the
                // authority alone goes to the client; its key stays in the scratch folder.
                QFile::remove(bench.m_config + QStringLiteral("/varnhal-ca.pem"));
                QFile::copy(certs + "/ca.pem", bench.m_config + QStringLiteral("/varnhal-ca.pem"));

                if (!device.start(bench.bin("varn-scpi-sim"),
                        {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--channels"),
                            QStringLiteral("16")},
                        error))
                    return false;
                {
                    // The inner braces matter: the destructor writes the file before the service
                    // reads it for the first time below.
                    QSettings ini(serviceIni, QSettings::IniFormat);
                    ini.setValue(QStringLiteral("Interfaces/can0"),
                        QStringLiteral("varn-scpi://127.0.0.1:%1").arg(device.readyValue()));
                }
                // A run of its own that adds the account to the settings file and exits; it has to
                // finish before the service proper starts with the same file.
                QProcess addUser;
                addUser.setProcessChannelMode(QProcess::ForwardedChannels);
                addUser.start(bench.bin("varn-hal-service"),
                    {QStringLiteral("--settings"), serviceIni, QStringLiteral("--add-user"),
                        QStringLiteral("user")});
                addUser.waitForStarted();
                // Passing the password through stdin keeps it out of the process list. The newline
                // ends the entry, and closing the channel then signals the end of input.
                addUser.write(Bench::shipped(QStringLiteral("HAL/Password")).toUtf8() + '\n');
                addUser.closeWriteChannel();
                if (!addUser.waitForFinished(30000) || addUser.exitCode() != 0) {
                    *error = QStringLiteral("varn-hal-service --add-user failed");
                    return false;
                }
                if (!service.start(bench.bin("varn-hal-service"),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"),
                            certs + "/server.pem", QStringLiteral("--key"), certs + "/server.key",
                            QStringLiteral("--settings"), serviceIni},
                        error))
                    return false;
                // Host and user must match what was set up above: "localhost" is in the
                // certificate, and "user" is the added account. No password is written, because
                // the account was given the shipped default.
                bench.writeSettings(QStringLiteral("varncontrol.ini"),
                    {{QStringLiteral("ConnectionType"), 4},
                        {QStringLiteral("HAL/IpAddress"),
                            QStringLiteral("localhost:%1").arg(service.readyValue())},
                        {QStringLiteral("HAL/Username"), QStringLiteral("user")}});
                return true;
            },
            nullptr);
    }
    // Skipped types and ratios above the goal do not change the exit code; the printed table
    // carries the result.
    return 0;
}
