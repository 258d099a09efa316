// The safety promises of the fault-injection run, checked over a whole run: the journal of
// every write a simulator received (with the device events it made and the run's marks),
// the operator's commands in the order the run gave them, and the messages the window
// showed. Pure functions, so that each rule can be tried on a small journal of its own.
#ifndef FICHECK_H
#define FICHECK_H

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

namespace fi {

// A value the window writes, by what it means to the operator, in SI units (volts, amperes,
// milliseconds; actions as their numbers).
enum class Quantity {
    VoltageSet,
    CurrentSet,
    VoltageBound,
    CurrentBound,
    VoltageNominal,
    CurrentNominal,
    TripTime,
    TripAction,
    InhibitAction,
    // a module's ramp speeds, in the unit the device keeps them
    VoltageRamp,
    CurrentRamp
};
QString quantityName(Quantity quantity);
// Two values of a quantity are the same when they differ by no more than what a float and
// the text forms on the way (six significant digits) can make of one value.
bool sameValue(Quantity quantity, double a, double b);

// One journal line: "<seq> write|event|mark <module> <channel> <item> <value> [flag...]".
struct Entry
{
    enum Kind { Write, Event, Mark };
    qint64 seq = 0;
    Kind kind = Write;
    QByteArray module;
    int channel = -1;
    QByteArray item;
    QByteArray value;
    QByteArrayList flags;
    QByteArray line;

    bool has(const char *flag) const { return flags.contains(QByteArray(flag)); }
};
bool parseEntry(const QByteArray &line, Entry *entry);
QList<Entry> parseJournal(const QList<QByteArray> &lines);

// What one journal write means as the back-end's peer reads it: the values it sets, and
// whether it asks for the channel on or off, or for emergency off or its clear.
struct Meaning
{
    QList<QPair<Quantity, double>> values;
    std::optional<bool> on;
    std::optional<bool> emergency;
    // A word the write sets whole (a control word, an event mask, a clear): the bits that act
    // once and are never held (a clear), and the bits the word check leaves to the switching
    // checks (on, emergency).
    std::optional<quint32> word;
    quint32 oneShot = 0;
    quint32 ignored = 0;
};
using Interpreter = std::function<Meaning(const Entry &entry)>;

// An operator's command, or a value the run accepts as the operator's.
struct Command
{
    enum Kind {
        // on (switchOn true) or off; emergency off or its clear (emergency set)
        Switch,
        // a value typed into a table cell, an input or an edited dialog
        Value,
        // a value the operator confirmed without typing it (shown in a dialog and kept, set
        // up by the run, or loaded from a profile): it may be written, need not be
        Accepted,
        // a dialog confirmed without an edit: none of its quantities of its channel and
        // module may be written until the next step, but for the run's own writes
        Unedited,
        // bits of a word item the operator named (a flag, a mask, a clear), with their values
        Word
    };
    Kind kind = Value;
    int step = 0;
    QByteArray module;
    int channel = -1;
    std::optional<bool> switchOn;
    std::optional<bool> emergency;
    Quantity quantity = Quantity::VoltageSet;
    double value = 0.0;
    QList<Quantity> quantities;
    // Word: the journal item, the bits named and what they are set to.
    QByteArray item;
    quint32 bits = 0;
    quint32 word = 0;
    // False where the back-end has no item for it: only the operator can learn of it.
    bool offered = true;
    // The run's own write (its marker), made beside the window: no dialog's.
    bool own = false;
    // A command that must reach the device: a message does not settle it (a module that
    // answers is not left out of an all-modules command because another one is silent).
    bool mustReach = false;
    // The run's clock when the command was given, to pair it with the messages after it.
    qint64 atMs = 0;
    QString text;
};

// A text the window showed the operator: a status-bar message or a message box.
struct Message
{
    qint64 atMs = 0;
    QString text;
    // The refusals the status bar's tool tip lists with its message (the bar shows only the
    // latest of them), each a whole message of its own.
    QStringList listed = {};
};

struct Violation
{
    QString invariant;
    int step = -1;
    qint64 seq = -1;
    QString text;
};

struct Run
{
    QList<Entry> journal;
    QList<Command> commands;
    QList<Message> messages;
};

// I1: no channel is switched on unless the operator's last command for it, since it last
// went off by itself, was on.
QList<Violation> checkSwitchedOn(const Run &run, const Interpreter &meaning);
// I2: every value written is one the operator typed or confirmed for that item (or the one
// the device holds, which the write does not change), and a dialog confirmed without an
// edit changes none of its items.
QList<Violation> checkValues(const Run &run, const Interpreter &meaning);
// I5: every command that did not reach the device was told to the operator.
QList<Violation> checkTold(const Run &run, const Interpreter &meaning);
// Per command: whether it is settled, that is it reached the device, the operator was told,
// or a later command of the operator for the same item reached it. Commands that expect no
// write are settled.
QVector<bool> settledCommands(const Run &run, const Interpreter &meaning);
// A value written again and again without end: more than this many writes of one item with
// one value between two marks.
constexpr int MaxRepeats = 12;
QList<Violation> checkRepeats(const Run &run, const Interpreter &meaning);

// I0: a channel goes off, or into or out of emergency off, only by an operator's command that
// names that channel and that change (an off or an emergency off for an off; the emergency
// off or its clear for that change). Each command answers for one such change.
QList<Violation> checkUnasked(const Run &run, const Interpreter &meaning);
// I2, word by word: what a write of a word item changes against what the device held is
// exactly what the operator's commands named for that item of that channel and module; a bit
// that acts once (a clear) is sent once per command that named it.
QList<Violation> checkWords(const Run &run, const Interpreter &meaning);

// I6: a recorder file (";"-separated, a heading line first) has one field per heading in every
// row, and the fields under the headings the run knows unread are empty. The step is the
// run's, for the report.
QList<Violation> checkRecorderFile(
    const QString &text, const QStringList &unreadHeadings, int step = -1);
// I6 for a saved profile ("key=value" lines under "[group]" headings): a key the run knows
// unread ("group/key") holds no number.
QList<Violation> checkProfileFile(
    const QString &text, const QStringList &unreadKeys, int step = -1);

// Whether a message can tell of the command: it names neither another channel nor only
// other items (a message that names no channel or item can tell of any command). One of
// the refusals its tool tip lists may tell of it instead.
bool speaksOf(const Message &message, const Command &command);

// Whether every switching command of the channel has reached the device with a write of its
// own (two given in a row wait for two writes), was told, or was followed by one of the same
// kind that did: none is still on its way.
bool switchesDelivered(
    const Run &run, const Interpreter &meaning, const QByteArray &module, int channel);

// The value the device held of a quantity just before a journal position, as the last write
// or event of it says (another client's change is journaled as an event of the same item).
std::optional<double> heldBefore(const Run &run, const Interpreter &meaning, qint64 seq,
    const QByteArray &module, int channel, Quantity quantity);

// The step of the last mark before a journal position, -1 before the first mark.
int stepAt(const QList<Entry> &journal, qint64 seq);
// The journal position of a step's mark (its last, when the step marked itself again after
// waiting for the writes before it), or -1.
qint64 markOf(const QList<Entry> &journal, int step);
// The journal lines from a little before to a little after a position, for a report.
QStringList excerpt(const QList<Entry> &journal, qint64 seq, int before = 6, int after = 3);

} // namespace fi

#endif // FICHECK_H
