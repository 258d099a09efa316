#include "wienersnmpapi.h"

#include <QtTest>

class TestWienerSnmpNoMib : public QObject
{
    Q_OBJECT

private slots:
    void initFailsWithoutTheMibModule();
};

// The caller explains an empty reason as a missing or outdated MIB file.
void TestWienerSnmpNoMib::initFailsWithoutTheMibModule()
{
    WienerSnmpApi api;
    QString missing;
    QVERIFY2(api.load(&missing), qPrintable(missing));
    QCOMPARE(api.snmpInit(), 0);
    QCOMPARE(QString::fromLatin1(api.snmpGetLastError()), QString());
    QVERIFY(!api.snmpOpen("127.0.0.1"));
    QVERIFY(QString::fromLatin1(api.snmpGetLastError()).contains("not initialised"));
}

QTEST_GUILESS_MAIN(TestWienerSnmpNoMib)
#include "tst_wienersnmp_nomib.moc"
