#ifndef VARNCONTROL_H
#define VARNCONTROL_H

#include "basemodule.h"
#include "clicklabel.h"
#include "valuevariants.h"

#include <QChar>
#include <QColor>
#include <QCoreApplication>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class BaseController;
class BaseCrate;
class BaseModule;
class DialogAutomatic;
class DialogCalibrationControl;
class DialogFactory;
class DialogSpecial;
class QFile;
class QTimer;
class Ui_VarnControl;

// The main window: one connection (the controller), the modules and crates it
// found, the channel table of the current module and every menu command.
class VarnControl : public QMainWindow
{
    Q_OBJECT

public:
    explicit VarnControl(QWidget *parent = nullptr);
    ~VarnControl() override;

    // Command-line argument of that index, or an empty text.
    static QString commandLineArgument(int index);
    // True when the first argument is the expert word.
    static bool expertMode(const QStringList &arguments = QCoreApplication::arguments());
    // Refresh interval of an OPC connection: the second argument in expert mode
    // when it is a whole number of at least 50 ms, else 500 ms.
    static int opcRefreshInterval(const QStringList &arguments = QCoreApplication::arguments());

    static void setLinkLabel(QLabel *label, const QString &link, const QString &text);
    static void waitMs(int milliseconds);
    static bool isRelativeUnit(const QString &unit);

    bool isSnmpConnection() const;
    bool isOpcConnection() const;
    bool isVmeConnection() const;

    // The current module, or null when the index lies outside the list (for
    // example after a reconnect emptied it during a wait).
    BaseModule *currentModule() const;
    int moduleCount() const { return modules.size(); }
    // The program's own window connects once it has been shown and painted; a window made
    // without it (a test's) connects in its constructor.
    static void setConnectAfterShow(bool after);
    int crateCount() const { return crates.size(); }
    BaseController *connectionController() const { return controller; }

    // Longest wait on close for the device to confirm that every channel is off
    // (varncontrol_shutdown.cpp); tests shorten it.
    void setRampDownTimeout(int milliseconds) { rampDownTimeoutMs = milliseconds; }
    bool isRampingDown() const { return rampDownTimer != nullptr; }
    // Whether the poll cycle's timer runs (varncontrol_maintenance.cpp).
    bool pollRunning() const;

    void enableActions(bool enabled);
    void showActionsForType(int type);
    void adjustActionsForType(int type);

    void reconnectAfter(int seconds);

signals:
    void currentModuleChanged(int serialNumber);
    void currentChannelChanged(int serialNumber, int channel);

    // Poll cycle updates; the first argument is the module's serial number
    // (of the crate signals the crate's).
    void updateModuleFirmwareName(int serialNumber, QString name);
    void updateChannelControl(int serialNumber, int channel, ChannelControl control);
    void updateChannelStatus(int serialNumber, int channel, ChannelStatus status);
    void updateChannelEventStatus(int serialNumber, int channel, ChannelEventStatus status);
    void updateChannelEventMask(int serialNumber, int channel, ChannelEventMask mask);
    void updateChannelVoltage(int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrent(int serialNumber, int channel, float value, QString unit);
    void updateChannelVoltageMeasure(int serialNumber, int channel, QString text);
    void updateChannelVoltageMeasure(int serialNumber, int channel, float value);
    void updateChannelCurrentMeasure(int serialNumber, int channel, QString text);
    void updateChannelCurrentMeasure(int serialNumber, int channel, float value);
    void updateChannelVoltageUnit(int serialNumber, int channel, QString unit);
    void updateChannelCurrentUnit(int serialNumber, int channel, QString unit);
    void updateModuleTemperature(int serialNumber, int sensor, float value);
    void updateAllModulesStarted();
    void updateModuleStarted(int serialNumber);
    void updateModuleRunningState(int serialNumber, QString text, QColor color);
    void updateModuleCompleted(int serialNumber);
    void updateAllModulesCompleted();
    void updateCrateAddress(int serialNumber, QString address);
    void updateCrateFirmwareRelease(int serialNumber, QString release);
    void updateCrateSupply5V(int serialNumber, float value);
    void updateCrateSupply24V(int serialNumber, float value);
    void updateCrateBattery24V(int serialNumber, float value);
    void updateCrateTemperatureBackPlane(int serialNumber, float value);
    void updateCrateTemperaturePowerSupply(int serialNumber, float value);
    void updateCrateFanSpeed(int serialNumber, float value);
    void updateCrateStatus(int serialNumber, int status, QString text);
    void updateCrateEventStatus(int serialNumber, int status, QString text);
    void updateCratePowerOn(int serialNumber, bool on);

    // Module panel refresh updates.
    void updateModuleSupplyP5(int serialNumber, float value);
    void updateModuleSupplyP12(int serialNumber, float value);
    void updateModuleSupplyN12(int serialNumber, float value);
    void updateModuleVoltageHardwareLimit(int serialNumber, float value);
    void updateModuleCurrentHardwareLimit(int serialNumber, float value);
    void updateModuleStatus(int serialNumber, ModuleStatus status);
    void updateModuleEventStatus(int serialNumber, ModuleEventStatus status);
    void updateModuleControl(int serialNumber, ModuleControl control);
    void updateModuleEventMask(int serialNumber, ModuleEventMask mask);
    void updateModuleRestartTime(int serialNumber, uint seconds);
    void updateModuleEventChannelStatus(int serialNumber, uint status);
    void updateModuleEventChannelMask(int serialNumber, uint mask);
    void updateModuleEventGroupStatus(int serialNumber, uint status);
    void updateModuleEventGroupMask(int serialNumber, uint mask);
    void updateChannelVoltageNominal(int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentNominal(int serialNumber, int channel, float value, QString unit);
    void updateChannelVoltageInterlockMaxSet(
        int serialNumber, int channel, float value, QString unit);
    void updateChannelVoltageInterlockMinSet(
        int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentInterlockMaxSet(
        int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentInterlockMinSet(
        int serialNumber, int channel, float value, QString unit);
    void updateInterlockStatus(int serialNumber, uint value);
    void updateInterlockControl(int serialNumber, uint value);
    void updateInterlockCount(int serialNumber, uint value);
    void updateInterlockLastTrigger(int serialNumber, uint value);
    void updateInterlockChannelActualActive(int serialNumber, uint value);
    void updateInterlockChannelEverTriggered(int serialNumber, uint value);
    void updateModuleSpecialControlStatus(int serialNumber, uint command, uint status);
    void updateChannelVoltageHardwareNominal(
        int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentHardwareNominal(
        int serialNumber, int channel, float value, QString unit);

    // Operator dialogs and the automatic control (varncontrol_dialogs.cpp,
    // varncontrol_automatic.cpp).
    void updateModuleFlexGroups(int serialNumber, int group, uint members, uint type);
    void autoTimerControlLog(QString text);

    // Module maintenance (varncontrol_maintenance.cpp): the outcome of a factory
    // reset, with the serial number the factory dialog sent.
    void factoryResetDone(int serialNumber);
    void factoryResetFailed(int serialNumber);

public slots:
    void initModuleAccess();
    void connectedToVarnHal();
    void connectedToOpcServer();
    void refreshChannelTable();
    void autoTimerUpdate();
    void tableCellDataChanged(int row, int column, const QString &text);
    void moduleEventMaskChanged(ModuleEventMask mask);
    void channelEventMaskChanged(ChannelEventMask mask);

    void on_actionAbout_triggered();
    void on_actionAboutQt_triggered();
    void on_actionIndex_triggered();
    void on_actionQuit_triggered();
    void on_actionSystemReset_triggered();
    void on_actionHideShowStatusPanel_triggered();
    void on_actionPassword_triggered();

    void on_actionController_triggered();
    void on_actionSetLiveInsertion_triggered();
    void on_actionSelectModule_triggered();
    void on_actionPreviousModule_triggered();
    void on_actionNextModule_triggered();
    void on_lstModules_currentRowChanged(int row);

    void on_moduleAdjusting_linkActivated();

    // Module maintenance (varncontrol_maintenance.cpp).
    void on_actionFactorySettings_triggered();
    void storeFactorySettings(int serialNumber);
    void on_actionProgramNewBaseAddress_triggered();
    void on_actionLoadProfile_triggered();
    void on_actionSaveProfile_triggered();
    void on_actionSpecialMode_triggered();
    // The special mode dialog's answers, applied to the module it is bound to.
    void specialModuleControl(int serialNumber, ModuleControl control);
    void specialControl(int serialNumber, uint command);
    void specialHexLine(int serialNumber, QByteArray line);

    // Poll cycle and module panel refresh (varncontrol_poll.cpp).
    // -- poll section begin --
    void refreshCrateData();
    void refreshModule();
    void refreshOverview();
    void on_table_itemSelectionChanged();
    void refreshChannelNominalValues();
    // -- poll section end --

    // Operator commands on channels and modules (varncontrol_commands.cpp).
    // -- commands section begin --
public:
    // Scope of a command: which channels of which modules a value reaches.
    enum InputMode { SelectedChannels = 0, AllChannels = 1, SelectedModules = 2, AllModules = 3 };
    Q_ENUM(InputMode)

    QString targetText(InputMode mode, int row) const;
    float keptValue(InputMode mode, float held, int row, bool *ok);
    // leftOut, when given, receives the modules of an all-modules input that did not
    // answer a read of their nominal values; the input's limits leave them out.
    float inputVoltage(InputMode mode, bool *ok, QList<QPointer<BaseModule>> *leftOut = nullptr);
    float inputCurrent(InputMode mode, bool *ok, QList<QPointer<BaseModule>> *leftOut = nullptr);
    float inputVctCoefficient(InputMode mode, bool *ok);
    float inputResistance(InputMode mode, bool *ok);
    float inputVoltageRampSpeed(InputMode mode, bool *ok);
    bool inputRate(const QString &label, float *value);
    void updateModuleListItem(int row, const QString &text);

public slots:
    QString inputPolarity(InputMode mode, bool *ok);
    int inputMode(InputMode mode, bool *ok);
    // Bounds in volts and amperes; a bound that is not a number is left alone.
    void setChannelBounds(int serialNumber, int channel, bool asymmetricVoltageBounds,
        float voltageInterlockMaxSet, float voltageInterlockMinSet, bool asymmetricCurrentBounds,
        float currentInterlockMaxSet, float currentInterlockMinSet);

    void on_actionSetChannelVoltage_triggered();
    void on_actionSetAllVoltages_triggered();
    void on_actionSetAllModulesVoltage_triggered();
    void on_actionSetChannelCurrent_triggered();
    void on_actionSetAllCurrents_triggered();
    void on_actionSetAllModulesCurrent_triggered();
    void on_actionSetChannelVctCoefficient_triggered();
    void on_actionSetChannelResistance_triggered();
    void on_actionSetChannelPolarity_triggered();
    void on_actionSetAllChannelsPolarity_triggered();
    void on_actionSetChannelMode_triggered();
    void on_actionSetAllChannelsMode_triggered();
    void on_actionSetChannelVoltageRiseRate_triggered();
    void on_actionSetChannelVoltageFallRate_triggered();
    void on_actionSetIncrement_triggered();
    void on_actionSelectChannel_triggered();

    void on_actionSetChannelOn_triggered();
    void on_actionSetChannelOff_triggered();
    void on_actionSetChannelEmergencyOff_triggered();
    void on_actionClearChannelEmergencyOff_triggered();
    void on_actionSetAllChannelsOn_triggered();
    void on_actionSetAllChannelsOff_triggered();
    void on_actionSetAllModulesOn_triggered();
    void on_actionSetAllModulesOff_triggered();
    void on_actionSetAllModulesEmergencyOff_triggered();
    void on_actionClearAllModulesEmergencyOff_triggered();
    void on_actionClearChannelEvents_triggered();
    void on_clearChannelEventsButton_clicked();
    void on_actionSetChannelExternalMeasurementOn_triggered();
    void on_actionSetChannelExternalMeasurementOff_triggered();
    void on_actionSetChannelRippleMeasurementOn_triggered();
    void on_actionSetChannelRippleMeasurementOff_triggered();
    void on_actionAutoSwitchMeasurement_triggered();
    void on_actionIncrementVoltage_triggered();
    void on_actionDecrementVoltage_triggered();
    void on_actionSetIncrementTimes10_triggered();
    void on_actionSetIncrementBy10_triggered();
    void on_actionSetAllChannelsVoltageIncremental_triggered();
    void on_channelVoltageRiseRate_returnPressed();
    void on_channelVoltageFallRate_returnPressed();

    void on_actionClearAllEvents_triggered();
    void on_clearModuleEventsButton_clicked();
    void on_actionClearAllModulesEvents_triggered();
    void on_actionSetKillEnable_triggered();
    void on_actionSetKillDisable_triggered();
    void on_actionSetAllModulesKillEnable_triggered();
    void on_actionSetAllModulesKillDisable_triggered();
    void on_moduleKillEnable_linkActivated();
    void on_actionSetFineAdjustmentOn_triggered();
    void on_actionSetFineAdjustmentOff_triggered();
    void on_actionSetAllModulesFineAdjustmentOn_triggered();
    void on_actionSetAllModulesFineAdjustmentOff_triggered();
    void on_moduleRampSpeedLimit_linkActivated();
    void on_actionSetModulesVoltageRamp_triggered();
    void on_actionSetAllModulesVoltageRamp_triggered();
    void on_actionSetModulesCurrentRamp_triggered();
    void on_actionSetAllModulesCurrentRamp_triggered();
    void on_voltageRampSpeed_returnPressed();
    void on_currentRampSpeed_returnPressed();
    void on_actionSetAllChannelsVoltageRiseRate_triggered();
    void on_actionSetAllChannelsVoltageFallRate_triggered();
    void on_allChannelVoltageRiseRate_returnPressed();
    void on_allChannelVoltageFallRate_returnPressed();
    void on_actionAdcSampleRate_triggered();
    void on_actionDigitalFilter_triggered();
    void on_actionDisableAllResistors_triggered();
    void on_actionEnableResistor1_triggered();
    void on_actionEnableResistor2_triggered();
    void on_actionEnableBothResistors_triggered();
    void on_actionDoMultiplex_triggered();
    void on_actionCalibrationMode_triggered();
    void on_actionModuleControl_triggered();
    void on_actionModuleStatus_triggered();
    void on_actionChannelControl_triggered();
    void on_actionChannelStatus_triggered();
    // -- commands section end --

    // Operator dialogs: openers, relays and the one-use dialogs
    // (varncontrol_dialogs.cpp).
    // -- dialogs section begin --
    void clearChannelEvents(int serialNumber, int channel);
    void setChannelControl(int serialNumber, int channel, ChannelControl control);
    void setChannelEventMask(int serialNumber, int channel, ChannelEventMask mask);
    void clearModuleEvents(int serialNumber);
    void setModuleControl(int serialNumber, ModuleControl control);
    void setModuleEventMask(int serialNumber, ModuleEventMask mask);
    void setRestartTime(int serialNumber, uint seconds);
    void setModuleEventChannelMask(int serialNumber, uint mask);
    void clearModuleEventChannelStatus(int serialNumber);
    void setModuleEventGroupMask(int serialNumber, uint mask);
    void clearModuleEventGroupStatus(int serialNumber);
    void setInterlockOutControl(int serialNumber, uint control);
    void setChannelVoltageNominal(int serialNumber, int channel, float value);
    void setChannelCurrentNominal(int serialNumber, int channel, float value);
    void setFactoryCurrenMeasurementRange(CurrentMeasurementRange range);
    // The bounds dialog's two asymmetric-bound flags, applied to the channel's
    // control word as it is now.
    void setChannelBoundFlags(int serialNumber, int channel, ChannelControl control);
    // The bounds dialog's values in its display units: checked and converted here.
    void requestChannelBounds(int serialNumber, int channel, bool asymmetricVoltageBounds,
        float voltageInterlockMaxSet, float voltageInterlockMinSet, bool asymmetricCurrentBounds,
        float currentInterlockMaxSet, float currentInterlockMinSet);

    void on_actionSuppliesAndTemperature_triggered();
    void on_actionBounds_triggered();
    void on_actionInterlockOut_triggered();
    void on_actionAutomatic_triggered();
    void on_actionCalibrationControl_triggered();
    void on_actionSetChannelCurrentTrip_triggered();
    void on_actionSetAllChannelsCurrentTrip_triggered();
    void on_actionSetAllModulesCurrentTrip_triggered();
    void on_actionSetChannelExternalInhibitAction_triggered();
    void on_actionSetAllChannelsExternalInhibitAction_triggered();
    void on_actionSetAllModulesExternalInhibitAction_triggered();
    void on_actionSetChannelNominalValues_triggered();
    void on_actionSetAllChannelsEmergencyOff_triggered();
    void on_actionClearAllChannelsEmergencyOff_triggered();

    // Automatic voltage control (varncontrol_automatic.cpp).
    void autoTimerEnabled(bool enabled);
    void autoTimerIntervalChanged(int milliseconds);
    void autoTimerControlUpdate();

public:
    int checkAutoVoltageSet(int moduleIndex, int channel);
    int writeAutoLog(int moduleIndex);
    // -- dialogs section end --

    // Crate dialog and crate commands (varncontrol_crates.cpp).
    // -- crates section begin --
    BaseCrate *crateBySerialNumber(int serialNumber) const;

public slots:
    void on_actionCrates_triggered();
    void on_actionSetCrateAddress_triggered();
    void setCratePowerOn(int serialNumber, bool on);
    void setCrateFanSpeed(int serialNumber, int rpm);
    void clearCrateEvents(int serialNumber);
    // -- crates section end --

    // Pop-up menus of the channel table and the module list (varncontrol_menus.cpp).
    void on_table_customContextMenuRequested(const QPoint &position);
    void on_lstModules_customContextMenuRequested(const QPoint &position);

    // Statistic recorder (varncontrol_statistic.cpp).
    void on_actionStatistic_triggered();

    // Variable groups: the dialog and its relays (varncontrol_flexgroups.cpp).
    void on_actionVariableGroups_triggered();
    void getFlexGroupData(int serialNumber, int group);
    void setFlexGroup(int serialNumber, int group, uint members, uint type);

    // System overview (varncontrol_overview.cpp).
    void on_actionModuleOverview_triggered();

    // Display settings (varncontrol_display.cpp).
    void on_actionSettings_triggered();

protected:
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Gives the channel table a height of whole rows, the rest to the status panel below it,
    // until the operator moves the line between them.
    void fitTableToWholeRows();
    void scheduleTableFit();
    bool tableSplitChosen = false;
    bool tableFitPending = false;
    // Poll cycle state and helpers (varncontrol_poll.cpp).
    // -- poll private begin --
    void showConnectedModule(BaseModule *module, const QString &firmwareName, int serialNumber);
    void refreshChannelRow(BaseModule *module, int row, int serialNumber,
        const QString &firmwareName, const QString &voltageUnit, const QString &currentUnit);
    void refreshChannelOptions(BaseModule *module);
    void showUnknownChannelRow(int row);
    void clearRegulationCells(int row);
    void showChannelNominals(BaseModule *module, int row);
    void showEmptyForm();
    void refreshModuleSummary(BaseModule *module);
    // The module panel of a module that stopped answering: every value unknown.
    void showModuleUnknown();
    void showModuleControlUnknown();
    static bool isDialogOpen(const QWidget *dialog);
    static QString formatLimit(float percent);
    // Rows of the table that also exist on the module.
    int channelRows(BaseModule *module) const;
    // Writes a white cell unless it already shows the same text and markers.
    void writeCell(int row, int column, const QString &text, bool delayedTrip = false);
    void writeChannelStatus(int row, bool loadModule, ChannelControl control, ChannelStatus status);

    // Poll counters belong to the window, so another window starts afresh.
    int pollTickCount = 0;
    int crateRefreshCount = 1000;
    int lastCurrentRow = -1;
    // What the table was last given per row, so that a tick rebuilds only the
    // cells that change; the low-current flag is -1 while unknown.
    struct ShownStatus
    {
        bool valid = false;
        bool measurementMode = false;
        uint control = 0;
        uint status = 0;
    };
    QVector<ShownStatus> shownStatus;
    // Rows whose nominal values the device has reported and the table shows.
    QVector<bool> nominalShown;
    QVector<qint8> shownLowCurrentRange;

    // Dialogs the poll feeds while they are shown; each stays null until the
    // dialog is created on first use.
    QPointer<QWidget> dialogCrate;
    QPointer<DialogSpecial> dialogSpecial;
    QPointer<QWidget> dialogOverview;
    QPointer<QWidget> dialogStatistic;
    QPointer<QWidget> dialogSuppliesTempLimits;
    QPointer<QWidget> dialogChannelBounds;
    QPointer<QWidget> dialogInterlockOut;
    // The module and row whose event masks the panels show as the device reported them;
    // null or -1 while they show none, so that "Set Mask" never writes another's mask.
    QPointer<BaseModule> channelMaskModule;
    int channelMaskRow = -1;
    QPointer<BaseModule> moduleMaskModule;
    // -- poll private end --

    // Operator dialog helpers and automatic control state
    // (varncontrol_dialogs.cpp, varncontrol_automatic.cpp).
    // -- dialogs private begin --
    void currentTripCommand(InputMode scope);
    void inhibitCommand(InputMode scope);
    void allChannelsEmergencyOff(bool set);
    void refuseDialogValue(const QString &reason);
    // The channel's control word for a change of its bound flags; false, with the operator
    // told, when the device did not report it.
    bool readBoundFlags(BaseModule *module, int channel, ChannelControl *control);
    void leaveStop(BaseModule *module);
    QList<BaseModule *> autoModules(int scope) const;
    // Fills the bounds dialog from the current module and row, and the interlock
    // dialog from the current module, dropping what was edited for another one.
    void fillBoundsDialog();
    void fillInterlockDialog();
    // The interlock words of the module that the device reported, to the dialog: as the
    // window's update signals, or straight to the dialog.
    void sendInterlockWords(BaseModule *module, bool signal);
    // The channel's upper (or lower) bounds as the dialog shows them: unknown where the
    // device did not report them or this connection keeps no such bounds.
    Known<float> readVoltageBound(BaseModule *module, int channel, bool minimum) const;
    Known<float> readCurrentBound(BaseModule *module, int channel, bool minimum) const;
    // New display units for the modules: an open dialog shows its values in them.
    void displayUnitsChanged();

    // What the bounds dialog was filled from: its values mean what the operator
    // saw only while the module, the channel and the display units are these.
    struct BoundsFill
    {
        QPointer<BaseModule> module;
        int channel = -1;
        QString voltageUnit;
        QString currentUnit;
        int voltageDecimals = 0;
        int currentDecimals = 0;
    };
    BoundsFill boundsFill;
    // The module whose words the interlock dialog was last given.
    QPointer<BaseModule> interlockModule;

    QPointer<DialogAutomatic> dialogAutomatic;
    QPointer<DialogCalibrationControl> dialogCalibrationControl;
    float autoDemand = 0.0f;
    QFile *autoLogFile = nullptr;
    // The sweep direction belongs to the program run, not to one window.
    static bool autoDirectionUp;
    // -- dialogs private end --

    // The variable groups dialog and the module whose layout it was given last.
    void feedFlexGroupsDialog(BaseModule *module);
    QPointer<QWidget> dialogFlexGroups;
    QPointer<BaseModule> flexGroupsModule;

    // -- crates private begin --
    void createCrateDialog();
    void enableCrateFanSpeed();
    // -- crates private end --

    // Operator command helpers (varncontrol_commands.cpp).
    // -- commands private begin --
    int currentRowOrZero() const;
    QList<QPointer<BaseModule>> modulesInScope(InputMode scope) const;
    // False when a nominal value in scope could not be read: the limits are then unknown.
    // With leftOut, another module that did not answer is left out of the limits instead.
    bool nominalLimits(InputMode mode, bool voltage, float *minimum, float *maximum,
        QList<QPointer<BaseModule>> *leftOut = nullptr);
    void reportUnreadInput(const QString &what, InputMode mode, int row);
    void reportUnread(const QString &what, const QString &unread);
    void reportLeftOut(const QString &what, const QList<QPointer<BaseModule>> &leftOut);
    bool answerStillApplies(bool ok, const QPointer<BaseModule> &asked, const QString &what);
    void stepVoltage(float sign);
    float askCurrentRampSpeed(bool *ok);
    void reportRampSpeedOutOfRange(const QString &text, double minimum, double maximum);
    void reportUnreadableNumber(const QString &text);
    void showVoltageIncrement(BaseModule *module);
    void voltageCommand(InputMode scope, InputMode dialogMode);
    void currentCommand(InputMode scope, InputMode dialogMode);
    void switchSelectedChannels(int command);
    void switchAllChannels(InputMode scope, int command);
    void moduleVoltageRampCommand(InputMode scope);
    void moduleCurrentRampCommand(InputMode scope);
    void channelRateCommand(bool rise);
    bool readRate(BaseModule *module, int row, bool rise, float *rate);
    void showChannelMask(BaseModule *module, int row, const Known<ChannelEventMask> &mask);
    static QString rateName(bool rise);
    void allChannelsRateCommand(bool rise);
    void moduleChoiceCommand(bool sampleRate);

    // The staircase alternates between descending and ascending on every use,
    // whichever module it runs on.
    static bool staircaseAscending;
    // -- commands private end --

    // Ramp-down on close and refused commands (varncontrol_shutdown.cpp).
    void startRampDown();
    void checkRampDown();
    bool allChannelsConfirmedOff();
    void showCommandRefused(const QString &text);
    void fitStatusMessage(const QString &message);
    // The refusals shown together, each with how often it was given in a row, and whether
    // the event loop has not yet turned since the last one (one command's refusals).
    QList<QPair<QString, int>> shownRefusals;
    // What the bar shows of them: showing another module keeps it, so a refusal given as the
    // module changed is still seen.
    QString shownRefusalText;
    bool refusalTurnOpen = false;
    int rampDownTimeoutMs = 10000;
    QTimer *rampDownTimer = nullptr;
    qint64 rampDownStarted = 0;
    bool closeConfirmed = false;

    void connectHal(int type);
    void connectVme(); // varncontrol_vme.cpp
    QList<QAction *> maintenanceActions() const; // varncontrol_maintenance.cpp
    void restartPollAfterTransfer(); // varncontrol_maintenance.cpp
    // True while a maintenance operation runs; no other may start meanwhile.
    bool maintenanceBusy = false;
    // The special mode's flash preparation stopped the poll and has not yet given it back.
    bool pollStoppedForFlash = false;
    QPointer<DialogFactory> dialogFactory;
    // SNMP crate access (varncontrol_snmp.cpp).
    void connectSnmp();
    void connectOpc();
    void finishAccess();
    // The first connection attempt, once a shown window has been painted.
    void startModuleAccess();
    void enableExpertActions();
    int accessWaitedMs = 0;
    static bool connectAfterShow;
    // The status-bar text: the controller's, unless it claims a connection no module confirms.
    void showConnectionStatus();
    // The address of the connection being made, as the settings name it.
    QString accessAddress;
    // Opens the connection dialog once the event loop runs; notice says why, in the dialog.
    void openConnectionDialogLater(const QString &notice = QString());
    // Why the connection dialog opened by itself, shown in it once.
    QString connectionDialogNotice;
    // Reads the status again while a HAL connection waits for its first modules, so that a
    // device that refused is told at once, not when the wait for modules ends.
    QTimer *accessWatch = nullptr;
    // The status text of a CAN interface that did not open, with the library's reason.
    QString canFailureText(const QString &interfaceName);
    void addModule(BaseModule *module);
    void addHalModule(const QString &address);
    void addHalCrate(const QString &address);
    void clearModules();
    void clearCrates();
    void clearChannelTable();
    void updateCalibrationModeCheck();
    void selectAdjacentModule(int direction);

    Ui_VarnControl *ui;
    QTimer *refreshTimer = nullptr;
    QTimer *autoTimer = nullptr;
    BaseController *controller = nullptr;
    // Controllers whose configurationChanged() already reaches connectedToVarnHal().
    QPointer<BaseController> wiredController;
    // The OPC controller whose connection the 20 ms checks wait for.
    QPointer<BaseController> opcWaitingFor;
    QList<BaseModule *> modules;
    // The modules that did not answer when the crate refresh last asked them. A module set
    // up again (new units, nominal values) while it answers is not one of them.
    QSet<const BaseModule *> silentModules;
    QList<BaseCrate *> crates;
    int currentModuleIndex = 0;
    bool moduleRefreshPending = false;
    QString profilePath;
    QString organizationName;
    QString applicationName;
    QLabel liveInsertionLabel;
    QLabel reconnectLabel;
    ClickLabel connectionLabel;
    QProgressBar fanSpeedBar;
    // What the start-up had to repair in the settings file, for the whole run.
    QLabel settingsNoticeLabel;
    QChar plusMinusSign;
};

#endif // VARNCONTROL_H
