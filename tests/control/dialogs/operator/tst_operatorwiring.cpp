// The operator dialogs wired into the main window, against the scriptable HAL
// library: what opening a dialog reads from the current module, which update
// signals reach it and only while it is shown, and which items and values each
// request and each one-use dialog writes. Relays with no current module send
// nothing.

#include "basemodule.h"
#include "credentials.h"
#include "dialogautomatic.h"
#include "dialogcalibrationcontrol.h"
#include "dialogchannelbounds.h"
#include "dialoginhibit.h"
#include "dialoginterlockout.h"
#include "dialogprompter.h"
#include "dialogsetcurrent.h"
#include "dialogsetusernominalvalues.h"
#include "dialogsuppliestemplimits.h"
#include "memorycredentialstore.h"
#include "scriptablehal.h"
#include "settings.h"
#include "valuevariants.h"
#include "varncontrol.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

const QList<QByteArray> moduleAddresses = {"0.1", "0.2"};
constexpr int channelsPerModule = 4;

QString channelWord(void (ChannelControl::*setter)(bool))
{
    ChannelControl control;
    (control.*setter)(true);
    return QString::number(control.vqslControlWord());
}

QString stopWord()
{
    ModuleControl control;
    control.setStop(true);
    return QString::number(control.vqslControlWord());
}

QStringList eachChannel(const QList<QByteArray> &modules, const QString &item, const QString &value)
{
    QStringList sets;
    for (const QByteArray &module : modules) {
        for (int channel = 0; channel < channelsPerModule; ++channel)
            sets.append(QStringLiteral("%1.%2.%3=%4")
                            .arg(QString::fromLatin1(module))
                            .arg(channel)
                            .arg(item, value));
    }
    return sets;
}

} // namespace

class TestOperatorWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void keptDialogIsMadeOnceAndShownAgain_data();
    void keptDialogIsMadeOnceAndShownAgain();
    void updatesReachTheKeptDialog_data();
    void updatesReachTheKeptDialog();
    void suppliesFollowThePollOnlyWhileShown();
    void boundsOpeningReadsTheCurrentModule();
    void requestsReachTheModule_data();
    void requestsReachTheModule();
    void boundFlagsKeepTheChannelsControlWord();
    void currentTripWrites_data();
    void currentTripWrites();
    void currentTripFillsFromTheModule();
    void inhibitWrites_data();
    void inhibitWrites();
    void cancelledDialogWritesNothing_data();
    void cancelledDialogWritesNothing();
    void userNominalValuesTakeTheModuleThroughStop_data();
    void userNominalValuesTakeTheModuleThroughStop();
    void stopEndsOnTheModuleItWasSetOn();
    void emergencyOffOfAllChannels_data();
    void emergencyOffOfAllChannels();
    void flexGroupRequests_data();
    void flexGroupRequests();
    void refusedValuesSendNothing_data();
    void refusedValuesSendNothing();
    void nothingIsSentWithoutACurrentModule_data();
    void nothingIsSentWithoutACurrentModule();
    void automaticStep_data();
    void automaticStep();
    void automaticDeviationLimit_data();
    void automaticDeviationLimit();
    void automaticLogFileThatCannotOpenIsReported();
    void automaticCurrentRangeCheck();

private:
    void scriptModules();
    void openWindow(int expectedModules);
    void pollNow();
    void selectRows(const QList<int> &rows);
    void trigger(const QString &action);
    DialogAutomatic *automaticDialog(int scope, double lower, double upper, double increment);
    void step(const QByteArray &voltageSet);
    QStringList sets() const
    {
        return m_hal.log(QStringLiteral("set "))
            .replaceInStrings(QRegularExpression(QStringLiteral("^set ")), QString());
    }

    ScriptableHal m_hal;
    MemoryCredentialStore m_credentials;
    std::unique_ptr<DialogPrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
    QTableWidget *m_table = nullptr;
};

void TestOperatorWiring::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    Credentials::setStore(&m_credentials);
    QVERIFY(m_hal.open());
}

void TestOperatorWiring::init()
{
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 3);
    settings->sync();
    m_hal.reset();
    scriptModules();
    m_prompter = std::make_unique<DialogPrompter>();
    openWindow(moduleAddresses.size());
}

void TestOperatorWiring::cleanup()
{
    m_window.reset();
    m_prompter.reset();
}

void TestOperatorWiring::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

void TestOperatorWiring::scriptModules()
{
    m_hal.setItem("0.ModuleList", "1,2");
    int serial = 1;
    for (const QByteArray &address : moduleAddresses) {
        const QByteArray m = address + '.';
        m_hal.setItem(m + "Alive", "1");
        m_hal.setItem(m + "ChannelNumber", QByteArray::number(channelsPerModule));
        m_hal.setItem(m + "FirmwareName", "M71T3");
        m_hal.setItem(m + "DeviceClass", "20");
        m_hal.setItem(m + "SerialNumber", "48000" + QByteArray::number(serial++));
        m_hal.setItem(m + "Control", "0");
        m_hal.setItem(m + "Status", "0");
        m_hal.setItem(m + "Supplies[2]", "5.02");
        for (int channel = 0; channel < channelsPerModule; ++channel) {
            const QByteArray c = m + QByteArray::number(channel) + '.';
            m_hal.setItem(c + "VoltageNominal", "3000");
            // Channel 2 of each module allows less current than the others.
            m_hal.setItem(c + "CurrentNominal", channel == 2 ? "0.002" : "0.004");
            m_hal.setItem(c + "VoltageSet", "100");
            m_hal.setItem(c + "CurrentSet", "0.001");
            m_hal.setItem(c + "Control", "0");
            m_hal.setItem(c + "DelayedTripAction", "2");
            m_hal.setItem(c + "DelayedTripTime", "0.5");
            m_hal.setItem(c + "ExternalInhibitAction", "3");
        }
    }
}

void TestOperatorWiring::openWindow(int expectedModules)
{
    m_window.reset();
    m_window = std::make_unique<VarnControl>();
    m_table = m_window->findChild<QTableWidget *>(QStringLiteral("table"));
    if (expectedModules == 0) {
        // The list poll runs a few times and keeps finding nothing.
        QTest::qWait(300);
        QCOMPARE(m_window->moduleCount(), 0);
        m_hal.clearLog();
        return;
    }
    QVERIFY(QTest::qWaitFor(
        [this, expectedModules]() { return m_window->moduleCount() == expectedModules; }, 5000));
    pollNow();
    QTRY_COMPARE_WITH_TIMEOUT(m_table->rowCount(), channelsPerModule, 5000);
    // The type tests and units read what the poll has seen.
    m_window->currentModule()->firmwareName();
    m_window->currentModule()->deviceClass();
    m_hal.clearLog();
}

void TestOperatorWiring::pollNow()
{
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "refreshChannelTable"));
}

void TestOperatorWiring::selectRows(const QList<int> &rows)
{
    m_table->clearSelection();
    if (rows.isEmpty())
        return;
    m_table->setCurrentCell(rows.first(), 0, QItemSelectionModel::NoUpdate);
    for (int row : rows)
        m_table->selectionModel()->select(
            m_table->model()->index(row, 0), QItemSelectionModel::Select);
}

// Actions that the form hides or locks are reached through their slots.
void TestOperatorWiring::trigger(const QString &action)
{
    const QByteArray slot = "on_" + action.toLatin1() + "_triggered";
    QVERIFY2(QMetaObject::invokeMethod(m_window.get(), slot.constData()), slot.constData());
}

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

void TestOperatorWiring::currentTripWrites_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("selected channels")
        << "actionSetChannelCurrentTrip" << QList<int> {1, 3}
        << QStringList {"0.1.1.CurrentSet=0.0015", "0.1.1.DelayedTripAction=1",
               "0.1.1.DelayedTripTime=1.2", "0.1.3.CurrentSet=0.0015", "0.1.3.DelayedTripAction=1",
               "0.1.3.DelayedTripTime=1.2"};
    QStringList module = eachChannel({"0.1"}, "CurrentSet", "0.0015")
        + eachChannel({"0.1"}, "DelayedTripAction", "1")
        + eachChannel({"0.1"}, "DelayedTripTime", "1.2");
    QTest::newRow("all channels") << "actionSetAllChannelsCurrentTrip" << QList<int> {0} << module;
    QStringList all;
    for (const QByteArray &address : moduleAddresses)
        all += eachChannel({address}, "CurrentSet", "0.0015")
            + eachChannel({address}, "DelayedTripAction", "1")
            + eachChannel({address}, "DelayedTripTime", "1.2");
    QTest::newRow("all modules") << "actionSetAllModulesCurrentTrip" << QList<int> {0} << all;
}

void TestOperatorWiring::currentTripWrites()
{
    QFETCH(QString, action);
    QFETCH(QList<int>, rows);
    QFETCH(QStringList, expected);
    selectRows(rows);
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
    written.sort();
    expected.sort();
    QCOMPARE(written, expected);
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestOperatorWiring::currentTripFillsFromTheModule()
{
    BaseModule *module = m_window->currentModule();
    selectRows({1});
    QString prompt;
    double maximum = 0;
    double value = 0;
    int action = 0;
    int delay = 0;
    bool tripEnabled = false;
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
    QCOMPARE(tripEnabled, module->isDelayedTripCapable());

    trigger(QStringLiteral("actionSetAllChannelsCurrentTrip"));
    QCOMPARE(prompt,
        QStringLiteral("Input a Set current (0...4 %1) for all channels:\nNote: some channels will "
                       "only allow 2 %1.")
            .arg(module->currentUnit(1)));
    QVERIFY(sets().isEmpty());
}

void TestOperatorWiring::inhibitWrites_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("expected");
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

void TestOperatorWiring::inhibitWrites()
{
    QFETCH(QString, action);
    QFETCH(QString, description);
    QFETCH(QStringList, expected);
    selectRows({2, 3});
    QString shownDescription;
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
    QCOMPARE(sets(), expected);
}

void TestOperatorWiring::cancelledDialogWritesNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("current trip") << "actionSetChannelCurrentTrip";
    QTest::newRow("all channels current trip") << "actionSetAllChannelsCurrentTrip";
    QTest::newRow("all modules current trip") << "actionSetAllModulesCurrentTrip";
    QTest::newRow("inhibit") << "actionSetChannelExternalInhibitAction";
    QTest::newRow("all channels inhibit") << "actionSetAllChannelsExternalInhibitAction";
    QTest::newRow("all modules inhibit") << "actionSetAllModulesExternalInhibitAction";
}

void TestOperatorWiring::cancelledDialogWritesNothing()
{
    QFETCH(QString, action);
    selectRows({0, 1});
    m_prompter->handler = [](QDialog *) { return false; };
    trigger(action);
    QCOMPARE(m_prompter->runs, 1);
    QVERIFY(sets().isEmpty());
}

void TestOperatorWiring::userNominalValuesTakeTheModuleThroughStop_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("ok") << true;
    QTest::newRow("cancel") << false;
}

void TestOperatorWiring::userNominalValuesTakeTheModuleThroughStop()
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
        whileOpen = sets();
        return accept;
    };
    trigger(QStringLiteral("actionSetChannelNominalValues"));
    QCOMPARE(whileOpen, QStringList {"0.1.Control=" + stopWord()});
    QCOMPARE(voltage, 3000.0);
    QCOMPARE(voltageMaximum, 3000.0);
    QCOMPARE(current, double(m_window->currentModule()->siCurrentToUserCurrent(0.002f)));
    if (accept) {
        // Unchanged values are not written; STOP ends 50 ms later.
        QCOMPARE(sets(), whileOpen);
        QTRY_COMPARE_WITH_TIMEOUT(sets().size(), 2, 2000);
    }
    QCOMPARE(sets().last(), QStringLiteral("0.1.Control=0"));
}

void TestOperatorWiring::stopEndsOnTheModuleItWasSetOn()
{
    m_prompter->handler = [](QDialog *) { return true; };
    trigger(QStringLiteral("actionSetChannelNominalValues"));
    // Another module is selected before STOP ends.
    m_window->findChild<QListWidget *>(QStringLiteral("lstModules"))->setCurrentRow(1);
    QTRY_COMPARE_WITH_TIMEOUT(sets().size(), 2, 2000);
    QCOMPARE(sets(), QStringList({"0.1.Control=" + stopWord(), "0.1.Control=0"}));
}

void TestOperatorWiring::emergencyOffOfAllChannels_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("word");
    ChannelControl cleared;
    QTest::newRow("set") << "actionSetAllChannelsEmergencyOff"
                         << channelWord(&ChannelControl::setEmergency);
    QTest::newRow("clear") << "actionClearAllChannelsEmergencyOff"
                           << QString::number(cleared.vqslControlWord());
}

void TestOperatorWiring::emergencyOffOfAllChannels()
{
    QFETCH(QString, action);
    QFETCH(QString, word);
    m_window->findChild<QAction *>(action)->setEnabled(true);
    m_window->findChild<QAction *>(action)->trigger();
    QCOMPARE(sets(), eachChannel({"0.1"}, "Control", word));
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

void TestOperatorWiring::nothingIsSentWithoutACurrentModule_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("told");
    QTest::newRow("current trip") << "actionSetChannelCurrentTrip" << false;
    QTest::newRow("all modules current trip") << "actionSetAllModulesCurrentTrip" << false;
    QTest::newRow("inhibit") << "actionSetAllModulesExternalInhibitAction" << false;
    QTest::newRow("user nominal values") << "actionSetChannelNominalValues" << false;
    QTest::newRow("emergency off") << "actionSetAllChannelsEmergencyOff" << true;
    QTest::newRow("clear emergency off") << "actionClearAllChannelsEmergencyOff" << true;
    QTest::newRow("bounds") << "actionBounds" << false;
    QTest::newRow("supplies") << "actionSuppliesAndTemperature" << false;
}

void TestOperatorWiring::nothingIsSentWithoutACurrentModule()
{
    QFETCH(QString, action);
    QFETCH(bool, told);
    m_hal.reset();
    m_hal.setItem("0.ModuleList", "");
    openWindow(0);
    QVERIFY(!m_window->currentModule());
    m_prompter->handler = [](QDialog *) { return true; };
    trigger(action);
    QCOMPARE(m_prompter->runs, 0);
    QVERIFY(sets().isEmpty());
    QCOMPARE(m_prompter->asked.size(), told ? 1 : 0);

    // Requests of a dialog opened before are dropped the same way.
    trigger(QStringLiteral("actionInterlockOut"));
    m_window->findChild<QPushButton *>(QStringLiteral("btnSetInterlockControl"))->click();
    trigger(QStringLiteral("actionCalibrationControl"));
    m_window->findChild<QPushButton *>(QStringLiteral("buttonLowRange"))->click();
    QVERIFY(sets().isEmpty());
}

DialogAutomatic *TestOperatorWiring::automaticDialog(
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
void TestOperatorWiring::step(const QByteArray &voltageSet)
{
    m_hal.setItem("0.1.1.VoltageSet", voltageSet);
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "autoTimerUpdate"));
}

void TestOperatorWiring::automaticStep_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<bool>("goingUp");
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("upNext");
    // The lower limit does not pull a set point below it up at once.
    QTest::newRow("up from zero") << 1 << true << QByteArray("0")
                                  << eachChannel({"0.1"}, "VoltageSet", "1") << true;
    QTest::newRow("overshoot lands on the upper limit")
        << 0 << true << QByteArray("499.5") << QStringList {"0.1.1.VoltageSet=500"} << false;
    QTest::newRow("down") << 0 << false << QByteArray("400") << QStringList {"0.1.1.VoltageSet=399"}
                          << false;
    QTest::newRow("undershoot lands on the lower limit")
        << 0 << false << QByteArray("300.5") << QStringList {"0.1.1.VoltageSet=300"} << true;
    QTest::newRow("whole system") << 2 << true << QByteArray("400")
                                  << eachChannel(moduleAddresses, "VoltageSet", "401") << true;
    // Modules 0 to 3 of a list of two: both.
    QTest::newRow("special with two modules")
        << 3 << true << QByteArray("400") << eachChannel(moduleAddresses, "VoltageSet", "401")
        << true;
}

void TestOperatorWiring::automaticStep()
{
    QFETCH(int, scope);
    QFETCH(bool, goingUp);
    QFETCH(QByteArray, base);
    QFETCH(QStringList, expected);
    QFETCH(bool, upNext);
    QVERIFY(automaticDialog(scope, 300, 500, 1));
    // The direction belongs to the program run: steer it with a step at a limit.
    step(goingUp ? "300" : "500");
    step(goingUp ? "300" : "500");
    m_hal.clearLog();
    step(base);
    QCOMPARE(sets(), expected);
    m_hal.clearLog();
    // The next step from the same set point shows the direction now in force.
    step("400");
    QVERIFY(!sets().isEmpty());
    QCOMPARE(sets().first().endsWith(upNext ? "=401" : "=399"), true);
}

void TestOperatorWiring::automaticDeviationLimit_data()
{
    QTest::addColumn<QByteArray>("readBack");
    QTest::addColumn<bool>("reported");
    QTest::newRow("499.0005") << QByteArray("499.0005") << false;
    QTest::newRow("499.002") << QByteArray("499.002") << true;
    QTest::newRow("498.99") << QByteArray("498.99") << true;
}

void TestOperatorWiring::automaticDeviationLimit()
{
    QFETCH(QByteArray, readBack);
    QFETCH(bool, reported);
    DialogAutomatic *dialog = automaticDialog(0, 300, 500, 1);
    QVERIFY(dialog);
    // From the upper limit twice: demand 499 going down, whichever the direction was.
    step("500");
    step("500");
    m_hal.setItem("0.1.2.VoltageSet", readBack);
    QCOMPARE(m_window->checkAutoVoltageSet(0, 2), reported ? 1 : 0);
    QCOMPARE(dialog->logText().contains(
                 QStringLiteral("0.1.2.VSet = %1 (demand was 499)").arg(QString(readBack))),
        reported);
    // A module that does not answer is left out.
    m_hal.setItem("0.1.Alive", "0");
    QCOMPARE(m_window->checkAutoVoltageSet(0, 2), 0);
}

void TestOperatorWiring::automaticLogFileThatCannotOpenIsReported()
{
    QTemporaryDir directory;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(directory.path()));
    // A folder where the file should be: the file cannot be opened.
    QVERIFY(QDir().mkdir(QStringLiteral("autologfile.csv")));
    DialogAutomatic *dialog = automaticDialog(1, 300, 500, 1);
    step("400");
    QDir::setCurrent(previous);
    QVERIFY(dialog->logText().contains(QStringLiteral("Cannot open the log file")));
    // The set points still went out.
    QCOMPARE(sets().size(), channelsPerModule);
}

void TestOperatorWiring::automaticCurrentRangeCheck()
{
    DialogAutomatic *dialog = automaticDialog(1, 300, 500, 1);
    dialog->findChild<QComboBox *>(QStringLiteral("checkType"))->setCurrentIndex(1);
    // Bit 8 of the status word: low current range.
    const QList<QByteArray> statuses = {"256", "0", "256", "128"};
    for (int channel = 0; channel < channelsPerModule; ++channel) {
        const QByteArray c = "0.1." + QByteArray::number(channel) + '.';
        m_hal.setItem(c + "Status", statuses.at(channel));
        m_hal.setItem(c + "CurrentMeasure", "0.00125");
    }
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "autoTimerControlUpdate"));
    const QStringList lines = dialog->logText().split(QLatin1Char('\n'));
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
    QVERIFY(sets().isEmpty());
}

QTEST_MAIN(TestOperatorWiring)
#include "tst_operatorwiring.moc"
