// Module maintenance run from the window: each operation runs with the poll
// stopped and the maintenance and connection actions disabled, and gives both
// back on every way out.

#include "varncontrol.h"

#include "basemodule.h"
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

class MaintenanceScope
{
public:
    MaintenanceScope(QTimer *refreshTimer, const QList<QAction *> &actions)
        : m_timer(refreshTimer)
    {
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
        if (m_timer)
            m_timer->start();
    }

private:
    QPointer<QTimer> m_timer;
    QList<QPointer<QAction>> m_disabled;
};

} // namespace

QList<QAction *> VarnControl::maintenanceActions() const
{
    return {ui->actionController, ui->actionProgramNewBaseAddress, ui->actionFactorySettings,
        ui->actionLoadProfile, ui->actionSaveProfile, ui->actionSpecialMode};
}

void VarnControl::on_actionProgramNewBaseAddress_triggered()
{
    BaseModule *module = currentModule();
    if (!module || !isVmeConnection())
        return;
    const MaintenanceScope scope(refreshTimer, maintenanceActions());

    const int own = module->baseAddress();
    QList<FactorySettings::UsedWindow> used;
    for (BaseModule *other : qAsConst(modules)) {
        if (other->baseAddress() != own)
            used.append({other->baseAddress(), FactorySettings::windowSize(other->firmwareName())});
    }
    FactorySettings worker(this);
    worker.programNewBaseAddress(module, used);
}

void VarnControl::on_actionSaveProfile_triggered()
{
    BaseModule *module = currentModule();
    if (!module)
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
    if (!module)
        return;
    const MaintenanceScope scope(refreshTimer, maintenanceActions());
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
    if (!module)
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
    if (BaseModule *module = moduleWithSerial(modules, serialNumber))
        module->setSpecialControlCommand(command);
}

void VarnControl::specialHexLine(int serialNumber, QByteArray line)
{
    if (BaseModule *module = moduleWithSerial(modules, serialNumber))
        module->sendHexLine(line);
}
