// Every entry of the window an operator can choose: the main window's menu actions, the
// entries of its context menus, the panels' buttons and the buttons of its dialogs. The run
// knows each: whether it writes to a device, what it names, how to drive it and which read its
// write or its shown value rests on. The window's own entries are compared with this list,
// so that one the run does not know fails it by name.
#ifndef FIENTRIES_H
#define FIENTRIES_H

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace fi {

// The read a write or a shown value rests on, as a device event can make it fail.
enum class Read {
    None,
    VoltageSet,
    CurrentSet,
    ChannelControl,
    ChannelMask,
    VoltageNominal,
    VoltageMeasured,
    ModuleControl,
    ModuleMask,
    VoltageRamp,
    CurrentRamp,
    Temperature,
    Supplies
};
QString readName(Read read);

struct EntryInfo
{
    enum Scope { Selected, AllChannels, Module, AllModules, Window };
    enum Drive {
        // no writing: known, not driven
        Inert,
        // writes, but only in a maintenance mode (base address, firmware, factory values):
        // known and never driven, since it would end the run's device as the run knows it
        Maintenance,
        // writes at once
        Plain,
        // asks for a number, an item or a channel first
        Number,
        Item,
        // opens a modal dialog
        Modal,
        // opens a dialog that stays (bounds, supplies, ...): its Set/OK buttons write
        Kept,
        // a file the window writes (recorder, profile)
        File,
        // a button of a panel of the main window
        Panel
    };
    // What the operator names with it.
    enum Names {
        Nothing,
        On,
        Off,
        EmergencyOff,
        ClearEmergencyOff,
        VoltageSet,
        CurrentSet,
        Increment,
        Staircase,
        ClearEvents,
        KillEnable,
        KillDisable,
        FineOn,
        FineOff,
        VoltageRamp,
        CurrentRamp,
        Mask,
        // the user nominal values: the module stops while they are written
        NominalValues,
        Other
    };
    const char *name;
    Scope scope;
    Drive drive;
    Names names;
    Read rests;

    bool writes() const { return drive != Inert; }
    bool driven() const { return drive != Inert && drive != Maintenance; }
};

// The list, main-window actions first, then "panel:<button>" and "dialog:<Class>/<button>".
const QList<EntryInfo> &entries();
const EntryInfo *entry(const QString &name);
// The action a context menu's entry runs, by the menu's text; empty for an unknown text.
QString contextEntry(const QString &menu, const QString &text);
// The buttons of a dialog the run knows, by the dialog's class; a known dialog's buttons
// that are not here are unknown entries.
QStringList knownButtons(const QString &dialogClass);
// The buttons (objectName, or the text of a button without one) of a widget.
QStringList buttonsOf(QWidget *widget);

} // namespace fi

#endif // FIENTRIES_H
