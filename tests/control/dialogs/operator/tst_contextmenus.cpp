// The pop-up menus of the main window against modules of the scriptable HAL
// library: which entries each right click offers for the module and rows of
// that moment, which are disabled, and that a chosen entry reaches the modules.

#include "operatorfixture.h"

namespace {

// One entry as the test reads it: "-" for a separator, the text in brackets
// when the entry is disabled.
QStringList entries(QMenu *menu)
{
    // A separator is tested for first, so it reads "-" whatever its enabled state. A disabled
    // "Control" becomes "[Control]".
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            texts.append(QStringLiteral("-"));
        else if (!action->isEnabled())
            texts.append(QLatin1Char('[') + action->text() + QLatin1Char(']'));
        else
            texts.append(action->text());
    }
    return texts;
}

// The commands that the single-row and multi-row channel menus have in common. The list ends with
// a separator because the tests append Control and Status to it, and index 2 is the place just
// behind "Set Current...".
const QStringList channelEntries = {"Set Voltage...", "Set Current...", "-", "Set On", "Set Off",
    "-", "Set Emergency Off", "Clear Emergency Off", "-", "Set Current Trip...",
    "Set External Inhibit Action...", "-", "Clear Events", "-"};

} // namespace

// Opens each menu the way a right click does and compares its entries, or the writes it causes,
// with a table of expected strings. A menu blocks its caller while it is open, so openMenu()
// starts a timer first, sends the request, and lets the timer read and close the menu from inside
// that call. The selected table rows and the scripted HAL items decide what a menu offers.
// Choosing an entry is judged by the writes the HAL library recorded, as returned by sets().
class TestContextMenus : public QObject, protected OperatorFixture
{
    Q_OBJECT

private slots:
    // Qt Test finds these four slots by name: the first and last run once, init() and cleanup()
    // around every test function and every data row. Each row therefore starts with a newly opened
    // window.
    void initTestCase() { initFixture(); }
    void init() { openFixtureWindow(); }
    void cleanup() { closeFixtureWindow(); }
    void cleanupTestCase() { cleanupFixture(); }

    void channelMenu_data();
    void channelMenu();
    void headingsAreBoldAndDisabled();
    void systemAndModuleMenus_data();
    void systemAndModuleMenus();
    void chosenEntryReachesTheModules_data();
    void chosenEntryReachesTheModules();
    void withoutModules();

private:
    // Runs a request and reads the menu it opens; chooses the entry of that
    // text, or closes the menu. Empty when no menu opened.
    QStringList openMenu(const std::function<void()> &request, const QString &choose = QString())
    {
        // The timer's lambda holds seen and choose by reference. That is sound because poll is
        // local too: it is destroyed on return, which ends the connection.
        QStringList seen;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&]() {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // The timer may fire before the request has put a menu on the screen, so it just tries
            // again 10 ms later.
            if (!menu)
                return;
            // Stopped before the key click, so that no further tick can read the menu again and
            // overwrite seen.
            poll.stop();
            seen = entries(menu);
            // Return acts on the active entry, so the wanted one is made active first. The text
            // must match exactly, including the dots of "Set Voltage...".
            for (QAction *action : menu->actions()) {
                if (!choose.isEmpty() && action->text() == choose)
                    menu->setActiveAction(action);
            }
            // Either key ends the menu, and only then can request() return.
            QTest::keyClick(menu, choose.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        });
        // The timer has to run before the request, which does not come back until the menu is
        // closed. If no menu opens, request() returns at once, the timer is stopped below and seen
        // is still empty.
        poll.start();
        request();
        poll.stop();
        return seen;
    }
    // The point is the same for every set of rows, so what the menu covers comes from selectRows()
    // and not from the click position.
    void requestTableMenu() { emit m_table->customContextMenuRequested(QPoint(5, 5)); }
    void requestModuleListMenu()
    {
        emit m_window->findChild<QListWidget *>(QStringLiteral("lstModules"))
            ->customContextMenuRequested(QPoint(5, 5));
    }
    void requestWindowMenu()
    {
        // A label ignores the event, which goes on to the window.
        auto *label = m_window->findChild<QLabel *>(QStringLiteral("connectedModules"));
        // sendEvent() delivers the event before it returns, so the event can live on the stack.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2));
        QApplication::sendEvent(label, &event);
    }
};

void TestContextMenus::channelMenu_data()
{
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one row") << QByteArray("M71T3") << QList<int> {3}
                             << QStringList {"[Channel 3 Menu]", "-"} + channelEntries
            + QStringList {"Control", "Status"};
    // With two rows selected the heading no longer names a channel, and Control and Status stay in
    // the menu but are disabled.
    QTest::newRow("rows 1 and 3") << QByteArray("M71T3") << QList<int> {1, 3}
                                  << QStringList {"[Selected Channels Menu]", "-"} + channelEntries
            + QStringList {"[Control]", "[Status]"};
    QStringList resistance = channelEntries;
    // Inserting at 2 puts the entry between "Set Current..." and the separator that followed it;
    // the copy leaves the shared list as it was.
    resistance.insert(2, QStringLiteral("Set Resistance..."));
    QTest::newRow("resistance option")
        << QByteArray("J66G0") << QList<int> {0}
        << QStringList {"[Channel 0 Menu]", "-"} + resistance + QStringList {"Control", "Status"};
    // This firmware name gives none of the shared channel commands. The two separators in a row
    // are expected, and "[All Channels]" is a second disabled heading inside the menu.
    QTest::newRow("measurement switching")
        << QByteArray("C93Y1") << QList<int> {1}
        << QStringList {"[Channel 1 Menu]", "-", "-", "Set External Measurement On",
               "Set External Measurement Off", "Set Ripple Measurement On",
               "Set Ripple Measurement Off", "-", "[All Channels]", "Do Multiplex"};
}

void TestContextMenus::channelMenu()
{
    QFETCH(QByteArray, firmware);
    QFETCH(QList<int>, rows);
    QFETCH(QStringList, expected);
    // The window is already open at this point, so the menu has to follow a firmware name that
    // changed after the start.
    m_hal.setItem("0.1.FirmwareName", firmware);
    selectRows(rows);
    QCOMPARE(openMenu([this]() { requestTableMenu(); }), expected);
    // The menu was closed with Escape, so opening and reading it must not have written anything to
    // the modules.
    QVERIFY(sets().isEmpty());
}

void TestContextMenus::headingsAreBoldAndDisabled()
{
    // The test polls for itself because it needs the font of the heading, which entries() does not
    // return. The font is copied out while the menu still exists.
    QFont heading;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&]() {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        heading = menu->actions().first()->font();
        QVERIFY(menu->actions().first()->shortcut().isEmpty());
        menu->close();
    });
    poll.start();
    requestModuleListMenu();
    // weight() is compared as an int, so the enum value is cast to the same type for QCOMPARE.
    QCOMPARE(heading.weight(), int(QFont::Bold));
}

void TestContextMenus::systemAndModuleMenus_data()
{
    QTest::addColumn<bool>("moduleList");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("System Menu") << true
                                 << QStringList {"[System Menu]", "-", "Set All Voltages...",
                                        "Set All Currents...", "-", "Set All On", "Set All Off",
                                        "-", "Set All Emergency Off", "Clear All Emergency Off",
                                        "-", "Set Voltage Ramp...", "Set Current Ramp...", "-",
                                        "Clear All Events"};
    // Mostly the commands of the System Menu in another order: the ramps move to the end, behind
    // Control and Status, which the System Menu lacks.
    QTest::newRow("Module Menu") << false
                                 << QStringList {"[Module Menu]", "-", "Set All Voltages...",
                                        "Set All Currents...", "-", "Set All On", "Set All Off",
                                        "-", "Set All Emergency Off", "Clear All Emergency Off",
                                        "-", "Clear All Events", "-", "Control", "Status", "-",
                                        "Set Voltage Ramp...", "Set Current Ramp..."};
}

void TestContextMenus::systemAndModuleMenus()
{
    QFETCH(bool, moduleList);
    QFETCH(QStringList, expected);
    // Two selected rows disable Control and Status in the channel menu; here both must stay
    // enabled in the Module Menu.
    selectRows({1, 2});
    QCOMPARE(openMenu([this, moduleList]() {
        moduleList ? requestModuleListMenu() : requestWindowMenu();
    }),
        expected);
}

void TestContextMenus::chosenEntryReachesTheModules_data()
{
    // 0 stands for the System Menu, 1 for the Module Menu and 2 for the channel menu of the table.
    QTest::addColumn<int>("menu");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("sets");
    // Clearing is expected to write the control word of an untouched ChannelControl.
    ChannelControl cleared;
    const QString emergency = channelWord(&ChannelControl::setEmergency);
    const QString on = channelWord(&ChannelControl::setOn);
    QTest::newRow("system: set all emergency off")
        << 0 << "Set All Emergency Off" << eachChannel(moduleAddresses, "Control", emergency);
    QTest::newRow("system: clear all emergency off")
        << 0 << "Clear All Emergency Off"
        << eachChannel(moduleAddresses, "Control", QString::number(cleared.vqslControlWord()));
    // The scope narrows from row to row: the system entries write to all module addresses, this
    // one to 0.1 alone, and the channel entry to channel 2 of it, the row the test selects.
    QTest::newRow("module: set all emergency off")
        << 1 << "Set All Emergency Off" << eachChannel({"0.1"}, "Control", emergency);
    QTest::newRow("channel: set on") << 2 << "Set On" << QStringList {"0.1.2.Control=" + on};
    // An empty entry makes openMenu() press Escape, and then nothing may be written.
    QTest::newRow("closed without a choice") << 2 << QString() << QStringList();
}

void TestContextMenus::chosenEntryReachesTheModules()
{
    QFETCH(int, menu);
    QFETCH(QString, entry);
    QFETCH(QStringList, sets);
    // The clearing row starts from channels that are in emergency off; the other rows use the
    // state as scripted.
    if (entry.startsWith(QLatin1String("Clear")))
        putChannelsInEmergencyOff(moduleAddresses);
    selectRows({2});
    openMenu(
        [this, menu]() {
            if (menu == 0)
                requestModuleListMenu();
            else if (menu == 1)
                requestWindowMenu();
            else
                requestTableMenu();
        },
        entry);
    // The class name is needed because the fetched variable sets hides the fixture's function of
    // that name.
    QCOMPARE(OperatorFixture::sets(), sets);
}

void TestContextMenus::withoutModules()
{
    // The list is emptied before a second window is opened, which then starts with 0 modules in
    // place of the window from init().
    m_hal.setItem("0.ModuleList", "");
    openWindow(0);
    // An empty list means that no popup appeared at all, not that an empty menu was shown.
    QCOMPARE(openMenu([this]() { requestTableMenu(); }), QStringList());
    // The empty module list still offers the System Menu.
    QCOMPARE(
        openMenu([this]() { requestModuleListMenu(); }).value(0), QStringLiteral("[System Menu]"));
}

QTEST_MAIN(TestContextMenus)
#include "tst_contextmenus.moc"
