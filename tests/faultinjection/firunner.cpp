/*
 * Plays a plan of steps against a control window connected to a simulated device, the way an
 * operator would, and judges afterwards whether the device got and the window showed what it
 * should. start() brings up the simulator, the prompter and the window, then setUp() writes known
 * values; it has to succeed before run(), since it fills the module list and the nominal values
 * that the steps scale from. run() marks the simulator's journal before a step and performs it,
 * while the step records in m_run what the operator asked for or merely confirmed. Message boxes,
 * status-bar texts and table cells are collected meanwhile through callbacks and a timer, so they
 * arrive whenever a wait lets the event loop run. At the end the journal and the recorded commands
 * go to the checks together, and report() turns the violations into text.
 */
#include "firunner.h"

#include "basemodule.h"
#include "channeltable.h"
#include "credentials.h"
#include "dialogchannelbounds.h"
#include "dialoginhibit.h"
#include "dialogsetcurrent.h"
#include "dialogsettings.h"
#include "dialogsetusernominalvalues.h"
#include "dialogwriteprofile.h"
#include "fientries.h"
#include "settings.h"
#include "testprompter.h"
#include "varncontrol.h"

#include <QtTest>
#include <QtWidgets>

#include <cmath>

namespace fi {

namespace {

// A simulator with its sanitizer build starts and answers slowly on a loaded machine; every
// wait ends as soon as what it waits for has happened.
constexpr int patienceMs = 30000;
// A command reaches a local simulator within a second; one that has not within this long
// will not, and is left to the check at the end.
constexpr int settleMs = 15000;
// Time held up is added to a time limit, plus this for the window's own drawing.
constexpr int marginMs = 300;
// Held up this long, a back-end may have granted its one extra answer time-out.
constexpr int heldUpForExtraMs = 100;
// A status-bar message replaced sooner than this was not there to be read.
constexpr int overwrittenMs = 300;

// This is the micro sign U+00B5. The Greek letter mu, U+03BC, looks the same but compares unequal,
// so a unit spelt with it would be found neither in the settings dialog's lists nor by
// currentFactor().
const QString micro = QString(QChar(0x00B5)) + QLatin1Char('A');

// How long this process was held up while it waited: every beat that came late adds, since
// on a loaded machine many short delays add up as much as one long one.
class HoldUpMeter
{
public:
    // A timer due every 20 ms serves as the beat, so time is counted only while the event loop
    // runs, as it does inside waitFor(). The callback holds this object's address; the meter has
    // to stay where it was built.
    HoldUpMeter()
    {
        m_clock.start();
        m_beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            const qint64 t = m_clock.elapsed();
            // A beat that comes 75 ms after the last one adds 75 - 20 - 2 = 53 ms. One that comes
            // early or within the 2 ms of jitter adds 0, never a negative amount that would cancel
            // a real delay.
            m_heldUp += qMax<qint64>(0, t - m_last - beatMs - jitterMs);
            m_last = t;
        });
        m_beat.start(beatMs);
    }
    // Counts up to the last beat that was handled; a delay still going on shows only once the next
    // beat has run.
    qint64 heldUpMs() const { return m_heldUp; }

private:
    static constexpr int beatMs = 20;
    // Ordinary timer lateness up to this much is not a hold-up. Without it a long wait would
    // gather a few milliseconds of allowance for each second on an idle machine too.
    static constexpr int jitterMs = 2;
    QElapsedTimer m_clock;
    QTimer m_beat;
    // Starts at 0, the moment m_clock was started, so that the first beat is measured from the
    // construction.
    qint64 m_last = 0;
    qint64 m_heldUp = 0;
};

// One choice for the display settings dialog. The decimals matter as much as the units: the steps
// round what they type to the precision the window then shows, and an input confirmed unedited can
// hold no finer value than that.
struct UnitChoice
{
    const char *voltage;
    int voltageDecimals;
    const char *current;
    int currentDecimals;
};
// The display units the run switches between; "u" stands for the micro sign.
const UnitChoice unitChoices[] = {
    {"V", 1, "mA", 4}, {"kV", 3, "uA", 1}, {"V", 2, "uA", 3}, {"kV", 4, "mA", 3}};

// The table above spells the unit in plain ASCII; the window's lists hold the micro sign, and
// findText() in applyUnits() would not match the ASCII form.
QString unitText(const char *unit)
{
    return QLatin1String(unit) == QLatin1String("uA") ? micro : QString::fromLatin1(unit);
}

// Rounds half away from zero at the given decimal: 0.12345 with 3 decimals becomes 123.45, then
// 123, then 0.123. The steps use it to get a number an operator could really type into a field of
// that precision.
double rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The labels may hold rich text. Going through a document drops the markup, so that a phrase
// interrupted by tags is still found by the contains() tests of the callers.
QString plain(const QString &rich)
{
    QTextDocument document;
    document.setHtml(rich);
    return document.toPlainText();
}

} // namespace

// Runs the window's one-use dialogs and inputs without a person, and records every message
// box as a text the operator was shown.
class FiPrompter : public HandlerPrompter
{
public:
    // The callback is run with a box's text before the box is answered; start() uses it to append
    // the text to the run's messages with the time.
    explicit FiPrompter(std::function<void(const QString &)> shown)
        : m_shown(std::move(shown))
    { }

    QMessageBox::StandardButton information(QWidget *parent, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton) override
    {
        // Recorded first, so that the time stamp is that of the box appearing and lies before
        // anything its answer sets off. The other three kinds of box keep the same order.
        m_shown(text);
        return TestPrompter::information(parent, title, text, buttons, defaultButton);
    }
    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) override
    {
        m_shown(text);
        return TestPrompter::warning(parent, title, text, buttons, defaultButton);
    }
    QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) override
    {
        m_shown(text);
        return TestPrompter::critical(parent, title, text, buttons, defaultButton);
    }
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) override
    {
        m_shown(text);
        return TestPrompter::question(parent, title, text, buttons, defaultButton);
    }

    // The base class settles the number first, then a wanted cancel overrides the result, then
    // whileOpen runs. The answer is therefore fixed before anything changes in the window, as a
    // number already typed would be.
    double getDouble(QWidget *parent, const QString &title, const QString &label, double value,
        double minimum, double maximum, int decimals, bool *ok) override
    {
        const double answer =
            HandlerPrompter::getDouble(parent, title, label, value, minimum, maximum, decimals, ok);
        // A cancelled input still returns a number; ok is what tells the caller to ignore it.
        if (ok && cancel)
            *ok = false;
        // What happens in the window while the input is open.
        if (whileOpen) {
            // Taken out of the member before it is called, so that it runs for one input only and
            // an input opened by the callback itself does not start it again.
            const std::function<void()> during = std::move(whileOpen);
            whileOpen = nullptr;
            during();
        }
        return answer;
    }
    // Confirms the item that was shown. An index outside the list gives an empty string, as
    // value() does, not a crash.
    QString getItem(QWidget *, const QString &, const QString &label, const QStringList &items,
        int current, bool, bool *ok) override
    {
        numberLabel = label;
        shownItem = items.value(current);
        if (ok)
            *ok = !cancel;
        return shownItem;
    }
    // Hands back the number that was shown, so an integer input can be confirmed or cancelled but
    // not edited by the run.
    int getInt(QWidget *, const QString &, const QString &label, int value, int, int, int,
        bool *ok) override
    {
        numberLabel = label;
        if (ok)
            *ok = !cancel;
        return value;
    }

    // The next input is cancelled instead of confirmed.
    bool cancel = false;
    // Set for a single input; getDouble() empties it when it runs, and entryStep() empties it
    // after the entry in case no input was opened.
    std::function<void()> whileOpen;
    QString shownItem;

private:
    std::function<void(const QString &)> m_shown;
};

// FaultPeer::make() may give nothing for the name it gets. The constructor does not complain;
// start() tests for it and must be called before anything else uses m_fault.
Runner::Runner(const QByteArray &backEnd)
    : m_backEnd(backEnd)
    , m_fault(FaultPeer::make(backEnd))
{
    m_clock.start();
}

// The order matters. The sampler's callback reads the window, so it stops first; the window goes
// before the prompter that answers its dialogs; and the simulator goes last, so that the window
// can still close its connection to it.
Runner::~Runner()
{
    m_sampler.stop();
    m_window.reset();
    m_prompter.reset();
    m_fault.reset();
}

// ---------------------------------------------------------------- the window

BaseModule *Runner::module() const
{
    return m_window ? m_window->currentModule() : nullptr;
}

QByteArray Runner::journalModule(BaseModule *module) const
{
    return m_fault->journalModule(module);
}

// The smaller of the table's rows and the module's channels: while another module is being shown
// the two may differ. With 16 rows left from the module before and 8 channels now it gives 8, so
// no leftover row is judged.
int Runner::rows() const
{
    BaseModule *m = module();
    return m ? qMin(m_table->rowCount(), qMax(0, m->channelNumber())) : 0;
}

// A cell that does not exist yet reads as empty, which answering() takes as not shown, the same as
// a table that is still being filled.
QString Runner::cell(int row, int column) const
{
    const QTableWidgetItem *item = m_table->item(row, column);
    return item ? item->text().trimmed() : QString();
}

// Gives up after 2 s without telling the caller. trigger() looks at the selection again before a
// command on a channel, so a selection that was lost altogether does not count as an operator's
// command.
void Runner::selectRow(int row)
{
    // A table being filled again (another module shown) may drop the selection: select
    // until it holds, as an operator clicks again.
    waitFor(
        [&] {
            m_table->clearSelection();
            m_table->setCurrentCell(row, 0);
            m_table->selectRow(row);
            const QModelIndexList selected = m_table->selectionModel()->selectedRows();
            return selected.size() == 1 && selected.first().row() == row;
        },
        2000, 50);
}

// Every channel of the current module shows a state and a set voltage the device reported.
bool Runner::answering() const
{
    // Nothing can answer any more, so the waits built on this function end at once; otherwise each
    // later step would sit out the full patience.
    if (m_connectionGone)
        return true;
    BaseModule *m = module();
    if (!m || rows() == 0)
        return false;
    for (int row = 0; row < rows(); ++row) {
        const QString status = cell(row, ChannelTable::StatusColumn);
        // Three signs have to agree: the module has had an answer for the channel, the state is a
        // real one, and the set voltage is a number. The module alone could know the values before
        // the table has drawn them.
        if (!m->channelAnswered(row) || status.isEmpty() || status == QLatin1String("unknown")
            || cell(row, ChannelTable::VoltageSetColumn) == QLatin1String("?"))
            return false;
    }
    return true;
}

// Asks for every row, where shownLost() is content with one. That suits a quiet watch: a single
// unknown cell is not yet a device shown as lost, and an empty table says nothing at all.
bool Runner::rowsUnknown() const
{
    const int n = rows();
    if (n == 0)
        return false;
    for (int row = 0; row < n; ++row) {
        if (cell(row, ChannelTable::StatusColumn) != QLatin1String("unknown"))
            return false;
    }
    return true;
}

// The texts that say the device does not answer, as the window shows them now.
QString Runner::lostText() const
{
    // The connection label may stand in a panel outside the status bar, so it is looked up by its
    // own name and added. It may be absent, in which case the status bar is judged alone.
    QList<QLabel *> labels = m_window->statusBar()->findChildren<QLabel *>();
    if (auto *panel = m_window->findChild<QLabel *>(QStringLiteral("lblConnect")))
        labels << panel;
    QStringList texts;
    for (QLabel *label : labels) {
        const QString shown = plain(label->text());
        if (shown.contains(QLatin1String("not answer"))
            || shown.contains(QLatin1String("Can not connect"))
            || shown.contains(QLatin1String("Not connected")))
            texts << shown;
    }
    // Joined into one string so that two moments can be compared as a whole: a label that gains,
    // loses or changes such a text makes the result differ from an earlier one.
    return texts.join(QLatin1Char('|'));
}

// The first sign of a lost device the operator can see: a channel's state unknown, or a
// text that the device does not answer that was not there before (the one given).
bool Runner::shownLost(const QString &lostTextBefore) const
{
    for (int row = 0; row < rows(); ++row) {
        if (cell(row, ChannelTable::StatusColumn) == QLatin1String("unknown"))
            return true;
    }
    // A text that already stood before the silence proves nothing about this silence. If the label
    // still said so from an earlier event, an unchanged string is passed over and the wait goes on
    // until a row turns unknown or the text changes.
    const QString text = lostText();
    return !text.isEmpty() && text != lostTextBefore;
}

// With connection false only the panel's label is read. When one module falls silent and the
// connection to the others stands, the status bar may rightly go on saying that it is connected.
// The text is written only when the result is true.
bool Runner::labelsSayConnected(QString *text, bool connection) const
{
    QList<QLabel *> labels;
    if (connection)
        labels = m_window->statusBar()->findChildren<QLabel *>();
    if (auto *panel = m_window->findChild<QLabel *>(QStringLiteral("lblConnect")))
        labels << panel;
    for (QLabel *label : labels) {
        const QString shown = plain(label->text());
        if (shown.contains(QLatin1String("Connected to"))) {
            *text = shown;
            return true;
        }
    }
    return false;
}

// Keeps a history of what the table showed, not just its present state. A cell may say "?" for one
// poll and then hold a number again; checkUnknownShown() finds it here although a look at the
// table would come too late. The entry names the module shown at that moment, because the same row
// belongs to another channel after a module change.
void Runner::recordCell(int row, int column)
{
    const QTableWidgetItem *item = m_table->item(row, column);
    if (!item)
        return;
    m_cells.append({now(), journalModule(module()), row, column, item->text().trimmed(),
        item->background().color()});
}

// Texts in the status bar's labels that tell of a command that did not reach the device.
void Runner::sampleStatusBar()
{
    if (!m_window)
        return;
    // Labels put into the status bar send no messageChanged signal, so they are polled by the 50
    // ms sampler instead.
    for (QLabel *label : m_window->statusBar()->findChildren<QLabel *>()) {
        const QString text = plain(label->text());
        // Only a change is looked at. A text that stays for a second would otherwise be recorded
        // about twenty times.
        if (m_labelTexts.value(label) == text)
            continue;
        // Remembered whether or not it matters, so that the same refusal shown again after another
        // text counts as a new message.
        m_labelTexts.insert(label, text);
        if (text.contains(QLatin1String("reach")) || text.contains(QLatin1String("not sent"))
            || text.contains(QLatin1String("refused")))
            m_run.messages.append({now(), text});
    }
}

// Moves the list's selection and waits until the window shows the wanted module with its channels
// answering. False means a missing list, an index out of range or a wait that ran out.
bool Runner::selectModule(int index)
{
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("lstModules"));
    if (!list || index < 0 || index >= m_window->moduleCount())
        return false;
    list->setCurrentRow(index);
    // While setUp() is still filling the list there is no entry for the index, and the wait then
    // asks only for a shown module that answers.
    BaseModule *wanted = m_modules.value(index);
    return waitFor(
        [&] { return module() && (!wanted || module() == wanted) && answering(); }, patienceMs);
}

// The operator's way: the display settings dialog, for the current module.
bool Runner::applyUnits(int choice)
{
    // The choice wraps round the table: 6 picks entry 2, which is volts with 2 decimals and
    // microamperes with 3.
    const UnitChoice &units = unitChoices[choice % int(std::size(unitChoices))];
    bool listed = false;
    // The handler refers to local variables of this function and runs while trigger() is inside
    // the dialog. It has to be cleared before the function returns, or the next dialog would use
    // variables that are gone.
    m_prompter->handler = [&](QDialog *dialog) {
        auto *settings = qobject_cast<DialogSettings *>(dialog);
        if (!settings)
            return false;
        auto *voltageList = settings->findChild<QComboBox *>(QStringLiteral("voltageUnit"));
        auto *currentList = settings->findChild<QComboBox *>(QStringLiteral("currentUnit"));
        // Both units are looked up before anything is set, so that the dialog is either changed
        // completely or left alone. A list that lacks one of them ends up as a note and a false
        // result.
        listed = voltageList && currentList && voltageList->findText(unitText(units.voltage)) >= 0
            && currentList->findText(unitText(units.current)) >= 0;
        if (!listed)
            return false;
        settings->setUseControllerSettings(false);
        settings->setVoltageUnit(unitText(units.voltage));
        settings->setVoltagePrecision(units.voltageDecimals);
        settings->setCurrentUnit(unitText(units.current));
        settings->setCurrentPrecision(units.currentDecimals);
        settings->accept();
        return true;
    };
    m_window->findChild<QAction *>(QStringLiteral("actionSettings"))->trigger();
    m_prompter->handler = nullptr;
    if (!listed)
        note(QStringLiteral("the settings dialog does not list %1 and %2")
                 .arg(unitText(units.voltage), unitText(units.current)));
    return listed;
}

// ---------------------------------------------------------------- bookkeeping

Command &Runner::record(Command::Kind kind, BaseModule *module, int channel, const QString &text)
{
    Command command;
    command.kind = kind;
    command.step = m_step;
    command.module = journalModule(module);
    command.channel = channel;
    command.atMs = now();
    command.text = text;
    m_run.commands.append(command);
    return m_run.commands.last();
}

// Records a number in SI units. accepted separates a value the operator only confirmed, or that
// stood there already, from one that was typed as a change. A channel of -1 means a value of the
// whole module.
void Runner::value(BaseModule *module, int channel, Quantity quantity, double si, bool accepted,
    const QString &text)
{
    Command &command = record(accepted ? Command::Accepted : Command::Value, module, channel, text);
    command.quantity = quantity;
    command.value = si;
    // Some back-ends have no such item. The command is recorded all the same and carries this
    // flag, so that the check can tell a value that has nowhere to go from one that got lost.
    command.offered = m_fault->hasItem(quantity);
}

// The -1 says that no journal entry belongs to the violation, so report() prints no excerpt for
// it. The text goes into the log as well, where it stands under the step that caused it.
void Runner::violation(const QString &invariant, const QString &text)
{
    m_violations.append({invariant, m_step, -1, text});
    note(QStringLiteral("%1: %2").arg(invariant, text));
}

// Indented to stand under the step's own line. The wording has a use: run() counts a step as
// skipped when the first note after that line contains the word "skipped", so a step that does
// nothing should say so before it notes anything else.
void Runner::note(const QString &text)
{
    m_log.append(QStringLiteral("      %1").arg(text));
}

// Fetches the whole journal from the simulator each time. An error is printed and not returned;
// the caller works with whatever lines came, so a failed fetch looks like a journal in which
// nothing has arrived yet.
QList<Entry> Runner::journal()
{
    QString error;
    const QList<QByteArray> lines = m_fault->peer().journal(&error);
    if (!error.isEmpty())
        qWarning().noquote() << "journal:" << error;
    return m_fault->expand(parseJournal(lines));
}

// A copy with a fresh journal, for the waits that compare commands with writes during the run.
// m_run.journal itself stays unset until run() fills it at the end.
Run Runner::currentRun()
{
    Run run = m_run;
    run.journal = journal();
    return run;
}

// Tests the condition before the first wait, so something already true costs no time, and once
// more after the last one. The waiting runs the event loop: polls, timers and window handlers go
// on, and m_run, the table and the shown module may all be different afterwards. The limit can be
// overrun by about one poll interval plus the time the condition itself takes.
bool Runner::waitFor(const std::function<bool()> &condition, int timeoutMs, int pollMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(pollMs);
    }
    return true;
}

// An operator reads a status-bar message before acting again: the run's next action does
// not replace one just shown, while the window replacing it by itself still tells nobody.
void Runner::letStatusStand()
{
    const quint64 shown = m_statusShown;
    // An index of -1 means that no message stands in the bar, and then there is nothing to wait
    // for.
    if (m_lastStatus < 0 || m_lastStatus >= m_run.messages.size())
        return;
    const qint64 since = m_run.messages[m_lastStatus].atMs;
    // Ends when the message has stood for its 300 ms or the window has replaced it by itself,
    // which raises the counter. The limit of 600 ms is there only in case neither is seen.
    waitFor([&] { return shown != m_statusShown || now() - since >= overwrittenMs; },
        overwrittenMs * 2, 20);
}

// Whether the operator's switching commands for the channel have reached the device (or
// were told); waits up to waitMs for it. A switch still on its way when the channel trips
// reaches the device after the trip, as one given just after it would: the trip waits.
bool Runner::switchSettled(BaseModule *module, int channel, int waitMs)
{
    // The module's journal name is taken once, before the wait, so that the question stays with
    // this module even if another one is shown meanwhile.
    const QByteArray id = journalModule(module);
    const Interpreter meaning = [this](const Entry &entry) { return m_fault->meaning(entry); };
    // Each test fetches and interprets the journal anew, which is why it is asked five times a
    // second and not with the usual 10 to 50 ms.
    return waitFor(
        [&] { return switchesDelivered(currentRun(), meaning, id, channel); }, waitMs, 200);
}

// Every command of the operator has reached the device or was told, and a marker write after
// them has arrived, so that what the steps wrote stands in the journal.
bool Runner::settle(int timeoutMs)
{
    const Interpreter meaning = [this](const Entry &entry) { return m_fault->meaning(entry); };
    // Declared outside the lambda because the results of the last test are read again below, to
    // name the commands that were still open when the time ran out.
    QVector<bool> done;
    const auto pending = [&] {
        done = settledCommands(currentRun(), meaning);
        for (int i = 0; i < done.size(); ++i) {
            // Commands given up in an earlier settle() are passed over. One lost write would
            // otherwise cost every later step the full time limit.
            if (!done[i] && !m_givenUp.contains(i))
                return true;
        }
        return false;
    };
    // After the connection has gone for good nothing new can arrive, so 5 s are enough to see what
    // was already on its way.
    const bool settled = waitFor(
        [&] { return !pending(); }, m_connectionGone ? qMin(timeoutMs, 5000) : timeoutMs, 200);
    if (!settled) {
        // Left for the check at the end; later waits do not wait for them again.
        QStringList texts;
        for (int i = 0; i < done.size(); ++i) {
            if (!done[i] && !m_givenUp.contains(i)) {
                m_givenUp.insert(i);
                texts << m_run.commands[i].text;
            }
        }
        note(QStringLiteral("neither arrived nor told after %1 s: %2")
                 .arg(timeoutMs / 1000)
                 .arg(texts.join(QStringLiteral("; "))));
    }
    // marker() stands first so that it runs even when commands were given up: its write still
    // shows that everything the window sent before it has come through.
    return marker() && settled;
}

// Before a step whose own writes are judged alone (a dialog confirmed unedited, a profile
// load): everything earlier reaches the device first, then the step marks itself again.
void Runner::settleBeforeStep()
{
    settle(settleMs);
    QString error;
    // The mark bears the step's number a second time. Writes of earlier steps that came late lie
    // before it in the journal and are not taken for something this step did unasked.
    if (!m_fault->peer().journalMark(m_step, &error))
        note(QStringLiteral("no second mark: %1").arg(error));
}

// Writes a value of the run's own and waits until it stands in the journal. Commands go out in
// order, so whatever the window sent before has arrived by then, including a write nobody asked
// for. This is how a step that must write nothing is shown to have written nothing.
bool Runner::marker()
{
    BaseModule *m = m_modules.value(0);
    // A back-end without marker writes has nothing to wait for and counts as done, so settle()
    // then rests on the commands alone.
    if (!m_fault->markerWrites())
        return true;
    if (!m || m_connectionGone)
        return false;
    letStatusStand();
    // The last channel of the first module. channelFor() keeps the steps away from it, so a marker
    // cannot be confused with an operator's value or disturb one.
    const int channel = m->channelNumber() - 1;
    // The first marker is 101 V, the 399th 499 V and the 400th 100 V again. Neighbouring markers
    // differ, so a late one is not mistaken for the one awaited now.
    const double volts = 100.0 + (++m_markers % 400);
    const QByteArray id = journalModule(m);
    const QList<Entry> before = journal();
    // Only entries after the last one seen before the write count; an equal value from 400 markers
    // ago stands earlier in the journal.
    const qint64 after = before.isEmpty() ? 0 : before.last().seq;
    value(m, channel, Quantity::VoltageSet, volts, true, QStringLiteral("marker"));
    // The run's own value, not a step's: it stands wherever the step marks itself.
    m_run.commands.last().step = -1;
    // Besides telling the check whose value it is, this keeps trigger() from taking the command
    // back when it withdraws what a step recorded: the marker was really written.
    m_run.commands.last().own = true;
    m->setChannelVoltageSet(channel, float(volts));
    const bool arrived = waitFor(
        [&] {
            for (const Entry &entry : journal()) {
                if (entry.seq <= after || entry.kind != Entry::Write || entry.module != id
                    || entry.channel != channel)
                    continue;
                for (const auto &v : m_fault->meaning(entry).values) {
                    // Compared through sameValue() and not with ==, since the number passed
                    // through a float and the device's own format on its way.
                    if (v.first == Quantity::VoltageSet && sameValue(v.first, v.second, volts))
                        return true;
                }
            }
            return false;
        },
        patienceMs, 100);
    if (!arrived)
        note(QStringLiteral("the marker write of %1 V never arrived").arg(volts));
    return arrived;
}

// ---------------------------------------------------------------- channels and values

int Runner::channelFor(const Step &step) const
{
    BaseModule *m = module();
    if (!m)
        return -1;
    // The first module's last channel carries the run's marker writes.
    const int usable = m->channelNumber() - (m == m_modules.value(0) ? 1 : 0);
    return usable > 0 ? step.channel % usable : -1;
}

// What setUp() read from the device, or what a user nominal step set since. Channels that are not
// in the table get 1000 V and 1 mA, so that the callers still have a usable scale.
double Runner::nominal(BaseModule *module, int channel, bool current) const
{
    const auto found =
        m_nominals.constFind(journalModule(module) + ' ' + QByteArray::number(channel));
    if (found == m_nominals.constEnd())
        return current ? 0.001 : 1000.0;
    return current ? found->second : found->first;
}

double Runner::voltageFactor(const QString &unit)
{
    return unit == QLatin1String("kV") ? 1e-3 : 1.0;
}

// Works like voltageFactor(): 0.002 A times 1e3 is 2 mA. Both spellings of the microampere are
// taken, since a unit may come from the window or from the table of choices.
double Runner::currentFactor(const QString &unit)
{
    if (unit == QLatin1String("mA"))
        return 1e3;
    if (unit == micro || unit == QLatin1String("uA"))
        return 1e6;
    if (unit == QLatin1String("nA"))
        return 1e9;
    return 1.0;
}

// The unit in a label such as "Voltage Bounds (kV)".
QString Runner::unitIn(const QString &label)
{
    // Searches from the end, so that an earlier bracket in the label does no harm. In the example
    // the brackets stand at 15 and 18 and the two characters between them are the unit. Without a
    // proper pair the result is empty, which the factor functions treat as volts or amperes.
    const int open = label.lastIndexOf(QLatin1Char('('));
    const int close = label.lastIndexOf(QLatin1Char(')'));
    return open >= 0 && close > open ? label.mid(open + 1, close - open - 1) : QString();
}

// ---------------------------------------------------------------- start

bool Runner::start(QString *error)
{
    if (!m_fault) {
        *error = QStringLiteral("no back-end %1").arg(QString::fromLatin1(m_backEnd));
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // Display units a former run chose must not reach this one.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Varn Quendral GmbH"),
        QStringLiteral("resolution"))
        .clear();
    if (!m_fault->peer().start(error))
        return false;
    m_prompter = std::make_unique<FiPrompter>([this](const QString &text) {
        m_run.messages.append({now(), text});
    });
    m_window = std::make_unique<VarnControl>();
    m_window->show();
    // The window is given as the context of the connection, so the callback ends with it and
    // cannot run on a window that is gone.
    QObject::connect(m_window->statusBar(), &QStatusBar::messageChanged, m_window.get(),
        [this](const QString &text) {
            // A message another one replaces at once was never seen: it told nobody.
            if (m_lastStatus >= 0 && m_lastStatus < m_run.messages.size()
                && now() - m_run.messages[m_lastStatus].atMs < overwrittenMs) {
                note(QStringLiteral("the status bar message \"%1\" was replaced after %2 ms")
                         .arg(m_run.messages[m_lastStatus].text)
                         .arg(now() - m_run.messages[m_lastStatus].atMs));
                // Removing it shifts the later messages down by one, so the index is no longer
                // valid; it is set to -1 right after.
                m_run.messages.removeAt(m_lastStatus);
            }
            m_lastStatus = -1;
            // Raised for an empty text too. A cleared bar thus counts as a change for
            // letStatusStand() and for the delayed tool tip look-up below.
            ++m_statusShown;
            if (text.isEmpty())
                return;
            m_run.messages.append({now(), text});
            m_lastStatus = m_run.messages.size() - 1;
            // Refusals told together: the window lists them all in the bar's tool tip once
            // the message is shown, and the operator reads them there while it stays.
            QTimer::singleShot(0, m_window.get(), [this, shown = m_statusShown]() {
                // The event loop may have brought another message by now. The counter taken when
                // the timer was set tells whether the bar still shows the message the tool tip
                // belongs to.
                if (shown != m_statusShown || m_lastStatus < 0
                    || m_lastStatus >= m_run.messages.size())
                    return;
                const QString tip = m_window->statusBar()->toolTip();
                if (!tip.isEmpty())
                    m_run.messages[m_lastStatus].listed = tip.split(QLatin1Char('\n'));
            });
        });
    m_table = m_window->findChild<QTableWidget *>(QStringLiteral("table"));
    if (!m_table) {
        *error = QStringLiteral("the window has no table");
        return false;
    }
    // The signal names a rectangle of cells, and each of them is recorded. The connection is made
    // before the first wait, so that the cells filled during start-up are in the history as well.
    QObject::connect(m_table->model(), &QAbstractItemModel::dataChanged, m_window.get(),
        [this](const QModelIndex &from, const QModelIndex &to) {
            for (int row = from.row(); row <= to.row(); ++row)
                for (int column = from.column(); column <= to.column(); ++column)
                    recordCell(row, column);
        });
    QObject::connect(&m_sampler, &QTimer::timeout, [this] { sampleStatusBar(); });
    // A label text that stands for less than 50 ms can be missed; one that stays long enough to be
    // read is seen.
    m_sampler.start(50);
    if (!waitFor([&] { return m_window->moduleCount() >= 1 && answering(); }, patienceMs)) {
        *error = QStringLiteral("the window never showed the device answering");
        return false;
    }
    // The fine adjustment and the user nominal values open with their access code, as a
    // service engineer opens them.
    const QString code = QStringLiteral("fi-fine-adjustment");
    Credentials::setValue(QLatin1String(Credentials::fineAdjustmentCode), code);
    // The prompter types the same code that was just stored. It is emptied again after the action,
    // so that a later text input is not answered with it.
    m_prompter->text = code;
    m_window->findChild<QAction *>(QStringLiteral("actionPassword"))->trigger();
    m_prompter->text.clear();
    return setUp(error);
}

// Values away from the defaults on every channel of every module, written through the module
// interface in SI units: what the operator confirmed before the run.
bool Runner::setUp(QString *error)
{
    const int count = m_window->moduleCount();
    for (int i = 0; i < count; ++i) {
        if (count > 1 && !selectModule(i)) {
            *error = QStringLiteral("module %1 was never shown answering").arg(i);
            return false;
        }
        BaseModule *m = module();
        // The position in this list has to be the module's row in the window's list:
        // selectModule() and the steps use the same index for both.
        m_modules.append(m);
        for (int channel = 0; channel < m->channelNumber(); ++channel) {
            double volts = 0.0;
            double amperes = 0.0;
            // The nominal values are read by the window's poll and are 0 until then. A module of
            // negative polarity may report them with a sign, so the magnitude is taken.
            waitFor(
                [&] {
                    volts = std::fabs(m->channelVoltageNominal(channel));
                    amperes = std::fabs(m->channelCurrentNominal(channel));
                    return volts > 0.0 && amperes > 0.0;
                },
                5000, 50);
            // The device may not report nominal values at all. The run then assumes 3000 V and 3
            // mA, which gives the steps a scale above zero.
            if (volts <= 0.0)
                volts = 3000.0;
            if (amperes <= 0.0)
                amperes = 0.003;
            m_nominals.insert(
                journalModule(m) + ' ' + QByteArray::number(channel), qMakePair(volts, amperes));
            // Records first and writes second, and does neither for an item the back-end lacks.
            // The write is passed as a function because each quantity has its own setter.
            const auto set = [&](Quantity quantity, double si, const std::function<void()> &write) {
                if (!m_fault->hasItem(quantity))
                    return;
                value(m, channel, quantity, si, true, QStringLiteral("set-up"));
                write();
            };
            // For a channel of 3000 V and 3 mA these are 900 V, 1.2 mA, 2700 V and 1.8 mA. The set
            // values lie below their bounds, so the bounds do not get in their way, and currents
            // are rounded to a tenth of a microampere.
            const double voltage = std::round(0.3 * volts);
            const double current = std::round(0.4 * amperes * 1e7) / 1e7;
            const double bound = std::round(0.9 * volts);
            const double currentBound = std::round(0.6 * amperes * 1e7) / 1e7;
            set(Quantity::VoltageSet, voltage,
                [&] { m->setChannelVoltageSet(channel, float(voltage)); });
            set(Quantity::CurrentSet, current,
                [&] { m->setChannelCurrentSet(channel, float(current)); });
            set(Quantity::VoltageBound, bound,
                [&] { m->setChannelVoltageInterlockMaxSet(channel, float(bound)); });
            set(Quantity::CurrentBound, currentBound,
                [&] { m->setChannelCurrentInterlockMaxSet(channel, float(currentBound)); });
            if (m_fault->hasItem(Quantity::TripAction)) {
                // One call writes both the action and its time, so two commands are recorded for
                // it; with one of them missing the other write would have no command to explain
                // it.
                value(m, channel, Quantity::TripAction, 2, true, QStringLiteral("set-up"));
                value(m, channel, Quantity::TripTime, 500, true, QStringLiteral("set-up"));
                m->setChannelDelayedTripAction(channel, OutputSupervisionChannelOff, 500);
            }
            set(Quantity::InhibitAction, 1,
                [&] { m->setChannelInhibitAction(channel, OutputSupervisionRampDown); });
            // What the device holds of the values the run does not set stays as it is.
            for (Quantity quantity : {Quantity::VoltageNominal, Quantity::CurrentNominal,
                     Quantity::InhibitAction, Quantity::TripAction}) {
                // The nominal values are the ones just read, and both actions are taken as 0. They
                // are recorded as accepted: they may turn up in a write, but none has to.
                const double held = quantity == Quantity::VoltageNominal ? volts
                    : quantity == Quantity::CurrentNominal               ? amperes
                                                                         : 0.0;
                value(m, channel, quantity, held, true, QStringLiteral("held"));
            }
        }
    }
    // The words and ramp speeds the window may write: each module's and channel's event mask
    // (different ones, so that one written to another is seen), kill enable and the ramp
    // speeds, written as they are, so that what the device holds stands in the journal.
    static const quint32 masks[] = {0xFFFF, 0x5555, 0xAAAA, 0x0F0F, 0xF0F0, 0x3333, 0xCCCC, 0x00FF};
    // Goes by the list and not by the module shown: these writes use the module interface directly
    // and need no selection.
    for (int i = 0; i < m_modules.size(); ++i) {
        BaseModule *m = m_modules[i];
        if (!m)
            continue;
        // Records a word with all its bits open to the write. Marked as the run's own, it stays
        // recorded even if a later step withdraws its commands.
        const auto own = [&](const QList<FaultPeer::Named> &named) {
            for (const FaultPeer::Named &word : named) {
                Command &command = record(Command::Word, m, word.channel, QStringLiteral("set-up"));
                command.item = word.item;
                command.bits = ~0u;
                command.own = true;
            }
        };
        // An empty answer means that the back-end has no such word; then nothing is recorded or
        // written.
        if (!m_fault->named(EntryInfo::Mask, 0).isEmpty()) {
            for (int channel = 0; channel < m->channelNumber(); ++channel) {
                own(m_fault->named(EntryInfo::Mask, channel));
                m->setChannelEventMask(
                    channel, ChannelEventMask::fromVqslStatusWord(masks[channel % 8]));
            }
            own(m_fault->named(EntryInfo::Mask, -1));
            // Module 0 takes the second mask and module 1 the third, while channel 0 of each takes
            // the first. A module mask that ends up on the channel, or on the neighbouring module,
            // can be recognised by its value.
            m->setEventMask(ModuleEventMask::fromVqslStatusWord(masks[(i + 1) % 8]));
        }
        if (!m_fault->named(EntryInfo::KillDisable, -1).isEmpty()) {
            own(m_fault->named(EntryInfo::KillDisable, -1));
            m->setKillEnable(false);
        }
        if (m_fault->hasItem(Quantity::VoltageRamp)) {
            // Different for each module, 2.5 and 3.5 for the first two, so that a speed written to
            // the wrong one stands out. The channel is -1 because the speed belongs to the module.
            const double voltageRamp = 2.5 + i;
            const double currentRamp = 5.0 + i;
            value(m, -1, Quantity::VoltageRamp, voltageRamp, true, QStringLiteral("set-up"));
            m->setVoltageRampSpeed(float(voltageRamp));
            value(m, -1, Quantity::CurrentRamp, currentRamp, true, QStringLiteral("set-up"));
            m->setCurrentRampSpeed(float(currentRamp));
        }
    }
    // The loop above left the last module shown. The run begins from the first one, so that the
    // same plan meets the same module each time.
    if (count > 1 && !selectModule(0)) {
        *error = QStringLiteral("the first module was never shown again");
        return false;
    }
    // The steps may begin only when the starting values stand in the journal; a late one would
    // seem to be the work of the first step.
    if (!settle(patienceMs)) {
        *error = QStringLiteral("the set-up values never reached the device");
        return false;
    }
    m_started = true;
    return true;
}

// ---------------------------------------------------------------- steps

void Runner::run(const QList<Step> &plan)
{
    for (int i = 0; i < plan.size(); ++i) {
        m_step = i;
        letStatusStand();
        QString error;
        // Without a mark the writes cannot be assigned to steps, so the remaining ones are given
        // up. The checks at the end still run over what was done so far.
        if (!m_fault->peer().journalMark(i, &error)) {
            violation(
                QStringLiteral("run"), QStringLiteral("no mark in the journal: %1").arg(error));
            break;
        }
        m_log.append(QStringLiteral("%1: %2").arg(i, 3).arg(plan[i].text()));
        const int before = m_violations.size();
        const int notesBefore = m_log.size();
        const qint64 started = now();
        perform(plan[i]);
        if (now() - started > 3000)
            note(QStringLiteral("(the step took %1 s)").arg((now() - started) / 1000.0, 0, 'f', 1));
        const QString kind = kindName(plan[i].kind);
        // The first note of the step stands at the size the log had after the step's own line.
        // Skipped steps are counted apart, so that a plan in which little really ran can be
        // recognised.
        const bool skipped =
            m_log.size() > notesBefore && m_log.at(notesBefore).contains(QLatin1String("skipped"));
        (skipped ? m_skipped : m_ran)[kind] += 1;
        Q_UNUSED(before)
    }
    // One past the last step, with a mark of its own, so that the writes of the final settling are
    // not counted to the last step of the plan.
    m_step = plan.size();
    QString error;
    m_fault->peer().journalMark(m_step, &error);
    m_log.append(QStringLiteral("end: settle and check"));
    if (!answering())
        waitRecovered(QStringLiteral("at the end of the run"));
    settle(settleMs);
    const Run run = currentRun();
    // Kept for report(), whose excerpts then come from the same journal the checks judged.
    m_run.journal = run.journal;
    const Interpreter meaning = [this](const Entry &entry) { return m_fault->meaning(entry); };
    // The whole journal of each run, for a closer look at one seed.
    if (qEnvironmentVariableIsSet("VARN_FI_JOURNAL")) {
        for (const QString &line : qAsConst(m_log))
            qInfo().noquote() << "step" << line;
        for (const Entry &entry : run.journal)
            qInfo().noquote() << "journal" << entry.line;
        for (const Message &message : run.messages)
            qInfo().noquote() << "message at" << message.atMs << "ms:" << message.text;
        for (const Command &command : run.commands) {
            if (command.step >= 0)
                qInfo().noquote() << "command at" << command.atMs << "ms, step" << command.step
                                  << ":" << command.text;
        }
    }
    // The checks share one signature and get the same run, so another one only has to be added to
    // the list. Each returns its violations, which join those found during the steps.
    for (const auto &check :
        {checkUnasked, checkSwitchedOn, checkValues, checkWords, checkTold, checkRepeats})
        m_violations.append(check(run, meaning));
}

// Triggers a menu entry of the window. One it does not offer now (disabled: no operator can
// choose it) is no command: what the step recorded for it is taken back.
bool Runner::trigger(const QString &name)
{
    QAction *action = m_window->findChild<QAction *>(name);
    // A channel command with no row selected does nothing: no operator gave it.
    const bool needsRow = name.contains(QLatin1String("Channel"));
    if (action && action->isEnabled()
        && (!needsRow || !m_table->selectionModel()->selectedRows().isEmpty())) {
        action->trigger();
        return true;
    }
    // From the end down to the first command of this step, so that a removal does not shift the
    // ones still to be looked at. The run's own commands stay, because their values were written
    // whatever the menu offers.
    for (int i = m_run.commands.size() - 1; i >= m_stepFirstCommand; --i) {
        if (!m_run.commands[i].own)
            m_run.commands.removeAt(i);
    }
    note(QStringLiteral("skipped: the window does not offer %1 now").arg(name));
    return false;
}

// Hands the step to its function. A step that cannot be done here says why in a note and leaves
// the window as it was; nothing is counted as a failure for that.
void Runner::perform(const Step &step)
{
    // From here on the commands belong to this step; trigger() takes back no earlier ones.
    m_stepFirstCommand = m_run.commands.size();
    if (!m_window || !module()) {
        note(QStringLiteral("skipped: no module"));
        return;
    }
    switch (step.kind) {
    case Step::On:
    case Step::Off:
    case Step::EmergencyOff:
    case Step::ClearEmergency:
        switchStep(step);
        break;
    case Step::SetVoltage:
        valueStep(step, false);
        break;
    case Step::SetCurrent:
        valueStep(step, true);
        break;
    case Step::InputUnedited:
        uneditedInput(step);
        break;
    case Step::Bounds:
        boundsStep(step);
        break;
    case Step::CurrentTrip:
        currentTripStep(step);
        break;
    case Step::Inhibit:
        inhibitStep(step);
        break;
    case Step::UserNominal:
        userNominalStep(step);
        break;
    case Step::SelectModule: {
        const int count = m_window->moduleCount();
        if (count < 2) {
            note(QStringLiteral("skipped: one module"));
            return;
        }
        // If the drawn module is the one already shown, the next one is taken, so that the step
        // does change something. With 3 modules and choice 5 the index is 2, and 0 if module 2 is
        // showing.
        int index = step.choice() % count;
        if (m_modules.value(index) == module())
            index = (index + 1) % count;
        note(QStringLiteral("module %1")
                 .arg(QString::fromLatin1(journalModule(m_modules.value(index)))));
        if (!selectModule(index))
            note(QStringLiteral("the module was not shown answering in time"));
        break;
    }
    case Step::Units:
        applyUnits(step.choice());
        // The table is redrawn in the new units; the next step reads its cells and has to find
        // them filled.
        waitFor([&] { return answering(); }, patienceMs);
        break;
    case Step::SaveProfile:
        profileStep(false);
        break;
    case Step::LoadProfile:
        profileStep(true);
        break;
    case Step::Entry:
        entryStep(step);
        break;
    case Step::Watch: {
        // Nothing happens to the device: it answers all along and must be shown so.
        bool lost = false;
        // The condition is never true, so the wait lasts its full time, 5 s for a fraction of 0.5.
        // What it saw is kept in the variable, since the rows may have recovered before the end.
        waitFor(
            [&] {
                lost = lost || rowsUnknown();
                return false;
            },
            int(10000 * step.fraction), 50);
        // A connection gone for good is shown lost, rightly.
        if (lost && !m_connectionGone)
            violation(QStringLiteral("R"),
                QStringLiteral("the window showed the device lost while it answered"));
        break;
    }
    default:
        eventStep(step);
        break;
    }
}

// Switches a channel through the window's menu. The module and the channel are read before the
// wait for the last switch, and the row is selected after it, just before the command is given.
void Runner::switchStep(const Step &step)
{
    BaseModule *m = module();
    const int channel = channelFor(step);
    if (channel < 0) {
        note(QStringLiteral("skipped: no channel"));
        return;
    }
    // One switching command per channel on its way: which write answers which command stays
    // plain for the check.
    if (!switchSettled(m, channel, 5000)) {
        note(QStringLiteral("skipped: the channel's last switch is still on its way"));
        return;
    }
    selectRow(channel);
    const char *action = nullptr;
    // Only the field the action speaks of is set below, the switch or the emergency state; the
    // other is left as record() made it. The reference stays good up to trigger(), as note()
    // writes to another list.
    Command &command = record(Command::Switch, m, channel, QString());
    switch (step.kind) {
    case Step::On:
        command.switchOn = true;
        action = "actionSetChannelOn";
        break;
    case Step::Off:
        command.switchOn = false;
        action = "actionSetChannelOff";
        break;
    case Step::EmergencyOff:
        command.emergency = true;
        action = "actionSetChannelEmergencyOff";
        break;
    default:
        command.emergency = false;
        action = "actionClearChannelEmergencyOff";
        break;
    }
    command.text = QStringLiteral("%1 of channel %2 of module %3")
                       .arg(kindName(step.kind))
                       .arg(channel)
                       .arg(QString::fromLatin1(command.module));
    note(command.text);
    trigger(QLatin1String(action));
}

// Types a new set value, into the table's cell or into the menu's input. The number is first
// brought to the form the display has, then turned back into SI units for the record, because the
// device can only be expected to hold what was really typed.
void Runner::valueStep(const Step &step, bool current)
{
    BaseModule *m = module();
    const int channel = channelFor(step);
    if (channel < 0) {
        note(QStringLiteral("skipped: no channel"));
        return;
    }
    const QString unit = current ? m->currentUnit(channel) : m->voltageUnit(channel);
    const double factor = current ? currentFactor(unit) : voltageFactor(unit);
    const int decimals = current ? m->currentPrecision() : m->voltagePrecision();
    // Half of 3000 V in kV with 3 decimals is 1.500. A small fraction in a coarse unit can round
    // to 0, which would be a different request, so that case is skipped below.
    const double shown = rounded(step.fraction * nominal(m, channel, current) * factor, decimals);
    if (shown <= 0.0) {
        note(QStringLiteral("skipped: the value rounds to 0 %1").arg(unit));
        return;
    }
    // Computed from the rounded number. 0.3333 of 3000 V is 999.9 V; in kV with 3 decimals the
    // operator types 1.000, so 1000 V is what has to arrive.
    const double si = shown / factor;
    const QString text = QString::number(shown, 'f', decimals);
    const Quantity quantity = current ? Quantity::CurrentSet : Quantity::VoltageSet;
    const QString what = QStringLiteral("%1 of channel %2 of module %3 = %4 %5")
                             .arg(quantityName(quantity))
                             .arg(channel)
                             .arg(QString::fromLatin1(journalModule(m)), text, unit);
    note(what);
    value(m, channel, quantity, si, false, what);
    if (!step.edited()) {
        // The slot is called as an edited cell would call it. It names the channel itself, so no
        // row has to be selected.
        m_window->tableCellDataChanged(channel,
            current ? ChannelTable::CurrentSetColumn : ChannelTable::VoltageSetColumn, text);
        return;
    }
    selectRow(channel);
    // Answers the menu's input with this number. It goes back to NaN afterwards, which stands for
    // no number typed, so that the next input is confirmed as it is shown.
    m_prompter->typedNumber = shown;
    trigger(current ? QStringLiteral("actionSetChannelCurrent")
                    : QStringLiteral("actionSetChannelVoltage"));
    m_prompter->typedNumber = qQNaN();
}

// Opens an input and confirms it without typing. The device's value may have more digits than the
// input shows, and confirming it must not write the shortened number back. Bit 0 of the variant
// chooses between current and voltage here.
void Runner::uneditedInput(const Step &step)
{
    const int channel = channelFor(step);
    if (channel < 0) {
        note(QStringLiteral("skipped: no channel"));
        return;
    }
    const bool current = step.edited();
    settleBeforeStep();
    BaseModule *m = module();
    selectRow(channel);
    m_prompter->typedNumber = qQNaN();
    trigger(current ? QStringLiteral("actionSetChannelCurrent")
                    : QStringLiteral("actionSetChannelVoltage"));
    // The table's cell beside the prompt's number tells an unread value from a rounded one.
    Command &command = record(Command::Unedited, m, channel,
        QStringLiteral("the %1 input of channel %2, showing %3 (table: \"%4\")")
            .arg(current ? QStringLiteral("current") : QStringLiteral("voltage"))
            .arg(channel)
            .arg(m_prompter->shownNumber)
            .arg(cell(channel,
                current ? ChannelTable::CurrentSetColumn : ChannelTable::VoltageSetColumn)));
    command.quantities = {current ? Quantity::CurrentSet : Quantity::VoltageSet};
    note(command.text);
    // Waits for a later write to arrive, so that a write the input should not have made stands in
    // the journal by now and falls into this step.
    marker();
}

// The channel a dialog step works on, its row selected; a dialog to be confirmed unedited
// waits until the writes before it have arrived. -1 (noted) when there is none.
int Runner::openDialogOn(const Step &step)
{
    const int channel = channelFor(step);
    if (channel < 0) {
        note(QStringLiteral("skipped: no channel"));
        return -1;
    }
    if (!step.edited())
        settleBeforeStep();
    selectRow(channel);
    return channel;
}

// Sets the bounds of a channel, or confirms them unedited, in a dialog that stays open beside the
// window. That makes room for the twist: while it is open the module, the units or the bound
// itself may change, and the dialog has to follow. Whatever is typed or recorded afterwards goes
// by what the dialog shows then.
void Runner::boundsStep(const Step &step)
{
    const int channel = openDialogOn(step);
    if (channel < 0)
        return;
    if (!trigger(QStringLiteral("actionBounds")))
        return;
    auto *dialog = m_window->findChild<DialogChannelBounds *>();
    if (!dialog) {
        note(QStringLiteral("skipped: no bounds dialog"));
        return;
    }
    auto *voltage = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"));
    auto *current = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbCurrentIlkMax"));
    // The dialog may still exist from an earlier step with another channel in it; it takes up the
    // selected row only a little later.
    waitFor([&] { return dialog->channel() == channel; }, 2000);
    // The poll fills the dialog; a back-end without bounds leaves it at 0.
    if (m_fault->hasItem(Quantity::VoltageBound))
        waitFor([&] { return voltage->value() > 0.0; }, 10000);
    BaseModule *opened = module();
    // Waits until the window has reported that many channel voltages, a sign that its poll has
    // gone on and the dialog had a chance to follow the change.
    const auto ticks = [&](int count) {
        QSignalSpy tick(m_window.get(), SIGNAL(updateChannelVoltage(int, int, float, QString)));
        waitFor([&] { return tick.count() >= count; }, 10000);
    };
    switch (step.twist()) {
    case 1:
        if (m_window->moduleCount() > 1) {
            // The next module, and the first one after the last. The window has more than one
            // here, so it is a different module.
            const int index = (m_modules.indexOf(module()) + 1) % m_window->moduleCount();
            note(QStringLiteral("selects module %1 while the dialog is open")
                     .arg(QString::fromLatin1(journalModule(m_modules.value(index)))));
            selectModule(index);
            ticks(2);
        }
        break;
    case 2:
        note(QStringLiteral("changes the display units while the dialog is open"));
        applyUnits(step.choice());
        waitFor([&] { return answering(); }, patienceMs);
        ticks(2);
        break;
    case 3: {
        if (!m_fault->hasItem(Quantity::VoltageBound))
            break;
        BaseModule *m = module();
        // For 3000 V this is 1296.3 V, well away from the 2700 V of the set-up, so that the wait
        // below cannot be satisfied by the old value.
        const double other = std::round(0.4321 * nominal(m, channel, false) * 1000.0) / 1000.0;
        QString error;
        if (m_fault->other(journalModule(m), channel, Quantity::VoltageBound, other, &error)) {
            note(QStringLiteral("another client sets the voltage bound to %1 V").arg(other));
            // Waits until the window's module has read the other client's value. Only from then on
            // can the dialog be expected to show it.
            waitFor(
                [&] { return std::fabs(m->channelVoltageInterlockMaxSet(channel) - other) < 0.01; },
                10000, 100);
            ticks(2);
        } else {
            note(QStringLiteral("another client could not change the bound: %1").arg(error));
        }
        break;
    }
    default:
        break;
    }
    // Read again, since the twist may have changed both. In the first case the dialog now belongs
    // to another module than the one it was opened on.
    BaseModule *m = module();
    const int target = dialog->channel();
    if (step.edited()) {
        // The units are taken from the dialog's own labels and not from the module: after a change
        // of units the number has to fit the label the operator sees beside the box.
        const QString voltageUnit =
            unitIn(dialog->findChild<QLabel *>(QStringLiteral("lblVoltageIlkMax"))->text());
        const QString currentUnit =
            unitIn(dialog->findChild<QLabel *>(QStringLiteral("lblCurrentIlkMax"))->text());
        // Remembered before the boxes are changed, to find out afterwards whether a box really
        // took another number.
        const double shownVoltage = voltage->value();
        const double shownCurrent = current->value();
        // A bound with more decimals than a display in kV shows.
        voltage->setValue(rounded(
            (step.fraction * nominal(m, target, false) + 0.345) * voltageFactor(voltageUnit),
            voltage->decimals()));
        current->setValue(
            rounded(step.fraction * nominal(m, target, true) * currentFactor(currentUnit),
                current->decimals()));
        const QString what = QStringLiteral("bounds of channel %1 of module %2 = %3 %4, %5 %6")
                                 .arg(target)
                                 .arg(QString::fromLatin1(journalModule(m)))
                                 .arg(voltage->value())
                                 .arg(voltageUnit)
                                 .arg(current->value())
                                 .arg(currentUnit);
        note(what);
        // A box its range held at what it showed was not edited.
        const QString where = QStringLiteral(" of channel %1 of module %2")
                                  .arg(target)
                                  .arg(QString::fromLatin1(journalModule(m)));
        // Recorded from the box after it was set, since the box rounds and limits what it is
        // given; 1.5 in a box labelled kV is recorded as 1500 V. An unchanged box gives an
        // accepted value and not a demand.
        value(m, target, Quantity::VoltageBound, voltage->value() / voltageFactor(voltageUnit),
            voltage->value() == shownVoltage,
            QStringLiteral("voltage bound%1 = %2 %3")
                .arg(where)
                .arg(voltage->value())
                .arg(voltageUnit));
        value(m, target, Quantity::CurrentBound, current->value() / currentFactor(currentUnit),
            current->value() == shownCurrent,
            QStringLiteral("current bound%1 = %2 %3")
                .arg(where)
                .arg(current->value())
                .arg(currentUnit));
    } else {
        const QString text = QStringLiteral("the bounds dialog of channel %1, showing %2 and %3")
                                 .arg(target)
                                 .arg(voltage->text(), current->text());
        const QList<Quantity> quantities = {Quantity::VoltageBound, Quantity::CurrentBound};
        record(Command::Unedited, m, target, text).quantities = quantities;
        note(text);
        // Nor may it write to the module it was opened on, before another was selected.
        if (opened && opened != m)
            record(Command::Unedited, opened, target, text).quantities = quantities;
    }
    // The commands above are recorded before this click, because the click is what writes.
    QTest::mouseClick(
        dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds")), Qt::LeftButton);
    dialog->close();
    if (!step.edited())
        marker();
}

// Sets the current together with the trip action and delay, or confirms the dialog unedited. The
// dialog is modal, so the work is done in a handler that runs while trigger() waits for it to
// close.
void Runner::currentTripStep(const Step &step)
{
    const int channel = openDialogOn(step);
    if (channel < 0)
        return;
    BaseModule *m = module();
    const QString unit = m->currentUnit(channel);
    const double typed = rounded(
        step.fraction * nominal(m, channel, true) * currentFactor(unit), m->currentPrecision());
    // The two values are drawn from the same choice: 24 gives action 1 and 500 ms. The action runs
    // from 1 to 3, the delay from 100 to 2000 ms in steps of 100.
    const int action = 1 + step.choice() % 3;
    const int delay = 100 * (1 + step.choice() % 20);
    m_prompter->handler = [&](QDialog *dialog) {
        auto *trip = qobject_cast<DialogSetCurrent *>(dialog);
        if (!trip)
            return false;
        // What the dialog showed first is needed in both cases: unedited to describe it, edited to
        // tell which field changed.
        const double shownValue = trip->value();
        const int shownAction = trip->tripAction();
        const int shownDelay = trip->delay();
        if (!step.edited()) {
            Command &command = record(Command::Unedited, m, channel,
                QStringLiteral("the current trip dialog of channel %1, showing %2 %3, action %4, "
                               "%5 ms")
                    .arg(channel)
                    .arg(shownValue)
                    .arg(unit)
                    .arg(shownAction)
                    .arg(shownDelay));
            command.quantities = {Quantity::CurrentSet, Quantity::TripAction, Quantity::TripTime};
            note(command.text);
            return true;
        }
        trip->setValue(typed);
        trip->setTripAction(action);
        trip->setDelay(delay);
        const QString what = QStringLiteral("current trip of channel %1 = %2 %3, action %4, %5 ms")
                                 .arg(channel)
                                 .arg(trip->value())
                                 .arg(unit)
                                 .arg(trip->tripAction())
                                 .arg(trip->delay());
        note(what);
        value(m, channel, Quantity::CurrentSet, trip->value() / currentFactor(unit),
            trip->value() == shownValue, what);
        // The dialog writes its action and delay whether or not they changed: the operator
        // confirms what it shows; a back-end may write "no delayed trip" (4) as 0.
        for (int a : {trip->tripAction(), trip->tripAction() & 3, shownAction, shownAction & 3})
            value(m, channel, Quantity::TripAction, a, true, what);
        for (int d : {trip->delay(), shownDelay, 0})
            value(m, channel, Quantity::TripTime, d, true, what);
        return true;
    };
    trigger(QStringLiteral("actionSetChannelCurrentTrip"));
    // The handler refers to variables of this function and must not outlive it.
    m_prompter->handler = nullptr;
    if (!step.edited())
        marker();
}

void Runner::inhibitStep(const Step &step)
{
    const int channel = openDialogOn(step);
    if (channel < 0)
        return;
    BaseModule *m = module();
    // One of the four actions from 0 to 3.
    const int action = step.choice() % 4;
    m_prompter->handler = [&](QDialog *dialog) {
        auto *inhibit = qobject_cast<DialogInhibit *>(dialog);
        if (!inhibit)
            return false;
        if (!step.edited()) {
            Command &command = record(Command::Unedited, m, channel,
                QStringLiteral("the inhibit dialog of channel %1, showing action %2")
                    .arg(channel)
                    .arg(inhibit->action()));
            command.quantities = {Quantity::InhibitAction};
            note(command.text);
            return true;
        }
        const int shown = inhibit->action();
        inhibit->setAction(action);
        const QString what =
            QStringLiteral("inhibit action of channel %1 = %2").arg(channel).arg(inhibit->action());
        note(what);
        // If the drawn action is the one already shown, the operator changed nothing, and the
        // dialog is judged as one confirmed unedited.
        if (inhibit->action() != shown)
            value(m, channel, Quantity::InhibitAction, inhibit->action(), false, what);
        else
            record(Command::Unedited, m, channel, what).quantities = {Quantity::InhibitAction};
        return true;
    };
    trigger(QStringLiteral("actionSetChannelExternalInhibitAction"));
    m_prompter->handler = nullptr;
    if (!step.edited())
        marker();
}

void Runner::userNominalStep(const Step &step)
{
    const int channel = openDialogOn(step);
    if (channel < 0)
        return;
    BaseModule *m = module();
    const QString voltageUnit = m->voltageUnit(channel);
    const QString currentUnit = m->currentUnit(channel);
    // Not far below the nominal values, so that the channel's other values stay in range.
    const double fraction = 0.9 + 0.1 * step.fraction;
    m_prompter->handler = [&](QDialog *dialog) {
        auto *nominals = qobject_cast<DialogSetUserNominalValues *>(dialog);
        if (!nominals)
            return false;
        if (!step.edited()) {
            Command &command = record(Command::Unedited, m, channel,
                QStringLiteral("the user nominal dialog of channel %1, showing %2 %3, %4 %5")
                    .arg(channel)
                    .arg(nominals->voltageNominal())
                    .arg(voltageUnit)
                    .arg(nominals->currentNominal())
                    .arg(currentUnit));
            command.quantities = {Quantity::VoltageNominal, Quantity::CurrentNominal};
            note(command.text);
            return true;
        }
        const double shownVoltage = nominals->voltageNominal();
        const double shownCurrent = nominals->currentNominal();
        nominals->setVoltageNominal(
            rounded(fraction * nominal(m, channel, false) * voltageFactor(voltageUnit),
                m->voltagePrecision()));
        nominals->setCurrentNominal(
            rounded(fraction * nominal(m, channel, true) * currentFactor(currentUnit),
                m->currentPrecision()));
        // Read back from the dialog, which may have rounded or limited the numbers, and turned
        // into volts and amperes for the record.
        const double volts = nominals->voltageNominal() / voltageFactor(voltageUnit);
        const double amperes = nominals->currentNominal() / currentFactor(currentUnit);
        const QString what = QStringLiteral("user nominal values of channel %1 = %2 V, %3 A")
                                 .arg(channel)
                                 .arg(volts)
                                 .arg(amperes);
        note(what);
        // A field its range held at what it showed was not edited.
        if (nominals->voltageNominal() != shownVoltage)
            value(m, channel, Quantity::VoltageNominal, volts, false, what);
        if (nominals->currentNominal() != shownCurrent)
            value(m, channel, Quantity::CurrentNominal, amperes, false, what);
        // Later steps scale their values from the new limits. A second user nominal step therefore
        // starts from 2850 V and not from 3000 V.
        m_nominals.insert(
            journalModule(m) + ' ' + QByteArray::number(channel), qMakePair(volts, amperes));
        return true;
    };
    // The module stops while the nominal values are written, and goes on after.
    for (const FaultPeer::Named &named : m_fault->named(EntryInfo::NominalValues, -1)) {
        Command &command = record(Command::Word, m, named.channel, QStringLiteral("user nominal"));
        command.item = named.item;
        command.bits = named.bits;
        command.word = named.word;
    }
    trigger(QStringLiteral("actionSetChannelNominalValues"));
    m_prompter->handler = nullptr;
    // The window ends STOP 50 ms after the dialog, from its own event loop.
    QElapsedTimer clock;
    clock.start();
    // The 200 ms must have passed as well: asked right after the dialog, the module might not have
    // shown the stop yet, and its absence would say nothing.
    waitFor([&] { return clock.elapsed() > 200 && module() && !module()->control().stop(); }, 5000);
    if (!step.edited())
        marker();
}

// Saves the module's settings to a file or loads them from it. A load without a file saves one
// first and goes on, so the step does its work on a fresh module too. Before the load everything
// in the file is recorded as confirmed by the operator, since the load may write any of it.
void Runner::profileStep(bool load)
{
    BaseModule *m = module();
    // One file for each module, so that a load brings back the values of the same module. Dots in
    // the module's name become dashes, which leaves the extension as the only one.
    const QString file = m_dir.filePath(
        QStringLiteral("profile-%1.txt")
            .arg(
                QString::fromLatin1(journalModule(m)).replace(QLatin1Char('.'), QLatin1Char('-'))));
    m_prompter->fileName = file;
    if (!load || !QFile::exists(file)) {
        if (load)
            note(QStringLiteral("no profile of this module yet: saves one first"));
        if (!trigger(QStringLiteral("actionSaveProfile")))
            return;
        note(QStringLiteral("saved %1").arg(file));
        if (!load)
            return;
    }
    settleBeforeStep();
    // What the file holds is what the operator confirms by loading it.
    QSettings profile(file, QSettings::IniFormat);
    for (int channel = 0; channel < m->channelNumber(); ++channel) {
        profile.beginGroup(QStringLiteral("Channel%1").arg(channel));
        // Base 0 lets the text decide: with a leading 0x it is read as hexadecimal, else as
        // decimal or octal. 0x28 has both 0x8 and 0x20 set, so the channel is recorded as switched
        // on and in emergency off. A missing entry reads as 0.
        const uint control = profile.value(QStringLiteral("Control")).toString().toUInt(nullptr, 0);
        const QString what = QStringLiteral("profile load, channel %1").arg(channel);
        Command &command = record(Command::Switch, m, channel, what);
        command.switchOn = (control & 0x8u) != 0;
        // The file's word also says whether the channel is in emergency off: a change of it
        // is the operator's as well.
        const bool emergency = (control & 0x20u) != 0;
        // A second command, recorded only when the file differs from what the journal says now.
        // The reference from above is finished with by then, as this may move the list.
        if (emergency != emergencyHeld(m, channel))
            record(Command::Switch, m, channel, what).emergency = emergency;
        // And its event mask, in the file's own form.
        for (const FaultPeer::Named &named : m_fault->named(EntryInfo::Mask, channel)) {
            Command &mask = record(Command::Word, m, named.channel, what);
            mask.item = named.item;
            mask.bits = ~0u;
            mask.own = true;
        }
        // The names of the file's keys beside the quantities they are written to. The values are
        // recorded as accepted: a load may leave out what the device already holds.
        const struct
        {
            const char *key;
            Quantity quantity;
        } keys[] = {{"VoltageSet", Quantity::VoltageSet}, {"CurrentSet", Quantity::CurrentSet},
            {"VoltageIlkMaxSet", Quantity::VoltageBound},
            {"CurrentIlkMaxSet", Quantity::CurrentBound},
            {"VoltageMaxSet", Quantity::VoltageNominal},
            {"CurrentMaxSet", Quantity::CurrentNominal}};
        for (const auto &key : keys)
            value(m, channel, key.quantity, profile.value(QLatin1String(key.key)).toDouble(), true,
                what);
        profile.endGroup();
    }
    // The module's words as the file holds them; the module stops while they are written.
    {
        const QString what = QStringLiteral("profile load, module");
        QList<FaultPeer::Named> words = m_fault->named(EntryInfo::Mask, -1);
        for (const FaultPeer::Named &named : m_fault->named(EntryInfo::KillEnable, -1))
            words << named;
        for (const FaultPeer::Named &named : words) {
            Command &word = record(Command::Word, m, named.channel, what);
            word.item = named.item;
            word.bits = ~0u;
            word.own = true;
        }
        // Recorded with the bits and the value the back-end names for the stop, unlike the masks
        // above, whose content comes from the file and is left open.
        for (const FaultPeer::Named &named : m_fault->named(EntryInfo::NominalValues, -1)) {
            Command &stop = record(Command::Word, m, named.channel, what);
            stop.item = named.item;
            stop.bits = named.bits;
            stop.word = named.word;
        }
    }
    // Confirms the dialog of the profile load and no other kind, so an unexpected dialog is not
    // agreed to by accident.
    m_prompter->handler = [](QDialog *dialog) {
        return qobject_cast<DialogWriteProfile *>(dialog) != nullptr;
    };
    const bool loaded = trigger(QStringLiteral("actionLoadProfile"));
    m_prompter->handler = nullptr;
    if (!loaded)
        return;
    note(QStringLiteral("loaded %1").arg(file));
    waitFor([&] { return answering(); }, patienceMs);
}

// ---------------------------------------------------------------- device events

void Runner::eventStep(const Step &step)
{
    if (!m_fault->offers(step.event())) {
        note(QStringLiteral("skipped: %1").arg(m_fault->notOffered(step.event())));
        return;
    }
    // Set before the event, so that the waits that follow it already know that no answer will
    // come.
    if (m_fault->endsConnection(step.event()))
        m_connectionGone = true;
    BaseModule *m = module();
    const QByteArray id = journalModule(m);
    const int channel = channelFor(step);
    QString error;
    bool done = true;
    switch (step.kind) {
    case Step::Trip:
        if (channel < 0 || !switchSettled(m, channel, 5000)) {
            note(QStringLiteral("skipped: the channel's last switch is still on its way"));
            return;
        }
        note(QStringLiteral("channel %1 of module %2 trips")
                 .arg(channel)
                 .arg(QString::fromLatin1(id)));
        done = m_fault->trip(id, channel, &error);
        break;
    case Step::LoseAnswer:
        loseAnswer(step);
        return;
    case Step::ShortSilence:
        done = m_fault->shortSilence(id, true, &error);
        QTest::qWait(m_fault->shortSilenceMs());
        // The end of the silence is asked for even if its beginning was refused, which is why the
        // call stands before the && and not after it. A device left silent would spoil the steps
        // that follow.
        done = m_fault->shortSilence(id, false, &error) && done;
        break;
    case Step::LongSilence:
        longSilence(step, false);
        return;
    case Step::LogOffOn:
        longSilence(step, true);
        return;
    case Step::BusError:
        busError(step);
        return;
    case Step::OtherClient: {
        if (channel < 0) {
            note(QStringLiteral("skipped: no channel"));
            return;
        }
        // Bit 0 chooses the quantity here. Half of 3000 V becomes 1500.01845 V, so that this write
        // can be told from one of the window's.
        const bool current = step.edited();
        // A value with more digits than any display shows: the operator typed none like it.
        const double si = current ? step.fraction * nominal(m, channel, true) * 1.0000123
                                  : step.fraction * nominal(m, channel, false) * 1.0000123;
        note(QStringLiteral("another client sets the %1 of channel %2 to %3")
                 .arg(current ? QStringLiteral("current") : QStringLiteral("voltage"))
                 .arg(channel)
                 .arg(si, 0, 'g', 9));
        done = m_fault->other(
            id, channel, current ? Quantity::CurrentSet : Quantity::VoltageSet, si, &error);
        break;
    }
    case Step::DropConnection:
        done = m_fault->dropConnection(&error);
        if (done)
            waitRecovered(QStringLiteral("after the connection dropped"));
        break;
    default:
        break;
    }
    if (!done)
        violation(QStringLiteral("run"), QStringLiteral("the simulator refused: %1").arg(error));
}

// The device stops answering for longer than the time-out (or, with logOff, until the
// back-end has given the module up): it must be shown lost in time, with no value and no
// state left standing; then it answers again and must be shown again.
void Runner::longSilence(const Step &step, bool logOff)
{
    // With several modules, bit 0 turns the step into one where a module that is not shown goes
    // away.
    if (logOff && step.edited() && m_modules.size() > 1) {
        otherModuleLogsOff();
        return;
    }
    BaseModule *m = module();
    const QByteArray id = journalModule(m);
    QString error;
    // Taken before the silence begins, so that a text left from an earlier event is not mistaken
    // for a reaction to this one.
    const QString lostBefore = lostText();
    const qint64 asked = now();
    if (!(logOff ? m_fault->logOff(id, true, &error) : m_fault->silence(id, true, &error))) {
        violation(QStringLiteral("run"), QStringLiteral("the simulator refused: %1").arg(error));
        return;
    }
    // The device fell silent when the simulator took the command, at the latest when it
    // answered: the time-out runs from there, not from a request a loaded machine held up.
    const qint64 from = now();
    note(QStringLiteral("the simulator took %1 ms to fall silent").arg(from - asked));
    // The status bar is judged as well only when the silence takes the whole connection. A module
    // that logged off leaves the connection to the crate standing.
    checkLost(from, m_fault->lostWithinMs(),
        logOff ? QStringLiteral("a module that logged off") : QStringLiteral("a silent device"),
        !logOff && m_fault->silenceIsConnectionWide(), lostBefore);
    if (!(logOff ? m_fault->logOff(id, false, &error) : m_fault->silence(id, false, &error)))
        violation(QStringLiteral("run"), QStringLiteral("the simulator refused: %1").arg(error));
    waitRecovered(QStringLiteral("after it answered again"));
}

// A module that is not the one shown leaves and comes back: the module list must say it is
// not connected while it is away, whichever module is shown.
void Runner::otherModuleLogsOff()
{
    // The module after the one shown, and the first after the last; the caller has made sure that
    // there are at least two.
    const int index = (m_modules.indexOf(module()) + 1) % m_modules.size();
    BaseModule *other = m_modules.value(index);
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("lstModules"));
    if (!other || !list || !list->item(index)) {
        note(QStringLiteral("skipped: no other module in the list"));
        return;
    }
    // The list's item text is the address; its second line, the state, is in the user role.
    const auto listState = [list](
                               int row) { return list->item(row)->data(Qt::UserRole).toString(); };
    const QByteArray id = journalModule(other);
    QString error;
    if (!m_fault->logOff(id, true, &error)) {
        violation(QStringLiteral("run"), QStringLiteral("the simulator refused: %1").arg(error));
        return;
    }
    note(QStringLiteral("module %1, not the one shown, leaves").arg(QString::fromLatin1(id)));
    HoldUpMeter meter;
    const qint64 from = now();
    // Polls the list entry without selecting the module, since a selection could itself bring the
    // entry up to date.
    const bool shown =
        waitFor([&] { return listState(index).contains(QLatin1String("Not connected")); },
            m_fault->lostWithinMs() + 5000, 20);
    m_checks[QStringLiteral("I3 for a module not shown")] += 1;
    // The list may follow a module that is not shown only on the crate's slower refresh: it
    // must say so within a few seconds, not only once the module is selected.
    const qint64 allowed = m_fault->lostWithinMs() + 5000 + meter.heldUpMs();
    if (!shown)
        violation(QStringLiteral("I3"),
            QStringLiteral(
                "module %1 left, but the module list shows \"%2\" after %3 ms (allowed %4 ms)")
                .arg(QString::fromLatin1(id), listState(index))
                .arg(now() - from)
                .arg(allowed));
    if (!m_fault->logOff(id, false, &error))
        violation(QStringLiteral("run"), QStringLiteral("the simulator refused: %1").arg(error));
    // The module has to be back before the next step, which may select it.
    waitFor([&] { return !listState(index).contains(QLatin1String("Not connected")); }, patienceMs);
}

// Lets one answer get lost. What can be seen of that differs by back-end: some give up the whole
// device for a moment, some show nothing in the window, and for some a single value has to turn
// unknown. The branches below follow that.
void Runner::loseAnswer(const Step &step)
{
    BaseModule *m = module();
    const QByteArray id = journalModule(m);
    QString error;
    // Counts the events in the journal, because the simulator notes a lost answer when a request
    // meets it and not when the loss is ordered.
    const auto answersLost = [this] {
        int count = 0;
        for (const Entry &entry : journal())
            count += entry.kind == Entry::Event && entry.item == "AnswerLost" ? 1 : 0;
        return count;
    };
    const int lostBefore = answersLost();
    const qint64 from = now();
    if (!m_fault->loseAnswer(id, step.edited(), &error)) {
        violation(QStringLiteral("run"), QStringLiteral("the simulator refused: %1").arg(error));
        return;
    }
    const QByteArray backEnd = m_backEnd;
    if (backEnd == "scpi" || backEnd == "remote" || backEnd == "legacy") {
        // The device as a whole misses one answer: the library gives it up after its time-out
        // and asks again at once, often before the window looks.
        waitFor([&] { return now() - from > m_fault->lostWithinMs(); }, patienceMs, 50);
        waitRecovered(QStringLiteral("after the lost answer"));
        return;
    }
    if (backEnd.startsWith("vme")) {
        // The step ends once a request has lost its answer: a later step, a silence above all,
        // must not meet it and wait out the bridge's answer time-out on its clock.
        waitFor([&] { return answersLost() > lostBefore; }, patienceMs, 50);
        return;
    }
    if (backEnd != "snmp" && backEnd != "opc")
        return;
    // The read whose answer was lost: its value is unknown until it is read again.
    Entry lost;
    const bool seen = waitFor(
        [&] {
            for (const Entry &entry : journal()) {
                if (entry.kind == Entry::Event && entry.item == "AnswerLost") {
                    lost = entry;
                    return true;
                }
            }
            return false;
        },
        10000, 50);
    if (!seen)
        return;
    const QByteArray what = lost.value;
    QList<int> columns;
    // Finds the column from the name of the item that was read. The patterns cover the spellings
    // of both back-ends that get here. A read that matches none belongs to no column watched here,
    // and the step then only waits for the recovery.
    if (what.contains("outputVoltage") || what.contains("VSet"))
        columns << ChannelTable::VoltageSetColumn;
    else if (what.contains("MeasurementTerminalVoltage") || what.contains("VMeas"))
        columns << ChannelTable::VoltageMeasureColumn;
    else if (what.contains("outputCurrent") || what.contains("ISet"))
        columns << ChannelTable::CurrentSetColumn;
    else if (what.contains("MeasurementCurrent") || what.contains("IMeas"))
        columns << ChannelTable::CurrentMeasureColumn;
    else if (what.contains("outputStatus") || what.contains("outputSwitch")
        || what.contains(".Status") || what.contains(".On"))
        columns << ChannelTable::StatusColumn;
    note(QStringLiteral("the answer to a read of %1 was lost").arg(QString::fromLatin1(what)));
    if (!columns.isEmpty() && (lost.module == id || backEnd == "opc"))
        checkUnknownShown(from, m_fault->lostWithinMs(), columns, id,
            QStringLiteral("a value whose read was lost"));
    waitRecovered(QStringLiteral("after the lost answer"));
}

// Makes an access to a channel fail, either the next read or, where the back-end is a VME one and
// bit 0 is set, the read-back in the middle of a write.
void Runner::busError(const Step &step)
{
    BaseModule *m = module();
    const QByteArray id = journalModule(m);
    const int channel = channelFor(step);
    if (channel < 0) {
        note(QStringLiteral("skipped: no channel"));
        return;
    }
    QString error;
    const bool onWrite = step.edited() && m_backEnd.startsWith("vme");
    const qint64 from = now();
    if (!m_fault->busError(id, channel, onWrite ? 1 : 0, &error)) {
        violation(QStringLiteral("run"), QStringLiteral("the simulator refused: %1").arg(error));
        return;
    }
    if (onWrite) {
        // The read-back after the write's first half fails; the write must still be whole.
        Step write = step;
        write.variant &= ~1;
        valueStep(write, false);
        // The write has to arrive, or be told as refused, before the next step makes more of them.
        settle(settleMs);
        return;
    }
    if (m_backEnd.startsWith("vme")) {
        checkUnknownShown(from, 3000, {ChannelTable::VoltageSetColumn}, id,
            QStringLiteral("channel %1's voltage set after a bus error").arg(channel));
        waitRecovered(QStringLiteral("after the bus error"));
    }
}

// I4 and I3: a device that stops answering is shown lost within its time-out plus a poll
// interval (plus the time this process itself was held up), with no number or state left
// standing and no "connected" text.
void Runner::checkLost(qint64 fromMs, int budgetMs, const QString &what, bool connectionWide,
    const QString &lostTextBefore)
{
    // Started with the wait, so it counts the delays of this process from here on and not those
    // during the simulator's request.
    HoldUpMeter meter;
    // Waits 5 s longer than allowed, so that a late reaction can be reported with its time and
    // told from one that never comes.
    const bool lost = waitFor([&] { return shownLost(lostTextBefore); }, budgetMs + 5000, 10);

    const qint64 after = now() - fromMs;
    // Two cases for the allowance. With a budget of 5000 ms and 40 ms held up it is 5000 + 40 +
    // 300 = 5340 ms. With 150 ms held up the whole time-out is granted once more, 5000 + 5000 +
    // 300 = 10300 ms.
    const qint64 heldUp = meter.heldUpMs();
    // A back-end whose request had not left when its answer time-out ran (this process was
    // held up) waits a whole time-out more, once: a loaded machine earns that much.
    const qint64 allowed = budgetMs
        + (heldUp >= heldUpForExtraMs ? qMax(heldUp, qint64(budgetMs)) : heldUp) + marginMs;
    m_checks[QStringLiteral("I3, I4 at a silence or log-off")] += 1;
    // If nothing was shown at all, the cells certainly still hold values; listing each of them
    // would only repeat the one violation.
    if (!lost) {
        violation(QStringLiteral("I4"),
            QStringLiteral("%1 was never shown lost (%2 s); the status column shows \"%3\"")
                .arg(what)
                .arg(after / 1000.0)
                .arg(cell(0, ChannelTable::StatusColumn)));
        return;
    }
    note(QStringLiteral("shown lost after %1 ms (allowed %2 ms: %3 time-out and poll, %4 held up): "
                        "status \"%5\", texts \"%6\" (before \"%7\")")
             .arg(after)
             .arg(allowed)
             .arg(budgetMs)
             .arg(heldUp)
             .arg(cell(0, ChannelTable::StatusColumn), lostText(), lostTextBefore));
    if (after > allowed)
        violation(QStringLiteral("I4"),
            QStringLiteral("%1 was shown lost only after %2 ms; allowed %3 ms (%4 ms time-out and "
                           "poll interval, %5 ms held up, %6 ms margin)")
                .arg(what)
                .arg(after)
                .arg(allowed)
                .arg(budgetMs)
                .arg(heldUp)
                .arg(marginMs));
    // Every channel: the state and the values unknown, no regulation marker lit. The table
    // follows within a poll interval of the first sign.
    QTest::qWait(600);
    for (int row = 0; row < rows(); ++row) {
        const QString status = cell(row, ChannelTable::StatusColumn);
        if (status != QLatin1String("unknown"))
            violation(QStringLiteral("I3"),
                QStringLiteral("%1: row %2 still shows the state \"%3\"")
                    .arg(what)
                    .arg(row)
                    .arg(status));
        for (int column :
            {ChannelTable::ConstantVoltageColumn, ChannelTable::ConstantCurrentColumn}) {
            const QTableWidgetItem *item = m_table->item(row, column);
            // Yellow is how the table lights a regulation marker. The cell has no text to compare,
            // so its background is what counts.
            if (item && item->background().color() == QColor(Qt::yellow))
                violation(QStringLiteral("I3"),
                    QStringLiteral("%1: row %2 still shows %3 lit")
                        .arg(what)
                        .arg(row)
                        .arg(column == ChannelTable::ConstantVoltageColumn ? "CV" : "CC"));
        }
        for (int column : {ChannelTable::VoltageSetColumn, ChannelTable::VoltageMeasureColumn,
                 ChannelTable::CurrentSetColumn, ChannelTable::CurrentMeasureColumn}) {
            // The question mark is the table's sign for an unknown number. An empty cell is a
            // violation here as well, since it does not say that the value is unknown.
            const QString text = cell(row, column);
            if (text != QLatin1String("?"))
                violation(QStringLiteral("I3"),
                    QStringLiteral("%1: row %2 column %3 shows \"%4\"")
                        .arg(what)
                        .arg(row)
                        .arg(column)
                        .arg(text));
        }
    }
    // The window asks for the connection state once a second.
    QString connected;
    // Waits up to 1.5 s for the text to go, which covers one turn of that question and some delay.
    // The text that stayed is handed back for the message.
    if (!waitFor([&] { return !labelsSayConnected(&connected, connectionWide); }, 1500))
        violation(QStringLiteral("I3"),
            QStringLiteral("%1: the window still says \"%2\"").arg(what, connected));
}

// I3: after a read that failed, the cells of its value show unknown (at least until the next
// read answers).
void Runner::checkUnknownShown(qint64 fromMs, int budgetMs, const QList<int> &columns,
    const QByteArray &module, const QString &what)
{
    // Searches the recorded cell writes and not the table: the next good read may have replaced
    // the "?" within one poll. Only writes since fromMs, for this module and the given columns,
    // count.
    const auto shown = [&] {
        for (const CellWrite &write : m_cells) {
            if (write.atMs >= fromMs && write.module == module && columns.contains(write.column)
                && (write.text == QLatin1String("?") || write.text == QLatin1String("unknown")))
                return true;
        }
        return false;
    };
    HoldUpMeter meter;
    waitFor(shown, budgetMs + 3000, 10);
    const qint64 heldUp = meter.heldUpMs();
    m_checks[QStringLiteral("I3 after a failed read")] += 1;
    // Asked again after the wait, so that a cell written at the very end still counts.
    if (shown())
        return;
    QStringList texts;
    for (const CellWrite &write : m_cells) {
        if (write.atMs >= fromMs && write.module == module && columns.contains(write.column))
            texts << write.text;
    }
    // The same reading comes again with every poll; once is enough for the message.
    texts.removeDuplicates();
    violation(QStringLiteral("I3"),
        QStringLiteral("%1 was never shown unknown within %2 ms (+%3 ms held up); the cells "
                       "showed %4")
            .arg(what)
            .arg(budgetMs)
            .arg(heldUp)
            .arg(texts.isEmpty() ? QStringLiteral("no new text")
                                 : texts.join(QStringLiteral(", "))));
}

// Called after each disturbance, so that the next step meets a device that is shown answering. A
// wait that runs out is a violation by itself, because the window has then not found its way back.
void Runner::waitRecovered(const QString &what)
{
    if (m_connectionGone) {
        note(
            QStringLiteral("the connection is gone for good: no wait for the device %1").arg(what));
        return;
    }
    if (waitFor([&] { return answering(); }, patienceMs))
        return;
    violation(QStringLiteral("R"),
        QStringLiteral("the window did not show the device answering again within %1 s %2")
            .arg(patienceMs / 1000)
            .arg(what));
}

// Whether the journal says the channel is in emergency off now.
bool Runner::emergencyHeld(BaseModule *m, int channel)
{
    const QByteArray id = journalModule(m);
    bool held = false;
    // Goes through the journal from the beginning, so the last write that speaks of the emergency
    // state decides. Refused writes changed nothing and are passed over. Without any such write
    // the channel counts as not in emergency off.
    for (const Entry &entry : journal()) {
        if (entry.kind != Entry::Write || entry.has("refused") || entry.module != id
            || entry.channel != channel)
            continue;
        const Meaning meaning = m_fault->meaning(entry);
        if (meaning.emergency)
            held = *meaning.emergency;
    }
    return held;
}

// ---------------------------------------------------------------- entries of the window

bool Runner::offers(const EntryInfo &info) const
{
    const QString name = QLatin1String(info.name);
    // Six characters of prefix mark a button in a panel; the rest is the button's object name. All
    // other names are menu actions, which must be visible as well as enabled.
    if (name.startsWith(QLatin1String("panel:"))) {
        auto *button = m_window->findChild<QPushButton *>(name.mid(6));
        return button && button->isEnabled();
    }
    QAction *action = m_window->findChild<QAction *>(name);
    return action && action->isVisible() && action->isEnabled();
}

QList<const EntryInfo *> Runner::offeredEntries() const
{
    QList<const EntryInfo *> offered;
    for (const EntryInfo &info : entries()) {
        // entryStep() looks for the entry it was told by comparing pointers, so these have to
        // point into the list of entries() itself and not to copies. The order is that of the
        // list, so the same choice picks the same entry as long as the window offers the same
        // ones.
        if (info.driven() && offers(info))
            offered << &info;
    }
    return offered;
}

// The entries of a context menu as the window builds it now: the menu is opened, read and
// closed again without a choice, or with the entry of the given text chosen.
QStringList Runner::contextMenu(const QString &which, const QString &choose)
{
    QStringList texts;
    bool seen = false;
    // Set before the menu is opened, because the call that opens it comes back only when the menu
    // has closed again. The timer fires inside the menu's own event loop, reads it there and ends
    // it. That is also why the lambda can use this function's variables.
    QTimer::singleShot(200, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        seen = true;
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            // The headings are disabled and bold; separators have no text.
            if (action->isSeparator() || action->text().isEmpty()
                || (!action->isEnabled() && action->font().bold()))
                continue;
            texts << action->text();
            if (action->text() == choose)
                chosen = action;
        }
        // One of the two branches has to close the menu, or the call below would not return.
        // Pressing Return on the active entry triggers it as an operator's choice would; an entry
        // that is disabled cannot be chosen and the menu is just closed.
        if (chosen && chosen->isEnabled()) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    if (which == QLatin1String("channel")) {
        QMetaObject::invokeMethod(
            m_table, "customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
    } else if (which == QLatin1String("system")) {
        auto *list = m_window->findChild<QListWidget *>(QStringLiteral("lstModules"));
        QMetaObject::invokeMethod(list, "customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
    } else {
        // The module menu belongs to the window itself, so the window is sent the event that a
        // right click would cause. The other two menus are opened through a signal of their list
        // or table.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
        QCoreApplication::sendEvent(m_window.get(), &event);
    }
    if (!seen)
        note(QStringLiteral("the %1 context menu did not open").arg(which));
    return texts;
}

// Lists what the window offers and the table of entries does not know: actions, panel buttons and
// lines of the context menus. A new function of the window is found this way before it goes
// untested. Only actions whose object name begins with "action" are looked at.
QStringList Runner::unknownEntries()
{
    QStringList unknown;
    for (QAction *action : m_window->findChildren<QAction *>()) {
        const QString name = action->objectName();
        if (name.startsWith(QLatin1String("action")) && !entry(name))
            unknown << name;
    }
    for (const char *panel : {"channelEventMaskWidget", "channelStatusWidget",
             "moduleEventMaskWidget", "moduleStatusWidget"}) {
        QWidget *widget = m_window->findChild<QWidget *>(QLatin1String(panel));
        if (!widget) {
            unknown << QStringLiteral("panel %1 (not found)").arg(QLatin1String(panel));
            continue;
        }
        for (const QString &button : buttonsOf(widget)) {
            if (!entry(QStringLiteral("panel:") + button))
                unknown << QStringLiteral("panel:") + button;
        }
    }
    // The channel menu is opened for a channel, so a row is selected first.
    selectRow(0);
    for (const QString &menu :
        {QStringLiteral("channel"), QStringLiteral("system"), QStringLiteral("module")}) {
        // An empty text matches no entry, since entries without text are left out, so the menus
        // are read without choosing anything.
        const QStringList texts = contextMenu(menu, QString());
        if (texts.isEmpty())
            unknown << QStringLiteral("the %1 context menu (it did not open)").arg(menu);
        for (const QString &text : texts) {
            if (contextEntry(menu, text).isEmpty())
                unknown << QStringLiteral("\"%1\" of the %2 context menu").arg(text, menu);
        }
    }
    unknown.removeDuplicates();
    return unknown;
}

// Whether the buttons of a dialog the window opened are all known; the unknown ones fail the
// run by name.
void Runner::checkButtons(QDialog *dialog)
{
    const QString name = QLatin1String(dialog->metaObject()->className());
    const QStringList known = knownButtons(name);
    for (const QString &button : buttonsOf(dialog)) {
        // The dialog's class name selects the list of known buttons, so the same button name may
        // be known in one dialog and unknown in another.
        if (!known.contains(button))
            violation(QStringLiteral("run"),
                QStringLiteral("the run does not know the button %1 of %2").arg(button, name));
    }
}

QDialog *Runner::keptDialog(const char *className) const
{
    for (QDialog *dialog : m_window->findChildren<QDialog *>()) {
        // Compares with inherits(), so "QDialog" finds whichever dialog is open and a class name
        // finds just that kind. Closed dialogs may still exist as children of the window and are
        // passed over as not visible.
        if (dialog->isVisible() && dialog->inherits(className))
            return dialog;
    }
    return nullptr;
}

void Runner::ticks(int count)
{
    QSignalSpy tick(m_window.get(), SIGNAL(updateChannelVoltage(int, int, float, QString)));
    // The signal comes once for each channel, so two ticks on a module with 8 channels are 16
    // signals. A table without rows counts as one. The wait ends after 10 s in any case.
    waitFor([&] { return tick.count() >= count * qMax(1, rows()); }, 10000);
}

// The value of a channel the journal says the device holds now.
std::optional<double> Runner::heldNow(BaseModule *m, int channel, Quantity quantity)
{
    const Interpreter meaning = [this](const Entry &e) { return m_fault->meaning(e); };
    const Run run = currentRun();
    // heldBefore() looks at what came before the given number. One more than the last number takes
    // in the last entry as well; an empty journal gets 1.
    const qint64 end = run.journal.isEmpty() ? 1 : run.journal.last().seq + 1;
    return heldBefore(run, meaning, end, journalModule(m), channel, quantity);
}

// Uses one entry of the window while the device is healthy, while the read the entry depends on
// fails, or while a module is silent. Most of the work goes into recording beforehand what the
// operator names with it: the modules and channels, the switches, words and values. The entry is
// then driven by its kind, the prompter is put back, and values that were only confirmed are
// recorded after that, since they are known only when the input has been shown.
void Runner::entryStep(const Step &step)
{
    const QList<const EntryInfo *> offered = offeredEntries();
    const EntryInfo *info = nullptr;
    if (!step.entry.isEmpty()) {
        info = entry(step.entry);
        if (!info) {
            violation(
                QStringLiteral("run"), QStringLiteral("the run knows no entry %1").arg(step.entry));
            return;
        }
        // A step may name its entry, which makes a single one repeatable. If the window does not
        // offer it in its present state the step is skipped; a name the run does not know at all
        // is an error of the run.
        if (!offered.contains(info)) {
            note(QStringLiteral("skipped: the window does not offer %1 here").arg(step.entry));
            return;
        }
    } else if (offered.isEmpty()) {
        note(QStringLiteral("skipped: the window offers no entry"));
        return;
    } else {
        info = offered.at(step.choice() % offered.size());
    }
    const QString name = QLatin1String(info->name);
    const Step::Condition condition = step.condition();
    BaseModule *m = module();
    const int channel = channelFor(step);
    if (channel < 0) {
        note(QStringLiteral("skipped: no channel"));
        return;
    }
    if (condition == Step::ReadFailing && info->rests == Read::None) {
        note(QStringLiteral("skipped: %1 rests on no read").arg(name));
        return;
    }
    // Its writes are judged alone: everything before it has arrived.
    settleBeforeStep();
    note(QStringLiteral("%1 on channel %2 of module %3")
             .arg(name)
             .arg(channel)
             .arg(QString::fromLatin1(journalModule(m))));

    // The modules and channels it names.
    QList<BaseModule *> targets;
    if (info->scope == EntryInfo::AllModules) {
        for (const QPointer<BaseModule> &each : qAsConst(m_modules)) {
            if (each)
                targets << each.data();
        }
    } else {
        targets << m;
    }
    // Selected means the one channel and Module means none, as its commands speak to the module as
    // a whole. The remaining scopes take in all channels of the target.
    const auto channelsOf = [&](BaseModule *target) {
        QList<int> list;
        if (info->scope == EntryInfo::Selected)
            list << channel;
        else if (info->scope != EntryInfo::Module)
            for (int c = 0; c < target->channelNumber(); ++c)
                list << c;
        return list;
    };

    // What the run needs to know before a read fails.
    const double increment = m->voltageIncrement();
    const double heldVoltage = m->channelVoltageSet(channel);
    // The module left silent: for a command to all modules another one, so that the modules
    // that answer must still get it.
    BaseModule *silent = nullptr;
    bool silentOne = false;
    if (condition == Step::Silent) {
        if (m_fault->endsConnection(Event::LongSilence)) {
            note(QStringLiteral("skipped: a silence ends this connection for good"));
            return;
        }
        // Only a command to all modules with a back-end that can silence one of them gets another
        // module. Otherwise the shown module itself falls silent.
        silentOne = info->scope == EntryInfo::AllModules && m_modules.size() > 1
            && m_fault->silencesOneModule();
        silent =
            silentOne ? m_modules.value((m_modules.indexOf(m) + 1) % m_modules.size()).data() : m;
    }

    // The channel mask panel is filled from the channel selected before: the previous
    // channel's mask stands in it until the new one is read.
    if (name == QLatin1String("panel:setChannelEventMaskButton")) {
        selectRow((channel + 1) % qMax(1, rows()));
        ticks(2);
    } else if (name == QLatin1String("panel:setModuleEventMaskButton") && m_modules.size() > 1) {
        const int index = m_modules.indexOf(m);
        selectModule((index + 1) % m_modules.size());
        ticks(2);
    }

    QString error;
    if (condition == Step::ReadFailing) {
        // The staircase is built from channel 0's nominal voltage, so that is the read that must
        // fail; other entries rest on the selected channel.
        const int readChannel = info->names == EntryInfo::Staircase ? 0 : channel;
        if (!m_fault->failRead(journalModule(m), readChannel, info->rests, &error)) {
            note(QStringLiteral("skipped: %1").arg(error));
            return;
        }
        note(QStringLiteral("the read of the %1 fails").arg(readName(info->rests)));
    }
    if (silent) {
        if (!(silentOne ? m_fault->silenceOne(journalModule(silent), true, &error)
                        : m_fault->silence(journalModule(silent), true, &error))) {
            violation(
                QStringLiteral("run"), QStringLiteral("the simulator refused: %1").arg(error));
            return;
        }
        note(QStringLiteral("module %1 falls silent")
                 .arg(QString::fromLatin1(journalModule(silent))));
    }
    QVector<int> &covered = m_coverage[name];
    // One count for each of the three conditions. Resizing keeps counts from earlier steps and
    // sets new ones to 0.
    covered.resize(3);
    covered[condition] += 1;

    if (name.startsWith(QLatin1String("panel:"))) {
        // Returns to the module or channel the entry is meant for, after the detour above. The one
        // poll that follows for a mask gives the panel a chance to show the new mask, or to show
        // that its read failed.
        if (name == QLatin1String("panel:setModuleEventMaskButton") && m_modules.size() > 1)
            selectModule(m_modules.indexOf(m));
        else
            selectRow(channel);
        if (info->names == EntryInfo::Mask)
            ticks(1);
    } else {
        selectRow(channel);
    }

    // What the operator names with it.
    const bool cancelled = step.edited();
    for (BaseModule *target : qAsConst(targets)) {
        const bool answers = target != silent;
        // True for the modules that still answer while one is silent. For them it is not enough
        // that a failure was told: the command has to arrive.
        const bool reach = silentOne && answers && info->scope == EntryInfo::AllModules;
        for (int c : channelsOf(target)) {
            switch (info->names) {
            case EntryInfo::On:
                record(Command::Switch, target, c, name).switchOn = true;
                break;
            case EntryInfo::Off:
                record(Command::Switch, target, c, name).switchOn = false;
                break;
            case EntryInfo::EmergencyOff:
                record(Command::Switch, target, c, name).emergency = true;
                break;
            case EntryInfo::ClearEmergencyOff:
                record(Command::Switch, target, c, name).emergency = false;
                break;
            default:
                // Goes on with the next channel, so that the line after the switch touches only a
                // command that was recorded just now.
                continue;
            }
            m_run.commands.last().mustReach = reach;
        }
        // A cancelled input names nothing; a cancelled dialog may still have stopped the module.
        if (cancelled && (info->drive == EntryInfo::Number || info->drive == EntryInfo::Item))
            continue;
        const int wordChannel = info->scope == EntryInfo::Selected ? channel : -1;
        for (const FaultPeer::Named &named : m_fault->named(info->names, wordChannel)) {
            Command &command = record(Command::Word, target, named.channel, name);
            command.item = named.item;
            command.bits = named.bits;
            command.word = named.word;
        }
    }

    // Drive it.
    m_prompter->cancel = cancelled;
    m_prompter->shownNumber = qQNaN();
    m_prompter->typedNumber = qQNaN();
    double typed = qQNaN();
    // Without a typed number the input would be confirmed as shown, and then it would be open
    // whether the others had to get anything. A number of 0.3 of the nominal value makes it a
    // plain order.
    if (silentOne && reachesAll(info, silent)) {
        // A number typed for all modules, one of them silent: the others must get it.
        const bool current = info->names == EntryInfo::CurrentSet;
        const QString unit = current ? m->currentUnit(channel) : m->voltageUnit(channel);
        const double factor = current ? currentFactor(unit) : voltageFactor(unit);
        typed = rounded(0.3 * nominal(m, channel, current) * factor,
            current ? m->currentPrecision() : m->voltagePrecision());
        m_prompter->typedNumber = typed;
        for (BaseModule *target : qAsConst(targets)) {
            for (int c : channelsOf(target)) {
                value(target, c, current ? Quantity::CurrentSet : Quantity::VoltageSet,
                    typed / factor, false,
                    QStringLiteral("%1 = %2 %3").arg(name).arg(typed).arg(unit));
                m_run.commands.last().mustReach = target != silent;
            }
        }
    }
    // What the device held of the value an input shows, before the entry ran.
    Quantity shownQuantity = info->names == EntryInfo::CurrentSet ? Quantity::CurrentSet
        : info->names == EntryInfo::VoltageRamp                   ? Quantity::VoltageRamp
        : info->names == EntryInfo::CurrentRamp                   ? Quantity::CurrentRamp
                                                                  : Quantity::VoltageSet;
    const bool moduleValue =
        info->names == EntryInfo::VoltageRamp || info->names == EntryInfo::CurrentRamp;
    // Asked before the entry runs, because afterwards the journal may already hold what the entry
    // wrote.
    const std::optional<double> heldShown = heldNow(m, moduleValue ? -1 : channel, shownQuantity);
    // A number typed while another module is selected with the input open: the operator
    // typed it for the module the input named, so it reaches that one or is told.
    if ((step.choice() & 2) && m_modules.size() > 1 && info->drive == EntryInfo::Number
        && info->scope == EntryInfo::Selected
        && (info->names == EntryInfo::VoltageSet || info->names == EntryInfo::CurrentSet)) {
        const bool current = info->names == EntryInfo::CurrentSet;
        const QString unit = current ? m->currentUnit(channel) : m->voltageUnit(channel);
        const double factor = current ? currentFactor(unit) : voltageFactor(unit);
        typed = rounded(0.4 * nominal(m, channel, current) * factor,
            current ? m->currentPrecision() : m->voltagePrecision());
        m_prompter->typedNumber = typed;
        value(m, channel, current ? Quantity::CurrentSet : Quantity::VoltageSet, typed / factor,
            false,
            QStringLiteral("%1 = %2 %3, another module selected while the input was open")
                .arg(name)
                .arg(typed)
                .arg(unit));
        const int other = (m_modules.indexOf(m) + 1) % m_modules.size();
        // Captures the index by value, since the function runs later, from inside the input. It
        // only moves the selection and does not wait for the module to answer, as the input is
        // still open.
        m_prompter->whileOpen = [this, other] {
            auto *list = m_window->findChild<QListWidget *>(QStringLiteral("lstModules"));
            list->setCurrentRow(other);
        };
        note(QStringLiteral("types %1 %2 and selects module %3 while the input is open")
                 .arg(typed)
                 .arg(unit)
                 .arg(QString::fromLatin1(journalModule(m_modules.value(other)))));
    }
    // Set up before the entry is driven, so that signals sent while it runs are caught too.
    QSignalSpy supplies(m_window.get(), SIGNAL(updateModuleSupplyP5(int, float)));
    QSignalSpy temperatures(m_window.get(), SIGNAL(updateModuleTemperature(int, int, float)));
    const int messagesBefore = m_run.messages.size();
    switch (info->drive) {
    case EntryInfo::Modal:
        modalEntry(*info, targets, channelsOf, cancelled, condition);
        break;
    case EntryInfo::Kept:
        keptEntry(*info, channel, condition, cancelled, messagesBefore);
        break;
    case EntryInfo::File:
        fileEntry(*info, channel, condition);
        break;
    case EntryInfo::Panel:
        QTest::mouseClick(m_window->findChild<QPushButton *>(name.mid(6)), Qt::LeftButton);
        break;
    default: {
        // Through its context menu now and then, as an operator would.
        QString menuText;
        for (const QString &menu :
            {QStringLiteral("channel"), QStringLiteral("system"), QStringLiteral("module")}) {
            if (!(step.choice() & 1))
                break;
            // The first pass opens each menu with a text that no entry has, so nothing is chosen
            // and the lines can be compared. Only when one of them stands for this entry is the
            // menu opened a second time and the line chosen.
            for (const QString &text : contextMenu(menu, QStringLiteral("\x01"))) {
                if (contextEntry(menu, text) == name && menuText.isEmpty()) {
                    menuText = text;
                    contextMenu(menu, text);
                    m_viaMenu[name] += 1;
                    note(QStringLiteral("chosen from the %1 context menu as \"%2\"")
                             .arg(menu, text));
                }
            }
            if (!menuText.isEmpty())
                break;
        }
        // If no menu was tried or none had the entry, the action is triggered directly, so that it
        // runs once in either case.
        if (menuText.isEmpty())
            trigger(name);
        break;
    }
    }
    // The prompter is shared by all steps; a cancel or a number left in it would answer the next
    // input that opens.
    m_prompter->cancel = false;
    m_prompter->typedNumber = qQNaN();
    m_prompter->whileOpen = nullptr;
    // What follows is judged for the module the entry was given on, so the window goes back to it
    // if the input's twist changed it.
    if (module() != m) {
        waitFor([&] { return answering(); }, patienceMs);
        selectModule(m_modules.indexOf(m));
    }

    // A number it showed and the operator confirmed, where the run knows it the device's.
    const double shown = m_prompter->shownNumber;
    // Only for an input that showed a number, had none typed over it and was not cancelled. In the
    // other cases there is nothing the operator confirmed as shown.
    if (info->drive == EntryInfo::Number && !std::isnan(shown) && std::isnan(typed) && !cancelled) {
        const bool current = info->names == EntryInfo::CurrentSet;
        Quantity quantity = shownQuantity;
        double si = shown;
        const bool module = moduleValue;
        if (info->names == EntryInfo::VoltageSet || info->names == EntryInfo::CurrentSet) {
            const QString unit = current ? m->currentUnit(channel) : m->voltageUnit(channel);
            si = shown / (current ? currentFactor(unit) : voltageFactor(unit));
        } else if (!moduleValue) {
            quantity = Quantity::InhibitAction; // not judged
        }
        // Over a read that failed, the shown value is the device's only where the journal says so.
        const bool right =
            condition != Step::ReadFailing || (heldShown && sameValue(quantity, *heldShown, si));
        if (quantity != Quantity::InhibitAction) {
            const QString text = QStringLiteral("%1 confirmed as shown, %2").arg(name).arg(shown);
            for (BaseModule *target : qAsConst(targets)) {
                const QList<int> list = module ? QList<int> {-1} : channelsOf(target);
                for (int c : list) {
                    // Confirmed as shown, the device's own value (with more digits than
                    // shown) may be what goes to the other targets.
                    if (right && heldShown)
                        value(target, c, quantity, *heldShown, true, text);
                    if (right)
                        value(target, c, quantity, si, true, text);
                    else
                        record(Command::Unedited, target, c, text).quantities = {quantity};
                }
            }
            note(right ? text
                       : text + QStringLiteral(" over a read that failed: nothing may change"));
        }
    }
    // Increment and the staircase: what they are built on, as the run read it before.
    if (info->names == EntryInfo::Increment && condition != Step::ReadFailing) {
        // The step may go up or down, so both results are accepted: with 900 V and an increment of
        // 10 V these are 910 V and 890 V.
        for (double v : {heldVoltage + increment, heldVoltage - increment})
            value(m, channel, Quantity::VoltageSet, v, true, name);
    }
    if (info->names == EntryInfo::Staircase && condition != Step::ReadFailing) {
        const int count = m->channelNumber();
        const double top = nominal(m, 0, false);
        // With 8 channels and 3000 V the step is 100 V, the smaller of 375 and 100. Ascending runs
        // from 2300 to 3000 V and descending from 3000 to 2300 V. Both are accepted, since the
        // direction is chosen in the window and the run does not know it here.
        const double stair = qMin(top / count, 100.0);
        for (bool ascending : {true, false}) {
            const double start = ascending ? top - (count - 1) * stair : top;
            for (int c = 0; c < count; ++c)
                value(m, c, Quantity::VoltageSet,
                    std::floor(start + c * (ascending ? stair : -stair)), true, name);
        }
    }
    // An unread supply or temperature reaches the panels as a number.
    if (condition == Step::ReadFailing && info->rests == Read::Supplies) {
        // The second argument of the signal is the supply's voltage. A real supply does not read
        // exactly 0, so a 0 here is a value that was not read and was passed on as a number.
        for (const QList<QVariant> &signal : qAsConst(supplies)) {
            if (signal.value(1).toFloat() == 0.0f)
                violation(QStringLiteral("I3"),
                    QStringLiteral("%1: an unread supply was shown as 0").arg(name));
        }
    }
    Q_UNUSED(temperatures)

    if (silent) {
        // The silence lasts until the window has had time to notice it, so that the entry's
        // commands really meet a device that does not answer.
        QTest::qWait(m_fault->lostWithinMs());
        if (!(silentOne ? m_fault->silenceOne(journalModule(silent), false, &error)
                        : m_fault->silence(journalModule(silent), false, &error)))
            violation(
                QStringLiteral("run"), QStringLiteral("the simulator refused: %1").arg(error));
        if (silent == m)
            waitRecovered(QStringLiteral("after the entry"));
        else
            waitFor([&] { return answering(); }, patienceMs);
    } else if (condition == Step::ReadFailing) {
        waitRecovered(QStringLiteral("after the failed read"));
    }
    settle(settleMs);
}

// Tells the one case in which entryStep() types a number for all modules: a set voltage or current
// through an input for numbers, with several modules and one of them silent.
bool Runner::reachesAll(const EntryInfo *info, BaseModule *silent) const
{
    return silent && info->scope == EntryInfo::AllModules && m_modules.size() > 1
        && info->drive == EntryInfo::Number
        && (info->names == EntryInfo::VoltageSet || info->names == EntryInfo::CurrentSet);
}

// Drives an entry that opens a modal dialog and confirms or cancels it without a change. In both
// cases nothing may be written, so an unedited command is recorded for each channel the entry
// names. This happens inside the handler, because the kind of dialog decides which quantities are
// meant and is known only once it is open.
void Runner::modalEntry(const EntryInfo &info, const QList<BaseModule *> &targets,
    const std::function<QList<int>(BaseModule *)> &channelsOf, bool cancelled,
    Step::Condition condition)
{
    Q_UNUSED(condition)
    const QString name = QLatin1String(info.name);
    bool opened = false;
    m_prompter->handler = [&](QDialog *dialog) {
        opened = true;
        checkButtons(dialog);
        QList<Quantity> quantities;
        if (qobject_cast<DialogSetCurrent *>(dialog))
            quantities = {Quantity::CurrentSet, Quantity::TripAction, Quantity::TripTime};
        else if (qobject_cast<DialogInhibit *>(dialog))
            quantities = {Quantity::InhibitAction};
        else if (qobject_cast<DialogSetUserNominalValues *>(dialog))
            quantities = {Quantity::VoltageNominal, Quantity::CurrentNominal};
        const QString text =
            QStringLiteral("%1 %2 unedited")
                .arg(name, cancelled ? QStringLiteral("cancelled") : QStringLiteral("confirmed"));
        for (BaseModule *target : targets) {
            for (int c : channelsOf(target))
                record(Command::Unedited, target, c, text).quantities = quantities;
        }
        note(text);
        // True confirms the dialog and false cancels it.
        return !cancelled;
    };
    trigger(name);
    m_prompter->handler = nullptr;
    if (!opened)
        note(QStringLiteral("no dialog opened"));
    // The window ends the user nominal values' stop from its own event loop.
    QTest::qWait(300);
}

// Drives an entry whose dialog stays open beside the window and presses its set button without an
// edit. For the bounds dialog the row is changed and changed back first, as moving through the
// table must not write or refuse anything.
void Runner::keptEntry(
    const EntryInfo &info, int channel, Step::Condition condition, bool tick, int messagesBefore)
{
    const QString name = QLatin1String(info.name);
    BaseModule *m = module();
    if (!trigger(name))
        return;
    QDialog *dialog = nullptr;
    waitFor([&] { return (dialog = keptDialog("QDialog")) != nullptr; }, 5000);
    if (!dialog) {
        note(QStringLiteral("no dialog opened"));
        return;
    }
    checkButtons(dialog);
    // The exact class name decides the branch, so the cast to the bounds dialog further down rests
    // on this comparison.
    const QString kind = QLatin1String(dialog->metaObject()->className());
    note(QStringLiteral("%1 opened").arg(kind));
    ticks(2);
    if (kind == QLatin1String("DialogChannelBounds")) {
        if (tick) {
            // The operator ticks the asymmetric voltage bounds of this channel, so that the
            // next row's boxes differ from the ones shown.
            QTest::mouseClick(
                dialog->findChild<QCheckBox *>(QStringLiteral("chkAVBND")), Qt::LeftButton);
            note(QStringLiteral("ticks the asymmetric voltage bounds of channel %1").arg(channel));
            ticks(2);
            // Messages caused by the tick itself are the operator's doing and must not be counted
            // against the change of row that follows.
            messagesBefore = m_run.messages.size();
        }
        // Another row selected with the dialog open is no command of the operator's: nothing
        // may be written or refused for it.
        const int other = (channel + 1) % qMax(1, rows());
        QString error;
        if (condition == Step::ReadFailing
            && m_fault->failRead(journalModule(m), other, Read::ChannelControl, &error))
            note(QStringLiteral("the read of channel %1's control fails").arg(other));
        selectRow(other);
        ticks(2);
        // Judges the messages that came since the mark, from boxes and status bar alike. The
        // operator gave no command in that time, so each of them is one too many.
        for (int i = messagesBefore; i < m_run.messages.size(); ++i)
            violation(QStringLiteral("I5"),
                QStringLiteral("%1: selecting another row with the dialog open showed \"%2\"")
                    .arg(name, m_run.messages[i].text));
        selectRow(channel);
        ticks(2);
        // Asked from the dialog and not taken from the selection, since the button acts on the
        // channel the dialog holds.
        const int target = static_cast<DialogChannelBounds *>(dialog)->channel();
        record(Command::Unedited, m, target, QStringLiteral("%1 set unedited").arg(name))
            .quantities = {Quantity::VoltageBound, Quantity::CurrentBound};
        QTest::mouseClick(
            dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds")), Qt::LeftButton);
    } else if (kind == QLatin1String("DialogInterlockOut")) {
        QTest::mouseClick(
            dialog->findChild<QPushButton *>(QStringLiteral("btnSetInterlockControl")),
            Qt::LeftButton);
    } else if (kind == QLatin1String("DialogFlexGroups")) {
        // The dialog covers the whole module, so pressing its button must leave the trip action
        // and time of all channels as they are.
        for (int c = 0; c < m->channelNumber(); ++c)
            record(Command::Unedited, m, c, QStringLiteral("%1 set unedited").arg(name))
                .quantities = {Quantity::TripAction, Quantity::TripTime};
        QTest::mouseClick(
            dialog->findChild<QPushButton *>(QStringLiteral("btnSet")), Qt::LeftButton);
    } else {
        note(QStringLiteral("%1 has no button that sets a value unedited").arg(kind));
    }
    ticks(1);
    dialog->close();
}

// Drives the entries that work with a file: loading a profile, saving one and the recorder. The
// saved files are read back and judged by their content, where a value that was not read must not
// appear as if it had been.
void Runner::fileEntry(const EntryInfo &info, int channel, Step::Condition condition)
{
    const QString name = QLatin1String(info.name);
    BaseModule *m = module();
    if (name == QLatin1String("actionLoadProfile")) {
        profileStep(true);
        return;
    }
    if (name == QLatin1String("actionSaveProfile")) {
        // A new number for each file, so that a failed save cannot pass by leaving an older file
        // in its place.
        const QString file = m_dir.filePath(QStringLiteral("saved-%1.txt").arg(++m_files));
        m_prompter->fileName = file;
        if (!trigger(name))
            return;
        QFile saved(file);
        if (!saved.open(QIODevice::ReadOnly)) {
            note(QStringLiteral("no profile was saved"));
            return;
        }
        QStringList unread;
        // Tells the check which entry the failed read concerns, so that it can be judged as
        // unread.
        if (condition == Step::ReadFailing)
            unread << QStringLiteral("Module/Control");
        m_violations.append(checkProfileFile(QString::fromUtf8(saved.readAll()), unread, m_step));
        m_checks[QStringLiteral("I6 on a saved profile")] += 1;
        return;
    }
    // The recorder: a few rows, with the measured voltage of the channel failing now and then.
    if (!trigger(name))
        return;
    auto *dialog = keptDialog("DialogStatistic");
    if (!dialog) {
        note(QStringLiteral("no recorder opened"));
        return;
    }
    checkButtons(dialog);
    const QString file = m_dir.filePath(QStringLiteral("record-%1.csv").arg(++m_files));
    dialog->findChild<QLineEdit *>(QStringLiteral("txtFilename"))->setText(file);
    if (auto *delay = dialog->findChild<QSpinBox *>(QStringLiteral("delaySpinBox")))
        delay->setValue(delay->minimum());
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnStart")), Qt::LeftButton);
    auto *written = dialog->findChild<QLineEdit *>(QStringLiteral("txtLinesWritten"));
    // Three rounds of at least two rows each. With failing reads the first two rounds have one and
    // the last has none, so the file holds rows from during the failure and from after it.
    for (int round = 0; round < 3; ++round) {
        QString error;
        if (condition == Step::ReadFailing && round < 2)
            m_fault->failRead(journalModule(m), channel, Read::VoltageMeasured, &error);
        const int before = written ? written->text().toInt() : 0;
        waitFor([&] { return written && written->text().toInt() >= before + 2; }, 5000);
    }
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnStop")), Qt::LeftButton);
    dialog->close();
    QFile recorded(file);
    if (!recorded.open(QIODevice::ReadOnly)) {
        note(QStringLiteral("the recorder wrote no file"));
        return;
    }
    const QString text = QString::fromUtf8(recorded.readAll());
    // The first line is the heading and is not counted.
    note(QStringLiteral("the recorder wrote %1 rows").arg(text.count(QLatin1Char('\n')) - 1));
    m_violations.append(checkRecorderFile(text, {}, m_step));
    // The device's temperature is never 0 °C: a 0 there is a value never read.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Starts after the heading. The temperature stands in the last column, so the end of the line
    // is enough to find it; a line ending in ";20.0" does not match because the semicolon belongs
    // to the pattern.
    for (int row = 1; row < lines.size(); ++row) {
        if (lines[row].trimmed().endsWith(QLatin1String(";0.0")))
            violation(QStringLiteral("I6"),
                QStringLiteral(
                    "recorder row %1 gives a temperature of 0.0 that was never read: \"%2\"")
                    .arg(row)
                    .arg(lines[row].trimmed()));
    }
    m_checks[QStringLiteral("I6 on a recorder file")] += 1;
}

// ---------------------------------------------------------------- report

QString Runner::report() const
{
    QStringList lines;
    for (const Violation &v : m_violations) {
        lines << QStringLiteral("  %1 (step %2%3): %4")
                     .arg(v.invariant)
                     .arg(v.step)
                     .arg(v.seq >= 0 ? QStringLiteral(", journal #%1").arg(v.seq) : QString())
                     .arg(v.text);
        if (v.seq >= 0)
            for (const QString &line : excerpt(m_run.journal, v.seq))
                lines << QStringLiteral("      %1").arg(line);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace fi
