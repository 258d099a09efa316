// Display settings: units and digits of the current module, stored by the
// dialog at the scope chosen and applied here to the modules it covers.

#include "varncontrol.h"

#include "basemodule.h"
#include "dialogsettings.h"
#include "prompter.h"

#include <QPointer>

#include <memory>

namespace {
void applyDisplaySettings(BaseModule *module, const DialogSettings &dialog)
{
    module->setUseControllerUnits(dialog.useControllerSettings());
    module->setVoltageUnit(dialog.voltageUnit());
    module->setVoltagePrecision(dialog.voltagePrecision());
    module->setCurrentUnit(dialog.currentUnit());
    module->setCurrentPrecision(dialog.currentPrecision());
    module->setLowCurrentUnit(dialog.lowCurrentUnit());
    module->setLowCurrentPrecision(dialog.lowCurrentPrecision());
}
} // namespace

void VarnControl::on_actionSettings_triggered()
{
    QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    const QString firmwareName = module->firmwareName();
    const int serialNumber = module->serialNumber();

    auto dialog = std::make_unique<DialogSettings>();
    dialog->setUseControllerSettings(module->useControllerUnits());
    dialog->setVoltageUnit(module->voltageUnit(0));
    dialog->setVoltagePrecision(module->voltagePrecision());
    dialog->setCurrentUnit(module->currentUnit(0));
    dialog->setCurrentPrecision(module->currentPrecision());
    dialog->setLowCurrentUnit(module->lowCurrentUnit(0));
    dialog->setLowCurrentPrecision(module->lowCurrentPrecision());
    dialog->setFirmwareName(firmwareName);
    dialog->setSerialNumber(serialNumber);

    if (Prompter::instance()->exec(dialog.get()) != QDialog::Accepted)
        return;
    // A reconnect during the dialog may have taken the module away.
    if (!module)
        return;
    // The poll sets the module up again, so the table shows the new units.
    module->setConnectionState(ModuleConnecting);
    if (dialog->firmwareNameSelected()) {
        const QList<BaseModule *> all = modules;
        for (BaseModule *each : all) {
            if (each->firmwareName() == firmwareName)
                applyDisplaySettings(each, *dialog);
        }
    } else {
        applyDisplaySettings(module, *dialog);
    }
    displayUnitsChanged();
}
