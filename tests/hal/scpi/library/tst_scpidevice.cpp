// A SCPI device served through the class interface, talking to a device on a
// real TCP socket.
#include "fakedevice.h"
#include "scpiresponder.h"
#include "varn_hal_scpi.h"

#include <QtTest>

#include <memory>

namespace {
// Asks the device anew on each call, so it can stand inside a QTRY_ macro, which evaluates its
// expression repeatedly while events are processed.
QByteArray value(VarnHalScpi &device, const QByteArray &object)
{
    return QByteArray(device.getValue(object).value);
}

// The tests tell four codes apart: "002" for an item that holds a current value, "000" for one
// that no answer has filled, "003" for a value gone stale with a lost device, and "004" for an
// item that cannot be read, such as a channel number equal to the channel count.
QByteArray quality(VarnHalScpi &device, const QByteArray &object)
{
    return QByteArray(device.getValue(object).quality);
}

// Compared with whole received lines, so it has to match the sent text exactly. Further
// occurrences in the fake's log show that the device was lost and sought again.
const QByteArray identification = "*IDN?;:READ:MOD:CHAN?;:READ:FIRM:NAME?;REL?";
} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name. The usual course is to set up a ScpiResponder, hand it to start(), wait
// with polled() until enough poll cycles have run, and then compare the items of the device with
// the lines the fake has received. The line object behind VarnHalScpiLine::instance() is shared by
// the tests, so a device has to be gone from it when its test ends.
class TestScpiDevice : public QObject
{
    Q_OBJECT

private:
    // A device whose first poll cycle has been answered.
    struct Running
    {
        // Members are destroyed in reverse order: the device goes first, while its peer still
        // exists, and the responder goes last because the answer function of the fake refers to
        // it.
        ScpiResponder responder;
        FakeDevice fake;
        VarnHalScpi device;
    };

    // Returns once connect() has accepted the address, without waiting for an answer, so callers
    // wait with polled() before they read items. Gives nullptr if connect() fails, hence the
    // QVERIFY(r) after the calls.
    std::unique_ptr<Running> start(const ScpiResponder &responder = ScpiResponder())
    {
        auto running = std::make_unique<Running>();
        running->responder = responder;
        // The lambda needs a plain pointer: the unique_ptr is moved out to the caller, while the
        // object it owns stays at the same heap address. The answer function is set before
        // connect() so that the first identification request already finds it.
        Running *r = running.get();
        r->fake.answer = [r](const QByteArray &line) { return r->responder(line); };
        if (r->device.connect(r->fake.url(), true) != VARN_OK)
            return nullptr;
        return running;
    }

    // An empty or non-numeric counter converts to 0 and so counts as not yet polled. The number is
    // an absolute count, so a test that wants further cycles first reads the counter and adds to
    // it.
    static bool polled(VarnHalScpi &device, int cycles)
    {
        return value(device, "CycleCounter").toInt() >= cycles;
    }

private slots:
    void identifiesThenReadsStaticThenPolls()
    {
        auto r = start();
        QVERIFY(r);
        // With two cycles counted, the static requests and the start of the rotation are both in
        // the log.
        QTRY_VERIFY(polled(r->device, 2));
        const QByteArrayList &lines = r->fake.received;
        QCOMPARE(lines.at(0), identification);
        QCOMPARE(lines.at(1), QByteArray(":CONF:AVER?"));
        const int currentNominal = r->fake.indexOf(":READ:CURR:NOM? (@0-7)");
        // Greater than 0 rather than at least 0: index 0 belongs to the identification.
        QVERIFY(currentNominal > 0);
        // Ramp speeds given in absolute units are converted with the nominal values, so these have
        // to be read before the ramp speeds.
        QVERIFY(r->fake.indexOf(":READ:RAMP:VOLT?;CURR?") > currentNominal);
        // The channel control request closes the static block, so the line after it is the first
        // of the rotation.
        const int firstCyclic = r->fake.indexOf(":READ:CHAN:CONT? (@0-7)") + 1;
        QCOMPARE(lines.at(firstCyclic), QByteArray(":READ:VOLT? (@0-7)"));

        QCOMPARE(value(r->device, "6.0.FirmwareName"), QByteArray("E08F2"));
        QCOMPARE(value(r->device, "6.0.ChannelNumber"), QByteArray("8"));
        QCOMPARE(value(r->device, "6.0.SerialNumber"), QByteArray("5200123"));
        QCOMPARE(value(r->device, "6.0.Article"), QByteArray("ART-1"));
        QCOMPARE(value(r->device, "6.0.7.VoltageNominal"), QByteArray("3.0000000E+03"));
        QCOMPARE(value(r->device, "6.0.3.VoltageMeasure"), QByteArray("1.5000000E+02"));
        QCOMPARE(value(r->device, "6.0.Temperature"), QByteArray("3.8500000E+01"));
        QCOMPARE(value(r->device, "6.0.Supplies[2]"), QByteArray("5.0200000E+00"));
        QCOMPARE(value(r->device, "6.0.Alive"), QByteArray("1"));
        // The eight channels are numbered 0 to 7. Number 8, the count itself, addresses all
        // channels in a write but has no value to read, hence "004" on the next line.
        QCOMPARE(quality(r->device, "6.0.3.VoltageSet"), QByteArray("002"));
        QCOMPARE(quality(r->device, "6.0.8.VoltageSet"), QByteArray("004"));
        QCOMPARE(value(r->device, "6.0.Interface"),
            QByteArray("127.0.0.1:") + QByteArray::number(r->fake.port()));
        QVERIFY(r->device.isAlive());
    }

    // An answer that does not fit its request fills nothing, but the poll
    // cycle goes on.
    void malformedAnswersFillNothing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // Eight channels are asked for, so an answer of seven elements cannot be assigned to
        // channels with certainty and is dropped as a whole.
        QTest::newRow("one element short") << QByteArray("1V,2V,3V,4V,5V,6V,7V");
        QTest::newRow("one element more") << QByteArray("1V,2V,3V,4V,5V,6V,7V,8V,9V");
        QTest::newRow("garbage") << QByteArray("#!?%&");
        // Empty but not null: the request is answered with an empty line. A null QByteArray() is
        // what other tests use to leave a request unanswered.
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("overlong") << QByteArray(20000, 'x');
        // Commas separate channels and semicolons separate the parts of a combined answer, so this
        // does not count as eight channel values.
        QTest::newRow("wrong separator") << QByteArray("1V;2V;3V;4V;5V;6V;7V;8V");
        // The length is given because the constructor would otherwise stop at the NUL. The nine
        // bytes split at the commas into three elements.
        QTest::newRow("embedded NUL, wrong count") << QByteArray("1V,2V\0,3V", 9);
    }

    void malformedAnswersFillNothing()
    {
        QFETCH(QByteArray, answer);
        ScpiResponder responder;
        // The key is the request without its channel list; the other requests keep their normal
        // answers.
        responder.overrides << qMakePair(QByteArray(":MEAS:VOLT?"), answer);
        auto r = start(responder);
        QVERIFY(r);
        // Three cycles mean that the bad answer has come repeatedly without halting the rotation.
        QTRY_VERIFY(polled(r->device, 3));
        for (int channel = 0; channel < 8; ++channel) {
            const QByteArray measure = "6.0." + QByteArray::number(channel) + ".VoltageMeasure";
            // "000" shows that no element was stored, not even those that could have been read.
            // The current, asked for in a separate request, is still filled.
            QCOMPARE(quality(r->device, measure), QByteArray("000"));
            QCOMPARE(value(r->device, "6.0." + QByteArray::number(channel) + ".CurrentMeasure"),
                QByteArray("1.0000000E-03"));
        }
        QCOMPARE(value(r->device, "6.0.ChannelNumber"), QByteArray("8"));
    }

    // Element conversions of the per-channel and module answers.
    void answersAreConverted_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QByteArray>("expected");
        // Channel 2 takes the third element: 2.5E2V loses its unit and is written anew as
        // 2.5000000E+02. Elements with and without a unit may be mixed.
        QTest::newRow("voltage set with units")
            << QByteArray(":READ:VOLT?") << QByteArray("1.00000E3V,0V,2.5E2V,0,0,0,0,0")
            << QByteArray("6.0.2.VoltageSet") << QByteArray("2.5000000E+02");
        // The count of eight fits, so the answer is accepted and the unreadable element becomes 0.
        // A wrong count, in contrast, drops the whole answer.
        QTest::newRow("number garbage counts as 0")
            << QByteArray(":MEAS:CURR?") << QByteArray("x,1A,1A,1A,1A,1A,1A,1A")
            << QByteArray("6.0.0.CurrentMeasure") << QByteArray("0.0000000E+00");
        // Words stay integers and are not put into the exponent form used for measured values.
        QTest::newRow("status word")
            << QByteArray(":READ:CHAN:STAT?") << QByteArray("8,8,8,40,8,8,8,8")
            << QByteArray("6.0.3.Status") << QByteArray("40");
        // One combined request fills several items; the control word is the first of the four
        // parts.
        QTest::newRow("module words")
            << QByteArray(":READ:MOD:CONT?;STAT?") << QByteArray("16384;4096;1;2")
            << QByteArray("6.0.Control") << QByteArray("16384");
        // With two parts the answer holds no supplies, so the 24V must not land in Supplies[0],
        // which stays at zero.
        QTest::newRow("supplies, two parts keep the supplies")
            << QByteArray(":READ:MOD:TEMP?") << QByteArray("40C;24V")
            << QByteArray("6.0.Supplies[0]") << QByteArray("0.0000000E+00");
        QTest::newRow("digital filter") << QByteArray(":CONF:AVER?") << QByteArray("16")
                                        << QByteArray("6.0.DigitalFilter") << QByteArray("16");
    }

    void answersAreConverted()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, item);
        QFETCH(QByteArray, expected);
        ScpiResponder responder;
        responder.overrides << qMakePair(command, answer);
        auto r = start(responder);
        QVERIFY(r);
        // Waits until the static requests and a complete rotation have been answered, as the rows
        // cover items of both kinds.
        QTRY_VERIFY(polled(r->device, 2));
        // Compared as text, so the number format is checked along with the value.
        QCOMPARE(value(r->device, item), expected);
    }

    // Values are checked and written anew before they enter a command line;
    // anything else is refused and nothing is sent.
    void setValueBuildsCommand_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("line");
        // Held as int because the stream operator of a data row checks the type of an element
        // against the type of its column.
        const int ok = VARN_OK;
        const int error = VARN_ERROR;
        // The command and the query that reads the value back go out as one line, so the item is
        // refreshed without waiting for its turn in the rotation.
        QTest::newRow("voltage") << QByteArray("6.0.3.VoltageSet") << QByteArray("1000") << ok
                                 << QByteArray(":VOLT 1000,(@3);:READ:VOLT? (@0-7)");
        // The text is parsed and the number printed again: the blanks vanish and 1.5e3 becomes
        // 1500.
        QTest::newRow("voltage reformatted")
            << QByteArray("6.0.3.VoltageSet") << QByteArray(" 1.5e3 ") << ok
            << QByteArray(":VOLT 1500,(@3);:READ:VOLT? (@0-7)");
        // Channel 8 equals the channel count and so becomes the range 0-7.
        QTest::newRow("all channels") << QByteArray("6.0.8.VoltageSet") << QByteArray("10") << ok
                                      << QByteArray(":VOLT 10,(@0-7);:READ:VOLT? (@0-7)");
        QTest::newRow("injected command")
            << QByteArray("6.0.3.VoltageSet") << QByteArray("1000;*RST") << error << QByteArray();
        QTest::newRow("injected line")
            << QByteArray("6.0.3.CurrentSet") << QByteArray("1\r\n*RST") << error << QByteArray();
        // Number parsers commonly accept nan and inf, so a successful conversion alone would not
        // be enough to refuse them.
        QTest::newRow("nan") << QByteArray("6.0.3.VoltageSet") << QByteArray("nan") << error
                             << QByteArray();
        QTest::newRow("inf") << QByteArray("6.0.3.VoltageSet") << QByteArray("inf") << error
                             << QByteArray();
        QTest::newRow("empty") << QByteArray("6.0.3.VoltageSet") << QByteArray() << error
                               << QByteArray();
        // The comma separates the value from the channel list in a command, so 1,5 must not pass
        // as a number.
        QTest::newRow("comma decimal")
            << QByteArray("6.0.3.VoltageSet") << QByteArray("1,5") << error << QByteArray();
        // With eight channels, 8 still means all of them; 9 is the first number that is refused.
        QTest::newRow("channel beyond count")
            << QByteArray("6.0.9.VoltageSet") << QByteArray("1") << error << QByteArray();
        QTest::newRow("channel not a number")
            << QByteArray("6.0.x.VoltageSet") << QByteArray("1") << error << QByteArray();
        // A channel is switched through bit 3 of its Control item.
        QTest::newRow("no set row")
            << QByteArray("6.0.3.On") << QByteArray("1") << error << QByteArray();
        QTest::newRow("line address")
            << QByteArray("6.VoltageSet") << QByteArray("1") << error << QByteArray();
        QTest::newRow("other line")
            << QByteArray("5.0.3.VoltageSet") << QByteArray("1") << error << QByteArray();
        // The word 8 has bit 3 set and bit 5 clear. A word write sends the state of both bits: on
        // for bit 3 and the clearing of the emergency off for bit 5.
        QTest::newRow("channel control")
            << QByteArray("6.0.3.Control") << QByteArray("8") << ok
            << QByteArray(":VOLT ON,(@3);:VOLT EMCY CLR,(@3);:READ:CHAN:CONT? (@0-7)");
        QTest::newRow("negative word")
            << QByteArray("6.0.3.Control") << QByteArray("-1") << error << QByteArray();
        // A bit write sends that bit alone: the rest of a cached word may be stale.
        QTest::newRow("emergency bit set")
            << QByteArray("6.0.3.Control:5") << QByteArray("1") << ok
            << QByteArray(":VOLT EMCY OFF,(@3);:READ:CHAN:CONT? (@0-7)");
        // Clearing bit 3 sends the off alone, with no command for the emergency bit.
        QTest::newRow("control bit cleared")
            << QByteArray("6.0.3.Control:3") << QByteArray("0") << ok
            << QByteArray(":VOLT OFF,(@3);:READ:CHAN:CONT? (@0-7)");
        QTest::newRow("control bit without a device command")
            << QByteArray("6.0.3.Control:11") << QByteArray("1") << error << QByteArray();
        // The address for all channels accepts a set voltage but not the write of a single control
        // bit.
        QTest::newRow("control bit of channel count")
            << QByteArray("6.0.8.Control:3") << QByteArray("1") << error << QByteArray();
        // Percent become volts per second through the nominal voltage: 2 percent of 3000 V gives
        // 60.
        QTest::newRow("module ramp in absolute units")
            << QByteArray("6.0.VoltageRampSpeed") << QByteArray("2") << ok
            << QByteArray(":CONF:RAMP:VOLT 60;:READ:RAMP:VOLT?;CURR?");
        // The value 1 is turned into the keyword HV_OK. The query after the semicolon has no
        // leading colon, so by the SCPI path rule it continues below :CONF.
        QTest::newRow("high voltage ok, one line end")
            << QByteArray("6.0.HighVoltageOk") << QByteArray("1") << ok
            << QByteArray(":CONF:HVZEVA HV_OK;HVZEVA?");
        // 16384 is bit 14, which enables the kill function. The word also carries the adjustment
        // setting, which is off here and is sent as such; no *CLS appears, as bit 6 is clear.
        QTest::newRow("module control")
            << QByteArray("6.0.Control") << QByteArray("16384") << ok
            << QByteArray(":CONF:ADJ DISABLE;KILL ENABLE;:READ:MOD:CONT?");
        // The same bit 14 written by itself leaves the adjustment setting out of the command.
        QTest::newRow("module kill enable bit")
            << QByteArray("6.0.Control:14") << QByteArray("1") << ok
            << QByteArray(":CONF:KILL ENABLE;:READ:MOD:CONT?");
        QTest::newRow("module clear bit") << QByteArray("6.0.Control:6") << QByteArray("1") << ok
                                          << QByteArray("*CLS;:READ:MOD:CONT?");
        QTest::newRow("module bit without a device command")
            << QByteArray("6.0.Control:2") << QByteArray("1") << error << QByteArray();
        QTest::newRow("event mask word")
            << QByteArray("6.0.EventMask") << QByteArray("abc") << error << QByteArray();
        // The word is passed on as given, but it has to match an accepted one completely: p with
        // anything appended is refused, as in the next row.
        QTest::newRow("polarity word") << QByteArray("6.0.3.OutputPolarity") << QByteArray("p")
                                       << ok << QByteArray(":CONF:OUTP:POL p,(@3);POL? (@0-7)");
        QTest::newRow("polarity injection")
            << QByteArray("6.0.3.OutputPolarity") << QByteArray("p;*RST") << error << QByteArray();
        QTest::newRow("trip time in seconds goes out in milliseconds")
            << QByteArray("6.0.3.DelayedTripTime") << QByteArray("0.7") << ok
            << QByteArray(":CONF:TRIP:TIME 700,(@3);TIME? (@0-7)");
        // 2.5005 s are 2500.5 ms, which rounds up to 2501; cutting off the fraction would give
        // 2500.
        QTest::newRow("trip time rounded to a millisecond")
            << QByteArray("6.0.3.DelayedTripTime") << QByteArray("2.5005") << ok
            << QByteArray(":CONF:TRIP:TIME 2501,(@3);TIME? (@0-7)");
        QTest::newRow("negative trip time")
            << QByteArray("6.0.3.DelayedTripTime") << QByteArray("-0.5") << error << QByteArray();
        // 3e6 s would be 3000000000 ms, which is also more than a signed 32-bit integer can hold.
        QTest::newRow("trip time beyond the device's range")
            << QByteArray("6.0.3.DelayedTripTime") << QByteArray("3e6") << error << QByteArray();
        // An item the devices have no command for is refused, never reported as done.
        QTest::newRow("channel ramp speed")
            << QByteArray("6.0.3.VoltageRampSpeed") << QByteArray("2") << error << QByteArray();
        QTest::newRow("sample rate")
            << QByteArray("6.0.SampleRate") << QByteArray("10") << error << QByteArray();
        QTest::newRow("connected")
            << QByteArray("6.0.Connected") << QByteArray("1") << error << QByteArray();
        QTest::newRow("resistance")
            << QByteArray("6.0.3.Resistance") << QByteArray("5") << error << QByteArray();
        // A raw command may have no answer of its own. The appended *OPC? makes the device reply
        // once it is done, so the request can be completed like the others.
        QTest::newRow("raw write trimmed")
            << QByteArray("6.0.Write") << QByteArray(" *RST ") << ok << QByteArray("*RST;*OPC?");
        // A line end inside the text would finish the first command and start a second one, so the
        // whole text is refused instead of being shortened.
        QTest::newRow("raw write with line end")
            << QByteArray("6.0.Write") << QByteArray("*RST\r\n:VOLT 5000,(@0)") << error
            << QByteArray();
        // The explicit length of 7 takes in the NUL and the x behind it: five characters of *IDN?,
        // then these two.
        QTest::newRow("raw read with NUL")
            << QByteArray("6.0.Read") << QByteArray("*IDN?\0x", 7) << error << QByteArray();
    }

    void setValueBuildsCommand()
    {
        QFETCH(QByteArray, object);
        QFETCH(QByteArray, value);
        QFETCH(int, result);
        QFETCH(QByteArray, line);
        auto r = start();
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        // The search starts here, so that a line sent before the write cannot satisfy the check.
        const int before = r->fake.received.size();
        QCOMPARE(r->device.setValue(object, value), result);
        if (result == VARN_OK) {
            // Compares whole lines, so the query that reads the value back has to match as well as
            // the command.
            QTRY_VERIFY(r->fake.indexOf(line, before) >= 0);
        } else {
            // Waits for more polling, so that a line sent in spite of the refusal would have
            // reached the fake. The loop then looks for RST, which the rows with an injected
            // command contain; the other refused rows rest on the returned result.
            QTRY_VERIFY(polled(r->device, 3));
            for (int i = before; i < r->fake.received.size(); ++i)
                QVERIFY2(!r->fake.received.at(i).contains("RST"), r->fake.received.at(i));
        }
    }

    // The device reports the trip time in milliseconds; the item holds seconds.
    void tripTimeReadsInSeconds()
    {
        ScpiResponder responder;
        responder.firmwareName = "U95J8";
        responder.overrides << qMakePair(
            QByteArray(":CONF:TRIP:TIME?"), QByteArray("0ms,1500ms,700ms,0ms,0ms,0ms,0ms,0ms"));
        auto r = start(responder);
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 2));
        // The times are given as plain decimals, not in the exponent form of voltages and
        // currents: 1500ms reads as 1.5.
        QCOMPARE(value(r->device, "6.0.1.DelayedTripTime"), QByteArray("1.5"));
        QCOMPARE(value(r->device, "6.0.2.DelayedTripTime"), QByteArray("0.7"));
    }

    void rawReadAnswerIsKept()
    {
        ScpiResponder responder;
        responder.overrides << qMakePair(QByteArray(":TEST:RAW?"), QByteArray("raw 42"));
        auto r = start(responder);
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        // The item has nothing to read until a raw request has been written to it. Its answer then
        // appears under index 0 and not under the plain name.
        QCOMPARE(quality(r->device, "6.0.Read"), QByteArray("004"));
        QCOMPARE(r->device.setValue("6.0.Read", ":TEST:RAW?"), VARN_OK);
        // setValue() returns before the device has answered, so the answer has to be waited for.
        QTRY_COMPARE(value(r->device, "6.0.Read:0"), QByteArray("raw 42"));
        QCOMPARE(quality(r->device, "6.0.Read:0"), QByteArray("002"));
    }

    void setBeforeIdentificationIsRefused()
    {
        FakeDevice fake; // answers nothing
        VarnHalScpi device;
        // The TCP connection succeeds, but without an identification the number of channels is
        // unknown, so even channel 0 is refused.
        QCOMPARE(device.connect(fake.url(), true), VARN_OK);
        QCOMPARE(device.setValue("6.0.0.VoltageSet", "10"), VARN_ERROR);
        // Without a nominal value the ramp speed would go out as 0.
        QCOMPARE(device.setValue("6.0.VoltageRampSpeed", "2"), VARN_ERROR);
        QCOMPARE(device.setValue("6.0.CurrentRampSpeed", "2"), VARN_ERROR);
    }

    // A lost answer or a silent spell marks the device lost and its values
    // stale; the device recovers as soon as it answers again.
    void silentDeviceIsLostAndRecovers()
    {
        auto r = start();
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        // Compares the complete list, so a device left connected by another test would show up
        // here.
        QCOMPARE(VarnHalScpiLine::instance()->moduleList(),
            QByteArray::number(r->device.deviceNumber()));

        r->fake.silent = true;
        QTRY_COMPARE_WITH_TIMEOUT(value(r->device, "6.0.Alive"), QByteArray("0"), 5000);
        // The last set voltage is kept but marked stale, whereas Alive stays current: that the
        // device is lost is itself valid knowledge.
        QCOMPARE(quality(r->device, "6.0.3.VoltageSet"), QByteArray("003"));
        QCOMPARE(quality(r->device, "6.0.Alive"), QByteArray("002"));
        QCOMPARE(VarnHalScpiLine::instance()->moduleList(), QByteArray());

        r->fake.silent = false;
        const int cycles = value(r->device, "CycleCounter").toInt();
        QTRY_COMPARE_WITH_TIMEOUT(value(r->device, "6.0.Alive"), QByteArray("1"), 5000);
        // Two cycles beyond the count just read give the voltage time to be read again after the
        // recovery.
        QTRY_VERIFY(polled(r->device, cycles + 2));
        QCOMPARE(quality(r->device, "6.0.3.VoltageSet"), QByteArray("002"));
    }

    // A channel may go off by itself while its device does not answer: an on that waited
    // for the device is not sent when it answers again, nor is an on given meanwhile
    // taken; the other set commands wait and go out.
    void onDoesNotWaitThroughALostDevice()
    {
        auto r = start();
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        // Once a request goes unanswered, set commands wait behind it.
        r->fake.silent = true;
        // Taken after the fake has gone silent, so the next line to arrive is certain to be one
        // that gets no answer.
        const int unanswered = r->fake.received.size() + 1;
        QTRY_VERIFY(r->fake.received.size() >= unanswered);
        // The device is not yet known to be lost, so these four writes are accepted and queued.
        // Three of them contain an on, given as a bit, as raw text and as a word; the fourth is a
        // set voltage.
        QCOMPARE(r->device.setValue("6.0.1.Control:3", "1"), VARN_OK);
        QCOMPARE(r->device.setValue("6.0.Write", ":VOLT ON,(@4)"), VARN_OK);
        QCOMPARE(r->device.setValue("6.0.5.Control", "8"), VARN_OK);
        QCOMPARE(r->device.setValue("6.0.2.VoltageSet", "10"), VARN_OK);
        QTRY_COMPARE_WITH_TIMEOUT(value(r->device, "6.0.Alive"), QByteArray("0"), 5000);
        // Now that the loss is known, an on is refused at once. Raw text is searched too: the case
        // of the letters does not matter, nor does the on have to be the first command of the
        // line.
        QCOMPARE(r->device.setValue("6.0.1.Control:3", "1"), VARN_ERROR);
        QCOMPARE(r->device.setValue("6.0.Write", ":volt on,(@1)"), VARN_ERROR);
        QCOMPARE(r->device.setValue("6.0.Write", ":VOLT 5,(@0);VOLT ON,(@1)"), VARN_ERROR);
        // Switching off is still accepted from a lost device and goes out after the recovery.
        QCOMPARE(r->device.setValue("6.0.3.Control:3", "0"), VARN_OK);
        r->fake.silent = false;
        QTRY_COMPARE_WITH_TIMEOUT(value(r->device, "6.0.Alive"), QByteArray("1"), 5000);
        // Searches the complete log from the connect onwards; no on was requested before the fake
        // went silent.
        const auto sent = [&](const char *part) {
            for (const QByteArray &line : r->fake.received) {
                if (line.contains(part))
                    return true;
            }
            return false;
        };
        // The semicolon belongs to the search text: the set voltage of channel 2 is followed by
        // its query. Waiting for this line and the next one first gives the queue time to empty
        // before the absence of an on is checked.
        QTRY_VERIFY(sent("(@2);"));
        QTRY_VERIFY(sent(":VOLT OFF,(@3)"));
        QVERIFY(!sent(":VOLT ON"));
        // The search is case-sensitive, so the lower-case spelling needs a check of its own.
        QVERIFY(!sent(":volt on"));
    }

    // A set command left unanswered as the device is lost may or may not have been taken: a
    // value goes again once the device answers; an on does not (the channel may have gone
    // off by itself meanwhile).
    void unansweredSetGoesAgain_data()
    {
        // A row holds the write, the text that marks the line to leave unanswered, the text to
        // count, and the number of lines that should contain it: 2 if the command is repeated, 1
        // if it is not.
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("lost");
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<int>("sent");
        QTest::newRow("voltage set") << QByteArray("6.0.2.VoltageSet") << QByteArray("10")
                                     << QByteArray(":VOLT 10,") << QByteArray(":VOLT 10,") << 2;
        QTest::newRow("on") << QByteArray("6.0.2.Control:3") << QByteArray("1")
                            << QByteArray(":VOLT ON,") << QByteArray(":VOLT ON,") << 1;
        // The emergency off of the same word is never dropped; only its on stays behind.
        QTest::newRow("on and emergency off word, the on")
            << QByteArray("6.0.2.Control") << QByteArray("40") << QByteArray(":VOLT ON,(@2)")
            << QByteArray(":VOLT ON,(@2)") << 1;
        // 40 is 32 + 8, bits 5 and 3, so the first send carries both commands. The repeat has the
        // emergency off without the on, which gives two sends of one and one of the other.
        QTest::newRow("on and emergency off word, the emergency off")
            << QByteArray("6.0.2.Control") << QByteArray("40") << QByteArray(":VOLT ON,(@2)")
            << QByteArray(":VOLT EMCY OFF,(@2)") << 2;
        QTest::newRow("raw on") << QByteArray("6.0.Write") << QByteArray(":VOLT ON,(@2)")
                                << QByteArray(":VOLT ON,(@2)") << QByteArray(":VOLT ON,(@2)") << 1;
    }

    void unansweredSetGoesAgain()
    {
        QFETCH(QByteArray, object);
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, lost);
        QFETCH(QByteArray, part);
        QFETCH(int, sent);
        auto r = start();
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        // Limits the loss to the first matching line, so that a repeated command is answered
        // normally.
        bool answerLost = false;
        r->fake.answer = [&](const QByteArray &line) {
            if (line.contains(lost) && !answerLost) {
                answerLost = true;
                // A null array leaves the request unanswered.
                return QByteArray();
            }
            return r->responder(line);
        };
        // Counts lines, not occurrences within a line. qAsConst keeps the range-for from detaching
        // the shared Qt list.
        const auto times = [&](const QByteArray &text) {
            int n = 0;
            for (const QByteArray &line : qAsConst(r->fake.received))
                n += line.contains(text) ? 1 : 0;
            return n;
        };
        // The rotation does not contain the identification, so a rise above this count shows that
        // the device was given up and sought again.
        const int identified = times(identification);
        QCOMPARE(r->device.setValue(object, written), VARN_OK);
        QTRY_VERIFY(answerLost);
        // Lost after the time-out, then found again by its identification.
        QTRY_VERIFY_WITH_TIMEOUT(times(identification) > identified, 5000);
        const int cycles = value(r->device, "CycleCounter").toInt();
        // Two more cycles leave time for a repeat that should not happen, so the exact count below
        // means something.
        QTRY_VERIFY_WITH_TIMEOUT(polled(r->device, cycles + 2), 5000);
        QCOMPARE(times(part), sent);
    }

    // A device that never answers a command (firmware without it) gets it three times at
    // most; then the command is given up, the item shows the error, and the device is not
    // lost again for it.
    void unansweredCommandIsGivenUp()
    {
        ScpiResponder responder;
        // The trailing space restricts this to the set command: the query :CONF:TRIP:TIME? has a
        // question mark in that place and is still answered.
        responder.overrides << qMakePair(QByteArray(":CONF:TRIP:TIME "), QByteArray());
        auto r = start(responder);
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        const auto times = [&](const QByteArray &text) {
            int n = 0;
            for (const QByteArray &line : qAsConst(r->fake.received))
                n += line.contains(text) ? 1 : 0;
            return n;
        };
        // One call covers one message, and Qt Test fails the test if an announced message does not
        // come. Three calls therefore demand three losses, one for each send.
        QTest::ignoreMessage(QtWarningMsg, "Connection to device lost.");
        QTest::ignoreMessage(QtWarningMsg, "Connection to device lost.");
        QTest::ignoreMessage(QtWarningMsg, "Connection to device lost.");
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("given up after 3 sends: DelayedTripTime/2"));
        QCOMPARE(r->device.setValue("6.0.2.DelayedTripTime", "1"), VARN_OK);
        // The wait is long because three sends have to run into their time-outs, with a recovery
        // after each, before the command is given up.
        QTRY_COMPARE_WITH_TIMEOUT(
            quality(r->device, "6.0.2.DelayedTripTime"), QByteArray("004"), 20000);
        const int cycles = value(r->device, "CycleCounter").toInt();
        // Lost for good it would be, with a fourth send, within this wait.
        QTRY_VERIFY_WITH_TIMEOUT(polled(r->device, cycles + 3), 5000);
        // One second goes out as 1000 ms. The exact count rules out a fourth send as well as
        // giving up too early.
        QCOMPARE(times(":CONF:TRIP:TIME 1000,(@2)"), 3);
        QCOMPARE(value(r->device, "6.0.Alive"), QByteArray("1"));
    }

    // Control changes are actions: an emergency off, an off and an on go out in the order
    // given, none merged away by the next change of the same channel; two set values may be.
    void controlChangesAreNotMerged_data()
    {
        // A write is given as object=value. The expected texts are listed in the order in which
        // they must be sent, and absent names a text that must not be sent at all.
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::addColumn<QByteArray>("absent");
        // 32 is bit 5, so the second word, 0, clears it again. If just the latest word were kept,
        // the emergency off would be lost.
        QTest::newRow("emergency off, then cleared")
            << QByteArrayList {"6.0.1.Control=32", "6.0.1.Control=0"}
            << QByteArrayList {":VOLT EMCY OFF,(@1)", ":VOLT EMCY CLR,(@1)"} << QByteArray();
        QTest::newRow("bit writes: on, then off")
            << QByteArrayList {"6.0.1.Control:3=1", "6.0.1.Control:3=0"}
            << QByteArrayList {":VOLT ON,(@1)", ":VOLT OFF,(@1)"} << QByteArray();
        QTest::newRow("bit writes: emergency off, then cleared")
            << QByteArrayList {"6.0.1.Control:5=1", "6.0.1.Control:5=0"}
            << QByteArrayList {":VOLT EMCY OFF,(@1)", ":VOLT EMCY CLR,(@1)"} << QByteArray();
        QTest::newRow("off, then on")
            << QByteArrayList {"6.0.1.Control=0", "6.0.1.Control=8"}
            << QByteArrayList {":VOLT OFF,(@1)", ":VOLT ON,(@1)"} << QByteArray();
        // A set value describes a state, so a newer one may replace one still waiting: 20 goes out
        // and 10 does not.
        QTest::newRow("two voltages: the last one")
            << QByteArrayList {"6.0.1.VoltageSet=10", "6.0.1.VoltageSet=20"}
            << QByteArrayList {":VOLT 20,(@1)"} << QByteArray(":VOLT 10,(@1)");
    }

    void controlChangesAreNotMerged()
    {
        QFETCH(QByteArrayList, writes);
        QFETCH(QByteArrayList, expected);
        QFETCH(QByteArray, absent);
        auto r = start();
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        // Lines up to here belong to the start-up and are left out of the search.
        const int before = r->fake.received.size();
        // Given in one go, while the device answers an earlier request.
        for (const QByteArray &write : writes) {
            const int equals = write.indexOf('=');
            QCOMPARE(r->device.setValue(write.left(equals), write.mid(equals + 1)), VARN_OK);
        }
        // Gives the index of the first matching line since the writes, or -1 if there is none.
        const auto lineOf = [&](const QByteArray &text) {
            for (int i = before; i < r->fake.received.size(); ++i) {
                if (r->fake.received.at(i).contains(text))
                    return i;
            }
            return -1;
        };
        QTRY_VERIFY(lineOf(expected.last()) >= 0);
        const int cycles = value(r->device, "CycleCounter").toInt();
        // One more cycle lets a command that should have been merged away still arrive and be
        // noticed.
        QTRY_VERIFY(polled(r->device, cycles + 1));
        // Starting at -1 also catches a missing text, since -1 is not greater than -1. The strict
        // comparison demands a separate, later line for each expected command.
        int previous = -1;
        for (const QByteArray &part : expected) {
            const int line = lineOf(part);
            QVERIFY2(line > previous, part.constData());
            previous = line;
        }
        if (!absent.isEmpty())
            QCOMPARE(lineOf(absent), -1);
    }

    // A device that gives its module ramp speeds in V/s and A/s shows them in
    // percent of the first channel's nominal values, also on the first read.
    void absoluteRampSpeedsReadAsPercent()
    {
        ScpiResponder responder;
        // 300 V/s is 10 percent of the nominal 3000 V. 4.0E-04 A/s is 10 percent of 4 mA.
        responder.overrides << qMakePair(
            QByteArray(":READ:RAMP:VOLT?;CURR?"), QByteArray("3.0000000E+02V/s;4.0000000E-04A/s"));
        auto r = start(responder);
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        // Compared as numbers, because QCOMPARE allows for small rounding differences between
        // doubles.
        QCOMPARE(value(r->device, "6.0.VoltageRampSpeed").toDouble(), 10.0);
        QCOMPARE(value(r->device, "6.0.CurrentRampSpeed").toDouble(), 10.0);
    }

    void oneLostAnswerIsRetried()
    {
        auto r = start();
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        const int cycles = value(r->device, "CycleCounter").toInt();
        // The fake swallows a single answer and then goes on as before, unlike the silent flag,
        // which holds until it is reset.
        r->fake.dropAnswers = 1;
        QTRY_VERIFY_WITH_TIMEOUT(polled(r->device, cycles + 3), 6000);
        // The retry starts over with the identification and reads the static
        // values again.
        QVERIFY(r->fake.received.count(identification) >= 2);
        QCOMPARE(value(r->device, "6.0.Alive"), QByteArray("1"));
    }

    // A late answer is taken neither for the identification nor for the
    // request that follows it.
    void lateAnswerDoesNotShiftTheCycle()
    {
        ScpiResponder responder;
        auto r = start(responder);
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        r->fake.silent = true;
        // The loss has to be noticed first, so that the late answer arrives while the device is
        // being looked for again.
        QTRY_COMPARE_WITH_TIMEOUT(value(r->device, "6.0.Alive"), QByteArray("0"), 5000);
        // A stale measurement answer arrives, then the device is back.
        r->fake.client->write(r->responder.perChannel("9.9E2V", 8) + "\r\n");
        r->fake.silent = false;
        QTRY_COMPARE_WITH_TIMEOUT(value(r->device, "6.0.Alive"), QByteArray("1"), 5000);
        const int cycles = value(r->device, "CycleCounter").toInt();
        QTRY_VERIFY(polled(r->device, cycles + 2));
        // The late answer has the right number of elements and would show as 9.9000000E+02. The
        // expected 0, 150 and 3000 all differ from it, so a shift by one request would be seen in
        // one of these items.
        QCOMPARE(value(r->device, "6.0.0.VoltageSet"), QByteArray("0.0000000E+00"));
        QCOMPARE(value(r->device, "6.0.0.VoltageMeasure"), QByteArray("1.5000000E+02"));
        QCOMPARE(value(r->device, "6.0.0.VoltageNominal"), QByteArray("3.0000000E+03"));
    }

    void foreignDeviceIsAskedAgain()
    {
        ScpiResponder responder;
        responder.company = "Other Maker";
        auto r = start(responder);
        QVERIFY(r);
        // Several repeats are awaited to show that the device is asked again and again and that no
        // other request slips in between.
        QTRY_VERIFY(r->fake.received.size() >= 5);
        for (const QByteArray &line : r->fake.received)
            QCOMPARE(line, identification);
        // Only the maker's own identification tells which channels exist.
        QCOMPARE(quality(r->device, "6.0.ChannelNumber"), QByteArray("000"));
        // Other parts of the foreign identification are still taken over, so one can see what is
        // connected.
        QCOMPARE(value(r->device, "6.0.Article"), QByteArray("ART-1"));
        // The rotation does not begin without an accepted identification, so the counter stays at
        // 0 and is marked as not filled.
        QCOMPARE(value(r->device, "CycleCounter"), QByteArray("0"));
        QCOMPARE(quality(r->device, "CycleCounter"), QByteArray("000"));
    }

    void moreThan64ChannelsAreCapped()
    {
        ScpiResponder responder;
        responder.channels = 80;
        auto r = start(responder);
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        // The cap applies to the requests as well as to the item: 80 reported channels lead to the
        // range 0-63.
        QCOMPARE(value(r->device, "6.0.ChannelNumber"), QByteArray("64"));
        QVERIFY(r->fake.indexOf(":READ:VOLT? (@0-63)") >= 0);
        QCOMPARE(quality(r->device, "6.0.63.VoltageMeasure"), QByteArray("002"));
        // With 64 channels, 64 is the number that stands for all of them and cannot be read; 65 is
        // beyond even that and is refused for writing.
        QCOMPARE(quality(r->device, "6.0.64.VoltageMeasure"), QByteArray("004"));
        QCOMPARE(r->device.setValue("6.0.65.VoltageSet", "1"), VARN_ERROR);
    }

    // Each device keeps its own place in the poll rotation.
    void secondDeviceStartsItsOwnRotation()
    {
        auto first = start();
        QVERIFY(first);
        // More than 15 lines take the first device well into its requests, so a place shared by
        // both devices would make the second one start somewhere else.
        QTRY_VERIFY(first->fake.received.size() > 15);
        auto second = start();
        QVERIFY(second);
        QTRY_VERIFY(polled(second->device, 1));
        const int firstCyclic = second->fake.indexOf(":READ:CHAN:CONT? (@0-7)") + 1;
        // The four lines from firstCyclic on must have arrived before they are compared.
        QTRY_VERIFY(second->fake.received.size() > firstCyclic + 4);
        const QByteArrayList expected = {
            ":READ:VOLT? (@0-7)", ":MEAS:VOLT? (@0-7)", ":READ:CURR? (@0-7)", ":MEAS:CURR? (@0-7)"};
        QCOMPARE(second->fake.received.mid(firstCyclic, 4), expected);
        QVERIFY(first->device.deviceNumber() != second->device.deviceNumber());
    }

    void failedConnectAndDisconnectCanBeRetried()
    {
        FakeDevice fake;
        // Port and address are kept before the server closes, because the same port is opened
        // again further down.
        const quint16 port = fake.port();
        const QByteArray url = fake.url();
        fake.server.close();

        // The connect runs in the background: a refused one shows as a lost
        // device at once, and the device is tried again at every answer time-out.
        VarnHalScpi device;
        // The warning is required, not merely tolerated: an ignored message that does not come
        // fails the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to connect to 127.0.0.1:"));
        QCOMPARE(device.connect(url, true), VARN_OK);
        // Waits for the quality and not for the value, since "002" tells that the failed
        // connection has been noticed and that the 0 read next is a real state.
        QTRY_COMPARE(quality(device, "6.0.Alive"), QByteArray("002"));
        QCOMPARE(value(device, "6.0.Alive"), QByteArray("0"));
        QCOMPARE(device.disconnect(), VARN_OK);
        // An address with an unknown scheme is refused at once, whereas a TCP address that nobody
        // listens on is accepted and retried.
        QCOMPARE(device.connect("varn-xyz://COM3", true), VARN_ERROR);

        QVERIFY(fake.listen(port));
        ScpiResponder responder;
        fake.answer = [&responder](const QByteArray &line) { return responder(line); };
        QCOMPARE(device.connect(url, true), VARN_OK);
        QCOMPARE(device.connect(url, true), VARN_ERROR); // already connected
        QTRY_COMPARE(value(device, "6.0.Alive"), QByteArray("1"));

        QCOMPARE(device.disconnect(), VARN_OK);
        // After a disconnect the address of the device falls back to the line object. The cast
        // gives both sides of QCOMPARE the same pointer type, which its template needs.
        QCOMPARE(VarnHalScpiLine::instance()->handlerForObject(
                     "6." + QByteArray::number(device.deviceNumber()) + ".Alive"),
            static_cast<VarnHalScpi *>(VarnHalScpiLine::instance()));
        QCOMPARE(device.connect(url, true), VARN_OK);
        QTRY_COMPARE(value(device, "6.0.Alive"), QByteArray("1"));
        // Connecting again makes the device the handler of its own address once more.
        QCOMPARE(VarnHalScpiLine::instance()->handlerForObject(
                     "6." + QByteArray::number(device.deviceNumber()) + ".Alive"),
            &device);
    }
};

// The tests need an event loop for sockets and timers but no GUI, which this main provides. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestScpiDevice)
#include "tst_scpidevice.moc"
