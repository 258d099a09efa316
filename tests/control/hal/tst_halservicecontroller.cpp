// VarnHalServiceController against the scriptable library built as the remote
// HAL client library: connect string, status texts and refused credentials.

#include "scriptablehal.h"
#include "varnhalservicecontroller.h"

#include <QtTest>

#include <memory>

// The tests share one library handle, while each controller is a local of its test, so it is
// destroyed before m_hal is.
class TestHalServiceController : public QObject
{
    Q_OBJECT

private slots:
    // Opens the library before a controller exists. When this check fails, Qt Test skips the test
    // functions.
    void initTestCase();
    // Qt Test calls this before each test function and before each data row, so session numbers
    // start again: all four rows of connectString() expect session1.
    void init();

    void connectString_data();
    void connectString();
    void statusFollowsState();
    void loginRefused();
    void separatorsInCredentialsAreRefused_data();
    void separatorsInCredentialsAreRefused();
    void reconnectLogsInAgain();
    void closingHandlesEventsWithoutPolling();

private:
    // Named after the library the controller itself reports from init(), libVarnHAL-service1.so,
    // so that script and controller meet in the same one.
    ScriptableHal m_hal {QStringLiteral("VarnHAL-service1")};
};

namespace {
// The remote client library handles events while it waits for the answer to
// its logout; a second is longer than the controller's first list poll waits.
void handleEventsForASecond()
{
    // Each pass gives events up to 20 ms and the loop goes on until 1000 ms are over, so a timer
    // still running in the controller would fire inside the logout.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
} // namespace

void TestHalServiceController::initTestCase()
{
    QVERIFY(m_hal.open());
}

void TestHalServiceController::init()
{
    m_hal.reset();
}

void TestHalServiceController::connectString_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("connectString");
    // The password holds a colon and a slash, which are refused in a user name but allowed here.
    // Of the separators tested, the comma alone is refused in a password.
    QTest::newRow("plain") << "192.168.7.2"
                           << "s3cr:t/pw"
                           << "hal://192.168.7.2:1454/can0,operator,s3cr:t/pw";
    // Values go in as they are, markers of the pattern included.
    QTest::newRow("percent one in host") << "h%1"
                                         << "pw"
                                         << "hal://h%1:1454/can0,operator,pw";
    // With chained arg() calls a marker brought in by one value is filled by the next, so h%2
    // would lose its %2 to a later value. The expected string keeps it whole.
    QTest::newRow("percent two in host") << "h%2"
                                         << "pw"
                                         << "hal://h%2:1454/can0,operator,pw";
    QTest::newRow("percent in password") << "host1"
                                         << "%1%3"
                                         << "hal://host1:1454/can0,operator,%1%3";
}

void TestHalServiceController::connectString()
{
    QFETCH(QString, host);
    QFETCH(QString, password);
    QFETCH(QString, connectString);
    VarnHalServiceController controller;
    QCOMPARE(controller.type(), 4);
    QCOMPARE(controller.name(), QStringLiteral("VarnHalServiceController"));
    // The defaults are checked before the setters run. reconnectLogsInAgain() relies on them too:
    // its expected strings contain can0 and user.
    QCOMPARE(controller.userName(), QStringLiteral("user"));
    QCOMPARE(controller.interfaceName(), QStringLiteral("can0"));
    QString message;
    QVERIFY(controller.init(&message));
    QVERIFY(message.contains(QLatin1String("libVarnHAL-service1.so")));
    controller.setUserName(QStringLiteral("operator"));
    controller.setPassword(password);
    QVERIFY(controller.connect(host));
    // The filter matches the start of an entry: in reconnectLogsInAgain() the same call leaves out
    // "disconnect session1".
    QCOMPARE(m_hal.log(QStringLiteral("connect")),
        QStringList {QStringLiteral("connect session1 ") + connectString});
}

void TestHalServiceController::statusFollowsState()
{
    // The script is in place before connect(), so the answers are there when the controller asks
    // for its module list and bus status.
    m_hal.setItem("0.ModuleList", "1");
    m_hal.setItem("0.Status", "04");
    VarnHalServiceController controller;
    controller.setPassword(QStringLiteral("pw"));
    QCOMPARE(controller.statusText(), QStringLiteral("Not connected to VarnHAL at ."));
    // A true result means the login was accepted, not that the controller is connected. The text
    // is compared before the event loop runs again, so it still says Connecting.
    QVERIFY(controller.connect(QStringLiteral("host1")));
    QCOMPARE(controller.statusText(), QStringLiteral("Connecting to VarnHAL at host1..."));
    // Connected is reached from the event loop, hence the waiting check. The status 04 set above
    // then appears as the bus status Stop.
    QTRY_VERIFY(controller.isConnected());
    QCOMPARE(controller.statusText(),
        QStringLiteral("Connected to VarnHAL at host1. Bus status: <font color=\"red\">Stop"));
    QVERIFY(controller.disconnect());
    QCOMPARE(controller.statusText(), QStringLiteral("Not connected to VarnHAL at host1."));
}

void TestHalServiceController::loginRefused()
{
    // With this result code connect() fails at once, and the controller supplies the words "wrong
    // password" itself.
    m_hal.setConnectResult(4);
    VarnHalServiceController controller;
    controller.setPassword(QStringLiteral("wrong"));
    QVERIFY(!controller.connect(QStringLiteral("host1")));
    // The status bar says why; this stand-in library gives no reason text of its own.
    QCOMPARE(controller.statusText(),
        QStringLiteral("<font color=\"red\">Not connected to VarnHAL at host1: wrong password"));
}

void TestHalServiceController::separatorsInCredentialsAreRefused_data()
{
    // The last column is just the reason; the test puts the common prefix with the host name in
    // front of it.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");
    QTest::newRow("comma in user") << "a,b"
                                   << "pw"
                                   << "the user name must not contain \",\".";
    QTest::newRow("slash in user") << "a/b"
                                   << "pw"
                                   << "the user name must not contain \"/\".";
    QTest::newRow("colon in user") << "a:b"
                                   << "pw"
                                   << "the user name must not contain \":\".";
    QTest::newRow("comma in password") << "user"
                                       << "p,w"
                                       << "the password must not contain \",\".";
}

void TestHalServiceController::separatorsInCredentialsAreRefused()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, text);
    VarnHalServiceController controller;
    controller.setUserName(user);
    controller.setPassword(password);
    QVERIFY(!controller.connect(QStringLiteral("host1")));
    // The refusal comes before the library is called, so nothing of the credentials leaves the
    // controller.
    QVERIFY(m_hal.log(QStringLiteral("connect")).isEmpty());
    QCOMPARE(controller.statusText(),
        QStringLiteral("<font color=\"red\">Not connected to VarnHAL at host1: ") + text);
    // Fixed credentials connect, and the refusal is gone.
    controller.setUserName(QStringLiteral("user"));
    controller.setPassword(QStringLiteral("pw"));
    QVERIFY(controller.connect(QStringLiteral("host1")));
    QCOMPARE(controller.statusText(), QStringLiteral("Connecting to VarnHAL at host1..."));
}

void TestHalServiceController::reconnectLogsInAgain()
{
    VarnHalServiceController controller;
    controller.setPassword(QStringLiteral("pw"));
    QVERIFY(controller.connect(QStringLiteral("host1")));
    QVERIFY(controller.disconnect());
    // Set between two sessions of the same controller, the new password must appear in the second
    // login, next to the unchanged user name.
    controller.setPassword(QStringLiteral("new"));
    QVERIFY(controller.connect(QStringLiteral("host1")));
    QCOMPARE(m_hal.log(QStringLiteral("connect")),
        (QStringList {"connect session1 hal://host1:1454/can0,user,pw",
            "connect session2 hal://host1:1454/can0,user,new"}));
    // The second session is still open here and ends with the controller, after this check.
    QCOMPARE(m_hal.log(QStringLiteral("disconnect")), QStringList {"disconnect session1"});
}

// Closing the session must not run the list poll inside it, and a controller
// being destroyed sends nothing to its receivers (the window is going too).
void TestHalServiceController::closingHandlesEventsWithoutPolling()
{
    // With a module in the list, a poll during the logout would have something to report, so a
    // count of zero changes means something.
    m_hal.setItem("0.ModuleList", "1");
    m_hal.setDisconnectHook(&handleEventsForASecond);
    // The session is closed in both ways, by disconnect() and by the destructor.
    for (const bool destroy : {false, true}) {
        auto controller = std::make_unique<VarnHalServiceController>();
        controller->setPassword(QStringLiteral("pw"));
        int changes = 0;
        // Declared after the controller and the counter, so it goes first and ends the connection
        // before the counter the lambda refers to is gone.
        QObject receiver;
        connect(controller.get(), &BaseController::configurationChanged, &receiver,
            [&changes] { ++changes; });
        QVERIFY(controller->connect(QStringLiteral("host1")));
        // Drops what connect() logged, so that a "get " entry found below can come from the
        // closing alone.
        m_hal.clearLog();
        if (destroy)
            controller.reset();
        else
            QVERIFY(controller->disconnect());
        QCOMPARE(changes, 0);
        QCOMPARE(m_hal.log(QStringLiteral("get ")), QStringList());
    }
    m_hal.setDisconnectHook(nullptr);
}

// A QCoreApplication is enough here: the controller needs an event loop for its polling but no
// widgets.
QTEST_GUILESS_MAIN(TestHalServiceController)
#include "tst_halservicecontroller.moc"
