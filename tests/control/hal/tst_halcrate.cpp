// VarnHalCrate against the scriptable HAL library.

#include "scriptablehal.h"
#include "varnhalcontroller.h"
#include "varnhalcrate.h"

#include <QtTest>

#include <climits>

// Crates are built on one controller that is bound to the library but not connected: reading and
// writing items needs the binding, not a session. Each test scripts items under the crate's
// address and compares the converted values, or the exact list of library calls.
class TestHalCrate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void addressAndItemNames_data();
    void addressAndItemNames();
    void statusWordsAreUnsigned_data();
    void statusWordsAreUnsigned();
    void values();
    void fanStage_data();
    void fanStage();
    void writes();

private:
    ScriptableHal m_hal;
    // Declared after the library helper and so destroyed before it, which keeps the helper alive
    // for as long as the controller exists.
    VarnHalController m_controller;
};

void TestHalCrate::initTestCase()
{
    QVERIFY(m_hal.open());
    QVERIFY(m_controller.init(nullptr));
}

void TestHalCrate::init()
{
    m_hal.reset();
}

void TestHalCrate::addressAndItemNames_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("plain") << "0.1000";
    QTest::newRow("trailing full stop") << "0.1000.";
}

// Both spellings must end as "0.1000"; a stop that was kept would give the item name
// "0.1000..Status". The log with a single entry also shows that building a crate reads nothing and
// that status() reads once.
void TestHalCrate::addressAndItemNames()
{
    QFETCH(QString, address);
    m_hal.setItem("0.1000.Status", "1");
    VarnHalCrate crate(&m_controller, address);
    QCOMPARE(crate.address(), QStringLiteral("0.1000"));
    QCOMPARE(crate.status(), 1);
    QCOMPARE(m_hal.log(), QStringList {"get 0.1000.Status"});
}

void TestHalCrate::statusWordsAreUnsigned_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing set") << QByteArray("0") << QString();
    // 65537 = 65536 + 1, which is bits 16 and 0. The texts are joined with line breaks, lowest bit
    // first.
    QTest::newRow("bits 0 and 16")
        << QByteArray("65537") << "Battery Voltage is low\nBackplane is powered on";
    QTest::newRow("bits without text") << QByteArray("3758153728") << QString(); // 13-15, 29-31
    QTest::newRow("all bits") << QByteArray("4294967295")
                              << "Battery Voltage is low\nBattery Voltage is high\n"
                                 "Supply +5 V Backplane is low\nSupply +5 V Backplane is high\n"
                                 "Supply +24 V Backplane is low\nSupply +24 V Backplane is high\n"
                                 "Service needed\nOvertemperature\n"
                                 "Supply +5 V Controller is low\nSupply +5 V Controller is high\n"
                                 "Supply +3.3 V Controller is low\n"
                                 "Supply +3.3 V Controller is high\nSum error active\n"
                                 "Backplane is powered on\nAC Line power fail detected\n"
                                 "High voltage is on\nShut down requested\nCrate is enabled\n"
                                 "Crate Fast Off is active\nReset button long pressed";
    QTest::newRow("not a number") << QByteArray("on") << QString();
}

void TestHalCrate::statusWordsAreUnsigned()
{
    QFETCH(QByteArray, word);
    QFETCH(QString, text);
    m_hal.setItem("0.1000.Status", word);
    m_hal.setItem("0.1000.EventStatus", word);
    VarnHalCrate crate(&m_controller, QStringLiteral("0.1000"));
    // 4294967295 does not fit a signed int, and reading it as one would fail and give 0. Both
    // sides are therefore compared as unsigned; "on" gives 0 on both.
    const uint expected = word.toUInt();
    QCOMPARE(uint(crate.status()), expected);
    QCOMPARE(uint(crate.eventStatus()), expected);
    QCOMPARE(crate.statusText(), text);
    QCOMPARE(crate.eventStatusText(), text);
}

void TestHalCrate::values()
{
    m_hal.setItem("2.1001.Supplies[0]", "24.1");
    m_hal.setItem("2.1001.Supplies[2]", "5.02");
    m_hal.setItem("2.1001.Supplies[8]", "3.1");
    m_hal.setItem("2.1001.Temperatures[0]", "30.5");
    m_hal.setItem("2.1001.Temperatures[1]", "41");
    m_hal.setItem("2.1001.FanSpeed", "1499.9");
    m_hal.setItem("2.1001.PowerOn", "1");
    m_hal.setItem("2.1001.Alive", "0");
    m_hal.setItem("2.1001.SerialNumber", "123456");
    VarnHalCrate crate(&m_controller, QStringLiteral("2.1001"));
    QCOMPARE(crate.supplyP24(), 24.1f);
    QCOMPARE(crate.supplyP5(), 5.02f);
    QCOMPARE(crate.battery(), 3.1f);
    QCOMPARE(crate.temperatureBackplane(), 30.5f);
    QCOMPARE(crate.temperaturePowerSupply(), 41.0f);
    // Both fan stages come from the one FanSpeed item, with the fraction cut off: 1499.9 gives
    // 1499.
    QCOMPARE(crate.fanStageBackplane(), 1499);
    QCOMPARE(crate.fanStagePowerSupply(), 1499);
    QVERIFY(crate.powerOn());
    QVERIFY(!crate.alive());
    // The name and the release are joined with an underscore, which is all that remains while both
    // are empty.
    QCOMPARE(crate.serialNumber(), 123456);
    // Nothing answered: empty texts read as zero.
    QCOMPARE(crate.firmwareRelease(), QStringLiteral("_"));
    m_hal.setItem("2.1001.FirmwareName", "MPOD");
    m_hal.setItem("2.1001.FirmwareRelease", "1.2");
    QCOMPARE(crate.firmwareRelease(), QStringLiteral("MPOD_1.2"));
    m_hal.setItem("2.1001.FanSpeed", "-7.9");
    QCOMPARE(crate.fanStageBackplane(), -7);
    // From here on the calls must not reach the library: the getters return fixed values, and
    // setting the fan speed writes nothing.
    m_hal.clearLog();
    QCOMPARE(crate.supplyNominal(3), 0.0f);
    QCOMPARE(crate.bitRate(), 0);
    QVERIFY(!crate.alarmFlag());
    QVERIFY(!crate.acLinePowerStatus());
    crate.setFanSpeed(2000);
    QVERIFY(m_hal.log().isEmpty());
}

void TestHalCrate::fanStage_data()
{
    QTest::addColumn<QByteArray>("speed");
    QTest::addColumn<int>("stage");
    QTest::newRow("truncates") << QByteArray("1499.9") << 1499;
    QTest::newRow("negative towards zero") << QByteArray("-7.9") << -7;
    // Converting a floating point number outside the int range is undefined in C++, so the value
    // has to be limited first. "nan" can't be limited by comparing and needs its own answer, 0.
    QTest::newRow("beyond int saturates") << QByteArray("1e30") << INT_MAX;
    QTest::newRow("below int saturates") << QByteArray("-1e30") << INT_MIN;
    QTest::newRow("not a number") << QByteArray("nan") << 0;
}

void TestHalCrate::fanStage()
{
    QFETCH(QByteArray, speed);
    QFETCH(int, stage);
    m_hal.setItem("0.1000.FanSpeed", speed);
    VarnHalCrate crate(&m_controller, QStringLiteral("0.1000"));
    QCOMPARE(crate.fanStageBackplane(), stage);
    QCOMPARE(crate.fanStagePowerSupply(), stage);
}

// The commands are plain writes with no read before them, and clear() writes 1 to Control. Since
// the whole log is compared, an added read would fail the test as well.
void TestHalCrate::writes()
{
    VarnHalCrate crate(&m_controller, QStringLiteral("0.1000"));
    crate.setPowerOn(true);
    crate.setPowerOn(false);
    crate.clear();
    QCOMPARE(m_hal.log(),
        (QStringList {"set 0.1000.PowerOn=1", "set 0.1000.PowerOn=0", "set 0.1000.Control=1"}));
}

QTEST_GUILESS_MAIN(TestHalCrate)
#include "tst_halcrate.moc"
