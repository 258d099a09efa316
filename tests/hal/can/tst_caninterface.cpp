// The can_* interface, split, the cache setters and getters, through the
// library's exported functions.
#include "canfixture.h"

#include <QtTest>

#include <clocale>
#include <cmath>

// Exercises the text interface of the library and the cache beneath it, without a transport
// attached. The tests plant records straight into the global cache tables, address them by text,
// and check the returned text, the return code, or the pending value and state a write leaves
// behind. Slots ending in _data feed rows to the slot named before that suffix. Reads and writes
// meet only in the cache, so a state of 4 is as far as a write is followed here.
class TestCanInterface : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row. Records planted
    // for one row are therefore gone before the next, and a test must plant whatever it needs
    // itself.
    void init() { canClear(); }

    void splitAddresses_data();
    void splitAddresses();
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void refusedValuesChangeNothing_data();
    void refusedValuesChangeNothing();
    void bitWritesBuildOnPendingValue();
    void delayedTripTimeInMilliseconds();
    void moduleAndCrateSetters();
    void properties_data();
    void properties();
    void suppliesAndLimitsFromArrays();
    void crateListOrderAndBounds();
    void moduleListCountsWithoutWrapping();
    void releaseText();
    void rawReadSlots();
    void connectKeepsProcessLocale();
    void connectWithoutStartFlagLeavesCache();
    void versionAndBitRate();
};

// The level tells how far an address reaches: 1 system, 2 line, 3 module or crate, 4 channel, 5
// error. The column is an index into the name table of that level, so Status or Control has a
// number per table. A bit of 32 means that no bit was given, since real bits run from 0 to 31.
void TestCanInterface::splitAddresses_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("element");

    QTest::newRow("system") << QByteArray("LogLevel") << 1 << 0 << 0 << 0 << 9 << 32 << 0;
    QTest::newRow("line") << QByteArray("3.ModuleList") << 2 << 3 << 0 << 0 << 3 << 32 << 0;
    QTest::newRow("module") << QByteArray("3.12.Status") << 3 << 3 << 12 << 0 << 2 << 32 << 0;
    QTest::newRow("crate") << QByteArray("3.1002.PowerOn") << 3 << 3 << 1002 << 0 << 7 << 32 << 0;
    // The device keeps its offset after splitting: 1002 is crate 2 and 2015 is TRB crate 15.
    // Numbers below 64 are modules, so the three kinds share one address field without
    // overlapping.
    QTest::newRow("trbq7k crate") << QByteArray("1.2015.Status") << 3 << 1 << 2015 << 0 << 2 << 32
                                  << 0;
    QTest::newRow("channel") << QByteArray("3.12.5.VoltageSet") << 4 << 3 << 12 << 5 << 8 << 32
                             << 0;
    QTest::newRow("channel bit") << QByteArray("0.1.2.VoltageSet:3") << 4 << 0 << 1 << 2 << 8 << 3
                                 << 0;
    QTest::newRow("module element")
        << QByteArray("0.1.Supplies[2]") << 3 << 0 << 1 << 0 << 21 << 32 << 2;
    QTest::newRow("element without bracket")
        << QByteArray("0.1.Supplies[2") << 3 << 0 << 1 << 0 << 21 << 32 << 2;
    QTest::newRow("read slot") << QByteArray("Read[1]") << 1 << 0 << 0 << 0 << 7 << 32 << 1;
    // A bracket is taken as an index for system and module names, but not for channel names. Here
    // the text stays part of the name, so the column is 18 and not the 2 that Control has, and the
    // element stays 0.
    QTest::newRow("channel keeps bracket")
        << QByteArray("0.1.2.Control[1]") << 4 << 0 << 1 << 2 << 18 << 32 << 0;
    // An unknown name is not a split error. It keeps its level and gets a column beyond the known
    // names, 12 here, 27 for modules and 16 for crates, and the getters then answer it with
    // quality 004.
    QTest::newRow("unknown system name")
        << QByteArray("Nothing") << 1 << 0 << 0 << 0 << 12 << 32 << 0;
    QTest::newRow("case differs") << QByteArray("loglevel") << 1 << 0 << 0 << 0 << 12 << 32 << 0;
    QTest::newRow("extension not found")
        << QByteArray("0.1.Control2") << 3 << 0 << 1 << 0 << 27 << 32 << 0;
    QTest::newRow("backplane not found")
        << QByteArray("0.1000.BackplaneType") << 3 << 0 << 1000 << 0 << 16 << 32 << 0;

    const char *errors[] = {"16.Status", "0.64.Status", "0.1016.Status", "0.2016.Status",
        "0.999.Status", "0.1.48.VoltageSet", "0.1.2.3.VoltageSet", "", "0.", ".Status", "0..Status",
        "a.Status", "0.1x.Status", "65537.Status", "99999999999999.Status", "0.1.2.Control:x",
        "0.1.2.Control:32", "0.1.Temperatures[x]", "0.1.Supplies[99999]", "0.1000.3.VoltageSet",
        "0.-1.Status", "0.+1.Status", "0.1.Control:"};
    // The zeros after level 5 are only fillers for the columns; splitAddresses returns before it
    // compares them. The quotes in the row name keep the empty address visible in the test log.
    for (const char *e : errors)
        QTest::newRow(qPrintable(QStringLiteral("error '%1'").arg(QLatin1String(e))))
            << QByteArray(e) << 5 << 0 << 0 << 0 << 0 << 0 << 0;
}

void TestCanInterface::splitAddresses()
{
    QFETCH(QByteArray, name);
    QFETCH(int, level);
    ItemAddress a;
    // Zeroed first so that a field split does not write for a short address compares as 0 and not
    // as leftover stack content.
    std::memset(&a, 0, sizeof a);
    QCOMPARE(split(&a, name.constData(), '.'), level);
    // After an error the address fields carry no meaning, so they are not compared. The same text
    // goes through can_getItemValue to show that the error reaches the caller as quality 004 with
    // an empty value.
    if (level == 5) {
        QCOMPARE(QByteArray(canGet(name).quality), QByteArray("004"));
        QCOMPARE(QByteArray(canGet(name).value), QByteArray());
        return;
    }
    QTEST(int(a.line), "line");
    QTEST(int(a.device), "device");
    QTEST(int(a.channel), "channel");
    QTEST(int(a.column), "column");
    QTEST(int(a.bit), "bit");
    QTEST(int(a.element), "element");
}

// Values set directly in the cache, read through the C interface.
void TestCanInterface::reads_data()
{
    // Quality depends on what reads() plants. Cells given "002" answer with it, while module and
    // crate fields planted by value alone still answer the 001 of a cleared cache. 004 marks names
    // or indexes that cannot be read, and several system items answer with empty quality.
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("quality");

    QTest::newRow("channel float")
        << QByteArray("0.5.2.VoltageMeasure") << QByteArray("1234.5") << QByteArray("002");
    QTest::newRow("channel word") << QByteArray("0.5.2.Status") << QByteArray("24")
                                  << QByteArray("002");
    // The planted status word is 24, which is 16 + 8, so bit 3 reads as 1 and bit 0 in the next
    // row as 0.
    QTest::newRow("channel bit") << QByteArray("0.5.2.Status:3") << QByteArray("1")
                                 << QByteArray("002");
    QTest::newRow("channel bit clear")
        << QByteArray("0.5.2.Status:0") << QByteArray("0") << QByteArray("002");
    // The cell holds whole milliseconds while the text is in seconds, so the planted 1500 reads as
    // 1.5.
    QTest::newRow("channel trip time")
        << QByteArray("0.5.2.DelayedTripTime") << QByteArray("1.5") << QByteArray("002");
    QTest::newRow("channel unknown")
        << QByteArray("0.5.2.Nothing") << QByteArray() << QByteArray("004");
    QTest::newRow("module word") << QByteArray("0.5.Status") << QByteArray("7")
                                 << QByteArray("002");
    QTest::newRow("module channels")
        << QByteArray("0.5.ChannelNumber") << QByteArray("8") << QByteArray("001");
    QTest::newRow("module text") << QByteArray("0.5.FirmwareName") << QByteArray("E08F2")
                                 << QByteArray("001");
    QTest::newRow("module element")
        << QByteArray("0.5.Temperatures[3]") << QByteArray("31.5") << QByteArray("001");
    QTest::newRow("module element 9")
        << QByteArray("0.5.Temperatures[9]") << QByteArray() << QByteArray("004");
    QTest::newRow("module unknown")
        << QByteArray("0.5.Nothing") << QByteArray() << QByteArray("004");
    // Reading does not require the module to be alive: a module that was never planted answers 0
    // with quality 001. Writing to a module word does require it, as the dead module row in
    // writes_data shows.
    QTest::newRow("module not alive reads")
        << QByteArray("0.6.Status") << QByteArray("0") << QByteArray("001");
    QTest::newRow("crate power") << QByteArray("0.1001.PowerOn") << QByteArray("1")
                                 << QByteArray("001");
    QTest::newRow("crate fan") << QByteArray("0.1001.FanSpeed") << QByteArray("2500")
                               << QByteArray("001");
    QTest::newRow("crate unknown")
        << QByteArray("0.1001.BackplaneType") << QByteArray() << QByteArray("004");
    QTest::newRow("trb crate status")
        << QByteArray("0.2001.Status") << QByteArray("65") << QByteArray("001");
    // The count is derived from the planted list text "5", which has one entry, and not from the
    // alive flags.
    QTest::newRow("line modules") << QByteArray("0.ModuleNumber") << QByteArray("1")
                                  << QByteArray("001");
    QTest::newRow("line list") << QByteArray("0.ModuleList") << QByteArray("5")
                               << QByteArray("001");
    QTest::newRow("line bit rate")
        << QByteArray("0.BitRate") << QByteArray("0") << QByteArray("004");
    QTest::newRow("line status named")
        << QByteArray("2.Status") << QByteArray("99") << QByteArray("002");
    QTest::newRow("line status other")
        << QByteArray("3.Status") << QByteArray() << QByteArray("002");
    QTest::newRow("line unknown") << QByteArray("0.Nothing") << QByteArray() << QByteArray("004");
    QTest::newRow("system bit rate")
        << QByteArray("BitRate") << QByteArray("0") << QByteArray("004");
    QTest::newRow("system modules")
        << QByteArray("ModuleNumber") << QByteArray("1") << QByteArray();
    QTest::newRow("system configuration")
        << QByteArray("Configuration") << QByteArray("0") << QByteArray();
    QTest::newRow("system live insertion")
        << QByteArray("LiveInsertion") << QByteArray("0") << QByteArray("002");
    QTest::newRow("write is not readable")
        << QByteArray("Write") << QByteArray() << QByteArray("004");
    // Slot 9 is accepted and slot 10 is not. An unused slot answers with empty text and empty
    // quality, which keeps it distinct from the 004 of a bad index.
    QTest::newRow("read slot 10") << QByteArray("Read[10]") << QByteArray() << QByteArray("004");
    QTest::newRow("read slot 9") << QByteArray("Read[9]") << QByteArray() << QByteArray();
}

void TestCanInterface::reads()
{
    QFETCH(QByteArray, object);
    // A start flag of 0 succeeds without a transport and leaves the cache alone; the values
    // planted below do not depend on it.
    QVERIFY(can_connect("can2", 0) == 0);
    makeModuleAlive(0, 5);
    std::strcpy(m_lineCacheValue[0].moduleList, "5");
    ModuleRecord &m = m_moduleCacheValue[0][5];
    m.status = 7;
    std::strcpy(m.firmwareName, "E08F2");
    m.temperatures[3] = 31.5f;
    ChannelCell *cells = m_channelCache[0][5][2];
    // A cell is a plain 32-bit word and its column decides how it is read. The float in column 14
    // must go in as its bit pattern; assigning 1234.5 to the word would store the integer 1234.
    // Columns 0 and 6 hold integers and are assigned directly.
    const float f = 1234.5f;
    std::memcpy(&cells[14].value, &f, 4);
    cells[0].value = 24;
    cells[6].value = 1500;
    for (int c : {0, 6, 14})
        std::strcpy(cells[c].quality, "002");
    std::strcpy(m_moduleCacheQuality[0][5][2], "002");
    makeCrateAlive(0, 1);
    m_crateCacheValue[0][1].powerOn = 1;
    m_crateCacheValue[0][1].fanSpeed = 2500;
    makeCrateAlive(0, 1, true);
    m_crateTrbQ7KCacheValue[0][1].status = 65;

    const VarnItem item = canGet(object);
    QCOMPARE(QByteArray(item.object), object);
    QTEST(QByteArray(item.value), "value");
    QTEST(QByteArray(item.quality), "quality");
}

void TestCanInterface::writes_data()
{
    // A result of 0 means accepted and 1 refused. Acceptance only says that the value entered the
    // cache; moduleAndCrateSetters checks what is actually stored, which can differ from the text.
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("result");

    // Channel writes do not look at the alive flag, so this is accepted for module 6 although
    // writes() never makes it alive. Module and crate words are stricter and refuse a dead device.
    QTest::newRow("channel set dead module")
        << QByteArray("0.6.2.VoltageSet") << QByteArray("1234.5") << 0;
    QTest::newRow("channel read-only") << QByteArray("0.5.2.Status") << QByteArray("1") << 1;
    QTest::newRow("channel measure") << QByteArray("0.5.2.VoltageMeasure") << QByteArray("1") << 1;
    QTest::newRow("channel unknown") << QByteArray("0.5.2.Nothing") << QByteArray("1") << 1;
    QTest::newRow("channel UI1") << QByteArray("0.5.2.DelayedTripAction") << QByteArray("3") << 0;
    // The column takes one byte, so 255 is the largest value. 256 must be refused, because cutting
    // it to a byte would store 0.
    QTest::newRow("channel UI1 too large")
        << QByteArray("0.5.2.DelayedTripAction") << QByteArray("256") << 1;
    QTest::newRow("module control bit") << QByteArray("0.5.Control:3") << QByteArray("1") << 0;
    QTest::newRow("module control dead") << QByteArray("0.6.Control:3") << QByteArray("1") << 1;
    QTest::newRow("module status") << QByteArray("0.5.Status") << QByteArray("1") << 1;
    QTest::newRow("module ramp") << QByteArray("0.5.VoltageRampSpeed") << QByteArray("2.5") << 0;
    QTest::newRow("module connected") << QByteArray("0.5.Connected") << QByteArray("0") << 0;
    QTest::newRow("module hv ok") << QByteArray("0.5.HighVoltageOk") << QByteArray("abcdefgh") << 0;
    QTest::newRow("module article") << QByteArray("0.5.Article") << QByteArray("x") << 1;
    QTest::newRow("module sample rate too large")
        << QByteArray("0.5.SampleRate") << QByteArray("70000") << 1;
    QTest::newRow("crate power") << QByteArray("0.1001.PowerOn") << QByteArray("7") << 0;
    // Crate 3 is alive in writes(), so this refusal comes from the column being read-only and not
    // from a dead crate.
    QTest::newRow("crate fan") << QByteArray("0.1003.FanSpeed") << QByteArray("1") << 1;
    QTest::newRow("crate dead") << QByteArray("0.1004.PowerOn") << QByteArray("1") << 1;
    QTest::newRow("trb crate alive") << QByteArray("0.2001.Control") << QByteArray("1") << 0;
    QTest::newRow("trb crate dead") << QByteArray("0.2002.Control") << QByteArray("1") << 1;
    QTest::newRow("line log level") << QByteArray("3.LogLevel") << QByteArray("7") << 0;
    QTest::newRow("line module list") << QByteArray("3.ModuleList") << QByteArray("7") << 1;
    QTest::newRow("system crate number") << QByteArray("CrateNumber") << QByteArray("1") << 1;
    QTest::newRow("system configuration") << QByteArray("Configuration") << QByteArray("3") << 0;
    QTest::newRow("system configuration too large")
        << QByteArray("Configuration") << QByteArray("65536") << 1;
    QTest::newRow("system log path") << QByteArray("LogPath") << QByteArray("/tmp/x") << 0;
    QTest::newRow("system write") << QByteArray("Write") << QByteArray("123#C801") << 0;
    QTest::newRow("system status") << QByteArray("Status") << QByteArray("1") << 1;
    QTest::newRow("system unknown") << QByteArray("Nothing") << QByteArray("1") << 1;
    QTest::newRow("bad address") << QByteArray("0.1.2.3.VoltageSet") << QByteArray("1") << 1;
}

void TestCanInterface::writes()
{
    QFETCH(QByteArray, object);
    QFETCH(QByteArray, value);
    // Only module 5, crates 1 and 3 and TRB crate 1 are alive. The rows for module 6, crate 1004
    // and TRB crate 2002 rely on those staying dead.
    makeModuleAlive(0, 5);
    makeCrateAlive(0, 1);
    makeCrateAlive(0, 1, true);
    makeCrateAlive(0, 3);
    QTEST(canSet(object, value), "result");
}

void TestCanInterface::refusedValuesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QByteArray>("value");

    const char *objects[] = {"0.5.2.VoltageSet", "0.5.2.Control", "0.5.Control:3",
        "0.5.VoltageRampSpeed", "0.1001.PowerOn", "LogLevel", "3.LogLevel", "Configuration"};
    // Each text breaks number parsing in its own way: nothing at all, trailing letters, two
    // points, special float words, a sign, a value out of range, another base, a blank, and a
    // decimal comma that a locale-dependent parser might accept.
    const char *values[] = {"", "abc", "12abc", "1.5.3", "nan", "inf", "-1", "1e99", "0x10",
        "99999999999999999999", " ", "1,5"};
    for (const char *o : objects) {
        for (const char *v : values) {
            // Hex and exponent forms are whole numbers for the float rows.
            if (std::strstr(o, "VoltageSet") || std::strstr(o, "RampSpeed")) {
                // -1 and twenty nines can be held by a 32-bit float, so they prove nothing about
                // refusal in the two float columns. 1e99 stays in, since the largest such float is
                // about 3.4e38.
                if (!std::strcmp(v, "0x10") || !std::strcmp(v, "-1")
                    || !std::strcmp(v, "99999999999999999999"))
                    continue;
            }
            QTest::newRow(
                qPrintable(QStringLiteral("%1 = '%2'").arg(QLatin1String(o), QLatin1String(v))))
                << QByteArray(o) << QByteArray(v);
        }
    }
}

void TestCanInterface::refusedValuesChangeNothing()
{
    QFETCH(QByteArray, object);
    QFETCH(QByteArray, value);
    makeModuleAlive(0, 5);
    makeCrateAlive(0, 1);
    QCOMPARE(canSet(object, value), 1);
    // The same cells are checked for each row, whichever object was written, so a value landing in
    // another of these columns shows up too. State 0 means that no write is pending.
    QCOMPARE(m_channelCache[0][5][2][8].state, 0u);
    QCOMPARE(m_channelCache[0][5][2][2].state, 0u);
    QCOMPARE(m_moduleCacheState[0][5][3], 0u);
    QCOMPARE(m_moduleCacheState[0][5][8], 0u);
    QCOMPARE(m_crateCacheState[0][1][7], 0u);
    QCOMPARE(m_systemCacheValue.logLevel, 0u);
    QCOMPARE(m_systemCacheValue.configuration, 0u);
}

// A write to one bit changes a whole word, so the result depends on the word it starts from. With
// state 4 (pending) or 30 (sent, not read back) that is valueSet, otherwise the value last read.
// Starting from 0x10, setting bit 3 gives 0x18.
void TestCanInterface::bitWritesBuildOnPendingValue()
{
    makeModuleAlive(0, 5);
    m_channelCache[0][5][1][2].value = 0x10;
    m_channelCache[0][5][1][2].state = 3; // read
    QCOMPARE(canSet("0.5.1.Control:3", "1"), 0);
    QCOMPARE(m_channelCache[0][5][1][2].valueSet, 0x18u);
    QCOMPARE(m_channelCache[0][5][1][2].state, 4u);
    QCOMPARE(canSet("0.5.1.Control:5", "1"), 0);
    QCOMPARE(m_channelCache[0][5][1][2].valueSet, 0x38u); // the first write is kept
    // Clearing works on the pending word too: 0x38 without bit 4 (0x10) is 0x28. The plain write
    // that follows has no bit part and replaces the whole word with 5.
    QCOMPARE(canSet("0.5.1.Control:4", "0"), 0);
    QCOMPARE(m_channelCache[0][5][1][2].valueSet, 0x28u);
    QCOMPARE(canSet("0.5.1.Control", "5"), 0);
    QCOMPARE(m_channelCache[0][5][1][2].valueSet, 5u);

    // Once sent (no longer state 4), a bit write starts from the current value again.
    m_channelCache[0][5][1][2].state = 3;
    // State 3 makes the read value 0x10 the base again, so bit 0 gives 0x11. Building on the old
    // pending 5 would have left 5, as its bit 0 is already set.
    QCOMPARE(canSet("0.5.1.Control:0", "1"), 0);
    QCOMPARE(m_channelCache[0][5][1][2].valueSet, 0x11u);

    // Sent but not read back yet: the word read before is stale. An "off" went out to a
    // channel that was on; emergency-off set now must not bring the on bit back.
    m_channelCache[0][5][1][2].value = 0x08;
    m_channelCache[0][5][1][2].valueSet = 0x00;
    // In state 30 the base is valueSet, 0x00, and bit 5 gives 0x20. Starting from the stale value
    // 0x08 would give 0x28 and switch the channel on again.
    m_channelCache[0][5][1][2].state = 30;
    QCOMPARE(canSet("0.5.1.Control:5", "1"), 0);
    QCOMPARE(m_channelCache[0][5][1][2].valueSet, 0x20u);

    // Module words: each from its own current value, then from its pending one.
    m_moduleCacheValue[0][5].control = 0xF0;
    m_moduleCacheValue[0][5].eventMask = 0x01;
    m_moduleCacheState[0][5][3] = m_moduleCacheState[0][5][5] = 3; // read
    // The two words are planted with different contents to show which one is used. 0x01 with bit 2
    // is 0x05, while starting from control would give 0xF4. controlSet must still be 0 at the end.
    QCOMPARE(canSet("0.5.EventMask:2", "1"), 0);
    QCOMPARE(m_moduleCacheValue[0][5].eventMaskSet, 0x05u);
    QCOMPARE(canSet("0.5.EventMask:3", "1"), 0);
    QCOMPARE(m_moduleCacheValue[0][5].eventMaskSet, 0x0Du);
    QCOMPARE(m_moduleCacheValue[0][5].controlSet, 0u);

    makeCrateAlive(0, 2);
    m_crateCacheValue[0][2].control = 0x100;
    // The crate word has no state planted, so the first write starts from control: 0x100 with bit
    // 1 is 0x102. That leaves state 4, and the second write adds bit 2 to the pending word, giving
    // 0x106.
    QCOMPARE(canSet("0.1002.Control:1", "1"), 0);
    QCOMPARE(canSet("0.1002.Control:2", "1"), 0);
    QCOMPARE(m_crateCacheValue[0][2].controlSet, 0x106u);
    QCOMPARE(m_crateCacheState[0][2][3], 4u);
}

// The text is in seconds and the cell in whole milliseconds, limited to 16 bits. 65.535 becomes
// 65535 and just fits, while 65.536 and negative times are refused. The last check shows that a
// refusal leaves the previously accepted value in place.
void TestCanInterface::delayedTripTimeInMilliseconds()
{
    QCOMPARE(canSet("0.5.2.DelayedTripTime", "1.5"), 0);
    QCOMPARE(m_channelCache[0][5][2][6].valueSet, 1500u);
    QCOMPARE(kdatacache_getChannelValueSetR4(0, 5, 2, 6), 1.5f);
    QCOMPARE(canSet("0.5.2.DelayedTripTime", "65.535"), 0);
    QCOMPARE(m_channelCache[0][5][2][6].valueSet, 65535u);
    // Above 16 bits of milliseconds the device would get a different time.
    QCOMPARE(canSet("0.5.2.DelayedTripTime", "65.536"), 1);
    QCOMPARE(canSet("0.5.2.DelayedTripTime", "-0.5"), 1);
    QCOMPARE(m_channelCache[0][5][2][6].valueSet, 65535u);
}

void TestCanInterface::moduleAndCrateSetters()
{
    QCOMPARE(canSet("0.5.2.VoltageSet", "1234.5"), 0);
    QCOMPARE(kdatacache_getChannelValueSetR4(0, 5, 2, 8), 1234.5f);
    QCOMPARE(m_channelCache[0][5][2][8].state, 4u);
    // The setter takes value, line, module, channel, column and bit, with 32 for the whole word.
    // It checks column and ranges itself, so callers that bypass the text address get the same
    // refusals.
    QCOMPARE(kdatacache_setChannelValueUI4(1, 0, 5, 2, 0, 32), 1); // Status is read-only
    QCOMPARE(kdatacache_setChannelValueUI4(1, 16, 5, 2, 2, 32), 1); // no line 16
    QCOMPARE(kdatacache_setChannelValueUI4(1, 0, 5, 48, 2, 32), 1);

    makeModuleAlive(0, 5);
    QCOMPARE(canSet("0.5.HighVoltageOk", "abcdefgh"), 0);
    // Text that is too long is accepted but cut: of eight characters the first six are kept.
    QCOMPARE(QByteArray(kdatacache_getModuleValueSetString(0, 5, 24)), QByteArray("abcdef"));
    QCOMPARE(canSet("0.5.Connected", "1"), 0);
    QCOMPARE(m_moduleCacheState[0][5][0], 4u);

    makeCrateAlive(0, 3);
    QCOMPARE(canSet("0.1003.PowerOn", "7"), 0);
    // PowerOn is a flag, so any non-zero number is stored as 1; 7 is not kept.
    QCOMPARE(int(m_crateCacheValue[0][3].powerOnSet), 1);
    QCOMPARE(m_crateCacheState[0][3][7], 4u);

    QCOMPARE(canSet("3.LogLevel", "7"), 0);
    QCOMPARE(QByteArray(canGet("LogLevel").value), QByteArray("7"));
    QCOMPARE(QByteArray(m_lineCacheQuality[3][7]), QByteArray("002"));
    QCOMPARE(canSet("LogLevel", "0"), 0);

    QCOMPARE(canSet("Configuration", "3"), 0);
    QCOMPARE(kdatacache_getSystemValue(6), 3u);
    QCOMPARE(canSet("LiveInsertion", "5"), 0);
    QCOMPARE(QByteArray(canGet("LiveInsertion").value), QByteArray("1"));
    QCOMPARE(m_systemCacheState[11], 4u);

    // Module column 16 of a double module counts both boards.
    makeModuleAlive(1, 7, 8, true);
    QCOMPARE(kdatacache_getModuleValueUI4(1, 7, 16, 32), 16u);
    // More channels than the cache holds are capped.
    makeModuleAlive(1, 8, 40, true);
    // Doubling 40 gives 80, but the answer stops at 48, matching the highest channel address of
    // 47. Code that loops up to this count therefore stays inside the module's row of channel
    // cells.
    QCOMPARE(int(kmodule_channelNumber(1, 8)), 48);
}

void TestCanInterface::properties_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QByteArray>("access");
    QTest::addColumn<QByteArray>("quality");

    // A bit address changes the type only where the word is writable: a Control bit is BOOL, while
    // a bit of the read-only Status keeps UI4.
    QTest::newRow("channel control bit") << QByteArray("0.1.2.Control:4") << QByteArray("BOOL")
                                         << QByteArray() << QByteArray("RW") << QByteArray("002");
    QTest::newRow("channel status bit") << QByteArray("0.1.2.Status:4") << QByteArray("UI4")
                                        << QByteArray() << QByteArray("R") << QByteArray("002");
    QTest::newRow("channel vct unit") << QByteArray("0.1.2.VctCoefficient") << QByteArray("R4")
                                      << QByteArray("V/K") << QByteArray("RW") << QByteArray("002");
    QTest::newRow("module control bit") << QByteArray("0.1.Control:5") << QByteArray("BOOL")
                                        << QByteArray() << QByteArray("RW") << QByteArray("002");
    QTest::newRow("module status bit") << QByteArray("0.1.Status:5") << QByteArray("UI4")
                                       << QByteArray() << QByteArray("R") << QByteArray("002");
    QTest::newRow("module ramp unit") << QByteArray("0.1.VoltageRampSpeed") << QByteArray("R4")
                                      << QByteArray("%/s") << QByteArray("RW") << QByteArray("002");
    // Crate properties are given only for a crate that is alive; otherwise type, unit and access
    // are empty with quality 004. Module and channel properties need no such flag, as module 1 is
    // never made alive in properties().
    QTest::newRow("dead crate") << QByteArray("0.1005.PowerOn") << QByteArray() << QByteArray()
                                << QByteArray() << QByteArray("004");
    QTest::newRow("alive crate") << QByteArray("0.1001.PowerOn") << QByteArray("BOOL")
                                 << QByteArray() << QByteArray("RW") << QByteArray("002");
    QTest::newRow("line bit rate") << QByteArray("2.BitRate") << QByteArray("UI4")
                                   << QByteArray("b/s") << QByteArray("R") << QByteArray("002");
    QTest::newRow("system write") << QByteArray("Write") << QByteArray("STR") << QByteArray()
                                  << QByteArray("W") << QByteArray("002");
    QTest::newRow("system configuration") << QByteArray("Configuration") << QByteArray("UI2")
                                          << QByteArray() << QByteArray("RW") << QByteArray("002");
    QTest::newRow("system unknown") << QByteArray("Nothing") << QByteArray() << QByteArray()
                                    << QByteArray() << QByteArray("004");
    QTest::newRow("bad address") << QByteArray("16.Status") << QByteArray() << QByteArray()
                                 << QByteArray() << QByteArray("004");
}

void TestCanInterface::properties()
{
    QFETCH(QByteArray, object);
    makeCrateAlive(0, 1);
    const VarnItemProperty p = can_getItemProperty(object.constData());
    QCOMPARE(QByteArray(p.object), object);
    QTEST(QByteArray(p.type), "type");
    QTEST(QByteArray(p.unit), "unit");
    QTEST(QByteArray(p.access), "access");
    QTEST(QByteArray(p.quality), "quality");
}

// The single names are views of array elements: SupplyP24 is supplies[0], SupplyP5 is supplies[2],
// and VoltageLimit is the first of the limits. Both forms must follow the same storage. 24.5 and
// 5.25 are exact in binary, so the text shows no rounding.
void TestCanInterface::suppliesAndLimitsFromArrays()
{
    ModuleRecord &m = m_moduleCacheValue[0][4];
    m.supplies[0] = 24.5f;
    m.supplies[2] = 5.25f;
    m.voltageLimit[0] = 90;
    m.voltageLimit[3] = 80;
    m.currentLimit[1] = 70;
    QCOMPARE(QByteArray(canGet("0.4.SupplyP24").value), QByteArray("24.5"));
    QCOMPARE(QByteArray(canGet("0.4.SupplyP5").value), QByteArray("5.25"));
    QCOMPARE(QByteArray(canGet("0.4.Supplies[2]").value), QByteArray("5.25"));
    QCOMPARE(QByteArray(canGet("0.4.VoltageLimit").value), QByteArray("90"));
    QCOMPARE(QByteArray(canGet("0.4.VoltageLimits[3]").value), QByteArray("80"));
    QCOMPARE(QByteArray(canGet("0.4.CurrentLimits[1]").value), QByteArray("70"));
}

void TestCanInterface::crateListOrderAndBounds()
{
    makeCrateAlive(0, 0);
    makeCrateAlive(0, 3);
    makeCrateAlive(2, 3, true);
    m_lineCacheValue[0].crateNumber = 2;
    m_lineCacheValue[2].crateNumber = 1;
    QCOMPARE(QByteArray(canGet("CrateList").value), QByteArray("0.1000,0.1003,2.2003"));
    QCOMPARE(QByteArray(canGet("CrateNumber").value), QByteArray("3"));

    // Every crate of every line alive: more than 200 characters, and a count above 255.
    for (int l = 0; l < KCAN_LINES; ++l) {
        // Each line has 16 crates of either kind, hence 32. Over 16 lines that makes 512, which an
        // 8-bit counter would wrap to 0.
        m_lineCacheValue[l].crateNumber = 32;
        for (int k = 0; k < KCAN_CRATES; ++k) {
            makeCrateAlive(l, k);
            makeCrateAlive(l, k, true);
        }
    }
    const QByteArray list = canGet("CrateList").value;
    // The full list would take 3775 characters: 320 entries of 6, 192 of 7, and 511 commas.
    // Whatever the value buffer holds, the text must leave room for the terminator and end on a
    // whole entry. A cut entry such as "0.10" would fail the length check, as "0.1000" has 6
    // characters and "15.1000" has 7.
    QVERIFY(list.size() < VARN_VALUE_SIZE);
    QVERIFY(!list.endsWith(','));
    for (const QByteArray &entry : list.split(','))
        QVERIFY2(entry.size() == 6 || entry.size() == 7, entry.constData());
    QCOMPARE(QByteArray(canGet("CrateNumber").value), QByteArray("512"));
}

void TestCanInterface::moduleListCountsWithoutWrapping()
{
    QByteArray list;
    for (int i = 0; i < 64; ++i)
        list += QByteArray::number(i) + ',';
    // Drops the comma after 63, so the list has exactly 64 entries and no empty one at its end.
    list.chop(1);
    for (int l = 0; l < KCAN_LINES; ++l)
        std::strcpy(m_lineCacheValue[l].moduleList, list.constData());
    QCOMPARE(kline_moduleNumber(0), 64u);
    // 16 lines with 64 modules each make 1024, a sum that needs more than 8 bits.
    QCOMPARE(ksystem_moduleNumber(), 1024u);
    QCOMPARE(QByteArray(canGet("ModuleNumber").value), QByteArray("1024"));
    QCOMPARE(QByteArray(canGet("5.ModuleNumber").value), QByteArray("64"));
}

void TestCanInterface::releaseText()
{
    // The text takes byte 2 first and then byte 0, each padded to two digits, so {5, 0, 3, 0}
    // reads as "03.05". Modules and crates share this layout.
    const uint8_t release[4] = {5, 0, 3, 0};
    std::memcpy(m_moduleCacheValue[0][1].firmwareRelease, release, 4);
    QCOMPARE(QByteArray(canGet("0.1.FirmwareRelease").value), QByteArray("03.05"));
    std::memcpy(m_crateCacheValue[0][1].firmwareRelease, release, 4);
    QCOMPARE(QByteArray(canGet("0.1001.FirmwareRelease").value), QByteArray("03.05"));
}

void TestCanInterface::rawReadSlots()
{
    // Read without an index is the request, and writing it marks system column 7 as pending. The
    // answers sit in the numbered slots of the same array, which is why slot 3 can be planted
    // directly.
    QCOMPARE(canSet("Read", "123#1200"), 0);
    QCOMPARE(m_systemCacheState[7], 4u);
    QCOMPARE(QByteArray(canGet("Read").value), QByteArray("123#1200"));
    std::strcpy(m_systemCacheValue.read[3], "126#1200000001");
    QCOMPARE(QByteArray(canGet("Read[3]").value), QByteArray("126#1200000001"));
    // A long request stays inside its slot and does not run into the answers.
    QCOMPARE(canSet("Read", "12345678#0102030405060708"), 0);
    // The request has 25 characters and the slot keeps the first 20. The write still returns 0, so
    // the caller is not told about the cut; Read[1] staying empty shows that nothing spilled over.
    QCOMPARE(QByteArray(canGet("Read").value), QByteArray("12345678#01020304050"));
    QCOMPARE(QByteArray(canGet("Read[1]").value), QByteArray());
}

void TestCanInterface::connectKeepsProcessLocale()
{
    // A null argument only queries the locale. The text is copied at once because a later
    // setlocale call may overwrite the returned buffer.
    const QByteArray before = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_NUMERIC, "C.utf8");
    // Queried after the change and not assumed: where "C.utf8" is not installed, setlocale changes
    // nothing and the comparison still holds.
    const QByteArray set = std::setlocale(LC_ALL, nullptr);
    QCOMPARE(can_connect("can0", 1), 1); // no transport attached
    QCOMPARE(QByteArray(std::setlocale(LC_ALL, nullptr)), set);
    std::setlocale(LC_ALL, before.constData());
}

void TestCanInterface::connectWithoutStartFlagLeavesCache()
{
    // A pending write serves as the marker: it must survive a connect with flag 0 and be gone
    // after one with flag 1.
    m_channelCache[0][1][2][8].state = 4;
    QCOMPARE(can_connect("can0", 0), 0);
    QCOMPARE(m_channelCache[0][1][2][8].state, 4u);
    // With the start flag set, connect returns 1 for lack of a transport, but the cache has been
    // cleared by then. A failed connect therefore still discards pending writes.
    QCOMPARE(can_connect("can0", 1), 1);
    QCOMPARE(m_channelCache[0][1][2][8].state, 0u);
    QCOMPARE(QByteArray(canGet("0.1.Status").quality), QByteArray("001"));
    QCOMPARE(QByteArray(canGet("0.1.Status").timeStampLastRefreshed),
        QByteArray(canGet("0.1.Status").timeStampLastChanged));
    QCOMPARE(QByteArray(canGet("Configuration").quality), QByteArray());
    QCOMPARE(can_disconnect(), 0);
}

void TestCanInterface::versionAndBitRate()
{
    QCOMPARE(can_getVersion(), 0x01010208);
    QCOMPARE(QByteArray(can_getVersionString()), QByteArray("1.1.2.8"));
    QCOMPARE(can_getBitRate(), 0);
}

// Supplies main with a QCoreApplication, so the tests run without a display. The moc include after
// it is needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCanInterface)
#include "tst_caninterface.moc"
