// OpcModule through the controller and the stand-in library against
// varn-opc-sim: item names, unit conversion, the channel control cache, the
// group handshake and what reaches the server, checked in the server's log.
#include "opc_sim_process.h"
#include "opccontroller.h"
#include "opcmodule.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {
// Runs one simulator process and one connected controller for the whole test run, while tests that
// need a module build their own module object on the stack. A test puts raw item values into the
// simulator and checks what the getters return, or calls setters and compares the simulator's set
// log line by line. Log entries read as type letter, item name and value, in the order the writes
// arrived. The log and the group faults are reset before each test function and data row, but item
// values stay in the simulator from one test to the next.
const QChar micro(0x00B5);
}

// Qt Test runs the private slots in the order they are declared here, and a slot ending in _data
// supplies the rows for its namesake. The order matters at the end: serverGoneShowsNotConnected()
// kills the shared simulator, so a test declared after it would find no server.
class TestOpcModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void addressAndChannelCount_data();
    void addressAndChannelCount();
    void channelItemNamesHaveTwoDigits();
    void unitsConvertValues_data();
    void unitsConvertValues();
    void roundServerValuesStayRound_data();
    void roundServerValuesStayRound();
    void unitTexts_data();
    void unitTexts();
    void alarmMessage_data();
    void alarmMessage();
    void resistorTable_data();
    void resistorTable();
    void factoryModeSwitchesUnits();
    void factoryCurrentRange();
    void measurementModuleRefusesOutputs();
    void flexGroupHandshake_data();
    void flexGroupHandshake();
    void flexGroupUnconfirmedIsSkippedAndReported();
    void channelControlCache();
    void emergencyOffReachesTheServer();
    void lineItemLogLevel();
    void unreadValueIsUnknown();
    void knowingAChannelAnsweredCostsNoRead();
    void serverGoneShowsNotConnected();

private:
    // Declared before the controller so that it is destroyed after it: the controller goes away
    // while its server object still exists.
    OpcSimProcess m_sim;
    std::unique_ptr<OpcController> m_controller;
};

void TestOpcModule::initTestCase()
{
    // A module argument gives the name, channel count, voltage unit, current unit and, for
    // L0.MEAS, the device class 90. L0.KV and L0.U8 have the same current unit in two encodings,
    // so both ways of decoding the micro sign are exercised against the server.
    QVERIFY2(m_sim.start({"--module", "L0.KV,3,kV,\u00b5A", "--module", "L0.U8,2,V,utf8:\u00b5A",
                 "--module", "L0.NA,2,V,nA", "--module", "L0.MA,2,V,mA", "--module", "L0.AMP,2,V,A",
                 "--module", "L0.PCT,1,%,%", "--module", "L0.Big,12,V,A", "--module",
                 "L0.MEAS,2,V,A,90", "--module", "L1.Other,1,V,A"}),
        qPrintable(m_sim.errorString()));
    m_controller = std::make_unique<OpcController>(100);
    // A true result does not yet mean that the link is up, so the next line waits up to ten
    // seconds for the connected state. Modules built earlier could read from a server that is not
    // there yet.
    QVERIFY(m_controller->connect(QString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_controller->isConnected(), 10000);
}

// Runs before each data row as well, which is why many tests compare the complete log without
// clearing it first. Resetting both faults keeps a failed group test from disturbing the rows
// after it.
void TestOpcModule::init()
{
    QVERIFY(m_sim.clearLog());
    QVERIFY(m_sim.command("fault group-lag 0"));
    QVERIFY(m_sim.command("fault group-never 0"));
}

void TestOpcModule::addressAndChannelCount_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("channels");
    QTest::newRow("plain") << QStringLiteral("L0.KV") << QStringLiteral("L0.KV") << 3;
    QTest::newRow("trailing full stop")
        << QStringLiteral("L0.Big.") << QStringLiteral("L0.Big") << 12;
    QTest::newRow("unknown module") << QStringLiteral("L0.None") << QStringLiteral("L0.None") << 0;
}

// The trailing full stop has to go because item names are built as address, full stop, item. A
// module the server does not know counts zero channels instead of failing to construct.
void TestOpcModule::addressAndChannelCount()
{
    QFETCH(QString, given);
    QFETCH(QString, address);
    QFETCH(int, channels);
    OpcModule module(m_controller.get(), given);
    QCOMPARE(module.address(), address);
    QCOMPARE(module.channelNumber(), channels);
}

void TestOpcModule::channelItemNamesHaveTwoDigits()
{
    OpcModule module(m_controller.get(), QStringLiteral("L0.Big"));
    QVERIFY(m_sim.clearLog());
    // Channel 7 needs the padding zero and channel 10 does not, so the pair catches both a missing
    // zero and one too many.
    for (int ch : {0, 7, 10})
        module.setChannelVoltageSet(ch, 100.0f);
    QCOMPARE(m_sim.setLog(),
        (QList<QByteArray> {
            "f L0.Big.ch00.VSet 100", "f L0.Big.ch07.VSet 100", "f L0.Big.ch10.VSet 100"}));
}

// Module getters and setters work in volts and amperes whatever the server's unit: 1.5 from a kV
// module reads as 1500, and 2000 is written to it as 2. For nA, 250 reads as 2.5e-7 and 1e-6 is
// written as 1000. Percent values pass through unscaled in both directions.
void TestOpcModule::unitsConvertValues_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QByteArray>("serverVoltage");
    QTest::addColumn<float>("voltage");
    QTest::addColumn<float>("voltageWritten");
    QTest::addColumn<QByteArray>("voltageLogged");
    QTest::addColumn<QByteArray>("serverCurrent");
    QTest::addColumn<float>("current");
    QTest::addColumn<float>("currentWritten");
    QTest::addColumn<QByteArray>("currentLogged");
    QTest::newRow("kV and Latin-1 micro")
        << QStringLiteral("L0.KV") << QByteArray("1.5") << 1500.0f << 2000.0f << QByteArray("2")
        << QByteArray("12") << 1.2e-5f << 1e-6f << QByteArray("1");
    QTest::newRow("V and UTF-8 micro")
        << QStringLiteral("L0.U8") << QByteArray("1.5") << 1.5f << 2000.0f << QByteArray("2000")
        << QByteArray("12") << 1.2e-5f << 1e-6f << QByteArray("1");
    QTest::newRow("nA") << QStringLiteral("L0.NA") << QByteArray("10") << 10.0f << 10.0f
                        << QByteArray("10") << QByteArray("250") << 2.5e-7f << 1e-6f
                        << QByteArray("1000");
    QTest::newRow("mA") << QStringLiteral("L0.MA") << QByteArray("10") << 10.0f << 10.0f
                        << QByteArray("10") << QByteArray("2.5") << 2.5e-3f << 1e-3f
                        << QByteArray("1");
    QTest::newRow("A") << QStringLiteral("L0.AMP") << QByteArray("10") << 10.0f << 10.0f
                       << QByteArray("10") << QByteArray("0.5") << 0.5f << 0.25f
                       << QByteArray("0.25");
    QTest::newRow("percent") << QStringLiteral("L0.PCT") << QByteArray("50") << 50.0f << 20.0f
                             << QByteArray("20") << QByteArray("40") << 40.0f << 30.0f
                             << QByteArray("30");
}

void TestOpcModule::unitsConvertValues()
{
    QFETCH(QString, module);
    QFETCH(QByteArray, serverVoltage);
    QFETCH(float, voltage);
    QFETCH(float, voltageWritten);
    QFETCH(QByteArray, voltageLogged);
    QFETCH(QByteArray, serverCurrent);
    QFETCH(float, current);
    QFETCH(float, currentWritten);
    QFETCH(QByteArray, currentLogged);

    OpcModule opc(m_controller.get(), module);
    const QByteArray ch = module.toLatin1() + ".ch00.";
    QVERIFY(m_sim.put(ch + "VSet", serverVoltage));
    QVERIFY(m_sim.put(ch + "IMeas", serverCurrent));
    QVERIFY(qFuzzyCompare(opc.channelVoltageSet(0), voltage));
    // The tolerance is relative because the currents span many decades: for 1.2e-5 A it allows
    // 1.2e-10 A, where a fixed margin would either hide a unit error or reject float rounding.
    QVERIFY2(std::fabs(opc.channelCurrentMeasure(0) - current) <= std::fabs(current) * 1e-5f,
        qPrintable(QString::number(double(opc.channelCurrentMeasure(0)))));

    QVERIFY(m_sim.clearLog());
    opc.setChannelVoltageSet(0, voltageWritten);
    opc.setChannelCurrentSet(0, currentWritten);
    const QList<QByteArray> log = m_sim.setLog();
    // The size is checked first because at() must not be called with an index outside the list.
    // The voltage entry comes first since its setter was called first.
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0), "f " + ch + "VSet " + voltageLogged);
    // Six significant digits are enough to tell a unit error of 10^3.
    const QList<QByteArray> current0 = log.at(1).split(' ');
    // value() gives an empty array for a missing field, so a malformed log entry fails the
    // comparison instead of reading past the list.
    QCOMPARE(current0.value(1), ch + "ISet");
    // Compared as numbers, not text, since scaling a float such as 1e-6 can leave a stray last
    // digit. qFuzzyCompare is relative and unsuited to zero, so new rows need non-zero currents.
    QVERIFY2(
        qFuzzyCompare(current0.value(2).toFloat(), currentLogged.toFloat()), log.at(1).constData());
}

void TestOpcModule::roundServerValuesStayRound_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("serverValue");
    QTest::addColumn<QString>("displayUnit");
    QTest::addColumn<int>("precision");
    QTest::addColumn<double>("shown");
    QTest::newRow("1000 uA in uA") << QStringLiteral("L0.KV") << QByteArray("IMeas")
                                   << QByteArray("1000") << QStringLiteral("uA") << 4 << 1000.0;
    // The nearest float to 0.0025 A is about 0.00249999994. Scaled straight to uA and printed with
    // four decimals it would show 2499.9999, while the server's value calls for 2500.0000.
    QTest::newRow("2.5 mA in uA") << QStringLiteral("L0.MA") << QByteArray("IMeas")
                                  << QByteArray("2.5") << QStringLiteral("uA") << 4 << 2500.0;
    QTest::newRow("250 nA in nA") << QStringLiteral("L0.NA") << QByteArray("IMeas")
                                  << QByteArray("250") << QStringLiteral("nA") << 4 << 250.0;
    QTest::newRow("1.5 kV in V") << QStringLiteral("L0.KV") << QByteArray("VMeas")
                                 << QByteArray("1.5") << QStringLiteral("V") << 3 << 1500.0;
    QTest::newRow("1.7 kV in kV") << QStringLiteral("L0.KV") << QByteArray("VMeas")
                                  << QByteArray("1.7") << QStringLiteral("kV") << 6 << 1.7;
}

// The getters hand SI values as floats; what the window shows is the server's
// value in the display unit, not the float's rounding scaled up.
void TestOpcModule::roundServerValuesStayRound()
{
    QFETCH(QString, module);
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, serverValue);
    QFETCH(QString, displayUnit);
    QFETCH(int, precision);
    QFETCH(double, shown);
    OpcModule opc(m_controller.get(), module);
    QVERIFY(m_sim.put(module.toLatin1() + ".ch00." + item, serverValue));
    // %L1 formats with the default locale, so the expected text has the same decimal and group
    // separators as the module's output on a machine with another locale.
    const QString expected = QStringLiteral("%L1").arg(shown, 0, 'f', precision);
    if (item == "VMeas") {
        opc.setVoltageUnit(displayUnit);
        opc.setVoltagePrecision(precision);
        QCOMPARE(opc.formatVoltage(opc.channelVoltageMeasure(0)), expected);
        return;
    }
    // The normal and the low current format get the same unit and precision, so one expected text
    // serves both formatters. The voltage branch has already returned, as it has no low range to
    // check.
    opc.setCurrentUnit(displayUnit);
    opc.setCurrentPrecision(precision);
    opc.setLowCurrentUnit(displayUnit);
    opc.setLowCurrentPrecision(precision);
    const float current = opc.channelCurrentMeasure(0);
    QCOMPARE(opc.formatCurrent(current), expected);
    QCOMPARE(opc.formatLowCurrent(current), expected);
    QCOMPARE(opc.formatCurrentUnit(current), expected + QLatin1Char(' ') + opc.currentUnit(0));
}

// The numbers are the module's unit codes for a voltage and for a current text. Each text goes
// through both lookups, so a unit of the other quantity shows the fallback: 0 for voltage and 3
// for current, as in the kV row's current code.
void TestOpcModule::unitTexts_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("voltageUnit");
    QTest::addColumn<int>("currentUnit");
    // The literal is split because a hex escape takes as many hex digits as follow: written in one
    // piece, the A would become part of the escape and not the unit letter.
    QTest::newRow("Latin-1 micro") << QByteArray("\xb5"
                                                 "A")
                                   << 0 << 1;
    QTest::newRow("UTF-8 micro") << QByteArray("\xc2\xb5"
                                               "A")
                                 << 0 << 1;
    QTest::newRow("uA") << QByteArray("uA") << 0 << 1;
    QTest::newRow("kV") << QByteArray("kV") << 1 << 3;
    QTest::newRow("percent") << QByteArray("%") << 2 << 4;
    QTest::newRow("Exp") << QByteArray("Exp") << 3 << 5;
    QTest::newRow("nA") << QByteArray("nA") << 0 << 0;
    QTest::newRow("mA") << QByteArray("mA") << 0 << 2;
    // Matching is case-sensitive: kv is not taken for kV and gets the fallback codes, just like
    // the empty text below.
    QTest::newRow("lower-case kv") << QByteArray("kv") << 0 << 3;
    QTest::newRow("empty") << QByteArray() << 0 << 3;
}

void TestOpcModule::unitTexts()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, voltageUnit);
    QFETCH(int, currentUnit);
    const QString text = OpcModule::decodeUnitText(raw);
    QCOMPARE(OpcModule::voltageUnitFromText(text), voltageUnit);
    QCOMPARE(OpcModule::currentUnitFromText(text), currentUnit);
}

// Several alarm bits can be set at once but one text is shown, so the rows fix the priority. 33 is
// 32 + 1 and gives Supply, 9 is 8 + 1 and gives Current Trip, and 144 is 128 + 16 and gives Safety
// Loop. A bit without a text, such as 2, leaves the message empty.
void TestOpcModule::alarmMessage_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QByteArray>("bits");
    QTest::addColumn<QString>("text");
    QTest::newRow("supply first") << QStringLiteral("L0.KV") << QByteArray("33")
                                  << QStringLiteral("Supply");
    QTest::newRow("trip before limit")
        << QStringLiteral("L0.KV") << QByteArray("9") << QStringLiteral("Current Trip");
    QTest::newRow("safety loop before inhibit")
        << QStringLiteral("L0.KV") << QByteArray("144") << QStringLiteral("Safety Loop");
    QTest::newRow("bit 1 alone") << QStringLiteral("L0.KV") << QByteArray("2") << QString();
    QTest::newRow("failed read") << QStringLiteral("L0.None") << QByteArray() << QString();
}

void TestOpcModule::alarmMessage()
{
    QFETCH(QString, module);
    QFETCH(QByteArray, bits);
    QFETCH(QString, text);
    // The failed-read row names a module that the server does not have, so there is no item to put
    // a value into.
    if (!bits.isEmpty())
        QVERIFY(m_sim.put(module.toLatin1() + ".AlarmInformation", bits));
    OpcModule opc(m_controller.get(), module);
    QCOMPARE(opc.alarmMessage(), text);
}

// The choice acts as two switches: 1 sets the first, 2 the second and 3 both. 4 sets neither, so
// it is not simply masked down to two bits that are on.
void TestOpcModule::resistorTable_data()
{
    QTest::addColumn<int>("resistor");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("none") << 0 << QByteArray("0") << QByteArray("0");
    QTest::newRow("1") << 1 << QByteArray("1") << QByteArray("0");
    QTest::newRow("2") << 2 << QByteArray("0") << QByteArray("1");
    QTest::newRow("both") << 3 << QByteArray("1") << QByteArray("1");
    QTest::newRow("4") << 4 << QByteArray("0") << QByteArray("0");
}

void TestOpcModule::resistorTable()
{
    QFETCH(int, resistor);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    OpcModule opc(m_controller.get(), QStringLiteral("L0.AMP"));
    opc.setResistor(LoadResistor(resistor));
    // Both items are written for each choice, also with 0, so a resistor left on by an earlier
    // choice is switched off.
    QCOMPARE(m_sim.setLog(),
        (QList<QByteArray> {"b L0.AMP.setR1 " + first, "b L0.AMP.setR2 " + second}));
}

void TestOpcModule::factoryModeSwitchesUnits()
{
    QVERIFY(m_sim.put("L0.KV.DeviceID", "5000"));
    OpcModule opc(m_controller.get(), QStringLiteral("L0.KV"));
    QCOMPARE(opc.voltageUnit(0), QStringLiteral("kV"));
    QVERIFY(m_sim.clearLog());

    // Calibration mode turns both units to percent and stops the scaling, so the server's 1.5
    // reads as 1.5 and not as 1500. Going back to normal restores kV and the factor of 1000.
    opc.setFactoryMode(FactoryModeCalibration);
    QCOMPARE(opc.voltageUnit(0), QStringLiteral("%"));
    QCOMPARE(opc.currentUnit(0), QStringLiteral("%"));
    QCOMPARE(opc.controllerVoltageUnit(), 3);
    QCOMPARE(opc.controllerCurrentUnit(), 3);
    QVERIFY(m_sim.put("L0.KV.ch00.VSet", "1.5"));
    QCOMPARE(opc.channelVoltageSet(0), 1.5f);

    opc.setFactoryMode(FactoryModeNormal);
    QCOMPARE(opc.voltageUnit(0), QStringLiteral("kV"));
    QCOMPARE(opc.channelVoltageSet(0), 1500.0f);

    // Changed after the module was built, yet the next mode change uses it: the module reads the
    // id again instead of keeping an earlier one.
    QVERIFY(m_sim.put("L0.KV.DeviceID", "16777217"));
    opc.setFactoryMode(FactoryModeNormal);
    // The written key comes from the device id. Calibration adds 134217728 (bit 27) to 5000, which
    // gives 134222728, and normal mode writes the plain 5000. For 16777217, which is 2^24 + 1, bit
    // 24 is dropped and 1 is written. The last entry also shows that setting normal mode twice
    // writes twice.
    QCOMPARE(m_sim.setLog(),
        (QList<QByteArray> {
            "l L0.KV.FactoryMode 134222728", "l L0.KV.FactoryMode 5000", "l L0.KV.FactoryMode 1"}));
    // Item values outlive the test, so the large id is not left behind for later tests of the same
    // module.
    QVERIFY(m_sim.put("L0.KV.DeviceID", "5001"));
}

void TestOpcModule::factoryCurrentRange()
{
    OpcModule opc(m_controller.get(), QStringLiteral("L0.AMP"));
    opc.setFactoryCurrentMeasurementRange(CurrentMeasurementRangeLow);
    opc.setFactoryCurrentMeasurementRange(CurrentMeasurementRangeHigh);
    // The range travels as a text item; the two commands differ in the last digit, 1 for low and 0
    // for high.
    QCOMPARE(m_sim.setLog(),
        (QList<QByteArray> {"s L0.AMP.CAN_WRITE 140601", "s L0.AMP.CAN_WRITE 140600"}));
}

void TestOpcModule::measurementModuleRefusesOutputs()
{
    OpcModule normal(m_controller.get(), QStringLiteral("L0.AMP"));
    OpcModule meas(m_controller.get(), QStringLiteral("L0.MEAS"));
    QCOMPARE(meas.deviceClass(), 90);
    // The server holds 12 for this item, so the 0 read below comes from the module's own rule for
    // its device class and not from an unset value.
    QVERIFY(m_sim.put("L0.MEAS.ch00.VSet", "12"));
    QCOMPARE(meas.channelVoltageSet(0), 0.0f);

    // Neither this call nor the next leaves a log entry: L0.AMP is not of the measuring class, and
    // channel 2 is outside the two channels of L0.MEAS.
    normal.setChannelExternalMeasurementEnabled(0, true);
    meas.setChannelExternalMeasurementEnabled(2, true);
    meas.setChannelVoltageSet(0, 5.0f);
    meas.doClear();
    meas.setAllChannelsVoltageSet(5.0f);
    meas.setChannelBothMeasurementsEnabled(1, true);
    meas.setAllChannelsCurrentSet(0.5f);
    // The voltage setters and doClear() are dropped before they reach the server, while the
    // current for all channels still goes out. Enabling both measurements becomes two separate
    // writes, external first.
    QCOMPARE(m_sim.setLog(),
        (QList<QByteArray> {"b L0.MEAS.ch01.setExternalMeas 1", "b L0.MEAS.ch01.setRipple 1",
            "f L0.MEAS.ISetAllChannels 0.5"}));
    const ChannelControl control = meas.channelControl(1);
    QVERIFY(control.externalMeasurementOn());
    QVERIFY(control.rippleMeasurementOn());
}

// A group is set in two steps: select its number, wait until the server reads it back, then write
// its word. The lag makes the read-back show the old group for a while. The number is sent as one
// byte, so 300 becomes 300 - 256 = 44.
void TestOpcModule::flexGroupHandshake_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("lag");
    QTest::addColumn<QByteArray>("groupByte");
    QTest::newRow("at once") << 3 << 0 << QByteArray("3");
    QTest::newRow("late read-back") << 4 << 3 << QByteArray("4");
    QTest::newRow("group 300 is its low byte") << 300 << 0 << QByteArray("44");
}

void TestOpcModule::flexGroupHandshake()
{
    QFETCH(int, group);
    QFETCH(int, lag);
    QFETCH(QByteArray, groupByte);
    QVERIFY(m_sim.command("fault group-lag " + QByteArray::number(lag)));
    OpcModule opc(m_controller.get(), QStringLiteral("L0.AMP"));
    // Generous on a loaded machine: the lag counts read-backs, not time.
    opc.setGroupConfirmTimeout(10000);
    QSignalSpy warnings(&opc, &OpcModule::warning);
    opc.setFlexGroup(group, 255, 3);
    // The word packs the member list above the type: 255 * 65536 + 3 = 16711683. The selection is
    // written once even when the read-back is late, and the word follows it, since before that it
    // would land in another group.
    QCOMPARE(m_sim.setLog(),
        (QList<QByteArray> {
            "y L0.AMP.GroupNumber " + groupByte, "l L0.AMP.GroupVariable 16711683"}));
    QCOMPARE(opc.flexGroupMemberList(group), 255u);
    QCOMPARE(opc.flexGroupType(group), 3u);
    QCOMPARE(warnings.count(), 0);
}

void TestOpcModule::flexGroupUnconfirmedIsSkippedAndReported()
{
    QVERIFY(m_sim.command("fault group-never 1"));
    OpcModule opc(m_controller.get(), QStringLiteral("L0.MA"));
    // One poll tick unless a caller asks for less.
    QCOMPARE(opc.groupConfirmTimeout(), m_controller->updateInterval());
    opc.setGroupConfirmTimeout(300);
    QSignalSpy warnings(&opc, &OpcModule::warning);
    opc.setFlexGroup(9, 1, 2);
    // The missing GroupVariable entry is the point: writing the word while the server still shows
    // another group would overwrite that group's settings.
    QCOMPARE(m_sim.setLog(), QList<QByteArray> {"y L0.MA.GroupNumber 9"});
    QCOMPARE(warnings.count(), 1);
    QCOMPARE(warnings.at(0).at(0).toString(),
        QStringLiteral("Module L0.MA: the OPC server did not confirm group 9 within 300 ms; its "
                       "group word was not written."));
    // Reads select the group and read its word without waiting for the server.
    QCOMPARE(opc.flexGroupMemberList(9), 0u);
    QCOMPARE(opc.flexGroupType(9), 0u);
    // The log was not cleared in between, so the first entry is from the set and the other two are
    // from the reads. The unchanged warning count below shows that reads do not report the missing
    // confirmation.
    QCOMPARE(m_sim.setLog(),
        (QList<QByteArray> {
            "y L0.MA.GroupNumber 9", "y L0.MA.GroupNumber 9", "y L0.MA.GroupNumber 9"}));
    QCOMPARE(warnings.count(), 1);
}

// Setters for an existing channel update the cached control word at once, so channelControl()
// shows the new state without waiting for a poll.
void TestOpcModule::channelControlCache()
{
    OpcModule opc(m_controller.get(), QStringLiteral("L0.MA"));
    opc.setChannelOn(1);
    opc.setChannelEmergencyOff(0);
    // Outside the module: the item is written, the cache left alone.
    opc.setChannelOn(5);
    opc.setChannelOff(-1);
    // Writes the server turns down stay in the log, marked as refused. Channel -1 is formatted as
    // ch-1 and still sent, so the range check guards the cache and not the write.
    QCOMPARE(m_sim.setLog(),
        (QList<QByteArray> {"b L0.MA.ch01.On 1", "b L0.MA.ch00.Emergency 1",
            "b L0.MA.ch05.On 1 refused", "b L0.MA.ch-1.On 0 refused"}));
    QVERIFY(opc.channelControl(1).on());
    QVERIFY(opc.channelControl(0).emergency());
    QVERIFY(!opc.channelControl(5).on());
    opc.clearChannelEmergencyOff(0);
    QVERIFY(!opc.channelControl(0).emergency());
}

void TestOpcModule::emergencyOffReachesTheServer()
{
    OpcModule opc(m_controller.get(), QStringLiteral("L0.Big"));
    // The channel starts switched on at 800, so the later fall to zero shows that the emergency
    // off took effect.
    QVERIFY(m_sim.put("L0.Big.ch02.VMeas", "800"));
    QVERIFY(m_sim.put("L0.Big.ch02.On", "1"));
    // Bits 2 and 4 select channels 2 and 4. Bit 40 lies beyond the module's twelve channels and
    // must cause no write at all; an attempt would show up in the log as refused.
    opc.setSelectedChannelsEmergencyOff(qulonglong(0b10100) | (qulonglong(1) << 40));
    QCOMPARE(m_sim.setLog(),
        (QList<QByteArray> {"b L0.Big.ch02.Emergency 1", "b L0.Big.ch04.Emergency 1"}));
    QTRY_COMPARE_WITH_TIMEOUT(opc.channelVoltageMeasure(2), 0.0f, 10000);
    QVERIFY(opc.channelStatus(2).emergency());
}

// The log level belongs to the line and not to the module: for L1.Other the item is L1.LogLevel.
// It is written as a 16-bit word, so 0x10005 arrives as 5.
void TestOpcModule::lineItemLogLevel()
{
    OpcModule opc(m_controller.get(), QStringLiteral("L1.Other"));
    QCOMPARE(opc.logLevel(), 2u);
    opc.setLogLevel(0x10005);
    QCOMPARE(m_sim.setLog(), QList<QByteArray> {"w L1.LogLevel 5"});
}

// A read the server does not answer, or of a module that reports itself lost, gives no value
// of the module's: it counts as unanswered, and the module's channels are unknown.
void TestOpcModule::unreadValueIsUnknown()
{
    OpcModule opc(m_controller.get(), QStringLiteral("L0.KV"));
    QVERIFY(m_sim.command("put L0.KV.ch01.VSet 1.5"));
    QVERIFY(opc.channelAnswered(1));
    int before = opc.unansweredModuleReads();
    QCOMPARE(opc.channelVoltageSet(1), 1500.0f);
    QCOMPARE(opc.unansweredModuleReads(), before);
    // The server has no such channel: the read fails.
    QVERIFY(!opc.channelAnswered(7));
    QCOMPARE(opc.channelVoltageSet(7), 0.0f);
    // The count rises by one, for the failed voltage read. Asking channelAnswered(7) before it
    // added nothing.
    QCOMPARE(opc.unansweredModuleReads(), before + 1);

    // The window learns of a lost module by its connection state, read about once a second.
    QVERIFY(m_sim.command("put L0.KV.Alive 0"));
    // This call is what makes the module notice the loss. The reads below count as unanswered
    // because of the state it stored, and connected() is called again later to notice the return.
    QVERIFY(!opc.connected());
    QVERIFY(!opc.channelAnswered(1));
    before = opc.unansweredModuleReads();
    QCOMPARE(opc.channelVoltageSet(1), 0.0f);
    QCOMPARE(opc.status().supplyGood(), false);
    // Two reads were tried since the count was taken, the set voltage and the module status, and
    // each counts once.
    QCOMPARE(opc.unansweredModuleReads(), before + 2);
    QVERIFY(m_sim.command("put L0.KV.Alive 1"));
    QVERIFY(opc.connected());
    QVERIFY(opc.channelAnswered(1));
    before = opc.unansweredModuleReads();
    QCOMPARE(opc.channelVoltageSet(1), 1500.0f);
    QCOMPARE(opc.unansweredModuleReads(), before);
}

// Whether a channel answered comes with the read of its status: asking costs the server
// nothing while the channel is known, and one status read while it is not.
void TestOpcModule::knowingAChannelAnsweredCostsNoRead()
{
    OpcModule opc(m_controller.get(), QStringLiteral("L0.KV"));
    // Reads the connection state before the counter is sampled, so that read does not blur the
    // exact counts below.
    QVERIFY(opc.connected());
    qint64 reads = m_sim.reads();
    QVERIFY(opc.channelAnswered(1)); // never read: its status is read
    QCOMPARE(m_sim.reads(), reads + 1);

    reads = m_sim.reads();
    for (int tick = 0; tick < 3; ++tick) {
        QVERIFY(opc.channelAnswered(1));
        opc.channelStatus(1);
    }
    // Three rounds cost three reads, all from channelStatus(); channelAnswered() is answered from
    // what the module already knows.
    QCOMPARE(m_sim.reads(), reads + 3);

    // A channel the module does not have is never asked for.
    reads = m_sim.reads();
    QVERIFY(!opc.channelAnswered(7));
    QCOMPARE(m_sim.reads(), reads);

    // A module reported lost answers for no channel, and asking reads nothing; a status read
    // meanwhile is not the device's, so once the module is back the status is read again.
    QVERIFY(m_sim.command("put L0.KV.Alive 0"));
    QVERIFY(!opc.connected());
    reads = m_sim.reads();
    QVERIFY(!opc.channelAnswered(1));
    QCOMPARE(m_sim.reads(), reads);
    opc.channelStatus(1);
    QVERIFY(m_sim.command("put L0.KV.Alive 1"));
    QVERIFY(opc.connected());
    reads = m_sim.reads();
    // The first question reads the status again and the second uses that result, hence one read
    // for both.
    QVERIFY(opc.channelAnswered(1));
    QVERIFY(opc.channelAnswered(1));
    QCOMPARE(m_sim.reads(), reads + 1);
}

void TestOpcModule::serverGoneShowsNotConnected()
{
    OpcModule opc(m_controller.get(), QStringLiteral("L0.KV"));
    QVERIFY(opc.connected());
    QVERIFY(m_sim.put("L0.KV.ch01.On", "0"));
    opc.channelStatus(1);
    // Needs the status read above: it shows the channel off while the server still answers, which
    // gives the contrast with the same question after the kill.
    QVERIFY(opc.channelConfirmedOff(1));
    m_sim.kill();
    // The last status read was the device's, but an off that cannot be read now is no off.
    QVERIFY(!opc.channelConfirmedOff(1));
    QVERIFY(!opc.connected());
    QCOMPARE(opc.alarmMessage(), QString());
    QCOMPARE(opc.firmwareName(), QString());
}

// The guiless main provides a core application, enough for timers and signals, so the test runs
// without a display.
QTEST_GUILESS_MAIN(TestOpcModule)
#include "tst_opcmodule.moc"
