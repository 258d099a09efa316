/*
 * Checks what callers get when the keyring module cannot be loaded. Write, read and remove must
 * report Failed with a message that names the module, while a lookup still returns the built-in
 * default together with the reason. The secret used must turn up neither in the error text nor in
 * a file below the home directory.
 */
#include "credentials.h"

#include <QDirIterator>
#include <QtTest>

namespace {

QStringList filesHolding(const QByteArray &text)
{
    QStringList found;
    // Searches below the home directory, hidden files included, since a fallback file could be
    // placed there under any name.
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            found << file.fileName();
    }
    return found;
}

} // namespace

// Runs from a folder whose ../lib lacks the keyring module, with no library path that has it:
// the keyring is then out of reach, and no secret may go anywhere else.
class TestNoKeychainModule : public QObject
{
    Q_OBJECT

private slots:
    void requestsFailNamingTheModule();
    void lookupFallsBackToDefaultAndSaysWhy();
};

void TestNoKeychainModule::requestsFailNamingTheModule()
{
    const QString secret = QStringLiteral("lost-%1").arg(QCoreApplication::applicationPid());
    // Creating the store gives a usable object even without the module; the failure shows only in
    // the result of each request.
    const std::unique_ptr<CredentialStore> store =
        Credentials::createKeychainStore(QStringLiteral("varncontrol-test"));

    const CredentialResult written = store->write(QStringLiteral("HAL/Password"), secret);
    QCOMPARE(written.status, CredentialResult::Failed);
    // The expected text stops at the opening bracket, because the loader's own reason follows and
    // depends on the system.
    QVERIFY2(written.errorString.startsWith(
                 QStringLiteral("Cannot store the credential 'HAL/Password': the keyring is not "
                                "available. The keyring module libvarnkeychainstore.so cannot be "
                                "loaded (")),
        qPrintable(written.errorString));
    QVERIFY(!written.errorString.contains(secret));

    // The process-wide store is the same unreachable keyring, and stays so on a second try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const CredentialResult viaStore = Credentials::setValue(Credentials::halPassword, secret);
        QCOMPARE(viaStore.status, CredentialResult::Failed);
        QVERIFY(viaStore.errorString.contains(QLatin1String(Credentials::keychainModule)));
    }
    // Failed and not NotFound: a keyring out of reach must not look like one without this entry.
    QCOMPARE(store->read(QStringLiteral("HAL/Password")).status, CredentialResult::Failed);
    QCOMPARE(store->remove(QStringLiteral("HAL/Password")).status, CredentialResult::Failed);

    QCOMPARE(filesHolding(secret.toUtf8()), QStringList());
}

void TestNoKeychainModule::lookupFallsBackToDefaultAndSaysWhy()
{
    const CredentialValue value = Credentials::value(Credentials::halPassword);
    QCOMPARE(value.secret, QStringLiteral("trov"));
    // fromUser tells the default from a stored value, and errorString tells this case from a user
    // who has simply stored nothing.
    QVERIFY(!value.fromUser);
    QVERIFY(value.errorString.contains(QLatin1String(Credentials::keychainModule)));
    // With the lookup failing, the comparison runs against the default, so a different word must
    // still be turned down.
    QVERIFY(!Credentials::matches(Credentials::expertWord, QStringLiteral("mine")));
}

QTEST_GUILESS_MAIN(TestNoKeychainModule)
#include "tst_nokeychainmodule.moc"
