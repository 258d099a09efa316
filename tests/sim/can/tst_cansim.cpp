// The simulated CAN system's journal: every write a module takes by its item name, with the
// channel it switched on or off; a trip, another client's value and a read left unanswered
// as events. Frames go in as the host sends them.
#include "cansystem.h"
#include "simjournal.h"

#include <QtTest>

#include <cstring>

namespace {

// A frame from the host to module 3 of line 0: a write of the data id, or a single read.
CanFrame toModule(quint16 dataId, int channel, quint32 value, int bytes, bool read = false)
{
    CanFrame f;
    f.id = 0x200u | (3u << 3) | (read ? 1u : 0u);
    f.payload.append(char(dataId >> 8));
    f.payload.append(char(dataId & 0xFF));
    f.payload.append(char(channel));
    for (int i = bytes - 1; i >= 0 && !read; --i)
        f.payload.append(char((value >> (8 * i)) & 0xFF));
    return f;
}

quint32 bits(float value)
{
    quint32 u;
    std::memcpy(&u, &value, sizeof u);
    return u;
}

} // namespace

class TestCanSim : public QObject
{
    Q_OBJECT

private slots:
    void journalRecordsWritesAndFaults();
};

void TestCanSim::journalRecordsWritesAndFaults()
{
    CanSystem system;
    SimJournal journal;
    system.setJournal(&journal);
    QString error;
    QVERIFY(system.command("module 0 3 4", &error));
    const auto fault = [&](const QByteArray &line) { return system.command(line, &error); };

    system.receive(toModule(0x4001, 1, 0x8, 2));
    system.receive(toModule(0x4100, 1, bits(1000.0f), 4));
    QVERIFY(fault("trip 0 3 1"));
    system.tick(5);
    QCOMPARE(system.module(0, 3)->channel[1].control & 0x8u, 0u);
    QCOMPARE(system.module(0, 3)->channel[1].status & 0x2000u, 0x2000u);
    system.receive(toModule(0x4001, 1, 0x8, 2));
    QVERIFY(fault("drop-read 0 3 4001 1"));
    QVERIFY(system.receive(toModule(0x4081, 1, 0, 0, true)).isEmpty());
    QCOMPARE(system.receive(toModule(0x4001, 1, 0, 0, true)).size(), 1);
    QVERIFY(fault("other 0 3 2 VoltageSet 1234.5"));
    QCOMPARE(system.module(0, 3)->channel[2].voltageSet, 1234.5f);
    system.receive(toModule(0x4001, 2, 0x28, 2));

    QByteArrayList entries;
    for (const std::string &entry : journal.entries()) {
        const QByteArray line = QByteArray::fromStdString(entry);
        entries << line.mid(line.indexOf(' ') + 1);
    }
    QCOMPARE(entries,
        (QByteArrayList {"write 0.3 1 Control 8 on", "write 0.3 1 VoltageSet 1000",
            "event 0.3 1 Trip 1", "write 0.3 1 Control 8 on", "event 0.3 1 DropRead 16385",
            "event 0.3 2 VoltageSet 1234.5", "write 0.3 2 Control 40"}));
    QVERIFY(!fault("trip 0 4 1"));
    QVERIFY(!fault("other 0 3 9 VoltageSet 1"));
}

QTEST_GUILESS_MAIN(TestCanSim)
#include "tst_cansim.moc"
