// OpcController through the stand-in OPC client library against varn-opc-sim:
// the initialisation on the worker thread, the lists, the status texts and the
// faults of a missing, slow or refusing server.
#include "opc_sim_process.h"
#include "opccontroller.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <memory>

// Runs the controller against a simulated OPC server and checks what its callers see before,
// during and after a connection. connect() returns while a worker thread is still initialising the
// library, so the tests let the event loop turn in a QTRY macro until the state changes. QtTest
// calls each _data slot first and then runs the slot of the same name once per row. Tests that
// need a server start their own, declared ahead of the controller so that the controller is
// destroyed while the process object still exists.
class TestOpcController : public QObject
{
    Q_OBJECT

private slots:
    void updateIntervalIsAtLeast50_data();
    void updateIntervalIsAtLeast50();
    void splitListDropsEmptyParts_data();
    void splitListDropsEmptyParts();
    void connectsOnWorkerThread_data();
    void connectsOnWorkerThread();
    void guiThreadStaysResponsiveWhileConnecting();
    void failedConnectionSaysWhy_data();
    void failedConnectionSaysWhy();
    void destructorWaitsForRunningInitialisation();
    void busStatusColours();
    void liveInsertionModeItem();
    void secondConnectWhileConnectingIsRefused();
};

void TestOpcController::updateIntervalIsAtLeast50_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("used");
    // The rows 49 and 50 sit on either side of the lower bound: 49 is raised to 50, while 50 and
    // above pass unchanged. Zero and negative intervals are raised the same way.
    QTest::newRow("0") << 0 << 50;
    QTest::newRow("negative") << -10 << 50;
    QTest::newRow("49") << 49 << 50;
    QTest::newRow("50") << 50 << 50;
    QTest::newRow("500") << 500 << 500;
}

void TestOpcController::updateIntervalIsAtLeast50()
{
    QFETCH(int, interval);
    QFETCH(int, used);
    OpcController controller(interval);
    QCOMPARE(controller.updateInterval(), used);
    QCOMPARE(controller.type(), 1);
    QCOMPARE(controller.name(), QStringLiteral("OpcController"));
    QCOMPARE(controller.connectionState(), int(OpcController::NotConnected));
}

void TestOpcController::splitListDropsEmptyParts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("separator only") << QStringLiteral(";") << QStringList();
    QTest::newRow("trailing") << QStringLiteral("a.b;") << QStringList {"a.b"};
    // An empty part between two separators vanishes like one at the end, so a;;b gives two
    // entries, not three.
    QTest::newRow("doubled") << QStringLiteral("a;;b") << QStringList {"a", "b"};
    // Entries that differ in case alone are distinct, so both stay, in their order.
    QTest::newRow("case kept") << QStringLiteral("L0.Crate;L0.crate")
                               << QStringList {"L0.Crate", "L0.crate"};
}

void TestOpcController::splitListDropsEmptyParts()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QCOMPARE(OpcController::splitList(text), entries);
}

void TestOpcController::connectsOnWorkerThread_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    // An empty address means the local machine and is shown as localhost in the status texts.
    QTest::newRow("local server") << QString() << QStringLiteral("localhost");
    QTest::newRow("remote address") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
}

void TestOpcController::connectsOnWorkerThread()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    OpcSimProcess sim;
    QVERIFY2(sim.start({"--module", "L0.M0,2,V,mA", "--crate", "L0.crate7,46"}),
        qPrintable(sim.errorString()));

    OpcController controller(500);
    QString message;
    QVERIFY(controller.init(&message));
    QCOMPARE(message, QStringLiteral("Using Varn OPC Client library version 1.0.0 stand-in."));
    QVERIFY(controller.connect(address));
    // The event loop has not turned since connect() returned, so this catches a connect() that
    // waits for the initialisation to finish.
    QCOMPARE(controller.connectionState(), int(OpcController::Connecting));
    QCOMPARE(controller.statusText(),
        QStringLiteral("<font color=\"blue\">Connecting to Varn OPC Server at %1...").arg(shown));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isConnected(), 10000);

    // The crate is listed among the modules, after L0.M0. Its two channels, ch00 and ch01, are the
    // whole channel list, as the crate adds none.
    QCOMPARE(controller.moduleList(), (QStringList {"L0.M0", "L0.crate7"}));
    QCOMPARE(controller.channelList(), (QStringList {"L0.M0.ch00", "L0.M0.ch01"}));
    // crateList() and address() are expected to stay empty on a connected controller, even in the
    // row that connects to 127.0.0.1. The address in use appears in the status text instead.
    QCOMPARE(controller.crateList(), QStringList());
    QCOMPARE(controller.address(), QString());
    QCOMPARE(controller.statusText(),
        QStringLiteral("Connected to Varn OPC Server at %1. Bus status: "
                       "<font color=\"blue\">OK.")
            .arg(shown));
}

// If connect() held up this thread, the ticker would start after the connecting phase, the count
// would stay at 0 and the first wait would fail. Five ticks at 10 ms need roughly 50 ms of a
// running event loop.
void TestOpcController::guiThreadStaysResponsiveWhileConnecting()
{
    OpcSimProcess sim;
    QVERIFY2(sim.start({"--init-delay", "1500"}, 5000), qPrintable(sim.errorString()));
    OpcController controller(500);
    QVERIFY(controller.connect(QString()));

    // Timer events keep arriving on this thread while the library initialises.
    int ticksWhileConnecting = 0;
    QTimer ticker;
    // The lambda refers to locals by reference. The ticker is declared after them and so destroyed
    // before them, which means no tick can reach a dead counter or controller.
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (controller.connectionState() == OpcController::Connecting)
            ++ticksWhileConnecting;
    });
    ticker.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(ticksWhileConnecting >= 5, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(controller.isConnected(), 10000);
    // Started without --module or --crate, the simulator offers four entries.
    QCOMPARE(controller.moduleList().size(), 4);
}

void TestOpcController::failedConnectionSaysWhy_data()
{
    QTest::addColumn<QStringList>("serverArguments"); // empty: no server at all
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port"); // 0: the server's
    QTest::addColumn<QString>("why");
    QTest::newRow("nothing listens")
        << QStringList() << QStringLiteral("127.0.0.1") << 0
        << QStringLiteral("nothing at 127.0.0.1 accepts the connection (refused or unreachable).");
    QTest::newRow("no such host") << QStringList() << QStringLiteral("no-such-host.invalid") << 0
                                  << QStringLiteral(
                                         "the host name no-such-host.invalid does not resolve.");
    QTest::newRow("no answer in time") << QStringList {"--init-delay", "60000"} << QString() << 0
                                       << QStringLiteral("localhost did not answer in time.");
    QTest::newRow("initialisation refused")
        << QStringList {"--init-fail"} << QString() << 0
        << QStringLiteral("the server refused the initialisation.");
    // 70000 lies above 65535, the highest TCP port, so the setting itself is rejected although a
    // server is running.
    QTest::newRow("unusable port setting")
        << QStringList {"--module", "L0.M0,1,V,A"} << QString() << 70000
        << QStringLiteral("the OPC client library's server port or time-out setting is unusable.");
}

// A connection that fails stays failed, and the status says in words what was tried and why
// it failed, as the library reported it.
void TestOpcController::failedConnectionSaysWhy()
{
    QFETCH(QStringList, serverArguments);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, why);
    OpcSimProcess sim;
    QVERIFY2(sim.start(serverArguments, 1000), qPrintable(sim.errorString()));
    // The rows without arguments still start a server and then kill it, so the client is left with
    // a port on which nothing answers.
    if (serverArguments.isEmpty())
        sim.kill();
    // The override has to come after start(), as the port is otherwise the server's own, and
    // before connect(), which uses the setting.
    if (port != 0)
        OpcSimProcess::configureClient(port, 1000);

    OpcController controller(500);
    QVERIFY(controller.connect(address));
    // NotConnected is also the state of a new controller. The wait is meaningful because connect()
    // has already moved the state to Connecting when it returns.
    QTRY_COMPARE_WITH_TIMEOUT(
        controller.connectionState(), int(OpcController::NotConnected), 20000);
    QVERIFY(!controller.isConnected());
    QVERIFY(controller.moduleList().isEmpty());
    const QString shown = address.isEmpty() ? QStringLiteral("localhost") : address;
    // The status is markup, so the reason is expected in escaped form. Both values go into one
    // arg() call, which fills the two places in a single pass and leaves a percent sign inside a
    // value alone.
    QCOMPARE(controller.statusText(),
        QStringLiteral("<font color=\"red\">Not connected to Varn OPC Server at %1. "
                       "Connecting failed: %2")
            .arg(shown, why.toHtmlEscaped()));
}

void TestOpcController::destructorWaitsForRunningInitialisation()
{
    OpcSimProcess sim;
    QVERIFY2(sim.start({"--init-delay", "60000"}, 1000), qPrintable(sim.errorString()));
    // Held by pointer so that the test can destroy the controller at a chosen moment, in the
    // middle of the initialisation.
    auto controller = std::make_unique<OpcController>(500);
    QVERIFY(controller->connect(QString()));
    QCOMPARE(controller->connectionState(), int(OpcController::Connecting));
    // Ends within the library's own time-out; the result reaches no one.
    controller.reset();
    // Delivers what is still queued for this thread, so a late result aimed at the destroyed
    // controller would show up here.
    QCoreApplication::processEvents();

    // The library is usable for the next controller.
    QVERIFY(sim.command("fault init-delay 0"));
    OpcController next(500);
    QVERIFY(next.connect(QString()));
    QTRY_VERIFY_WITH_TIMEOUT(next.isConnected(), 10000);
    QCOMPARE(next.moduleList().size(), 4);
}

void TestOpcController::busStatusColours()
{
    OpcSimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    OpcController controller(500);
    QVERIFY(controller.connect(QString()));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isConnected(), 10000);

    QCOMPARE(controller.busStatus(), QStringLiteral("<font color=\"blue\">OK"));
    // The comparison is exact: OK is blue, while the same word in lower case is red. The new value
    // is expected as soon as put() returns, with no wait for an update interval.
    QVERIFY(sim.put("Status.CAN", "ok"));
    QCOMPARE(controller.busStatus(), QStringLiteral("<font color=\"red\">ok"));
    QVERIFY(sim.put("Status.CAN", "Bus off"));
    QCOMPARE(controller.busStatus(), QStringLiteral("<font color=\"red\">Bus off"));
    // A server that went away is said so, not shown as an empty status.
    sim.kill();
    QCOMPARE(
        controller.busStatus(), QStringLiteral("<font color=\"red\">no answer from the server"));
}

void TestOpcController::liveInsertionModeItem()
{
    OpcSimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    OpcController controller(500);
    QVERIFY(controller.connect(QString()));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isConnected(), 10000);
    QVERIFY(!controller.liveInsertionMode());
    controller.setLiveInsertionMode(true);
    QVERIFY(controller.liveInsertionMode());
    // A single entry in the log shows that neither connecting nor the two reads of the mode wrote
    // anything to the server.
    QCOMPARE(sim.setLog(), QList<QByteArray> {"b Status.LiveInsertionMode 1"});
}

void TestOpcController::secondConnectWhileConnectingIsRefused()
{
    OpcSimProcess sim;
    // The delay keeps the first attempt pending while the second connect() is made.
    QVERIFY2(sim.start({"--init-delay", "500"}), qPrintable(sim.errorString()));
    OpcController controller(500);
    QVERIFY(controller.connect(QString()));
    QVERIFY(!controller.connect(QStringLiteral("127.0.0.1")));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isConnected(), 10000);
    // The refused call must leave the first attempt untouched: it still completes, and the address
    // remains localhost rather than 127.0.0.1.
    QCOMPARE(controller.serverAddress(), QStringLiteral("localhost"));
}

// The tests need an event loop for timers and queued results but no windows, so a QCoreApplication
// is enough.
QTEST_GUILESS_MAIN(TestOpcController)
#include "tst_opccontroller.moc"
