// Test fixture: runs the simulated OPC server (varn-opc-sim) on a free
// loopback port, points the stand-in OPC client library's own settings at it,
// and drives its fault switches and set log through its standard input.
//
//   OpcSimProcess sim;
//   QVERIFY2(sim.start(), qPrintable(sim.errorString()));
//   QVERIFY(sim.command("fault init-fail 1"));
//   QCOMPARE(sim.setLog(), QList<QByteArray>{"f Line0.Module00.ch00.VSet 2"});
#ifndef OPC_SIM_PROCESS_H
#define OPC_SIM_PROCESS_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>

#ifndef VARN_OPC_SIM_PROGRAM
#error "VARN_OPC_SIM_PROGRAM must name the varn-opc-sim executable"
#endif

class OpcSimProcess
{
public:
    OpcSimProcess() = default;
    OpcSimProcess(const OpcSimProcess &) = delete;
    OpcSimProcess &operator=(const OpcSimProcess &) = delete;
    ~OpcSimProcess() { stop(); }

    // Starts the server; extra arguments go to it. The client library's
    // settings then name its port and the given time-out.
    bool start(const QStringList &args = {}, int timeoutMs = 2000)
    {
        return startOn(0, args, timeoutMs);
    }

    // Starts the server again on the port it had, with the arguments it had,
    // as an operator restarts a server that went away.
    bool restart()
    {
        stop();
        return startOn(m_port, m_args, m_timeoutMs);
    }

    // Item reads the server has answered or failed since it started.
    qint64 reads()
    {
        QList<QByteArray> out;
        if (!command("reads", &out) || out.size() != 1 || !out[0].startsWith("reads "))
            return -1;
        return out[0].mid(6).toLongLong();
    }

    bool startOn(quint16 port, const QStringList &args, int timeoutMs)
    {
        m_args = args;
        m_timeoutMs = timeoutMs;
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QStringLiteral(VARN_OPC_SIM_PROGRAM),
            QStringList {"--tcp", QString::number(port)} + args);
        if (!m_sim.waitForStarted(5000))
            return failed(QStringLiteral("cannot start varn-opc-sim: %1").arg(m_sim.errorString()));
        QElapsedTimer clock;
        clock.start();
        QByteArray line;
        while (clock.elapsed() < 10000) {
            if (m_sim.canReadLine()) {
                line = m_sim.readLine().trimmed();
                break;
            }
            if (!m_sim.waitForReadyRead(100) && m_sim.state() != QProcess::Running)
                return failed(QStringLiteral("varn-opc-sim ended before it was ready"));
        }
        const QList<QByteArray> w = line.split(' ');
        bool ok = false;
        m_port = w.size() == 3 && w[0] == "ready" ? w[2].toUShort(&ok) : 0;
        if (!ok)
            return failed(QStringLiteral("unexpected ready line: %1").arg(QString(line)));
        configureClient(m_port, timeoutMs);
        return true;
    }

    // Writes the stand-in library's own per-user settings.
    static void configureClient(int port, int timeoutMs)
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Varn Quendral GmbH"), QStringLiteral("VarnOpcClientLibrary"));
        settings.setValue(QStringLiteral("Server/Port"), port);
        settings.setValue(QStringLiteral("Server/TimeoutMs"), timeoutMs);
        settings.sync();
    }

    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    bool isRunning() const { return m_sim.state() == QProcess::Running; }

    // Sends one control line and waits for "ok"; lines printed before it are
    // returned in *output.
    bool command(const QByteArray &line, QList<QByteArray> *output = nullptr)
    {
        if (!isRunning())
            return failed(QStringLiteral("varn-opc-sim is not running"));
        m_sim.write(line + '\n');
        m_sim.waitForBytesWritten(5000);
        QList<QByteArray> collected;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            while (m_sim.canReadLine()) {
                const QByteArray reply = m_sim.readLine().trimmed();
                if (reply == "ok") {
                    if (output)
                        *output = collected;
                    return true;
                }
                if (reply.startsWith("error"))
                    return failed(QString::fromLatin1(reply));
                collected.append(reply);
            }
            if (!m_sim.waitForReadyRead(100) && !isRunning())
                break;
        }
        return failed(QStringLiteral("no answer to control line %1").arg(QString(line)));
    }

    // The item's value as the server holds it, or a null text.
    QByteArray value(const QByteArray &item)
    {
        QList<QByteArray> out;
        if (!command("get " + item, &out) || out.size() != 1 || !out[0].startsWith("value "))
            return QByteArray();
        return out[0].mid(6);
    }

    bool put(const QByteArray &item, const QByteArray &value)
    {
        return command("put " + item + ' ' + value);
    }

    // "<type> <item> <value>" per set the server received, in order.
    QList<QByteArray> setLog()
    {
        QList<QByteArray> out;
        QList<QByteArray> entries;
        if (!command("log", &out))
            return entries;
        for (const QByteArray &line : out)
            entries.append(line.startsWith("set ") ? line.mid(4) : line);
        return entries;
    }

    bool clearLog() { return command("clearlog"); }

    // Ends the server at once, as a crash or a lost host would.
    void kill()
    {
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.kill();
            m_sim.waitForFinished(3000);
        }
    }

    void stop()
    {
        if (m_sim.state() == QProcess::NotRunning)
            return;
        m_sim.write("quit\n");
        if (!m_sim.waitForFinished(3000)) {
            m_sim.kill();
            m_sim.waitForFinished(3000);
        }
    }

private:
    bool failed(const QString &text)
    {
        m_error = text;
        return false;
    }

    QProcess m_sim;
    QString m_error;
    quint16 m_port = 0;
    QStringList m_args;
    int m_timeoutMs = 2000;
};

#endif // OPC_SIM_PROCESS_H
