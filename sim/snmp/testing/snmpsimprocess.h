// Test fixture: runs the simulated MPOD crate (varn-snmp-sim) on a free loopback
// UDP port and drives its fault switches through its standard input.
//
//   SnmpSimProcess sim;
//   QVERIFY2(sim.start("marzel", "velk"), qPrintable(sim.errorString()));
//   SnmpSimProcess::useMibFolder();         // before the crate library starts
//   SnmpSimProcess::writeLibrarySettings(sim.port(), 500);
//   QVERIFY(sim.command("silent 1"));
#ifndef SNMPSIMPROCESS_H
#define SNMPSIMPROCESS_H

#include "simcontrol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>

#ifndef VARN_SNMP_SIM_PROGRAM
#error "link varn_snmp_sim_support"
#endif

class SnmpSimProcess
{
public:
    SnmpSimProcess() = default;
    SnmpSimProcess(const SnmpSimProcess &) = delete;
    SnmpSimProcess &operator=(const SnmpSimProcess &) = delete;
    ~SnmpSimProcess() { stop(); }

    // The MIB folder of the build tree, ahead of net-snmp's own folders. Call it
    // before the crate library initialises net-snmp in this process.
    static void useMibFolder() { qputenv("MIBDIRS", QByteArray("+") + VARN_SNMP_MIB_DIR); }

    // The crate library's own per-user settings: where the agent listens and how
    // long a request may wait.
    static void writeLibrarySettings(
        quint16 port, int timeoutMs, int retries = 0, int retryAfterSilenceMs = 3000)
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Varn Quendral GmbH"), QStringLiteral("wiener-snmp"));
        settings.setValue(QStringLiteral("Port"), port);
        settings.setValue(QStringLiteral("Timeout"), timeoutMs);
        settings.setValue(QStringLiteral("Retries"), retries);
        settings.setValue(QStringLiteral("RetryAfterSilence"), retryAfterSilenceMs);
        settings.sync();
    }

    bool start(
        const QString &readCommunity, const QString &writeCommunity, const QStringList &extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("MIBDIRS"), QStringLiteral("+") + QStringLiteral(VARN_SNMP_MIB_DIR));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VARN_SNMP_SIM_PROGRAM),
            QStringList {QStringLiteral("--read-community"), readCommunity,
                QStringLiteral("--write-community"), writeCommunity}
                + extra);
        if (!m_process.waitForStarted(5000))
            return failed(QStringLiteral("cannot start the simulated crate: %1")
                              .arg(m_process.errorString()));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (m_process.canReadLine()) {
                const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
                bool ok = false;
                if (words.size() == 3 && words[0] == "ready" && words[1] == "udp")
                    m_port = words[2].toUShort(&ok);
                return ok ? true : failed(QStringLiteral("unexpected ready line"));
            }
            if (!m_process.waitForReadyRead(100) && m_process.state() != QProcess::Running)
                return failed(QStringLiteral("the simulated crate ended before it was ready"));
        }
        return failed(QStringLiteral("the simulated crate did not get ready"));
    }

    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // Sends one control line and waits for "ok"; lines before it go to *output.
    bool command(const QByteArray &line, QByteArray *output = nullptr, int timeoutMs = 5000)
    {
        return SimControl::command(m_process, line, output, timeoutMs, &m_error);
    }

    // "get <object> <index>" with the index as the agent counts (outputs from 1).
    QByteArray value(const QByteArray &object, long index)
    {
        QByteArray out;
        if (!command("get " + object + ' ' + QByteArray::number(qlonglong(index)), &out))
            return QByteArray();
        return out.startsWith("value ") ? out.mid(6) : QByteArray();
    }

    qint64 requestCount()
    {
        QByteArray out;
        if (!command("stats", &out))
            return -1;
        const QList<QByteArray> words = out.split(' ');
        return words.size() == 2 && words[0] == "requests" ? words[1].toLongLong() : -1;
    }

    void stop() { SimControl::quit(m_process); }

private:
    bool failed(const QString &text)
    {
        m_error = text;
        return false;
    }

    QProcess m_process;
    QString m_error;
    quint16 m_port = 0;
};

#endif // SNMPSIMPROCESS_H
