// The simulated device answers over a real loopback socket and over a
// socat pseudo-terminal with per-byte echo, and obeys its fault switches.
#include "varn_sim_process.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Reads one answer line (without line end) or gives a null text.
QByteArray readAnswer(QIODevice *io, int timeoutMs = 3000)
{
    QElapsedTimer clock;
    clock.start();
    // Part of a line may arrive first, so data alone does not end the wait; a complete line does.
    // The clock covers all the waits together, and a 100 ms step can overrun the limit slightly.
    while (!io->canReadLine()) {
        if (clock.elapsed() > timeoutMs)
            return QByteArray();
        io->waitForReadyRead(100);
    }
    QByteArray line = io->readLine();
    // Only the full pair is cut off. A line ended by a bare line feed keeps it and so fails the
    // caller's comparison.
    if (line.endsWith("\r\n"))
        line.chop(2);
    return line;
}

// The command has to contain a query, or no answer comes and the result is null after the
// time-out. Earlier answers must have been read, because the oldest unread line is the one
// returned.
QByteArray ask(QIODevice *io, const QByteArray &command)
{
    io->write(command + "\r\n");
    return readAnswer(io);
}

// Sends a command the way the host's serial transport does in echo mode:
// one byte at a time, each only after its echo came back.
bool sendWithEcho(QSerialPort *port, const QByteArray &command, QByteArray *echo)
{
    echo->clear();
    // The line end is sent and echoed like the rest, so a command of one character gives three
    // echoes.
    for (const char byte : command + "\r\n") {
        port->write(&byte, 1);
        port->waitForBytesWritten(1000);
        // The clock starts anew for every byte, so a slow echo has up to 3 s each time rather than
        // for the whole command.
        QElapsedTimer clock;
        clock.start();
        while (port->bytesAvailable() < 1 && clock.elapsed() < 3000)
            port->waitForReadyRead(100);
        char back = 0;
        // No echo came in time. The bytes echoed so far stay in *echo.
        if (!port->getChar(&back))
            return false;
        *echo += back;
    }
    return true;
}

} // namespace

// Checks the simulator from the host's side, over TCP or a serial port, and steers it with control
// lines through VarnSimProcess. Each test that talks to the device starts a simulator of its own,
// so channel values, faults and journal entries do not carry over between tests or between data
// rows, and the order of the tests does not matter.
class TestSim : public QObject
{
    Q_OBJECT
private slots:
    void answersOverTcp_data();
    void answersOverTcp();
    void echoesEveryByteOnSerialLine();
    void legacyProtocolOnSerialLine_data();
    void legacyProtocolOnSerialLine();
    void silentHoldsTheAnswerUntilResumed();
    void faultSwitches();
    void helpNamesEverySwitchAndValue();
    void answersAfterItsLatency();
    void outputModeListsAreSettable();
    void pacedLineTakesItsWireTime();
    void echoDelayHoldsEveryEcho();
    void serialPairHelpPrintsUsage();
    void journalRecordsWritesEventsAndMarks_data();
    void journalRecordsWritesEventsAndMarks();
};

void TestSim::helpNamesEverySwitchAndValue()
{
    QProcess help;
    help.start(QStringLiteral(VARN_SIM_PROGRAM), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(10000));
    const QByteArray text = help.readAllStandardOutput();
    const QByteArrayList names = {"silent 1|0", "drop-next", "wrong-echo-next", "garbage 1|0",
        "company <name>", "channels <n>", "output-modes <list>", "latency <ms>", "set <channel>",
        "get <channel>", "stats", "quit", "VoltageSet", "VoltageMeasure", "CurrentSet",
        "CurrentMeasure", "VoltageNominal", "CurrentNominal", "VoltageBounds", "CurrentBounds",
        "On (1|0)", "Trip (1|0)", "EventStatus", "EventMask", "Status", "--latency <ms>",
        "--output-modes <list>", "--garbage", "--silent", "--drop-next", "--wrong-echo-next",
        "--paced", "--echo-delay <ms>", "echo-delay <ms>"};
    // Passing the name as the message shows which entry the help text lacks.
    for (const QByteArray &name : names)
        QVERIFY2(text.contains(name), name.constData());
}

// A real device takes a few milliseconds; so does the sim unless told not to.
void TestSim::answersAfterItsLatency()
{
    VarnSimProcess sim;
    QVERIFY2(sim.startTcp({QStringLiteral("--latency"), QStringLiteral("300")}),
        qPrintable(sim.errorString()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(socket.waitForConnected(3000));
    // Started after the connection stands, so that only the answer is timed.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ask(&socket, "*OPC?"), QByteArray("1"));
    // The limit is 50 ms below the latency asked for, which leaves room for coarse timers. There
    // is no upper limit, as a busy machine may take longer.
    QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));

    // Answers keep their order, and latency 0 answers at once.
    QVERIFY(sim.command("latency 0"));
    // Both commands go out in one write. The answers differ, 1 and then 4, so a swapped order
    // would show.
    socket.write("*OPC?\r\n:READ:MOD:CHAN?\r\n");
    QCOMPARE(readAnswer(&socket), QByteArray("1"));
    QCOMPARE(readAnswer(&socket), QByteArray("4"));
    QVERIFY(!sim.command("latency -1"));
}

void TestSim::outputModeListsAreSettable()
{
    VarnSimProcess sim;
    QVERIFY2(sim.startTcp({QStringLiteral("--output-modes"), QStringLiteral("1,2,3,4")}),
        qPrintable(sim.errorString()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(socket.waitForConnected(3000));
    // The second LIST? has no leading colon and so continues the path of the first,
    // :CONF:OUTP:MODE. The two answers come back on one line, joined by a semicolon.
    QCOMPARE(ask(&socket, ":CONF:OUTP:MODE:LIST? (@0);LIST? (@1)"), QByteArray("1,2,3,4;1,2,3,4"));
    // The change takes effect on the open connection, without a restart.
    QVERIFY(sim.command("output-modes 1,2"));
    QCOMPARE(ask(&socket, ":CONF:OUTP:MODE:LIST? (@0)"), QByteArray("1,2"));
}

void TestSim::answersOverTcp_data()
{
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArray>("lastAnswer");

    // Four queries in one line give one answer line with four parts between semicolons. REL?
    // continues :READ:FIRM, so it returns the firmware release.
    QTest::newRow("identification with channel count, firmware name and release")
        << QByteArrayList {"*IDN?;:READ:MOD:CHAN?;:READ:FIRM:NAME?;REL?"}
        << QByteArray("Varn Quendral GmbH,VHQ 204L,484216,2.10;4;E08F2;2.10");
    // Only channel 3 is set. Reading 0 to 3 shows that its neighbours stay at zero and that the
    // values come in channel order.
    QTest::newRow("voltage set of one channel is read back for all")
        << QByteArrayList {":VOLT 1000,(@3);:READ:VOLT? (@0-3)"}
        << QByteArray("0.00000E+00V,0.00000E+00V,0.00000E+00V,1.00000E+03V");
    // CURR? is taken as :READ:RAMP:CURR?, hence the answer in A/s.
    QTest::newRow("relative headers continue the path")
        << QByteArrayList {":READ:RAMP:VOLT?;CURR?"} << QByteArray("3.00000E+02V/s;3.00000E-04A/s");
    // Two lines are sent, but only the answer to the last, the status word, is compared.
    QTest::newRow("switching on shows in control and status words")
        << QByteArrayList {":VOLT ON,(@1);:READ:CHAN:CONT? (@0-3)", ":READ:CHAN:STAT? (@1)"}
        << QByteArray("137");
    QTest::newRow("module words") << QByteArrayList {":CONF:KILL ENABLE;:READ:MOD:CONT?"}
                                  << QByteArray("16384");
    // The refusal itself sends nothing back; it shows in the set point, which still reads zero.
    QTest::newRow("voltage above nominal is refused")
        << QByteArrayList {":VOLT 5000,(@0);:READ:VOLT? (@0)"} << QByteArray("0.00000E+00V");
    // The unknown header does not stop the rest of the line, so *OPC? is still answered.
    QTest::newRow("raw command with completion query")
        << QByteArrayList {"NOSUCH:CMD;*OPC?"} << QByteArray("1");
}

void TestSim::answersOverTcp()
{
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArray, lastAnswer);

    VarnSimProcess sim;
    QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(socket.waitForConnected(3000));
    QByteArray answer;
    for (const QByteArray &command : commands)
        answer = ask(&socket, command);
    QCOMPARE(answer, lastAnswer);
}

void TestSim::echoesEveryByteOnSerialLine()
{
    VarnSimProcess sim;
    // Two channels instead of the default four, so the trailing 2 in the identification below
    // shows that the option was taken.
    QVERIFY2(sim.startSerial({QStringLiteral("--channels"), QStringLiteral("2")}),
        qPrintable(sim.errorString()));
    QSerialPort port(sim.hostPath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));

    QByteArray echo;
    const QByteArray command = "*IDN?;:READ:MOD:CHAN?";
    QVERIFY(sendWithEcho(&port, command, &echo));
    QCOMPARE(echo, command + "\r\n");
    QCOMPARE(readAnswer(&port), QByteArray("Varn Quendral GmbH,VHQ 204L,484216,2.10;2"));

    // The host's fast mode sends the whole line at once: echo, then the answer.
    port.write(":READ:MOD:CHAN?\r\n");
    // Echo and answer arrive in one stream. The echoed line end makes the echo a line of its own,
    // which has to be read off first.
    QCOMPARE(readAnswer(&port), QByteArray(":READ:MOD:CHAN?"));
    QCOMPARE(readAnswer(&port), QByteArray("2"));
}

void TestSim::legacyProtocolOnSerialLine_data()
{
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArray>("lastAnswer");

    QTest::newRow("identification") << QByteArrayList {"#"} << QByteArray("484216;2.10;3000V;3mA");
    // G2 acts on channel 2 only, so the 1500 written for channel 1 is not applied and D1 still
    // reads zero.
    QTest::newRow("set point takes effect on go")
        << QByteArrayList {"D1=1500", "D1", "G2", "D1"} << QByteArray("00000-0");
    // The answer is a mantissa and a power of ten: 15000-1 is 15000 times 0.1, the 1500 that was
    // set.
    QTest::newRow("go applies the set point")
        << QByteArrayList {"D2=1500", "G2", "D2"} << QByteArray("15000-1");
    QTest::newRow("status word of a channel at rest") << QByteArrayList {"T1"} << QByteArray("4");
    // Errors come back as ordinary answer lines, so they are read the same way as values.
    QTest::newRow("wrong channel number") << QByteArrayList {"U3"} << QByteArray("?WCN");
    QTest::newRow("unknown command") << QByteArrayList {"X"} << QByteArray("????");
}

void TestSim::legacyProtocolOnSerialLine()
{
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArray, lastAnswer);

    VarnSimProcess sim;
    QVERIFY2(sim.startSerial({QStringLiteral("--protocol"), QStringLiteral("krx")}),
        qPrintable(sim.errorString()));
    QSerialPort port(sim.hostPath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QByteArray answer;
    for (const QByteArray &command : commands) {
        QByteArray echo;
        QVERIFY(sendWithEcho(&port, command, &echo));
        QCOMPARE(echo, command + "\r\n");
        // Each command is answered here, a write too. An answer left unread would be mistaken for
        // the echo of the next command's first byte.
        answer = readAnswer(&port);
    }
    QCOMPARE(answer, lastAnswer);
}

void TestSim::silentHoldsTheAnswerUntilResumed()
{
    VarnSimProcess sim;
    QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(socket.waitForConnected(3000));

    QVERIFY2(sim.command("silent 1"), qPrintable(sim.errorString()));
    socket.write(":READ:MOD:CHAN?\r\n");
    // The question has to stay unanswered for half a second.
    QVERIFY(!socket.waitForReadyRead(500));
    QVERIFY2(sim.command("silent 0"), qPrintable(sim.errorString()));
    // The question is not sent again: the answer held back is released by silent 0.
    QCOMPARE(readAnswer(&socket), QByteArray("4"));
}

void TestSim::faultSwitches()
{
    VarnSimProcess sim;
    QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(socket.waitForConnected(3000));

    // With 70 channels the highest index is 69, used below, and 70 is the first one refused.
    QVERIFY(sim.command("channels 70"));
    // The name contains a space, so the rest of the control line is taken as a whole.
    QVERIFY(sim.command("company Other Corp"));
    QCOMPARE(
        ask(&socket, "*IDN?;:READ:MOD:CHAN?"), QByteArray("Other Corp,VHQ 204L,484216,2.10;70"));

    // A value set by control line is seen on both sides: in the device's format as 4.25000E+01V,
    // and in plain form as 42.5 through the control line.
    QVERIFY(sim.command("set 69 VoltageMeasure 42.5"));
    QCOMPARE(ask(&socket, ":MEAS:VOLT? (@69)"), QByteArray("4.25000E+01V"));
    QCOMPARE(sim.value(69, "VoltageMeasure"), QByteArray("42.5"));

    QVERIFY(sim.command("drop-next"));
    socket.write(":READ:MOD:CHAN?\r\n");
    QVERIFY(!socket.waitForReadyRead(500));
    // drop-next swallows a single answer, so the same question is answered again here.
    QCOMPARE(ask(&socket, ":READ:MOD:CHAN?"), QByteArray("70"));

    QVERIFY(sim.command("garbage 1"));
    // The garbage comes as a line of its own ahead of the real answer, so two lines are read
    // instead of using ask().
    socket.write(":READ:MOD:CHAN?\r\n");
    QVERIFY(readAnswer(&socket).contains("garbage"));
    QCOMPARE(readAnswer(&socket), QByteArray("70"));

    // Values outside their range or not of the expected kind are refused: a channel one past the
    // last, a device without channels, and a word where a switch is needed.
    QVERIFY(!sim.command("set 70 VoltageMeasure 1"));
    QVERIFY(!sim.command("channels 0"));
    QVERIFY(!sim.command("silent maybe"));
    // Five lines went to the device above, the one whose answer was dropped among them.
    QVERIFY(sim.requestCount() >= 5);
}

// A 9,600-baud line carries about one byte a millisecond: the echo of a
// whole command and its answer (70 bytes) cannot arrive sooner.
void TestSim::pacedLineTakesItsWireTime()
{
    VarnSimProcess sim;
    QVERIFY2(sim.startSerial({QStringLiteral("--channels"), QStringLiteral("2")}),
        qPrintable(sim.errorString()));
    QSerialPort port(sim.hostPath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QElapsedTimer clock;
    clock.start();
    // The command is sent in one write, so the time measured is that of the line and not of a host
    // waiting for each echo.
    port.write("*IDN?;:READ:MOD:CHAN?\r\n");
    QCOMPARE(readAnswer(&port, 30000), QByteArray("*IDN?;:READ:MOD:CHAN?"));
    QCOMPARE(readAnswer(&port, 30000), QByteArray("Varn Quendral GmbH,VHQ 204L,484216,2.10;2"));
    // With their line ends the echo has 23 bytes and the answer 43. At ten bits a byte, 66 bytes
    // take about 69 ms at 9,600 baud, so 65 leaves a small margin.
    QVERIFY2(clock.elapsed() >= 65, qPrintable(QString::number(clock.elapsed())));
}

void TestSim::echoDelayHoldsEveryEcho()
{
    VarnSimProcess sim;
    QVERIFY2(sim.startSerial({QStringLiteral("--protocol"), QStringLiteral("krx")}),
        qPrintable(sim.errorString()));
    QVERIFY(sim.command("echo-delay 300"));
    // A refused delay must leave the 300 ms in force, which the timing below confirms.
    QVERIFY(!sim.command("echo-delay -1"));
    QSerialPort port(sim.hostPath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QElapsedTimer clock;
    clock.start();
    QByteArray echo;
    // The next byte goes out only after the previous echo, so the delays add up to 900 ms instead
    // of overlapping. The check below allows 50 ms less.
    QVERIFY(sendWithEcho(&port, "#", &echo));
    QCOMPARE(echo, QByteArray("#\r\n"));
    // Three echoes, each held 300 ms.
    QVERIFY2(clock.elapsed() >= 850, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(readAnswer(&port), QByteArray("484216;2.10;3000V;3mA"));
}

// The pair script answers --help with its usage instead of making a pair
// named "--help" and waiting.
void TestSim::serialPairHelpPrintsUsage()
{
    QProcess pair;
    pair.start(QStringLiteral(VARN_SERIAL_PAIR), {QStringLiteral("--help")});
    // A script that takes the option for a name and waits would fail here after 30 s.
    QVERIFY2(pair.waitForFinished(30000), "varn-serial-pair --help did not end");
    QCOMPARE(pair.exitStatus(), QProcess::NormalExit);
    QCOMPARE(pair.exitCode(), 0);
    QVERIFY(pair.readAllStandardOutput().startsWith("Usage: varn-serial-pair [NAME]"));
    QVERIFY(!QFile::exists(QStringLiteral("/dev/ttyVarn--help")));
}

// The write journal: every write the device takes, with the channel it switched on or off,
// refused ones too; the device events of the control lines; the test's marks. Entries are
// compared without their numbers.
void TestSim::journalRecordsWritesEventsAndMarks_data()
{
    QTest::addColumn<QByteArrayList>("lines"); // "> " sends to the device, else a control line
    QTest::addColumn<QByteArrayList>("expected");
    // The line ends in a query because the test waits for an answer to each one. The query itself
    // leaves no entry in the journal.
    QTest::newRow("a voltage set") << QByteArrayList {"> :VOLT 1000,(@3);:READ:VOLT? (@0-3)"}
                                   << QByteArrayList {"write 0 3 VoltageSet 1000"};
    // The second request changes nothing on the device, so its entry lacks the trailing "on" but
    // is still recorded.
    QTest::newRow("switched on once, asked on again")
        << QByteArrayList {"> :VOLT ON,(@1);:READ:CHAN:CONT? (@0-3)",
               "> :VOLT ON,(@1);:READ:CHAN:CONT? (@0-3)"}
        << QByteArrayList {"write 0 1 On 1 on", "write 0 1 On 1"};
    // OFF has already switched the channel off, so the emergency off that follows records its
    // value without "off". Clearing it leaves the channel off and so records no "on".
    QTest::newRow("emergency off switches off, its clear does not switch on")
        << QByteArrayList {"> :VOLT ON,(@2);:READ:CHAN:CONT? (@0-3)",
               "> :VOLT OFF,(@2);:VOLT EMCY OFF,(@2);:READ:CHAN:CONT? (@0-3)",
               "> :VOLT EMCY CLR,(@2);:READ:CHAN:CONT? (@0-3)"}
        << QByteArrayList {"write 0 2 On 1 on", "write 0 2 On 0 off", "write 0 2 Emergency 1",
               "write 0 2 Emergency 0"};
    // The entry keeps the value asked for, 5000, and not the one the device still holds.
    QTest::newRow("a value the device refuses")
        << QByteArrayList {"> :VOLT 5000,(@0);:READ:VOLT? (@0)"}
        << QByteArrayList {"write 0 0 VoltageSet 5000 refused"};
    // A setting of the whole module has no channel and carries -1 in its place; the value is
    // journalled as the word that was sent.
    QTest::newRow("a module setting") << QByteArrayList {"> :CONF:KILL ENABLE;:READ:MOD:CONT?"}
                                      << QByteArrayList {"write 0 -1 KillEnable ENABLE"};
    // Values set by control line count as events, not writes. Entries about the device start with
    // 0, while the mark and the event given in the test's own words have "-" there.
    QTest::newRow("a trip, another client's value, a silence, a mark")
        << QByteArrayList {"journal mark 4", "set 2 Trip 1", "set 1 VoltageSet 1234.5", "silent 1",
               "silent 0", "drop-next", "journal event - -1 ServiceDrop 1"}
        << QByteArrayList {"mark - -1 mark 4", "event 0 2 Trip 1", "event 0 1 VoltageSet 1234.5",
               "event 0 -1 silent 1", "event 0 -1 silent 0", "event 0 -1 DropNext 1",
               "event - -1 ServiceDrop 1"};
}

void TestSim::journalRecordsWritesEventsAndMarks()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArrayList, expected);
    VarnSimProcess sim;
    QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(socket.waitForConnected(3000));
    for (const QByteArray &line : lines) {
        // The two characters of the prefix are cut off before sending. Waiting for the answer
        // makes sure the device has handled the line before the next one, so the entries keep the
        // order of the row.
        if (line.startsWith("> "))
            QVERIFY(!ask(&socket, line.mid(2)).isNull());
        else
            QVERIFY2(sim.command(line), line.constData());
    }
    QByteArray out;
    QVERIFY(sim.command("journal", &out));
    QByteArrayList entries;
    for (const QByteArray &entry : out.split('\n'))
        entries << entry.mid(entry.indexOf(' ') + 1);
    QCOMPARE(entries, expected);
    // Numbers go on after a clear, so that two readings never share one.
    QVERIFY(sim.command("journal clear"));
    QVERIFY(sim.command("journal mark 9", nullptr));
    QVERIFY(sim.command("journal", &out));
    // Only the new mark is left after the clear, and it takes the number after the last one used.
    // The row with a single voltage set used 1, so its mark is 2; the row with seven events gives
    // 8.
    QCOMPARE(out.left(out.indexOf(' ')).toInt(), expected.size() + 1);
    // A mark has to be a number, and a word is refused.
    QVERIFY(!sim.command("journal mark nine"));
}

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
