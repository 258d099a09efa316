// Test fixture: a socat pseudo-terminal pair in a private folder, varn-can-sim
// on its device end, and VarnHAL1's setting that maps a CAN interface name to
// the host end.
#ifndef CANSIMPROCESS_H
#define CANSIMPROCESS_H

#include "simcontrol.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#ifndef VARN_CAN_SIM_PROGRAM
#error "VARN_CAN_SIM_PROGRAM must name the varn-can-sim executable"
#endif

class CanSimProcess
{
public:
    ~CanSimProcess() { stop(); }

    // Starts the pair and the sim with the given device commands, and maps
    // interfaceName to the host end in VarnHAL1's settings.
    bool start(const QString &interfaceName, const QStringList &devices)
    {
        if (!m_dir.isValid())
            return failed(QStringLiteral("no temporary folder"));
        m_host = m_dir.filePath(QStringLiteral("host"));
        const QString dev = m_dir.filePath(QStringLiteral("dev"));
        m_socat.start(QStringLiteral("socat"),
            {QStringLiteral("pty,raw,echo=0,link=%1").arg(m_host),
                QStringLiteral("pty,raw,echo=0,link=%1").arg(dev)});
        if (!m_socat.waitForStarted(5000))
            return failed(QStringLiteral("socat did not start: %1").arg(m_socat.errorString()));
        QElapsedTimer timer;
        timer.start();
        while (!(QFile::exists(m_host) && QFile::exists(dev)) && timer.elapsed() < 10000)
            QThread::msleep(20);
        if (!QFile::exists(m_host))
            return failed(QStringLiteral("socat made no pseudo-terminal pair"));
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QStringLiteral(VARN_CAN_SIM_PROGRAM),
            QStringList {QStringLiteral("--serial"), dev} + devices);
        if (!m_sim.waitForStarted(5000))
            return failed(QStringLiteral("varn-can-sim did not start"));
        if (!readLine().startsWith("ready"))
            return failed(QStringLiteral("varn-can-sim did not report ready"));
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Varn Quendral GmbH"), QStringLiteral("VarnHAL1"));
        settings.setValue(QStringLiteral("CanInterfaces/%1/Device").arg(interfaceName), m_host);
        settings.sync();
        return true;
    }

    // One command on the sim's standard input; true when it answers "ok".
    bool command(const QByteArray &line)
    {
        m_sim.write(line + '\n');
        return readLine() == "ok";
    }

    // A channel value as the simulated module holds it.
    QByteArray value(int line, int address, int channel, const QByteArray &name)
    {
        m_sim.write("value " + QByteArray::number(line) + ' ' + QByteArray::number(address) + ' '
            + QByteArray::number(channel) + ' ' + name + '\n');
        return readLine();
    }

    QString hostPath() const { return m_host; }
    QString errorString() const { return m_error; }

    void stop()
    {
        SimControl::quit(m_sim);
        SimControl::terminate(m_socat);
    }

private:
    QByteArray readLine()
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_sim.canReadLine() && timer.elapsed() < 10000)
            m_sim.waitForReadyRead(100);
        return m_sim.readLine().trimmed();
    }

    bool failed(const QString &why)
    {
        m_error = why;
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_socat;
    QProcess m_sim;
    QString m_host;
    QString m_error;
};

#endif
