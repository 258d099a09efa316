// Operator dialogs of the main window: the kept dialogs with their update and
// request connections, the dialogs made for one use, the relays that turn a
// dialog's request into a module operation, and the all-channels emergency off.
//
// Every relay looks the current module up when it runs and sends nothing when
// there is none. A dialog's request carries a serial number that the relays do
// not use: the window sends the dialogs the current module's values only.

#include "varncontrol.h"

#include "basecontroller.h"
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
#include <limits>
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

} // namespace

void VarnControl::refuseDialogValue(const QString &reason)
{
    qCWarning(lcDialogs).noquote() << "refused:" << reason;
    Prompter::instance()->warning(
        this, tr("Varn Control"), reason + tr("\n\nNothing was sent."), QMessageBox::Ok);
}

bool VarnControl::readBoundFlags(BaseModule *module, int channel, ChannelControl *control)
{
    QString why;
    if (module->readChannelControl(channel, control, &why))
        return true;
    refuseDialogValue(tr("The control word of channel %1 %2: the bounds were not written.")
                          .arg(channel)
                          .arg(why));
    return false;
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
    // The bits without a box come from the word the dialog was given: none was read yet.
    if (dialogInterlockOut && !interlockModule) {
        refuseDialogValue(tr("The interlock control word of this module has not been read: "
                             "nothing was written."));
        return;
    }
    // The word was composed on another module's word: its bits without a box
    // and the operator's edit belong to that module.
    if (dialogInterlockOut && interlockModule != module) {
        fillInterlockDialog();
        refuseDialogValue(tr("The current module changed while the interlock control word was "
                             "edited. The dialog shows the words of this module now."));
        return;
    }
    module->SetModuleIlkOutControl(control);
}

void VarnControl::setChannelVoltageNominal(int, int channel, float value)
{
    BaseModule *module = currentModule();
    if (!module || !validChannel(module, channel))
        return;
    const auto status = readKnown(module, [module] { return module->status(); });
    const auto hardware = readKnown(
        module, [module, channel] { return module->channelVoltageHardwareNominal(channel); });
    if (!status.known || !hardware.known) {
        refuseDialogValue(
            tr("The status or the hardware nominal voltage of channel %1 could not be "
               "read: the nominal voltage was not written.")
                .arg(channel));
        return;
    }
    if (!status.value.stop())
        return;
    const float maximum = std::fabs(hardware.value);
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
    if (!module || !validChannel(module, channel))
        return;
    const auto status = readKnown(module, [module] { return module->status(); });
    const auto hardware = readKnown(
        module, [module, channel] { return module->channelCurrentHardwareNominal(channel); });
    if (!status.known || !hardware.known) {
        refuseDialogValue(
            tr("The status or the hardware nominal current of channel %1 could not be "
               "read: the nominal current was not written.")
                .arg(channel));
        return;
    }
    if (!status.value.stop())
        return;
    const float maximum = std::fabs(hardware.value);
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
    ChannelControl current;
    if (!readBoundFlags(module, channel, &current))
        return;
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
    auto *dialog = qobject_cast<DialogChannelBounds *>(dialogChannelBounds.data());
    BaseModule *module = currentModule();
    if (!module || !dialog)
        return;
    // Only what the operator changed is his to write. A box left as it was
    // filled keeps the device's own value, also when the device has moved on
    // since, and a rounded display value never replaces a finer one.
    using Bound = DialogChannelBounds::Bound;
    const auto edited = [dialog](Bound bound, float value) {
        return !(value == float(dialog->shownValue(bound)));
    };
    const bool flagsEdited = asymmetricVoltageBounds != dialog->shownAsymmetricVoltageBounds()
        || asymmetricCurrentBounds != dialog->shownAsymmetricCurrentBounds();
    const bool voltageMaxEdited = edited(DialogChannelBounds::VoltageMax, voltageInterlockMaxSet);
    const bool voltageMinEdited = edited(DialogChannelBounds::VoltageMin, voltageInterlockMinSet);
    const bool currentMaxEdited = edited(DialogChannelBounds::CurrentMax, currentInterlockMaxSet);
    const bool currentMinEdited = edited(DialogChannelBounds::CurrentMin, currentInterlockMinSet);
    if (!flagsEdited && !voltageMaxEdited && !voltageMinEdited && !currentMaxEdited
        && !currentMinEdited)
        return;
    if (!validChannel(module, channel)) {
        refuseDialogValue(tr("The module has no channel %1.").arg(channel));
        return;
    }
    // The numbers mean what the operator saw only in the module, channel and
    // display units the dialog was filled with.
    const BoundsFill &fill = boundsFill;
    if (module != fill.module || channel != fill.channel
        || module->voltageUnit(channel) != fill.voltageUnit
        || module->currentUnit(channel) != fill.currentUnit
        || module->voltagePrecision() != fill.voltageDecimals
        || module->currentPrecision() != fill.currentDecimals) {
        fillBoundsDialog();
        refuseDialogValue(tr("The module, the channel or the display units changed while the "
                             "bounds were edited. The dialog shows the bounds as they are now."));
        return;
    }

    // Flags the operator left alone are the channel's own, so that its word is
    // not written for them.
    bool voltageAsymmetric = asymmetricVoltageBounds;
    bool currentAsymmetric = asymmetricCurrentBounds;
    if (!flagsEdited && module->canSetAsymmetricBounds()) {
        ChannelControl control;
        if (!readBoundFlags(module, channel, &control))
            return;
        voltageAsymmetric = control.asymmetricVoltageBounds();
        currentAsymmetric = control.asymmetricCurrentBounds();
    }
    // The dialog shows every value in the module's display units; the module
    // takes volts and amperes. Not a number stands for a value left alone.
    const float kept = std::numeric_limits<float>::quiet_NaN();
    const float voltageMax =
        voltageMaxEdited ? module->userVoltageToSiVoltage(voltageInterlockMaxSet) : kept;
    const float voltageMin = voltageMinEdited && voltageAsymmetric
        ? module->userVoltageToSiVoltage(voltageInterlockMinSet)
        : kept;
    const float currentMax =
        currentMaxEdited ? module->userCurrentToSiCurrent(currentInterlockMaxSet) : kept;
    const float currentMin = currentMinEdited && currentAsymmetric
        ? module->userCurrentToSiCurrent(currentInterlockMinSet)
        : kept;
    // The limits come from the nominal values the device reports now; without them no
    // bound can be checked.
    const auto voltageRead =
        readKnown(module, [module, channel] { return module->channelVoltageNominal(channel); });
    const auto currentRead =
        readKnown(module, [module, channel] { return module->channelCurrentNominal(channel); });
    if ((!voltageRead.known && (voltageMaxEdited || (voltageMinEdited && voltageAsymmetric)))
        || (!currentRead.known && (currentMaxEdited || (currentMinEdited && currentAsymmetric)))) {
        refuseDialogValue(tr("The nominal values of channel %1 could not be read: the bounds "
                             "were not written.")
                              .arg(channel));
        return;
    }
    const double voltageNominal = std::fabs(voltageRead.value);
    const double currentNominal = std::fabs(currentRead.value);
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
        {tr("voltage bound"), voltageMax, voltageNominal * boundsHeadroom, volt, voltageMaxEdited},
        {tr("voltage minimum"), voltageMin, voltageNominal, volt,
            voltageMinEdited && voltageAsymmetric},
        {tr("current bound"), currentMax, currentNominal * boundsHeadroom, ampere,
            currentMaxEdited},
        {tr("current minimum"), currentMin, currentNominal, ampere,
            currentMinEdited && currentAsymmetric},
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
    setChannelBounds(serialNumber, channel, voltageAsymmetric, voltageMax, voltageMin,
        currentAsymmetric, currentMax, currentMin);
}

// Only SNMP and VME connections keep channel bounds, and SNMP only the upper ones; the other
// connections answer a bound with a 0 that is no value of the device's.
Known<float> VarnControl::readVoltageBound(BaseModule *module, int channel, bool minimum) const
{
    const int type = controller ? controller->type() : -1;
    if (type != BaseController::VmeConnection
        && (type != BaseController::SnmpConnection || minimum))
        return {0.0f, false};
    if (minimum)
        return readKnown(module, [=] { return module->channelVoltageInterlockMinSet(channel); });
    return readKnown(module, [=] { return module->channelVoltageInterlockMaxSet(channel); });
}

Known<float> VarnControl::readCurrentBound(BaseModule *module, int channel, bool minimum) const
{
    const int type = controller ? controller->type() : -1;
    if (type != BaseController::VmeConnection
        && (type != BaseController::SnmpConnection || minimum))
        return {0.0f, false};
    if (minimum)
        return readKnown(module, [=] { return module->channelCurrentInterlockMinSet(channel); });
    return readKnown(module, [=] { return module->channelCurrentInterlockMaxSet(channel); });
}

void VarnControl::fillBoundsDialog()
{
    auto *dialog = qobject_cast<DialogChannelBounds *>(dialogChannelBounds.data());
    if (!dialog)
        return;
    BaseModule *module = currentModule();
    const int channel = currentRowOrZero();
    boundsFill = BoundsFill();
    boundsFill.channel = channel;
    // Edits made for the channel or module shown before are dropped first.
    dialog->followChannel(channel);
    if (!module)
        return;
    boundsFill.module = module;
    boundsFill.voltageUnit = module->voltageUnit(channel);
    boundsFill.currentUnit = module->currentUnit(channel);
    boundsFill.voltageDecimals = module->voltagePrecision();
    boundsFill.currentDecimals = module->currentPrecision();
    const QString &voltageUnit = boundsFill.voltageUnit;
    const QString &currentUnit = boundsFill.currentUnit;
    // Units, decimals and limits before the values, so that no box rounds or
    // clamps a value with the settings of the module or unit shown before.
    dialog->setVoltageUnit(voltageUnit);
    dialog->setVoltageDecimals(boundsFill.voltageDecimals);
    dialog->setCurrentUnit(currentUnit);
    dialog->setCurrentDecimals(boundsFill.currentDecimals);
    dialog->setAsymmetricBoundsEnabled(module->canSetAsymmetricBounds());
    const int serial = module->serialNumber();
    // A value the device did not report reaches the dialog as not a number: "?", never 0.
    const float unknown = std::numeric_limits<float>::quiet_NaN();
    const auto volts = [module, unknown](const Known<float> &read) {
        return read.known ? module->siVoltageToUserVoltage(read.value) : unknown;
    };
    const auto amperes = [module, unknown](const Known<float> &read) {
        return read.known ? module->siCurrentToUserCurrent(read.value) : unknown;
    };
    const auto voltageNominal =
        readKnown(module, [module, channel] { return module->channelVoltageNominal(channel); });
    const auto currentNominal =
        readKnown(module, [module, channel] { return module->channelCurrentNominal(channel); });
    dialog->updateChannelVoltageNominal(serial, channel, volts(voltageNominal), voltageUnit);
    dialog->updateChannelCurrentNominal(
        serial, channel, currentNominal.known ? currentNominal.value : unknown, currentUnit);
    const auto control =
        readKnown(module, [module, channel] { return module->channelControl(channel); });
    if (control.known)
        dialog->updateChannelControl(serial, channel, control.value);
    else
        dialog->setControlUnknown();
    dialog->updateChannelVoltageInterlockMaxSet(
        serial, channel, volts(readVoltageBound(module, channel, false)), voltageUnit);
    dialog->updateChannelVoltageInterlockMinSet(
        serial, channel, volts(readVoltageBound(module, channel, true)), voltageUnit);
    dialog->updateChannelCurrentInterlockMaxSet(
        serial, channel, amperes(readCurrentBound(module, channel, false)), currentUnit);
    dialog->updateChannelCurrentInterlockMinSet(
        serial, channel, amperes(readCurrentBound(module, channel, true)), currentUnit);
}

void VarnControl::fillInterlockDialog()
{
    auto *dialog = qobject_cast<DialogInterlockOut *>(dialogInterlockOut.data());
    BaseModule *module = currentModule();
    if (!dialog || !module)
        return;
    // The next words are drawn whatever the ones shown before held.
    dialog->followModule();
    // Only VME modules have an interlock output; the poll feeds no other.
    if (!isVmeConnection())
        return;
    // Until the new module's control word is read, Set has no word of its to build on.
    interlockModule = nullptr;
    sendInterlockWords(module, false);
}

// Each word goes to the dialog only as the device reported it; the control word's bits
// without a box go back with a Set, so the module whose word was read is remembered.
void VarnControl::sendInterlockWords(BaseModule *module, bool signal)
{
    auto *dialog = qobject_cast<DialogInterlockOut *>(dialogInterlockOut.data());
    if (!dialog)
        return;
    const int serial = module->serialNumber();
    using Update = void (DialogInterlockOut::*)(int, uint);
    using Signal = void (VarnControl::*)(int, uint);
    const struct
    {
        uint (BaseModule::*read)();
        Update update;
        Signal emitted;
    } words[] = {
        {&BaseModule::GetModuleIlkOutStatus, &DialogInterlockOut::updateInterlockStatus,
            &VarnControl::updateInterlockStatus},
        {&BaseModule::GetModuleIlkOutControl, &DialogInterlockOut::updateInterlockControl,
            &VarnControl::updateInterlockControl},
        {&BaseModule::GetModuleIlkOutCount, &DialogInterlockOut::updateInterlockCount,
            &VarnControl::updateInterlockCount},
        {&BaseModule::GetModuleIlkOutLastTrigger, &DialogInterlockOut::updateInterlockLastTrigger,
            &VarnControl::updateInterlockLastTrigger},
        {&BaseModule::GetModuleIlkOutChnActualActive,
            &DialogInterlockOut::updateInterlockChannelActualActive,
            &VarnControl::updateInterlockChannelActualActive},
        {&BaseModule::GetModuleIlkOutChnEverTriggered,
            &DialogInterlockOut::updateInterlockChannelEverTriggered,
            &VarnControl::updateInterlockChannelEverTriggered},
    };
    for (const auto &word : words) {
        const auto value = readKnown(module, [module, &word] { return (module->*word.read)(); });
        if (!value.known)
            continue;
        if (signal)
            emit(this->*word.emitted)(serial, value.value);
        else
            (dialog->*word.update)(serial, value.value);
        if (word.read == &BaseModule::GetModuleIlkOutControl)
            interlockModule = module;
    }
}

void VarnControl::displayUnitsChanged()
{
    if (isDialogOpen(dialogChannelBounds))
        fillBoundsDialog();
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
        // Another channel or module shows its own values, units and decimals at
        // once, not after the next module refresh.
        auto refill = [this, dialog] {
            if (dialog->isVisible())
                fillBoundsDialog();
        };
        connect(this, &VarnControl::currentChannelChanged, dialog, refill);
        connect(this, &VarnControl::currentModuleChanged, dialog, refill);
    }
    fillBoundsDialog();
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
        connect(this, &VarnControl::currentModuleChanged, dialog, [this, dialog] {
            if (dialog->isVisible())
                fillInterlockDialog();
        });
    }
    // The module's words at once, not after the next module refresh.
    fillInterlockDialog();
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
    dialog.setValue(asked->siCurrentToUserCurrent(asked->channelCurrentSet(channel)));
    dialog.setUnit(asked->currentUnit(channel));
    dialog.setDecimals(asked->currentPrecision());
    dialog.setTripAction(asked->channelDelayedTripAction(channel));
    dialog.setDelay(asked->channelDelayedTripTime(channel));
    maximum = dialog.maximum();
    // Compared with what the dialog shows, so that a value left as it was is not
    // written back moved by the display unit's round trip.
    const double shownValue = dialog.value();
    const int shownTripAction = dialog.tripAction();
    const int shownTripDelay = dialog.delay();

    if (Prompter::instance()->exec(&dialog) != QDialog::Accepted)
        return;
    // Only what the operator changed is written: a value left as shown stands
    // for each channel's own, also when the device has moved on meanwhile.
    const double typed = dialog.value();
    const bool currentEdited = !(typed == shownValue);
    const bool tripEdited =
        dialog.tripAction() != shownTripAction || dialog.delay() != shownTripDelay;
    if (!currentEdited && !tripEdited)
        return;
    if (!asked || asked != currentModule()) {
        refuseDialogValue(tr("The module changed while the dialog was open."));
        return;
    }
    if (currentEdited && !withinLimit(typed, 0.0, maximum)) {
        refuseDialogValue(tr("The current %1 %2 lies outside 0 to %3 %2.")
                              .arg(typed, 0, 'g', 6)
                              .arg(asked->currentUnit(channel))
                              .arg(maximum, 0, 'g', 6));
        return;
    }
    const float value = asked->userCurrentToSiCurrent(float(typed));
    const auto action = OutputSupervisionAction(dialog.tripAction());
    const int delay = dialog.delay();

    if (scope == SelectedChannels) {
        for (int row : ui->table->selectedRows()) {
            if (!asked || !validChannel(asked, row))
                continue;
            if (currentEdited)
                asked->setChannelCurrentSet(row, value);
            if (asked && tripEdited)
                asked->setChannelDelayedTripAction(row, action, delay);
        }
        return;
    }
    const QList<QPointer<BaseModule>> targets =
        scope == AllModules ? modulesInScope(AllModules) : QList<QPointer<BaseModule>> {asked};
    for (const QPointer<BaseModule> &module : targets) {
        if (module && currentEdited)
            module->setAllChannelsCurrentSet(value);
        if (module && tripEdited)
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
    // The action as the dialog shows it: one the module reported that has no
    // button shows as "ignore", which the operator did not choose.
    const int shownAction = dialog.action();
    if (Prompter::instance()->exec(&dialog) != QDialog::Accepted)
        return;
    if (dialog.action() == shownAction)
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

// The control word goes back whole: written from a read that failed, its neutral word would
// clear kill enable, fine adjustment and every other flag.
void VarnControl::leaveStop(BaseModule *module)
{
    const auto control = readKnown(module, [module] { return module->control(); });
    if (!control.known) {
        refuseDialogValue(tr("The control word of module %1 could not be read: the module was "
                             "not taken out of STOP. Take it out of STOP once it answers.")
                              .arg(module->address()));
        return;
    }
    ModuleControl word = control.value;
    word.setStop(false);
    module->setControl(word);
}

void VarnControl::on_actionSetChannelNominalValues_triggered()
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked)
        return;
    const int channel = currentRowOrZero();
    if (!validChannel(asked, channel))
        return;

    // Nominal values can only change while the module is in STOP. The word goes back whole,
    // so it must be the device's.
    const auto control = readKnown(asked, [&asked] { return asked->control(); });
    if (!control.known) {
        refuseDialogValue(tr("The control word of module %1 could not be read: the module was "
                             "not put into STOP.")
                              .arg(asked->address()));
        return;
    }
    ModuleControl stopWord = control.value;
    stopWord.setStop(true);
    asked->setControl(stopWord);

    // The dialog opens on the channel's values as the device reports them: a limit or a
    // value of 0 for one it did not report would be offered as the device's.
    const auto voltageMaximum = readKnown(
        asked, [&asked, channel] { return asked->channelVoltageHardwareNominal(channel); });
    const auto voltageNominal =
        readKnown(asked, [&asked, channel] { return asked->channelVoltageNominal(channel); });
    const auto currentMaximum = readKnown(
        asked, [&asked, channel] { return asked->channelCurrentHardwareNominal(channel); });
    const auto currentNominal =
        readKnown(asked, [&asked, channel] { return asked->channelCurrentNominal(channel); });
    if (!voltageMaximum.known || !voltageNominal.known || !currentMaximum.known
        || !currentNominal.known) {
        leaveStop(asked);
        refuseDialogValue(tr("The nominal values of channel %1 could not be read: the user "
                             "nominal values are not offered.")
                              .arg(channel));
        return;
    }
    DialogSetUserNominalValues dialog;
    // Decimals first, so that neither limit nor value is rounded by the form's two.
    dialog.setVoltageDecimals(asked->voltagePrecision());
    dialog.setVoltageMaximum(std::fabs(asked->siVoltageToUserVoltage(voltageMaximum.value)));
    dialog.setVoltageNominal(asked->siVoltageToUserVoltage(voltageNominal.value));
    dialog.setVoltageDecimals(asked->voltagePrecision());
    dialog.setVoltageUnit(asked->voltageUnit(channel));
    dialog.setCurrentDecimals(asked->currentPrecision());
    dialog.setCurrentMaximum(std::fabs(asked->siCurrentToUserCurrent(currentMaximum.value)));
    dialog.setCurrentNominal(asked->siCurrentToUserCurrent(currentNominal.value));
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
