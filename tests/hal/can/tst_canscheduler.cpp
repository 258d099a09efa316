// The frame scheduler, state machines and decoders driven slot by slot by a
// test transport against the simulated devices, in process.
#include "canfixture.h"
#include "canframes.h"
#include "cansystem.h"

#include <QtTest>

#include <functional>

namespace {

// Writes of this data id that are lost on the line before they reach a device.
quint16 lostWriteId = 0;
int lostWrites = 0;

// One slot: a frame out, the devices' answers back in; returns the frame sent.
CanMessage slot(CanSystem &system, QVector<CanMessage> *sent = nullptr)
{
    CanMessage out;
    kmutex_lock();
    kdatacache_handler(&out);
    kmutex_unlock();
    if ((out.ctrl & KCAN_CTRL_PRESENT) && !(out.id & KCAN_ID_READ) && out.dataId == lostWriteId
        && lostWrites > 0) {
        --lostWrites;
        if (sent)
            sent->append(out);
        system.tick(1);
    } else if (out.ctrl & KCAN_CTRL_PRESENT) {
        if (sent)
            sent->append(out);
        canframes::WireFrame w = canframes::toWire(out);
        CanFrame f;
        f.id = w.id;
        f.extended = w.extended;
        f.payload = w.payload;
        const QVector<CanFrame> answers = system.receive(f) + system.tick(1);
        for (const CanFrame &a : answers) {
            canframes::WireFrame r;
            r.id = a.id;
            r.extended = a.extended;
            r.payload = a.payload;
            const CanMessage in = canframes::fromWire(r);
            kmutex_lock();
            kdatacache_setCanMessageValue(&in);
            kmutex_unlock();
        }
    } else {
        system.tick(1);
    }
    return out;
}

bool runUntil(CanSystem &system, int count, const std::function<bool()> &done,
    QVector<CanMessage> *sent = nullptr)
{
    for (int i = 0; i < count; ++i) {
        if (done())
            return true;
        slot(system, sent);
    }
    return done();
}

// Module 0.3 falls silent until the library stops it, then answers and logs on again.
bool silentUntilStoppedThenBack(CanSystem &system, QVector<CanMessage> *sent)
{
    QString error;
    return system.command("silent 0 3 1", &error)
        && runUntil(
            system, 40000, [] { return !kdatacache_isModulAlive(0, 3); }, sent)
        && system.command("silent 0 3 0", &error)
        && runUntil(
            system, 40000, [] { return kdatacache_isModulAlive(0, 3); }, sent);
}

// Channel 1's control word is read again and known, as the device holds it.
bool controlWordKnownAgain(CanSystem &system, QVector<CanMessage> *sent)
{
    return runUntil(
        system, 40000,
        [] {
            // Read first: a write given up is shown once to a read before the value is again.
            const QByteArray quality = canGet("0.3.1.Control").quality;
            return m_channelCache[0][3][1][2].state == 3 && quality == "002";
        },
        sent);
}

// A frame from module 0.3 as if it had sent it: the payload after the identifier.
void injectFromModule3(const QByteArray &payload)
{
    canframes::WireFrame w;
    w.id = 0x200u | (3u << 3) | 4u;
    w.extended = false;
    w.payload = payload;
    const CanMessage in = canframes::fromWire(w);
    kmutex_lock();
    kdatacache_setCanMessageValue(&in);
    kmutex_unlock();
}

// The values written to one channel item in the frames sent (reads left out).
QVector<quint32> channelWrites(const QVector<CanMessage> &sent, quint16 dataId, int channel)
{
    QVector<quint32> values;
    for (const CanMessage &m : sent) {
        if ((m.id & KCAN_ID_READ) || m.dataId != dataId || m.data[0] != channel)
            continue;
        quint32 value = 0;
        for (int i = 1; i < int(m.ctrl & KCAN_CTRL_LENGTH) - 2; ++i)
            value = (value << 8) | m.data[i];
        values.append(value);
    }
    return values;
}

constexpr quint16 ChannelControlId = 0x4001;

int stopLines()
{
    int stops = 0;
    const char *line = nullptr;
    while (kloggerfifo_getInfo(&line))
        stops += QByteArray(line).contains("Stop module at");
    return stops;
}

uint channelStatus(int channel)
{
    return QByteArray(canGet("0.3." + QByteArray::number(channel) + ".Status").value).toUInt();
}

} // namespace

class TestCanScheduler : public QObject
{
    Q_OBJECT

private:
    // Module 0.3 (4 channels) with channel 1 on at 1000 V, its status and control word read.
    bool channelOneOn(CanSystem &system, CanSystem::Module **module);

private slots:
    void initTestCase() { kcan_setFirstRunDelayMs(1); }
    void init()
    {
        canClear();
        lostWrites = 0;
    }

    void lineScanFrames();
    void rawWriteAndReadCapture();
    void liveInsertionPasses();
    void logOffSequence();
    void moduleLogOnPollAndWrite();
    void silentModuleTurnsBadAndReturns();
    void setWhileSilentReachesModule_data();
    void setWhileSilentReachesModule();
    void pendingWriteOutlivesEarlierAnswers();
    void trippedChannelStaysOff_data();
    void trippedChannelStaysOff();
    void controlChangeAfterTripKeepsChannelOff_data();
    void controlChangeAfterTripKeepsChannelOff();
    void sentControlWordNeverResentWithOnBit_data();
    void sentControlWordNeverResentWithOnBit();
    void unansweredRereadStopsNoModule_data();
    void unansweredRereadStopsNoModule();
    void lostReadBackIsAskedAgain_data();
    void lostReadBackIsAskedAgain();
    void lostWriteIsSentAgainOrTold_data();
    void lostWriteIsSentAgainOrTold();
    void bitWriteAfterGivenUpWriteWaitsForTheWord_data();
    void bitWriteAfterGivenUpWriteWaitsForTheWord();
    void givenUpModuleItemIsReadAgain_data();
    void givenUpModuleItemIsReadAgain();
    void callersOwnOffKeepsLaterOn();
    void readBackAttemptsCountedPerWrite();
    void controlWordWithModuleOwnHighBitsConfirms();
    void bitWriteAfterUnseenTripKeepsChannelOff_data();
    void bitWriteAfterUnseenTripKeepsChannelOff();
    void cratesAndTrbQ7KCrates();
    void channelCountCappedAndCrateAddressDropped();
    void backplaneSlotsAndDoubleModule();
    void identityAnswerGivesDeviceClass();
    void simulatedModulesReportGoodStatusAndOwnSerials();
};

void TestCanScheduler::lineScanFrames()
{
    CanSystem none;
    QVector<CanMessage> frames;
    for (int call = 1; call <= 200; ++call) {
        CanMessage m = slot(none);
        frames.append(m);
    }
    for (int line = 0; line < 15; ++line) {
        QCOMPARE(int(frames[line].dataId), 0xC8);
        QCOMPARE(int(frames[line].id), line * 4096 + 4);
        QCOMPARE(bool(frames[line].ctrl & KCAN_CTRL_EXTENDED), line != 0);
    }
    QVERIFY(!(frames[15].ctrl & KCAN_CTRL_PRESENT));
    QCOMPARE(int(frames[51].dataId), 0xCC);
    QCOMPARE(int(frames[51].id), 4);
    QCOMPARE(int(frames[184].dataId), 0xF8);
    QCOMPARE(int(frames[184].ctrl & KCAN_CTRL_LENGTH), 3);
    QCOMPARE(int(frames[184].data[1]), 1);
    QCOMPARE(int(frames[199].id), 15 * 4096 + 4);
    QVERIFY(frames[199].ctrl & KCAN_CTRL_EXTENDED);
}

void TestCanScheduler::rawWriteAndReadCapture()
{
    CanSystem system;
    system.addModule(0, 36, 8);
    // Past the line scan.
    for (int i = 0; i < 1100; ++i)
        slot(system);
    QCOMPARE(canSet("Write", "123#C801"), 0);
    QVector<CanMessage> sent;
    slot(system, &sent);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(int(sent[0].id), 0x123);
    QCOMPARE(int(sent[0].dataId), 0xC8);
    QCOMPARE(int(sent[0].ctrl & KCAN_CTRL_LENGTH), 2);
    QCOMPARE(int(sent[0].data[0]), 1);
    QVERIFY(!(sent[0].ctrl & KCAN_CTRL_EXTENDED));

    CanMessage raw;
    canMessageSystemValueString(&raw, "12345678#01");
    QVERIFY(raw.ctrl & KCAN_CTRL_EXTENDED);
    QCOMPARE(int(raw.id), 0x5678);
    canMessageSystemValueString(&raw, "12G#01");
    QVERIFY(!(raw.ctrl & KCAN_CTRL_PRESENT));
    canMessageSystemValueString(&raw, "12#01");
    QVERIFY(!(raw.ctrl & KCAN_CTRL_PRESENT));

    // Capture: the devices' answers to a raw read land in the Read slots.
    QCOMPARE(canSet("Configuration", "1"), 0);
    // Module 36 on line 0, read request of its serial number.
    QCOMPARE(canSet("Read", "323#1200"), 0);
    slot(system);
    QCOMPARE(QByteArray(canGet("Read[1]").value), QByteArray("326#1200000F42BB"));
    // A QSL request is captured too.
    QCOMPARE(canSet("Read", "323#E0"), 0);
    slot(system);
    QCOMPARE(QByteArray(canGet("Read[1]").value), QByteArray("326#E0000000000008"));
    QCOMPARE(canSet("Configuration", "0"), 0);
}

void TestCanScheduler::liveInsertionPasses()
{
    CanSystem none;
    for (int i = 0; i < 1100; ++i)
        slot(none);
    QCOMPARE(canSet("LiveInsertion", "1"), 0);
    QVector<CanMessage> sent;
    for (int i = 0; i < 20; ++i)
        slot(none, &sent);
    QVector<CanMessage> live;
    for (const CanMessage &m : sent)
        if (m.dataId == 0xE0)
            live.append(m);
    // Backplane mask 0: line 0 only.
    QCOMPARE(live.size(), 1);
    QCOMPARE(int(live[0].id), 4);
    QCOMPARE(int(live[0].data[0]), 6);
    QCOMPARE(canSet("LiveInsertion", "0"), 0);
    sent.clear();
    for (int i = 0; i < 20; ++i)
        slot(none, &sent);
    int off = 0;
    for (const CanMessage &m : sent)
        off += m.dataId == 0xE0 && m.data[0] == 0;
    QCOMPARE(off, 1);
}

void TestCanScheduler::logOffSequence()
{
    CanSystem none;
    for (int i = 0; i < 1100; ++i)
        slot(none);
    kmutex_lock();
    QCOMPARE(kdatacache_disconnect(), 2);
    kmutex_unlock();
    QVector<CanMessage> sent;
    int calls = 0;
    while (!kdatacache_isDisconnected() && calls < 5000) {
        slot(none, &sent);
        ++calls;
    }
    QCOMPARE(calls, 1201);
    int f8 = 0;
    for (const CanMessage &m : sent) {
        if (m.dataId == 0xF8) {
            ++f8;
            QCOMPARE(int(m.data[1]), 0);
        }
    }
    QCOMPARE(f8, 16);
    CanMessage after = slot(none);
    QVERIFY(!(after.ctrl & KCAN_CTRL_PRESENT));
}

void TestCanScheduler::moduleLogOnPollAndWrite()
{
    CanSystem system;
    CanSystem::Module *m = system.addModule(0, 3, 8);
    system.addModule(1, 7, 4);
    QVERIFY(runUntil(system, 20000,
        [] { return kdatacache_isModulAlive(0, 3) && kdatacache_isModulAlive(1, 7); }));
    QVERIFY(m_timeOutBackPlaneType > 3000);
    QCOMPARE(QByteArray(canGet("0.ModuleList").value), QByteArray("3"));
    QCOMPARE(QByteArray(canGet("1.ModuleList").value), QByteArray("7"));
    QCOMPARE(QByteArray(canGet("0.3.SerialNumber").value), QByteArray("1000123"));
    QCOMPARE(QByteArray(canGet("0.3.FirmwareName").value), QByteArray("E08F2"));
    QCOMPARE(QByteArray(canGet("0.3.ChannelNumber").value), QByteArray("8"));
    QCOMPARE(QByteArray(canGet("0.3.Article").value), QByteArray("HV-MODULE-000X"));
    QCOMPARE(QByteArray(canGet("0.3.IdentifierList").value), QByteArray("0x0218"));
    QCOMPARE(QByteArray(canGet("0.3.2.VoltageNominal").quality), QByteArray("002"));

    // A set value and an "on" reach the module; the measured voltage follows.
    QCOMPARE(canSet("0.3.2.VoltageSet", "1200"), 0);
    QCOMPARE(canSet("0.3.2.Control:3", "1"), 0);
    QVERIFY(runUntil(system, 20000,
        [&] { return m->channel[2].voltageSet == 1200.0f && (m->channel[2].control & 8); }));
    QVERIFY(runUntil(system, 60000, [] {
        return QByteArray(canGet("0.3.2.VoltageMeasure").value) == "1200"
            && QByteArray(canGet("0.3.2.Control").value) == "8";
    }));
    QCOMPARE(QByteArray(canGet("0.3.2.VoltageSet").value), QByteArray("1200"));
    QCOMPARE(QByteArray(canGet("0.3.2.VoltageMeasure").quality), QByteArray("002"));
    QVERIFY(QByteArray(canGet("CycleCounter").value).toInt() > 0);

    // Module items: a ramp speed write is read back.
    QCOMPARE(canSet("0.3.VoltageRampSpeed", "12.5"), 0);
    QVERIFY(runUntil(system, 20000, [&] { return m->voltageRampSpeed == 12.5f; }));
    QVERIFY(runUntil(
        system, 20000, [] { return QByteArray(canGet("0.3.VoltageRampSpeed").value) == "12.5"; }));
}

void TestCanScheduler::silentModuleTurnsBadAndReturns()
{
    CanSystem system;
    CanSystem::Module *m = system.addModule(0, 5, 4);
    system.addModule(0, 9, 4);
    QVERIFY(runUntil(system, 20000,
        [] { return kdatacache_isModulAlive(0, 5) && kdatacache_isModulAlive(0, 9); }));
    QString error;
    QVERIFY(system.command("silent 0 5 1", &error));
    QVERIFY(runUntil(system, 40000, [] { return !kdatacache_isModulAlive(0, 5); }));
    QCOMPARE(QByteArray(canGet("0.5.2.VoltageMeasure").quality), QByteArray("003"));
    QCOMPARE(QByteArray(canGet("0.ModuleList").value), QByteArray("9"));
    // Writes to a module that is gone are refused, not parked.
    QCOMPARE(canSet("0.5.Control:3", "1"), 1);
    bool stopLogged = false;
    const char *line = nullptr;
    while (kloggerfifo_getInfo(&line))
        stopLogged = stopLogged || QByteArray(line) == "01 Stop module at  0.5!";
    QVERIFY(stopLogged);

    QVERIFY(system.command("silent 0 5 0", &error));
    QVERIFY(runUntil(system, 40000, [] { return kdatacache_isModulAlive(0, 5); }));
    QVERIFY(runUntil(
        system, 20000, [] { return QByteArray(canGet("0.5.2.VoltageMeasure").quality) == "002"; }));
    Q_UNUSED(m)
}

void TestCanScheduler::setWhileSilentReachesModule_data()
{
    QTest::addColumn<bool>("afterStop");
    QTest::newRow("written before the silence is noticed") << false;
    QTest::newRow("written after the module was stopped") << true;
}

// A value the operator sets while the module does not answer is sent once it
// answers again, not sent into the silence and forgotten; an on is not (the channel may
// have gone off by itself meanwhile: the window tells the operator).
void TestCanScheduler::setWhileSilentReachesModule()
{
    QFETCH(bool, afterStop);
    CanSystem system;
    CanSystem::Module *m = system.addModule(0, 3, 4);
    QVERIFY(runUntil(system, 20000, [] { return kdatacache_isModulAlive(0, 3); }));
    QVERIFY(runUntil(
        system, 20000, [] { return QByteArray(canGet("0.3.3.VoltageSet").quality) == "002"; }));
    QString error;
    QVERIFY(system.command("silent 0 3 1", &error));
    if (afterStop)
        QVERIFY(runUntil(system, 40000, [] { return !kdatacache_isModulAlive(0, 3); }));
    QCOMPARE(canSet("0.3.1.VoltageSet", "777"), 0);
    QCOMPARE(canSet("0.3.0.CurrentSet", "0.0005"), 0);
    QCOMPARE(canSet("0.3.2.Control:3", "1"), 0);
    QVERIFY(runUntil(system, 40000, [] { return !kdatacache_isModulAlive(0, 3); }));
    // Long enough for the write sweep to have visited the module many times.
    for (int i = 0; i < 5000; ++i)
        slot(system);
    QCOMPARE(m->channel[1].voltageSet, 0.0f);

    QVERIFY(system.command("silent 0 3 0", &error));
    QVector<CanMessage> sent;
    QVERIFY(runUntil(
        system, 60000,
        [&] { return m->channel[1].voltageSet == 777.0f && m->channel[0].currentSet == 0.0005f; },
        &sent));
    for (int i = 0; i < 3000; ++i)
        slot(system, &sent);
    QCOMPARE(channelWrites(sent, ChannelControlId, 2), QVector<quint32>());
    QCOMPARE(m->channel[2].control & 8u, 0u);
    QVERIFY(runUntil(
        system, 20000, [] { return QByteArray(canGet("0.3.1.VoltageSet").value) == "777"; }));
    // The other channels are read again, not left with what was known before the silence.
    QVERIFY(runUntil(
        system, 20000, [] { return QByteArray(canGet("0.3.3.CurrentSet").quality) == "002"; }));
}

// Answers to requests sent before a write arrive while it still waits to be sent;
// they must not take its place.
void TestCanScheduler::pendingWriteOutlivesEarlierAnswers()
{
    CanSystem system;
    CanSystem::Module *m = system.addModule(0, 3, 4);
    QVERIFY(runUntil(system, 20000, [] { return kdatacache_isModulAlive(0, 3); }));
    QVERIFY(runUntil(
        system, 20000, [] { return QByteArray(canGet("0.3.0.VoltageSet").quality) == "002"; }));
    QCOMPARE(canSet("0.3.0.VoltageSet", "555"), 0);
    QCOMPARE(canSet("0.3.EventMask", "7"), 0);

    const auto inject = [](quint16 dataId, quint32 value) {
        canframes::WireFrame w;
        w.id = 0x200u | (3u << 3) | 4u;
        w.extended = false;
        w.payload = QByteArray(1, char(dataId >> 8)) + char(dataId & 0xFF);
        for (int shift = 24; shift >= 0; shift -= 8)
            w.payload += char((value >> shift) & 0xFF);
        const CanMessage in = canframes::fromWire(w);
        kmutex_lock();
        kdatacache_setCanMessageValue(&in);
        kmutex_unlock();
    };
    // Another writer changed set values: the module asks for them to be read again.
    inject(0x1090, m_moduleCacheValue[0][3].setValuesChanged + 5);
    // The answer to an event-mask poll sent before the write.
    inject(uint16_t(0x1003 + m_moduleCacheValue[0][3].dataIdOffset), 0);

    QVERIFY(runUntil(
        system, 20000, [&] { return m->channel[0].voltageSet == 555.0f && m->eventMask == 7; }));
}

bool TestCanScheduler::channelOneOn(CanSystem &system, CanSystem::Module **module)
{
    CanSystem::Module *m = system.addModule(0, 3, 4);
    *module = m;
    if (!runUntil(system, 20000, [] { return kdatacache_isModulAlive(0, 3); }))
        return false;
    canSet("0.3.1.VoltageSet", "1000");
    canSet("0.3.1.Control:3", "1");
    return runUntil(system, 60000, [&] {
        return m->channel[1].voltageMeasure == 1000.0f && (channelStatus(1) & 8)
            && QByteArray(canGet("0.3.1.Control").value) == "8"
            && m_channelCache[0][3][1][2].state == 3;
    });
}

void TestCanScheduler::trippedChannelStaysOff_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::newRow("answer to the re-read of its control word lost") << QByteArray("dropread");
    QTest::newRow("module silent until stopped, then back") << QByteArray("silent");
}

// A channel that went off by itself is read again, never written: the operator's
// earlier "on" does not go out again, whatever happens to the re-read.
void TestCanScheduler::trippedChannelStaysOff()
{
    QFETCH(QByteArray, fault);
    CanSystem system;
    CanSystem::Module *m = nullptr;
    QVERIFY(channelOneOn(system, &m));
    QString error;
    if (fault == "dropread")
        QVERIFY(system.command("dropread 0 3 1 4001", &error));
    QVERIFY(system.command("trip 0 3 1", &error));
    QVector<CanMessage> sent;
    QVERIFY(runUntil(
        system, 20000, [] { return !(channelStatus(1) & 8); }, &sent));
    if (fault == "silent")
        QVERIFY(silentUntilStoppedThenBack(system, &sent));
    QVERIFY(controlWordKnownAgain(system, &sent));
    QCOMPARE(QByteArray(canGet("0.3.1.Control").value), QByteArray("0"));
    // The channel ramps down to 0 V and nothing writes its control word meanwhile.
    QVERIFY(runUntil(
        system, 40000, [&] { return m->channel[1].voltageMeasure == 0.0f; }, &sent));
    QCOMPARE(channelWrites(sent, ChannelControlId, 1), QVector<quint32>());
    QCOMPARE(m->channel[1].control & 8u, 0u);
}

void TestCanScheduler::controlChangeAfterTripKeepsChannelOff_data()
{
    QTest::addColumn<bool>("writtenBeforeTripSeen");
    QTest::newRow("written after the re-read answer was lost") << false;
    QTest::newRow("written before the trip was seen") << true;
}

// Clearing emergency-off (another bit of the word) of a tripped channel sends a word
// without the on bit: the cached word is not the device's any more once it went off.
void TestCanScheduler::controlChangeAfterTripKeepsChannelOff()
{
    QFETCH(bool, writtenBeforeTripSeen);
    CanSystem system;
    CanSystem::Module *m = nullptr;
    QVERIFY(channelOneOn(system, &m));
    QString error;
    QVector<CanMessage> sent;
    if (writtenBeforeTripSeen) {
        QCOMPARE(canSet("0.3.1.Control:5", "0"), 0);
        QVERIFY(system.command("trip 0 3 1", &error));
        // The module's status answer arrives before the write goes out.
        injectFromModule3(QByteArray("\x40\x00\x01\x20\x00", 5));
        QVERIFY(!(channelStatus(1) & 8));
    } else {
        QVERIFY(system.command("dropread 0 3 1 4001", &error));
        QVERIFY(system.command("trip 0 3 1", &error));
        QVERIFY(runUntil(
            system, 20000, [&] { return !(channelStatus(1) & 8) && m->droppedReads.isEmpty(); },
            &sent));
        QCOMPARE(canSet("0.3.1.Control:5", "0"), 0);
    }
    QVERIFY(runUntil(
        system, 20000, [&] { return !channelWrites(sent, ChannelControlId, 1).isEmpty(); }, &sent));
    QCOMPARE(channelWrites(sent, ChannelControlId, 1).first() & 8u, 0u);
    for (int i = 0; i < 3000; ++i)
        slot(system, &sent);
    QCOMPARE(m->channel[1].control & 8u, 0u);
}

void TestCanScheduler::sentControlWordNeverResentWithOnBit_data()
{
    QTest::addColumn<bool>("emergencyOff");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QVector<quint32>>("resent");
    QTest::newRow("on, then a trip unseen and the read-back lost")
        << false << QByteArray("dropread") << QVector<quint32>();
    QTest::newRow("on, then a trip unseen and the module silent until stopped")
        << false << QByteArray("silent") << QVector<quint32>();
    QTest::newRow("emergency-off of a channel that is on, read-back lost")
        << true << QByteArray("dropread") << QVector<quint32> {0x20};
}

// A control word is sent again only when its confirmation was lost, and then never with
// the on bit: the channel may have gone off by itself meanwhile. An emergency-off goes
// again, without the on bit it does not need.
void TestCanScheduler::sentControlWordNeverResentWithOnBit()
{
    QFETCH(bool, emergencyOff);
    QFETCH(QByteArray, fault);
    QFETCH(QVector<quint32>, resent);
    CanSystem system;
    CanSystem::Module *m = nullptr;
    QString error;
    if (emergencyOff) {
        QVERIFY(channelOneOn(system, &m));
        QCOMPARE(canSet("0.3.1.Control:5", "1"), 0);
    } else {
        m = system.addModule(0, 3, 4);
        QVERIFY(runUntil(system, 20000,
            [] { return kdatacache_isModulAlive(0, 3) && m_channelCache[0][3][1][2].state == 3; }));
        QCOMPARE(canSet("0.3.1.VoltageSet", "1000"), 0);
        QCOMPARE(canSet("0.3.1.Control:3", "1"), 0);
    }
    QVector<CanMessage> sent;
    QVERIFY(runUntil(
        system, 20000, [&] { return !channelWrites(sent, ChannelControlId, 1).isEmpty(); }, &sent));
    if (!emergencyOff)
        QVERIFY(system.command("trip 0 3 1", &error));
    if (fault == "dropread") {
        QVERIFY(system.command("dropread 0 3 1 4001", &error));
    } else {
        QVERIFY(silentUntilStoppedThenBack(system, &sent));
    }
    QVERIFY(controlWordKnownAgain(system, &sent));
    for (int i = 0; i < 3000; ++i)
        slot(system, &sent);
    QCOMPARE(channelWrites(sent, ChannelControlId, 1).mid(1), resent);
    QCOMPARE(m->channel[1].control & 8u, 0u);
    QCOMPARE(QByteArray(canGet("0.3.1.Control").value).toUInt() & 8u, 0u);
}

void TestCanScheduler::unansweredRereadStopsNoModule_data()
{
    QTest::addColumn<QByteArray>("neverAnswered");
    QTest::addColumn<bool>("afterTrip");
    QTest::newRow("read-back of a written DelayedTripAction") << QByteArray("4006") << false;
    QTest::newRow("re-read of a tripped channel's control word") << QByteArray("4001") << true;
}

// A module that answers everything but the single read of one item is not stopped for
// it: a written value goes out a bounded number of times and is then shown as not
// confirmed; a re-read after a trip is given up as unknown, and nothing is written for it.
void TestCanScheduler::unansweredRereadStopsNoModule()
{
    QFETCH(QByteArray, neverAnswered);
    QFETCH(bool, afterTrip);
    CanSystem system;
    CanSystem::Module *m = nullptr;
    QVERIFY(channelOneOn(system, &m));
    stopLines();
    QString error;
    QVERIFY(system.command("noanswer 0 3 " + neverAnswered + " 1", &error));
    QByteArray item;
    QByteArray given;
    if (afterTrip) {
        QVERIFY(system.command("trip 0 3 1", &error));
        item = "0.3.1.Control";
        given = "003";
    } else {
        QCOMPARE(canSet("0.3.1.DelayedTripAction", "2"), 0);
        item = "0.3.1.DelayedTripAction";
        given = "004";
    }
    QVector<CanMessage> sent;
    bool wentDown = false;
    const auto givenUp = [&] {
        wentDown = wentDown || !kdatacache_isModulAlive(0, 3);
        return QByteArray(canGet(item).quality) == given;
    };
    QVERIFY(runUntil(system, 60000, givenUp, &sent));
    for (int i = 0; i < 20000; ++i) {
        slot(system, &sent);
        givenUp();
    }
    QVERIFY(!wentDown);
    QCOMPARE(stopLines(), 0);
    QCOMPARE(QByteArray(canGet(item).quality), given);
    if (afterTrip) {
        QCOMPARE(channelWrites(sent, ChannelControlId, 1), QVector<quint32>());
        QCOMPARE(QByteArray(canGet(item).value).toUInt() & 8u, 0u);
        QCOMPARE(m->channel[1].control & 8u, 0u);
    } else {
        const QVector<quint32> writes = channelWrites(sent, 0x4006, 1);
        QVERIFY2(
            !writes.isEmpty() && writes.size() <= 3, qPrintable(QString::number(writes.size())));
        QCOMPARE(writes.last(), 2u);
        QCOMPARE(int(m->channel[1].tripAction), 2);
        // Once the module answers again, the value is shown again, without a write.
        QVERIFY(system.command("noanswer 0 3 " + neverAnswered + " 0", &error));
        sent.clear();
        QVERIFY(runUntil(
            system, 20000, [&] { return QByteArray(canGet(item).quality) == "002"; }, &sent));
        QCOMPARE(QByteArray(canGet(item).value), QByteArray("2"));
        QCOMPARE(channelWrites(sent, 0x4006, 1), QVector<quint32>());
    }
    // The module is polled on: its measurements stay fresh.
    QCOMPARE(QByteArray(canGet("0.3.1.VoltageMeasure").quality), QByteArray("002"));
}

void TestCanScheduler::lostReadBackIsAskedAgain_data()
{
    QTest::addColumn<QByteArray>("fault");
    // The write sweep visits the modules without waiting for answers.
    QTest::newRow("read-back due just after another write") << QByteArray("sweep");
    // Any frame of the module counts as an answer.
    QTest::newRow("module announces itself while the read-back is waited for")
        << QByteArray("announce");
}

// The answer to the read-back of a written value is lost where no time-out notices it. The
// value is still read back (and sent again) until the module confirms it, not left
// unconfirmed for good.
void TestCanScheduler::lostReadBackIsAskedAgain()
{
    QFETCH(QByteArray, fault);
    CanSystem system;
    CanSystem::Module *m = nullptr;
    QVERIFY(channelOneOn(system, &m));
    QString error;
    QVERIFY2(system.command("dropread 0 3 2 4100", &error), qPrintable(error));
    QCOMPARE(canSet("0.3.2.VoltageSet", "1200"), 0);
    const ChannelCell &cell = m_channelCache[0][3][2][8];
    const uint32_t due = fault == "sweep" ? 55u : 5u; // counting down, or read back
    QVERIFY(runUntil(system, 20000, [&] { return cell.state == due; }));
    if (fault == "sweep")
        QCOMPARE(canSet("0.3.0.VoltageSet", "300"), 0);
    else
        injectFromModule3(QByteArray("\xD8\x01", 2) + char(m->deviceClass));
    QVERIFY(runUntil(system, 60000, [&] {
        return cell.state == 3 && QByteArray(canGet("0.3.2.VoltageSet").quality) == "002";
    }));
    QVERIFY(m->droppedReads.isEmpty());
    QCOMPARE(m->channel[2].voltageSet, 1200.0f);
    QCOMPARE(stopLines(), 0);
}

void TestCanScheduler::lostWriteIsSentAgainOrTold_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("dataId");
    QTest::addColumn<int>("lost");
    QTest::addColumn<QVector<quint32>>("sent");
    QTest::addColumn<bool>("told");
    // 1200.0f as sent
    QTest::newRow("a voltage set lost once goes again")
        << QByteArray("0.3.2.VoltageSet") << QByteArray("1200") << 0x4100 << 1
        << QVector<quint32> {0x44960000u, 0x44960000u} << false;
    QTest::newRow("a voltage set lost every time is told")
        << QByteArray("0.3.2.VoltageSet") << QByteArray("1200") << 0x4100 << 100
        << QVector<quint32> {0x44960000u, 0x44960000u, 0x44960000u} << true;
    QTest::newRow("an on lost is told, never sent again")
        << QByteArray("0.3.2.Control:3") << QByteArray("1") << int(ChannelControlId) << 1
        << QVector<quint32> {8u} << true;
}

// A write frame lost on the line: the read-back brings the old value. A value that may go
// again is sent again, a bounded number of times; an on is not (the channel may have gone
// off by itself since). What did not take is shown once as not confirmed ("004") to the
// first read, and the module's own value after.
void TestCanScheduler::lostWriteIsSentAgainOrTold()
{
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, value);
    QFETCH(int, dataId);
    QFETCH(int, lost);
    QFETCH(QVector<quint32>, sent);
    QFETCH(bool, told);
    CanSystem system;
    CanSystem::Module *m = nullptr;
    QVERIFY(channelOneOn(system, &m));
    const QByteArray read = item.split(':').first();
    const QByteArray before = canGet(read).value;
    lostWriteId = quint16(dataId);
    lostWrites = lost;
    QCOMPARE(canSet(item, value), 0);
    QVector<CanMessage> frames;
    bool marked = false;
    const auto settled = [&] {
        const VarnItem now = canGet(read);
        marked = marked || QByteArray(now.quality) == "004";
        return m_channelCache[0][3][2][item.endsWith(":3") ? 2 : 8].state == 3
            && QByteArray(now.quality) == "002";
    };
    QVERIFY(runUntil(system, 60000, settled, &frames));
    for (int i = 0; i < 3000; ++i) {
        slot(system, &frames);
        settled();
    }
    QCOMPARE(channelWrites(frames, quint16(dataId), 2), sent);
    QCOMPARE(marked, told);
    if (told)
        QCOMPARE(QByteArray(canGet(read).value), before);
    else
        QCOMPARE(m->channel[2].voltageSet, 1200.0f);
    QCOMPARE(m->channel[2].control & 8u, 0u);
    QCOMPARE(stopLines(), 0);
}

void TestCanScheduler::bitWriteAfterGivenUpWriteWaitsForTheWord_data()
{
    QTest::addColumn<bool>("startOn");
    QTest::addColumn<bool>("answersAgain");
    QTest::addColumn<quint32>("held");
    QTest::newRow("off given up, then another bit; the word is never read") << true << false << 0u;
    QTest::newRow("off given up, then another bit; the module answers again")
        << true << true << 0x800u;
    QTest::newRow("on given up, then another bit; the module answers again")
        << false << true << 0x808u;
}

// Every read of a channel's control word is lost, so a write of it is given up; the cached
// word may be stale. A bit write after it is put on the word the module holds once that is
// read, never on the stale one (which would switch the channel back on, or off).
void TestCanScheduler::bitWriteAfterGivenUpWriteWaitsForTheWord()
{
    QFETCH(bool, startOn);
    QFETCH(bool, answersAgain);
    QFETCH(quint32, held);
    CanSystem system;
    CanSystem::Module *m = nullptr;
    if (startOn) {
        QVERIFY(channelOneOn(system, &m));
    } else {
        m = system.addModule(0, 3, 4);
        QVERIFY(runUntil(system, 20000,
            [] { return kdatacache_isModulAlive(0, 3) && m_channelCache[0][3][1][2].state == 3; }));
    }
    QString error;
    QVERIFY(system.command("noanswer 0 3 4001 1", &error));
    QCOMPARE(canSet("0.3.1.Control:3", startOn ? "0" : "1"), 0);
    QVector<CanMessage> sent;
    QVERIFY(runUntil(
        system, 60000, [] { return QByteArray(canGet("0.3.1.Control").quality) == "004"; }, &sent));
    QCOMPARE(m->channel[1].control & 8u, startOn ? 0u : 8u);
    const int before = channelWrites(sent, ChannelControlId, 1).size();
    if (answersAgain)
        QVERIFY(system.command("noanswer 0 3 4001 0", &error));
    QCOMPARE(canSet("0.3.1.Control:11", "1"), 0);
    for (int i = 0; i < 20000 && !(m->channel[1].control & 0x800u); ++i)
        slot(system, &sent);
    for (int i = 0; i < 3000; ++i)
        slot(system, &sent);
    QCOMPARE(m->channel[1].control, held);
    const QVector<quint32> after = channelWrites(sent, ChannelControlId, 1).mid(before);
    QCOMPARE(after, answersAgain ? QVector<quint32> {held} : QVector<quint32>());
}

void TestCanScheduler::givenUpModuleItemIsReadAgain_data()
{
    QTest::addColumn<QByteArray>("lostRead");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("then");
    QTest::addColumn<quint32>("held");
    QTest::newRow("EventMask written, its read-backs lost")
        << QByteArray("1003") << QByteArray("0.3.EventMask") << QByteArray("5") << QByteArray()
        << 5u;
    QTest::newRow("kill enable written, its read-backs lost, then another bit")
        << QByteArray("1001") << QByteArray("0.3.Control:14") << QByteArray("1")
        << QByteArray("0.3.Control:12") << 0x5000u;
}

// A module item whose write was given up (its read-backs lost) is read again until the module
// answers, and shows the module's value then; a bit write after it builds on that value.
void TestCanScheduler::givenUpModuleItemIsReadAgain()
{
    QFETCH(QByteArray, lostRead);
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, then);
    QFETCH(quint32, held);
    CanSystem system;
    CanSystem::Module *m = system.addModule(0, 3, 4);
    QVERIFY(runUntil(system, 20000, [] { return kdatacache_isModulAlive(0, 3); }));
    QString error;
    QVERIFY(system.command("drop-read 0 3 " + lostRead + " 3", &error));
    QCOMPARE(canSet(item, value), 0);
    const QByteArray read = item.split(':').first();
    QVERIFY(runUntil(system, 60000, [&] { return QByteArray(canGet(read).quality) == "004"; }));
    if (!then.isEmpty())
        QCOMPARE(canSet(then, "1"), 0);
    const auto moduleHeld = [&] { return lostRead == "1003" ? m->eventMask : m->control; };
    QVERIFY(runUntil(system, 200000, [&] {
        const VarnItem now = canGet(read);
        return QByteArray(now.quality) == "002" && QByteArray(now.value).toUInt() == held;
    }));
    QCOMPARE(moduleHeld(), held);
}

// The caller's off reaches the channel, the caller's on follows, and a status answer showing
// the channel off (from that off, not yet seen) arrives before the on goes out: the on is the
// caller's and goes out as given.
void TestCanScheduler::callersOwnOffKeepsLaterOn()
{
    CanSystem system;
    CanSystem::Module *m = nullptr;
    QVERIFY(channelOneOn(system, &m));
    QCOMPARE(canSet("0.3.1.Control:3", "0"), 0);
    QVector<CanMessage> sent;
    QVERIFY(runUntil(
        system, 20000, [&] { return !(m->channel[1].control & 8u); }, &sent));
    QVERIFY(channelStatus(1) & 8u);
    QCOMPARE(canSet("0.3.1.Control:3", "1"), 0);
    injectFromModule3(QByteArray("\x40\x00\x01\x00\x00", 5));
    QVERIFY(!(channelStatus(1) & 8u));
    QVERIFY(runUntil(
        system, 20000, [&] { return channelWrites(sent, ChannelControlId, 1).size() >= 2; },
        &sent));
    for (int i = 0; i < 3000; ++i)
        slot(system, &sent);
    QCOMPARE(channelWrites(sent, ChannelControlId, 1), (QVector<quint32> {0u, 8u}));
    QCOMPARE(m->channel[1].control & 8u, 8u);
}

// One value of the module is never answered (given up and asked for now and then); another
// channel's write whose read-back is lost once is sent again and confirmed, every time.
void TestCanScheduler::readBackAttemptsCountedPerWrite()
{
    CanSystem system;
    CanSystem::Module *m = nullptr;
    QVERIFY(channelOneOn(system, &m));
    QString error;
    QVERIFY(system.command("noanswer 0 3 4006 1", &error));
    QCOMPARE(canSet("0.3.1.DelayedTripAction", "2"), 0);
    QVERIFY(runUntil(system, 60000,
        [] { return QByteArray(canGet("0.3.1.DelayedTripAction").quality) == "004"; }));
    for (int round = 0; round < 20; ++round) {
        // Polling goes on between the writes, asking for the lost value now and then.
        for (int i = 0; i < 500 + 137 * round; ++i)
            slot(system);
        const float volts = float(100 + round);
        QVERIFY(system.command("dropread 0 3 2 4100", &error));
        QCOMPARE(canSet("0.3.2.VoltageSet", QByteArray::number(volts)), 0);
        QVector<CanMessage> sent;
        bool told = false;
        QVERIFY(runUntil(
            system, 60000,
            [&] {
                told = told || QByteArray(canGet("0.3.2.VoltageSet").quality) == "004";
                return m_channelCache[0][3][2][8].state == 3 && m->droppedReads.isEmpty();
            },
            &sent));
        QVERIFY2(!told, qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(channelWrites(sent, 0x4100, 2).size(), 2);
        QCOMPARE(m->channel[2].voltageSet, volts);
    }
}

// A module that keeps bits 16-31 of a channel's control word itself: a control write carries
// 16 bits and its read-back is compared on those, so the write is confirmed at once.
void TestCanScheduler::controlWordWithModuleOwnHighBitsConfirms()
{
    CanSystem system;
    CanSystem::Module *m = system.addModule(0, 3, 4);
    QString error;
    QVERIFY(system.command("highbits 0 3 1 1", &error));
    QVERIFY(runUntil(system, 20000, [] {
        return kdatacache_isModulAlive(0, 3)
            && QByteArray(canGet("0.3.1.Control").value) == "65536";
    }));
    QCOMPARE(canSet("0.3.1.Control:3", "1"), 0);
    QVector<CanMessage> sent;
    bool told = false;
    QVERIFY(runUntil(
        system, 20000,
        [&] {
            told = told || QByteArray(canGet("0.3.1.Control").quality) == "004";
            return m_channelCache[0][3][1][2].state == 3;
        },
        &sent));
    for (int i = 0; i < 3000; ++i)
        slot(system, &sent);
    QVERIFY(!told);
    QCOMPARE(channelWrites(sent, ChannelControlId, 1), QVector<quint32> {8u});
    QCOMPARE(m->channel[1].control, 0x10008u);
    QCOMPARE(QByteArray(canGet("0.3.1.Control").value), QByteArray("65544"));
}

void TestCanScheduler::bitWriteAfterUnseenTripKeepsChannelOff_data()
{
    QTest::addColumn<bool>("onConfirmed");
    QTest::addColumn<QByteArray>("then");
    QTest::addColumn<quint32>("held");
    QTest::newRow("on on its way, trip, another bit")
        << false << QByteArray("0.3.1.Control:10") << 0x400u;
    QTest::newRow("on confirmed, trip before a poll saw it on, then emergency-off")
        << true << QByteArray("0.3.1.Control:5") << 0x20u;
}

// The channel goes off by itself before any status answer showed it on. A bit write after
// that is not built on the word with the on bit (on its way, or confirmed but never seen on).
void TestCanScheduler::bitWriteAfterUnseenTripKeepsChannelOff()
{
    QFETCH(bool, onConfirmed);
    QFETCH(QByteArray, then);
    QFETCH(quint32, held);
    CanSystem system;
    CanSystem::Module *m = system.addModule(0, 3, 4);
    QVERIFY(runUntil(system, 20000,
        [] { return kdatacache_isModulAlive(0, 3) && m_channelCache[0][3][1][2].state == 3; }));
    QCOMPARE(canSet("0.3.1.Control:3", "1"), 0);
    QVERIFY(runUntil(system, 20000, [&] {
        return (m->channel[1].control & 8u)
            && (!onConfirmed || m_channelCache[0][3][1][2].state == 3);
    }));
    QCOMPARE(channelStatus(1) & 8u, 0u);
    QString error;
    QVERIFY(system.command("trip 0 3 1", &error));
    // A confirmed on: the status poll that shows the channel off (and tripped) comes first.
    if (onConfirmed)
        QVERIFY(runUntil(system, 20000, [] { return (channelStatus(1) & 0x2000u) != 0; }));
    QCOMPARE(canSet(then, "1"), 0);
    QVERIFY(runUntil(system, 40000, [&] { return (m->channel[1].control & held) == held; }));
    for (int i = 0; i < 3000; ++i)
        slot(system);
    QCOMPARE(m->channel[1].control, held);
}

void TestCanScheduler::cratesAndTrbQ7KCrates()
{
    CanSystem system;
    system.addCrate(0, 0, false);
    system.addCrate(1, 2, true);
    system.addModule(0, 4, 4);
    const bool up = runUntil(system, 30000, [] {
        return kdatacache_isCrateAlive(0, 0, 0) && kdatacache_isTrbQ7K(1, 2)
            && kdatacache_isModulAlive(0, 4);
    });
    if (!up)
        qWarning("crate %d/%d trb %d/%d module %d/%d counter %u bp %u",
            m_crateCacheValue[0][0].handlerState, m_crateCacheValue[0][0].logged,
            m_crateTrbQ7KCacheValue[1][2].handlerState, m_crateTrbQ7KCacheValue[1][2].logged,
            m_moduleCacheValue[0][4].handlerState, m_moduleCacheValue[0][4].logged,
            m_timeOutBackPlaneType, m_crateCacheState[0][0][17]);
    QVERIFY(up);
    QCOMPARE(QByteArray(canGet("CrateList").value), QByteArray("0.1000,1.2002"));
    QCOMPARE(QByteArray(canGet("0.CrateList").value), QByteArray("1000"));
    QCOMPARE(QByteArray(canGet("1.CrateList").value), QByteArray("2002"));
    QVERIFY(runUntil(
        system, 20000, [] { return QByteArray(canGet("0.1000.Supplies[6]").value) == "35"; }));
    QCOMPARE(QByteArray(canGet("0.1000.Temperatures[2]").value), QByteArray("32"));
    QCOMPARE(QByteArray(canGet("0.1000.SerialNumber").value), QByteArray("1000456"));
    QCOMPARE(QByteArray(canGet("0.1000.Article").value), QByteArray("CRATE"));
    // TRBQ7K: scaled readings, BCD serial, composed status.
    QVERIFY(runUntil(
        system, 20000, [] { return QByteArray(canGet("1.2002.Supplies[8]").value) == "12"; }));
    QCOMPARE(QByteArray(canGet("1.2002.Supplies").value), QByteArray("12"));
    QCOMPARE(QByteArray(canGet("1.2002.Supplies[2]").value), QByteArray("5"));
    QCOMPARE(QByteArray(canGet("1.2002.SerialNumber").value), QByteArray("123456"));
    QCOMPARE(QByteArray(canGet("1.2002.FirmwareName").value), QByteArray("TRBQ7K"));
    QCOMPARE(QByteArray(canGet("1.2002.Status").value).toUInt(), 0x30001u);

    // A crate power-off reaches the crate and is read back.
    QCOMPARE(canSet("0.1000.PowerOn", "0"), 0);
    QVERIFY(runUntil(system, 30000, [&] { return !system.crate(0, 0, false)->powerOn; }));
    QVERIFY(
        runUntil(system, 30000, [] { return QByteArray(canGet("0.1000.PowerOn").value) == "0"; }));
    QCOMPARE(canSet("1.2002.PowerOn", "0"), 0);
    QVERIFY(runUntil(system, 30000, [&] { return !system.crate(1, 2, true)->powerOn; }));
}

void TestCanScheduler::channelCountCappedAndCrateAddressDropped()
{
    CanSystem system;
    CanSystem::Module *m = system.addModule(0, 6, 8);
    m->reportedChannels = 200;
    QVERIFY(runUntil(system, 20000, [] { return kdatacache_isModulAlive(0, 6); }));
    QCOMPARE(QByteArray(canGet("0.6.ChannelNumber").value), QByteArray("48"));
    // Polling runs on without touching memory beyond the 48 channels (the sanitizer watches).
    for (int i = 0; i < 3000; ++i)
        slot(system);

    // A crate frame from address 40 has no record: dropped.
    CanMessage in;
    std::memset(&in, 0, sizeof in);
    in.id = 0x400 | (40 << 3) | 4;
    in.dataId = 0x80D8;
    in.data[1] = '.';
    in.ctrl = KCAN_CTRL_PRESENT | 3;
    kmutex_lock();
    kdatacache_setCanMessageValue(&in);
    kmutex_unlock();
    QCOMPARE(QByteArray(canGet("CrateList").value), QByteArray());
}

void TestCanScheduler::backplaneSlotsAndDoubleModule()
{
    // Crate 0 on line 0 says that the modules of line 1 sit in a backplane.
    CanSystem system;
    system.addCrate(0, 0, false)->backplane = 0x2;
    CanSystem::Module *twin = system.addModule(1, 8, 4, true); // slot 3, addresses 8 and 9
    system.addModule(1, 13, 4); // slot 4
    QVERIFY(runUntil(system, 40000,
        [] { return kdatacache_isModulAlive(1, 3) && kdatacache_isModulAlive(1, 4); }));
    QCOMPARE(QByteArray(canGet("1.ModuleList").value), QByteArray("3,4"));
    QCOMPARE(QByteArray(canGet("1.3.ChannelNumber").value), QByteArray("8"));
    QCOMPARE(QByteArray(canGet("1.3.IdentifierList").value), QByteArray("0x0240,0x0248"));
    QCOMPARE(QByteArray(canGet("1.4.IdentifierList").value), QByteArray("0x0268"));
    // A channel of the second half is written through address 9.
    QCOMPARE(canSet("1.3.6.VoltageSet", "700"), 0);
    QVERIFY(runUntil(system, 40000, [&] { return twin->channel[6].voltageSet == 700.0f; }));
    QVERIFY(runUntil(
        system, 40000, [] { return QByteArray(canGet("1.3.6.VoltageSet").value) == "700"; }));
}

void TestCanScheduler::identityAnswerGivesDeviceClass()
{
    // A module that restarted announces itself with the identity answer (0x1599, class 21).
    m_timeOutBackPlaneType = 3001;
    canframes::WireFrame w;
    w.id = (3 << 3) | 4;
    w.payload = QByteArray("\x15\x99\x00\x15", 4);
    const CanMessage in = canframes::fromWire(w);
    kmutex_lock();
    kdatacache_setCanMessageValue(&in);
    kmutex_unlock();
    QCOMPARE(QByteArray(canGet("0.3.Connected").value), QByteArray("1"));
    QCOMPARE(QByteArray(canGet("0.3.DeviceClass").value), QByteArray("21"));
    QCOMPARE(QByteArray(canGet("0.3.DeviceClass").quality), QByteArray("002"));
}

void TestCanScheduler::simulatedModulesReportGoodStatusAndOwnSerials()
{
    CanSystem system;
    system.addModule(0, 3, 4);
    system.addModule(0, 9, 4);
    QVERIFY(runUntil(system, 20000, [] {
        return QByteArray(canGet("0.3.Status").quality) == "002"
            && QByteArray(canGet("0.9.SerialNumber").quality) == "002";
    }));
    // Module status bits of the CAN modules.
    const uint status = QByteArray(canGet("0.3.Status").value).toUInt();
    const uint good = 0x0400 | 0x1000 | 0x2000 | 0x4000; // safety loop, module, supply, temperature
    QCOMPARE(status & good, good);
    QCOMPARE(status & 0x0800, 0u); // no event active
    QCOMPARE(status & 0x0100, 0x0100u); // no sum error
    QVERIFY(QByteArray(canGet("0.3.SerialNumber").value)
        != QByteArray(canGet("0.9.SerialNumber").value));
}

QTEST_GUILESS_MAIN(TestCanScheduler)
#include "tst_canscheduler.moc"
