// The firmware update tool's window against the simulated crate over real UDP.
// The address field takes a bare IPv4 address, so the agent's port reaches
// net-snmp through an snmp.conf with defaultPort (found through SNMPCONFPATH).

#include "addresslocker.h"
#include "credentials.h"
#include "firmwareupdate.h"
#include "hexfile.h"
#include "installeddefaults.h"
#include "mainwindow.h"
#include "memorycredentialstore.h"
#include "snmpsimprocess.h"
#include "snmptunnel.h"
#include "testprompter.h"

#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

// A label or button of the form that cannot show its whole text.
bool isClipped(const QWidget *widget)
{
    // Buttons that belong to a tab bar, such as its scroll arrows, are not part of the form and
    // may be small.
    if (qobject_cast<const QTabBar *>(widget->parentWidget()))
        return false;
    const auto *label = qobject_cast<const QLabel *>(widget);
    // A wrapping label fits any width by growing downwards, so the height it needs at its present
    // width is what decides.
    if (label && label->wordWrap())
        return label->height() < label->heightForWidth(label->width());
    // Edit fields, tables and other widgets can scroll their content, so they do not count as
    // clipped.
    if (!label && !qobject_cast<const QAbstractButton *>(widget))
        return false;
    return widget->width() < widget->minimumSizeHint().width()
        || widget->height() < widget->minimumSizeHint().height();
}

// Also the key under which the address lock of this crate is stored.
const QString crateAddress = QStringLiteral("127.0.0.1");

// Also answers file dialogs, which the shared test prompter leaves to a person.
class FlashPrompter : public TestPrompter
{
public:
    // Records the caption like any other question, so a case can check that a dialog came up and
    // how often. An empty chosenFile acts like a cancelled dialog.
    QString getOpenFileName(
        QWidget *, const QString &caption, const QString &, const QString &filter) override
    {
        asked.append(caption);
        filters = filter;
        return chosenFile;
    }

    QString chosenFile;
    QString filters;
};

// Opens the store in which the window keeps its address locks, so a case can plant a lock or look
// at one. QSettings cannot be copied; returning the temporary directly works because it is
// constructed in the caller's place.
QSettings lockStore()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("addresslock"));
}

} // namespace

// One simulated crate serves all cases, and each case builds its own window. Settings made in the
// simulator outlast a case, so a case that silences a module or changes its release puts that back
// itself. Rows are found by CAN id, because two modules can show the same slot.
class TestFlashWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once before the first case and cleanup() after each case and
    // data row, also after a failed one. A function ending in _data supplies the rows for the case
    // of the same name.
    void initTestCase();
    void cleanup();
    void formStartsAsDrawn_data();
    void formStartsAsDrawn();
    void settingsAreReadNotWritten();
    void normalisedAddress_data();
    void normalisedAddress();
    void addressLock_data();
    void addressLock();
    void scanListsModules();
    void reconnectStartsFromNothing();
    void firmwareFileDecidesFlash();
    void unansweredConnectIsToldWithinTheTimeout_data();
    void unansweredConnectIsToldWithinTheTimeout();
    void crateFallingSilentIsLoggedWithoutHanging();
    void closingDisconnectsFirst();
    void bitRateReachesTheBus();
    void registerReadGoesRowByRow();
    void batchFlashesAndCompares();
    void bootloaderModuleGoesFirst();
    void failedModuleDoesNotStopTheBatch_data();
    void failedModuleDoesNotStopTheBatch();
    void pauseHaltsAndFlashGoesOn();
    void controlsPerState_data();
    void controlsPerState();
    void eventMemoryClearsEveryCheckedModule();
    void eventReadNeedsAnExistingFolder();
    void canMessageShowsTheAnswers();
    void screenshotAtDefaultSize();

private:
    std::unique_ptr<MainWindow> makeWindow(const QStringList &arguments = {"VarnSnmpFlash"});
    // Returns false when fewer rows than expected appear in time. Five is the number of modules on
    // the simulated bus.
    bool connectAndScan(MainWindow *window, int modules = 5);
    // Finds a widget by its object name in the form. The result is null when the name or the type
    // does not match, and the cases use it without a check, so renaming a widget in the form needs
    // the same change here.
    template<typename T> T *child(MainWindow *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    QTableWidget *table(MainWindow *window) { return child<QTableWidget>(window, "table"); }
    int rowOf(MainWindow *window, const QString &canId);
    void check(MainWindow *window, const QString &canId, bool checked = true);
    QString statusOf(MainWindow *window, const QString &canId);
    QString firmwareFor(const QString &device, const QByteArray &content);
    void twoModulesOfOneType(MainWindow *window);
    QString enabledControls(MainWindow *window);

    SnmpSimProcess sim;
    // Registered by address in initTestCase(), so it has to live as long as windows can ask for
    // credentials.
    MemoryCredentialStore credentials;
    QTemporaryDir snmpConfig;
    QTemporaryDir files;
    std::unique_ptr<FlashPrompter> prompter;
};

void TestFlashWindow::initTestCase()
{
    // Comes first, so that the community is looked up in the test's own store and the cases can
    // set and remove one without touching the user's.
    Credentials::setStore(&credentials);
    const QString community = InstalledDefaults::value(QStringLiteral("SnmpFlash/Community"));
    QVERIFY(!community.isEmpty());
    QVERIFY2(sim.start(community, community), qPrintable(sim.errorString()));
    QVERIFY(snmpConfig.isValid() && files.isValid());
    QFile conf(snmpConfig.filePath(QStringLiteral("snmp.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("defaultPort " + QByteArray::number(sim.port()) + "\n");
    // Closing writes the buffered text out, so the port is in the file before net-snmp reads it.
    conf.close();
    // net-snmp reads its configuration when it is initialised, so the variable has to be set
    // before the first window connects.
    qputenv("SNMPCONFPATH", QFile::encodeName(snmpConfig.path()));
    prompter = std::make_unique<FlashPrompter>();
}

void TestFlashWindow::cleanup()
{
    prompter->asked.clear();
    prompter->chosenFile.clear();
    // Ends a silence that a case left behind by failing before its own repair, which would make
    // the cases after it fail too.
    sim.command("silent 0");
    QSettings store = lockStore();
    // Locks are stored on disk and outlive the window. One left over would give the next case a
    // different starting point.
    store.clear();
    store.sync();
}

// Builds a window with short pauses between the steps of a batch, so that the cases run quickly.
// Pass the expert word as second argument to get the expert tabs.
std::unique_ptr<MainWindow> TestFlashWindow::makeWindow(const QStringList &arguments)
{
    auto window = std::make_unique<MainWindow>(nullptr, arguments);
    MainWindow::Timing timing;
    timing.batchStartMs = 50;
    timing.nextModuleMs = 50;
    timing.closeMs = 50;
    timing.bitRateSettleMs = 700;
    window->setTiming(timing);
    // Both fields are set after construction and so replace whatever the user's settings put
    // there. Dumps and firmware files then stay in the temporary folder.
    child<QLineEdit>(window.get(), "saveDirectory")->setText(files.path());
    child<QLineEdit>(window.get(), "ipAddress")->setText(crateAddress);
    return window;
}

// Connects as an operator would, then shortens the waiting times of the object behind the window.
// It returns as soon as enough rows exist; a case that needs an exact number compares it itself.
bool TestFlashWindow::connectAndScan(MainWindow *window, int modules)
{
    child<QPushButton>(window, "connect")->click();
    // A module the log-off list leaves out stays logged on from an earlier scan;
    // the reset broadcast has every module announce itself again.
    if (FirmwareUpdate *update = window->firmwareUpdateObject()) {
        update->resetAllModules();
        update->setEndDelayMs(200);
        update->setAnswerTimeoutMs(1500);
    }
    return QTest::qWaitFor([&] { return table(window)->rowCount() >= modules; }, 15000);
}

// Compares with the text as shown, so the id must be written in lower case, such as 0x2d0. Returns
// -1 when no row has it.
int TestFlashWindow::rowOf(MainWindow *window, const QString &canId)
{
    for (int row = 0; row < table(window)->rowCount(); ++row) {
        if (table(window)->item(row, 0) && table(window)->item(row, 0)->text() == canId)
            return row;
    }
    return -1;
}

// A failing check leaves only this helper: the case is marked as failed, but its next lines still
// run.
void TestFlashWindow::check(MainWindow *window, const QString &canId, bool checked)
{
    const int row = rowOf(window, canId);
    QVERIFY2(row >= 0, qPrintable(canId));
    // Changing the item makes the table emit itemChanged, as a click by the operator does, so the
    // window updates its buttons.
    table(window)->item(row, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TestFlashWindow::formStartsAsDrawn_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("expert");
    QTest::newRow("no argument") << QStringList {"VarnSnmpFlash"} << false;
    // One letter more than the expert word must not open the expert tabs: the whole word has to
    // match.
    QTest::newRow("other word") << QStringList {"VarnSnmpFlash", "quonx"} << false;
    QTest::newRow("expert word") << QStringList {"VarnSnmpFlash", "quon"} << true;
}

void TestFlashWindow::formStartsAsDrawn()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, expert);
    auto window = makeWindow(arguments);
    QCOMPARE(window->size(), QSize(781, 669));
    QCOMPARE(window->windowTitle(), QStringLiteral("Varn SNMP Flash Version 1.0.2.0"));
    auto *tabs = child<QTabWidget>(window.get(), "tabBitrate");
    QCOMPARE(tabs->count(), 6);
    QCOMPARE(tabs->currentIndex(), 0);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles,
        QStringList({"Firmware Update", "Special Mode", "Module Control 2", "Read Far Memory",
            "CAN Message", "Bitrate"}));
    for (const char *name :
        {"select", "flash", "compare", "disconnect", "selectAll", "disselectAll"})
        QVERIFY2(!child<QPushButton>(window.get(), name)->isEnabled(), name);
    QVERIFY(!child<QComboBox>(window.get(), "canTunnelBitRate")->isEnabled());
    // The form enables "Read Far Memory"; the window decides the expert tabs a moment later.
    QVERIFY(child<QWidget>(window.get(), "tabReadFarMemory")->isEnabled());
    // No events were handled since the window was built, so even the expert row still shows the
    // state of the form here.
    QVERIFY(!child<QWidget>(window.get(), "tabSpecialMode")->isEnabled());
    // Waiting for both tabs works in either row. Without the expert word "Read Far Memory" has to
    // turn off, and with it "Special Mode" has to turn on, so the condition cannot be true before
    // the window has decided.
    QTRY_VERIFY(child<QWidget>(window.get(), "tabReadFarMemory")->isEnabled() == expert
        && child<QWidget>(window.get(), "tabSpecialMode")->isEnabled() == expert);
    for (const char *name : {"tabSpecialMode", "tabModuleControl2", "tabCanMessage"})
        QCOMPARE(child<QWidget>(window.get(), name)->isEnabled(), expert);
    QVERIFY(child<QWidget>(window.get(), "tabFirmwareUpdate")->isEnabled());
    QVERIFY(child<QWidget>(window.get(), "tabBitRate")->isEnabled());
}

void TestFlashWindow::settingsAreReadNotWritten()
{
    const QString firmware = files.filePath(QStringLiteral("J64W6_0108.hex"));
    {
        // The block ends the life of this QSettings object before the window is built, so the
        // values are in the file by then.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Varn Quendral GmbH"), QStringLiteral("varncontrol"));
        settings.setValue(QStringLiteral("IpAddress"), QStringLiteral("10.1.2.3"));
        settings.setValue(QStringLiteral("DefaultHexFileName"), firmware);
        settings.sync();
    }
    const QString path = QSettings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("varncontrol"))
                             .fileName();
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray text = before.readAll();
    {
        // Built directly rather than by makeWindow(), which would overwrite the address field that
        // is tested here.
        MainWindow window(nullptr, {"VarnSnmpFlash"});
        QCOMPARE(window.findChild<QLineEdit *>("ipAddress")->text(), QStringLiteral("10.1.2.3"));
        QCOMPARE(window.findChild<QLineEdit *>("fileName")->text(), firmware);
        // The file does not exist yet: the field says so.
        QCOMPARE(window.findChild<QLineEdit *>("fileName")->toolTip(),
            QStringLiteral("File not found!"));
    }
    // Read after the window is gone, so a write during its destruction would show as well. The
    // comparison is byte for byte.
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), text);
    // Leaves no test values in the user's settings and lets the next window start without a file,
    // on its built-in defaults.
    QVERIFY(QFile::remove(path));

    MainWindow fresh(nullptr, {"VarnSnmpFlash"});
    QCOMPARE(fresh.findChild<QLineEdit *>("ipAddress")->text(), QStringLiteral("192.168.0.1"));
    QVERIFY(fresh.findChild<QLineEdit *>("fileName")->text().isEmpty());
    // Event data go to the user's documents folder unless the operator says otherwise.
    QCOMPARE(fresh.findChild<QLineEdit *>("saveDirectory")->text(),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void TestFlashWindow::normalisedAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::newRow("plain") << "192.168.1.20"
                           << "192.168.1.20";
    QTest::newRow("leading zeros") << "192.168.010.020"
                                   << "192.168.10.20";
    // A part made of zeros alone keeps one of them: 00 and 000 both become 0 instead of an empty
    // part.
    QTest::newRow("zero parts") << "0.00.000.1"
                                << "0.0.0.1";
}

// 010 would be octal to the resolver; the lock must name what the main program names.
void TestFlashWindow::normalisedAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QCOMPARE(MainWindow::normalisedAddress(text), address);
}

void TestFlashWindow::addressLock_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QString>("heldAfterConnect");
    QTest::addColumn<QString>("heldAfterDisconnect");
    const QString own = QString::number(QCoreApplication::applicationPid());
    // The columns are the lock's holder before, whether a warning shows, and the holder after
    // Connect and after Disconnect. A free or own lock holds this process's id while connected and
    // is gone afterwards. A foreign holder stays as it is both times.
    QTest::newRow("free") << QString() << false << own << QString();
    QTest::newRow("ours") << own << false << own << QString();
    QTest::newRow("another program's") << "1" << true << "1"
                                       << "1";
}

void TestFlashWindow::addressLock()
{
    QFETCH(QString, holder);
    QFETCH(bool, warned);
    QFETCH(QString, heldAfterConnect);
    QFETCH(QString, heldAfterDisconnect);
    // The lock has to be stored before the window is built, so that the window finds it when it
    // looks at the address.
    if (!holder.isEmpty()) {
        QSettings store = lockStore();
        store.setValue(crateAddress, holder);
        store.sync();
    }
    auto window = makeWindow();
    // The same crate written with leading zeros meets the same lock.
    child<QLineEdit>(window.get(), "ipAddress")->setText(QStringLiteral("127.000.000.001"));
    auto *warning = child<QLabel>(window.get(), "addressWarning");
    QCOMPARE(warning->text().contains("Warning: This address may be in use!"), warned);
    // A foreign lock is a warning and no barrier: Connect stays enabled and goes ahead without a
    // question.
    QVERIFY(child<QPushButton>(window.get(), "connect")->isEnabled());

    child<QPushButton>(window.get(), "connect")->click();
    QVERIFY2(prompter->asked.isEmpty(), qPrintable(prompter->asked.join('\n')));
    // Connecting does not take over a lock that another process holds.
    QCOMPARE(lockStore().value(crateAddress).toString(), heldAfterConnect);
    QCOMPARE(warning->text().contains("Warning: This address may be in use!"), warned);

    child<QPushButton>(window.get(), "disconnect")->click();
    // Disconnecting removes the window's own lock and leaves a foreign one alone.
    QCOMPARE(lockStore().value(crateAddress).toString(), heldAfterDisconnect);
    QVERIFY(child<QPushButton>(window.get(), "connect")->isEnabled());
    QVERIFY(!child<QPushButton>(window.get(), "disconnect")->isEnabled());
}

void TestFlashWindow::scanListsModules()
{
    auto window = makeWindow();
    QVERIFY(connectAndScan(window.get()));
    QTableWidget *modules = table(window.get());
    QCOMPARE(modules->rowCount(), 5);
    // Each entry lists the five columns and then the row header. The release shows its last two
    // digits behind the point: 107 becomes 1.07 and 1003 becomes 10.03.
    const QList<QStringList> expected = {
        {"0x200", "5100011", "J64W6", "1.07", "", "Slot 0"},
        {"0x210", "5100012", "R52W1", "2.15", "", "Slot 1"},
        {"0x228", "5100013", "M71T3", "10.03", "", "Slot 1"},
        {"0x240", "5100014", "J68X2", "1.00", "Need Update", "Slot 3"},
        {"0x2d0", "5100015", "U93L6", "3.01", "", "Slot 0"},
    };
    for (int row = 0; row < expected.size(); ++row) {
        QStringList shown;
        for (int column = 0; column < 5; ++column)
            shown << modules->item(row, column)->text();
        shown << modules->verticalHeaderItem(row)->text();
        QCOMPARE(shown, expected.at(row));
        QCOMPARE(modules->item(row, 0)->checkState(), Qt::Unchecked);
    }
    // The module that needs an update is marked red in the type column.
    QCOMPARE(modules->item(3, 2)->background().color(), QColor(Qt::red));
    QCOMPARE(child<QLabel>(window.get(), "scan")->text(),
        QStringLiteral("Scanning for modules... (5 found)"));
    for (const char *name : {"disconnect", "selectAll", "disselectAll"})
        QVERIFY2(child<QPushButton>(window.get(), name)->isEnabled(), name);
    QVERIFY(!child<QPushButton>(window.get(), "connect")->isEnabled());
    // The address cannot be edited while connected, so the field keeps naming the crate that the
    // session and the lock belong to.
    QVERIFY(!child<QLineEdit>(window.get(), "ipAddress")->isEnabled());
}

// Rows of an earlier connection never reappear beside the new ones.
void TestFlashWindow::reconnectStartsFromNothing()
{
    auto window = makeWindow();
    QVERIFY(connectAndScan(window.get()));
    check(window.get(), "0x210");
    child<QPushButton>(window.get(), "disconnect")->click();
    QCOMPARE(table(window.get())->rowCount(), 0);
    // The release changes between the two connections, so a row kept from the first one would be
    // recognised by its old 2.15.
    QVERIFY(sim.command("bus-release 210 216"));
    child<QPushButton>(window.get(), "connect")->click();
    // Checked before any events are handled: Connect itself must not bring back old rows.
    QCOMPARE(table(window.get())->rowCount(), 0);
    window->firmwareUpdateObject()->resetAllModules();
    QTRY_COMPARE_WITH_TIMEOUT(table(window.get())->rowCount(), 5, 15000);
    const int row = rowOf(window.get(), "0x210");
    QCOMPARE(table(window.get())->item(row, 3)->text(), QStringLiteral("2.16"));
    // The check mark set in the first connection does not carry over, so no module is flashed by
    // an old choice.
    QCOMPARE(table(window.get())->item(row, 0)->checkState(), Qt::Unchecked);
    // Other cases expect release 2.15 from this module, and the simulator keeps the value until it
    // is changed.
    QVERIFY(sim.command("bus-release 210 215"));
}

void TestFlashWindow::firmwareFileDecidesFlash()
{
    auto window = makeWindow();
    QVERIFY(connectAndScan(window.get()));
    auto *fileName = child<QLineEdit>(window.get(), "fileName");
    auto *flash = child<QPushButton>(window.get(), "flash");
    auto *compare = child<QPushButton>(window.get(), "compare");
    auto *firmware = child<QLabel>(window.get(), "firmware");
    auto *different = child<QLabel>(window.get(), "different");
    // Written in lower case on purpose of the match: the module type is R52W1 and the name must
    // still fit.
    const QString path = files.filePath(QStringLiteral("r52w1_0216.hex"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This is the end record of an Intel HEX file and nothing else. The file exists but has no
    // data, which is enough because it is not flashed here.
    file.write(":00000001FF\n");
    file.close();

    fileName->setText(path);
    QCOMPARE(fileName->toolTip(), QString());
    // A file alone is not enough; Flash also needs a checked module whose type fits the file name.
    QVERIFY(!flash->isEnabled());
    check(window.get(), "0x210");
    QVERIFY(flash->isEnabled() && compare->isEnabled());
    QVERIFY(firmware->text().isEmpty());
    QVERIFY(child<QPushButton>(window.get(), "select")->isEnabled());

    // Two checked types block both operations although the file fits one of them, since a batch
    // sends one file to all checked modules.
    check(window.get(), "0x228");
    QVERIFY(!flash->isEnabled() && !compare->isEnabled());
    QVERIFY(different->text().contains("Warning: Modules with different firmware selected!"));
    check(window.get(), "0x228", false);
    QVERIFY(flash->isEnabled());
    QVERIFY(different->text().isEmpty());

    // This name fits neither the checked module nor an existing file. The two problems are told
    // separately, one in the label and one in the tool tip.
    fileName->setText(files.filePath(QStringLiteral("M71T3.hex")));
    QVERIFY(!flash->isEnabled());
    QVERIFY(firmware->text().contains("Warning: Firmware file doesn't match module type!"));
    QCOMPARE(fileName->toolTip(), QStringLiteral("File not found!"));

    prompter->chosenFile = path;
    child<QPushButton>(window.get(), "select")->click();
    QCOMPARE(prompter->asked, QStringList({"Open Hex file"}));
    // The first filter comes from the type of the checked module, so the dialog offers the fitting
    // files first.
    QCOMPARE(prompter->filters, QStringLiteral("R52W1 (R52W1*);;Hex files (*.hex);;Any files (*)"));
    QCOMPARE(fileName->text(), path);
    QVERIFY(flash->isEnabled());
}

void TestFlashWindow::unansweredConnectIsToldWithinTheTimeout_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("community");
    QTest::newRow("agent silent") << QByteArray("silent 1") << QString();
    // An agent leaves a request with a wrong community unanswered, so to the window this looks the
    // same as a silent crate.
    QTest::newRow("wrong community") << QByteArray() << QStringLiteral("not-the-community");
}

// A crate that does not answer is a message within about one session time-out,
// and the window stays ready for another try.
void TestFlashWindow::unansweredConnectIsToldWithinTheTimeout()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, community);
    if (!fault.isEmpty())
        QVERIFY(sim.command(fault));
    // The community is read when the window's SNMP layer starts, at its first Connect.
    if (!community.isEmpty())
        QVERIFY(Credentials::setValue(QStringLiteral("SnmpFlash/Community"), community).ok());
    auto window = makeWindow();
    QElapsedTimer clock;
    clock.start();
    // The click returns when the attempt is over, because the prompter answers the message at
    // once. The clock therefore measures the whole time in which the window is blocked.
    child<QPushButton>(window.get(), "connect")->click();
    const qint64 elapsed = clock.elapsed();
    // Silence and wrong community are both undone before the first check that could leave the
    // function.
    QVERIFY(sim.command("silent 0"));
    Credentials::remove(QStringLiteral("SnmpFlash/Community"));
    QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
    QCOMPARE(prompter->asked.size(), 1);
    QVERIFY2(
        prompter->asked.first().contains("does not answer"), qPrintable(prompter->asked.first()));
    QVERIFY(child<QPushButton>(window.get(), "connect")->isEnabled());
    QVERIFY(child<QLineEdit>(window.get(), "ipAddress")->isEnabled());
    QVERIFY(!child<QPushButton>(window.get(), "disconnect")->isEnabled());
    // A failed attempt must not leave its lock behind, or other programs would be warned of a
    // crate that nobody uses.
    QVERIFY(lockStore().value(crateAddress).toString().isEmpty());
    // Once the crate answers, the same window connects.
    if (community.isEmpty()) {
        QVERIFY(connectAndScan(window.get()));
        QVERIFY(prompter->asked.size() == 1);
    }
}

// A crate that stops answering after Connect shows in the log, and the window
// never waits longer than one request's time-out before it handles events again.
void TestFlashWindow::crateFallingSilentIsLoggedWithoutHanging()
{
    auto window = makeWindow();
    QVERIFY(connectAndScan(window.get()));
    // A module logs on and the agent falls silent right after handing its frame over,
    // so that the frame's own request waits in the same tick as the fetches.
    QVERIFY(sim.command("can-receive 2f0 d80100"));
    // One more request is answered, the fetch of the frame above; the one that follows from it
    // gets no answer.
    QVERIFY(sim.command("silent-after 1"));
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    // Measures how long the window blocks its event loop. The timer is due every 20 ms, so a
    // request that blocks for 800 ms delays the next beat by about that long, and the largest gap
    // is kept.
    QTimer beat;
    connect(&beat, &QTimer::timeout, this, [&] {
        longest = qMax(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(20);
    auto *log = child<QTextEdit>(window.get(), "log");
    QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("does not answer SNMP requests"), 5000);
    // Goes on for three seconds after the message, so that later ticks with the agent still silent
    // are measured too.
    QTest::qWait(3000);
    beat.stop();
    QVERIFY(sim.command("silent 0"));
    // The tool's own bound is one request's time-out per event; the rest is margin for a
    // loaded machine (tst_firmwareupdate counts the requests of such a tick exactly).
    const qint64 bound = snmpRequestTimeoutMs + 1500;
    QVERIFY2(longest < bound, qPrintable(QStringLiteral("%1 ms").arg(longest)));
}

// The first close request disconnects (the lock goes) and closes a moment later;
// during a batch it asks first.
void TestFlashWindow::closingDisconnectsFirst()
{
    auto window = makeWindow();
    // Shown because the case later tells an open window from a closed one by isVisible().
    window->show();
    QVERIFY(connectAndScan(window.get()));
    QCOMPARE(
        lockStore().value(crateAddress).toULongLong(), quint64(QCoreApplication::applicationPid()));
    child<QLineEdit>(window.get(), "fileName")
        ->setText(firmwareFor("R52W1", simulatedHexFile(40, 9)));
    check(window.get(), "0x210");
    child<QPushButton>(window.get(), "flash")->click();
    // The question comes up during a batch, so the case waits until the module is really being
    // flashed.
    QTRY_COMPARE_WITH_TIMEOUT(
        statusOf(window.get(), "0x210"), QStringLiteral("Flashing..."), 10000);
    // With No the close request is refused and the batch goes on, which the disabled "selectAll"
    // shows.
    prompter->answer = QMessageBox::No;
    QVERIFY(!window->close());
    QCOMPARE(prompter->asked.size(), 1);
    QVERIFY(window->isVisible());
    QVERIFY(!child<QPushButton>(window.get(), "selectAll")->isEnabled());

    prompter->answer = QMessageBox::Yes;
    // Even after Yes this request is refused. The window first ends the batch and disconnects,
    // then closes by itself after closeMs, so it is still visible just below.
    QVERIFY(!window->close());
    // The module's procedure ended with the window, and the log says so.
    const QString log = child<QTextEdit>(window.get(), "log")->toPlainText();
    QVERIFY2(log.contains("Module 0x210 failed: The window was closed."), qPrintable(log));
    QVERIFY(lockStore().value(crateAddress).toString().isEmpty());
    QVERIFY(window->isVisible());
    QTRY_VERIFY(!window->isVisible());
    // cleanup() does not reset the answer, so the case does it for the ones that follow.
    prompter->answer = QMessageBox::No;
}

void TestFlashWindow::bitRateReachesTheBus()
{
    auto window = makeWindow();
    QVERIFY(connectAndScan(window.get()));
    QByteArray ignored;
    // Fetches the frames sent so far and drops them, so that the next reply holds only those of
    // the bit-rate change.
    QVERIFY(sim.command("can-sent", &ignored));
    auto *program = child<QPushButton>(window.get(), "programCanBitRate");
    program->click();
    // Nothing else starts before the modules were reset.
    QVERIFY(!program->isEnabled());
    QVERIFY(!child<QPushButton>(window.get(), "read16Bit")->isEnabled());
    QTRY_VERIFY(program->isEnabled());
    QByteArray sent;
    QVERIFY(sim.command("can-sent", &sent));
    const QList<QByteArray> frames = sent.split('\n');
    QVERIFY2(frames.indexOf("frame 004 c8") >= 0, sent.constData());
    // The data end in 007d, which is 125, the rate in kbit/s that the log names. indexOf() gives
    // -1 for a missing frame, so these comparisons fail for a missing frame as well as for a wrong
    // order.
    QVERIFY(frames.indexOf("frame 004 d4007d") > frames.indexOf("frame 004 c8"));
    QVERIFY(frames.indexOf("frame 004 d0") > frames.indexOf("frame 004 d4007d"));
    QVERIFY(child<QTextEdit>(window.get(), "log")
                ->toPlainText()
                .contains("Programming all modules to 125 kbit/s."));

    // Every module takes the rate and uses it after the reset; 250 is the one
    // rate the modules would not already have, so the test offers it.
    auto *rates = child<QComboBox>(window.get(), "moduleCanBitRate");
    // Ending with 125 brings the modules back to the rate that the other cases find.
    for (const QString &rate : {QStringLiteral("250"), QStringLiteral("125")}) {
        // setCurrentText() selects only an existing entry in a list that cannot be edited, so a
        // missing rate is added first.
        if (rates->findText(rate) < 0)
            rates->addItem(rate);
        rates->setCurrentText(rate);
        program->click();
        QTRY_VERIFY(program->isEnabled());
        QByteArray modules;
        QVERIFY(sim.command("bus-bitrate", &modules));
        // One line for each module, ending with its two rates. Both must be the new one, as in "
        // 250 250".
        const QList<QByteArray> lines = modules.split('\n');
        QCOMPARE(lines.size(), 5);
        for (const QByteArray &line : lines)
            QVERIFY2(
                line.endsWith(" " + rate.toLatin1() + " " + rate.toLatin1()), line.constData());
    }
}

// A module announced by its bootloader goes first, whatever its row.
void TestFlashWindow::bootloaderModuleGoesFirst()
{
    auto window = makeWindow();
    QVERIFY(connectAndScan(window.get()));
    child<QLineEdit>(window.get(), "fileName")
        ->setText(firmwareFor("R52W1", simulatedHexFile(20, 11)));
    // 0x240 has another type, so its cell is overwritten to let one file serve both rows. It
    // stands below 0x210, so going by rows would start with the wrong module.
    table(window.get())->item(rowOf(window.get(), "0x240"), 2)->setText(QStringLiteral("R52W1"));
    check(window.get(), "0x210");
    check(window.get(), "0x240");
    QList<int> order;
    FirmwareUpdate *update = window->firmwareUpdateObject();
    // Notes the module at work whenever flashing begins, which gives the real order of the batch.
    // A module that reported Flashing twice would make the list too long.
    connect(update, &FirmwareUpdate::status, this, [&order, update](int state) {
        if (state == FirmwareUpdate::Flashing)
            order << update->moduleId();
    });
    child<QPushButton>(window.get(), "flash")->click();
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(window.get(), "selectAll")->isEnabled(), 30000);
    QCOMPARE(order, QList<int>({0x240, 0x210}));
    QCOMPARE(statusOf(window.get(), "0x240"), QStringLiteral("Done"));
    QCOMPARE(statusOf(window.get(), "0x210"), QStringLiteral("Done"));
    // The list is destroyed before the window because it was declared later. Without this line a
    // signal sent while the window goes down would write to a dead list.
    disconnect(update, &FirmwareUpdate::status, this, nullptr);
}

// Each row's read waits for its own answer, so two modules never mix in one value.
void TestFlashWindow::registerReadGoesRowByRow()
{
    auto window = makeWindow({"VarnSnmpFlash", "quon"});
    QVERIFY(connectAndScan(window.get()));
    QTRY_VERIFY(child<QWidget>(window.get(), "tabSpecialMode")->isEnabled());
    check(window.get(), "0x200");
    check(window.get(), "0x210");
    child<QLineEdit>(window.get(), "memoryAddress")->setText("0x0010");
    auto *log = child<QTextEdit>(window.get(), "log");
    log->clear();
    child<QPushButton>(window.get(), "read32Bit")->click();
    // While a read is running no batch can be started, since both need the answers from the bus.
    QVERIFY(!child<QPushButton>(window.get(), "flash")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(window.get(), "read32Bit")->isEnabled(), 10000);
    const QStringList lines = log->toPlainText().split('\n', Qt::SkipEmptyParts);
    // A 32-bit read joins two registers, the lower address in the high half: 0x0010 and 0x0012
    // give 0x00100012, which is 1048594. Two equal lines show that both modules answered and that
    // their halves were not mixed.
    QCOMPARE(lines.filter("Address 0x0010: value 0x00100012 (1048594)").size(), 2);
    // A row loses its check mark once it has been read, and that is how the window moves on to the
    // next one.
    QVERIFY(table(window.get())->item(0, 0)->checkState() == Qt::Unchecked);
    QVERIFY(table(window.get())->item(1, 0)->checkState() == Qt::Unchecked);
}

// An empty result means that the row has no status yet, or that the row or its cell does not
// exist.
QString TestFlashWindow::statusOf(MainWindow *window, const QString &canId)
{
    const int row = rowOf(window, canId);
    const QTableWidgetItem *item = row >= 0 ? table(window)->item(row, 4) : nullptr;
    return item ? item->text() : QString();
}

QString TestFlashWindow::firmwareFor(const QString &device, const QByteArray &content)
{
    // The name starts with the device type, which is what the window compares with the checked
    // rows. The size makes it differ between contents: 500 bytes for R52W1 give R52W1_500.hex. Two
    // contents of equal size share one file.
    const QString path = files.filePath(device + QStringLiteral("_%1.hex").arg(content.size()));
    QFile file(path);
    // An empty path is returned on failure; the file field is then empty and Flash stays disabled,
    // so the case fails there.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// The simulated bus has one module of each type; the row of 0x228 is shown as a
// second R52W1 so that one file serves both (its bootloader takes any file).
void TestFlashWindow::twoModulesOfOneType(MainWindow *window)
{
    // Changes the shown text alone; the simulated module behind the row keeps its own type.
    table(window)->item(rowOf(window, "0x228"), 2)->setText(QStringLiteral("R52W1"));
    check(window, "0x210");
    check(window, "0x228");
}

void TestFlashWindow::batchFlashesAndCompares()
{
    auto window = makeWindow();
    QVERIFY(connectAndScan(window.get()));
    const QByteArray content = simulatedHexFile(6);
    child<QLineEdit>(window.get(), "fileName")->setText(firmwareFor("R52W1", content));
    check(window.get(), "0x210");
    auto *flash = child<QPushButton>(window.get(), "flash");
    QVERIFY(flash->isEnabled());
    flash->click();
    // The table is locked as soon as the batch starts, so the choice of modules cannot change
    // under it.
    QVERIFY(!child<QTableWidget>(window.get(), "table")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(window.get(), "0x210"), QStringLiteral("Done"), 20000);
    // The scan is over, and the flashed row keeps what it showed.
    QCOMPARE(child<QLabel>(window.get(), "scan")->text(),
        QStringLiteral("Scan ended: %1 modules found.").arg(table(window.get())->rowCount()));
    const int flashed = rowOf(window.get(), "0x210");
    QVERIFY(flashed >= 0);
    QStringList texts;
    for (int column = 0; column < 5; ++column) {
        const QTableWidgetItem *item = table(window.get())->item(flashed, column);
        texts << (item ? item->text() : QStringLiteral("<none>"));
    }
    // Catches both an emptied cell and one that is missing. The status column holds "Done" by now,
    // so all five have a text.
    QVERIFY2(!texts.contains(QString()) && !texts.contains(QStringLiteral("<none>")),
        qPrintable(texts.join(QLatin1Char('|'))));
    QCOMPARE(child<QLabel>(window.get(), "status")->text(),
        table(window.get())->verticalHeaderItem(flashed)->text() + QStringLiteral(": Done"));
    auto *log = child<QTextEdit>(window.get(), "log");
    QVERIFY2(log->toPlainText().contains("Flashing completed for all selected modules."),
        qPrintable(log->toPlainText()));
    QByteArray image;
    QVERIFY(sim.command("bus-flash 210", &image));
    // The hex digits of the reply begin after its first six characters. Decoded, they must be the
    // bytes of the file exactly.
    QCOMPARE(QByteArray::fromHex(image.mid(6)), content);
    // A finished row is unchecked, so it has to be checked again below before it can be compared.
    QVERIFY(
        table(window.get())->item(rowOf(window.get(), "0x210"), 0)->checkState() == Qt::Unchecked);
    QVERIFY(table(window.get())->isEnabled());

    check(window.get(), "0x210");
    child<QPushButton>(window.get(), "compare")->click();
    // Starting a batch clears the old status. Without that, the wait on the next line would be
    // satisfied by the "Done" of the flashing.
    QCOMPARE(statusOf(window.get(), "0x210"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(window.get(), "0x210"), QStringLiteral("Done"), 20000);
    QVERIFY(log->toPlainText().contains("Comparing finished."));
    QVERIFY(log->toPlainText().contains("Flashing completed for all selected modules."));
}

void TestFlashWindow::failedModuleDoesNotStopTheBatch_data()
{
    // Each row brings its fault together with the command that takes it back, because the
    // simulator keeps a fault until told otherwise.
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("repair");
    QTest::addColumn<bool>("compareOnly");
    QTest::newRow("silent module")
        << QByteArray("bus-silent 210 1") << QByteArray("bus-silent 210 0") << false;
    QTest::newRow("compare difference")
        << QByteArray("bus-differ 210 2 always") << QByteArray("bus-differ 210 0 off") << true;
}

// A module that fails is marked and left; the next checked module still gets its turn.
void TestFlashWindow::failedModuleDoesNotStopTheBatch()
{
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, repair);
    QFETCH(bool, compareOnly);
    auto window = makeWindow();
    QVERIFY(connectAndScan(window.get()));
    child<QLineEdit>(window.get(), "fileName")
        ->setText(firmwareFor("R52W1", simulatedHexFile(4, 3)));
    // 0x210 stands above 0x228 and gets the fault, so a "Done" at 0x228 can only come from a batch
    // that went on after the failure.
    twoModulesOfOneType(window.get());
    if (compareOnly) {
        // Both modules hold the file before they are compared.
        child<QPushButton>(window.get(), "flash")->click();
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(window.get(), "selectAll")->isEnabled(), 30000);
        QCOMPARE(statusOf(window.get(), "0x228"), QStringLiteral("Done"));
        // The flashing took both check marks away, so the rows are chosen again for the
        // comparison.
        check(window.get(), "0x210");
        check(window.get(), "0x228");
    }
    // The fault is set after the preparing flash, which has to succeed.
    QVERIFY(sim.command(fault));
    child<QPushButton>(window.get(), compareOnly ? "compare" : "flash")->click();
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(window.get(), "selectAll")->isEnabled(), 30000);
    // Repaired before any result is checked, so that a failing check leaves the bus in order for
    // the next case.
    QVERIFY(sim.command(repair));

    QCOMPARE(statusOf(window.get(), "0x210"), QStringLiteral("Failed"));
    QCOMPARE(statusOf(window.get(), "0x228"), QStringLiteral("Done"));
    const QString log = child<QTextEdit>(window.get(), "log")->toPlainText();
    QVERIFY2(log.contains("Module 0x210 failed:"), qPrintable(log));
    QVERIFY2(log.contains("1 module(s) failed: 0x210"), qPrintable(log));
    // In the compare row this also means that no success text from the preparing flash is left in
    // the log.
    QVERIFY(!log.contains("Flashing completed for all selected modules."));
    QVERIFY(!child<QPushButton>(window.get(), "pause")->isEnabled());
    QVERIFY(child<QPushButton>(window.get(), "disconnect")->isEnabled());
}

// Pause stops after the module at work and hands the controls back; the rows
// still checked are where Flash goes on.
void TestFlashWindow::pauseHaltsAndFlashGoesOn()
{
    auto window = makeWindow();
    QVERIFY(connectAndScan(window.get()));
    child<QLineEdit>(window.get(), "fileName")
        ->setText(firmwareFor("R52W1", simulatedHexFile(80, 5)));
    twoModulesOfOneType(window.get());
    auto *pause = child<QPushButton>(window.get(), "pause");
    QVERIFY(!pause->isEnabled());
    child<QPushButton>(window.get(), "flash")->click();
    QVERIFY(pause->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(
        statusOf(window.get(), "0x210"), QStringLiteral("Flashing..."), 10000);
    pause->click();
    QVERIFY(!pause->isEnabled());
    // Pausing does not interrupt the module at work; until it has finished, Flash cannot be
    // started again.
    QVERIFY(!child<QPushButton>(window.get(), "flash")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(window.get(), "flash")->isEnabled(), 20000);

    QCOMPARE(statusOf(window.get(), "0x210"), QStringLiteral("Done"));
    // The second module was not touched: it has no status and keeps its check mark, which is all
    // that Flash needs to go on with it.
    QCOMPARE(statusOf(window.get(), "0x228"), QString());
    QVERIFY(
        table(window.get())->item(rowOf(window.get(), "0x228"), 0)->checkState() == Qt::Checked);
    QCOMPARE(child<QLabel>(window.get(), "status")->text(), QStringLiteral("Paused"));
    for (const char *name :
        {"select", "disconnect", "selectAll", "disselectAll", "compare", "programCanBitRate"})
        QVERIFY2(child<QPushButton>(window.get(), name)->isEnabled(), name);
    QVERIFY(table(window.get())->isEnabled());
    QVERIFY(child<QLineEdit>(window.get(), "fileName")->isEnabled());

    child<QPushButton>(window.get(), "flash")->click();
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(window.get(), "0x228"), QStringLiteral("Done"), 20000);
    // Going on is a new batch, and its start clears the status that 0x210 had from the first.
    QCOMPARE(statusOf(window.get(), "0x210"), QString());
    QTRY_VERIFY(child<QPushButton>(window.get(), "selectAll")->isEnabled());
    QVERIFY(child<QTextEdit>(window.get(), "log")
                ->toPlainText()
                .contains("Flashing completed for all selected modules."));
}

// Lists the enabled controls in the fixed order of the names below, so the expected texts must use
// the same order. A control on a disabled tab counts as disabled, which is why the case needs an
// expert window.
QString TestFlashWindow::enabledControls(MainWindow *window)
{
    QStringList enabled;
    for (const char *name : {"connect", "ipAddress", "disconnect", "selectAll", "table", "fileName",
             "select", "flash", "compare", "pause", "read16Bit", "singleBoardMode",
             "readStoredEvents", "writeMessage", "programCanBitRate"}) {
        if (child<QWidget>(window, name)->isEnabled())
            enabled << QLatin1String(name);
    }
    return enabled.join(QLatin1Char(' '));
}

void TestFlashWindow::controlsPerState_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("enabled");
    // These five are free in each state where nothing is running, even without a connection, so
    // the idle rows share them.
    const QString expert =
        QStringLiteral("read16Bit singleBoardMode readStoredEvents writeMessage programCanBitRate");
    QTest::newRow("disconnected") << "disconnected"
                                  << "connect ipAddress table fileName " + expert;
    QTest::newRow("connected") << "connected"
                               << "disconnect selectAll table fileName " + expert;
    QTest::newRow("matching module checked")
        << "checked"
        << "disconnect selectAll table fileName select flash compare " + expert;
    // Pause is the one control left during a batch. Event memory and bit-rate operations leave
    // none, not even Disconnect.
    QTest::newRow("batch running") << "batch"
                                   << "pause";
    QTest::newRow("event memory running") << "events"
                                          << "";
    QTest::newRow("bit rate programming") << "bitrate"
                                          << "";
}

// Expert and bit-rate operations wait for the batch, and the batch for them.
void TestFlashWindow::controlsPerState()
{
    QFETCH(QString, state);
    QFETCH(QString, enabled);
    auto window = makeWindow({"VarnSnmpFlash", "quon"});
    // The expert tabs are enabled a moment after the start; read earlier, the controls on them
    // would still count as disabled.
    QTRY_VERIFY(child<QWidget>(window.get(), "tabSpecialMode")->isEnabled());
    if (state != QLatin1String("disconnected"))
        QVERIFY(connectAndScan(window.get()));
    child<QLineEdit>(window.get(), "fileName")
        ->setText(firmwareFor("R52W1", simulatedHexFile(30, 7)));
    if (state == QLatin1String("checked") || state == QLatin1String("batch")
        || state == QLatin1String("events"))
        check(window.get(), "0x210");
    if (state == QLatin1String("batch"))
        child<QPushButton>(window.get(), "flash")->click();
    else if (state == QLatin1String("events"))
        window->on_readStoredEvents_clicked();
    else if (state == QLatin1String("bitrate"))
        child<QPushButton>(window.get(), "programCanBitRate")->click();
    // Compared right after the click, before events are handled, so the operation that was started
    // is still running.
    QCOMPARE(enabledControls(window.get()), enabled);

    // A click on a disabled operation's slot changes nothing either.
    if (state == QLatin1String("batch")) {
        QByteArray ignored;
        QVERIFY(sim.command("can-sent", &ignored));
        // The slots are called directly, past the disabled buttons. They have to check for
        // themselves that nothing else is running, and neither may put its command on the bus.
        window->on_programCanBitRate_clicked();
        window->on_fineAdjustmentOn_clicked();
        QByteArray sent;
        QVERIFY(sim.command("can-sent", &sent));
        QVERIFY2(!sent.contains("frame 004 c8") && !sent.contains("1001"), sent.constData());
        // Lets the batch run to its end before the window is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(window.get(), "selectAll")->isEnabled(), 30000);
    } else if (state == QLatin1String("events")) {
        window->on_flash_clicked();
        // Pause would be enabled if the call above had started a batch beside the event reading.
        QVERIFY(!child<QPushButton>(window.get(), "pause")->isEnabled());
        // The button is disabled in this state, so it is enabled by hand before its slot is
        // called. Disconnecting must then end the reading and lead back to a window that can
        // connect.
        child<QPushButton>(window.get(), "disconnect")->setEnabled(true);
        window->on_disconnect_clicked();
        QVERIFY(child<QPushButton>(window.get(), "connect")->isEnabled());
    }
}

void TestFlashWindow::eventMemoryClearsEveryCheckedModule()
{
    auto window = makeWindow({"VarnSnmpFlash", "quon"});
    QVERIFY(connectAndScan(window.get()));
    QTRY_VERIFY(child<QWidget>(window.get(), "tabReadFarMemory")->isEnabled());
    child<QCheckBox>(window.get(), "internalMemory")->setChecked(true);
    check(window.get(), "0x200");
    check(window.get(), "0x228");
    auto *clear = child<QPushButton>(window.get(), "clearStoredEvents");
    clear->click();
    QVERIFY(!clear->isEnabled());
    QVERIFY(!child<QPushButton>(window.get(), "flash")->isEnabled());
    // The button becomes free after the last checked module, so one wait covers both.
    QTRY_VERIFY_WITH_TIMEOUT(clear->isEnabled(), 20000);
    const QString log = child<QTextEdit>(window.get(), "log")->toPlainText();
    // Serial numbers 5100011 and 5100013 belong to the modules at 0x200 and 0x228.
    QVERIFY2(log.contains("Clearing sn. 5100011 finished."), qPrintable(log));
    QVERIFY2(log.contains("Clearing sn. 5100013 finished."), qPrintable(log));
    for (const QByteArray base : {"200", "228"}) {
        QByteArray clears;
        QVERIFY(sim.command("bus-clears " + base, &clears));
        // 0x740800 is the first sector of the internal memory, so finding it shows that the check
        // box reached the clearing of both modules.
        QVERIFY2(clears.contains("740800"), clears.constData());
    }
}

void TestFlashWindow::eventReadNeedsAnExistingFolder()
{
    auto window = makeWindow({"VarnSnmpFlash", "quon"});
    QVERIFY(connectAndScan(window.get()));
    QTRY_VERIFY(child<QWidget>(window.get(), "tabReadFarMemory")->isEnabled());
    // The folder is missing along with its parent, and the window must refuse it instead of
    // creating it.
    child<QLineEdit>(window.get(), "saveDirectory")->setText(files.filePath("missing/folder"));
    check(window.get(), "0x200");
    child<QPushButton>(window.get(), "readStoredEvents")->click();
    QCOMPARE(prompter->asked.size(), 1);
    QVERIFY2(
        prompter->asked.first().contains("does not exist"), qPrintable(prompter->asked.first()));
    // Nothing started: the row is still checked and every control is free.
    QVERIFY(table(window.get())->item(0, 0)->checkState() == Qt::Checked);
    QVERIFY(child<QPushButton>(window.get(), "readStoredEvents")->isEnabled());
    QVERIFY(child<QPushButton>(window.get(), "disconnect")->isEnabled());
}

void TestFlashWindow::canMessageShowsTheAnswers()
{
    auto window = makeWindow({"VarnSnmpFlash", "quon"});
    QVERIFY(connectAndScan(window.get()));
    QTRY_VERIFY(child<QWidget>(window.get(), "tabCanMessage")->isEnabled());
    check(window.get(), "0x228");
    auto *log = child<QTextEdit>(window.get(), "log");
    auto *bytes = child<QLineEdit>(window.get(), "dataBytes");
    QByteArray ignored;
    QVERIFY(sim.command("can-sent", &ignored));

    // The second pair has a letter that is not a hex digit. The whole text is rejected, including
    // the valid first pair.
    bytes->setText(QStringLiteral("12 0g"));
    child<QPushButton>(window.get(), "readMessage")->click();
    QVERIFY(log->toPlainText().contains("Not hexadecimal byte pairs: 12 0g"));
    QByteArray sent;
    QVERIFY(sim.command("can-sent", &sent));
    // A read message for 0x228 goes out under 0x229, so no such frame means that nothing of the
    // rejected text was sent.
    QVERIFY2(!sent.contains("frame 229"), sent.constData());

    bytes->setText(QStringLiteral("12 03"));
    child<QPushButton>(window.get(), "readMessage")->click();
    // The line gives the module's address, the number of bytes and then the bytes. The 7 counts 12
    // 03, which repeat the request, and the five that follow.
    QTRY_VERIFY(log->toPlainText().contains("0x228 7 12 03 4d 37 31 54 33"));
    // The row stays checked for the next message.
    QVERIFY(
        table(window.get())->item(rowOf(window.get(), "0x228"), 0)->checkState() == Qt::Checked);
}

// A person looks at this picture: nothing clipped at the default size.
void TestFlashWindow::screenshotAtDefaultSize()
{
    auto window = makeWindow({"VarnSnmpFlash", "quon"});
    QVERIFY(connectAndScan(window.get()));
    window->show();
    // Sizes are final only after the window has been laid out and shown, so nothing is measured
    // before.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY(child<QWidget>(window.get(), "tabSpecialMode")->isEnabled());
    auto *tabs = child<QTabWidget>(window.get(), "tabBitrate");
    // Pictures are saved only when this variable names a folder; the checks for clipped texts run
    // either way.
    const QString folder = qEnvironmentVariable("VARN_SCREENSHOT_DIR");
    QStringList clipped;
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // The page that was just selected gets its layout through events, so they are handled
        // before it is measured or drawn.
        QApplication::processEvents();
        if (!folder.isEmpty()) {
            QVERIFY(QDir().mkpath(folder));
            const QString path = QDir(folder).filePath(
                QStringLiteral("snmpflash-%1.png").arg(tabs->widget(i)->objectName()));
            QVERIFY2(window->grab().save(path), qPrintable(path));
        }
        // Every label and button of the page shows its whole text.
        const QList<QWidget *> widgets = tabs->widget(i)->findChildren<QWidget *>();
        for (QWidget *widget : widgets) {
            // Nested widgets have positions relative to their own parent. mapTo() turns them into
            // page coordinates, so that one reaching beyond the page's edge is found even when its
            // own size is sufficient.
            const QRect inPage(widget->mapTo(tabs->widget(i), QPoint(0, 0)), widget->size());
            if (isClipped(widget) || !tabs->widget(i)->rect().contains(inPage))
                clipped << widget->objectName();
        }
    }
    // The offscreen platform's 12-point font needs a little more width than 781;
    // the layout then widens the window rather than cut a text.
    QCOMPARE(window->height(), 669);
    QVERIFY(window->width() >= 781);
    // Covers what lies outside the tabs as well. Pages that are not selected are hidden and
    // skipped here; the loop above has already measured them.
    for (QWidget *widget : window->centralWidget()->findChildren<QWidget *>()) {
        if (widget->isVisible() && isClipped(widget))
            clipped << widget->objectName();
    }
    // Reports the names of all clipped widgets at once rather than stopping at the first.
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char(' '))));
}

// The windows need a full QApplication, unlike the tests that run without a user interface.
QTEST_MAIN(TestFlashWindow)
#include "tst_flashwindow.moc"
