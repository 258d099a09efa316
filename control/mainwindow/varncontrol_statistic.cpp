// The statistic recorder: made on first use, fed with the measured values,
// temperatures and overview cycles of the poll.

#include "varncontrol.h"

#include "basemodule.h"
#include "dialogstatistic.h"

// Runs on each trigger of the action, but builds and connects the recorder dialog only when none
// is held, so a second trigger does not connect the signals twice and record each value double.
void VarnControl::on_actionStatistic_triggered()
{
    auto *dialog = qobject_cast<DialogStatistic *>(dialogStatistic.data());
    if (!dialog) {
        dialog = new DialogStatistic(this);
        dialogStatistic = dialog;
        // qOverload names the (int, int, float) form of the signal, so the connection stays
        // unambiguous beside other signatures.
        connect(this, qOverload<int, int, float>(&VarnControl::updateChannelVoltageMeasure), dialog,
            &DialogStatistic::updateChannelVoltageMeasure);
        connect(this, qOverload<int, int, float>(&VarnControl::updateChannelCurrentMeasure), dialog,
            &DialogStatistic::updateChannelCurrentMeasure);
        connect(this, &VarnControl::updateModuleTemperature, dialog,
            &DialogStatistic::updateModuleTemperature);
        connect(this, &VarnControl::updateAllModulesStarted, dialog,
            &DialogStatistic::updateAllModulesStarted);
        connect(this, &VarnControl::updateAllModulesCompleted, dialog,
            &DialogStatistic::updateAllModulesCompleted);
    }
    // Done on each trigger, since the current module may have changed; without one the dialog
    // keeps its earlier channel number.
    if (BaseModule *module = currentModule())
        dialog->setChannelNumber(module->channelNumber());
    dialog->show();
    dialog->activateWindow();
}
