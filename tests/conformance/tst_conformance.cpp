// One table of cases run against every back-end through the window and its
// dialogs, each against its own simulator (VARN_CONFORMANCE_BACKEND names it):
// a value entered in the display unit reaches the device in its own units and
// reads back equal; a dialog confirmed unchanged changes nothing on the device;
// a write that cannot reach the device is told to the operator.
//
// A case reads "not offered" (a skip with those words) where the back-end has no
// item for the value. Known faults that are mended on other branches are marked
// as expected failures that name the behaviour.
#include "basemodule.h"
#include "channelstatuswidget.h"
#include "channeltable.h"
#include "credentials.h"
#include "dialogautomatic.h"
#include "dialogchannelbounds.h"
#include "dialogcrate.h"
#include "dialogflexgroups.h"
#include "dialoginhibit.h"
#include "dialoginterlockout.h"
#include "dialogsetcurrent.h"
#include "dialogsettings.h"
#include "dialogsetusernominalvalues.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "simpeers.h"
#include "testprompter.h"
#include "varncontrol.h"

#include <QScopeGuard>
#include <QtTest>
#include <QtWidgets>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// The SCPI device on CAN logs on within some 3000 frame slots; every wait
// follows an event and ends early.
constexpr int patienceMs = 30000;
// A value that should have arrived with the marker write after it.
constexpr int markerMs = 30000;
// The percent unit is a share of the full scale 8388607.
constexpr double percentFactor = 8388607.0 / 100.0;

// The dialog prompter, with whole-number inputs answered the same way.
class ConformancePrompter : public HandlerPrompter
{
public:
    // Records what the input opened with, then answers in its place. A NaN typedNumber stands for
    // a confirm without an edit, so the opened value goes back as it was; a typed one is cut to
    // the offered range. With a range of 1200 to 3000, a typed 2100 returns 2100 and a typed 5000
    // returns 3000. The label stays behind as proof that the input was opened.
    int getInt(QWidget *, const QString &, const QString &label, int value, int minimum,
        int maximum, int, bool *ok) override
    {
        shownNumber = qBound(minimum, value, maximum);
        numberLabel = label;
        if (ok)
            *ok = true;
        return std::isnan(typedNumber) ? int(shownNumber)
                                       : qBound(minimum, int(typedNumber), maximum);
    }
};

// The display units and decimals of one pass: unitRows() lists them, fetchUnits() reads them back,
// applyUnits() enters them into the settings dialog.
struct Units
{
    QString voltage;
    int voltageDecimals = 1;
    QString current;
    int currentDecimals = 3;
};

// Multiplies volts into the display unit; dividing by it goes back to volts. 1234.5 V becomes
// 1.2345 kV, or about 0.014716 %, since one percent is 83886.07 V. A unit not named here counts as
// volts.
double voltageFactor(const QString &unit)
{
    if (unit == QLatin1String("kV"))
        return 1e-3;
    if (unit == QLatin1String("%"))
        return 1.0 / percentFactor;
    return 1.0;
}

// The same for amperes: 0.00035 A is 0.35 mA or 350 in the micro unit. That unit is spelled with
// the micro sign U+00B5; the Greek letter mu, U+03BC, looks alike but would fall through to a
// factor of 1.
double currentFactor(const QString &unit)
{
    if (unit == QLatin1String("mA"))
        return 1e3;
    if (unit == QString(QChar(0x00B5)) + QLatin1Char('A'))
        return 1e6;
    if (unit == QLatin1String("%"))
        return 1.0 / percentFactor;
    return 1.0;
}

// Cuts a value to what the display can show, so that the typed number and the one read back can be
// equal. 1.23456 with 4 decimals becomes 12345.6, is rounded to 12346 and returns 1.2346. Halves
// go away from zero.
double rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Equal within one part in 100000, wide enough for single-precision values and narrow enough to
// tell neighbours apart: at 1111 V it allows about 0.011 V. The small constant leaves some room
// when 0 is expected. NaN and infinity match nothing.
bool near(double actual, double expected)
{
    return std::isfinite(actual)
        && std::fabs(actual - expected) <= 1e-5 * std::fabs(expected) + 1e-12;
}

QByteArray backEndName()
{
    const QByteArray name = qgetenv("VARN_CONFORMANCE_BACKEND");
    return name.isEmpty() ? QByteArray("scpi") : name;
}

} // namespace

// Selects the display units of the row, or skips the row where they are not offered.
#define USE_UNITS(units)                                                                           \
    do {                                                                                           \
        const auto choice = applyUnits(units);                                                     \
        if (choice == UnitChoice::NotOffered)                                                      \
            QSKIP("not offered: the module's display settings have no such unit");                 \
        QVERIFY(choice == UnitChoice::Applied);                                                    \
    } while (false)

// For cases that write a current: a current in % of the full scale 8388607 A has no value a
// module of milliamperes can take.
#define USE_UNITS_WRITING_A_CURRENT(units)                                                         \
    do {                                                                                           \
        if ((units).current == QLatin1String("%"))                                                 \
            QSKIP("not offered: a current in % of the full scale 8388607 A has no value a "        \
                  "module of milliamperes can take");                                              \
        USE_UNITS(units);                                                                          \
    } while (false)

// The cases share one window and one simulated device, run in the order they are declared and
// leave their values behind for the next. Rows 0 to 2 belong to the cases: row 0 is mostly
// confirmed unchanged, rows 1 and 2 take new values. The last channel belongs to marker(), which
// overwrites its voltage at will, so the device needs more than three channels. A new case has to
// keep to that split.
class TestConformance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    // Each case with a _data partner runs once per display-unit row, with init() before each pass.
    // The cases without one start with whatever units the last pass left.
    void voltageSetFromTheTable_data() { unitRows(); }
    void voltageSetFromTheTable();
    void currentSetFromTheTable_data() { unitRows(); }
    void currentSetFromTheTable();
    void boundsFromTheDialog_data() { unitRows(); }
    void boundsFromTheDialog();
    void boundsSetUnchangedChangesNothing_data() { unitRows(); }
    void boundsSetUnchangedChangesNothing();
    void userNominalFromTheDialog_data() { unitRows(); }
    void userNominalFromTheDialog();
    void userNominalUnchangedChangesNothing_data() { unitRows(); }
    void userNominalUnchangedChangesNothing();
    void currentTripFromTheDialog_data() { unitRows(); }
    void currentTripFromTheDialog();
    void currentTripUnchangedChangesNothing_data() { unitRows(); }
    void currentTripUnchangedChangesNothing();
    // No unit rows: the action is an enumeration, so display units have no part in it.
    void inhibitFromTheDialog();
    void inhibitUnchangedChangesNothing_data() { unitRows(); }
    void inhibitUnchangedChangesNothing();
    void interlockOutUnchangedChangesNothing();
    void groupSetUnchangedChangesNothing();
    void groupWriteReachesTheDeviceOrTheOperator();
    void setFromTheMenuInputs_data() { unitRows(); }
    void setFromTheMenuInputs();
    void menuInputsUnchangedChangeNothing_data() { unitRows(); }
    void menuInputsUnchangedChangeNothing();
    void moduleRampSpeedFromTheWindow_data() { unitRows(); }
    void moduleRampSpeedFromTheWindow();
    void moduleRampSpeedUnchangedChangesNothing();
    void channelRatesFromTheWindow();
    void crateFanSpeedFromTheDialog();
    void crateFanSpeedUnchangedChangesNothing();
    void profileIsTheSameInEveryUnit();
    void unreadValueShowsUnknown();
    void trippedChannelStaysOff();
    void unsentWriteReachesTheOperator();

private:
    void unitRows();
    Units fetchUnits();
    // NotOffered ends a pass as a skip, Failed as a failure: the first means that the settings
    // dialog did not offer the units, the second that they were chosen but the module did not take
    // them or did not answer again.
    enum class UnitChoice { Applied, NotOffered, Failed };
    UnitChoice applyUnits(const Units &units);
    BaseModule *module() { return m_window ? m_window->currentModule() : nullptr; }
    void waitForStopToEnd();
    void selectRow(int row);
    QString cell(int row, int column);
    Dump dump();
    double simValue(Quantity quantity, int channel);
    bool waitForSim(Quantity quantity, int channel, double expected, int timeoutMs);
    // True when the device holds the value once every earlier write has arrived.
    bool holds(Quantity quantity, int channel, double expected);
    // A write after the case's own, so that the case's writes have arrived when it has.
    bool marker(double *value);
    QStringList changedKeys(const Dump &before, const Dump &after, int markerChannel);
    bool operatorTold(int timeoutMs);
    // Where the back-end has no item, what was typed must not vanish in silence.
    void notOfferedMustBeTold(const char *what);
    DialogChannelBounds *openBounds(int row);
    DialogCrate *openCrates();
    // The automatic control set to step the current channel by 1 V between 100 and 5000 V.
    DialogAutomatic *openSweep();
    // Why the row shows anything but unknown; empty when it shows nothing the device did not
    // report.
    QString shownDespiteUnknown(int row);
    bool setFanSpeedFromTheDialog(DialogCrate *dialog);

    std::unique_ptr<Peer> m_peer;
    QByteArray m_backEnd;
    // Credentials is given the address of this member, so cleanupTestCase() has to withdraw it
    // before the object goes.
    MemoryCredentialStore m_credentials;
    // Declared before the window, so that it is destroyed after it.
    std::unique_ptr<ConformancePrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
    QTableWidget *m_table = nullptr;
    // Non-empty status bar texts since the last clear; operatorTold() takes any entry as word to
    // the operator.
    QStringList m_statusMessages;
    // The voltage of the last marker write. It runs from 100 to 900 in steps of 1 and starts over.
    double m_marker = 100.0;
    // Marker writes that had to be sent again. A leftover entry fails the suite in
    // cleanupTestCase(), even when the second write arrived.
    QStringList m_lostWrites;
};

// Brings up the shared set-up in the order it depends on: locale and credentials, then the running
// peer, then prompter and window. Only when the window shows the device does it write start
// values. Their numbers differ from those the later cases type, so that a case cannot pass on a
// value that was already there.
void TestConformance::initTestCase()
{
    // Set before the window exists: new widgets take the default locale, and the cases compare
    // cell and field texts written with a decimal point.
    QLocale::setDefault(QLocale::c());
    Credentials::setStore(&m_credentials);
    m_backEnd = backEndName();
    m_peer = makePeer(m_backEnd);
    QVERIFY2(m_peer, m_backEnd.constData());
    QString error;
    QVERIFY2(m_peer->start(&error), qPrintable(error));
    // Names that begin with vme must yield a VmePeer from makePeer(), or this cast is undefined.
    if (m_backEnd.startsWith("vme"))
        QVERIFY(static_cast<VmePeer *>(m_peer.get())->sim.ok("SET ticking 0"));

    m_prompter = std::make_unique<ConformancePrompter>();
    m_window = std::make_unique<VarnControl>();
    m_window->show();
    // Clearing the bar also emits this signal, with an empty text, which must not count as
    // something told to the operator.
    connect(m_window->statusBar(), &QStatusBar::messageChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            m_statusMessages.append(text);
    });
    m_table = m_window->findChild<QTableWidget *>(QStringLiteral("table"));
    QVERIFY(m_table);
    // These waits go inwards: a module is found, the table has its rows, channel 2 answers, a cell
    // shows text. The writes after them address channels 0 to 2 through the module, so they need
    // that chain complete.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->moduleCount() >= 1, patienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_table->rowCount(), m_peer->channels(), patienceMs);
    QTRY_VERIFY_WITH_TIMEOUT(module() && module()->channelAnswered(2), patienceMs);
    QTRY_VERIFY_WITH_TIMEOUT(!cell(2, ChannelTable::VoltageSetColumn).isEmpty(), patienceMs);

    // Values away from the defaults, written through the module interface in SI
    // units, so that an unchanged dialog has something to keep.
    BaseModule *m = module();
    // The current of 0.4 of nominal lies below its bound of 0.6, so the set-up is consistent in
    // itself. Later cases type 0.8 and 0.5 for the bounds of channel 2 and 700 ms for its trip.
    for (int channel = 0; channel < 3; ++channel) {
        m->setChannelVoltageSet(channel, 1111.0f);
        m->setChannelCurrentSet(channel, float(0.4 * m_peer->nominalCurrent()));
        m->setChannelVoltageInterlockMaxSet(channel, float(0.9 * m_peer->nominalVoltage()));
        m->setChannelCurrentInterlockMaxSet(channel, float(0.6 * m_peer->nominalCurrent()));
        m->setChannelDelayedTripAction(channel, OutputSupervisionChannelOff, 500);
        m->setChannelInhibitAction(channel, OutputSupervisionRampDown);
    }
    // More decimals than the ramp inputs show, so that an input confirmed unchanged
    // has something to keep.
    m->setVoltageRampSpeed(12.345f);
    m->setCurrentRampSpeed(33.33f);
    // Waits for one voltage only. The other writes may still be under way, which is why cases that
    // compare dumps send a marker before the first dump.
    QVERIFY(waitForSim(Quantity::VoltageSet, 2, 1111.0, patienceMs));
}

void TestConformance::cleanupTestCase()
{
    // Comes first, while nothing is torn down yet: a marker that got lost on the way fails the
    // suite here even if its case passed.
    QVERIFY2(m_lostWrites.isEmpty(), qPrintable(m_lostWrites.join(QStringLiteral("; "))));
    // The window goes first because it works with the prompter and talks to the peer; the
    // credential store is withdrawn last, when the window can no longer ask for it.
    m_window.reset();
    m_prompter.reset();
    m_peer.reset();
    Credentials::setStore(nullptr);
}

// Runs before each case and each data row. A NaN number means that an input is confirmed as it
// opened, and the emptied lists let a case take an entry found later as caused by its own action.
void TestConformance::init()
{
    m_prompter->handler = nullptr;
    m_prompter->asked.clear();
    m_prompter->typedNumber = qQNaN();
    m_prompter->shownNumber = qQNaN();
    m_prompter->numberLabel.clear();
    // A refusal repeated while its text is still shown changes no message: each
    // case starts from an empty status bar.
    m_window->statusBar()->clearMessage();
    m_statusMessages.clear();
}

// Each voltage column resolves about a tenth of a volt: one decimal in V, four in kV, six in %,
// where the last digit is worth 0.084 V. The two ampere units both resolve 0.0000001 A, but the
// last digit of % is worth 0.084 A, far too coarse for a module of milliamperes; cases that type a
// current skip that row.
void TestConformance::unitRows()
{
    QTest::addColumn<QString>("voltageUnit");
    QTest::addColumn<int>("voltageDecimals");
    QTest::addColumn<QString>("currentUnit");
    QTest::addColumn<int>("currentDecimals");
    const QString micro = QString(QChar(0x00B5)) + QLatin1Char('A');
    QTest::newRow("V mA") << QStringLiteral("V") << 1 << QStringLiteral("mA") << 4;
    QTest::newRow("kV uA") << QStringLiteral("kV") << 4 << micro << 1;
    QTest::newRow("% %") << QStringLiteral("%") << 6 << QStringLiteral("%") << 6;
}

// Does what QFETCH does, by column name, but in a function that can return the values together.
// The cast must match the type given to addColumn() in unitRows(), and there is data to read only
// inside a case that has rows.
Units TestConformance::fetchUnits()
{
    Units units;
    units.voltage = *static_cast<QString *>(QTest::qData("voltageUnit", qMetaTypeId<QString>()));
    units.voltageDecimals = *static_cast<int *>(QTest::qData("voltageDecimals", QMetaType::Int));
    units.current = *static_cast<QString *>(QTest::qData("currentUnit", qMetaTypeId<QString>()));
    units.currentDecimals = *static_cast<int *>(QTest::qData("currentDecimals", QMetaType::Int));
    return units;
}

// The operator's way: the settings dialog, for the selected module only. A unit
// its lists do not hold is not offered for this module.
TestConformance::UnitChoice TestConformance::applyUnits(const Units &units)
{
    // Stays false when the dialog never opened, was of another kind or lacks one of the units;
    // each of these reads as not offered.
    bool listed = false;
    // Captures locals by reference, which holds because the dialog runs inside trigger() below and
    // the handler is taken away right after.
    m_prompter->handler = [&units, &listed](QDialog *dialog) {
        auto *settings = qobject_cast<DialogSettings *>(dialog);
        if (!settings)
            return false;
        auto *voltageList = settings->findChild<QComboBox *>(QStringLiteral("voltageUnit"));
        auto *currentList = settings->findChild<QComboBox *>(QStringLiteral("currentUnit"));
        listed = voltageList && currentList && voltageList->findText(units.voltage) >= 0
            && currentList->findText(units.current) >= 0;
        if (!listed)
            return false;
        settings->setUseControllerSettings(false);
        settings->setVoltageUnit(units.voltage);
        settings->setVoltagePrecision(units.voltageDecimals);
        settings->setCurrentUnit(units.current);
        settings->setCurrentPrecision(units.currentDecimals);
        settings->accept();
        return true;
    };
    m_window->findChild<QAction *>(QStringLiteral("actionSettings"))->trigger();
    m_prompter->handler = nullptr;
    if (!listed)
        return UnitChoice::NotOffered;
    BaseModule *m = module();
    const bool applied = m && m->voltageUnit(0) == units.voltage
        && m->currentUnit(0) == units.current && m->voltagePrecision() == units.voltageDecimals;
    if (!applied)
        qWarning() << "display units not applied:" << (m ? m->voltageUnit(0) : QString())
                   << (m ? m->currentUnit(0) : QString());
    // The poll sets the module up again with the new units.
    return applied
            && QTest::qWaitFor(
                [this] { return module() && module()->channelAnswered(0); }, patienceMs)
        ? UnitChoice::Applied
        : UnitChoice::Failed;
}

// Leaves this row both current and selected and drops any earlier selection, so that an action on
// the current channel and one on the selection hit the same row.
void TestConformance::selectRow(int row)
{
    m_table->clearSelection();
    m_table->setCurrentCell(row, 0);
    m_table->selectRow(row);
}

QString TestConformance::cell(int row, int column)
{
    const QTableWidgetItem *item = m_table->item(row, column);
    return item ? item->text().trimmed() : QString();
}

// An empty dump means that the query failed. It is logged, not fatal: a poll simply tries again,
// while cases that compare two dumps check the first one for emptiness themselves.
Dump TestConformance::dump()
{
    QString error;
    const Dump result = m_peer->dump(&error);
    if (result.isEmpty())
        qWarning() << "no dump:" << error;
    return result;
}

// Takes a fresh dump on each call, so that the waits built on it see the device as it is now. The
// result is in SI units whatever the display shows.
double TestConformance::simValue(Quantity quantity, int channel)
{
    return m_peer->toSi(quantity, dump(), channel);
}

// Polls the device itself, not the window; false means that the time ran out. It sends no marker.
bool TestConformance::waitForSim(Quantity quantity, int channel, double expected, int timeoutMs)
{
    return QTest::qWaitFor([&] { return near(simValue(quantity, channel), expected); }, timeoutMs);
}

// Sends a marker behind the case's writes, waits for it and only then for the value. False can
// therefore mean a marker that never arrived as well as a wrong value. A value the device already
// held would pass at once, so callers type new ones, except where an unchanged value is the point.
bool TestConformance::holds(Quantity quantity, int channel, double expected)
{
    double mark = 0.0;
    if (!marker(&mark))
        return false;
    // The marker orders the writes of one item kind only: the CAN library sends a module's
    // channel values before its module values, whatever order they were given in.
    return QTest::qWaitFor([&] { return near(simValue(quantity, channel), expected); }, markerMs);
}

// Writes a voltage to the last channel and waits until the device holds it; writes of the same
// kind sent earlier have then arrived. Steps of 1 V are far outside near()'s tolerance, about
// 0.009 V at 900, so a marker cannot be taken for the one before it. On a first miss it records
// the loss and sends the same value once more; the result tells whether the marker arrived in the
// end.
bool TestConformance::marker(double *value)
{
    m_marker = m_marker >= 900.0 ? 100.0 : m_marker + 1.0;
    module()->setChannelVoltageSet(m_peer->channels() - 1, float(m_marker));
    *value = m_marker;
    // Only the order matters here: a back-end that takes the display unit (kV)
    // instead of volts still marks the point.
    const int channel = m_peer->channels() - 1;
    // A device that took the number as kV holds 1000 times the marker: 101 reads back as 101000 V.
    const auto arrived = [&] {
        const double held = simValue(Quantity::VoltageSet, channel);
        return near(held, m_marker) || near(held, m_marker * 1e3);
    };
    if (QTest::qWaitFor(arrived, markerMs))
        return true;
    // A write that never arrives is a finding of its own: say so, and see whether
    // the same write goes through a second time.
    m_lostWrites << QStringLiteral("%1 V to channel %2 (the device held %3)")
                        .arg(m_marker)
                        .arg(channel)
                        .arg(simValue(Quantity::VoltageSet, channel));
    qWarning().noquote() << "write lost:" << m_lostWrites.last();
    // The same number again, not the next one, so that a late first write also satisfies the wait.
    module()->setChannelVoltageSet(channel, float(m_marker));
    return QTest::qWaitFor(arrived, markerMs);
}

// Lists what differs between two dumps, as text for the failure message; empty means unchanged.
// The marker channel's voltage and the keys the peer calls volatile are left out, since they may
// move without the case's doing.
QStringList TestConformance::changedKeys(const Dump &before, const Dump &after, int markerChannel)
{
    const QList<QByteArray> markerKeys = m_peer->keys(Quantity::VoltageSet, markerChannel);
    // The union of both key sets, so that an entry that appeared or vanished is found too. A key
    // with the value 5 that is gone afterwards is listed as 5 -> (none).
    QSet<QByteArray> all;
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        all.insert(it.key());
    for (auto it = after.constBegin(); it != after.constEnd(); ++it)
        all.insert(it.key());
    QStringList changed;
    for (const QByteArray &key : qAsConst(all)) {
        if (markerKeys.contains(key) || m_peer->volatileKey(key))
            continue;
        if (before.value(key) != after.value(key))
            changed.append(
                QStringLiteral("%1: %2 -> %3")
                    .arg(QString::fromLatin1(key), QString::fromLatin1(before.value(key, "(none)")),
                        QString::fromLatin1(after.value(key, "(none)"))));
    }
    // QSet has no fixed order; sorting keeps the message the same from run to run.
    changed.sort();
    return changed;
}

// Looks at three places: status messages since the last clear, what was put to the prompter, and
// labels kept in the status bar. It returns at the first sign and uses the full time only when
// there is none.
bool TestConformance::operatorTold(int timeoutMs)
{
    return QTest::qWaitFor(
        [this] {
            if (!m_statusMessages.isEmpty() || !m_prompter->asked.isEmpty())
                return true;
            // A label in the status bar emits no messageChanged, so its text has to be looked up.
            for (QLabel *label : m_window->statusBar()->findChildren<QLabel *>()) {
                if (label->text().contains(QLatin1String("did not reach")))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

// Skips when the operator was told and fails when nothing was said within 3 seconds. Both macros
// return from this function only, so a caller has to return by itself after the call.
void TestConformance::notOfferedMustBeTold(const char *what)
{
    const bool told = operatorTold(3000);
    if (told)
        QSKIP("not offered: refused and told");
    QVERIFY2(told, what);
}

// a. Voltage and current set, typed into the channel table in the display unit.

void TestConformance::voltageSetFromTheTable()
{
    const Units units = fetchUnits();
    USE_UNITS(units);
    const int row = 1;
    // Rounded first, so that the number typed can be shown in full: 1234.5 in V, 1.2345 in kV,
    // 0.014716 in %. The expected value is computed from that rounded number, not from 1234.5.
    const double entered = rounded(1234.5 * voltageFactor(units.voltage), units.voltageDecimals);
    // Percent goes back with the factor in single precision, 83886.0703125 instead of 83886.07;
    // 0.014716 % then stands for about 1234.467 V.
    const double expected = units.voltage == QLatin1String("%")
        ? entered * double(float(percentFactor))
        : entered / voltageFactor(units.voltage);
    const QString text = QString::number(entered, 'f', units.voltageDecimals);
    m_window->tableCellDataChanged(row, ChannelTable::VoltageSetColumn, text);
    const bool arrived = holds(Quantity::VoltageSet, row, expected);
    QVERIFY2(arrived,
        qPrintable(QStringLiteral("typed %1 %2, the device holds %3 V, expected %4 V")
                       .arg(text, units.voltage)
                       .arg(simValue(Quantity::VoltageSet, row), 0, 'g', 9)
                       .arg(expected, 0, 'g', 9)));
    QTRY_COMPARE_WITH_TIMEOUT(cell(row, ChannelTable::VoltageSetColumn), text, patienceMs);
}

void TestConformance::currentSetFromTheTable()
{
    const Units units = fetchUnits();
    USE_UNITS_WRITING_A_CURRENT(units);
    const int row = 1;
    // 0.35 of nominal, against 0.4 from the set-up. With a nominal current of 1 mA the text is
    // 0.3500 in mA and 350.0 in the micro unit. In % it would round to 0.000000, which is why that
    // row is skipped above.
    const double si = 0.35 * m_peer->nominalCurrent();
    const double entered = rounded(si * currentFactor(units.current), units.currentDecimals);
    const double expected = entered / currentFactor(units.current);
    const QString text = QString::number(entered, 'f', units.currentDecimals);
    m_window->tableCellDataChanged(row, ChannelTable::CurrentSetColumn, text);
    QVERIFY2(holds(Quantity::CurrentSet, row, expected),
        qPrintable(QStringLiteral("typed %1 %2, the device holds %3 A, expected %4 A")
                       .arg(text, units.current)
                       .arg(simValue(Quantity::CurrentSet, row), 0, 'g', 9)
                       .arg(expected, 0, 'g', 9)));
    QTRY_COMPARE_WITH_TIMEOUT(cell(row, ChannelTable::CurrentSetColumn), text, patienceMs);
}

// a. Voltage and current bounds from the bounds dialog, on the selected row.

DialogChannelBounds *TestConformance::openBounds(int row)
{
    // The row is selected before the dialog opens, so that the dialog can take it as its channel.
    // The dialog is looked up as a child of the window; null means that there is none.
    selectRow(row);
    m_window->findChild<QAction *>(QStringLiteral("actionBounds"))->trigger();
    return m_window->findChild<DialogChannelBounds *>();
}

void TestConformance::boundsFromTheDialog()
{
    const Units units = fetchUnits();
    const bool offered = !m_peer->keys(Quantity::VoltageBound, 0).isEmpty();
    USE_UNITS_WRITING_A_CURRENT(units);
    const int row = 2;
    DialogChannelBounds *dialog = openBounds(row);
    QVERIFY(dialog);
    // The dialog must have arrived at the selected row before Set is pressed; otherwise the bounds
    // could go to another channel.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->channel(), row, 2000);

    auto *voltage = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"));
    auto *current = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbCurrentIlkMax"));
    QVERIFY(voltage && current);
    const double voltageSi = 0.8 * m_peer->nominalVoltage();
    const double currentSi = 0.5 * m_peer->nominalCurrent();
    const double voltageEntered =
        rounded(voltageSi * voltageFactor(units.voltage), units.voltageDecimals);
    const double currentEntered =
        rounded(currentSi * currentFactor(units.current), units.currentDecimals);
    voltage->setValue(voltageEntered);
    current->setValue(currentEntered);
    // A spin box rounds and clamps what it is given, so the device is compared with what the box
    // shows and not with what was entered.
    const double voltageShown = voltage->value();
    const double currentShown = current->value();
    QTest::mouseClick(
        dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds")), Qt::LeftButton);
    if (!offered) {
        dialog->close();
        notOfferedMustBeTold("the bounds typed into the bounds dialog");
        return;
    }
    const double voltageExpected = units.voltage == QLatin1String("%")
        ? voltageShown * double(float(percentFactor))
        : voltageShown / voltageFactor(units.voltage);
    const double currentExpected = currentShown / currentFactor(units.current);
    // Both results are taken, and the dialog closed, before anything is asserted: a failing macro
    // returns at once and would leave the dialog open for the next case.
    const bool voltageArrived = holds(Quantity::VoltageBound, row, voltageExpected);
    const bool currentArrived = holds(Quantity::CurrentBound, row, currentExpected);
    dialog->close();
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
    QVERIFY2(voltageArrived,
        qPrintable(QStringLiteral("typed %1 %2 (shown %3), the device holds %4 V, expected %5 V")
                       .arg(voltageEntered)
                       .arg(units.voltage)
                       .arg(voltageShown)
                       .arg(simValue(Quantity::VoltageBound, row), 0, 'g', 9)
                       .arg(voltageExpected, 0, 'g', 9)));
    QVERIFY2(currentArrived,
        qPrintable(QStringLiteral("typed %1 %2 (shown %3), the device holds %4 A, expected %5 A")
                       .arg(currentEntered)
                       .arg(units.current)
                       .arg(currentShown)
                       .arg(simValue(Quantity::CurrentBound, row), 0, 'g', 9)
                       .arg(currentExpected, 0, 'g', 9)));
}

// b. The bounds dialog confirmed without an edit leaves the device as it was.

void TestConformance::boundsSetUnchangedChangesNothing()
{
    const Units units = fetchUnits();
    USE_UNITS(units);
    const int row = 0;
    DialogChannelBounds *dialog = openBounds(row);
    QVERIFY(dialog);
    auto *voltage = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"));
    auto *current = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbCurrentIlkMax"));
    // The poll fills the dialog; the set-up values are not zero on any back-end.
    QTRY_VERIFY_WITH_TIMEOUT(
        voltage->value() > 0.0 || m_peer->keys(Quantity::VoltageBound, 0).isEmpty(), patienceMs);
    // The frame of the unchanged cases: a marker so that earlier writes have landed, a dump, the
    // confirm, a second marker and a second dump. Without the first marker a late write of an
    // earlier case would look like a change made by the dialog.
    double settledMark = 0.0;
    QVERIFY(marker(&settledMark));
    const Dump before = dump();
    QVERIFY(!before.isEmpty());
    QTest::mouseClick(
        dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds")), Qt::LeftButton);
    double mark = 0.0;
    QVERIFY(marker(&mark));
    const QStringList changed = changedKeys(before, dump(), m_peer->channels() - 1);
    // A back-end without bounds is still held to the rule that nothing changes, and only then
    // skipped.
    if (m_peer->keys(Quantity::VoltageBound, 0).isEmpty()) {
        dialog->close();
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral("; "))));
        if (!m_prompter->asked.isEmpty())
            qInfo().noquote() << "the dialog showed" << voltage->value() << current->value()
                              << "and Set was refused:" << m_prompter->asked.first();
        QSKIP("not offered: the back-end has no bounds (the device is unchanged)");
    }
    const QString shown = QStringLiteral("%1 %2, %3 %4")
                              .arg(voltage->value())
                              .arg(units.voltage)
                              .arg(current->value())
                              .arg(units.current);
    dialog->close();
    const bool kept = changed.isEmpty() && m_prompter->asked.isEmpty();
    QVERIFY2(kept,
        qPrintable(QStringLiteral("dialog showed %1; changed: %2; told: %3")
                       .arg(shown, changed.join(QStringLiteral("; ")),
                           m_prompter->asked.join(QLatin1Char(' ')))));
}

// a. User nominal values from their dialog.

void TestConformance::userNominalFromTheDialog()
{
    const Units units = fetchUnits();
    const bool offered = !m_peer->keys(Quantity::VoltageNominal, 0).isEmpty();
    USE_UNITS_WRITING_A_CURRENT(units);
    const int row = 1;
    selectRow(row);
    // Nine tenths of nominal in the display unit: for 6000 V that is 5400.0 in V and 5.4 in kV.
    // The handler enters these numbers once the dialog is open.
    const double voltageEntered = rounded(
        0.9 * m_peer->nominalVoltage() * voltageFactor(units.voltage), units.voltageDecimals);
    const double currentEntered = rounded(
        0.9 * m_peer->nominalCurrent() * currentFactor(units.current), units.currentDecimals);
    // Remains -1 if the dialog never opens, and then the comparison with the held value fails
    // instead of passing by chance.
    double shownVoltage = -1.0;
    const double simValueBefore = simValue(Quantity::VoltageNominal, row);
    m_prompter->handler = [&](QDialog *dialog) {
        auto *nominal = qobject_cast<DialogSetUserNominalValues *>(dialog);
        if (!nominal)
            return false;
        shownVoltage = nominal->voltageNominal();
        nominal->setVoltageNominal(voltageEntered);
        nominal->setCurrentNominal(currentEntered);
        return true;
    };
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelNominalValues"))->trigger();
    // The module is in STOP around the dialog; moving on before it ends would mix that change into
    // what follows.
    waitForStopToEnd();
    if (!offered) {
        notOfferedMustBeTold("the nominal values typed into the user-nominal dialog");
        return;
    }
    // The dialog opened on what the device held, in the display unit.
    const double heldBefore =
        rounded(simValueBefore * voltageFactor(units.voltage), units.voltageDecimals);
    QVERIFY2(near(shownVoltage, heldBefore),
        qPrintable(QStringLiteral("the dialog showed %1 %2 for a nominal voltage of %3 V")
                       .arg(shownVoltage)
                       .arg(units.voltage)
                       .arg(simValueBefore)));
    const double voltageExpected = units.voltage == QLatin1String("%")
        ? voltageEntered * double(float(percentFactor))
        : voltageEntered / voltageFactor(units.voltage);
    const double currentExpected = currentEntered / currentFactor(units.current);
    const bool voltageArrived = holds(Quantity::VoltageNominal, row, voltageExpected);
    const bool currentArrived = holds(Quantity::CurrentNominal, row, currentExpected);
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
    QVERIFY2(voltageArrived,
        qPrintable(
            QStringLiteral("dialog showed %1, typed %2 %3, the device holds %4 V, expected %5 V")
                .arg(shownVoltage)
                .arg(voltageEntered)
                .arg(units.voltage)
                .arg(simValue(Quantity::VoltageNominal, row), 0, 'g', 9)
                .arg(voltageExpected, 0, 'g', 9)));
    QVERIFY2(currentArrived,
        qPrintable(QStringLiteral("typed %1 %2, the device holds %3 A, expected %4 A")
                       .arg(currentEntered)
                       .arg(units.current)
                       .arg(simValue(Quantity::CurrentNominal, row), 0, 'g', 9)
                       .arg(currentExpected, 0, 'g', 9)));
}

// b. The user-nominal dialog confirmed unchanged.

void TestConformance::userNominalUnchangedChangesNothing()
{
    const Units units = fetchUnits();
    USE_UNITS(units);
    selectRow(0);
    // The module's STOP bit is set and cleared again around the dialog; wait for it.
    double settledMark = 0.0;
    QVERIFY(marker(&settledMark));
    const Dump before = dump();
    QVERIFY(!before.isEmpty());
    QString shown;
    m_prompter->handler = [&](QDialog *dialog) {
        auto *nominal = qobject_cast<DialogSetUserNominalValues *>(dialog);
        if (!nominal)
            return false;
        shown = QStringLiteral("%1 %2, %3 %4")
                    .arg(nominal->voltageNominal())
                    .arg(units.voltage)
                    .arg(nominal->currentNominal())
                    .arg(units.current);
        return true;
    };
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelNominalValues"))->trigger();
    waitForStopToEnd();
    double mark = 0.0;
    QVERIFY(marker(&mark));
    // STOP ends 50 ms after the dialog; the module control word follows.
    QStringList changed;
    // The control word may still differ in the first dumps because of STOP, so the comparison is
    // repeated until nothing differs or 5 seconds have passed. A lasting change stays in the list
    // and fails below.
    const bool settled = QTest::qWaitFor(
        [&] {
            changed = changedKeys(before, dump(), m_peer->channels() - 1);
            return changed.isEmpty();
        },
        5000);
    Q_UNUSED(settled)
    QVERIFY2(changed.isEmpty(),
        qPrintable(QStringLiteral("dialog showed %1; changed: %2")
                       .arg(shown, changed.join(QStringLiteral("; ")))));
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
}

// The window ends STOP 50 ms after the user-nominal dialog, from its own event
// loop: it must run past that timer, or a later case sees STOP end as its change.
void TestConformance::waitForStopToEnd()
{
    // The clock covers the start: just after the dialog the module may not show STOP yet, and the
    // bit alone would read as ended. 200 ms is well past the 50 ms timer.
    QElapsedTimer clock;
    clock.start();
    const bool ended = QTest::qWaitFor(
        [&] { return clock.elapsed() > 200 && module() && !module()->control().stop(); }, 5000);
    Q_UNUSED(ended)
}

// a. Current and trip time from the current-trip dialog.

void TestConformance::currentTripFromTheDialog()
{
    const Units units = fetchUnits();
    USE_UNITS_WRITING_A_CURRENT(units);
    const int row = 2;
    selectRow(row);
    const double entered = rounded(
        0.3 * m_peer->nominalCurrent() * currentFactor(units.current), units.currentDecimals);
    // Different from the 500 ms of the set-up, so that a delay left alone cannot pass.
    const int delayMs = 700;
    bool delayOffered = false;
    m_prompter->handler = [&](QDialog *dialog) {
        auto *trip = qobject_cast<DialogSetCurrent *>(dialog);
        if (!trip)
            return false;
        trip->setValue(entered);
        trip->setTripAction(OutputSupervisionChannelOff);
        trip->setDelay(delayMs);
        // Reading the delay back shows whether the dialog took it. If it did not, the case ends as
        // not offered after the current has been checked.
        delayOffered = trip->delay() == delayMs;
        return true;
    };
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelCurrentTrip"))->trigger();
    const double expected = entered / currentFactor(units.current);
    QVERIFY2(holds(Quantity::CurrentSet, row, expected),
        qPrintable(QStringLiteral("typed %1 %2, the device holds %3 A, expected %4 A")
                       .arg(entered)
                       .arg(units.current)
                       .arg(simValue(Quantity::CurrentSet, row), 0, 'g', 9)
                       .arg(expected, 0, 'g', 9)));
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
    if (!delayOffered)
        QSKIP("not offered: the module has no delayed trip");
    // The dialog took a delay although the device has neither item, so the operator has to be told
    // that the choice went nowhere.
    if (m_peer->keys(Quantity::TripAction, row).isEmpty()
        && m_peer->keys(Quantity::TripTime, row).isEmpty()) {
        notOfferedMustBeTold("the delayed trip chosen in the current-trip dialog");
        return;
    }
    // mapped() says whether the suite can read a quantity from this simulator, keys() whether the
    // device has it for the row. The action is checked only when both hold; a missing one is no
    // reason to leave, as the time may still be there.
    if (m_peer->mapped(Quantity::TripAction) && !m_peer->keys(Quantity::TripAction, row).isEmpty())
        QVERIFY2(holds(Quantity::TripAction, row, OutputSupervisionChannelOff),
            qPrintable(QStringLiteral("the device holds trip action %1, expected %2")
                           .arg(simValue(Quantity::TripAction, row))
                           .arg(int(OutputSupervisionChannelOff))));
    // Reported as not covered, apart from not offered, so that a gap in the suite is not mistaken
    // for one in the back-end.
    if (!m_peer->mapped(Quantity::TripTime))
        QSKIP("not covered: the suite does not read the trip time out of this simulator yet");
    if (m_peer->keys(Quantity::TripTime, row).isEmpty())
        QSKIP("not offered: the back-end has no delayed-trip time");
    const bool tripTimeArrived = holds(Quantity::TripTime, row, delayMs);
    QVERIFY2(tripTimeArrived,
        qPrintable(QStringLiteral("the device holds a trip time of %1 ms, expected %2 ms")
                       .arg(simValue(Quantity::TripTime, row))
                       .arg(delayMs)));
}

// b. The current-trip dialog confirmed unchanged.

void TestConformance::currentTripUnchangedChangesNothing()
{
    const Units units = fetchUnits();
    USE_UNITS(units);
    selectRow(0);
    double settledMark = 0.0;
    QVERIFY(marker(&settledMark));
    const Dump before = dump();
    QVERIFY(!before.isEmpty());
    QString shown;
    m_prompter->handler = [&](QDialog *dialog) {
        auto *trip = qobject_cast<DialogSetCurrent *>(dialog);
        if (!trip)
            return false;
        shown = QStringLiteral("%1 %2, action %3, %4 ms")
                    .arg(trip->value())
                    .arg(units.current)
                    .arg(trip->tripAction())
                    .arg(trip->delay());
        return true;
    };
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelCurrentTrip"))->trigger();
    double mark = 0.0;
    QVERIFY(marker(&mark));
    // The whole dump is compared and not just current and trip, so a side effect on another
    // channel or on the module is found as well.
    const QStringList changed = changedKeys(before, dump(), m_peer->channels() - 1);
    QVERIFY2(changed.isEmpty(),
        qPrintable(QStringLiteral("dialog showed %1; changed: %2")
                       .arg(shown, changed.join(QStringLiteral("; ")))));
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
}

// a. The inhibit action chosen in its dialog reaches the device as that action.

void TestConformance::inhibitFromTheDialog()
{
    if (!m_peer->mapped(Quantity::InhibitAction))
        QSKIP("not covered: the suite does not read the inhibit action out of this simulator yet");
    const int row = 2;
    selectRow(row);
    m_prompter->handler = [](QDialog *dialog) {
        auto *inhibit = qobject_cast<DialogInhibit *>(dialog);
        if (!inhibit)
            return false;
        // The set-up gave this channel ramp-down, so module-off is a real change.
        inhibit->setAction(OutputSupervisionModuleOff);
        return true;
    };
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelExternalInhibitAction"))
        ->trigger();
    if (m_peer->keys(Quantity::InhibitAction, row).isEmpty()) {
        notOfferedMustBeTold("the inhibit action chosen in the inhibit dialog");
        return;
    }
    QVERIFY2(holds(Quantity::InhibitAction, row, OutputSupervisionModuleOff),
        qPrintable(QStringLiteral("the device holds inhibit action %1, expected %2")
                       .arg(simValue(Quantity::InhibitAction, row))
                       .arg(int(OutputSupervisionModuleOff))));
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
}

// b. The inhibit dialog confirmed unchanged.

void TestConformance::inhibitUnchangedChangesNothing()
{
    const Units units = fetchUnits();
    USE_UNITS(units);
    selectRow(0);
    double settledMark = 0.0;
    QVERIFY(marker(&settledMark));
    const Dump before = dump();
    QVERIFY(!before.isEmpty());
    int shown = -1;
    m_prompter->handler = [&](QDialog *dialog) {
        auto *inhibit = qobject_cast<DialogInhibit *>(dialog);
        if (!inhibit)
            return false;
        shown = inhibit->action();
        return true;
    };
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelExternalInhibitAction"))
        ->trigger();
    double mark = 0.0;
    QVERIFY(marker(&mark));
    const QStringList changed = changedKeys(before, dump(), m_peer->channels() - 1);
    QVERIFY2(changed.isEmpty(),
        qPrintable(QStringLiteral("dialog showed action %1; changed: %2")
                       .arg(shown)
                       .arg(changed.join(QStringLiteral("; ")))));
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
}

// b. A kept dialog confirmed without an edit once the poll has filled it: the
// device is unchanged, or the operator is told that the value is not offered.
namespace {
// Waits for the next update signal before it clicks, as a dialog confirmed before the poll filled
// it could write fields that were never read. The spy starts after the dialog is open, so an
// earlier update does not count. False means that no update came and nothing was clicked. The
// signal is passed as SIGNAL text, which is matched at run time.
bool pressedUnchanged(QWidget *dialog, const char *button, QObject *window, const char *update)
{
    // The next update after opening: the dialog then shows what the module holds.
    QSignalSpy filled(window, update);
    if (!filled.wait(patienceMs))
        return false;
    QTest::mouseClick(dialog->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    return true;
}
} // namespace

void TestConformance::interlockOutUnchangedChangesNothing()
{
    m_window->findChild<QAction *>(QStringLiteral("actionInterlockOut"))->trigger();
    auto *dialog = m_window->findChild<DialogInterlockOut *>();
    QVERIFY(dialog);
    double settledMark = 0.0;
    QVERIFY(marker(&settledMark));
    const Dump before = dump();
    QVERIFY(!before.isEmpty());
    const bool filled = pressedUnchanged(dialog, "btnSetInterlockControl", m_window.get(),
        SIGNAL(updateInterlockControl(int, uint)));
    // Pressed all the same, because an unfilled dialog must not write to the device either.
    if (!filled)
        QTest::mouseClick(
            dialog->findChild<QPushButton *>(QStringLiteral("btnSetInterlockControl")),
            Qt::LeftButton);
    dialog->close();
    double mark = 0.0;
    QVERIFY(marker(&mark));
    const QStringList changed = changedKeys(before, dump(), m_peer->channels() - 1);
    // Without an update the device still has to be unchanged; the skip text then says whether the
    // operator heard of it or nothing was said.
    if (!filled) {
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral("; "))));
        QSKIP(m_prompter->asked.isEmpty() ? "not offered: the back-end has no interlock output "
                                            "(nothing said, nothing changed)"
                                          : "not offered: refused and told");
    }
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral("; "))));
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
}

void TestConformance::groupSetUnchangedChangesNothing()
{
    m_window->findChild<QAction *>(QStringLiteral("actionVariableGroups"))->trigger();
    auto *dialog = m_window->findChild<DialogFlexGroups *>();
    QVERIFY(dialog);
    double settledMark = 0.0;
    QVERIFY(marker(&settledMark));
    const Dump before = dump();
    QVERIFY(!before.isEmpty());
    // Here an update is required on each back-end, unlike for the interlock output: without one
    // the case fails instead of skipping.
    const bool pressed = pressedUnchanged(
        dialog, "btnSet", m_window.get(), SIGNAL(updateModuleFlexGroups(int, int, uint, uint)));
    dialog->close();
    QVERIFY2(pressed, "the poll never filled the groups dialog");
    double mark = 0.0;
    QVERIFY(marker(&mark));
    const QStringList changed = changedKeys(before, dump(), m_peer->channels() - 1);
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral("; "))));
    // Reached only with the device unchanged, so a refusal ends as a skip; a silent confirm
    // without a change passes.
    if (!m_prompter->asked.isEmpty()) {
        qInfo().noquote() << m_prompter->asked.first();
        QSKIP("not offered: refused and told");
    }
}

// d. A group the groups dialog sends either reaches the device or the operator is
// told why not.

void TestConformance::groupWriteReachesTheDeviceOrTheOperator()
{
    m_window->findChild<QAction *>(QStringLiteral("actionVariableGroups"))->trigger();
    auto *dialog = m_window->findChild<DialogFlexGroups *>();
    QVERIFY(dialog);
    double mark = 0.0;
    QVERIFY(marker(&mark));
    const Dump before = dump();
    QVERIFY(!before.isEmpty());
    // What the dialog's Set sends for group 0: channels 0 and 1, the type word 1.
    m_window->setFlexGroup(module()->serialNumber(), 0, 0x3, 0x1);
    dialog->close();
    QVERIFY(marker(&mark));
    // Here a change is the good outcome: any key that differs, apart from those changedKeys()
    // leaves out, counts as the group having reached the device.
    const QStringList changed = changedKeys(before, dump(), m_peer->channels() - 1);
    if (!changed.isEmpty())
        return;
    // The device is unchanged, so only word to the operator can excuse it. Status messages count
    // from init() on, since this case does not clear them in between.
    if (operatorTold(3000)) {
        qInfo().noquote() << (m_prompter->asked + m_statusMessages).join(QLatin1Char('\n'));
        QSKIP("refused and told");
    }
    QVERIFY2(false, "group 0 neither reached the device nor was the operator told");
}

// a. Voltage and current typed into the Channel menu's inputs in the display unit.

void TestConformance::setFromTheMenuInputs()
{
    const Units units = fetchUnits();
    USE_UNITS_WRITING_A_CURRENT(units);
    const int row = 1;
    selectRow(row);
    // Set before the action is triggered, because the prompter answers while trigger() runs.
    // 1345.6 V, typed as 1.3456 in kV, differs from the 1234.5 V the table case typed into this
    // row.
    m_prompter->typedNumber = rounded(1345.6 * voltageFactor(units.voltage), units.voltageDecimals);
    const double voltageTyped = m_prompter->typedNumber;
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelVoltage"))->trigger();
    // The label was emptied before, so an action that opened no input is told apart from one that
    // wrote a wrong value.
    QVERIFY2(!m_prompter->numberLabel.isEmpty(), "the voltage input was not offered");
    const double voltageExpected = voltageTyped / voltageFactor(units.voltage);
    QVERIFY2(holds(Quantity::VoltageSet, row, voltageExpected),
        qPrintable(QStringLiteral("typed %1 %2, the device holds %3 V, expected %4 V")
                       .arg(voltageTyped)
                       .arg(units.voltage)
                       .arg(simValue(Quantity::VoltageSet, row), 0, 'g', 9)
                       .arg(voltageExpected, 0, 'g', 9)));
    // Emptied again, or the voltage input's label would pass for the current input's.
    m_prompter->numberLabel.clear();
    m_prompter->typedNumber = rounded(
        0.45 * m_peer->nominalCurrent() * currentFactor(units.current), units.currentDecimals);
    const double currentTyped = m_prompter->typedNumber;
    // The poll may have set the table up again for the new units meanwhile.
    selectRow(row);
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelCurrent"))->trigger();
    QVERIFY2(!m_prompter->numberLabel.isEmpty(), "the current input was not offered");
    const double currentExpected = currentTyped / currentFactor(units.current);
    QVERIFY2(holds(Quantity::CurrentSet, row, currentExpected),
        qPrintable(QStringLiteral("typed %1 %2 into \"%5\", the device holds %3 A, expected %4 A")
                       .arg(currentTyped)
                       .arg(units.current)
                       .arg(simValue(Quantity::CurrentSet, row), 0, 'g', 9)
                       .arg(currentExpected, 0, 'g', 9)
                       .arg(m_prompter->numberLabel)));
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
}

// b. The Channel menu's voltage and current inputs confirmed as they opened, on
// values with more digits than the display unit shows.

void TestConformance::menuInputsUnchangedChangeNothing()
{
    const Units units = fetchUnits();
    USE_UNITS(units);
    const int row = 0;
    selectRow(row);
    // 1111.06 V shows as 1111.1 in V and 1.1111 in kV. An input that sends back what it shows
    // would move the device by 0.04 V; one that notices the missing edit leaves it alone.
    module()->setChannelVoltageSet(row, 1111.06f);
    module()->setChannelCurrentSet(row, float(0.4123456 * m_peer->nominalCurrent()));
    double settledMark = 0.0;
    QVERIFY(marker(&settledMark));
    QVERIFY(waitForSim(Quantity::VoltageSet, row, double(1111.06f), patienceMs));
    // The device holding the value is not enough: the inputs open on what the window has read, so
    // the module's copy must have caught up.
    QTRY_VERIFY_WITH_TIMEOUT(near(module()->channelVoltageSet(row), double(1111.06f)), patienceMs);
    const Dump before = dump();
    QVERIFY(!before.isEmpty());
    QStringList shown;
    selectRow(row);
    // typedNumber is still NaN from init(), so both inputs are confirmed with the number they
    // opened on.
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelVoltage"))->trigger();
    shown << QStringLiteral("%1 %2").arg(m_prompter->shownNumber).arg(units.voltage);
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelCurrent"))->trigger();
    shown << QStringLiteral("%1 %2").arg(m_prompter->shownNumber).arg(units.current);
    double mark = 0.0;
    QVERIFY(marker(&mark));
    // Compared before the channel is put back and asserted after, so that the restoring writes are
    // not counted and still happen when the case fails.
    const QStringList changed = changedKeys(before, dump(), m_peer->channels() - 1);
    // The channel goes back to the suite's value for the cases after this one.
    module()->setChannelVoltageSet(row, 1111.0f);
    module()->setChannelCurrentSet(row, float(0.4 * m_peer->nominalCurrent()));
    QVERIFY2(changed.isEmpty(),
        qPrintable(QStringLiteral("the inputs showed %1; changed: %2")
                       .arg(shown.join(QStringLiteral(", ")), changed.join(QStringLiteral("; ")))));
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
}

// a. The module's ramp speeds, in percent of the nominal value per second whatever
// the display unit, from the Module menu's inputs and from the fields.

void TestConformance::moduleRampSpeedFromTheWindow()
{
    const Units units = fetchUnits();
    USE_UNITS(units);
    auto *voltageEdit = m_window->findChild<QLineEdit *>(QStringLiteral("voltageRampSpeed"));
    auto *currentEdit = m_window->findChild<QLineEdit *>(QStringLiteral("currentRampSpeed"));
    QVERIFY(voltageEdit && currentEdit);
    selectRow(0);
    QTRY_VERIFY_WITH_TIMEOUT(!voltageEdit->text().isEmpty(), patienceMs);
    // A disabled field marks a module without current control; its voltage ramp is still tested in
    // full and the skip comes only after that.
    const bool currentOffered = currentEdit->isEnabled();
    // Each row writes values of its own, so that a row cannot pass on the last one's.
    const double step = QByteArray(QTest::currentDataTag()).startsWith('V') ? 0.0
        : QByteArray(QTest::currentDataTag()).startsWith('k')               ? 1.0
                                                                            : 2.0;
    // Logs the mismatch and returns the result, since a QVERIFY inside the lambda would return
    // from the lambda only.
    const auto arrived = [&](Quantity quantity, double expected, const char *how) {
        const bool held = holds(quantity, 0, expected);
        if (!held)
            qWarning().noquote() << how << "the device holds" << simValue(quantity, 0)
                                 << "%/s, expected" << expected << "%/s";
        return held;
    };

    // The three rows write 7.25, 8.25 and 9.25 from the menu and 8.5, 9.5 and 10.5 from the field,
    // so no write repeats the value before it.
    m_prompter->typedNumber = 7.25 + step;
    m_window->findChild<QAction *>(QStringLiteral("actionSetModulesVoltageRamp"))->trigger();
    QVERIFY2(!m_prompter->numberLabel.isEmpty(), "the voltage ramp input was not offered");
    QVERIFY(arrived(Quantity::VoltageRampSpeed, 7.25 + step, "voltage ramp from the menu:"));
    if (currentOffered) {
        m_prompter->numberLabel.clear();
        m_prompter->typedNumber = 21.5 + step;
        m_window->findChild<QAction *>(QStringLiteral("actionSetModulesCurrentRamp"))->trigger();
        QVERIFY2(!m_prompter->numberLabel.isEmpty(), "the current ramp input was not offered");
        QVERIFY(arrived(Quantity::CurrentRampSpeed, 21.5 + step, "current ramp from the menu:"));
    }

    const QString voltageText = QString::number(8.5 + step);
    voltageEdit->setText(voltageText);
    // Setting the text commits nothing; Return does, as it would for the operator.
    QTest::keyClick(voltageEdit, Qt::Key_Return);
    QVERIFY(arrived(Quantity::VoltageRampSpeed, 8.5 + step, "voltage ramp from the field:"));
    QTRY_COMPARE_WITH_TIMEOUT(voltageEdit->text(), voltageText, patienceMs);
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
    if (!currentOffered)
        QSKIP("not offered: the module has no current control, so no current ramp");
    const QString currentText = QString::number(42.5 + step);
    currentEdit->setText(currentText);
    QTest::keyClick(currentEdit, Qt::Key_Return);
    QVERIFY(arrived(Quantity::CurrentRampSpeed, 42.5 + step, "current ramp from the field:"));
    QTRY_COMPARE_WITH_TIMEOUT(currentEdit->text(), currentText, patienceMs);
}

// b. The ramp inputs and fields confirmed as they were filled, on ramp speeds with
// more decimals than the inputs show.

void TestConformance::moduleRampSpeedUnchangedChangesNothing()
{
    auto *voltageEdit = m_window->findChild<QLineEdit *>(QStringLiteral("voltageRampSpeed"));
    auto *currentEdit = m_window->findChild<QLineEdit *>(QStringLiteral("currentRampSpeed"));
    QVERIFY(voltageEdit && currentEdit);
    selectRow(0);
    module()->setVoltageRampSpeed(12.345f);
    module()->setCurrentRampSpeed(33.33f);
    double settledMark = 0.0;
    QVERIFY(marker(&settledMark));
    // Both fields show the module's values before anything is confirmed: a field still
    // showing the last case's value would rightly write what it shows.
    const auto fieldsShowTheModule = [&] {
        // A disabled current field is not waited for, as it may never show the value.
        return voltageEdit->text() == QLatin1String("12.345")
            && (!currentEdit->isEnabled() || currentEdit->text() == QLatin1String("33.33"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(fieldsShowTheModule(), patienceMs);
    const Dump before = dump();
    QVERIFY(!before.isEmpty());
    // The Module menu's inputs, then the fields: each checked on its own, since a
    // later write of the held value would hide an earlier rounded one.
    QStringList shown;
    // The input is confirmed as it opened. If it showed 12.35 for the held 12.345 and wrote that
    // back, the dump would show a changed key.
    m_window->findChild<QAction *>(QStringLiteral("actionSetModulesVoltageRamp"))->trigger();
    shown << QStringLiteral("voltage input %1").arg(m_prompter->shownNumber);
    if (currentEdit->isEnabled()) {
        m_window->findChild<QAction *>(QStringLiteral("actionSetModulesCurrentRamp"))->trigger();
        shown << QStringLiteral("current input %1").arg(m_prompter->shownNumber);
    }
    double mark = 0.0;
    QVERIFY(marker(&mark));
    // Judged before the fields are touched; the first dump stays the reference for both halves.
    QStringList changed = changedKeys(before, dump(), m_peer->channels() - 1);
    QVERIFY2(changed.isEmpty(),
        qPrintable(QStringLiteral("shown %1; changed: %2")
                       .arg(shown.join(QStringLiteral(", ")), changed.join(QStringLiteral("; ")))));

    // The fields must show the module's values again before Return, since Return commits whatever
    // text stands there.
    QTRY_VERIFY_WITH_TIMEOUT(fieldsShowTheModule(), patienceMs);
    shown =
        QStringList {QStringLiteral("fields %1, %2").arg(voltageEdit->text(), currentEdit->text())};
    QTest::keyClick(voltageEdit, Qt::Key_Return);
    if (currentEdit->isEnabled())
        QTest::keyClick(currentEdit, Qt::Key_Return);
    QVERIFY(marker(&mark));
    changed = changedKeys(before, dump(), m_peer->channels() - 1);
    QVERIFY2(changed.isEmpty(),
        qPrintable(QStringLiteral("shown %1; changed: %2")
                       .arg(shown.join(QStringLiteral(", ")), changed.join(QStringLiteral("; ")))));
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
}

// a. Channel rise and fall rates (V/s) belong to low-voltage modules.

void TestConformance::channelRatesFromTheWindow()
{
    selectRow(0);
    auto *rise = m_window->findChild<QAction *>(QStringLiteral("actionSetChannelVoltageRiseRate"));
    auto *fall = m_window->findChild<QAction *>(QStringLiteral("actionSetChannelVoltageFallRate"));
    QVERIFY(rise && fall);
    if (!rise->isVisible() && !fall->isVisible())
        QSKIP("not offered: the rise and fall rates are set on low-voltage modules only");
    m_prompter->typedNumber = 25.0;
    rise->trigger();
    // Read from the window's module and not from the simulator. 25 and 35 differ, so swapped rates
    // would be noticed.
    QTRY_COMPARE_WITH_TIMEOUT(module()->channelVoltageRiseRate(0), 25.0f, patienceMs);
    m_prompter->typedNumber = 35.0;
    fall->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(module()->channelVoltageFallRate(0), 35.0f, patienceMs);
}

// a and b. The crate dialog's fan speed, on the first crate the poll lists.

DialogCrate *TestConformance::openCrates()
{
    m_window->findChild<QAction *>(QStringLiteral("actionCrates"))->trigger();
    auto *dialog = m_window->findChild<DialogCrate *>();
    // The callers say what is missing when the poll lists no crate in time.
    if (dialog) {
        // Serial number 0 stands for no crate selected yet. The wait's result is dropped because
        // callers check the number again with a message of their own.
        const bool listed =
            QTest::qWaitFor([dialog] { return dialog->selectedSerialNumber() != 0; }, patienceMs);
        Q_UNUSED(listed)
    }
    return dialog;
}

bool TestConformance::setFanSpeedFromTheDialog(DialogCrate *dialog)
{
    // The button is kept for those who know the crate access code; the code is
    // not what this case is about.
    dialog->setFanSpeedEnabled(true);
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("setFanSpeed"));
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    // No other input has opened in the calling cases since init() emptied the label, so text in it
    // comes from this press.
    return !m_prompter->numberLabel.isEmpty();
}

void TestConformance::crateFanSpeedFromTheDialog()
{
    if (m_window->crateCount() == 0)
        QSKIP("not offered: the connection shows no crate");
    DialogCrate *dialog = openCrates();
    QVERIFY(dialog);
    QVERIFY2(dialog->selectedSerialNumber() != 0, "the poll never listed the crate");
    // getInt() cuts this to the range the dialog allows, so 2100 has to lie inside it.
    m_prompter->typedNumber = 2100;
    const bool asked = setFanSpeedFromTheDialog(dialog);
    QVERIFY2(asked, "the fan speed input was not offered");
    if (m_peer->keys(Quantity::FanSpeed, 0).isEmpty()) {
        dialog->close();
        notOfferedMustBeTold("the fan speed typed into the crate dialog");
        return;
    }
    // Polled directly instead of through holds(), whose marker is a channel voltage and says
    // nothing about when a crate write arrives.
    const bool arrived =
        QTest::qWaitFor([this] { return near(simValue(Quantity::FanSpeed, 0), 2100.0); }, markerMs);
    QVERIFY2(arrived,
        qPrintable(QStringLiteral("typed 2100 rpm, the crate holds %1 rpm")
                       .arg(simValue(Quantity::FanSpeed, 0))));
    auto *shown = dialog->findChild<QLineEdit *>(QStringLiteral("txtFan1"));
    QVERIFY(shown);
    QTRY_COMPARE_WITH_TIMEOUT(shown->text(), QStringLiteral("2100"), patienceMs);
    dialog->close();
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
}

void TestConformance::crateFanSpeedUnchangedChangesNothing()
{
    if (m_window->crateCount() == 0)
        QSKIP("not offered: the connection shows no crate");
    DialogCrate *dialog = openCrates();
    QVERIFY(dialog);
    QVERIFY2(dialog->selectedSerialNumber() != 0, "the poll never listed the crate");
    auto *shown = dialog->findChild<QLineEdit *>(QStringLiteral("txtFan1"));
    QVERIFY(shown);
    // An empty field means that the speed has not been read yet; confirming then could send a
    // number the crate never reported.
    QTRY_VERIFY_WITH_TIMEOUT(!shown->text().isEmpty(), patienceMs);
    double settledMark = 0.0;
    QVERIFY(marker(&settledMark));
    const Dump before = dump();
    QVERIFY(!before.isEmpty());
    const QString showing = shown->text();
    QVERIFY2(setFanSpeedFromTheDialog(dialog), "the fan speed input was not offered");
    dialog->close();
    double mark = 0.0;
    QVERIFY(marker(&mark));
    const QStringList changed = changedKeys(before, dump(), m_peer->channels() - 1);
    QVERIFY2(changed.isEmpty(),
        qPrintable(QStringLiteral("the dialog showed %1 rpm, the input %2; changed: %3")
                       .arg(showing)
                       .arg(m_prompter->shownNumber)
                       .arg(changed.join(QStringLiteral("; ")))));
    // The device has to be unchanged first. A crate without a fan speed item then ends as a skip
    // if the operator was told, and passes if nothing was said.
    if (m_peer->keys(Quantity::FanSpeed, 0).isEmpty() && operatorTold(3000))
        QSKIP("not offered: refused and told");
}

// c. A profile saved in each display unit: the files are the same byte for byte,
// and loading each leaves the device as it was.

void TestConformance::profileIsTheSameInEveryUnit()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString micro = QString(QChar(0x00B5)) + QLatin1Char('A');
    const QList<Units> all = {{QStringLiteral("V"), 1, QStringLiteral("mA"), 4},
        {QStringLiteral("kV"), 4, micro, 1}, {QStringLiteral("%"), 6, QStringLiteral("%"), 6}};
    selectRow(0);
    double settledMark = 0.0;
    QVERIFY(marker(&settledMark));
    const Dump before = dump();
    QVERIFY(!before.isEmpty());
    // Keyed by the unit pair and sorted by it: % comes before V, and V before k. The first file,
    // used as reference below, is therefore the percent one when it is offered, not the first
    // saved.
    QMap<QString, QByteArray> files;
    QStringList changedOnLoad;
    QStringList notOffered;
    QList<Units> offered;
    // Every file first: a load or a marker between them would change what they hold.
    for (const Units &units : all) {
        const QString tag = units.voltage + QLatin1Char(' ') + units.current;
        const UnitChoice choice = applyUnits(units);
        if (choice == UnitChoice::NotOffered) {
            notOffered << tag;
            continue;
        }
        QVERIFY2(choice == UnitChoice::Applied, qPrintable(tag));
        offered << units;
        // Numbered by the files already read, so a pair that is not offered leaves no gap and the
        // number equals the pair's place in the offered list, which the load loop relies on. If kV
        // is missing, % is saved as profile-1.
        m_prompter->fileName = folder.filePath(QStringLiteral("profile-%1.txt").arg(files.size()));
        m_window->findChild<QAction *>(QStringLiteral("actionSaveProfile"))->trigger();
        QFile file(m_prompter->fileName);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(tag));
        files.insert(tag, file.readAll());
    }
    // Second pass, with each file loaded under the units it was saved in. Each load is compared
    // with the one dump taken before the first save, so a drift over several loads would add up
    // and show.
    for (int i = 0; i < offered.size(); ++i) {
        const Units &units = offered.at(i);
        const QString tag = units.voltage + QLatin1Char(' ') + units.current;
        QVERIFY(applyUnits(units) == UnitChoice::Applied);
        m_prompter->fileName = folder.filePath(QStringLiteral("profile-%1.txt").arg(i));
        m_window->findChild<QAction *>(QStringLiteral("actionLoadProfile"))->trigger();
        double mark = 0.0;
        QVERIFY(marker(&mark));
        const QStringList changed = changedKeys(before, dump(), m_peer->channels() - 1);
        if (!changed.isEmpty())
            changedOnLoad << tag + QStringLiteral(": ") + changed.join(QStringLiteral("; "));
    }
    const QByteArray first = files.first();
    QStringList differing;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (it.value() != first)
            differing << it.key();
    }
    QStringList lines;
    if (!differing.isEmpty()) {
        const QList<QByteArray> a = first.split('\n');
        const QList<QByteArray> b = files.value(differing.first()).split('\n');
        // value(i) returns an empty line past the end, so a file that is longer than the other
        // shows its extra lines. Six lines keep the message readable.
        for (int i = 0; i < qMax(a.size(), b.size()) && lines.size() < 6; ++i) {
            if (a.value(i) != b.value(i))
                lines << QString::fromUtf8(a.value(i) + " / " + b.value(i));
        }
    }
    QVERIFY2(differing.isEmpty(),
        qPrintable(QStringLiteral("the profiles saved in %1 differ from the one in %2: %3")
                       .arg(differing.join(QStringLiteral(", ")), files.firstKey(),
                           lines.join(QStringLiteral("; ")))));
    QVERIFY2(changedOnLoad.isEmpty(), qPrintable(changedOnLoad.join(QLatin1Char('\n'))));
    if (!notOffered.isEmpty())
        qInfo().noquote() << "display units not offered:" << notOffered.join(QStringLiteral(", "));
}

// e. A value whose read failed, or of a device that is lost, shows as unknown: no number, no
// state, no marker; and the automatic sweep takes no step from it.

DialogAutomatic *TestConformance::openSweep()
{
    // Expects the row to be selected already, as the sweep works on the current channel. One step
    // of 1 V is far more than near() forgives, about 0.05 V even at the upper limit of 5000 V, so
    // a single step taken by mistake is seen.
    m_window->findChild<QAction *>(QStringLiteral("actionAutomatic"))->trigger();
    auto *dialog = m_window->findChild<DialogAutomatic *>();
    if (!dialog)
        return nullptr;
    dialog->findChild<QRadioButton *>(QStringLiteral("chkChannel"))->setChecked(true);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbLower"))->setValue(100.0);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbUpper"))->setValue(5000.0);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbIncrement"))->setValue(1.0);
    return dialog;
}

QString TestConformance::shownDespiteUnknown(int row)
{
    QStringList shown;
    for (const int column : {ChannelTable::VoltageSetColumn, ChannelTable::VoltageMeasureColumn,
             ChannelTable::CurrentSetColumn, ChannelTable::CurrentMeasureColumn}) {
        // An empty cell counts as shown too: unknown has to be stated with a question mark, not by
        // silence.
        if (cell(row, column) != QLatin1String("?"))
            shown << QStringLiteral("column %1 \"%2\"").arg(column).arg(cell(row, column));
    }
    if (cell(row, ChannelTable::StatusColumn) != QLatin1String("unknown"))
        shown << QStringLiteral("status \"%1\"").arg(cell(row, ChannelTable::StatusColumn));
    for (const int column :
        {ChannelTable::ConstantVoltageColumn, ChannelTable::ConstantCurrentColumn}) {
        const QTableWidgetItem *item = m_table->item(row, column);
        // White is the background without a marker. An item whose brush was never set reports
        // black and would count as marked, so the table has to set white itself.
        if (item && item->background().color() != QColor(Qt::white))
            shown << QStringLiteral("marker in column %1").arg(column);
    }
    return shown.join(QStringLiteral(", "));
}

// Two stages on one row: first a single failed read, where the simulator can do that, then a lost
// device. In both the sweep is stepped by hand while the value is unknown, and the device must
// still hold the old voltage afterwards. The sweep dialog stays open throughout, with the limits
// and the step that openSweep() entered.
void TestConformance::unreadValueShowsUnknown()
{
    const int row = 1;
    selectRow(row);
    QTRY_VERIFY_WITH_TIMEOUT(module() && module()->channelAnswered(row), patienceMs);
    DialogAutomatic *automatic = openSweep();
    QVERIFY(automatic);
    // Closes the sweep on each way out, including the return inside a failing QVERIFY.
    auto closeSweep = qScopeGuard([automatic] { automatic->close(); });
    // Runs one sweep step at once instead of waiting for a timer. The function is found by name;
    // false means that the call could not be made.
    const auto sweep = [this] {
        return QMetaObject::invokeMethod(m_window.get(), "autoTimerUpdate");
    };

    // One read fails, where the simulator can fail one value: that cell is unknown.
    const double held = simValue(Quantity::VoltageSet, row);
    if (m_peer->failVoltageSetRead(row, true)) {
        // Undoes the failure if a check below returns early. It is dismissed once the explicit
        // call takes over, whose result can be verified.
        auto answerAgain = qScopeGuard([this, row] { m_peer->failVoltageSetRead(row, false); });
        QTRY_COMPARE_WITH_TIMEOUT(
            cell(row, ChannelTable::VoltageSetColumn), QStringLiteral("?"), patienceMs);
        QVERIFY2(cell(row, ChannelTable::VoltageMeasureColumn) != QLatin1String("?"),
            "one failed value makes the others of the row unknown too");
        QVERIFY(sweep());
        // The voltage input over a value it could not read is not offered (it would open at
        // 0): nothing is sent, and the operator is told.
        selectRow(row);
        // NaN again, so that a number found here afterwards could only come from an input that
        // opened.
        m_prompter->shownNumber = qQNaN();
        m_window->findChild<QAction *>(QStringLiteral("actionSetChannelVoltage"))->trigger();
        QVERIFY(std::isnan(m_prompter->shownNumber));
        QVERIFY2(m_window->statusBar()->currentMessage().contains(QLatin1String("was not sent")),
            qPrintable(m_window->statusBar()->currentMessage()));
        answerAgain.dismiss();
        QVERIFY(m_peer->failVoltageSetRead(row, false));
        QVERIFY2(holds(Quantity::VoltageSet, row, held),
            "the sweep stepped from a voltage set value it could not read");
        QTRY_VERIFY_WITH_TIMEOUT(
            cell(row, ChannelTable::VoltageSetColumn) != QLatin1String("?"), patienceMs);
    } else {
        qInfo("no single failed value: the simulator cannot fail one read");
    }

    // The device is lost: nothing it reported before is shown as its state now.
    const double before = simValue(Quantity::VoltageSet, row);
    QVERIFY(m_peer->setLost(true));
    // From here on a failing check would leave the device lost for the next cases; the guard
    // brings it back.
    auto comeBack = qScopeGuard([this] { m_peer->setLost(false); });
    const auto allUnknown = [this] {
        for (int r = 0; r < m_table->rowCount(); ++r) {
            if (!shownDespiteUnknown(r).isEmpty())
                return false;
        }
        return true;
    };
    // The result is only stored: the texts are gathered next, while the device is still lost, and
    // judged after it is back.
    const bool unknown = QTest::qWaitFor(allUnknown, patienceMs);
    QStringList shown;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const QString text = shownDespiteUnknown(r);
        if (!text.isEmpty())
            shown << QStringLiteral("row %1: %2").arg(r).arg(text);
    }
    const auto *summary = m_window->findChild<QLabel *>(QStringLiteral("moduleSummaryStatus"));
    const QString summaryText = summary ? summary->text() : QString();
    QStringList panel;
    if (auto *channelPanel = m_window->findChild<ChannelStatusWidget *>()) {
        for (const QLabel *label : channelPanel->findChildren<QLabel *>()) {
            // Each label of the panel has to be empty or say unknown; others are kept for the
            // message.
            if (!label->text().isEmpty() && !label->text().contains(QLatin1String("unknown")))
                panel << label->text();
        }
    }
    // One step while the device is lost, taken before it returns, so that the last check can tell
    // whether it wrote anything.
    const bool swept = sweep();
    comeBack.dismiss();
    QVERIFY(m_peer->setLost(false));
    QVERIFY(swept);
    QVERIFY2(unknown, qPrintable(shown.join(QStringLiteral("; "))));
    QVERIFY2(!summaryText.contains(QLatin1String("Supply is bad")), qPrintable(summaryText));
    QVERIFY2(panel.isEmpty(), qPrintable(panel.join(QStringLiteral("; "))));
    // The module has to answer and the cell to show a value again, or the marker that holds()
    // sends could be lost while the device is still coming back.
    QTRY_VERIFY_WITH_TIMEOUT(module() && module()->channelAnswered(row)
            && cell(row, ChannelTable::VoltageSetColumn) != QLatin1String("?"),
        patienceMs);
    QVERIFY2(
        holds(Quantity::VoltageSet, row, before), "the sweep stepped while the device was lost");
}

// f. A channel that went off by itself stays off whatever else the operator changes of it,
// until the operator switches it on again.

void TestConformance::trippedChannelStaysOff()
{
    const int row = 1;
    QAction *const on = m_window->findChild<QAction *>(QStringLiteral("actionSetChannelOn"));
    QAction *const off = m_window->findChild<QAction *>(QStringLiteral("actionSetChannelOff"));
    selectRow(row);
    on->trigger();
    // channelOn() asks the device, not the window, so a click that changed only the display does
    // not pass.
    QVERIFY2(QTest::qWaitFor([&] { return m_peer->channelOn(row) == 1; }, patienceMs),
        "the operator's on did not reach the device");
    // The window has read the channel on, so every copy of the word holds the on bit.
    QTRY_VERIFY_WITH_TIMEOUT(
        module() && module()->channelStatus(row).on() && module()->channelControl(row).on(),
        patienceMs);

    QVERIFY(m_peer->trip(row));
    // The trip has to be in effect in the device at once, so this is a plain comparison without a
    // wait.
    QCOMPARE(m_peer->channelOn(row), 0);
    // Until the window has read the status since the trip it cannot know of it.
    QTRY_VERIFY_WITH_TIMEOUT(
        module() && module()->channelAnswered(row) && !module()->channelStatus(row).on(),
        patienceMs);

    DialogChannelBounds *bounds = openBounds(row);
    QVERIFY(bounds);
    auto *asymmetric = bounds->findChild<QCheckBox *>(QStringLiteral("chkAVBND"));
    QVERIFY(asymmetric);
    // Each step is an operator action that writes something else of the channel. Were the on bit
    // of an old copy sent along, the tripped channel would come back on. Clear events stands last,
    // so that the steps before it run while the trip may still be reported.
    const struct
    {
        const char *what;
        std::function<void()> act;
    } steps[] = {
        {"clear emergency off",
            [this, row] {
                selectRow(row);
                m_window->findChild<QAction *>(QStringLiteral("actionClearChannelEmergencyOff"))
                    ->trigger();
            }},
        {"emergency off",
            [this, row] {
                selectRow(row);
                m_window->findChild<QAction *>(QStringLiteral("actionSetChannelEmergencyOff"))
                    ->trigger();
            }},
        {"clear emergency off again",
            [this, row] {
                selectRow(row);
                m_window->findChild<QAction *>(QStringLiteral("actionClearChannelEmergencyOff"))
                    ->trigger();
            }},
        {"a bound flag of the bounds dialog",
            [asymmetric] { asymmetric->setChecked(!asymmetric->isChecked()); }},
        {"the bound flag back", [asymmetric] { asymmetric->setChecked(!asymmetric->isChecked()); }},
        {"clear events",
            [this, row] {
                selectRow(row);
                m_window->findChild<QAction *>(QStringLiteral("actionClearChannelEvents"))
                    ->trigger();
            }},
    };
    QStringList switchedOn;
    for (const auto &step : steps) {
        step.act();
        double mark = 0.0;
        // Waits for the marker sent after the step; asking the device earlier could find the
        // channel off merely because the step's write was still on its way.
        QVERIFY2(marker(&mark), step.what);
        // Any answer other than 0 is noted and the loop goes on, so the message names each step
        // that failed and not just the first.
        if (m_peer->channelOn(row) != 0)
            switchedOn << QLatin1String(step.what);
        // Put right, so that each step starts from a channel that is off.
        if (m_peer->channelOn(row) == 1) {
            selectRow(row);
            off->trigger();
            QVERIFY(QTest::qWaitFor([&] { return m_peer->channelOn(row) == 0; }, patienceMs));
        }
    }
    bounds->close();
    QVERIFY2(switchedOn.isEmpty(),
        qPrintable(QStringLiteral("the tripped channel came on after: %1")
                       .arg(switchedOn.join(QStringLiteral(", ")))));

    // The operator's own on still switches it on; then it goes off for the cases after.
    selectRow(row);
    // Shows the other side of the rule: staying off must not turn into being locked.
    on->trigger();
    QVERIFY2(QTest::qWaitFor([&] { return m_peer->channelOn(row) == 1; }, patienceMs),
        "the operator's on after the trip did not reach the device");
    off->trigger();
    QVERIFY(QTest::qWaitFor([&] { return m_peer->channelOn(row) == 0; }, patienceMs));
}

// d. A voltage typed while the device does not answer reaches the operator.

void TestConformance::unsentWriteReachesTheOperator()
{
    // One pair of units is enough, as the point is the unsent write and not the conversion. The
    // extra parentheses keep the commas inside the braces from splitting the macro argument.
    USE_UNITS((Units {QStringLiteral("V"), 1, QStringLiteral("mA"), 4}));
    QVERIFY(m_peer->setSilent(true));
    // Emptied after the silence has begun, as applying the units may already have left a message
    // that would pass for the refusal.
    m_statusMessages.clear();
    // Markers sent around the silence may be logged as lost. The length kept here lets the end of
    // the case take out just those entries.
    const int lostBefore = m_lostWrites.size();
    // 777 V is typed into this row by no other case, so finding it later proves that this write
    // arrived.
    m_window->tableCellDataChanged(1, ChannelTable::VoltageSetColumn, QStringLiteral("777.0"));
    const bool wasTold = operatorTold(markerMs);
    // Answering again comes before the verdict, so that a failing case does not leave a mute
    // device behind.
    QVERIFY(m_peer->setSilent(false));
    // Not told is right only when the command still reaches the device: once the
    // module answers again, a later write has arrived and so should this one.
    bool arrived = wasTold;
    // Silence in the window is accepted only if the write arrives late. Once the channel answers,
    // holds() sends a marker behind it and then looks for 777 V.
    if (!wasTold) {
        QTRY_VERIFY_WITH_TIMEOUT(module() && module()->channelAnswered(1), patienceMs);
        arrived = holds(Quantity::VoltageSet, 1, 777.0);
    }
    // Writes lost around the silence belong to this case, not to the suite's count.
    while (m_lostWrites.size() > lostBefore)
        qInfo().noquote() << "lost around the silence:" << m_lostWrites.takeLast();
    QVERIFY2(wasTold || arrived,
        "the window said nothing about a voltage that could not be sent, and it never arrived");
    if (!wasTold)
        qInfo("not told, but the voltage reached the device once it answered again");
    // The window comes back to the device for the cases after this one, where the connection
    // outlives a silence.
    if (m_peer->reconnectsAfterSilence())
        QTRY_VERIFY_WITH_TIMEOUT(module() && module()->channelAnswered(0), patienceMs);
}

// Builds main() with a QApplication, as the widgets need. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestConformance)
#include "tst_conformance.moc"
