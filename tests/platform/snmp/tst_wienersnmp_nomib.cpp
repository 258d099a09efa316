#include "wienersnmpapi.h"

#include <QtTest>

class TestWienerSnmpNoMib : public QObject
{
    Q_OBJECT

private slots:
    void initFailsWithoutTheMibModule();
};

// A search path set whole in MIBDIRS is the user's: without the MIB module on it the
// library does not start, and the reason names the folder where the module belongs.
void TestWienerSnmpNoMib::initFailsWithoutTheMibModule()
{
    WienerSnmpApi api;
    QString missing;
    QVERIFY2(api.load(&missing), qPrintable(missing));
    QCOMPARE(api.snmpInit(), 0);
    QCOMPARE(QString::fromLatin1(api.snmpGetLastError()),
        QStringLiteral("The MIB module WIENER-CRATE-MIB was not found in %1 nor elsewhere on the "
                       "MIB search path.")
            .arg(QDir(QStringLiteral(VARN_SNMP_MIB_DIR)).canonicalPath()));
    QVERIFY(!api.snmpOpen("127.0.0.1"));
    QVERIFY(QString::fromLatin1(api.snmpGetLastError()).contains("not initialised"));
}

QTEST_GUILESS_MAIN(TestWienerSnmpNoMib)
#include "tst_wienersnmp_nomib.moc"
