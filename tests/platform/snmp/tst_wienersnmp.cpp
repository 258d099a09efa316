/*
 * Checks the crate library against a simulated SNMP agent, comparing what the library returns with
 * what the agent has stored. Setup starts the agent with the installed communities and opens one
 * session that most tests share; tests about time-outs or other communities open their own. Many
 * tests build function names from data rows, write a value and read it back. A failure is mostly
 * told by the error text, which has to be read before the next library call replaces it. All tests
 * on the shared agent see what earlier ones wrote, so those that change its behaviour switch it
 * back.
 */
#include "installeddefaults.h"
#include "snmpsimprocess.h"
#include "wienersnmpapi.h"

#include <QtTest>

#include <cmath>
#include <cstddef>
#include <cstring>

class TestWienerSnmp : public QObject
{
    Q_OBJECT

private slots:
    // The slots run in the order of their declaration. readOnlyValues, for example, expects output
    // 8 to be idle, so no earlier test may switch it on.
    void initTestCase();
    void cleanupTestCase();
    void recordLayouts();
    void outputValuesRoundTrip_data();
    void outputValuesRoundTrip();
    void outputWordsRoundTrip_data();
    void outputWordsRoundTrip();
    void crateWordsRoundTrip_data();
    void crateWordsRoundTrip();
    void moduleRampsRoundTrip_data();
    void moduleRampsRoundTrip();
    void staticAddressTravelsInNetworkOrder();
    void readOnlyValues();
    void bulkWritesAndReads();
    void bulkReadsOneRequestEach();
    void bulkAnswerWithMoreEntriesIsCut();
    void bulkRangesRefused_data();
    void bulkRangesRefused();
    void emptiedSlotHasNoDescription();
    void nonFiniteValueNotSent();
    void nonFiniteReadingsRefused_data();
    void nonFiniteReadingsRefused();
    void writeAnswerWithoutNumberFails_data();
    void writeAnswerWithoutNumberFails();
    void noSessionCallsNothing();
    void wrongReadCommunityRefused();
    void wrongWriteCommunityRefused();
    void silentAgentFailsFastAndRecovers();

private:
    // The conversion copies the text, so a caller can keep it across later library calls.
    QString lastError() const { return QString::fromLatin1(api.snmpGetLastError()); }
    // Serves the tests whose function names come from data rows. The result has no signature; each
    // caller casts it to the one it needs.
    QFunctionPointer resolve(const QByteArray &name) const;
    // The port and the times reach the library through its settings, so they are written before
    // each open.
    HSNMP openSession(quint16 port, int timeoutMs, int retryAfterSilenceMs = 3000);

    WienerSnmpApi api;
    SnmpSimProcess sim;
    // Opened by initTestCase and closed by cleanupTestCase; the tests in between must not close
    // it.
    HSNMP session = nullptr;
    QString readCommunity;
    QString writeCommunity;
};

QFunctionPointer TestWienerSnmp::resolve(const QByteArray &name) const
{
    // Gives null when the library or the symbol cannot be found.
    return QLibrary::resolve(QStringLiteral("WIENER_SNMP"), name.constData());
}

HSNMP TestWienerSnmp::openSession(quint16 port, int timeoutMs, int retryAfterSilenceMs)
{
    SnmpSimProcess::writeLibrarySettings(port, timeoutMs, 0, retryAfterSilenceMs);
    return api.snmpOpen("127.0.0.1");
}

void TestWienerSnmp::initTestCase()
{
    QString missing;
    QVERIFY2(api.load(&missing), qPrintable(missing));
    // Comes before the first snmpOpen; 1 means success.
    QCOMPARE(api.snmpInit(), 1);
    QVERIFY(QString::fromLatin1(api.snmpGetVersionString()).contains("net-snmp"));
    // The shipped communities: the keyring of the test is not reachable.
    readCommunity = InstalledDefaults::value(QStringLiteral("SNMP/ReadCommunity"));
    writeCommunity = InstalledDefaults::value(QStringLiteral("SNMP/WriteCommunity"));
    QVERIFY(!readCommunity.isEmpty() && !writeCommunity.isEmpty());
    // The agent is started with the same communities that the installed defaults hold, so requests
    // of the shared session are accepted.
    QVERIFY2(sim.start(readCommunity, writeCommunity), qPrintable(sim.errorString()));
    session = openSession(sim.port(), 2000);
    QVERIFY2(session, qPrintable(lastError()));
}

void TestWienerSnmp::cleanupTestCase()
{
    api.snmpClose(session);
}

// The records cross a C interface, so their layout must not move. The count takes 4 bytes and
// integers follow at once; doubles are aligned to 8, which leaves 4 bytes of padding. With 100
// doubles that makes 808 bytes.
void TestWienerSnmp::recordLayouts()
{
    QCOMPARE(offsetof(WienerIntegerRecord, value), size_t(4));
    QCOMPARE(offsetof(WienerDoubleRecord, value), size_t(8));
    QCOMPARE(sizeof(WienerDoubleRecord), size_t(8 + 100 * 8));
}

// The index is the library's, counted from 0. The voltage row calls setOutputVoltage and
// getOutputVoltage with index 3 and then looks at entry 4 of outputVoltage in the agent.
void TestWienerSnmp::outputValuesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("value");
    QTest::newRow("voltage") << QByteArray("OutputVoltage") << QByteArray("outputVoltage") << 3
                             << 1234.5;
    QTest::newRow("current") << QByteArray("OutputCurrent") << QByteArray("outputCurrent") << 102
                             << 0.00125;
    QTest::newRow("resistance") << QByteArray("OutputResistance") << QByteArray("outputResistance")
                                << 0 << 470.0;
    // The agent's object name is not always the function name with a small first letter:
    // OutputRiseRate goes to outputVoltageRiseRate. That is why the object has its own column.
    QTest::newRow("rise rate") << QByteArray("OutputRiseRate")
                               << QByteArray("outputVoltageRiseRate") << 5 << 12.5;
    QTest::newRow("fall rate") << QByteArray("OutputFallRate")
                               << QByteArray("outputVoltageFallRate") << 5 << 25.0;
    QTest::newRow("current rise rate")
        << QByteArray("OutputCurrentRiseRate") << QByteArray("outputCurrentRiseRate") << 1 << 0.5;
    QTest::newRow("current fall rate")
        << QByteArray("OutputCurrentFallRate") << QByteArray("outputCurrentFallRate") << 1 << 0.25;
    QTest::newRow("min sense voltage")
        << QByteArray("OutputSupervisionMinSenseVoltage")
        << QByteArray("outputSupervisionMinSenseVoltage") << 2 << 10.0;
    QTest::newRow("max sense voltage")
        << QByteArray("OutputSupervisionMaxSenseVoltage")
        << QByteArray("outputSupervisionMaxSenseVoltage") << 2 << 2900.0;
    QTest::newRow("max terminal voltage")
        << QByteArray("OutputSupervisionMaxTerminalVoltage")
        << QByteArray("outputSupervisionMaxTerminalVoltage") << 15 << 2800.0;
    QTest::newRow("max current") << QByteArray("OutputSupervisionMaxCurrent")
                                 << QByteArray("outputSupervisionMaxCurrent") << 400 << 0.002;
}

void TestWienerSnmp::outputValuesRoundTrip()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, object);
    QFETCH(int, index);
    QFETCH(double, value);
    using Set = double (*)(HSNMP, int, double);
    using Get = double (*)(HSNMP, int);
    // The cast is not checked by anything, so Set and Get must match the library's real
    // signatures.
    const auto set = reinterpret_cast<Set>(resolve("set" + name));
    const auto get = reinterpret_cast<Get>(resolve("get" + name));
    QVERIFY(set && get);
    // The setter returns the value that the agent confirmed. The comparison is in float precision,
    // because a number such as 0.00125 changes slightly as a double when it passes through a
    // 32-bit float.
    QCOMPARE(float(set(session, index, value)), float(value));
    // Has to stand before the read, which would replace the error text of the write.
    QVERIFY2(lastError().isEmpty(), qPrintable(lastError()));
    QCOMPARE(float(get(session, index)), float(value));
    // The agent counts its outputs from 1.
    QCOMPARE(sim.value(object, index + 1).toFloat(), float(value));
}

void TestWienerSnmp::outputWordsRoundTrip_data()
{
    QTest::addColumn<QByteArray>("setter");
    QTest::addColumn<QByteArray>("getter");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    // 0x3040 sets three separate bits, 0x2000, 0x1000 and 0x40, so losing a part of the word would
    // be noticed.
    QTest::newRow("behaviour") << QByteArray("setOutputSupervisionBehavior")
                               << QByteArray("getOutputSupervisionBehavior") << 7 << 0x3040;
    QTest::newRow("trip time") << QByteArray("setOutputTripTimeMaxCurrent")
                               << QByteArray("getOutputTripTimeMaxCurrent") << 7 << 250;
    QTest::newRow("switch") << QByteArray("setChannelSwitch") << QByteArray("getChannelSwitch")
                            << 401 << 1;
}

void TestWienerSnmp::outputWordsRoundTrip()
{
    QFETCH(QByteArray, setter);
    QFETCH(QByteArray, getter);
    QFETCH(int, index);
    QFETCH(int, value);
    const auto set = reinterpret_cast<int (*)(HSNMP, int, int)>(resolve(setter));
    const auto get = reinterpret_cast<int (*)(HSNMP, int)>(resolve(getter));
    QCOMPARE(set(session, index, value), value);
    QVERIFY2(lastError().isEmpty(), qPrintable(lastError()));
    QCOMPARE(get(session, index), value);
}

void TestWienerSnmp::crateWordsRoundTrip_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("value");
    QTest::newRow("fan speed") << QByteArray("FanNominalSpeed") << 2400;
    QTest::newRow("high-voltage groups") << QByteArray("HighVoltageGroupsSwitch") << 5;
    QTest::newRow("low-voltage groups") << QByteArray("LowVoltageGroupsSwitch") << 1;
    // silentAgentFailsFastAndRecovers later expects the main switch of this agent to read 1, so a
    // row that left it at 0 would break that test.
    QTest::newRow("main switch") << QByteArray("MainSwitch") << 1;
}

void TestWienerSnmp::crateWordsRoundTrip()
{
    QFETCH(QByteArray, name);
    QFETCH(int, value);
    // These values belong to the whole crate, so the functions take no index.
    const auto set = reinterpret_cast<int (*)(HSNMP, int)>(resolve("set" + name));
    const auto get = reinterpret_cast<int (*)(HSNMP)>(resolve("get" + name));
    QCOMPARE(set(session, value), value);
    QCOMPARE(get(session), value);
}

void TestWienerSnmp::moduleRampsRoundTrip_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("voltage ramp") << QByteArray("ModuleRampSpeedVoltage");
    QTest::newRow("current ramp") << QByteArray("ModuleRampSpeedCurrent");
}

void TestWienerSnmp::moduleRampsRoundTrip()
{
    QFETCH(QByteArray, name);
    const auto set = reinterpret_cast<double (*)(HSNMP, int, double)>(resolve("set" + name));
    const auto get = reinterpret_cast<double (*)(HSNMP, int)>(resolve("get" + name));
    // 7.5 has an exact binary form, so the doubles can be compared without going through float.
    QCOMPARE(set(session, 4, 7.5), 7.5);
    QCOMPARE(get(session, 4), 7.5);
    // No module in slot 2: nothing to write.
    set(session, 2, 1.0);
    QVERIFY(!lastError().isEmpty());
}

void TestWienerSnmp::staticAddressTravelsInNetworkOrder()
{
    const unsigned char bytes[4] = {10, 1, 2, 3};
    int value = 0;
    // Copying the bytes keeps their order in memory on any machine. On a little-endian one value
    // becomes 0x0302010A, and the agent must still see 10.1.2.3.
    std::memcpy(&value, bytes, 4);
    QCOMPARE(api.setIpStaticAddress(session, value), value);
    QCOMPARE(sim.value("ipStaticAddress", 0), QByteArray("10.1.2.3"));
    QCOMPARE(api.getIpStaticAddress(session), value);
}

void TestWienerSnmp::readOnlyValues()
{
    QVERIFY(QString::fromLatin1(api.getSysDescr(session)).contains("(812, MPOD 2.1.2098.1"));
    QCOMPARE(QString::fromLatin1(api.getPsSerialNumber(session)), QStringLiteral("4388090"));
    QCOMPARE(float(api.getPsAuxVoltage(session, 4)), 24.1f);
    QCOMPARE(float(api.getPsAuxCurrent(session, 4)), 0.5f);
    QCOMPARE(QString::fromLatin1(api.getModuleDescription(session, 0)),
        QStringLiteral("varn, J64W6, 16, 5100011, 1.07"));
    // Reading an empty slot gives an empty text and no error, while moduleRampsRoundTrip expects
    // an error when it writes to the same slot.
    QCOMPARE(QString::fromLatin1(api.getModuleDescription(session, 2)), QString());
    QVERIFY(lastError().isEmpty());
    QCOMPARE(float(api.getModuleSupply24(session, 0)), 24.2f);
    QCOMPARE(float(api.getModuleSupply5(session, 0)), 5.05f);
    QCOMPARE(float(api.getModuleHardwareLimitVoltage(session, 1)), 102.0f);
    QCOMPARE(float(api.getModuleHardwareLimitCurrent(session, 1)), 101.0f);
    QCOMPARE(float(api.getModuleAuxTemperature(session, 0, 2)), 33.5f);
    // Only bit 11 (0x800) is looked at; the other bits of the word may have any value.
    QVERIFY(api.getModuleStatus(session, 0) & (1 << 11));
    QCOMPARE(api.getModuleEventStatus(session, 0), 0);
    QCOMPARE(api.setModuleDoClear(session, 0), 1);
    // Agrees with the outputs that the bulk tests use: 16 from index 0, 8 from index 100 and 12
    // from index 400, together 36.
    QCOMPARE(api.getOutputNumber(session), 36);
    QCOMPARE(api.getOutputGroups(session), 0);
    QCOMPARE(api.getOutputGroup(session, 0), 0);
    QCOMPARE(api.getMainStatus(session), 1);
    QCOMPARE(float(api.getOutputConfigMaxTerminalVoltage(session, 0)), 3000.0f);
    QCOMPARE(float(api.getOutputConfigMaxSenseVoltage(session, 0)), 3000.0f);
    QCOMPARE(float(api.getOutputConfigMaxCurrent(session, 0)), 0.003f);
    // The expected power is the product of the two limits above: 3000 times 0.003 is 9.
    QCOMPARE(float(api.getOutputSupervisionMaxPower(session, 0)), 9.0f);
    QCOMPARE(api.getTemperatureMeasurement(session, 0), 31.0);
    QCOMPARE(api.getOutputTerminalMeasurement(session, 8), 0.0);
    QCOMPARE(api.getOutputSenseMeasurement(session, 8), 0.0);
    QCOMPARE(api.getCurrentMeasurement(session, 8), 0.0);
    QCOMPARE(api.getChannelStatus(session, 8), 0);
    QVERIFY(lastError().isEmpty());
    // Not a channel of any module: the agent has no such output.
    QCOMPARE(api.getOutputTerminalMeasurement(session, 300), 0.0);
    QVERIFY(!lastError().isEmpty());
}

void TestWienerSnmp::bulkWritesAndReads()
{
    // The braces zero the whole record, so entries beyond count hold no stray values.
    WienerDoubleRecord voltages {};
    voltages.count = 8;
    for (int i = 0; i < 8; ++i)
        voltages.value[i] = 100.0 + i;
    QVERIFY(api.setMultipleOutputVoltages(session, 100, &voltages));
    // The record belongs to the library; the test frees nothing and reads it before the next bulk
    // call.
    const WienerDoubleRecord *read = api.getMultipleOutputVoltages(session, 100, 8);
    QVERIFY(read);
    QCOMPARE(read->count, 8);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(read->value[i], 100.0 + i);
    // Index 107 is the last of the eight and is entry 108 in the agent; it was given 100 + 7.
    QCOMPARE(sim.value("outputVoltage", 108), QByteArray("107"));

    WienerDoubleRecord currents {};
    currents.count = 2;
    currents.value[0] = 0.001;
    currents.value[1] = 0.002;
    QVERIFY(api.setMultipleOutputCurrents(session, 0, &currents));
    QCOMPARE(float(api.getMultipleOutputCurrents(session, 0, 2)->value[1]), 0.002f);
    // The record of currents is used again for the resistances, as only the numbers matter for the
    // round trip.
    QVERIFY(api.setMultipleOutputResistances(session, 0, &currents));
    QCOMPARE(float(api.getMultipleOutputResistances(session, 0, 2)->value[0]), 0.001f);

    WienerIntegerRecord words {};
    words.count = 3;
    words.value[0] = 0x40;
    words.value[1] = 0x1000;
    words.value[2] = 0;
    QVERIFY(api.setMultipleOutputSupervisionBehaviors(session, 400, &words));
    QCOMPARE(api.getMultipleOutputSupervisionBehaviors(session, 400, 3)->value[1], 0x1000);
    // count is still 3 and value[2] still 0, so this write sends 100, 200 and 0.
    words.value[0] = 100;
    words.value[1] = 200;
    QVERIFY(api.setMultipleOutputTripTimeMaxCurrents(session, 400, &words));
    QCOMPARE(api.getMultipleOutputTripTimeMaxCurrents(session, 400, 3)->value[0], 100);
    WienerIntegerRecord switches {};
    switches.count = 12;
    for (int i = 0; i < 12; ++i)
        switches.value[i] = 1;
    QVERIFY(api.setMultipleOutputSwitches(session, 400, &switches));
    const WienerIntegerRecord *codes = api.getMultipleOutputSwitches(session, 400, 12);
    QCOMPARE(codes->count, 12);
    QCOMPARE(codes->value[11], 1);
    // Outputs 400 to 411 were switched on just above, and bit 7 (0x80) is expected in the status
    // of the last one.
    QVERIFY(api.getMultipleChannelStatuses(session, 400, 12)->value[11] & (1 << 7));
}

// Sixteen values must cost a single request. Asking for each output on its own would give the same
// record but raise the count by 16.
void TestWienerSnmp::bulkReadsOneRequestEach()
{
    using Read = const void *(*)(HSNMP, int, int);
    // Some of these functions return integer records and others double records, hence the plain
    // const void pointer in Read.
    const QByteArray names[] = {"getMultipleChannelStatuses", "getMultipleOutputSwitches",
        "getMultipleOutputTripTimeMaxCurrents", "getMultipleOutputSupervisionBehaviors",
        "getMultipleOutputVoltages", "getMultipleOutputMeasurementTerminalVoltages",
        "getMultipleOutputMeasurementSenseVoltages", "getMultipleOutputConfigMaxTerminalVoltages",
        "getMultipleOutputCurrents", "getMultipleMeasurementCurrents",
        "getMultipleOutputConfigMaxCurrents", "getMultipleOutputResistances"};
    for (const QByteArray &name : names) {
        const auto read = reinterpret_cast<Read>(resolve(name));
        QVERIFY(read);
        const qint64 before = sim.requestCount();
        // Both kinds of record begin with a 32-bit count, so it can be read without knowing which
        // kind came back.
        const auto *record = static_cast<const int32_t *>(read(session, 0, 16));
        QVERIFY2(record, name.constData());
        QCOMPARE(record[0], 16);
        QCOMPARE(sim.requestCount() - before, qint64(1));
    }
}

// The agent is told to answer with more entries than were asked for; the record must still end at
// the requested size.
void TestWienerSnmp::bulkAnswerWithMoreEntriesIsCut()
{
    QVERIFY(sim.command("extra 40"));
    const WienerDoubleRecord *record = api.getMultipleOutputVoltages(session, 0, 16);
    // Switched off before the results are checked, because a failed check leaves the function and
    // later tests would get the extra entries too.
    QVERIFY(sim.command("extra 0"));
    QVERIFY(record);
    QCOMPARE(record->count, 16);
    // Asks for 100 values, the most a record can hold.
    const WienerDoubleRecord *all = api.getMultipleOutputVoltages(session, 0, 100);
    // Outputs 16 to 99 do not exist: only the first 16 values are taken.
    QVERIFY(all);
    QCOMPARE(all->count, 16);
}

void TestWienerSnmp::bulkRangesRefused_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("size");
    // One more than the 100 values a record has room for.
    QTest::newRow("more than a record") << 0 << 101;
    QTest::newRow("nothing") << 0 << 0;
    QTest::newRow("negative size") << 0 << -3;
    // 60 values would fit into a record, but they would run from 950 to 1009, so start and size
    // have to be checked together.
    QTest::newRow("past the last slot") << 950 << 60;
    QTest::newRow("negative start") << -1 << 4;
}

void TestWienerSnmp::bulkRangesRefused()
{
    QFETCH(int, first);
    QFETCH(int, size);
    const qint64 before = sim.requestCount();
    QVERIFY(!api.getMultipleOutputVoltages(session, first, size));
    QVERIFY(!lastError().isEmpty());
    WienerIntegerRecord record {};
    // For a write the size travels in the record itself. With 101 the count claims more than the
    // array holds, so it must be refused before any value is read.
    record.count = size;
    QVERIFY(!api.setMultipleOutputSwitches(session, first, &record));
    // The refusal happens inside the library: the agent has seen no request from either call.
    QCOMPARE(sim.requestCount(), before + 0);
}

void TestWienerSnmp::emptiedSlotHasNoDescription()
{
    // All the reads use the same session, so a description or an empty answer remembered from an
    // earlier read would fail one of the checks below.
    QVERIFY(sim.command("empty 1"));
    QCOMPARE(QString::fromLatin1(api.getModuleDescription(session, 1)), QString());
    QVERIFY(sim.command("restore 1"));
    QVERIFY(QString::fromLatin1(api.getModuleDescription(session, 1)).startsWith("varn, R52W1"));
}

void TestWienerSnmp::nonFiniteValueNotSent()
{
    // Gives the output a known value first, so that the last check can tell an untouched output
    // from an overwritten one.
    QCOMPARE(api.setOutputVoltage(session, 9, 55.0), 55.0);
    const qint64 before = sim.requestCount();
    api.setOutputVoltage(session, 9, std::nan(""));
    QVERIFY(!lastError().isEmpty());
    // 1e300 is finite as a double but far above the largest 32-bit float, about 3.4e38, where it
    // would turn into infinity.
    api.setOutputVoltage(session, 9, 1e300);
    QVERIFY(!lastError().isEmpty());
    QCOMPARE(sim.requestCount(), before);
    QCOMPARE(sim.value("outputVoltage", 10), QByteArray("55"));
}

void TestWienerSnmp::nonFiniteReadingsRefused_data()
{
    QTest::addColumn<QByteArray>("reading");
    QTest::newRow("nan") << QByteArray("nan");
    QTest::newRow("inf") << QByteArray("inf");
    QTest::newRow("-inf") << QByteArray("-inf");
    QTest::newRow("1e300") << QByteArray("1e300");
}

// A crate that reports NaN or infinity reports no value: the call fails with a
// reason, and a bulk read ends before that channel so that it shows as unknown.
void TestWienerSnmp::nonFiniteReadingsRefused()
{
    QFETCH(QByteArray, reading);
    QCOMPARE(api.setOutputVoltage(session, 3, 20.0), 20.0);
    QVERIFY(sim.command("set outputVoltage 6 " + reading)); // output 5, the third asked
    // 0.0 is also a possible reading, so only the error text tells a failed read from a real zero.
    QCOMPARE(api.getOutputVoltage(session, 5), 0.0);
    QVERIFY2(lastError().contains("finite"), qPrintable(lastError()));
    // Asks for outputs 3 to 6. Output 5 has no usable value, so the record ends after outputs 3
    // and 4 with a count of 2. The error text counts from 1 and names value 3.
    const WienerDoubleRecord *read = api.getMultipleOutputVoltages(session, 3, 4);
    QVERIFY(read);
    QCOMPARE(read->count, 2);
    QCOMPARE(read->value[0], 20.0);
    QVERIFY2(
        lastError().contains("value 3 is missing or no finite number"), qPrintable(lastError()));
    // Gives the output a normal value again for the next row and for later tests.
    QVERIFY(sim.command("set outputVoltage 6 0"));
}

void TestWienerSnmp::writeAnswerWithoutNumberFails_data()
{
    QTest::addColumn<QByteArray>("echo");
    QTest::newRow("NaN echo") << QByteArray("nan");
    QTest::newRow("text echo") << QByteArray("text");
}

// The agent's answer to a write must confirm a number; a NaN or a text is no success.
void TestWienerSnmp::writeAnswerWithoutNumberFails()
{
    QFETCH(QByteArray, echo);
    // Changes only what the agent answers to a write. The results are collected first and checked
    // after the echo is normal again, since a failed check would leave the agent in this mode for
    // later tests.
    QVERIFY(sim.command("set-echo " + echo));
    const double voltage = api.setOutputVoltage(session, 11, 30.0);
    // Copied at once, because the next call replaces the text.
    const QString voltageError = lastError();
    const int trip = api.setOutputTripTimeMaxCurrent(session, 11, 40);
    const QString tripError = lastError();
    WienerDoubleRecord voltages {};
    voltages.count = 2;
    voltages.value[0] = voltages.value[1] = 30.0;
    // The answer arrived, so the record is not null; its count tells how many of the values were
    // confirmed, here 0 of 2.
    const WienerDoubleRecord *confirmed = api.setMultipleOutputVoltages(session, 11, &voltages);
    const QString bulkError = lastError();
    QVERIFY(sim.command("set-echo value"));
    QCOMPARE(voltage, 0.0);
    QVERIFY2(voltageError.contains("no finite number"), qPrintable(voltageError));
    QCOMPARE(trip, 0);
    QVERIFY2(tripError.contains("no integer"), qPrintable(tripError));
    QVERIFY(confirmed);
    QCOMPARE(confirmed->count, 0);
    QVERIFY2(bulkError.contains("confirms 0 of 2"), qPrintable(bulkError));
}

// Without a session each kind of function has its own empty result: 0 for numbers, null for
// records and an empty text for strings. Closing null is allowed as well.
void TestWienerSnmp::noSessionCallsNothing()
{
    const qint64 before = sim.requestCount();
    QCOMPARE(api.getMainSwitch(nullptr), 0);
    QCOMPARE(lastError(), QStringLiteral("No SNMP session."));
    QCOMPARE(api.setChannelSwitch(nullptr, 0, 1), 0);
    QVERIFY(!api.getMultipleOutputVoltages(nullptr, 0, 4));
    QCOMPARE(QString::fromLatin1(api.getSysDescr(nullptr)), QString());
    api.snmpClose(nullptr);
    QCOMPARE(sim.requestCount(), before);
}

void TestWienerSnmp::wrongReadCommunityRefused()
{
    SnmpSimProcess other;
    QVERIFY2(other.start(QStringLiteral("another"), QStringLiteral("another-write")),
        qPrintable(other.errorString()));
    HSNMP refused = openSession(other.port(), 300);
    // Opening works even with the wrong community; the failure shows only at the first read.
    QVERIFY(refused);
    QCOMPARE(QString::fromLatin1(api.getPsSerialNumber(refused)), QString());
    // An SNMP agent drops requests with an unknown community, so to the client a refusal looks
    // like silence. The time-out of 300 ms keeps the wait short.
    QVERIFY(lastError().contains("did not answer"));
    api.snmpClose(refused);
}

void TestWienerSnmp::wrongWriteCommunityRefused()
{
    SnmpSimProcess other;
    // Only the write community differs, so reads on this session work and writes do not.
    QVERIFY2(other.start(readCommunity, QStringLiteral("another-write")),
        qPrintable(other.errorString()));
    HSNMP limited = openSession(other.port(), 300);
    QVERIFY(limited);
    QCOMPARE(QString::fromLatin1(api.getPsSerialNumber(limited)), QStringLiteral("4388090"));
    api.setChannelSwitch(limited, 0, 1);
    // However the write fails, it must not put the session into the state where calls fail without
    // asking the agent, as in silentAgentFailsFastAndRecovers.
    QVERIFY(!lastError().isEmpty());
    // Asks the simulator itself: output 0 of the library, entry 1 of the agent, is still off.
    QCOMPARE(other.value("outputSwitch", 1), QByteArray("0"));
    // Reads still go through after the refused write.
    QCOMPARE(api.getMainSwitch(limited), 1);
    QVERIFY(lastError().isEmpty());
    api.snmpClose(limited);
}

void TestWienerSnmp::silentAgentFailsFastAndRecovers()
{
    // A time-out of 400 ms and a pause of 1500 ms before a silent agent is asked again, both short
    // enough for a test.
    HSNMP quick = openSession(sim.port(), 400, 1500);
    QVERIFY(quick);
    // A working read first, so that the failure below can only come from the silence.
    QCOMPARE(api.getMainSwitch(quick), 1);
    QVERIFY(sim.command("silent 1"));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(api.getMainSwitch(quick), 0);
    QVERIFY(lastError().contains("did not answer"));
    // The first call after the silence begins really waits. The bound is a little below the 400 ms
    // to leave room for coarse timers.
    QVERIFY(clock.elapsed() >= 350);

    // The next calls do not wait for the time-out again: twenty that did
    // would take 8 s.
    clock.restart();
    for (int i = 0; i < 20; ++i)
        QVERIFY(!api.getMultipleOutputVoltages(quick, 0, 16));
    // The wording differs from the first failure: "did not answer" follows a real wait, "does not
    // answer" a call that was refused at once.
    QVERIFY(lastError().contains("does not answer"));
    // Twenty waits would take 8 s; the bound leaves a loaded machine room within that.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));

    QVERIFY(sim.command("silent 0"));
    // The macro repeats the call until it gives 1. Calls within the pause still fail at once, so
    // the agent's return is noticed only when the library asks it again.
    QTRY_COMPARE_WITH_TIMEOUT(api.getMainSwitch(quick), 1, 10000);
    // A successful call also clears the error text left by the silence.
    QVERIFY(lastError().isEmpty());
    api.snmpClose(quick);
}

QTEST_GUILESS_MAIN(TestWienerSnmp)
#include "tst_wienersnmp.moc"
