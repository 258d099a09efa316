// VarnHalController against the scriptable HAL library: binding, session,
// list poll, bus status and reconnect.

#include "scriptablehal.h"
#include "varnhalcontroller.h"
#include "varnhalscpicontroller.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Runs the event loop until a timer of our own, due in ms, has fired: a
// timer of the program due earlier has fired by then, however late the
// event loop comes round on a busy machine.
bool passTimersDueWithin(int ms)
{
    // The marker is the timer's context object: if the wait gives up first, leaving this function
    // destroys the marker, and Qt then drops the timer instead of calling a lambda whose captured
    // flag no longer exists.
    QObject marker;
    bool passed = false;
    QTimer::singleShot(ms, &marker, [&passed] { passed = true; });
    // The wait ends as soon as the flag is set, so a call with 300 takes about 300 ms; the added
    // 30 s is just the limit after which false is returned. Callers check the result, because a
    // timed out wait proves nothing about the program's timers.
    return QTest::qWaitFor([&passed] { return passed; }, ms + 30000);
}
} // namespace

// Each test creates its own controller on the stack, drives it by direct calls or by running the
// event loop, and then checks two things: what the controller reports, and the library's call log
// with entries such as "connect session1 can0", "set item=value" and "get item". The log shows
// what a controller did not do, which its state alone can't show. Items a test needs are scripted
// before the call or poll that reads them.
class TestHalController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void initReportsLibraryAndVersion();
    void itemAccessBeforeInitDoesNothing();
    void readItemReportsQuality();
    void connectOpensSessionWithInterfaceName();
    void connectSetsLineNumber_data();
    void connectSetsLineNumber();
    void failedConnectKeepsState();
    void busStatus_data();
    void busStatus();
    void listPollPrefixesLinesAndSkipsLineSeven();
    void listPollSignalsOnlyOnChange();
    void emptyPollsAreAcceptedFromTheSixth();
    void onlyModuleListsAreReadQuickly();
    void disconnectClosesOpenSession();
    void disconnectedPollNeverConnects();
    void reconnectOpensFreshSessionWithOnePoll();
    void destructionClosesSession();
    void scpiConnectStringAndStatus_data();
    void scpiConnectStringAndStatus();
    void scpiStatusAfterFailureAndDisconnect();

private:
    // Shared by all tests and longer lived than the controllers, which are locals of the test
    // functions: a controller destroyed at the end of a test still finds the library there for its
    // closing disconnect.
    ScriptableHal m_hal;
};

// Qt Test calls this once before the first test; if it fails, none of the tests run.
void TestHalController::initTestCase()
{
    QVERIFY(m_hal.open());
}

// Qt Test calls this before every test function and again before every data row, so rows do not
// see each other's items, results or log.
void TestHalController::init()
{
    m_hal.reset();
    // The count of empty polls is held per process, not per controller. Without this reset, empty
    // polls of an earlier test would let a later controller count as connected too soon, and the
    // results would depend on the order of the tests.
    VarnHalController::resetEmptyPollCount();
}

void TestHalController::initReportsLibraryAndVersion()
{
    VarnHalController controller;
    QString message;
    QVERIFY(controller.init(&message));
    QVERIFY2(message.startsWith(QLatin1String("Using ")), qPrintable(message));
    QVERIFY(message.contains(QLatin1String("libVarnHAL1.so")));
    QVERIFY(message.endsWith(QLatin1String(" version 9.8.7.6.")));
    // Asking for no message is allowed, and a second init on a bound controller succeeds as well.
    QVERIFY(controller.init(nullptr));
    QCOMPARE(controller.type(), 3);
    QCOMPARE(controller.name(), QStringLiteral("VarnHalController"));
    QCOMPARE(controller.statusText(), QStringLiteral("Not connected to VarnHAL."));
    QVERIFY(!controller.isConnected());
    // Init alone never opens or closes a session.
    QVERIFY(m_hal.log(QStringLiteral("connect")).isEmpty());
    QVERIFY(m_hal.log(QStringLiteral("disconnect")).isEmpty());
}

// The library holds "00" for the status, which a bound controller reports as Ok. The answer Bus
// Heavy and the empty log together show that the call ended before it reached the library.
void TestHalController::itemAccessBeforeInitDoesNothing()
{
    m_hal.setItem("0.Status", "00");
    VarnHalController controller;
    QCOMPARE(controller.getItem(QStringLiteral("0.Status")), QString());
    QVERIFY(controller.readItem(QStringLiteral("0.Status")).quality.isEmpty());
    controller.setItem(QStringLiteral("0.1.0.VoltageSet"), QStringLiteral("5"));
    QCOMPARE(controller.busStatus(), QStringLiteral("<font color=\"red\">Bus Heavy"));
    QVERIFY(m_hal.log().isEmpty());
}

void TestHalController::readItemReportsQuality()
{
    // The third argument is the quality. With "003" the value is still handed out, but isOk() is
    // false, so a caller has to look at both.
    m_hal.setItem("0.1.Status", "17", "003");
    VarnHalController controller;
    QVERIFY(controller.init(nullptr));
    const VarnHalValue bad = controller.readItem(QStringLiteral("0.1.Status"));
    QCOMPARE(bad.value, QStringLiteral("17"));
    QCOMPARE(bad.quality, QByteArray("003"));
    QVERIFY(!bad.isOk());
    // An item that was not scripted answers with an empty value and quality "004", which sets it
    // apart from an item whose text is really empty.
    const VarnHalValue missing = controller.readItem(QStringLiteral("0.1.Nothing"));
    QCOMPARE(missing.value, QString());
    QCOMPARE(missing.quality, QByteArray("004"));
    // Without a quality argument the item is scripted as good; getItem() returns the bare value
    // and leaves out the quality.
    m_hal.setItem("0.1.Status", "17");
    QVERIFY(controller.readItem(QStringLiteral("0.1.Status")).isOk());
    QCOMPARE(controller.getItem(QStringLiteral("0.1.Status")), QStringLiteral("17"));
}

void TestHalController::connectOpensSessionWithInterfaceName()
{
    VarnHalController controller;
    QVERIFY(controller.connect(QStringLiteral("can0")));
    // Opening the session does not make the controller connected. The state stays Connecting until
    // a list poll is accepted, and no event loop has run here to deliver one.
    QCOMPARE(controller.connectionState(), int(VarnHalController::Connecting));
    QCOMPARE(controller.statusText(), QStringLiteral("Connecting to VarnHAL..."));
    QCOMPARE(controller.sessionName(), QByteArray("session1"));
    QCOMPARE(m_hal.log(QStringLiteral("connect")), QStringList {"connect session1 can0"});
    // Items go out with the session's name.
    controller.setItem(QStringLiteral("0.1.0.VoltageSet"), QStringLiteral("12.5"));
    QCOMPARE(m_hal.log(QStringLiteral("set")), QStringList {"set 0.1.0.VoltageSet=12.5"});
}

// The expected line is the number after a lower case "can", or 0 when no number follows. A name
// without that prefix leaves the line of the previous connect, which is 5 in the test below.
void TestHalController::connectSetsLineNumber_data()
{
    QTest::addColumn<QString>("interfaceName");
    QTest::addColumn<int>("line");
    QTest::newRow("can3") << "can3" << 3;
    QTest::newRow("can alone") << "can" << 0;
    QTest::newRow("can and a letter") << "canX" << 0;
    QTest::newRow("upper case keeps the line") << "CAN3" << 5;
}

void TestHalController::connectSetsLineNumber()
{
    QFETCH(QString, interfaceName);
    QFETCH(int, line);
    VarnHalController controller;
    QVERIFY(controller.connect(QStringLiteral("can5")));
    QVERIFY(controller.disconnect());
    QVERIFY(controller.connect(interfaceName));
    QCOMPARE(controller.lineNumber(), line);
    // The good status is scripted on the expected line alone, for example "3.Status" for can3. Ok
    // therefore shows that busStatus() builds its item name from the new line number.
    m_hal.setItem(QStringLiteral("%1.Status").arg(line).toLatin1(), "00");
    QCOMPARE(controller.busStatus(), QStringLiteral("<font color=\"blue\">Ok"));
}

void TestHalController::failedConnectKeepsState()
{
    // The scripted result makes the library refuse the session; 0 stands for success, as the SCPI
    // test further down uses it.
    m_hal.setConnectResult(3);
    VarnHalController controller;
    QSignalSpy changed(&controller, &BaseController::configurationChanged);
    QVERIFY(!controller.connect(QStringLiteral("can0")));
    QCOMPARE(controller.connectionState(), int(VarnHalController::NotConnected));
    // The name is taken before the outcome is known, so it is set even though no session was
    // opened. A name alone is no sign of an open session.
    QCOMPARE(controller.sessionName(), QByteArray("session1"));
    // No poll was started: its first read would be due within 300 ms.
    QVERIFY(passTimersDueWithin(300));
    QCOMPARE(changed.count(), 0);
    QVERIFY(m_hal.log(QStringLiteral("get 0.ModuleList")).isEmpty());
    // Closing a session that never opened does not reach the library.
    QVERIFY(controller.disconnect());
    QVERIFY(m_hal.log(QStringLiteral("disconnect")).isEmpty());
}

void TestHalController::busStatus_data()
{
    QTest::addColumn<QByteArray>("value");
    // The Status item's last refreshed and last changed stamps, and BitRate's last changed one
    // (the CAN library's connect).
    QTest::addColumn<QByteArray>("refreshed");
    QTest::addColumn<QByteArray>("changed");
    QTest::addColumn<QByteArray>("connected");
    QTest::addColumn<QString>("text");
    const QString blue = QStringLiteral("<font color=\"blue\">");
    const QString red = QStringLiteral("<font color=\"red\">");
    // The stamps are seconds with a fraction. The status was refreshed at 1800000100, 100 s after
    // the connect stamp, and the refreshed stamp serves as the present time when the age of a
    // write error is judged.
    const QByteArray now = "1800000100.0000";
    const QByteArray connect = "1800000000.0000";
    QTest::newRow("ok") << QByteArray("00") << now << now << connect << blue + "Ok";
    QTest::newRow("stop") << QByteArray("04") << now << now << connect << red + "Stop";
    QTest::newRow("sleep") << QByteArray("05") << now << now << connect << red + "Sleep";
    QTest::newRow("error") << QByteArray("06") << now << now << connect << red + "Error";
    // The codes are compared as text: "0" is not "00" and ends up with the unknown values.
    QTest::newRow("single zero") << QByteArray("0") << now << now << connect << red + "Bus Heavy";
    QTest::newRow("empty") << QByteArray("") << now << now << connect << red + "Bus Heavy";
    QTest::newRow("other") << QByteArray("07") << now << now << connect << red + "Bus Heavy";
    // For "99" the stamps decide. A status last changed at the moment of the connect has reported
    // nothing since, so it reads as Ok.
    QTest::newRow("own interface, no write error since the connect")
        << QByteArray("99") << now << connect << connect << blue + "Ok";
    QTest::newRow("own interface, never stamped")
        << QByteArray("99") << now << QByteArray("") << QByteArray("") << blue + "Ok";
    // Changed at 1800000099.5, which is after the connect and 0.5 s before the refresh at
    // 1800000100: recent enough for Error. In the next row the change lies 20 s back and the
    // status is Ok again.
    QTest::newRow("own interface, write error just reported")
        << QByteArray("99") << now << QByteArray("1800000099.5000") << connect << red + "Error";
    QTest::newRow("own interface, last write error long ago")
        << QByteArray("99") << now << QByteArray("1800000080.0000") << connect << blue + "Ok";
    // When a stamp can't be turned into a time, the age of the write error is unknown and the
    // result is Error. The same holds below for a number too large and for a refreshed stamp that
    // is no number.
    QTest::newRow("own interface, write error stamped unreadably")
        << QByteArray("99") << now << QByteArray("18000 00099.5") << connect << red + "Error";
    QTest::newRow("own interface, write error stamped with a sign")
        << QByteArray("99") << now << QByteArray("+1800000099.5000") << connect << red + "Error";
    QTest::newRow("own interface, write error stamped beyond any clock") << QByteArray(
        "99") << now << QByteArray("99999999999999999999.0") << connect << red + "Error";
    QTest::newRow("own interface, write error and no readable clock")
        << QByteArray("99") << QByteArray("later") << QByteArray("1800000099.5000") << connect
        << red + "Error";
}

void TestHalController::busStatus()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, refreshed);
    QFETCH(QByteArray, changed);
    QFETCH(QByteArray, connected);
    QFETCH(QString, text);
    m_hal.setItem("2.Status", value);
    m_hal.setItemStamps("2.Status", refreshed, changed);
    // BitRate carries quality "004" here, yet its last changed stamp still serves as the time of
    // the connect: the stamp is used whatever the quality of the value.
    m_hal.setItem("2.BitRate", "0", "004");
    m_hal.setItemStamps("2.BitRate", refreshed, connected);
    VarnHalController controller;
    QVERIFY(controller.connect(QStringLiteral("can2")));
    QCOMPARE(controller.busStatus(), text);
}

void TestHalController::listPollPrefixesLinesAndSkipsLineSeven()
{
    m_hal.setItem("0.ModuleList", "4");
    m_hal.setItem("2.ModuleList", "1,,3");
    m_hal.setItem("6.ModuleList", " 9");
    m_hal.setItem("7.ModuleList", "5");
    m_hal.setItem("13.ModuleList", "5");
    m_hal.setItem("12.CrateList", "1000");
    VarnHalController controller;
    QSignalSpy changed(&controller, &BaseController::configurationChanged);
    QVERIFY(controller.connect(QStringLiteral("can0")));
    // Waiting runs the event loop, which lets the controller's own timer do the poll; the signal
    // comes once for both lists together.
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(controller.moduleList(), (QStringList {"0.4", "2.1", "2.3", "6. 9"}));
    QCOMPARE(controller.crateList(), QStringList {"12.1000"});
    QVERIFY(controller.isConnected());
    // The first 35 characters end with the "<" that opens the bus status markup. The rest depends
    // on the status item, which is not scripted here.
    QCOMPARE(
        controller.statusText().left(35), QStringLiteral("Connected to VarnHAL. Bus status: <"));
    // The first module list read found a module; the poll then read two items on each of
    // the twelve lines, never line 7.
    QCOMPARE(m_hal.log(QStringLiteral("get 7.")).size(), 0);
    QCOMPARE(m_hal.log(QStringLiteral("get ")).filter(QStringLiteral("ModuleList")).size(), 13);
    QCOMPARE(m_hal.log(QStringLiteral("get ")).filter(QStringLiteral("CrateList")).size(), 12);
}

void TestHalController::listPollSignalsOnlyOnChange()
{
    m_hal.setItem("1.ModuleList", "1,2");
    VarnHalController controller;
    QSignalSpy changed(&controller, &BaseController::configurationChanged);
    QVERIFY(controller.connect(QStringLiteral("can1")));
    QTRY_COMPARE(changed.count(), 1);
    // A direct call runs one poll at once, without the timer. The lists are the same as before, so
    // no second signal may come.
    controller.connectionEstablished();
    QCOMPARE(changed.count(), 1);
    // The same entries in another order are a change.
    m_hal.setItem("1.ModuleList", "2,1");
    controller.connectionEstablished();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(controller.moduleList(), (QStringList {"1.2", "1.1"}));
}

// Polls are called directly and the test does not run the event loop, so the controller's timer
// adds none and the numbering stays exact: polls 1 to 5 leave the state at Connecting, and the
// sixth is taken as a true empty configuration.
void TestHalController::emptyPollsAreAcceptedFromTheSixth()
{
    VarnHalController first;
    QSignalSpy changed(&first, &BaseController::configurationChanged);
    QVERIFY(first.connect(QStringLiteral("can0")));
    for (int poll = 1; poll <= 5; ++poll) {
        first.connectionEstablished();
        QCOMPARE(first.connectionState(), int(VarnHalController::Connecting));
    }
    QCOMPARE(changed.count(), 0);
    first.connectionEstablished();
    QVERIFY(first.isConnected());
    QCOMPARE(changed.count(), 1);
    first.connectionEstablished();
    // Once accepted, an empty poll signals again although the lists did not change, unlike a poll
    // that found modules.
    QCOMPARE(changed.count(), 2);
    QVERIFY(first.disconnect());

    // The count belongs to the process: the next controller is accepted at once.
    VarnHalController second;
    QVERIFY(second.connect(QStringLiteral("can0")));
    second.connectionEstablished();
    QVERIFY(second.isConnected());
}

// The whole poll runs 100 ms after the connect and then once a second; until a module
// shows, only the module lists are read more often, and a module they show is taken at once.
void TestHalController::onlyModuleListsAreReadQuickly()
{
    VarnHalController controller;
    QSignalSpy changed(&controller, &BaseController::configurationChanged);
    QVERIFY(controller.connect(QStringLiteral("can0")));
    // Cleared after the connect, so that the counts below cover just the reads made by the timers.
    m_hal.clearLog();
    // Within 1000 ms falls the whole poll at 100 ms; the next one is not due before about 1100 ms.
    QVERIFY(passTimersDueWithin(1000));
    const QStringList reads = m_hal.log(QStringLiteral("get "));
    const int moduleLists = reads.filter(QStringLiteral(".ModuleList")).size();
    // One whole poll: both lists of the twelve lines once.
    QCOMPARE(reads.filter(QStringLiteral(".CrateList")).size(), 12);
    // Whatever is not a module list must be one of the twelve crate lists: nothing else is read
    // while the controller is still searching.
    QCOMPARE(reads.size(), moduleLists + 12);
    QVERIFY2(moduleLists > 12, qPrintable(QString::number(moduleLists)));
    // The upper limit is 12 reads for each probe round plus 12 for the whole poll. More than 12
    // shows that at least part of a probe round ran.
    QVERIFY2(moduleLists <= 12 * (VarnHalController::moduleListProbes + 1),
        qPrintable(QString::number(moduleLists)));
    QCOMPARE(changed.count(), 0);

    m_hal.clearLog();
    m_hal.setItem("6.ModuleList", "3");
    controller.probeModuleLists();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(controller.moduleList(), QStringList {"6.3"});
    QVERIFY(controller.isConnected());
    QCOMPARE(m_hal.log(QStringLiteral("get ")).filter(QStringLiteral(".CrateList")).size(), 12);

    // Found: no more probes, only the whole poll once a second.
    m_hal.clearLog();
    controller.probeModuleLists();
    QVERIFY(m_hal.log().isEmpty());
}

void TestHalController::disconnectClosesOpenSession()
{
    m_hal.setItem("0.ModuleList", "1");
    VarnHalController controller;
    QVERIFY(controller.connect(QStringLiteral("can0")));
    // Still connecting: the session is open all the same and must be closed.
    QVERIFY(controller.disconnect());
    QCOMPARE(m_hal.log(QStringLiteral("disconnect")), QStringList {"disconnect session1"});
    QCOMPARE(controller.connectionState(), int(VarnHalController::NotConnected));

    QVERIFY(controller.connect(QStringLiteral("can0")));
    QTRY_VERIFY(controller.isConnected());
    // The library now reports a failed close. disconnect() passes this on as false but still
    // clears the lists and the state, so the controller does not stay connected to a session it
    // gave up.
    m_hal.setDisconnectResult(1);
    QVERIFY(!controller.disconnect());
    QVERIFY(controller.moduleList().isEmpty());
    QCOMPARE(controller.connectionState(), int(VarnHalController::NotConnected));
    // The session name stays for the next connect.
    QCOMPARE(controller.sessionName(), QByteArray("session2"));
}

void TestHalController::disconnectedPollNeverConnects()
{
    m_hal.setItem("0.ModuleList", "1");
    VarnHalController controller;
    QVERIFY(controller.connect(QStringLiteral("can0")));
    QTRY_VERIFY(controller.isConnected());
    QVERIFY(controller.disconnect());
    // Stands for a poll that arrives after the disconnect: it must not turn the found module into
    // a connected state again.
    controller.connectionEstablished();
    QCOMPARE(controller.connectionState(), int(VarnHalController::NotConnected));
    QCOMPARE(controller.statusText(), QStringLiteral("Not connected to VarnHAL."));
    // Nor does the timer bring it back.
    m_hal.clearLog();
    // 1300 ms is longer than the one second between polls, so a timer left running would have read
    // the list by then.
    QVERIFY(passTimersDueWithin(1300));
    QCOMPARE(controller.connectionState(), int(VarnHalController::NotConnected));
    QVERIFY(m_hal.log(QStringLiteral("get 0.ModuleList")).isEmpty());
}

void TestHalController::reconnectOpensFreshSessionWithOnePoll()
{
    m_hal.setItem("0.ModuleList", "1");
    VarnHalController controller;
    for (int round = 0; round < 4; ++round) {
        QVERIFY(controller.connect(QStringLiteral("can0")));
        QTRY_VERIFY(controller.isConnected());
        QVERIFY(controller.disconnect());
    }
    // Connecting again while connected closes the old session first.
    QVERIFY(controller.connect(QStringLiteral("can0")));
    QVERIFY(controller.connect(QStringLiteral("can0")));
    // Four rounds make 4 connects and 4 disconnects. The fifth connect finds nothing open; the
    // sixth closes the fifth session first, which gives 6 and 5.
    QCOMPARE(m_hal.log(QStringLiteral("connect")).size(), 6);
    QCOMPARE(m_hal.log(QStringLiteral("disconnect")).size(), 5);
    QTRY_VERIFY(controller.isConnected());

    // One poll a second, however often the controller was connected: four
    // polls of one timer lie three intervals apart (a busy machine only
    // spreads them further), while timers left over would crowd them.
    m_hal.clearLog();
    QElapsedTimer clock;
    clock.start();
    // With a module found the quick probes have ended, so each read of this item marks one whole
    // poll. The limit of 30 s replaces the default of 5 s, which a slow machine could exceed.
    QTRY_VERIFY_WITH_TIMEOUT(m_hal.log(QStringLiteral("get 0.ModuleList")).size() >= 4, 30000);
    // Three intervals of one second are 3000 ms; 300 ms are allowed for timers that fire a little
    // early.
    QVERIFY2(clock.elapsed() >= 2700, qPrintable(QString::number(clock.elapsed())));
}

void TestHalController::destructionClosesSession()
{
    {
        // The inner block ends the controller's life before the log is checked. No disconnect() is
        // called, so the entry can only come from the destructor.
        VarnHalController controller;
        QVERIFY(controller.connect(QStringLiteral("can0")));
    }
    QCOMPARE(m_hal.log(QStringLiteral("disconnect")), QStringList {"disconnect session1"});
    // A controller used only for init never connects or disconnects.
    {
        VarnHalController controller;
        QVERIFY(controller.init(nullptr));
    }
    QCOMPARE(m_hal.log(QStringLiteral("connect")).size(), 1);
    QCOMPARE(m_hal.log(QStringLiteral("disconnect")).size(), 1);
}

// The type picks the scheme and the address is appended unchanged. That is why a device path
// beginning with a slash yields three slashes in a row.
void TestHalController::scpiConnectStringAndStatus_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("connectString");
    QTest::newRow("serial SCPI") << 5 << "ttyUSB0"
                                 << "varn-scpi://ttyUSB0";
    QTest::newRow("legacy") << 6 << "/dev/ttyS1"
                            << "varn-krx:///dev/ttyS1";
    QTest::newRow("Ethernet") << 7 << "10.0.0.5:5025"
                              << "varn-scpi://10.0.0.5:5025";
}

void TestHalController::scpiConnectStringAndStatus()
{
    QFETCH(int, type);
    QFETCH(QString, address);
    QFETCH(QString, connectString);
    m_hal.setItem("0.Status", "00");
    VarnHalScpiController controller;
    // Set before connecting, because the connect string is made from the type.
    controller.setType(type);
    QCOMPARE(controller.type(), type);
    QCOMPARE(controller.name(), QStringLiteral("VarnHalScpiController"));
    QVERIFY(controller.connect(address));
    QCOMPARE(m_hal.log(QStringLiteral("connect")),
        QStringList {QStringLiteral("connect session1 ") + connectString});
    // Unlike the CAN controller, this one reads as connected right after connect(), with no list
    // poll in between.
    QCOMPARE(controller.statusText(), QStringLiteral("Connected to device at %1.").arg(address));
    // The address names no line, so the line is 0 and the bus status comes from "0.Status".
    QCOMPARE(controller.lineNumber(), 0);
    QCOMPARE(controller.busStatus(), QStringLiteral("<font color=\"blue\">Ok"));
}

void TestHalController::scpiStatusAfterFailureAndDisconnect()
{
    VarnHalScpiController controller;
    controller.setType(7);
    m_hal.setConnectResult(1);
    QVERIFY(!controller.connect(QStringLiteral("127.0.0.1:1")));
    QCOMPARE(controller.statusText(),
        QStringLiteral("<font color=\"red\">Can not connect to device at 127.0.0.1:1!"));
    // The scripted result holds until it is changed, so it must be put back before the next
    // connect can succeed. The status then has to name the new address, not the failed one.
    m_hal.setConnectResult(0);
    QVERIFY(controller.connect(QStringLiteral("127.0.0.1:2")));
    QCOMPARE(controller.statusText(), QStringLiteral("Connected to device at 127.0.0.1:2."));
    // A closed session never reads as connected.
    QVERIFY(controller.disconnect());
    // The comparison is case sensitive: "Not connected" passes, while a text still starting with
    // "Connected" would fail.
    QVERIFY(!controller.statusText().contains(QLatin1String("Connected")));
    QCOMPARE(controller.statusText(), QStringLiteral("Not connected to device at 127.0.0.1:2."));
}

// Creates a core application without a GUI; the controller's timers need its event loop. The moc
// output is included below because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestHalController)
#include "tst_halcontroller.moc"
