// A seeded run of the SCPI library through its C interface against the simulated device:
// a random mix of caller writes (values, whole control words, single control bits, masks,
// one-shot clears, raw writes), trips, lost answers, a command the device does not know,
// silences shorter and longer than the answer time-out and a log-off, checked afterwards over
// the device's write journal:
//   L1 every write the device received was named by a caller write (no stale base, no bit
//      of an earlier write, no on given before the channel last went off), in the order given;
//   L2 every caller write is written, merged into a newer one of the same value, or given up
//      and reported, within BoundMs (silences not counted), with at most two re-sends;
//   L3 once the device answers again, every value shows what the device holds, given-up
//      ones included;
//   L4 no on is written after the device was declared lost, nor after a newer off;
//   L5 a fault-free run sends exactly one request per cyclic entry and poll cycle when idle,
//      and sends no command twice.
// Fixed seeds run in about half a minute. VARN_SCPI_SEEDED_SECONDS=<s> runs further seeds
// for that long (ctest gives it up to fifteen minutes),
// VARN_SCPI_SEEDED_SEED=<n> replays one seed, VARN_SCPI_SEEDED_STEPS=<n> sets the steps per
// seed. A failing seed prints its steps and the journal around the break; with
// QT_LOGGING_RULES="varn.scpi.debug=true" the library's requests as well.
//
// The pauses between steps are part of the scenario (how long a silence lasts, how much
// happens at once); every outcome is waited for by its event.
#include "varn_hal_scpi.h"
#include "varn_sim_process.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>
#include <random>

namespace {

constexpr int Channels = 4;
// A write is resolved within this time, silences not counted: three sends, each up to an
// answer time-out (2 s) and a new identification with the static reads, behind a queue.
constexpr qint64 BoundMs = 20000;
// Requests per poll cycle of an idle E08F2 device: the cyclic list.
constexpr int CyclicEntries = 8;
// Journal marks besides the step numbers: where the library declared the device lost and
// where it gave a write up, put in the moment it said so.
constexpr long long LossMarkBase = 1000000;
constexpr long long GiveUpMarkBase = 2000000;
// After a log-off that reported commands as not sent (the value says when).
constexpr long long LogOffMarkBase = 3000000;
constexpr int FaultFreeSeed = 10;

struct Effect
{
    int channel = -1;
    QByteArray item;
    QByteArray value;
    bool done = false;
};

struct Request
{
    int index = 0; // order given: writes of one burst share their step
    int step = 0;
    qint64 ms = 0;
    QByteArray object;
    QByteArray value;
    bool accepted = false;
    QByteArray giveUpKey;
    QByteArray mergeKey; // empty: an action, never merged
    QVector<Effect> effects;
    enum State { Open, Done, Merged, GivenUp, Reported } state = Open;
    qint64 resolvedMs = -1;
    int resends = 0;
    bool givenUp = false;
    bool givenUpWhole = false;
};

struct Entry
{
    long long seq = 0;
    QByteArray kind;
    int channel = -1;
    QByteArray item;
    QByteArray value;
    QByteArray flags;
    QByteArray line;
};

struct Loss
{
    int step = 0; // the step during which the library declared the device lost
    long long mark = 0;
};

struct Run
{
    VarnSimProcess sim;
    QElapsedTimer clock;
    QByteArray url;
    int step = 0;
    QStringList steps;
    QVector<Request> requests;
    QMap<long long, qint64> markMs; // step marks: time they were put in
    QVector<Loss> losses;
    QVector<QPair<qint64, QByteArray>> givenUp; // time, item key
    QVector<int> givenUpSends; // how often the library had sent it
    QVector<int> givenUpStep; // the write each report resolved, or -1
    QStringList warnings;
    bool silent = false;
    qint64 silentSince = 0;
    QVector<QPair<qint64, qint64>> silences;
    // Marks held back while the device is silent: what it kept comes in at "silent 0", and
    // was sent before.
    QVector<long long> pendingMarks;
    int lossStep = 0;
    int lossesSeen = 0;
    QMap<int, int> tripStep; // channel -> step of its last trip
    int costly = 0;
    int longSilences = 0;
    int drops = 0;
    int logOffs = 0;
    // Figures for the report.
    int resendsTotal = 0;
    int givenUpResolved = 0;
    int mergedResolved = 0;
    int refusedByCaller = 0;
    double idleRatio = 0;
    qint64 logOffMs = 0;
};

Run *current = nullptr;

void putMark(Run &r, long long mark)
{
    if (r.silent)
        r.pendingMarks << mark;
    else
        r.sim.command("journal mark " + QByteArray::number(mark));
}

void flushMarks(Run &r)
{
    for (long long mark : qAsConst(r.pendingMarks))
        r.sim.command("journal mark " + QByteArray::number(mark));
    r.pendingMarks.clear();
}

void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (!current || type == QtInfoMsg)
        return;
    Run &r = *current;
    // The library's requests, with QT_LOGGING_RULES="varn.scpi.debug=true", for a replay.
    if (type == QtDebugMsg) {
        r.warnings << QStringLiteral("%1 ms: %2").arg(r.clock.elapsed()).arg(text);
        return;
    }
    r.warnings << QStringLiteral("%1 ms: %2").arg(r.clock.elapsed()).arg(text);
    if (text == QLatin1String("Connection to device lost.")) {
        const long long mark = LossMarkBase + r.losses.size();
        r.losses << Loss {r.step, mark};
        r.steps << QStringLiteral("%1: the library declared the device lost").arg(r.step);
        ++r.lossesSeen;
        putMark(r, mark);
    }
    const int at = text.indexOf(QLatin1String(" sends: "));
    if (text.startsWith(QLatin1String("Set command given up")) && at > 0) {
        const QString rest = text.mid(at + 8);
        // An on given up is told apart: it resolves a write that carries an on.
        const QByteArray key = rest.left(rest.indexOf(' ')).toLatin1()
            + (text.contains(QLatin1String("the rest goes"))           ? "+on part"
                    : text.contains(QLatin1String("on does not pass")) ? "+on"
                                                                       : "");
        r.givenUp << qMakePair(r.clock.elapsed(), key);
        const int after = text.indexOf(QLatin1String("after "));
        r.givenUpSends << text.mid(after + 6, at - after - 6).toInt();
        putMark(r, GiveUpMarkBase + r.givenUp.size() - 1);
    }
}

QByteArray item(const QByteArray &object)
{
    return QByteArray(varn_getItem("", object.constData()).value);
}

QByteArray quality(const QByteArray &object)
{
    return QByteArray(varn_getItem("", object.constData()).quality);
}

// Runs the caller's event loop, where the library does its work, for a part of the scenario.
void spin(int ms)
{
    QTest::qWait(ms);
}

// Waits, serving the library, until the condition holds or the patience ends.
template<typename F> bool waitFor(F condition, int patienceMs)
{
    return QTest::qWaitFor(condition, patienceMs);
}

bool sameValue(const QByteArray &a, const QByteArray &b)
{
    bool okA = false;
    bool okB = false;
    const double x = a.toDouble(&okA);
    const double y = b.toDouble(&okB);
    if (okA && okB)
        return std::fabs(x - y) <= 1e-5 * std::max({1.0, std::fabs(x), std::fabs(y)});
    return a == b;
}

QByteArray number(double v)
{
    return QByteArray::number(v, 'g', 10);
}

class SeededRun
{
public:
    SeededRun(quint64 seed, int steps)
        : m_seed(seed)
        , m_steps(steps)
        , m_random(seed)
        , m_faults(seed != FaultFreeSeed)
    { }

    // Empty when every invariant held; else what broke, with the steps and the journal.
    QString run(QString *summary)
    {
        Run &r = m_run;
        current = &r;
        r.clock.start();
        if (!r.sim.startTcp({QStringLiteral("--channels"), QString::number(Channels),
                QStringLiteral("--latency"), QStringLiteral("2")}))
            return r.sim.errorString();
        // Firmware without the delayed-trip commands: a trip time is never answered.
        if (!r.sim.command("unknown :CONF:TRIP:TIME 1"))
            return r.sim.errorString();
        r.url = "varn-scpi://" + r.sim.address().toLatin1();
        if (varn_connect("", r.url.constData()) != VARN_OK)
            return QStringLiteral("connect failed");
        if (!waitFor([] { return item("CycleCounter").toInt() >= 1; }, 20000))
            return QStringLiteral("the device was never polled");

        for (r.step = 0; r.step < m_steps; ++r.step) {
            if (!r.sim.command("journal mark " + QByteArray::number(r.step)))
                return r.sim.errorString();
            r.markMs.insert(r.step, r.clock.elapsed());
            const QString failure = doStep();
            if (!failure.isEmpty())
                return failure + report(-1);
            spin(pick(0, 60));
        }
        const QString settled = settle();
        if (!settled.isEmpty()) {
            readJournal();
            return settled + report(-1);
        }
        const QString checked = check();
        if (!m_faults && checked.isEmpty()) {
            const QString idle = measureIdle();
            if (!idle.isEmpty())
                return idle;
        }
        varn_disconnect("");
        current = nullptr;
        const auto count = [&r](const char *what) {
            return r.steps.filter(QLatin1String(what)).size();
        };
        *summary = QStringLiteral(
            "seed %1 (%2, %12 s): %3 steps, %4 writes (%5 refused at once), %6 journal entries, "
            "%7 losses, %8 re-sends, %9 given up, %10 merged%11; faults: %13 trips, %14 lost "
            "answers, %15 answers lost thrice, %16 unanswered commands, %17 silences, %18 "
            "log-offs")
                       .arg(m_seed)
                       .arg(m_faults ? "faults" : "fault-free")
                       .arg(m_steps)
                       .arg(r.requests.size())
                       .arg(r.refusedByCaller)
                       .arg(m_journal.size())
                       .arg(r.lossesSeen)
                       .arg(r.resendsTotal)
                       .arg(r.givenUpResolved)
                       .arg(r.mergedResolved)
                       .arg(m_faults ? QString()
                                     : QStringLiteral(", idle %1 requests per cycle")
                                           .arg(r.idleRatio, 0, 'f', 3))
                       .arg(r.clock.elapsed() / 1000.0, 0, 'f', 1)
                       .arg(count("Trip 1"))
                       .arg(count("drop-next"))
                       .arg(count("lose-answers 3"))
                       .arg(count("DelayedTripTime"))
                       .arg(count("silent 1"))
                       .arg(count("log off"));
        return checked;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    void write(const QByteArray &object, const QByteArray &value, const QByteArray &giveUpKey,
        const QByteArray &mergeKey, const QVector<Effect> &effects)
    {
        Run &r = m_run;
        Request request;
        request.index = r.requests.size();
        request.step = r.step;
        request.ms = r.clock.elapsed();
        request.object = object;
        request.value = value;
        request.giveUpKey = giveUpKey;
        request.mergeKey = mergeKey;
        request.effects = effects;
        request.accepted = varn_setItem("", object.constData(), value.constData()) == VARN_OK;
        if (!request.accepted)
            ++r.refusedByCaller;
        r.steps << QStringLiteral("%1: write %2 = %3%4")
                       .arg(r.step)
                       .arg(QString::fromLatin1(object), QString::fromLatin1(value),
                           request.accepted ? QString() : QStringLiteral(" (refused)"));
        r.requests << request;
    }

    bool simCommand(const QByteArray &line)
    {
        m_run.steps << QStringLiteral("%1: sim %2").arg(m_run.step).arg(QString::fromLatin1(line));
        return m_run.sim.command(line);
    }

    // One step: a caller write, a pause or a fault. A burst gives several writes of one
    // channel at once: they wait in the queue together, where set values may merge.
    QString doStep(int forcedKind = -1, int forcedChannel = -1)
    {
        Run &r = m_run;
        const int c = forcedChannel >= 0 ? forcedChannel : pick(0, Channels - 1);
        const QByteArray ch = QByteArray::number(c);
        const QByteArray prefix = "6.0." + ch + '.';
        const int kind = forcedKind >= 0 ? forcedKind : pick(0, m_faults ? 99 : 79);
        if (kind < 12) {
            const QByteArray v = number(10 * pick(0, 300));
            write(prefix + "VoltageSet", v, "VoltageSet/" + ch, "VoltageSet/" + ch,
                {{c, "VoltageSet", v}});
        } else if (kind < 18) {
            const QByteArray v = number(pick(1, 30) * 1e-4);
            write(prefix + "CurrentSet", v, "CurrentSet/" + ch, "CurrentSet/" + ch,
                {{c, "CurrentSet", v}});
        } else if (kind < 21) {
            static const int masks[] = {0, 8, 0x2000, 0x2028};
            const QByteArray v = QByteArray::number(masks[pick(0, 3)]);
            write(prefix + "EventMask", v, "EventMask/" + ch, "EventMask/" + ch,
                {{c, "EventMask", v}});
        } else if (kind < 23) {
            // Bits that are flags of the module event mask.
            static const int masks[] = {0, 1, 0x10, 0x2000};
            const QByteArray v = QByteArray::number(masks[pick(0, 3)]);
            write("6.0.EventMask", v, "ModuleEventMask", "ModuleEventMask",
                {{-1, "ModuleEventMask", v}});
        } else if (kind < 25) {
            static const int filters[] = {1, 16, 64, 256};
            const QByteArray v = QByteArray::number(filters[pick(0, 3)]);
            write("6.0.DigitalFilter", v, "DigitalFilter", "DigitalFilter",
                {{-1, "DigitalFilter", v}});
        } else if (kind < 35) {
            static const int words[] = {0, 8, 32, 40};
            const int word = words[pick(0, 3)];
            write(prefix + "Control", QByteArray::number(word), "Control/" + ch, QByteArray(),
                {{c, "On", (word & 8) ? "1" : "0"}, {c, "Emergency", (word & 32) ? "1" : "0"}});
        } else if (kind < 49) {
            const bool onBit = pick(0, 2) != 0;
            const QByteArray v = QByteArray::number(pick(0, 1));
            write(prefix + (onBit ? "Control:3" : "Control:5"), v, "Control/" + ch, QByteArray(),
                {{c, onBit ? "On" : "Emergency", v}});
        } else if (kind < 53) {
            const int which = pick(0, 2);
            const QByteArray v = QByteArray::number(which == 2 ? 1 : pick(0, 1));
            if (which == 0)
                write("6.0.Control:14", v, "ModuleControl", QByteArray(),
                    {{-1, "KillEnable", v == "1" ? "ENABLE" : "DISABLE"}});
            else if (which == 1)
                write("6.0.Control:12", v, "ModuleControl", QByteArray(),
                    {{-1, "Adjustment", v == "1" ? "ENABLE" : "DISABLE"}});
            else
                write("6.0.Control:6", v, "ModuleControl", QByteArray(), {{-1, "Clear", "-"}});
        } else if (kind < 55) {
            static const int words[] = {0, 0x1000, 0x4000, 0x5000};
            const int word = words[pick(0, 3)];
            write("6.0.Control", QByteArray::number(word), "ModuleControl", "ModuleControl",
                {{-1, "Adjustment", (word & 0x1000) ? "ENABLE" : "DISABLE"},
                    {-1, "KillEnable", (word & 0x4000) ? "ENABLE" : "DISABLE"}});
        } else if (kind < 61) {
            static const int events[] = {8, 0x2000, 0x2028, 65535};
            const QByteArray v = QByteArray::number(events[pick(0, 3)]);
            write(prefix + "EventStatus", v, "EventStatus/" + ch, QByteArray(),
                {{c, "EventStatus", v}});
        } else if (kind < 67) {
            const int which = pick(0, 2);
            if (which == 0) {
                write(
                    "6.0.Write", ":VOLT ON,(@" + ch + ')', "Write", QByteArray(), {{c, "On", "1"}});
            } else if (which == 1) {
                write("6.0.Write", ":VOLT OFF,(@" + ch + ')', "Write", QByteArray(),
                    {{c, "On", "0"}});
            } else {
                const QByteArray v = number(10 * pick(0, 300));
                write("6.0.Write", ":VOLT " + v + ",(@" + ch + ')', "Write", QByteArray(),
                    {{c, "VoltageSet", v}});
            }
        } else if (kind < 73) {
            const int writes = pick(2, 4);
            r.steps << QStringLiteral("%1: burst of %2 writes").arg(r.step).arg(writes);
            for (int i = 0; i < writes; ++i)
                doStep(pick(0, 66), c);
        } else if (kind < 80) {
            r.steps << QStringLiteral("%1: pause").arg(r.step);
            spin(pick(100, 400));
        } else if (kind < 84) {
            // A trip: the channel goes off by itself. What the caller wrote before has gone
            // out by the end of a poll cycle, and the caller sees the trip before going on.
            const int cycles = item("CycleCounter").toInt();
            waitFor([&] { return item("CycleCounter").toInt() > cycles; }, 8000);
            if (!simCommand("set " + ch + " Trip 1"))
                return r.sim.errorString();
            r.tripStep[c] = r.step;
            waitFor([&] { return (item(prefix + "Status").toUInt() & 0x2000) != 0; }, 8000);
        } else if (kind < 88) {
            if (r.drops < 2 && !r.silent) {
                ++r.drops;
                if (!simCommand("drop-next"))
                    return r.sim.errorString();
            }
        } else if (kind < 91) {
            if (r.costly == 0) {
                ++r.costly;
                if (pick(0, 1) == 0) {
                    // A set value whose answers are all lost: given up, then read again.
                    const QByteArray v = number(10 * pick(1, 300));
                    if (!simCommand("lose-answers 3 " + v + ",(@" + ch + ')'))
                        return r.sim.errorString();
                    write(prefix + "VoltageSet", v, "VoltageSet/" + ch, "VoltageSet/" + ch,
                        {{c, "VoltageSet", v}});
                } else {
                    const int ms = pick(1, 50) * 100;
                    write(prefix + "DelayedTripTime", number(ms / 1000.0), "DelayedTripTime/" + ch,
                        "DelayedTripTime/" + ch, {{c, "TripTimeMs", QByteArray::number(ms)}});
                }
            }
        } else if (kind < 96) {
            // A silence below the time-out.
            if (!simCommand("silent 1"))
                return r.sim.errorString();
            r.silent = true;
            r.silentSince = r.clock.elapsed();
            spin(pick(200, 1400));
            if (!simCommand("silent 0"))
                return r.sim.errorString();
            r.silent = false;
            r.silences << qMakePair(r.silentSince, r.clock.elapsed());
            flushMarks(r);
        } else if (kind < 99) {
            if (r.longSilences == 0) {
                ++r.longSilences;
                if (!simCommand("silent 1"))
                    return r.sim.errorString();
                r.silent = true;
                r.silentSince = r.clock.elapsed();
                waitFor([] { return item("6.0.Alive") == "0"; }, 8000);
                // An on while the device does not answer is refused.
                write(prefix + "Control:3", "1", "Control/" + ch, QByteArray(), {{c, "On", "1"}});
                spin(pick(0, 1500));
                if (!simCommand("silent 0"))
                    return r.sim.errorString();
                r.silent = false;
                r.silences << qMakePair(r.silentSince, r.clock.elapsed());
                flushMarks(r);
            }
        } else if (r.logOffs == 0 && !r.silent) {
            ++r.logOffs;
            r.steps << QStringLiteral("%1: log off and on").arg(r.step);
            // A log-off that could not send everything says so: what is still open at this
            // point of the journal was reported.
            if (varn_disconnect("") != VARN_OK) {
                r.logOffMs = r.clock.elapsed();
                if (!r.sim.command("journal mark " + QByteArray::number(LogOffMarkBase)))
                    return r.sim.errorString();
            }
            if (varn_connect("", r.url.constData()) != VARN_OK)
                return QStringLiteral("log-on failed");
            waitFor([] { return item("6.0.Alive") == "1"; }, 15000);
        }
        return QString();
    }

    QString settle()
    {
        Run &r = m_run;
        r.steps << QStringLiteral("%1: settle").arg(r.step);
        if (!r.sim.command("silent 0") || !r.sim.command("lose-answers 0 -"))
            return r.sim.errorString();
        r.silent = false;
        flushMarks(r);
        if (!waitFor([] { return item("6.0.Alive") == "1"; }, 30000))
            return QStringLiteral("the device was not found again");
        // The channel control words are read after every batch of set commands: a last write
        // that changes nothing (the digital filter the device holds) has them read again, so
        // that a trip's off shows there as well.
        QByteArray dump;
        if (!r.sim.command("dump", &dump)
            || !r.sim.command("journal mark " + QByteArray::number(r.step)))
            return r.sim.errorString();
        r.markMs.insert(r.step, r.clock.elapsed());
        const int at = dump.indexOf("module DigitalFilter ");
        const QByteArray filter = dump.mid(at + 21, dump.indexOf('\n', at) - at - 21).trimmed();
        write("6.0.DigitalFilter", filter, "DigitalFilter", "DigitalFilter",
            {{-1, "DigitalFilter", filter}});
        const int cycles = item("CycleCounter").toInt();
        if (!waitFor([&] { return item("CycleCounter").toInt() >= cycles + 4; }, 60000))
            return QStringLiteral("the device was not polled after the run");
        return QString();
    }

    QString measureIdle()
    {
        Run &r = m_run;
        const qint64 requests = r.sim.requestCount();
        const int cycles = item("CycleCounter").toInt();
        const int window = 24;
        if (!waitFor([&] { return item("CycleCounter").toInt() >= cycles + window; }, 60000))
            return QStringLiteral("L5: the idle device was not polled");
        const int passes = item("CycleCounter").toInt() - cycles;
        const qint64 sent = r.sim.requestCount() - requests;
        r.idleRatio = double(sent) / passes;
        if (std::llabs(sent - qint64(passes) * CyclicEntries) > 2)
            return QStringLiteral("L5: %1 requests in %2 idle poll cycles, expected %3 per cycle")
                .arg(sent)
                .arg(passes)
                .arg(CyclicEntries);
        if (r.lossesSeen > 0 || r.resendsTotal > 0)
            return QStringLiteral("L5: a fault-free run lost the device %1 times and re-sent %2 "
                                  "commands")
                .arg(r.lossesSeen)
                .arg(r.resendsTotal);
        return QString();
    }

    bool readJournal()
    {
        QByteArray out;
        if (!m_run.sim.command("journal", &out, 30000))
            return false;
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> w = line.trimmed().split(' ');
            if (w.size() < 6)
                continue;
            Entry e;
            e.seq = w[0].toLongLong();
            e.kind = w[1];
            e.channel = w[3].toInt();
            e.item = w[4];
            e.value = w[5];
            e.flags = w.value(6);
            e.line = line.trimmed();
            m_journal << e;
        }
        return true;
    }

    qint64 timeAfter(int index) const
    {
        // An entry happened before the next mark was put in (or before the end).
        for (int i = index + 1; i < m_journal.size(); ++i) {
            if (m_journal[i].kind == "mark"
                && m_run.markMs.contains(m_journal[i].value.toLongLong()))
                return m_run.markMs.value(m_journal[i].value.toLongLong());
        }
        return m_run.clock.elapsed();
    }

    qint64 silenceWithin(qint64 from, qint64 to) const
    {
        qint64 total = 0;
        for (const auto &s : m_run.silences)
            total += std::max<qint64>(0, std::min(to, s.second) - std::max(from, s.first));
        return total;
    }

    QString check()
    {
        Run &r = m_run;
        if (!readJournal())
            return QStringLiteral("cannot read the journal: ") + r.sim.errorString();
        int stepMark = -1;
        const Loss *lastLoss = nullptr;
        QMap<int, int> tripSeen; // channel -> step of the trip, once in the journal
        for (int i = 0; i < m_journal.size(); ++i) {
            const Entry &e = m_journal[i];
            if (e.kind == "mark") {
                const long long n = e.value.toLongLong();
                if (n >= LogOffMarkBase) {
                    for (Request &request : r.requests) {
                        if (request.accepted && request.state == Request::Open
                            && request.ms < r.logOffMs) {
                            request.state = Request::Reported;
                            request.resolvedMs = r.logOffMs;
                        }
                    }
                } else if (n >= GiveUpMarkBase) {
                    applyGiveUp(int(n - GiveUpMarkBase));
                } else if (n >= LossMarkBase) {
                    for (const Loss &loss : qAsConst(r.losses)) {
                        if (loss.mark == n)
                            lastLoss = &loss;
                    }
                } else {
                    stepMark = int(n);
                }
                continue;
            }
            if (e.kind == "event" && e.item == "Trip" && e.value == "1") {
                tripSeen[e.channel] = stepMark;
                continue;
            }
            if (e.kind != "write")
                continue;
            const QString broken = attribute(i, stepMark, lastLoss, tripSeen);
            if (!broken.isEmpty())
                return broken + report(i);
        }
        for (const Request &request : qAsConst(r.requests)) {
            if (!request.accepted)
                continue;
            const QString which =
                QStringLiteral("step %1: %2 = %3")
                    .arg(request.step)
                    .arg(QString::fromLatin1(request.object), QString::fromLatin1(request.value));
            if (request.state == Request::Open)
                return QStringLiteral("L2: neither written nor reported: ") + which + report(-1);
            const qint64 took =
                request.resolvedMs - request.ms - silenceWithin(request.ms, request.resolvedMs);
            if (took > BoundMs)
                return QStringLiteral("L2: resolved after %1 ms: ").arg(took) + which + report(-1);
            if (request.resends > 2)
                return QStringLiteral("L2: re-sent %1 times: ").arg(request.resends) + which
                    + report(-1);
        }
        return checkValues();
    }

    // Given-up reports resolve the oldest open write of their item.
    void applyGiveUp(int index)
    {
        Run &r = m_run;
        r.givenUpStep.resize(r.givenUp.size());
        if (index < 0 || index >= r.givenUp.size())
            return;
        r.givenUpStep[index] = -1;
        {
            const auto &report = r.givenUp[index];
            for (Request &request : r.requests) {
                bool carriesOn = false;
                for (const Effect &effect : qAsConst(request.effects))
                    carriesOn = carriesOn || (effect.item == "On" && effect.value == "1");
                const bool part = report.second.endsWith("+on part");
                const QByteArray key =
                    request.giveUpKey + (carriesOn ? (part ? "+on part" : "+on") : "");
                // One that was sent is the one awaited at the loss; one never sent waited in
                // the queue.
                bool anyDone = false;
                for (const Effect &effect : qAsConst(request.effects))
                    anyDone = anyDone || effect.done;
                const bool sent = r.givenUpSends.value(index) > 0;
                if (request.accepted && !request.givenUp && key == report.second
                    && request.ms <= report.first && sent == anyDone
                    && (request.state == Request::Open || request.state == Request::Done)) {
                    request.givenUp = true;
                    // Dropped whole, or only its on with the rest still to go.
                    request.givenUpWhole = !part;
                    if (request.state == Request::Open) {
                        request.state = Request::GivenUp;
                        request.resolvedMs = report.first;
                        ++r.givenUpResolved;
                    }
                    r.givenUpStep[index] = request.step;
                    break;
                }
            }
        }
    }

    // Finds the caller write that named a journal write, and checks the rules of the on.
    QString attribute(int index, int stepMark, const Loss *lastLoss, const QMap<int, int> &trips)
    {
        Run &r = m_run;
        const Entry &e = m_journal[index];
        Request *open = nullptr;
        int openEffect = -1;
        Request *resent = nullptr;
        for (Request &request : r.requests) {
            // A write given up whole, or reported at a log-off, is gone.
            if (!request.accepted || request.step > stepMark || request.state == Request::Reported
                || (request.givenUp && request.givenUpWhole))
                continue;
            for (int k = 0; k < request.effects.size(); ++k) {
                const Effect &effect = request.effects[k];
                if (effect.channel != e.channel || effect.item != e.item
                    || !sameValue(effect.value, e.value))
                    continue;
                // A given-up write may still send what came beside its on, never the on.
                const bool onGivenUp =
                    request.givenUp && effect.item == "On" && effect.value == "1";
                if (!effect.done && request.state != Request::Merged && !onGivenUp && !open) {
                    open = &request;
                    openEffect = k;
                } else if (effect.done) {
                    resent = &request;
                }
            }
        }
        // A newer equal value of the same item replaces an older one while both wait: the
        // newest is the one written.
        if (open && !open->mergeKey.isEmpty()) {
            for (Request &newer : r.requests) {
                if (newer.index <= open->index || !newer.accepted || newer.step > stepMark
                    || newer.state != Request::Open || newer.mergeKey != open->mergeKey
                    || newer.effects.size() != open->effects.size())
                    continue;
                bool same = true;
                for (int k = 0; k < newer.effects.size(); ++k)
                    same = same && !newer.effects[k].done
                        && sameValue(newer.effects[k].value, open->effects[k].value);
                if (same)
                    open = &newer;
            }
        }
        const bool on = e.item == "On" && e.value == "1";
        if (!open) {
            if (!resent)
                return QStringLiteral("L1: a write no caller named (or built on a stale value): ");
            // A re-send: only of the newest write of that value, and never of an on.
            for (const Request &later : qAsConst(r.requests)) {
                if (later.index > resent->index && later.step <= stepMark) {
                    for (const Effect &effect : later.effects) {
                        if (effect.done && effect.channel == e.channel && effect.item == e.item)
                            return QStringLiteral("L1: an older write sent again after a newer "
                                                  "one: ");
                    }
                }
            }
            if (on)
                return QStringLiteral("L4: an on sent again: ");
            ++resent->resends;
            ++r.resendsTotal;
            return QString();
        }
        // Actions go out in the order given.
        if (open->mergeKey.isEmpty()) {
            for (const Request &later : qAsConst(r.requests)) {
                if (later.index <= open->index)
                    continue;
                for (const Effect &effect : later.effects) {
                    if (effect.done && effect.channel == e.channel && effect.item == e.item)
                        return QStringLiteral("L1: a control change went out after a newer one "
                                              "(step %1): ")
                            .arg(later.step);
                }
            }
        }
        if (on) {
            if (lastLoss && open->step <= lastLoss->step)
                return QStringLiteral("L4: an on of step %1 written after the device was lost "
                                      "(step %2): ")
                    .arg(open->step)
                    .arg(lastLoss->step);
            if (trips.contains(e.channel) && open->step < trips.value(e.channel))
                return QStringLiteral("L1: an on of step %1 written after the channel tripped "
                                      "(step %2): ")
                    .arg(open->step)
                    .arg(trips.value(e.channel));
        }
        open->effects[openEffect].done = true;
        bool all = true;
        for (const Effect &effect : qAsConst(open->effects))
            all = all && effect.done;
        if (all && (open->state == Request::Open || open->state == Request::GivenUp)) {
            if (open->state == Request::GivenUp)
                --r.givenUpResolved;
            open->state = Request::Done;
            open->resolvedMs = timeAfter(index);
        }
        // Older writes of the same value that never went out were merged into this one.
        if (!open->mergeKey.isEmpty()) {
            for (Request &older : r.requests) {
                if (older.accepted && older.state == Request::Open && older.index < open->index
                    && older.mergeKey == open->mergeKey) {
                    older.state = Request::Merged;
                    older.resolvedMs = timeAfter(index);
                    ++r.mergedResolved;
                }
            }
        }
        return QString();
    }

    // L3: once the device answers again, every value shows what the device holds.
    QString checkValues()
    {
        Run &r = m_run;
        QByteArray out;
        if (!r.sim.command("dump", &out))
            return r.sim.errorString();
        QMap<QByteArray, QByteArray> device;
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> w = line.trimmed().split(' ');
            if (w.size() == 3 && w[0] == "module")
                device.insert("module." + w[1], w[2]);
            else if (w.size() == 4 && w[0] == "channel")
                device.insert(w[1] + '.' + w[2], w[3]);
        }
        const auto compare = [&](const QByteArray &object, const QByteArray &expected) {
            const QByteArray shown = item(object);
            const QByteArray q = quality(object);
            if (q != "002" || !sameValue(shown, expected))
                return QStringLiteral("L3: %1 shows %2 (quality %3), the device holds %4")
                    .arg(QString::fromLatin1(object), QString::fromLatin1(shown),
                        QString::fromLatin1(q), QString::fromLatin1(expected));
            return QString();
        };
        QStringList broken;
        for (int c = 0; c < Channels; ++c) {
            const QByteArray ch = QByteArray::number(c);
            const QByteArray prefix = "6.0." + ch + '.';
            broken << compare(prefix + "VoltageSet", device.value(ch + ".VoltageSet"))
                   << compare(prefix + "CurrentSet", device.value(ch + ".CurrentSet"))
                   << compare(prefix + "EventMask", device.value(ch + ".EventMask"));
            const unsigned control = (device.value(ch + ".On") == "1" ? 8u : 0u)
                | (device.value(ch + ".Emergency") == "1" ? 32u : 0u);
            broken << compare(prefix + "Control", QByteArray::number(control));
        }
        broken << compare("6.0.Control", device.value("module.Control"))
               << compare("6.0.EventMask", device.value("module.EventMask"))
               << compare("6.0.DigitalFilter", device.value("module.DigitalFilter"));
        broken.removeAll(QString());
        return broken.isEmpty() ? QString() : broken.join(QLatin1Char('\n')) + report(-1);
    }

    QString report(int index) const
    {
        QString text = QStringLiteral("\nseed %1; replay with VARN_SCPI_SEEDED_SEED=%1 "
                                      "VARN_SCPI_SEEDED_STEPS=%2\nsteps:\n  ")
                           .arg(m_seed)
                           .arg(m_steps);
        text += m_run.steps.join(QStringLiteral("\n  "));
        text += QStringLiteral("\nwrites (state, effects written):\n");
        static const char *const states[] = {"open", "done", "merged", "given up", "reported"};
        for (const Request &request : m_run.requests) {
            if (!request.accepted)
                continue;
            QString effects;
            for (const Effect &effect : request.effects)
                effects += effect.done ? QLatin1Char('+') : QLatin1Char('-');
            text +=
                QStringLiteral("  %1 at %2 ms: %3 = %4: %5 %6, %7 re-sends\n")
                    .arg(request.step)
                    .arg(request.ms)
                    .arg(QString::fromLatin1(request.object), QString::fromLatin1(request.value),
                        QLatin1String(states[request.state]), effects)
                    .arg(request.resends);
        }
        text += QStringLiteral("given-up reports:");
        for (int i = 0; i < m_run.givenUp.size(); ++i)
            text += QStringLiteral(" %1 ms %2 (step %3);")
                        .arg(m_run.givenUp[i].first)
                        .arg(QString::fromLatin1(m_run.givenUp[i].second))
                        .arg(m_run.givenUpStep.value(i, -2));
        text +=
            QStringLiteral("\nlibrary warnings:\n  ") + m_run.warnings.join(QStringLiteral("\n  "));
        // A run's journal is a few hundred lines: at the end it is shown whole.
        const int from = index < 0 ? 0 : std::max(0, index - 25);
        const int to =
            index < 0 ? int(m_journal.size()) : std::min(int(m_journal.size()), index + 10);
        text += QStringLiteral("\njournal%1:\n").arg(index < 0 ? " (end)" : " around the break");
        for (int i = from; i < to; ++i)
            text += QStringLiteral("%1 %2\n").arg(
                i == index ? ">>" : "  ", QString::fromLatin1(m_journal[i].line));
        return text;
    }

    quint64 m_seed;
    int m_steps;
    std::mt19937_64 m_random;
    bool m_faults;
    Run m_run;
    QVector<Entry> m_journal;
};

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

} // namespace

class TestScpiSeeded : public QObject
{
    Q_OBJECT

private slots:
    void seededRun()
    {
        const int steps = envInt("VARN_SCPI_SEEDED_STEPS", 36);
        QList<quint64> seeds;
        if (qEnvironmentVariableIsSet("VARN_SCPI_SEEDED_SEED"))
            seeds << quint64(envInt("VARN_SCPI_SEEDED_SEED", 0));
        else
            seeds << FaultFreeSeed << 11 << 16;
        const int seconds = envInt("VARN_SCPI_SEEDED_SECONDS", 0);
        QElapsedTimer clock;
        clock.start();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        quint64 next = 100;
        for (int i = 0; i < seeds.size() || clock.elapsed() < qint64(seconds) * 1000; ++i) {
            const quint64 seed = i < seeds.size() ? seeds.at(i) : next++;
            QString summary;
            SeededRun run(seed, steps);
            const QString failure = run.run(&summary);
            current = nullptr;
            varn_disconnect("");
            if (!failure.isEmpty()) {
                qInstallMessageHandler(previous);
                QFAIL(qPrintable(failure));
            }
            qInstallMessageHandler(previous);
            qInfo("%s", qPrintable(summary));
            qInstallMessageHandler(collect);
        }
        qInstallMessageHandler(previous);
    }
};

QTEST_GUILESS_MAIN(TestScpiSeeded)
#include "tst_scpiseeded.moc"
