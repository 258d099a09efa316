// Enabling and hiding of the window's actions after a connection.

#include "varncontrol.h"

#include "basecontroller.h"
#include "ui_varncontrol.h"

// Switches the main window's actions, menus and event widgets between usable and greyed out, and
// hides the actions that do not apply to a connection type. The two concerns are separate:
// enableActions sets only the enabled state, while the other two methods set only the visibility,
// so an action hidden for a type stays hidden when the rest is enabled. Nothing here makes an
// action visible again. adjustActionsForType chooses by type and hands the SNMP, OPC and HAL types
// on to showActionsForType.
void VarnControl::enableActions(bool enabled)
{
    const QList<QAction *> systemActions = {ui->actionStatistic, ui->actionModuleOverview,
        ui->actionSetAllModulesOn, ui->actionSetAllModulesOff, ui->actionSetAllModulesVoltage,
        ui->actionSetAllModulesCurrent, ui->actionSetAllModulesVoltageRamp,
        ui->actionSetAllModulesCurrentRamp, ui->actionClearAllModulesEvents,
        ui->actionSetAllModulesEmergencyOff, ui->actionClearAllModulesEmergencyOff,
        ui->actionSetAllModulesCurrentTrip, ui->actionSetAllModulesExternalInhibitAction};
    for (QAction *action : systemActions)
        action->setEnabled(enabled);

    ui->menuModule->setEnabled(enabled);
    const QList<QAction *> moduleActions = {ui->actionSetModulesVoltageRamp,
        ui->actionSetModulesCurrentRamp, ui->actionClearAllEvents, ui->actionModuleControl,
        ui->actionModuleStatus};
    for (QAction *action : moduleActions)
        action->setEnabled(enabled);

    const QList<QAction *> allChannelActions = {ui->actionSetAllChannelsOn,
        ui->actionSetAllChannelsOff, ui->actionSetAllVoltages, ui->actionSetAllCurrents,
        ui->actionSetAllChannelsCurrentTrip, ui->actionSetAllChannelsExternalInhibitAction,
        ui->actionSetAllChannelsVoltageIncremental, ui->actionSetAllChannelsEmergencyOff,
        ui->actionClearAllChannelsEmergencyOff, ui->actionSetKillEnable, ui->actionSetKillDisable};
    for (QAction *action : allChannelActions)
        action->setEnabled(enabled);

    ui->menuModuleLoadModule->setEnabled(enabled);
    ui->menuChannel->setEnabled(enabled);
    const QList<QAction *> channelActions = {ui->actionSelectChannel, ui->actionSetChannelVoltage,
        ui->actionSetChannelCurrent, ui->actionSetChannelCurrentTrip,
        ui->actionSetChannelExternalInhibitAction, ui->actionSetChannelOn, ui->actionSetChannelOff,
        ui->actionSetChannelEmergencyOff, ui->actionClearChannelEmergencyOff,
        ui->actionClearChannelEvents, ui->actionChannelControl, ui->actionChannelStatus};
    for (QAction *action : channelActions)
        action->setEnabled(enabled);
    ui->menuChannelLoadModule->setEnabled(enabled);

    ui->moduleStatusWidget->setClearEventsEnabled(enabled);
    ui->channelStatusWidget->setClearEventsEnabled(enabled);
    ui->channelEventMaskWidget->setSetMaskEnabled(enabled);

    // The crates action and the system menu are switched on here but not off: a call with false
    // leaves both as they were.
    if (enabled) {
        ui->actionCrates->setEnabled(true);
        ui->menuSystem->setEnabled(true);
    }
}

void VarnControl::showActionsForType(int type)
{
    const QList<QAction *> everyType = {ui->actionProgramNewBaseAddress, ui->actionSystemReset,
        ui->actionInterlockOut, ui->actionLoadProfile, ui->actionSaveProfile,
        ui->actionFactorySettings, ui->actionSpecialMode, ui->actionSetChannelNominalValues};
    for (QAction *action : everyType)
        action->setVisible(false);

    // SNMP loses the module settings in this list but keeps actionSetCrateAddress and
    // actionBounds; the other types that come here lose those two and keep the list. With
    // OpcConnection, for example, the digital filter action stays and the bounds action goes.
    if (type == BaseController::SnmpConnection) {
        const QList<QAction *> snmp = {ui->actionVariableGroups, ui->actionAdcSampleRate,
            ui->actionDigitalFilter, ui->actionSetLiveInsertion, ui->actionSetFineAdjustmentOn,
            ui->actionSetFineAdjustmentOff, ui->actionSetKillEnable, ui->actionSetKillDisable};
        for (QAction *action : snmp)
            action->setVisible(false);
    } else {
        ui->actionSetCrateAddress->setVisible(false);
        ui->actionBounds->setVisible(false);
    }
}

void VarnControl::adjustActionsForType(int type)
{
    switch (type) {
    case BaseController::SnmpConnection:
    case BaseController::OpcConnection:
    case BaseController::HalCanConnection:
    case BaseController::HalServiceConnection:
        showActionsForType(type);
        break;
    // VME does not pass through showActionsForType, so the actions hidden there for every type,
    // and actionBounds, keep their visibility. A type without a case of its own changes nothing.
    case BaseController::VmeConnection:
        ui->actionCrates->setVisible(false);
        ui->actionSetCrateAddress->setVisible(false);
        ui->actionSetLiveInsertion->setVisible(false);
        break;
    default:
        break;
    }
}
