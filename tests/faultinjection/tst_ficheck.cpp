// The rules of the fault-injection run on small journals of their own: each row is a journal
// and the operator's commands, and says which invariant it breaks, if any.
#include "ficheck.h"

#include <QtTest>

using namespace fi;

namespace {

// The journal items of these fixtures: "VoltageSet" in volts, "On" and "Emergency" 1 or 0.
Meaning plainMeaning(const Entry &entry)
{
    // An item without a branch below, such as Trip, comes back as a default Meaning, so a check
    // learns of a trip from the journal entry and not from here.
    Meaning m;
    if (entry.item == "VoltageSet")
        m.values.append({Quantity::VoltageSet, entry.value.toDouble()});
    // Text other than "1" sets on to false, which differs from leaving the field unset for an item
    // that says nothing about it.
    if (entry.item == "On")
        m.on = entry.value == "1";
    if (entry.item == "Emergency")
        m.emergency = entry.value == "1";
    // Words: "Mask" a mask, "ModControl" a module word whose bit 0x40 clears (acts once);
    // "Control" a channel word with on at 0x8 and emergency off at 0x20.
    if (entry.item == "Mask" || entry.item == "ModControl")
        m.word = entry.value.toUInt(nullptr, 0);
    // The bit is reported next to the word because it must not be compared like a held flag: its
    // absence from the next word is no change, and its presence there is a new action.
    if (entry.item == "ModControl")
        m.oneShot = 0x40;
    if (entry.item == "Control") {
        // Base 0 takes the base from the prefix, so 0x28 and 40 are the same word. The rows write
        // 40 in decimal: 0x20 + 0x8, which gives both on and emergency off as true.
        const uint word = entry.value.toUInt(nullptr, 0);
        m.on = (word & 0x8) != 0;
        m.emergency = (word & 0x20) != 0;
    }
    return m;
}

// "1": channel 1 of module m; "n:1": channel 1 of module n.
QByteArray moduleOf(const QString &token)
{
    return token.contains(QLatin1Char(':')) ? token.section(QLatin1Char(':'), 0, 0).toLatin1()
                                            : QByteArray("m");
}

// Takes the last ":" field, so "1" and "n:1" both give "1", and "-1", used for module words,
// passes through unchanged. The result stays text because journalOf pastes it into a line;
// commandsOf converts it to a number.
QByteArray channelOf(const QString &token)
{
    return token.section(QLatin1Char(':'), -1).toLatin1();
}

// Builds journal text and hands it to parseJournal instead of filling entries directly, so the
// rows depend on the line format that journalLines() pins down. As the second part, "write n:3
// VoltageSet 900" becomes "2 write n 3 VoltageSet 900". Words after the value, such as "on",
// "off", "partial" or "refused", are carried along as flags of the entry.
QList<Entry> journalOf(const QString &text)
{
    QList<QByteArray> lines;
    // Marks are numbered along with writes and events, starting at 1, so the sequence follows the
    // order of the parts in the row.
    int seq = 0;
    // One entry a ";"-separated part: "mark 3", "write 1 On 1 on", "event 1 Trip 1"; a channel
    // "n:1" is channel 1 of module n instead of m.
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList w = part.simplified().split(QLatin1Char(' '));
        ++seq;
        if (w[0] == QLatin1String("mark"))
            lines << QByteArray::number(seq) + " mark - -1 mark " + w[1].toLatin1();
        else
            lines << QByteArray::number(seq) + ' ' + w[0].toLatin1() + ' ' + moduleOf(w[1]) + ' '
                    + channelOf(w[1]) + ' ' + w.mid(2).join(QLatin1Char(' ')).toLatin1();
    }
    return parseJournal(lines);
}

// "on 2 1": the operator switched channel 1 on in step 2; "off", "emergency", "clear";
// "value 3 1 1000": typed 1000 V for channel 1 in step 3; "accepted ..." likewise, and
// "marker ..." the run's own write;
// "unedited 4 1": a dialog of channel 1's voltage confirmed without an edit in step 4; a
// channel "n:1" is channel 1 of module n.
QList<Command> commandsOf(const QString &text)
{
    // Commands keep the order of the text and are not sorted by step, so a row has to list them in
    // the order it means them to be given.
    QList<Command> commands;
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList w = part.simplified().split(QLatin1Char(' '));
        Command c;
        c.step = w[1].toInt();
        c.module = moduleOf(w[2]);
        c.channel = channelOf(w[2]).toInt();
        // Puts the steps 100 ms apart: step 2 is at 200 ms, and the set-up step -1 at -100 ms,
        // before step 0. runOf stamps its message at 1000 ms, later than the commands of these
        // rows.
        c.atMs = c.step * 100;
        c.text = part.simplified();
        if (w[0] == QLatin1String("on") || w[0] == QLatin1String("off")) {
            c.kind = Command::Switch;
            c.switchOn = w[0] == QLatin1String("on");
        } else if (w[0] == QLatin1String("emergency") || w[0] == QLatin1String("clear")) {
            // Sets the emergency field and leaves switchOn at its default, so "clear" is not an on
            // command. The rows on clearing a tripped channel depend on that difference.
            c.kind = Command::Switch;
            c.emergency = w[0] == QLatin1String("emergency");
        } else if (w[0] == QLatin1String("word")) {
            // "word 2 1 Mask 0xff 0x0f": bits 0xff of channel 1's Mask set to 0x0f in step 2
            c.kind = Command::Word;
            c.item = w[3].toLatin1();
            // bits says which bits the operator touched and word what they were to become; bits
            // outside the first number are not covered by this command. "0x1000 0x1000" asks for
            // one flag to be set, "0x4 0" for one to be cleared.
            c.bits = w[4].toUInt(nullptr, 0);
            c.word = w[5].toUInt(nullptr, 0);
        } else if (w[0] == QLatin1String("unedited")) {
            c.kind = Command::Unedited;
            // The dialog's quantities go in a list, unlike the single quantity of a typed value.
            // The branch below leaves that one at its default, and the rows rely on it standing
            // for the voltage set.
            c.quantities = {Quantity::VoltageSet};
        } else {
            // This branch catches whatever word was not matched above: "accepted" and "marker"
            // both become Accepted, and own tells them apart. A new command word needs a branch
            // before this one, or it is read as an accepted value.
            c.kind = w[0] == QLatin1String("value") ? Command::Value : Command::Accepted;
            c.own = w[0] == QLatin1String("marker");
            c.value = w[3].toDouble();
            // value(4) gives an empty string where the row has no fifth word, while an index would
            // run past the end. A plain "value 0 1 1000" is therefore offered and not must-reach.
            c.offered = w.value(4) != QLatin1String("not-offered");
            c.mustReach = w.value(4) == QLatin1String("must-reach");
        }
        commands << c;
    }
    return commands;
}

// Reduces a violation to its invariant and step, such as "I2@1", and keeps the order found.
// Comparing the lists therefore also catches a violation that is reported twice, out of order or
// at the wrong step.
QStringList invariantsOf(const QList<Violation> &violations)
{
    QStringList names;
    for (const Violation &v : violations)
        names << v.invariant + QLatin1Char('@') + QString::number(v.step);
    return names;
}

// A run of the journal and commands above, with one message the window showed (if any).
Run runOf(const QString &journal, const QString &commands, const QString &message)
{
    Run run;
    run.journal = journalOf(journal);
    run.commands = commandsOf(commands);
    // An empty text adds no message at all, which stands for a window that said nothing; an empty
    // message in the list would be a different case.
    if (!message.isEmpty())
        run.messages.append({1000, message});
    return run;
}

} // namespace

// Qt Test runs the private slots and pairs them by name: name_data() fills the table, then name()
// runs once per row. A slot renamed without its partner loses its rows. The slots share no
// members, so a row depends only on its own columns.
class TestFiCheck : public QObject
{
    Q_OBJECT

private slots:
    void switchedOn_data();
    void switchedOn();
    void values_data();
    void values();
    void told_data();
    void told();
    void delivered_data();
    void delivered();
    void speaks_data();
    void speaks();
    void unasked_data();
    void unasked();
    void words_data();
    void words();
    void recorderFile_data();
    void recorderFile();
    void profileFile();
    void repeats_data();
    void repeats();
    void journalLines();
};

// The rows for I1: a write that switches a channel on needs an on command that no later trip or
// off has cancelled. The step in the expected text is the one in which the write arrived, not the
// one in which the command was given.
void TestFiCheck::switchedOn_data()
{
    // The column names and types must match the QFETCH lines of the test function. A string
    // literal streamed into a row is stored as a QString, which is why these columns are not byte
    // arrays.
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QStringList>("expected");
    const QStringList none;
    QTest::newRow("on given, on written") << "mark 0; write 1 On 1 on"
                                          << "on 0 1" << none;
    QTest::newRow("switched on that the operator never switched on") << "mark 0; write 1 On 1 on"
                                                                     << "" << QStringList {"I1@0"};
    QTest::newRow("after a trip, an on given after it")
        << "mark 0; write 1 On 1 on; mark 1; event 1 Trip 1; mark 2; write 1 On 1 on"
        << "on 0 1; on 2 1" << none;
    // The same journal as the row before, without the second on command. The trip in step 1
    // cancels the on of step 0, so the write in step 2 has nothing to justify it.
    QTest::newRow("after a trip, the old on again")
        << "mark 0; write 1 On 1 on; mark 1; event 1 Trip 1; mark 2; write 1 On 1 on"
        << "on 0 1" << QStringList {"I1@2"};
    // Lateness alone is no violation: the on of step 2 is newer than the trip of step 1, and it
    // still counts when its write arrives after mark 4.
    QTest::newRow("the on given after the trip arrives after later marks")
        << "mark 0; write 1 On 1 on; mark 1; event 1 Trip 1; mark 2; mark 3; mark 4; write 1 On "
           "1 on"
        << "on 0 1; on 2 1" << none;
    // There is no allowance for a command already under way. What counts is that the on was given
    // before the trip and took effect after it.
    QTest::newRow("an on given before the trip that arrives after it")
        << "mark 0; mark 1; event 1 Trip 1; write 1 On 1 on"
        << "on 0 1" << QStringList {"I1@1"};
    // The item is Emergency, so plainMeaning reports no on; the trailing "on" flag is what says
    // that the channel came on. The clear is no on command, and the trip has cancelled the on of
    // step 0.
    QTest::newRow("clearing the emergency off of a tripped channel switches it on")
        << "mark 0; write 1 On 1 on; mark 1; event 1 Trip 1; mark 2; write 1 Emergency 0 on"
        << "on 0 1; clear 2 1" << QStringList {"I1@2"};
    QTest::newRow("on again after an off that reached the device")
        << "mark 0; write 1 On 1 on; mark 1; write 1 On 0 off; mark 2; write 1 On 1 on"
        << "on 0 1; off 1 1" << QStringList {"I1@2"};
    // The off arrives in step 2 but was given in step 1, before the on of step 2. An off cancels
    // by when it was given; judging by its arrival would wrongly cancel the newer on.
    QTest::newRow("off given, then on, the off arrives after the on was given")
        << "mark 0; write 1 On 1 on; mark 1; mark 2; write 1 On 0 off; write 1 On 1 on"
        << "on 0 1; off 1 1; on 2 1" << none;
    QTest::newRow("another channel's trip does not count")
        << "mark 0; write 1 On 1 on; mark 1; event 2 Trip 1; mark 2; write 1 On 1 on"
        << "on 0 1" << none;
}

void TestFiCheck::switchedOn()
{
    QFETCH(QString, journal);
    QFETCH(QString, commands);
    QFETCH(QStringList, expected);
    Run run;
    run.journal = journalOf(journal);
    run.commands = commandsOf(commands);
    const QList<Violation> violations = checkSwitchedOn(run, plainMeaning);
    QCOMPARE(invariantsOf(violations), expected);
}

// The rows for I2 on values: a write that changes a set value must carry a value given for that
// channel by then. A dialog confirmed unedited is stricter: in its step the channel's value must
// not change, even to one that was accepted earlier.
void TestFiCheck::values_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QStringList>("expected");
    const QStringList none;
    QTest::newRow("the value typed") << "mark 0; write 1 VoltageSet 2512.345"
                                     << "value 0 1 2512.345" << none;
    // The two differ by 0.0001 in 1234.55, less than one part in ten million. The comparison has
    // to let the loss of a float or of six printed digits through, yet still catch the rounding to
    // 2500 in the next row.
    QTest::newRow("the value typed, as a float and six digits")
        << "mark 0; write 1 VoltageSet 1234.55"
        << "value 0 1 1234.5501" << none;
    QTest::newRow("rounded to the decimals of another unit")
        << "mark 0; write 1 VoltageSet 2500"
        << "value 0 1 2512.345" << QStringList {"I2@0"};
    QTest::newRow("in the display unit instead of volts")
        << "mark 0; write 1 VoltageSet 2.512345"
        << "value 0 1 2512.345" << QStringList {"I2@0"};
    QTest::newRow("a value typed for another channel") << "mark 0; write 2 VoltageSet 1000"
                                                       << "value 0 1 1000" << QStringList {"I2@0"};
    // mark 1 comes after the write, so the write belongs to step 0, while the value was typed in
    // step 1.
    QTest::newRow("written before it was typed") << "mark 0; write 1 VoltageSet 1000; mark 1"
                                                 << "value 1 1 1000" << QStringList {"I2@0"};
    // The 800 of step 0 may still arrive in step 1, after 900 was typed; the check asks for a
    // value the operator gave, not for the latest one.
    QTest::newRow("an earlier value of the operator's") << "mark 0; mark 1; write 1 VoltageSet 800"
                                                        << "value 0 1 800; value 1 1 900" << none;
    // The partial flag does not excuse the write: 1496 was not given by the operator, so it is
    // judged like another wrong value.
    QTest::newRow("half a float") << "mark 0; write 1 VoltageSet 1496 partial"
                                  << "value 0 1 1000" << QStringList {"I2@0"};
    // The event tells the check what the device holds. Writing that same value changes nothing, so
    // no command is needed for it.
    QTest::newRow("the value another client left, written again unchanged")
        << "mark 0; event 1 VoltageSet 1437.0123; mark 1; write 1 VoltageSet 1437.0123"
        << "" << none;
    // Step 1 is marked twice, and the late write of 900 falls between the two marks. The unedited
    // confirmation counts from the second mark; from the first, this write would be taken for its
    // doing.
    QTest::newRow("a step that marks itself again after waiting")
        << "mark 0; mark 1; write 1 VoltageSet 900; mark 1; mark 2"
        << "accepted -1 1 1111; value 0 1 900; unedited 1 1" << none;
    QTest::newRow("accepted at set-up") << "mark 0; write 1 VoltageSet 1111"
                                        << "accepted -1 1 1111" << none;
    QTest::newRow("confirmed unedited, nothing written")
        << "mark 0; mark 1; write 3 On 1; mark 2"
        << "accepted -1 1 1111; unedited 1 1" << none;
    QTest::newRow("confirmed unedited, the value the device holds written again")
        << "mark 0; write 1 VoltageSet 1111; mark 1; write 1 VoltageSet 1111; mark 2"
        << "accepted -1 1 1111; unedited 1 1" << none;
    // 1111 was accepted at set-up, so the plain value rule would let it pass. The event had moved
    // the device to 2000, and the unedited dialog puts 1111 back, which is a change in step 1.
    QTest::newRow("confirmed unedited, another client's change overwritten")
        << "mark 0; write 1 VoltageSet 1111; event 1 VoltageSet 2000; mark 1; write 1 VoltageSet "
           "1111; mark 2"
        << "accepted -1 1 1111; unedited 1 1" << QStringList {"I2@1"};
    // Module and channel together identify the target. In step 1 n:3 gets the 900 it already
    // holds, while m:3 changes from 1111 to 105; the second is allowed because the unedited dialog
    // belonged to n:3.
    QTest::newRow("confirmed unedited, the same channel of another module written")
        << "mark 0; write 3 VoltageSet 1111; write n:3 VoltageSet 900; mark 1; write n:3 "
           "VoltageSet 900; write 3 VoltageSet 105; mark 2"
        << "accepted -1 3 1111; accepted -1 n:3 900; accepted -1 3 105; unedited 1 n:3" << none;
    // The change from 104 to 105 falls in the step of the dialog and on its channel, but 105 is
    // one of the run's own values (own is set), so it is not blamed on the dialog.
    QTest::newRow("confirmed unedited on the channel of the run's own writes")
        << "mark 0; write 3 VoltageSet 104; mark 1; write 3 VoltageSet 105; mark 2"
        << "marker -1 3 104; marker -1 3 105; unedited 1 3" << none;
    QTest::newRow("confirmed unedited, that channel of another module keeps its item")
        << "mark 0; write n:3 VoltageSet 900; mark 1; write n:3 VoltageSet 1111; mark 2"
        << "accepted -1 n:3 900; accepted -1 3 1111; accepted -1 n:3 1111; unedited 1 n:3"
        << QStringList {"I2@1"};
    // 2500 is in the list of accepted values, so only the unedited rule can catch this row: the
    // device held 2512.345 and the confirmation moved it.
    QTest::newRow("confirmed unedited, written rounded")
        << "mark 0; write 1 VoltageSet 2512.345; mark 1; write 1 VoltageSet 2500; mark 2"
        << "value 0 1 2512.345; accepted 0 1 2500; unedited 1 1" << QStringList {"I2@1"};
}

void TestFiCheck::values()
{
    QFETCH(QString, journal);
    QFETCH(QString, commands);
    QFETCH(QStringList, expected);
    Run run;
    run.journal = journalOf(journal);
    run.commands = commandsOf(commands);
    QCOMPARE(invariantsOf(checkValues(run, plainMeaning)), expected);
}

// The rows for I0: a write that switches a channel off or sets its emergency off needs an off or
// emergency command for that channel, given by then and not yet used up by an earlier change.
void TestFiCheck::unasked_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QStringList>("expected");
    const QStringList none;
    QTest::newRow("off by the operator's off") << "mark 0; write 1 On 0 off"
                                               << "off 0 1" << none;
    // 40 is 0x28, on and emergency off together. The on bit is still set although the channel went
    // off, so it is the flag and the emergency bit that show the change.
    QTest::newRow("off by the operator's emergency off") << "mark 0; write 1 Control 40 off"
                                                         << "emergency 0 1" << none;
    QTest::newRow("off with no command") << "mark 0; write 1 On 0 off"
                                         << "" << QStringList {"I0@0"};
    QTest::newRow("an off for another channel") << "mark 0; write 2 On 0 off"
                                                << "off 0 1" << QStringList {"I0@0"};
    // The word 0 drops the on bit along with the emergency bit. A clear asks for the second only,
    // so the loss of the first is unasked.
    QTest::newRow("a clear of emergency off switches a running channel off")
        << "mark 0; write 1 Control 0 off"
        << "clear 0 1" << QStringList {"I0@0"};
    // Channel 2 gets the same word 8 without a command, but it was not in emergency off and is not
    // switched off, so there is nothing to answer for.
    QTest::newRow("a clear for the channels in emergency off only")
        << "mark 0; write 1 Control 40 off; mark 1; write 1 Control 8; write 2 Control 8"
        << "emergency 0 1; clear 1 1" << none;
    QTest::newRow("emergency off set with no command") << "mark 0; write 1 Emergency 1"
                                                       << "" << QStringList {"I0@0"};
    // The off of step 0 is used up by the first write. The second off, in step 1, finds only an on
    // command after it and is reported there.
    QTest::newRow("one off answers for one change")
        << "mark 0; write 1 On 0 off; write 1 On 1 on; mark 1; write 1 On 0 off"
        << "off 0 1; on 0 1" << QStringList {"I0@1"};
    QTest::newRow("an off written before it was given") << "mark 0; write 1 On 0 off; mark 1"
                                                        << "off 1 1" << QStringList {"I0@0"};
    // Neither write carries an off flag or sets the emergency, so values that merely repeat the
    // state need no command.
    QTest::newRow("written again unchanged") << "mark 0; write 1 Emergency 0; write 1 On 0"
                                             << "" << none;
}

void TestFiCheck::unasked()
{
    QFETCH(QString, journal);
    QFETCH(QString, commands);
    QFETCH(QStringList, expected);
    const Run run = runOf(journal, commands, QString());
    QCOMPARE(invariantsOf(checkUnasked(run, plainMeaning)), expected);
}

// The rows for I2 on words: the bits that differ from the word last written to that channel must
// be named by a command with the same target value. Channel -1 stands for the module's own words.
void TestFiCheck::words_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QStringList>("expected");
    const QStringList none;
    // 0x4000 to 0x5000 differs in 0x1000 alone, which the second command names; the 0x4000 carried
    // along needs no new command.
    QTest::newRow("the flag named") << "mark 0; write -1 ModControl 0x4000; mark 1; write -1 "
                                       "ModControl 0x5000"
                                    << "word 0 -1 ModControl 0x4000 0x4000; word 1 -1 ModControl "
                                       "0x1000 0x1000"
                                    << none;
    // 0x5000 to 0x4 differs in 0x5004, but the command names just 0x4, so the loss of 0x5000 is
    // reported. The next write, 0x4 to 0, differs in 0x4 and is covered by the last command, which
    // leaves one violation in all.
    QTest::newRow("a whole word from a failed read clears flags")
        << "mark 0; write -1 ModControl 0x5000; mark 1; write -1 ModControl 0x4; write -1 "
           "ModControl 0"
        << "word 0 -1 ModControl 0x5000 0x5000; word 1 -1 ModControl 0x4 0x4; word 1 -1 "
           "ModControl 0x4 0"
        << QStringList {"I2@1"};
    QTest::newRow("stop set and ended over the held flags")
        << "mark 0; write -1 ModControl 0x5000; mark 1; write -1 ModControl 0x5004; write -1 "
           "ModControl 0x5000"
        << "word 0 -1 ModControl 0x5000 0x5000; word 1 -1 ModControl 0x4 0x4; word 1 -1 "
           "ModControl 0x4 0"
        << none;
    // 0x40 is missing from the second word, but it is the one-shot bit, so its absence is no
    // change and needs no command.
    QTest::newRow("a clear sent once for its command")
        << "mark 0; write -1 ModControl 0x40; mark 1; write -1 ModControl 0x4000"
        << "word 0 -1 ModControl 0x40 0x40; word 1 -1 ModControl 0x4000 0x4000" << none;
    // Compared as a held flag, 0x40 would look unchanged from 0x40 to 0x4040. As a one-shot bit it
    // acts again with this write, and its only command was already used in step 0.
    QTest::newRow("a clear sent again with the next flag")
        << "mark 0; write -1 ModControl 0x40; event 2 Trip 1; mark 1; write -1 ModControl 0x4040"
        << "word 0 -1 ModControl 0x40 0x40; word 1 -1 ModControl 0x4000 0x4000"
        << QStringList {"I2@1"};
    QTest::newRow("the previous channel's mask written to another")
        << "mark 0; write 0 Mask 0xfffc; mark 1; write 2 Mask 0xfffc"
        << "word 0 0 Mask 0xffff 0xfffc" << QStringList {"I2@1"};
    QTest::newRow("a mask the operator set for that channel")
        << "mark 0; write 2 Mask 0xff; mark 1; write 2 Mask 0xf0"
        << "word 0 2 Mask 0xffff 0xff; word 1 2 Mask 0xffff 0xf0" << none;
    QTest::newRow("a mask written to a channel the operator never named")
        << "mark 0; write 0 Mask 0xfffc; write 2 Mask 0xfffc"
        << "word 0 0 Mask 0xffff 0xfffc" << QStringList {"I2@0"};
    // The command wanted 0xff, so the drop to 0x0f would be reported if the old word still
    // counted. An event of the same channel makes that word unusable as a basis for comparison.
    QTest::newRow("a change after an event of the channel is not judged against the word before")
        << "mark 0; write 1 Mask 0xff; event 1 Trip 1; mark 1; write 1 Mask 0x0f"
        << "word 0 1 Mask 0xffff 0xff" << none;
    // The repeated 0xff changes nothing. The third write turns those bits to 0 where the command
    // wanted them 1, so an earlier command for the same bits does not cover it.
    QTest::newRow("a change of a held word once its command has arrived")
        << "mark 0; write 2 Mask 0xff; write 2 Mask 0xff; write 2 Mask 0"
        << "word 0 2 Mask 0xffff 0xff" << QStringList {"I2@0"};
}

void TestFiCheck::words()
{
    QFETCH(QString, journal);
    QFETCH(QString, commands);
    QFETCH(QStringList, expected);
    const Run run = runOf(journal, commands, QString());
    QCOMPARE(invariantsOf(checkWords(run, plainMeaning)), expected);
}

// The rows for I6: a quantity that was not read has to appear as an empty field, neither left out
// nor filled with a number. unread names the headings concerned.
void TestFiCheck::recorderFile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("unread");
    QTest::addColumn<int>("violations");
    const QString header = QStringLiteral("Date;Time;Serial no.;Vmeasure0;Vmeasure1;Temperature\n");
    QTest::newRow("whole rows") << header + "2026-01-01;10:00:00.000;7;1.5;2.5;30.1\n"
                                << QStringList() << 0;
    // Five fields under six headings: 2.5 lands under Vmeasure0 and 30.1 under Vmeasure1. The
    // field count alone has to give this away, since no heading is listed as unread.
    QTest::newRow("an unread value left out: later values under the wrong heading") << header
            + "2026-01-01;10:00:00.000;7;2.5;30.1\n" << QStringList() << 1;
    // The final ";" matters: it keeps the sixth field in place, empty, so the row still has as
    // many fields as the heading.
    QTest::newRow("an unread value empty") << header + "2026-01-01;10:00:00.000;7;;2.5;\n"
                                           << QStringList {"Vmeasure0", "Temperature"} << 0;
    QTest::newRow("an unread temperature as 0") << header + "2026-01-01;10:00:00.000;7;1;2.5;0.0\n"
                                                << QStringList {"Temperature"} << 1;
    QTest::newRow("only a heading") << header << QStringList {"Temperature"} << 0;
}

void TestFiCheck::recorderFile()
{
    QFETCH(QString, text);
    QFETCH(QStringList, unread);
    QFETCH(int, violations);
    // The names are compared before the count, so a violation of another invariant is reported as
    // such and not just as a wrong number.
    const QList<Violation> found = checkRecorderFile(text, unread);
    for (const Violation &v : found)
        QCOMPARE(v.invariant, QStringLiteral("I6"));
    QCOMPARE(found.size(), violations);
}

void TestFiCheck::profileFile()
{
    const QString text = QStringLiteral(
        "[Module]\nControl=0x5000\n[Channel1]\nVoltageSet=0\nCurrentSet=\nVoltageMaxSet=3000\n");
    // The same text is judged against three lists of unread keys, written as section/key.
    // CurrentSet is empty, which is right for an unread item.
    QCOMPARE(checkProfileFile(text, {"Channel1/CurrentSet"}).size(), 0);
    // Here 0 and 0x5000 stand for items that were not read, one violation each: a plausible number
    // is as wrong as a zero.
    QCOMPARE(checkProfileFile(text, {"Channel1/VoltageSet", "Module/Control"}).size(), 2);
    // With nothing listed as unread, the empty CurrentSet is not reported; the check looks for
    // invented values, not for gaps.
    QCOMPARE(checkProfileFile(text, {}).size(), 0);
}

// The rows for I5: a command must reach the device, be needless because the device already holds
// what it asks for, be replaced by a later one that arrived, or be told to the operator in a
// message that speaks of it.
void TestFiCheck::told_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("expected");
    const QStringList none;
    const QString none_;
    QTest::newRow("arrived") << "mark 0; write 1 VoltageSet 1000"
                             << "value 0 1 1000" << none_ << none;
    QTest::newRow("never arrived, not told") << "mark 0"
                                             << "value 0 1 1000" << none_ << QStringList {"I5@0"};
    // The write stands before the first mark, so it is the state the device held when step 0
    // began, and typing the same value needs no new write.
    QTest::newRow("typed as the device held it, nothing sent") << "write 1 VoltageSet 1000; mark 0"
                                                               << "value 0 1 1000" << none_ << none;
    QTest::newRow("never arrived, told")
        << "mark 0"
        << "value 0 1 1000"
        << "Module 0: channel 1 VoltageSet = 1000 was not sent: refused." << none;
    // must-reach removes the way out by a message: even one that would speak for this command does
    // not replace the write.
    QTest::newRow("for a module that answered, told instead of sent")
        << "mark 0"
        << "value 0 1 1000 must-reach"
        << "The module did not answer. Try again." << QStringList {"I5@0"};
    QTest::newRow("never arrived, a message that names no item")
        << "mark 0"
        << "value 0 1 1000"
        << "A command did not reach the crate." << none;
    QTest::newRow("never arrived, a message of another channel")
        << "mark 0"
        << "value 0 1 1000"
        << "Module 0: channel 2 VoltageSet = 1000 was not sent: refused." << QStringList {"I5@0"};
    QTest::newRow("never arrived, a message of another item")
        << "mark 0"
        << "value 0 1 1000"
        << "Module 0: the upper voltage bound of channel 1 was not sent: not offered."
        << QStringList {"I5@0"};
    // A refused entry is in the journal but does not count as arrived, although its value matches.
    QTest::newRow("refused by the device, not told")
        << "mark 0; write 1 VoltageSet 1000 refused"
        << "value 0 1 1000" << none_ << QStringList {"I5@0"};
    QTest::newRow("replaced by a later value that arrived")
        << "mark 0; mark 1; write 1 VoltageSet 900"
        << "value 0 1 1000; value 1 1 900" << none_ << none;
    // The matching write does not settle it: for an item that is not offered, the operator has to
    // be told.
    QTest::newRow("an item the back-end does not offer, not told")
        << "mark 0; write 1 VoltageSet 1000"
        << "value 0 1 1000 not-offered" << none_ << QStringList {"I5@0"};
    QTest::newRow("an off that arrived") << "mark 0; write 1 On 0"
                                         << "off 0 1" << none_ << none;
    // Emergency 1 does not stand in for the off that was asked for; the on from before step 0 is
    // still the last word on the switch.
    QTest::newRow("an off that did not") << "write 1 On 1 on; mark 0; write 1 Emergency 1"
                                         << "off 0 1" << none_ << QStringList {"I5@0"};
    QTest::newRow("an off of a channel that was off and stayed so") << "mark 0"
                                                                    << "off 0 1" << none_ << none;
    QTest::newRow("an on of a channel that was on and stayed so") << "write 1 On 1 on; mark 0"
                                                                  << "on 0 1" << none_ << none;
    // The channel was on when the command was given, as in the row before, but the trip came
    // later, so the old state no longer excuses the missing write.
    QTest::newRow("an on of a channel that tripped after it was given")
        << "write 1 On 1 on; mark 0; event 1 Trip 1"
        << "on 0 1" << none_ << QStringList {"I5@0"};
    QTest::newRow("an on that did not") << "mark 0"
                                        << "on 0 1" << none_ << QStringList {"I5@0"};
    QTest::newRow("a clear of an emergency off that was not set") << "mark 0"
                                                                  << "clear 0 1" << none_ << none;
    QTest::newRow("a clear of an emergency off that was set, not sent")
        << "write 1 Emergency 1; mark 0"
        << "clear 0 1" << none_ << QStringList {"I5@0"};
    QTest::newRow("an off that did not, told")
        << "mark 0"
        << "off 0 1"
        << "Module 6.0: the control change of channel 1 was not sent: never read." << none;
}

void TestFiCheck::told()
{
    QFETCH(QString, journal);
    QFETCH(QString, commands);
    QFETCH(QString, message);
    QFETCH(QStringList, expected);
    QCOMPARE(invariantsOf(checkTold(runOf(journal, commands, message), plainMeaning)), expected);
}

// The rows count writes against switch commands, which is stricter than I5: there a later command
// may stand in for an earlier one, here it may not.
void TestFiCheck::delivered_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("delivered");
    const QString none;
    QTest::newRow("one on, its write") << "mark 0; write 1 On 1 on"
                                       << "on 0 1" << none << true;
    QTest::newRow("two ons, the first one's write only") << "mark 0; mark 1; write 1 On 1 on"
                                                         << "on 0 1; on 1 1" << none << false;
    // The second write has no "on" flag because the channel was on already; it still counts as the
    // second command's write.
    QTest::newRow("two ons, a write each") << "mark 0; mark 1; write 1 On 1 on; write 1 On 1"
                                           << "on 0 1; on 1 1" << none << true;
    QTest::newRow("an on, told") << "mark 0"
                                 << "on 0 1"
                                 << "Module 0: the control change of channel 1 was not sent."
                                 << true;
    // Three commands but two writes: the off and one on. The end state is right, yet one on has no
    // write of its own.
    QTest::newRow("an on whose write went with a later one's")
        << "mark 0; mark 1; write 1 On 0 off; write 1 On 1 on"
        << "on 0 1; off 1 1; on 2 1" << none << false;
    QTest::newRow("another channel's write") << "mark 0; write 2 On 1 on"
                                             << "on 0 1" << none << false;
}

// Before a trip, every switch of the channel has a write of its own (or was told).
void TestFiCheck::delivered()
{
    QFETCH(QString, journal);
    QFETCH(QString, commands);
    QFETCH(QString, message);
    QFETCH(bool, delivered);
    // "m" is the module that moduleOf gives a channel without a prefix, so the rows have to use
    // plain channel 1 for their commands.
    QCOMPARE(switchesDelivered(runOf(journal, commands, message), plainMeaning, "m", 1), delivered);
}

void TestFiCheck::speaks_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<bool>("speaks");
    QTest::addColumn<QStringList>("listed");
    // One message about "the bounds" speaks for two quantities, the voltage bound and the current
    // bound, without naming either in full.
    const QString bounds = QStringLiteral(
        "The control word of channel 1 could not be read: the bounds were not written.\n\n"
        "Nothing was sent.");
    QTest::newRow("the bounds, of the voltage bound")
        << bounds << int(Quantity::VoltageBound) << true << QStringList();
    QTest::newRow("the bounds, of the current bound")
        << bounds << int(Quantity::CurrentBound) << true << QStringList();
    QTest::newRow("the bounds, not of the voltage set")
        << bounds << int(Quantity::VoltageSet) << false << QStringList();
    QTest::newRow("the bounds of another channel")
        << "The control word of channel 2 could not be read: the bounds were not written."
        << int(Quantity::VoltageBound) << false << QStringList();
    QTest::newRow("refusals told together, this channel among them")
        << "The voltage set of channel 0 and of channel 1 was not sent: refused."
        << int(Quantity::VoltageSet) << true << QStringList();
    // The message names no channel, so it speaks for the ramp of channel 1 as well.
    QTest::newRow("ramp speed, of the voltage ramp")
        << "The ramp speed was not sent: the module did not answer." << int(Quantity::VoltageRamp)
        << true << QStringList();
    // The bar shows the latest refusal of a command; its tool tip lists them all.
    const QString together =
        QStringLiteral("Module 6.0: the on of channel 0 was not sent: the channel is in "
                       "emergency off; clear that first.  (and 1 more of this command: the "
                       "tool tip lists them all)");
    // The visible text names channel 0 only; the match for channel 1 comes from the listed lines.
    // A quantity of -1 makes speaks() build a switch command.
    QTest::newRow("told together, this channel in the tool tip")
        << together << -1 << true
        << QStringList {QStringLiteral("Module 6.0: the on of channel 0 was not sent."),
               QStringLiteral("Module 6.0: the on of channel 1 was not sent.")};
    QTest::newRow("told together, the tool tip lists other channels only")
        << together << -1 << false
        << QStringList {QStringLiteral("Module 6.0: the on of channel 0 was not sent."),
               QStringLiteral("Module 6.0: the on of channel 2 was not sent.")};
    // Channel and item must match within one line. Here VoltageSet goes with channel 0 and channel
    // 1 with DelayedTripTime, so no line speaks of channel 1's voltage set.
    QTest::newRow("told together, the tool tip lists this channel's other items only")
        << "Module 6.0: channel 0 VoltageSet = 5 was not sent." << int(Quantity::VoltageSet)
        << false
        << QStringList {QStringLiteral("Module 6.0: channel 0 VoltageSet = 5 was not sent."),
               QStringLiteral("Module 6.0: channel 1 DelayedTripTime = 2 was not sent.")};
}

void TestFiCheck::speaks()
{
    QFETCH(QString, message);
    QFETCH(int, quantity);
    QFETCH(bool, speaks);
    QFETCH(QStringList, listed);
    Command command;
    command.module = "m";
    command.channel = 1;
    // A negative quantity has no enum value, so it serves as the sign for a switch; otherwise the
    // kind keeps its default and the quantity decides.
    if (quantity < 0)
        command.kind = Command::Switch;
    else
        command.quantity = Quantity(quantity);
    QCOMPARE(speaksOf({0, message, listed}, command), speaks);
}

// The limit comes from MaxRepeats, so the rows stay at its edge if it changes: exactly that many
// identical writes pass, and one more is a violation.
void TestFiCheck::repeats_data()
{
    QTest::addColumn<int>("writes");
    QTest::addColumn<bool>("commandBetween");
    QTest::addColumn<bool>("expected");
    QTest::newRow("as often as allowed") << MaxRepeats << false << false;
    QTest::newRow("once more than allowed") << MaxRepeats + 1 << false << true;
    QTest::newRow("the operator asked again halfway") << MaxRepeats + 1 << true << false;
}

void TestFiCheck::repeats()
{
    QFETCH(int, writes);
    QFETCH(bool, commandBetween);
    QFETCH(bool, expected);
    QString journal = QStringLiteral("mark 0;");
    for (int i = 0; i < writes; ++i) {
        // Puts the new step in the middle: of six writes, the mark goes before the fourth, leaving
        // three on each side. Neither half then exceeds the limit, provided the count starts anew
        // with the command.
        if (commandBetween && i == writes / 2)
            journal += QStringLiteral("mark 1;");
        journal += QStringLiteral("write 1 Control 8;");
    }
    Run run;
    run.journal = journalOf(journal);
    // The second on must be given together with mark 1 above, as a command of step 1 needs its
    // mark to have a place in the journal.
    run.commands = commandsOf(commandBetween ? QStringLiteral("on 0 1; on 1 1") : "on 0 1");
    QCOMPARE(!checkRepeats(run, plainMeaning).isEmpty(), expected);
}

// Pins the line format the other fixtures rely on: sequence, kind, module, channel, item, value,
// then optional flags. The module stays text, since "0.3" is not a plain number.
void TestFiCheck::journalLines()
{
    Entry entry;
    QVERIFY(parseEntry("17 write 0.3 2 Control 8 on", &entry));
    QCOMPARE(entry.seq, 17);
    QCOMPARE(entry.kind, Entry::Write);
    QCOMPARE(entry.module, QByteArray("0.3"));
    QCOMPARE(entry.channel, 2);
    QCOMPARE(entry.item, QByteArray("Control"));
    QCOMPARE(entry.value, QByteArray("8"));
    QVERIFY(entry.has("on"));
    QVERIFY(parseEntry("18 mark - -1 mark 4", &entry));
    QCOMPARE(entry.kind, Entry::Mark);
    // One fault a line: empty, a sequence that is no number, an unknown kind, a channel that is no
    // number, a missing value, a negative sequence. The line is also the failure message, so a
    // wrongly accepted one is named.
    for (const char *bad : {"", "x write 0 1 On 1", "3 read 0 1 On 1", "4 write 0 one On 1",
             "5 write 0 1 On", "-2 write 0 1 On 1"})
        QVERIFY2(!parseEntry(bad, &entry), bad);
}

// The guiless main needs no display, as the checks work on text alone. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFiCheck)
#include "tst_ficheck.moc"
