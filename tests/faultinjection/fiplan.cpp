/*
 * Draws a repeatable random sequence of operator actions and device events from a seed, and puts
 * single steps into words. The planner starts from a weight per kind, zeroes those that the peer
 * or the number of modules rules out, then draws until the wanted length is reached; an event that
 * ends the connection is held back for the tail. What it draws are raw picks, and the same flag or
 * fraction reads differently from one kind to the next. The name and weight tables are both
 * indexed by Step::Kind, so a new kind needs its entry at the same position in both.
 */
#include "fiplan.h"

#include <QRandomGenerator>

namespace fi {

QString kindName(Step::Kind kind)
{
    // Too few entries would still compile: the rest become null pointers, and those kinds would
    // get an empty name.
    static const char *names[Step::KindCount] = {"on", "off", "emergency off",
        "clear emergency off", "set voltage", "set current", "input confirmed unedited",
        "bounds dialog", "current trip dialog", "inhibit dialog", "user nominal dialog",
        "select module", "display units", "save profile", "load profile", "entry", "trip",
        "lose one answer", "short silence", "long silence", "bus error", "log off and on",
        "another client's change", "connection drops", "watch"};
    return QString::fromLatin1(names[kind]);
}

// Meaningful only where isEvent() holds. The default branch serves DropConnection but also catches
// every kind that is no event, so planFor asks isEvent() before each call.
Event Step::event() const
{
    switch (kind) {
    case Trip:
        return Event::Trip;
    case LoseAnswer:
        return Event::LoseAnswer;
    case ShortSilence:
        return Event::ShortSilence;
    case LongSilence:
        return Event::LongSilence;
    case BusError:
        return Event::BusError;
    case LogOffOn:
        return Event::LogOffOn;
    case OtherClient:
        return Event::OtherClient;
    default:
        return Event::DropConnection;
    }
}

// The flag edited() has no fixed sense: it tells menu input from table cell for a set value,
// current from voltage for an unedited input, and cancelled from carried through for an entry.
QString Step::text() const
{
    QString text = kindName(kind);
    switch (kind) {
    case On:
    case Off:
    case EmergencyOff:
    case ClearEmergency:
    case Trip:
        return text + QStringLiteral(", channel pick %1").arg(channel);
    case SetVoltage:
    case SetCurrent:
        return text
            + QStringLiteral(", channel pick %1, %2 of nominal, %3")
                  .arg(channel)
                  .arg(fraction, 0, 'f', 3)
                  .arg(edited() ? QStringLiteral("menu input") : QStringLiteral("table cell"));
    case InputUnedited:
        return text
            + QStringLiteral(", channel pick %1, %2")
                  .arg(channel)
                  .arg(edited() ? QStringLiteral("current") : QStringLiteral("voltage"));
    case Bounds: {
        // Indexed by twist(), which must stay within 0 to 3; the empty first text is the dialog
        // left undisturbed.
        static const char *twists[] = {"", ", another module selected while open",
            ", display units changed while open", ", another client changes it while open"};
        return text
            + QStringLiteral(", channel pick %1, %2%3")
                  .arg(channel)
                  .arg(edited() ? QStringLiteral("edited to %1 of nominal").arg(fraction, 0, 'f', 3)
                                : QStringLiteral("confirmed unedited"))
                  .arg(QLatin1String(twists[twist()]));
    }
    case CurrentTrip:
    case Inhibit:
    case UserNominal:
        return text
            + QStringLiteral(", channel pick %1, %2")
                  .arg(channel)
                  .arg(edited() ? QStringLiteral("edited, %1 of nominal").arg(fraction, 0, 'f', 3)
                                : QStringLiteral("confirmed unedited"));
    case SelectModule:
    case Units:
        return text + QStringLiteral(", choice %1").arg(choice());
    case Entry: {
        static const char *conditions[] = {
            "the device healthy", "its read failing", "the device silent"};
        // Steps from planFor carry no entry name, so they show the pick number instead.
        return text
            + QStringLiteral(" %1, channel pick %2, %3%4")
                  .arg(entry.isEmpty() ? QStringLiteral("pick %1").arg(choice()) : entry)
                  .arg(channel)
                  .arg(QLatin1String(conditions[condition()]))
                  .arg(edited() ? QStringLiteral(", cancelled") : QString());
    }
    case Watch:
        // The fraction serves as a duration here: 0.3 gives 3.0 s.
        return text + QStringLiteral(" for %1 s").arg(10.0 * fraction, 0, 'f', 1);
    case LoseAnswer:
        return text
            + (edited() ? QStringLiteral(", and every later one of a read-back") : QString());
    case BusError:
        return text
            + (edited() ? QStringLiteral(" on a write's read-back, then set voltage of channel "
                                         "pick %1 to %2 of nominal")
                              .arg(channel)
                              .arg(fraction, 0, 'f', 3)
                        : QStringLiteral(" on the voltage set of channel pick %1").arg(channel));
    case OtherClient:
        return text
            + QStringLiteral(", channel pick %1, %2 to %3 of nominal")
                  .arg(channel)
                  .arg(edited() ? QStringLiteral("current set") : QStringLiteral("voltage set"))
                  .arg(fraction, 0, 'f', 3);
    default:
        return text;
    }
}

// The same seed, count and offers give the same plan. The result can be shorter than count only
// when nothing at all is on offer.
QList<Step> planFor(quint32 seed, int count, const FaultPeer &peer, bool severalModules)
{
    // How often each kind comes, before the back-end's offer is applied.
    static const int weights[Step::KindCount] = {
        10, 6, 3, 3, 8, 5, 3, 6, 3, 2, 2, 3, 2, 1, 2, 10, 6, 3, 2, 2, 3, 1, 4, 2, 0};
    QVector<int> offered(Step::KindCount, 0);
    for (int k = 0; k < Step::KindCount; ++k) {
        Step probe;
        probe.kind = Step::Kind(k);
        bool ok = true;
        if (probe.isEvent())
            ok = peer.offers(probe.event());
        // Relies on the four switching kinds standing first in the enum, with ClearEmergency the
        // last of them.
        if (k <= Step::ClearEmergency)
            ok = peer.switchesChannels();
        if (k == Step::SelectModule)
            ok = severalModules;
        offered[k] = ok ? weights[k] : 0;
    }
    // Every draw comes from this one generator, so adding, removing or reordering draws, or
    // changing a weight, gives existing seeds other plans.
    QRandomGenerator random(seed);
    QList<Step> plan;
    QList<Step> ending;
    int longSilences = 0;
    int logOffs = 0;
    while (plan.size() < count) {
        int total = 0;
        for (int k = 0; k < Step::KindCount; ++k)
            total += offered[k];
        if (total == 0)
            break;
        // Walks the weights until the pick falls inside one. With On at 10 and Off at 6, a pick of
        // 12 leaves 2 after On and lands on Off. A weight of zero is always stepped over, so a
        // kind not offered, or Watch, cannot come out.
        int pick = random.bounded(total);
        int kind = 0;
        while (pick >= offered[kind]) {
            pick -= offered[kind];
            ++kind;
        }
        Step step;
        step.kind = Step::Kind(kind);
        // A pick from 0 to 63, not a channel number, as the plan does not know how many channels
        // there are. The fraction below runs from 0.05 to 0.9.
        step.channel = random.bounded(64);
        // Steps of a thousandth of the range, so that every value has few digits.
        step.fraction = 0.05 + 0.001 * random.bounded(851);
        step.variant = random.bounded(256);
        // A read-back that never gets an answer again belongs to its own case beside the run.
        if (step.kind == Step::LoseAnswer)
            step.variant &= ~1;
        // At most one long silence and one log-off per plan. A repeat is dropped without counting
        // towards the length, though its draws are spent.
        if (step.kind == Step::LongSilence && ++longSilences > 1)
            continue;
        if (step.kind == Step::LogOffOn && ++logOffs > 1)
            continue;
        // An event after which the connection stays lost goes to the end, so that the steps
        // before it meet a connection that works.
        if (step.isEvent() && peer.endsConnection(step.event())) {
            // Only the first of these is used in the end; holding them back does not lengthen the
            // plan, so the loop goes on to fill it with other steps.
            ending.append(step);
            continue;
        }
        plan.append(step);
    }
    if (!ending.isEmpty()) {
        // Then what the operator does next must not vanish in silence either.
        Step voltage;
        voltage.kind = Step::SetVoltage;
        voltage.channel = random.bounded(64);
        voltage.fraction = 0.05 + 0.001 * random.bounded(851);
        Step on;
        on.kind = Step::On;
        on.channel = random.bounded(64);
        // The last three places are given up for the event and the two steps after it: a count of
        // 40 keeps 37 drawn steps. The lower limit of zero matters because mid() takes a length of
        // -1 as the whole list; a count of 1 or 2 thus yields just these three steps.
        plan = plan.mid(0, qMax(0, count - 3)) + QList<Step> {ending.first(), voltage, on};
    }
    return plan;
}

} // namespace fi
