/*
 * Checks the case in which the keyring module is used but no keyring service answers. Requests
 * made through a store must fail with a message that says what was attempted, and a lookup must
 * fall back to the built-in default and give the reason. Nothing may be kept of a secret whose
 * storing failed, either on disk or for later lookups.
 */
#include "credentials.h"

#include <QDirIterator>
#include <QtTest>

namespace {

QStringList filesHolding(const QByteArray &text)
{
    QStringList found;
    // Covers hidden files and subdirectories, so a copy saved in a settings or cache folder would
    // be found.
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            found << file.fileName();
    }
    return found;
}

} // namespace

// Runs with a session bus address that leads nowhere: no keyring can answer.
class TestNoKeyring : public QObject
{
    Q_OBJECT

private slots:
    void requestsFailWithReasonAndStoreNothing();
    void lookupFallsBackToDefaultAndSaysWhy();
};

void TestNoKeyring::requestsFailWithReasonAndStoreNothing()
{
    const QString service = QStringLiteral("varncontrol-test");
    const std::unique_ptr<CredentialStore> store = Credentials::createKeychainStore(service);
    const QString secret = QStringLiteral("lost-%1").arg(QCoreApplication::applicationPid());

    const CredentialResult written = store->write(QStringLiteral("HAL/Password"), secret);
    QCOMPARE(written.status, CredentialResult::Failed);
    // The message names both the credential and the service; what follows the colon comes from the
    // failed request and is left open.
    QVERIFY(written.errorString.startsWith(
        QStringLiteral("Cannot store the credential 'HAL/Password' in the keyring (service "
                       "'varncontrol-test'):")));
    QVERIFY(!written.errorString.contains(secret));

    const CredentialResult read = store->read(QStringLiteral("HAL/Password"));
    // An unreachable keyring is reported as Failed, so callers can tell it from an entry that does
    // not exist.
    QCOMPARE(read.status, CredentialResult::Failed);
    QVERIFY(read.errorString.startsWith(QStringLiteral("Cannot read the credential")));
    QCOMPARE(store->remove(QStringLiteral("HAL/Password")).status, CredentialResult::Failed);

    QCOMPARE(filesHolding(secret.toUtf8()), QStringList());
}

void TestNoKeyring::lookupFallsBackToDefaultAndSaysWhy()
{
    // The rejected value must not linger in memory: the lookup right after it returns the default
    // and not "mine".
    QVERIFY(!Credentials::setValue(Credentials::halPassword, QStringLiteral("mine")).ok());
    const CredentialValue value = Credentials::value(Credentials::halPassword);
    QCOMPARE(value.secret, QStringLiteral("trov"));
    QVERIFY(!value.fromUser);
    QVERIFY(value.errorString.contains(QStringLiteral("keyring")));
}

QTEST_GUILESS_MAIN(TestNoKeyring)
#include "tst_nokeyring.moc"
