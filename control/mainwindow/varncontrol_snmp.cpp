// Module access for an SNMP crate (connection type 0): one controller per
// access, a module for every slot with a description, and the crate itself.

#include "varncontrol.h"

#include "basecrate.h"
#include "connectdialog.h"
#include "snmpcontroller.h"
#include "snmpcrate.h"
#include "snmpmodule.h"
#include "ui_varncontrol.h"

#include <QTimer>

namespace {
constexpr int snmpSlots = 10;
constexpr int snmpInterval = 200;
// A crate simulated on this computer is asked less often.
constexpr int localSnmpInterval = 1000;
constexpr int fanSpeedMaximum = 3200;
} // namespace

void VarnControl::connectSnmp()
{
    // Modules and crates were deleted with the access; an SNMP controller is never reused.
    delete controller;
    controller = nullptr;

    const QString address = ConnectDialog::connectionAddress();
    refreshTimer->setInterval(
        address == QLatin1String("127.0.0.1") ? localSnmpInterval : snmpInterval);

    auto *snmp = new SnmpController;
    controller = snmp;
    if (!snmp->connect(address)) {
        connectionLabel.setText(QStringLiteral("<font color=\"red\">")
            + tr("Not connected to SNMP at %1.").arg(address));
        enableActions(false);
        ui->actionCrates->setEnabled(false);
        ui->menuSystem->setEnabled(false);
        return;
    }

    for (int slot = 0; slot < snmpSlots; ++slot) {
        if (!snmp->moduleDescription(slot).isEmpty())
            addModule(new SnmpModule(snmp, slot));
    }
    crates.append(new SnmpCrate(snmp, address));
    connectionLabel.setText(snmp->statusText());

    fanSpeedBar.setVisible(true);
    fanSpeedBar.setMaximum(fanSpeedMaximum);
    fanSpeedBar.setFixedHeight(12);
    fanSpeedBar.setFixedWidth(150);
    fanSpeedBar.setFormat(QStringLiteral("Fan Speed"));
    fanSpeedBar.setAlignment(Qt::AlignLeft);
    fanSpeedBar.setValue(int(qBound(0.0, double(crates.first()->fanSpeed()), 1.0e9)));

    showActionsForType(BaseController::SnmpConnection);
    finishAccess();
}
