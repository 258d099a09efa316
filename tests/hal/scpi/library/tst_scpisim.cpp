// The SCPI library against the simulated device (varn-scpi-sim) on a real
// TCP socket: answers that look like other answers, and a disconnect that
// must not lose the operator's last commands.
#include "varn_hal_scpi.h"
#include "varn_sim_process.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {
QByteArray value(VarnHalScpi &device, const QByteArray &object)
{
    return QByteArray(device.getValue(object).value);
}

bool polled(VarnHalScpi &device, int cycles)
{
    return value(device, "CycleCounter").toInt() >= cycles;
}

constexpr int Patience = 10000;

QStringList messages;
void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    messages << text;
}
} // namespace

class TestScpiSim : public QObject
{
    Q_OBJECT

private slots:
    // Output-mode lists of four channels with four modes each have the
    // shape of an identification answer; they are still taken as what was
    // asked, and the poll runs.
    void answersAreTakenByWhatWasAsked()
    {
        VarnSimProcess sim;
        QVERIFY2(sim.startTcp({QStringLiteral("--firmware-name"), QStringLiteral("U95J8"),
                     QStringLiteral("--channels"), QStringLiteral("4"),
                     QStringLiteral("--output-modes"), QStringLiteral("1,2,3,4")}),
            qPrintable(sim.errorString()));
        VarnHalScpi device;
        QCOMPARE(device.connect("varn-scpi://" + sim.address().toLatin1(), true), int(VARN_OK));
        QTRY_VERIFY_WITH_TIMEOUT(polled(device, 2), Patience);
        QCOMPARE(value(device, "6.0.3.OutputModeList"), QByteArray("1,2,3,4"));
        QCOMPARE(value(device, "6.0.Alive"), QByteArray("1"));
        QVERIFY(device.disconnect() == VARN_OK);
    }

    // A session that goes as it should writes nothing to the log unless
    // QT_LOGGING_RULES asks for it.
    void normalRunIsSilent()
    {
        VarnSimProcess sim;
        QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        VarnHalScpi device;
        const int connected = device.connect("varn-scpi://" + sim.address().toLatin1(), true);
        QTRY_VERIFY_WITH_TIMEOUT(polled(device, 2), Patience);
        const int set = device.setValue("6.0.1.VoltageSet", "10");
        QTRY_COMPARE(value(device, "6.0.1.VoltageSet"), QByteArray("1.0000000E+01"));
        const int disconnected = device.disconnect();
        qInstallMessageHandler(previous);
        QCOMPARE(connected, int(VARN_OK));
        QCOMPARE(set, int(VARN_OK));
        QCOMPARE(disconnected, int(VARN_OK));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    }

    // Switch-off commands still queued when the line is closed go out first.
    void disconnectSendsQueuedCommandsFirst()
    {
        VarnSimProcess sim;
        QVERIFY2(sim.startTcp({QStringLiteral("--channels"), QStringLiteral("2"),
                     QStringLiteral("--latency"), QStringLiteral("5")}),
            qPrintable(sim.errorString()));
        QVERIFY(sim.command("set 0 On 1"));
        QVERIFY(sim.command("set 1 On 1"));
        VarnHalScpi device;
        QCOMPARE(device.connect("varn-scpi://" + sim.address().toLatin1(), true), int(VARN_OK));
        QTRY_VERIFY_WITH_TIMEOUT(polled(device, 1), Patience);
        QCOMPARE(value(device, "6.0.1.Control"), QByteArray("8"));

        QCOMPARE(device.setValue("6.0.0.Control", "0"), int(VARN_OK));
        QCOMPARE(device.setValue("6.0.1.Control:3", "0"), int(VARN_OK));
        // The wait serves the device only: no timer of the caller runs inside
        // it (a disconnect may come from a destructor).
        bool callerTimerRan = false;
        QTimer::singleShot(0, [&callerTimerRan] { callerTimerRan = true; });
        QCOMPARE(device.disconnect(), int(VARN_OK));
        QVERIFY(!callerTimerRan);
        QCOMPARE(sim.value(0, "On"), QByteArray("0"));
        QCOMPARE(sim.value(1, "On"), QByteArray("0"));
    }

    // A device that has gone silent cannot take them: the disconnect says
    // so, within its bound.
    void disconnectReportsCommandsThatDidNotGoOut()
    {
        VarnSimProcess sim;
        QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
        VarnHalScpi device;
        QCOMPARE(device.connect("varn-scpi://" + sim.address().toLatin1(), true), int(VARN_OK));
        QTRY_VERIFY_WITH_TIMEOUT(polled(device, 1), Patience);
        QVERIFY(sim.command("silent 1"));
        QCOMPARE(device.setValue("6.0.0.VoltageSet", "100"), int(VARN_OK));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("set commands did not reach the device at 127.0.0.1:"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(device.disconnect(), int(VARN_ERROR));
        QVERIFY(clock.elapsed() < 8000);
        // A closed line takes no more commands.
        QCOMPARE(device.setValue("6.0.0.VoltageSet", "100"), int(VARN_ERROR));
    }
};

QTEST_GUILESS_MAIN(TestScpiSim)
#include "tst_scpisim.moc"
