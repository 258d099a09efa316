// The firmware file check, and a checked file flashed line by line into the
// simulated module's special mode, arriving byte for byte.
#include "srecordfile.h"
#include "vmemodule.h"
#include "vmesimprocess.h"
#include "vmusb.h"

#include <QtTest>

namespace {

// A record of the type with a correct checksum.
QByteArray record(char type, quint32 address, int addressLength, const QByteArray &data)
{
    QByteArray bytes;
    // The count covers the address, the data and the checksum byte, not itself. For type '1',
    // address 0x1000 and data 01 02 it is 2 + 2 + 1 = 5. Only the low byte is kept, so over 255 it
    // wraps.
    bytes.append(char(addressLength + data.size() + 1));
    for (int i = addressLength - 1; i >= 0; --i)
        bytes.append(char((address >> (8 * i)) & 0xFF));
    bytes.append(data);
    int sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    // The checksum is the complement of the low byte of the sum over count, address and data. For
    // 05 10 00 01 02 the sum is 0x18 and the checksum E7, giving S10510000102E7.
    bytes.append(char(~sum & 0xFF));
    return QByteArray("S") + type + bytes.toHex().toUpper();
}

// The highest data address and the longest line in characters, both as the expected error texts
// below use them.
const SRecordFile::Limits class20Limits {0x0FFFFF, 576};

} // namespace

class TestSRecordFile : public QObject
{
    Q_OBJECT

private slots:
    void acceptsASoundFile()
    {
        // Mixes CRLF, LF, blank lines and leading spaces, none of which may reach the returned
        // lines. String literals turn into byte arrays up to their first zero byte, so data given
        // this way must not contain one.
        const QByteArray content = record('0', 0, 2, "hdr") + "\r\n\r\n  "
            + record('2', 0x0F8000, 3, "\x01\x02\x03") + "\n" + record('1', 0x10, 2, "\xFF")
            + "\n\n" + record('8', 0x0F8000, 3, QByteArray()) + "\n";
        QList<QByteArray> lines;
        qint64 bytes = 0;
        QString error;
        QVERIFY2(
            SRecordFile::check(content, class20Limits, &lines, &bytes, &error), qPrintable(error));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[1], record('2', 0x0F8000, 3, "\x01\x02\x03"));
        // Only data records count: three bytes from the S2 record and one from the S1 record. The
        // header and the end record add nothing.
        QCOMPARE(bytes, qint64(4));
    }

    void refusesABadFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        const QByteArray good = record('1', 0x1000, 2, "\x01\x02");
        QByteArray badSum = good;
        // Swaps the last digit for one that surely differs. The good record ends in E7, so the bad
        // one ends in E0.
        badSum[badSum.size() - 1] = badSum.endsWith('0') ? '1' : '0';
        QTest::newRow("checksum") << good + "\n" + badSum << "Line 2: checksum error.";
        // The count says 5, but only four bytes follow it: 00 10 AA E0.
        QTest::newRow("byte count") << QByteArray("S1050010AAE0")
                                    << "Line 1: the byte count does not match the record's length.";
        QTest::newRow("not hex") << QByteArray("S1041000GG00")
                                 << "Line 1: the record is not hexadecimal.";
        // Count and checksum are right here (the complement of 03 is FC), so the type alone is at
        // fault.
        QTest::newRow("reserved type")
            << QByteArray("S4030000FC") << "Line 1: unknown record type S4.";
        QTest::newRow("not a record") << QByteArray(":10000000") << "Line 1: not an S-record.";
        // The first byte fits at 0x0FFFFF, but the second would land at 0x100000. The message
        // names the record's start address.
        QTest::newRow("outside memory") << record('2', 0x0FFFFF, 3,
            "\x01\x02") << "Line 1: data at 0xfffff lies outside the module's memory.";
        // The line has 2 + 2 * 305 = 612 characters. Its count, 304, wraps to 48 in the byte, so
        // the length must be checked before the count for this message to appear.
        QTest::newRow("too long for the line buffer")
            << record('2', 0, 3, QByteArray(300, '\x11'))
            << "Line 1: the record is longer than the module's line buffer (576 characters).";
        QTest::newRow("no data") << record('0', 0, 2, "x") + "\n\n"
                                 << "The file holds no data records.";
        QTest::newRow("empty") << QByteArray() << "The file holds no data records.";
    }
    void refusesABadFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        // Filled beforehand to show that a refused file leaves the caller's list untouched.
        QList<QByteArray> lines {"kept"};
        QString reason;
        QVERIFY(!SRecordFile::check(content, class20Limits, &lines, nullptr, &reason));
        QCOMPARE(reason, error);
        QCOMPARE(lines, QList<QByteArray>({"kept"}));
    }

    void flashedFileArrivesByteForByte_data()
    {
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<uint>("base");
        QTest::newRow("class 20") << QByteArray("ADD 20 4000 4") << 0x4000u;
        QTest::newRow("class 29") << QByteArray("ADD 29 8000 4") << 0x8000u;
    }
    void flashedFileArrivesByteForByte()
    {
        QFETCH(QByteArray, module);
        QFETCH(uint, base);
        // Locals are destroyed in reverse order, so the module goes before the controller it
        // points to, and the controller before the simulator.
        VmeSimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        sim.exportSocket();
        QVERIFY(sim.ok(module));
        VmUsb controller;
        QVERIFY(controller.connect(QString()));
        VmeModule m(&controller, ushort(base));
        m.deviceClass();

        // The step of 7 is odd, so values modulo 256 do not repeat within 200 bytes, and a lost or
        // misplaced byte shows up in the comparison.
        QByteArray image;
        for (int i = 0; i < 200; ++i)
            image.append(char(i * 7 + 3));
        QByteArray content = record('0', 0, 2, "fw") + "\n";
        // This gives seven records: six of 32 bytes and a last one of 8, because mid() stops at
        // the end of the image.
        for (int at = 0; at < image.size(); at += 32)
            content += record('2', 0x020000 + uint(at), 3, image.mid(at, 32)) + "\n";
        content += record('8', 0x020000, 3, QByteArray()) + "\n";
        QList<QByteArray> lines;
        QString error;
        QVERIFY2(
            SRecordFile::check(content, {0x0FFFFF, m.lineBufferSize()}, &lines, nullptr, &error),
            qPrintable(error));

        ModuleControl control;
        control.setStop(true);
        control.setSpecialMode(true);
        m.setControl(control);
        QTRY_VERIFY(m.status().specialMode());
        // The whole file goes through twice, once under each command, and every line must leave
        // the ready status before the next is sent.
        for (uint command : {3u, 4u}) {
            m.setSpecialControlCommand(command);
            QCOMPARE(m.specialControlCommand(), command);
            for (const QByteArray &line : qAsConst(lines)) {
                m.sendHexLine(line);
                QCOMPARE(m.specialControlStatus(), 0x84u); // ready: taken, or compared equal
                m.setSpecialControlCommand(1);
            }
        }
        // Reads the memory through the simulator's own command rather than the module class. Base
        // and address are hexadecimal, the length decimal; address and length must match the image
        // built above.
        const QByteArray flashed =
            sim.command("FLASH " + QByteArray::number(base, 16) + " 20000 200");
        QCOMPARE(flashed, "OK " + image.toHex());
    }
};

QTEST_GUILESS_MAIN(TestSRecordFile)
#include "tst_srecordfile.moc"
