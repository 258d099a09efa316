// Screenshots of the operator dialogs at their default size, filled from the
// simulated device through the main window, so that a person can look at them.
// Writes one PNG per dialog into $VARN_SCREENSHOT_DIR (default: a folder
// "dialog-screenshots" in the working directory).

#include "basemodule.h"
#include "credentials.h"
#include "dialogautomatic.h"
#include "dialogprompter.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "varn_sim_process.h"
#include "varncontrol.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

// Every row shares one window, one simulated device and one prompter, set up once in
// initTestCase(), so a row that changes the window's state should put it back. Kept dialogs are
// looked up among the window's children after their action slot has run. One-use dialogs exist
// only while the slot runs, so they are photographed from inside the prompter's handler.
class DialogScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keptDialog_data();
    void keptDialog();
    void oneUseDialog_data();
    void oneUseDialog();

private:
    void save(QWidget *dialog, const QString &name);
    void tick();
    void showSampleCrate();

    VarnSimProcess m_sim;
    MemoryCredentialStore m_credentials;
    // Declared before the window so that it is destroyed after it, even if cleanupTestCase() has
    // not reset them.
    std::unique_ptr<DialogPrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
    QDir m_output;
};

void DialogScreenshots::initTestCase()
{
    Credentials::setStore(&m_credentials);
    // The default folder applies only when the variable is unset; one that is set but empty is not
    // replaced by it.
    const QString target = qEnvironmentVariable(
        "VARN_SCREENSHOT_DIR", QDir::current().filePath(QStringLiteral("dialog-screenshots")));
    QVERIFY(QDir().mkpath(target));
    m_output = QDir(target);

    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QStringLiteral("8"),
                 QStringLiteral("--serial-number"), QStringLiteral("480123")}),
        qPrintable(m_sim.errorString()));
    // Gives each channel its own set voltage, from 500 for channel 0 to 1200 for channel 7, so
    // that rows can be told apart in the pictures.
    for (int channel = 0; channel < 8; ++channel) {
        const QByteArray c = QByteArray::number(channel);
        QVERIFY(m_sim.command("set " + c + " VoltageNominal 3000"));
        QVERIFY(m_sim.command("set " + c + " CurrentNominal 0.004"));
        QVERIFY(
            m_sim.command("set " + c + " VoltageSet " + QByteArray::number(500 + 100 * channel)));
        QVERIFY(m_sim.command("set " + c + " CurrentSet 0.0025"));
    }
    // Cleared before the connection is entered, so that stored values from an earlier run do not
    // shape the pictures. All this must be done before the window is created.
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), m_sim.address());
    settings->sync();
    m_prompter = std::make_unique<DialogPrompter>();
    m_window = std::make_unique<VarnControl>();
    m_window->show();
    // The waits go from coarse to fine: the module is found, its eight rows exist, and the last
    // channel's nominal voltage has arrived. Rows alone would not show that values have been read.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->moduleCount(), 1, 5000);
    auto *table = m_window->findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 8, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->currentModule()->channelVoltageNominal(7), 3000.0f, 5000);
    table->setCurrentCell(2, 0);
}

void DialogScreenshots::cleanupTestCase()
{
    // The window goes first, while the prompter, the credential store and the simulator still
    // exist. The store is then unregistered, because it is a member of this object and the
    // registered pointer would outlive it.
    m_window.reset();
    m_prompter.reset();
    Credentials::setStore(nullptr);
    m_sim.stop();
}

// One poll tick and the module refresh it schedules 20 ms later: a timer of
// our own due after it fires after it, however late the event loop comes round.
void DialogScreenshots::tick()
{
    QMetaObject::invokeMethod(m_window.get(), "refreshChannelTable");
    QObject marker;
    bool passed = false;
    // The marker is the timer's context object. If the wait below gives up, the marker dies with
    // this function and the timer can no longer write to the local flag.
    QTimer::singleShot(100, &marker, [&passed] { passed = true; });
    // A timeout only prints a warning; the refresh below still runs and the picture is still
    // taken.
    if (!QTest::qWaitFor([&passed] { return passed; }, 30000))
        qWarning("the window's deferred refresh did not run");
    QMetaObject::invokeMethod(m_window.get(), "refreshModule");
    QCoreApplication::processEvents();
}

// Emits the window's own signals in place of a real crate. Signals are not stored, so the dialog
// must already be open and connected. Crate 1207 gets a full set of readings, while 3100 gets only
// its address.
void DialogScreenshots::showSampleCrate()
{
    VarnControl *window = m_window.get();
    emit window->updateCrateAddress(1207, QStringLiteral("0.1000"));
    emit window->updateCrateAddress(3100, QStringLiteral("0.2000"));
    emit window->updateCratePowerOn(1207, true);
    emit window->updateCrateSupply5V(1207, 5.02f);
    emit window->updateCrateSupply24V(1207, 23.9f);
    emit window->updateCrateBattery24V(1207, 24.4f);
    emit window->updateCrateTemperatureBackPlane(1207, 31.5f);
    emit window->updateCrateTemperaturePowerSupply(1207, 38.0f);
    emit window->updateCrateFanSpeed(1207, 1800.0f);
    emit window->updateCrateStatus(1207, 0x10000, QStringLiteral("Backplane is powered on"));
    emit window->updateCrateEventStatus(1207, 0, QString());
    emit window->updateCrateFirmwareRelease(1207, QStringLiteral("MPOD_2.1.3"));
}

// Saves a picture of the widget as name.png in the output folder. A failed check marks the test as
// failed but returns only from this function, so the caller carries on with its next step.
void DialogScreenshots::save(QWidget *dialog, const QString &name)
{
    dialog->show();
    // Lets pending layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();
    const QString path = m_output.filePath(name + QStringLiteral(".png"));
    // grab() renders the widget itself rather than the screen, so other windows on top do not
    // matter. The file suffix selects the PNG format.
    QVERIFY2(dialog->grab().save(path), qPrintable(path));
    QVERIFY(QFileInfo(path).size() > 0);
}

// The first column is the action's name, from which the slot name is built. The second is the
// dialog's object name, which also becomes the file name. Renaming either in the program means
// changing it here.
void DialogScreenshots::keptDialog_data()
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
    QTest::newRow("crates") << "actionCrates"
                            << "DialogCrate";
    QTest::newRow("statistic") << "actionStatistic"
                               << "DialogStatistic";
    QTest::newRow("variable groups") << "actionVariableGroups"
                                     << "DialogFlexGroups";
    QTest::newRow("overview") << "actionModuleOverview"
                              << "DialogOverview";
}

void DialogScreenshots::keptDialog()
{
    QFETCH(QString, action);
    QFETCH(QString, dialog);
    // For "actionBounds" this gives "on_actionBounds_triggered". The call by name returns false if
    // no such slot exists, which fails the row.
    const QByteArray slot = "on_" + action.toLatin1() + "_triggered";
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), slot.constData()));
    QWidget *shown = m_window->findChild<QWidget *>(dialog);
    QVERIFY(shown);
    // The cast gives null for the other dialogs, so only the automatic one receives sample log
    // lines.
    if (auto *automatic = qobject_cast<DialogAutomatic *>(shown)) {
        automatic->log(QStringLiteral("12:00:30: 0.1.3.VSet = 301 (demand was 302)"));
        automatic->log(QStringLiteral("Channel 1: High Range Imeas = 0.00125, Status = 0084 "
                                      "(12:01:00)"));
    }
    // The interlock words are not read over SCPI; show a sample of each.
    QMetaObject::invokeMethod(
        m_window.get(), "updateInterlockStatus", Q_ARG(int, 480123), Q_ARG(uint, 0xA001u));
    QMetaObject::invokeMethod(
        m_window.get(), "updateInterlockControl", Q_ARG(int, 480123), Q_ARG(uint, 0x8021u));
    QMetaObject::invokeMethod(
        m_window.get(), "updateInterlockCount", Q_ARG(int, 480123), Q_ARG(uint, 3u));
    QMetaObject::invokeMethod(m_window.get(), "updateInterlockChannelActualActive",
        Q_ARG(int, 480123), Q_ARG(uint, 0x0005u));
    // The samples agree with each other: bits 0 and 2 are active now, and bits 0, 1, 2 and 8 have
    // triggered at some time. The number 480123 is the serial number the simulator was started
    // with, and the two must stay the same.
    QMetaObject::invokeMethod(m_window.get(), "updateInterlockChannelEverTriggered",
        Q_ARG(int, 480123), Q_ARG(uint, 0x0107u));
    for (int i = 0; i < 3; ++i)
        tick();
    // The simulated device has no crate; show a sample one.
    if (dialog == QLatin1String("DialogCrate"))
        showSampleCrate();
    // Nor variable groups; show a sample monitoring group.
    if (dialog == QLatin1String("DialogFlexGroups")) {
        m_window->findChild<QSpinBox *>(QStringLiteral("spbGroupNumber"))->setValue(0);
        // Shifts bind tighter than the or, so the last word is 0x8000 + 0x2000 + 0x100 + 0xD0 =
        // 0xA1D0.
        emit m_window->updateModuleFlexGroups(
            480123, 0, 0x0Fu, 0x8000u | 2u << 12 | 0x100u | 13u << 4);
    }
    // Measured values as a running system shows them.
    if (dialog == QLatin1String("DialogOverview")) {
        // Each measured voltage lies 0.2 below the channel's set value, for example 1199.8 against
        // 1200 for channel 7. The ticks above have already run, so these values need ticks of
        // their own.
        for (int channel = 0; channel < 8; ++channel) {
            const QByteArray c = QByteArray::number(channel);
            QVERIFY(m_sim.command(
                "set " + c + " VoltageMeasure " + QByteArray::number(499.8 + 100 * channel)));
            QVERIFY(m_sim.command("set " + c + " CurrentMeasure 0.00125"));
        }
        QVERIFY(m_sim.command("set 0 On 1"));
        tick();
        tick();
    }
    save(shown, dialog);

    // The other pages of the groups dialog, and with its help shown.
    if (auto *tabs = shown->findChild<QTabWidget *>(QStringLiteral("tabWidget"))) {
        // The dialog outlives this row, so the page shown at the start is restored after the loop,
        // and the help button is clicked a second time to undo the first click.
        const int shownTab = tabs->currentIndex();
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            // The page's object name keeps the files apart; two pages with the same name would
            // overwrite each other's picture.
            save(shown, dialog + QLatin1Char('-') + tabs->widget(tab)->objectName());
        }
        tabs->setCurrentIndex(shownTab);
        auto *help = shown->findChild<QPushButton *>(QStringLiteral("btnHelp"));
        help->click();
        save(shown, dialog + QStringLiteral("-help"));
        help->click();
    }
    // The overview with both quantities, as the next reports draw them.
    if (dialog == QLatin1String("DialogOverview")) {
        shown->findChild<QPushButton *>(QStringLiteral("showBoth"))->click();
        tick();
        save(shown, dialog + QStringLiteral("-both"));
        // Returns the kept overview to voltages alone once the picture with both is saved.
        shown->findChild<QPushButton *>(QStringLiteral("showVoltages"))->click();
    }
}

// The second column is only a file name here and is not looked up in the window. The two current
// trip rows therefore need different names, or the later picture would replace the earlier one.
void DialogScreenshots::oneUseDialog_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::newRow("current trip") << "actionSetChannelCurrentTrip"
                                  << "DialogSetCurrent";
    QTest::newRow("all channels current trip") << "actionSetAllChannelsCurrentTrip"
                                               << "DialogSetCurrent-allchannels";
    QTest::newRow("inhibit") << "actionSetChannelExternalInhibitAction"
                             << "DialogInhibit";
    QTest::newRow("user nominal values") << "actionSetChannelNominalValues"
                                         << "DialogSetUserNominalValues";
    QTest::newRow("display settings") << "actionSettings"
                                      << "DialogSettings";
    QTest::newRow("crate address") << "actionSetCrateAddress"
                                   << "DialogCrateAddress";
}

void DialogScreenshots::oneUseDialog()
{
    QFETCH(QString, action);
    QFETCH(QString, name);
    bool saved = false;
    // The prompter calls this in place of running the dialog. Returning false makes the result
    // Rejected, as if the operator had cancelled. The captures refer to locals of this call, so
    // the handler is valid only until the function returns; each row installs its own.
    m_prompter->handler = [&](QDialog *dialog) {
        save(dialog, name);
        saved = true;
        return false;
    };
    const QByteArray slot = "on_" + action.toLatin1() + "_triggered";
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), slot.constData()));
    // The slot runs to its end inside the call above, so the flag is already final here. It stays
    // false if the slot never brought up a dialog, which would otherwise pass unnoticed.
    QVERIFY(saved);
}

// Widgets need a full QApplication, which this macro creates. The moc include after it is needed
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(DialogScreenshots)
#include "dialogscreenshots.moc"
