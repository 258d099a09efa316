// The system overview: made on first use, given a column per module on every
// opening, and fed by the poll (every module while it is shown).

#include "varncontrol.h"

#include "basemodule.h"
#include "dialogoverview.h"

// The signals are connected just once, when the dialog is made. Connecting on each opening would
// deliver every update several times.
void VarnControl::on_actionModuleOverview_triggered()
{
    auto *dialog = qobject_cast<DialogOverview *>(dialogOverview.data());
    if (!dialog) {
        dialog = new DialogOverview(this);
        dialogOverview = dialog;
        // These signatures are matched as text at run time, so a mistyped one compiles and merely
        // fails to connect. Spelling out the types also picks the overload: the measured values go
        // to the dialog as QString, not as float.
        const char *updates[][2] = {
            {SIGNAL(updateChannelVoltageMeasure(int, int, QString)),
                SLOT(updateChannelVoltageMeasure(int, int, QString))},
            {SIGNAL(updateChannelCurrentMeasure(int, int, QString)),
                SLOT(updateChannelCurrentMeasure(int, int, QString))},
            {SIGNAL(updateChannelVoltage(int, int, float, QString)),
                SLOT(updateChannelVoltage(int, int, float, QString))},
            {SIGNAL(updateChannelVoltageUnit(int, int, QString)),
                SLOT(updateChannelVoltageUnit(int, int, QString))},
            {SIGNAL(updateChannelCurrentUnit(int, int, QString)),
                SLOT(updateChannelCurrentUnit(int, int, QString))},
            {SIGNAL(updateModuleRunningState(int, QString, QColor)),
                SLOT(updateModuleRunningState(int, QString, QColor))},
        };
        for (const auto &update : updates)
            connect(this, update[0], dialog, update[1]);
    }
    // The columns are rebuilt from the present module list, so that reopening neither doubles a
    // column nor keeps one for a module that is gone.
    dialog->clearModules();
    for (BaseModule *module : qAsConst(modules)) {
        dialog->addModule(module->serialNumber(), module->address(), module->firmwareName(),
            module->firmwareRelease());
    }
    // The poll feeds the overview while it is visible, so the values arrive with a later tick.
    dialog->show();
    dialog->activateWindow();
}
