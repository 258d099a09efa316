// Event memory of a simulated module read into dump files and cleared, through
// the crate agent over UDP.

#include "eventmemory.h"
#include "firmwareupdate.h"
#include "installeddefaults.h"
#include "moduleguard.h"
#include "snmpsimprocess.h"

#include <QtTest>

namespace {

// The simulated firmware's far-memory pattern.
uchar patternByte(quint32 address)
{
    // The byte is the sum of the address's three low bytes modulo 256. For 0x740800 that is 0x00 +
    // 0x08 + 0x74 = 0x7c, so an untouched byte there differs from the 0xff of an erased one.
    return uchar((address + (address >> 8) + (address >> 16)) & 0xFF);
}

// Builds the whole dump text for comparison: lineTotal lines of bytesPerLine bytes, in lower-case
// hex without separators. The last line ends with a newline too. Addresses run on from line to
// line without a gap.
QByteArray expectedDump(quint32 start, const QList<quint32> &erasedSectors, quint32 sectorSize)
{
    QByteArray dump;
    for (int line = 0; line < EventMemory::lineTotal; ++line) {
        QByteArray bytes;
        for (int i = 0; i < EventMemory::bytesPerLine; ++i) {
            const quint32 address = start + quint32(line * EventMemory::bytesPerLine + i);
            // The mask rounds the address down to its sector start, which needs a power of two as
            // sectorSize: 0x401234 with 0x1000 gives 0x401000. The entries of erasedSectors must
            // be such aligned starts, or they match nothing.
            const bool erased = erasedSectors.contains(address & ~(sectorSize - 1));
            bytes.append(char(erased ? 0xFF : patternByte(address)));
        }
        dump += bytes.toHex() + '\n';
    }
    return dump;
}

} // namespace

// All cases share one simulated crate and one FirmwareUpdate, while init() gives each run a new
// EventMemory. What a case changes in the shared two stays changed for the next, so it has to be
// undone or kept to a module that no other case reads.
class TestEventMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readIntoDumpFile_data();
    void readIntoDumpFile();
    void dumpsNeverOverwrite();
    void clearStopsBeforeTheEnd_data();
    void clearStopsBeforeTheEnd();
    void guardWordIsASetting();
    void lostAnswersAreAskedAgain();
    void silentModuleFailsAndClosesTheFile();
    void fileThatCannotBeCreated();
    void wrongAnswersAreIgnored();
    void nothingWithoutFirmwareUpdate();

private:
    // True means that the reading ended exactly once, not that it worked; a failed reading also
    // returns true. Callers look at succeeded() for the result.
    bool readAll(bool internal, int base = 0x210);

    // Members are destroyed in reverse order, so memory goes before the FirmwareUpdate it was
    // given as a plain pointer, and the simulator goes last.
    SnmpSimProcess sim;
    std::unique_ptr<FirmwareUpdate> update;
    std::unique_ptr<EventMemory> memory;
    QTemporaryDir folder;
};

void TestEventMemory::initTestCase()
{
    QVERIFY(folder.isValid());
    const QString community = InstalledDefaults::value(QStringLiteral("SnmpFlash/Community"));
    QVERIFY2(sim.start(community, community), qPrintable(sim.errorString()));
    update = std::make_unique<FirmwareUpdate>();
    QVERIFY(update->isInitialised());
    update->connectToCrate(QStringLiteral("127.0.0.1:%1").arg(sim.port()));
}

void TestEventMemory::init()
{
    // A new object for each case and data row drops the time-outs, folder and addresses that the
    // case before had set.
    memory = std::make_unique<EventMemory>();
    memory->setFirmwareUpdate(update.get());
    memory->setDirectory(folder.path());
    memory->setSerialNumber(QStringLiteral("5100012"));
    memory->setCanAddress(0x210);
    memory->setClearPauseMs(10);
}

bool TestEventMemory::readAll(bool internal, int base)
{
    memory->setInternalMemory(internal);
    memory->setCanAddress(base);
    QSignalSpy complete(memory.get(), &EventMemory::readingComplete);
    memory->startReading();
    // QSignalSpy::wait() counts only signals that arrive after it was called. The completion
    // therefore has to come from the event loop, even when the file cannot be created, and not
    // from within startReading().
    if (!complete.wait(60000))
        return false;
    // The extra 50 ms give a second completion signal time to arrive, which the count below would
    // then reject.
    QTest::qWait(50);
    return complete.count() == 1;
}

void TestEventMemory::readIntoDumpFile_data()
{
    QTest::addColumn<bool>("internal");
    QTest::newRow("normal") << false;
    QTest::newRow("internal") << true;
}

void TestEventMemory::readIntoDumpFile()
{
    QFETCH(bool, internal);
    QSignalSpy information(memory.get(), &EventMemory::information);
    QVERIFY(readAll(internal));
    QVERIFY(memory->succeeded());
    const QFileInfo info(memory->filePath());
    QCOMPARE(info.path(), folder.path());
    // The file name holds the time down to the second. The optional number before the extension
    // leaves room for a name that is already taken.
    QVERIFY2(QRegularExpression(
                 QStringLiteral(
                     "^EventData_5100012_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.txt$"))
                 .match(info.fileName())
                 .hasMatch(),
        qPrintable(info.fileName()));
    QFile file(memory->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // With no erased sectors the sector size has no influence on the expected text.
    QCOMPARE(file.readAll(), expectedDump(memory->startAddress(), {}, 0x400));
    QCOMPARE(information.last().first().toString(),
        QStringLiteral("Reading Data from Module 5100012 finished"));
    QCOMPARE(information.count(), EventMemory::lineTotal + 1);
}

void TestEventMemory::dumpsNeverOverwrite()
{
    // Both readings can fall into the same second, so the time in the name alone would not keep
    // the two files apart.
    QVERIFY(readAll(false));
    const QString first = memory->filePath();
    QVERIFY(readAll(false));
    const QString second = memory->filePath();
    QVERIFY(first != second);
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(QFileInfo::exists(second));
}

void TestEventMemory::clearStopsBeforeTheEnd_data()
{
    QTest::addColumn<bool>("internal");
    QTest::addColumn<QList<quint32>>("sectors");
    QTest::newRow("normal") << false << QList<quint32>({0x400000, 0x401000, 0x402000});
    QList<quint32> internalSectors;
    // Steps of 0x400 from 0x740800 up to but not including 0x742c00 give nine sectors, the last
    // one at 0x742800.
    for (quint32 a = 0x740800; a < 0x742C00; a += 0x400)
        internalSectors << a;
    QTest::newRow("internal") << true << internalSectors;
}

void TestEventMemory::clearStopsBeforeTheEnd()
{
    QFETCH(bool, internal);
    QFETCH(QList<quint32>, sectors);
    // Clearing changes the simulated memory for good, so it is done on 0x228. The cases that
    // compare a dump with the untouched pattern read 0x210 or 0x200.
    memory->setCanAddress(0x228);
    memory->setInternalMemory(internal);
    QSignalSpy complete(memory.get(), &EventMemory::clearingComplete);
    QSignalSpy information(memory.get(), &EventMemory::information);
    memory->startClearing();
    QVERIFY(complete.wait(10000));
    QVERIFY(memory->succeeded());
    QByteArray clears;
    QVERIFY(sim.command("bus-clears 228", &clears));
    QByteArray expected;
    for (quint32 a : sectors)
        expected += "clear " + QByteArray::number(a, 16) + " ok\n";
    // The simulator's reply has no newline after its last line, while the expected text has one
    // after each.
    QCOMPARE(clears + '\n', expected);
    QCOMPARE(information.first().first().toString(),
        QStringLiteral("Clearing sn. 5100012 address 0x%1")
            .arg(sectors.first(), 6, 16, QLatin1Char('0')));
    QCOMPARE(
        information.last().first().toString(), QStringLiteral("Clearing sn. 5100012 finished."));
    // The cleared log reads back erased.
    QVERIFY(readAll(internal, 0x228));
    QFile file(memory->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(
        file.readAll(), expectedDump(memory->startAddress(), sectors, internal ? 0x400 : 0x1000));
}

// The modules take a clear only with the guard word they expect.
void TestEventMemory::guardWordIsASetting()
{
    QCOMPARE(update->guardWord(), quint16(defaultModuleGuardWord));
    // Flipping the lowest bit of both bytes makes a word that differs from the default in its high
    // and its low half.
    update->setGuardWord(quint16(defaultModuleGuardWord ^ 0x0101));
    memory->setCanAddress(0x2d0);
    memory->setInternalMemory(true);
    QSignalSpy complete(memory.get(), &EventMemory::clearingComplete);
    memory->startClearing();
    const bool ended = complete.wait(10000);
    // The word is put back before the first check, because a failing QVERIFY leaves the function
    // and the shared FirmwareUpdate would keep the wrong word.
    update->setGuardWord(quint16(defaultModuleGuardWord));
    QVERIFY(ended);
    QByteArray clears;
    QVERIFY(sim.command("bus-clears 2d0", &clears));
    // Nine refusals are one for each internal sector from 0x740800 to 0x742800, so a refusal does
    // not end the run.
    QCOMPARE(clears.count("refused"), 9);
    QVERIFY(!clears.contains(" ok"));
    QByteArray byte;
    QVERIFY(sim.command("bus-memory 2d0 740800", &byte));
    QVERIFY(byte != "byte ff");
}

void TestEventMemory::lostAnswersAreAskedAgain()
{
    // A short time-out makes the repeated requests come quickly. The dump must still be complete,
    // with no bytes missing or doubled where an answer was lost.
    memory->setReadTimeoutMs(300);
    QVERIFY(sim.command("bus-drop 100"));
    QVERIFY(readAll(false, 0x200));
    QVERIFY(memory->succeeded());
    QFile file(memory->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expectedDump(EventMemory::normalStart, {}, 0x1000));
}

void TestEventMemory::silentModuleFailsAndClosesTheFile()
{
    memory->setReadTimeoutMs(200);
    QVERIFY(sim.command("bus-silent 200 1"));
    QSignalSpy information(memory.get(), &EventMemory::information);
    const bool ended = readAll(false, 0x200);
    // The module speaks again before anything is checked, so a failure here does not leave it
    // silent for the following cases.
    QVERIFY(sim.command("bus-silent 200 0"));
    QVERIFY(ended);
    QVERIFY(!memory->succeeded());
    QVERIFY(information.last().first().toString().startsWith(QStringLiteral("Error:")));
    QVERIFY(!memory->isRunning());
    // Closed: the file can be removed and nothing writes to it any more.
    QVERIFY(QFile::remove(memory->filePath()));
}

void TestEventMemory::fileThatCannotBeCreated()
{
    memory->setDirectory(folder.filePath(QStringLiteral("missing/folder")));
    QSignalSpy information(memory.get(), &EventMemory::information);
    QVERIFY(readAll(false));
    QVERIFY(!memory->succeeded());
    QVERIFY2(information.last().first().toString().contains(QStringLiteral("Can not create")),
        qPrintable(information.last().first().toString()));
    // The error is the single text, so no dump line was reported before it.
    QCOMPARE(information.count(), 1);
}

// Answers for another address, or with no read outstanding, are not taken.
void TestEventMemory::wrongAnswersAreIgnored()
{
    // The time-out is as long as the wait for completion, so the reading has to finish with the
    // first answers and no repeated request can cover up a wrong one.
    memory->setReadTimeoutMs(60000);
    QSignalSpy complete(memory.get(), &EventMemory::readingComplete);
    memory->memoryDataRead(EventMemory::normalStart, QByteArray(4, 'x'));
    QVERIFY(!memory->isRunning());
    memory->setCanAddress(0x210);
    memory->startReading();
    // Both calls run before control returns to the event loop, so they come ahead of the real
    // answer. The first is four bytes too far on, the second has three bytes instead of four. Had
    // either been taken, 'x' would show as 78 in the dump.
    memory->memoryDataRead(EventMemory::normalStart + 4, QByteArray(4, 'x'));
    memory->memoryDataRead(EventMemory::normalStart, QByteArray(3, 'x'));
    QVERIFY(complete.wait(60000));
    QFile file(memory->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expectedDump(EventMemory::normalStart, {}, 0x1000));
}

void TestEventMemory::nothingWithoutFirmwareUpdate()
{
    EventMemory alone;
    QSignalSpy information(&alone, &EventMemory::information);
    // Without setFirmwareUpdate() both starts must return quietly: nothing runs and no text is
    // sent.
    alone.startReading();
    alone.startClearing();
    QVERIFY(!alone.isRunning());
    QCOMPARE(information.count(), 0);
}

// Signals, timers and UDP need an event loop but no window, so a QCoreApplication is enough. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEventMemory)
#include "tst_eventmemory.moc"
