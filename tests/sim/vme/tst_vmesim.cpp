// The simulated VME crate over its socket: address space, log, register
// behaviour, special mode with firmware lines, base-address moves and faults.
#include "vmesimprocess.h"

#include <QtTest>

namespace {

// Drives a simulated VME crate through its line protocol and checks how its registers react. Each
// test gets a fresh sim process with two modules, so registers, faults and the log start anew. Bus
// cycles go out as R and W lines through read() and write(), while the fixture's peek and poke
// calls reach a register past the bus, so a test can act one way and check the other. Changes the
// sim makes over time are polled with the QTRY macros; immediate ones are compared at once.
QByteArray hex(uint value)
{
    return QByteArray::number(value, 16);
}

// An S1 record with a correct checksum for the data at the address.
QByteArray s1Record(uint address, const QByteArray &data)
{
    QByteArray bytes;
    // The count covers what follows it: two address bytes, the data and the checksum. Five data
    // bytes give 8.
    bytes.append(char(data.size() + 3));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(data);
    int sum = 0;
    // The cast keeps bytes from 0x80 up positive where char is signed.
    for (char c : bytes)
        sum += quint8(c);
    // One's complement of the sum's low byte. For 01 02 03 04 05 at 0x1000 the sum is 0x08 + 0x10
    // + 0x0F = 0x27, so the checksum is D8 and the record reads S10810000102030405D8.
    bytes.append(char(~sum & 0xFF));
    return "S1" + bytes.toHex().toUpper();
}

} // namespace

// The slots share one VmeSimProcess, but QtTest calls init() and cleanup() around each test and
// each data row, so a test can run alone or in any order. The private helpers hide where the two
// classes differ: register offsets, and 16-bit against 32-bit registers.
class TestVmeSim : public QObject
{
    Q_OBJECT

private:
    VmeSimProcess sim;

    bool write(uint address, uint value)
    {
        // True when the crate answers a plain OK. That means the cycle was accepted, not that the
        // register took the value: read-only registers answer OK too.
        return sim.ok("W " + hex(address) + " 29 " + hex(value));
    }
    QByteArray read(uint address) { return sim.command("R " + hex(address) + " 29"); }

    // Class 20: words at base + 96, then command 2; class 29: 32-bit words at base + 256.
    void sendLine(uint base, int deviceClass, QByteArray line)
    {
        if (deviceClass == 29) {
            // The loop below takes four characters at a time, so a shorter tail is filled up
            // first. The 20-character records used here need no filling.
            while (line.size() % 4)
                line.append('0');
            for (int i = 0; i < line.size(); i += 4) {
                // The first character goes into the high byte and the high half is written first:
                // "S108" becomes 0x5331 at base + 256 and 0x3038 at base + 258.
                write(base + 256 + uint(i), (uint(quint8(line[i])) << 8) | quint8(line[i + 1]));
                write(base + 258 + uint(i), (uint(quint8(line[i + 2])) << 8) | quint8(line[i + 3]));
            }
            return;
        }
        if (line.size() % 2)
            line.append('\0');
        for (int i = 0; i < line.size(); i += 2)
            write(base + 96 + uint(i), (uint(quint8(line[i])) << 8) | quint8(line[i + 1]));
        // Command 2 goes into the register that also selects the mode, so it replaces the 3 or 4
        // read back there, yet the module goes on in the selected mode.
        write(base + 946, 2);
    }
    uint specialStatus(uint base, int deviceClass)
    {
        return deviceClass == 29 ? sim.peek32(base + 172) : sim.peek(base + 944);
    }
    void command(uint base, int deviceClass, uint command)
    {
        if (deviceClass == 29) {
            // High half first: the low half completes a 32-bit register.
            write(base + 176, 0);
            write(base + 178, command);
        } else {
            write(base + 946, command);
        }
    }
    void enterSpecialMode(uint base, int deviceClass)
    {
        // Stop (0x0004) and special mode (0x0001) are asked for in one write. The status answers
        // with 0x0004 and 0x0040 after a delay, hence the polling for both.
        write(base + (deviceClass == 29 ? 14 : 2), 0x0005);
        const uint status = base + (deviceClass == 29 ? 2 : 0);
        QTRY_VERIFY((sim.peek(status) & 0x0044) == 0x0044);
    }

private slots:
    void init()
    {
        // Class, base address in hex and channel count. The tests rely on these values: channels 0
        // to 11 at 0x4000 and 0 to 23 at 0x8000.
        QVERIFY2(sim.start({"--module", "20:4000:12", "--module", "29:8000:24"}),
            qPrintable(sim.errorString()));
    }
    void cleanup() { sim.stop(); }

    void identifiesModulesAndReadsZeroWhereNothingIsMapped()
    {
        QCOMPARE(read(0x403c), QByteArray("OK fff"));
        // 0x14 is 20 and 0x1d below is 29, the class numbers at base + 62 in both modules; 0x18 is
        // the 24 channels given in init().
        QCOMPARE(read(0x403e), QByteArray("OK 14"));
        QCOMPARE(read(0x405c), QByteArray("OK 7661"));
        QCOMPARE(read(0x405e), QByteArray("OK 726e"));
        QCOMPARE(read(0x803c), QByteArray("OK 18"));
        QCOMPARE(read(0x803e), QByteArray("OK 1d"));
        // Inside the class-29 window at the next 0x400 step: no second class word.
        QCOMPARE(read(0x843c), QByteArray("OK 0"));
        QCOMPARE(read(0x843e), QByteArray("OK 0"));
        QCOMPARE(read(0x0000), QByteArray("OK 0"));
        QCOMPARE(read(0xfffe), QByteArray("OK 0"));
    }

    void logsEveryCycleInOrder()
    {
        // Leaves just the three cycles below in the log.
        QVERIFY(sim.clearLog());
        read(0x403e);
        write(0x4014, 0x1234);
        // Refused as outside A16, but still logged, with value 0 and a BUS mark.
        read(0x10000);
        QCOMPARE(sim.log(), QByteArrayList({"R:403e:29:14", "W:4014:29:1234", "R:10000:29:0:BUS"}));
    }

    void refusesBadCyclesAndLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("outside A16") << QByteArray("R 10000 29") << QByteArray("ERR BUS");
        QTest::newRow("A24 modifier") << QByteArray("R 4000 39") << QByteArray("ERR BUS");
        QTest::newRow("missing field")
            << QByteArray("W 4000 29") << QByteArray("ERR wrong_number_of_fields");
        QTest::newRow("value too wide")
            << QByteArray("W 4000 29 10000") << QByteArray("ERR bad_number");
        QTest::newRow("not hex") << QByteArray("R 40g0 29") << QByteArray("ERR bad_number");
        QTest::newRow("unknown") << QByteArray("HELLO") << QByteArray("ERR unknown_command");
        // 0x8400 is free as a base address but lies within the window of the module at 0x8000.
        QTest::newRow("overlapping module")
            << QByteArray("ADD 20 8400") << QByteArray("ERR window_overlaps_another_module");
        QTest::newRow("unknown class")
            << QByteArray("ADD 7 0") << QByteArray("ERR device_class_must_be_20_or_29");
    }
    void refusesBadCyclesAndLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, answer);
        QCOMPARE(sim.command(line), answer);
    }

    void busErrorFaultHitsOneAddress()
    {
        QVERIFY(sim.ok("FAULT BUS 4014"));
        QCOMPARE(read(0x4014), QByteArray("ERR BUS"));
        QCOMPARE(read(0x4016), QByteArray("OK 0"));
        QVERIFY(sim.ok("FAULT CLEAR"));
        // Just the OK is checked here, as the point is that the cycle goes through again.
        QVERIFY(read(0x4014).startsWith("OK"));
    }

    void vanishedModuleReadsZeroUntilItReturns()
    {
        QVERIFY(sim.ok("VANISH 4000"));
        // An address without a module answers OK with 0 rather than a bus error, so a vanished
        // module looks like empty space.
        QCOMPARE(read(0x405c), QByteArray("OK 0"));
        QVERIFY(sim.ok("RETURN 4000"));
        QCOMPARE(read(0x405c), QByteArray("OK 7661"));
    }

    void eventStatusClearsTheBitsWrittenAsOne()
    {
        // poke sets the bits directly; a bus write of the same value would clear them. Writing 1
        // to 0x25 then leaves 0x24.
        QVERIFY(sim.poke(0x4004, 0x0025));
        QVERIFY(write(0x4004, 0x0001));
        QCOMPARE(sim.peek(0x4004), 0x0024u);
        QVERIFY(sim.poke(0x8006, 0x0006));
        // Each half clears its own bits: 0xFFFF in the high half must leave the 6 in the low half
        // alone, and writing 2 there leaves 4.
        QVERIFY(write(0x8004, 0xFFFF));
        QVERIFY(write(0x8006, 0x0002));
        QCOMPARE(sim.peek32(0x8004), 0x0004u);
    }

    void saveBitClearsItselfAndStopSetsStatusLater()
    {
        QVERIFY(write(0x4002, 0x8000 | 0x4000));
        // Of the 0xC000 written, 0x8000 has dropped out by itself and 0x4000 stays.
        QCOMPARE(sim.peek(0x4002), 0x4000u);
        QVERIFY(write(0x4002, 0x0004));
        // Checked at once, before the delayed status bit can appear; the next line waits for it.
        QCOMPARE(sim.peek(0x4000) & 0x0004u, 0u);
        QTRY_COMPARE(sim.peek(0x4000) & 0x0004u, 0x0004u);
        // The special bit stays clear because 0x0001 was not written along with the stop.
        QCOMPARE(sim.peek(0x4000) & 0x0040u, 0u);
        QVERIFY(write(0x4002, 0x0000));
        QCOMPARE(sim.peek(0x4000) & 0x0004u, 0u);
    }

    void stopWithSpecialModeSetsTheSpecialBitUnlessFaulted()
    {
        enterSpecialMode(0x4000, 20);
        QVERIFY(sim.ok("FAULT NOSPECIAL 8000"));
        QVERIFY(write(0x800e, 0x0005));
        QTRY_COMPARE(sim.peek(0x8002) & 0x0004u, 0x0004u);
        // The stop bit is already there; the extra half second gives a late special bit the time
        // to show up.
        QTest::qWait(500);
        QCOMPARE(sim.peek(0x8002) & 0x0040u, 0u);
    }

    void voltagesRampTowardsTheSetPoint()
    {
        // Class 29 channel 2: set 200 V, switch on, then all channels off.
        const uint block = 0x8000 + 256 + 64 * 2;
        // Poked, so the set point needs no bus cycles; the switch-on below is a real write to the
        // low half of the control word at block + 12.
        QVERIFY(sim.pokeFloat(block + 16, 200.0f));
        QVERIFY(write(block + 14, 0x0008));
        QTRY_COMPARE(sim.peekFloat(block + 24), 200.0f);
        // The mask also covers 0x20 and 0x10, which must be clear once the voltage has arrived.
        QCOMPARE(sim.peek32(block) & 0x00B8u, 0x0088u); // on, constant voltage
        // The two halves of the 32-bit register for all channels. Channel 2's control bit drops at
        // once, while its voltage takes time to fall and is polled.
        QVERIFY(write(0x8000 + 228, 0));
        QVERIFY(write(0x8000 + 230, 0));
        QCOMPARE(sim.peek32(block + 12) & 0x8u, 0u);
        QTRY_COMPARE(sim.peekFloat(block + 24), 0.0f);
    }

    void allChannelRegistersReachEveryChannel()
    {
        QVERIFY(write(0x4000 + 672, 0x4348)); // 200.0f
        QVERIFY(write(0x4000 + 674, 0x0000));
        QCOMPARE(sim.peekFloat(0x4000 + 96 + 8), 200.0f);
        // Channel blocks are 48 bytes apart from base + 96, so 0 and 11 are the first and last of
        // the twelve.
        QCOMPARE(sim.peekFloat(0x4000 + 96 + 48 * 11 + 8), 200.0f);
        QVERIFY(write(0x4000 + 688, 0));
        QVERIFY(write(0x4000 + 690, 1));
        // The 1 written for all channels shows up as 0x20 in the control word of each channel;
        // channel 5 stands for the rest.
        QCOMPARE(sim.peek(0x4000 + 96 + 48 * 5 + 2) & 0x20u, 0x20u);
    }

    void hardwareNominalValuesAreReadOnly()
    {
        const float nominal = sim.peekFloat(0x8000 + 1792 + 8 * 3);
        // The write is accepted and dropped. Had the high half been stored, the value read back
        // would have changed.
        QVERIFY(write(0x8000 + 1792 + 8 * 3, 0));
        QCOMPARE(sim.peekFloat(0x8000 + 1792 + 8 * 3), nominal);
        QVERIFY(write(0x4000 + 832, 0));
        QCOMPARE(sim.peekFloat(0x4000 + 832), 3000.0f);
    }

    void flashesAndComparesLines_data()
    {
        QTest::addColumn<uint>("base");
        QTest::addColumn<int>("deviceClass");
        QTest::newRow("class 20") << 0x4000u << 20;
        QTest::newRow("class 29") << 0x8000u << 29;
    }
    void flashesAndComparesLines()
    {
        QFETCH(uint, base);
        QFETCH(int, deviceClass);
        enterSpecialMode(base, deviceClass);
        const QByteArray line = s1Record(0x1000, "\x01\x02\x03\x04\x05");

        command(base, deviceClass, 3);
        // Read back before sendLine(), which for class 20 puts 2 into this same register.
        QCOMPARE(deviceClass == 29 ? sim.peek32(base + 176) : sim.peek(base + 946), 3u);
        sendLine(base, deviceClass, line);
        // In the results below 0x80 is present throughout, 0x04 tells that the checksum was right,
        // and 0x12 is added when a line is refused: 0x84 is good, 0x96 differs from the flash,
        // 0x92 has a bad checksum.
        QCOMPARE(specialStatus(base, deviceClass), 0x84u);
        QCOMPARE(sim.command("FLASH " + hex(base) + " 1000 5"), QByteArray("OK 0102030405"));

        command(base, deviceClass, 4);
        sendLine(base, deviceClass, line);
        QCOMPARE(specialStatus(base, deviceClass), 0x84u);
        // A valid record, with its own checksum, whose last data byte differs from the flash.
        // Compare mode still holds from the one command 4 above.
        sendLine(base, deviceClass, s1Record(0x1000, "\x01\x02\x03\x04\x06"));
        QCOMPARE(specialStatus(base, deviceClass), 0x96u);

        QByteArray broken = line;
        // Picks a digit that differs from the present one, so the checksum is wrong whatever the
        // record was: D8 becomes D0.
        broken[broken.size() - 1] = broken.endsWith('0') ? '1' : '0';
        command(base, deviceClass, 1);
        sendLine(base, deviceClass, broken);
        QCOMPARE(specialStatus(base, deviceClass), 0x92u);

        // The next two good lines are refused as if their checksum were wrong, and the third
        // passes.
        QVERIFY(sim.ok("FAULT CHECKSUM " + hex(base) + " 2"));
        for (int i = 0; i < 2; ++i) {
            sendLine(base, deviceClass, line);
            QCOMPARE(specialStatus(base, deviceClass), 0x92u);
        }
        sendLine(base, deviceClass, line);
        QCOMPARE(specialStatus(base, deviceClass), 0x84u);
    }

    void linesOutsideSpecialModeAreChannelRegisters()
    {
        // base + 96 is also where sendLine() puts class 20 lines. Without special mode the same
        // addresses hold channel 0's registers, here the high half of its voltage set.
        QVERIFY(write(0x4000 + 96 + 8, 0x4348));
        QCOMPARE(sim.peek(0x4000 + 96 + 8), 0x4348u);
    }

    void programsTheBaseAddressAndMovesOnReset()
    {
        QVERIFY(write(0x4000 + 928, 0x4400));
        QVERIFY(write(0x4000 + 930, 0x1234)); // wrong complement: not taken
        QCOMPARE(sim.peek(0x4000 + 934), 0x4000u);
        // 0xBBFF is the bitwise complement of 0x4400. The address is taken once the two match, and
        // base + 934 shows it.
        QVERIFY(write(0x4000 + 930, 0xBBFF));
        QCOMPARE(sim.peek(0x4000 + 934), 0x4400u);
        // Taken but not yet in force: the module answers at 0x4000 until the reset by command 9,
        // sent in special mode.
        QCOMPARE(sim.command("MODULES"), QByteArray("OK 20:4000:12 29:8000:24"));
        enterSpecialMode(0x4000, 20);
        command(0x4000, 20, 9);
        QCOMPARE(sim.command("MODULES"), QByteArray("OK 20:4400:12 29:8000:24"));
        QCOMPARE(read(0x443e), QByteArray("OK 14"));
        QCOMPARE(read(0x403e), QByteArray("OK 0"));
    }

    void baseAddressFaultNeverTakesTheWrite()
    {
        QVERIFY(sim.ok("FAULT NOBASE 8000"));
        QVERIFY(write(0x8000 + 160, 0x2000));
        // The complement of 0x2000 is right, so the fault alone keeps the old address.
        QVERIFY(write(0x8000 + 162, 0xDFFF));
        QCOMPARE(sim.peek(0x8000 + 168), 0x8000u);
        QVERIFY(sim.ok("RESET"));
        QCOMPARE(sim.command("MODULES"), QByteArray("OK 20:4000:12 29:8000:24"));
    }

    void overlongLineClosesTheConnection()
    {
        QCOMPARE(sim.command(QByteArray(5000, 'R')), QByteArray("ERR line_too_long"));
    }

    // The journal names each write by its register: a 32-bit register once its low half
    // completes it, a half that nothing completes as partial, with the channel a write
    // switched on; the crate's events are in it too. Compared without the entries' numbers.
    void journalNamesRegisterWrites_data()
    {
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<QByteArrayList>("expected");
        // Class 20: channel 0's block at 96, its control word at +2, its voltage set at +8;
        // 1500.5 is 0x44BB9000, 1000 is 0x447A0000.
        QTest::newRow("a float in two halves") << QByteArrayList {"W 4068 29 44bb",
            "W 406a 29 9000"} << QByteArrayList {"write 4000 0 VoltageSet 1500.5"};
        // The third write leaves 0x447A waiting over the old low half 0x9000, and 0x447A9000 is
        // 1002.25. The write to the control word then closes it as partial, ahead of its own
        // entry.
        QTest::newRow("a high half that no low half completes")
            << QByteArrayList {"W 4068 29 44bb", "W 406a 29 9000", "W 4068 29 447a", "W 4062 29 8"}
            << QByteArrayList {"write 4000 0 VoltageSet 1500.5",
                   "write 4000 0 VoltageSet 1002.25 partial", "write 4000 0 Control 8 on"};
        // Class 29: channel 0's control word at 256 + 12, 32 bits.
        QTest::newRow("a 32-bit control word switching on")
            << QByteArrayList {"W 810c 29 0", "W 810e 29 8", "W 810c 29 0", "W 810e 29 0"}
            << QByteArrayList {"write 8000 0 Control 8 on", "write 8000 0 Control 0 off"};
        // Changes that no bus write made are events, not writes.
        QTest::newRow("a trip and another client's value")
            << QByteArrayList {"W 4062 29 8", "TRIP 4000 0", "OTHER 4000 1 VoltageSet 1234.5"}
            << QByteArrayList {"write 4000 0 Control 8 on", "event 4000 0 Trip 1",
                   "event 4000 1 VoltageSet 1234.5"};
        // Channel -1 marks an entry for the whole module, and a mark has "-" in place of a module.
        QTest::newRow("a mark, a module gone and back")
            << QByteArrayList {"JOURNAL MARK 3", "VANISH 4000", "RETURN 4000"}
            << QByteArrayList {"mark - -1 mark 3", "event 4000 -1 Gone 1", "event 4000 -1 Back 1"};
    }
    void journalNamesRegisterWrites()
    {
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArrayList, expected);
        for (const QByteArray &line : lines)
            QVERIFY2(sim.command(line).startsWith("OK"), line.constData());
        const QByteArray answer = sim.command("JOURNAL");
        QVERIFY(answer.startsWith("OK"));
        QByteArrayList entries;
        // After "OK " the entries are separated by bars; each starts with its number, which is cut
        // off up to the first space.
        for (const QByteArray &entry : answer.mid(3).split('|'))
            entries << entry.mid(entry.indexOf(' ') + 1);
        QCOMPARE(entries, expected);
    }

    // A tripped channel is off with its trip in the status; the read faults end after their
    // count.
    void tripAndReadFaults()
    {
        write(0x4068, 0x447a);
        write(0x406a, 0);
        write(0x4062, 8);
        QVERIFY(sim.ok("TRIP 4000 0"));
        // The control word drops at once, while the status needs polling.
        QCOMPARE(read(0x4062), QByteArray("OK 0"));
        // A tick between the on and the trip leaves the channel ramping down for a while.
        QTRY_COMPARE(read(0x4060), QByteArray("OK 2000"));
        QVERIFY(sim.ok("FAULT BUSREAD 405c 2"));
        QCOMPARE(read(0x405c), QByteArray("ERR BUS"));
        QCOMPARE(read(0x405c), QByteArray("ERR BUS"));
        QCOMPARE(read(0x405c), QByteArray("OK 7661"));
        // Channels count from 0, so 12 is the first one a twelve-channel module lacks.
        QCOMPARE(sim.command("TRIP 4000 12"), QByteArray("ERR no_channel"));
    }
};

QTEST_GUILESS_MAIN(TestVmeSim)
#include "tst_vmesim.moc"
