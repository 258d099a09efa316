/*
 * Checks where Credentials takes a value from: the user's entry in the store, a value kept for the
 * current run, or the installed default. An in-memory store replaces the system one for each test
 * and can be told to fail, which shows how a default is still returned together with the reason.
 * The remaining tests cover failed writes and the comparison of typed access codes. The store is
 * shared static state in Credentials, so init() and cleanup() have to bracket every test.
 */
#include "credentials.h"
#include "installeddefaults.h"
#include "memorycredentialstore.h"

#include <QtTest>

class TestCredentials : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void shippedDefaults_data();
    void shippedDefaults();
    void userEntryOverridesDefault();
    void unreachableStoreGivesDefaultAndSaysWhy();
    void failedWriteIsReported();
    void refusedValueIsKeptForTheRunOnly();
    void accessCodeMatching_data();
    void accessCodeMatching();

private:
    MemoryCredentialStore *m_store = nullptr;
};

// Runs before each test and each data row, so every one of them starts with an empty store that
// works.
void TestCredentials::init()
{
    m_store = new MemoryCredentialStore;
    Credentials::setStore(m_store);
}

void TestCredentials::cleanup()
{
    // Detaches the store before deleting it, so that Credentials is not left with a pointer to
    // freed memory. The test keeps ownership throughout.
    Credentials::setStore(nullptr);
    delete m_store;
    m_store = nullptr;
}

// These texts repeat the installed defaults file. When a default changes there, this table and the
// tests below that compare with the same defaults have to change too.
void TestCredentials::shippedDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shipped");

    QTest::newRow("remote HAL password") << Credentials::halPassword << "trov";
    QTest::newRow("SNMP read community") << Credentials::snmpReadCommunity << "marzel";
    QTest::newRow("SNMP write community") << Credentials::snmpWriteCommunity << "velk";
    QTest::newRow("expert word") << Credentials::expertWord << "quon";
    QTest::newRow("special mode") << Credentials::specialModeCode << "mur5kelpo";
    QTest::newRow("crate address") << Credentials::crateAddressCode << "sulvor";
    QTest::newRow("fine adjustment") << Credentials::fineAdjustmentCode << "velk";
}

// The installed file found beside the program in the build tree carries the shipped values.
void TestCredentials::shippedDefaults()
{
    QFETCH(QString, name);
    QFETCH(QString, shipped);

    // Checked first, so that a missing file is reported as such and not as a wrong value.
    QVERIFY2(!InstalledDefaults::filePath().isEmpty(), "defaults file not found");
    const CredentialValue value = Credentials::value(name);
    QCOMPARE(value.secret, shipped);
    // An empty error text and fromUser being false mark an ordinary default: the store answered,
    // but had no entry.
    QVERIFY(!value.fromUser);
    QCOMPARE(value.errorString, QString());
}

void TestCredentials::userEntryOverridesDefault()
{
    QVERIFY(Credentials::setValue(Credentials::halPassword, QStringLiteral("own")).ok());
    const CredentialValue value = Credentials::value(Credentials::halPassword);
    QCOMPARE(value.secret, QStringLiteral("own"));
    QVERIFY(value.fromUser);

    QVERIFY(Credentials::remove(Credentials::halPassword).ok());
    QCOMPARE(Credentials::value(Credentials::halPassword).secret, QStringLiteral("trov"));
    // Removing an entry that is already gone counts as success, so a caller need not check for it
    // first.
    QVERIFY(Credentials::remove(Credentials::halPassword).ok());
}

void TestCredentials::unreachableStoreGivesDefaultAndSaysWhy()
{
    m_store->setFailure(QStringLiteral("no keyring service is reachable"));
    const CredentialValue value = Credentials::value(Credentials::snmpReadCommunity);
    QCOMPARE(value.secret, QStringLiteral("marzel"));
    QVERIFY(!value.fromUser);
    // The default is usable, yet the reason is passed on as well. A caller can then tell a store
    // without an entry from a store that could not be asked.
    QCOMPARE(value.errorString, QStringLiteral("no keyring service is reachable"));

    // This name has no default to fall back on, so the result is invalid. Its message has to carry
    // both the store's reason and the name that was asked for.
    const CredentialValue unknown = Credentials::value(QStringLiteral("Access/Unknown"));
    QVERIFY(!unknown.isValid());
    QVERIFY(unknown.errorString.contains(QStringLiteral("no keyring service is reachable")));
    QVERIFY(unknown.errorString.contains(QStringLiteral("Access/Unknown")));
}

void TestCredentials::failedWriteIsReported()
{
    m_store->setFailure(QStringLiteral("denied"));
    const CredentialResult written = Credentials::setValue(Credentials::halPassword, "x");
    QVERIFY(!written.ok());
    QCOMPARE(written.errorString, QStringLiteral("denied"));

    // The failure is lifted so that the read really reaches the store. NotFound then proves that
    // the refused write left nothing behind.
    m_store->setFailure(QString());
    QCOMPARE(m_store->read(Credentials::halPassword).status, CredentialResult::NotFound);
}

// What the operator typed is used for the rest of the run when the store refuses it, in memory
// only; once the store takes an entry of the same name, the store's entry counts again.
void TestCredentials::refusedValueIsKeptForTheRunOnly()
{
    m_store->setFailure(QStringLiteral("the keyring prompt was cancelled"));
    QVERIFY(!Credentials::setValue(Credentials::snmpWriteCommunity, "typed").ok());
    // Keeping the value is a separate step that the caller takes after the refusal.
    Credentials::keepForRun(Credentials::snmpWriteCommunity, QStringLiteral("typed"));
    CredentialValue value = Credentials::value(Credentials::snmpWriteCommunity);
    QCOMPARE(value.secret, QStringLiteral("typed"));
    QVERIFY(value.fromUser);
    // The store is still failing here, but the kept value answers without an error, unlike the
    // default in the same situation.
    QCOMPARE(value.errorString, QString());
    // Other entries are untouched.
    QCOMPARE(Credentials::value(Credentials::snmpReadCommunity).secret, QStringLiteral("marzel"));

    m_store->setFailure(QString());
    QCOMPARE(m_store->read(Credentials::snmpWriteCommunity).status, CredentialResult::NotFound);
    // A working store without an entry does not displace the kept value; only a successful write
    // does.
    QCOMPARE(Credentials::value(Credentials::snmpWriteCommunity).secret, QStringLiteral("typed"));
    QVERIFY(Credentials::setValue(Credentials::snmpWriteCommunity, "stored").ok());
    QCOMPARE(Credentials::value(Credentials::snmpWriteCommunity).secret, QStringLiteral("stored"));
    // After the removal the default is back and not the text typed earlier, so the kept value does
    // not return once a stored one has taken its place.
    QVERIFY(Credentials::remove(Credentials::snmpWriteCommunity).ok());
    value = Credentials::value(Credentials::snmpWriteCommunity);
    QCOMPARE(value.secret, QStringLiteral("velk"));
    QVERIFY(!value.fromUser);
}

void TestCredentials::accessCodeMatching_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("matches");

    QTest::newRow("shipped code") << Credentials::specialModeCode << "mur5kelpo" << true;
    QTest::newRow("case counts") << Credentials::expertWord << "QUON" << false;
    QTest::newRow("empty input never matches") << Credentials::fineAdjustmentCode << "" << false;
    // Here the entered text and the missing value are both empty, so a plain comparison would call
    // them equal. Refusing empty input prevents that.
    QTest::newRow("entry with no value never matches") << "Access/Unknown"
                                                       << "" << false;
    QTest::newRow("entry with no value, any text") << "Access/Unknown"
                                                   << "x" << false;
}

void TestCredentials::accessCodeMatching()
{
    QFETCH(QString, name);
    QFETCH(QString, entered);
    QFETCH(bool, matches);
    // The store is empty in this test, so the comparison is against the installed defaults.
    QCOMPARE(Credentials::matches(name, entered), matches);
}

QTEST_GUILESS_MAIN(TestCredentials)
#include "tst_credentials.moc"
