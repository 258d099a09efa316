// VarnControl with connection type 0 against the simulated crate: the modules
// by slot, their values, commands that reach the crate, the crate's main switch
// and fan, and a crate that falls silent and comes back.

#include "channeltable.h"
#include "clicklabel.h"
#include "commandprompter.h"
#include "credentials.h"
#include "installeddefaults.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "snmpsimprocess.h"
#include "varncontrol.h"

#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {
// The time after which the library gives up on a request, and the pause it then makes before
// asking a silent crate again. The last test derives its waiting time and its limit from them.
constexpr int libraryTimeoutMs = 600;
constexpr int retryAfterSilenceMs = 1500;
} // namespace

// One window and one simulated crate serve all the tests, which build on each other: the last one
// expects channel 2 to be still on from commandsReachTheCrate(). Most effects are waited for,
// because the window takes its values from a refresh timer.
class TestSnmpWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void typeZeroShowsTheCrate();
    void commandsReachTheCrate();
    void mainSwitchFromTheCrate();
    void silentCrateShowsNotConnectedAndRecovers();

private:
    template<typename T> T *child(const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    // The status label is recognised by its text, so a status without the word SNMP gives an empty
    // string here.
    QString statusText() const
    {
        for (ClickLabel *label : window->findChildren<ClickLabel *>()) {
            if (label->text().contains("SNMP"))
                return label->text();
        }
        return QString();
    }
    ChannelTable *table() { return child<ChannelTable>("table"); }
    // An empty string stands for a cell that does not exist yet, so the waiting checks can run
    // before the table is filled.
    QString cell(int row, int column)
    {
        const QTableWidgetItem *item = table()->item(row, column);
        return item ? item->text() : QString();
    }

    MemoryCredentialStore store;
    SnmpSimProcess sim;
    // Declared last and so destroyed first, while the simulator and the store it works with still
    // exist.
    std::unique_ptr<VarnControl> window;
};

void TestSnmpWindow::initTestCase()
{
    Credentials::setStore(&store);
    // The crate library reads its communities itself; here the shipped ones.
    QVERIFY2(sim.start(InstalledDefaults::value(QStringLiteral("SNMP/ReadCommunity")),
                 InstalledDefaults::value(QStringLiteral("SNMP/WriteCommunity"))),
        qPrintable(sim.errorString()));
    SnmpSimProcess::writeLibrarySettings(sim.port(), libraryTimeoutMs, 0, retryAfterSilenceMs);
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 0);
    settings->setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
    settings->sync();
    // The window comes last: it connects by the stored type and address, and the library settings
    // must be written before that.
    window = std::make_unique<VarnControl>();
}

void TestSnmpWindow::cleanupTestCase()
{
    window.reset();
    Credentials::setStore(nullptr);
}

void TestSnmpWindow::typeZeroShowsTheCrate()
{
    QCOMPARE(window->moduleCount(), 3);
    auto *list = child<QListWidget>("lstModules");
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Slot 0"));
    // The list holds modules and not slots, so its third entry is slot 4.
    QCOMPARE(list->item(2)->text(), QStringLiteral("Slot 4"));
    QCOMPARE(child<QLabel>("connectedModules")->text(), QStringLiteral("3 Modules found."));
    auto *timer = child<QTimer>("refreshTimer");
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(statusText().startsWith("Connected to SNMP at 127.0.0.1."));
    QVERIFY(statusText().contains("OK"));

    QProgressBar *fan = nullptr;
    for (QProgressBar *bar : window->findChildren<QProgressBar *>()) {
        if (bar->format() == QLatin1String("Fan Speed"))
            fan = bar;
    }
    QVERIFY(fan);
    QVERIFY(!fan->isHidden());
    QCOMPARE(fan->value(), 1200);
    QCOMPARE(fan->maximum(), 3200);

    // The table is filled by the refresh after the window was built, hence the waiting.
    QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), 16, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(cell(0, ChannelTable::VoltageNominalColumn).contains("3"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!cell(0, ChannelTable::StatusColumn).isEmpty(), 10000);
}

void TestSnmpWindow::commandsReachTheCrate()
{
    CommandPrompter prompter;
    table()->setCurrentCell(2, 0);
    table()->selectRow(2);
    // The answer is laid ready before the action, which asks for the voltage while it runs.
    prompter.answer(500.0);
    window->on_actionSetChannelVoltage_triggered();
    // Row 2 is channel 2, which has agent index 3. The value is checked without waiting, so the
    // command must have reached the crate when the action returns.
    QCOMPARE(sim.value("outputVoltage", 3), QByteArray("500"));
    QTRY_VERIFY_WITH_TIMEOUT(cell(2, ChannelTable::VoltageSetColumn).contains("500"), 10000);

    // Taken before the channel is switched on, as the measured voltage starts to change right
    // after.
    const QString before = cell(2, ChannelTable::VoltageMeasureColumn);
    window->on_actionSetChannelOn_triggered();
    QCOMPARE(sim.value("outputSwitch", 3), QByteArray("1"));
    // The crate ramps the channel up; the table follows.
    QTRY_VERIFY_WITH_TIMEOUT(cell(2, ChannelTable::VoltageMeasureColumn) != before, 10000);
    QVERIFY(!statusText().contains("did not reach"));
}

// With the main switch off the crate still answers, so the window must go on saying that it is
// connected.
void TestSnmpWindow::mainSwitchFromTheCrate()
{
    QVERIFY(sim.command("set sysMainSwitch 0 0"));
    QTRY_VERIFY_WITH_TIMEOUT(statusText().contains("MPOD is powered off!"), 10000);
    QVERIFY(statusText().startsWith("Connected to SNMP"));
    QVERIFY(sim.command("set sysMainSwitch 0 1"));
    QTRY_VERIFY_WITH_TIMEOUT(statusText().contains("Bus status"), 10000);
}

void TestSnmpWindow::silentCrateShowsNotConnectedAndRecovers()
{
    // The longest stretch in which the window handled no event.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer watch;
    // The timer is due every 10 ms, so a longer distance between two calls means that something
    // held up the event loop. The lambda uses the locals by reference; the timer is declared after
    // them and goes first.
    connect(&watch, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    watch.start(10);

    QVERIFY(sim.command("silent 1"));
    QTRY_VERIFY_WITH_TIMEOUT(statusText().contains("Not connected to SNMP at 127.0.0.1."), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!table()->isEnabled(), 15000);

    // An operator's command while the crate is silent is not lost in silence.
    table()->selectRow(2);
    window->on_actionSetChannelOff_triggered();
    QTRY_VERIFY_WITH_TIMEOUT(statusText().contains("A command did not reach the crate"), 15000);
    // Waits 3000 ms, two full pauses, so that the repeated attempts to reach the silent crate fall
    // into the measured time as well.
    QTest::qWait(2 * retryAfterSilenceMs);
    // The limit is 600 + 1400 = 2000 ms. One timeout fits with room to spare, but four in a row,
    // 2400 ms, would not: a refresh must not wait for the silent crate once per quantity.
    QVERIFY2(longestGap < libraryTimeoutMs + 1400, qPrintable(QString::number(longestGap)));

    QVERIFY(sim.command("silent 0"));
    QTRY_VERIFY_WITH_TIMEOUT(statusText().startsWith("Connected to SNMP at 127.0.0.1."), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(table()->isEnabled(), 15000);
    // The command did not arrive, and the window still says so.
    QCOMPARE(sim.value("outputSwitch", 3), QByteArray("1"));
    // The failed command is named even after the connection is back, so the operator learns that
    // the channel was not switched off.
    QVERIFY(statusText().contains("setChannelSwitch"));
    watch.stop();
}

QTEST_MAIN(TestSnmpWindow)
#include "tst_snmpwindow.moc"
