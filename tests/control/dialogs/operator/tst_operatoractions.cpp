// The main window's one-use operator dialogs (current trip, external inhibit,
// user nominal values), the all-channels emergency off and the automatic
// voltage control against the scriptable HAL library: which items and values
// each writes, Cancel, STOP around the nominal values, and the sweep's steps
// and checks.

#include "operatorfixture.h"

// Each test puts a handler into the prompter that plays the operator, triggers a menu action and
// compares sets(), the writes that reached the HAL library, with the expected lines. Values placed
// with m_hal.setItem() act as the device or another client and do not appear in sets(). The
// fixture is built once for the program, while the window is opened anew for each test function
// and data row. QObject must stay the first base class, as moc requires.
class TestOperatorActions : public QObject, protected OperatorFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { initFixture(); }
    void init() { openFixtureWindow(); }
    void cleanup() { closeFixtureWindow(); }
    void cleanupTestCase() { cleanupFixture(); }

    void currentTripWrites_data();
    void currentTripWrites();
    void currentTripFillsFromTheModule();
    void inhibitWrites_data();
    void inhibitWrites();
    void cancelledDialogWritesNothing_data();
    void cancelledDialogWritesNothing();
    void confirmedUneditedWritesNothing_data();
    void confirmedUneditedWritesNothing();
    void userNominalValuesTakeTheModuleThroughStop_data();
    void userNominalValuesTakeTheModuleThroughStop();
    void stopEndsOnTheModuleItWasSetOn();
    void emergencyOffOfAllChannels_data();
    void emergencyOffOfAllChannels();
    void automaticStep_data();
    void automaticStep();
    void automaticDeviationLimit_data();
    void automaticDeviationLimit();
    void automaticLogFileThatCannotOpenIsReported();
    void automaticCurrentRangeCheck();

private:
    // Scope 0 to 3 picks channel, module, system or special, in the order of the radio buttons.
    DialogAutomatic *automaticDialog(int scope, double lower, double upper, double increment);
    void step(const QByteArray &voltageSet);
};

void TestOperatorActions::currentTripWrites_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QStringList>("expected");
    // A line reads address, item, value. The dialog works in other units than the device: 1.5 is
    // written as 0.0015 and a delay of 1200 as 1.2. The chosen ramp down is written as action 1.
    QTest::newRow("selected channels")
        << "actionSetChannelCurrentTrip" << QList<int> {1, 3}
        << QStringList {"0.1.1.CurrentSet=0.0015", "0.1.1.DelayedTripAction=1",
               "0.1.1.DelayedTripTime=1.2", "0.1.3.CurrentSet=0.0015", "0.1.3.DelayedTripAction=1",
               "0.1.3.DelayedTripTime=1.2"};
    QStringList module = eachChannel({"0.1"}, "CurrentSet", "0.0015")
        + eachChannel({"0.1"}, "DelayedTripAction", "1")
        + eachChannel({"0.1"}, "DelayedTripTime", "1.2");
    // Just row 0 is selected here and in the next row, yet the whole scope must be written, so the
    // selection does not narrow these two actions.
    QTest::newRow("all channels") << "actionSetAllChannelsCurrentTrip" << QList<int> {0} << module;
    QStringList all;
    for (const QByteArray &address : moduleAddresses)
        all += eachChannel({address}, "CurrentSet", "0.0015")
            + eachChannel({address}, "DelayedTripAction", "1")
            + eachChannel({address}, "DelayedTripTime", "1.2");
    QTest::newRow("all modules") << "actionSetAllModulesCurrentTrip" << QList<int> {0} << all;
}

void TestOperatorActions::currentTripWrites()
{
    QFETCH(QString, action);
    QFETCH(QList<int>, rows);
    QFETCH(QStringList, expected);
    selectRows(rows);
    // The handler has to be in place before the action is triggered, as the dialog runs inside
    // trigger(). Its return value stands for the button: true is OK, false is Cancel.
    m_prompter->handler = [](QDialog *dialog) {
        dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbValue"))->setValue(1.5);
        dialog->findChild<QCheckBox *>(QStringLiteral("chkDelayedTrip"))->setChecked(true);
        dialog->findChild<QRadioButton *>(QStringLiteral("chkRampDown"))->setChecked(true);
        dialog->findChild<QSpinBox *>(QStringLiteral("sbDelay"))->setValue(1200);
        return true;
    };
    trigger(action);
    QCOMPARE(m_prompter->shown, QStringList {"DialogSetCurrent"});
    QStringList written = sets();
    // Both lists are sorted because the order of the writes does not matter in this test, just
    // that each is there once and no other is.
    written.sort();
    expected.sort();
    QCOMPARE(written, expected);
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestOperatorActions::currentTripFillsFromTheModule()
{
    BaseModule *module = m_window->currentModule();
    selectRows({1});
    QString prompt;
    double maximum = 0;
    double value = 0;
    int action = 0;
    int delay = 0;
    bool tripEnabled = false;
    // The values are copied out while the dialog exists and are compared after trigger() has
    // returned. The same handler serves both actions and cancels each, so the test must end
    // without a write.
    m_prompter->handler = [&](QDialog *dialog) {
        auto *current = qobject_cast<DialogSetCurrent *>(dialog);
        prompt = current->prompt();
        maximum = current->maximum();
        value = current->value();
        action = current->tripAction();
        delay = current->delay();
        tripEnabled = dialog->findChild<QCheckBox *>(QStringLiteral("chkDelayedTrip"))->isEnabled();
        return false;
    };
    trigger(QStringLiteral("actionSetChannelCurrentTrip"));
    QCOMPARE(prompt,
        QStringLiteral("Input a Set current (0...4 %1) for channel 1:")
            .arg(module->currentUnit(1)));
    QCOMPARE(maximum, 4.0);
    QCOMPARE(value, 1.0);
    QCOMPARE(action, 2);
    QCOMPARE(delay, 500);
    // The box for the delayed trip follows the module's ability, so the expected value is asked
    // from the module and not fixed here.
    QCOMPARE(tripEnabled, module->isDelayedTripCapable());

    trigger(QStringLiteral("actionSetAllChannelsCurrentTrip"));
    // For all channels the range shows the largest limit, 4, and the note names the lower limit of
    // 2 that some channels have.
    QCOMPARE(prompt,
        QStringLiteral("Input a Set current (0...4 %1) for all channels:\nNote: some channels will "
                       "only allow 2 %1.")
            .arg(module->currentUnit(1)));
    QVERIFY(sets().isEmpty());
}

void TestOperatorActions::inhibitWrites_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("expected");
    // Channels 2 and 3 are selected and both are written, but the text names only channel 2, the
    // first of them.
    QTest::newRow("selected channels")
        << "actionSetChannelExternalInhibitAction"
        << "When an External Inhibit on channel 2 occurs, perform the following action."
        << QStringList {"0.1.2.ExternalInhibitAction=1", "0.1.3.ExternalInhibitAction=1"};
    QTest::newRow("all channels")
        << "actionSetAllChannelsExternalInhibitAction"
        << "When an External Inhibit on any channel occurs, perform the following action."
        << eachChannel({"0.1"}, "ExternalInhibitAction", "1");
    QTest::newRow("all modules")
        << "actionSetAllModulesExternalInhibitAction"
        << "When an External Inhibit on any channel occurs, perform the following action."
        << eachChannel(moduleAddresses, "ExternalInhibitAction", "1");
}

void TestOperatorActions::inhibitWrites()
{
    QFETCH(QString, action);
    QFETCH(QString, description);
    QFETCH(QStringList, expected);
    selectRows({2, 3});
    QString shownDescription;
    // No action is -1, so a handler that did not run cannot pass for one that read a preset.
    int preset = -1;
    m_prompter->handler = [&](QDialog *dialog) {
        shownDescription = dialog->findChild<QLabel *>(QStringLiteral("description"))->text();
        preset = qobject_cast<DialogInhibit *>(dialog)->action();
        dialog->findChild<QRadioButton *>(QStringLiteral("rampDownChannel"))->setChecked(true);
        return true;
    };
    trigger(action);
    QCOMPARE(shownDescription, description);
    QCOMPARE(preset, 3); // as the module reports for the current row
    // Unlike in the current trip test the lists are not sorted, so this also fixes the order:
    // channel by channel, module by module.
    QCOMPARE(sets(), expected);
}

void TestOperatorActions::cancelledDialogWritesNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("current trip") << "actionSetChannelCurrentTrip";
    QTest::newRow("all channels current trip") << "actionSetAllChannelsCurrentTrip";
    QTest::newRow("all modules current trip") << "actionSetAllModulesCurrentTrip";
    QTest::newRow("inhibit") << "actionSetChannelExternalInhibitAction";
    QTest::newRow("all channels inhibit") << "actionSetAllChannelsExternalInhibitAction";
    QTest::newRow("all modules inhibit") << "actionSetAllModulesExternalInhibitAction";
}

void TestOperatorActions::cancelledDialogWritesNothing()
{
    QFETCH(QString, action);
    selectRows({0, 1});
    m_prompter->handler = [](QDialog *) { return false; };
    trigger(action);
    // An action that opened no dialog would write nothing either, so the empty list counts only
    // together with this one run.
    QCOMPARE(m_prompter->runs, 1);
    QVERIFY(sets().isEmpty());
}

void TestOperatorActions::confirmedUneditedWritesNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("whileOpen");
    // Another client changes a value while the dialog is open: what the dialog
    // shows is older than the device, and OK without an edit must not put it back.
    QTest::newRow("current trip") << "actionSetChannelCurrentTrip" << QByteArray("0.1.1.CurrentSet")
                                  << QByteArray("0.002") << true;
    QTest::newRow("all channels current trip")
        << "actionSetAllChannelsCurrentTrip" << QByteArray("0.1.1.CurrentSet")
        << QByteArray("0.002") << true;
    // The changed channel belongs to the second module, not to the current one. OK must leave
    // values alone in modules whose channels are not on display, too.
    QTest::newRow("all modules current trip")
        << "actionSetAllModulesCurrentTrip" << QByteArray("0.2.3.CurrentSet") << QByteArray("0.002")
        << true;
    QTest::newRow("inhibit") << "actionSetChannelExternalInhibitAction"
                             << QByteArray("0.1.1.ExternalInhibitAction") << QByteArray("1")
                             << true;
    QTest::newRow("all channels inhibit")
        << "actionSetAllChannelsExternalInhibitAction" << QByteArray("0.1.3.ExternalInhibitAction")
        << QByteArray("1") << true;
    QTest::newRow("all modules inhibit")
        << "actionSetAllModulesExternalInhibitAction" << QByteArray("0.2.3.ExternalInhibitAction")
        << QByteArray("1") << true;
    // An action the dialog has no button for shows as "ignore", which nobody chose.
    QTest::newRow("inhibit action the dialog cannot show")
        << "actionSetChannelExternalInhibitAction" << QByteArray("0.1.1.ExternalInhibitAction")
        << QByteArray("7") << false;
}

void TestOperatorActions::confirmedUneditedWritesNothing()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, value);
    QFETCH(bool, whileOpen);
    selectRows({1});
    if (!whileOpen)
        m_hal.setItem(item, value);
    // With whileOpen the device changes after the dialog has read its values; without it the odd
    // value is there beforehand. In both cases the operator touches nothing and confirms.
    m_prompter->handler = [&](QDialog *) {
        if (whileOpen)
            m_hal.setItem(item, value);
        return true;
    };
    trigger(action);
    QCOMPARE(m_prompter->runs, 1);
    QCOMPARE(sets(), QStringList());
    // The messages are joined into the failure text, so a failed run shows which question came up.
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join('|')));
}

void TestOperatorActions::userNominalValuesTakeTheModuleThroughStop_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("ok") << true;
    QTest::newRow("cancel") << false;
}

void TestOperatorActions::userNominalValuesTakeTheModuleThroughStop()
{
    QFETCH(bool, accept);
    selectRows({2});
    double voltage = 0;
    double voltageMaximum = 0;
    double current = 0;
    QStringList whileOpen;
    m_prompter->handler = [&](QDialog *dialog) {
        auto *values = qobject_cast<DialogSetUserNominalValues *>(dialog);
        voltage = values->voltageNominal();
        voltageMaximum = values->voltageMaximum();
        current = values->currentNominal();
        // Taken while the dialog is open, this list shows that STOP is written before the operator
        // can enter anything.
        whileOpen = sets();
        return accept;
    };
    trigger(QStringLiteral("actionSetChannelNominalValues"));
    QCOMPARE(whileOpen, QStringList {"0.1.Control=" + stopWord()});
    QCOMPARE(voltage, 3000.0);
    QCOMPARE(voltageMaximum, 3000.0);
    // The module's 0.002 is converted by the module itself, as float, and widened to double only
    // for the comparison. Converting it here in double could differ in the last digits.
    QCOMPARE(current, double(m_window->currentModule()->siCurrentToUserCurrent(0.002f)));
    if (accept) {
        // Unchanged values are not written; STOP ends 50 ms later.
        QCOMPARE(sets(), whileOpen);
        // At this point the module is still in STOP, as the check above found no second write, so
        // the end of STOP has to be waited for. After Cancel there is no such delay, and the last
        // check finds it at once.
        QTRY_COMPARE_WITH_TIMEOUT(sets().size(), 2, 2000);
    }
    QCOMPARE(sets().last(), QStringLiteral("0.1.Control=0"));
}

void TestOperatorActions::stopEndsOnTheModuleItWasSetOn()
{
    m_prompter->handler = [](QDialog *) { return true; };
    trigger(QStringLiteral("actionSetChannelNominalValues"));
    // Another module is selected before STOP ends.
    m_window->findChild<QListWidget *>(QStringLiteral("lstModules"))->setCurrentRow(1);
    QTRY_COMPARE_WITH_TIMEOUT(sets().size(), 2, 2000);
    // Both lines must name module 0.1. The delayed end of STOP has to remember the module it was
    // set on; taking the current one would release the wrong module and leave the first in STOP.
    QCOMPARE(sets(), QStringList({"0.1.Control=" + stopWord(), "0.1.Control=0"}));
}

void TestOperatorActions::emergencyOffOfAllChannels_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("word");
    // An untouched ChannelControl gives the word without the emergency bit, so the expected text
    // comes from the same class and not from a number repeated here.
    ChannelControl cleared;
    QTest::newRow("set") << "actionSetAllChannelsEmergencyOff"
                         << channelWord(&ChannelControl::setEmergency);
    QTest::newRow("clear") << "actionClearAllChannelsEmergencyOff"
                           << QString::number(cleared.vqslControlWord());
}

void TestOperatorActions::emergencyOffOfAllChannels()
{
    QFETCH(QString, action);
    QFETCH(QString, word);
    // Before clearing, the channels are put in emergency off, so the action starts from the state
    // it is meant to end.
    if (action.contains(QLatin1String("Clear")))
        putChannelsInEmergencyOff({"0.1"});
    // trigger() does nothing on a disabled QAction, so the action is enabled by hand and the test
    // does not depend on when the window enables it.
    m_window->findChild<QAction *>(action)->setEnabled(true);
    m_window->findChild<QAction *>(action)->trigger();
    QCOMPARE(sets(), eachChannel({"0.1"}, "Control", word));
}

// Opens the automatic dialog, which stays open while the test goes on, and fills in the sweep.
// Returns null when no dialog appeared. Row 1 is selected last, so a sweep over the selected
// channel works on channel 0.1.1, the one step() prepares.
DialogAutomatic *TestOperatorActions::automaticDialog(
    int scope, double lower, double upper, double increment)
{
    trigger(QStringLiteral("actionAutomatic"));
    auto *dialog = m_window->findChild<DialogAutomatic *>();
    if (!dialog)
        return nullptr;
    const char *radios[] = {"chkChannel", "chkModule", "chkSystem", "chkSpecial"};
    dialog->findChild<QRadioButton *>(QLatin1String(radios[scope]))->setChecked(true);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbLower"))->setValue(lower);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbUpper"))->setValue(upper);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbIncrement"))->setValue(increment);
    selectRows({1});
    return dialog;
}

// One step of the sweep from the given set point of channel 1 of module 0.1.
void TestOperatorActions::step(const QByteArray &voltageSet)
{
    // The sweep steps only from a channel the device has answered for.
    m_hal.setItem("0.1.1.Status", "0");
    m_hal.setItem("0.1.1.VoltageSet", voltageSet);
    // The timer's slot is called directly, so a step does not depend on the clock and is finished
    // when the call returns. A failed check here leaves just step(); the calling test goes on.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "autoTimerUpdate"));
}

void TestOperatorActions::automaticStep_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<bool>("goingUp");
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("upNext");
    // The lower limit does not pull a set point below it up at once.
    QTest::newRow("up from zero") << 1 << true << QByteArray("0")
                                  << eachChannel({"0.1"}, "VoltageSet", "1") << true;
    // 499.5 plus 1 would be 500.5. The sweep writes the limit of 500 and turns round, so the step
    // after it goes down.
    QTest::newRow("overshoot lands on the upper limit")
        << 0 << true << QByteArray("499.5") << QStringList {"0.1.1.VoltageSet=500"} << false;
    QTest::newRow("down") << 0 << false << QByteArray("400") << QStringList {"0.1.1.VoltageSet=399"}
                          << false;
    // The same at the other end: 300.5 minus 1 would be 299.5, so 300 is written and the sweep
    // turns upwards.
    QTest::newRow("undershoot lands on the lower limit")
        << 0 << false << QByteArray("300.5") << QStringList {"0.1.1.VoltageSet=300"} << true;
    // The base is set on channel 0.1.1 alone, yet all channels get 401: one demand is worked out
    // from that channel and written to the whole scope.
    QTest::newRow("whole system") << 2 << true << QByteArray("400")
                                  << eachChannel(moduleAddresses, "VoltageSet", "401") << true;
    // Modules 0 to 3 of a list of two: both.
    QTest::newRow("special with two modules")
        << 3 << true << QByteArray("400") << eachChannel(moduleAddresses, "VoltageSet", "401")
        << true;
}

void TestOperatorActions::automaticStep()
{
    QFETCH(int, scope);
    QFETCH(bool, goingUp);
    QFETCH(QByteArray, base);
    QFETCH(QStringList, expected);
    QFETCH(bool, upNext);
    QVERIFY(automaticDialog(scope, 300, 500, 1));
    // The direction belongs to the program run: steer it with a step at a limit.
    step(goingUp ? "300" : "500");
    // If the sweep was going down, the first step from 300 meets the limit and turns it, and the
    // second one goes up. If it was going up already, both go up. The same holds for 500 the other
    // way round.
    step(goingUp ? "300" : "500");
    // Drops the writes of the two steering steps, so the comparison below sees the tested step
    // alone.
    m_hal.clearLog();
    step(base);
    QCOMPARE(sets(), expected);
    m_hal.clearLog();
    // The next step from the same set point shows the direction now in force.
    step("400");
    QVERIFY(!sets().isEmpty());
    // 400 lies well between the limits of 300 and 500, so this step cannot turn the sweep and its
    // result, 401 or 399, gives away the direction.
    QCOMPARE(sets().first().endsWith(upNext ? "=401" : "=399"), true);
}

void TestOperatorActions::automaticDeviationLimit_data()
{
    QTest::addColumn<QByteArray>("readBack");
    QTest::addColumn<bool>("reported");
    // The demand is 499. A difference of 0.0005 is let pass and one of 0.002 is reported, so the
    // tolerance lies between them; 498.99 shows that a value below the demand counts as well.
    QTest::newRow("499.0005") << QByteArray("499.0005") << false;
    QTest::newRow("499.002") << QByteArray("499.002") << true;
    QTest::newRow("498.99") << QByteArray("498.99") << true;
}

void TestOperatorActions::automaticDeviationLimit()
{
    QFETCH(QByteArray, readBack);
    QFETCH(bool, reported);
    DialogAutomatic *dialog = automaticDialog(0, 300, 500, 1);
    QVERIFY(dialog);
    // From the upper limit twice: demand 499 going down, whichever the direction was.
    step("500");
    step("500");
    // The sweep has just written 499 to this channel. Overwriting it afterwards plays a device
    // that holds another value than the one demanded.
    m_hal.setItem("0.1.2.VoltageSet", readBack);
    QCOMPARE(m_window->checkAutoVoltageSet(0, 2), reported ? 1 : 0);
    QCOMPARE(dialog->logText().contains(
                 QStringLiteral("0.1.2.VSet = %1 (demand was 499)").arg(QString(readBack))),
        reported);
    // A module that does not answer is left out.
    m_hal.setItem("0.1.Alive", "0");
    // In the reported rows the wrong value is still in place, so the 0 comes from the missing
    // answer and not from a corrected voltage.
    QCOMPARE(m_window->checkAutoVoltageSet(0, 2), 0);
}

void TestOperatorActions::automaticLogFileThatCannotOpenIsReported()
{
    QTemporaryDir directory;
    const QString previous = QDir::currentPath();
    // The log file is opened by its bare name, so the working directory decides where it goes. The
    // temporary one keeps the test away from a real log.
    QVERIFY(QDir::setCurrent(directory.path()));
    // A folder where the file should be: the file cannot be opened.
    QVERIFY(QDir().mkdir(QStringLiteral("autologfile.csv")));
    DialogAutomatic *dialog = automaticDialog(1, 300, 500, 1);
    step("400");
    // The directory is put back before the checks. A failed check returns at once and would leave
    // later tests in a folder that is deleted with the QTemporaryDir.
    QDir::setCurrent(previous);
    QVERIFY(dialog->logText().contains(QStringLiteral("Cannot open the log file")));
    // The set points still went out.
    QCOMPARE(sets().size(), channelsPerModule);
}

void TestOperatorActions::automaticCurrentRangeCheck()
{
    DialogAutomatic *dialog = automaticDialog(1, 300, 500, 1);
    dialog->findChild<QComboBox *>(QStringLiteral("checkType"))->setCurrentIndex(1);
    // Bit 8 of the status word: low current range.
    const QList<QByteArray> statuses = {"256", "0", "256", "128"};
    // The list holds four status words, so a module may have at most four channels here. Channels
    // 0 and 2 have bit 8 set, as 256 is 0x100; channels 1 with 0 and 3 with 128, or 0x80, do not.
    for (int channel = 0; channel < channelsPerModule; ++channel) {
        const QByteArray c = "0.1." + QByteArray::number(channel) + '.';
        m_hal.setItem(c + "Status", statuses.at(channel));
        // The current is the same on all channels, so only the range bit can decide which ones are
        // reported.
        m_hal.setItem(c + "CurrentMeasure", "0.00125");
    }
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "autoTimerControlUpdate"));
    const QStringList lines = dialog->logText().split(QLatin1Char('\n'));
    // Two lines for four channels: those in the low range must not show up. The pattern then fixes
    // the wording, the status as four hex digits and the time of day, whose value is left open.
    QCOMPARE(lines.size(), 2);
    const QRegularExpression line(
        QStringLiteral("^Channel (\\d): High Range Imeas = 0.00125, Status = ([0-9a-f]{4}) "
                       "\\(\\d\\d:\\d\\d:\\d\\d\\)$"));
    QRegularExpressionMatch first = line.match(lines.at(0));
    QRegularExpressionMatch second = line.match(lines.at(1));
    QVERIFY2(first.hasMatch(), qPrintable(lines.at(0)));
    QVERIFY2(second.hasMatch(), qPrintable(lines.at(1)));
    QCOMPARE(first.captured(1), QStringLiteral("1"));
    QCOMPARE(second.captured(1), QStringLiteral("3"));
    QCOMPARE(first.captured(2), QStringLiteral("0000"));
    // This check reads and reports; it must not change a set point.
    QVERIFY(sets().isEmpty());
}

// QTEST_MAIN creates the QApplication before the test object, and the windows the fixture opens
// need it to exist.
QTEST_MAIN(TestOperatorActions)
#include "tst_operatoractions.moc"
