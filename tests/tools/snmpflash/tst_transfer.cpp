// The firmware transfer procedure against the simulated crate agent over UDP and
// the simulated bootloaders behind its tunnel: whole runs, every fault switch
// that matters to the procedure, and files refused before any bootloader starts.

#include "firmwareupdate.h"
#include "hexfile.h"
#include "installeddefaults.h"
#include "snmpsimprocess.h"

#include <QtTest>

#include <sys/stat.h>

namespace { } // namespace

// One simulator process and one FirmwareUpdate serve all the test functions, so what a test
// changes in them outlives it. init() puts back only the answer timeout and the list of sent
// frames. A test that switches a fault on has to switch it off itself, and where a run may fail
// the result is kept in a variable first, because a failing QVERIFY returns from the function at
// once.
class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readerSimplifiesAndMeasures();
    void lineFrames();
    void flashArrivesByteForByte_data();
    void flashArrivesByteForByte();
    void compareRunPasses();
    void compareDifference_data();
    void compareDifference();
    void rejectedLines_data();
    void rejectedLines();
    void silentModuleFails();
    void lostAndDuplicatedAnswers_data();
    void lostAndDuplicatedAnswers();
    void foreignAnswerDoesNotStartFlashing();
    void staleStepsNeverReachTheNextProcedure();
    void filesRefusedBeforeTheBootloader_data();
    void filesRefusedBeforeTheBootloader();
    void otherCommandsWaitForTheProcedure();
    void bitRateReachesEveryModule();
    void silentAgentEndsTheProcedure();
    void wrongCommunityEndsTheProcedure();

private:
    // The port is asked from the running simulator, so the string is usable only after its start()
    // has succeeded.
    QString crate(const SnmpSimProcess &agent) const
    {
        return QStringLiteral("127.0.0.1:%1").arg(agent.port());
    }
    // Gives back an empty path when the file could not be written in full.
    QString writeFile(const QByteArray &content);
    // Runs one procedure to its end; false when updateFinished did not come once.
    bool run(int base, const QString &device, const QString &file, bool compareOnly,
        int timeoutMs = 30000);
    QByteArray image(int base);
    // Reading takes the frames out of the simulator's list, so a test that checks several things
    // keeps the answer in a variable.
    QByteArray sent();

    // Declared before the updater: members are destroyed in reverse order, so the updater goes
    // while its simulated crate still exists.
    SnmpSimProcess sim;
    std::unique_ptr<FirmwareUpdate> update;
    QTemporaryDir folder;
    // Filled by the connections made in initTestCase() and cleared at the start of each run(); a
    // test that starts a procedure by hand clears what it looks at itself.
    QList<int> statuses;
    int finished = 0;
    // Numbers the files, so no test overwrites the file of an earlier one.
    int fileCount = 0;
};

void TestTransfer::initTestCase()
{
    QVERIFY(folder.isValid());
    const QString community = InstalledDefaults::value(QStringLiteral("SnmpFlash/Community"));
    // The simulator gets the community from the installed defaults because no test hands one to
    // FirmwareUpdate. wrongCommunityEndsTheProcedure() gets its mismatch by starting a simulator
    // with another name.
    QVERIFY2(sim.start(community, community), qPrintable(sim.errorString()));
    update = std::make_unique<FirmwareUpdate>();
    QVERIFY(update->isInitialised());
    // Shorter than the 400 ms that run() goes on listening after the end; keep that relation when
    // changing either.
    update->setEndDelayMs(300);
    connect(update.get(), &FirmwareUpdate::status, this, [this](int s) { statuses << s; });
    connect(update.get(), &FirmwareUpdate::updateFinished, this, [this] { ++finished; });
    // Has to exist before the crate is connected and switched on, or early moduleFound signals
    // would be missed.
    QSignalSpy found(update.get(), &FirmwareUpdate::moduleFound);
    update->connectToCrate(crate(sim));
    update->setMainSwitch(true);
    update->sendCrateCommand(true);
    // The tests address five bases: 200, 210, 228, 240 and 2d0. None may start before the scan has
    // reported all five modules.
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 5, 15000);
}

// Qt Test calls this before each test function and again before each data row.
void TestTransfer::init()
{
    update->setAnswerTimeoutMs(FirmwareUpdate::defaultAnswerTimeoutMs);
    // Throws away frames left by the test before, which would otherwise spoil the counts of this
    // one.
    sent();
}

QString TestTransfer::writeFile(const QByteArray &content)
{
    const QString path = folder.filePath(QStringLiteral("firmware%1.hex").arg(++fileCount));
    QFile file(path);
    // write() returns the bytes taken or -1, so a short write counts as a failure too. The QFile
    // closes, and thereby flushes, before the caller sees the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// Sets the procedure up, starts it and keeps the event loop turning, so that timers, sockets and
// the signal counters work meanwhile. A true result says only that the procedure ended once;
// whether it succeeded is for the caller to ask from updateSucceeded().
bool TestTransfer::run(
    int base, const QString &device, const QString &file, bool compareOnly, int timeoutMs)
{
    // Cleared before start(), so an end signalled from inside that call is counted as well.
    statuses.clear();
    finished = 0;
    update->setModuleId(base);
    update->setDeviceName(device);
    update->setFileName(file);
    update->setCompareOnly(compareOnly);
    update->start();
    // On a timeout the procedure may still be running, and the caller has to treat the test as
    // lost.
    if (!QTest::qWaitFor([this] { return finished > 0; }, timeoutMs))
        return false;
    // Exactly one end, and nothing of the procedure left to fire.
    QTest::qWait(400);
    // A second updateFinished within the extra wait makes the count 2 and fails the run.
    return finished == 1 && !update->procedureRunning();
}

// Returns the bytes the simulated module at this base holds. The base travels as hex digits
// without a prefix: 0x210 asks "bus-flash 210".
QByteArray TestTransfer::image(int base)
{
    QByteArray out;
    // Readable text instead of an empty array, so a failed query shows up as such in the
    // comparison.
    if (!sim.command("bus-flash " + QByteArray::number(base, 16), &out))
        return "no answer";
    // The first six characters of the answer are its label; the hex digits follow them.
    return QByteArray::fromHex(out.mid(6));
}

QByteArray TestTransfer::sent()
{
    QByteArray out;
    sim.command("can-sent", &out);
    return out;
}

void TestTransfer::readerSimplifiesAndMeasures()
{
    FirmwareFile file;
    // Fourteen bytes in two lines: the first with white space at both ends and a mixed run inside,
    // the second empty.
    QByteArray content = "  :00 \t 01 \r\n\n";
    const int rest = (1000 - content.size()) / 2;
    // Fills up to exactly 1000 bytes, so percentages are easy to check: (1000 - 14) / 2 = 493,
    // twice 492 letters and a line end, 986 bytes in all.
    content += QByteArray(rest - 1, 'B') + '\n' + QByteArray(rest - 1, 'B') + '\n';
    QCOMPARE(content.size(), 1000);
    QVERIFY(file.parse(content, QStringLiteral("x")));
    // The line end that closes the file does not open a fifth line.
    QCOMPARE(file.lineCount(), 4);
    QCOMPARE(file.line(0), QByteArray(":00 01"));
    // Blank lines keep their place, so line indexes still agree with the file.
    QCOMPARE(file.line(1), QByteArray());
    QCOMPARE(file.progressAfter(0), 1); // byte 13 of 1000
    QCOMPARE(file.progressAfter(3), 100);
    // Again 1000 bytes: 6 for the first line, 497 for the second and 497 for the last, which has
    // no line end. The first line ends at 6 of 1000, or 0.6 percent.
    QVERIFY(file.parse(
        "12345\n" + QByteArray(496, 'C') + '\n' + QByteArray(497, 'C'), QStringLiteral("y")));
    QCOMPARE(file.progressAfter(0), 1); // 0.6 rounds up
    QCOMPARE(file.lineCount(), 3); // a last line without line end counts
    QCOMPARE(file.progressAfter(2), 100);
}

// Six characters a frame to base | 1, the line end included.
void TestTransfer::lineFrames()
{
    // Eleven characters, whose "\n" goes out as "\r\n". That makes 13, sent as 6 + 6 + 1 in three
    // frames.
    const QString file = writeFile(":00000001FF\n");
    QVERIFY(run(0x210, "R52W1", file, false));
    QVERIFY(update->updateSucceeded());
    QByteArray frames;
    for (const QByteArray &frame : sent().split('\n')) {
        // Base 210 also gets command frames; only those to 211 carry text of the file.
        if (frame.startsWith("frame 211"))
            frames += frame + '\n';
    }
    // Each frame starts with 1500, followed by its characters as hex.
    const QByteArray line = "frame 211 1500" + QByteArray(":00000").toHex() + '\n'
        + "frame 211 1500" + QByteArray("001FF\r").toHex() + '\n' + "frame 211 1500"
        + QByteArray("\n").toHex() + '\n';
    QCOMPARE(frames, line + line); // flash pass, compare pass
}

void TestTransfer::flashArrivesByteForByte_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("device");
    // The entry word is passed to bus-entry and sets how the simulated module goes into its
    // bootloader.
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("acknowledged entry") << 0x210 << "R52W1" << QByteArray("ack");
    QTest::newRow("reboot into bootloader") << 0x228 << "M71T3" << QByteArray("reboot");
    QTest::newRow("bootloader only") << 0x240 << "J68X2" << QByteArray("ack");
    QTest::newRow("slow bootloader device") << 0x2d0 << "C93Y1" << QByteArray("reboot");
}

void TestTransfer::flashArrivesByteForByte()
{
    QFETCH(int, base);
    QFETCH(QString, device);
    QFETCH(QByteArray, entry);
    QVERIFY(sim.command("bus-entry " + QByteArray::number(base, 16) + ' ' + entry));
    // A file made with 24 has 25 lines, one more than the argument; the line count below rests on
    // that.
    const QByteArray content = simulatedHexFile(24, base);
    const QString file = writeFile(content);
    QSignalSpy lines(update.get(), &FirmwareUpdate::lineWritten);
    QSignalSpy progress(update.get(), &FirmwareUpdate::progress);
    QVERIFY(run(base, device, file, false));
    QVERIFY2(update->updateSucceeded(), qPrintable(update->failureText()));
    QCOMPARE(image(base), content);
    // A flashing run passes 4 and then 7; a compare-only run starts at 7 and ends with 10 instead
    // of 9, as compareRunPasses() expects.
    QCOMPARE(statuses, QList<int>({4, 7, 9}));
    // Each of the 25 lines is reported once in the flash pass and once in the compare pass.
    QCOMPARE(lines.count(), 2 * 25);
    // Lines are reported without their line end, hence the cut at the first one.
    QCOMPARE(
        lines.first().first().toString(), QString::fromLatin1(content.left(content.indexOf('\n'))));
    QCOMPARE(progress.last().first().toInt(), 100);
    QCOMPARE(update->checksumErrors(), 0);
    // Post-flash took the module back to its application.
    QByteArray state;
    QVERIFY(sim.command("bus-state " + QByteArray::number(base, 16), &state));
    QCOMPARE(state, QByteArray("state application mode idle"));
    QVERIFY(
        sent().contains("frame " + QByteArray::number(base, 16).rightJustified(3, '0') + " 1506"));
}

void TestTransfer::compareRunPasses()
{
    const QByteArray content = simulatedHexFile(10, 7);
    const QString file = writeFile(content);
    // The compare run needs a module that already holds this file, whatever earlier tests left in
    // it.
    QVERIFY(run(0x210, "R52W1", file, false));
    QVERIFY(update->updateSucceeded());
    // Without this the 1503 of the flashing run would still be listed and break the check that
    // nothing was erased.
    sent();
    QVERIFY(run(0x210, "R52W1", file, true));
    QVERIFY2(update->updateSucceeded(), qPrintable(update->failureText()));
    QCOMPARE(statuses, QList<int>({7, 10}));
    const QByteArray frames = sent();
    QVERIFY(frames.contains("frame 210 1504"));
    QVERIFY(frames.contains("frame 210 1509"));
    QVERIFY(!frames.contains("frame 210 1503")); // nothing erased
    QCOMPARE(image(0x210), content);
}

void TestTransfer::compareDifference_data()
{
    QTest::addColumn<bool>("compareOnly");
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("compare only") << true << QByteArray("once") << false;
    QTest::newRow("flash, once: flashed again") << false << QByteArray("once") << true;
    QTest::newRow("flash, always: bounded") << false << QByteArray("always") << false;
}

// Flashes the file faultlessly first, then runs again with bus-differ on, so a reported difference
// can come only from the switch.
void TestTransfer::compareDifference()
{
    QFETCH(bool, compareOnly);
    QFETCH(QByteArray, how);
    QFETCH(bool, succeeds);
    const QByteArray content = simulatedHexFile(8, 3);
    const QString file = writeFile(content);
    QVERIFY(run(0x200, "J64W6", file, false));
    QVERIFY(update->updateSucceeded());
    QVERIFY(sim.command("bus-differ 200 4 " + how));
    sent();
    QVERIFY(run(0x200, "J64W6", file, compareOnly));
    // Off before the outcome is checked, so a failed check does not carry the fault into the next
    // test.
    QVERIFY(sim.command("bus-differ 200 0 off"));
    QCOMPARE(update->updateSucceeded(), succeeds);
    // Each flash pass sends 1503 once, so the count is the number of passes.
    const int flashPasses = sent().count("frame 200 1503");
    if (succeeds) {
        QCOMPARE(flashPasses, 2);
        QCOMPARE(image(0x200), content);
    } else {
        QVERIFY(update->failureText().contains(QStringLiteral("Differences")));
        // The first pass plus the permitted repeats; a compare-only run reports the difference
        // without flashing at all.
        QCOMPARE(flashPasses, compareOnly ? 0 : 1 + FirmwareUpdate::maximumReflashes);
    }
}

void TestTransfer::rejectedLines_data()
{
    QTest::addColumn<int>("rejects");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("twice, then taken") << 2 << true;
    QTest::newRow("three times") << 3 << false;
    QTest::newRow("without end") << 1000 << false;
}

void TestTransfer::rejectedLines()
{
    QFETCH(int, rejects);
    QFETCH(bool, succeeds);
    const QByteArray content = simulatedHexFile(6, 11);
    const QString file = writeFile(content);
    QVERIFY(sim.command("bus-reject 210 3 " + QByteArray::number(rejects)));
    QVERIFY(run(0x210, "R52W1", file, false));
    // With 1000 ordered, the procedure gives up long before they are used up; the rest would hit
    // later runs on this module.
    QVERIFY(sim.command("bus-reject 210 3 0"));
    QCOMPARE(update->updateSucceeded(), succeeds);
    if (succeeds) {
        // Below the limit every refusal is counted and the line sent again, and the image still
        // has to be exact.
        QCOMPARE(update->checksumErrors(), rejects);
        QCOMPARE(image(0x210), content);
    } else {
        // However many refusals are ordered, the count stops at the limit and the failure names
        // the line.
        QCOMPARE(update->checksumErrors(), FirmwareUpdate::maximumLineRejects);
        QVERIFY2(update->failureText().contains(QStringLiteral("rejected line 3")),
            qPrintable(update->failureText()));
    }
}

void TestTransfer::silentModuleFails()
{
    // Shortened so that the failure comes well inside the 5000 ms given to run(); init() restores
    // the usual value.
    update->setAnswerTimeoutMs(1000);
    const QString file = writeFile(simulatedHexFile(4));
    QVERIFY(sim.command("bus-silent 228 1"));
    QElapsedTimer clock;
    clock.start();
    // Kept in a variable so the module gets its voice back before any check can leave the
    // function.
    const bool ended = run(0x228, "M71T3", file, false, 5000);
    QVERIFY(sim.command("bus-silent 228 0"));
    QVERIFY(ended);
    QVERIFY(!update->updateSucceeded());
    QVERIFY2(
        update->failureText().contains(QStringLiteral("did not answer the bootloader command")),
        qPrintable(update->failureText()));
    // Asked twice (once more half-way), then given up.
    QCOMPARE(sent().count("frame 228 1500"), 2);
}

void TestTransfer::lostAndDuplicatedAnswers_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("flashPasses");
    // Answers from now: 1 the bootloader's ready, 2 onwards the lines.
    QTest::newRow("ready duplicated") << QByteArray("bus-duplicate 1") << 1;
    // The resent line is stored twice; the compare pass finds it and flashes again.
    QTest::newRow("line answer lost") << QByteArray("bus-drop 4") << 2;
    QTest::newRow("ready lost") << QByteArray("bus-drop 1") << 1;
    QTest::newRow("line answer late") << QByteArray("bus-delay 3 200") << 1;
}

void TestTransfer::lostAndDuplicatedAnswers()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, flashPasses);
    update->setAnswerTimeoutMs(1500);
    const QByteArray content = simulatedHexFile(6, 5);
    const QString file = writeFile(content);
    // Answers are counted from this command on, so it comes directly before the run.
    QVERIFY(sim.command(fault));
    QVERIFY(run(0x210, "R52W1", file, false));
    QVERIFY(sim.command("bus-drop 0"));
    QVERIFY(sim.command("bus-duplicate 0"));
    QVERIFY2(update->updateSucceeded(), qPrintable(update->failureText()));
    QCOMPARE(image(0x210), content);
    // A second ready answer or a late timer never starts another pass.
    QCOMPARE(sent().count("frame 210 1503"), flashPasses);
}

// Another module's ready answer never moves the procedure of a silent one.
void TestTransfer::foreignAnswerDoesNotStartFlashing()
{
    update->setAnswerTimeoutMs(1000);
    const QString file = writeFile(simulatedHexFile(3));
    // With the addressed module silent, only the two frames injected below could move the
    // procedure on.
    QVERIFY(sim.command("bus-silent 200 1"));
    QVERIFY(sim.command("can-receive 208 1581"));
    QVERIFY(sim.command("can-receive 218 1599"));
    const bool ended = run(0x200, "J64W6", file, false, 5000);
    QVERIFY(sim.command("bus-silent 200 0"));
    QVERIFY(ended);
    QVERIFY(!update->updateSucceeded());
    // No 1503 to base 200 means no flash pass began.
    QVERIFY(!sent().contains("frame 200 1503"));
}

// "C93Y1" starts flashing a second after its ready answer; a procedure ended and
// another started in that second never gets the first one's delayed step.
void TestTransfer::staleStepsNeverReachTheNextProcedure()
{
    const QByteArray content = simulatedHexFile(5, 9);
    const QString file = writeFile(content);
    QVERIFY(sim.command("bus-entry 200 ack"));
    // The steps of run() by hand, because run() would wait for an end while this test has to step
    // in halfway.
    finished = 0;
    update->setModuleId(0x200);
    update->setDeviceName(QStringLiteral("C93Y1"));
    update->setFileName(file);
    update->setCompareOnly(false);
    update->start();
    QTest::qWait(400); // ready answered, flashing due 1000 ms after it
    update->abortProcedure(QStringLiteral("Stopped by the test."));
    // Checked without running events in between: abortProcedure() reports the end before it
    // returns.
    QCOMPARE(finished, 1);
    QVERIFY(!update->updateSucceeded());
    // Another base, so the frames of the two procedures can be told apart. run() also sets the end
    // counter back to 0.
    QVERIFY(run(0x210, "R52W1", file, false));
    QVERIFY(update->updateSucceeded());
    // Waits past the moment at which the delayed step of the stopped procedure was due.
    QTest::qWait(1000);
    QCOMPARE(finished, 1);
    const QByteArray frames = sent();
    // Shows that the first procedure did reach its bootloader; otherwise the missing 1503 would
    // prove nothing.
    QVERIFY(frames.contains("frame 200 1500"));
    QVERIFY(!frames.contains("frame 200 1503"));
    QCOMPARE(frames.count("frame 210 1503"), 1);
    QCOMPARE(image(0x210), content);
}

void TestTransfer::filesRefusedBeforeTheBootloader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("is empty");
    QTest::newRow("blank lines") << QByteArray(" \n\r\n\t\n") << QStringLiteral("is empty");
    // Three good lines come first, so the line one character over the limit has to be reported as
    // number 4.
    QTest::newRow("overlong line")
        << (simulatedHexFile(2) + QByteArray(FirmwareFile::maximumLineLength + 1, 'A') + '\n')
        << QStringLiteral("Line 4");
    // From here on the content is a marker word that the test turns into a path, not text for a
    // file.
    QTest::newRow("missing") << QByteArray("-") << QStringLiteral("Can not open HEX file");
    // Neither may hold the window: a FIFO blocks its open, /dev/zero never ends.
    QTest::newRow("FIFO") << QByteArray("fifo") << QStringLiteral("not a regular file");
    QTest::newRow("link to /dev/zero")
        << QByteArray("zero") << QStringLiteral("not a regular file");
    QTest::newRow("folder") << QByteArray("folder") << QStringLiteral("not a regular file");
}

void TestTransfer::filesRefusedBeforeTheBootloader()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    QString file;
    if (content == "-") {
        file = folder.filePath(QStringLiteral("none.hex"));
    } else if (content == "fifo") {
        file = folder.filePath(QStringLiteral("R52W1-fifo.hex"));
        // mkfifo() fails when the name is already taken.
        QFile::remove(file);
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (content == "zero") {
        file = folder.filePath(QStringLiteral("R52W1-zero.hex"));
        QFile::remove(file);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
    } else if (content == "folder") {
        file = folder.filePath(QStringLiteral("R52W1-folder.hex"));
        QVERIFY(QDir().mkpath(file));
    } else {
        file = writeFile(content);
    }
    QSignalSpy information(update.get(), &FirmwareUpdate::information);
    // A blocking open or endless read would stall the event loop as well; a refusal needs far less
    // than these 3000 ms.
    QVERIFY(run(0x210, "R52W1", file, false, 3000));
    QVERIFY(!update->updateSucceeded());
    QVERIFY2(update->failureText().contains(text), qPrintable(update->failureText()));
    // The prefix covers every command starting with 15, not just the one that erases.
    QVERIFY(!sent().contains("frame 210 15"));
    QVERIFY(information.count() >= 1);
}

// Bit rate, resets and register reads during a procedure would reset or confuse
// the module being flashed: refused with a message.
void TestTransfer::otherCommandsWaitForTheProcedure()
{
    // Long enough that the flash pass is still going when the three commands below are tried.
    const QString file = writeFile(simulatedHexFile(30));
    QSignalSpy information(update.get(), &FirmwareUpdate::information);
    statuses.clear();
    finished = 0;
    update->setModuleId(0x210);
    update->setDeviceName(QStringLiteral("R52W1"));
    update->setFileName(file);
    update->setCompareOnly(false);
    update->start();
    // Status 4 marks the flash pass, so the commands meet a running procedure and not its
    // preparation.
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(4), 5000);
    update->programCanBitRateAll(125);
    update->readRegister16(0x200, 0x10);
    update->resetAllModules();
    int refusals = 0;
    for (const QList<QVariant> &arguments : information)
        refusals += arguments.first().toString().contains(QStringLiteral("not sent"));
    // One message for each of the three calls, already there when they return since no events run
    // in between.
    QCOMPARE(refusals, 3);
    // The refused commands must not have disturbed the procedure, which still has to end well.
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 30000);
    QVERIFY(update->updateSucceeded());
    const QByteArray frames = sent();
    QVERIFY(!frames.contains("frame 004 c8"));
    QVERIFY(!frames.contains("frame 004 d0"));
}

void TestTransfer::bitRateReachesEveryModule()
{
    update->programCanBitRateAll(250);
    // The test has no signal to wait for here, so a fixed time lets the commands reach the
    // modules.
    QTest::qWait(800);
    QByteArray rates;
    QVERIFY(sim.command("bus-bitrate", &rates));
    const QList<QByteArray> lines = rates.split('\n');
    // One line for each of the five modules found in initTestCase().
    QCOMPARE(lines.size(), 5);
    for (const QByteArray &line : lines)
        QVERIFY2(line.endsWith(" 250 250"), line.constData());
    // Leaves the modules at 125 for the tests that follow.
    update->programCanBitRateAll(125);
    QTest::qWait(800);
}

void TestTransfer::silentAgentEndsTheProcedure()
{
    const QString file = writeFile(simulatedHexFile(4));
    // Silences the whole agent, unlike bus-silent, which takes out one module behind it.
    QVERIFY(sim.command("silent 1"));
    QElapsedTimer clock;
    clock.start();
    const bool ended = run(0x210, "R52W1", file, false, 8000);
    QVERIFY(sim.command("silent 0"));
    QVERIFY(ended);
    QVERIFY(!update->updateSucceeded());
    QVERIFY2(update->failureText().contains(QStringLiteral("crate did not take")),
        qPrintable(update->failureText()));
}

void TestTransfer::wrongCommunityEndsTheProcedure()
{
    // A simulator and an updater of its own keep the failing connection away from the shared pair.
    // The updater is declared second and so destroyed first.
    SnmpSimProcess other;
    QVERIFY2(other.start(QStringLiteral("zorn"), QStringLiteral("zorn")),
        qPrintable(other.errorString()));
    FirmwareUpdate stranger;
    stranger.connectToCrate(crate(other));
    // The counters of the class listen to the shared updater only, so this one needs spies.
    QSignalSpy finishedSpy(&stranger, &FirmwareUpdate::updateFinished);
    QSignalSpy information(&stranger, &FirmwareUpdate::information);
    stranger.setModuleId(0x210);
    stranger.setDeviceName(QStringLiteral("R52W1"));
    stranger.setFileName(writeFile(simulatedHexFile(2)));
    stranger.start();
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 1, 8000);
    QVERIFY(!stranger.updateSucceeded());
    QVERIFY(information.last().first().toString().startsWith(QStringLiteral("Error:")));
}

// A core application without a GUI gives the timers and sockets their event loop. The moc file is
// included because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestTransfer)
#include "tst_transfer.moc"
