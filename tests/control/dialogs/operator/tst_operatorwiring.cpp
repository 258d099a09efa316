// The kept operator dialogs wired into the main window, against the scriptable
// HAL library: what opening a dialog reads from the current module, which
// update signals reach it and only while it is shown, which items and values
// its requests write, and the relays that refuse values or have no current
// module and send nothing.

#include "operatorfixture.h"

class TestOperatorWiring : public QObject, protected OperatorFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { initFixture(); }
    void init() { openFixtureWindow(); }
    void cleanup() { closeFixtureWindow(); }
    void cleanupTestCase() { cleanupFixture(); }

    void keptDialogIsMadeOnceAndShownAgain_data();
    void keptDialogIsMadeOnceAndShownAgain();
    void updatesReachTheKeptDialog_data();
    void updatesReachTheKeptDialog();
    void suppliesFollowThePollOnlyWhileShown();
    void boundsOpeningReadsTheCurrentModule();
    void requestsReachTheModule_data();
    void requestsReachTheModule();
    void boundFlagsKeepTheChannelsControlWord();
    void flexGroupRequests_data();
    void flexGroupRequests();
    void refusedValuesSendNothing_data();
    void refusedValuesSendNothing();
    void nothingIsSentWithoutACurrentModule();
    void eventMaskPanelsReachTheModule();
};

void TestOperatorWiring::keptDialogIsMadeOnceAndShownAgain_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("supplies") << "actionSuppliesAndTemperature"
                              << "DialogSuppliesTempLimits";
    QTest::newRow("bounds") << "actionBounds"
                            << "DialogChannelBounds";
    QTest::newRow("interlock out") << "actionInterlockOut"
                                   << "DialogInterlockOut";
    QTest::newRow("automatic") << "actionAutomatic"
                               << "DialogAutomatic";
    QTest::newRow("calibration") << "actionCalibrationControl"
                                 << "DialogCalibrationControl";
}

void TestOperatorWiring::keptDialogIsMadeOnceAndShownAgain()
{
    QFETCH(QString, action);
    QFETCH(QString, dialog);
    const auto count = [this, &dialog]() {
        int found = 0;
        for (QDialog *each : m_window->findChildren<QDialog *>())
            found += QLatin1String(each->metaObject()->className()) == dialog;
        return found;
    };
    QCOMPARE(count(), 0);
    trigger(action);
    QCOMPARE(count(), 1);
    QWidget *shown = m_window->findChild<QWidget *>(dialog);
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(shown->parentWidget(), m_window.get());
    shown->close();
    trigger(action);
    QCOMPARE(count(), 1);
    QVERIFY(shown->isVisible());
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestOperatorWiring::updatesReachTheKeptDialog_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("widget");
    QTest::newRow("interlock status") << "actionInterlockOut"
                                      << "updateInterlockStatus"
                                      << "chkIsIlkEna";
    QTest::newRow("interlock control") << "actionInterlockOut"
                                       << "updateInterlockControl"
                                       << "chkSetIlkEna";
    QTest::newRow("interlock last trigger") << "actionInterlockOut"
                                            << "updateInterlockLastTrigger"
                                            << "chkIsIlkTest";
    QTest::newRow("interlock actual active") << "actionInterlockOut"
                                             << "updateInterlockChannelActualActive"
                                             << "chk_ICAA14";
    QTest::newRow("interlock ever triggered") << "actionInterlockOut"
                                              << "updateInterlockChannelEverTriggered"
                                              << "chk_ICET14";
}

// Words of the interlock output the HAL back-end does not read: the window's
// signal stands in for the poll.
void TestOperatorWiring::updatesReachTheKeptDialog()
{
    QFETCH(QString, action);
    QFETCH(QString, signal);
    QFETCH(QString, widget);
    trigger(action);
    QVERIFY(QMetaObject::invokeMethod(
        m_window.get(), signal.toLatin1().constData(), Q_ARG(int, 480001), Q_ARG(uint, 0xC000u)));
    auto *box = m_window->findChild<QCheckBox *>(widget);
    QVERIFY(box);
    // Bit 14 sets every box of the table but the channel ones, which show 0 to 11.
    QCOMPARE(box->isChecked(), !widget.startsWith(QLatin1String("chk_IC")));
}

void TestOperatorWiring::suppliesFollowThePollOnlyWhileShown()
{
    trigger(QStringLiteral("actionSuppliesAndTemperature"));
    auto *lcd = m_window->findChild<QLCDNumber *>(QStringLiteral("lcdP5"));
    QVERIFY(lcd);
    // Opening asks the next tick for the module refresh.
    pollNow();
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(lcd->value() - 5.02) < 1e-4, 5000);

    m_window->findChild<QDialog *>(QStringLiteral("DialogSuppliesTempLimits"))->close();
    m_hal.setItem("0.1.Supplies[2]", "4.5");
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "refreshModule"));
    QVERIFY(qAbs(lcd->value() - 5.02) < 1e-4);

    trigger(QStringLiteral("actionSuppliesAndTemperature"));
    pollNow();
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(lcd->value() - 4.5) < 1e-4, 5000);
}

void TestOperatorWiring::boundsOpeningReadsTheCurrentModule()
{
    BaseModule *module = m_window->currentModule();
    selectRows({2});
    trigger(QStringLiteral("actionBounds"));
    auto *dialog = m_window->findChild<DialogChannelBounds *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->voltageUnit(), module->voltageUnit(2));
    QCOMPARE(dialog->currentUnit(), module->currentUnit(2));
    QCOMPARE(dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"))->decimals(),
        module->voltagePrecision());
    QCOMPARE(dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbCurrentIlkMin"))->decimals(),
        module->currentPrecision());
    QCOMPARE(dialog->findChild<QCheckBox *>(QStringLiteral("chkAVBND"))->isEnabled(),
        module->canSetAsymmetricBounds());

    // The selection change reaches the open dialog.
    selectRows({3});
    pollNow();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->channel(), 3, 5000);
}

void TestOperatorWiring::requestsReachTheModule_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("bounds asymmetric voltage")
        << "actionBounds"
        << "chkAVBND"
        << QStringList {
               "0.1.0.Control=" + channelWord(&ChannelControl::setAsymmetricVoltageBounds)};
    QTest::newRow("bounds asymmetric current")
        << "actionBounds"
        << "chkACBND"
        << QStringList {
               "0.1.0.Control=" + channelWord(&ChannelControl::setAsymmetricCurrentBounds)};
}

void TestOperatorWiring::requestsReachTheModule()
{
    QFETCH(QString, action);
    QFETCH(QString, request);
    QFETCH(QStringList, expected);
    trigger(action);
    m_hal.clearLog();
    auto *box = m_window->findChild<QAbstractButton *>(request);
    box->setChecked(!box->isChecked());
    QCOMPARE(sets(), expected);
}

// The dialog's control word is what it last saw; only its two flags are written.
void TestOperatorWiring::boundFlagsKeepTheChannelsControlWord()
{
    trigger(QStringLiteral("actionBounds"));
    ChannelControl on;
    on.setOn(true);
    m_hal.setItem("0.1.0.Control", QByteArray::number(on.vqslControlWord()));
    m_hal.clearLog();
    m_window->findChild<QCheckBox *>(QStringLiteral("chkACBND"))->setChecked(true);
    on.setAsymmetricCurrentBounds(true);
    QCOMPARE(sets(), QStringList {"0.1.0.Control=" + QString::number(on.vqslControlWord())});
    // A word that already carries the flags is not written again.
    m_hal.setItem("0.1.0.Control", QByteArray::number(on.vqslControlWord()));
    m_hal.clearLog();
    QVERIFY(QMetaObject::invokeMethod(m_window->findChild<DialogChannelBounds *>(),
        "setChannelControl", Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(ChannelControl, on)));
    QVERIFY(sets().isEmpty());
}

void TestOperatorWiring::flexGroupRequests_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("answered");
    QTest::newRow("0") << 0 << true;
    QTest::newRow("31") << 31 << true;
    QTest::newRow("32") << 32 << false;
    QTest::newRow("-1") << -1 << false;
}

void TestOperatorWiring::flexGroupRequests()
{
    QFETCH(int, group);
    QFETCH(bool, answered);
    QSignalSpy answers(m_window.get(), SIGNAL(updateModuleFlexGroups(int, int, uint, uint)));
    QVERIFY(QMetaObject::invokeMethod(
        m_window.get(), "getFlexGroupData", Q_ARG(int, 99), Q_ARG(int, group)));
    QCOMPARE(answers.size(), answered ? 1 : 0);
    if (answered) {
        // The answer carries the request's serial number, not the module's.
        QCOMPARE(answers.at(0).at(0).toInt(), 99);
        QCOMPARE(answers.at(0).at(1).toInt(), group);
    }
}

void TestOperatorWiring::refusedValuesSendNothing_data()
{
    QTest::addColumn<float>("voltageMax");
    QTest::addColumn<float>("currentMax");
    QTest::addColumn<bool>("refused");
    QTest::newRow("within") << 3030.0f << 4.04f << false;
    QTest::newRow("voltage above 1.01 nominal") << 3031.0f << 1.0f << true;
    QTest::newRow("current above 1.01 nominal") << 100.0f << 4.1f << true;
    QTest::newRow("negative") << -1.0f << 1.0f << true;
    QTest::newRow("not a number") << float(qQNaN()) << 1.0f << true;
    QTest::newRow("infinite current") << 100.0f << float(qInf()) << true;
}

// The bounds arrive in the dialog's units and pass the same checks as typed
// values: finite and within the channel's nominal value.
void TestOperatorWiring::refusedValuesSendNothing()
{
    QFETCH(float, voltageMax);
    QFETCH(float, currentMax);
    QFETCH(bool, refused);
    trigger(QStringLiteral("actionBounds"));
    auto *dialog = m_window->findChild<DialogChannelBounds *>();
    QVERIFY(dialog);
    // The current unit shown is the module's, so the window converts back with it.
    QCOMPARE(dialog->currentUnit(), m_window->currentModule()->currentUnit(0));
    QVERIFY(QMetaObject::invokeMethod(dialog, "setChannelBounds", Q_ARG(int, 0), Q_ARG(int, 0),
        Q_ARG(bool, false), Q_ARG(float, voltageMax), Q_ARG(float, 0.0f), Q_ARG(bool, false),
        Q_ARG(float, currentMax), Q_ARG(float, 0.0f)));
    QCOMPARE(m_prompter->asked.size(), refused ? 1 : 0);
    if (refused)
        QVERIFY(m_prompter->asked.first().contains(QStringLiteral("Nothing was sent.")));
    QVERIFY(sets().isEmpty());
}

// One window with an empty module list serves every action: each sends
// nothing, and only the emergency off tells the operator so.
void TestOperatorWiring::nothingIsSentWithoutACurrentModule()
{
    m_hal.reset();
    m_hal.setItem("0.ModuleList", "");
    openWindow(0);
    QVERIFY(!m_window->currentModule());
    m_prompter->handler = [](QDialog *) { return true; };
    const QList<QPair<QString, bool>> actions = {
        {QStringLiteral("actionSetChannelCurrentTrip"), false},
        {QStringLiteral("actionSetAllModulesCurrentTrip"), false},
        {QStringLiteral("actionSetAllModulesExternalInhibitAction"), false},
        {QStringLiteral("actionSetChannelNominalValues"), false},
        {QStringLiteral("actionSetAllChannelsEmergencyOff"), true},
        {QStringLiteral("actionClearAllChannelsEmergencyOff"), true},
        {QStringLiteral("actionBounds"), false},
        {QStringLiteral("actionSuppliesAndTemperature"), false},
    };
    for (const auto &action : actions) {
        m_prompter->asked.clear();
        trigger(action.first);
        QVERIFY2(sets().isEmpty(), qPrintable(action.first));
        QVERIFY2(m_prompter->asked.size() == (action.second ? 1 : 0), qPrintable(action.first));
    }
    QCOMPARE(m_prompter->runs, 0);

    // Requests of a dialog opened before are dropped the same way.
    trigger(QStringLiteral("actionInterlockOut"));
    m_window->findChild<QPushButton *>(QStringLiteral("btnSetInterlockControl"))->click();
    trigger(QStringLiteral("actionCalibrationControl"));
    m_window->findChild<QPushButton *>(QStringLiteral("buttonLowRange"))->click();
    QVERIFY(sets().isEmpty());
}

void TestOperatorWiring::eventMaskPanelsReachTheModule()
{
    const QRegularExpression channelMask(QStringLiteral("^0\\.1\\.2\\.EventMask=\\d+$"));
    const QRegularExpression moduleMask(QStringLiteral("^0\\.1\\.EventMask=\\d+$"));
    // Each panel writes the mask it was given: the device reports both.
    m_hal.setItem("0.1.2.Status", "0");
    m_hal.setItem("0.1.2.EventMask", "0");
    m_hal.setItem("0.1.EventMask", "0");
    selectRows({2});
    m_window->findChild<QPushButton *>(QStringLiteral("setChannelEventMaskButton"))->click();
    QCOMPARE(sets().size(), 1);
    QVERIFY2(channelMask.match(sets().first()).hasMatch(), qPrintable(sets().first()));
    m_hal.clearLog();
    // The module panel shows the module's mask once the module panels were refreshed.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "refreshModule"));
    m_window->findChild<QPushButton *>(QStringLiteral("setModuleEventMaskButton"))->click();
    QCOMPARE(sets().size(), 1);
    QVERIFY2(moduleMask.match(sets().first()).hasMatch(), qPrintable(sets().first()));

    // Without a current row the channel mask goes nowhere.
    m_hal.clearLog();
    m_table->setCurrentCell(-1, -1);
    m_window->findChild<QPushButton *>(QStringLiteral("setChannelEventMaskButton"))->click();
    QVERIFY(sets().isEmpty());
}

QTEST_MAIN(TestOperatorWiring)
#include "tst_operatorwiring.moc"
