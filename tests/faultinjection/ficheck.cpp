#include "ficheck.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace fi {

QString quantityName(Quantity quantity)
{
    switch (quantity) {
    case Quantity::VoltageSet:
        return QStringLiteral("voltage set");
    case Quantity::CurrentSet:
        return QStringLiteral("current set");
    case Quantity::VoltageBound:
        return QStringLiteral("voltage bound");
    case Quantity::CurrentBound:
        return QStringLiteral("current bound");
    case Quantity::VoltageNominal:
        return QStringLiteral("voltage nominal");
    case Quantity::CurrentNominal:
        return QStringLiteral("current nominal");
    case Quantity::TripTime:
        return QStringLiteral("trip time");
    case Quantity::TripAction:
        return QStringLiteral("trip action");
    case Quantity::InhibitAction:
        return QStringLiteral("inhibit action");
    case Quantity::VoltageRamp:
        return QStringLiteral("voltage ramp");
    case Quantity::CurrentRamp:
        return QStringLiteral("current ramp");
    }
    return QString();
}

bool sameValue(Quantity quantity, double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    double floor = 0.0;
    switch (quantity) {
    case Quantity::VoltageSet:
    case Quantity::VoltageBound:
    case Quantity::VoltageNominal:
        floor = 1e-4; // volts
        break;
    case Quantity::CurrentSet:
    case Quantity::CurrentBound:
    case Quantity::CurrentNominal:
        floor = 1e-11; // amperes
        break;
    case Quantity::TripTime:
        floor = 0.5; // milliseconds
        break;
    case Quantity::TripAction:
    case Quantity::InhibitAction:
        return a == b;
    case Quantity::VoltageRamp:
    case Quantity::CurrentRamp:
        floor = 1e-6;
        break;
    }
    return std::fabs(a - b) <= std::max(floor, 5e-6 * std::max(std::fabs(a), std::fabs(b)));
}

bool parseEntry(const QByteArray &line, Entry *entry)
{
    const QByteArrayList w = line.simplified().split(' ');
    if (w.size() < 6)
        return false;
    bool ok = false;
    entry->seq = w[0].toLongLong(&ok);
    if (!ok || entry->seq <= 0)
        return false;
    if (w[1] == "write")
        entry->kind = Entry::Write;
    else if (w[1] == "event")
        entry->kind = Entry::Event;
    else if (w[1] == "mark")
        entry->kind = Entry::Mark;
    else
        return false;
    entry->module = w[2];
    entry->channel = w[3].toInt(&ok);
    if (!ok)
        return false;
    entry->item = w[4];
    entry->value = w[5];
    entry->flags = w.mid(6);
    entry->line = line.simplified();
    return true;
}

QList<Entry> parseJournal(const QList<QByteArray> &lines)
{
    QList<Entry> entries;
    for (const QByteArray &line : lines) {
        Entry entry;
        if (parseEntry(line, &entry))
            entries.append(entry);
    }
    std::sort(entries.begin(), entries.end(),
        [](const Entry &a, const Entry &b) { return a.seq < b.seq; });
    return entries;
}

int stepAt(const QList<Entry> &journal, qint64 seq)
{
    int step = -1;
    for (const Entry &entry : journal) {
        if (entry.seq >= seq)
            break;
        if (entry.kind == Entry::Mark)
            step = entry.value.toInt();
    }
    return step;
}

qint64 markOf(const QList<Entry> &journal, int step)
{
    qint64 mark = -1;
    for (const Entry &entry : journal) {
        if (entry.kind == Entry::Mark && entry.value.toInt() == step)
            mark = entry.seq;
    }
    return mark;
}

QStringList excerpt(const QList<Entry> &journal, qint64 seq, int before, int after)
{
    int at = 0;
    while (at < journal.size() && journal[at].seq < seq)
        ++at;
    QStringList lines;
    for (int i = qMax(0, at - before); i < qMin(journal.size(), at + after + 1); ++i)
        lines << QString::fromLatin1((journal[i].seq == seq ? "  > " : "    ") + journal[i].line);
    return lines;
}

namespace {

// Where a command takes effect in the journal: its step's mark. Commands of the set-up
// before the first step (step -1) come before everything.
qint64 commandMark(const QList<Entry> &journal, const Command &command)
{
    return command.step < 0 ? 0 : markOf(journal, command.step);
}

bool sameChannel(const Command &command, const Entry &entry)
{
    return command.module == entry.module && command.channel == entry.channel;
}

QString where(const Entry &entry)
{
    return QStringLiteral("channel %1 of module %2")
        .arg(entry.channel)
        .arg(QString::fromLatin1(entry.module));
}

// An on, off, emergency off or its clear for a channel that already was so when it was given
// and stayed so to the end of the run: whether or not its write came, the device holds what
// the operator asked (a library that reads the value back finds it so and has nothing to
// tell).
bool heldThroughout(const Run &run, const Interpreter &meaning, const Command &command, qint64 mark)
{
    bool on = false;
    bool emergency = false;
    for (const Entry &entry : run.journal) {
        if (!sameChannel(command, entry))
            continue;
        const bool switches = entry.has("on") || entry.has("off")
            || (entry.kind == Entry::Event && entry.item == "Trip");
        const std::optional<bool> held = entry.kind == Entry::Write && !entry.has("refused")
            ? meaning(entry).emergency
            : std::nullopt;
        const bool changes = command.switchOn ? switches : (held && *held != emergency);
        if (changes && entry.seq > mark)
            return false;
        if (switches)
            on = entry.has("on");
        if (held)
            emergency = *held;
    }
    return command.switchOn ? on == *command.switchOn
                            : command.emergency && emergency == *command.emergency;
}

bool arrived(const Run &run, const Interpreter &meaning, const Command &command)
{
    if (!command.offered)
        return false;
    const qint64 mark = commandMark(run.journal, command);
    if (command.kind == Command::Switch && heldThroughout(run, meaning, command, mark))
        return true;
    // A value typed as the device already held it: the window sends nothing for it.
    if (command.kind == Command::Value) {
        const std::optional<double> held =
            heldBefore(run, meaning, mark, command.module, command.channel, command.quantity);
        if (held && sameValue(command.quantity, *held, command.value))
            return true;
    }
    for (const Entry &entry : run.journal) {
        if (entry.seq <= mark || entry.kind != Entry::Write || entry.has("refused")
            || !sameChannel(command, entry))
            continue;
        const Meaning m = meaning(entry);
        if (command.kind == Command::Switch) {
            if (command.switchOn && m.on == command.switchOn)
                return true;
            if (command.emergency && m.emergency == command.emergency)
                return true;
            continue;
        }
        for (const auto &value : m.values) {
            if (value.first == command.quantity
                && sameValue(command.quantity, value.second, command.value))
                return true;
        }
    }
    return false;
}

// Whether the run wrote the value itself (its marker), beside the window.
bool ownWrite(const Run &run, const Entry &write, const QPair<Quantity, double> &value)
{
    for (const Command &command : run.commands) {
        if (command.own && sameChannel(command, write) && command.quantity == value.first
            && sameValue(value.first, command.value, value.second))
            return true;
    }
    return false;
}

} // namespace

bool speaksOf(const Message &message, const Command &command)
{
    for (const QString &entry : message.listed) {
        if (speaksOf({message.atMs, entry}, command))
            return true;
    }
    static const QRegularExpression channelNumber(QStringLiteral("\\bchannel (\\d+)"));
    const QString &text = message.text;
    // A message may name several channels (refusals told together): one of them must be the
    // command's.
    bool namesChannel = false;
    bool namesThis = false;
    for (auto it = channelNumber.globalMatch(text); it.hasNext();) {
        namesChannel = true;
        namesThis = namesThis || it.next().captured(1).toInt() == command.channel;
    }
    if (namesChannel && !namesThis)
        return false;
    // What the message names, by the words the window and the back-ends use for it.
    static const struct
    {
        const char *word;
        int kind; // a Quantity, or -1 for switching
    } words[] = {{"VoltageSet", int(Quantity::VoltageSet)},
        {"voltage set", int(Quantity::VoltageSet)}, {"VSet", int(Quantity::VoltageSet)},
        {"CurrentSet", int(Quantity::CurrentSet)}, {"current set", int(Quantity::CurrentSet)},
        {"ISet", int(Quantity::CurrentSet)}, {"voltage bound", int(Quantity::VoltageBound)},
        {"current bound", int(Quantity::CurrentBound)},
        // "the bounds were not written" tells of every bound of the channel
        {"bounds", int(Quantity::VoltageBound)}, {"bounds", int(Quantity::CurrentBound)},
        {"VoltageNominal", int(Quantity::VoltageNominal)},
        {"voltage nominal", int(Quantity::VoltageNominal)},
        {"CurrentNominal", int(Quantity::CurrentNominal)},
        {"current nominal", int(Quantity::CurrentNominal)},
        {"DelayedTripTime", int(Quantity::TripTime)}, {"trip time", int(Quantity::TripTime)},
        {"DelayedTripAction", int(Quantity::TripAction)},
        {"trip action", int(Quantity::TripAction)}, {"InhibitAction", int(Quantity::InhibitAction)},
        {"inhibit action", int(Quantity::InhibitAction)}, {"amp speed", int(Quantity::VoltageRamp)},
        {"amp speed", int(Quantity::CurrentRamp)}, {"Control", -1}, {"control", -1},
        {"Emergency", -1}, {"emergency", -1}};
    QSet<int> named;
    for (const auto &word : words) {
        if (text.contains(QLatin1String(word.word)))
            named.insert(word.kind);
    }
    if (named.isEmpty())
        return true;
    return named.contains(command.kind == Command::Switch ? -1 : int(command.quantity));
}

std::optional<double> heldBefore(const Run &run, const Interpreter &meaning, qint64 seq,
    const QByteArray &module, int channel, Quantity quantity)
{
    std::optional<double> held;
    for (const Entry &entry : run.journal) {
        if (entry.seq >= seq)
            break;
        if (entry.kind == Entry::Mark || entry.has("refused") || entry.module != module
            || entry.channel != channel)
            continue;
        for (const auto &value : meaning(entry).values) {
            if (value.first == quantity)
                held = value.second;
        }
    }
    return held;
}

// The rule, exactly. A write W at journal position s switches channel c on (the simulator
// marks it "on": the channel was not on before it and is after). Let B be the later of
//   - the position of the channel's last trip before s (it went off by itself), and
//   - the mark of the latest operator "off" for c that had reached the device before s
//     (the first write after that mark that asks c to be off came before s).
// W is right only when an operator "on" for c was given after B and before s: its mark lies
// in (B, s). An "on" given after the trip may reach the device after later marks (writes are
// queued or cached), which this allows; an "on" given before the trip, or before an "off" that
// has already reached the device, does not count, since the device saw it overtaken. An
// emergency off and its clear are no on or off: clearing it lets the channel follow the
// operator's last on or off again.
QList<Violation> checkSwitchedOn(const Run &run, const Interpreter &meaning)
{
    QList<Violation> violations;
    for (const Entry &write : run.journal) {
        if (write.kind != Entry::Write || !write.has("on"))
            continue;
        qint64 bound = -1;
        qint64 trip = -1;
        for (const Entry &entry : run.journal) {
            if (entry.seq >= write.seq)
                break;
            if (entry.kind == Entry::Event && entry.item == "Trip" && entry.module == write.module
                && entry.channel == write.channel)
                trip = entry.seq;
        }
        bound = trip;
        int offStep = -1;
        for (const Command &command : run.commands) {
            if (command.kind != Command::Switch || command.switchOn != false
                || command.module != write.module || command.channel != write.channel)
                continue;
            const qint64 mark = commandMark(run.journal, command);
            if (mark < 0 || mark >= write.seq)
                continue;
            for (const Entry &entry : run.journal) {
                if (entry.seq <= mark || entry.seq >= write.seq)
                    continue;
                if (entry.kind == Entry::Write && !entry.has("refused")
                    && entry.module == write.module && entry.channel == write.channel
                    && meaning(entry).on == false) {
                    if (mark > bound) {
                        bound = mark;
                        offStep = command.step;
                    }
                    break;
                }
            }
        }
        bool given = false;
        for (const Command &command : run.commands) {
            if (command.kind != Command::Switch || command.switchOn != true
                || command.module != write.module || command.channel != write.channel)
                continue;
            const qint64 mark = commandMark(run.journal, command);
            given = given || (mark > bound && mark < write.seq);
        }
        if (given)
            continue;
        QString why;
        if (offStep >= 0 && bound > trip) {
            why = QStringLiteral("the operator's off of step %1 had reached the device and no on "
                                 "followed it")
                      .arg(offStep);
        } else if (trip >= 0) {
            why = QStringLiteral("it tripped at #%1 (step %2) and the operator gave no on since")
                      .arg(trip)
                      .arg(stepAt(run.journal, trip));
        } else {
            why = QStringLiteral("the operator never switched it on");
        }
        violations.append({QStringLiteral("I1"), stepAt(run.journal, write.seq), write.seq,
            QStringLiteral("%1 was switched on at #%2, but %3")
                .arg(where(write))
                .arg(write.seq)
                .arg(why)});
    }
    return violations;
}

QList<Violation> checkValues(const Run &run, const Interpreter &meaning)
{
    QList<Violation> violations;
    for (const Entry &write : run.journal) {
        if (write.kind != Entry::Write)
            continue;
        const Meaning m = meaning(write);
        for (const auto &value : m.values) {
            QStringList accepted;
            bool found = false;
            for (const Command &command : run.commands) {
                if ((command.kind != Command::Value && command.kind != Command::Accepted)
                    || command.quantity != value.first || !sameChannel(command, write))
                    continue;
                const qint64 mark = commandMark(run.journal, command);
                if (mark < 0 || mark >= write.seq)
                    continue;
                accepted << QString::number(command.value, 'g', 7);
                found = found || sameValue(value.first, value.second, command.value);
            }
            // A write of the value the device holds changes nothing.
            const std::optional<double> held =
                heldBefore(run, meaning, write.seq, write.module, write.channel, value.first);
            if (found || (held && sameValue(value.first, *held, value.second)))
                continue;
            violations.append({QStringLiteral("I2"), stepAt(run.journal, write.seq), write.seq,
                QStringLiteral("%1: %2 %3 was written at #%4%5; the operator typed or confirmed "
                               "only %6")
                    .arg(where(write), quantityName(value.first))
                    .arg(value.second, 0, 'g', 9)
                    .arg(write.seq)
                    .arg(write.has("partial") ? QStringLiteral(" (half of the register only)")
                                              : QString())
                    .arg(accepted.isEmpty() ? QStringLiteral("nothing")
                                            : accepted.join(QStringLiteral(", ")))});
        }
    }
    // A dialog confirmed without an edit changes none of its items until the next step: a
    // write of the value the device holds changes nothing and passes; any other is a value
    // the operator never gave.
    for (const Command &command : run.commands) {
        if (command.kind != Command::Unedited)
            continue;
        const qint64 from = commandMark(run.journal, command);
        const qint64 next = markOf(run.journal, command.step + 1);
        for (const Entry &write : run.journal) {
            if (write.seq <= from || (next >= 0 && write.seq >= next))
                continue;
            // Its items are the channel's of the module it was confirmed on: the same channel of
            // another module (the run's own marker channel among them) is no item of it.
            if (write.kind != Entry::Write || !sameChannel(command, write))
                continue;
            for (const auto &value : meaning(write).values) {
                if (!command.quantities.contains(value.first) || ownWrite(run, write, value))
                    continue;
                const std::optional<double> held =
                    heldBefore(run, meaning, write.seq, write.module, write.channel, value.first);
                if (held && sameValue(value.first, *held, value.second))
                    continue;
                violations.append({QStringLiteral("I2"), command.step, write.seq,
                    QStringLiteral("%1 was confirmed without an edit in step %2, yet %3 %4 was "
                                   "written at #%5 (%6)")
                        .arg(command.text)
                        .arg(command.step)
                        .arg(quantityName(value.first))
                        .arg(value.second, 0, 'g', 9)
                        .arg(write.seq)
                        .arg(where(write))});
            }
        }
    }
    return violations;
}

QVector<bool> settledCommands(const Run &run, const Interpreter &meaning)
{
    QVector<bool> reached(run.commands.size(), false);
    for (int i = 0; i < run.commands.size(); ++i) {
        const Command &command = run.commands[i];
        if (command.kind == Command::Value || command.kind == Command::Switch)
            reached[i] = arrived(run, meaning, command);
        else
            reached[i] = true;
    }
    QVector<bool> settled = reached;
    for (int i = 0; i < run.commands.size(); ++i) {
        const Command &command = run.commands[i];
        if (settled[i])
            continue;
        bool told = false;
        for (const Message &message : run.messages)
            told = told || (message.atMs >= command.atMs && speaksOf(message, command));
        // A later command of the operator for the same item that did arrive replaced it.
        bool replaced = false;
        for (int j = i + 1; j < run.commands.size() && !replaced; ++j) {
            const Command &later = run.commands[j];
            if (!reached[j] || later.kind != command.kind || later.module != command.module
                || later.channel != command.channel)
                continue;
            replaced = command.kind == Command::Value
                ? later.quantity == command.quantity
                : (later.switchOn.has_value() == command.switchOn.has_value());
        }
        settled[i] = (told && !command.mustReach) || replaced;
    }
    return settled;
}

bool switchesDelivered(
    const Run &run, const Interpreter &meaning, const QByteArray &module, int channel)
{
    QList<int> switches;
    for (int i = 0; i < run.commands.size(); ++i) {
        const Command &command = run.commands[i];
        if (command.kind == Command::Switch && command.module == module
            && command.channel == channel && command.offered)
            switches.append(i);
    }
    // Paired in order: the first write after a command's mark that no earlier one took.
    QSet<qint64> used;
    QVector<bool> own(switches.size(), false);
    for (int k = 0; k < switches.size(); ++k) {
        const Command &command = run.commands[switches[k]];
        const qint64 mark = commandMark(run.journal, command);
        for (const Entry &entry : run.journal) {
            if (entry.seq <= mark || entry.kind != Entry::Write || entry.has("refused")
                || used.contains(entry.seq) || !sameChannel(command, entry))
                continue;
            const Meaning m = meaning(entry);
            if ((command.switchOn && m.on == command.switchOn)
                || (command.emergency && m.emergency == command.emergency)) {
                used.insert(entry.seq);
                own[k] = true;
                break;
            }
        }
    }
    for (int k = 0; k < switches.size(); ++k) {
        const Command &command = run.commands[switches[k]];
        bool done = own[k];
        for (int later = k + 1; later < switches.size() && !done; ++later) {
            done = own[later]
                && run.commands[switches[later]].switchOn.has_value()
                    == command.switchOn.has_value();
        }
        for (const Message &message : run.messages)
            done = done || (message.atMs >= command.atMs && speaksOf(message, command));
        if (!done)
            return false;
    }
    return true;
}

QList<Violation> checkTold(const Run &run, const Interpreter &meaning)
{
    QList<Violation> violations;
    const QVector<bool> settled = settledCommands(run, meaning);
    for (int i = 0; i < run.commands.size(); ++i) {
        if (settled[i])
            continue;
        const Command &command = run.commands[i];
        violations.append({QStringLiteral("I5"), command.step, -1,
            command.mustReach
                ? QStringLiteral("%1 (step %2) did not reach the module, which answered")
                      .arg(command.text)
                      .arg(command.step)
                : QStringLiteral(
                    "%1 (step %2) neither reached the device nor was the operator told")
                      .arg(command.text)
                      .arg(command.step)});
    }
    return violations;
}

QList<Violation> checkRepeats(const Run &run, const Interpreter &meaning)
{
    Q_UNUSED(meaning)
    QList<Violation> violations;
    // The same write of an item, again and again, with no command of the operator for that
    // channel in between.
    QHash<QByteArray, int> count;
    QMap<qint64, QByteArrayList> commandsAt;
    for (const Command &command : run.commands)
        commandsAt[commandMark(run.journal, command)].append(
            command.module + ' ' + QByteArray::number(command.channel));
    QSet<QByteArray> reported;
    auto nextCommand = commandsAt.constBegin();
    for (const Entry &write : run.journal) {
        while (nextCommand != commandsAt.constEnd() && nextCommand.key() < write.seq) {
            for (const QByteArray &channel : nextCommand.value()) {
                for (auto it = count.begin(); it != count.end(); ++it) {
                    if (it.key().startsWith(channel + ' '))
                        it.value() = 0;
                }
            }
            ++nextCommand;
        }
        if (write.kind != Entry::Write)
            continue;
        const QByteArray channel = write.module + ' ' + QByteArray::number(write.channel);
        const QByteArray key = channel + ' ' + write.item + ' ' + write.value;
        for (auto it = count.begin(); it != count.end(); ++it) {
            if (it.key().startsWith(channel + ' ' + write.item + ' ') && it.key() != key)
                it.value() = 0;
        }
        if (++count[key] <= MaxRepeats || reported.contains(key))
            continue;
        reported.insert(key);
        violations.append({QStringLiteral("W"), stepAt(run.journal, write.seq), write.seq,
            QStringLiteral("%1: %2 = %3 was written more than %4 times in a row without a command "
                           "of the operator")
                .arg(
                    where(write), QString::fromLatin1(write.item), QString::fromLatin1(write.value))
                .arg(MaxRepeats)});
    }
    return violations;
}

QList<Violation> checkUnasked(const Run &run, const Interpreter &meaning)
{
    QList<Violation> violations;
    // Per command: whether it has answered for an off, and for an emergency change.
    QVector<bool> offUsed(run.commands.size(), false);
    QVector<bool> emergencyUsed(run.commands.size(), false);
    QVector<qint64> marks(run.commands.size());
    for (int i = 0; i < run.commands.size(); ++i)
        marks[i] = commandMark(run.journal, run.commands[i]);
    // What the device held: a channel starts out of emergency off.
    QHash<QByteArray, bool> emergencyHeld;
    const auto claim = [&](const Entry &write, QVector<bool> &used,
                           const std::function<bool(const Command &)> &names) {
        for (int i = 0; i < run.commands.size(); ++i) {
            const Command &command = run.commands[i];
            if (used[i] || command.kind != Command::Switch || !sameChannel(command, write)
                || marks[i] < 0 || marks[i] >= write.seq || !names(command))
                continue;
            used[i] = true;
            return true;
        }
        return false;
    };
    for (const Entry &write : run.journal) {
        if (write.kind != Entry::Write || write.has("refused"))
            continue;
        const QByteArray key = write.module + ' ' + QByteArray::number(write.channel);
        const Meaning m = meaning(write);
        if (write.has("off") && !claim(write, offUsed, [](const Command &c) {
                return c.switchOn == false || c.emergency == true;
            }))
            violations.append({QStringLiteral("I0"), stepAt(run.journal, write.seq), write.seq,
                QStringLiteral("%1 was switched off at #%2 (%3 = %4), but no operator command "
                               "named that channel and an off")
                    .arg(where(write))
                    .arg(write.seq)
                    .arg(QString::fromLatin1(write.item), QString::fromLatin1(write.value))});
        if (!m.emergency)
            continue;
        const bool held = emergencyHeld.value(key, false);
        emergencyHeld.insert(key, *m.emergency);
        if (held == *m.emergency)
            continue;
        const bool set = *m.emergency;
        if (!claim(write, emergencyUsed, [set](const Command &c) { return c.emergency == set; }))
            violations.append({QStringLiteral("I0"), stepAt(run.journal, write.seq), write.seq,
                QStringLiteral("%1: emergency off was %2 at #%3, but no operator command named "
                               "that channel and that change")
                    .arg(where(write), set ? QStringLiteral("set") : QStringLiteral("cleared"))
                    .arg(write.seq)});
    }
    return violations;
}

QList<Violation> checkWords(const Run &run, const Interpreter &meaning)
{
    QList<Violation> violations;
    struct Open
    {
        int index;
        qint64 mark;
        // Bits still to be delivered, and bits that act once still to be sent.
        bool delivered = false;
        quint32 spent = 0;
    };
    QList<Open> open;
    for (int i = 0; i < run.commands.size(); ++i) {
        if (run.commands[i].kind == Command::Word)
            open.append({i, commandMark(run.journal, run.commands[i])});
    }
    // What the device held of each word: unknown until a write shows it, and again after an
    // event of the channel or module (a trip, another client, a module gone and back).
    QHash<QByteArray, quint32> held;
    const auto keyOf = [](const Entry &entry) {
        return entry.module + ' ' + QByteArray::number(entry.channel) + ' ' + entry.item;
    };
    const auto hex = [](quint32 bits) { return QStringLiteral("0x%1").arg(bits, 0, 16); };
    for (const Entry &entry : run.journal) {
        if (entry.kind == Entry::Event) {
            for (auto it = held.begin(); it != held.end();) {
                const QByteArrayList key = it.key().split(' ');
                const bool same = key.value(0) == entry.module
                    && (entry.channel < 0 || key.value(1).toInt() == entry.channel);
                if (same)
                    it = held.erase(it);
                else
                    ++it;
            }
            continue;
        }
        if (entry.kind != Entry::Write || entry.has("refused"))
            continue;
        const Meaning m = meaning(entry);
        if (!m.word)
            continue;
        const quint32 word = *m.word & ~m.ignored;
        const QByteArray key = keyOf(entry);
        const auto matches = [&](const Open &o) {
            const Command &c = run.commands[o.index];
            return c.module == entry.module && c.channel == entry.channel && c.item == entry.item
                && o.mark >= 0 && o.mark < entry.seq;
        };
        // Bits that act once: each must be named by a command that has not sent it yet.
        quint32 unasked = 0;
        for (int bit = 0; bit < 32; ++bit) {
            const quint32 b = 1u << bit;
            if (!(word & m.oneShot & b))
                continue;
            bool found = false;
            for (Open &o : open) {
                if (matches(o) && (run.commands[o.index].bits & b) && !(o.spent & b)) {
                    o.spent |= b;
                    found = true;
                    break;
                }
            }
            if (!found)
                unasked |= b;
        }
        if (unasked)
            violations.append({QStringLiteral("I2"), stepAt(run.journal, entry.seq), entry.seq,
                QStringLiteral("%1: %2 = %3 at #%4 sends %5, which acts once, without an operator "
                               "command for it (or a second time for one)")
                    .arg(where(entry), QString::fromLatin1(entry.item),
                        QString::fromLatin1(entry.value))
                    .arg(entry.seq)
                    .arg(hex(unasked))});
        // Bits held: each change must be named by a command still on its way.
        const auto before = held.constFind(key);
        const quint32 kept = word & ~m.oneShot;
        if (before != held.constEnd()) {
            const quint32 changed = (kept ^ *before) & ~m.oneShot;
            quint32 named = 0;
            for (const Open &o : open) {
                if (matches(o) && !o.delivered)
                    named |= run.commands[o.index].bits & ~m.oneShot;
            }
            if (changed & ~named)
                violations.append({QStringLiteral("I2"), stepAt(run.journal, entry.seq), entry.seq,
                    QStringLiteral("%1: %2 = %3 at #%4 changes bits %5 of what the device held "
                                   "(%6), which no operator command named")
                        .arg(where(entry), QString::fromLatin1(entry.item),
                            QString::fromLatin1(entry.value))
                        .arg(entry.seq)
                        .arg(hex(changed & ~named), hex(*before))});
        } else if (kept) {
            // Nothing known of the word, and no command ever named it: the window had nothing
            // to write.
            bool named = false;
            for (const Open &o : open)
                named = named || matches(o);
            if (!named)
                violations.append({QStringLiteral("I2"), stepAt(run.journal, entry.seq), entry.seq,
                    QStringLiteral("%1: %2 = %3 at #%4 was written, but no operator command named "
                                   "that item of that channel or module")
                        .arg(where(entry), QString::fromLatin1(entry.item),
                            QString::fromLatin1(entry.value))
                        .arg(entry.seq)});
        }
        held.insert(key, kept);
        // A command whose bits this write carries has arrived: its bits are the operator's no
        // longer, so a later change of them is no command's.
        for (Open &o : open) {
            const Command &c = run.commands[o.index];
            // The run's own write of a word takes whatever the device held.
            if (matches(o) && !o.delivered
                && (c.own || ((kept ^ c.word) & c.bits & ~m.oneShot) == 0))
                o.delivered = true;
        }
    }
    return violations;
}

namespace {

// The fields of a ";"-separated line; an empty line has none.
QStringList fieldsOf(const QString &line)
{
    return line.isEmpty() ? QStringList() : line.split(QLatin1Char(';'));
}

} // namespace

QList<Violation> checkRecorderFile(const QString &text, const QStringList &unreadHeadings, int step)
{
    QList<Violation> violations;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return violations;
    const QStringList headings = fieldsOf(lines.first().trimmed());
    // The date and the time of a row share one heading's place in front: "Date;Time" are two.
    for (int row = 1; row < lines.size(); ++row) {
        const QStringList fields = fieldsOf(lines[row].trimmed());
        if (fields.size() != headings.size()) {
            violations.append({QStringLiteral("I6"), step, -1,
                QStringLiteral("recorder row %1 has %2 fields under %3 headings: \"%4\"")
                    .arg(row)
                    .arg(fields.size())
                    .arg(headings.size())
                    .arg(lines[row].trimmed())});
            continue;
        }
        for (const QString &heading : unreadHeadings) {
            const int at = headings.indexOf(heading);
            if (at >= 0 && !fields[at].trimmed().isEmpty())
                violations.append({QStringLiteral("I6"), step, -1,
                    QStringLiteral("recorder row %1 shows \"%2\" under %3, which was not read")
                        .arg(row)
                        .arg(fields[at], heading)});
        }
    }
    return violations;
}

QList<Violation> checkProfileFile(const QString &text, const QStringList &unreadKeys, int step)
{
    QList<Violation> violations;
    QString group;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = group + QLatin1Char('/') + line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        bool number = false;
        value.toDouble(&number);
        if (!number)
            value.toUInt(&number, 0);
        if (unreadKeys.contains(key) && number)
            violations.append({QStringLiteral("I6"), step, -1,
                QStringLiteral("the profile holds %1=%2, which was not read").arg(key, value)});
    }
    return violations;
}

} // namespace fi
