// The two OPC crate kinds through the controller against varn-opc-sim.
#include "opc_sim_process.h"
#include "opccontroller.h"
#include "opccrate.h"

#include <QtTest>

#include <climits>
#include <memory>

// Checks how a crate object picks one of two kinds and how each kind turns server items into
// values and writes. One simulator and one connected controller serve the whole class, and the
// tests put item values into the simulator, build a short-lived crate on the controller and read
// it. Values put by one test stay for the following ones, so a test sets the items it depends on.
// The log of writes is emptied before each test function and each data row, so the comparisons see
// that run's writes alone.
class TestOpcCrate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void kindByDeviceClass_data();
    void kindByDeviceClass();
    void q7kStatusAndTexts_data();
    void q7kStatusAndTexts();
    void q7kClearWritesStatusFirst();
    void familyReadsNumberedItems();
    void familyFanStages_data();
    void familyFanStages();
    void identityAndPower();

private:
    // The order matters: members are destroyed in reverse, so the controller goes while the server
    // is still there.
    OpcSimProcess m_sim;
    std::unique_ptr<OpcController> m_controller;
};

void TestOpcCrate::initTestCase()
{
    // Each crate is given as name and device class, and the names repeat the class to keep the
    // tests readable. If this setup fails, QtTest runs none of the tests.
    QVERIFY2(m_sim.start({"--crate", "C.crate45,45", "--crate", "C.crate46,46", "--crate",
                 "C.crate47,47", "--crate", "C.crate0,0"}),
        qPrintable(m_sim.errorString()));
    m_controller = std::make_unique<OpcController>(500);
    QVERIFY(m_controller->connect(QString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_controller->isConnected(), 10000);
    QCOMPARE(m_controller->moduleList().size(), 4);
}

void TestOpcCrate::init()
{
    QVERIFY(m_sim.clearLog());
}

void TestOpcCrate::kindByDeviceClass_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("family");
    QTest::newRow("46") << QStringLiteral("C.crate46") << true;
    // A trailing full stop is dropped before the address is used, so C.crate46. still reads class
    // 46 and reports C.crate46 as its address.
    QTest::newRow("46 with full stop") << QStringLiteral("C.crate46.") << true;
    QTest::newRow("45") << QStringLiteral("C.crate45") << false;
    QTest::newRow("47") << QStringLiteral("C.crate47") << false;
    QTest::newRow("0") << QStringLiteral("C.crate0") << false;
    // The simulator has no C.crate9, so no class can be read, and the crate falls back to the Q7K
    // kind.
    QTest::newRow("unreadable") << QStringLiteral("C.crate9") << false;
}

void TestOpcCrate::kindByDeviceClass()
{
    QFETCH(QString, address);
    QFETCH(bool, family);
    OpcCrate crate(m_controller.get(), address);
    // The two casts together demand exactly one matching kind, so a null kind() fails as well.
    QCOMPARE(dynamic_cast<OpcCrate7QM *>(crate.kind()) != nullptr, family);
    QCOMPARE(dynamic_cast<OpcCrateQ7K *>(crate.kind()) != nullptr, !family);
    QCOMPARE(crate.address(), address.endsWith('.') ? address.chopped(1) : address);
}

void TestOpcCrate::q7kStatusAndTexts_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("acLine");
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("text");
    // The word is the Status item plus 256 when the AC line item is 0. So 129 is 128 + 1,
    // overtemperature and battery low, and 32 with a failed line gives 32 + 256 = 288. Texts
    // follow in ascending bit order, one per line, and a bit without a text adds nothing.
    QTest::newRow("battery low, overtemperature")
        << QByteArray("129") << QByteArray("1") << 129
        << QStringLiteral("Battery Voltage is low\nOvertemperature");
    QTest::newRow("AC line fail alone") << QByteArray("0") << QByteArray("0") << 256
                                        << QStringLiteral("AC Line power fail detected");
    QTest::newRow("bit 6 has no text") << QByteArray("64") << QByteArray("1") << 64 << QString();
    QTest::newRow("24 V high and AC fail")
        << QByteArray("32") << QByteArray("0") << 288
        << QStringLiteral("Supply +24 V Backplane is high\nAC Line power fail detected");
}

void TestOpcCrate::q7kStatusAndTexts()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, acLine);
    QFETCH(int, word);
    QFETCH(QString, text);
    QVERIFY(m_sim.put("C.crate45.Status", status));
    QVERIFY(m_sim.put("C.crate45.StatusACLinePower", acLine));
    OpcCrate crate(m_controller.get(), QStringLiteral("C.crate45"));
    QCOMPARE(crate.status(), word);
    QCOMPARE(crate.statusText(), text);
    QCOMPARE(crate.acLinePowerStatus(), acLine == "1");
    // This kind is expected to report 0 for both in every row, whatever the status word holds.
    QCOMPARE(crate.eventStatus(), 0);
    QCOMPARE(crate.fanSpeed(), 0.0f);
}

void TestOpcCrate::q7kClearWritesStatusFirst()
{
    OpcCrate crate(m_controller.get(), QStringLiteral("C.crate45"));
    crate.clear();
    // Comparing lists also fixes the order of the two writes, and shows that building the crate
    // writes nothing.
    QCOMPARE(m_sim.setLog(),
        (QList<QByteArray> {"y C.crate45.Status 255", "b C.crate45.StatusACLinePower 1"}));
    OpcCrate family(m_controller.get(), QStringLiteral("C.crate46"));
    // Drops the two writes of the first crate, so that the family kind is seen to clear with one
    // single write.
    QVERIFY(m_sim.clearLog());
    family.clear();
    QCOMPARE(m_sim.setLog(), QList<QByteArray> {"b C.crate46.doClear 1"});
}

void TestOpcCrate::familyReadsNumberedItems()
{
    QVERIFY(m_sim.put("C.crate46.Supply8", "3.25"));
    QVERIFY(m_sim.put("C.crate46.Supply0", "24.5"));
    QVERIFY(m_sim.put("C.crate46.Supply2", "5.5"));
    QVERIFY(m_sim.put("C.crate46.Temperature1", "41"));
    // 4294967295 has all 32 bits set and comes back as -1 in an int. Even so, this kind gives no
    // status text, no AC line flag and no alarm flag.
    QVERIFY(m_sim.put("C.crate46.Status", "4294967295"));
    OpcCrate crate(m_controller.get(), QStringLiteral("C.crate46"));
    QCOMPARE(crate.battery(), 3.25f);
    QCOMPARE(crate.supplyP24(), 24.5f);
    QCOMPARE(crate.supplyP5(), 5.5f);
    QCOMPARE(crate.temperaturePowerSupply(), 41.0f);
    // Not put by this test: 30 is the simulator's own value.
    QCOMPARE(crate.temperatureBackplane(), 30.0f);
    QCOMPARE(crate.status(), -1);
    QCOMPARE(crate.statusText(), QString());
    QVERIFY(!crate.acLinePowerStatus());
    QVERIFY(!crate.alarmFlag());
}

void TestOpcCrate::familyFanStages_data()
{
    QTest::addColumn<QByteArray>("speed");
    QTest::addColumn<int>("stage");
    // Fractions are cut towards zero, so 1234.9 gives 1234 and -7.9 gives -7, not -8. Converting
    // NaN or 1e12 straight to int is undefined in C++, hence the fixed results 0 and INT_MAX.
    QTest::newRow("truncated") << QByteArray("1234.9") << 1234;
    QTest::newRow("not a number") << QByteArray("nan") << 0;
    QTest::newRow("too large") << QByteArray("1e12") << INT_MAX;
    QTest::newRow("negative") << QByteArray("-7.9") << -7;
}

void TestOpcCrate::familyFanStages()
{
    QFETCH(QByteArray, speed);
    QFETCH(int, stage);
    QVERIFY(m_sim.put("C.crate46.FanSpeed", speed));
    OpcCrate crate(m_controller.get(), QStringLiteral("C.crate46"));
    // Both stages come from the same FanSpeed item.
    QCOMPARE(crate.fanStageBackplane(), stage);
    QCOMPARE(crate.fanStagePowerSupply(), stage);
}

void TestOpcCrate::identityAndPower()
{
    QVERIFY(m_sim.put("C.crate47.DeviceID", "not a number"));
    OpcCrate q7k(m_controller.get(), QStringLiteral("C.crate47"));
    OpcCrate family(m_controller.get(), QStringLiteral("C.crate46"));
    // A device number that is not numeric reads as 0.
    QCOMPARE(q7k.serialNumber(), 0);
    QCOMPARE(family.serialNumber(), 7002);
    QCOMPARE(family.firmwareRelease(), QStringLiteral("2.07"));
    QCOMPARE(q7k.bitRate(), 250);
    QVERIFY(q7k.alive());
    q7k.setPowerOn(false);
    family.setPowerOn(true);
    // Both kinds switch power through the same On item. The put() above leaves no entry here, as
    // the log holds the client's writes.
    QCOMPARE(m_sim.setLog(), (QList<QByteArray> {"b C.crate47.On 0", "b C.crate46.On 1"}));
    QVERIFY(!q7k.powerOn());
}

QTEST_GUILESS_MAIN(TestOpcCrate)
#include "tst_opccrate.moc"
