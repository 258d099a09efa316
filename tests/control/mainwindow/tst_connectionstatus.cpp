// The status bar against the simulated device: it says connected only while the device
// answers, and that the device does not answer when nothing listens at the address or
// the device goes away while connected.

#include "clicklabel.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "testprompter.h"
#include "varn_sim_process.h"
#include "varncontrol.h"
#include "varnhalcontroller.h"

#include <QSettings>
#include <QTcpServer>
#include <QtTest>
#include <QtWidgets>

#include <memory>

class TestConnectionStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void nothingListening();
    void deviceGoneWhileConnected_data();
    void deviceGoneWhileConnected();

private:
    static void store(int type, const QString &key, const QString &address);
    static QString statusText(VarnControl &window)
    {
        return window.statusBar()->findChild<ClickLabel *>()->text();
    }

    MemoryCredentialStore m_credentials;
};

void TestConnectionStatus::initTestCase()
{
    Credentials::setStore(&m_credentials);
}

void TestConnectionStatus::init()
{
    // Empty polls count for the whole process; each case starts afresh.
    VarnHalController::resetEmptyPollCount();
}

void TestConnectionStatus::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

void TestConnectionStatus::store(int type, const QString &key, const QString &address)
{
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), type);
    settings->setValue(key, address);
    settings->sync();
}

void TestConnectionStatus::nothingListening()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    store(7, QStringLiteral("HAL/ScpiIpAddress"), address);

    TestPrompter prompter;
    VarnControl window;
    // Until the program gives up waiting for modules, and after: never "connected".
    const QString silent =
        QStringLiteral("<font color=\"red\">The device at %1 does not answer.").arg(address);
    QElapsedTimer clock;
    clock.start();
    while (statusText(window) != silent && clock.elapsed() < 60000) {
        QVERIFY2(!statusText(window).contains(QLatin1String("Connected")),
            qPrintable(statusText(window)));
        QTest::qWait(20);
    }
    QCOMPARE(statusText(window), silent);
    QCOMPARE(window.moduleCount(), 0);
}

void TestConnectionStatus::deviceGoneWhileConnected_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("protocol");
    QTest::newRow("SCPI on Ethernet") << 7 << false << QStringLiteral("scpi");
    QTest::newRow("SCPI on a serial line") << 5 << true << QStringLiteral("scpi");
    QTest::newRow("legacy serial device") << 6 << true << QStringLiteral("krx");
}

void TestConnectionStatus::deviceGoneWhileConnected()
{
    QFETCH(int, type);
    QFETCH(bool, serial);
    QFETCH(QString, protocol);

    VarnSimProcess sim;
    // A legacy device has one or two channels.
    const QStringList arguments {
        QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--protocol"), protocol};
    QVERIFY2(serial ? sim.startSerial(arguments) : sim.startTcp(arguments),
        qPrintable(sim.errorString()));
    const QString key = type == 7 ? QStringLiteral("HAL/ScpiIpAddress")
        : type == 5               ? QStringLiteral("HAL/ScpiSerialPort")
                                  : QStringLiteral("HAL/KrxSerialPort");
    store(type, key, sim.address());

    TestPrompter prompter;
    VarnControl window;
    QTRY_COMPARE_WITH_TIMEOUT(window.moduleCount(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(
        statusText(window), QStringLiteral("Connected to device at %1.").arg(sim.address()), 15000);

    const auto label = [&window](const char *name) {
        return window.findChild<QLabel *>(QLatin1String(name))->text();
    };
    if (protocol == QLatin1String("scpi")) {
        QTRY_VERIFY_WITH_TIMEOUT(!label("moduleMeasuredTemperature").isEmpty()
                && label("moduleMeasuredTemperature") != QLatin1String("?"),
            15000);
        QVERIFY(label("moduleSupplyP5") != QLatin1String("?"));
    }

    sim.stop();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window),
        QStringLiteral("<font color=\"red\">The device at %1 does not answer.").arg(sim.address()),
        30000);
    // The module panel keeps no value of the lost device as if current.
    QTRY_COMPARE_WITH_TIMEOUT(label("moduleMeasuredTemperature"), QStringLiteral("?"), 15000);
    QCOMPARE(label("moduleSupplyP5"), QStringLiteral("?"));
    QCOMPARE(label("moduleVoltageLimit"), QStringLiteral("?"));
    QCOMPARE(label("moduleSummaryStatus"), QStringLiteral("The module does not answer."));
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
    QVERIFY(table->rowCount() > 0);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("?"));
}

QTEST_MAIN(TestConnectionStatus)
#include "tst_connectionstatus.moc"
