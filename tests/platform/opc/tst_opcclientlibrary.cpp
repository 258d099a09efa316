// The stand-in OPC client library through its C interface, loaded by name,
// against varn-opc-sim: success flags, library-owned texts, units and the
// initialisation's results when the server is missing, slow or refusing.
#include "opc_sim_process.h"
#include "varn_opc_client.h"

#include <QLibrary>
#include <QTcpServer>
#include <QtTest>

namespace {
// Runs the OPC client library against a simulated server process and checks what its C functions
// return. The functions are looked up by name once, before the first test, and put into a table of
// pointers that the tests call through. Each later test starts its own simulator, sets the host
// name and then initialises, in that order, because the initialisation takes only an interval. The
// library is loaded once for the whole run, so the tests follow one another in the same loaded
// copy.
struct Api
{
    // decltype does not evaluate the address, so the test needs no link-time reference to the
    // library, yet each pointer keeps the exact signature from the header.
    decltype(&opc_setHostName) setHostName = nullptr;
    decltype(&opc_init) init = nullptr;
    decltype(&opc_quit) quit = nullptr;
    decltype(&opc_getBool) getBool = nullptr;
    decltype(&opc_getByte) getByte = nullptr;
    decltype(&opc_getUnsignedShort) getUnsignedShort = nullptr;
    decltype(&opc_getUnsignedLong) getUnsignedLong = nullptr;
    decltype(&opc_getFloat) getFloat = nullptr;
    decltype(&opc_getString) getString = nullptr;
    decltype(&opc_getModuleList) getModuleList = nullptr;
    decltype(&opc_getChannelList) getChannelList = nullptr;
    decltype(&opc_setBool) setBool = nullptr;
    decltype(&opc_setByte) setByte = nullptr;
    decltype(&opc_setUnsignedShort) setUnsignedShort = nullptr;
    decltype(&opc_setUnsignedLong) setUnsignedLong = nullptr;
    decltype(&opc_setFloat) setFloat = nullptr;
    decltype(&opc_setString) setString = nullptr;
    decltype(&opc_getVersionString) getVersionString = nullptr;
};

// A loopback port that nothing listens on.
int unusedPort()
{
    // Port 0 lets the system pick a free port. The listener closes when the function returns, so
    // the number is best used at once, before another program takes the port.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}
} // namespace

class TestOpcClientLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initResults_data();
    void initResults();
    void typedReadsSetTheirSuccessFlag();
    void textsAreLibraryOwnedAndNullOnFailure();
    void setsReachTheServerInOrder();
    void serverGoneFailsEveryLaterCall();

private:
    // Returns false both when the simulator does not start and when the initialisation gives
    // anything but OPC_INIT_OK.
    bool connectTo(OpcSimProcess &sim, const char *host = "localhost");

    QLibrary m_library {QStringLiteral("VarnOpcClientLibrary")};
    Api m_api;
};

// QtTest runs this first and skips the tests if it fails, so no test calls through a null pointer
// of the table.
void TestOpcClientLibrary::initTestCase()
{
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
// RESOLVE(init, opc_init) looks up "opc_init", casts it to the type of m_api.init and names it in
// the failure text. QVERIFY2 returns from the enclosing function, so the macro belongs directly in
// a void test function.
#define RESOLVE(field, name)                                                                       \
    m_api.field = reinterpret_cast<decltype(m_api.field)>(m_library.resolve(#name));               \
    QVERIFY2(m_api.field, #name);
    RESOLVE(setHostName, opc_setHostName)
    RESOLVE(init, opc_init)
    RESOLVE(quit, opc_quit)
    RESOLVE(getBool, opc_getBool)
    RESOLVE(getByte, opc_getByte)
    RESOLVE(getUnsignedShort, opc_getUnsignedShort)
    RESOLVE(getUnsignedLong, opc_getUnsignedLong)
    RESOLVE(getFloat, opc_getFloat)
    RESOLVE(getString, opc_getString)
    RESOLVE(getModuleList, opc_getModuleList)
    RESOLVE(getChannelList, opc_getChannelList)
    RESOLVE(setBool, opc_setBool)
    RESOLVE(setByte, opc_setByte)
    RESOLVE(setUnsignedShort, opc_setUnsignedShort)
    RESOLVE(setUnsignedLong, opc_setUnsignedLong)
    RESOLVE(setFloat, opc_setFloat)
    RESOLVE(setString, opc_setString)
    RESOLVE(getVersionString, opc_getVersionString)
#undef RESOLVE
    QVERIFY(m_api.getVersionString() != nullptr);
}

bool TestOpcClientLibrary::connectTo(OpcSimProcess &sim, const char *host)
{
    if (!sim.start())
        return false;
    m_api.setHostName(host);
    // The interval of 100 lies above 50, the lowest value that the initResults rows expect to be
    // accepted.
    return m_api.init(100) == OPC_INIT_OK;
}

void TestOpcClientLibrary::initResults_data()
{
    // Each row streams its values in the order of these columns. The int() casts keep the result
    // codes at the column's type, which QtTest checks when a value is added.
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("noServer");
    QTest::addColumn<int>("result");
    QTest::newRow("local server") << QStringList() << QByteArray("localhost") << 50 << false
                                  << int(OPC_INIT_OK);
    QTest::newRow("remote address")
        << QStringList() << QByteArray("127.0.0.1") << 500 << false << int(OPC_INIT_OK);
    QTest::newRow("empty host is localhost")
        << QStringList() << QByteArray("") << 500 << false << int(OPC_INIT_OK);
    // One below the 50 of the first row, so the two rows together pin the lower limit of the
    // interval.
    QTest::newRow("interval below 50")
        << QStringList() << QByteArray("localhost") << 49 << false << int(OPC_INIT_BAD_SETTINGS);
    QTest::newRow("server refuses") << QStringList {"--init-fail"} << QByteArray("localhost") << 500
                                    << false << int(OPC_INIT_REFUSED);
    // The delay of 20000 is far above the 1000 that initResults passes when it starts the
    // simulator.
    QTest::newRow("server too slow")
        << QStringList {"--init-delay", "20000"} << QByteArray("localhost") << 500 << false
        << int(OPC_INIT_TIMEOUT);
    QTest::newRow("no server") << QStringList() << QByteArray("127.0.0.1") << 500 << true
                               << int(OPC_INIT_NO_SERVER);
    // The .invalid top-level domain is reserved and never resolves, so the row does not depend on
    // the network it runs in.
    QTest::newRow("unknown host") << QStringList() << QByteArray("no-such-host.invalid") << 500
                                  << false << int(OPC_INIT_HOST_UNKNOWN);
}

void TestOpcClientLibrary::initResults()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QByteArray, host);
    QFETCH(int, interval);
    QFETCH(bool, noServer);
    QFETCH(int, result);

    OpcSimProcess sim;
    QVERIFY2(sim.start(simArgs, 1000), qPrintable(sim.errorString()));
    // The simulator is running in this row too; pointing the client at an unused port is what
    // makes the server missing. It has to happen before init.
    if (noServer)
        OpcSimProcess::configureClient(unusedPort(), 1000);
    m_api.setHostName(host.constData());
    QCOMPARE(m_api.init(interval), result);
    // The flag starts non-zero so that a failing row notices if the call leaves it untouched: 0xAA
    // would then count as success.
    unsigned char ok = 0xAA;
    m_api.getModuleList(&ok);
    QCOMPARE(ok != 0, result == OPC_INIT_OK);
    // Reached after a failed initialisation as well, so quit has to work without a connection.
    m_api.quit();
}

void TestOpcClientLibrary::typedReadsSetTheirSuccessFlag()
{
    OpcSimProcess sim;
    QVERIFY2(connectTo(sim), qPrintable(sim.errorString()));
    // Both values go straight into the simulator. 123.25 has an exact float form, and 4294967295
    // is the largest 32-bit unsigned number, so a detour through a signed type would show.
    QVERIFY(sim.put("Line0.Module01.ch02.VSet", "123.25"));
    QVERIFY(sim.put("Line0.Module01.FactoryMode", "4294967295"));
    unsigned char ok = 0;

    QCOMPARE(m_api.getBool("Line0.Module00.Alive", &ok), true);
    QCOMPARE(ok, 1);
    QCOMPARE(m_api.getByte("Line0.Module00.DeviceClass", &ok), uint8_t(20));
    QCOMPARE(ok, 1);
    QCOMPARE(m_api.getUnsignedShort("Line0.LogLevel", &ok), uint16_t(2));
    QCOMPARE(ok, 1);
    QCOMPARE(m_api.getUnsignedLong("Line0.Module01.FactoryMode", &ok), 4294967295u);
    QCOMPARE(ok, 1);
    QCOMPARE(m_api.getFloat("Line0.Module01.ch02.VSet", &ok), 123.25f);
    QCOMPARE(ok, 1);

    // Unknown items, items of another type and a null name all fail.
    QCOMPARE(m_api.getFloat("Line0.Module01.ch09.VSet", &ok), 0.0f);
    QCOMPARE(ok, 0);
    ok = 1;
    // The same item was read as a byte with value 20 above. Reading it as an unsigned short fails:
    // the value is not widened to the type asked for.
    m_api.getUnsignedShort("Line0.Module00.DeviceClass", &ok);
    QCOMPARE(ok, 0);
    ok = 1;
    m_api.getBool(nullptr, &ok);
    QCOMPARE(ok, 0);
    // The flag is optional.
    QCOMPARE(m_api.getBool("Line0.Module00.Alive", nullptr), true);
}

void TestOpcClientLibrary::textsAreLibraryOwnedAndNullOnFailure()
{
    OpcSimProcess sim;
    QVERIFY2(connectTo(sim), qPrintable(sim.errorString()));
    unsigned char ok = 0;
    // QByteArray copies the library's text. The expected literal is split after \xb5 because a
    // following A would be read as another hex digit of the escape.
    QCOMPARE(QByteArray(m_api.getString("Line0.Module00.ch00.NominalI#100", &ok)),
        QByteArray("\xb5"
                   "A"));
    QCOMPARE(ok, 1);
    QCOMPARE(QByteArray(m_api.getString("Line0.Module00.ch03.VMeas#100", &ok)), QByteArray("kV"));
    QCOMPARE(QByteArray(m_api.getString("Status.CAN", &ok)), QByteArray("OK"));
    // The bare pointer is compared here, since wrapping it in a QByteArray would make null look
    // like an empty text.
    QCOMPARE(m_api.getString("Line0.Module00.NoSuchItem", &ok), nullptr);
    QCOMPARE(ok, 0);
    QCOMPARE(QByteArray(m_api.getModuleList(&ok)),
        QByteArray("Line0.Module00;Line0.Module01;Line0.crate0;Line0.crate1"));
    const QByteArray channels(m_api.getChannelList(&ok));
    // Twelve names have eleven separators between them, hence the added 1.
    QCOMPARE(channels.count(';') + 1, 12);
    QVERIFY(channels.startsWith("Line0.Module00.ch00;Line0.Module00.ch01;"));
}

void TestOpcClientLibrary::setsReachTheServerInOrder()
{
    OpcSimProcess sim;
    QVERIFY2(connectTo(sim), qPrintable(sim.errorString()));
    m_api.setFloat("Line0.Module00.ch00.VSet", 2.0f);
    m_api.setBool("Line0.Module00.ch00.On", true);
    m_api.setByte("Line0.Module00.GroupNumber", 255);
    m_api.setUnsignedShort("Line0.Module00.EventMask", 65535);
    m_api.setUnsignedLong("Line0.Module00.GroupVariable", 4294967295u);
    m_api.setString("Line0.Module00.CAN_WRITE", "1406 \xb5");
    // The client passes an unknown item on; the server is the one to refuse it, as the last log
    // entry shows.
    m_api.setBool("Line0.Module00.NoSuchItem", true);
    // An entry holds a type letter, the item and the value, with "refused" added on failure. The
    // largest values of the three unsigned types arrive uncut.
    QCOMPARE(sim.setLog(),
        (QList<QByteArray> {"f Line0.Module00.ch00.VSet 2", "b Line0.Module00.ch00.On 1",
            "y Line0.Module00.GroupNumber 255", "w Line0.Module00.EventMask 65535",
            "l Line0.Module00.GroupVariable 4294967295", "s Line0.Module00.CAN_WRITE 1406 \xb5",
            "b Line0.Module00.NoSuchItem 1 refused"}));
    QCOMPARE(sim.value("Line0.Module00.ch00.VSet"), QByteArray("2"));
}

void TestOpcClientLibrary::serverGoneFailsEveryLaterCall()
{
    OpcSimProcess sim;
    QVERIFY2(connectTo(sim), qPrintable(sim.errorString()));
    unsigned char ok = 0;
    // A read that works first shows that the failures below come from the lost server.
    QVERIFY(m_api.getBool("Line0.Module00.Alive", &ok));
    sim.kill();
    QCOMPARE(m_api.getBool("Line0.Module00.Alive", &ok), false);
    QCOMPARE(ok, 0);
    QCOMPARE(m_api.getString("Status.CAN", &ok), nullptr);
    QCOMPARE(ok, 0);
    // With the server gone, the setter and quit only have to return.
    m_api.setBool("Line0.Module00.ch00.On", false);
    m_api.quit();
}

QTEST_GUILESS_MAIN(TestOpcClientLibrary)
#include "tst_opcclientlibrary.moc"
