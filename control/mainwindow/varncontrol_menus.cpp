// Pop-up menus of the main window: the channel menu on the channel table, the
// "System Menu" on the module list and the "Module Menu" on the rest of the
// window. Each is built for one request; the chosen entry's command runs after
// the menu has closed, so it sees the selection and module of that moment.

#include "varncontrol.h"

#include "basemodule.h"
#include "ui_varncontrol.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHash>
#include <QMenu>

namespace {

using Command = void (VarnControl::*)();

// A menu with the command of each entry, looked up once the menu returns.
class CommandMenu
{
public:
    // The heading is added as the first entry, so the menu opens with a title line. The menu is a
    // plain member although it has a Qt parent: it is destroyed with this object, which removes it
    // from the parent's children, so nothing is deleted twice.
    CommandMenu(const QString &heading, QWidget *parent)
        : menu(parent)
    {
        addHeading(heading);
        menu.addSeparator();
    }

    // A heading is an ordinary entry made bold and disabled. It gets no row in the command table,
    // so even if it came back as the chosen entry, run() would find nothing to call.
    void addHeading(const QString &text)
    {
        QAction *action = menu.addAction(text);
        QFont font = action->font();
        font.setWeight(QFont::Bold);
        action->setFont(font);
        action->setEnabled(false);
    }
    // The returned action lets the caller adjust the entry, as the "Control" and "Status" entries
    // of the channel menu do with setEnabled(). It belongs to the menu, so the pointer must not
    // outlive this object.
    QAction *add(const QString &text, Command command)
    {
        QAction *action = menu.addAction(text);
        // The key is the action, not its text, so entries stay distinct even if two of them, or
        // their translations, read the same.
        commands.insert(action, command);
        return action;
    }
    // exec() runs an event loop of its own until the menu closes, so timers such as the poll go on
    // firing meanwhile. The command is a member function pointer and is called on the window given
    // here.
    void run(VarnControl *window)
    {
        QAction *chosen = menu.exec(QCursor::pos());
        // A menu closed without a choice returns a null action. That is no key of the table, so
        // the lookup gives the null default and no command runs.
        const Command command = commands.value(chosen, nullptr);
        if (command)
            (window->*command)();
    }

    // Open to the callers so that they can put separators between groups of entries themselves.
    QMenu menu;
    QHash<QAction *, Command> commands;
};

} // namespace

// The menu takes one of two shapes, chosen by the module's firmware name: measurement and resistor
// commands, or the voltage and current commands with those the module's options allow. The slot's
// name has the on_object_signal form that Qt's connection by name looks for, so rename it and the
// table widget together.
void VarnControl::on_table_customContextMenuRequested(const QPoint &position)
{
    // The point is relative to the table; run() opens the menu at the mouse cursor instead, so no
    // mapping to screen coordinates is needed.
    Q_UNUSED(position)
    BaseModule *module = currentModule();
    if (!module)
        return;

    // Channels are numbered as the table's rows, from zero: with the first row current the heading
    // reads "Channel 0 Menu".
    const QString heading = ui->table->hasMultipleSelection()
        ? tr("Selected Channels Menu")
        : tr("Channel %1 Menu").arg(ui->table->currentRow());
    CommandMenu menu(heading, this);

    // The poll tests for the same name through loadModuleName, so both places have to change
    // together.
    if (module->firmwareName() == QLatin1String("C93Y1")) {
        // This follows directly on the separator the constructor added under the heading. QMenu
        // collapses neighbouring separators by default, so a single line shows.
        menu.menu.addSeparator();
        menu.add(tr("Set External Measurement On"),
            &VarnControl::on_actionSetChannelExternalMeasurementOn_triggered);
        menu.add(tr("Set External Measurement Off"),
            &VarnControl::on_actionSetChannelExternalMeasurementOff_triggered);
        menu.add(tr("Set Ripple Measurement On"),
            &VarnControl::on_actionSetChannelRippleMeasurementOn_triggered);
        menu.add(tr("Set Ripple Measurement Off"),
            &VarnControl::on_actionSetChannelRippleMeasurementOff_triggered);
        menu.menu.addSeparator();
        // A second heading inside the same menu sets the entries below it apart from those that
        // belong to the channel named at the top.
        menu.addHeading(tr("All Channels"));
        menu.add(tr("Do Multiplex"), &VarnControl::on_actionDoMultiplex_triggered);
        if (module->canSetResistor()) {
            menu.menu.addSeparator();
            menu.add(
                tr("Disable All Resistors"), &VarnControl::on_actionDisableAllResistors_triggered);
            menu.add(tr("Enable Resistor 1"), &VarnControl::on_actionEnableResistor1_triggered);
            menu.add(tr("Enable Resistor 2"), &VarnControl::on_actionEnableResistor2_triggered);
            menu.add(
                tr("Enable Both Resistors"), &VarnControl::on_actionEnableBothResistors_triggered);
        }
        // This shape is complete here. Falling through would append the voltage and current
        // entries below to it.
        menu.run(this);
        return;
    }

    menu.add(tr("Set Voltage..."), &VarnControl::on_actionSetChannelVoltage_triggered);
    menu.add(tr("Set Current..."), &VarnControl::on_actionSetChannelCurrent_triggered);
    // An entry for an option the module lacks is left out rather than greyed, in line with the
    // window's own actions, which the poll hides by the same tests.
    if (module->optionResistance())
        menu.add(tr("Set Resistance..."), &VarnControl::on_actionSetChannelResistance_triggered);
    if (module->optionVct())
        menu.add(tr("Set VCT Coefficient..."),
            &VarnControl::on_actionSetChannelVctCoefficient_triggered);
    menu.menu.addSeparator();
    menu.add(tr("Set On"), &VarnControl::on_actionSetChannelOn_triggered);
    menu.add(tr("Set Off"), &VarnControl::on_actionSetChannelOff_triggered);
    if (module->isWienerLowVoltage()) {
        menu.menu.addSeparator();
        menu.add(tr("Set Voltage Rise Rate..."),
            &VarnControl::on_actionSetChannelVoltageRiseRate_triggered);
        menu.add(tr("Set Voltage Fall Rate..."),
            &VarnControl::on_actionSetChannelVoltageFallRate_triggered);
    }
    menu.menu.addSeparator();
    menu.add(tr("Set Emergency Off"), &VarnControl::on_actionSetChannelEmergencyOff_triggered);
    menu.add(tr("Clear Emergency Off"), &VarnControl::on_actionClearChannelEmergencyOff_triggered);
    menu.menu.addSeparator();
    menu.add(tr("Set Current Trip..."), &VarnControl::on_actionSetChannelCurrentTrip_triggered);
    menu.add(tr("Set External Inhibit Action..."),
        &VarnControl::on_actionSetChannelExternalInhibitAction_triggered);
    menu.menu.addSeparator();
    menu.add(tr("Clear Events"), &VarnControl::on_actionClearChannelEvents_triggered);
    menu.menu.addSeparator();
    // The channel panels show one channel; with several selected they do not apply.
    const bool single = !ui->table->hasMultipleSelection();
    // add() hands back the new action, which is disabled at once when several channels are
    // selected. The entry stays visible, so the menu keeps its layout.
    menu.add(tr("Control"), &VarnControl::on_actionChannelControl_triggered)->setEnabled(single);
    menu.add(tr("Status"), &VarnControl::on_actionChannelStatus_triggered)->setEnabled(single);
    // The module pointer is not used past this point: the menu's event loop can run other code
    // before it returns, and the commands take no module argument.
    menu.run(this);
}

// These entries run the commands for all modules, so no current module is asked for and the menu
// opens even when none is selected.
void VarnControl::on_lstModules_customContextMenuRequested(const QPoint &position)
{
    Q_UNUSED(position)
    CommandMenu menu(tr("System Menu"), this);
    menu.add(tr("Set All Voltages..."), &VarnControl::on_actionSetAllModulesVoltage_triggered);
    menu.add(tr("Set All Currents..."), &VarnControl::on_actionSetAllModulesCurrent_triggered);
    menu.menu.addSeparator();
    menu.add(tr("Set All On"), &VarnControl::on_actionSetAllModulesOn_triggered);
    menu.add(tr("Set All Off"), &VarnControl::on_actionSetAllModulesOff_triggered);
    menu.menu.addSeparator();
    menu.add(
        tr("Set All Emergency Off"), &VarnControl::on_actionSetAllModulesEmergencyOff_triggered);
    menu.add(tr("Clear All Emergency Off"),
        &VarnControl::on_actionClearAllModulesEmergencyOff_triggered);
    menu.menu.addSeparator();
    menu.add(tr("Set Voltage Ramp..."), &VarnControl::on_actionSetAllModulesVoltageRamp_triggered);
    menu.add(tr("Set Current Ramp..."), &VarnControl::on_actionSetAllModulesCurrentRamp_triggered);
    menu.menu.addSeparator();
    menu.add(tr("Clear All Events"), &VarnControl::on_actionClearAllModulesEvents_triggered);
    menu.run(this);
}

// Several entries read the same as in the System Menu but run other commands: "Set All On" calls
// the slot for all channels here and the one for all modules there. Check the slot and not the
// text when moving an entry between the two.
void VarnControl::contextMenuEvent(QContextMenuEvent *event)
{
    // An accepted event goes no further; an ignored one would be passed on to a parent widget.
    event->accept();
    CommandMenu menu(tr("Module Menu"), this);
    menu.add(tr("Set All Voltages..."), &VarnControl::on_actionSetAllVoltages_triggered);
    menu.add(tr("Set All Currents..."), &VarnControl::on_actionSetAllCurrents_triggered);
    menu.menu.addSeparator();
    menu.add(tr("Set All On"), &VarnControl::on_actionSetAllChannelsOn_triggered);
    menu.add(tr("Set All Off"), &VarnControl::on_actionSetAllChannelsOff_triggered);
    menu.menu.addSeparator();
    menu.add(
        tr("Set All Emergency Off"), &VarnControl::on_actionSetAllChannelsEmergencyOff_triggered);
    menu.add(tr("Clear All Emergency Off"),
        &VarnControl::on_actionClearAllChannelsEmergencyOff_triggered);
    menu.menu.addSeparator();
    menu.add(tr("Clear All Events"), &VarnControl::on_actionClearAllEvents_triggered);
    menu.menu.addSeparator();
    menu.add(tr("Control"), &VarnControl::on_actionModuleControl_triggered);
    menu.add(tr("Status"), &VarnControl::on_actionModuleStatus_triggered);
    menu.menu.addSeparator();
    // The ramp slots of this menu are named SetModules..., those of the System Menu
    // SetAllModules.... The names differ by one word, and the compiler accepts either in both
    // places.
    menu.add(tr("Set Voltage Ramp..."), &VarnControl::on_actionSetModulesVoltageRamp_triggered);
    menu.add(tr("Set Current Ramp..."), &VarnControl::on_actionSetModulesCurrentRamp_triggered);
    menu.run(this);
}
