// Module access over a VME bridge (connection type 2): the VM-USB or V1718
// controller and the scan of the A16 space for modules.

#include "varncontrol.h"

#include "connectdialog.h"
#include "prompter.h"
#include "ui_varncontrol.h"
#include "v1718.h"
#include "vmemodule.h"
#include "vmusb.h"

namespace {
// Modules answer on 0x400 boundaries of the 64 KiB A16 space.
constexpr uint VmeScanStep = 0x400;
constexpr uint VmeSpaceEnd = 0x10000;
} // namespace

void VarnControl::connectVme()
{
    delete controller;
    controller = nullptr;

    connectionLabel.setText(tr("Connecting to VME controller..."));
    VmeController *vme = nullptr;
    if (ConnectDialog::vmeController() == 1)
        vme = new V1718;
    else
        vme = new VmUsb;
    controller = vme;

    if (!vme->connect(QString())) {
        const QString name = vme->name();
        Prompter::instance()->warning(this, tr("Varn Control"),
            tr("Can not init VME controller %1!\nMaybe there is no controller connected via "
               "USB?\n\nYou can try resetting the crate and replugging the USB cord\nand then "
               "select menu File --> Select VME Controller --> Yes.")
                .arg(name),
            QMessageBox::Ok);
        connectionLabel.setText(QStringLiteral("<font color=\"red\">")
            + tr("Not connected to VME controller %1!").arg(name));
        // The warning runs an event loop; a reconnect may have replaced the controller.
        if (controller == vme)
            modules.append(new VmeModule(vme, 0));
        return;
    }

    connectionLabel.setText(vme->statusText());
    for (uint base = 0; base < VmeSpaceEnd; base += VmeScanStep) {
        VmeModule trial(vme, ushort(base));
        const int deviceClass = trial.deviceClass();
        if (deviceClass == 20 || deviceClass == 29)
            addModule(new VmeModule(vme, ushort(base)));
    }
    adjustActionsForType(BaseController::VmeConnection);
    finishAccess();
}
