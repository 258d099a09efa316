// Frame builders, slot maps, cache tests of the message layer, and the log ring.
#include "canfixture.h"

#include <QElapsedTimer>
#include <QtTest>

// Checks the message layer by calling it directly, without a scheduler or simulated devices. The
// code under test keeps its state in globals such as m_moduleCacheValue, m_crateCacheValue and
// m_fifo, so a test prepares cells there first and then looks at the built frame, the mapped slot
// or the logged line.
class TestCanMessages : public QObject
{
    Q_OBJECT

private slots:
    // The 45 ms limits in firstRunDelaySleepsOnce are derived from these 50 ms; change them
    // together.
    void initTestCase() { kcan_setFirstRunDelayMs(50); }
    // QtTest runs this before each data row as well as each function. The rows write shared cache
    // cells and do not undo it themselves.
    void init() { canClear(); }

    void vqslPayloadMostSignificantFirst();
    void qslDataId();
    void logOnFrames_data();
    void logOnFrames();
    void slotAddressing_data();
    void slotAddressing();
    void addressToSlot_data();
    void addressToSlot();
    void logOnDelayCountsDown();
    void firstRunDelaySleepsOnce();
    void dataIdClasses();
    void logRingFullAndEmpty();
    void logLineFormats_data();
    void logLineFormats();
};

void TestCanMessages::vqslPayloadMostSignificantFirst()
{
    CanMessage out;
    const uint32_t value = 0x11223344;
    // The length counts the two identifier bytes, so 6 means four data bytes. The value is passed
    // as a native integer and must come out with 0x11 first; the fifth byte compared below shows
    // that nothing follows it.
    kcan_createStandardVqslMessage(&out, 0x2A9, 0, 0, 0x1200, 6, &value);
    QCOMPARE(out.id, uint16_t(0x2A9));
    QCOMPARE(out.dataId, uint16_t(0x1200));
    QCOMPARE(out.ctrl, uint8_t(KCAN_CTRL_PRESENT | KCAN_CTRL_VQSL | 6));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data), 5),
        QByteArray("\x11\x22\x33\x44\0", 5));

    // Reuses the frame just filled: a null payload must leave all eight data bytes zero, with no
    // trace of 0x11223344.
    kcan_createStandardVqslMessage(&out, 0x2A9, 0, 1, 0x1200, 2, nullptr);
    QCOMPARE(out.ctrl, uint8_t(KCAN_CTRL_EXTENDED | KCAN_CTRL_PRESENT | KCAN_CTRL_VQSL | 2));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data), 8), QByteArray(8, '\0'));

    // A length beyond the eight data bytes copies eight at most.
    const uint8_t many[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    kcan_createStandardVqslMessage(&out, 0x2A9, 0, 0, 0x1200, 15, many);
    // The source is reversed after the cap: of the first eight bytes, the last one, 8, lands in
    // front. Reversing all 13 bytes that length 15 announces would put 13 there.
    QCOMPARE(int(out.data[0]), 8);
}

void TestCanMessages::qslDataId()
{
    CanMessage out;
    kcan_createStandardQslMessage(&out, 0x208, 0, 0, 0xD8, 1, nullptr);
    // A QSL identifier is a single byte on the line; in the record it is marked with 0x8000, so
    // 0xD8 becomes 0x80D8.
    QCOMPARE(out.dataId, uint16_t(0x80D8));
    QCOMPARE(int(out.ctrl & KCAN_CTRL_VQSL), 0);
}

void TestCanMessages::logOnFrames_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("device");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("extended");

    QTest::newRow("crate 70 line 2")
        << 2 << 70 << true << (0x2000 | 0x400 | 0x200 | (6 << 3)) << true;
    // 85 - 64 = 21, and 21 % 16 gives address 5: both kinds of crate share the same address range,
    // and the id alone does not tell them apart.
    QTest::newRow("trb crate 85 line 2")
        << 2 << 85 << true << (0x2000 | 0x400 | 0x200 | (5 << 3)) << true;
    QTest::newRow("module 12 line 0") << 0 << 12 << true << (0x200 | (12 << 3)) << false;
    QTest::newRow("module 12 off") << 0 << 12 << false << (0x200 | (12 << 3)) << false;
}

void TestCanMessages::logOnFrames()
{
    QFETCH(int, line);
    QFETCH(int, device);
    QFETCH(bool, on);
    CanMessage out;
    if (device >= 64)
        makeCrateAlive(line, (device - 64) % 16, device >= 80);
    if (on)
        kcan_setLogOn(&out, uint16_t(line), uint16_t(device), 0);
    else
        kcan_setLogOff(&out, uint16_t(line), uint16_t(device), 0);
    QTEST(int(out.id), "id");
    QTEST(bool(out.ctrl & KCAN_CTRL_EXTENDED), "extended");
    QCOMPARE(out.dataId, uint16_t(0x80D8));
    // One identifier byte plus one data byte, which carries the on or off.
    QCOMPARE(int(out.ctrl & KCAN_CTRL_LENGTH), 2);
    QCOMPARE(int(out.data[0]), on ? 1 : 0);
    if (device >= 64 && !on)
        QCOMPARE(int(kdatacache_crateCacheValue(
                     uint16_t(line), uint16_t((device - 64) % 16), device >= 80)
                         ->logged),
            0);
}

void TestCanMessages::slotAddressing_data()
{
    QTest::addColumn<bool>("backplane");
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("isDouble");
    QTest::addColumn<int>("half");
    QTest::addColumn<int>("address");

    QTest::newRow("plain line keeps address") << false << 3 << false << 0 << 3;
    QTest::newRow("slot 3 single") << true << 3 << false << 0 << 12;
    // A double module in slot 3 answers at the pair 8 and 9, base plus half, while a single one in
    // the same slot answers at 12.
    QTest::newRow("slot 3 double half 0") << true << 3 << true << 0 << 8;
    QTest::newRow("slot 3 double half 1") << true << 3 << true << 1 << 9;
    QTest::newRow("slot 0 single") << true << 0 << false << 0 << 0;
    QTest::newRow("slot 9 single") << true << 9 << false << 0 << 28;
    QTest::newRow("slot 5 double half 1") << true << 5 << true << 1 << 15;
    // Slots end at 9; a number beyond falls back to address 0, the same result as slot 0.
    QTest::newRow("slot 10 single") << true << 10 << false << 0 << 0;
}

void TestCanMessages::slotAddressing()
{
    QFETCH(bool, backplane);
    QFETCH(int, slot);
    QFETCH(bool, isDouble);
    QFETCH(int, half);
    m_crateCacheValue[0][0].backplaneType = backplane ? 0x2 : 0;
    // The builder learns the module's width from the cache, so the double module has to be there
    // before the frame is built.
    if (isDouble)
        makeModuleAlive(1, slot, 8, true);
    CanMessage out;
    // The caller puts the slot number in the address field and the builder replaces it with the
    // bus address. Line number and the 0x200 bit must survive that, as checked below.
    kcan_createStandardVqslMessage(
        &out, uint16_t(0x1000 | 0x200 | (slot << 3)), uint8_t(half), 1, 0x1000, 2, nullptr);
    QTEST(int(KCAN_ID_ADDRESS(out.id)), "address");
    QCOMPARE(int(KCAN_ID_LINE(out.id)), 1);
    QCOMPARE(int(out.id & 0x200), 0x200);
}

void TestCanMessages::addressToSlot_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("half");
    // Each row is address, slot, half. Slot 3 is reached from 12 as a single module and from 8 or
    // 9 as a double one. Addresses without a slot, such as 26 or 63, give slot 0 and half 0, just
    // like address 0.
    const int table[][3] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 2, 0}, {4, 1, 0}, {5, 1, 1},
        {6, 2, 0}, {7, 2, 1}, {8, 3, 0}, {9, 3, 1}, {10, 4, 0}, {11, 4, 1}, {12, 3, 0}, {13, 4, 0},
        {14, 5, 0}, {15, 5, 1}, {16, 6, 0}, {17, 6, 1}, {18, 7, 0}, {19, 8, 0}, {20, 7, 0},
        {21, 7, 1}, {22, 8, 0}, {23, 8, 1}, {24, 9, 0}, {25, 9, 1}, {26, 0, 0}, {27, 0, 0},
        {28, 9, 0}, {29, 0, 0}, {63, 0, 0}};
    for (const auto &r : table)
        QTest::newRow(qPrintable(QStringLiteral("address %1").arg(r[0]))) << r[0] << r[1] << r[2];
}

void TestCanMessages::addressToSlot()
{
    QFETCH(int, address);
    // 9 is no valid half, so a map that forgets to write the result fails even where 0 is
    // expected.
    uint8_t half = 9;
    QTEST(int(kcan_moduleAddressToSlotNumber(0, uint16_t(address), &half)), "slot");
    QTEST(int(half), "half");
    // The single and double maps run the same way round.
    QFETCH(int, slot);
    if (slot >= 1 && (address == kcan_slotNumberToSingleModuleAddress(uint16_t(slot))))
        QCOMPARE(int(kcan_slotNumberToSingleModuleAddress(uint16_t(slot))), address);
}

void TestCanMessages::logOnDelayCountsDown()
{
    makeModuleAlive(0, 9);
    QCOMPARE(int(m_moduleCacheValue[0][9].logOnDelay), 5);
    // Asking is what counts the delay down: five calls answer 0 and the sixth answers 1. An extra
    // call anywhere would shift the result.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(int(kcan_logged(0, 9)), 0);
    QCOMPARE(int(kcan_logged(0, 9)), 1);
    // 96 is past the last crate number, 95, and must answer 0.
    QCOMPARE(int(kcan_logged(0, 96)), 0);
    // Address 15 answers half 0 once slot 5 has its second half logged.
    m_moduleCacheValue[0][5].secondHalfLogged = 1;
    // Without that flag, address 15 gives half 1, as in the table of addressToSlot_data.
    uint8_t half = 9;
    QCOMPARE(int(kcan_moduleAddressToSlotNumber(0, 15, &half)), 5);
    QCOMPARE(int(half), 0);
}

void TestCanMessages::firstRunDelaySleepsOnce()
{
    // The flag is set at load; a map of address 14 or 15 sleeps once.
    kcan_setFirstRunTrue();
    QElapsedTimer timer;
    timer.start();
    // The rows for 14 and 15 in addressToSlot may already have used up the flag, hence the
    // explicit set above. A null half pointer is allowed.
    kcan_moduleAddressToSlotNumber(0, 14, nullptr);
    QVERIFY(timer.elapsed() >= 45);
    timer.restart();
    kcan_moduleAddressToSlotNumber(0, 15, nullptr);
    delayFirstRun();
    QVERIFY(timer.elapsed() < 45);
}

void TestCanMessages::dataIdClasses()
{
    QVERIFY(isGroupDataId(0x2001));
    QVERIFY(isGroupDataId(0x2006));
    QVERIFY(!isGroupDataId(0x6100));
    QVERIFY(kcan_isChannelDataId(0x6100));
    // 0x4100 does not count here, although the scheduler tests use it for a value of one channel.
    QVERIFY(!kcan_isChannelDataId(0x4100));
}

void TestCanMessages::logRingFullAndEmpty()
{
    // Static because the global m_fifo is given this memory and outlives the function.
    static char storage[KCAN_LOG_LINES * KCAN_LOG_LINE_SIZE];
    kloggerfifo_init(&m_fifo, storage, KCAN_LOG_LINES);
    kloggerfifo_setLevel(3);
    const char *line = nullptr;
    QCOMPARE(kloggerfifo_getInfo(&line), 0);
    for (int i = 0; i < 49; ++i)
        QCOMPARE(kloggerfifo_setMessage(1, "line", 0, uint16_t(i)), 1);
    // 49 lines fill the ring; the next is refused, and the oldest is not overwritten.
    QCOMPARE(kloggerfifo_setMessage(1, "dropped", 0, 49), 0);
    QCOMPARE(kloggerfifo_getInfo(&line), 1);
    QCOMPARE(QByteArray(line), QByteArray("01 line 0.0!"));
    QCOMPARE(kloggerfifo_setMessage(1, "fits", 0, 50), 1);
    // Counts the line read above: 1 + 48 left + "fits" = 50.
    int taken = 1;
    QByteArray last;
    while (kloggerfifo_getInfo(&line)) {
        ++taken;
        last = line;
    }
    QCOMPARE(taken, 50);
    QCOMPARE(last, QByteArray("01 fits 0.50!"));
    // Level 8 does not pass mask 3.
    QCOMPARE(kloggerfifo_setMessage(8, "api", 0, 0), 0);
}

void TestCanMessages::logLineFormats_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("expected");

    // Two spaces: one ends the message text, the other is put in by the formatter.
    QTest::newRow("module stop") << 0 << QByteArray("01 Stop module at  2.17!");
    QTest::newRow("vqsl frame") << 1
                                << QByteArray(
                                       "02 TX 02A9 [ 1200 00 01] number = 3 expected answers = 1");
    QTest::newRow("qsl frame") << 2
                               << QByteArray("02 TX 0208 [ D8 01] number = 0 expected answers = 0");
    // Length 1 is less than the two identifier bytes, yet the identifier is printed whole and the
    // data count must not go negative.
    QTest::newRow("short frame") << 3
                                 << QByteArray(
                                        "02 RX 02A9 [ 1200] number = 0 expected answers = 0");
    QTest::newRow("item") << 4 << QByteArray("08 APIRX [ 0.1.Status = 5 ] QUA OK");
    QTest::newRow("item odd quality") << 5 << QByteArray("08 APITX [ 0.1.Status = 5 ] QUA UNKNOWN");
}

void TestCanMessages::logLineFormats()
{
    QFETCH(int, kind);
    static char storage[KCAN_LOG_LINES * KCAN_LOG_LINE_SIZE];
    kloggerfifo_init(&m_fifo, storage, KCAN_LOG_LINES);
    // Kinds 4 and 5 log at level 8, the others at 1 or 2, which mask 3 lets through; with the
    // wrong mask nothing is stored and getInfo returns 0.
    kloggerfifo_setLevel(kind >= 4 ? 8 : 3);
    CanMessage frame;
    std::memset(&frame, 0, sizeof frame);
    VarnItem item;
    std::memset(&item, 0, sizeof item);
    std::strcpy(item.object, "0.1.Status");
    std::strcpy(item.value, "5");
    const uint16_t payload = 1;
    switch (kind) {
    case 0:
        kloggerfifo_setMessage(1, "Stop module at ", 2, 17);
        break;
    case 1:
        // Length 4 leaves two data bytes, so the native 1 is logged as 00 01.
        kcan_createStandardVqslMessage(&frame, 0x2A9, 0, 0, 0x1200, 4, &payload);
        kloggerfifo_setFrame(2, "TX", &frame, 3, 1);
        break;
    case 2:
        kcan_createStandardQslMessage(&frame, 0x208, 0, 0, 0xD8, 2, "\x01");
        kloggerfifo_setFrame(2, "TX", &frame, 0, 0);
        break;
    case 3:
        frame.id = 0x2A9;
        frame.dataId = 0x1200;
        frame.ctrl = KCAN_CTRL_PRESENT | KCAN_CTRL_VQSL | 1; // shorter than its identifier
        kloggerfifo_setFrame(2, "RX", &frame, 0, 0);
        break;
    case 4:
        std::strcpy(item.quality, "002");
        kloggerfifo_setApiInfo(8, "APIRX", &item);
        break;
    default:
        std::strcpy(item.quality, "077");
        kloggerfifo_setApiInfo(8, "APITX", &item);
        break;
    }
    const char *line = nullptr;
    QCOMPARE(kloggerfifo_getInfo(&line), 1);
    QTEST(QByteArray(line), "expected");
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCanMessages)
#include "tst_canmessages.moc"
