/*
 * Runs the credential code against a real keyring and confirms the results from two outside views.
 * keyringLookup() asks the secret-tool program what the keyring holds, and filesHolding() searches
 * the home directory to show that the secret was not also written to a file in plain form. One
 * test uses a store of its own under a test service name; the other goes through the process-wide
 * Credentials functions.
 */
#include "credentials.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

namespace {

QStringList filesHolding(const QByteArray &text)
{
    QStringList found;
    // Hidden files and subdirectories are included, because settings and caches are usually kept
    // there. Files that cannot be opened are skipped.
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            found << file.fileName();
    }
    return found;
}

// Asks the keyring itself, past our own code, what it holds for the entry.
QString keyringLookup(const QString &service, const QString &name)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"),
            name});
    // After 30 seconds without an end, the returned text matches no expected value, so the
    // caller's comparison fails and shows the cause.
    if (!tool.waitForFinished(30000))
        return QStringLiteral("secret-tool did not finish");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

class TestKeyring : public QObject
{
    Q_OBJECT

private slots:
    void writeReadRemove();
    void userEntryOverridesDefault();
};

void TestKeyring::writeReadRemove()
{
    const QString service = QStringLiteral("varncontrol-test");
    const std::unique_ptr<CredentialStore> store = Credentials::createKeychainStore(service);
    const QString name = QStringLiteral("HAL/Password");
    // The process id makes the value differ between runs, so a leftover from an earlier run is not
    // mistaken for this one.
    const QString secret = QStringLiteral("ring-%1").arg(QCoreApplication::applicationPid());

    QCOMPARE(store->read(name).status, CredentialResult::NotFound);
    const CredentialResult written = store->write(name, secret);
    QVERIFY2(written.ok(), qPrintable(written.errorString));

    const CredentialResult read = store->read(name);
    QVERIFY2(read.ok(), qPrintable(read.errorString));
    QCOMPARE(read.secret, secret);
    QCOMPARE(keyringLookup(service, name), secret);
    QCOMPARE(filesHolding(secret.toUtf8()), QStringList());

    QVERIFY(store->remove(name).ok());
    QCOMPARE(store->read(name).status, CredentialResult::NotFound);
    QCOMPARE(keyringLookup(service, name), QString());
    // Removing an entry that is already gone counts as success.
    QVERIFY(store->remove(name).ok());
}

void TestKeyring::userEntryOverridesDefault()
{
    const QString own = QStringLiteral("own-%1").arg(QCoreApplication::applicationPid());
    QVERIFY(Credentials::setValue(Credentials::expertWord, own).ok());
    QCOMPARE(keyringLookup(QStringLiteral("varncontrol"), Credentials::expertWord), own);

    const CredentialValue value = Credentials::value(Credentials::expertWord);
    QCOMPARE(value.secret, own);
    QVERIFY(value.fromUser);
    QVERIFY(Credentials::matches(Credentials::expertWord, own));
    // Once the user has an entry, the built-in default no longer matches; it does not remain as a
    // second valid word.
    QVERIFY(!Credentials::matches(Credentials::expertWord, QStringLiteral("quon")));
    QCOMPARE(filesHolding(own.toUtf8()), QStringList());

    // Removing the entry brings the default back and also leaves the keyring clear for the next
    // run.
    QVERIFY(Credentials::remove(Credentials::expertWord).ok());
    QCOMPARE(Credentials::value(Credentials::expertWord).secret, QStringLiteral("quon"));
}

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
