// The remote HAL client library against a varn-hal-service that splits,
// delays or drops its answers, and the caller's timers around an exchange.

#include "remoteclienttest.h"
#include "varnhalremote.h"

#include <QtTest>

// Runs the remote client's C calls against a service process that can be told to split, delay or
// close its answers, and checks what the caller gets back. The test bed is started once and shared
// by the tests, so init puts the splitting, the delay and the client's time-out back before each
// of them. login opens a session and notes it in m_open, and cleanup disconnects whatever is
// listed there, also when a failed check has ended the test body early.
class TestRemoteFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void answerInTwoPiecesIsReadWhole();
    void lateAnswerDoesNotPoisonTheNext();
    void serviceThatClosesGivesErrors();
    void callerTimersRunAfterTheExchange();

private:
    QByteArray login();
    QByteArray url() const { return m_bed.url(); }
    static QByteArray moduleAddress(const QByteArray &session)
    {
        return RemoteTestBed::moduleAddress(session);
    }

    RemoteTestBed m_bed;
    // These two are references into m_bed. Members are initialised in the order they are declared,
    // so m_bed has to stay above them.
    VarnSimProcess &m_sim = m_bed.sim;
    HalServiceProcess &m_service = m_bed.service;
    QByteArrayList m_open;
};

QByteArray TestRemoteFaults::login()
{
    const QByteArray session = newSession();
    // Only a session that connected goes into m_open. A failed connect gives an empty name, which
    // the tests check before going on.
    if (varn_connect(session.constData(), url().constData()) != VARN_OK)
        return QByteArray();
    m_open << session;
    return session;
}

void TestRemoteFaults::initTestCase()
{
    QString error;
    QVERIFY2(m_bed.start(&error), qPrintable(error));
}

void TestRemoteFaults::init()
{
    QVERIFY(m_service.command("split 0"));
    QVERIFY(m_service.command("slow 0"));
    VarnHalRemote::setTimeout(5000);
    m_open.clear();
}

void TestRemoteFaults::cleanup()
{
    for (const QByteArray &session : qAsConst(m_open))
        varn_disconnect(session.constData());
    m_open.clear();
}

void TestRemoteFaults::cleanupTestCase()
{
    m_service.stop();
    m_sim.stop();
}

void TestRemoteFaults::answerInTwoPiecesIsReadWhole()
{
    const QByteArray session = login();
    QVERIFY(!session.isEmpty());
    const QByteArray module = moduleAddress(session);
    QVERIFY(!module.isEmpty());
    QVERIFY(m_service.command("split 1"));
    // Each round mixes an item record, a version, a decimal result and a property record. A second
    // piece left unread by one call would stand in front of the next call's answer, within a round
    // or across rounds.
    for (int round = 0; round < 3; ++round) {
        const VarnItem item =
            varn_getItem(session.constData(), (module + ".SerialNumber").constData());
        QCOMPARE(valueOf(item), QByteArray("480077"));
        QCOMPARE(
            valueOf(varn_getItem(session.constData(), "ServerVersion")), QByteArray("1.1.2.0"));
        QCOMPARE(varn_setItem(session.constData(), (module + ".1.VoltageSet").constData(), "42"),
            int(VARN_OK));
        const VarnItemProperty property =
            varn_getItemProperty(session.constData(), (module + ".1.VoltageSet").constData());
        QCOMPARE(field(property.quality, sizeof property.quality), QByteArray("002"));
    }
    // The set is acknowledged to the client first, so the simulator is polled for up to ten
    // seconds instead of being read once.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(1, "VoltageSet").toDouble(), 42.0, 10000);
}

void TestRemoteFaults::lateAnswerDoesNotPoisonTheNext()
{
    const QByteArray session = login();
    QVERIFY(!session.isEmpty());
    const QByteArray module = moduleAddress(session);
    QVERIFY(!module.isEmpty());
    // Short waits from here on; the login itself had the usual time.
    VarnHalRemote::setTimeout(1000);
    // The delay of 2500 ms is well over the 1000 ms wait, so the next call times out while its
    // answer is still to come.
    QVERIFY(m_service.command("slow 2500"));
    QCOMPARE(qualityOf(varn_getItem(session.constData(), "6.ModuleList")), QByteArray("004"));
    // Still slow: the next request must not take the late list for its own.
    const VarnItem next = varn_getItem(session.constData(), (module + ".SerialNumber").constData());
    // Two outcomes are right: 004 when this request timed out as well, or the serial number. A
    // module list here would be the earlier answer taken for this one.
    QVERIFY2(qualityOf(next) == "004" || valueOf(next) == "480077", valueOf(next).constData());
    QVERIFY(m_service.command("slow 0"));
    VarnHalRemote::setTimeout(5000);
    // The same session has to deliver again without a new varn_connect.
    QCOMPARE(valueOf(varn_getItem(session.constData(), (module + ".SerialNumber").constData())),
        QByteArray("480077"));
    QCOMPARE(varn_setItem(session.constData(), (module + ".0.VoltageSet").constData(), "5"),
        int(VARN_OK));
}

void TestRemoteFaults::serviceThatClosesGivesErrors()
{
    const QByteArray session = login();
    QVERIFY(!session.isEmpty());
    VarnHalRemote::setTimeout(1000);
    QVERIFY(m_service.command("close-next"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(qualityOf(varn_getItem(session.constData(), "6.ModuleList")), QByteArray("004"));
    QCOMPARE(varn_setItem(session.constData(), "6.0.0.VoltageSet", "7"), int(VARN_ERROR));
    QCOMPARE(valueOf(varn_getItem(session.constData(), "ServerVersion")), QByteArray());
    const VarnItemProperty property = varn_getItemProperty(session.constData(), "6.0.0.VoltageSet");
    QCOMPARE(field(property.quality, sizeof property.quality), QByteArray("004"));
    // This disconnect reports an error but still drops the name, which is why the second one below
    // finds no such session. Taking the name out of m_open keeps cleanup from trying it again.
    QCOMPARE(varn_disconnect(session.constData()), int(VARN_ERROR));
    m_open.removeAll(session);
    // No wait runs beyond the one-second time-out; most end at once.
    QVERIFY2(clock.elapsed() < 5 * 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(varn_disconnect(session.constData()), int(VARN_WRONG_SESSION_NAME));
}

void TestRemoteFaults::callerTimersRunAfterTheExchange()
{
    const QByteArray session = login();
    QVERIFY(!session.isEmpty());
    const QByteArray module = moduleAddress(session);
    QVERIFY(!module.isEmpty());
    const QByteArray serial = module + ".SerialNumber";

    // A timer of the caller that is due during an exchange runs after it, so
    // its own calls are never refused as running inside another one.
    bool inside = false;
    bool firedInside = false;
    int innerSet = -1;
    QByteArray innerValue;
    bool fired = false;
    // The timer is due at once, so it would fire in the first read below if that call let the
    // caller's timers run while it waits.
    QTimer::singleShot(0, this, [&]() {
        fired = true;
        firedInside = inside;
        innerSet = varn_setItem(session.constData(), (module + ".0.VoltageSet").constData(), "9");
        innerValue = valueOf(varn_getItem(session.constData(), serial.constData()));
    });
    inside = true;
    for (int i = 0; i < 5; ++i)
        QCOMPARE(
            valueOf(varn_getItem(session.constData(), serial.constData())), QByteArray("480077"));
    inside = false;
    // This wait runs the event loop, which gives the timer its turn. The values the lambda fills
    // in can be compared only after it.
    QTRY_VERIFY(fired);
    QVERIFY(!firedInside);
    QCOMPARE(innerSet, int(VARN_OK));
    QCOMPARE(innerValue, QByteArray("480077"));
}

QTEST_MAIN(TestRemoteFaults)
#include "tst_remotefaults.moc"
