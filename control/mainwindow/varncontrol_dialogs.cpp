// Operator dialogs of the main window: the kept dialogs with their update and
// request connections, the dialogs made for one use, the relays that turn a
// dialog's request into a module operation, and the all-channels emergency off.
//
// Every relay looks the current module up when it runs and sends nothing when
// there is none. A dialog's request carries a serial number that the relays do
// not use: the window sends the dialogs the current module's values only.

#include "varncontrol.h"

#include "basemodule.h"
#include "dialogautomatic.h"
#include "dialogcalibrationcontrol.h"
#include "dialogchannelbounds.h"
#include "dialoginhibit.h"
#include "dialoginterlockout.h"
#include "dialogsetcurrent.h"
#include "dialogsetusernominalvalues.h"
#include "dialogsuppliestemplimits.h"
#include "prompter.h"
#include "ui_varncontrol.h"

#include <QLoggingCategory>
#include <QTimer>

#include <cfloat>
#include <cmath>
#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcDialogs, "varn.mainwindow", QtWarningMsg)

constexpr qulonglong allChannelsMask = ~qulonglong(0);
constexpr int maximumChannels = 64;
constexpr uint interlockWordMask = 0xFFFF;
// Bounds may go 1 % above the nominal value, as the dialog's boxes allow.
constexpr double boundsHeadroom = 1.01;
// Spin boxes round to their decimals; a value that far beyond a limit is still
// the limit the operator saw.
constexpr double limitTolerance = 1e-6;

int channelCount(BaseModule *module)
{
    return qBound(0, module->channelNumber(), maximumChannels);
}

bool withinLimit(double value, double minimum, double maximum)
{
    const double slack = limitTolerance * qMax(1.0, std::fabs(maximum));
    return std::isfinite(value) && value >= minimum - slack && value <= maximum + slack;
}

bool validChannel(BaseModule *module, int channel)
{
    return channel >= 0 && channel < channelCount(module);
}

// Whether a value typed in a box with these decimals is the one the box was given.
bool sameAtDecimals(double shown, double given, int decimals)
{
    const double scale = std::pow(10.0, qBound(0, decimals, 9));
    return std::isfinite(shown) && std::isfinite(given)
        && std::llround(shown * scale) == std::llround(given * scale);
}

// Fills the bounds dialog with a channel's values as they are now, on every
// connection type: the limits from the nominal values before the values, so no
// box clamps a value to the form's own maximum.
void fillChannelBounds(DialogChannelBounds *dialog, BaseModule *module, int channel)
{
    if (!dialog || !module)
        return;
    const int serial = module->serialNumber();
    const QString voltageUnit = module->voltageUnit(channel);
    const QString currentUnit = module->currentUnit(channel);
    dialog->followChannel(channel);
    dialog->updateChannelVoltageNominal(serial, channel,
        module->siVoltageToUserVoltage(module->channelVoltageNominal(channel)), voltageUnit);
    dialog->updateChannelCurrentNominal(
        serial, channel, module->channelCurrentNominal(channel), currentUnit);
    dialog->updateChannelControl(serial, channel, module->channelControl(channel));
    dialog->updateChannelVoltageInterlockMaxSet(serial, channel,
        module->siVoltageToUserVoltage(module->channelVoltageInterlockMaxSet(channel)),
        voltageUnit);
    dialog->updateChannelVoltageInterlockMinSet(serial, channel,
        module->siVoltageToUserVoltage(module->channelVoltageInterlockMinSet(channel)),
        voltageUnit);
    dialog->updateChannelCurrentInterlockMaxSet(serial, channel,
        module->siCurrentToUserCurrent(module->channelCurrentInterlockMaxSet(channel)),
        currentUnit);
    dialog->updateChannelCurrentInterlockMinSet(serial, channel,
        module->siCurrentToUserCurrent(module->channelCurrentInterlockMinSet(channel)),
        currentUnit);
}

} // namespace

void VarnControl::refuseDialogValue(const QString &reason)
{
    qCWarning(lcDialogs).noquote() << "refused:" << reason;
    Prompter::instance()->warning(
        this, tr("Varn Control"), reason + tr("\n\nNothing was sent."), QMessageBox::Ok);
}

// Relays

void VarnControl::clearChannelEvents(int, int channel)
{
    BaseModule *module = currentModule();
    if (module && validChannel(module, channel))
        module->clearChannelEventStatus(channel);
}

void VarnControl::setChannelControl(int, int channel, ChannelControl control)
{
    BaseModule *module = currentModule();
    if (module && validChannel(module, channel))
        module->setChannelControl(channel, control);
}

void VarnControl::setChannelEventMask(int, int channel, ChannelEventMask mask)
{
    BaseModule *module = currentModule();
    if (module && validChannel(module, channel))
        module->setChannelEventMask(channel, mask);
}

void VarnControl::clearModuleEvents(int)
{
    if (BaseModule *module = currentModule())
        module->clearEventStatus();
}

void VarnControl::setModuleControl(int, ModuleControl control)
{
    if (BaseModule *module = currentModule())
        module->setControl(control);
}

void VarnControl::setModuleEventMask(int, ModuleEventMask mask)
{
    if (BaseModule *module = currentModule())
        module->setEventMask(mask);
}

void VarnControl::setRestartTime(int, uint seconds)
{
    if (BaseModule *module = currentModule())
        module->setRestartTime(seconds);
}

void VarnControl::setModuleEventChannelMask(int, uint mask)
{
    if (BaseModule *module = currentModule())
        module->setEventChannelMask(mask);
}

void VarnControl::clearModuleEventChannelStatus(int)
{
    if (BaseModule *module = currentModule())
        module->clearEventChannelStatus();
}

void VarnControl::setModuleEventGroupMask(int, uint mask)
{
    if (BaseModule *module = currentModule())
        module->setEventGroupMask(mask);
}

void VarnControl::clearModuleEventGroupStatus(int)
{
    if (BaseModule *module = currentModule())
        module->clearEventGroupStatus();
}

void VarnControl::setInterlockOutControl(int, uint control)
{
    BaseModule *module = currentModule();
    if (!module)
        return;
    if (control > interlockWordMask) {
        refuseDialogValue(
            tr("The interlock control word 0x%1 has more than 16 bits.").arg(control, 0, 16));
        return;
    }
    module->SetModuleIlkOutControl(control);
}

void VarnControl::setChannelVoltageNominal(int, int channel, float value)
{
    BaseModule *module = currentModule();
    if (!module || !validChannel(module, channel) || !module->status().stop())
        return;
    const float maximum = std::fabs(module->channelVoltageHardwareNominal(channel));
    if (!withinLimit(std::fabs(value), 0.0, maximum)) {
        refuseDialogValue(tr("The nominal voltage %1 V of channel %2 lies outside 0 to %3 V.")
                              .arg(double(value))
                              .arg(channel)
                              .arg(double(maximum)));
        return;
    }
    module->setChannelVoltageNominal(channel, value);
}

void VarnControl::setChannelCurrentNominal(int, int channel, float value)
{
    BaseModule *module = currentModule();
    if (!module || !validChannel(module, channel) || !module->status().stop())
        return;
    const float maximum = std::fabs(module->channelCurrentHardwareNominal(channel));
    if (!withinLimit(std::fabs(value), 0.0, maximum)) {
        refuseDialogValue(tr("The nominal current %1 A of channel %2 lies outside 0 to %3 A.")
                              .arg(double(value))
                              .arg(channel)
                              .arg(double(maximum)));
        return;
    }
    module->setChannelCurrentNominal(channel, value);
}

void VarnControl::setFactoryCurrenMeasurementRange(CurrentMeasurementRange range)
{
    if (BaseModule *module = currentModule())
        module->setFactoryCurrentMeasurementRange(range);
}

void VarnControl::setChannelBoundFlags(int, int channel, ChannelControl control)
{
    BaseModule *module = currentModule();
    if (!module || !validChannel(module, channel))
        return;
    // The dialog's word may be old (it is refreshed only while the dialog is
    // shown); written whole it could switch a channel back on.
    ChannelControl current = module->channelControl(channel);
    const ChannelControl before = current;
    current.setAsymmetricVoltageBounds(control.asymmetricVoltageBounds());
    current.setAsymmetricCurrentBounds(control.asymmetricCurrentBounds());
    if (!(current == before))
        module->setChannelControl(channel, current);
}

void VarnControl::requestChannelBounds(int serialNumber, int channel, bool asymmetricVoltageBounds,
    float voltageInterlockMaxSet, float voltageInterlockMinSet, bool asymmetricCurrentBounds,
    float currentInterlockMaxSet, float currentInterlockMinSet)
{
    BaseModule *module = currentModule();
    if (!module)
        return;
    if (!validChannel(module, channel)) {
        refuseDialogValue(tr("The module has no channel %1.").arg(channel));
        return;
    }
    // The dialog shows every value in the module's display units; the module
    // takes volts and amperes. A value left as shown keeps the module's own, so
    // Set Bounds without an edit changes nothing, not even by rounding.
    const int voltageDecimals = module->voltagePrecision();
    const int currentDecimals = module->currentPrecision();
    auto voltage = [&](float shown, float now) {
        return sameAtDecimals(shown, module->siVoltageToUserVoltage(now), voltageDecimals)
            ? now
            : module->userVoltageToSiVoltage(shown);
    };
    auto current = [&](float shown, float now) {
        return sameAtDecimals(shown, module->siCurrentToUserCurrent(now), currentDecimals)
            ? now
            : module->userCurrentToSiCurrent(shown);
    };
    const double voltageNominal = std::fabs(module->channelVoltageNominal(channel));
    const double currentNominal = std::fabs(module->channelCurrentNominal(channel));
    const float voltageMax =
        voltage(voltageInterlockMaxSet, module->channelVoltageInterlockMaxSet(channel));
    const float voltageMin =
        voltage(voltageInterlockMinSet, module->channelVoltageInterlockMinSet(channel));
    const float currentMax =
        current(currentInterlockMaxSet, module->channelCurrentInterlockMaxSet(channel));
    const float currentMin =
        current(currentInterlockMinSet, module->channelCurrentInterlockMinSet(channel));
    struct Check
    {
        QString name;
        double value;
        double maximum;
        QString unit;
        bool used;
    };
    const QString volt = QStringLiteral("V");
    const QString ampere = QStringLiteral("A");
    const QList<Check> checks = {
        {tr("voltage bound"), voltageMax, voltageNominal * boundsHeadroom, volt, true},
        {tr("voltage minimum"), voltageMin, voltageNominal, volt, asymmetricVoltageBounds},
        {tr("current bound"), currentMax, currentNominal * boundsHeadroom, ampere, true},
        {tr("current minimum"), currentMin, currentNominal, ampere, asymmetricCurrentBounds},
    };
    for (const Check &check : checks) {
        if (check.used && !withinLimit(check.value, 0.0, check.maximum)) {
            refuseDialogValue(tr("The %1 %2 %3 of channel %4 lies outside 0 to %5 %3.")
                                  .arg(check.name)
                                  .arg(check.value, 0, 'g', 6)
                                  .arg(check.unit)
                                  .arg(channel)
                                  .arg(check.maximum, 0, 'g', 6));
            return;
        }
    }
    setChannelBounds(serialNumber, channel, asymmetricVoltageBounds, voltageMax, voltageMin,
        asymmetricCurrentBounds, currentMax, currentMin);
}

// Kept dialogs

void VarnControl::on_actionSuppliesAndTemperature_triggered()
{
    auto *dialog = qobject_cast<DialogSuppliesTempLimits *>(dialogSuppliesTempLimits.data());
    if (!dialog) {
        dialog = new DialogSuppliesTempLimits(this);
        dialogSuppliesTempLimits = dialog;
        connect(this, SIGNAL(updateModuleSupplyP5(int, float)), dialog,
            SLOT(updateModuleSupplyP5(int, float)));
        connect(this, SIGNAL(updateModuleSupplyP12(int, float)), dialog,
            SLOT(updateModuleSupplyP12(int, float)));
        connect(this, SIGNAL(updateModuleSupplyN12(int, float)), dialog,
            SLOT(updateModuleSupplyN12(int, float)));
        connect(this, SIGNAL(updateModuleTemperature(int, int, float)), dialog,
            SLOT(updateModuleTemperature(int, int, float)));
        connect(this, SIGNAL(updateModuleVoltageHardwareLimit(int, float)), dialog,
            SLOT(updateModuleVoltageHardwareLimit(int, float)));
        connect(this, SIGNAL(updateModuleCurrentHardwareLimit(int, float)), dialog,
            SLOT(updateModuleCurrentHardwareLimit(int, float)));
    }
    dialog->show();
    dialog->activateWindow();
    // The next tick refreshes the module panels at once instead of on the sixth.
    moduleRefreshPending = true;
}

void VarnControl::on_actionBounds_triggered()
{
    auto *dialog = qobject_cast<DialogChannelBounds *>(dialogChannelBounds.data());
    if (!dialog) {
        dialog = new DialogChannelBounds(this);
        dialogChannelBounds = dialog;
        const char *updates[][2] = {
            {SIGNAL(updateChannelVoltageNominal(int, int, float, QString)),
                SLOT(updateChannelVoltageNominal(int, int, float, QString))},
            {SIGNAL(updateChannelCurrentNominal(int, int, float, QString)),
                SLOT(updateChannelCurrentNominal(int, int, float, QString))},
            {SIGNAL(updateChannelControl(int, int, ChannelControl)),
                SLOT(updateChannelControl(int, int, ChannelControl))},
            {SIGNAL(updateChannelVoltageInterlockMinSet(int, int, float, QString)),
                SLOT(updateChannelVoltageInterlockMinSet(int, int, float, QString))},
            {SIGNAL(updateChannelVoltageInterlockMaxSet(int, int, float, QString)),
                SLOT(updateChannelVoltageInterlockMaxSet(int, int, float, QString))},
            {SIGNAL(updateChannelCurrentInterlockMinSet(int, int, float, QString)),
                SLOT(updateChannelCurrentInterlockMinSet(int, int, float, QString))},
            {SIGNAL(updateChannelCurrentInterlockMaxSet(int, int, float, QString)),
                SLOT(updateChannelCurrentInterlockMaxSet(int, int, float, QString))},
            {SIGNAL(currentChannelChanged(int, int)), SLOT(currentChannelChanged(int, int))},
        };
        for (const auto &update : updates)
            connect(this, update[0], dialog, update[1]);
        // The bounds pass the window's checks and unit conversion first.
        connect(dialog, SIGNAL(setChannelBounds(int, int, bool, float, float, bool, float, float)),
            this, SLOT(requestChannelBounds(int, int, bool, float, float, bool, float, float)));
        connect(dialog, SIGNAL(setChannelControl(int, int, ChannelControl)), this,
            SLOT(setChannelBoundFlags(int, int, ChannelControl)));
        // Another channel or module shows its own values at once, not after the
        // next module refresh: a Set Bounds meanwhile would write the old ones.
        auto refill = [this, dialog] {
            if (dialog->isVisible())
                fillChannelBounds(dialog, currentModule(), currentRowOrZero());
        };
        connect(this, &VarnControl::currentChannelChanged, dialog, refill);
        connect(this, &VarnControl::currentModuleChanged, dialog, refill);
    }
    if (BaseModule *module = currentModule()) {
        const int channel = currentRowOrZero();
        dialog->setVoltageUnit(module->voltageUnit(channel));
        dialog->setVoltageDecimals(module->voltagePrecision());
        dialog->setCurrentUnit(module->currentUnit(channel));
        dialog->setCurrentDecimals(module->currentPrecision());
        dialog->setAsymmetricBoundsEnabled(module->canSetAsymmetricBounds());
        fillChannelBounds(dialog, module, channel);
    }
    dialog->show();
    dialog->activateWindow();
}

void VarnControl::on_actionInterlockOut_triggered()
{
    auto *dialog = qobject_cast<DialogInterlockOut *>(dialogInterlockOut.data());
    if (!dialog) {
        dialog = new DialogInterlockOut(this);
        dialogInterlockOut = dialog;
        connect(this, SIGNAL(updateInterlockStatus(int, uint)), dialog,
            SLOT(updateInterlockStatus(int, uint)));
        connect(this, SIGNAL(updateInterlockControl(int, uint)), dialog,
            SLOT(updateInterlockControl(int, uint)));
        connect(this, SIGNAL(updateInterlockCount(int, uint)), dialog,
            SLOT(updateInterlockCount(int, uint)));
        connect(this, SIGNAL(updateInterlockLastTrigger(int, uint)), dialog,
            SLOT(updateInterlockLastTrigger(int, uint)));
        connect(this, SIGNAL(updateInterlockChannelActualActive(int, uint)), dialog,
            SLOT(updateInterlockChannelActualActive(int, uint)));
        connect(this, SIGNAL(updateInterlockChannelEverTriggered(int, uint)), dialog,
            SLOT(updateInterlockChannelEverTriggered(int, uint)));
        connect(dialog, SIGNAL(setInterlockControl(int, uint)), this,
            SLOT(setInterlockOutControl(int, uint)));
    }
    dialog->show();
    dialog->activateWindow();
}

void VarnControl::on_actionAutomatic_triggered()
{
    if (!dialogAutomatic) {
        dialogAutomatic = new DialogAutomatic(this);
        connect(dialogAutomatic.data(), SIGNAL(automaticTimerEnabled(bool)), this,
            SLOT(autoTimerEnabled(bool)));
        connect(dialogAutomatic.data(), SIGNAL(automaticTimerIntervalChanged(int)), this,
            SLOT(autoTimerIntervalChanged(int)));
        connect(
            this, SIGNAL(autoTimerControlLog(QString)), dialogAutomatic.data(), SLOT(log(QString)));
    }
    dialogAutomatic->show();
    dialogAutomatic->activateWindow();
}

void VarnControl::on_actionCalibrationControl_triggered()
{
    if (!dialogCalibrationControl) {
        dialogCalibrationControl = new DialogCalibrationControl(this);
        connect(dialogCalibrationControl.data(),
            SIGNAL(setCurrentMeasurementRange(CurrentMeasurementRange)), this,
            SLOT(setFactoryCurrenMeasurementRange(CurrentMeasurementRange)));
    }
    dialogCalibrationControl->show();
    dialogCalibrationControl->activateWindow();
}

// Dialogs for one use. Each runs a nested event loop in which the poll goes on
// and a reconnect may replace the modules: a write goes only to the module the
// dialog was filled from, and only while it is still the current one.

void VarnControl::on_actionSetChannelCurrentTrip_triggered()
{
    currentTripCommand(SelectedChannels);
}

void VarnControl::on_actionSetAllChannelsCurrentTrip_triggered()
{
    currentTripCommand(AllChannels);
}

void VarnControl::on_actionSetAllModulesCurrentTrip_triggered()
{
    currentTripCommand(AllModules);
}

void VarnControl::currentTripCommand(InputMode scope)
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked)
        return;
    const int channel = currentRowOrZero();
    DialogSetCurrent dialog;
    double maximum = 0.0;
    if (scope == SelectedChannels) {
        maximum = std::fabs(asked->siCurrentToUserCurrent(asked->channelCurrentNominal(channel)));
        asked->refreshAllDelayedTripActions();
        dialog.setDelayedTripAvailable(asked->isDelayedTripCapable());
        dialog.setChannel(channel);
        dialog.setMaximum(maximum);
    } else {
        double largest = 0.0;
        double smallest = DBL_MAX;
        for (int row = 0; row < channelCount(asked); ++row) {
            const double nominal = std::fabs(asked->channelCurrentNominal(row));
            largest = qMax(largest, nominal);
            smallest = qMin(smallest, nominal);
        }
        if (smallest > largest)
            smallest = largest;
        asked->refreshAllDelayedTripActions();
        maximum = std::fabs(asked->siCurrentToUserCurrent(float(largest)));
        dialog.setChannel(-1);
        dialog.setDelayedTripAvailable(asked->isDelayedTripCapable());
        dialog.setMaximum(maximum);
        dialog.setLowestMaximum(std::fabs(asked->siCurrentToUserCurrent(float(smallest))));
    }
    const float shownCurrent = asked->channelCurrentSet(channel);
    const OutputSupervisionAction shownAction = asked->channelDelayedTripAction(channel);
    const int shownDelay = asked->channelDelayedTripTime(channel);
    dialog.setValue(asked->siCurrentToUserCurrent(shownCurrent));
    dialog.setUnit(asked->currentUnit(channel));
    dialog.setDecimals(asked->currentPrecision());
    dialog.setTripAction(shownAction);
    dialog.setDelay(shownDelay);
    maximum = dialog.maximum();
    // Compared with what the dialog shows, so that a value left as it was is not
    // written back moved by the display unit's round trip.
    const double shownValue = dialog.value();
    const int shownTripAction = dialog.tripAction();
    const int shownTripDelay = dialog.delay();

    if (Prompter::instance()->exec(&dialog) != QDialog::Accepted)
        return;
    if (!asked || asked != currentModule()) {
        refuseDialogValue(tr("The module changed while the dialog was open."));
        return;
    }
    const double typed = dialog.value();
    if (!withinLimit(typed, 0.0, maximum)) {
        refuseDialogValue(tr("The current %1 %2 lies outside 0 to %3 %2.")
                              .arg(typed, 0, 'g', 6)
                              .arg(asked->currentUnit(channel))
                              .arg(maximum, 0, 'g', 6));
        return;
    }
    // A value left as shown stands for the channel's own current; a channel that
    // already holds what is asked gets no write.
    const bool currentKept = typed == shownValue;
    const bool tripKept =
        dialog.tripAction() == shownTripAction && dialog.delay() == shownTripDelay;
    const float value = currentKept ? shownCurrent : asked->userCurrentToSiCurrent(float(typed));
    const auto action = tripKept ? shownAction : OutputSupervisionAction(dialog.tripAction());
    const int delay = tripKept ? shownDelay : dialog.delay();
    const auto holdsCurrent = [&](BaseModule *module, int row) {
        return currentKept && module->channelCurrentSet(row) == value;
    };
    const auto holdsTrip = [&](BaseModule *module, int row) {
        return tripKept && module->channelDelayedTripAction(row) == action
            && module->channelDelayedTripTime(row) == delay;
    };

    if (scope == SelectedChannels) {
        for (int row : ui->table->selectedRows()) {
            if (!asked || !validChannel(asked, row))
                continue;
            if (!holdsCurrent(asked, row))
                asked->setChannelCurrentSet(row, value);
            if (asked && !holdsTrip(asked, row))
                asked->setChannelDelayedTripAction(row, action, delay);
        }
        return;
    }
    const QList<QPointer<BaseModule>> targets =
        scope == AllModules ? modulesInScope(AllModules) : QList<QPointer<BaseModule>> {asked};
    for (const QPointer<BaseModule> &module : targets) {
        if (!module)
            continue;
        bool allHoldCurrent = true;
        bool allHoldTrip = true;
        for (int row = 0; row < channelCount(module); ++row) {
            allHoldCurrent = allHoldCurrent && holdsCurrent(module, row);
            allHoldTrip = allHoldTrip && holdsTrip(module, row);
        }
        if (!allHoldCurrent)
            module->setAllChannelsCurrentSet(value);
        if (module && !allHoldTrip)
            module->setAllChannelsDelayedTripAction(action, delay);
    }
}

void VarnControl::on_actionSetChannelExternalInhibitAction_triggered()
{
    inhibitCommand(SelectedChannels);
}

void VarnControl::on_actionSetAllChannelsExternalInhibitAction_triggered()
{
    inhibitCommand(AllChannels);
}

void VarnControl::on_actionSetAllModulesExternalInhibitAction_triggered()
{
    inhibitCommand(AllModules);
}

void VarnControl::inhibitCommand(InputMode scope)
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked)
        return;
    const int channel = currentRowOrZero();
    DialogInhibit dialog;
    asked->refreshAllInhibitActions();
    dialog.setChannel(scope == SelectedChannels ? channel : -1);
    dialog.setAction(asked->channelInhibitAction(channel));
    if (Prompter::instance()->exec(&dialog) != QDialog::Accepted)
        return;
    if (!asked || asked != currentModule()) {
        refuseDialogValue(tr("The module changed while the dialog was open."));
        return;
    }
    const auto action = OutputSupervisionAction(dialog.action());
    if (scope == SelectedChannels) {
        for (int row : ui->table->selectedRows()) {
            if (asked && validChannel(asked, row))
                asked->setChannelInhibitAction(row, action);
        }
        return;
    }
    const QList<QPointer<BaseModule>> targets =
        scope == AllModules ? modulesInScope(AllModules) : QList<QPointer<BaseModule>> {asked};
    for (const QPointer<BaseModule> &module : targets) {
        if (module)
            module->setAllChannelsInhibitAction(action);
    }
}

void VarnControl::leaveStop(BaseModule *module)
{
    ModuleControl control = module->control();
    control.setStop(false);
    module->setControl(control);
}

void VarnControl::on_actionSetChannelNominalValues_triggered()
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked)
        return;
    const int channel = currentRowOrZero();
    if (!validChannel(asked, channel))
        return;

    // Nominal values can only change while the module is in STOP.
    ModuleControl control = asked->control();
    control.setStop(true);
    asked->setControl(control);

    DialogSetUserNominalValues dialog;
    // Decimals first, so that neither limit nor value is rounded by the form's two.
    dialog.setVoltageDecimals(asked->voltagePrecision());
    dialog.setVoltageMaximum(
        std::fabs(asked->siVoltageToUserVoltage(asked->channelVoltageHardwareNominal(channel))));
    dialog.setVoltageNominal(asked->siVoltageToUserVoltage(asked->channelVoltageNominal(channel)));
    dialog.setVoltageDecimals(asked->voltagePrecision());
    dialog.setVoltageUnit(asked->voltageUnit(channel));
    dialog.setCurrentDecimals(asked->currentPrecision());
    dialog.setCurrentMaximum(
        std::fabs(asked->siCurrentToUserCurrent(asked->channelCurrentHardwareNominal(channel))));
    dialog.setCurrentNominal(asked->siCurrentToUserCurrent(asked->channelCurrentNominal(channel)));
    dialog.setCurrentDecimals(asked->currentPrecision());
    dialog.setCurrentUnit(asked->currentUnit(channel));
    // Compared with what the dialog shows, so an unchanged field is not written
    // because the form rounded it.
    const double shownVoltage = dialog.voltageNominal();
    const double shownCurrent = dialog.currentNominal();

    const int result = Prompter::instance()->exec(&dialog);
    if (!asked)
        return;
    if (result != QDialog::Accepted) {
        leaveStop(asked);
        return;
    }
    if (asked != currentModule()) {
        leaveStop(asked);
        refuseDialogValue(tr("The module changed while the dialog was open."));
        return;
    }
    const double voltage = dialog.voltageNominal();
    const double current = dialog.currentNominal();
    const bool voltageChanged = !(voltage == shownVoltage);
    const bool currentChanged = !(current == shownCurrent);
    if ((voltageChanged && !withinLimit(voltage, 0.0, dialog.voltageMaximum()))
        || (currentChanged && !withinLimit(current, 0.0, dialog.currentMaximum()))) {
        leaveStop(asked);
        refuseDialogValue(tr("A nominal value lies outside the channel's hardware limits."));
        return;
    }
    if (voltageChanged)
        asked->setChannelVoltageNominal(channel, asked->userVoltageToSiVoltage(float(voltage)));
    if (asked && currentChanged)
        asked->setChannelCurrentNominal(channel, asked->userCurrentToSiCurrent(float(current)));
    // STOP ends 50 ms later on the module that was put into it, also when the
    // operator has selected another one meanwhile.
    QTimer::singleShot(50, this, [this, asked]() {
        if (!asked)
            return;
        if (asked == currentModule()) {
            refreshChannelNominalValues();
            return;
        }
        leaveStop(asked);
        asked->setConnectionState(ModuleConnecting);
    });
}

// Emergency off of every channel of the current module

void VarnControl::allChannelsEmergencyOff(bool set)
{
    BaseModule *module = currentModule();
    if (!module) {
        // An emergency off is never dropped without the operator knowing.
        const QString text = set ? tr("No module is selected: the emergency off was not sent.")
                                 : tr("No module is selected: the emergency off was not cleared.");
        qCWarning(lcDialogs).noquote() << text;
        Prompter::instance()->warning(this, tr("Varn Control"), text, QMessageBox::Ok);
        return;
    }
    if (set)
        module->setSelectedChannelsEmergencyOff(allChannelsMask);
    else
        module->clearSelectedChannelsEmergencyOff(allChannelsMask);
}

void VarnControl::on_actionSetAllChannelsEmergencyOff_triggered()
{
    allChannelsEmergencyOff(true);
}

void VarnControl::on_actionClearAllChannelsEmergencyOff_triggered()
{
    allChannelsEmergencyOff(false);
}
