// The steps of a fault-injection run: operator actions and device events, drawn from a
// seed so that a run can be given again step by step.
#ifndef FIPLAN_H
#define FIPLAN_H

#include "fipeer.h"

#include <QList>
#include <QString>

namespace fi {

struct Step
{
    enum Kind {
        // operator actions
        On,
        Off,
        EmergencyOff,
        ClearEmergency,
        SetVoltage,
        SetCurrent,
        InputUnedited,
        Bounds,
        CurrentTrip,
        Inhibit,
        UserNominal,
        SelectModule,
        Units,
        SaveProfile,
        LoadProfile,
        // an entry of the window (a menu action, a panel's button, a dialog) under a condition
        Entry,
        // device events
        Trip,
        LoseAnswer,
        ShortSilence,
        LongSilence,
        BusError,
        LogOffOn,
        OtherClient,
        DropConnection,
        // time passes while the window polls (the fraction of ten seconds)
        Watch
    };
    static constexpr int KindCount = Watch + 1;

    Kind kind = On;
    // Which channel among those an action may use (the run takes it modulo their count).
    int channel = 0;
    // Where in the channel's range a typed value lies, 0 to 1.
    double fraction = 0.5;
    // Bits of the way: bit 0 edited (dialogs) or the menu input (values), bits 1 and 2 what
    // happens while a dialog is open (1 another module is selected, 2 the display units
    // change, 3 another client changes the bound), bits 3 and up a choice (units, module).
    int variant = 0;
    // Entry: the entry's name; empty to draw one by choice() among those the window offers.
    QString entry;

    // Entry: the device healthy, the read the entry rests on failing, or the device silent.
    enum Condition { Healthy, ReadFailing, Silent };
    Condition condition() const { return Condition(((variant >> 1) & 3) % 3); }

    bool edited() const { return variant & 1; }
    int twist() const { return (variant >> 1) & 3; }
    int choice() const { return variant >> 3; }
    bool isEvent() const { return kind >= Trip && kind <= DropConnection; }
    // The device event a step makes, for the steps that are events.
    Event event() const;
    QString text() const;
};

QString kindName(Step::Kind kind);

// The plan of one seed: count steps drawn from the actions and events the back-end offers.
// At most one long silence and one log-off per plan, so that a run stays short.
QList<Step> planFor(quint32 seed, int count, const FaultPeer &peer, bool severalModules);

} // namespace fi

#endif // FIPLAN_H
