/*
 * Tests how AddressLocker records which process holds an address, using a settings store that maps
 * each address to a process id. Most checks create a new locker, so the answer has to come from
 * the store and not from an object's memory. The program has two roles: with --other-program it
 * performs the listed operations under its own process id and prints the results, otherwise it
 * runs the tests. runOtherProgram() starts the first role from within the second, which lets a
 * test see both sides of a lock. Both roles share one store, which init() empties before each
 * test.
 */
#include "addresslocker.h"

#include <QProcess>
#include <QSettings>
#include <QtTest>

namespace {

// The caller owns the returned object. It has to name the same store as AddressLocker, because the
// tests read and plant entries behind the locker's back. Callers hold it in a QScopedPointer,
// whose end also writes pending changes to the file, where another process can see them.
QSettings *openStore()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("addresslock"));
}

// Runs this test program again as a second program of the system. Each argument is
// "operation:address"; it prints one result per operation.
QStringList runOtherProgram(const QStringList &operations)
{
    QProcess other;
    // Error output of the second process goes straight to the test log, which leaves its standard
    // output to the result lines parsed below.
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QCoreApplication::applicationFilePath(),
        QStringList {QStringLiteral("--other-program")} + operations);
    // Covers a process that did not start, one that ran past 30 seconds and one that met an
    // unknown operation. The text returned matches no expected list of 0 and 1, so the calling
    // comparison fails with a readable message.
    if (!other.waitForFinished(30000) || other.exitCode() != 0)
        return {QStringLiteral("other program failed")};
    // Each result ends in a newline, so the split would otherwise add an empty last entry:
    // "0\n1\n" becomes "0", "1".
    return QString::fromUtf8(other.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Prints 1 for true and 0 for false, in the order of the arguments. The first unknown operation
// ends the run with exit code 2, which runOtherProgram() turns into its failure text.
int otherProgram(const QStringList &operations)
{
    QTextStream out(stdout);
    for (const QString &operation : operations) {
        const QString name = operation.section(':', 0, 0);
        const QString address = operation.section(':', 1);
        AddressLocker locker;
        if (name == QLatin1String("isFree"))
            out << int(locker.isFree(address)) << '\n';
        else if (name == QLatin1String("isOwnLock"))
            out << int(locker.isOwnLock(address)) << '\n';
        else if (name == QLatin1String("writeLock"))
            out << int(locker.writeLock(address)) << '\n';
        else if (name == QLatin1String("unlock"))
            out << int(locker.unlock(address)) << '\n';
        else
            return 2;
    }
    return 0;
}

} // namespace

class TestAddressLocker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void ownLockLifecycle();
    void emptyAddressIsNeverOwnAndWritesNothing();
    void storedValue_data();
    void storedValue();
    void laterWriterStands();
    void endedProgramStaysListedUntilTakenOver();
    void addressWithSeparatorsStaysOneEntry();
};

// Qt Test calls this before each test function and before each data row, so no row sees entries
// left by the one before.
void TestAddressLocker::init()
{
    QScopedPointer<QSettings> store(openStore());
    store->clear();
}

void TestAddressLocker::ownLockLifecycle()
{
    const QString address = QStringLiteral("192.168.1.20");
    QVERIFY(AddressLocker().isFree(address));
    QVERIFY(AddressLocker().lock(address));
    QVERIFY(!AddressLocker().isFree(address));
    QVERIFY(AddressLocker().isOwnLock(address));
    // A held address is not taken by lock(), but writeLock() repeats without a second entry.
    QVERIFY(!AddressLocker().lock(address));
    QVERIFY(AddressLocker().writeLock(address));
    QCOMPARE(AddressLocker().lockedAddresses(), QStringList {address});
    // The stored value is the plain process id under the address as key. The later tests rely on
    // this layout when they plant values of their own.
    QCOMPARE(QScopedPointer<QSettings>(openStore())->value(address).toULongLong(),
        quint64(QCoreApplication::applicationPid()));

    QVERIFY(AddressLocker().unlock(address));
    QVERIFY(AddressLocker().isFree(address));
    // With the entry gone there is nothing of its own to release, so a second unlock reports
    // false.
    QVERIFY(!AddressLocker().unlock(address));
    QVERIFY(AddressLocker().lockedAddresses().isEmpty());

    // Two entries, so that removing just one of them would not pass.
    AddressLocker().writeLock(QStringLiteral("10.0.0.1"));
    AddressLocker().writeLock(QStringLiteral("10.0.0.2"));
    {
        AddressLocker locker;
        locker.removeAll();
    }
    QVERIFY(AddressLocker().lockedAddresses().isEmpty());
}

void TestAddressLocker::emptyAddressIsNeverOwnAndWritesNothing()
{
    // An unrelated entry, which must be the only key left at the end. It shows that the empty
    // address neither adds a key nor disturbs another one.
    QScopedPointer<QSettings>(openStore())->setValue(QStringLiteral("10.0.0.1"), 1);
    AddressLocker locker;
    QVERIFY(!locker.isOwnLock(QString()));
    QVERIFY(!locker.unlock(QString()));
    QVERIFY(!locker.writeLock(QString()));
    QCOMPARE(QScopedPointer<QSettings>(openStore())->allKeys(), QStringList {"10.0.0.1"});
}

// In these rows a value holds the address when it reads as an unsigned number, which "0" does and
// "", "crate" and "-5" do not. Zero counts as a holder, so a failed conversion must not be
// mistaken for a stored 0.
void TestAddressLocker::storedValue_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("isFree");

    QTest::newRow("process id 0 is held") << "0" << false;
    QTest::newRow("another program's id is held") << "999999999" << false;
    QTest::newRow("empty text is free") << "" << true;
    QTest::newRow("text edited by hand is free") << "crate" << true;
    QTest::newRow("negative number is free") << "-5" << true;
}

void TestAddressLocker::storedValue()
{
    QFETCH(QString, stored);
    QFETCH(bool, isFree);
    const QString address = QStringLiteral("10.1.1.1");
    QScopedPointer<QSettings>(openStore())->setValue(address, stored);

    QCOMPARE(AddressLocker().isFree(address), isFree);
    QVERIFY(!AddressLocker().isOwnLock(address));
    QVERIFY(!AddressLocker().unlock(address));
    // The list is about entries, not about valid holders: an address is listed even when its value
    // makes isFree() answer true.
    QCOMPARE(AddressLocker().lockedAddresses(), QStringList {address});
    QCOMPARE(QScopedPointer<QSettings>(openStore())->value(address).toString(), stored);

    // writeLock() replaces whatever was stored, including an id that belongs to someone else.
    QVERIFY(AddressLocker().writeLock(address));
    QVERIFY(AddressLocker().isOwnLock(address));
}

// Ownership goes to whoever wrote last. The second process first sees a foreign lock (0, 0) and
// cannot release it (0), then overwrites it (1) and owns it (1). The first process has then lost
// the address without being told, and its own unlock() must leave the new entry alone.
void TestAddressLocker::laterWriterStands()
{
    const QString address = QStringLiteral("192.168.1.30");
    QVERIFY(AddressLocker().writeLock(address));

    const QStringList other = runOtherProgram({"isFree:" + address, "isOwnLock:" + address,
        "unlock:" + address, "writeLock:" + address, "isOwnLock:" + address});
    QCOMPARE(other, (QStringList {"0", "0", "0", "1", "1"}));

    QVERIFY(!AddressLocker().isFree(address));
    QVERIFY(!AddressLocker().isOwnLock(address));
    QVERIFY(!AddressLocker().unlock(address));
    QCOMPARE(AddressLocker().lockedAddresses(), QStringList {address});
}

// runOtherProgram() returns after the second process has ended, so its entry names a process that
// no longer runs. Such an entry still counts as held; it is neither expired nor cleaned up, and
// writeLock() is the way to take it over.
void TestAddressLocker::endedProgramStaysListedUntilTakenOver()
{
    const QString address = QStringLiteral("192.168.1.40");
    QCOMPARE(runOtherProgram({"writeLock:" + address}), QStringList {"1"});

    QVERIFY(AddressLocker().lockedAddresses().contains(address));
    QVERIFY(!AddressLocker().isFree(address));
    QVERIFY(!AddressLocker().isOwnLock(address));

    QVERIFY(AddressLocker().writeLock(address));
    QVERIFY(AddressLocker().isOwnLock(address));
    QCOMPARE(
        runOtherProgram({"isOwnLock:" + address, "isFree:" + address}), (QStringList {"0", "0"}));
    QVERIFY(AddressLocker().unlock(address));
    QCOMPARE(runOtherProgram({"isFree:" + address}), QStringList {"1"});
}

void TestAddressLocker::addressWithSeparatorsStaysOneEntry()
{
    const QStringList addresses {"10.0.0.1/24", "crate\\2", "192.168.1.50"};
    for (const QString &address : addresses)
        QVERIFY(AddressLocker().writeLock(address));

    QStringList listed = AddressLocker().lockedAddresses();
    // Both lists are sorted because the store does not return keys in the order they were written.
    listed.sort();
    QStringList expected = addresses;
    expected.sort();
    QCOMPARE(listed, expected);

    QScopedPointer<QSettings> store(openStore());
    QVERIFY(store->childGroups().isEmpty());
    // An address without separators keeps its plain text as the key, so it can still be found by
    // that name in the store.
    QVERIFY(store->childKeys().contains(QStringLiteral("192.168.1.50")));

    QCOMPARE(
        runOtherProgram({"isOwnLock:10.0.0.1/24", "isFree:crate\\2"}), (QStringList {"0", "0"}));
    QVERIFY(AddressLocker().unlock(QStringLiteral("10.0.0.1/24")));
    QVERIFY(AddressLocker().isFree(QStringLiteral("10.0.0.1/24")));
    QVERIFY(!AddressLocker().isFree(QStringLiteral("crate\\2")));
}

// Replaces the usual Qt Test main macro because the switch has to be examined before qExec(),
// which would take it for an unknown test option. The application object comes first, since
// applicationFilePath() and arguments() depend on it. mid(2) drops the program name and the
// switch.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--other-program") == 0)
        return otherProgram(app.arguments().mid(2));
    TestAddressLocker test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_addresslocker.moc"
