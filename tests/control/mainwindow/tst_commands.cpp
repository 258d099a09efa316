// The operator commands of the main window against the scriptable HAL library:
// four modules on line 0, each command family from its action through the input
// dialog (scripted) to the items the HAL back-end writes, the dialog limits from
// the nominal values, Cancel and refused values, a reconnect while a dialog is
// open, and the ramp fields read with the locale's decimal comma.

#include "basemodule.h"
#include "commandprompter.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "scriptablehal.h"
#include "settings.h"
#include "valuevariants.h"
#include "varncontrol.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

// One entry scripts one module of the scripted library and also yields the log lines expected for
// it, so a change here moves both sides of the comparisons together. Texts such as
// "0.1.3.VoltageSet=2500.5" that are written out in the tests do not follow.
struct ModuleScript
{
    // Line and module number without a trailing dot. scriptModules appends the dot for item names
    // and takes the last character for the serial number, so "0.3" gives "480003"; a module number
    // of two digits would lose its first one there.
    QByteArray address;
    QByteArray firmware;
    QByteArray deviceClass;
    // One entry per channel, indexed by channel number, so the list's size is also the
    // ChannelNumber the module reports and the row count promptLimits waits for. Values are in
    // volts, and a minus sign marks the channel whose prompt reaches below zero.
    QList<QByteArray> voltageNominals;
    // In amperes and shared by the channels of a module, while the prompts work in milliamperes:
    // "0.004" becomes an upper limit of 4.000 mA.
    QByteArray currentNominal;
};

// 0.1 the current module; 0.2 with a negative channel; 0.3 of the UMR family
// (bipolar, no current control); 0.4 the one with the high ramp speed limit.
const QList<ModuleScript> moduleScripts = {
    {"0.1", "M71T3", "20", {"3000", "2000", "3000", "3000"}, "0.004"},
    {"0.2", "W814K3", "23", {"6000", "-6000"}, "0.001"},
    {"0.3", "J69K5", "28", {"500", "500"}, "0.002"},
    {"0.4", "S762F9", "60", {"1000"}, "0.003"},
};

// Builds the expected word with the program's own ChannelControl: a default object, one setter
// called, then encoded as decimal text. The tests thus check which command arrives at which
// channel, not the bit layout, which would change on both sides at once.
QString channelWord(void (ChannelControl::*setter)(bool), bool value)
{
    ChannelControl control;
    (control.*setter)(value);
    return QString::number(control.vqslControlWord());
}

// The module counterpart of channelWord. Because it starts from a default ModuleControl, the
// result matches a written word only when the scripted module has no other control bits set, which
// holds for the "Control" value of 0 from scriptModules.
QString moduleWord(void (ModuleControl::*setter)(bool), bool value)
{
    ModuleControl control;
    (control.*setter)(value);
    return QString::number(control.vqslControlWord());
}

// "<module>.<channel>.<item>=<value>" for each channel of each listed module.
QStringList channelSets(const QStringList &modules, const QString &item, const QString &value)
{
    // The result is compared as an ordered list, so its order is part of the expectation: modules
    // as they stand in moduleScripts, then rising channels. The order of the modules argument has
    // no effect, and an address missing from moduleScripts adds nothing.
    QStringList sets;
    for (const ModuleScript &script : moduleScripts) {
        const QString address = QString::fromLatin1(script.address);
        if (!modules.contains(address))
            continue;
        // Channels count from 0. For {"0.1", "0.3"} this gives 0.1.0 to 0.1.3 and then 0.3.0 and
        // 0.3.1, six lines in all.
        for (int channel = 0; channel < script.voltageNominals.size(); ++channel)
            sets.append(QStringLiteral("%1.%2.%3=%4").arg(address).arg(channel).arg(item, value));
    }
    return sets;
}

QStringList moduleSets(const QStringList &modules, const QString &item, const QString &value)
{
    // Unlike channelSets, this follows the caller's order and does not look the address up, so
    // modules must be passed in the order the window writes them.
    QStringList sets;
    for (const QString &module : modules)
        sets.append(QStringLiteral("%1.%2=%3").arg(module, item, value));
    return sets;
}

// Has to name the modules of moduleScripts in the same order: channelSets uses it as a filter, but
// moduleSets takes its output order from it.
const QStringList everyModule = {"0.1", "0.2", "0.3", "0.4"};

} // namespace

// A test selects rows or modules, queues an answer on the prompter if a dialog is due, calls run
// and compares sets() with the expected lines. Nothing is carried from one test to the next
// through the window, since init builds a new one.
class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these four by name. initTestCase and cleanupTestCase run once around the whole
    // class, init and cleanup around each test and, for a test with a table, around each of its
    // rows.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // A slot ending in _data fills the table for the slot of the same name without the suffix.
    // QFETCH matches columns by name and type, so a renamed or retyped column needs the same
    // change in both.
    void reachesTheModules_data();
    void reachesTheModules();
    void clearEmergencyOffWritesOnlyChannelsInIt_data();
    void clearEmergencyOffWritesOnlyChannelsInIt();
    void promptLimits_data();
    void promptLimits();
    void choiceLists_data();
    void choiceLists();
    void cancelledOrRefusedSendsNothing_data();
    void cancelledOrRefusedSendsNothing();
    void reconnectWhileTheDialogIsOpen_data();
    void reconnectWhileTheDialogIsOpen();
    void rampFieldReadsTheLocaleDecimalComma_data();
    void rampFieldReadsTheLocaleDecimalComma();
    void rampFieldOutsideThePromptsRangeIsRefused_data();
    void rampFieldOutsideThePromptsRangeIsRefused();
    void unreadableRateIsReported();
    void unreadValueIsNotBuiltOn_data();
    void unreadValueIsNotBuiltOn();
    void silentModuleIsLeftOutOfAllModules_data();
    void silentModuleIsLeftOutOfAllModules();
    void everyRefusedChannelIsTold();
    void answerForAModuleNoLongerCurrentIsTold_data();
    void answerForAModuleNoLongerCurrentIsTold();
    void longStatusMessageIsWholeInTheToolTip();
    void staircaseAlternates();
    void deviceChannelCountIsBounded();
    void incrementSteps();
    void noSelectedRowSendsNothing();
    void linkLabelsToggle();
    void calibrationModeTakesTheModuleUpAgain();
    void statusTabs();
    void moduleListItem();

private:
    // Besides init, tests call this themselves when the window must start under other conditions,
    // such as a new locale or another channel count.
    void openWindow();
    void scriptModules();
    void selectRows(const QList<int> &rows);
    void selectModules(const QList<int> &rows);
    void run(const QString &action);
    void pollNow();
    // Hands back the writes logged since the last clearLog, in the order they were made and
    // without the "set " prefix, for example "0.1.VoltageRampSpeed=2.5". An empty list is the
    // proof that a command sent nothing.
    QStringList sets() const
    {
        return m_hal.log(QStringLiteral("set "))
            .replaceInStrings(QRegularExpression(QStringLiteral("^set ")), QString());
    }

    // Members are destroyed in reverse order, so the window and the prompter go before the library
    // and the credential store that they were set up with. Keep the declaration order when adding
    // members.
    ScriptableHal m_hal;
    MemoryCredentialStore m_credentials;
    // Replaced for each test, so queued answers, recorded prompts and the count of refused values
    // start afresh. An answer that a test queued but no dialog took does not reach the next one.
    std::unique_ptr<CommandPrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
    // Both pointers are borrowed from the widgets inside m_window. They dangle once the window is
    // reset, and openWindow looks them up again for the new one.
    QTableWidget *m_table = nullptr;
    QListWidget *m_list = nullptr;
};

void TestCommands::initTestCase()
{
    // Fixed number formats, so prompts compare as whole texts.
    QLocale::setDefault(QLocale::c());
    // The store is registered before init creates the first VarnControl. Only the address is
    // passed, so m_credentials has to live until cleanupTestCase withdraws it.
    Credentials::setStore(&m_credentials);
    // A failure here makes Qt Test skip the test functions altogether, which is better than each
    // of them timing out on an empty module list.
    QVERIFY(m_hal.open());
}

void TestCommands::init()
{
    // Starting from cleared settings keeps a test from depending on what an earlier one, or an
    // earlier run, left stored. The values go in before openWindow, because the new window begins
    // to look for modules at once.
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 3);
    settings->sync();
    // The reset comes before the script. Tests overwrite items, for example with a channel count
    // of 100000 or a failed quality, and those must not be there for the next test.
    m_hal.reset();
    scriptModules();
    m_prompter = std::make_unique<CommandPrompter>();
    openWindow();
}

void TestCommands::cleanup()
{
    // Takes down in the reverse order of init: the window goes while the prompter that serves its
    // dialogs still exists.
    m_window.reset();
    m_prompter.reset();
    // The decimal comma test changes the default locale. It is restored here and not at the end of
    // that test, because a failed QVERIFY returns from the test function early, whereas cleanup
    // still runs.
    QLocale::setDefault(QLocale::c());
}

void TestCommands::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

void TestCommands::scriptModules()
{
    // The numbers are the second parts of the addresses in moduleScripts; openWindow waits for
    // exactly four modules, so a module added to one place needs the other and that count too.
    m_hal.setItem("0.ModuleList", "1,2,3,4");
    for (const ModuleScript &script : moduleScripts) {
        const QByteArray m = script.address + '.';
        m_hal.setItem(m + "Alive", "1");
        m_hal.setItem(m + "ChannelNumber", QByteArray::number(script.voltageNominals.size()));
        m_hal.setItem(m + "FirmwareName", script.firmware);
        m_hal.setItem(m + "DeviceClass", script.deviceClass);
        m_hal.setItem(m + "SerialNumber", "48000" + script.address.right(1));
        m_hal.setItem(m + "Control", "0");
        // These two values come back as the preset numbers of the ramp prompts in promptLimits,
        // 10.0 and 5.0.
        m_hal.setItem(m + "VoltageRampSpeed", "10");
        m_hal.setItem(m + "CurrentRampSpeed", "5");
        // Neither this rate nor the filter value 8 below is among the choices the dialogs offer,
        // so the dialogs fall back on a preselected 500 and 64 unless a test scripts other values.
        m_hal.setItem(m + "SampleRate", "1000");
        m_hal.setItem(m + "DigitalFilter", "8");
        for (int channel = 0; channel < script.voltageNominals.size(); ++channel) {
            const QByteArray c = m + QByteArray::number(channel) + '.';
            m_hal.setItem(c + "VoltageNominal", script.voltageNominals.at(channel));
            m_hal.setItem(c + "CurrentNominal", script.currentNominal);
            // The starting point for the arithmetic in several tests: with the initial increment
            // of 1 V the keys write 101 or 99, and with an increment of 25.5 V they write 125.5.
            m_hal.setItem(c + "VoltageSet", "100");
            // Given in amperes, so the current prompt shows it as 1.0 mA.
            m_hal.setItem(c + "CurrentSet", "0.001");
            // No control bit is set, so no channel starts in emergency off and an "on" is
            // accepted. Tests that need a channel in emergency off or running overwrite this item.
            m_hal.setItem(c + "Control", "0");
            m_hal.setItem(c + "VctCoefficient", "-1.5");
            m_hal.setItem(c + "Resistance", "2000");
            // The second entry of the list "p,n" below, so the polarity dialog opens on index 1. A
            // preselected index of 0 would look the same as the fallback for an unknown polarity.
            m_hal.setItem(c + "OutputPolarity", "n");
            m_hal.setItem(c + "OutputPolarityList", "p,n");
            m_hal.setItem(c + "OutputMode", "2");
            m_hal.setItem(c + "OutputModeList", "1,2");
            // The voltage and current lists pair up with OutputModeList by position: mode 1 has
            // 500 V and 0.001 A, mode 2 has 1000 V and 0.0005 A. The mode dialog joins the three
            // into one text per entry.
            m_hal.setItem(c + "VoltageModeList", "500,1000");
            m_hal.setItem(c + "CurrentModeList", "0.001,0.0005");
        }
    }
}

// A window that lists the four modules with the first one current and its four
// channel rows in the table.
void TestCommands::openWindow()
{
    // Without this line, make_unique would build the new window while the old one still exists,
    // and two windows would work on the same library until the assignment finished.
    m_window.reset();
    m_window = std::make_unique<VarnControl>();
    // The list poll answers within about 0.1 s; look every few milliseconds.
    QVERIFY(QTest::qWaitFor([this]() { return m_window->moduleCount() == 4; }, 5000));
    m_table = m_window->findChild<QTableWidget *>(QStringLiteral("table"));
    m_list = m_window->findChild<QListWidget *>(QStringLiteral("lstModules"));
    // A failed check in a helper returns from the helper only. When init is the caller, the
    // recorded failure also keeps the test function from running on null pointers.
    QVERIFY(m_table && m_list);
    pollNow();
    // The refresh just requested may come before the module's channels are known, so the count is
    // polled until it fits and not compared once.
    QTRY_COMPARE_WITH_TIMEOUT(m_table->rowCount(), 4, 5000);
    // The type tests read the firmware name the poll has seen.
    for (int row = 0; row < 4; ++row) {
        // Each module is made current in turn because the commands for all modules also act on
        // modules that the test itself never makes current.
        m_list->setCurrentRow(row);
        QVERIFY(m_window->currentModule());
        // The return values are dropped on purpose: the calls are there for the reads they cause.
        m_window->currentModule()->firmwareName();
        m_window->currentModule()->deviceClass();
    }
    // Back to the state tests may assume: module 0.1 current and the only one selected. Making a
    // row current can change the selection too, so the selection is cleared and set after it.
    m_list->setCurrentRow(0);
    m_list->clearSelection();
    m_list->item(0)->setSelected(true);
    // Comes last, so that nothing logged while the window opened shows up in what sets() returns
    // to the test.
    m_hal.clearLog();
}

void TestCommands::selectRows(const QList<int> &rows)
{
    // Clearing the selection does not move the current cell, so an empty list leaves no row
    // selected but a row still current. noSelectedRowSendsNothing therefore resets the current
    // cell itself.
    m_table->clearSelection();
    if (rows.isEmpty())
        return;
    // The first row of the list becomes the current channel, which matters for prompts that name
    // one channel. NoUpdate moves the current cell without touching the selection, and the loop
    // then adds column 0 of each row to it.
    m_table->setCurrentCell(rows.first(), 0, QItemSelectionModel::NoUpdate);
    for (int row : rows)
        m_table->selectionModel()->select(
            m_table->model()->index(row, 0), QItemSelectionModel::Select);
}

void TestCommands::selectModules(const QList<int> &rows)
{
    // Sets every entry one way or the other, so an empty list deselects them all. The current row
    // stays as it is, which lets a test select module 0.2 while 0.1 remains current.
    for (int row = 0; row < m_list->count(); ++row)
        m_list->item(row)->setSelected(rows.contains(row));
}

// The table fills on a poll tick: run one now rather than wait up to half a
// second for the refresh timer.
void TestCommands::pollNow()
{
    // The slot is called by name, so it need not be public. Window and test share a thread, so the
    // call has finished when this returns; a renamed slot makes the check fail instead of passing
    // unnoticed.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "refreshChannelTable"));
}

// Triggers the window's action, or calls its slot when the action is locked;
// a panel button is clicked, a link label activated.
void TestCommands::run(const QString &action)
{
    // The kinds of widget are tried in turn, button, label, then action, so a name in a test table
    // can stand for any of them. A name that fits none ends in the failed check on the action.
    if (auto *button = m_window->findChild<QAbstractButton *>(action)) {
        // click() does nothing on a disabled button, so a test through a panel button also shows
        // that the button was enabled.
        button->click();
        return;
    }
    if (auto *label = m_window->findChild<QLabel *>(action)) {
        emit label->linkActivated(QStringLiteral("#"));
        return;
    }
    QAction *object = m_window->findChild<QAction *>(action);
    QVERIFY2(object, qPrintable(action));
    if (object->isEnabled()) {
        object->trigger();
        return;
    }
    // Follows Qt's naming for automatic connections: actionSetChannelOn leads to
    // on_actionSetChannelOn_triggered. The slot must be callable without arguments, or
    // invokeMethod returns false and the check fails.
    const QByteArray slot = "on_" + action.toLatin1() + "_triggered";
    QVERIFY2(QMetaObject::invokeMethod(m_window.get(), slot.constData()), slot.constData());
}

void TestCommands::reachesTheModules_data()
{
    // The rows column holds channel rows, the first of which becomes current, and selectedModules
    // holds rows of the module list, so 2 means module 0.3. An invalid answer says that the
    // command must not open a dialog at all.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<int>>("selectedModules");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QStringList>("expected");

    // Used where a command does not depend on the selected modules, either because it goes to all
    // of them or because it goes to the current one.
    const QList<int> none;
    const QList<int> first {0};
    const QString on = channelWord(&ChannelControl::setOn, true);
    const QString off = channelWord(&ChannelControl::setOn, false);
    const QString emergency = channelWord(&ChannelControl::setEmergency, true);
    const QString noEmergency = channelWord(&ChannelControl::setEmergency, false);

    QTest::newRow("voltage, one channel")
        << "actionSetChannelVoltage" << QList<int> {3} << first << QVariant(2500.5)
        << QStringList {"0.1.3.VoltageSet=2500.5"};
    QTest::newRow("voltage, selected channels")
        << "actionSetChannelVoltage" << QList<int> {1, 2} << first << QVariant(1500)
        << QStringList {"0.1.1.VoltageSet=1500", "0.1.2.VoltageSet=1500"};
    // The 400 V stay below the 500 V nominal of module 0.3, so both selected modules take the
    // value on all their channels.
    QTest::newRow("voltage, selected modules")
        << "actionSetAllVoltages" << QList<int> {0} << QList<int> {0, 2} << QVariant(400)
        << channelSets({"0.1", "0.3"}, "VoltageSet", "400");
    QTest::newRow("voltage, all modules")
        << "actionSetAllModulesVoltage" << QList<int> {0} << none << QVariant(450)
        << channelSets(everyModule, "VoltageSet", "450");
    // The dialog works in milliamperes and the item in amperes: 1.5 divided by 1000 is written as
    // 0.0015.
    QTest::newRow("current in mA, selected channels")
        << "actionSetChannelCurrent" << QList<int> {0, 3} << first << QVariant(1.5)
        << QStringList {"0.1.0.CurrentSet=0.0015", "0.1.3.CurrentSet=0.0015"};
    // Module 0.1 is current but only 0.2 is selected, so this row tells the two apart: 0.5 mA goes
    // to the two channels of 0.2 and not to 0.1.
    QTest::newRow("current, selected modules")
        << "actionSetAllCurrents" << QList<int> {0} << QList<int> {1} << QVariant(0.5)
        << channelSets({"0.2"}, "CurrentSet", "0.0005");
    QTest::newRow("current, all modules")
        << "actionSetAllModulesCurrent" << QList<int> {0} << none << QVariant(0.25)
        << channelSets(everyModule, "CurrentSet", "0.00025");
    QTest::newRow("VCT coefficient")
        << "actionSetChannelVctCoefficient" << QList<int> {1} << first << QVariant(-150.25)
        << QStringList {"0.1.1.VctCoefficient=-150.25"};
    QTest::newRow("resistance") << "actionSetChannelResistance" << QList<int> {0, 2} << first
                                << QVariant(1000)
                                << QStringList {"0.1.0.Resistance=1000", "0.1.2.Resistance=1000"};
    QTest::newRow("polarity, selected channels")
        << "actionSetChannelPolarity" << QList<int> {2} << first << QVariant(QStringLiteral("p"))
        << QStringList {"0.1.2.OutputPolarity=p"};
    QTest::newRow("polarity, all channels")
        << "actionSetAllChannelsPolarity" << QList<int> {2} << first
        << QVariant(QStringLiteral("p")) << channelSets({"0.1"}, "OutputPolarity", "p");
    // A number answers a list dialog by position. Position 0 is the first entry, whose mode is 1,
    // so "OutputMode=1" is written; position 1 in the next row gives mode 2.
    QTest::newRow("output mode, selected channels")
        << "actionSetChannelMode" << QList<int> {1} << first << QVariant(0)
        << QStringList {"0.1.1.OutputMode=1"};
    QTest::newRow("output mode, all channels")
        << "actionSetAllChannelsMode" << QList<int> {1} << first << QVariant(1)
        << channelSets({"0.1"}, "OutputMode", "2");
    QTest::newRow("on, selected channels")
        << "actionSetChannelOn" << QList<int> {1, 3} << first << QVariant()
        << QStringList {"0.1.1.Control=" + on, "0.1.3.Control=" + on};
    QTest::newRow("off, one channel") << "actionSetChannelOff" << QList<int> {2} << first
                                      << QVariant() << QStringList {"0.1.2.Control=" + off};
    QTest::newRow("emergency off, selected channels")
        << "actionSetChannelEmergencyOff" << QList<int> {0, 1} << first << QVariant()
        << QStringList {"0.1.0.Control=" + emergency, "0.1.1.Control=" + emergency};
    QTest::newRow("on, selected modules")
        << "actionSetAllChannelsOn" << QList<int> {0} << QList<int> {1, 3} << QVariant()
        << channelSets({"0.2", "0.4"}, "Control", on);
    QTest::newRow("off, selected modules")
        << "actionSetAllChannelsOff" << QList<int> {0} << QList<int> {2} << QVariant()
        << channelSets({"0.3"}, "Control", off);
    QTest::newRow("on, all modules") << "actionSetAllModulesOn" << QList<int> {0} << none
                                     << QVariant() << channelSets(everyModule, "Control", on);
    QTest::newRow("off, all modules") << "actionSetAllModulesOff" << QList<int> {0} << none
                                      << QVariant() << channelSets(everyModule, "Control", off);
    // Channel 1 and module 0.3 are selected, yet the write goes to all nine channels: four, two,
    // two and one.
    QTest::newRow("emergency off, all modules, whatever is selected")
        << "actionSetAllModulesEmergencyOff" << QList<int> {1} << QList<int> {2} << QVariant()
        << channelSets(everyModule, "Control", emergency);
    // Decoding a word of all ones and encoding it again keeps the bits that ChannelEventStatus
    // knows. This is the value expected in EventStatus when all events of a channel are cleared.
    const QString cleared =
        QString::number(ChannelEventStatus::fromVqslStatusWord(0xFFFFFFFFu).vqslStatusWord());
    QTest::newRow("clear channel events")
        << "actionClearChannelEvents" << QList<int> {0, 2} << first << QVariant()
        << QStringList {"0.1.0.EventStatus=" + cleared, "0.1.2.EventStatus=" + cleared};
    QTest::newRow("clear channel events, panel button")
        << "clearChannelEventsButton" << QList<int> {1} << first << QVariant()
        << QStringList {"0.1.1.EventStatus=" + cleared};
    QTest::newRow("increment voltage") << "actionIncrementVoltage" << QList<int> {2} << first
                                       << QVariant() << QStringList {"0.1.2.VoltageSet=101"};
    QTest::newRow("decrement voltage") << "actionDecrementVoltage" << QList<int> {2} << first
                                       << QVariant() << QStringList {"0.1.2.VoltageSet=99"};

    // The module list has no selection in this row, so the single write shows that the command
    // goes to the current module.
    const QString clear = moduleWord(&ModuleControl::setClear, true);
    QTest::newRow("clear module events") << "actionClearAllEvents" << QList<int> {0} << none
                                         << QVariant() << moduleSets({"0.1"}, "Control", clear);
    QTest::newRow("clear module events, panel button")
        << "clearModuleEventsButton" << QList<int> {0} << none << QVariant()
        << moduleSets({"0.1"}, "Control", clear);
    QTest::newRow("clear events, all modules")
        << "actionClearAllModulesEvents" << QList<int> {0} << none << QVariant()
        << moduleSets(everyModule, "Control", clear);
    const QString kill = moduleWord(&ModuleControl::setKillEnable, true);
    const QString noKill = moduleWord(&ModuleControl::setKillEnable, false);
    QTest::newRow("kill enable") << "actionSetKillEnable" << QList<int> {0} << none << QVariant()
                                 << moduleSets({"0.1"}, "Control", kill);
    QTest::newRow("kill disable") << "actionSetKillDisable" << QList<int> {0} << none << QVariant()
                                  << moduleSets({"0.1"}, "Control", noKill);
    QTest::newRow("kill enable, all modules")
        << "actionSetAllModulesKillEnable" << QList<int> {0} << none << QVariant()
        << moduleSets(everyModule, "Control", kill);
    const QString fine = moduleWord(&ModuleControl::setAdjustment, true);
    QTest::newRow("fine adjustment on") << "actionSetFineAdjustmentOn" << QList<int> {0} << none
                                        << QVariant() << moduleSets({"0.1"}, "Control", fine);
    QTest::newRow("fine adjustment off, all modules")
        << "actionSetAllModulesFineAdjustmentOff" << QList<int> {0} << none << QVariant()
        << moduleSets(everyModule, "Control", moduleWord(&ModuleControl::setAdjustment, false));
    QTest::newRow("voltage ramp, selected modules beyond their own limit")
        << "actionSetModulesVoltageRamp" << QList<int> {0} << QList<int> {0, 1} << QVariant(55.5)
        << moduleSets({"0.1", "0.2"}, "VoltageRampSpeed", "55.5");
    QTest::newRow("voltage ramp, all modules")
        << "actionSetAllModulesVoltageRamp" << QList<int> {0} << QList<int> {2} << QVariant(0.25)
        << moduleSets(everyModule, "VoltageRampSpeed", "0.25");
    // Module 0.3 has no current control and still gets the write, while 0.2, which is not
    // selected, does not.
    QTest::newRow("current ramp, also to a module without current control")
        << "actionSetModulesCurrentRamp" << QList<int> {0} << QList<int> {0, 2} << QVariant(20)
        << moduleSets({"0.1", "0.3"}, "CurrentRampSpeed", "20");
    QTest::newRow("current ramp, all modules")
        << "actionSetAllModulesCurrentRamp" << QList<int> {0} << none << QVariant(12.5)
        << moduleSets(everyModule, "CurrentRampSpeed", "12.5");
    // Here the answer is the entry's text and not its position, unlike in the output mode rows:
    // "100" is the rate itself.
    QTest::newRow("ADC sample rate")
        << "actionAdcSampleRate" << QList<int> {0} << none << QVariant(QStringLiteral("100"))
        << QStringList {"0.1.SampleRate=100"};
    QTest::newRow("digital filter")
        << "actionDigitalFilter" << QList<int> {0} << none << QVariant(QStringLiteral("256"))
        << QStringList {"0.1.DigitalFilter=256"};
}

void TestCommands::reachesTheModules()
{
    QFETCH(QString, action);
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, selectedModules);
    QFETCH(QVariant, answer);
    QFETCH(QStringList, expected);
    selectRows(rows);
    selectModules(selectedModules);
    // The answer has to be queued before run, because the dialog opens and closes inside that
    // call.
    if (answer.isValid())
        m_prompter->answer(answer);
    run(action);
    // The whole log is compared, so a write too many, a missing one or another order fails as well
    // as a wrong value.
    QCOMPARE(sets(), expected);
    // A command without an answer in its row must run straight through; one with an answer must
    // ask exactly once, however many channels or modules it writes.
    QCOMPARE(m_prompter->prompts.size(), answer.isValid() ? 1 : 0);
    QCOMPARE(m_prompter->refused, 0);
}

// A clear of emergency off is written only to channels in emergency off: a running channel
// is not written at all, so nothing switches it off.
void TestCommands::clearEmergencyOffWritesOnlyChannelsInIt_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QStringList>("expected");

    const QString noEmergency = channelWord(&ChannelControl::setEmergency, false);
    // The test scripts channel 2 as running and the others as in emergency off, so of the selected
    // channels 2 and 3 only 3 is written.
    QTest::newRow("selected channels") << "actionClearChannelEmergencyOff" << QList<int> {2, 3}
                                       << QStringList {"0.1.3.Control=" + noEmergency};
    QStringList all;
    // Takes the running channel out of the full list. Only module 0.1 has a channel 2, so eight of
    // the nine lines remain; the lines of module 0.2 stay, since there ".2." is followed by a
    // channel number and not by "Control".
    for (const QString &set : channelSets(everyModule, "Control", noEmergency)) {
        if (!set.contains(QLatin1String(".2.Control")))
            all.append(set);
    }
    QTest::newRow("all modules") << "actionClearAllModulesEmergencyOff" << QList<int> {0} << all;
}

void TestCommands::clearEmergencyOffWritesOnlyChannelsInIt()
{
    QFETCH(QString, action);
    QFETCH(QList<int>, rows);
    QFETCH(QStringList, expected);
    const QByteArray emergency = channelWord(&ChannelControl::setEmergency, true).toLatin1();
    const QByteArray running = channelWord(&ChannelControl::setOn, true).toLatin1();
    for (const ModuleScript &script : moduleScripts) {
        for (int channel = 0; channel < script.voltageNominals.size(); ++channel) {
            m_hal.setItem(script.address + '.' + QByteArray::number(channel) + ".Control",
                channel == 2 ? running : emergency);
        }
    }
    // The window has to see the new control words before the command runs, otherwise it could
    // still decide on the zeros read when it opened.
    pollNow();
    selectRows(rows);
    run(action);
    QCOMPARE(sets(), expected);
    QCOMPARE(m_prompter->refused, 0);
}

void TestCommands::promptLimits_data()
{
    // In this table module is a row of the module list that is made current, not a module number.
    // Values and limits are in the dialog's unit, thus in mA for currents.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("module");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals");

    QTest::newRow("one channel takes its own nominal")
        << "actionSetChannelVoltage" << 0 << QList<int> {1}
        << "Input a voltage (0.0 V...2000.0 V) for channel 1:" << 100.0 << 0.0 << 2000.0 << 1;
    // The limit is the larger of the module's nominals, 3000 V, and the note names the smallest,
    // 2000 V, which belongs to channel 1.
    QTest::newRow("several channels take the module's range")
        << "actionSetChannelVoltage" << 0 << QList<int> {1, 2}
        << "Input a voltage (0.0 V...3000.0 V) for the selected channels:\n\nNote: some channels "
           "will only allow 2000.0 V."
        << 100.0 << 0.0 << 3000.0 << 1;
    QTest::newRow("selected modules take the current module's range")
        << "actionSetAllVoltages" << 0 << QList<int> {0}
        << "Input a voltage (0.0 V...3000.0 V) for all channels in selected modules:\n\nNote: "
           "some channels will only allow 2000.0 V."
        << 100.0 << 0.0 << 3000.0 << 1;
    // Limits come from all four modules here: the largest nominal is the 6000 V of module 0.2 and
    // the smallest, in the note, the 500 V of module 0.3.
    QTest::newRow("all modules take every module's range")
        << "actionSetAllModulesVoltage" << 0 << QList<int> {0}
        << "Input a voltage (0.0 V...6000.0 V) for all channels in all modules:\n\nNote: some "
           "channels will only allow 500.0 V."
        << 100.0 << 0.0 << 6000.0 << 1;
    // The label and the limits differ: the text starts at 0.0 V, but the dialog accepts values
    // from -6000 V because the channel's nominal is negative.
    QTest::newRow("negative channel accepts down to its nominal")
        << "actionSetChannelVoltage" << 1 << QList<int> {1}
        << "Input a voltage (0.0 V...6000.0 V) for channel 1:" << 100.0 << -6000.0 << 6000.0 << 1;
    QTest::newRow("bipolar UMR channel")
        << "actionSetChannelVoltage" << 2 << QList<int> {0}
        << "Input a voltage (-500.0 V...500.0 V) for channel 0:\n\nNote: the maximum voltage "
           "delta between channels is restricted for bipolar modules."
        << 100.0 << -500.0 << 500.0 << 1;
    QTest::newRow("current in mA")
        << "actionSetChannelCurrent" << 0 << QList<int> {0}
        << "Input a current (0...4.000 mA) for channel 0:" << 1.0 << 0.0 << 4.0 << 3;
    // One coefficient is sent to both channels, so the smaller nominal decides: a tenth of 2000 V
    // gives 200 V/K in either direction.
    QTest::newRow("VCT from the smallest nominal")
        << "actionSetChannelVctCoefficient" << 0 << QList<int> {0, 1}
        << "Input a VCT parameter (-200...200 V/K) for the selected channels:" << -1.5 << -200.0
        << 200.0 << 4;
    QTest::newRow("resistance") << "actionSetChannelResistance" << 0 << QList<int> {3}
                                << QString::fromUtf8("Input a resistance (0...1e+08 \u03A9) for "
                                                     "channel 3:")
                                << 2000.0 << 0.0 << 1e8 << 0;
    QTest::newRow("voltage ramp") << "actionSetModulesVoltageRamp" << 0 << QList<int> {0}
                                  << "Input Voltage Ramp speed (%/s):\n\nNote: Voltage Ramp speed "
                                     "will be limited to 1 %\nin Delayed Trip and Kill Enable."
                                  << 10.0 << 0.001 << 100.0 << 3;
    // With module 0.4 current the limit rises from 100 to 1000 %/s, although the command also goes
    // to the three slower modules.
    QTest::newRow("voltage ramp of a fast module")
        << "actionSetAllModulesVoltageRamp" << 3 << QList<int> {0}
        << "Input Voltage Ramp speed (%/s):\n\nNote: Voltage Ramp speed will be limited to 1 "
           "%\nin Delayed Trip and Kill Enable."
        << 10.0 << 0.001 << 1000.0 << 3;
    QTest::newRow("current ramp") << "actionSetAllModulesCurrentRamp" << 0 << QList<int> {0}
                                  << "Input Current Ramp speed (%/s):" << 5.0 << 1.0 << 100.0 << 1;
    // scriptModules sets no rise or fall rate, so the dialog is given 0 as its value, which lies
    // below its own minimum of 1.
    QTest::newRow("rise rate, all channels")
        << "actionSetAllChannelsVoltageRiseRate" << 0 << QList<int> {0}
        << "Input Voltage Rise Rate (V/s) for all Channels:" << 0.0 << 1.0 << 1000.0 << 0;
    QTest::newRow("fall rate, all channels")
        << "actionSetAllChannelsVoltageFallRate" << 0 << QList<int> {0}
        << "Input Voltage Fall Rate (V/s) for all Channels:" << 0.0 << 1.0 << 1000.0 << 0;
    // Two rows are selected, but the label names only channel 2, the current one, which is the
    // first row handed to selectRows.
    QTest::newRow("rise rate, selected channels")
        << "actionSetChannelVoltageRiseRate" << 0 << QList<int> {2, 3}
        << "Input Channel 2 Voltage Rise Rate (V/s):" << 0.0 << 1.0 << 1000.0 << 0;
    QTest::newRow("fall rate, selected channels")
        << "actionSetChannelVoltageFallRate" << 0 << QList<int> {1}
        << "Input Channel 1 Voltage Fall Rate (V/s):" << 0.0 << 1.0 << 1000.0 << 0;
    QTest::newRow("increment up to the nominal")
        << "actionSetIncrement" << 0 << QList<int> {1}
        << "Input a voltage increment value (V) that is applied when pressing the Plus or Minus "
           "keys:"
        << 1.0 << 0.0 << 2000.0 << 1;
    // The upper limit is the last channel number of module 0.1, so 3 for four channels, and the
    // preset is the current row.
    QTest::newRow("channel selection") << "actionSelectChannel" << 0 << QList<int> {2}
                                       << "Select Channel (0...3):" << 2.0 << 0.0 << 3.0 << 0;
}

void TestCommands::promptLimits()
{
    QFETCH(QString, action);
    QFETCH(int, module);
    QFETCH(QList<int>, rows);
    QFETCH(QString, label);
    QFETCH(double, value);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, decimals);
    m_list->setCurrentRow(module);
    pollNow();
    // The table may still show the previous module's channels after the change of row. Selecting
    // rows before the count fits could pick rows that are about to go.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_table->rowCount(), moduleScripts.at(module).voltageNominals.size(), 3000);
    selectRows(rows);
    run(action);
    // No answer is queued in this test, so the prompter cancels the dialog after recording it;
    // that is why the last check expects no write.
    QCOMPARE(m_prompter->prompts.size(), 1);
    const CommandPrompter::Prompt prompt = m_prompter->last();
    QCOMPARE(prompt.label, label);
    QCOMPARE(prompt.value, value);
    QCOMPARE(prompt.minimum, minimum);
    QCOMPARE(prompt.maximum, maximum);
    // Only a prompt for a floating-point number has decimals. For whole-number prompts the table's
    // 0 is a filler that is not compared.
    if (prompt.kind == QLatin1String("double"))
        QCOMPARE(prompt.decimals, decimals);
    QVERIFY(sets().isEmpty()); // cancelled
}

void TestCommands::choiceLists_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");

    const QStringList rates = {"50", "60", "100", "500"};
    const QStringList steps = {"1", "16", "64", "256", "1024"};
    // The item belongs to channel 1 because the test selects row 1. "n" is the second entry of
    // "p,n", hence index 1.
    QTest::newRow("polarity preselects the channel's")
        << "actionSetChannelPolarity" << QByteArray("0.1.1.OutputPolarity") << QByteArray("n")
        << "Select an output polarity for channel 1:" << QStringList {"p", "n"} << 1;
    // Although the command goes to all channels, the preselection comes from the current one. Its
    // polarity "x" is not in the list, so the dialog opens on index 0.
    QTest::newRow("unknown polarity shows the first")
        << "actionSetAllChannelsPolarity" << QByteArray("0.1.1.OutputPolarity") << QByteArray("x")
        << "Select an output polarity for all channels:" << QStringList {"p", "n"} << 0;
    QTest::newRow("output modes with their ranges")
        << "actionSetChannelMode" << QByteArray("0.1.1.OutputMode") << QByteArray("2")
        << "Select an output mode for channel 1:"
        << QStringList {"1   500V / 0.001A", "2   1000V / 0.0005A"} << 1;
    // Index 3 is the entry "500": the module reports 1000, which the list lacks. Further down the
    // same happens with filter 8, which leads to index 2, the entry "64".
    QTest::newRow("ADC rate not offered preselects 500")
        << "actionAdcSampleRate" << QByteArray("0.1.SampleRate") << QByteArray("1000")
        << "Choose ADC Sample Rate (samples per second):" << rates << 3;
    QTest::newRow("ADC rate 60") << "actionAdcSampleRate" << QByteArray("0.1.SampleRate")
                                 << QByteArray("60")
                                 << "Choose ADC Sample Rate (samples per second):" << rates << 1;
    QTest::newRow("filter not offered preselects 64")
        << "actionDigitalFilter" << QByteArray("0.1.DigitalFilter") << QByteArray("8")
        << "Choose Digital Filter averaging steps:" << steps << 2;
    QTest::newRow("filter 1024") << "actionDigitalFilter" << QByteArray("0.1.DigitalFilter")
                                 << QByteArray("1024")
                                 << "Choose Digital Filter averaging steps:" << steps << 4;
}

void TestCommands::choiceLists()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, value);
    QFETCH(QString, label);
    QFETCH(QStringList, items);
    QFETCH(int, current);
    // Scripted after the window opened and before the command runs, so the dialog must show what
    // the module says now.
    m_hal.setItem(item, value);
    selectRows({1});
    run(action);
    QCOMPARE(m_prompter->prompts.size(), 1);
    const CommandPrompter::Prompt prompt = m_prompter->last();
    QCOMPARE(prompt.label, label);
    QCOMPARE(prompt.items, items);
    QCOMPARE(prompt.current, current);
    QVERIFY(!prompt.editable);
}

void TestCommands::cancelledOrRefusedSendsNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QVariant>("answer");

    // An invalid QVariant means that no answer is queued, which the prompter treats as Cancel. The
    // other rows hold a value just outside a limit.
    QTest::newRow("voltage cancelled") << "actionSetChannelVoltage" << QList<int> {1} << QVariant();
    QTest::newRow("voltage above the nominal")
        << "actionSetChannelVoltage" << QList<int> {1, 2} << QVariant(3000.5);
    QTest::newRow("negative voltage on a unipolar channel")
        << "actionSetChannelVoltage" << QList<int> {0} << QVariant(-1);
    QTest::newRow("all modules above every nominal")
        << "actionSetAllModulesVoltage" << QList<int> {0} << QVariant(6001);
    QTest::newRow("current above the nominal")
        << "actionSetChannelCurrent" << QList<int> {0} << QVariant(4.5);
    QTest::newRow("all currents cancelled")
        << "actionSetAllCurrents" << QList<int> {0} << QVariant();
    // Channel 0 has a nominal of 3000 V, so its limit is 300 V/K and 300.5 is refused.
    QTest::newRow("VCT above a tenth of the nominal")
        << "actionSetChannelVctCoefficient" << QList<int> {0} << QVariant(300.5);
    QTest::newRow("resistance above 1e8")
        << "actionSetChannelResistance" << QList<int> {0} << QVariant(1.5e8);
    QTest::newRow("polarity cancelled")
        << "actionSetAllChannelsPolarity" << QList<int> {0} << QVariant();
    QTest::newRow("mode cancelled") << "actionSetChannelMode" << QList<int> {0} << QVariant();
    QTest::newRow("voltage ramp below 0.001")
        << "actionSetModulesVoltageRamp" << QList<int> {0} << QVariant(0.0004);
    // The limit is that of module 0.1, which is current. Module 0.4 alone would take 100.5, but
    // the shared dialog does not offer it.
    QTest::newRow("voltage ramp above 100")
        << "actionSetAllModulesVoltageRamp" << QList<int> {0} << QVariant(100.5);
    QTest::newRow("current ramp below 1")
        << "actionSetModulesCurrentRamp" << QList<int> {0} << QVariant(0.9);
    QTest::newRow("sample rate cancelled") << "actionAdcSampleRate" << QList<int> {0} << QVariant();
    QTest::newRow("filter cancelled") << "actionDigitalFilter" << QList<int> {0} << QVariant();
}

void TestCommands::cancelledOrRefusedSendsNothing()
{
    QFETCH(QString, action);
    QFETCH(QList<int>, rows);
    QFETCH(QVariant, answer);
    selectRows(rows);
    // With all modules selected, a command that wrote in spite of the refusal would reach as many
    // channels as possible and show in the log.
    selectModules({0, 1, 2, 3});
    if (answer.isValid())
        m_prompter->answer(answer);
    run(action);
    QCOMPARE(m_prompter->prompts.size(), 1);
    // Tells the two ways apart: a value outside the limits counts as refused, a cancelled dialog
    // does not.
    QCOMPARE(m_prompter->refused, answer.isValid() ? 1 : 0);
    QCOMPARE(sets(), QStringList());
}

void TestCommands::reconnectWhileTheDialogIsOpen_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("rebuilt");

    // The answers lie within the limits of their dialogs, so an empty log comes from the reconnect
    // and not from a refused value.
    const QList<QPair<QString, QVariant>> commands = {
        {"actionSetChannelVoltage", 10},
        {"actionSetAllVoltages", 10},
        {"actionSetAllModulesVoltage", 10},
        {"actionSetChannelCurrent", 1},
        {"actionSetAllModulesCurrent", 1},
        {"actionSetChannelVctCoefficient", 1},
        {"actionSetChannelResistance", 10},
        {"actionSetChannelPolarity", QStringLiteral("p")},
        {"actionSetAllChannelsMode", 0},
        {"actionSetChannelVoltageRiseRate", 10},
        {"actionSetAllChannelsVoltageFallRate", 10},
        {"actionSetModulesVoltageRamp", 10},
        {"actionSetAllModulesCurrentRamp", 10},
        {"actionAdcSampleRate", QStringLiteral("50")},
        {"actionDigitalFilter", QStringLiteral("16")},
        {"actionSetIncrement", 5},
        {"actionSelectChannel", 3},
    };
    // Each command runs twice: once returning to a window without modules, once to a window whose
    // new modules have the same addresses as the old ones.
    for (const auto &command : commands) {
        QTest::addRow("%s, list emptied", qPrintable(command.first))
            << command.first << command.second << false;
        QTest::addRow("%s, list rebuilt", qPrintable(command.first))
            << command.first << command.second << true;
    }
}

void TestCommands::reconnectWhileTheDialogIsOpen()
{
    QFETCH(QString, action);
    QFETCH(QVariant, answer);
    QFETCH(bool, rebuilt);
    selectRows({1, 2});
    selectModules({0, 1, 2, 3});
    // A QPointer turns null when its object is deleted, so it can show later that the reconnect
    // really destroyed the module the dialog was opened for.
    QPointer<BaseModule> before = m_window->currentModule();
    // Read now, because the module no longer exists after the reconnect.
    const float incrementBefore = before->voltageIncrement();
    bool reconnected = false;
    // The prompter calls this while the dialog is open, inside run. Capturing locals by reference
    // is fine because run returns before they go out of scope.
    m_prompter->whileOpen = [&]() {
        m_window->initModuleAccess();
        if (rebuilt) {
            QVERIFY(QTest::qWaitFor([this]() { return m_window->moduleCount() == 4; }, 3000));
            pollNow();
            QTRY_VERIFY_WITH_TIMEOUT(m_table->rowCount() == 4, 3000);
            // The same row, channels and modules are chosen again, so the new list looks just like
            // the old one. A command that went by row or address alone would write to the new
            // modules here.
            m_list->setCurrentRow(0);
            selectRows({1, 2});
            selectModules({0, 1, 2, 3});
        }
        // Reached only if the checks above passed: a failed QVERIFY leaves the lambda alone, and
        // the flag then stays false for the check after run.
        reconnected = true;
    };
    m_prompter->answer(answer);
    run(action);
    QVERIFY(reconnected);
    QVERIFY(!before);
    QCOMPARE(m_prompter->prompts.size(), 1);
    QCOMPARE(sets(), QStringList());
    if (rebuilt) {
        QVERIFY(m_window->currentModule());
        // This matters for actionSetIncrement, where the answer of 5 was meant for the deleted
        // module. The new one must show the same increment as the old one had before.
        QCOMPARE(m_window->currentModule()->voltageIncrement(), incrementBefore);
        // The answer was channel 3, but it must not move the current row of the rebuilt table from
        // 1.
        if (action == QLatin1String("actionSelectChannel"))
            QCOMPARE(m_table->currentRow(), 1);
    }
}

void TestCommands::rampFieldReadsTheLocaleDecimalComma_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("German comma, voltage ramp")
        << "de_DE"
        << "voltageRampSpeed"
        << "2,5" << QStringList {"0.1.VoltageRampSpeed=2.5"};
    // In German the full stop groups thousands, so a plain locale conversion would not see a
    // decimal point here. The field is expected to send 7.25, not 725.
    QTest::newRow("German full stop, voltage ramp")
        << "de_DE"
        << "voltageRampSpeed"
        << "7.25" << QStringList {"0.1.VoltageRampSpeed=7.25"};
    QTest::newRow("German comma, current ramp")
        << "de_DE"
        << "currentRampSpeed"
        << "12,5" << QStringList {"0.1.CurrentRampSpeed=12.5"};
    QTest::newRow("English full stop, current ramp")
        << "en_US"
        << "currentRampSpeed"
        << "3.5" << QStringList {"0.1.CurrentRampSpeed=3.5"};
    QTest::newRow("blanks around") << "de_DE"
                                   << "voltageRampSpeed"
                                   << " 4,5 " << QStringList {"0.1.VoltageRampSpeed=4.5"};
}

void TestCommands::rampFieldReadsTheLocaleDecimalComma()
{
    QFETCH(QString, locale);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    // The window from init was built under the C locale. Widgets take the default locale when they
    // are created, so the default is changed first and the window is then opened again.
    QLocale::setDefault(QLocale(locale));
    openWindow();
    auto *edit = m_window->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->QLineEdit::setText(text);
    // What the field lets the operator confirm is what reaches the module.
    QVERIFY(edit->hasAcceptableInput());
    // QLineEdit emits returnPressed only if the input is acceptable, so the key press tests the
    // field's validator together with the slot behind it.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(sets(), expected);
}

void TestCommands::rampFieldOutsideThePromptsRangeIsRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");

    QTest::newRow("voltage ramp of 0") << "voltageRampSpeed"
                                       << "0";
    // Module 0.1 is current, whose limit is 100 %/s, so 100.5 is just outside.
    QTest::newRow("voltage ramp above the module's maximum") << "voltageRampSpeed"
                                                             << "100.5";
    QTest::newRow("current ramp of 0") << "currentRampSpeed"
                                       << "0";
    QTest::newRow("current ramp below 1 %") << "currentRampSpeed"
                                            << "0.5";
    QTest::newRow("current ramp above 100 %") << "currentRampSpeed"
                                              << "101";
}

// The panel's ramp fields take what the ramp speed prompts take: a ramp speed of 0
// would leave the module's voltages where they are.
void TestCommands::rampFieldOutsideThePromptsRangeIsRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    auto *edit = m_window->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->QLineEdit::setText(text);
    // The slot is called directly because Return would be swallowed by a field that does not
    // accept the text. This way the range check in the slot itself is tested.
    QVERIFY(QMetaObject::invokeMethod(
        m_window.get(), qPrintable(QStringLiteral("on_%1_returnPressed").arg(field))));
    QCOMPARE(sets(), QStringList());
    const QString message = m_window->statusBar()->currentMessage();
    QVERIFY2(message.contains(QStringLiteral("nothing was sent")), qPrintable(message));
}

void TestCommands::unreadableRateIsReported()
{
    // The fall-rate field has no validator: what it cannot read is said, not dropped.
    auto *edit = m_window->findChild<QLineEdit *>(QStringLiteral("allChannelVoltageFallRate"));
    edit->setText(QStringLiteral("fast"));
    // High-voltage modules grey the low-voltage group; the slot is called as Return would.
    QVERIFY(
        QMetaObject::invokeMethod(m_window.get(), "on_allChannelVoltageFallRate_returnPressed"));
    QCOMPARE(m_window->statusBar()->currentMessage(),
        QStringLiteral("\"fast\" is not a number; nothing was sent."));
    QCOMPARE(sets(), QStringList());
}

// A prompt whose shown value, preselected entry or limits the module did not answer is not
// offered, and a key or toggle that builds on an unread value sends nothing: OK would
// write a value nobody typed. The operator is told what was not sent.
void TestCommands::unreadValueIsNotBuiltOn_data()
{
    // The item is the one value that is made unreadable, quality is the code it is answered with,
    // and told is the start of the status bar message.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("quality");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("told");

    const QByteArray failed("004");
    // A lost device's last word: the library still hands it, marked as not current.
    const QByteArray stale("003");
    QTest::newRow("resistance") << "actionSetChannelResistance" << QByteArray("0.1.1.Resistance")
                                << failed << QVariant(10) << "The resistance of channel 1";
    QTest::newRow("polarity") << "actionSetChannelPolarity" << QByteArray("0.1.1.OutputPolarity")
                              << failed << QVariant(0) << "The output polarity of channel 1";
    // A command for all channels reads its list from the current channel, so a failed read on
    // channel 1 alone is enough to stop it.
    QTest::newRow("polarity list, all channels")
        << "actionSetAllChannelsPolarity" << QByteArray("0.1.1.OutputPolarityList") << failed
        << QVariant(0) << "The output polarity of all channels";
    QTest::newRow("output mode") << "actionSetChannelMode" << QByteArray("0.1.1.OutputMode")
                                 << failed << QVariant(0) << "The output mode of channel 1";
    QTest::newRow("output mode's voltage list, all channels")
        << "actionSetAllChannelsMode" << QByteArray("0.1.1.VoltageModeList") << failed
        << QVariant(0) << "The output mode of all channels";
    QTest::newRow("voltage ramp, selected modules")
        << "actionSetModulesVoltageRamp" << QByteArray("0.1.VoltageRampSpeed") << failed
        << QVariant(20) << "The voltage ramp speed";
    QTest::newRow("voltage ramp, all modules")
        << "actionSetAllModulesVoltageRamp" << QByteArray("0.1.VoltageRampSpeed") << failed
        << QVariant(20) << "The voltage ramp speed";
    QTest::newRow("current ramp, all modules")
        << "actionSetAllModulesCurrentRamp" << QByteArray("0.1.CurrentRampSpeed") << failed
        << QVariant(20) << "The current ramp speed";
    QTest::newRow("ADC sample rate")
        << "actionAdcSampleRate" << QByteArray("0.1.SampleRate") << failed
        << QVariant(QStringLiteral("100")) << "The ADC sample rate";
    QTest::newRow("digital filter")
        << "actionDigitalFilter" << QByteArray("0.1.DigitalFilter") << failed
        << QVariant(QStringLiteral("256")) << "The digital filter";
    QTest::newRow("voltage, set value")
        << "actionSetChannelVoltage" << QByteArray("0.1.1.VoltageSet") << failed << QVariant(500)
        << "The voltage set of channel 1";
    QTest::newRow("increment key") << "actionIncrementVoltage" << QByteArray("0.1.1.VoltageSet")
                                   << failed << QVariant() << "The voltage step of channel 1";
    QTest::newRow("decrement key") << "actionDecrementVoltage" << QByteArray("0.1.1.VoltageSet")
                                   << failed << QVariant() << "The voltage step of channel 1";
    // The staircase starts from the nominal voltage of channel 0, so that is the item to fail here
    // although row 1 is selected.
    QTest::newRow("staircase") << "actionSetAllChannelsVoltageIncremental"
                               << QByteArray("0.1.0.VoltageNominal") << failed << QVariant()
                               << "The voltage staircase";
    QTest::newRow("increment input") << "actionSetIncrement" << QByteArray("0.1.1.VoltageNominal")
                                     << failed << QVariant(5) << "The voltage increment";
    // A toggle takes the control word it has read, changes one bit and writes the whole word back,
    // so an outdated word would also bring back its other bits.
    QTest::newRow("kill enable label") << "moduleKillEnable" << QByteArray("0.1.Control") << stale
                                       << QVariant() << "The kill enable change";
    QTest::newRow("ramp speed limit label") << "moduleRampSpeedLimit" << QByteArray("0.1.Control")
                                            << stale << QVariant() << "The ramp speed limit change";
}

void TestCommands::unreadValueIsNotBuiltOn()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, quality);
    QFETCH(QVariant, answer);
    QFETCH(QString, told);
    selectRows({1});
    selectModules({0, 1});
    BaseModule *module = m_window->currentModule();
    const float increment = module->voltageIncrement();
    // The value "0" is a readable number, so only the quality tells the window that it must not be
    // used.
    m_hal.setItem(item, "0", quality);
    // The queued answer is valid and would be accepted if the dialog did open, so a wrongly
    // offered prompt shows both in the prompt count and in the log.
    if (answer.isValid())
        m_prompter->answer(answer);
    run(action);
    QCOMPARE(m_prompter->prompts.size(), 0);
    QCOMPARE(sets(), QStringList());
    QCOMPARE(module->voltageIncrement(), increment);
    const QString message = m_window->statusBar()->currentMessage();
    QVERIFY2(message.startsWith(told + QLatin1String(" was not sent: the module did not answer")),
        qPrintable(message));
}

// A module that does not answer a read of its nominal values is left out of an all-modules
// command, which reaches the others; the status bar names it. The current module's own
// values are what the input shows: unread, nothing is sent.
void TestCommands::silentModuleIsLeftOutOfAllModules_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("told");

    // Only channel 0 of module 0.3 fails to answer, but the module is left out as a whole: channel
    // 1 is missing from the expected lines too.
    QTest::newRow("voltage") << "actionSetAllModulesVoltage" << QByteArray("0.3.0.VoltageNominal")
                             << QVariant(450)
                             << channelSets({"0.1", "0.2", "0.4"}, "VoltageSet", "450")
                             << "The voltage set of all channels in all modules was not sent to "
                                "module 0.3: no answer";
    QTest::newRow("current") << "actionSetAllModulesCurrent" << QByteArray("0.2.1.CurrentNominal")
                             << QVariant(0.25)
                             << channelSets({"0.1", "0.3", "0.4"}, "CurrentSet", "0.00025")
                             << "The current set of all channels in all modules was not sent to "
                                "module 0.2: no answer";
    // Here the unread value belongs to module 0.1, which is current, so no dialog opens and the
    // other three modules get nothing either.
    QTest::newRow("voltage, current module silent")
        << "actionSetAllModulesVoltage" << QByteArray("0.1.2.VoltageNominal") << QVariant(450)
        << QStringList()
        << "The voltage set of all channels in all modules was not sent: the "
           "module did not answer";
}

void TestCommands::silentModuleIsLeftOutOfAllModules()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, item);
    QFETCH(QVariant, answer);
    QFETCH(QStringList, expected);
    QFETCH(QString, told);
    selectRows({0});
    // The number itself would be a plausible nominal voltage, so the module can be left out only
    // because of the quality code.
    m_hal.setItem(item, "6000", "004");
    m_prompter->answer(answer);
    run(action);
    QCOMPARE(sets(), expected);
    QCOMPARE(m_prompter->prompts.size(), expected.isEmpty() ? 0 : 1);
    const QString message = m_window->statusBar()->currentMessage();
    QVERIFY2(message.startsWith(told), qPrintable(message));
}

// One command that several channels refuse tells of each of them, not only of the last.
void TestCommands::everyRefusedChannelIsTold()
{
    const QByteArray emergency = channelWord(&ChannelControl::setEmergency, true).toLatin1();
    // Channels 1 and 3 refuse the "on" because they are in emergency off, while 0 and 2 take it.
    // Two refusals in one command are needed to see that the second does not replace the first.
    m_hal.setItem("0.1.1.Control", emergency);
    m_hal.setItem("0.1.3.Control", emergency);
    selectModules({0});
    run(QStringLiteral("actionSetAllChannelsOn"));
    const QString on = channelWord(&ChannelControl::setOn, true);
    QCOMPARE(sets(), QStringList({"0.1.0.Control=" + on, "0.1.2.Control=" + on}));
    // The bar shows the latest whole and counts the others; its tool tip lists them all.
    const QString message = m_window->statusBar()->currentMessage();
    QVERIFY2(message.startsWith(QLatin1String("Module 0.1: the on of channel 3 was not sent"))
            && message.contains(QLatin1String("and 1 more")),
        qPrintable(message));
    // The newest refusal comes first in the tool tip. Channels are handled in rising order, so
    // channel 3 is on the first line and channel 1 on the second.
    QStringList listed = m_window->statusBar()->toolTip().split(QLatin1Char('\n'));
    QCOMPARE(listed.size(), 2);
    QVERIFY2(listed.at(1).startsWith(QLatin1String("Module 0.1: the on of channel 1 was not sent")),
        qPrintable(listed.at(1)));
}

// A number typed while another module became current is not dropped untold.
void TestCommands::answerForAModuleNoLongerCurrentIsTold_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("told");

    QTest::newRow("voltage") << "actionSetChannelVoltage" << QVariant(10)
                             << "The voltage set of channel 1 was not sent";
    QTest::newRow("current") << "actionSetChannelCurrent" << QVariant(2)
                             << "The current set of channel 1 was not sent";
    QTest::newRow("voltage, all modules") << "actionSetAllModulesVoltage" << QVariant(10)
                                          << "The voltage set of all channels in all modules";
    QTest::newRow("resistance") << "actionSetChannelResistance" << QVariant(10)
                                << "The resistance was not sent";
}

void TestCommands::answerForAModuleNoLongerCurrentIsTold()
{
    QFETCH(QString, action);
    QFETCH(QVariant, answer);
    QFETCH(QString, told);
    selectRows({1});
    // Module 0.2 becomes current while the dialog for 0.1 is open. Unlike in the reconnect test
    // both modules still exist, so the command has to notice the change of current module and not
    // a deleted object.
    m_prompter->whileOpen = [this]() { m_list->setCurrentRow(1); };
    m_prompter->answer(answer);
    run(action);
    QCOMPARE(m_prompter->prompts.size(), 1);
    // Neither the module the value was typed for nor the one that is current now gets a write.
    QCOMPARE(sets(), QStringList());
    const QString message = m_window->statusBar()->currentMessage();
    QVERIFY2(message.startsWith(told), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("the current module changed while the input was open")),
        qPrintable(message));
}

// A message longer than the status bar has room for is whole in its tool tip; a short one
// needs none.
void TestCommands::longStatusMessageIsWholeInTheToolTip()
{
    // The bar has its real width only once the window is shown and laid out, and the tool tip
    // depends on that width.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QStatusBar *bar = m_window->statusBar();
    const QString message = QStringLiteral(
        "Module 0.1 stopped answering before channel 2 was seen on: an on that had not reached "
        "it is not sent when it answers again. Check the channel then, and switch it on again "
        "if needed.");
    // Guards the test itself: if the message fitted into the bar, the tool tip would not be needed
    // and the checks below would prove nothing.
    QVERIFY(bar->fontMetrics().horizontalAdvance(message) > bar->width());
    emit m_window->currentModule()->commandRefused(message);
    QCOMPARE(bar->currentMessage(), message);
    QCOMPARE(bar->toolTip(), message);

    auto *edit = m_window->findChild<QLineEdit *>(QStringLiteral("allChannelVoltageFallRate"));
    // A short message follows the long one, to see that the tool tip of the earlier message is
    // removed and does not stay behind.
    edit->setText(QStringLiteral("x"));
    QVERIFY(
        QMetaObject::invokeMethod(m_window.get(), "on_allChannelVoltageFallRate_returnPressed"));
    QCOMPARE(bar->currentMessage(), QStringLiteral("\"x\" is not a number; nothing was sent."));
    QCOMPARE(bar->toolTip(), QString());
}

void TestCommands::staircaseAlternates()
{
    // Channel 0 of 0.1 has 3000 V over four channels: the step is capped at 100 V.
    run(QStringLiteral("actionSetAllChannelsVoltageIncremental"));
    // 3000 V over four channels would be 750 V a step, so the cap of 100 V applies and the
    // channels get 3000, 2900, 2800 and 2700.
    QCOMPARE(sets(),
        QStringList({"0.1.0.VoltageSet=3000", "0.1.1.VoltageSet=2900", "0.1.2.VoltageSet=2800",
            "0.1.3.VoltageSet=2700"}));
    m_hal.clearLog();
    // The same command run again writes the same four voltages in rising order, so the direction
    // is remembered between calls.
    run(QStringLiteral("actionSetAllChannelsVoltageIncremental"));
    QCOMPARE(sets(),
        QStringList({"0.1.0.VoltageSet=2700", "0.1.1.VoltageSet=2800", "0.1.2.VoltageSet=2900",
            "0.1.3.VoltageSet=3000"}));

    // The direction belongs to the program, not to the module: 0.4 goes down again.
    m_list->setCurrentRow(3);
    // Changing the module comes before clearing the log, so only the staircase of 0.4 is compared.
    // With a single channel it consists of the nominal voltage alone.
    m_hal.clearLog();
    run(QStringLiteral("actionSetAllChannelsVoltageIncremental"));
    QCOMPARE(sets(), QStringList {"0.4.0.VoltageSet=1000"});
}

void TestCommands::deviceChannelCountIsBounded()
{
    // A device that claims far more channels than a module can have.
    m_hal.setItem("0.4.ChannelNumber", "100000");
    // The window from init has already taken the module up with one channel, so a new one is
    // opened to read the changed count.
    openWindow();
    m_list->setCurrentRow(3);
    run(QStringLiteral("actionSetAllChannelsVoltageIncremental"));
    const QStringList written = sets();
    // The staircase writes once per channel, so the number of lines shows how many channels the
    // program keeps: 64, numbered 0 to 63, and not 100000.
    QCOMPARE(written.size(), 64);
    QVERIFY(written.last().startsWith(QLatin1String("0.4.63.VoltageSet=")));
    run(QStringLiteral("actionSelectChannel"));
    QCOMPARE(m_prompter->last().label, QStringLiteral("Select Channel (0...63):"));
}

void TestCommands::incrementSteps()
{
    BaseModule *module = m_window->currentModule();
    selectRows({1}); // nominal 2000 V
    // Starting from 1 V, three runs reach 1000 V. A fourth would give 10000 V, above the 2000 V
    // nominal of channel 1, so the other seven change nothing.
    for (int i = 0; i < 10; ++i)
        run(QStringLiteral("actionSetIncrementTimes10"));
    QCOMPARE(module->voltageIncrement(), 1000.0f);
    bool shown = false;
    // Any label in the status bar may carry the text, so all of them are searched and one match is
    // enough.
    for (QLabel *candidate : m_window->statusBar()->findChildren<QLabel *>())
        shown = shown || candidate->text() == QLatin1String("Voltage Increment: 1000 Volt");
    QVERIFY(shown);

    // Six divisions lead from 1000 V down to 0.001 V, and the remaining four leave it at that
    // lower end.
    for (int i = 0; i < 10; ++i)
        run(QStringLiteral("actionSetIncrementBy10"));
    // Repeated division in single precision need not give exactly 0.001, hence the tolerance.
    QVERIFY(qAbs(module->voltageIncrement() - 0.001f) < 1e-6f);

    // The dialog's answer in the display unit becomes the increment in volts.
    m_prompter->answer(25.5);
    run(QStringLiteral("actionSetIncrement"));
    QCOMPARE(module->voltageIncrement(), 25.5f);
    // The increment belongs to the module, so it also applies to channel 2 although it was entered
    // with channel 1 selected: 100 V plus 25.5 V is written as 125.5.
    selectRows({2});
    run(QStringLiteral("actionIncrementVoltage"));
    QCOMPARE(sets(), QStringList {"0.1.2.VoltageSet=125.5"});
}

void TestCommands::noSelectedRowSendsNothing()
{
    m_table->clearSelection();
    // Clearing the selection leaves a current cell behind, and a command could still take its
    // channel from that. The row and column of -1 remove it as well.
    m_table->setCurrentCell(-1, -1);
    const QStringList actions = {"actionSetChannelVoltage", "actionSetChannelOn",
        "actionSetChannelEmergencyOff", "actionClearChannelEvents",
        "actionSetChannelVoltageRiseRate", "actionIncrementVoltage", "actionSetIncrement",
        "actionSetIncrementTimes10"};
    for (const QString &action : actions) {
        // An answer is ready for each command, so a dialog opened by mistake would be confirmed
        // and not just cancelled, and its write would appear in the log.
        m_prompter->answer(10);
        run(action);
    }
    QCOMPARE(sets(), QStringList());
    QCOMPARE(m_prompter->prompts.size(), 0);
}

void TestCommands::linkLabelsToggle()
{
    const QString kill = moduleWord(&ModuleControl::setKillEnable, true);
    m_hal.setItem("0.1.Control", kill.toLatin1());
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("moduleKillEnable"));
    emit label->linkActivated(QStringLiteral("#"));
    // Only the kill enable bit was set, so switching it off leaves a word of 0.
    QCOMPARE(sets(), QStringList {"0.1.Control=0"});

    // The second toggle starts from a known word of 0 and an empty log, so the expected word holds
    // just the ramp speed limit bit and the first write is not counted again.
    m_hal.setItem("0.1.Control", "0");
    m_hal.clearLog();
    label = m_window->findChild<QLabel *>(QStringLiteral("moduleRampSpeedLimit"));
    emit label->linkActivated(QStringLiteral("#"));
    QCOMPARE(sets(),
        moduleSets(
            {"0.1"}, "Control", moduleWord(&ModuleControl::setDisableVoltageRampSpeedLimit, true)));
}

void TestCommands::calibrationModeTakesTheModuleUpAgain()
{
    BaseModule *module = m_window->currentModule();
    // The module is first put into another state, so that finding ModuleConnecting at the end
    // proves that the slot changed it.
    module->setConnectionState(ModuleShown);
    auto *action = m_window->findChild<QAction *>(QStringLiteral("actionCalibrationMode"));
    // setChecked changes the state of the action without emitting triggered, so the slot is called
    // by hand afterwards.
    action->setChecked(true);
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "on_actionCalibrationMode_triggered"));
    QCOMPARE(module->connectionState(), ModuleConnecting);
}

void TestCommands::statusTabs()
{
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    // The numbers are tab positions in tabWidget, so inserting or moving a tab means changing them
    // here.
    const QList<QPair<QString, int>> expected = {{"actionModuleControl", 1},
        {"actionModuleStatus", 2}, {"actionChannelControl", 4}, {"actionChannelStatus", 5}};
    for (const auto &pair : expected) {
        run(pair.first);
        QCOMPARE(tabs->currentIndex(), pair.second);
    }
}

void TestCommands::moduleListItem()
{
    // Row 2 is module 0.3. The state text goes into the item's user data, and the visible text
    // stays the bare address.
    m_window->updateModuleListItem(2, QStringLiteral("Not connected"));
    QCOMPARE(m_list->item(2)->text(), QStringLiteral("0.3"));
    QCOMPARE(m_list->item(2)->data(Qt::UserRole).toString(), QStringLiteral("Not connected"));
    // A row past the end must be ignored: no entry is added and the count stays at four.
    m_window->updateModuleListItem(7, QStringLiteral("ignored")); // no such row
    QCOMPARE(m_list->count(), 4);
}

// Creates the application object and runs the slots of the class. The moc file is included after
// it because a class with Q_OBJECT that is defined in a source file needs its generated code in
// the same file.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
