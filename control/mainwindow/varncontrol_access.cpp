// Module access: choosing, creating and reusing the controller of the stored
// connection type, and listing the modules and crates it reaches.

#include "varncontrol.h"

#include "basecontroller.h"
#include "basecrate.h"
#include "basemodule.h"
#include "connectdialog.h"
#include "prompter.h"
#include "ui_varncontrol.h"
#include "varnhalcontroller.h"
#include "varnhalcrate.h"
#include "varnhalmodule.h"
#include "varnhalscpicontroller.h"
#include "varnhalservicecontroller.h"
#include "varnlogging.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>

namespace {
// Ends the program once an event loop runs. Events can be handled before
// exec() starts (the splash screen waits for the window there), and an exit
// asked for while no loop runs would be lost.
void exitWhenLooping()
{
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
    else
        QTimer::singleShot(10, QCoreApplication::instance(), &exitWhenLooping);
}

// A SCPI device's address as the library reaches it, so that a refusal names the port
// tried: an address without one gets the library's default port.
QString withDefaultScpiPort(const QString &address)
{
    constexpr int defaultScpiPort = 10001;
    const QString text = address.trimmed();
    if (text.isEmpty())
        return address;
    const bool bracketed = text.startsWith(QLatin1Char('['));
    const bool hasPort =
        bracketed ? text.contains(QLatin1String("]:")) : text.count(QLatin1Char(':')) == 1;
    // Anything else (a bare IPv6 address, a stray bracket) is refused by the library as it
    // stands; it is shown as typed.
    if (hasPort || (!bracketed && text.contains(QLatin1Char(':')))
        || (bracketed && !text.endsWith(QLatin1Char(']'))))
        return address;
    return QStringLiteral("%1:%2").arg(text).arg(defaultScpiPort);
}
} // namespace

void VarnControl::initModuleAccess()
{
    clearModules();
    clearCrates();

    reconnectLabel.clear();
    connectionLabel.clear();
    ui->lblConnect->clear();
    clearChannelTable();
    accessWatch->stop();

    const int type = ConnectDialog::connectionType();
    // A stored type that cannot be used, or one whose address is not stored (nothing stored
    // yet, or a key misspelt), is no connection to try: the operator chooses one, told why.
    const QString problem = ConnectDialog::connectionProblem(type);
    if (!problem.isEmpty()) {
        connectionLabel.setText(QStringLiteral("<font color=\"red\">") + problem.toHtmlEscaped());
        openConnectionDialogLater(problem);
        return;
    }
    // A VME bridge has no address of its own; the stored one belongs to another type.
    accessAddress =
        type == BaseController::VmeConnection ? QString() : ConnectDialog::connectionAddress();
    if (type == BaseController::ScpiEthernetConnection)
        accessAddress = withDefaultScpiPort(accessAddress);
    switch (type) {
    case BaseController::SnmpConnection:
        connectSnmp();
        return;
    case BaseController::HalCanConnection:
    case BaseController::HalServiceConnection:
    case BaseController::ScpiSerialConnection:
    case BaseController::KrxSerialConnection:
    case BaseController::ScpiEthernetConnection:
        connectHal(type);
        return;
    case BaseController::VmeConnection:
        connectVme();
        return;
    case BaseController::OpcConnection:
        connectOpc();
        return;
    default:
        // Unusable type, or a back-end whose library cannot be loaded here:
        // let the operator choose another connection.
        openConnectionDialogLater();
        return;
    }
}

void VarnControl::openConnectionDialogLater(const QString &notice)
{
    QTimer::singleShot(10, this, [this, notice] {
        // The splash screen waits for the window in a loop of its own; the dialog comes
        // after it has closed, never underneath it.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (qobject_cast<QSplashScreen *>(window) && window->isVisible()) {
                openConnectionDialogLater(notice);
                return;
            }
        }
        connectionDialogNotice = notice;
        on_actionController_triggered();
    });
}

void VarnControl::connectHal(int type)
{
    enableActions(false);
    ui->menuSystem->setEnabled(false);

    if (controller) {
        // A controller of the same type is reused and connected again with the
        // address stored now; its closed session never shows as connected. A
        // controller of another type is replaced.
        controller->disconnect();
        if (controller->type() != type) {
            delete controller;
            controller = nullptr;
        }
    }

    if (!controller) {
        switch (type) {
        case BaseController::HalCanConnection:
            controller = new VarnHalController;
            break;
        case BaseController::HalServiceConnection:
            controller = new VarnHalServiceController;
            break;
        default: {
            auto *scpi = new VarnHalScpiController;
            scpi->setType(type);
            controller = scpi;
            break;
        }
        }
    }

    if (auto *service = qobject_cast<VarnHalServiceController *>(controller)) {
        service->setUserName(ConnectDialog::halUserName());
        service->setPassword(ConnectDialog::halPassword());
    }

    const bool connected = controller->connect(ConnectDialog::connectionAddress());
    if (!connected) {
        // The controller says why it could not connect; for a CAN interface the library does.
        connectionLabel.setText(type == BaseController::HalCanConnection
                ? canFailureText(accessAddress)
                : controller->statusText());
        return;
    }
    showConnectionStatus();
    accessWatch->start();

    if (wiredController != controller) {
        connect(controller, &BaseController::configurationChanged, this,
            &VarnControl::connectedToVarnHal);
        wiredController = controller;
    }
    adjustActionsForType(type);
}

void VarnControl::connectedToVarnHal()
{
    if (!controller)
        return;
    const QStringList moduleAddresses = controller->moduleList();
    for (const QString &address : moduleAddresses)
        addHalModule(address);
    const QStringList crateAddresses = controller->crateList();
    for (const QString &address : crateAddresses)
        addHalCrate(address);
    showConnectionStatus();
    finishAccess();
}

void VarnControl::showConnectionStatus()
{
    if (!controller)
        return;
    QString text = controller->statusText();
    // An SNMP controller derives its text from the crate's last answer itself. The others
    // say "connected" once their session is open: that holds only while a module answers.
    auto *hal = qobject_cast<VarnHalController *>(controller);
    const bool sessionClosed = hal && hal->connectionState() == VarnHalController::NotConnected;
    if (controller->type() != BaseController::SnmpConnection && !sessionClosed) {
        // A module being set up again counts unless it did not answer when last asked.
        bool answering = false;
        for (BaseModule *module : qAsConst(modules)) {
            const int state = module->connectionState();
            answering = answering || state == ModuleConnected || state == ModuleShown
                || (state == ModuleConnecting && !silentModules.contains(module));
        }
        // The library's reason why the device cannot be reached (refused, wrong address).
        const QString reason = hal && !answering ? hal->connectError() : QString();
        if (!reason.isEmpty()) {
            text = QStringLiteral("<font color=\"red\">")
                + (accessAddress.isEmpty()
                        ? tr("The device cannot be reached: %1").arg(reason.toHtmlEscaped())
                        : tr("The device at %1 cannot be reached: %2")
                              .arg(accessAddress.toHtmlEscaped(), reason.toHtmlEscaped()));
        } else if (!answering) {
            if (hal && hal->connectionState() == VarnHalController::Connecting) {
                text = accessAddress.isEmpty()
                    ? tr("Connecting to the device...")
                    : tr("Connecting to the device at %1...").arg(accessAddress);
            } else {
                text = QStringLiteral("<font color=\"red\">")
                    + (accessAddress.isEmpty()
                            ? tr("The device does not answer.")
                            : tr("The device at %1 does not answer.").arg(accessAddress));
            }
        }
    }
    connectionLabel.setText(text);
}

QString VarnControl::canFailureText(const QString &interfaceName)
{
    auto *hal = qobject_cast<VarnHalController *>(controller);
    QString reason = hal ? hal->connectError() : QString();
    // Without a library there is no connect to ask: its load error says why.
    if (reason.isEmpty() && hal && hal->lastConnectResult() < 0)
        hal->init(&reason);
    const QString red = QStringLiteral("<font color=\"red\">");
    if (reason.isEmpty())
        return red
            + tr("Not connected to VarnHAL: the CAN interface %1 cannot be opened.")
                  .arg(interfaceName.toHtmlEscaped());
    return red
        + tr("Not connected to VarnHAL: the CAN interface %1 cannot be opened: %2")
              .arg(interfaceName.toHtmlEscaped(), reason.toHtmlEscaped());
}

void VarnControl::finishAccess()
{
    accessWatch->stop();
    qCDebug(lcControlWindow) << "modules found:" << modules.size();
    ui->connectedModules->setText(tr("%1 Modules found.").arg(modules.size()));
    ui->lstModules->setCurrentRow(0);
    enableActions(!modules.isEmpty());
    refreshTimer->start();
    // The first values are shown as soon as the modules are known, not one interval later:
    // the table is refreshed at once and, while a library may still be reading the first
    // values, every short while until the first interval is over. A poll stopped meanwhile
    // (connection dialog, maintenance) is left stopped.
    if (!modules.isEmpty()) {
        constexpr int firstValuesStepMs = 100;
        for (int delay = 0; delay < refreshTimer->interval(); delay += firstValuesStepMs) {
            QTimer::singleShot(delay, this, [this] {
                if (!refreshTimer->isActive())
                    return;
                refreshChannelTable();
                refreshTimer->start();
            });
        }
    }
}

void VarnControl::addModule(BaseModule *module)
{
    modules.append(module);
    connect(module, &BaseModule::commandRefused, this, &VarnControl::showCommandRefused);
    auto *item = new QListWidgetItem(module->address());
    item->setData(Qt::UserRole, module->serialNumber());
    ui->lstModules->addItem(item);
}

void VarnControl::addHalModule(const QString &address)
{
    auto *hal = qobject_cast<VarnHalController *>(controller);
    if (!hal)
        return;
    for (BaseModule *module : qAsConst(modules)) {
        if (module->address() == address)
            return;
    }
    addModule(new VarnHalModule(hal, address));
}

void VarnControl::addHalCrate(const QString &address)
{
    auto *hal = qobject_cast<VarnHalController *>(controller);
    if (!hal)
        return;
    for (BaseCrate *crate : qAsConst(crates)) {
        if (crate->address() == address)
            return;
    }
    crates.append(new VarnHalCrate(hal, address));
    ui->actionCrates->setEnabled(true);
    ui->menuSystem->setEnabled(true);
}

void VarnControl::clearModules()
{
    const QList<BaseModule *> old = modules;
    modules.clear();
    silentModules.clear();
    qDeleteAll(old);
    ui->lstModules->clear();
}

void VarnControl::clearCrates()
{
    const QList<BaseCrate *> old = crates;
    crates.clear();
    qDeleteAll(old);
}

void VarnControl::clearChannelTable()
{
    // The headers stay: an empty table still names its columns.
    ui->table->clearContents();
    ui->table->setRowCount(0);
}

void VarnControl::reconnectAfter(int seconds)
{
    if (controller && controller->type() == BaseController::HalCanConnection)
        return;
    reconnectLabel.setText(QStringLiteral("<font color=\"darkgreen\"><strong>")
        + tr("Waiting %1 seconds before re-connect to crate...").arg(seconds));
    QTimer::singleShot(seconds * 1000, this, &VarnControl::initModuleAccess);
}

void VarnControl::on_actionController_triggered()
{
    // The status-bar label reaches here too: no reconnect under a maintenance operation.
    if (maintenanceBusy)
        return;
    const bool wasRunning = refreshTimer->isActive();
    refreshTimer->stop();

    ConnectDialog dialog(nullptr);
    dialog.setNotice(connectionDialogNotice);
    connectionDialogNotice.clear();
    if (dialog.exec() == QDialog::Accepted) {
        initModuleAccess();
        return;
    }
    if (wasRunning)
        refreshTimer->start();
    else
        exitWhenLooping();
}

void VarnControl::on_actionSetLiveInsertion_triggered()
{
    if (!controller)
        return;
    // The question runs an event loop; a reconnect may replace the controller.
    const QPointer<BaseController> asked = controller;
    const bool on = asked->liveInsertionMode();
    const QString text = on ? tr("End the Live Insertion mode for the whole system?")
                            : tr("Begin the Live Insertion mode for the whole system?\n\n"
                                 "Note: to plug out a module, turn off all channels in this "
                                 "module first!");
    const QMessageBox::StandardButton answer = Prompter::instance()->question(
        this, tr("Varn Control"), text, QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes && asked && asked == controller)
        asked->setLiveInsertionMode(!on);
}

void VarnControl::on_lstModules_currentRowChanged(int row)
{
    const int oldIndex = currentModuleIndex;
    if (row < 0 || row >= modules.size())
        return;
    currentModuleIndex = row;
    BaseModule *module = modules.at(row);

    if (module->connectionState() == ModuleShown)
        module->setConnectionState(ModuleConnected);

    if (module->connected()) {
        if (row != oldIndex) {
            const int serial = module->serialNumber();
            emit currentModuleChanged(serial);
            emit currentChannelChanged(serial, ui->table->currentRow());
        }
    } else {
        clearChannelTable();
    }

    updateCalibrationModeCheck();
    ui->table->setFocus(Qt::OtherFocusReason);
}

void VarnControl::updateCalibrationModeCheck()
{
    if (!ui->actionCalibrationMode->isEnabled())
        return;
    BaseModule *module = currentModule();
    const int mode = module ? int(module->factoryMode()) : 0;
    ui->actionCalibrationMode->setChecked(mode == 3 || mode == 8);
}

void VarnControl::on_actionSelectModule_triggered()
{
    const int last = qMax(0, modules.size() - 1);
    bool ok = false;
    const int value = Prompter::instance()->getInt(this, tr("Varn Control"),
        tr("Select Module (0...%1):").arg(modules.size() - 1), currentModuleIndex, 0, last, 1, &ok);
    if (ok && value >= 0 && value < modules.size())
        ui->lstModules->setCurrentRow(value);
}

void VarnControl::on_actionPreviousModule_triggered()
{
    selectAdjacentModule(0);
}

void VarnControl::on_actionNextModule_triggered()
{
    selectAdjacentModule(1);
}

void VarnControl::selectAdjacentModule(int direction)
{
    if (modules.isEmpty())
        return;
    int index = currentModuleIndex;
    if (direction == 0) {
        if (--index < 0)
            index = modules.size() - 1;
    } else {
        if (++index >= modules.size())
            index = 0;
    }
    ui->lstModules->clearSelection();
    ui->lstModules->setCurrentRow(index);
}
