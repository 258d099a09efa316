// The seeded fault-injection run of one back-end (VARN_FI_BACKEND names it), against its
// simulator through the real window: random operator actions mixed with device events, then
// the safety promises over the simulator's write journal and what the window showed:
//   I1 no channel is switched on unless the operator's last command for it, since it last
//      went off by itself, was on;
//   I2 every value written is one the operator typed or confirmed for that item, in the right
//      unit and precision; a dialog confirmed unedited writes nothing;
//   I3 no number and no state is shown for a value whose read never happened or last failed,
//      and "connected" only while the device answers;
//   I4 a device that stops answering is shown lost within its time-out plus a poll interval;
//   I5 every write that was refused or did not arrive reaches the operator.
// Beside them: W (a value written again and again without end) and R (the window shows the
// device again once it answers).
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
    // Runs whose journal was checked as a whole (I1, I2, I5, W).
    int m_checked = 0;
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
    lines << QStringLiteral("  I1, I2, I5, W checked over the whole journal of %1 runs")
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

// Qt Test's own main, with room for a long run: Qt Test ends a test function after five
// minutes unless told otherwise.
int main(int argc, char *argv[])
{
    bool timed = false;
    const int seconds = qEnvironmentVariableIntValue("VARN_FI_SECONDS", &timed);
    if (timed && seconds > 0 && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qint64(seconds + 600) * 1000));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestFaultInjection test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_faultinjection.moc"
