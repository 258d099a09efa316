/*
 * Holds the tables that tie what an operator can press in the window to what the fault run must
 * know about it. entry() finds the row of a name; a context-menu text first becomes an action name
 * through contextEntry(). Dialog buttons go another way: knownButtons() gives the expected names
 * for a dialog class and buttonsOf() reads the real ones from a widget, in the same spelling, so
 * the two can be compared. The tables are function-local statics, built on first use and constant
 * afterwards, so the calls need no set-up and no order.
 */
#include "fientries.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QHash>
#include <QWidget>

namespace fi {

// Gives the wording that FaultPeer::failRead() puts into its refusal. For example, the CAN peer
// has no id for Read::VoltageNominal, so its error reads "the can simulator cannot make a read of
// the voltage nominal fail".
QString readName(Read read)
{
    // The position of a string is the numeric value of its Read, so the order must follow the enum
    // from None to Supplies. A value inserted in the middle of the enum without its string here
    // would shift the wording of those after it, and one appended without a string would index
    // past the end.
    static const char *names[] = {"nothing", "voltage set", "current set", "channel control",
        "channel event mask", "voltage nominal", "measured voltage", "module control",
        "module event mask", "voltage ramp", "current ramp", "temperature", "supplies"};
    // Read is a scoped enum and does not convert to an index by itself, hence the cast.
    // Read::ModuleControl is 7 and gives "module control". There is no range check, so the
    // argument must be one of the declared values.
    return QString::fromLatin1(names[int(read)]);
}

// A row is filled by position: name, scope, drive, names, rests. Take actionSetKillEnable on the
// CAN peer: its names value KillEnable makes named() point at bit 0x4000 of the module's "Control"
// item, and its rests value ModuleControl makes failRead() drop the next read of id 1001. A wrong
// column therefore changes which write is looked for or which read is made to fail, not just a
// label.
const QList<EntryInfo> &entries()
{
    using E = EntryInfo;
    // E::VoltageSet and Read::VoltageSet share a spelling but are different types: the first says
    // what the operator names, the second which read that rests on. They can differ in one row, as
    // in actionSetAllVoltages, which names VoltageSet but rests on Read::VoltageNominal. writes()
    // and driven() look at the drive column alone, so a Maintenance row counts as writing but is
    // not driven, and a Kept or File row that names Nothing still counts as both.
    static const QList<EntryInfo> list = {
        // the program and the window
        {"actionController", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionPassword", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionHideShowStatusPanel", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionQuit", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionSettings", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionIndex", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionAbout", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionAboutQt", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionModuleOverview", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionSelectModule", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionPreviousModule", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionNextModule", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionSelectChannel", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionChannelControl", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionChannelStatus", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionModuleControl", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionModuleStatus", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionSetIncrement", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionSetIncrementTimes10", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionSetIncrementBy10", E::Window, E::Inert, E::Nothing, Read::None},
        {"actionSystemReset", E::Window, E::Inert, E::Nothing, Read::None},
        // maintenance: new base address, firmware, factory values, calibration
        {"actionProgramNewBaseAddress", E::Module, E::Maintenance, E::Other, Read::None},
        {"actionFactorySettings", E::Module, E::Maintenance, E::Other, Read::None},
        {"actionSpecialMode", E::Module, E::Maintenance, E::Other, Read::None},
        {"actionCalibrationMode", E::Module, E::Maintenance, E::Other, Read::None},
        {"actionCalibrationControl", E::Module, E::Maintenance, E::Other, Read::None},
        {"actionSetCrateAddress", E::Window, E::Maintenance, E::Other, Read::None},
        {"actionSetLiveInsertion", E::Window, E::Maintenance, E::Other, Read::None},
        // files and the automatic control
        {"actionLoadProfile", E::Module, E::File, E::Other, Read::None},
        {"actionSaveProfile", E::Module, E::File, E::Nothing, Read::ModuleControl},
        {"actionStatistic", E::Module, E::File, E::Nothing, Read::VoltageMeasured},
        {"actionAutomatic", E::Module, E::Kept, E::Other, Read::VoltageSet},
        // the crate
        {"actionCrates", E::Window, E::Kept, E::Other, Read::None},
        // all modules
        {"actionSetAllModulesOn", E::AllModules, E::Plain, E::On, Read::ChannelControl},
        {"actionSetAllModulesOff", E::AllModules, E::Plain, E::Off, Read::ChannelControl},
        {"actionSetAllModulesVoltage", E::AllModules, E::Number, E::VoltageSet,
            Read::VoltageNominal},
        {"actionSetAllModulesCurrent", E::AllModules, E::Number, E::CurrentSet,
            Read::VoltageNominal},
        {"actionSetAllModulesCurrentTrip", E::AllModules, E::Modal, E::Other, Read::CurrentSet},
        {"actionSetAllModulesExternalInhibitAction", E::AllModules, E::Modal, E::Other,
            Read::ChannelControl},
        {"actionSetAllModulesVoltageRamp", E::AllModules, E::Number, E::VoltageRamp,
            Read::VoltageRamp},
        {"actionSetAllModulesCurrentRamp", E::AllModules, E::Number, E::CurrentRamp,
            Read::CurrentRamp},
        {"actionClearAllModulesEvents", E::AllModules, E::Plain, E::ClearEvents,
            Read::ModuleControl},
        {"actionSetAllModulesEmergencyOff", E::AllModules, E::Plain, E::EmergencyOff,
            Read::ChannelControl},
        {"actionClearAllModulesEmergencyOff", E::AllModules, E::Plain, E::ClearEmergencyOff,
            Read::ChannelControl},
        {"actionSetAllModulesFineAdjustmentOn", E::AllModules, E::Plain, E::FineOn,
            Read::ModuleControl},
        {"actionSetAllModulesFineAdjustmentOff", E::AllModules, E::Plain, E::FineOff,
            Read::ModuleControl},
        {"actionSetAllModulesKillEnable", E::AllModules, E::Plain, E::KillEnable,
            Read::ModuleControl},
        {"actionSetAllModulesKillDisable", E::AllModules, E::Plain, E::KillDisable,
            Read::ModuleControl},
        // the current module
        {"actionSetModulesVoltageRamp", E::Module, E::Number, E::VoltageRamp, Read::VoltageRamp},
        {"actionSetModulesCurrentRamp", E::Module, E::Number, E::CurrentRamp, Read::CurrentRamp},
        {"actionClearAllEvents", E::Module, E::Plain, E::ClearEvents, Read::ModuleControl},
        {"actionAdcSampleRate", E::Module, E::Item, E::Other, Read::None},
        {"actionDigitalFilter", E::Module, E::Item, E::Other, Read::None},
        {"actionSuppliesAndTemperature", E::Module, E::Kept, E::Nothing, Read::Supplies},
        {"actionVariableGroups", E::Module, E::Kept, E::Other, Read::None},
        {"actionInterlockOut", E::Module, E::Kept, E::Other, Read::None},
        {"actionSetFineAdjustmentOn", E::Module, E::Plain, E::FineOn, Read::ModuleControl},
        {"actionSetFineAdjustmentOff", E::Module, E::Plain, E::FineOff, Read::ModuleControl},
        {"actionSetKillEnable", E::Module, E::Plain, E::KillEnable, Read::ModuleControl},
        {"actionSetKillDisable", E::Module, E::Plain, E::KillDisable, Read::ModuleControl},
        // all channels of the current module
        {"actionSetAllChannelsOn", E::AllChannels, E::Plain, E::On, Read::ChannelControl},
        {"actionSetAllChannelsOff", E::AllChannels, E::Plain, E::Off, Read::ChannelControl},
        {"actionSetAllChannelsVoltageRiseRate", E::AllChannels, E::Number, E::Other,
            Read::VoltageRamp},
        {"actionSetAllChannelsVoltageFallRate", E::AllChannels, E::Number, E::Other,
            Read::VoltageRamp},
        {"actionSetAllVoltages", E::AllChannels, E::Number, E::VoltageSet, Read::VoltageNominal},
        {"actionSetAllCurrents", E::AllChannels, E::Number, E::CurrentSet, Read::VoltageNominal},
        {"actionSetAllChannelsCurrentTrip", E::AllChannels, E::Modal, E::Other, Read::CurrentSet},
        {"actionSetAllChannelsExternalInhibitAction", E::AllChannels, E::Modal, E::Other,
            Read::ChannelControl},
        {"actionSetAllChannelsVoltageIncremental", E::AllChannels, E::Plain, E::Staircase,
            Read::VoltageNominal},
        {"actionSetAllChannelsMode", E::AllChannels, E::Item, E::Other, Read::None},
        {"actionSetAllChannelsPolarity", E::AllChannels, E::Item, E::Other, Read::None},
        {"actionSetAllChannelsEmergencyOff", E::AllChannels, E::Plain, E::EmergencyOff,
            Read::ChannelControl},
        {"actionClearAllChannelsEmergencyOff", E::AllChannels, E::Plain, E::ClearEmergencyOff,
            Read::ChannelControl},
        {"actionDisableAllResistors", E::AllChannels, E::Plain, E::Other, Read::None},
        {"actionEnableResistor1", E::AllChannels, E::Plain, E::Other, Read::None},
        {"actionEnableResistor2", E::AllChannels, E::Plain, E::Other, Read::None},
        {"actionEnableBothResistors", E::AllChannels, E::Plain, E::Other, Read::None},
        {"actionDoMultiplex", E::AllChannels, E::Plain, E::Other, Read::None},
        {"actionAutoSwitchMeasurement", E::AllChannels, E::Plain, E::Other, Read::None},
        // the selected channels
        {"actionSetChannelVoltage", E::Selected, E::Number, E::VoltageSet, Read::VoltageSet},
        {"actionSetChannelCurrent", E::Selected, E::Number, E::CurrentSet, Read::CurrentSet},
        {"actionSetChannelCurrentTrip", E::Selected, E::Modal, E::Other, Read::CurrentSet},
        {"actionSetChannelExternalInhibitAction", E::Selected, E::Modal, E::Other,
            Read::ChannelControl},
        {"actionSetChannelVctCoefficient", E::Selected, E::Number, E::Other, Read::None},
        {"actionSetChannelResistance", E::Selected, E::Number, E::Other, Read::None},
        {"actionSetChannelOn", E::Selected, E::Plain, E::On, Read::ChannelControl},
        {"actionSetChannelOff", E::Selected, E::Plain, E::Off, Read::ChannelControl},
        {"actionSetChannelMode", E::Selected, E::Item, E::Other, Read::None},
        {"actionSetChannelPolarity", E::Selected, E::Item, E::Other, Read::None},
        {"actionSetChannelVoltageRiseRate", E::Selected, E::Number, E::Other, Read::None},
        {"actionSetChannelVoltageFallRate", E::Selected, E::Number, E::Other, Read::None},
        {"actionSetChannelEmergencyOff", E::Selected, E::Plain, E::EmergencyOff,
            Read::ChannelControl},
        {"actionClearChannelEmergencyOff", E::Selected, E::Plain, E::ClearEmergencyOff,
            Read::ChannelControl},
        {"actionClearChannelEvents", E::Selected, E::Plain, E::ClearEvents, Read::ChannelControl},
        {"actionBounds", E::Selected, E::Kept, E::Other, Read::ChannelControl},
        {"actionSetChannelNominalValues", E::Selected, E::Modal, E::NominalValues,
            Read::ModuleControl},
        {"actionIncrementVoltage", E::Selected, E::Plain, E::Increment, Read::VoltageSet},
        {"actionDecrementVoltage", E::Selected, E::Plain, E::Increment, Read::VoltageSet},
        {"actionSetChannelExternalMeasurementOn", E::Selected, E::Plain, E::Other, Read::None},
        {"actionSetChannelExternalMeasurementOff", E::Selected, E::Plain, E::Other, Read::None},
        {"actionSetChannelRippleMeasurementOn", E::Selected, E::Plain, E::Other, Read::None},
        {"actionSetChannelRippleMeasurementOff", E::Selected, E::Plain, E::Other, Read::None},
        // the panels of the main window
        {"panel:setChannelEventMaskButton", E::Selected, E::Panel, E::Mask, Read::ChannelMask},
        {"panel:clearChannelEventsButton", E::Selected, E::Panel, E::ClearEvents,
            Read::ChannelControl},
        {"panel:setModuleEventMaskButton", E::Module, E::Panel, E::Mask, Read::ModuleMask},
        {"panel:clearModuleEventsButton", E::Module, E::Panel, E::ClearEvents, Read::ModuleControl},
    };
    // Handed out by reference to the one static list, which is what lets entry() return pointers
    // into it. The last rows carry the "panel:" prefix; the buttons of dialogs have no rows here
    // and are listed in knownButtons().
    return list;
}

// Finds a row by its full name, so a panel button needs its prefix:
// "panel:clearModuleEventsButton" matches, "clearModuleEventsButton" does not. The caller does not
// own the result and must check it for null before use.
const EntryInfo *entry(const QString &name)
{
    // The loop variable has to be a reference, because its address is returned: the address of a
    // copy would dangle as soon as the function ends. Rows are tried in list order, so if two rows
    // had the same name, the second could not be reached from here.
    for (const EntryInfo &info : entries()) {
        // The comparison is exact and case-sensitive.
        if (name == QLatin1String(info.name))
            return &info;
    }
    // Null means that the list does not know the name. The empty string that contextEntry() gives
    // for an unknown text also ends here, since no row has an empty name.
    return nullptr;
}

// The menu is needed as well as the text, because one text can stand for different actions:
// "Control" is actionChannelControl in the channel menu and actionModuleControl in the module
// menu. The values in the three tables are names from entries(), so a hit can go straight to
// entry(). The menu does not settle the scope: "Do Multiplex" and the resistor entries are in the
// channel table, yet their rows have the scope AllChannels.
QString contextEntry(const QString &menu, const QString &text)
{
    // "channel": the channel table's menu; "system": the module list's; "module": the rest.
    static const QHash<QString, QString> channel = {{"Set Voltage...", "actionSetChannelVoltage"},
        {"Set Current...", "actionSetChannelCurrent"},
        {"Set Resistance...", "actionSetChannelResistance"},
        {"Set VCT Coefficient...", "actionSetChannelVctCoefficient"},
        {"Set On", "actionSetChannelOn"}, {"Set Off", "actionSetChannelOff"},
        {"Set Voltage Rise Rate...", "actionSetChannelVoltageRiseRate"},
        {"Set Voltage Fall Rate...", "actionSetChannelVoltageFallRate"},
        {"Set Emergency Off", "actionSetChannelEmergencyOff"},
        {"Clear Emergency Off", "actionClearChannelEmergencyOff"},
        {"Set Current Trip...", "actionSetChannelCurrentTrip"},
        {"Set External Inhibit Action...", "actionSetChannelExternalInhibitAction"},
        {"Clear Events", "actionClearChannelEvents"}, {"Control", "actionChannelControl"},
        {"Status", "actionChannelStatus"},
        {"Set External Measurement On", "actionSetChannelExternalMeasurementOn"},
        {"Set External Measurement Off", "actionSetChannelExternalMeasurementOff"},
        {"Set Ripple Measurement On", "actionSetChannelRippleMeasurementOn"},
        {"Set Ripple Measurement Off", "actionSetChannelRippleMeasurementOff"},
        {"Do Multiplex", "actionDoMultiplex"},
        {"Disable All Resistors", "actionDisableAllResistors"},
        {"Enable Resistor 1", "actionEnableResistor1"},
        {"Enable Resistor 2", "actionEnableResistor2"},
        {"Enable Both Resistors", "actionEnableBothResistors"}};
    // The actions here have the scope AllModules, so "Set All On" switches on the channels of all
    // modules, while the same text in the module table stays within the current one. There is no
    // "Control" or "Status" here; asking for them with "system" gives an empty string.
    static const QHash<QString, QString> system = {
        {"Set All Voltages...", "actionSetAllModulesVoltage"},
        {"Set All Currents...", "actionSetAllModulesCurrent"},
        {"Set All On", "actionSetAllModulesOn"}, {"Set All Off", "actionSetAllModulesOff"},
        {"Set All Emergency Off", "actionSetAllModulesEmergencyOff"},
        {"Clear All Emergency Off", "actionClearAllModulesEmergencyOff"},
        {"Set Voltage Ramp...", "actionSetAllModulesVoltageRamp"},
        {"Set Current Ramp...", "actionSetAllModulesCurrentRamp"},
        {"Clear All Events", "actionClearAllModulesEvents"}};
    // The scopes are mixed in this table: "Set All Off" leads to an AllChannels row, "Clear All
    // Events" and the two ramps to Module rows, and "Control" and "Status" to Window rows that are
    // not driven.
    static const QHash<QString, QString> module = {{"Set All Voltages...", "actionSetAllVoltages"},
        {"Set All Currents...", "actionSetAllCurrents"}, {"Set All On", "actionSetAllChannelsOn"},
        {"Set All Off", "actionSetAllChannelsOff"},
        {"Set All Emergency Off", "actionSetAllChannelsEmergencyOff"},
        {"Clear All Emergency Off", "actionClearAllChannelsEmergencyOff"},
        {"Clear All Events", "actionClearAllEvents"}, {"Control", "actionModuleControl"},
        {"Status", "actionModuleStatus"}, {"Set Voltage Ramp...", "actionSetModulesVoltageRamp"},
        {"Set Current Ramp...", "actionSetModulesCurrentRamp"}};
    // Whatever is neither "channel" nor "system" ends up at the module table, including an empty
    // or differently capitalised menu name, so a mistyped menu shows up as wrong or missing
    // actions and not as an error. The three operands are objects of one type, so the reference
    // binds to the chosen static table without a copy.
    const QHash<QString, QString> &table = menu == QLatin1String("channel") ? channel
        : menu == QLatin1String("system")                                   ? system
                                                                            : module;
    // The key must match the menu's text to the letter, including the three dots: "Set Voltage..."
    // is found, "Set Voltage" is not. A missing key yields an empty string and adds nothing to the
    // table.
    return table.value(text);
}

// Has three kinds of answer: the names of the buttons, an empty list for a known dialog without
// push buttons, and a single "?" for a class that is not in the table.
QStringList knownButtons(const QString &dialogClass)
{
    // The names must be spelled as buttonsOf() reports them. "OK" and "Cancel" stand for the
    // standard buttons of a button box, whereas "btnOK" and "btnCancel" of DialogWriteProfile are
    // object names. A renamed button or a new one in a dialog needs its change here too.
    static const QHash<QString, QStringList> buttons = {{"DialogChannelBounds", {"btnSetBounds"}},
        {"DialogStatistic", {"btnSelectFile", "btnStart", "btnStop", "pushButtonOnce"}},
        {"DialogFlexGroups", {"btnMemberSelection", "btnErase", "btnSet", "btnHelp"}},
        {"DialogInterlockOut", {"btnSetInterlockControl"}},
        {"DialogCalibrationControl", {"buttonHighRange", "buttonLowRange"}},
        {"DialogWriteProfile", {"btnOK", "btnCancel"}}, {"DialogAutomatic", {"btnStartStop"}},
        {"DialogCrate", {"setFanSpeed", "btnPowerOn", "btnClear"}},
        {"DialogOverview", {"showVoltages", "showCurrents", "showBoth"}},
        {"DialogSuppliesTempLimits", {}},
        // modal dialogs: OK and Cancel of their button box
        {"DialogSetCurrent", {"OK", "Cancel"}}, {"DialogInhibit", {"OK", "Cancel"}},
        {"DialogSetUserNominalValues", {"OK", "Cancel"}}, {"DialogSettings", {"OK", "Cancel"}}};
    // The default keeps an unlisted class apart from DialogSuppliesTempLimits, whose list is empty
    // on purpose. With an empty default, a new dialog without push buttons would look like a known
    // one.
    return buttons.value(dialogClass, {QStringLiteral("?")});
}

// Collects the names from the live widget tree, so buttons created at run time are included once
// they exist. The widget must not be null, as it is dereferenced at once.
QStringList buttonsOf(QWidget *widget)
{
    QStringList names;
    // findChildren() searches the whole tree below the widget, not just its direct children, so
    // buttons inside group boxes, tabs and button boxes are found, hidden ones too. The widget
    // itself is not part of the result.
    for (QAbstractButton *button : widget->findChildren<QAbstractButton *>()) {
        // Check boxes, radio buttons and tool buttons are QAbstractButtons too and are dropped
        // here. inherits() also accepts classes derived from QPushButton.
        if (!button->inherits("QPushButton"))
            continue;
        // A button box is the parent of its buttons, so the parent's type tells them from
        // free-standing ones. The cast gives null for another kind of parent.
        if (auto *box = qobject_cast<QDialogButtonBox *>(button->parentWidget())) {
            // Gives NoButton for a button that was added to the box without a standard role, which
            // then falls through to its own name or text below.
            const QDialogButtonBox::StandardButton standard = box->standardButton(button);
            // The two standard buttons get fixed names because their text can vary with language
            // and style: a Cancel button labelled in another language is still reported as
            // "Cancel", as knownButtons() expects. Another standard button, such as Apply, goes by
            // its object name, or by its text if it has none.
            names << (standard == QDialogButtonBox::Ok     ? QStringLiteral("OK")
                    : standard == QDialogButtonBox::Cancel ? QStringLiteral("Cancel")
                    : !button->objectName().isEmpty()      ? button->objectName()
                                                           : button->text());
            // Without this the button would be added a second time by the general rule below.
            continue;
        }
        // The object name comes first because it does not change with translation. A button
        // without one is reported by its visible text, including an "&" that marks a shortcut.
        names << (button->objectName().isEmpty() ? button->text() : button->objectName());
    }
    // The order follows the widget tree and not the table in knownButtons(), and two buttons with
    // the same name appear twice, so a comparison should not depend on position.
    return names;
}

} // namespace fi
