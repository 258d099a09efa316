// VarnControl with connection type 1 against varn-opc-sim through the stand-in
// OPC client library: the local server and a remote address, the module and
// crate lists, polled values, and an operator's voltage reaching the server.

#include "basecontroller.h"
#include "commandprompter.h"
#include "connectdialog.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "opc_sim_process.h"
#include "opcmodule.h"
#include "settings.h"
#include "varncontrol.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <algorithm>
#include <memory>

// Builds the real main window from stored settings and works it as an operator would, triggering
// actions and reading labels, tables and the status bar. The window and its widgets are reached by
// object name, so renaming a widget breaks these tests. One simulator serves the whole run, while
// each test makes its own window after the settings and server values it needs are in place. What
// the window sent is then checked in the simulator's log.
class TestOpcWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void probeFindsTheClientLibrary();
    void listsModulesAndCrates_data();
    void listsModulesAndCrates();
    void showsPolledValues();
    void voltageSetReachesTheServer();
    void unconfirmedGroupDoesNotFreezeTheWindow();
    void unreachableServerIsShownAndRetriedWithTheNewChoice();
    void serverRestartRecoversThroughTheConnectionDialog();

private:
    static void storeOpc(bool localServer, const QString &remoteAddress);
    static QString statusBarText(VarnControl *window);
    static void acceptConnectionDialog(VarnControl *window);
    static bool tableShows(VarnControl *window, int row, const QString &text);
    std::unique_ptr<VarnControl> connectedWindow(int modules);

    MemoryCredentialStore m_credentials;
    OpcSimProcess m_sim;
};

void TestOpcWindow::initTestCase()
{
    // Installed before a window exists, so credentials are looked up in memory and not in a store
    // that outlasts the run. The member must live as long as the windows that use it.
    Credentials::setStore(&m_credentials);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
}

// Settings are wiped before each test row, so a window does not start with state saved by the one
// before. The simulator's values and faults are not reset here; a test that sets a fault has to
// undo it.
void TestOpcWindow::init()
{
    Settings::settings()->clear();
    storeOpc(true, QString());
    QVERIFY(m_sim.clearLog());
}

void TestOpcWindow::storeOpc(bool localServer, const QString &remoteAddress)
{
    QSettings *settings = Settings::settings();
    // Type 1 is the OPC connection, the same number that the controller's type() returns later.
    // The settings must be stored before a window is built or its module access is started again.
    settings->setValue(QStringLiteral("ConnectionType"), 1);
    settings->setValue(QStringLiteral("OPC/LocalServer"), localServer);
    settings->setValue(QStringLiteral("OPC/RemoteAddress"), remoteAddress);
    settings->sync();
}

QString TestOpcWindow::statusBarText(VarnControl *window)
{
    QStringList texts;
    // The status bar has several labels. Their texts are joined with a separator and searched as a
    // whole, so a test need not know which label carries the message.
    for (QLabel *label : window->statusBar()->findChildren<QLabel *>())
        texts.append(label->text());
    return texts.join(QLatin1Char('|'));
}

// F6, then OK in the connection dialog as it opens with the stored choice.
void TestOpcWindow::acceptConnectionDialog(VarnControl *window)
{
    bool accepted = false;
    QTimer clickOk;
    clickOk.setInterval(20);
    connect(&clickOk, &QTimer::timeout, [&accepted] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<ConnectDialog *>(widget);
            // The flag is set before the click, so a later tick cannot press OK a second time.
            if (!accepted && dialog && dialog->isVisible()) {
                accepted = true;
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            }
        }
    });
    clickOk.start();
    window->findChild<QAction *>(QStringLiteral("actionController"))->trigger();
    clickOk.stop();
    // Fails if the action opened no connection dialog. In this helper a failed check returns to
    // the caller, which goes on running.
    QVERIFY(accepted);
}

// Looks through the whole row, so the result does not depend on the column order. A missing table
// or an empty cell counts as not shown.
bool TestOpcWindow::tableShows(VarnControl *window, int row, const QString &text)
{
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("table"));
    for (int column = 0; table && column < table->columnCount(); ++column) {
        if (table->item(row, column) && table->item(row, column)->text() == text)
            return true;
    }
    return false;
}

// Waits until the window reports the wanted number of modules and hands the window to the caller,
// or null after ten seconds, so callers check the result before using it. The loop is written out
// because Qt's waiting macros return without a value and cannot be used in a function that returns
// one.
std::unique_ptr<VarnControl> TestOpcWindow::connectedWindow(int modules)
{
    auto window = std::make_unique<VarnControl>();
    auto *label = window->findChild<QLabel *>(QStringLiteral("connectedModules"));
    const QString wanted = QStringLiteral("%1 Modules found.").arg(modules);
    QElapsedTimer clock;
    clock.start();
    while (label && label->text() != wanted && clock.elapsed() < 10000)
        QTest::qWait(20);
    if (!label || label->text() != wanted)
        return nullptr;
    return window;
}

void TestOpcWindow::probeFindsTheClientLibrary()
{
    QString message;
    QVERIFY(ConnectDialog::opcAvailable(&message));
    QCOMPARE(message, QStringLiteral("Using Varn OPC Client library version 1.0.0 stand-in."));
    QCOMPARE(ConnectDialog::connectionType(), 1);
}

void TestOpcWindow::listsModulesAndCrates_data()
{
    QTest::addColumn<bool>("localServer");
    QTest::addColumn<QString>("remoteAddress");
    QTest::addColumn<QString>("shown");
    QTest::newRow("local server") << true << QString() << QStringLiteral("localhost");
    QTest::newRow("remote address")
        << false << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
}

void TestOpcWindow::listsModulesAndCrates()
{
    QFETCH(bool, localServer);
    QFETCH(QString, remoteAddress);
    QFETCH(QString, shown);
    // Replaces the choice stored by init() before the window is built. Both rows reach the same
    // simulator; the address named in the status bar tells them apart.
    storeOpc(localServer, remoteAddress);

    const std::unique_ptr<VarnControl> window = connectedWindow(2);
    QVERIFY(window);
    QCOMPARE(window->connectionController()->type(), 1);
    QCOMPARE(window->crateCount(), 2);
    auto *list = window->findChild<QListWidget *>(QStringLiteral("lstModules"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(statusBarText(window.get())
                .contains(QStringLiteral("Connected to Varn OPC Server at %1.").arg(shown)));
    QVERIFY(window->findChild<QAction *>(QStringLiteral("actionSetChannelOn"))->isEnabled());
    QVERIFY(!window->findChild<QAction *>(QStringLiteral("actionSetCrateAddress"))->isVisible());
}

void TestOpcWindow::showsPolledValues()
{
    QVERIFY(m_sim.put("Line0.Module00.ch03.VSet", "1.25"));
    const std::unique_ptr<VarnControl> window = connectedWindow(2);
    QVERIFY(window);
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("table"));
    // The rows appear some time after the modules are listed, so the row count is awaited before a
    // row is used. Row 3 then stands for channel ch03.
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 8, 10000);
    auto rowShows = [table](int row, const QString &text) {
        for (int column = 0; column < table->columnCount(); ++column) {
            if (table->item(row, column) && table->item(row, column)->text() == text)
                return true;
        }
        return false;
    };
    // The server speaks kV; the module shows kV with three decimals.
    QTRY_VERIFY_WITH_TIMEOUT(rowShows(3, QStringLiteral("1.250")), 10000);
}

void TestOpcWindow::voltageSetReachesTheServer()
{
    const std::unique_ptr<VarnControl> window = connectedWindow(2);
    QVERIFY(window);
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 8, 10000);
    // The action works on the selected channels, and row 2 is channel ch02, as the logged item
    // name confirms.
    table->selectRow(2);

    // Must exist before the action is triggered, because it answers the window's value prompt in
    // place of a person. Window and server both use kV here, so the answer 2.5 is written
    // unchanged.
    CommandPrompter prompter;
    prompter.answer(2.5);
    window->findChild<QAction *>(QStringLiteral("actionSetChannelVoltage"))->trigger();
    QCOMPARE(prompter.prompts.size(), 1);
    // The whole log is compared, so this also shows that opening the window and selecting a row
    // wrote nothing to the server.
    QCOMPARE(m_sim.setLog(), QList<QByteArray> {"f Line0.Module00.ch02.VSet 2.5"});
    QCOMPARE(m_sim.value("Line0.Module00.ch02.VSet"), QByteArray("2.5"));
}

// The groups dialog asks for its group every second; a server that never
// confirms a group must not freeze the window: reads do not wait, and a set
// waits at most one poll tick, then says so in the status bar.
void TestOpcWindow::unconfirmedGroupDoesNotFreezeTheWindow()
{
    QVERIFY(m_sim.command("fault group-never 1"));
    // Runs on each way out, including a failed check that returns early. Without it, the server
    // would go on refusing to confirm groups in the tests that follow.
    const auto confirmAgain = qScopeGuard([this] { m_sim.command("fault group-never 0"); });
    const std::unique_ptr<VarnControl> window = connectedWindow(2);
    QVERIFY(window);
    auto *module = qobject_cast<OpcModule *>(window->currentModule());
    QVERIFY(module);
    const int bound = module->groupConfirmTimeout();
    QCOMPARE(bound, VarnControl::opcRefreshInterval());

    // The longest time the window's event loop did not come round.
    qint64 longestGap = 0;
    QElapsedTimer sinceLast;
    sinceLast.start();
    QTimer meter;
    meter.setInterval(10);
    // restart() returns the time since the previous tick and begins a new interval. A tick cannot
    // fire while the event loop is blocked, so a call that holds the window for 400 ms shows up as
    // a gap of at least that length.
    connect(&meter, &QTimer::timeout, [&] { longestGap = qMax(longestGap, sinceLast.restart()); });
    meter.start();

    window->findChild<QAction *>(QStringLiteral("actionVariableGroups"))->trigger();
    auto *dialog = window->findChild<QDialog *>(QStringLiteral("DialogFlexGroups"));
    QVERIFY(dialog && dialog->isVisible());
    // Counts the group selections in the log. A rising count shows that the dialog keeps asking
    // although the server does not confirm.
    auto groupSelections = [this] {
        const QList<QByteArray> log = m_sim.setLog();
        return int(std::count_if(log.begin(), log.end(), [](const QByteArray &entry) {
            return entry.startsWith("y Line0.Module00.GroupNumber ");
        }));
    };
    // The server shows group 0 and never moves on.
    dialog->findChild<QSpinBox *>(QStringLiteral("spbGroupNumber"))->setValue(5);
    QTRY_VERIFY_WITH_TIMEOUT(groupSelections() >= 3, 20000);

    dialog->findChild<QAbstractButton *>(QStringLiteral("btnErase"))->click();
    // Read from the temporary status message, not from the labels that statusBarText() joins. The
    // time in the text is the module's own limit.
    QVERIFY2(window->statusBar()->currentMessage().contains(
                 QStringLiteral("did not confirm group 5 within %1 ms").arg(bound)),
        qPrintable(window->statusBar()->currentMessage()));
    // Erasing would write 0 as the group word. With group 5 unconfirmed, that write would hit the
    // group the server still shows, so it must be absent.
    QVERIFY(!m_sim.setLog().contains("l Line0.Module00.GroupVariable 0"));
    // Three more selections after the failed erase show that the dialog's regular requests survive
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(groupSelections() >= 6, 20000);
    meter.stop();
    dialog->close();

    // Margin for a heavily loaded machine; the two reads of one request that
    // waited for the confirmation held the window for four seconds.
    const int margin = 2500;
    QVERIFY2(longestGap < bound + margin,
        qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longestGap)));
}

void TestOpcWindow::unreachableServerIsShownAndRetriedWithTheNewChoice()
{
    OpcSimProcess other;
    // Started only to obtain a port number. Once this process is killed nothing listens there, so
    // the connection attempt fails for a known reason.
    QVERIFY2(other.start({"--module", "L5.M0,2,V,mA"}, 1000), qPrintable(other.errorString()));
    const quint16 port = other.port();
    other.kill();
    OpcSimProcess::configureClient(port, 1000);
    storeOpc(false, QStringLiteral("127.0.0.1"));

    // Built directly and not through connectedWindow(), which would wait for modules that cannot
    // appear here.
    auto window = std::make_unique<VarnControl>();
    // What was tried and why it failed, as the client library reported it.
    QTRY_VERIFY_WITH_TIMEOUT(
        statusBarText(window.get())
            .contains(QStringLiteral("Not connected to Varn OPC Server at 127.0.0.1. Connecting "
                                     "failed: nothing at 127.0.0.1 accepts the connection "
                                     "(refused or unreachable).")),
        10000);
    QCOMPARE(window->moduleCount(), 0);
    QVERIFY(!window->findChild<QAction *>(QStringLiteral("actionSetChannelOn"))->isEnabled());

    // The operator chooses the local server: a new controller reaches it.
    OpcSimProcess::configureClient(m_sim.port(), 2000);
    // The remote address stays stored, yet the status bar must name localhost: the local choice
    // takes precedence over an address left from before.
    storeOpc(true, QStringLiteral("127.0.0.1"));
    window->initModuleAccess();
    QTRY_COMPARE_WITH_TIMEOUT(window->moduleCount(), 2, 10000);
    QVERIFY(statusBarText(window.get())
                .contains(QStringLiteral("Connected to Varn OPC Server at localhost.")));
}

// A server that goes away and comes back on the same port: the window shows the loss, and
// the connection dialog's OK connects afresh and shows the server's values again.
void TestOpcWindow::serverRestartRecoversThroughTheConnectionDialog()
{
    QVERIFY(m_sim.put("Line0.Module00.ch03.VSet", "1.25"));
    const std::unique_ptr<VarnControl> window = connectedWindow(2);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(tableShows(window.get(), 3, QStringLiteral("1.250")), 10000);

    m_sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(
        statusBarText(window.get()).contains(QStringLiteral("The device does not answer.")), 10000);
    // The old reading has to disappear with the server, so that an operator does not take it for a
    // present one.
    QVERIFY(!tableShows(window.get(), 3, QStringLiteral("1.250")));

    QVERIFY2(m_sim.restart(), qPrintable(m_sim.errorString()));
    // Differs from the value shown before the stop, so finding 2.500 in the table proves a fresh
    // read and not a leftover cell.
    QVERIFY(m_sim.put("Line0.Module00.ch03.VSet", "2.5"));
    acceptConnectionDialog(window.get());
    QTRY_COMPARE_WITH_TIMEOUT(window->moduleCount(), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tableShows(window.get(), 3, QStringLiteral("2.500")), 10000);
    QVERIFY(statusBarText(window.get())
                .contains(QStringLiteral("Connected to Varn OPC Server at localhost.")));
    QList<QByteArray> clients;
    QVERIFY(m_sim.command("clients", &clients));
    // One client means that the dialog's new connection replaced the old one and did not add a
    // second beside it.
    QCOMPARE(clients, QList<QByteArray> {"clients 1"});
}

// Widgets need a full QApplication, so this test uses the GUI main and a platform plugin that can
// create windows.
QTEST_MAIN(TestOpcWindow)
#include "tst_opcwindow.moc"
