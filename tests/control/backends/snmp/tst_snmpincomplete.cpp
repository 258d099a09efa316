/*
 * Checks that SnmpController turns down a crate library that lacks one function: init() fails and
 * names it, and connect() then opens no session.
 */
#include "snmpcontroller.h"

#include <QtTest>

class TestSnmpIncomplete : public QObject
{
    Q_OBJECT

private slots:
    void missingFunctionFailsInit();
};

// The program never calls setMultipleOutputResistances, yet a library without it is refused.
void TestSnmpIncomplete::missingFunctionFailsInit()
{
    SnmpController controller;
    QString message;
    QVERIFY(!controller.init(&message));
    QVERIFY2(message.startsWith("Error while resolving function 'setMultipleOutputResistances' "
                                "from shared library '"),
        qPrintable(message));
    QVERIFY(message.contains("WIENER_SNMP"));
    // The functions that were found must not be used after the failed init().
    QVERIFY(!controller.connect(QStringLiteral("127.0.0.1")));
    QVERIFY(!controller.hasSession());
    QVERIFY(controller.busStatus().contains("Not connected"));
}

QTEST_GUILESS_MAIN(TestSnmpIncomplete)
#include "tst_snmpincomplete.moc"
