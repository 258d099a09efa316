// Module maintenance run from the window: each operation runs with the poll
// stopped and the maintenance and connection actions disabled, and gives both
// back on every way out.

#include "varncontrol.h"

#include "basemodule.h"
#include "dialogfactory.h"
#include "dialogspecial.h"
#include "factorysettings.h"
#include "prompter.h"
#include "settings.h"
#include "ui_varncontrol.h"
#include "vmemodule.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

namespace {

// One maintenance operation: the poll stopped, the maintenance and connection
// actions disabled and the window marked busy, all given back however the
// operation ends. The poll is started again even when it was not running before.
class MaintenanceScope
{
public:
    MaintenanceScope(QTimer *refreshTimer, const QList<QAction *> &actions, bool *busy)
        : m_timer(refreshTimer)
        , m_busy(busy)
    {
        *m_busy = true;
        m_timer->stop();
        for (QAction *action : actions) {
            if (action->isEnabled()) {
                action->setEnabled(false);
                m_disabled.append(action);
            }
        }
    }
    ~MaintenanceScope()
    {
        for (const QPointer<QAction> &action : qAsConst(m_disabled)) {
            if (action)
                action->setEnabled(true);
        }
        *m_busy = false;
        if (m_timer)
            m_timer->start();
    }

private:
    QPointer<QTimer> m_timer;
    bool *m_busy;
    QList<QPointer<QAction>> m_disabled;
};

} // namespace

bool VarnControl::pollRunning() const
{
    return refreshTimer && refreshTimer->isActive();
}

QList<QAction *> VarnControl::maintenanceActions() const
{
    return {ui->actionController, ui->actionSetCrateAddress, ui->actionProgramNewBaseAddress,
        ui->actionFactorySettings, ui->actionLoadProfile, ui->actionSaveProfile,
        ui->actionSpecialMode, ui->actionSettings};
}

void VarnControl::on_actionFactorySettings_triggered()
{
    BaseModule *module = currentModule();
    if (!module || maintenanceBusy)
        return;
    if (!dialogFactory) {
        dialogFactory = new DialogFactory(this);
        connect(
            dialogFactory, &DialogFactory::setModuleControl, this, &VarnControl::setModuleControl);
        connect(dialogFactory, &DialogFactory::storeFactorySettings, this,
            &VarnControl::storeFactorySettings);
        connect(
            this, &VarnControl::factoryResetDone, dialogFactory, &DialogFactory::factoryResetDone);
        connect(this, &VarnControl::factoryResetFailed, dialogFactory,
            &DialogFactory::factoryResetFailed);
        connect(this, &VarnControl::updateChannelVoltageNominal, dialogFactory,
            &DialogFactory::updateChannelVoltageNominal);
        connect(this, &VarnControl::updateChannelCurrentNominal, dialogFactory,
            &DialogFactory::updateChannelCurrentNominal);
        connect(this, &VarnControl::updateModuleControl, dialogFactory,
            &DialogFactory::updateModuleControl);
        connect(this, &VarnControl::updateModuleStatus, dialogFactory,
            &DialogFactory::updateModuleStatus);
        connect(this, &VarnControl::updateModuleEventMask, dialogFactory,
            &DialogFactory::updateModuleEventMask);
        connect(dialogFactory, &DialogFactory::setModuleEventMask, this,
            &VarnControl::setModuleEventMask);
        connect(dialogFactory, &DialogFactory::setModuleEventChannelMask, this,
            &VarnControl::setModuleEventChannelMask);
        connect(this, &VarnControl::updateModuleEventChannelMask, dialogFactory,
            &DialogFactory::updateModuleEventChannelMask);
    }
    dialogFactory->setChannelNumber(module->serialNumber(), module->channelNumber());
    dialogFactory->show();
    dialogFactory->raise();
    dialogFactory->activateWindow();
}

void VarnControl::storeFactorySettings(int serialNumber)
{
    BaseModule *module = currentModule();
    // One operation at a time: the dialog's request may come while another runs.
    if (!module || maintenanceBusy) {
        emit factoryResetFailed(serialNumber);
        return;
    }
    bool done = false;
    {
        const MaintenanceScope scope(refreshTimer, maintenanceActions(), &maintenanceBusy);
        // The dialog's buttons would start another test or reset inside this one.
        const QPointer<QWidget> dialog = dialogFactory.data();
        if (dialog)
            dialog->setEnabled(false);
        FactorySettings worker(this);
        done = worker.factoryReset(module);
        if (dialog)
            dialog->setEnabled(true);
    }
    if (done)
        emit factoryResetDone(serialNumber);
    else
        emit factoryResetFailed(serialNumber);
}

void VarnControl::on_actionProgramNewBaseAddress_triggered()
{
    BaseModule *module = currentModule();
    if (!module || maintenanceBusy)
        return;
    // Only a VME module answers at a base address of its own; elsewhere say so
    // rather than do nothing.
    if (!isVmeConnection() || !qobject_cast<VmeModule *>(module)) {
        Prompter::instance()->information(this, tr("Varn Control"),
            tr("Only VME modules have a base address that can be programmed. This connection "
               "reaches its modules another way."));
        return;
    }
    const MaintenanceScope scope(refreshTimer, maintenanceActions(), &maintenanceBusy);

    const int own = module->baseAddress();
    QList<FactorySettings::UsedWindow> used;
    for (BaseModule *other : qAsConst(modules)) {
        if (other->baseAddress() != own)
            used.append({other->baseAddress(), FactorySettings::windowSize(other->firmwareName())});
    }
    FactorySettings worker(this);
    worker.programNewBaseAddress(module, used);
}

void VarnControl::on_actionLoadProfile_triggered()
{
    if (!currentModule() || maintenanceBusy)
        return;
    const QString fileName = Prompter::instance()->getOpenFileName(
        this, tr("Load Module Profile"), profilePath, tr("Profile Files (*.txt)"));
    if (fileName.isEmpty())
        return;
    profilePath = QFileInfo(fileName).absolutePath();

    // The file dialog ran an event loop: the module may be gone.
    BaseModule *module = currentModule();
    if (!module || maintenanceBusy)
        return;
    const MaintenanceScope scope(refreshTimer, maintenanceActions(), &maintenanceBusy);
    FactorySettings worker(this);
    worker.loadProfile(module, fileName);
}

void VarnControl::on_actionSaveProfile_triggered()
{
    BaseModule *module = currentModule();
    if (!module || maintenanceBusy)
        return;
    const QString suffix = QStringLiteral(".txt");
    const QString proposed = QStringLiteral("%1/%2%3").arg(
        QDir(profilePath).absolutePath(), QString::number(module->serialNumber()), suffix);
    QString fileName = Prompter::instance()->getSaveFileName(
        this, tr("Save Module Profile"), proposed, tr("Profile Files (*%1)").arg(suffix));
    if (fileName.isEmpty())
        return;
    if (!fileName.endsWith(suffix, Qt::CaseInsensitive))
        fileName += suffix;
    profilePath = QFileInfo(fileName).absolutePath();

    // The file dialog ran an event loop: the module may be gone.
    module = currentModule();
    if (!module || maintenanceBusy)
        return;
    const MaintenanceScope scope(refreshTimer, maintenanceActions(), &maintenanceBusy);
    QString note;
    if (!FactorySettings::saveProfile(module, fileName, &note)) {
        Prompter::instance()->warning(this, tr("Varn Control"), note);
        return;
    }
    if (!note.isEmpty())
        Prompter::instance()->information(this, tr("Varn Control"), note);
    statusBar()->showMessage(tr("Profile saved to file %1.").arg(fileName));
}

void VarnControl::on_actionSpecialMode_triggered()
{
    BaseModule *module = currentModule();
    if (!module || maintenanceBusy)
        return;
    if (!dialogSpecial) {
        dialogSpecial = new DialogSpecial(this);
        connect(this, &VarnControl::updateModuleControl, dialogSpecial,
            &DialogSpecial::updateModuleControl);
        connect(this, &VarnControl::updateModuleStatus, dialogSpecial,
            &DialogSpecial::updateModuleStatus);
        connect(this, &VarnControl::updateModuleSpecialControlStatus, dialogSpecial,
            &DialogSpecial::updateModuleSpecialControlStatus);
        connect(dialogSpecial, &DialogSpecial::setModuleControl, this,
            &VarnControl::specialModuleControl);
        connect(
            dialogSpecial, &DialogSpecial::setSpecialControl, this, &VarnControl::specialControl);
        connect(dialogSpecial, &DialogSpecial::sendHexLine, this, &VarnControl::specialHexLine);
        connect(dialogSpecial, &DialogSpecial::transferEnded, this,
            &VarnControl::restartPollAfterTransfer);
    }
    // Only VME modules have a special mode; any other module is offered as one
    // without, and the dialog refuses to flash it. A running transfer keeps its
    // module and its file.
    auto *vme = qobject_cast<VmeModule *>(module);
    const ushort deviceClass = vme ? ushort(vme->deviceClass()) : ushort(0); // reads the layout
    dialogSpecial->setModule(module->serialNumber(), deviceClass, vme ? vme->lineBufferSize() : 0);
    dialogSpecial->setHexFilename(
        Settings::settings()->value(QStringLiteral("DefaultHexFileName")).toString());
    dialogSpecial->show();
    dialogSpecial->raise();
    dialogSpecial->activateWindow();
}

namespace {

BaseModule *moduleWithSerial(const QList<BaseModule *> &modules, int serialNumber)
{
    for (BaseModule *module : modules) {
        if (module->serialNumber() == serialNumber)
            return module;
    }
    return nullptr;
}

} // namespace

// A module that went away takes nothing: the transfer times out with a message.
void VarnControl::specialModuleControl(int serialNumber, ModuleControl control)
{
    if (BaseModule *module = moduleWithSerial(modules, serialNumber))
        module->setControl(control);
}

void VarnControl::specialControl(int serialNumber, uint command)
{
    // Writing, comparing and ending the special mode need the module's answers.
    if (command == 3 || command == 4 || command == 7) {
        refreshTimer->start();
        pollStoppedForFlash = false;
    }
    if (BaseModule *module = moduleWithSerial(modules, serialNumber))
        module->setSpecialControlCommand(command);
    if (command == 14) {
        // The module prepares its flash memory and does not answer meanwhile.
        refreshTimer->stop();
        pollStoppedForFlash = true;
    } else if (command == 12) {
        // Live insertion: the poll moves on to the next module; only the index
        // changes, the list's selection is not told.
        if (modules.size() == 1)
            refreshTimer->stop();
        else if (!modules.isEmpty())
            currentModuleIndex = (currentModuleIndex + 1) % modules.size();
    }
}

// A transfer that ends while its preparation has the poll stopped gives it back.
void VarnControl::restartPollAfterTransfer()
{
    if (pollStoppedForFlash) {
        pollStoppedForFlash = false;
        refreshTimer->start();
    }
}

void VarnControl::specialHexLine(int serialNumber, QByteArray line)
{
    if (BaseModule *module = moduleWithSerial(modules, serialNumber))
        module->sendHexLine(line);
}
