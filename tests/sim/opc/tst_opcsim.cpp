// The simulated OPC server on its own wire protocol: typed items, units,
// lists, the set log and the group read-back fault.
#include "opc_sim_process.h"

#include <QTcpSocket>
#include <QtTest>

// Talks to one simulated server in two ways: ask() sends protocol lines over TCP as a client does,
// while m_sim passes control lines that set faults and fetch the log, the journal and held values.
// The process and the socket serve all tests, which run in the order declared, so values, switched
// channels and log entries left by one test are still there in the next. Tests that compare a
// whole log therefore clear it first, and the read counter is compared by difference.
class TestOpcSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void countsItemReads();
    void listsOneChannelEntryPerChannel();
    void logsEverySetInOrder();
    void groupReadBackLags();
    void rampsMeasuredVoltageTowardsSetPoint();
    void journalRecordsSetsEventsAndLostAnswers();

private:
    QByteArray ask(const QByteArray &line);

    OpcSimProcess m_sim;
    QTcpSocket m_socket;
};

void TestOpcSim::initTestCase()
{
    // L1.M0 gets two channels, ch00 and ch01, and L1.M1 only ch00. The utf8: prefix decides in
    // which encoding the unit is sent, which two rows of answers_data tell apart.
    QVERIFY2(m_sim.start({"--module", "L1.M0,2,kV,utf8:\u00b5A", "--module", "L1.M1,1,V,\u00b5A",
                 "--crate", "L1.crate3,46"}),
        qPrintable(m_sim.errorString()));
    m_socket.connectToHost(QHostAddress::LocalHost, m_sim.port());
    QVERIFY(m_socket.waitForConnected(5000));
}

// Sends one request and waits for its line. After about 5 s without one it returns what little has
// come, so the caller's comparison fails instead of hanging. An answer left unread would be taken
// for the reply to the next request.
QByteArray TestOpcSim::ask(const QByteArray &line)
{
    m_socket.write(line + '\n');
    QElapsedTimer clock;
    clock.start();
    while (!m_socket.canReadLine() && clock.elapsed() < 5000)
        m_socket.waitForReadyRead(100);
    return m_socket.readLine().trimmed();
}

void TestOpcSim::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("float") << QByteArray("get f L1.M0.ch01.NominalV") << QByteArray("ok 3");
    // The letter after get names the type asked for. DeviceClass answers to y, and the next row
    // shows that the same item fails when asked for as w.
    QTest::newRow("byte") << QByteArray("get y L1.M0.DeviceClass") << QByteArray("ok 20");
    QTest::newRow("wrong type") << QByteArray("get w L1.M0.DeviceClass") << QByteArray("fail");
    QTest::newRow("unknown item") << QByteArray("get b L1.M0.Nothing") << QByteArray("fail");
    QTest::newRow("channel outside") << QByteArray("get f L1.M0.ch02.VSet") << QByteArray("fail");
    QTest::newRow("line item") << QByteArray("get w L1.LogLevel") << QByteArray("ok 2");
    // Special characters travel percent-encoded: %23 is the # before 100. The micro sign is the
    // two bytes C2 B5 in UTF-8 and the single byte B5 in Latin-1.
    QTest::newRow("utf-8 unit") << QByteArray("get s L1.M0.ch00.IMeas%23100")
                                << QByteArray("ok %C2%B5A");
    QTest::newRow("latin-1 unit") << QByteArray("get s L1.M1.ch00.ISet%23100")
                                  << QByteArray("ok %B5A");
    QTest::newRow("crate family") << QByteArray("get f L1.crate3.FanSpeed")
                                  << QByteArray("ok 1800");
    QTest::newRow("server status") << QByteArray("get s Status.CAN") << QByteArray("ok OK");
    // 256 is the first value that does not fit into a byte.
    QTest::newRow("byte out of range")
        << QByteArray("set y L1.M0.GroupNumber =256") << QByteArray("fail");
    // 49 and 50 lie on either side of the smallest interval accepted.
    QTest::newRow("init too fast")
        << QByteArray("init 49") << QByteArray("error update interval must be at least 50 ms");
    QTest::newRow("init") << QByteArray("init 50") << QByteArray("ok");
}

void TestOpcSim::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QCOMPARE(ask(request), reply);
}

void TestOpcSim::countsItemReads()
{
    const qint64 before = m_sim.reads();
    QVERIFY(before >= 0);
    ask("get f L1.M0.ch00.VSet");
    ask("get b L1.M0.Nothing");
    ask("set f L1.M0.ch00.VSet =1");
    ask("modules");
    // Only the two gets count, the failed one included; the set and the list request add nothing.
    QCOMPARE(m_sim.reads(), before + 2);
}

void TestOpcSim::listsOneChannelEntryPerChannel()
{
    // %3B is the encoded semicolon between entries. The crate has no channel entry but does appear
    // among the modules.
    QCOMPARE(ask("channels"), QByteArray("ok L1.M0.ch00%3BL1.M0.ch01%3BL1.M1.ch00"));
    QCOMPARE(ask("modules"), QByteArray("ok L1.M0%3BL1.M1%3BL1.crate3"));
}

void TestOpcSim::logsEverySetInOrder()
{
    // Drops the sets that earlier tests made.
    QVERIFY(m_sim.clearLog());
    QCOMPARE(ask("set f L1.M0.ch00.VSet =1.5"), QByteArray("ok"));
    QCOMPARE(ask("set b L1.M0.ch00.On =1"), QByteArray("ok"));
    // Channel 9 does not exist on L1.M0, yet the attempt is logged, marked as refused.
    QCOMPARE(ask("set b L1.M0.ch09.On =1"), QByteArray("fail"));
    QCOMPARE(ask("set s L1.M0.CAN_WRITE =140601"), QByteArray("ok"));
    QCOMPARE(m_sim.setLog(),
        (QList<QByteArray> {"f L1.M0.ch00.VSet 1.5", "b L1.M0.ch00.On 1",
            "b L1.M0.ch09.On 1 refused", "s L1.M0.CAN_WRITE 140601"}));
    QCOMPARE(m_sim.value("L1.M0.ch00.VSet"), QByteArray("1.5"));
}

void TestOpcSim::groupReadBackLags()
{
    QVERIFY(m_sim.command("fault group-lag 2"));
    QCOMPARE(ask("set y L1.M0.GroupNumber =7"), QByteArray("ok"));
    // With a lag of 2 the set is accepted at once, but the next two reads still give the old 0 and
    // only the third gives 7.
    QCOMPARE(ask("get y L1.M0.GroupNumber"), QByteArray("ok 0"));
    QCOMPARE(ask("get y L1.M0.GroupNumber"), QByteArray("ok 0"));
    QCOMPARE(ask("get y L1.M0.GroupNumber"), QByteArray("ok 7"));
}

void TestOpcSim::rampsMeasuredVoltageTowardsSetPoint()
{
    QVERIFY(m_sim.put("L1.M1.RampSpeed", "100"));
    QCOMPARE(ask("set f L1.M1.ch00.VSet =500"), QByteArray("ok"));
    QCOMPARE(ask("set b L1.M1.ch00.On =1"), QByteArray("ok"));
    // The measured value moves over time, so it is polled until it arrives. The same holds for the
    // way back to 0 after the emergency off.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value("L1.M1.ch00.VMeas"), QByteArray("500"), 10000);
    QCOMPARE(ask("set b L1.M1.ch00.Emergency =1"), QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value("L1.M1.ch00.VMeas"), QByteArray("0"), 10000);
}

// The write journal: every set a client makes, refused ones too, with the channel it
// switched on or off; a trip, another client's value, a lost answer and a stall as events. Entries
// are compared without their numbers.
void TestOpcSim::journalRecordsSetsEventsAndLostAnswers()
{
    QVERIFY(m_sim.command("journal clear"));
    QCOMPARE(ask("set b L1.M0.ch01.On =1"), QByteArray("ok"));
    // The channel is on already, so this write is journalled without the trailing "on" that the
    // first one gets.
    QCOMPARE(ask("set b L1.M0.ch01.On =1"), QByteArray("ok"));
    QCOMPARE(ask("set b L1.M0.ch01.Emergency =1"), QByteArray("ok"));
    QCOMPARE(ask("set f L1.M0.ch01.VSet =1.5"), QByteArray("ok"));
    QCOMPARE(ask("set b L1.M0.ch09.On =1"), QByteArray("fail"));
    QVERIFY(m_sim.command("trip L1.M0 0"));
    // logsEverySetInOrder left this channel switched on, so the 0 shows that the trip turned it
    // off.
    QCOMPARE(m_sim.value("L1.M0.ch00.On"), QByteArray("0"));
    QVERIFY(m_sim.command("put L1.M0.ch00.VSet 2"));
    QVERIFY(m_sim.command("fault drop-next .ISet"));
    // The fault waits for a request that contains .ISet; one for VSet passes and does not use it
    // up.
    QCOMPARE(ask("get f L1.M0.ch01.VSet"), QByteArray("ok 1.5"));
    // Written directly, since ask() would sit out its full 5 s for an answer that is not coming.
    m_socket.write("get f L1.M0.ch01.ISet\n");
    QVERIFY(!m_socket.waitForReadyRead(300));
    // The next request gets its own answer, so the connection survives the lost one.
    QCOMPARE(ask("get f L1.M0.ch01.VSet"), QByteArray("ok 1.5"));
    // A stalled server answers late, not never, and goes on by itself.
    QVERIFY(m_sim.command("fault stall 60000"));
    m_socket.write("get f L1.M0.ch01.VSet\n");
    QVERIFY(!m_socket.waitForReadyRead(300));
    // Ends the stall long before its 60000 ms are over, and the held answer then comes without a
    // new request.
    QVERIFY(m_sim.command("fault stall 0"));
    QTRY_VERIFY_WITH_TIMEOUT(m_socket.canReadLine(), 5000);
    QCOMPARE(m_socket.readLine().trimmed(), QByteArray("ok 1.5"));
    QVERIFY(m_sim.command("fault stall 200"));
    // This stall runs out by itself, well within the time ask() waits.
    QCOMPARE(ask("get f L1.M0.ch01.VSet"), QByteArray("ok 1.5"));
    QList<QByteArray> lines;
    QVERIFY(m_sim.command("journal", &lines));
    QList<QByteArray> entries;
    // Cuts off the number before the first space.
    for (const QByteArray &line : lines)
        entries << line.mid(line.indexOf(' ') + 1);
    // Sets from the socket are writes; trips, puts and faults from control lines are events.
    // Events that concern no module carry "-" and channel -1, and the lost request has underscores
    // for spaces so that it stays one field.
    QCOMPARE(entries,
        (QList<QByteArray> {"write L1.M0 1 On 1 on", "write L1.M0 1 On 1",
            "write L1.M0 1 Emergency 1 off", "write L1.M0 1 VSet 1.5", "write L1.M0 9 On 1 refused",
            "event L1.M0 0 Trip 1", "event L1.M0 0 VSet 2",
            "event - -1 AnswerLost get_f_L1.M0.ch01.ISet", "event - -1 Stalled 60000",
            "event - -1 Stalled 0", "event - -1 Stalled 200"}));
}

QTEST_GUILESS_MAIN(TestOpcSim)
#include "tst_opcsim.moc"
