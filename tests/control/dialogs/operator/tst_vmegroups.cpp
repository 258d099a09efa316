// The variable groups dialog and the system overview opened from the main
// window on the simulated VME crate (two modules: class 20 with 16-bit group
// words, class 29 with 32-bit ones): what opening reads, groups read from and
// written to the module registers, and the overview's columns fed only while
// it is shown.

#include "basemodule.h"
#include "dialogflexgroups.h"
#include "dialogoverview.h"
#include "settings.h"
#include "testprompter.h"
#include "varncontrol.h"
#include "vmesimprocess.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

constexpr uint narrowBase = 0x4000;
constexpr uint wideBase = 0x8000;
// Group words: class 20 at 704 + 4 * group (members, then type, 16 bits each),
// class 29 at 1792 + 8 * group (32 bits each).
uint narrowGroup(int group)
{
    return narrowBase + 704 + 4 * uint(group);
}
uint wideGroup(int group)
{
    return wideBase + 1792 + 8 * uint(group);
}
// Measured voltage of a channel of the class 20 module.
uint narrowVoltageMeasure(int channel)
{
    return narrowBase + 96 + 48 * uint(channel) + 16;
}
uint wideVoltageMeasure(int channel)
{
    return wideBase + 256 + 64 * uint(channel) + 24;
}

// Bus reads of one register word.
int reads(const QByteArrayList &log, uint address)
{
    int n = 0;
    for (const QByteArray &entry : log) {
        const QByteArrayList fields = entry.split(':');
        if (fields.size() >= 2 && fields.at(0) == "R"
            && fields.at(1).toUInt(nullptr, 16) == address)
            ++n;
    }
    return n;
}

// Waits until the window's poll has read the measured voltage of channel 0
// of the current module `ticks` times since the log was cleared. The poll
// runs every 500 ms, so four reads span more than one of the dialogs'
// one-second requests, however late the timers fire on a busy machine.
bool pollTicked(VmeSimProcess &sim, uint voltageMeasure, int ticks = 4)
{
    return QTest::qWaitFor([&] { return reads(sim.log(), voltageMeasure) >= ticks; }, 30000);
}

bool touches(const QByteArrayList &log, uint from, uint to)
{
    for (const QByteArray &entry : log) {
        const QByteArrayList fields = entry.split(':');
        const uint address = fields.size() >= 2 ? fields.at(1).toUInt(nullptr, 16) : 0;
        if (address >= from && address < to)
            return true;
    }
    return false;
}

} // namespace

class TestVmeGroups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void groupsOfTheCurrentModule();
    void groupWordsForAnotherModuleAreRefused();
    void groupsAreAskedOnlyWhileShown();
    void overviewShowsEveryModuleWhileShown();

private:
    template<typename T> T *child(QObject *parent, const QString &name)
    {
        T *found = parent->findChild<T *>(name);
        if (!found)
            qWarning("no %s", qPrintable(name));
        return found;
    }
    void openWindow();
    DialogFlexGroups *openGroups();
    void selectModule(int row);

    VmeSimProcess m_sim;
    std::unique_ptr<TestPrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
};

void TestVmeGroups::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_sim.exportSocket();
}

void TestVmeGroups::init()
{
    QVERIFY(m_sim.ok("CLEAR"));
    QVERIFY(m_sim.ok("ADD 20 4000 4"));
    QVERIFY(m_sim.ok("ADD 29 8000 3"));
    // Registers hold what is written, so that the test reads back exactly that.
    QVERIFY(m_sim.ok("SET ticking 0"));
    m_prompter = std::make_unique<TestPrompter>();
    openWindow();
}

void TestVmeGroups::cleanup()
{
    m_window.reset();
    m_prompter.reset();
}

void TestVmeGroups::openWindow()
{
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 2);
    settings->setValue(QStringLiteral("VmeController"), 0);
    settings->sync();
    m_window = std::make_unique<VarnControl>();
    m_window->show();
    QCOMPARE(m_window->moduleCount(), 2);
    auto *table = child<QTableWidget>(m_window.get(), QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 4, 15000);
}

void TestVmeGroups::selectModule(int row)
{
    child<QListWidget>(m_window.get(), QStringLiteral("lstModules"))->setCurrentRow(row);
    QCOMPARE(m_window->currentModule()->deviceClass(), row == 0 ? 20 : 29);
}

DialogFlexGroups *TestVmeGroups::openGroups()
{
    m_window->on_actionVariableGroups_triggered();
    auto *dialog = m_window->findChild<DialogFlexGroups *>();
    if (dialog && !dialog->isVisible())
        qWarning("the groups dialog is not shown");
    return dialog;
}

void TestVmeGroups::groupsOfTheCurrentModule()
{
    // Group 5 of the class 20 module: a timeout group of 1500 ms on channels 1
    // and 3 that switches the group off.
    QVERIFY(m_sim.poke(narrowGroup(5), 0x000A));
    QVERIFY(m_sim.poke(narrowGroup(5) + 2, 0xC000 | 2u << 12 | 1500));

    DialogFlexGroups *dialog = openGroups();
    QVERIFY(dialog);
    QCOMPARE(dialog->parent(), m_window.get());
    QCOMPARE(dialog->deviceClass(), 20);
    QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("spbTimeout"))->maximum(), 4095);
    QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("spbMasterChannel"))->maximum(), 3);
    QVERIFY(child<QCheckBox>(dialog, QStringLiteral("chkChannel03"))->isEnabled());
    QVERIFY(!child<QCheckBox>(dialog, QStringLiteral("chkChannel04"))->isEnabled());

    child<QSpinBox>(dialog, QStringLiteral("spbGroupNumber"))->setValue(5);
    auto *tabs = child<QTabWidget>(dialog, QStringLiteral("tabWidget"));
    QCOMPARE(tabs->currentIndex(), 3);
    QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("spbTimeout"))->value(), 1500);
    QVERIFY(child<QRadioButton>(dialog, QStringLiteral("chkSwitchOffGroup"))->isChecked());
    QVERIFY(child<QCheckBox>(dialog, QStringLiteral("chkChannel01"))->isChecked());
    QVERIFY(child<QCheckBox>(dialog, QStringLiteral("chkChannel03"))->isChecked());
    QVERIFY(!child<QCheckBox>(dialog, QStringLiteral("chkChannel00"))->isChecked());

    // Turned into a set group copying Iset from channel 2 to channels 0 and 1.
    child<QCheckBox>(dialog, QStringLiteral("chkChannel00"))->setChecked(true);
    child<QCheckBox>(dialog, QStringLiteral("chkChannel03"))->setChecked(false);
    tabs->setCurrentIndex(0);
    child<QRadioButton>(dialog, QStringLiteral("chkCopyIset"))->setChecked(true);
    child<QSpinBox>(dialog, QStringLiteral("spbMasterChannel"))->setValue(2);
    child<QPushButton>(dialog, QStringLiteral("btnSet"))->click();
    QCOMPARE(m_sim.peek(narrowGroup(5)), 0x0003u);
    // Bits 14-15 set group, bits 0-3 master 2, bits 4-7 copy code 2, bit 8
    // clear; the other bits keep what the module held (1500 is 0x5DC).
    QCOMPARE(QString::number(m_sim.peek(narrowGroup(5) + 2), 16),
        QString::number(2u << 12 | 0x400u | 2u << 4 | 2u, 16));
    QVERIFY(m_prompter->asked.isEmpty());

    // The next request shows what the module holds now.
    QVERIFY(QMetaObject::invokeMethod(dialog, "timeout"));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("spbMasterChannel"))->value(), 2);

    child<QPushButton>(dialog, QStringLiteral("btnErase"))->click();
    QCOMPARE(m_sim.peek(narrowGroup(5)), 0u);
    QCOMPARE(m_sim.peek(narrowGroup(5) + 2), 0u);
    // Other groups are untouched.
    QCOMPARE(m_sim.peek(narrowGroup(4) + 2), 0u);
    QCOMPARE(m_sim.peek(narrowGroup(6) + 2), 0u);
    dialog->close();

    // The class 29 module keeps the time-out in the upper half of its type
    // word. Its groups 0 to 23 lie on the channels' nominal values, which the
    // back-end does not overwrite; group 30 is free.
    selectModule(1);
    dialog = openGroups();
    QCOMPARE(dialog->deviceClass(), 29);
    QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("spbTimeout"))->maximum(), 65535);
    child<QSpinBox>(dialog, QStringLiteral("spbGroupNumber"))->setValue(30);
    tabs->setCurrentIndex(3);
    child<QSpinBox>(dialog, QStringLiteral("spbTimeout"))->setValue(5000);
    child<QRadioButton>(dialog, QStringLiteral("chkRampDown"))->setChecked(true);
    child<QCheckBox>(dialog, QStringLiteral("chkChannel02"))->setChecked(true);
    child<QPushButton>(dialog, QStringLiteral("btnSet"))->click();
    QCOMPARE(m_sim.peek32(wideGroup(30)), 0x4u);
    QCOMPARE(QString::number(m_sim.peek32(wideGroup(30) + 4), 16),
        QString::number(5000u << 16 | 3u << 14 | 1u << 12, 16));
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestVmeGroups::groupWordsForAnotherModuleAreRefused()
{
    DialogFlexGroups *dialog = openGroups();
    QCOMPARE(dialog->deviceClass(), 20);
    child<QSpinBox>(dialog, QStringLiteral("spbGroupNumber"))->setValue(30);
    auto *tabs = child<QTabWidget>(dialog, QStringLiteral("tabWidget"));
    tabs->setCurrentIndex(3);
    child<QSpinBox>(dialog, QStringLiteral("spbTimeout"))->setValue(4000);

    // The operator picks the class 29 module while the words are composed
    // for the class 20 layout: nothing reaches either module.
    selectModule(1);
    QVERIFY(m_sim.clearLog());
    child<QPushButton>(dialog, QStringLiteral("btnSet"))->click();
    QVERIFY(m_sim.writes().isEmpty());
    QCOMPARE(m_prompter->asked.size(), 1);
    QVERIFY2(m_prompter->asked.first().contains(QStringLiteral("nothing was sent")),
        qPrintable(m_prompter->asked.first()));
    // The dialog now works with the new module's layout; set again, the
    // group reaches it.
    QCOMPARE(dialog->deviceClass(), 29);
    QVERIFY(QMetaObject::invokeMethod(dialog, "timeout"));
    tabs->setCurrentIndex(3);
    child<QSpinBox>(dialog, QStringLiteral("spbTimeout"))->setValue(4000);
    child<QPushButton>(dialog, QStringLiteral("btnSet"))->click();
    QCOMPARE(m_sim.peek32(wideGroup(30) + 4) >> 16, 4000u);
    QCOMPARE(m_prompter->asked.size(), 1);
}

void TestVmeGroups::groupsAreAskedOnlyWhileShown()
{
    DialogFlexGroups *dialog = openGroups();
    child<QSpinBox>(dialog, QStringLiteral("spbGroupNumber"))->setValue(7);
    // The one-second request reads the shown group of the module.
    QVERIFY(m_sim.clearLog());
    QTRY_VERIFY_WITH_TIMEOUT(touches(m_sim.log(), narrowGroup(7), narrowGroup(8)), 15000);

    // The poll itself reads the groups of the channel rows (0 to 3) for the
    // delayed trips; group 7 only the dialog asks for.
    dialog->close();
    QVERIFY(m_sim.clearLog());
    QVERIFY(pollTicked(m_sim, narrowVoltageMeasure(0)));
    QVERIFY(!touches(m_sim.log(), narrowGroup(7), narrowGroup(8)));

    // A request for a group that does not exist reads nothing and is not answered.
    QSignalSpy answers(m_window.get(), &VarnControl::updateModuleFlexGroups);
    m_window->getFlexGroupData(1, 32);
    m_window->getFlexGroupData(1, -1);
    QCOMPARE(answers.size(), 0);
    m_window->getFlexGroupData(99, 31);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().first().toInt(), 99);
}

void TestVmeGroups::overviewShowsEveryModuleWhileShown()
{
    QVERIFY(m_sim.pokeFloat(narrowVoltageMeasure(2), 1234.5f));
    QVERIFY(m_sim.pokeFloat(wideVoltageMeasure(1), 765.5f));

    m_window->on_actionModuleOverview_triggered();
    auto *dialog = m_window->findChild<DialogOverview *>();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->parent(), m_window.get());
    auto *table = child<QTableWidget>(dialog, QStringLiteral("table"));
    const QList<int> serials = {710016, 720032};
    QTRY_COMPARE_WITH_TIMEOUT(m_window->currentModule()->serialNumber(), serials.first(), 15000);
    // Opening lists the window's modules, in order, headed by their addresses.
    QCOMPARE(dialog->modules(), serials);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("VME BA 0x4000"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("VME BA 0x8000"));
    QVERIFY(table->horizontalHeaderItem(1)->toolTip().contains(QStringLiteral("720032")));
    QVERIFY(table->horizontalHeaderItem(1)->toolTip().contains(QStringLiteral("B46R8")));

    auto cell = [table](int row, int column) {
        QTableWidgetItem *item = table->item(row, column);
        return item ? item->text() : QString();
    };
    // The poll reads every module for it: the second module is not the current one.
    QTRY_VERIFY_WITH_TIMEOUT(cell(3, 1).contains(QStringLiteral("765.5")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(cell(4, 0).contains(QStringLiteral("1234.5")), 15000);
    QCOMPARE(cell(1, 0), QStringLiteral("V"));
    QCOMPARE(cell(0, 1), QStringLiteral("HV Off"));
    // Three channels of the second module: its column ends at row 4.
    QCOMPARE(cell(5, 1), QString());

    // Hidden, the dialog gets no more of the other modules' values. A
    // refresh the last tick before closing deferred still runs first.
    dialog->close();
    QVERIFY(m_sim.clearLog());
    QVERIFY(pollTicked(m_sim, narrowVoltageMeasure(0), 1));
    QVERIFY(cell(3, 1).contains(QStringLiteral("765.5")));
    QVERIFY(m_sim.pokeFloat(wideVoltageMeasure(1), 555.0f));
    QVERIFY(m_sim.clearLog());
    QVERIFY(pollTicked(m_sim, narrowVoltageMeasure(0)));
    QVERIFY(cell(3, 1).contains(QStringLiteral("765.5")));

    // Reopened, the columns are made again and fed again.
    m_window->on_actionModuleOverview_triggered();
    QCOMPARE(dialog->modules(), serials);
    QTRY_VERIFY_WITH_TIMEOUT(cell(3, 1).contains(QStringLiteral("555")), 15000);
}

QTEST_MAIN(TestVmeGroups)
#include "tst_vmegroups.moc"
