// The CAN-over-SNMP tunnel against the simulated crate agent over real UDP; the
// session names the agent's free port after the address.

#include "installeddefaults.h"
#include "snmpsimprocess.h"
#include "snmptunnel.h"

#include <QtTest>

#include <cstdio>
#include <cstring>
#include <unistd.h>

// Runs the tunnel calls against one simulated agent process and checks both ends: what the calls
// return, and what the agent reports about its objects, its frames and the number of requests it
// saw. Qt Test runs the slots in declaration order, and they share the agent and one session
// opened at the start. Queued frames and switched agent modes therefore carry over, so a test that
// changes a mode has to put it back and one that queues frames has to use them up.
class TestSnmpTunnel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void initialisationPrintsNoProgress();
    void integerObjectsAreSet();
    void staticAddressTravelsAsIpAddress();
    void framesLeaveInOneRequestInOrder();
    void tooManyFramesSendNothing();
    void crateCommandIsNotForwarded();
    void framesArriveFirstInFirstOut();
    void foreignReceiveAnswerIsNoFrame();
    void floatSetAnswerOutOfRangeIsNoValue_data();
    void floatSetAnswerOutOfRangeIsNoValue();
    void noSessionFails();
    void silentAgentFailsWithinTheTimeout();
    void wrongCommunityFails();

private:
    SnmpSimProcess sim;
    void *session = nullptr;
    QByteArray initOutput;
};

void TestSnmpTunnel::initTestCase()
{
    const QString community = InstalledDefaults::value(QStringLiteral("SnmpFlash/Community"));
    QVERIFY(!community.isEmpty());
    QVERIFY2(sim.start(community, community, {QStringLiteral("--no-bus-modules")}),
        qPrintable(sim.errorString()));
    // What the initialisation prints on standard output, caught in a file.
    QTemporaryFile caught;
    QVERIFY(caught.open());
    // Text already buffered must go to the real output first, or it would land in the file and
    // count as initialisation output.
    std::fflush(stdout);
    const int savedOut = ::dup(STDOUT_FILENO);
    QVERIFY(savedOut >= 0 && ::dup2(caught.handle(), STDOUT_FILENO) >= 0);
    const int initialised = snmpInit();
    // Flushed while descriptor 1 still points at the file; text left in the buffer would otherwise
    // reach the terminal later and escape the check.
    std::fflush(stdout);
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    // Checked only after standard output is restored, because a failing check returns at once and
    // its message would vanish into the file.
    QCOMPARE(initialised, 1);
    // The duplicated descriptor shares its offset with the file, so anything written has moved the
    // read position to the end.
    caught.seek(0);
    initOutput = caught.readAll();
    QVERIFY(sysMainSwitchOid().length > 0);
    session = snmpOpen(qPrintable(QStringLiteral("127.0.0.1:%1").arg(sim.port())));
    QVERIFY(session);
}

void TestSnmpTunnel::cleanupTestCase()
{
    // Still null if initTestCase stopped early, so snmpClose has to accept null.
    snmpClose(session);
    snmpCleanup();
}

// A normal run's terminal shows errors, not the progress of the initialisation.
void TestSnmpTunnel::initialisationPrintsNoProgress()
{
    QVERIFY2(initOutput.isEmpty(), initOutput.constData());
}

void TestSnmpTunnel::integerObjectsAreSet()
{
    // A return of 0 is also what a failed set gives, so the agent's own value has to confirm that
    // the switch went off.
    QCOMPARE(snmpSetValue(session, sysMainSwitchOid(), 0), 0);
    QCOMPARE(sim.value("sysMainSwitch", 0), QByteArray("0"));
    QCOMPARE(snmpSetValue(session, sysMainSwitchOid(), 1), 1);
    QCOMPARE(snmpSetValue(session, canBitRateHvOid(), 125000), 125000);
    QCOMPARE(sim.value("canBitRateHv", 0), QByteArray("125000"));
}

void TestSnmpTunnel::staticAddressTravelsAsIpAddress()
{
    const unsigned char bytes[4] = {10, 1, 2, 3};
    int value = 0;
    std::memcpy(&value, bytes, 4);
    QCOMPARE(snmpSetValue(session, ipStaticAddressOid(), value), value);
    QCOMPARE(sim.value("ipStaticAddress", 0), QByteArray("10.1.2.3"));
}

void TestSnmpTunnel::framesLeaveInOneRequestInOrder()
{
    QVector<CanTunnelFrame> frames;
    for (int i = 0; i < maximumTunnelFrames; ++i) {
        const uint8_t data[2] = {0xD8, uint8_t(i & 1)};
        // Identifiers run from 0x100 to 0x1f8 in steps of 8 and repeat after 32 frames. The last
        // line expected below, 1f8 with data d801, needs i % 32 to be 31, so maximumTunnelFrames
        // must be a multiple of 32.
        frames.append(makeCanFrame(0x100 + (i % 32) * 8, data, 2));
    }
    const qint64 before = sim.requestCount();
    QVERIFY(snmpCanTransmit(session, frames.constData(), frames.size()) >= 0);
    QCOMPARE(sim.requestCount() - before, qint64(1));
    QByteArray sent;
    QVERIFY(sim.command("can-sent", &sent));
    const QList<QByteArray> lines = sent.split('\n');
    QCOMPARE(lines.size(), maximumTunnelFrames);
    QCOMPARE(lines.first(), QByteArray("frame 100 d800"));
    QCOMPARE(lines.at(1), QByteArray("frame 108 d801"));
    QCOMPARE(lines.last(), QByteArray("frame 1f8 d801"));
}

void TestSnmpTunnel::tooManyFramesSendNothing()
{
    QVector<CanTunnelFrame> frames(maximumTunnelFrames + 1, makeCanFrame(0x100, nullptr, 0));
    const qint64 before = sim.requestCount();
    QCOMPARE(snmpCanTransmit(session, frames.constData(), frames.size()), -1);
    // An unchanged count shows the batch was refused whole, not cut to the limit and sent.
    QCOMPARE(sim.requestCount(), before);
}

void TestSnmpTunnel::crateCommandIsNotForwarded()
{
    const uint8_t data[1] = {0x01};
    const CanTunnelFrame frame = makeCanFrame(0x600, data, 1);
    QVERIFY(snmpCanTransmit(session, &frame, 1) >= 0);
    QByteArray crate;
    QByteArray bus;
    QVERIFY(sim.command("can-crate", &crate));
    QVERIFY(sim.command("can-sent", &bus));
    QCOMPARE(crate, QByteArray("frame 600 01"));
    // Empty only if the earlier can-sent command also cleared the agent's list of the frames sent
    // before.
    QCOMPARE(bus, QByteArray());
}

void TestSnmpTunnel::framesArriveFirstInFirstOut()
{
    QVERIFY(sim.command("can-receive 1a0 1599"));
    QVERIFY(sim.command("can-receive 1a1 12000000abcd"));
    QVERIFY(sim.command("can-receive 7ff 0102030405060708"));
    CanTunnelFrame frame;
    // The result counts the waiting frames including the one handed out, so three queued frames
    // give 3, 2, 1 and then 0 for an empty queue.
    QCOMPARE(snmpCanReceive(session, &frame), 3);
    QCOMPARE(canFrameIdentifier(frame), 0x1a0);
    QCOMPARE(canFrameLength(frame), 2);
    QCOMPARE(frame.data[0], uint8_t(0x15));
    QCOMPARE(snmpCanReceive(session, &frame), 2);
    QCOMPARE(canFrameIdentifier(frame), 0x1a1);
    QCOMPARE(frame.data[5], uint8_t(0xcd));
    QCOMPARE(snmpCanReceive(session, &frame), 1);
    QCOMPARE(canFrameLength(frame), 8);
    QCOMPARE(frame.data[7], uint8_t(0x08));
    QCOMPARE(snmpCanReceive(session, &frame), 0);
}

// An answer to the receive GET that names another object carries no frame for us.
void TestSnmpTunnel::foreignReceiveAnswerIsNoFrame()
{
    QVERIFY(sim.command("can-receive 1a0 1599"));
    QVERIFY(sim.command("can-foreign 1"));
    CanTunnelFrame frame;
    // A known fill pattern makes any write into the frame visible in the comparison below.
    std::memset(&frame, 0xA5, sizeof frame);
    const int waiting = snmpCanReceive(session, &frame);
    // Switched back before the checks, since a failing one returns and would leave the mode on for
    // later tests.
    QVERIFY(sim.command("can-foreign 0"));
    QCOMPARE(waiting, -1);
    CanTunnelFrame untouched;
    std::memset(&untouched, 0xA5, sizeof untouched);
    QVERIFY(std::memcmp(&frame, &untouched, sizeof frame) == 0);
}

void TestSnmpTunnel::floatSetAnswerOutOfRangeIsNoValue_data()
{
    // Both 3e38 values fit a float but lie far beyond int, and nan compares false against either
    // bound, so a check that only looks for too small or too large would let it through.
    QTest::addColumn<QByteArray>("echo");
    QTest::newRow("3e38") << QByteArray("3e38");
    QTest::newRow("-3e38") << QByteArray("-3e38");
    QTest::newRow("nan") << QByteArray("nan");
    QTest::newRow("inf") << QByteArray("inf");
}

// The agent's float answer to a SET goes through a range check before it becomes an int:
// an answer beyond int is no value, not the switch state asked for.
void TestSnmpTunnel::floatSetAnswerOutOfRangeIsNoValue()
{
    QFETCH(QByteArray, echo);
    QVERIFY(sim.command("set-echo " + echo));
    const int answered = snmpSetValue(session, sysMainSwitchOid(), 1);
    QVERIFY(sim.command("set-echo 1"));
    // The same set with an in-range answer shows that the 0 above comes from the range and not
    // from float answers being refused in general.
    const int inRange = snmpSetValue(session, sysMainSwitchOid(), 1);
    QVERIFY(sim.command("set-echo value"));
    QCOMPARE(answered, 0);
    QCOMPARE(inRange, 1);
}

void TestSnmpTunnel::noSessionFails()
{
    CanTunnelFrame frame = makeCanFrame(0x100, nullptr, 0);
    QCOMPARE(snmpCanReceive(nullptr, &frame), -1);
    QCOMPARE(snmpCanTransmit(nullptr, &frame, 1), -1);
    QCOMPARE(snmpSetValue(nullptr, sysMainSwitchOid(), 1), 0);
    snmpClose(nullptr);
}

void TestSnmpTunnel::silentAgentFailsWithinTheTimeout()
{
    QVERIFY(sim.command("silent 1"));
    // Queued while the agent is silent, to see later whether the failed read took it.
    QVERIFY(sim.command("can-receive 1a0 1599"));
    QElapsedTimer clock;
    clock.start();
    // The identifier 0x123 is a marker: it must survive the failed receive.
    CanTunnelFrame frame = makeCanFrame(0x123, nullptr, 0);
    QCOMPARE(snmpCanReceive(session, &frame), -1);
    QCOMPARE(snmpCanTransmit(session, &frame, 1), -1);
    // One try each, no retries: a retried read would lose the frame it took.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(canFrameIdentifier(frame), 0x123);
    QVERIFY(sim.command("silent 0"));
    // A count of 1 shows that the unanswered read left the frame queued, and that earlier tests
    // left none behind.
    QCOMPARE(snmpCanReceive(session, &frame), 1);
    QCOMPARE(canFrameIdentifier(frame), 0x1a0);
}

void TestSnmpTunnel::wrongCommunityFails()
{
    SnmpSimProcess other;
    QVERIFY2(other.start(QStringLiteral("another"), QStringLiteral("another")),
        qPrintable(other.errorString()));
    // With a frame waiting, a working read would return 1; an empty queue would give 0, not the -1
    // expected here.
    QVERIFY(other.command("can-receive 1a0 1599"));
    void *refused = snmpOpen(qPrintable(QStringLiteral("127.0.0.1:%1").arg(other.port())));
    // Opening succeeds even with the wrong community; the refusal shows only in the requests that
    // follow.
    QVERIFY(refused);
    CanTunnelFrame frame;
    QCOMPARE(snmpCanReceive(refused, &frame), -1);
    QCOMPARE(snmpSetValue(refused, sysMainSwitchOid(), 0), 0);
    // The 0 returned above could also mean a successful switch-off, so the agent's value, still 1,
    // decides.
    QCOMPARE(other.value("sysMainSwitch", 0), QByteArray("1"));
    snmpClose(refused);
}

QTEST_GUILESS_MAIN(TestSnmpTunnel)
#include "tst_snmptunnel.moc"
