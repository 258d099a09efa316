// The poll cycle of the main window against the scriptable HAL library, for
// what a simulated device cannot show: identity texts of odd modules, the
// cadence of the crate and module refreshes, the connection states and the
// module panel texts. The refresh timer is stopped and ticks are run by hand.

#include "basemodule.h"
#include "clicklabel.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "scriptablehal.h"
#include "settings.h"
#include "testprompter.h"
#include "varncontrol.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

class TestPollCycleHal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void identityOfTheShownModule_data();
    void identityOfTheShownModule();
    void nominalVoltageSign_data();
    void nominalVoltageSign();
    void crateRefreshFollowsTheInterval_data();
    void crateRefreshFollowsTheInterval();
    void modulePanelsEverySixthTick();
    void silentModuleReadsNoRows();
    void unansweredChannelIsShownUnknown();
    void nominalValueRefreshShowsTheModuleAgain();
    void moduleLimitTexts_data();
    void moduleLimitTexts();
    void currentRampWithoutCurrentControl();
    void countersBelongToTheWindow();
    void moduleValuesNeverReadAreUnknown_data();
    void moduleValuesNeverReadAreUnknown();
    void statusBarSaysConnectedOnlyWhileTheModuleAnswers();
    void constructionLeavesTheConnectionToTheShownWindow();
    void firstValuesComeWithTheModuleList();

private:
    // Builds a window on the scripted module 0.3 and stops its timer; the
    // module is shown by the first tick run by hand.
    bool openWindow();
    void tick(int count = 1);
    template<typename T> T *child(const char *name)
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    QTableWidget *table() { return child<QTableWidget>("table"); }
    QTimer *timer() { return child<QTimer>("refreshTimer"); }
    QString statusText() { return m_window->statusBar()->findChild<ClickLabel *>()->text(); }

    ScriptableHal m_hal;
    MemoryCredentialStore m_credentials;
    std::unique_ptr<TestPrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
};

void TestPollCycleHal::initTestCase()
{
    Credentials::setStore(&m_credentials);
    QVERIFY(m_hal.open());
}

void TestPollCycleHal::init()
{
    Settings::settings()->clear();
    QSettings *settings = Settings::settings();
    settings->setValue(QStringLiteral("ConnectionType"), 3);
    settings->sync();
    m_prompter = std::make_unique<TestPrompter>();

    m_hal.reset();
    m_hal.setItem("0.ModuleList", "3");
    m_hal.setItem("0.3.Alive", "1");
    m_hal.setItem("0.3.ChannelNumber", "4");
    m_hal.setItem("0.3.DeviceClass", "24");
    m_hal.setItem("0.3.FirmwareName", "J64W6");
    m_hal.setItem("0.3.FirmwareRelease", "05.12");
    m_hal.setItem("0.3.SerialNumber", "480777");
    m_hal.setItem("0.3.VoltageLimit", "100");
    m_hal.setItem("0.3.CurrentLimit", "100");
    for (int channel = 0; channel < 4; ++channel) {
        m_hal.setItem(QStringLiteral("0.3.%1.Status").arg(channel).toLatin1(), "0");
        // A value never read shows as unknown: the rows read as the device reports them.
        m_hal.setItem(QStringLiteral("0.3.%1.VoltageMeasure").arg(channel).toLatin1(), "0");
        m_hal.setItem(QStringLiteral("0.3.%1.Control").arg(channel).toLatin1(), "0");
    }
}

void TestPollCycleHal::cleanup()
{
    m_window.reset();
    m_prompter.reset();
}

void TestPollCycleHal::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

bool TestPollCycleHal::openWindow()
{
    m_window = std::make_unique<VarnControl>();
    QElapsedTimer clock;
    clock.start();
    // One event at a time: the timer is stopped before the first tick that the module
    // list queues can run, so the test's own ticks are the only ones.
    while (m_window->moduleCount() != 1 && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (m_window->moduleCount() != 1)
        return false;
    timer()->stop();
    return true;
}

void TestPollCycleHal::tick(int count)
{
    for (int i = 0; i < count; ++i)
        m_window->refreshChannelTable();
    // The deferred refreshes run 20 ms after their tick; a timer of our own
    // due later fires after them, however late the event loop comes round.
    QObject marker;
    bool passed = false;
    QTimer::singleShot(40, &marker, [&passed] { passed = true; });
    QVERIFY(QTest::qWaitFor([&passed] { return passed; }, 30000));
}

void TestPollCycleHal::identityOfTheShownModule_data()
{
    QTest::addColumn<QByteArray>("article");
    QTest::addColumn<QByteArray>("serialNumber");
    QTest::addColumn<QByteArray>("firmwareName");
    QTest::addColumn<QString>("articleText");
    QTest::addColumn<QString>("articleTip");
    QTest::addColumn<QString>("connected");
    QTest::addColumn<QString>("deviceClassText");
    QTest::addColumn<QString>("listText");

    QTest::newRow("article of 20 characters")
        << QByteArray("ABCDEFGHIJKLMNOPQRST") << QByteArray("480777") << QByteArray("J64W6")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRST") << QString()
        << QStringLiteral("Connected to J64W6 sn. 480777 at 0.3") << QStringLiteral("24")
        << QStringLiteral("480777");
    QTest::newRow("article of 21 characters")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTU") << QByteArray("480777") << QByteArray("J64W6")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRST...") << QStringLiteral("ABCDEFGHIJKLMNOPQRSTU")
        << QStringLiteral("Connected to J64W6 sn. 480777 at 0.3") << QStringLiteral("24")
        << QStringLiteral("480777");
    // A module without device class and with a name no table knows reads -1.
    QTest::newRow("serial number 0, unknown class")
        << QByteArray("X") << QByteArray("0") << QByteArray("Q11Q1") << QStringLiteral("X")
        << QString() << QStringLiteral("Connected to Q11Q1 at 0.3") << QStringLiteral("n/a")
        << QStringLiteral("Q11Q1");
}

void TestPollCycleHal::identityOfTheShownModule()
{
    QFETCH(QByteArray, article);
    QFETCH(QByteArray, serialNumber);
    QFETCH(QByteArray, firmwareName);
    QFETCH(QString, articleText);
    QFETCH(QString, articleTip);
    QFETCH(QString, connected);
    QFETCH(QString, deviceClassText);
    QFETCH(QString, listText);

    m_hal.setItem("0.3.Article", article);
    m_hal.setItem("0.3.SerialNumber", serialNumber);
    m_hal.setItem("0.3.FirmwareName", firmwareName);
    if (firmwareName != "J64W6")
        m_hal.setItem("0.3.DeviceClass", "0");
    QVERIFY(openWindow());
    tick();

    QCOMPARE(child<QLabel>("moduleArticle")->text(), articleText);
    QCOMPARE(child<QLabel>("moduleArticle")->toolTip(), articleTip);
    QCOMPARE(child<QLabel>("lblConnect")->text(), connected);
    QCOMPARE(child<QLabel>("moduleDeviceClass")->text(), deviceClassText);
    QCOMPARE(child<QLabel>("moduleFirmwareRelease")->text(), QStringLiteral("05.12"));
    QVERIFY(table()->isEnabled());
    QCOMPARE(table()->rowCount(), 4);

    // The crate refresh names a module without serial number by its firmware.
    m_window->currentModule()->setConnectionState(ModuleNotConnected);
    tick(2);
    QCOMPARE(child<QListWidget>("lstModules")->item(0)->data(Qt::UserRole).toString(), listText);
}

void TestPollCycleHal::nominalVoltageSign_data()
{
    QTest::addColumn<QByteArray>("article");
    QTest::addColumn<double>("nominal");
    QTest::addColumn<QString>("sign");

    // An article of 18 characters marks a bipolar module.
    QTest::newRow("bipolar, zero")
        << QByteArray("ABCDEFGHIJKL000XYZ") << 0.0 << QString(QChar(0x00B1));
    QTest::newRow("unipolar, zero") << QByteArray() << 0.0 << QString();
    QTest::newRow("unipolar, positive") << QByteArray() << 3000.0 << QStringLiteral("+");
    QTest::newRow("unipolar, negative") << QByteArray() << -500.0 << QString();
}

void TestPollCycleHal::nominalVoltageSign()
{
    QFETCH(QByteArray, article);
    QFETCH(double, nominal);
    QFETCH(QString, sign);

    m_hal.setItem("0.3.Article", article);
    m_hal.setItem("0.3.1.VoltageNominal", QByteArray::number(nominal));
    QVERIFY(openWindow());
    tick();
    // Volts with one decimal in the user's locale; a negative value keeps its
    // own minus sign only.
    QCOMPARE(table()->item(1, 4)->text(), sign + QLocale().toString(nominal, 'f', 1));
}

void TestPollCycleHal::crateRefreshFollowsTheInterval_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("500 ms: every second tick") << 500 << 5;
    QTest::newRow("200 ms: every fifth tick") << 200 << 2;
    QTest::newRow("1000 ms: every tick") << 1000 << 10;
    QTest::newRow("2000 ms: every tick") << 2000 << 10;
}

void TestPollCycleHal::crateRefreshFollowsTheInterval()
{
    QFETCH(int, interval);
    QFETCH(int, refreshes);

    QVERIFY(openWindow());
    // One tick at 1000 ms leaves the counter at 0.
    timer()->setInterval(1000);
    tick();
    timer()->setInterval(interval);
    // Each crate refresh asks every module whether it answers.
    m_hal.clearLog();
    tick(10);
    QCOMPARE(m_hal.log(QStringLiteral("get 0.3.Alive")).size(), refreshes);
}

void TestPollCycleHal::modulePanelsEverySixthTick()
{
    QVERIFY(openWindow());
    int refreshes = 0;
    connect(m_window.get(), &VarnControl::updateModuleRestartTime, this,
        [&refreshes](int serialNumber, uint) {
            QCOMPARE(serialNumber, 480777);
            ++refreshes;
        });
    // The tick that shows the module queues the panels.
    tick();
    QCOMPARE(refreshes, 1);
    refreshes = 0;
    tick(12);
    QCOMPARE(refreshes, 2);
}

// A channel the library cannot answer (error record "004") reads as zeros; the table must
// not show it as 0 V and Off.
void TestPollCycleHal::unansweredChannelIsShownUnknown()
{
    m_hal.setItem("0.3.1.VoltageMeasure", "12.5");
    m_hal.setItem("0.3.2.Status", "", "004");
    QVERIFY(openWindow());
    tick();
    const QTableWidgetItem *voltage = table()->item(2, 1);
    QVERIFY(voltage);
    QCOMPARE(voltage->text(), QStringLiteral("?"));
    QCOMPARE(voltage->background().color(), QColor(Qt::lightGray));
    QCOMPARE(table()->item(2, 12)->text(), QStringLiteral("unknown"));
    QVERIFY(table()->item(1, 1)->text() != QStringLiteral("?"));
    QCOMPARE(table()->item(1, 1)->background().color(), QColor(Qt::white));

    // Once the channel answers, its values are shown again.
    m_hal.setItem("0.3.2.Status", "0");
    tick();
    QVERIFY(table()->item(2, 1)->text() != QStringLiteral("?"));
    QCOMPARE(table()->item(2, 1)->background().color(), QColor(Qt::white));
    QVERIFY(table()->item(2, 12)->text() != QStringLiteral("unknown"));
}

void TestPollCycleHal::silentModuleReadsNoRows()
{
    QVERIFY(openWindow());
    tick();
    int rowSignals = 0;
    connect(m_window.get(),
        QOverload<int, int, float>::of(&VarnControl::updateChannelVoltageMeasure), this,
        [&rowSignals](int, int, float) { ++rowSignals; });

    m_hal.setItem("0.3.Alive", "0");
    timer()->setInterval(1000);
    tick();
    // The crate refresh found the module silent; this tick reads no row.
    QCOMPARE(rowSignals, 0);
    QCOMPARE(child<QLabel>("lblConnect")->text(),
        QStringLiteral("<font color=\"red\">Can not connect to Module!"));
    QVERIFY(!table()->isEnabled());
    QCOMPARE(child<QListWidget>("lstModules")->item(0)->data(Qt::UserRole).toString(),
        QStringLiteral("Not connected"));
    // A module refresh that falls due meanwhile waits for the module.
    int panelRefreshes = 0;
    connect(m_window.get(), &VarnControl::updateModuleRestartTime, this,
        [&panelRefreshes](int, uint) { ++panelRefreshes; });
    tick(6);
    QCOMPARE(panelRefreshes, 0);

    m_hal.setItem("0.3.Alive", "1");
    tick();
    QVERIFY(table()->isEnabled());
    QCOMPARE(rowSignals, 4);
    QVERIFY(panelRefreshes >= 1);
    QCOMPARE(child<QLabel>("lblConnect")->text(),
        QStringLiteral("Connected to J64W6 sn. 480777 at 0.3"));
}

void TestPollCycleHal::nominalValueRefreshShowsTheModuleAgain()
{
    // STOP (bit 2 of the control word) is cleared, the other bits stay.
    m_hal.setItem("0.3.Control", "68");
    QVERIFY(openWindow());
    timer()->setInterval(2000);
    tick();
    m_hal.clearLog();
    m_window->refreshChannelNominalValues();
    QCOMPARE(m_hal.log(QStringLiteral("set 0.3.Control")),
        QStringList {QStringLiteral("set 0.3.Control=64")});
    QCOMPARE(m_window->currentModule()->connectionState(), ModuleConnecting);

    // The crate refresh of the next tick finds it answering, and the tick
    // shows it again: the nominal values are read once more.
    m_hal.clearLog();
    tick();
    QCOMPARE(m_window->currentModule()->connectionState(), ModuleShown);
    QVERIFY(!m_hal.log(QStringLiteral("get 0.3.3.VoltageNominal")).isEmpty());
    QVERIFY(table()->isEnabled());
}

void TestPollCycleHal::moduleLimitTexts_data()
{
    QTest::addColumn<QByteArray>("limit");
    QTest::addColumn<QString>("text");
    QTest::newRow("99.6 rounds up, still orange")
        << QByteArray("99.6") << QStringLiteral("<font color=\"orange\"><strong>100");
    QTest::newRow("100 is black") << QByteArray("100")
                                  << QStringLiteral("<font color=\"black\">100");
    QTest::newRow("0 is orange") << QByteArray("0")
                                 << QStringLiteral("<font color=\"orange\"><strong>0");
}

void TestPollCycleHal::moduleLimitTexts()
{
    QFETCH(QByteArray, limit);
    QFETCH(QString, text);
    m_hal.setItem("0.3.VoltageLimit", limit);
    m_hal.setItem("0.3.CurrentLimit", limit);
    QVERIFY(openWindow());
    tick();
    QCOMPARE(child<QLabel>("moduleVoltageLimit")->text(), text);
    QCOMPARE(child<QLabel>("moduleCurrentLimit")->text(), text);

    // With another tab shown the summary labels keep their texts.
    child<QTabWidget>("tabWidget")->setCurrentIndex(1);
    m_hal.setItem("0.3.VoltageLimit", "50");
    tick(6);
    QCOMPARE(child<QLabel>("moduleVoltageLimit")->text(), text);
}

void TestPollCycleHal::currentRampWithoutCurrentControl()
{
    m_hal.setItem("0.3.VoltageRampSpeed", "12.5");
    m_hal.setItem("0.3.CurrentRampSpeed", "7");
    QVERIFY(openWindow());
    tick();
    QCOMPARE(child<QLabel>("moduleVoltageRampSpeed")->text(), QStringLiteral("12.5"));
    QCOMPARE(child<QLineEdit>("voltageRampSpeed")->text(), QStringLiteral("12.5"));
    const bool control = m_window->currentModule()->currentControl();
    QCOMPARE(child<QLabel>("moduleCurrentRampSpeed")->text(),
        control ? QStringLiteral("7") : QStringLiteral("n/a"));
    QCOMPARE(child<QLineEdit>("currentRampSpeed")->isEnabled(), control);
}

void TestPollCycleHal::countersBelongToTheWindow()
{
    // Six ticks in one window leave a second window's count untouched: its
    // first tick after showing the module queues the panels only once.
    QVERIFY(openWindow());
    tick(4);
    m_window.reset();
    QVERIFY(openWindow());
    int refreshes = 0;
    connect(m_window.get(), &VarnControl::updateModuleRestartTime, this,
        [&refreshes](int, uint) { ++refreshes; });
    tick(5);
    QCOMPARE(refreshes, 1);
    tick();
    QCOMPARE(refreshes, 2);
}

void TestPollCycleHal::moduleValuesNeverReadAreUnknown_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("quality");
    // The library's error record for an item it cannot answer.
    QTest::newRow("error record") << QByteArray() << QByteArray("004");
    QTest::newRow("not yet read") << QByteArray("0") << QByteArray("001");
    QTest::newRow("from before the device fell silent") << QByteArray("12") << QByteArray("003");
}

void TestPollCycleHal::moduleValuesNeverReadAreUnknown()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, quality);
    for (const char *item : {"0.3.VoltageLimit", "0.3.CurrentLimit", "0.3.VoltageRampSpeed",
             "0.3.Temperature", "0.3.Supplies[2]", "0.3.Status"})
        m_hal.setItem(item, value, quality);
    QVERIFY(openWindow());
    tick();
    for (const char *name : {"moduleVoltageLimit", "moduleCurrentLimit", "moduleVoltageRampSpeed",
             "moduleMeasuredTemperature", "moduleSupplyP5"})
        QVERIFY2(child<QLabel>(name)->text() == QLatin1String("?"), name);
    QCOMPARE(child<QLineEdit>("voltageRampSpeed")->text(), QString());
    QCOMPARE(child<QLabel>("moduleSummaryStatus")->text(),
        QStringLiteral("The device has not reported the module status."));
    // The Module Status tab names no fault the module never reported.
    QVERIFY(child<QLabel>("moduleStatusModuleGood")
                ->text()
                .contains(QLatin1String("Status is unknown")));
    QCOMPARE(child<QLabel>("moduleStatusTemperature")->text(), QString());

    // Once the device reports them, the numbers are shown.
    for (const char *item : {"0.3.VoltageLimit", "0.3.CurrentLimit", "0.3.VoltageRampSpeed",
             "0.3.Temperature", "0.3.Supplies[2]"})
        m_hal.setItem(item, "100");
    tick(6);
    QCOMPARE(
        child<QLabel>("moduleVoltageLimit")->text(), QStringLiteral("<font color=\"black\">100"));
    QCOMPARE(
        child<QLabel>("moduleCurrentLimit")->text(), QStringLiteral("<font color=\"black\">100"));
    QCOMPARE(child<QLabel>("moduleVoltageRampSpeed")->text(), QStringLiteral("100"));
    QCOMPARE(child<QLineEdit>("voltageRampSpeed")->text(), QStringLiteral("100"));
    QCOMPARE(child<QLabel>("moduleMeasuredTemperature")->text(), QStringLiteral("100.0"));
    QCOMPARE(child<QLabel>("moduleSupplyP5")->text(), QStringLiteral("100.0"));
}

void TestPollCycleHal::statusBarSaysConnectedOnlyWhileTheModuleAnswers()
{
    m_hal.setItem("0.Status", "00");
    QVERIFY(openWindow());
    timer()->setInterval(1000);
    tick();
    QCOMPARE(
        statusText(), QStringLiteral("Connected to VarnHAL. Bus status: <font color=\"blue\">Ok"));

    m_hal.setItem("0.3.Alive", "0");
    tick();
    QCOMPARE(
        statusText(), QStringLiteral("<font color=\"red\">The device at can0 does not answer."));

    m_hal.setItem("0.3.Alive", "1");
    tick();
    QCOMPARE(
        statusText(), QStringLiteral("Connected to VarnHAL. Bus status: <font color=\"blue\">Ok"));
}

void TestPollCycleHal::constructionLeavesTheConnectionToTheShownWindow()
{
    // Loading the library, a bus's first wait or a TLS handshake come after the window
    // has been painted: the constructor calls nothing of the HAL.
    m_hal.clearLog();
    VarnControl::setConnectAfterShow(true);
    m_window = std::make_unique<VarnControl>();
    VarnControl::setConnectAfterShow(false);
    QVERIFY2(m_hal.log().isEmpty(), qPrintable(m_hal.log().join(QLatin1Char('\n'))));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->moduleCount(), 1, 10000);
    QVERIFY(!m_hal.log(QStringLiteral("connect ")).isEmpty());
}

void TestPollCycleHal::firstValuesComeWithTheModuleList()
{
    m_hal.setItem("0.3.0.VoltageMeasure", "12.5");
    m_window = std::make_unique<VarnControl>();
    // A poll interval no wait of this test reaches: the first values come without it.
    timer()->setInterval(600000);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->moduleCount(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), 4, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(table()->item(0, 1) != nullptr, 10000);
    QCOMPARE(table()->item(0, 1)->text(), m_window->currentModule()->formatVoltage(12.5f));
}

QTEST_MAIN(TestPollCycleHal)
#include "tst_pollcycle_hal.moc"
