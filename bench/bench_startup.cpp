// Start-up benchmark: time from starting a program to the first expose of its
// main window, for VarnControl (connected to a simulated device) and for a
// minimal Qt widgets program, both started the same way in the same run:
// offscreen, with private settings and the show probe plugin, which prints
// "shown" and ends the program. Prints the medians and their ratio (goal <= 2).
#include "settings.h"
#include "varn_sim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#if !defined(VARN_CONTROL_PROGRAM) || !defined(VARN_MINIMAL_PROGRAM) || !defined(VARN_PROBE_DIR)   \
    || !defined(VARN_LIBRARY_DIR)
#error "the build names the programs, the probe plugin folder and the library folder"
#endif

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "bench_startup: %s\n", qPrintable(text));
    return 1;
}

// Milliseconds from start to the probe's line, or a negative value.
double timeToShow(const QString &program, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, QStringList());
    double elapsed = -1.0;
    while (clock.elapsed() < 30000) {
        if (process.canReadLine()) {
            if (process.readLine().trimmed() == "shown") {
                elapsed = clock.nsecsElapsed() / 1e6;
                break;
            }
            continue;
        }
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning)
            break;
    }
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(3000);
    }
    return elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    // The children inherit these settings; the user's own stay out of reach.
    QTemporaryDir home;
    if (!home.isValid())
        return fail(QStringLiteral("cannot create a private settings folder"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);
    const int runs = qMax(3, argc > 1 ? QByteArray(argv[1]).toInt() : 7);

    VarnSimProcess sim;
    if (!sim.startTcp({QStringLiteral("--channels"), QStringLiteral("16")}))
        return fail(sim.errorString());
    QSettings *settings = Settings::settings();
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), sim.address());
    settings->sync();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(VARN_PROBE_DIR));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("varnshowprobe"));
    const QString libraries = environment.value(QStringLiteral("LD_LIBRARY_PATH"));
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
        QStringLiteral(VARN_LIBRARY_DIR)
            + (libraries.isEmpty() ? QString() : QLatin1Char(':') + libraries));
    // A sanitizer build reports the leaks of a killed child; they are not ours to count.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

    const QString control = QStringLiteral(VARN_CONTROL_PROGRAM);
    const QString minimal = QStringLiteral(VARN_MINIMAL_PROGRAM);
    // One unmeasured start of each fills the file caches alike.
    timeToShow(minimal, environment);
    timeToShow(control, environment);

    std::vector<double> controlTimes;
    std::vector<double> minimalTimes;
    for (int i = 0; i < runs; ++i) {
        const double m = timeToShow(minimal, environment);
        const double c = timeToShow(control, environment);
        if (m < 0.0)
            return fail(QStringLiteral("the minimal program showed no window"));
        if (c < 0.0)
            return fail(QStringLiteral("VarnControl showed no window"));
        minimalTimes.push_back(m);
        controlTimes.push_back(c);
    }

    const double minimalMs = median(minimalTimes);
    const double controlMs = median(controlTimes);
    std::printf("start-up to first shown window, median of %d runs\n", runs);
    std::printf("minimal Qt widgets:    %10.1f ms\n", minimalMs);
    std::printf("VarnControl:           %10.1f ms\n", controlMs);
    std::printf("VarnControl / minimal: %10.2f     (goal <= 2)\n", controlMs / minimalMs);
    return 0;
}
