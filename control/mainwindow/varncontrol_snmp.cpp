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

// A host name or an IPv4 address alone: letters, digits, "-" and "_" in labels joined by full
// stops. The crate library takes no port in the address and no IPv6 address.
bool isCrateHost(const QString &address)
{
    if (address.isEmpty() || address.size() > 253)
        return false;
    const QStringList labels = address.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        if (label.isEmpty() || label.size() > 63)
            return false;
        for (const QChar c : label) {
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-')
                && c != QLatin1Char('_'))
                return false;
        }
    }
    return true;
}
} // namespace

void VarnControl::connectSnmp()
{
    // Modules and crates were deleted with the access; an SNMP controller is never reused.
    delete controller;
    controller = nullptr;

    const QString address = ConnectDialog::connectionAddress();
    refreshTimer->setInterval(
        address == QLatin1String("127.0.0.1") ? localSnmpInterval : snmpInterval);

    const QString red = QStringLiteral("<font color=\"red\">");
    const auto fail = [this](const QString &text) {
        connectionLabel.setText(text);
        enableActions(false);
        ui->actionCrates->setEnabled(false);
        ui->menuSystem->setEnabled(false);
    };
    // The crate library takes a host alone; its port is a setting of the library's own.
    if (!isCrateHost(address)) {
        fail(red
            + tr("Not connected to SNMP at %1: the crate address must be a host name or an "
                 "IPv4 address alone, such as 192.168.1.10; the SNMP port is set as Port in "
                 "wiener-snmp.ini.")
                  .arg(address.toHtmlEscaped()));
        return;
    }

    auto *snmp = new SnmpController;
    controller = snmp;
    if (!snmp->connect(address)) {
        // With a session open, the crate did not answer the first request.
        fail(red
            + (snmp->hasSession()
                    ? tr("Not connected to SNMP at %1: the crate does not answer (check the "
                         "address, Port in wiener-snmp.ini and the SNMP communities).")
                          .arg(address.toHtmlEscaped())
                    : tr("Not connected to SNMP at %1.").arg(address.toHtmlEscaped())));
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
    fanSpeedBar.setFormat(QStringLiteral("Fan Speed"));
    fanSpeedBar.setAlignment(Qt::AlignLeft);
    // At least as high as its "Fan Speed" text, which would stand over the bar's edges.
    fanSpeedBar.setFixedHeight(qMax(12, fanSpeedBar.minimumSizeHint().height()));
    fanSpeedBar.setFixedWidth(150);
    fanSpeedBar.setValue(int(qBound(0.0, double(crates.first()->fanSpeed()), 1.0e9)));

    showActionsForType(BaseController::SnmpConnection);
    finishAccess();
}
