// The operator dialogs on their own: each form as setupUi leaves it (object
// names, classes, texts, ranges), and each dialog's setters, getters, update
// slots and request signals.

#include "dialogautomatic.h"
#include "dialogcalibrationcontrol.h"
#include "dialogchannelbounds.h"
#include "dialogcrate.h"
#include "dialogflexgroups.h"
#include "dialoginhibit.h"
#include "dialoginterlockout.h"
#include "dialogoverview.h"
#include "dialogsetcurrent.h"
#include "dialogsettings.h"
#include "dialogsetusernominalvalues.h"
#include "dialogstatistic.h"
#include "dialogsuppliestemplimits.h"

#include <QtTest>
#include <QtWidgets>

#include <functional>
#include <limits>
#include <memory>

// Builds each operator dialog without a main window or a device, drives it through clicks, setters
// and update slots, and checks what its widgets, getters and request signals give back. A test
// whose name also has a _data slot runs once for each row of that table and reads the row with
// QFETCH; the other tests run once. Tests make their dialogs afresh, so no widget state passes
// from one test or row to the next. What they share is the locale and the metatypes set up in
// initTestCase, which runs first, and the list of connection warnings, which its one test clears
// before use.
Q_DECLARE_METATYPE(std::function<QDialog *()>)

Q_DECLARE_METATYPE(ChannelControl)
Q_DECLARE_METATYPE(CurrentMeasurementRange)

namespace {

// Turns the class name in a table row into a new dialog, so that the tables can stay plain text.
// The match is exact, and a name without a branch gives null: a row for another dialog needs its
// branch here first.
std::unique_ptr<QDialog> makeDialog(const QString &name)
{
    if (name == QLatin1String("DialogAutomatic"))
        return std::make_unique<DialogAutomatic>();
    if (name == QLatin1String("DialogCalibrationControl"))
        return std::make_unique<DialogCalibrationControl>();
    if (name == QLatin1String("DialogChannelBounds"))
        return std::make_unique<DialogChannelBounds>();
    if (name == QLatin1String("DialogInhibit"))
        return std::make_unique<DialogInhibit>();
    if (name == QLatin1String("DialogInterlockOut"))
        return std::make_unique<DialogInterlockOut>();
    if (name == QLatin1String("DialogSetCurrent"))
        return std::make_unique<DialogSetCurrent>();
    if (name == QLatin1String("DialogSetUserNominalValues"))
        return std::make_unique<DialogSetUserNominalValues>();
    if (name == QLatin1String("DialogSuppliesTempLimits"))
        return std::make_unique<DialogSuppliesTempLimits>();
    return nullptr;
}

// Finds a descendant by both type and object name, at any depth below the parent. A widget that
// exists under the name but has another class is not found. The warning is printed before the
// caller uses the pointer, so the test output names the object that was missing.
template<typename T> T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no %s", name);
    return found;
}

// Takes a QString because the interlock tables hold their box names as QString, where child()
// takes a literal. It prints nothing when the name is not found.
QCheckBox *box(QObject *dialog, const QString &name)
{
    return dialog->findChild<QCheckBox *>(name);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// to fill the table of the test with the same name. A helper must therefore not be declared among
// these slots, or it would run as a test, and renaming a test means renaming its _data slot with
// it.
class TestOperatorDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void slotsByNameMatchOneSignal_data();
    void slotsByNameMatchOneSignal();
    void formObjects_data();
    void formObjects();
    void windowTitleAndSize_data();
    void windowTitleAndSize();

    void automaticDefaultsAndGetters();
    void automaticStartStopAndInterval();
    void automaticScope_data();
    void automaticScope();
    void automaticLog();

    void calibrationSendsEachClick();

    void userNominalLimitsAndUnits();

    void boundsConstruction();
    void boundsFollowsItsChannelOnly();
    void boundsNominalsSetMaxima();
    void boundsControlWord();
    void boundsUnknownShowNoNumber();
    void boundsSetSendsTheBoxes();
    void boundsFollowFlags();
    void boundsShownValuesTellEditsApart();

    void setCurrentPrompt_data();
    void setCurrentPrompt();
    void setCurrentTripAction_data();
    void setCurrentTripAction();
    void setCurrentWithoutDelayedTrip();

    void inhibitAction_data();
    void inhibitAction();
    void inhibitDescription();

    void interlockWords_data();
    void interlockWords();
    void interlockControlKeepsOperatorChanges();
    void interlockSetKeepsBitsWithoutBox();

    void suppliesDisplays_data();
    void suppliesDisplays();
};

void TestOperatorDialogs::initTestCase()
{
    // Widgets take the default locale when they are constructed, so this has to come before the
    // first dialog. With the C locale the decimal separator in prompts and boxes is a point on
    // every machine, as the expected texts such as "1.5 mA" have it.
    QLocale::setDefault(QLocale::c());
    // QSignalSpy stores signal arguments as QVariant and needs these types to be registered by the
    // time a spy is set up. Without that the control word and the measurement range could not be
    // read back from the recorded signals.
    qRegisterMetaType<ChannelControl>();
    qRegisterMetaType<CurrentMeasurementRange>();
}

namespace {
// Lives outside the test class because a Qt message handler is a plain function and has no object
// to store its findings in.
QStringList connectionWarnings;

// Keeps the messages of QMetaObject::connectSlotsByName and drops all others. While it is
// installed no other Qt message reaches the test log, so it should stay installed no longer than
// one construction takes.
void recordConnectionWarning(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (text.contains(QLatin1String("connectSlotsByName")))
        connectionWarnings.append(text);
}
} // namespace

// Every slot named for a form's signal connects to exactly that signal: no slot without a
// signal, none that matches several (the terminal would show a warning for each).
void TestOperatorDialogs::slotsByNameMatchOneSignal_data()
{
    // The column holds a factory and not a finished dialog, because the warnings come up during
    // construction and the handler must be in place by then. Each lambda is wrapped explicitly: a
    // bare lambda has a type of its own, which would not match the type of the column. The rows
    // also cover dialogs that makeDialog does not build.
    QTest::addColumn<std::function<QDialog *()>>("make");
    QTest::newRow("automatic") << std::function<QDialog *()>([] { return new DialogAutomatic; });
    QTest::newRow("calibration") << std::function<QDialog *()>(
        [] { return new DialogCalibrationControl; });
    QTest::newRow("bounds") << std::function<QDialog *()>([] { return new DialogChannelBounds; });
    QTest::newRow("crate") << std::function<QDialog *()>([] { return new DialogCrate; });
    QTest::newRow("groups") << std::function<QDialog *()>([] { return new DialogFlexGroups; });
    QTest::newRow("inhibit") << std::function<QDialog *()>([] { return new DialogInhibit; });
    QTest::newRow("interlock") << std::function<QDialog *()>([] { return new DialogInterlockOut; });
    QTest::newRow("overview") << std::function<QDialog *()>([] { return new DialogOverview; });
    QTest::newRow("set current") << std::function<QDialog *()>([] { return new DialogSetCurrent; });
    QTest::newRow("settings") << std::function<QDialog *()>([] { return new DialogSettings; });
    QTest::newRow("user nominal") << std::function<QDialog *()>(
        [] { return new DialogSetUserNominalValues; });
    QTest::newRow("statistic") << std::function<QDialog *()>([] { return new DialogStatistic; });
    QTest::newRow("supplies") << std::function<QDialog *()>(
        [] { return new DialogSuppliesTempLimits; });
}

void TestOperatorDialogs::slotsByNameMatchOneSignal()
{
    QFETCH(std::function<QDialog *()>, make);
    connectionWarnings.clear();
    // The handler is in place for the constructor alone and the previous one is put back before
    // the check, so messages after this point are logged as usual.
    const QtMessageHandler previous = qInstallMessageHandler(recordConnectionWarning);
    std::unique_ptr<QDialog> dialog(make());
    qInstallMessageHandler(previous);
    QVERIFY2(connectionWarnings.isEmpty(), qPrintable(connectionWarnings.join(QLatin1Char('\n'))));
}

// The expected values describe a dialog straight after construction, before any setter has run.
// That is why "%1", "%2" and "%3" still stand in some texts: they are filled in only when a
// channel, a maximum or a unit is set. An empty text means that the row checks the name and the
// class, plus an empty content where the widget has one.
void TestOperatorDialogs::formObjects_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");

    // Names each row after dialog and object, for example "DialogInhibit.label". The dialog has to
    // be part of the name because "label" and "groupBox" occur in more than one form.
    const auto row = [](const char *dialog, const char *object, const char *className,
                         const QString &text) {
        QTest::addRow("%s.%s", dialog, object)
            << QString::fromLatin1(dialog) << QString::fromLatin1(object)
            << QString::fromLatin1(className) << text;
    };
    // Inhibit
    row("DialogInhibit", "description", "QLabel",
        "When an External Inhibit on channel %1 occurs, perform the following action.");
    row("DialogInhibit", "label", "QLabel",
        "Note: The module must be in mode Kill Disable to ignore the incident or to ramp down "
        "the channel.");
    row("DialogInhibit", "groupBox", "QGroupBox", "External Inhibit Actions:");
    // QAbstractButton::text() returns the ampersand that marks the shortcut letter, so it is part
    // of the expected text. Moving a shortcut to another letter makes the row fail.
    row("DialogInhibit", "ignoreFailure", "QRadioButton", "&Ignore the External Inhibit");
    row("DialogInhibit", "rampDownChannel", "QRadioButton", "&Ramp down this channel");
    row("DialogInhibit", "shutDownChannel", "QRadioButton",
        "&Shut down this channel (without ramp)");
    row("DialogInhibit", "shutDownModule", "QRadioButton",
        "Shut down the whole &module (without ramp)");
    row("DialogInhibit", "buttonBox", "QDialogButtonBox", QString());
    // Channel bounds (labels as the constructor leaves them, with no unit yet)
    row("DialogChannelBounds", "lblChannel", "QLabel", "Voltage and Current Bounds for Channel 0");
    row("DialogChannelBounds", "grpVoltageBounds", "QGroupBox", "Voltage Bounds");
    row("DialogChannelBounds", "grpCurrentBounds", "QGroupBox", "Current Bounds");
    row("DialogChannelBounds", "chkAVBND", "QCheckBox", "Asymmetric Voltage Bounds");
    row("DialogChannelBounds", "chkACBND", "QCheckBox", "Asymmetric Current Bounds");
    // The wording of this label depends on the asymmetric box as well as on the unit. Unticked,
    // one bound serves both directions and the label says "Voltage Bounds"; ticked, it says
    // "Voltage Interlock Max Set", as boundsControlWord checks.
    row("DialogChannelBounds", "lblVoltageIlkMax", "QLabel", "Voltage Bounds ()");
    // Unlike the label for the maximum, this one shows a unit before any nominal value has been
    // reported.
    row("DialogChannelBounds", "lblVoltageIlkMin", "QLabel", "Voltage Interlock Min Set (V)");
    row("DialogChannelBounds", "lblCurrentIlkMax", "QLabel", "Current Bounds ()");
    row("DialogChannelBounds", "lblCurrentIlkMin", "QLabel", "Current Interlock Min Set (mA)");
    row("DialogChannelBounds", "spbVoltageIlkMax", "QDoubleSpinBox", QString());
    row("DialogChannelBounds", "spbCurrentIlkMin", "QDoubleSpinBox", QString());
    row("DialogChannelBounds", "btnSetBounds", "QPushButton", "Set &Bounds");
    // Automatic control
    row("DialogAutomatic", "label", "QLabel", "Upper Limit (V):");
    row("DialogAutomatic", "label_2", "QLabel", "Lower Limit (V):");
    row("DialogAutomatic", "label_3", "QLabel", "Increment (V):");
    row("DialogAutomatic", "label_4", "QLabel", "Interval (s):");
    row("DialogAutomatic", "grpScope", "QGroupBox", "Timer changes the Vset of...");
    row("DialogAutomatic", "chkChannel", "QRadioButton", "Selected Channel");
    row("DialogAutomatic", "chkModule", "QRadioButton", "Selected Module");
    row("DialogAutomatic", "chkSystem", "QRadioButton", "Whole System");
    row("DialogAutomatic", "chkSpecial", "QRadioButton", "Special (Modules 0...3)");
    // For a combo box the text compared is that of the current entry, so this row also fixes which
    // entry is selected at the start. It is the entry for which checkType() returns 0.
    row("DialogAutomatic", "checkType", "QComboBox", "Check Voltage Set");
    row("DialogAutomatic", "btnStartStop", "QPushButton", "Start");
    row("DialogAutomatic", "txtLog", "QTextEdit", QString());
    // Calibration control
    row("DialogCalibrationControl", "label", "QLabel",
        "Note: All settings here control the currently selected module and take effect "
        "immediately.");
    // The leading space belongs to the title: the comparison is exact and does not trim.
    row("DialogCalibrationControl", "groupBox", "QGroupBox", " Set Current Measurement Range");
    row("DialogCalibrationControl", "buttonHighRange", "QPushButton", "High Range");
    row("DialogCalibrationControl", "buttonLowRange", "QPushButton", "Low Range");
    // Supplies, temperature and limits
    const QString degrees = QString(QChar(0x00B0)) + QLatin1Char('C');
    row("DialogSuppliesTempLimits", "label", "QLabel", "Vcc +5 (V)");
    row("DialogSuppliesTempLimits", "label_2", "QLabel", "Vcc +12 / +24 (V)");
    row("DialogSuppliesTempLimits", "label_3", "QLabel", "Vcc -12 (V)");
    row("DialogSuppliesTempLimits", "label_4", "QLabel", "Vmax (% of Vnominal)");
    row("DialogSuppliesTempLimits", "label_5", "QLabel", "Imax (% of Inominal)");
    // The degree sign is put together from its code point, so the expected text does not depend on
    // how the compiler decodes this source file.
    row("DialogSuppliesTempLimits", "label_6", "QLabel", "Temperature (" + degrees + ")");
    row("DialogSuppliesTempLimits", "label_7", "QLabel", "Temperature 1 (" + degrees + ")");
    row("DialogSuppliesTempLimits", "label_9", "QLabel", "Temperature 3 (" + degrees + ")");
    for (const char *lcd : {"lcdP5", "lcdP12", "lcdN12", "lcdVmax", "lcdImax", "lcdTemp0",
             "lcdTemp1", "lcdTemp2", "lcdTemp3"})
        row("DialogSuppliesTempLimits", lcd, "QLCDNumber", QString());
    // User nominal values
    row("DialogSetUserNominalValues", "label_3", "QLabel",
        "Enter new values for voltage nominal and current nominal.\n\nThis is only possible if "
        "the module is in Mode STOP.");
    row("DialogSetUserNominalValues", "label", "QLabel", "User Voltage Nominal:");
    row("DialogSetUserNominalValues", "label_2", "QLabel", "User Current Nominal:");
    row("DialogSetUserNominalValues", "voltageUnit", "QLabel", "V");
    row("DialogSetUserNominalValues", "currentUnit", "QLabel", "mA");
    row("DialogSetUserNominalValues", "userVoltageNominal", "QDoubleSpinBox", QString());
    row("DialogSetUserNominalValues", "userCurrentNominal", "QDoubleSpinBox", QString());
    row("DialogSetUserNominalValues", "buttonBox", "QDialogButtonBox", QString());
    // Set current
    row("DialogSetCurrent", "labelText", "QLabel",
        "Input a Set current (0...%1 %2) for channel %3:");
    row("DialogSetCurrent", "sbValue", "QDoubleSpinBox", QString());
    row("DialogSetCurrent", "lblUnit", "QLabel", QString());
    // QLabel::text() returns the markup as it was set and not the rendered text, so the tags are
    // part of the comparison. setDelayedTripAvailable replaces this text, which
    // setCurrentWithoutDelayedTrip checks.
    row("DialogSetCurrent", "labelNote", "QLabel", "<b>Note</b>: Delayed Trip is not available.");
    row("DialogSetCurrent", "chkDelayedTrip", "QCheckBox",
        "Turn the channel off when reaching this current.");
    row("DialogSetCurrent", "label_2", "QLabel", "Turn off after:");
    row("DialogSetCurrent", "sbDelay", "QSpinBox", QString());
    row("DialogSetCurrent", "label_3", "QLabel", "ms");
    row("DialogSetCurrent", "grpDelayedTrip", "QGroupBox", "Channel Configuration");
    row("DialogSetCurrent", "chkRampDown", "QRadioButton", "Turn channel off with ramp");
    row("DialogSetCurrent", "chkShutDown", "QRadioButton", "Turn channel off without ramp");
    row("DialogSetCurrent", "chkShutDownAll", "QRadioButton", "Turn all channels off without ramp");
    row("DialogSetCurrent", "label", "QLabel",
        "<b>Note</b>: Delayed Trip is only available in mode Kill Disable.");
    row("DialogSetCurrent", "label_4", "QLabel",
        "<b>Note</b>: The Voltage Ramp Speed will be limited to 1 %<br>\nwhen Delayed Trip is "
        "enabled.");
    // Interlock out: a sample of each group and the typo the form keeps
    row("DialogInterlockOut", "grpInterlockOutStatus", "QGroupBox", "InterlockOut Status");
    row("DialogInterlockOut", "grpInterlockLastTrigger", "QGroupBox", "Interlock Last Trigger");
    row("DialogInterlockOut", "grpInterlockOutControl", "QGroupBox", "InterlockOut Control");
    row("DialogInterlockOut", "grpInterlockChannelActualActive", "QGroupBox",
        "Module Interlock Channel Actual Active");
    row("DialogInterlockOut", "grpInterlockChannelEverTriggered", "QGroupBox",
        "Module Interlock Channel Ever Triggered");
    row("DialogInterlockOut", "chkIsIlkEna", "QCheckBox", "Is Interlock Enabled");
    row("DialogInterlockOut", "checkBox_20", "QCheckBox", "Reserved");
    row("DialogInterlockOut", "chkIsIlkIset", "QCheckBox", "Is Interlock CC / TRIP");
    row("DialogInterlockOut", "chkClrIlkRegs", "QCheckBox", "Clear lnterlock Registers");
    row("DialogInterlockOut", "chkSetlIlkVlim", "QCheckBox", "Set Interlock Vlim (Test)");
    row("DialogInterlockOut", "chkDoIlkTestLoops0", "QCheckBox", "Do Interlock Test Loops 0");
    row("DialogInterlockOut", "label", "QLabel", "Module Interlock Count:");
    row("DialogInterlockOut", "txtInterlockCount", "QLineEdit", QString());
    row("DialogInterlockOut", "btnSetInterlockControl", "QPushButton", "&Set Interlock Control");
    row("DialogInterlockOut", "label_14", "QLabel", "C15");
    row("DialogInterlockOut", "label_17", "QLabel", "C0");
    row("DialogInterlockOut", "label_33", "QLabel", "C0");
    row("DialogInterlockOut", "chk_ICAA15", "QCheckBox", QString());
    row("DialogInterlockOut", "chk_ICET0", "QCheckBox", QString());
}

// Looks up one object of a new dialog and compares its class and its visible text with the row.
void TestOperatorDialogs::formObjects()
{
    QFETCH(QString, dialog);
    QFETCH(QString, object);
    QFETCH(QString, className);
    QFETCH(QString, text);
    std::unique_ptr<QDialog> window = makeDialog(dialog);
    QVERIFY(window);
    // The search is for any QObject of that name, so an object with the wrong class fails at the
    // class comparison, which prints both names, and not as if it were missing.
    QObject *found = window->findChild<QObject *>(object);
    QVERIFY2(found, qPrintable(object));
    QCOMPARE(QString::fromLatin1(found->metaObject()->className()), className);
    // Stays a null string for classes without a branch below, such as spin boxes, LCD displays and
    // button boxes. A null QString compares equal to an empty one, so those rows pass with
    // QString() as their text. Push buttons, radio buttons and check boxes all go through the
    // QAbstractButton branch.
    QString shown;
    if (auto *label = qobject_cast<QLabel *>(found))
        shown = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(found))
        shown = button->text();
    else if (auto *group = qobject_cast<QGroupBox *>(found))
        shown = group->title();
    else if (auto *combo = qobject_cast<QComboBox *>(found))
        shown = combo->currentText();
    else if (auto *edit = qobject_cast<QLineEdit *>(found))
        shown = edit->text();
    else if (auto *edit = qobject_cast<QTextEdit *>(found))
        shown = edit->toPlainText();
    QCOMPARE(shown, text);
}

void TestOperatorDialogs::windowTitleAndSize_data()
{
    // Qt Test converts a streamed string literal to QString, so the rows can give plain literals
    // for this column and the title.
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::newRow("inhibit") << "DialogInhibit"
                             << "External Inhibit Settings" << QSize(296, 245);
    QTest::newRow("bounds") << "DialogChannelBounds"
                            << "Channel 0 Voltage and Current Bounds" << QSize(509, 229);
    QTest::newRow("automatic") << "DialogAutomatic"
                               << "Automatic Control" << QSize(508, 415);
    QTest::newRow("calibration") << "DialogCalibrationControl"
                                 << "Calibration Control" << QSize(263, 161);
    QTest::newRow("supplies") << "DialogSuppliesTempLimits"
                              << "Supplies, Temperature and Limits" << QSize(348, 158);
    QTest::newRow("user nominal") << "DialogSetUserNominalValues"
                                  << "Set User Nominal Values" << QSize(327, 176);
    QTest::newRow("set current") << "DialogSetCurrent"
                                 << "Set Current Trip" << QSize(285, 311);
    QTest::newRow("interlock out") << "DialogInterlockOut"
                                   << "Module InterlockOut" << QSize(609, 599);
}

// Checks the size that the constructor leaves, as the dialog is never shown. For the inhibit row
// the width must be exactly 296, while any height from 245 up passes.
void TestOperatorDialogs::windowTitleAndSize()
{
    QFETCH(QString, dialog);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    std::unique_ptr<QDialog> window = makeDialog(dialog);
    // The form gives the dialog its own class name as object name, so one column serves both to
    // build it and to check it.
    QCOMPARE(window->objectName(), dialog);
    QCOMPARE(window->windowTitle(), title);
    // A dialog may grow taller so that a wrapped note is not cut off.
    QCOMPARE(window->width(), size.width());
    QVERIFY(window->height() >= size.height());
}

// Pins the values an operator finds on opening the dialog. Scope 1 is the selected module and
// check type 0 the first entry of the combo box.
void TestOperatorDialogs::automaticDefaultsAndGetters()
{
    DialogAutomatic dialog;
    QCOMPARE(dialog.upperLimit(), 500.0);
    QCOMPARE(dialog.lowerLimit(), 300.0);
    QCOMPARE(dialog.increment(), 1.0);
    // In milliseconds, although the box is labelled in seconds: the default of 30 s is returned as
    // 30000.
    QCOMPARE(dialog.interval(), 30000);
    QCOMPARE(dialog.scope(), 1);
    QCOMPARE(dialog.checkType(), 0);
    auto *increment = child<QDoubleSpinBox>(&dialog, "sbIncrement");
    QCOMPARE(increment->decimals(), 3);
    // With three decimals and this minimum the smallest step is 0.001 V. An increment of zero,
    // with which a sweep would stand still, cannot be entered.
    QCOMPARE(increment->minimum(), 0.001);
    auto *upper = child<QDoubleSpinBox>(&dialog, "sbUpper");
    QCOMPARE(upper->decimals(), 1);
    QCOMPARE(upper->maximum(), 100000.0);
    // QDialog presses an auto-default button when Enter is hit in one of its fields. With the
    // property off, confirming a limit with Enter does not start or stop the control.
    QVERIFY(!child<QPushButton>(&dialog, "btnStartStop")->autoDefault());
}

// The button is both switch and display: each click flips its text and sends one
// automaticTimerEnabled, true for the start and false for the stop. The interval signal does not
// depend on the running state; here it is sent while the control is stopped.
void TestOperatorDialogs::automaticStartStopAndInterval()
{
    DialogAutomatic dialog;
    QSignalSpy enabled(&dialog, &DialogAutomatic::automaticTimerEnabled);
    QSignalSpy interval(&dialog, &DialogAutomatic::automaticTimerIntervalChanged);
    auto *button = child<QPushButton>(&dialog, "btnStartStop");
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Stop"));
    QVERIFY(dialog.isRunning());
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Start"));
    QCOMPARE(enabled.size(), 2);
    QCOMPARE(enabled.at(0).at(0).toBool(), true);
    QCOMPARE(enabled.at(1).at(0).toBool(), false);

    auto *seconds = child<QSpinBox>(&dialog, "sbInterval");
    // The box starts at 30, so 2 is a change and sends 2000 ms. The 4000 below is limited to the
    // upper end of 3600 s and sends 3600000 ms. A spin box signals only a value that differs from
    // the last, which is why three calls give two signals.
    seconds->setValue(2);
    seconds->setValue(1); // below the range: stays 2, no second signal
    seconds->setValue(4000);
    QCOMPARE(interval.size(), 2);
    QCOMPARE(interval.at(0).at(0).toInt(), 2000);
    QCOMPARE(interval.at(1).at(0).toInt(), 3600000);
}

// Fixes the number that scope() returns for each radio button. Code that calls scope() sees only
// these numbers, so reordering the buttons in the form must not change them.
void TestOperatorDialogs::automaticScope_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("scope");
    QTest::newRow("channel") << "chkChannel" << 0;
    QTest::newRow("module") << "chkModule" << 1;
    QTest::newRow("system") << "chkSystem" << 2;
    QTest::newRow("special") << "chkSpecial" << 3;
}

// Radio buttons in one group exclude each other, so checking one also clears the module button
// that is checked at the start. Were that not so, scope() could go on returning 1.
void TestOperatorDialogs::automaticScope()
{
    QFETCH(QString, radio);
    QFETCH(int, scope);
    DialogAutomatic dialog;
    dialog.findChild<QRadioButton *>(radio)->setChecked(true);
    QCOMPARE(dialog.scope(), scope);
}

// Each call adds a line of its own, and logText() joins them with a newline between entries and
// none after the last.
void TestOperatorDialogs::automaticLog()
{
    DialogAutomatic dialog;
    dialog.log(QStringLiteral("first"));
    dialog.log(QStringLiteral("second"));
    QCOMPARE(dialog.logText(), QStringLiteral("first\nsecond"));
}

// The dialog keeps no record of the range last requested. The second click on Low is sent again
// although nothing changed, so the operator can repeat a request.
void TestOperatorDialogs::calibrationSendsEachClick()
{
    DialogCalibrationControl dialog;
    QSignalSpy range(&dialog, &DialogCalibrationControl::setCurrentMeasurementRange);
    child<QPushButton>(&dialog, "buttonLowRange")->click();
    child<QPushButton>(&dialog, "buttonLowRange")->click();
    child<QPushButton>(&dialog, "buttonHighRange")->click();
    QCOMPARE(range.size(), 3);
    QCOMPARE(range.at(0).at(0).value<CurrentMeasurementRange>(), CurrentMeasurementRangeLow);
    QCOMPARE(range.at(1).at(0).value<CurrentMeasurementRange>(), CurrentMeasurementRangeLow);
    QCOMPARE(range.at(2).at(0).value<CurrentMeasurementRange>(), CurrentMeasurementRangeHigh);
}

// The maximum has to be set before the nominal value. A new dialog allows up to 99.99 with two
// decimals, so a nominal value given first would be limited to that; after the maximum of 3000 the
// 3500 comes back as 3000.
void TestOperatorDialogs::userNominalLimitsAndUnits()
{
    DialogSetUserNominalValues dialog;
    QCOMPARE(dialog.voltageMaximum(), 99.99);
    QCOMPARE(dialog.currentDecimals(), 2);
    dialog.setVoltageDecimals(1);
    dialog.setVoltageMaximum(3000.0);
    dialog.setVoltageNominal(3500.0); // above the hardware nominal: limited
    // The unit changes the label and does not scale the number: voltageNominal() still returns
    // 3000 with "kV" shown. Callers must pass values that already suit the unit.
    dialog.setVoltageUnit(QStringLiteral("kV"));
    dialog.setCurrentDecimals(3);
    dialog.setCurrentMaximum(4.0);
    dialog.setCurrentNominal(2.5);
    dialog.setCurrentUnit(QStringLiteral("mA"));
    QCOMPARE(dialog.voltageNominal(), 3000.0);
    QCOMPARE(dialog.currentNominal(), 2.5);
    QCOMPARE(child<QLabel>(&dialog, "voltageUnit")->text(), QStringLiteral("kV"));
}

// The state before any report: channel 0, the asymmetric boxes locked until
// setAsymmetricBoundsEnabled(true), and the minimum fields disabled because the asymmetric boxes
// are not ticked.
void TestOperatorDialogs::boundsConstruction()
{
    DialogChannelBounds dialog;
    QCOMPARE(dialog.channel(), 0);
    QVERIFY(!child<QCheckBox>(&dialog, "chkAVBND")->isEnabled());
    QVERIFY(!child<QCheckBox>(&dialog, "chkACBND")->isEnabled());
    QVERIFY(!child<QDoubleSpinBox>(&dialog, "spbVoltageIlkMin")->isEnabled());
    QVERIFY(!child<QLabel>(&dialog, "lblCurrentIlkMin")->isEnabled());
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "spbVoltageIlkMax")->decimals(), 1);
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "spbCurrentIlkMax")->decimals(), 3);
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "spbCurrentIlkMax")->singleStep(), 0.01);
    // This limit holds until the first current nominal value arrives, so a larger bound set before
    // that would be clipped.
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "spbCurrentIlkMax")->maximum(), 99.99);
    dialog.setAsymmetricBoundsEnabled(true);
    QVERIFY(child<QCheckBox>(&dialog, "chkAVBND")->isEnabled());
}

// An update slot takes a serial number, a channel, a value and a unit. The channel alone decides
// whether the dialog takes the report; the first two updates below go to channel 1 while the
// dialog shows channel 0, so neither the limit nor the value moves.
void TestOperatorDialogs::boundsFollowsItsChannelOnly()
{
    DialogChannelBounds dialog;
    auto *max = child<QDoubleSpinBox>(&dialog, "spbVoltageIlkMax");
    // Read from the form and not written as a number, so the check below shows that the ignored
    // report changed nothing, whatever limit the form has.
    const double formMaximum = max->maximum();
    dialog.updateChannelVoltageNominal(1, 1, 3000.0f, QStringLiteral("V"));
    dialog.updateChannelVoltageInterlockMaxSet(1, 1, 50.0f, QStringLiteral("V"));
    QCOMPARE(max->maximum(), formMaximum);
    QCOMPARE(max->value(), 0.0);
    // Another module's serial number on the dialog's channel is taken.
    dialog.updateChannelVoltageInterlockMaxSet(777, 0, 50.0f, QStringLiteral("V"));
    QCOMPARE(max->value(), 50.0);

    // The second argument is the channel. Both the window title and the heading inside the dialog
    // are written anew.
    dialog.currentChannelChanged(0, 3);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Channel 3 Voltage and Current Bounds"));
    QCOMPARE(child<QLabel>(&dialog, "lblChannel")->text(),
        QStringLiteral("Voltage and Current Bounds for Channel 3"));
}

// A nominal value sets the ranges of the bound boxes. The sign is dropped, the minimum box goes up
// to the nominal value and the maximum box to 1 % above it: -2000 V gives 2000 and 2020.
void TestOperatorDialogs::boundsNominalsSetMaxima()
{
    DialogChannelBounds dialog;
    dialog.updateChannelVoltageNominal(0, 0, -2000.0f, QStringLiteral("V"));
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "spbVoltageIlkMax")->maximum(), 2020.0);
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "spbVoltageIlkMin")->maximum(), 2000.0);
    QCOMPARE(
        child<QLabel>(&dialog, "lblVoltageIlkMax")->text(), QStringLiteral("Voltage Bounds (V)"));
    // An empty unit keeps the voltage unit.
    dialog.updateChannelVoltageNominal(0, 0, 1000.0f, QString());
    QCOMPARE(dialog.voltageUnit(), QStringLiteral("V"));

    // Current nominal values arrive in amperes and are converted to the unit given with them:
    // 0.004 A becomes 4 mA for the minimum box and 4.04 mA for the maximum box. The comparison
    // allows a small difference because 0.004f is not exact.
    dialog.updateChannelCurrentNominal(0, 0, 0.004f, QStringLiteral("mA"));
    QVERIFY(qAbs(child<QDoubleSpinBox>(&dialog, "spbCurrentIlkMin")->maximum() - 4.0) < 1e-3);
    QVERIFY(qAbs(child<QDoubleSpinBox>(&dialog, "spbCurrentIlkMax")->maximum() - 4.04) < 1e-3);
    // The same 0.004 A in microamperes gives 4000, and the rounding error of the float grows with
    // the factor, so the tolerance is wider here.
    dialog.updateChannelCurrentNominal(0, 0, 0.004f, QString(QChar(0x00B5)) + QLatin1Char('A'));
    QVERIFY(qAbs(child<QDoubleSpinBox>(&dialog, "spbCurrentIlkMin")->maximum() - 4000.0) < 1e-2);
    // An empty current unit empties the unit and leaves the value unconverted.
    dialog.updateChannelCurrentNominal(0, 0, 2.0f, QString());
    QCOMPARE(dialog.currentUnit(), QString());
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "spbCurrentIlkMin")->maximum(), 2.0);
}

// Follows the control word through its three sources: a report, the operator, and an unknown
// state. The spy counts requests throughout, because only a change by the operator may send one; a
// dialog that answered reports with requests would write back what it had just read.
void TestOperatorDialogs::boundsControlWord()
{
    DialogChannelBounds dialog;
    // Needed for the operator's part further down: click() has no effect on a disabled box.
    dialog.setAsymmetricBoundsEnabled(true);
    QSignalSpy control(&dialog, &DialogChannelBounds::setChannelControl);
    ChannelControl reported;
    reported.setAsymmetricVoltageBounds(true);
    dialog.updateChannelControl(0, 0, reported);
    auto *voltage = child<QCheckBox>(&dialog, "chkAVBND");
    QVERIFY(voltage->isChecked());
    QVERIFY(child<QDoubleSpinBox>(&dialog, "spbVoltageIlkMin")->isEnabled());
    QCOMPARE(child<QLabel>(&dialog, "lblVoltageIlkMax")->text(),
        QStringLiteral("Voltage Interlock Max Set ()"));
    // A reported word only shows: nothing is requested that the operator did not tick.
    QCOMPARE(control.size(), 0);

    // The operator unticks: that is requested at once and becomes the stored
    // word, so a report equal to it leaves the box alone...
    voltage->setChecked(false);
    QCOMPARE(control.size(), 1);
    // The third argument of the signal is the whole control word, so the bit is taken out of it
    // with its getter.
    QVERIFY(!control.at(0).at(2).value<ChannelControl>().asymmetricVoltageBounds());
    dialog.updateChannelControl(0, 0, control.at(0).at(2).value<ChannelControl>());
    QVERIFY(!voltage->isChecked());
    // ...while a module still reporting the old word wins.
    dialog.updateChannelControl(0, 0, reported);
    QVERIFY(voltage->isChecked());
    QCOMPARE(control.size(), 1);

    // A word the device did not report shows neither state and requests nothing; the
    // operator's tick on it is a request of two states again.
    dialog.setControlUnknown();
    QCOMPARE(voltage->checkState(), Qt::PartiallyChecked);
    QVERIFY(!child<QDoubleSpinBox>(&dialog, "spbVoltageIlkMin")->isEnabled());
    QCOMPARE(control.size(), 1);
    // Clicking the half-checked box settles it on one of two states and sends a request. It also
    // ends the third state, so that further clicks only switch between ticked and unticked.
    voltage->click();
    QCOMPARE(control.size(), 2);
    QVERIFY(!voltage->isTristate());
    // The report after an unknown one is drawn even when it equals the word stored.
    dialog.setControlUnknown();
    dialog.updateChannelControl(0, 0, control.at(1).at(2).value<ChannelControl>());
    // The expected state is read from the word that the click sent, so the check holds whether
    // that click ticked or unticked the box.
    QCOMPARE(voltage->checkState(),
        control.at(1).at(2).value<ChannelControl>().asymmetricVoltageBounds() ? Qt::Checked
                                                                              : Qt::Unchecked);
    QCOMPARE(control.size(), 2);
}

// A bound the device did not report (not a number) shows "?", sends nothing left as it is,
// and goes on following, so that the channel's value fills the box once it comes.
void TestOperatorDialogs::boundsUnknownShowNoNumber()
{
    DialogChannelBounds dialog;
    dialog.updateChannelVoltageNominal(0, 0, 3000.0f, QStringLiteral("V"));
    const float unknown = std::numeric_limits<float>::quiet_NaN();
    auto *voltage = child<QDoubleSpinBox>(&dialog, "spbVoltageIlkMax");
    dialog.updateChannelVoltageInterlockMaxSet(0, 0, unknown, QStringLiteral("V"));
    QCOMPARE(voltage->text(), QStringLiteral("?"));
    QVERIFY(!dialog.boundKnown(DialogChannelBounds::VoltageMax));
    // While "?" is shown, value() and shownValue() still return a number, and the two agree
    // because nobody edited the box. A caller has to ask boundKnown() before it uses that number.
    QCOMPARE(dialog.shownValue(DialogChannelBounds::VoltageMax), voltage->value());
    // An unknown nominal value leaves the limits as they were.
    dialog.updateChannelVoltageNominal(0, 0, unknown, QStringLiteral("V"));
    // Still 1 % above the 3000 V reported before.
    QCOMPARE(voltage->maximum(), 3030.0);
    // The report without a number did not end following, so the first real value fills the box and
    // takes the "?" away.
    dialog.updateChannelVoltageInterlockMaxSet(0, 0, 2500.0f, QStringLiteral("V"));
    QCOMPARE(voltage->value(), 2500.0);
    QVERIFY(voltage->text() != QStringLiteral("?"));
    QVERIFY(dialog.boundKnown(DialogChannelBounds::VoltageMax));
    // A known 0 is a number.
    auto *current = child<QDoubleSpinBox>(&dialog, "spbCurrentIlkMax");
    dialog.updateChannelCurrentInterlockMaxSet(0, 0, 0.0f, QStringLiteral("mA"));
    // With the three decimals that the constructor sets, the expected text is "0.000".
    QCOMPARE(current->text(), QLocale().toString(0.0, 'f', current->decimals()));
}

void TestOperatorDialogs::boundsSetSendsTheBoxes()
{
    DialogChannelBounds dialog;
    // The channel comes first, since nominal values for channel 2 are ignored while the dialog
    // shows channel 0. The nominal values come before the entries, since they raise the limits:
    // without them the 1500 would be clipped.
    dialog.currentChannelChanged(0, 2);
    dialog.updateChannelVoltageNominal(0, 2, 3000.0f, QStringLiteral("V"));
    dialog.updateChannelCurrentNominal(0, 2, 0.004f, QStringLiteral("mA"));
    child<QDoubleSpinBox>(&dialog, "spbVoltageIlkMax")->setValue(1500.0);
    child<QDoubleSpinBox>(&dialog, "spbVoltageIlkMin")->setValue(100.0);
    child<QDoubleSpinBox>(&dialog, "spbCurrentIlkMax")->setValue(3.5);
    QSignalSpy bounds(&dialog, &DialogChannelBounds::setChannelBounds);
    child<QPushButton>(&dialog, "btnSetBounds")->click();
    QCOMPARE(bounds.size(), 1);
    const QList<QVariant> sent = bounds.at(0);
    // Of the recorded arguments, 1 is the channel, 2 the asymmetric voltage flag, 3 and 4 the
    // voltage maximum and minimum, and 6 the current maximum.
    QCOMPARE(sent.at(1).toInt(), 2);
    QCOMPARE(sent.at(2).toBool(), false);
    QCOMPARE(sent.at(3).toFloat(), 1500.0f);
    // The unticked minimum is still sent, with its flag false.
    QCOMPARE(sent.at(4).toFloat(), 100.0f);
    // Currents are sent in the unit on display: the 3.5 mA entered goes out as 3.5 and not as
    // 0.0035. Whoever receives the signal has to convert it.
    QCOMPARE(sent.at(6).toFloat(), 3.5f);
}

// A box follows its channel until a value has been filled in or typed, and then holds still so
// that later reports do not overwrite what the operator is working on. Sending the bounds or
// changing the channel makes it follow again.
void TestOperatorDialogs::boundsFollowFlags()
{
    DialogChannelBounds dialog;
    dialog.updateChannelCurrentNominal(0, 0, 0.004f, QStringLiteral("mA"));
    auto *current = child<QDoubleSpinBox>(&dialog, "spbCurrentIlkMax");
    // Bound reports come in the display unit and are shown as they are.
    dialog.updateChannelCurrentInterlockMaxSet(0, 0, 2.0f, QStringLiteral("mA"));
    QCOMPARE(current->value(), 2.0);
    // That change ended following: the next report leaves the box.
    dialog.updateChannelCurrentInterlockMaxSet(0, 0, 3.0f, QStringLiteral("mA"));
    QCOMPARE(current->value(), 2.0);
    // Sending ends the edit. From here the box is open to the next report and takes the 3.0 that
    // it refused above.
    child<QPushButton>(&dialog, "btnSetBounds")->click();
    dialog.updateChannelCurrentInterlockMaxSet(0, 0, 3.0f, QStringLiteral("mA"));
    QCOMPARE(current->value(), 3.0);
    // Another channel drops the edits made for this one.
    current->setValue(1.0);
    dialog.currentChannelChanged(0, 1);
    dialog.updateChannelCurrentInterlockMaxSet(0, 1, 2.5f, QStringLiteral("mA"));
    QCOMPARE(current->value(), 2.5);
    // New limits that clip the box (a smaller nominal, fewer decimals) are no reported
    // value: the channel's own value still fills the box afterwards.
    dialog.currentChannelChanged(0, 2);
    // The limit becomes 2.02 mA, so the 2.5 left from channel 1 no longer fits, and one decimal
    // rounds the box once more. Were these changes taken for an entry, following would end and the
    // 1.5 below would not be shown.
    dialog.updateChannelCurrentNominal(0, 2, 0.002f, QStringLiteral("mA"));
    dialog.setCurrentDecimals(1);
    dialog.updateChannelCurrentInterlockMaxSet(0, 2, 1.5f, QStringLiteral("mA"));
    QCOMPARE(current->value(), 1.5);
}

// What the program put into a box is its shown value; only the operator makes a
// box differ from it. Rounding and clipping by new decimals or limits are the
// program's too, and another channel drops the edits.
void TestOperatorDialogs::boundsShownValuesTellEditsApart()
{
    DialogChannelBounds dialog;
    auto *voltage = child<QDoubleSpinBox>(&dialog, "spbVoltageIlkMax");
    auto *current = child<QDoubleSpinBox>(&dialog, "spbCurrentIlkMax");
    dialog.updateChannelVoltageNominal(0, 0, 3000.0f, QStringLiteral("V"));
    dialog.updateChannelCurrentNominal(0, 0, 0.004f, QStringLiteral("mA"));
    // Three decimals let 2512.345 through unrounded; with the one decimal set by the constructor
    // the box would already hold 2512.3 and the rounding step below would have nothing to change.
    dialog.setVoltageDecimals(3);
    dialog.updateChannelVoltageInterlockMaxSet(0, 0, 2512.345f, QStringLiteral("V"));
    dialog.updateChannelCurrentInterlockMaxSet(0, 0, 2.5f, QStringLiteral("mA"));
    QCOMPARE(dialog.shownValue(DialogChannelBounds::VoltageMax), voltage->value());
    // The float argument is off by some hundred-thousandths, but the box rounds it to three
    // decimals as a double, so it matches 2512.345 closely.
    QVERIFY(qAbs(voltage->value() - 2512.345) < 1e-9);

    // Fewer decimals round the box that was not edited: still what was shown.
    dialog.setVoltageDecimals(1);
    QCOMPARE(voltage->value(), 2512.3);
    QCOMPARE(dialog.shownValue(DialogChannelBounds::VoltageMax), 2512.3);
    // A lower limit clips it: shown, not edited.
    dialog.updateChannelVoltageNominal(0, 0, 2000.0f, QStringLiteral("V"));
    QCOMPARE(dialog.shownValue(DialogChannelBounds::VoltageMax), voltage->value());
    // The limit is 1 % above the new nominal value of 2000 V, and the 2512.3 is clipped to it.
    QCOMPARE(voltage->value(), 2020.0);

    // The operator's value stays an edit through a limit that clips it.
    current->setValue(3.5);
    // Shown value and box differ now, 2.5 against 3.5, and that difference is how an edit is
    // recognised. The clip to 3.03 that follows moves the box but leaves the shown 2.5, so the
    // edit is not lost.
    QCOMPARE(dialog.shownValue(DialogChannelBounds::CurrentMax), 2.5);
    dialog.updateChannelCurrentNominal(0, 0, 0.003f, QStringLiteral("mA"));
    QCOMPARE(current->value(), 3.03);
    QCOMPARE(dialog.shownValue(DialogChannelBounds::CurrentMax), 2.5);

    // A control report sets the flags shown; the operator's tick is an edit.
    dialog.setAsymmetricBoundsEnabled(true);
    ChannelControl control;
    control.setAsymmetricCurrentBounds(true);
    dialog.updateChannelControl(0, 0, control);
    QVERIFY(dialog.shownAsymmetricCurrentBounds());
    // The report had the voltage flag off. The tick changes the box and not the shown flag, so the
    // two differ and count as an edit.
    child<QCheckBox>(&dialog, "chkAVBND")->setChecked(true);
    QVERIFY(!dialog.shownAsymmetricVoltageBounds());

    // Another channel: nothing it shows counts as edited until its reports come.
    dialog.currentChannelChanged(0, 1);
    // On a change of channel the present content of the boxes becomes the shown value, though it
    // still comes from the old channel. The voltage flag reads true for the same reason, until the
    // report for channel 1 clears it.
    QCOMPARE(dialog.shownValue(DialogChannelBounds::CurrentMax), current->value());
    QVERIFY(dialog.shownAsymmetricVoltageBounds());
    dialog.updateChannelControl(0, 1, control);
    QVERIFY(!child<QCheckBox>(&dialog, "chkAVBND")->isChecked());
    QVERIFY(!dialog.shownAsymmetricVoltageBounds());
}

// A channel of -1 stands for all channels. The lowest maximum is used only in those rows, so the
// 0.0 in the first one is never set. The note about smaller channels is expected only where the
// lowest maximum is below the maximum: 1.5 against 4 brings it, 4 against 4 does not.
void TestOperatorDialogs::setCurrentPrompt_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("lowest");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("channel") << 3 << 4.0 << 0.0 << "Input a Set current (0...4 mA) for channel 3:";
    QTest::newRow("all equal") << -1 << 4.0 << 4.0
                               << "Input a Set current (0...4 mA) for all channels:";
    QTest::newRow("all with a smaller one")
        << -1 << 4.0 << 1.5
        << "Input a Set current (0...4 mA) for all channels:\nNote: some channels will only "
           "allow 1.5 mA.";
}

void TestOperatorDialogs::setCurrentPrompt()
{
    QFETCH(int, channel);
    QFETCH(double, maximum);
    QFETCH(double, lowest);
    QFETCH(QString, prompt);
    DialogSetCurrent dialog;
    dialog.setChannel(channel);
    dialog.setMaximum(maximum);
    if (channel < 0)
        dialog.setLowestMaximum(lowest);
    // The unit comes last and still has to appear in the prompt and in the note, so the text must
    // not be fixed by the earlier setters.
    dialog.setUnit(QStringLiteral("mA"));
    QCOMPARE(dialog.prompt(), prompt);
    QCOMPARE(child<QLabel>(&dialog, "lblUnit")->text(), QStringLiteral("mA"));
}

// Actions 1 to 3 come back as they were set. The getter reports "no delayed trip" as 4, both after
// 0 and after the unknown 9, so a caller must not test its result against 0.
void TestOperatorDialogs::setCurrentTripAction_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("returned");
    QTest::addColumn<bool>("groupEnabled");
    QTest::newRow("ramp down") << 1 << 1 << true;
    QTest::newRow("channel off") << 2 << 2 << true;
    QTest::newRow("module off") << 3 << 3 << true;
    QTest::newRow("ignore") << 0 << 4 << false;
    QTest::newRow("out of range") << 9 << 4 << false;
}

void TestOperatorDialogs::setCurrentTripAction()
{
    QFETCH(int, set);
    QFETCH(int, returned);
    QFETCH(bool, groupEnabled);
    DialogSetCurrent dialog;
    // Delay and action are locked while the delayed trip is not ticked; setTripAction with 1 to 3
    // ticks it and opens the group.
    QVERIFY(!child<QGroupBox>(&dialog, "grpDelayedTrip")->isEnabled());
    QVERIFY(!child<QSpinBox>(&dialog, "sbDelay")->isEnabled());
    QCOMPARE(child<QSpinBox>(&dialog, "sbDelay")->maximum(), 4095);
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "sbValue")->decimals(), 6);
    dialog.setTripAction(set);
    dialog.setDelay(1200);
    QCOMPARE(dialog.tripAction(), returned);
    // The delay is kept in every row, also in those where the trip is off and its box is locked.
    QCOMPARE(dialog.delay(), 1200);
    QCOMPARE(child<QGroupBox>(&dialog, "grpDelayedTrip")->isEnabled(), groupEnabled);
}

void TestOperatorDialogs::setCurrentWithoutDelayedTrip()
{
    DialogSetCurrent dialog;
    dialog.setDelayedTripAvailable(false);
    auto *check = child<QCheckBox>(&dialog, "chkDelayedTrip");
    QVERIFY(!check->isEnabled());
    QCOMPARE(check->toolTip(), QStringLiteral("Delayed Trip is not available for this channel!"));
    QVERIFY(child<QLabel>(&dialog, "labelNote")->text().startsWith("<font color=\"red\">"));
    // An action set by the program is kept even though the trip is not available: the box is
    // ticked and tripAction() returns 2, while the group stays locked. Only the operator is kept
    // from changing it.
    dialog.setTripAction(2);
    QVERIFY(check->isChecked());
    QVERIFY(!child<QGroupBox>(&dialog, "grpDelayedTrip")->isEnabled());
    QCOMPARE(dialog.tripAction(), 2);
    dialog.setDelayedTripAvailable(true);
    // Making the trip available empties the note, where a new dialog starts with the text that it
    // is not available.
    QVERIFY(child<QLabel>(&dialog, "labelNote")->text().isEmpty());

    // The value cannot leave 0 to the maximum.
    dialog.setMaximum(4.0);
    // The maximum has to be in place first; 7 is then limited to 4.
    dialog.setValue(7.0);
    QCOMPARE(dialog.value(), 4.0);
}

// Values outside 0 to 3 fall back to ignoring the inhibit, as the rows for 7 and -1 show. The
// numbers are the ones action() returns.
void TestOperatorDialogs::inhibitAction_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("action");
    QTest::newRow("ignore") << 0 << "ignoreFailure" << 0;
    QTest::newRow("ramp down") << 1 << "rampDownChannel" << 1;
    QTest::newRow("channel off") << 2 << "shutDownChannel" << 2;
    QTest::newRow("module off") << 3 << "shutDownModule" << 3;
    QTest::newRow("seven") << 7 << "ignoreFailure" << 0;
    QTest::newRow("negative") << -1 << "ignoreFailure" << 0;
}

void TestOperatorDialogs::inhibitAction()
{
    QFETCH(int, set);
    QFETCH(QString, checked);
    QFETCH(int, action);
    DialogInhibit dialog;
    // action() gives 0 both when no button is checked and when "ignore" is. The test therefore
    // looks at the button too, as the number alone could not tell whether setAction did anything
    // for 0, 7 or -1.
    QCOMPARE(dialog.action(), 0); // nothing checked yet
    dialog.setAction(set);
    QVERIFY(dialog.findChild<QRadioButton *>(checked)->isChecked());
    QCOMPARE(dialog.action(), action);
}

void TestOperatorDialogs::inhibitDescription()
{
    DialogInhibit dialog;
    auto *description = child<QLabel>(&dialog, "description");
    dialog.setChannel(-1);
    QCOMPARE(description->text(),
        QStringLiteral(
            "When an External Inhibit on any channel occurs, perform the following action."));
    // Follows a call that left the text without a channel number. The 0 can appear only if the
    // text is built from the original wording each time and not from what the label shows. It also
    // shows that channel 0 is a channel of its own and not taken for "any".
    dialog.setChannel(0);
    QCOMPARE(description->text(),
        QStringLiteral(
            "When an External Inhibit on channel 0 occurs, perform the following action."));
    QVERIFY(description->wordWrap());
}

// Each row sends one 16-bit word to one slot and names boxes that must be ticked and some that
// must not. 0x4201, for example, has bits 14, 9 and 0 set, and three boxes are expected; the
// unticked names guard against a mapping that is shifted or ticks too much.
void TestOperatorDialogs::interlockWords_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<uint>("word");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QStringList>("unchecked");
    QTest::newRow("status enabled")
        << "updateInterlockStatus" << 0x8000u << QStringList {"chkIsIlkEna"}
        << QStringList {"chkIsIlkAct", "chkIsIlkTestLoops0"};
    QTest::newRow("last trigger") << "updateInterlockLastTrigger" << 0x4201u
                                  << QStringList {"chkIsIlkTest", "chkIsIlkIBnds", "chkChannel0"}
                                  << QStringList {"chkChannel1", "chkIsIlkIset"};
    // All sixteen bits are set, yet the boxes for channels 12 and 15 must stay clear, while
    // channel 11 is ticked.
    QTest::newRow("actual active all")
        << "updateInterlockChannelActualActive" << 0xFFFFu
        << QStringList {"chk_ICAA0", "chk_ICAA11"} << QStringList {"chk_ICAA12", "chk_ICAA15"};
    // Bits 11 and 1 are set. The boxes on either side of channel 1 must stay clear.
    QTest::newRow("ever triggered")
        << "updateInterlockChannelEverTriggered" << 0x0802u
        << QStringList {"chk_ICET1", "chk_ICET11"} << QStringList {"chk_ICET0", "chk_ICET2"};
    QTest::newRow("control") << "updateInterlockControl" << 0xC3E1u
                             << QStringList {"chkSetIlkEna", "chkClrIlkRegs", "chkSetIlkIbnds",
                                    "chkSetIlkIset", "chkDoIlkTestLoops0"}
                             << QStringList {"chkDoIlkTestLoops1", "checkBox_6"};
}

void TestOperatorDialogs::interlockWords()
{
    QFETCH(QString, slot);
    QFETCH(uint, word);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, unchecked);
    DialogInterlockOut dialog;
    // The slot is called by name, with argument types that have to match its signature. A renamed
    // slot or a changed parameter still compiles and shows up here, where the call returns false.
    QVERIFY(QMetaObject::invokeMethod(
        &dialog, slot.toLatin1().constData(), Q_ARG(int, 480001), Q_ARG(uint, word)));
    for (const QString &name : checked)
        QVERIFY2(box(&dialog, name)->isChecked(), qPrintable(name));
    for (const QString &name : unchecked)
        QVERIFY2(!box(&dialog, name)->isChecked(), qPrintable(name));
}

// Reports repeat, so a word equal to the last one is not drawn again, and the operator's unticked
// box survives the second 0x8000. A different word, 0x8001, redraws all boxes and replaces the
// edit.
void TestOperatorDialogs::interlockControlKeepsOperatorChanges()
{
    DialogInterlockOut dialog;
    dialog.updateInterlockControl(1, 0x8000);
    box(&dialog, "chkSetIlkEna")->setChecked(false);
    dialog.updateInterlockControl(1, 0x8000);
    QVERIFY(!box(&dialog, "chkSetIlkEna")->isChecked());
    dialog.updateInterlockControl(1, 0x8001);
    QVERIFY(box(&dialog, "chkSetIlkEna")->isChecked());
    QVERIFY(box(&dialog, "chkDoIlkTestLoops0")->isChecked());
    // Another module's words are drawn even when they equal the stored ones.
    box(&dialog, "chkSetIlkEna")->setChecked(false);
    // Forgets the stored word. Without this call the equal 0x8001 from the next module would be
    // skipped, and the edit made for the old module would stay on display.
    dialog.followModule();
    dialog.updateInterlockControl(2, 0x8001);
    QVERIFY(box(&dialog, "chkSetIlkEna")->isChecked());
    // The count lies above 2147483647, the largest signed 32-bit value, so a signed conversion on
    // the way to the text would show a negative number. It is shown although the last control word
    // came from module 2.
    dialog.updateInterlockCount(1, 4000000000u);
    QCOMPARE(child<QLineEdit>(&dialog, "txtInterlockCount")->text(), QStringLiteral("4000000000"));
}

// Boxes left as the last report drew them send nothing; an edit is sent with the
// bits that have no box as the module reported them.
void TestOperatorDialogs::interlockSetKeepsBitsWithoutBox()
{
    DialogInterlockOut dialog;
    QSignalSpy sent(&dialog, &DialogInterlockOut::setInterlockControl);
    // The bits of 0x0410 have no box in the form. The dialog has to remember them from the report,
    // as they cannot be read back from its boxes.
    dialog.updateInterlockControl(480007, 0x0410);
    child<QPushButton>(&dialog, "btnSetInterlockControl")->click();
    QCOMPARE(sent.size(), 0);
    box(&dialog, "chkSetIlkEna")->setChecked(true);
    child<QPushButton>(&dialog, "btnSetInterlockControl")->click();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toInt(), 480007);
    // The ticked box adds 0x8000 to the reported 0x0410. Without the remembered bits the module
    // would be sent 0x8000 and lose the other two. The request goes to the serial number of the
    // last report.
    QCOMPARE(sent.at(0).at(1).toUInt(), 0x8410u);
    // Once the module reports what was sent, the boxes are no edit any more.
    dialog.updateInterlockControl(480007, 0x8410);
    child<QPushButton>(&dialog, "btnSetInterlockControl")->click();
    QCOMPARE(sent.size(), 1);
}

// An index of -99 marks slots that take no index; it has to differ from -1, which is a real test
// value. Indexes without a display of their own, here 5 and -1, are expected on the first
// temperature display.
void TestOperatorDialogs::suppliesDisplays_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("lcd");
    QTest::newRow("+5") << "updateModuleSupplyP5" << -99 << "lcdP5";
    QTest::newRow("+12") << "updateModuleSupplyP12" << -99 << "lcdP12";
    QTest::newRow("-12") << "updateModuleSupplyN12" << -99 << "lcdN12";
    QTest::newRow("vmax") << "updateModuleVoltageHardwareLimit" << -99 << "lcdVmax";
    QTest::newRow("imax") << "updateModuleCurrentHardwareLimit" << -99 << "lcdImax";
    QTest::newRow("temperature 0") << "updateModuleTemperature" << 0 << "lcdTemp0";
    QTest::newRow("temperature 1") << "updateModuleTemperature" << 1 << "lcdTemp1";
    QTest::newRow("temperature 2") << "updateModuleTemperature" << 2 << "lcdTemp2";
    QTest::newRow("temperature 3") << "updateModuleTemperature" << 3 << "lcdTemp3";
    QTest::newRow("temperature 5") << "updateModuleTemperature" << 5 << "lcdTemp0";
    QTest::newRow("temperature -1") << "updateModuleTemperature" << -1 << "lcdTemp0";
}

void TestOperatorDialogs::suppliesDisplays()
{
    QFETCH(QString, slot);
    QFETCH(int, index);
    QFETCH(QString, lcd);
    DialogSuppliesTempLimits dialog;
    const QList<QLCDNumber *> displays = dialog.findChildren<QLCDNumber *>();
    // The count ties this test to the nine displays named in formObjects_data. A display added to
    // the form has to be added there as well.
    QCOMPARE(displays.size(), 9);
    for (QLCDNumber *display : displays) {
        QCOMPARE(display->value(), 0.0);
        QCOMPARE(display->segmentStyle(), QLCDNumber::Flat);
    }
    const QByteArray name = slot.toLatin1();
    // The temperature slot has one more parameter than the others, and invokeMethod finds a slot
    // only if the argument list fits, so the two kinds need separate calls.
    if (index == -99)
        QVERIFY(QMetaObject::invokeMethod(
            &dialog, name.constData(), Q_ARG(int, 1), Q_ARG(float, 12.5f)));
    else
        QVERIFY(QMetaObject::invokeMethod(
            &dialog, name.constData(), Q_ARG(int, 1), Q_ARG(int, index), Q_ARG(float, 12.5f)));
    // Checks all displays and not just the one addressed, so a value that lands in a second
    // display is caught. 12.5 is exact as a float, which lets the doubles be compared directly.
    for (QLCDNumber *display : displays)
        QCOMPARE(display->value(), display->objectName() == lcd ? 12.5 : 0.0);
}

// Because QtWidgets is included, this main function creates a QApplication, without which no
// widget can be constructed. The moc file has to be included after it since the Q_OBJECT class is
// declared in this source file and not in a header.
QTEST_MAIN(TestOperatorDialogs)
#include "tst_operatordialogs.moc"
