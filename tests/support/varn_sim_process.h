// Test fixture: runs the simulated device (varn-scpi-sim) as a child process,
// on a loopback TCP port or on one end of a socat pseudo-terminal pair, and
// drives its fault switches through its standard input.
//
// The sim answers without latency here unless the arguments name --latency.
// On a serial line it sends like a real 9,600-baud line (--paced): every byte
// takes its wire time and now and then an echo comes late.
//
//   VarnSimProcess sim;
//   QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
//   connectString = "varn-scpi://" + sim.address();
//   QVERIFY(sim.command("silent 1"));
#ifndef VARN_SIM_PROCESS_H
#define VARN_SIM_PROCESS_H

#include "simcontrol.h"
#include <QByteArray>
#include <QCoreApplication>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#ifndef VARN_SIM_PROGRAM
#error "VARN_SIM_PROGRAM must name the varn-scpi-sim executable (link varn_test_support)"
#endif

class VarnSimProcess
{
public:
    VarnSimProcess() = default;
    VarnSimProcess(const VarnSimProcess &) = delete;
    VarnSimProcess &operator=(const VarnSimProcess &) = delete;
    ~VarnSimProcess() { stop(); }

    // Starts the sim on a free loopback port; extra arguments go to the sim.
    bool startTcp(const QStringList &args = {})
    {
        if (!startSim(QStringList {QStringLiteral("--tcp"), QStringLiteral("0")} + args))
            return false;
        const QList<QByteArray> w = m_readyLine.split(' ');
        bool ok = false;
        m_port = w.size() == 3 && w[1] == "tcp" ? w[2].toUShort(&ok) : 0;
        if (!ok)
            return failed(QStringLiteral("unexpected ready line: %1").arg(QString(m_readyLine)));
        m_address = QStringLiteral("127.0.0.1:%1").arg(m_port);
        return true;
    }

    // Creates a pseudo-terminal pair /dev/ttyVarnSim<unique> (host end) and
    // <that>-dev (sim end), and starts the sim on the latter, paced.
    bool startSerial(const QStringList &args = {})
    {
        static int counter = 0;
        m_hostPath = QStringLiteral("/dev/ttyVarnSim%1x%2")
                         .arg(QCoreApplication::applicationPid())
                         .arg(++counter);
        const QString devPath = m_hostPath + QStringLiteral("-dev");
        m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_socat.start(QStringLiteral("socat"),
            {QStringLiteral("pty,raw,echo=0,link=%1").arg(m_hostPath),
                QStringLiteral("pty,raw,echo=0,link=%1").arg(devPath)});
        if (!m_socat.waitForStarted(StartPatience))
            return failed(QStringLiteral("cannot start socat: %1").arg(m_socat.errorString()));
        QElapsedTimer clock;
        clock.start();
        while (!(QFile::exists(m_hostPath) && QFile::exists(devPath))) {
            if (clock.elapsed() > StartPatience || m_socat.state() != QProcess::Running)
                return failed(QStringLiteral("socat did not create %1").arg(m_hostPath));
            QThread::msleep(20);
        }
        if (!startSim(QStringList {QStringLiteral("--serial"), devPath, QStringLiteral("--paced")}
                + args))
            return false;
        m_address = m_hostPath;
        return true;
    }

    // What follows "varn-scpi://" or "varn-krx://": host:port or the tty path.
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString hostPath() const { return m_hostPath; }
    QString errorString() const { return m_error; }
    bool isRunning() const { return m_sim.state() == QProcess::Running; }

    // Sends one control line and waits for "ok"; lines printed before it
    // (for "stats" and "get") are returned in *output.
    bool command(const QByteArray &line, QByteArray *output = nullptr, int timeoutMs = 15000)
    {
        return SimControl::command(m_sim, line, output, timeoutMs, &m_error);
    }

    // The value printed by "get <channel> <name>", or a null text.
    QByteArray value(int channel, const QByteArray &name)
    {
        QByteArray out;
        if (!command("get " + QByteArray::number(channel) + ' ' + name, &out))
            return QByteArray();
        return out.startsWith("value ") ? out.mid(6) : QByteArray();
    }

    // Requests the sim has received so far, or -1.
    qint64 requestCount()
    {
        QByteArray out;
        if (!command("stats", &out))
            return -1;
        const QList<QByteArray> w = out.split(' ');
        return w.size() >= 2 && w[0] == "requests" ? w[1].toLongLong() : -1;
    }

    void stop()
    {
        SimControl::quit(m_sim);
        SimControl::terminate(m_socat);
        if (!m_hostPath.isEmpty()) {
            // socat removes its links on a clean exit; a killed one leaves them.
            QFile::remove(m_hostPath);
            QFile::remove(m_hostPath + QStringLiteral("-dev"));
        }
    }

private:
    bool startSim(QStringList args)
    {
        // Tests want answers at once; one that measures a real device's
        // latency names --latency itself.
        if (!args.contains(QStringLiteral("--latency")))
            args << QStringLiteral("--latency") << QStringLiteral("0");
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QStringLiteral(VARN_SIM_PROGRAM), args);
        if (!m_sim.waitForStarted(StartPatience))
            return failed(QStringLiteral("cannot start %1: %2")
                              .arg(QStringLiteral(VARN_SIM_PROGRAM), m_sim.errorString()));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < StartPatience) {
            if (m_sim.canReadLine()) {
                m_readyLine = m_sim.readLine().trimmed();
                if (m_readyLine.startsWith("ready "))
                    return true;
                return failed(QStringLiteral("sim said: %1").arg(QString(m_readyLine)));
            }
            if (!m_sim.waitForReadyRead(100) && !isRunning())
                return failed(QStringLiteral("sim ended before it was ready"));
        }
        return failed(QStringLiteral("sim did not get ready"));
    }

    bool failed(const QString &text)
    {
        m_error = text;
        return false;
    }

    // A loaded machine with sanitizer builds can take long to start a process.
    static constexpr int StartPatience = 30000;

    QProcess m_sim;
    QProcess m_socat;
    QByteArray m_readyLine;
    QString m_address;
    QString m_hostPath;
    QString m_error;
    quint16 m_port = 0;
};

#endif // VARN_SIM_PROCESS_H
