// The status bar against the simulated device: it says connected only while the device
// answers, says why when the device cannot be reached (nothing listens at the address, an
// address of the wrong form, a port or CAN interface that does not open), and that the
// device does not answer when it goes away while connected.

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
    void failureReasonsReachTheWindow_data();
    void failureReasonsReachTheWindow();
    void deviceGoneWhileConnected_data();
    void deviceGoneWhileConnected();
    void moduleSetUpAgainWhileAnswering();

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

void TestConnectionStatus::failureReasonsReachTheWindow_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");

    // "<closed>" stands for a loopback port where nothing listens.
    QTest::newRow("simulator not started, or a wrong port")
        << 7 << "HAL/ScpiIpAddress"
        << "<closed>"
        << "The device at %1 cannot be reached: Connection refused";
    QTest::newRow("address of the wrong form") << 7 << "HAL/ScpiIpAddress"
                                               << "127.0.0.1 5025"
                                               << "is not an address of the form host, host:port";
    QTest::newRow("serial port that does not open")
        << 5 << "HAL/ScpiSerialPort"
        << "/dev/ttyVarnNoSuchPort"
        << "Can not connect to device at %1: cannot open ttyVarnNoSuchPort";
    QTest::newRow("CAN adapter that does not open")
        << 3 << "CanInterface"
        << "can0"
        << "Not connected to VarnHAL: the CAN interface can0 cannot be opened: ";
    QTest::newRow("SNMP crate address with a port")
        << 0 << "IpAddress"
        << "127.0.0.1:161"
        << "the crate address must be a host name or an IPv4 address alone";
}

void TestConnectionStatus::failureReasonsReachTheWindow()
{
    QFETCH(int, type);
    QFETCH(QString, key);
    QFETCH(QString, address);
    QFETCH(QString, reason);

    if (address == QLatin1String("<closed>")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        address = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    }
    store(type, key, address);
    // The CAN interface leads to a serial adapter that is not there.
    QSettings canSettings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("VarnHAL1"));
    canSettings.setValue(
        QStringLiteral("CanInterfaces/can0/Device"), QStringLiteral("/dev/ttyVarnNoSuchAdapter"));
    canSettings.sync();

    TestPrompter prompter;
    VarnControl window;
    const QString expected = reason.contains(QLatin1String("%1")) ? reason.arg(address) : reason;
    // Never "connected", from the first moment to the reason.
    QElapsedTimer clock;
    clock.start();
    while (!statusText(window).contains(expected) && clock.elapsed() < 30000) {
        QVERIFY2(!statusText(window).contains(QLatin1String("Connected")),
            qPrintable(statusText(window)));
        QTest::qWait(20);
    }
    QVERIFY2(statusText(window).contains(expected), qPrintable(statusText(window)));
    QVERIFY2(statusText(window).startsWith(QLatin1String("<font color=\"red\">")),
        qPrintable(statusText(window)));
    QCOMPARE(window.moduleCount(), 0);
}

void TestConnectionStatus::deviceGoneWhileConnected_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("gone");
    // A closed TCP connection has a reason of its own; a serial line stays open and silent.
    QTest::newRow("SCPI on Ethernet")
        << 7 << false << QStringLiteral("scpi") << "The device at %1 cannot be reached: ";
    QTest::newRow("SCPI on a serial line")
        << 5 << true << QStringLiteral("scpi") << "The device at %1 does not answer.";
    QTest::newRow("legacy serial device")
        << 6 << true << QStringLiteral("krx") << "The device at %1 does not answer.";
}

void TestConnectionStatus::deviceGoneWhileConnected()
{
    QFETCH(int, type);
    QFETCH(bool, serial);
    QFETCH(QString, protocol);
    QFETCH(QString, gone);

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
    const QString goneText = QStringLiteral("<font color=\"red\">") + gone.arg(sim.address());
    QTRY_VERIFY2_WITH_TIMEOUT(
        statusText(window).startsWith(goneText), qPrintable(statusText(window)), 30000);
    // The module panel keeps no value of the lost device as if current.
    QTRY_COMPARE_WITH_TIMEOUT(label("moduleMeasuredTemperature"), QStringLiteral("?"), 15000);
    QCOMPARE(label("moduleSupplyP5"), QStringLiteral("?"));
    QCOMPARE(label("moduleVoltageLimit"), QStringLiteral("?"));
    QCOMPARE(label("moduleSummaryStatus"), QStringLiteral("The module does not answer."));
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
    QVERIFY(table->rowCount() > 0);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("?"));
}

// A module put back to be set up (new display units, nominal values) still answers: a
// status shown before the next poll asks it, here on a changed module list, says so.
void TestConnectionStatus::moduleSetUpAgainWhileAnswering()
{
    VarnSimProcess sim;
    QVERIFY2(sim.startTcp({QStringLiteral("--channels"), QStringLiteral("2")}),
        qPrintable(sim.errorString()));
    store(7, QStringLiteral("HAL/ScpiIpAddress"), sim.address());

    TestPrompter prompter;
    VarnControl window;
    QTRY_COMPARE_WITH_TIMEOUT(window.moduleCount(), 1, 15000);
    const QString connected = QStringLiteral("Connected to device at %1.").arg(sim.address());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window), connected, 15000);
    BaseModule *module = window.currentModule();
    QVERIFY(module);
    // Set up again once and taken up by the poll: it has asked the module since.
    module->setConnectionState(ModuleConnecting);
    QTRY_COMPARE_WITH_TIMEOUT(module->connectionState(), ModuleShown, 15000);
    QCOMPARE(statusText(window), connected);

    module->setConnectionState(ModuleConnecting);
    emit window.connectionController()->configurationChanged();
    QCOMPARE(statusText(window), connected);
    QTRY_COMPARE_WITH_TIMEOUT(module->connectionState(), ModuleShown, 15000);
    QCOMPARE(statusText(window), connected);
}

QTEST_MAIN(TestConnectionStatus)
#include "tst_connectionstatus.moc"
