// The poll cycle of the main window against the simulated SCPI device over
// loopback TCP, through the real HAL stand-in and SCPI library: device values
// reach the table and the panels, table edits and mask panels reach the device,
// and a device that stops answering is shown and recovers.

#include "basemodule.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "testprompter.h"
#include "varn_sim_process.h"
#include "varncontrol.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {
constexpr int channelCount = 4;
constexpr int serial = 480051;
// Two ticks are 1 s; the device cache and a loaded machine need more.
constexpr int waitMs = 20000;

QString cellText(QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

QColor cellColour(QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->background().color() : QColor();
}
} // namespace

class TestPollCycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void showsTheModuleIdentity();
    void deviceValuesReachTheTable_data();
    void deviceValuesReachTheTable();
    void tripShowsInTheTableAndTheStatusPanel();
    void moduleStatusPanelFollowsTheDevice();
    void tableEditReachesTheDevice();
    void badEditsSendNothing_data();
    void badEditsSendNothing();
    void maskPanelsWriteTheDevice();
    void silentDeviceIsShownAndRecovers();
    void moduleSetUpAgainWhileSilentIsNotShownConnected();

private:
    template<typename T> T *child(const char *name)
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    QTableWidget *table() { return child<QTableWidget>("table"); }

    VarnSimProcess m_sim;
    MemoryCredentialStore m_credentials;
    std::unique_ptr<TestPrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
};

void TestPollCycle::initTestCase()
{
    Credentials::setStore(&m_credentials);
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QString::number(channelCount),
                 QStringLiteral("--serial-number"), QString::number(serial)}),
        qPrintable(m_sim.errorString()));
}

void TestPollCycle::init()
{
    Settings::settings()->clear();
    QSettings *settings = Settings::settings();
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), m_sim.address());
    settings->sync();
    m_prompter = std::make_unique<TestPrompter>();

    m_window = std::make_unique<VarnControl>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The tick that shows the module sets the table up for its channels.
    QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), channelCount, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(table()->isEnabled(), waitMs);
}

void TestPollCycle::cleanup()
{
    m_window.reset();
    m_prompter.reset();
}

void TestPollCycle::cleanupTestCase()
{
    Credentials::setStore(nullptr);
    m_sim.stop();
}

void TestPollCycle::showsTheModuleIdentity()
{
    QCOMPARE(child<QLabel>("moduleSerialNumber")->text(), QString::number(serial));
    QCOMPARE(child<QLabel>("moduleChannelNumber")->text(), QString::number(channelCount));
    const QString connected = child<QLabel>("lblConnect")->text();
    QVERIFY2(connected.startsWith(QLatin1String("Connected to "))
            && connected.contains(QStringLiteral(" sn. %1 at ").arg(serial)),
        qPrintable(connected));
    QCOMPARE(table()->horizontalHeaderItem(0)->text(), QStringLiteral("Vset (V)"));
    QCOMPARE(table()->horizontalHeaderItem(5)->text(), QStringLiteral("Iset (mA)"));
    // The nominal voltage of a unipolar channel carries a plus sign; until the device has
    // reported it, it shows as unknown, never as 0.
    const QString early = cellText(table(), 0, 4);
    QVERIFY2(early.startsWith(QLatin1Char('+')) || early == QLatin1String("?"), qPrintable(early));
    QTRY_VERIFY2_WITH_TIMEOUT(cellText(table(), 0, 4).startsWith(QLatin1Char('+')),
        qPrintable(cellText(table(), 0, 4)), waitMs);
    // The crate refresh writes the module's serial number under its address.
    auto *list = child<QListWidget>("lstModules");
    QTRY_COMPARE_WITH_TIMEOUT(
        list->item(0)->data(Qt::UserRole).toString(), QString::number(serial), waitMs);
}

void TestPollCycle::deviceValuesReachTheTable_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");

    // Volts with one decimal, milliamperes with three; only the measured
    // current cell carries its unit.
    QTest::newRow("voltage set") << 1 << QByteArray("VoltageSet") << QByteArray("500") << 0
                                 << QStringLiteral("500.0");
    QTest::newRow("voltage measured")
        << 2 << QByteArray("VoltageMeasure") << QByteArray("812.5") << 1 << QStringLiteral("812.5");
    QTest::newRow("current set") << 3 << QByteArray("CurrentSet") << QByteArray("0.002") << 5
                                 << QStringLiteral("2.000");
    QTest::newRow("current measured") << 1 << QByteArray("CurrentMeasure") << QByteArray("0.0015")
                                      << 6 << QStringLiteral("1.500 mA");
}

void TestPollCycle::deviceValuesReachTheTable()
{
    QFETCH(int, channel);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(int, column);
    QFETCH(QString, text);

    QVERIFY(m_sim.command("set " + QByteArray::number(channel) + ' ' + name + ' ' + value));
    QTRY_COMPARE_WITH_TIMEOUT(cellText(table(), channel, column), text, waitMs);
    QCOMPARE(cellColour(table(), channel, column), QColor(Qt::white));
}

void TestPollCycle::tripShowsInTheTableAndTheStatusPanel()
{
    table()->setCurrentCell(0, 0);
    QVERIFY(m_sim.command("set 0 Trip 1"));
    QTRY_COMPARE_WITH_TIMEOUT(cellText(table(), 0, 12), QStringLiteral("Current Trip"), waitMs);
    QCOMPARE(cellColour(table(), 0, 12), QColor(Qt::red));

    // The panels show the table's current row.
    const QString red = QStringLiteral("<font color=\"red\"><strong>");
    const QString gray = QStringLiteral("<font color=\"gray\">");
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("channelStatusCurrentTrip")->text(),
        red + QStringLiteral("Current Trip"), waitMs);
    // The event flags come with a read of their own, later in the cycle.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("channelEventCurrentTrip")->text(),
        red + QStringLiteral("Current Trip"), waitMs);
    QCOMPARE(child<QLabel>("channelStatusOn")->text(), gray + QStringLiteral("On"));

    // Another current row shows that channel's flags.
    table()->setCurrentCell(1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("channelStatusCurrentTrip")->text(),
        gray + QStringLiteral("Current Trip"), waitMs);

    QVERIFY(m_sim.command("set 0 Trip 0"));
    QVERIFY(m_sim.command("set 0 EventStatus 0"));
    QTRY_COMPARE_WITH_TIMEOUT(cellText(table(), 0, 12), QStringLiteral("Off"), waitMs);
}

void TestPollCycle::moduleStatusPanelFollowsTheDevice()
{
    const QString darkGreen = QStringLiteral("<font color=\"darkgreen\"><strong>");
    const QString red = QStringLiteral("<font color=\"red\"><strong>");
    // The tick that showed the module queued the module panels: the simulated
    // module is good in every respect, so the summary has no problem line.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("moduleStatusModuleGood")->text(),
        darkGreen + QStringLiteral("Module is good"), waitMs);
    QCOMPARE(child<QLabel>("moduleStatusEventActive")->text(),
        darkGreen + QStringLiteral("No Event Active"));
    QCOMPARE(child<QLabel>("moduleSummaryStatus")->text(), QString());
    QVERIFY2(child<QLabel>("moduleKillEnable")
                 ->text()
                 .startsWith(QLatin1String("<a href=\"KillEnable\">Kill is ")),
        qPrintable(child<QLabel>("moduleKillEnable")->text()));

    // A masked channel event sets the module's event-active bit; the panels
    // follow on a later sixth tick, and an event never becomes the summary.
    QVERIFY(m_sim.command("set 3 EventMask 8192"));
    QVERIFY(m_sim.command("set 3 EventStatus 8192"));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("moduleStatusEventActive")->text(),
        red + QStringLiteral("Event Active"), waitMs);
    QCOMPARE(child<QLabel>("moduleSummaryStatus")->text(), QString());

    QVERIFY(m_sim.command("set 3 EventStatus 0"));
    QVERIFY(m_sim.command("set 3 EventMask 0"));
}

void TestPollCycle::tableEditReachesTheDevice()
{
    QTableWidget *t = table();
    t->setFocus();
    t->setCurrentCell(2, 0);
    QTest::keyClick(t, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("321.5"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(2, "VoltageSet"), QByteArray("321.5"), waitMs);
    // The next ticks show the device's value again.
    QTRY_COMPARE_WITH_TIMEOUT(cellText(t, 2, 0), QStringLiteral("321.5"), waitMs);

    // The current set value is typed in the module's unit, milliamperes.
    m_window->tableCellDataChanged(2, 5, QStringLiteral(" 1.25 "));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(2, "CurrentSet"), QByteArray("0.00125"), waitMs);
}

void TestPollCycle::badEditsSendNothing_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");

    QTest::newRow("not a number") << 3 << 0 << QStringLiteral("abc");
    QTest::newRow("nan") << 3 << 0 << QStringLiteral("nan");
    QTest::newRow("infinity") << 3 << 0 << QStringLiteral("inf");
    QTest::newRow("decimal comma") << 3 << 0 << QStringLiteral("7,5");
    QTest::newRow("column that cannot be edited") << 3 << 1 << QStringLiteral("7");
    QTest::newRow("row beyond the channels") << channelCount << 0 << QStringLiteral("7");
    QTest::newRow("negative row") << -1 << 0 << QStringLiteral("7");
}

void TestPollCycle::badEditsSendNothing()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);

    QVERIFY(m_sim.command("set 3 VoltageSet 100"));
    QTRY_COMPARE_WITH_TIMEOUT(cellText(table(), 3, 0), QStringLiteral("100.0"), waitMs);
    m_window->tableCellDataChanged(row, column, text);
    // A later good edit shows that the bad one was not merely slow.
    m_window->tableCellDataChanged(2, 0, QStringLiteral("11"));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(2, "VoltageSet"), QByteArray("11"), waitMs);
    QCOMPARE(m_sim.value(3, "VoltageSet"), QByteArray("100"));
}

void TestPollCycle::maskPanelsWriteTheDevice()
{
    BaseModule *module = m_window->currentModule();
    QVERIFY(module);

    // Channel mask: the ticked boxes go to the table's current row.
    table()->setCurrentCell(1, 0);
    auto *channelBox = child<QCheckBox>("channelEventMaskCurrentTrip");
    QTRY_VERIFY_WITH_TIMEOUT(!module->channelEventMask(1).currentTrip(), waitMs);
    // The panel takes edits once it shows the channel's own mask.
    QTRY_VERIFY_WITH_TIMEOUT(channelBox->isEnabled(), waitMs);
    channelBox->setChecked(true);
    QTest::mouseClick(child<QPushButton>("setChannelEventMaskButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(module->channelEventMask(1).currentTrip(), waitMs);
    QVERIFY(!module->channelEventMask(0).currentTrip());
    QVERIFY(channelBox->isChecked());

    // Module mask: written to the current module.
    auto *moduleBox = child<QCheckBox>("moduleMaskTemperature");
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "refreshModule"));
    QTRY_VERIFY_WITH_TIMEOUT(moduleBox->isEnabled(), waitMs);
    moduleBox->setChecked(true);
    QTest::mouseClick(child<QPushButton>("setModuleEventMaskButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(module->eventMask().temperatureNotGood(), waitMs);

    // Restore for the tests that follow.
    module->setChannelEventMask(1, ChannelEventMask());
    module->setEventMask(ModuleEventMask());
    QTRY_VERIFY_WITH_TIMEOUT(!module->eventMask().temperatureNotGood(), waitMs);
}

void TestPollCycle::silentDeviceIsShownAndRecovers()
{
    auto *connect = child<QLabel>("lblConnect");
    auto *list = child<QListWidget>("lstModules");

    QVERIFY(m_sim.command("silent 1"));
    QTRY_VERIFY_WITH_TIMEOUT(
        connect->text().contains(QLatin1String("Can not connect to Module!")), 3 * waitMs);
    QVERIFY(connect->text().startsWith(QLatin1String("<font color=\"red\">")));
    QVERIFY(!table()->isEnabled());
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("Not connected"));

    QVERIFY(m_sim.command("silent 0"));
    QTRY_VERIFY_WITH_TIMEOUT(
        connect->text().startsWith(QLatin1String("Connected to ")), 3 * waitMs);
    QVERIFY(table()->isEnabled());
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QString::number(serial));
    QVERIFY(m_sim.command("set 0 VoltageMeasure 42"));
    QTRY_COMPARE_WITH_TIMEOUT(cellText(table(), 0, 1), QStringLiteral("42.0"), waitMs);
}

// A module set up again (new display units, nominal values read again) that does not answer
// is never marked lost by the crate refresh: the label above the table must not go on saying
// connected, and it does once the module answers again.
void TestPollCycle::moduleSetUpAgainWhileSilentIsNotShownConnected()
{
    auto *connect = child<QLabel>("lblConnect");
    QVERIFY(connect->text().startsWith(QLatin1String("Connected to ")));
    QVERIFY(m_sim.command("silent 1"));
    m_window->currentModule()->setConnectionState(ModuleConnecting);
    QTRY_VERIFY_WITH_TIMEOUT(!connect->text().contains(QLatin1String("Connected")), waitMs);
    QVERIFY(!table()->isEnabled());

    QVERIFY(m_sim.command("silent 0"));
    QTRY_VERIFY_WITH_TIMEOUT(
        connect->text().startsWith(QLatin1String("Connected to ")), 3 * waitMs);
    QVERIFY(table()->isEnabled());
}

QTEST_MAIN(TestPollCycle)
#include "tst_pollcycle.moc"
