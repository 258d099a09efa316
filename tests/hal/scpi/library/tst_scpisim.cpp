// The SCPI library against the simulated device (varn-scpi-sim) on a real
// TCP socket or a paced serial line: answers that look like other answers, a
// slow echo, and a disconnect that must not lose the operator's last commands.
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
// The library's answer time-out, after which a silent device counts as lost.
constexpr int AsciiParserAnswerTimeoutMs = 2000;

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

    // A process held up longer than the answer time-out, as on a busy machine, finds the
    // answer that came in time beside its overdue timer: the device is not lost.
    void heldUpProcessKeepsTheDevice()
    {
        VarnSimProcess sim;
        QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
        VarnHalScpi device;
        QCOMPARE(device.connect("varn-scpi://" + sim.address().toLatin1(), true), int(VARN_OK));
        QTRY_VERIFY_WITH_TIMEOUT(polled(device, 2), Patience);
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        for (int round = 0; round < 3; ++round) {
            // Not a wait for anything: the thread is held up the way a loaded machine holds it.
            QThread::msleep(AsciiParserAnswerTimeoutMs + 500);
            const int cycles = value(device, "CycleCounter").toInt();
            QTRY_VERIFY_WITH_TIMEOUT(value(device, "CycleCounter").toInt() > cycles, Patience);
        }
        qInstallMessageHandler(previous);
        QCOMPARE(value(device, "6.0.Alive"), QByteArray("1"));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        QCOMPARE(device.disconnect(), int(VARN_OK));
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

    // A serial line in echo mode that echoes slowly (50 ms a byte, as a
    // device busy measuring or a loaded machine gives): an identification of
    // 45 bytes takes longer than the answer time-out, yet the device answers
    // all along. It is identified, never reported lost, and takes the
    // commands a disconnect still has queued.
    void slowEchoLineKeepsTheDeviceAndItsCommands()
    {
        VarnSimProcess sim;
        QVERIFY2(sim.startSerial({QStringLiteral("--firmware-name"), QStringLiteral("J62R4"),
                     QStringLiteral("--channels"), QStringLiteral("2"),
                     QStringLiteral("--serial-number"), QStringLiteral("12345"),
                     QStringLiteral("--echo-delay"), QStringLiteral("50")}),
            qPrintable(sim.errorString()));
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        VarnHalScpi device;
        const int connected = device.connect("varn-scpi://" + sim.address().toLatin1(), true);
        const bool identified = QTest::qWaitFor(
            [&device] { return value(device, "6.0.SerialNumber") == "12345"; }, 30000);
        const int set0 = device.setValue("6.0.0.VoltageSet", "100");
        const int set1 = device.setValue("6.0.1.VoltageSet", "200");
        const int disconnected = device.disconnect();
        qInstallMessageHandler(previous);
        QCOMPARE(connected, int(VARN_OK));
        QVERIFY2(identified, qPrintable(messages.join(QLatin1Char('\n'))));
        QCOMPARE(set0, int(VARN_OK));
        QCOMPARE(set1, int(VARN_OK));
        QCOMPARE(disconnected, int(VARN_OK));
        QCOMPARE(sim.value(0, "VoltageSet"), QByteArray("100"));
        QCOMPARE(sim.value(1, "VoltageSet"), QByteArray("200"));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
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
        // Five seconds of silence end the wait.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        // A closed line takes no more commands.
        QCOMPARE(device.setValue("6.0.0.VoltageSet", "100"), int(VARN_ERROR));
    }
};

QTEST_GUILESS_MAIN(TestScpiSim)
#include "tst_scpisim.moc"
