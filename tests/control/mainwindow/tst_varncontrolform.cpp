// The main window's form as setupUi leaves it: object names, menus, texts,
// shortcuts, initial states and tabs.

#include "ui_varncontrol.h"

#include <QMainWindow>
#include <QPushButton>
#include <QtTest>

namespace {
// Builds the main window's generated form on a bare QMainWindow and compares what setupUi produced
// with literal expectations. A fresh window and form exist for each test function and each data
// row, so nothing a test does carries over to the next. One static table of actions serves two
// tests: action() looks up and checks each row, and everyActionStandsInOneMenu() compares the
// table's size with the actions found in the window. Together they tie table and form both ways: a
// row without an action fails in the first, an action without a row in the second.
struct ActionRow
{
    // Object name of the menu that lists the action directly. For an action in a submenu this is
    // the submenu, not the menu around it.
    const char *menu;
    // Object name of the action. It also becomes the tag of the data row, so it should stay unique
    // within the table.
    const char *name;
    // Includes the & mnemonic marks, since QAction::text() returns them unstripped. It is a
    // QString because texts such as "Set Increment × 10" go beyond ASCII: UTF-8 bytes read through
    // fromLatin1, as the other strings are, would turn the × into two characters.
    QString text;
    // Written in Qt's portable key notation. An empty text gives an empty key sequence, which is
    // also what an action without a shortcut returns.
    const char *shortcut;
    // State right after setupUi, before any program logic has enabled or disabled something.
    bool enabled;
    // Whether the action can be toggled. There is no column for the checked state, because
    // action() expects each one to start unchecked.
    bool checkable;
};

// Every action in menu order.
const QList<ActionRow> &actionRows()
{
    // Built once, on the first call, and then shared by its callers. Rows of a submenu follow
    // those of the menu that holds it. When an action is added to the form, moved, renamed or
    // given another shortcut, its row here has to change with it.
    static const QList<ActionRow> rows = {
        {"menuFile", "actionController", QStringLiteral("Select Controller..."), "F6", true, false},
        {"menuFile", "actionLoadProfile", QStringLiteral("&Load Profile to Device..."), "", true,
            false},
        {"menuFile", "actionSaveProfile", QStringLiteral("&Save Profile to File..."), "", true,
            false},
        {"menuFile", "actionPassword", QStringLiteral("&Password..."), "Ctrl+W", true, false},
        {"menuFile", "actionAutomatic", QStringLiteral("Automatic..."), "", true, false},
        {"menuFile", "actionStatistic", QStringLiteral("Statistic..."), "", true, false},
        {"menuFile", "actionSystemReset", QStringLiteral("System Reset"), "", false, false},
        {"menuFile", "actionHideShowStatusPanel", QStringLiteral("Hide / Show Status Panel"), "F3",
            true, false},
        {"menuFile", "actionQuit", QStringLiteral("&Quit"), "", true, false},
        {"menuSystem", "actionModuleOverview", QStringLiteral("Module Overview..."), "F5", true,
            false},
        {"menuSystem", "actionCrates", QStringLiteral("Crates..."), "F4", true, false},
        {"menuSystem", "actionSetCrateAddress", QStringLiteral("Set Crate Address..."), "", false,
            false},
        {"menuSystem", "actionSetLiveInsertion", QStringLiteral("Set Live Insertion mode..."), "",
            true, false},
        {"menuSystem", "actionSetAllModulesOn", QStringLiteral("Set All Modules On"),
            "Ctrl+Shift+O", true, false},
        {"menuSystem", "actionSetAllModulesOff", QStringLiteral("Set All Modules Off"),
            "Ctrl+Shift+F", true, false},
        {"menuSystem", "actionSetAllModulesVoltage", QStringLiteral("Set All Modules Voltage..."),
            "Ctrl+Shift+V", true, false},
        {"menuSystem", "actionSetAllModulesCurrent", QStringLiteral("Set All Modules Current..."),
            "Ctrl+Shift+I", true, false},
        {"menuSystem", "actionSetAllModulesCurrentTrip",
            QStringLiteral("Set All Modules Current Trip..."), "", true, false},
        {"menuSystem", "actionSetAllModulesExternalInhibitAction",
            QStringLiteral("Set All Modules External Inhibit Action..."), "", true, false},
        {"menuSystem", "actionSetAllModulesVoltageRamp",
            QStringLiteral("Set All Modules Voltage Ramp..."), "Ctrl+R", true, false},
        {"menuSystem", "actionSetAllModulesCurrentRamp",
            QStringLiteral("Set All Modules Current Ramp..."), "Ctrl+Shift+R", true, false},
        {"menuSystem", "actionClearAllModulesEvents", QStringLiteral("Clear All Modules Events"),
            "Shift+F10", true, false},
        {"menuSystem", "actionSetAllModulesEmergencyOff",
            QStringLiteral("Set All Modules Emergency Off"), "", true, false},
        {"menuSystem", "actionClearAllModulesEmergencyOff",
            QStringLiteral("Clear All Modules Emergency Off"), "", true, false},
        {"menuSystem", "actionSetAllModulesFineAdjustmentOn",
            QStringLiteral("Set All Modules Fine Adjustment On"), "", false, false},
        {"menuSystem", "actionSetAllModulesFineAdjustmentOff",
            QStringLiteral("Set All Modules Fine Adjustment Off"), "", false, false},
        {"menuSystem", "actionSetAllModulesKillEnable",
            QStringLiteral("Set All Modules Kill Enable"), "", true, false},
        {"menuSystem", "actionSetAllModulesKillDisable",
            QStringLiteral("Set All Modules Kill Disable"), "", true, false},
        {"menuModule", "actionSelectModule", QStringLiteral("Select Module..."), "", true, false},
        {"menuModule", "actionPreviousModule", QStringLiteral("Previous Module"), "PgUp", true,
            false},
        {"menuModule", "actionNextModule", QStringLiteral("Next Module"), "PgDown", true, false},
        {"menuModule", "actionSetModulesVoltageRamp", QStringLiteral("Set Voltage &Ramp..."), "R",
            true, false},
        {"menuModule", "actionSetModulesCurrentRamp", QStringLiteral("Set Current R&amp..."),
            "Shift+R", true, false},
        {"menuModule", "actionClearAllEvents", QStringLiteral("Clear All &Events"), "F10", true,
            false},
        {"menuModule", "actionAdcSampleRate", QStringLiteral("ADC Sample Rate..."), "A", true,
            false},
        {"menuModule", "actionDigitalFilter", QStringLiteral("Digital Filter..."), "D", true,
            false},
        {"menuModule", "actionSuppliesAndTemperature",
            QStringLiteral("Supplies and Temperature..."), "U", true, false},
        {"menuModule", "actionModuleControl", QStringLiteral("Control"), "Ctrl+C", true, false},
        {"menuModule", "actionModuleStatus", QStringLiteral("Status"), "Ctrl+S", true, false},
        {"menuModule", "actionVariableGroups", QStringLiteral("&Variable Groups..."), "Ctrl+G",
            true, false},
        {"menuModule", "actionFactorySettings", QStringLiteral("&Factory settings..."), "F11", true,
            false},
        {"menuModule", "actionSpecialMode", QStringLiteral("Special mode..."), "F12", false, false},
        {"menuModule", "actionCalibrationMode", QStringLiteral("Calibration Mode"), "", false,
            true},
        {"menuModule", "actionCalibrationControl", QStringLiteral("Calibration Control..."), "",
            false, false},
        {"menuModule", "actionProgramNewBaseAddress", QStringLiteral("Program new Base Address..."),
            "F8", true, false},
        {"menuModule", "actionInterlockOut", QStringLiteral("Interlock Out..."), "F7", true, false},
        {"menuModule", "actionSetFineAdjustmentOn", QStringLiteral("Set Fine Adjustment On"), "",
            false, false},
        {"menuModule", "actionSetFineAdjustmentOff", QStringLiteral("Set Fine Adjustment Off"), "",
            false, false},
        {"menuModule", "actionSettings", QStringLiteral("Settings..."), "", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllChannelsOn", QStringLiteral("Set &On"),
            "Ctrl+O", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllChannelsOff", QStringLiteral("Set O&ff"),
            "Ctrl+F", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllChannelsVoltageRiseRate",
            QStringLiteral("Set Voltage Rise Rate..."), "", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllChannelsVoltageFallRate",
            QStringLiteral("Set Voltage Fall Rate..."), "", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllVoltages",
            QStringLiteral("Set &Voltage..."), "Ctrl+V", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllCurrents",
            QStringLiteral("Set &Current..."), "Ctrl+I", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllChannelsCurrentTrip",
            QStringLiteral("Set Current Trip..."), "Ctrl+T", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllChannelsExternalInhibitAction",
            QStringLiteral("Set External Inhibit Action..."), "Ctrl+N", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllChannelsVoltageIncremental",
            QStringLiteral("Set Voltage &Incremental"), "Ctrl+Alt+V", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllChannelsMode",
            QStringLiteral("Set Channel Mode..."), "Ctrl+L", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllChannelsPolarity",
            QStringLiteral("Set Channel Polarity..."), "Ctrl+P", true, false},
        {"menuInstructions_for_all_Channels", "actionSetAllChannelsEmergencyOff",
            QStringLiteral("Set &Emergency Off"), "Ctrl+Y", true, false},
        {"menuInstructions_for_all_Channels", "actionClearAllChannelsEmergencyOff",
            QStringLiteral("Clear E&mergency Off"), "Ctrl+M", true, false},
        {"menuInstructions_for_all_Channels", "actionSetKillEnable",
            QStringLiteral("Set Kill Enable"), "Ctrl+E", true, false},
        {"menuInstructions_for_all_Channels", "actionSetKillDisable",
            QStringLiteral("Set Kill Disable"), "Ctrl+D", true, false},
        {"menuModuleLoadModule", "actionDisableAllResistors",
            QStringLiteral("Disable All Resistors"), "", true, false},
        {"menuModuleLoadModule", "actionEnableResistor1", QStringLiteral("Enable Resistor 1"), "",
            true, false},
        {"menuModuleLoadModule", "actionEnableResistor2", QStringLiteral("Enable Resistor 2"), "",
            true, false},
        {"menuModuleLoadModule", "actionEnableBothResistors",
            QStringLiteral("Enable Both Resistors"), "", true, false},
        {"menuModuleLoadModule", "actionDoMultiplex", QStringLiteral("Do Multiplex"), "", true,
            false},
        {"menuChannel", "actionSelectChannel", QStringLiteral("&Select Channel..."), "", true,
            false},
        {"menuChannel", "actionSetChannelVoltage", QStringLiteral("Set &Voltage..."), "V", true,
            false},
        {"menuChannel", "actionSetChannelCurrent", QStringLiteral("Set &Current..."), "I", true,
            false},
        {"menuChannel", "actionSetChannelCurrentTrip", QStringLiteral("Set Current Trip..."), "T",
            true, false},
        {"menuChannel", "actionSetChannelExternalInhibitAction",
            QStringLiteral("Set External Inhibit Action..."), "N", true, false},
        {"menuChannel", "actionSetChannelVctCoefficient", QStringLiteral("Set VCT Coefficient..."),
            "", true, false},
        {"menuChannel", "actionSetChannelResistance", QStringLiteral("Set Resistance..."), "", true,
            false},
        {"menuChannel", "actionSetChannelOn", QStringLiteral("Set Channel &On"), "O", true, false},
        {"menuChannel", "actionSetChannelOff", QStringLiteral("Set Channel O&ff"), "F", true,
            false},
        {"menuChannel", "actionSetChannelMode", QStringLiteral("Set Channel Mode..."), "L", true,
            false},
        {"menuChannel", "actionSetChannelPolarity", QStringLiteral("Set Channel Polarity..."), "P",
            true, false},
        {"menuChannel", "actionSetChannelVoltageRiseRate",
            QStringLiteral("Set Voltage Rise Rate..."), "", true, false},
        {"menuChannel", "actionSetChannelVoltageFallRate",
            QStringLiteral("Set Voltage Fall Rate..."), "", true, false},
        {"menuChannel", "actionSetChannelEmergencyOff", QStringLiteral("Set Emergency Off"), "Y",
            true, false},
        {"menuChannel", "actionClearChannelEmergencyOff", QStringLiteral("Clear Emergency Off"),
            "M", true, false},
        {"menuChannel", "actionClearChannelEvents", QStringLiteral("Clear &Events"), "F9", true,
            false},
        {"menuChannel", "actionChannelControl", QStringLiteral("Control"), "C", true, false},
        {"menuChannel", "actionChannelStatus", QStringLiteral("Status"), "S", true, false},
        {"menuChannel", "actionBounds", QStringLiteral("Bounds..."), "B", true, false},
        {"menuChannel", "actionSetChannelNominalValues", QStringLiteral("Set Nominal Values..."),
            "", false, false},
        {"menuSpecialControl", "actionIncrementVoltage", QStringLiteral("Increment Voltage"), "+",
            true, false},
        {"menuSpecialControl", "actionDecrementVoltage", QStringLiteral("Decrement Voltage"), "-",
            true, false},
        {"menuSpecialControl", "actionSetIncrement", QStringLiteral("Set Increment..."), "", true,
            false},
        {"menuSpecialControl", "actionSetIncrementTimes10", QStringLiteral("Set Increment × 10"),
            "9", true, false},
        {"menuSpecialControl", "actionSetIncrementBy10", QStringLiteral("Set Increment ÷ 10"), "3",
            true, false},
        {"menuChannelLoadModule", "actionAutoSwitchMeasurement",
            QStringLiteral("Auto-switch Measurement"), "", true, true},
        {"menuChannelLoadModule", "actionSetChannelExternalMeasurementOn",
            QStringLiteral("Set External Measurement On"), "", true, false},
        {"menuChannelLoadModule", "actionSetChannelExternalMeasurementOff",
            QStringLiteral("Set External Measurement Off"), "", true, false},
        {"menuChannelLoadModule", "actionSetChannelRippleMeasurementOn",
            QStringLiteral("Set Ripple Measurement On"), "", true, false},
        {"menuChannelLoadModule", "actionSetChannelRippleMeasurementOff",
            QStringLiteral("Set Ripple Measurement Off"), "", true, false},
        {"menuHelp", "actionIndex", QStringLiteral("&Index"), "F1", true, false},
        {"menuHelp", "actionAbout", QStringLiteral("&About..."), "", true, false},
        {"menuHelp", "actionAboutQt", QStringLiteral("About &Qt..."), "", true, false},
    };
    // The static list lives until the program ends, so callers may keep the reference and loop
    // over it without a copy.
    return rows;
}
} // namespace

// QTest finds the private slots through the meta-object and runs them one by one. The names init
// and cleanup are reserved for work around each test, and a slot ending in _data supplies the rows
// for the slot without that suffix.
class TestVarnControlForm : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function, and before each row of a data-driven one, so action() gets a
    // new window for each entry of the table.
    void init();
    // Runs after each test or row, also when a check in it failed, so the next init() may
    // overwrite both pointers without a leak.
    void cleanup();

    void action_data();
    void action();
    void menusInOrder();
    void submenusSitInTheirMenus_data();
    void submenusSitInTheirMenus();
    void tabsInOrder();
    void customWidgets();
    // Counterpart of action(): it starts from the actions in the window instead of from the table.
    void everyActionStandsInOneMenu();

private:
    // Owned by the test, and valid only between init() and cleanup(). It is the parent of what
    // setupUi creates.
    QMainWindow *window = nullptr;
    // Owned separately, because the generated class is not a QObject and the window does not
    // delete it.
    Ui_VarnControl *ui = nullptr;
};

void TestVarnControlForm::init()
{
    // A plain QMainWindow, so only the form's own settings are seen. It is never shown, and no
    // check here may depend on a widget being visible on screen.
    window = new QMainWindow;
    ui = new Ui_VarnControl;
    // Needs the window to exist already: the form's widgets and actions are created beneath it,
    // and the members of ui are pointers to them.
    ui->setupUi(window);
}

void TestVarnControlForm::cleanup()
{
    // This frees only the struct of pointers. The widgets themselves go with the window below,
    // through Qt's parent ownership.
    delete ui;
    ui = nullptr;
    delete window;
    window = nullptr;
}

void TestVarnControlForm::action_data()
{
    // The order of the columns must match the order in which values are streamed into each row,
    // and the names and types must match the QFETCH lines in action().
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checkable");
    for (const ActionRow &row : actionRows()) {
        // With the action's name as tag, a failure report names the action, and a single one can
        // be run by passing, for example, action:actionQuit on the command line.
        QTest::newRow(row.name) << QString::fromLatin1(row.menu) << QString::fromLatin1(row.name)
                                << row.text << QString::fromLatin1(row.shortcut) << row.enabled
                                << row.checkable;
    }
}

void TestVarnControlForm::action()
{
    QFETCH(QString, menu);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(bool, enabled);
    QFETCH(bool, checkable);

    // The search goes by type and object name through all levels, so finding the action also
    // proves that its object name was set.
    auto *action = window->findChild<QAction *>(name);
    // A failed check returns from the function, so a missing action is reported by name and not
    // dereferenced below.
    QVERIFY2(action, qPrintable(name));
    // The action must belong to the window itself, not to a menu. everyActionStandsInOneMenu()
    // relies on this, as it collects only direct children of the window.
    QCOMPARE(action->parent(), window);
    QCOMPARE(action->text(), text);
    // Key sequences are compared, not strings. PortableText keeps the reading independent of the
    // user's language: "PgUp" means the Page Up key in any locale.
    QCOMPARE(action->shortcut(), QKeySequence(shortcut, QKeySequence::PortableText));
    QCOMPARE(action->isEnabled(), enabled);
    QCOMPARE(action->isCheckable(), checkable);
    // Matters for checkable actions such as actionCalibrationMode, which must start switched off.
    // An action that is not checkable passes in any case.
    QVERIFY(!action->isChecked());
    // This is the action's own visible property, which is true unless something hides it. It does
    // not need the window to be shown.
    QVERIFY(action->isVisible());

    auto *owner = window->findChild<QMenu *>(menu);
    QVERIFY2(owner, qPrintable(menu));
    // QMenu::actions() holds direct entries only. actionSetKillEnable, for example, is found in
    // menuInstructions_for_all_Channels but not in menuModule, which only holds the entry that
    // opens the submenu.
    QVERIFY(owner->actions().contains(action));
}

// Covers the top level only. Menus inside menus are checked by submenusSitInTheirMenus().
void TestVarnControlForm::menusInOrder()
{
    QStringList titles;
    QStringList names;
    // The menu bar has one action for each menu on it, in display order, and the text of that
    // action is the menu's title.
    for (QAction *entry : ui->menuBar->actions()) {
        titles.append(entry->text());
        // An entry that opens no menu adds an empty name. Both lists then keep the same length,
        // and the comparison below fails where a null pointer would have crashed.
        names.append(entry->menu() ? entry->menu()->objectName() : QString());
    }
    // Whole lists are compared, so an extra, missing or swapped menu fails as well as a renamed
    // one.
    QCOMPARE(
        names, QStringList({"menuFile", "menuSystem", "menuModule", "menuChannel", "menuHelp"}));
    QCOMPARE(titles, QStringList({"&File", "&System", "&Module", "&Channel", "&Help"}));
}

void TestVarnControlForm::submenusSitInTheirMenus_data()
{
    QTest::addColumn<QString>("parentMenu");
    QTest::addColumn<QString>("submenu");
    QTest::addColumn<QString>("title");
    // Plain literals will do here: QTest converts a const char * streamed into a row to a QString,
    // which matches the column type.
    QTest::newRow("instructions for all channels") << "menuModule"
                                                   << "menuInstructions_for_all_Channels"
                                                   << "&Instructions for all Channels";
    QTest::newRow("module load module") << "menuModule"
                                        << "menuModuleLoadModule"
                                        << "Load Module";
    QTest::newRow("special control") << "menuChannel"
                                     << "menuSpecialControl"
                                     << "Special Control";
    // Shares its title with the submenu under menuModule. Only the object names tell the two
    // apart, which is why the test looks menus up by name and not by title.
    QTest::newRow("channel load module") << "menuChannel"
                                         << "menuChannelLoadModule"
                                         << "Load Module";
}

void TestVarnControlForm::submenusSitInTheirMenus()
{
    QFETCH(QString, parentMenu);
    QFETCH(QString, submenu);
    QFETCH(QString, title);
    auto *outer = window->findChild<QMenu *>(parentMenu);
    auto *inner = window->findChild<QMenu *>(submenu);
    // Both lookups are checked together before either pointer is used.
    QVERIFY(outer && inner);
    QCOMPARE(inner->title(), title);
    // A menu lists a submenu through that submenu's menuAction(), so this proves the nesting as
    // the user sees it, whatever the QObject parent is.
    QVERIFY(outer->actions().contains(inner->menuAction()));
}

void TestVarnControlForm::tabsInOrder()
{
    // The two lists run in parallel: entry i of each describes tab i. A new tab needs an entry at
    // the same position in both.
    const QStringList pages = {"tabModuleSummary", "tabModuleControl", "tabModuleStatus",
        "tabModuleEventMask", "tabChannelControl", "tabChannelStatus", "tabChannelEventMask"};
    const QStringList captions = {"Module Summary", "Module Control", "Module Status",
        "Module Event Mask", "Channel Control", "Channel Status", "Channel Event Mask"};
    // Must come before the loop. With fewer tabs than expected, widget(i) would return null for
    // the last ones and the loop would dereference it.
    QCOMPARE(ui->tabWidget->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        QCOMPARE(ui->tabWidget->widget(i)->objectName(), pages.at(i));
        QCOMPARE(ui->tabWidget->tabText(i), captions.at(i));
    }
    // The loop above only reads, so this is still the tab that setupUi left selected.
    QCOMPARE(ui->tabWidget->currentIndex(), 0);
    QCOMPARE(ui->tabWidget->tabPosition(), QTabWidget::South);
    QCOMPARE(ui->splitter->orientation(), Qt::Vertical);
    QCOMPARE(window->windowTitle(), QStringLiteral("Varn VME Control"));
    // The exact size holds because the window was never shown: neither a window manager nor the
    // first layout pass has had a chance to change it.
    QCOMPARE(window->size(), QSize(912, 691));
}

void TestVarnControlForm::customWidgets()
{
    // metaObject() is virtual and gives the real class of the object, so this fails if the form
    // falls back to the plain base widget. QCOMPARE compares the characters of the two names, not
    // their addresses.
    QCOMPARE(ui->lstModules->metaObject()->className(), "ModuleListWidget");
    QCOMPARE(ui->lstModules->maximumWidth(), 150);
    QCOMPARE(ui->table->metaObject()->className(), "ChannelTable");
    // A lower limit, not an exact count: columns 0 to 8 have to exist, and more are allowed.
    QVERIFY(ui->table->columnCount() >= 9);
    QVERIFY(ui->table->rowCount() >= 1);
    QCOMPARE(ui->table->minimumWidth(), 782);
    QCOMPARE(ui->voltageRampSpeed->metaObject()->className(), "RampSpeedLineEdit");
    // Here the plain class is the expected one. Comparing the name is stricter than a
    // qobject_cast, which would also accept a class derived from QLineEdit.
    QCOMPARE(ui->allChannelVoltageFallRate->metaObject()->className(), "QLineEdit");
    // The panel buttons are found by the by-name binding through the panels.
    for (const char *button :
        {"clearModuleEventsButton", "clearChannelEventsButton", "setChannelEventMaskButton"})
        QVERIFY2(window->findChild<QPushButton *>(QLatin1String(button)), button);
    // Type and name must both match: a widget of another class with one of these names would not
    // be found. The first name that is missing ends the test and is printed as the message.
    for (const char *label : {"moduleKillEnable", "moduleAdjusting", "moduleRampSpeedLimit",
             "connectedModules", "lblConnect", "moduleSummaryStatus"})
        QVERIFY2(window->findChild<QLabel *>(QLatin1String(label)), label);
}

void TestVarnControlForm::everyActionStandsInOneMenu()
{
    // An empty name matches any object name. Limiting the search to direct children leaves out
    // actions that menus and other widgets own themselves, and those have no row in the table.
    const QList<QAction *> all =
        window->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    int count = 0;
    for (QAction *action : all) {
        // Entries that open a submenu and separators are not commands, so they are neither counted
        // nor looked up.
        if (action->menu() || action->isSeparator())
            continue;
        ++count;
        int menus = 0;
        // Searches all levels, so submenus count like the menus on the bar. The sum is the number
        // of menus that list this action.
        for (QMenu *menu : window->findChildren<QMenu *>())
            menus += menu->actions().contains(action) ? 1 : 0;
        // A sum of 0 means an action that no menu offers, and 2 means one that stands in two
        // menus. Both fail, with the action's name as message.
        QVERIFY2(menus == 1, qPrintable(action->objectName()));
    }
    // Catches an action that was added to the form but not to the table: it passes the loop as
    // long as one menu lists it, yet makes the count one higher than the number of rows.
    QCOMPARE(count, actionRows().size());
}

// Creates the application object before any test runs, which Qt requires before the first widget
// is built. The .moc file is included after it because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestVarnControlForm)
#include "tst_varncontrolform.moc"
