#include "varnlogging.h"

#include <QtTest>

// Connect strings in log lines: never the remote HAL password, never a whole flood of text.
class TestVarnLogging : public QObject
{
    Q_OBJECT

private slots:
    void maskedConnectString_data();
    void maskedConnectString();
    void debugLinesAreOffByDefault();
};

void TestVarnLogging::maskedConnectString_data()
{
    QTest::addColumn<QString>("connect");
    QTest::addColumn<QString>("logged");
    QTest::newRow("remote HAL") << "hal://10.0.0.5:1454/can0,operator,s3cret"
                                << "hal://10.0.0.5:1454/can0,operator,***";
    QTest::newRow("password with commas") << "hal://h:1/can0,u,a,b,c"
                                          << "hal://h:1/can0,u,***";
    QTest::newRow("user and password before the host") << "varn-scpi://bob:pw@10.0.0.1:5025"
                                                       << "varn-scpi://bob:***@10.0.0.1:5025";
    QTest::newRow("SCPI over TCP") << "varn-scpi://127.0.0.1:5025"
                                   << "varn-scpi://127.0.0.1:5025";
    QTest::newRow("serial port") << "varn-krx:///dev/ttyUSB0"
                                 << "varn-krx:///dev/ttyUSB0";
    QTest::newRow("CAN line") << "can0"
                              << "can0";
    QTest::newRow("flood") << QStringLiteral("varn-scpi://") + QString(1 << 20, QLatin1Char('a'))
                           << QStringLiteral("varn-scpi://") + QString(105, QLatin1Char('a'))
            + QStringLiteral("...");
}

void TestVarnLogging::maskedConnectString()
{
    QFETCH(QString, connect);
    QFETCH(QString, logged);
    QCOMPARE(::maskedConnectString(connect), logged);
}

void TestVarnLogging::debugLinesAreOffByDefault()
{
    QVERIFY(!lcControlHal().isDebugEnabled());
    QVERIFY(!lcControlWindow().isDebugEnabled());
    QVERIFY(lcControlHal().isWarningEnabled());
}

QTEST_GUILESS_MAIN(TestVarnLogging)
#include "tst_varnlogging.moc"
