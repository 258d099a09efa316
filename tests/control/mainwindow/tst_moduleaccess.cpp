// The main window against the simulated SCPI device over loopback TCP: module
// access for a stored connection type 7, the module list, action enabling and
// hiding per connection type, the close behaviour and the access codes.

#include "basecontroller.h"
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

#include <algorithm>
#include <memory>

// Runs the real main window against one simulated device shared by the whole test case and checks
// what the operator would see: modules listed, menus greyed, actions hidden, and the window
// closing or ramping down. Before each test, and each data row, the settings are emptied and
// pointed at the simulator; tests without a device then store a port that does not open. The order
// matters, because a window takes its connection from the settings as it is built. Dialogs are
// answered by a scripted prompter, so an answer has to be in place before the call that opens one.
class TestModuleAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void listsTheSimulatedModule();
    void sameTypeAgainReconnectsWithTheStoredAddress();
    void failedConnectionGreysTheMenus();
    void hiddenActionsPerType_data();
    void hiddenActionsPerType();
    void enableActionsFollowsTheModuleCount();
    void closeBehaviour_data();
    void closeBehaviour();
    void accessCodes_data();
    void accessCodes();
    void fineAdjustmentLinkActsOnlyWhenUnlocked();

private:
    std::unique_ptr<VarnControl> connectedWindow();
    static void storeConnection(int type, const QString &address);

    VarnSimProcess m_sim;
    // Credentials holds a plain pointer to this store between initTestCase() and
    // cleanupTestCase(), so it has to be a member and not a local of either.
    MemoryCredentialStore m_credentials;
    // Made anew for each test and data row, so the prompts recorded in asked come from that row
    // alone.
    std::unique_ptr<TestPrompter> m_prompter;
};

// The store is set before a window exists. The 4 channels given here are the 4 table rows later
// tests wait for, and the serial number differs from that of the second device, which lets a
// reconnect be told apart.
void TestModuleAccess::initTestCase()
{
    Credentials::setStore(&m_credentials);
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QStringLiteral("4"),
                 QStringLiteral("--serial-number"), QStringLiteral("480042")}),
        qPrintable(m_sim.errorString()));
}

// Clearing comes first: a CloseBehavior left by an earlier data row would otherwise decide the
// next one, and the row for an absent key needs it absent.
void TestModuleAccess::init()
{
    Settings::settings()->clear();
    m_prompter = std::make_unique<TestPrompter>();
    storeConnection(7, m_sim.address());
}

void TestModuleAccess::cleanup()
{
    // The windows are locals of the test functions and are gone by now, so none outlives the
    // prompter that answers for it.
    m_prompter.reset();
}

void TestModuleAccess::cleanupTestCase()
{
    Credentials::setStore(nullptr);
    m_sim.stop();
}

// Writes the address under both the Ethernet and the serial key, so the type alone decides which
// is used: 7 with host and port, 5 with a device path. Other keys stay as they are.
void TestModuleAccess::storeConnection(int type, const QString &address)
{
    QSettings *settings = Settings::settings();
    settings->setValue(QStringLiteral("ConnectionType"), type);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), address);
    settings->setValue(QStringLiteral("HAL/ScpiSerialPort"), address);
    settings->sync();
}

// A window that has listed the simulated module, or null after 30 s.
std::unique_ptr<VarnControl> TestModuleAccess::connectedWindow()
{
    // QVERIFY returns without a value and so cannot be used in this function; failure is reported
    // as null, and each caller checks for it.
    auto window = std::make_unique<VarnControl>();
    auto *label = window->findChild<QLabel *>(QStringLiteral("connectedModules"));
    QElapsedTimer clock;
    clock.start();
    // qWait runs the event loop, without which the window could not connect or poll. If the label
    // is missing the loop is skipped and null is returned at once.
    while (label && label->text() != QLatin1String("1 Modules found.") && clock.elapsed() < 30000)
        QTest::qWait(20);
    if (!label || label->text() != QLatin1String("1 Modules found."))
        return nullptr;
    return window;
}

void TestModuleAccess::listsTheSimulatedModule()
{
    const std::unique_ptr<VarnControl> window = connectedWindow();
    QVERIFY(window);
    auto *list = window->findChild<QListWidget *>(QStringLiteral("lstModules"));
    QCOMPARE(list->count(), 1);
    QVERIFY2(
        list->item(0)->text().startsWith(QLatin1String("6.")), qPrintable(list->item(0)->text()));
    // The first module is selected without a click, which is what makes currentModule() usable
    // below.
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(window->moduleCount(), 1);
    QVERIFY(window->currentModule());
    QVERIFY(window->connectionController());
    QCOMPARE(window->connectionController()->type(), 7);
    QVERIFY(window->findChild<QAction *>(QStringLiteral("actionSetAllChannelsOn"))->isEnabled());
    QVERIFY(window->findChild<QMenu *>(QStringLiteral("menuChannel"))->isEnabled());

    // The poll fills a row per channel of the device.
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("table"));
    // Rows arrive with a later poll than the module list does, so they are waited for.
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 4, 15000);
    // A row can exist before its cell has an item, and item() is null until then; the pointer is
    // tested before its text.
    QTRY_VERIFY_WITH_TIMEOUT(table->item(0, 0) && !table->item(0, 0)->text().isEmpty(), 15000);
}

void TestModuleAccess::sameTypeAgainReconnectsWithTheStoredAddress()
{
    std::unique_ptr<VarnControl> window = connectedWindow();
    QVERIFY(window);
    BaseController *before = window->connectionController();

    // The same device again: the controller is reused and its fresh session
    // lists the module once more.
    window->initModuleAccess();
    // Compared directly after the call: the controller has to be the same object already, even
    // though its module is listed only later.
    QCOMPARE(window->connectionController(), before);
    QTRY_COMPARE_WITH_TIMEOUT(window->moduleCount(), 1, 15000);
    // One entry, not two: the list of the earlier session has been replaced, not added to.
    QCOMPARE(window->findChild<QListWidget *>(QStringLiteral("lstModules"))->count(), 1);
    QVERIFY(window->currentModule());

    // Another device of the same connection type: the reused controller
    // reaches the address stored now, not the one it had.
    VarnSimProcess other;
    QVERIFY2(other.startTcp({QStringLiteral("--channels"), QStringLiteral("2"),
                 QStringLiteral("--serial-number"), QStringLiteral("480043")}),
        qPrintable(other.errorString()));
    // Stored before initModuleAccess(), which is expected to read the address again.
    storeConnection(7, other.address());
    window->initModuleAccess();
    QCOMPARE(window->connectionController(), before);
    // Both devices give a module count of 1, so only the serial number shows that the switch took
    // place. The current module may be null in between, hence the first half of the condition.
    QTRY_VERIFY_WITH_TIMEOUT(
        window->currentModule() && window->currentModule()->serialNumber() == 480043, 15000);
    QVERIFY(window->connectionController()->isConnected());
    // The window goes before its device is stopped, so it never sees the connection lost.
    window.reset();
    other.stop();
}

void TestModuleAccess::failedConnectionGreysTheMenus()
{
    storeConnection(5, QStringLiteral("/dev/ttyVarnNoSuchPort"));
    VarnControl window;
    // There is no wait before these checks: the failed connection has to have greyed the menus by
    // the time the constructor returns.
    QVERIFY(!window.findChild<QMenu *>(QStringLiteral("menuChannel"))->isEnabled());
    QVERIFY(!window.findChild<QMenu *>(QStringLiteral("menuModule"))->isEnabled());
    QVERIFY(!window.findChild<QMenu *>(QStringLiteral("menuSystem"))->isEnabled());
    QVERIFY(!window.findChild<QAction *>(QStringLiteral("actionSetAllChannelsOff"))->isEnabled());
    // These stay usable without a device.
    QVERIFY(window.findChild<QMenu *>(QStringLiteral("menuFile"))->isEnabled());
    QVERIFY(window.findChild<QAction *>(QStringLiteral("actionController"))->isEnabled());
    QCOMPARE(window.moduleCount(), 0);
    QVERIFY(!window.currentModule());
    // Gives timers and queued events a chance to run; none of them may bring up a module
    // afterwards.
    QTest::qWait(200);
    QCOMPARE(window.moduleCount(), 0);
}

namespace {
// Expected hidden for types 0, 1, 3 and 4, but not for 2, 5, 6 or 7. The lists joined in a row
// must not share a name, since each action is found once: type 0 expects 8 + 8 = 16 names, type 1
// expects 8 + 2 = 10.
const QStringList everyType = {"actionProgramNewBaseAddress", "actionSystemReset",
    "actionInterlockOut", "actionLoadProfile", "actionSaveProfile", "actionFactorySettings",
    "actionSpecialMode", "actionSetChannelNominalValues"};
const QStringList snmpOnly = {"actionVariableGroups", "actionAdcSampleRate", "actionDigitalFilter",
    "actionSetLiveInsertion", "actionSetFineAdjustmentOn", "actionSetFineAdjustmentOff",
    "actionSetKillEnable", "actionSetKillDisable"};
const QStringList otherTypes = {"actionSetCrateAddress", "actionBounds"};
} // namespace

void TestModuleAccess::hiddenActionsPerType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("hidden");
    QTest::newRow("0 SNMP") << 0 << everyType + snmpOnly;
    QTest::newRow("1 OPC") << 1 << everyType + otherTypes;
    QTest::newRow("2 VME") << 2
                           << QStringList {"actionCrates", "actionSetCrateAddress",
                                  "actionSetLiveInsertion"};
    QTest::newRow("3 local HAL") << 3 << everyType + otherTypes;
    QTest::newRow("4 remote HAL") << 4 << everyType + otherTypes;
    QTest::newRow("5 SCPI serial") << 5 << QStringList();
    QTest::newRow("6 legacy serial") << 6 << QStringList();
    QTest::newRow("7 SCPI Ethernet") << 7 << QStringList();
}

void TestModuleAccess::hiddenActionsPerType()
{
    QFETCH(int, type);
    QFETCH(QStringList, hidden);
    // The window starts as type 5, which hides nothing, so whatever is hidden afterwards comes
    // from the type of the row.
    storeConnection(5, QStringLiteral("/dev/ttyVarnNoSuchPort"));
    VarnControl window;
    window.adjustActionsForType(type);
    QStringList found;
    // Only actions owned by the window itself count. Unnamed ones are skipped, as they could not
    // be matched to the table.
    for (QAction *action : window.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!action->objectName().isEmpty() && !action->isVisible())
            found.append(action->objectName());
    }
    // Children are found in the order they were created and the table has its own, so both sides
    // are sorted; an action hidden in excess fails as surely as one left visible.
    found.sort();
    hidden.sort();
    QCOMPARE(found, hidden);

    // Hiding is one way: a later SCPI type shows nothing again.
    window.adjustActionsForType(7);
    for (const QString &name : qAsConst(hidden))
        QVERIFY(!window.findChild<QAction *>(name)->isVisible());
}

void TestModuleAccess::enableActionsFollowsTheModuleCount()
{
    // With no device there is no module to list, and the flag passed by hand below is what changes
    // the states.
    storeConnection(5, QStringLiteral("/dev/ttyVarnNoSuchPort"));
    VarnControl window;
    const QStringList switched = {"actionStatistic", "actionSetAllModulesOn",
        "actionSetAllChannelsOn", "actionSetAllChannelsOff", "actionSetChannelOn",
        "actionClearChannelEvents", "actionModuleStatus"};
    // These stay enabled through enableActions(false), even with no module listed.
    const QStringList untouched = {"actionController", "actionIndex", "actionSettings",
        "actionNextModule", "actionSetChannelMode", "actionVariableGroups"};
    auto *menuSystem = window.findChild<QMenu *>(QStringLiteral("menuSystem"));
    auto *crates = window.findChild<QAction *>(QStringLiteral("actionCrates"));
    auto *clearModuleEvents =
        window.findChild<QPushButton *>(QStringLiteral("clearModuleEventsButton"));

    window.enableActions(false);
    for (const QString &name : switched)
        QVERIFY2(!window.findChild<QAction *>(name)->isEnabled(), qPrintable(name));
    for (const QString &name : untouched)
        QVERIFY2(window.findChild<QAction *>(name)->isEnabled(), qPrintable(name));
    QVERIFY(!clearModuleEvents->isEnabled());
    QVERIFY(!menuSystem->isEnabled()); // left as the failed connect set it

    // The two directions differ: enabling also reaches the system menu, which the failed
    // connection had greyed.
    window.enableActions(true);
    for (const QString &name : switched)
        QVERIFY2(window.findChild<QAction *>(name)->isEnabled(), qPrintable(name));
    QVERIFY(clearModuleEvents->isEnabled());
    QVERIFY(menuSystem->isEnabled());
    QVERIFY(crates->isEnabled());
}

void TestModuleAccess::closeBehaviour_data()
{
    // An invalid QVariant means the key is not written. Rows that expect no question still carry
    // Cancel as the answer, so an unexpected question would keep the window open and fail the row.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("rampsDown");
    QTest::newRow("absent asks, Cancel stays open")
        << QVariant() << int(QMessageBox::Cancel) << true << false << false;
    QTest::newRow("0 asks, No closes")
        << QVariant(0) << int(QMessageBox::No) << true << true << false;
    QTest::newRow("0 asks, Yes ramps down")
        << QVariant(0) << int(QMessageBox::Yes) << true << true << true;
    QTest::newRow("1 ramps down without asking")
        << QVariant(1) << int(QMessageBox::Cancel) << false << true << true;
    QTest::newRow("2 closes at once")
        << QVariant(2) << int(QMessageBox::Cancel) << false << true << false;
    QTest::newRow("-1 counts as ramp down")
        << QVariant(-1) << int(QMessageBox::Cancel) << false << true << true;
    QTest::newRow("text counts as 0")
        << QVariant(QStringLiteral("soon")) << int(QMessageBox::Cancel) << true << false << false;
}

void TestModuleAccess::closeBehaviour()
{
    QFETCH(QVariant, stored);
    QFETCH(int, answer);
    QFETCH(bool, asks);
    QFETCH(bool, closes);
    QFETCH(bool, rampsDown);
    if (stored.isValid())
        Settings::settings()->setValue(QStringLiteral("CloseBehavior"), stored);
    const std::unique_ptr<VarnControl> window = connectedWindow();
    QVERIFY(window);
    window->show();
    // Set before close(), since the question is asked while that call runs.
    m_prompter->answer = QMessageBox::StandardButton(answer);
    // A ramp-down keeps the window until the device reports every channel off.
    QCOMPARE(window->close(), closes && !rampsDown);
    // With 1 stored, close() returns false and this is true; the window disappears only later, in
    // the wait below. With 2 stored, close() returns true and this is false.
    QCOMPARE(window->isRampingDown(), rampsDown);
    if (closes)
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 10000);
    QCOMPARE(m_prompter->asked.contains(QStringLiteral("Ramp down all high voltages?")), asks);
    auto *refresh = window->findChild<QTimer *>(QStringLiteral("refreshTimer"));
    QVERIFY(refresh);
    // After Cancel the window carries on as before, so its refresh timer has to be running still.
    if (!closes)
        QVERIFY(refresh->isActive());
}

void TestModuleAccess::accessCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("unlocked");
    // In alphabetical order, because the test sorts the names it finds but not this list.
    const QStringList fine = {"actionSetAllModulesFineAdjustmentOff",
        "actionSetAllModulesFineAdjustmentOn", "actionSetChannelNominalValues",
        "actionSetFineAdjustmentOff", "actionSetFineAdjustmentOn"};
    QTest::newRow("special mode") << "mur5kelpo" << true << QStringList {"actionSpecialMode"};
    QTest::newRow("crate address") << "sulvor" << true << QStringList {"actionSetCrateAddress"};
    QTest::newRow("fine adjustment") << "velk" << true << fine;
    QTest::newRow("other letter case") << "VELK" << true << QStringList();
    QTest::newRow("wrong code") << "open" << true << QStringList();
    QTest::newRow("empty") << "" << true << QStringList();
    // A right code in a cancelled dialog unlocks nothing.
    QTest::newRow("cancelled") << "velk" << false << QStringList();
}

void TestModuleAccess::accessCodes()
{
    QFETCH(QString, code);
    QFETCH(bool, accepted);
    QFETCH(QStringList, unlocked);
    storeConnection(5, QStringLiteral("/dev/ttyVarnNoSuchPort"));
    VarnControl window;
    // Every action that some code unlocks is looked at in each row, so a code that opens more than
    // its own group is caught.
    const QStringList locked = {"actionSpecialMode", "actionSetCrateAddress",
        "actionSetFineAdjustmentOn", "actionSetFineAdjustmentOff",
        "actionSetAllModulesFineAdjustmentOn", "actionSetAllModulesFineAdjustmentOff",
        "actionSetChannelNominalValues"};
    m_prompter->text = code;
    m_prompter->textAccepted = accepted;
    window.on_actionPassword_triggered();
    QCOMPARE(m_prompter->echoMode, QLineEdit::Password);
    QStringList enabled;
    for (const QString &name : locked) {
        if (window.findChild<QAction *>(name)->isEnabled())
            enabled.append(name);
    }
    enabled.sort();
    QCOMPARE(enabled, unlocked);
    // One prompt exactly: a wrong code brings no second question or message.
    QCOMPARE(m_prompter->asked, QStringList {QStringLiteral("Please enter password:")});
}

void TestModuleAccess::fineAdjustmentLinkActsOnlyWhenUnlocked()
{
    const std::unique_ptr<VarnControl> window = connectedWindow();
    QVERIFY(window);
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 4, 15000);
    BaseModule *module = window->currentModule();
    QVERIFY(module);
    // Read, not assumed, because the simulated device keeps running through all the tests; only
    // the change against this value is checked.
    const bool before = module->fineAdjustment();

    // Locked: the label leaves the module alone, for as long as the poll
    // takes to read it again a few times (a tick reports row 0 once).
    QSignalSpy rows(
        window.get(), QOverload<int, int, float>::of(&VarnControl::updateChannelVoltageMeasure));
    window->on_moduleAdjusting_linkActivated();
    // Counts signals for row 0 alone. With 4 channels, four signals of any row could come from a
    // single tick, while four for row 0 take four ticks.
    QTRY_VERIFY_WITH_TIMEOUT(std::count_if(rows.cbegin(), rows.cend(),
                                 [](const QList<QVariant> &row) { return row.at(1).toInt() == 0; })
            >= 4,
        30000);
    QCOMPARE(module->fineAdjustment(), before);

    m_prompter->text = QStringLiteral("velk");
    window->on_actionPassword_triggered();
    window->on_moduleAdjusting_linkActivated();
    // The same call that did nothing above now toggles the value, which shows that the lock, and
    // not a dead link, held it back.
    QTRY_COMPARE_WITH_TIMEOUT(module->fineAdjustment(), !before, 15000);
}

QTEST_MAIN(TestModuleAccess)
#include "tst_moduleaccess.moc"
