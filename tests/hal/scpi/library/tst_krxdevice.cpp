// A legacy single-letter device served through the class interface; the
// device sits on a real TCP socket.
#include "fakedevice.h"
#include "varn_hal_scpi.h"

#include <QtTest>

namespace {
// The text is copied out of the returned item, which is a temporary and is gone at the end of the
// statement.
QByteArray value(VarnHalScpi &device, const QByteArray &object)
{
    return QByteArray(device.getValue(object).value);
}

QByteArray quality(VarnHalScpi &device, const QByteArray &object)
{
    return QByteArray(device.getValue(object).quality);
}

// Answers like a two-channel device; writes are acknowledged with a number
// that no poll answer carries.
QByteArray krxAnswer(const QByteArray &line)
{
    // Serial number, firmware release, nominal voltage and nominal current, separated by
    // semicolons; identifiesAndPollsBothChannels reads them back as items.
    if (line == "#")
        return "484216;3.09;2000V;3mA";
    // Comes before the switch because a write such as "D1=1500" starts with a poll letter and
    // would otherwise get the reading for D1.
    if (line.contains('='))
        return "77777";
    if (line.startsWith('G'))
        return "77777";
    if (line == "X")
        return "raw answer";
    // The line must not be empty here, since at(0) needs a character, and a D needs its channel
    // digit behind it.
    switch (line.at(0)) {
    case 'D':
        // The signed digits at the end are a power of ten: "12345-1" is 12345 * 0.1 = 1234.5, and
        // "02000-0" is 2000.
        return line.at(1) == '1' ? "12345-1" : "02000-0";
    case 'L':
        return "30000-6";
    case 'M':
        return "90";
    case 'N':
        return "80";
    case 'V':
        return "50000-2";
    case 'U':
        return "01234-3";
    case 'I':
        return "10000-7";
    case 'S':
        return "ON";
    case 'T':
        return "160";
    default:
        return "????";
    }
}
} // namespace

// Each test has its own fake device and judges the poll cycle by the lines the fake has recorded,
// waiting for enough of them before it looks at values. Requests count channels from 1 and item
// addresses from 0, so D1 fills 6.0.0.VoltageSet.
class TestKrxDevice : public QObject
{
    Q_OBJECT

private slots:
    void identifiesAndPollsBothChannels()
    {
        FakeDevice fake;
        fake.answer = krxAnswer;
        VarnHalScpi device;
        QCOMPARE(device.connect(fake.url("krx"), true), VARN_OK);
        QTRY_VERIFY(fake.received.size() >= 20);
        // One identification, nine letters for each of two channels and the start of the next
        // round: 1 + 9 + 9 + 1 = 20. The round begins again at D1, without a second "#".
        const QByteArrayList expected = {"#", "D1", "L1", "M1", "N1", "V1", "U1", "I1", "S1", "T1",
            "D2", "L2", "M2", "N2", "V2", "U2", "I2", "S2", "T2", "D1"};
        QCOMPARE(fake.received.mid(0, 20), expected);

        QCOMPARE(value(device, "6.0.FirmwareName"), QByteArray("KRX"));
        QCOMPARE(value(device, "6.0.SerialNumber"), QByteArray("484216"));
        QCOMPARE(value(device, "6.0.FirmwareRelease"), QByteArray("3.09"));
        QCOMPARE(value(device, "6.0.1.VoltageNominal"), QByteArray("2.0000000E+03"));
        // The "3mA" of the identification is scaled by its prefix to 0.003. It is sent once, yet
        // the second channel has it too.
        QCOMPARE(value(device, "6.0.1.CurrentNominal"), QByteArray("3.0000000E-03"));
        QCOMPARE(value(device, "6.0.0.VoltageSet"), QByteArray("1.2345000E+03"));
        // The answer "01234-3" is 1234 * 0.001 = 1.234.
        QCOMPARE(value(device, "6.0.0.VoltageMeasure"), QByteArray("1.2340000E+00"));
        // "ON" sets on; 160 sets external inhibit and clears constant voltage.
        QCOMPARE(value(device, "6.0.0.Status"), QByteArray("4104"));
        QCOMPARE(value(device, "6.0.Alive"), QByteArray("1"));
        QCOMPARE(quality(device, "CycleCounter"), QByteArray("000"));
    }

    void writeAnswerIsNotAPollAnswer()
    {
        FakeDevice fake;
        fake.answer = krxAnswer;
        VarnHalScpi device;
        QCOMPARE(device.connect(fake.url("krx"), true), VARN_OK);
        QTRY_VERIFY(fake.received.size() >= 12);
        // Writes slipped in after every letter of the cycle in turn.
        for (int k = 0; k < 12; ++k) {
            const int count = fake.received.size();
            QCOMPARE(device.setValue("6.0.Write", "D1=1500"), VARN_OK);
            // Three further lines leave room for the write and for polls around it, so the next
            // write meets the cycle at another letter. Twelve rounds are more than its nine
            // letters.
            QTRY_VERIFY(fake.received.size() > count + 2);
        }
        const int written = fake.indexOf("D1=1500");
        QVERIFY(written > 0);
        // The cycle goes on after the letter before the write.
        const QByteArray before = fake.received.at(written - 1);
        const QByteArray after = fake.received.at(written + 1);
        // Positions in the letter order, modulo 9: M (2) before the write requires N (3) after it,
        // and T (8) requires D (0), the start of the next channel. A letter skipped or asked twice
        // breaks this.
        QCOMPARE(QByteArray("DLMNVUIST").indexOf(after.at(0)),
            (QByteArray("DLMNVUIST").indexOf(before.at(0)) + 1) % 9);
        QCOMPARE(value(device, "6.0.0.Status"), QByteArray("4104"));
        QCOMPARE(value(device, "6.0.1.Status"), QByteArray("4104"));
        for (const QByteArray item :
            {"VoltageSet", "CurrentSet", "VoltageMeasure", "CurrentMeasure", "VoltageNominal"}) {
            for (const QByteArray channel : {"0", "1"}) {
                const QByteArray text = value(device, "6.0." + channel + "." + item);
                // A write answer taken for a reading would show as 7.7777 with some exponent,
                // since values are printed with one digit before the point; the prefix catches it
                // whatever the scale.
                QVERIFY2(!text.startsWith("7.7777"), text);
            }
        }
        QVERIFY(!value(device, "6.0.VoltageLimit").startsWith("7.7777"));
    }

    void rawReadIsAnsweredThenCycleRestarts()
    {
        FakeDevice fake;
        fake.answer = krxAnswer;
        VarnHalScpi device;
        QCOMPARE(device.connect(fake.url("krx"), true), VARN_OK);
        QTRY_VERIFY(fake.received.size() >= 5);
        QCOMPARE(device.setValue("6.0.Read", "X"), VARN_OK);
        // The answer to the raw command is fetched under its own item name, "Read:0", after it has
        // arrived.
        QTRY_COMPARE(value(device, "6.0.Read:0"), QByteArray("raw answer"));
        const int read = fake.indexOf("X");
        QTRY_VERIFY(fake.received.size() > read + 1);
        // Unlike a write, a raw read does not resume at the next letter: polling starts over with
        // D.
        QCOMPARE(fake.received.at(read + 1).at(0), 'D');
        // A carriage return inside the text could end the line early and turn one command into
        // two, so it is refused.
        QCOMPARE(device.setValue("6.0.Read", "X\rY"), VARN_ERROR);
        // Only the raw commands reach a legacy device: an item write is refused, not
        // reported as done while nothing goes out.
        const int sent = fake.received.size();
        QCOMPARE(device.setValue("6.0.0.VoltageSet", "10"), VARN_ERROR);
        QCOMPARE(device.setValue("6.0.0.Control", "8"), VARN_ERROR);
        // Polling goes on for three more lines, so that a write sent by mistake would be among the
        // lines searched below.
        QTRY_VERIFY(fake.received.size() > sent + 2);
        for (int i = sent; i < fake.received.size(); ++i)
            QVERIFY2(!fake.received.at(i).contains('='), fake.received.at(i).constData());
    }

    // Without an answer the device is lost after the answer time-out and its
    // values become stale; it recovers when it answers again.
    void silentDeviceIsLostAndRecovers()
    {
        FakeDevice fake;
        fake.answer = krxAnswer;
        VarnHalScpi device;
        QCOMPARE(device.connect(fake.url("krx"), true), VARN_OK);
        QTRY_VERIFY(fake.received.size() >= 12);
        // The fake goes on recording requests but sends nothing back, so the connection itself
        // stays open.
        fake.silent = true;
        QTRY_COMPARE_WITH_TIMEOUT(value(device, "6.0.Alive"), QByteArray("0"), 5000);
        QCOMPARE(quality(device, "6.0.0.VoltageSet"), QByteArray("003"));
        fake.silent = false;
        QTRY_COMPARE_WITH_TIMEOUT(value(device, "6.0.Alive"), QByteArray("1"), 5000);
        // Alive can return before the readings are renewed, so more than ten further requests pass
        // before the quality is checked again.
        const int count = fake.received.size();
        QTRY_VERIFY(fake.received.size() > count + 10);
        QCOMPARE(quality(device, "6.0.0.VoltageSet"), QByteArray("002"));
    }

    // Readings that are no finite numbers are not stored.
    void nonFiniteReadingsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("reading");
        // Qt converts the texts nan and inf to double without an error, so checking the conversion
        // alone would let them through. 1e999 lies above the largest double, about 1.8e308.
        QTest::newRow("nan") << QByteArray("nan");
        QTest::newRow("inf") << QByteArray("inf");
        QTest::newRow("beyond double") << QByteArray("1e999");
    }

    void nonFiniteReadingsAreRefused()
    {
        QFETCH(QByteArray, reading);
        FakeDevice fake;
        fake.answer = [reading](const QByteArray &line) {
            return line == "U1" ? reading : krxAnswer(line);
        };
        VarnHalScpi device;
        QCOMPARE(device.connect(fake.url("krx"), true), VARN_OK);
        // By the second U1 the answer to the first has been handled. Quality 000 then shows that
        // nothing was stored, while the second channel, which got a normal reading, has 002.
        QTRY_VERIFY(fake.received.count("U1") >= 2);
        QCOMPARE(quality(device, "6.0.0.VoltageMeasure"), QByteArray("000"));
        QCOMPARE(quality(device, "6.0.1.VoltageMeasure"), QByteArray("002"));
    }

    // A device of one channel refuses the second: it is then polled on one.
    void refusedSecondChannelLeavesOne()
    {
        FakeDevice fake;
        fake.answer = [](const QByteArray &line) {
            return line.endsWith('2') ? QByteArray("?WCN") : krxAnswer(line);
        };
        VarnHalScpi device;
        QCOMPARE(device.connect(fake.url("krx"), true), VARN_OK);
        // With two channels polled, 30 lines would hold at least nine requests ending in 2. Just
        // one is expected, as the first refusal ends the polling of that channel.
        QTRY_VERIFY(fake.received.size() >= 30);
        int secondChannel = 0;
        for (const QByteArray &line : fake.received)
            secondChannel += line.endsWith('2') ? 1 : 0;
        QCOMPARE(secondChannel, 1);
        QCOMPARE(value(device, "6.0.ChannelNumber"), QByteArray("1"));
        // With one channel left, channel 1 lies outside the device and is treated like an unknown
        // item.
        QCOMPARE(quality(device, "6.0.1.VoltageSet"), QByteArray("004"));
    }

    // One "?WCN" in answer to the first channel tells nothing about the
    // second: both stay, and the second keeps being read.
    void strayWrongChannelAnswerKeepsBothChannels()
    {
        FakeDevice fake;
        bool refused = false;
        fake.answer = [&refused](const QByteArray &line) {
            // T1 is the last request for the first channel, so the refusal arrives right before
            // D2, where it could most easily be taken for the second channel's answer. The flag
            // limits it to one time.
            if (line == "T1" && !refused) {
                refused = true;
                return QByteArray("?WCN");
            }
            return krxAnswer(line);
        };
        VarnHalScpi device;
        QCOMPARE(device.connect(fake.url("krx"), true), VARN_OK);
        // The identification and two full rounds take 1 + 2 * 18 = 37 lines, so 40 reach into the
        // third round, well past the refusal.
        QTRY_VERIFY(fake.received.size() >= 40);
        // Makes sure the refusal was really sent; without it the checks below would pass for an
        // ordinary device.
        QVERIFY(refused);
        QCOMPARE(value(device, "6.0.ChannelNumber"), QByteArray("2"));
        QCOMPARE(quality(device, "6.0.1.VoltageSet"), QByteArray("002"));
    }
};

QTEST_GUILESS_MAIN(TestKrxDevice)
#include "tst_krxdevice.moc"
