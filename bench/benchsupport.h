// What the benchmark programs share: a reason to stop, a wait that keeps the event loop
// running, and a window environment that keeps the user's own settings out of reach.
#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace bench {

inline int fail(const char *program, const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", program, qPrintable(text));
    return 1;
}

inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Offscreen unless a platform is asked for, with settings in home, which must outlive the
// application.
inline bool privateWindowEnvironment(const QTemporaryDir &home)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!home.isValid())
        return false;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    return true;
}

} // namespace bench

#endif // BENCHSUPPORT_H
