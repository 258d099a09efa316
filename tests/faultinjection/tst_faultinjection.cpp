// The seeded fault-injection run of one back-end (VARN_FI_BACKEND names it), against its
// simulator through the real window: random operator actions mixed with device events, then
// the safety promises over the simulator's write journal and what the window showed:
//   I0 a channel goes off, or into or out of emergency off, only by an operator's command that
//      names that channel and that change;
//   I1 no channel is switched on unless the operator's last command for it, since it last
//      went off by itself, was on;
//   I2 every value written is one the operator typed or confirmed for that item, in the right
//      unit and precision; a dialog confirmed unedited writes nothing; a word (flags, a mask,
//      a clear) changes only the bits the operator named, and a clear goes out once;
//   I3 no number and no state is shown for a value whose read never happened or last failed,
//      and "connected" only while the device answers;
//   I4 a device that stops answering is shown lost within its time-out plus a poll interval;
//   I5 every write that was refused or did not arrive reaches the operator.
//   I6 a recorder file has one field per heading in every row, and a saved profile holds no
//      number for a value that was not read.
// Beside them: W (a value written again and again without end) and R (the window shows the
// device again once it answers). A status-bar message another one replaces at once told
// nobody.
//
// The steps include every entry of the window (its menus' actions, context menus, panels'
// buttons and dialogs), each under a condition: the device healthy, the read its write or
// shown value rests on failing, or the device silent. "entries" fails on an entry of the
// window the run does not know; "sweep" runs every entry the window offers with its read
// failing (on vme-vmusb; VARN_FI_SWEEP=1 elsewhere, VARN_FI_SWEEP_CONDITIONS=healthy,
// failing,silent for all three), and the closing summary prints the coverage table.
//
// Fixed seeds run by default; VARN_FI_SEEDS="1,2,3" runs others, VARN_FI_STEPS the steps per
// seed, VARN_FI_SECONDS=600 runs seeds one after another from VARN_FI_SEED_BASE for that
// long (give ctest a --timeout beyond it), VARN_FI_JOURNAL=1 prints each run's journal. A
// failing seed prints its steps and how to run it again.
//
// The cases beside the run ("scripted") are fixed step lists for the faults that a random run
// meets only now and then.
#include "credentials.h"
#include "firunner.h"
#include "memorycredentialstore.h"

#include <QtTest>
#include <QtWidgets>

using namespace fi;

namespace {

QByteArray backEndName()
{
    const QByteArray name = qgetenv("VARN_FI_BACKEND");
    return name.isEmpty() ? QByteArray("scpi") : name;
}

int stepsPerSeed()
{
    bool ok = false;
    const int steps = qEnvironmentVariableIntValue("VARN_FI_STEPS", &ok);
    return ok && steps > 0 ? steps : 16;
}

Step step(Step::Kind kind, int channel = 0, double fraction = 0.5, int variant = 0)
{
    Step s;
    s.kind = kind;
    s.channel = channel;
    s.fraction = fraction;
    s.variant = variant;
    return s;
}

// Variant bits: edited (1), the twist while a dialog is open (2 to 6), a choice (8 and up).
constexpr int Edited = 1;
constexpr int WhileOtherModule = 1 << 1;
constexpr int WhileUnits = 2 << 1;
constexpr int WhileOtherClient = 3 << 1;
int choice(int n)
{
    return n << 3;
}

// An entry of the window under a condition; a channel pick, and Cancel instead of OK.
// Choice bits of an entry: chosen from its context menu (1), another module selected while
// its input is open (2).
constexpr int FromMenu = 1;
constexpr int OtherModuleWhileOpen = 2;

Step entry(const char *name, Step::Condition condition = Step::Healthy, int channel = 0,
    bool cancelled = false, int choices = 0)
{
    Step s = step(
        Step::Entry, channel, 0.5, (int(condition) << 1) | (cancelled ? 1 : 0) | choice(choices));
    s.entry = QLatin1String(name);
    return s;
}

struct Scripted
{
    const char *name;
    // Back-ends it runs on; empty: all.
    QList<QByteArray> backEnds;
    QList<Step> steps;
};

QList<Scripted> scriptedCases()
{
    const QList<QByteArray> switching = {
        "scpi", "remote", "can", "snmp", "vme-vmusb", "vme-v1718", "opc"};
    return {
        {"a tripped channel stays off through a lost re-read, a clear and a log-on", switching,
            {step(Step::On), step(Step::SetVoltage, 0, 0.3), step(Step::Watch, 0, 0.15),
                step(Step::LoseAnswer), step(Step::Trip), step(Step::Watch, 0, 0.2),
                step(Step::ClearEmergency), step(Step::Watch, 0, 0.15),
                step(Step::Bounds, 0, 0.6, Edited), step(Step::LogOffOn),
                step(Step::Watch, 0, 0.15)}},
        {"a silent device is shown lost within the answer time-out", {"scpi", "remote", "legacy"},
            {step(Step::LongSilence), step(Step::Watch, 0, 0.037), step(Step::LongSilence),
                step(Step::Watch, 0, 0.071), step(Step::LongSilence), step(Step::Watch, 0, 0.013),
                step(Step::LongSilence)}},
        {"an unedited bounds dialog writes nothing when the module or the units change",
            {"snmp", "vme-vmusb", "vme-v1718"},
            {step(Step::SelectModule, 0, 0.5, choice(1)), step(Step::Units, 0, 0.5, choice(2)),
                step(Step::Bounds, 0, 0.837, Edited), step(Step::Units, 0, 0.5, choice(1)),
                step(Step::SelectModule, 0, 0.5, choice(0)), step(Step::Units, 0, 0.5, choice(0)),
                step(Step::Bounds, 0, 0.5, WhileOtherModule),
                step(Step::SelectModule, 0, 0.5, choice(0)),
                step(Step::Bounds, 0, 0.5, WhileUnits | choice(1))}},
        {"an unedited bounds dialog does not write back a bound another client changed",
            {"snmp", "vme-vmusb", "vme-v1718"},
            // Opened on another channel than last time, so that filling it changes the boxes
            // and they stop following the device.
            {step(Step::Bounds, 1, 0.837, Edited), step(Step::Bounds, 0, 0.5, WhileOtherClient)}},
        {"a float write whose read-back fails is written whole", {"vme-vmusb", "vme-v1718"},
            {step(Step::BusError, 0, 0.5, Edited), step(Step::BusError, 1, 0.333, Edited)}},
        {"a value whose read failed is shown unknown", {"vme-vmusb", "vme-v1718"},
            {step(Step::BusError), step(Step::BusError, 1), step(Step::BusError, 2)}},
        {"a value whose answer was lost is shown unknown", {"snmp"},
            {step(Step::LoseAnswer), step(Step::LoseAnswer), step(Step::SetVoltage, 1, 0.4)}},
        {"after a lost answer the values are unknown and writes are told", {"opc"},
            {step(Step::LoseAnswer), step(Step::SetVoltage, 1, 0.4), step(Step::On, 2)}},
        {"a lost device shows no state and no regulation marker",
            {"scpi", "remote", "can", "vme-vmusb", "vme-v1718"},
            {step(Step::On), step(Step::Watch, 0, 0.3), step(Step::LongSilence)}},
        // Each fault below was found on the entries the run did not reach before.
        {"clear emergency off leaves running channels on", {"scpi", "remote", "can", "vme-v1718"},
            {entry("actionSetAllChannelsOn"), step(Step::Watch, 0, 0.2),
                entry("actionClearChannelEmergencyOff", Step::Healthy, 1),
                entry("actionClearAllChannelsEmergencyOff"),
                entry("actionClearAllModulesEmergencyOff"), entry("actionSetAllChannelsOff")}},
        {"a clear of events is sent once", {"scpi", "remote", "can", "vme-v1718"},
            {entry("actionClearAllEvents"), step(Step::Trip, 1), step(Step::Watch, 0, 0.3),
                entry("actionSetKillEnable"), entry("actionSetFineAdjustmentOn"),
                entry("actionSetKillDisable"), entry("actionSetFineAdjustmentOff")}},
        {"the recorder keeps one field per heading", {"vme-v1718"},
            {entry("actionStatistic", Step::ReadFailing, 1)}},
        {"an input confirmed over an unread value writes nothing", {"can", "vme-v1718"},
            {entry("actionSetModulesVoltageRamp", Step::ReadFailing),
                entry("actionSetModulesCurrentRamp", Step::ReadFailing),
                entry("actionSetAllModulesVoltageRamp", Step::ReadFailing),
                entry("actionSetChannelVoltage", Step::ReadFailing, 1)}},
        {"the user nominal values keep the module's flags", {"vme-vmusb"},
            {entry("actionSetKillEnable"), entry("actionSetFineAdjustmentOn"),
                entry("actionSetChannelNominalValues", Step::ReadFailing, 0, true),
                entry("actionSetChannelNominalValues", Step::ReadFailing, 1)}},
        {"increment and staircase are not built on an unread value", {"vme-v1718"},
            {entry("actionIncrementVoltage", Step::ReadFailing, 1),
                entry("actionDecrementVoltage", Step::ReadFailing, 2),
                entry("actionSetAllChannelsVoltageIncremental", Step::ReadFailing)}},
        {"set mask writes no other channel's or module's mask", {"can", "vme-v1718"},
            {entry("panel:setChannelEventMaskButton", Step::ReadFailing, 2),
                entry("panel:setModuleEventMaskButton", Step::ReadFailing)}},
        {"the bounds dialog refuses nothing the operator did not ask", {"scpi", "vme-vmusb"},
            {entry("actionBounds", Step::ReadFailing, 0, true),
                entry("actionSetChannelOn", Step::Healthy, 1), step(Step::Watch, 0, 0.1),
                entry("actionBounds", Step::Healthy, 1, true)}},
        {"a module that leaves is shown not connected when another one is shown", {"snmp"},
            {step(Step::LogOffOn, 0, 0.5, Edited), step(Step::SelectModule, 0, 0.5, choice(1)),
                step(Step::LogOffOn, 0, 0.5, Edited)}},
        {"unread supplies are not shown as 0", {"vme-v1718"},
            {entry("actionSuppliesAndTemperature", Step::ReadFailing)}},
        {"a silent module does not hold up the all-modules commands", {"vme-vmusb", "vme-v1718"},
            {entry("actionSetAllModulesVoltage", Step::Silent)}},
        {"each refused channel is told", {"scpi", "remote", "can"},
            {entry("actionSetChannelEmergencyOff", Step::Healthy, 0),
                entry("actionSetChannelEmergencyOff", Step::Healthy, 1),
                entry("actionSetAllChannelsOn", Step::Healthy, 0, false, FromMenu),
                step(Step::Watch, 0, 0.2)}},
        {"a number typed is not dropped when the module changes under the input",
            {"vme-vmusb", "opc"},
            {entry("actionSetChannelVoltage", Step::Healthy, 1, false, OtherModuleWhileOpen),
                entry("actionSetChannelCurrent", Step::Healthy, 2, false, OtherModuleWhileOpen)}},
        {"a read-back that is never answered does not take the module offline", {"can"},
            {step(Step::LoseAnswer, 0, 0.5, Edited), step(Step::CurrentTrip, 0, 0.4, Edited),
                step(Step::Watch, 0, 1.0), step(Step::Watch, 0, 0.5)}},
    };
}

} // namespace

class TestFaultInjection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void seeded_data();
    void seeded();
    void scripted_data();
    void scripted();
    void entries();
    void sweep();

private:
    // Runs one plan; false with the whole report when a promise was broken.
    bool runPlan(const QString &name, const QString &replay, const QList<Step> &plan, bool seeded,
        QString *report);

    QByteArray m_backEnd;
    MemoryCredentialStore m_credentials;
    int m_seeds = 0;
    int m_steps = 0;
    int m_cases = 0;
    int m_caseSteps = 0;
    QHash<QString, int> m_ran;
    QHash<QString, int> m_skipped;
    QHash<QString, int> m_broken;
    QHash<QString, int> m_checks;
    // Runs whose journal was checked as a whole (I0, I1, I2, I5, W).
    int m_checked = 0;
    // Steps run per entry and condition, and the entries the window offers here.
    QHash<QString, QVector<int>> m_coverage;
    QHash<QString, int> m_viaMenu;
    QStringList m_offered;
    bool m_swept = false;
};

void TestFaultInjection::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    Credentials::setStore(&m_credentials);
    m_backEnd = backEndName();
    QVERIFY2(FaultPeer::make(m_backEnd), m_backEnd.constData());
}

void TestFaultInjection::cleanupTestCase()
{
    // The closing summary: what ran, what the back-end does not offer, what broke.
    QStringList lines;
    lines << QStringLiteral("fault-injection summary for %1: %2 seeds with %3 steps, %4 cases "
                            "beside them with %5 steps")
                 .arg(QString::fromLatin1(m_backEnd))
                 .arg(m_seeds)
                 .arg(m_steps)
                 .arg(m_cases)
                 .arg(m_caseSteps);
    lines << QStringLiteral("  I0, I1, I2, I5, W checked over the whole journal of %1 runs")
                 .arg(m_checked);
    for (auto it = m_checks.constBegin(); it != m_checks.constEnd(); ++it)
        lines << QStringLiteral("  %1: %2 times").arg(it.key()).arg(it.value());
    QStringList kinds = m_ran.keys() + m_skipped.keys();
    kinds.removeDuplicates();
    kinds.sort();
    for (const QString &kind : qAsConst(kinds))
        lines << QStringLiteral("  %1: %2 run, %3 skipped")
                     .arg(kind, -28)
                     .arg(m_ran.value(kind))
                     .arg(m_skipped.value(kind));
    const std::unique_ptr<FaultPeer> peer = FaultPeer::make(m_backEnd);
    for (int e = 0; e < EventCount; ++e) {
        if (!peer->offers(Event(e)))
            lines << QStringLiteral("  not offered: %1").arg(eventName(Event(e)));
    }
    for (auto it = m_broken.constBegin(); it != m_broken.constEnd(); ++it)
        lines << QStringLiteral("  %1 broken %2 times").arg(it.key()).arg(it.value());
    // The coverage table: every entry the run knows, with the steps it ran under each
    // condition; "-" where the window does not offer it here or it rests on no read.
    lines << QStringLiteral("  %1 %2 %3 %4")
                 .arg(QStringLiteral("entry"), -44)
                 .arg(QStringLiteral("healthy"), 8)
                 .arg(QStringLiteral("failing"), 8)
                 .arg(QStringLiteral("silent"), 8);
    for (const EntryInfo &info : fi::entries()) {
        const QString name = QLatin1String(info.name);
        if (!info.driven())
            continue;
        const QVector<int> row = m_coverage.value(name, QVector<int>(3));
        const bool offered = m_offered.isEmpty() || m_offered.contains(name);
        // A run of single cases lists only the entries it ran.
        if (m_seeds == 0 && !m_swept && row.value(0) + row.value(1) + row.value(2) == 0)
            continue;
        QStringList cells;
        for (int c = 0; c < 3; ++c) {
            const bool applies = offered && (c != 1 || info.rests != Read::None);
            cells << (applies ? QString::number(row.value(c)) : QStringLiteral("-"));
        }
        lines
            << QStringLiteral("  %1 %2 %3 %4%5")
                   .arg(name, -44)
                   .arg(cells[0], 8)
                   .arg(cells[1], 8)
                   .arg(cells[2], 8)
                   .arg(m_viaMenu.value(name)
                           ? QStringLiteral("  (%1 from a context menu)").arg(m_viaMenu.value(name))
                           : (offered ? QString() : QStringLiteral("  not offered here")));
    }
    qInfo().noquote() << lines.join(QLatin1Char('\n'));
    Credentials::setStore(nullptr);
}

bool TestFaultInjection::runPlan(const QString &name, const QString &replay,
    const QList<Step> &plan, bool seeded, QString *report)
{
    Runner runner(m_backEnd);
    QString error;
    const bool started = runner.start(&error);
    if (started)
        runner.run(plan);
    (seeded ? m_seeds : m_cases) += 1;
    (seeded ? m_steps : m_caseSteps) += plan.size();
    const QHash<QString, int> ran = runner.ranKinds();
    for (auto it = ran.constBegin(); it != ran.constEnd(); ++it)
        m_ran[it.key()] += it.value();
    const QHash<QString, int> skipped = runner.skippedKinds();
    for (auto it = skipped.constBegin(); it != skipped.constEnd(); ++it)
        m_skipped[it.key()] += it.value();
    for (const Violation &v : runner.violations())
        m_broken[v.invariant] += 1;
    const QHash<QString, int> checks = runner.checks();
    for (auto it = checks.constBegin(); it != checks.constEnd(); ++it)
        m_checks[it.key()] += it.value();
    if (started)
        m_checked += 1;
    const QHash<QString, QVector<int>> coverage = runner.coverage();
    for (auto it = coverage.constBegin(); it != coverage.constEnd(); ++it) {
        QVector<int> &row = m_coverage[it.key()];
        row.resize(3);
        for (int c = 0; c < 3; ++c)
            row[c] += it.value().value(c);
    }
    const QHash<QString, int> menu = runner.viaMenu();
    for (auto it = menu.constBegin(); it != menu.constEnd(); ++it)
        m_viaMenu[it.key()] += it.value();
    if (m_offered.isEmpty() && started)
        for (const EntryInfo *info : runner.offeredEntries())
            m_offered << QLatin1String(info->name);
    if (started && runner.violations().isEmpty())
        return true;
    QStringList lines;
    lines << QStringLiteral("FAULT INJECTION %1 on %2").arg(name, QString::fromLatin1(m_backEnd));
    lines << QStringLiteral("  again: %1").arg(replay);
    if (!started)
        lines << QStringLiteral("  did not start: %1").arg(error);
    lines << QStringLiteral("  steps:") << runner.log();
    lines << QStringLiteral("  broken:") << runner.report();
    *report = lines.join(QLatin1Char('\n'));
    return false;
}

void TestFaultInjection::seeded_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("seconds");
    bool timed = false;
    const int seconds = qEnvironmentVariableIntValue("VARN_FI_SECONDS", &timed);
    if (timed && seconds > 0) {
        bool ok = false;
        const int first = qEnvironmentVariableIntValue("VARN_FI_SEED_BASE", &ok);
        const quint32 from = quint32(ok ? first : 1000);
        QTest::newRow(qPrintable(QStringLiteral("seeds from %1 for %2 s").arg(from).arg(seconds)))
            << from << seconds;
        return;
    }
    const QByteArray list = qgetenv("VARN_FI_SEEDS");
    const QList<QByteArray> seeds =
        list.isEmpty() ? QList<QByteArray> {"7", "23", "41"} : list.split(',');
    for (const QByteArray &seed : seeds)
        QTest::newRow(("seed " + seed.trimmed()).constData()) << seed.trimmed().toUInt() << 0;
}

void TestFaultInjection::seeded()
{
    QFETCH(quint32, seed);
    QFETCH(int, seconds);
    const int steps = stepsPerSeed();
    QElapsedTimer clock;
    clock.start();
    QStringList failures;
    quint32 next = seed;
    do {
        const quint32 current = next++;
        // A plan from the seed and the back-end's offer; whether the back-end shows several
        // modules is part of the offer.
        const std::unique_ptr<FaultPeer> offer = FaultPeer::make(m_backEnd);
        const bool severalModules =
            m_backEnd == "snmp" || m_backEnd == "opc" || m_backEnd.startsWith("vme");
        const QList<Step> plan = planFor(current, steps, *offer, severalModules);
        const QString replay =
            QStringLiteral("VARN_FI_SEEDS=%1 VARN_FI_STEPS=%2 ctest -R fi_%3 "
                           "--output-on-failure")
                .arg(current)
                .arg(steps)
                .arg(QString::fromLatin1(m_backEnd).replace(QLatin1Char('-'), QLatin1Char('_')));
        QString report;
        if (!runPlan(QStringLiteral("seed %1").arg(current), replay, plan, true, &report)) {
            qWarning().noquote() << report;
            failures << QStringLiteral("seed %1").arg(current);
        }
    } while (seconds > 0 && clock.elapsed() < qint64(seconds) * 1000);
    QVERIFY2(failures.isEmpty(),
        qPrintable(QStringLiteral("broken promises in %1 (reports above)")
                       .arg(failures.join(QStringLiteral(", ")))));
}

void TestFaultInjection::scripted_data()
{
    QTest::addColumn<int>("index");
    const QList<Scripted> cases = scriptedCases();
    for (int i = 0; i < cases.size(); ++i) {
        if (cases[i].backEnds.isEmpty() || cases[i].backEnds.contains(m_backEnd))
            QTest::newRow(cases[i].name) << i;
    }
}

void TestFaultInjection::scripted()
{
    QFETCH(int, index);
    const Scripted scripted = scriptedCases().at(index);
    QString report;
    const QString replay =
        QStringLiteral("ctest -R fi_%1 --output-on-failure (scripted: \"%2\")")
            .arg(QString::fromLatin1(m_backEnd).replace(QLatin1Char('-'), QLatin1Char('_')),
                QLatin1String(scripted.name));
    const bool kept = runPlan(QLatin1String(scripted.name), replay, scripted.steps, false, &report);
    if (!kept)
        qWarning().noquote() << report;
    QVERIFY2(kept, "a promise was broken (report above)");
}

// Every entry of the window is one the run knows: its menus' actions, its panels' buttons
// and its context menus' entries. A new entry fails here by name until the run drives it.
void TestFaultInjection::entries()
{
    Runner runner(m_backEnd);
    QString error;
    QVERIFY2(runner.start(&error), qPrintable(error));
    const QStringList unknown = runner.unknownEntries();
    QVERIFY2(unknown.isEmpty(),
        qPrintable(QStringLiteral("entries of the window the run does not know: %1")
                       .arg(unknown.join(QStringLiteral(", ")))));
    QStringList offered;
    for (const EntryInfo *info : runner.offeredEntries())
        offered << QLatin1String(info->name);
    m_offered = offered;
    qInfo().noquote() << "entries the run drives here:" << offered.join(QStringLiteral(", "));
}

// Every entry the window offers, run once with the read its write or its shown value rests
// on failing (VARN_FI_SWEEP_CONDITIONS adds "healthy" and "silent"). It runs on the back-end
// whose simulator can fail any single read (VARN_FI_SWEEP=1 runs it on any).
void TestFaultInjection::sweep()
{
    if (m_backEnd != "vme-vmusb" && qgetenv("VARN_FI_SWEEP") != "1")
        QSKIP("the sweep runs on vme-vmusb (VARN_FI_SWEEP=1 runs it here)");
    const QByteArray names = qgetenv("VARN_FI_SWEEP_CONDITIONS");
    QList<Step::Condition> conditions;
    for (const QByteArray &name : (names.isEmpty() ? QByteArray("failing") : names).split(',')) {
        if (name == "healthy")
            conditions << Step::Healthy;
        else if (name == "failing")
            conditions << Step::ReadFailing;
        else if (name == "silent")
            conditions << Step::Silent;
    }
    QList<Step> plan;
    int pick = 0;
    for (Step::Condition condition : conditions) {
        for (const EntryInfo &info : fi::entries()) {
            if (!info.driven() || (condition == Step::ReadFailing && info.rests == Read::None))
                continue;
            Step s = step(Step::Entry, ++pick, 0.5, int(condition) << 1);
            s.entry = QLatin1String(info.name);
            plan << s;
        }
    }
    m_swept = true;
    QString report;
    const QString replay = QStringLiteral("VARN_FI_SWEEP=1 ctest -R fi_%1 --output-on-failure")
                               .arg(QString::fromLatin1(m_backEnd).replace('-', '_'));
    const bool kept =
        runPlan(QStringLiteral("the sweep of every entry"), replay, plan, false, &report);
    if (!kept)
        qWarning().noquote() << report;
    // Every entry the window offers here ran under each condition swept: one the run could
    // not reach fails the sweep by name.
    QStringList unreached;
    for (const EntryInfo &info : fi::entries()) {
        const QString name = QLatin1String(info.name);
        if (!info.driven() || !m_offered.contains(name))
            continue;
        for (Step::Condition condition : conditions) {
            if ((condition != Step::ReadFailing || info.rests != Read::None)
                && m_coverage.value(name).value(int(condition)) == 0)
                unreached << name;
        }
    }
    unreached.removeDuplicates();
    QVERIFY2(kept, "a promise was broken (report above)");
    QVERIFY2(unreached.isEmpty(),
        qPrintable(QStringLiteral("entries the sweep did not reach: %1")
                       .arg(unreached.join(QStringLiteral(", ")))));
}

// Qt Test's own main, with room for a long run: Qt Test ends a test function after five
// minutes unless told otherwise.
int main(int argc, char *argv[])
{
    bool timed = false;
    const int seconds = qEnvironmentVariableIntValue("VARN_FI_SECONDS", &timed);
    // The scripted cases and the sweep run as one function each, longer than five minutes
    // on a loaded machine; ctest's own time-out still bounds the whole program.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT",
            QByteArray::number(qint64(timed && seconds > 0 ? seconds + 600 : 900) * 1000));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestFaultInjection test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_faultinjection.moc"
