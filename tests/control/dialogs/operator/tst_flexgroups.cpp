// The variable groups dialog on its own: its form, the member boxes a module's
// channel count enables, how a group's words are shown and composed for both
// field layouts, and that it asks for the shown group only while it is shown.

#include "dialogflexgroups.h"
#include "testprompter.h"
#include "ui_dialogflexgroups.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// Bits 14 and 15 of a group's type word hold its kind, and the values 0 to 3 match the tab indices
// the tests use. As the set kind is 0, an all-zero word reads as a set group, so an erased group
// shows on tab 0.
constexpr uint setKind = 0u << 14;
constexpr uint statusKind = 1u << 14;
constexpr uint monitorKind = 2u << 14;
constexpr uint timeoutKind = 3u << 14;

using Request = QPair<int, int>;

} // namespace

// Drives one DialogFlexGroups without a main window. The tests play the module by calling
// updateModuleFlexGroups() and read what the dialog wants through its two signals,
// getFlexGroupData and setFlexGroup. Qt Test runs init() and cleanup() around each test function
// and each data row, so a row starts with a fresh dialog. State that belongs to the program, such
// as the select-all toggle, does survive from one to the next.
class TestFlexGroups : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formAsSetupLeavesIt();
    void dialogTexts();
    void channelCountEnablesMemberBoxes_data();
    void channelCountEnablesMemberBoxes();
    void anotherModuleDisablesBoxesItLacks();
    void deviceClassSetsFieldLimits_data();
    void deviceClassSetsFieldLimits();
    void showsReportedGroup_data();
    void showsReportedGroup();
    void ignoresReportsOfOtherGroups();
    void reopeningRedrawsTheGroup();
    void setComposesTheWords_data();
    void setComposesTheWords();
    void setWithoutAChoiceSendsNothing();
    void unchangedFormSendsNothing_data();
    void unchangedFormSendsNothing();
    void eraseSendsAnEmptyGroup();
    void asksForTheShownGroupOnlyWhileShown();
    void selectAllTogglesEnabledBoxes();
    void helpButtonShowsAndHidesTheHelp();
    void languageChangeRestoresTexts();

private:
    // The number is padded to two decimal digits, so channel 5 is looked up as chkChannel05. The
    // callers use the result unchecked, so the channel must lie in 0 to 31.
    QCheckBox *box(int channel) const
    {
        return m_dialog->findChild<QCheckBox *>(
            QStringLiteral("chkChannel%1").arg(channel, 2, 10, QLatin1Char('0')));
    }
    // Logs the missing name before it returns null. Most callers dereference the result at once,
    // and without the message a renamed widget would show only as a crash.
    template<typename T> T *child(const QString &name) const
    {
        T *found = m_dialog->findChild<T *>(name);
        if (!found)
            qWarning("no %s", qPrintable(name));
        return found;
    }
    QTabWidget *tabs() const { return child<QTabWidget>(QStringLiteral("tabWidget")); }
    // Goes through all 32 boxes and not just the expected ones, so a box enabled beyond the
    // module's size changes the count.
    int enabledBoxes() const
    {
        int count = 0;
        for (int channel = 0; channel < 32; ++channel)
            count += box(channel)->isEnabled() ? 1 : 0;
        return count;
    }
    // The dialog shown with group data of a module of that class and size.
    void openFor(int deviceClass, int channels)
    {
        // Class and size go in while the dialog is still hidden. Showing it then puts the default
        // choices in place, before the first report() is drawn over them.
        m_dialog->setDeviceClass(deviceClass);
        m_dialog->setChannelNumber(channels);
        m_dialog->show();
    }
    // Stands in for a module's answer. The serial number is fixed at 4711, which the tests expect
    // back as the first argument of setFlexGroup.
    void report(int group, uint members, uint type)
    {
        m_dialog->updateModuleFlexGroups(4711, group, members, type);
    }

    std::unique_ptr<TestPrompter> m_prompter;
    std::unique_ptr<DialogFlexGroups> m_dialog;
};

void TestFlexGroups::init()
{
    // The prompter comes first and goes last, so it is in place for the whole life of the dialog.
    // It collects messages in its asked list, where the tests look for them.
    m_prompter = std::make_unique<TestPrompter>();
    m_dialog = std::make_unique<DialogFlexGroups>();
}

void TestFlexGroups::cleanup()
{
    m_dialog.reset();
    m_prompter.reset();
}

void TestFlexGroups::formAsSetupLeavesIt()
{
    // A bare QDialog with setupUi() alone shows the form before DialogFlexGroups changes it. That
    // is why the master channel still stops at 3 and no radio button is checked; the dialog class
    // sets ranges and defaults later.
    QDialog dialog;
    Ui_DialogFlexGroups form;
    form.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), QStringLiteral("DialogFlexGroups"));
    QCOMPARE(dialog.size(), QSize(789, 530));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Variable Groups"));
    for (int channel = 0; channel < 32; ++channel) {
        QCheckBox *member = dialog.findChild<QCheckBox *>(
            QStringLiteral("chkChannel%1").arg(channel, 2, 10, QLatin1Char('0')));
        QVERIFY(member);
        QCOMPARE(member->text(), QStringLiteral("%1").arg(channel, 2, 10, QLatin1Char('0')));
        QVERIFY(!member->isEnabled());
        QVERIFY(!member->isChecked());
        // Row and column start at -1, which no grid cell has, so a box that is missing from the
        // layout cannot match its expected place by chance.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        form.gridLayout->getItemPosition(
            form.gridLayout->indexOf(member), &row, &column, &rowSpan, &columnSpan);
        // The boxes run down the columns, eight to a column: channel 13 belongs in column 1, row
        // 5. QPoint takes the column as x and the row as y.
        QCOMPARE(QPoint(column, row), QPoint(channel / 8, channel % 8));
    }
    for (QRadioButton *radio : dialog.findChildren<QRadioButton *>())
        QVERIFY2(!radio->isChecked(), qPrintable(radio->objectName()));
    QCOMPARE(form.tabWidget->currentWidget(), form.tabSet);
    QCOMPARE(form.spbGroupNumber->value(), 0);
    QCOMPARE(form.spbGroupNumber->maximum(), 31);
    QCOMPARE(form.spbMasterChannel->maximum(), 3);
    QCOMPARE(form.spbTimeout->maximum(), 4095);
    QVERIFY(!form.chkCopyAll->isEnabled());
    QVERIFY(!form.textEdit->isEnabled());
    // toRawText() keeps the no-break spaces that toPlainText() turns into ordinary ones. The
    // search text holds two of them, so it would not be found in the plain text.
    QVERIFY(form.textEdit->document()->toRawText().contains(
        QStringLiteral("at least one Channel\u00a0is\u00a01, otherwise")));
    QVERIFY(form.txtHelp->toPlainText().startsWith(
        QStringLiteral("First, select a group number in the range of 0 to 31.")));
    QVERIFY(form.txtHelp->toPlainText().contains(
        QStringLiteral("Switch off module: All channels are shut off without ramp")));
    QCOMPARE(form.splitter->orientation(), Qt::Horizontal);
    QCOMPARE(form.splitter->widget(1), form.txtHelp);
}

void TestFlexGroups::dialogTexts()
{
    // Object name, text: every labelled widget of the form.
    const QList<QPair<QString, QString>> texts = {
        {"label", "Group Number:"},
        {"btnMemberSelection", "Select &All"},
        {"btnErase", "&Erase Group"},
        {"btnSet", "&Set Group"},
        {"btnHelp", "&Help >>"},
        {"label_3", "Master Channel:"},
        {"label_2", "Timeout (ms):"},
        {"chkCopyVset", "Copy Vset"},
        {"chkCopyIset", "Copy Iset"},
        {"chkCopyVIlkMax", "Copy VoltageInterlockMaxSet"},
        {"chkCopyIIlkMax", "Copy CurrentInterlockMaxSet"},
        {"chkCopyVIlkMin", "Copy VoltageInterlockMinSet"},
        {"chkCopyIIlkMin", "Copy CurrentInterlockMinSet"},
        {"chkCopySetON", "Copy SetON"},
        {"chkCopySetEMCY", "Copy SetEMCY"},
        {"chkCopyAll", "Copy All (Cloning)"},
        {"chkSetPermanent", "Make Group Permanent"},
        {"chk_StatIsON", "Check IsON"},
        {"chk_StatIsRAMP", "Check IsRAMP"},
        {"chk_StatIsCC", "Check IsCC"},
        {"chk_StatIsCV", "Check IsCV"},
        {"chk_StatIsIBND", "Check IsCurrentBounds"},
        {"chk_StatIsVBND", "Check IsVoltageBounds"},
        {"chk_StatIsEINH", "Check IsExternalInhibit"},
        {"chk_StatIsTRIP", "Check IsTRIP"},
        {"chk_StatIsILIM", "Check IsCurrentLimit"},
        {"chk_StatIsVLIM", "Check IsVoltageLimit"},
        {"chk_isON", "Monitor IsON"},
        {"chk_isRAMP", "Monitor IsRAMP"},
        {"chk_isCC", "Monitor IsCC"},
        {"chk_isCV", "Monitor IsCV"},
        {"chk_isIBND", "Monitor IsCBNDs"},
        {"chk_isVBND", "Monitor IsVBNDs"},
        {"chk_isEINH", "Monitor IsEINH"},
        {"chk_isTRIP", "Monitor IsTRIP"},
        {"chk_isILIM", "Monitor IsCLIM"},
        {"chk_isVLIM", "Monitor IsVLIM"},
        {"chkMonMOD0", "MOD0"},
        {"chkMonNoAction", "No Action"},
        {"chkMonRampDown", "Ramp Down Group"},
        {"chkMonSwitchOffGroup", "Switch Off Group (without Ramp)"},
        {"chkMonSwitchOffModule", "Switch Off Module (without Ramp)"},
        {"chkNoAction", "No Action"},
        {"chkRampDown", "Ramp Down Group"},
        {"chkSwitchOffGroup", "Switch Off Group (without Ramp)"},
        {"chkSwitchOffModule", "Switch Off Module (without Ramp)"},
    };
    // The widgets are looked up as plain QWidget and read through the text property, so labels,
    // buttons, check boxes and radio buttons share one loop.
    for (const auto &entry : texts) {
        QWidget *widget = m_dialog->findChild<QWidget *>(entry.first);
        QVERIFY2(widget, qPrintable(entry.first));
        const QString text = widget->property("text").toString();
        QCOMPARE(text, entry.second);
    }
    const QList<QPair<QString, QString>> titles = {{"grpMembers", "Member Channels"},
        {"grpSet", "Set"}, {"grpStatus", "Status"}, {"grpMonitorAction", "Action"},
        {"grpMonitorMode", "Mode"}, {"groupBox", "Monitor"}, {"grpTimeoutAction", "Action"}};
    // Group boxes carry their caption as title and have no text property, so they need a check of
    // their own.
    for (const auto &entry : titles)
        QCOMPARE(child<QGroupBox>(entry.first)->title(), entry.second);
    const QStringList tabTexts = {"Set Group", "Status Group", "Monitoring Group", "Timeout Group"};
    const QStringList pages = {"tabSet", "tabStatus", "tabMonitor", "tabTimeout"};
    // The page order matters beyond the captions: the tab index is the kind in bits 14 and 15 of
    // the type word, and other tests select pages by that number.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(tabs()->tabText(i), tabTexts.at(i));
        QCOMPARE(tabs()->widget(i)->objectName(), pages.at(i));
    }
    // The help stays hidden until asked for.
    m_dialog->show();
    // A child of a hidden window is not visible either, so this check says something about the
    // help only after the dialog itself is shown.
    QVERIFY(!child<QTextEdit>(QStringLiteral("txtHelp"))->isVisible());
}

void TestFlexGroups::channelCountEnablesMemberBoxes_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<int>("masterMaximum");
    // The master maximum is the smaller of channels - 1 and the largest number its field holds, 15
    // or 31. The boxes follow the channel count except at the ends of this table: 2 channels
    // enable none and 48 enable 24.
    QTest::newRow("2 channels") << 20 << 2 << 0 << 1;
    QTest::newRow("4 channels") << 20 << 4 << 4 << 3;
    QTest::newRow("8 channels") << 20 << 8 << 8 << 7;
    QTest::newRow("12 channels") << 20 << 12 << 12 << 11;
    QTest::newRow("16 channels") << 20 << 16 << 16 << 15;
    QTest::newRow("24 channels, wide") << 29 << 24 << 24 << 23;
    QTest::newRow("32 channels, wide") << 29 << 32 << 32 << 31;
    // The master channel must fit its field: 4 bits, or 5 in the wide layout.
    QTest::newRow("24 channels, narrow") << 20 << 24 << 24 << 15;
    QTest::newRow("48 channels, wide") << 29 << 48 << 24 << 31;
}

void TestFlexGroups::channelCountEnablesMemberBoxes()
{
    QFETCH(int, deviceClass);
    QFETCH(int, channels);
    QFETCH(int, boxes);
    QFETCH(int, masterMaximum);
    m_dialog->setDeviceClass(deviceClass);
    m_dialog->setChannelNumber(channels);
    // The count and the loop belong together. If exactly that many boxes are enabled and the first
    // ones are among them, no box further up can be.
    QCOMPARE(enabledBoxes(), boxes);
    for (int channel = 0; channel < boxes; ++channel)
        QVERIFY(box(channel)->isEnabled());
    QCOMPARE(child<QSpinBox>(QStringLiteral("spbMasterChannel"))->maximum(), masterMaximum);
}

void TestFlexGroups::anotherModuleDisablesBoxesItLacks()
{
    // Going from a large module to a small one shows that boxes are also switched off again. Boxes
    // 8 and 31 are the first and the last that must go.
    m_dialog->setChannelNumber(32);
    QCOMPARE(enabledBoxes(), 32);
    m_dialog->setChannelNumber(8);
    QCOMPARE(enabledBoxes(), 8);
    QVERIFY(!box(8)->isEnabled());
    QVERIFY(!box(31)->isEnabled());
}

void TestFlexGroups::deviceClassSetsFieldLimits_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("timeoutMaximum");
    // 4095 is the largest 12-bit number and 65535 the largest 16-bit one: the narrow layout keeps
    // the time in bits 0 to 11, the wide layout in bits 16 to 31. Class 0 shows that a class other
    // than 29 can get the narrow limits without being 20.
    QTest::newRow("class 20") << 20 << 4095;
    QTest::newRow("class 29") << 29 << 65535;
    QTest::newRow("class 0") << 0 << 4095;
}

void TestFlexGroups::deviceClassSetsFieldLimits()
{
    QFETCH(int, deviceClass);
    QFETCH(int, timeoutMaximum);
    m_dialog->setDeviceClass(deviceClass);
    QCOMPARE(m_dialog->deviceClass(), deviceClass);
    QCOMPARE(child<QSpinBox>(QStringLiteral("spbTimeout"))->maximum(), timeoutMaximum);
}

void TestFlexGroups::showsReportedGroup_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<uint>("type");
    QTest::addColumn<int>("tab");
    // Buttons that must be checked, and the value of the tab's spin box (-1: none).
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QStringList>("unchecked");
    QTest::addColumn<int>("spin");

    // The word is 0x123: bits 0 to 3 give master channel 3, bits 4 to 7 the code 2 for Copy Iset,
    // and bit 8 makes the group permanent.
    QTest::newRow("set group, copy Iset, master 3, permanent")
        << 20 << (setKind | 0x100 | 2u << 4 | 3) << 0
        << QStringList {"chkCopyIset", "chkSetPermanent"} << QStringList() << 3;
    // The word is 0x700A2. The 2 in bits 0 to 3 would be the master channel in the narrow layout;
    // here 7 from bits 16 to 20 must show instead.
    QTest::newRow("set group of the wide class: master in bits 16-20")
        << 29 << (setKind | 7u << 16 | 10u << 4 | 0x2) << 0 << QStringList {"chkCopySetON"}
        << QStringList {"chkSetPermanent"} << 7;
    // The form disables this button, so an operator cannot choose it, but a module may hold such a
    // group. Checking the button from code works while it is disabled.
    QTest::newRow("set group cloning, shown although the button is disabled")
        << 20 << (setKind | 15u << 4) << 0 << QStringList {"chkCopyAll"} << QStringList() << 0;
    // No copy button stands for code 3. The first choice is shown instead, so the tab does not
    // keep the button of a group drawn earlier; the status tab does the same with IsON for code 5.
    QTest::newRow("set group with an unknown code shows Copy Vset")
        << 20 << (setKind | 3u << 4) << 0 << QStringList {"chkCopyVset"} << QStringList() << 0;
    QTest::newRow("status group IsTRIP") << 20 << (statusKind | 13u << 4) << 1
                                         << QStringList {"chk_StatIsTRIP"} << QStringList() << -1;
    QTest::newRow("status group with an unknown code shows IsON")
        << 20 << (statusKind | 5u << 4) << 1 << QStringList {"chk_StatIsON"} << QStringList() << -1;
    // The word is 0xB1F0: kind 2 in bits 14 and 15, action 3 in bits 12 and 13, MOD0 in bit 8 and
    // the condition 15 in bits 4 to 7.
    QTest::newRow("monitoring group IsVLIM, MOD0, switch off module")
        << 20 << (monitorKind | 3u << 12 | 0x100 | 15u << 4) << 2
        << QStringList {"chk_isVLIM", "chkMonMOD0", "chkMonSwitchOffModule"} << QStringList() << -1;
    QTest::newRow("monitoring group IsCC, ramp down, without MOD0")
        << 20 << (monitorKind | 1u << 12 | 6u << 4) << 2
        << QStringList {"chk_isCC", "chkMonRampDown"} << QStringList {"chkMonMOD0"} << -1;
    // 1500 is 0x5DC, which makes the word 0xE5DC. The time fills bits 0 to 11, so a timeout group
    // has no condition code in bits 4 to 7.
    QTest::newRow("timeout group, 1500 ms, switch off group")
        << 20 << (timeoutKind | 2u << 12 | 1500) << 3 << QStringList {"chkSwitchOffGroup"}
        << QStringList() << 1500;
    // The word is 0x1388DFFF, with 5000 as 0x1388 in the upper half. The low twelve bits are all
    // set on purpose: a dialog that read the narrow field would show 4095.
    QTest::newRow("timeout group of the wide class: 5000 ms in bits 16-31")
        << 29 << (5000u << 16 | timeoutKind | 1u << 12 | 0x0FFF) << 3 << QStringList {"chkRampDown"}
        << QStringList() << 5000;
}

void TestFlexGroups::showsReportedGroup()
{
    QFETCH(int, deviceClass);
    QFETCH(uint, type);
    QFETCH(int, tab);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, unchecked);
    QFETCH(int, spin);
    openFor(deviceClass, 32);
    // Members 0x80000005 has bits 0, 2 and 31 set. Bit 31 covers the top of the word, where a
    // signed shift or a loop that ends too early would show.
    report(0, 0x80000005u, type);
    QCOMPARE(m_dialog->serialNumber(), 4711);
    QCOMPARE(tabs()->currentIndex(), tab);
    for (const QString &name : checked)
        QVERIFY2(child<QAbstractButton>(name)->isChecked(), qPrintable(name));
    for (const QString &name : unchecked)
        QVERIFY2(!child<QAbstractButton>(name)->isChecked(), qPrintable(name));
    // The status and monitoring tabs have no spin box, so their rows carry -1 and skip this check.
    if (spin >= 0) {
        const QString name =
            tab == 0 ? QStringLiteral("spbMasterChannel") : QStringLiteral("spbTimeout");
        QCOMPARE(child<QSpinBox>(name)->value(), spin);
    }
    for (int channel = 0; channel < 32; ++channel)
        QCOMPARE(box(channel)->isChecked(), channel == 0 || channel == 2 || channel == 31);
}

void TestFlexGroups::ignoresReportsOfOtherGroups()
{
    openFor(20, 8);
    child<QSpinBox>(QStringLiteral("spbGroupNumber"))->setValue(3);
    report(3, 0x1, statusKind | 4u << 4);
    // These reports would turn to tab 3 and check boxes 4 to 7, so a single accepted one shows in
    // the checks below. Group 5 is a valid number that is not on screen; -1 and 32 lie just
    // outside the range 0 to 31.
    report(5, 0xF0, timeoutKind);
    report(-1, 0xF0, timeoutKind);
    report(32, 0xF0, timeoutKind);
    QCOMPARE(tabs()->currentIndex(), 1);
    QVERIFY(box(0)->isChecked());
    QVERIFY(!box(4)->isChecked());
}

void TestFlexGroups::reopeningRedrawsTheGroup()
{
    // A group shown before the dialog was closed is redrawn from the next
    // report, also when that report holds an empty group.
    openFor(20, 8);
    report(0, 0x0F, timeoutKind | 100);
    QVERIFY(box(3)->isChecked());
    m_dialog->hide();
    // Nothing is reported between hiding and showing, so the boxes still hold the old group when
    // the empty report arrives. That report must clear them and go back to tab 0.
    m_dialog->show();
    report(0, 0, 0);
    QVERIFY(!box(3)->isChecked());
    QCOMPARE(tabs()->currentIndex(), 0);

    // The same after the group number changed.
    report(0, 0x0F, timeoutKind | 100);
    child<QSpinBox>(QStringLiteral("spbGroupNumber"))->setValue(1);
    report(1, 0x0F, timeoutKind | 100);
    // The form is put out of order by hand, so that only a real redraw can bring box 0 and tab 3
    // back.
    tabs()->setCurrentIndex(0);
    box(0)->setChecked(false);
    child<QSpinBox>(QStringLiteral("spbGroupNumber"))->setValue(2);
    // The words equal those of group 1. A dialog that compared them with the last drawn words,
    // without regard to the group number, would take this report for nothing new and leave the
    // form as it was.
    report(2, 0x0F, timeoutKind | 100);
    QVERIFY(box(0)->isChecked());
    QCOMPARE(tabs()->currentIndex(), 3);
}

void TestFlexGroups::setComposesTheWords_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<uint>("stored");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("check");
    QTest::addColumn<int>("spin");
    QTest::addColumn<uint>("expected");

    QTest::newRow("set group, copy Iset from channel 2, permanent")
        << 20 << 0u << 0 << QStringList {"chkCopyIset", "chkSetPermanent"} << 2
        << (setKind | 0x100 | 2u << 4 | 2);
    // Master 17 needs the five-bit field, so it goes to bits 16 to 20 and the word becomes
    // 0x1100B5. The 5 in bits 0 to 3 is no part of the wide set group's fields and must come back
    // unchanged.
    QTest::newRow("set group of the wide class keeps bits 0-3")
        << 29 << (setKind | 0x5) << 0 << QStringList {"chkCopySetEMCY"} << 17
        << (17u << 16 | setKind | 11u << 4 | 0x5);
    // The stored word 0xE123 becomes 0x6133: the kind changes from 3 to 1 and the code in bits 4
    // to 7 from 2 to 3. The rest is carried over, although it was part of a timeout before.
    QTest::newRow("status group over a former timeout group keeps bits 0-3 and 8-13")
        << 20 << (timeoutKind | 2u << 12 | 0x123) << 1 << QStringList {"chk_StatIsON"} << -1
        << (statusKind | 2u << 12 | 0x100 | 3u << 4 | 0x3);
    QTest::newRow("status group IsEINH")
        << 20 << 0u << 1 << QStringList {"chk_StatIsEINH"} << -1 << (statusKind | 12u << 4);
    QTest::newRow("monitoring group IsRAMP, MOD0, switch off group")
        << 20 << 0u << 2 << QStringList {"chk_isRAMP", "chkMonMOD0", "chkMonSwitchOffGroup"} << -1
        << (monitorKind | 2u << 12 | 0x100 | 4u << 4);
    QTest::newRow("timeout group, 4095 ms, ramp down")
        << 20 << 0u << 3 << QStringList {"chkRampDown"} << 4095 << (timeoutKind | 1u << 12 | 4095);
    // The spin box itself cuts 5000 down to its maximum of 4095, so the word is 0xCFFF and the
    // excess cannot spill into the action bits.
    QTest::newRow("timeout group stops at 4095 ms on a narrow module")
        << 20 << 0u << 3 << QStringList {"chkNoAction"} << 5000 << (timeoutKind | 4095);
    // The fields do not overlap, so the sum equals the or of the parts: 0x1388F00A. The low twelve
    // bits are not the time in this layout and keep the stored 0x00A.
    QTest::newRow("timeout group of the wide class, 5000 ms")
        << 29 << (setKind | 0x0A) << 3 << QStringList {"chkSwitchOffModule"} << 5000
        << (5000u * 65536u + timeoutKind + (3u << 12) + 0x0A);
}

void TestFlexGroups::setComposesTheWords()
{
    QFETCH(int, deviceClass);
    QFETCH(uint, stored);
    QFETCH(int, tab);
    QFETCH(QStringList, check);
    QFETCH(int, spin);
    QFETCH(uint, expected);
    openFor(deviceClass, 32);
    // The number must be set before the report, as a report for a group that is not shown is
    // dropped.
    child<QSpinBox>(QStringLiteral("spbGroupNumber"))->setValue(7);
    report(7, 0x0, stored);
    box(1)->setChecked(true);
    box(30)->setChecked(true);
    // The open tab decides the kind that is sent, whatever kind the stored group had.
    tabs()->setCurrentIndex(tab);
    for (const QString &name : check)
        child<QAbstractButton>(name)->setChecked(true);
    if (spin >= 0) {
        child<QSpinBox>(
            tab == 0 ? QStringLiteral("spbMasterChannel") : QStringLiteral("spbTimeout"))
            ->setValue(spin);
    }
    // The spy starts after the edits, so it counts only what the click on Set sends.
    QSignalSpy sent(m_dialog.get(), &DialogFlexGroups::setFlexGroup);
    child<QPushButton>(QStringLiteral("btnSet"))->click();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toInt(), 4711);
    QCOMPARE(sent.at(0).at(1).toInt(), 7);
    QCOMPARE(sent.at(0).at(2).toUInt(), (1u << 1) | (1u << 30));
    // Both words are compared as hex text, so a failure prints them in a form where the bit fields
    // can be read.
    QCOMPARE(QString::number(sent.at(0).at(3).toUInt(), 16), QString::number(expected, 16));
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestFlexGroups::setWithoutAChoiceSendsNothing()
{
    // A status group is shown; the operator turns to the set group tab, where
    // no copy button is checked yet.
    openFor(20, 8);
    report(0, 0x3, statusKind | 4u << 4);
    tabs()->setCurrentIndex(0);
    QSignalSpy sent(m_dialog.get(), &DialogFlexGroups::setFlexGroup);
    child<QPushButton>(QStringLiteral("btnSet"))->click();
    // The click is refused with a message. Otherwise a group without a valid code would go out, as
    // the copy buttons have no default on this tab.
    QCOMPARE(sent.size(), 0);
    QCOMPARE(m_prompter->asked.size(), 1);
    QVERIFY(m_prompter->asked.first().contains(QStringLiteral("nothing was sent")));
    child<QAbstractButton>(QStringLiteral("chkCopyVset"))->setChecked(true);
    child<QPushButton>(QStringLiteral("btnSet"))->click();
    // The spy has seen both clicks, so one signal means that the refused click sent nothing. The
    // word is now 0x10: Copy Vset has code 1 and the master channel is 0.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(3).toUInt(), setKind | 1u << 4);
}

void TestFlexGroups::unchangedFormSendsNothing_data()
{
    QTest::addColumn<uint>("members");
    QTest::addColumn<uint>("type");
    // An empty group shows as a set group copying Vset, a word the module does not hold.
    QTest::newRow("empty group") << 0u << 0u;
    QTest::newRow("status group") << 0x3u << (statusKind | 4u << 4);
    QTest::newRow("timeout group") << 0xFFu << (timeoutKind | 12u);
}

void TestFlexGroups::unchangedFormSendsNothing()
{
    QFETCH(uint, members);
    QFETCH(uint, type);
    openFor(20, 8);
    report(0, members, type);
    QSignalSpy sent(m_dialog.get(), &DialogFlexGroups::setFlexGroup);
    child<QPushButton>(QStringLiteral("btnSet"))->click();
    // Whether something changed is a matter of the form as it was drawn. Composing the words and
    // comparing them with the report would send 0x10 for the empty group, which nobody asked for.
    QCOMPARE(sent.size(), 0);
    QVERIFY(m_prompter->asked.isEmpty());
    // Any edit is sent, also one that is undone only in part.
    box(5)->setChecked(!(members & (1u << 5)));
    child<QPushButton>(QStringLiteral("btnSet"))->click();
    QCOMPARE(sent.size(), 1);
    // Flipping box 5 gives 0x20 for the empty group, 0x23 for the status group and 0xDF for the
    // timeout group, so both checking and unchecking a member count as an edit.
    QCOMPARE(sent.at(0).at(2).toUInt(), members ^ (1u << 5));
}

void TestFlexGroups::eraseSendsAnEmptyGroup()
{
    openFor(20, 8);
    child<QSpinBox>(QStringLiteral("spbGroupNumber"))->setValue(31);
    report(31, 0xFF, timeoutKind | 12);
    QSignalSpy sent(m_dialog.get(), &DialogFlexGroups::setFlexGroup);
    child<QPushButton>(QStringLiteral("btnErase"))->click();
    QCOMPARE(sent.size(), 1);
    // Erasing sends zero for the members and for the type word, whatever the form shows. Group 31
    // is the highest number the form allows.
    QCOMPARE(
        sent.at(0), (QList<QVariant> {QVariant(4711), QVariant(31), QVariant(0u), QVariant(0u)}));
}

void TestFlexGroups::asksForTheShownGroupOnlyWhileShown()
{
    QSignalSpy asked(m_dialog.get(), &DialogFlexGroups::getFlexGroupData);
    m_dialog->setChannelNumber(8);
    // Setting the module's size on a hidden dialog must not cause a request. Showing it then asks
    // at once, without waiting for the timer.
    QCOMPARE(asked.size(), 0);
    m_dialog->show();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.last().at(1).toInt(), 0);
    // Showing puts the defaults of the choices in place.
    for (const char *name : {"chkNoAction", "chkMonNoAction", "chk_isON", "chk_StatIsON"})
        QVERIFY(child<QAbstractButton>(QLatin1String(name))->isChecked());

    child<QSpinBox>(QStringLiteral("spbGroupNumber"))->setValue(12);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.last().at(1).toInt(), 12);
    // Nothing is touched here, so this signal comes from the repeating request. The 15 seconds are
    // an upper limit for a slow machine; wait() returns as soon as the signal arrives.
    QVERIFY(asked.wait(15000));
    QCOMPARE(asked.last().at(1).toInt(), 12);

    // A timer of ours due after the dialog's next one-second request would
    // be: timers fire in the order they are due, however late on a busy machine.
    const auto oneRequestLater = [] {
        // As the context object of the timer, the marker cancels the call when the lambda returns.
        // After a timeout the callback could otherwise write to a local variable that is gone.
        QObject marker;
        bool passed = false;
        QTimer::singleShot(1200, &marker, [&passed] { passed = true; });
        return QTest::qWaitFor([&passed] { return passed; }, 30000);
    };

    // Escape hides the dialog without closing it; the requests stop all the same.
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    QVERIFY(!m_dialog->isVisible());
    // The count is taken after the dialog is hidden, so requests made up to then do not matter,
    // only later ones.
    const int before = asked.size();
    QVERIFY(oneRequestLater());
    QCOMPARE(asked.size(), before);

    m_dialog->show();
    m_dialog->close();
    // Showing the dialog again asks again, so the comparison needs a new starting count after
    // close().
    const int afterClose = asked.size();
    QVERIFY(oneRequestLater());
    QCOMPARE(asked.size(), afterClose);
}

void TestFlexGroups::selectAllTogglesEnabledBoxes()
{
    auto *button = child<QPushButton>(QStringLiteral("btnMemberSelection"));
    m_dialog->setChannelNumber(8);
    // Box 20 is disabled on a module of 8 channels. It starts unchecked, so the check below shows
    // that Select All passes over disabled boxes.
    box(20)->setChecked(false);
    button->click();
    for (int channel = 0; channel < 8; ++channel)
        QVERIFY(box(channel)->isChecked());
    QVERIFY(!box(20)->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Unselect &All"));

    // The toggle belongs to the program: another dialog continues with Unselect.
    DialogFlexGroups other;
    other.setChannelNumber(4);
    const QList<QCheckBox *> boxes =
        other.findChildren<QCheckBox *>(QRegularExpression(QStringLiteral("^chkChannel")));
    // The enabled boxes are checked by hand first; on an empty selection, Unselect would have no
    // visible effect.
    for (QCheckBox *member : boxes)
        member->setChecked(member->isEnabled());
    other.findChild<QPushButton *>(QStringLiteral("btnMemberSelection"))->click();
    for (QCheckBox *member : boxes)
        QVERIFY(!member->isChecked());

    // The click in the other dialog turned the shared toggle back. This button still reads
    // Unselect, but the click selects, and the text stays the same.
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Unselect &All"));
    for (int channel = 0; channel < 8; ++channel)
        QVERIFY(box(channel)->isChecked());
    // This is the fourth click on the shared toggle, counting the one in the other dialog. An even
    // number leaves it as it was found, which later tests in the same program depend on.
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Select &All"));
    for (int channel = 0; channel < 8; ++channel)
        QVERIFY(!box(channel)->isChecked());
}

void TestFlexGroups::helpButtonShowsAndHidesTheHelp()
{
    auto *help = child<QPushButton>(QStringLiteral("btnHelp"));
    auto *text = child<QTextEdit>(QStringLiteral("txtHelp"));
    m_dialog->show();
    help->click();
    QVERIFY(text->isVisible());
    QCOMPARE(help->text(), QStringLiteral("&Help <<"));
    help->click();
    QVERIFY(!text->isVisible());
    QCOMPARE(help->text(), QStringLiteral("&Help >>"));
    // While the dialog is hidden the button still shows the help for the next showing.
    m_dialog->hide();
    // In a hidden dialog the help is not visible in either state, so the button cannot go by
    // isVisible() to decide what a click does.
    help->click();
    QCOMPARE(help->text(), QStringLiteral("&Help <<"));
    m_dialog->show();
    QVERIFY(text->isVisible());
}

void TestFlexGroups::languageChangeRestoresTexts()
{
    m_dialog->setChannelNumber(4);
    child<QPushButton>(QStringLiteral("btnMemberSelection"))->click();
    m_dialog->show();
    child<QPushButton>(QStringLiteral("btnHelp"))->click();
    // Both buttons now carry their second caption, so the event has something to restore.
    // sendEvent() delivers it before it returns, which is why the event may live on the stack and
    // the checks can follow at once.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(m_dialog.get(), &change);
    QCOMPARE(child<QPushButton>(QStringLiteral("btnMemberSelection"))->text(),
        QStringLiteral("Select &All"));
    QCOMPARE(child<QPushButton>(QStringLiteral("btnHelp"))->text(), QStringLiteral("&Help >>"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Variable Groups"));
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the declaration; without it the program does not link.
QTEST_MAIN(TestFlexGroups)
#include "tst_flexgroups.moc"
