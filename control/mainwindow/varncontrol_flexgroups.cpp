// The variable groups dialog: made on first use, given the current module's
// device class and channel count, and its requests relayed to the current
// module's groups.

#include "varncontrol.h"

#include "basecontroller.h"
#include "basemodule.h"
#include "dialogflexgroups.h"
#include "prompter.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcFlexGroups, "varn.mainwindow.flexgroups", QtWarningMsg)
} // namespace

void VarnControl::on_actionVariableGroups_triggered()
{
    auto *dialog = qobject_cast<DialogFlexGroups *>(dialogFlexGroups.data());
    if (!dialog) {
        dialog = new DialogFlexGroups(this);
        dialogFlexGroups = dialog;
        connect(dialog, SIGNAL(getFlexGroupData(int, int)), this, SLOT(getFlexGroupData(int, int)));
        connect(this, SIGNAL(updateModuleFlexGroups(int, int, uint, uint)), dialog,
            SLOT(updateModuleFlexGroups(int, int, uint, uint)));
        connect(dialog, SIGNAL(setFlexGroup(int, int, uint, uint)), this,
            SLOT(setFlexGroup(int, int, uint, uint)));
    }
    if (BaseModule *module = currentModule())
        feedFlexGroupsDialog(module);
    dialog->show();
    dialog->activateWindow();
}

void VarnControl::feedFlexGroupsDialog(BaseModule *module)
{
    auto *dialog = qobject_cast<DialogFlexGroups *>(dialogFlexGroups.data());
    if (!dialog)
        return;
    dialog->setDeviceClass(module->deviceClass());
    dialog->setChannelNumber(module->channelNumber());
    flexGroupsModule = module;
}

void VarnControl::getFlexGroupData(int serialNumber, int group)
{
    BaseModule *module = currentModule();
    if (!module || uint(group) >= uint(DialogFlexGroups::GroupCount))
        return;
    // Another module became current: the dialog reads its words with that
    // module's field layout from now on.
    if (dialogFlexGroups && module != flexGroupsModule)
        feedFlexGroupsDialog(module);
    const uint type = module->flexGroupType(group);
    const uint members = module->flexGroupMemberList(group);
    emit updateModuleFlexGroups(serialNumber, group, members, type);
}

void VarnControl::setFlexGroup(int, int group, uint members, uint type)
{
    if (uint(group) >= uint(DialogFlexGroups::GroupCount))
        return;
    BaseModule *module = currentModule();
    QString refusal;
    if (!module) {
        refusal = tr("No module is selected: group %1 was not set.").arg(group);
    } else if (dialogFlexGroups && module != flexGroupsModule) {
        // The words were composed for the module shown before, whose fields
        // may lie elsewhere; they are not written to this one.
        feedFlexGroupsDialog(module);
        refusal = tr("The current module changed while group %1 was edited: nothing was sent. "
                     "Check the group shown for this module and set it again.")
                      .arg(group);
    } else if (!controller
        || (controller->type() != BaseController::VmeConnection
            && controller->type() != BaseController::OpcConnection)) {
        // Only VME modules and OPC servers keep variable groups; the other
        // back-ends would take the words and drop them.
        refusal = tr("Variable groups cannot be set over this connection: group %1 was not set.")
                      .arg(group);
    }
    if (!refusal.isEmpty()) {
        qCWarning(lcFlexGroups).noquote() << refusal;
        Prompter::instance()->warning(this, tr("Varn Control"), refusal, QMessageBox::Ok);
        return;
    }
    module->setFlexGroup(group, members, type);
}
