// Module access over an OPC server (connection type 1): the controller
// connects on a worker thread, and the window checks every 20 ms whether it
// has, then lists its modules and crates and starts polling.

#include "varncontrol.h"

#include "basecrate.h"
#include "connectdialog.h"
#include "opccontroller.h"
#include "opccrate.h"
#include "opcmodule.h"
#include "ui_varncontrol.h"

#include <QStatusBar>
#include <QTimer>

namespace {
constexpr int opcCheckMs = 20;
constexpr int warningShownMs = 10000;
} // namespace

void VarnControl::connectOpc()
{
    auto *opc = qobject_cast<OpcController *>(controller);
    const QString address = ConnectDialog::connectionAddress();
    const QString host = address.isEmpty() ? QStringLiteral("localhost") : address;
    // An OPC controller is kept while it connects, or is connected to the server asked for
    // and that server still answers; a failed one, one whose server went away (its line stays
    // closed, even once the server is back) or one for another server is replaced, so that
    // the connection starts afresh.
    const bool keep = opc && opc->serverAddress() == host
        && (opc->connectionState() == OpcController::Connecting
            || (opc->isConnected() && opc->serverAnswers()));
    if (controller && !keep) {
        delete controller;
        controller = nullptr;
        opc = nullptr;
    }

    const int interval = opcRefreshInterval();
    refreshTimer->setInterval(interval);

    enableActions(false);
    ui->menuSystem->setEnabled(false);

    if (!controller) {
        opc = new OpcController(interval);
        controller = opc;
        if (!opc->connect(address)) {
            // No usable client library: nothing will connect, so say why.
            connectionLabel.setText(QStringLiteral("<font color=\"red\">") + opc->message());
            return;
        }
    }
    connectionLabel.setText(controller->statusText());
    showActionsForType(BaseController::OpcConnection);

    // One chain of checks per controller.
    if (opcWaitingFor != controller) {
        opcWaitingFor = opc;
        QTimer::singleShot(opcCheckMs, this, &VarnControl::connectedToOpcServer);
    }
}

void VarnControl::connectedToOpcServer()
{
    auto *opc = qobject_cast<OpcController *>(controller);
    if (!opc || opc != opcWaitingFor) {
        // The connection dialog chose something else meanwhile.
        opcWaitingFor = nullptr;
        return;
    }
    connectionLabel.setText(opc->statusText());
    if (!opc->isConnected()) {
        QTimer::singleShot(opcCheckMs, this, &VarnControl::connectedToOpcServer);
        return;
    }
    opcWaitingFor = nullptr;

    const QStringList names = opc->moduleList();
    for (const QString &name : names) {
        if (name.contains(QLatin1String("crate"), Qt::CaseSensitive)) {
            crates.append(new OpcCrate(opc, name));
            continue;
        }
        auto *module = new OpcModule(opc, name);
        connect(module, &OpcModule::warning, this,
            [this](const QString &text) { statusBar()->showMessage(text, warningShownMs); });
        addModule(module);
    }
    finishAccess();
}
