// The crate library reads its communities from the user's keyring: entries that
// differ from the shipped defaults open the simulated crate, the defaults do not.

#include "credentials.h"
#include "snmpsimprocess.h"
#include "wienersnmpapi.h"

#include <QtTest>

class TestWienerSnmpKeyring : public QObject
{
    Q_OBJECT

private slots:
    void communitiesComeFromTheKeyring();
};

void TestWienerSnmpKeyring::communitiesComeFromTheKeyring()
{
    const QString read = QStringLiteral("keyring-read-%1").arg(QCoreApplication::applicationPid());
    const QString write = QStringLiteral("keyring-write");
    QVERIFY2(Credentials::setValue(QLatin1String(Credentials::snmpReadCommunity), read).ok(),
        "the keyring refused the read community");
    QVERIFY(Credentials::setValue(QLatin1String(Credentials::snmpWriteCommunity), write).ok());

    SnmpSimProcess sim;
    QVERIFY2(sim.start(read, write), qPrintable(sim.errorString()));
    SnmpSimProcess::writeLibrarySettings(sim.port(), 500);

    WienerSnmpApi api;
    QString missing;
    QVERIFY2(api.load(&missing), qPrintable(missing));
    QCOMPARE(api.snmpInit(), 1);
    HSNMP session = api.snmpOpen("127.0.0.1");
    QVERIFY2(session, api.snmpGetLastError());
    QCOMPARE(QString::fromLatin1(api.getPsSerialNumber(session)), QStringLiteral("4388090"));
    QCOMPARE(api.setChannelSwitch(session, 0, 1), 1);
    QCOMPARE(sim.value("outputSwitch", 1), QByteArray("1"));
    api.snmpClose(session);

    QVERIFY(Credentials::remove(QLatin1String(Credentials::snmpReadCommunity)).ok());
    QVERIFY(Credentials::remove(QLatin1String(Credentials::snmpWriteCommunity)).ok());
}

QTEST_GUILESS_MAIN(TestWienerSnmpKeyring)
#include "tst_wienersnmp_keyring.moc"
