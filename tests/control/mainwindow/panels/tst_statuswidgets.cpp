/*
 * Checks the channel and module status panels by setting flags and comparing the exact rich text
 * of their labels, colour prefix included. Tables link each flag setter to a label name, and the
 * data-driven tests turn on chosen flags and inspect every listed line, so a flag that leaks into
 * a neighbouring line is caught too. For module status, setters, label names, ModuleFlag bits and
 * expected texts all share one index order that must be kept in step. Low-voltage mode is tested
 * separately because the two panels react to it differently.
 */
#include "channelstatuswidget.h"
#include "modulestatuswidget.h"

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

namespace {

// The tags stay unclosed because the label texts are compared character for character with prefix
// plus text. These strings must also stay above the tables: objects in one source file are
// initialised in order of definition, and the tables copy them.
const QString Red = QStringLiteral("<font color=\"red\"><strong>");
const QString Orange = QStringLiteral("<font color=\"orange\"><strong>");
const QString DarkGreen = QStringLiteral("<font color=\"darkgreen\"><strong>");
// Marks a channel flag that is not set or a module switch that is off. Unlike the other prefixes
// it has no strong tag, so such lines are not bold.
const QString Gray = QStringLiteral("<font color=\"gray\">");

using ChannelStatusSetter = void (ChannelStatus::*)(bool);
using ChannelEventSetter = void (varnhal::ChannelEventFlags::*)(bool);
using ModuleStatusSetter = void (ModuleStatus::*)(bool);
using ModuleEventSetter = void (varnhal::ModuleEventFlags::*)(bool);

// Describes one channel status line. The colour applies only while the flag is set; otherwise the
// same text is expected behind the Gray prefix.
struct ChannelLine
{
    const char *label;
    const char *text;
    ChannelStatusSetter setter;
    QString colour;
};

// Operating states are dark green and limits, trips and other faults red, while the input error
// alone is orange. A line keeps its text whether its flag is set or not and only changes its
// prefix.
const ChannelLine channelStatusLines[] = {
    {"channelStatusConstantVoltage", "Constant Voltage", &ChannelStatus::setConstantVoltage,
        DarkGreen},
    {"channelStatusConstantCurrent", "Constant Current", &ChannelStatus::setConstantCurrent,
        DarkGreen},
    {"channelStatusOn", "On", &ChannelStatus::setOn, DarkGreen},
    {"channelStatusRamping", "Ramping", &ChannelStatus::setRamping, DarkGreen},
    {"channelStatusVoltageLimit", "Voltage Limit", &ChannelStatus::setVoltageLimit, Red},
    {"channelStatusCurrentLimit", "Current Limit", &ChannelStatus::setCurrentLimit, Red},
    {"channelStatusVoltageBounds", "Voltage Bounds", &ChannelStatus::setVoltageBounds, Red},
    {"channelStatusCurrentBounds", "Current Bounds", &ChannelStatus::setCurrentBounds, Red},
    {"channelStatusCurrentTrip", "Current Trip", &ChannelStatus::setCurrentTrip, Red},
    {"channelStatusEmergencyOff", "Emergency Off", &ChannelStatus::setEmergency, Red},
    {"channelStatusExternalInhibit", "External Inhibit", &ChannelStatus::setExternalInhibit, Red},
    {"channelStatusInputError", "Input Error", &ChannelStatus::setInputError, Orange},
    {"channelStatusLowCurrentRange", "Low Current Range", &ChannelStatus::setLowCurrentRange,
        DarkGreen},
};

// Same layout as ChannelLine, but as a separate type because the setter is a member of a different
// class and the pointer types do not convert into each other.
struct ChannelEventLine
{
    const char *label;
    const char *text;
    ChannelEventSetter setter;
    QString colour;
};

// The wording differs from the status table where the event means something else: channelEventOn
// reads "On to Off" and channelEventEndOfRamp reads "End of Ramping". The low current range has a
// status line but no entry here.
const ChannelEventLine channelEventLines[] = {
    {"channelEventConstantVoltage", "Constant Voltage", &ChannelEventStatus::setConstantVoltage,
        DarkGreen},
    {"channelEventConstantCurrent", "Constant Current", &ChannelEventStatus::setConstantCurrent,
        DarkGreen},
    {"channelEventOn", "On to Off", &ChannelEventStatus::setOnToOff, DarkGreen},
    {"channelEventEndOfRamp", "End of Ramping", &ChannelEventStatus::setEndOfRamping, DarkGreen},
    {"channelEventVoltageLimit", "Voltage Limit", &ChannelEventStatus::setVoltageLimit, Red},
    {"channelEventCurrentLimit", "Current Limit", &ChannelEventStatus::setCurrentLimit, Red},
    {"channelEventVoltageBounds", "Voltage Bounds", &ChannelEventStatus::setVoltageBounds, Red},
    {"channelEventCurrentBounds", "Current Bounds", &ChannelEventStatus::setCurrentBounds, Red},
    {"channelEventCurrentTrip", "Current Trip", &ChannelEventStatus::setCurrentTrip, Red},
    {"channelEventEmergencyOff", "Emergency Off", &ChannelEventStatus::setEmergency, Red},
    {"channelEventExternalInhibit", "External Inhibit", &ChannelEventStatus::setExternalInhibit,
        Red},
    {"channelEventInputError", "Input Error", &ChannelEventStatus::setInputError, Orange},
};

// Module status flags in the order of moduleStatusLabels.
const ModuleStatusSetter moduleStatusSetters[] = {
    &ModuleStatus::setModuleGood,
    &ModuleStatus::setTemperatureGood,
    &ModuleStatus::setSafetyLoopGood,
    &ModuleStatus::setSupplyGood,
    &ModuleStatus::setServiceNeeded,
    &ModuleStatus::setEventActive,
    &ModuleStatus::setNoSumError,
    &ModuleStatus::setInputError,
    &ModuleStatus::setAdjustment,
    &ModuleStatus::setKillEnable,
    &ModuleStatus::setNoRamp,
    &ModuleStatus::setHighVoltageOn,
};
// Entry i names the label written for bit i of ModuleFlag. A new flag needs an entry here, a
// setter at the same place above, a bit below, a longer expected list in each row and new loop
// bounds.
const char *const moduleStatusLabels[] = {
    "moduleStatusModuleGood",
    "moduleStatusTemperature",
    "moduleStatusSafetyLoop",
    "moduleStatusSupply",
    "moduleStatusService",
    "moduleStatusEventActive",
    "moduleStatusNoSumError",
    "moduleStatusInputError",
    "moduleStatusAdjustment",
    "moduleStatusKillEnable",
    "moduleStatusNoRamp",
    "moduleStatusHighVoltageOn",
};
// Lets a test row name its flags in a single number. Each bit position equals the index of the
// flag's setter: KillEnable is bit 9 and moduleStatusSetters[9] is setKillEnable.
enum ModuleFlag : uint {
    Good = 1u << 0,
    TemperatureGood = 1u << 1,
    SafetyLoopGood = 1u << 2,
    SupplyGood = 1u << 3,
    ServiceNeeded = 1u << 4,
    EventActive = 1u << 5,
    NoSumError = 1u << 6,
    InputError = 1u << 7,
    Adjustment = 1u << 8,
    KillEnable = 1u << 9,
    NoRamp = 1u << 10,
    HighVoltageOn = 1u << 11,
    // Holds just the flags whose absence means trouble, bits 0 to 3 and 6, which gives 0x4F.
    // ServiceNeeded, EventActive and InputError are left out because for them it is the set state
    // that reports something.
    AllGood = Good | TemperatureGood | SafetyLoopGood | SupplyGood | NoSumError
};

// Builds a status from ModuleFlag bits. Every setter is called, with false for a clear bit, so the
// result does not depend on the defaults of ModuleStatus. For 0x600 only the setters at 9 and 10,
// kill enable and no ramp, receive true.
ModuleStatus moduleStatus(uint flags)
{
    ModuleStatus status;
    for (int i = 0; i < 12; ++i)
        (status.*moduleStatusSetters[i])((flags >> i) & 1u);
    return status;
}

// A missing label yields a placeholder with its name instead of a crash. The placeholder is never
// empty, so comparisons as well as the checks for an empty line fail and show which label is
// absent.
QString labelText(QWidget &widget, const char *name)
{
    auto *label = widget.findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

} // namespace

class TestStatusWidgets : public QObject
{
    Q_OBJECT

private slots:
    // Slots ending in _data supply the rows for the slot named without that ending; the remaining
    // slots run once.
    void channelStatusLine_data();
    void channelStatusLine();
    void channelEventLine_data();
    void channelEventLine();
    void channelPanelKeepsTextsForLowVoltage();
    void moduleStatusLines_data();
    void moduleStatusLines();
    void moduleStatusIsEmptyForLowVoltage();
    void moduleEventLine_data();
    void moduleEventLine();
    void clearEventsButtons();
};

void TestStatusWidgets::channelStatusLine_data()
{
    QTest::addColumn<int>("line");
    // Index -1 matches no table entry, so this row sets nothing and expects every line in gray.
    QTest::newRow("no flag set") << -1;
    for (int i = 0; i < int(std::size(channelStatusLines)); ++i)
        QTest::newRow(channelStatusLines[i].label) << i;
}

void TestStatusWidgets::channelStatusLine()
{
    QFETCH(int, line);
    ChannelStatus status;
    if (line >= 0)
        (status.*channelStatusLines[line].setter)(true);

    ChannelStatusWidget widget;
    widget.setChannelStatus(status);
    for (int i = 0; i < int(std::size(channelStatusLines)); ++i) {
        const ChannelLine &l = channelStatusLines[i];
        QCOMPARE(labelText(widget, l.label), (i == line ? l.colour : Gray) + QLatin1String(l.text));
        // The colour prefix makes the label render as rich text.
        auto *label = widget.findChild<QLabel *>(QLatin1String(l.label));
        // The label is known to exist here, because the comparison above would have ended the test
        // on the placeholder. AutoText is accepted only if Qt itself takes the string for rich
        // text; as plain text the tags would be visible.
        QVERIFY(label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())));
    }
    // Status and event lines are written separately.
    QCOMPARE(labelText(widget, "channelEventOn"), QStringLiteral("On"));
}

void TestStatusWidgets::channelEventLine_data()
{
    QTest::addColumn<int>("line");
    QTest::newRow("no flag set") << -1;
    for (int i = 0; i < int(std::size(channelEventLines)); ++i)
        QTest::newRow(channelEventLines[i].label) << i;
}

// Works like channelStatusLine on the event lines. Passing an event status without flags still
// writes them, so the row with -1 expects gray prefixes and not the untouched initial texts.
void TestStatusWidgets::channelEventLine()
{
    QFETCH(int, line);
    ChannelEventStatus events;
    if (line >= 0)
        (events.*channelEventLines[line].setter)(true);

    ChannelStatusWidget widget;
    widget.setChannelEventStatus(events);
    for (int i = 0; i < int(std::size(channelEventLines)); ++i) {
        const ChannelEventLine &l = channelEventLines[i];
        QCOMPARE(labelText(widget, l.label), (i == line ? l.colour : Gray) + QLatin1String(l.text));
    }
}

// In low-voltage mode the channel panel ignores both kinds of update and keeps what it showed
// before. The first status is set before the switch so that there is a coloured line to preserve.
void TestStatusWidgets::channelPanelKeepsTextsForLowVoltage()
{
    ChannelStatusWidget widget;
    QVERIFY(!widget.wienerLowVoltage());
    ChannelStatus status;
    status.setOn(true);
    widget.setChannelStatus(status);

    widget.setWienerLowVoltage(true);
    QVERIFY(widget.wienerLowVoltage());
    ChannelStatus tripped;
    tripped.setCurrentTrip(true);
    ChannelEventStatus events;
    events.setCurrentTrip(true);
    widget.setChannelStatus(tripped);
    widget.setChannelEventStatus(events);
    QCOMPARE(labelText(widget, "channelStatusOn"), DarkGreen + QStringLiteral("On"));
    // Gray comes from the first status, in which the trip flag was clear. Had the later status
    // been taken over, the line would be red.
    QCOMPARE(labelText(widget, "channelStatusCurrentTrip"), Gray + QStringLiteral("Current Trip"));
    // No event update came before the switch, so this label still has its initial text without any
    // prefix.
    QCOMPARE(labelText(widget, "channelEventCurrentTrip"), QStringLiteral("Current Trip"));
}

// Each row gives the flags, the twelve expected lines in moduleStatusLabels order and the expected
// problem text. Together the rows fix a ranking for the problem: service need comes before a bad
// supply, a bad supply before an open loop, and an open loop before high temperature.
void TestStatusWidgets::moduleStatusLines_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("problem");

    const QString bad = Red + QStringLiteral("Module is bad");
    const QString hot = Red + QStringLiteral("Temperature is too high");
    const QString open = Red + QStringLiteral("Safety Loop is open");
    const QString supply = Red + QStringLiteral("Supply is bad");
    const QString service = Red + QStringLiteral("Service is needed");
    const QString good = DarkGreen + QStringLiteral("Module is good");
    const QString cool = DarkGreen + QStringLiteral("Temperature is good");
    const QString closed = DarkGreen + QStringLiteral("Safety Loop is closed");
    const QString supplyGood = DarkGreen + QStringLiteral("Supply is good");
    const QString noEvent = DarkGreen + QStringLiteral("No Event Active");
    const QString noSum = DarkGreen + QStringLiteral("No Sum Error");
    const QString noInput = DarkGreen + QStringLiteral("No Input Error");
    const QString adjOff = Gray + QStringLiteral("Adjustment is off");
    const QString killOff = Gray + QStringLiteral("Kill is disabled");
    const QString ramping = Gray + QStringLiteral("Ramping");

    // With all bits clear the first four lines report faults, and the problem is the supply, which
    // outranks the other three. The lines for service and high voltage are empty, not gray,
    // because they show text only when their flag is set.
    QTest::newRow("no flag set") << 0u
                                 << QStringList {bad, hot, open, supply, QString(), noEvent,
                                        Red + QStringLiteral("Sum Error"), noInput, adjOff, killOff,
                                        ramping, QString()}
                                 << supply;
    // The cast matters: QtTest checks a value's type against the column, which is declared as
    // uint, and a bare enumerator has the type ModuleFlag.
    QTest::newRow("good in every respect")
        << uint(AllGood)
        << QStringList {good, cool, closed, supplyGood, QString(), noEvent, noSum, noInput, adjOff,
               killOff, ramping, QString()}
        << QString();
    // Only the supply bit is missing from the good set while service is needed. Both lines turn
    // red, but only the service text becomes the problem.
    QTest::newRow("service need wins over a bad supply")
        << uint(Good | TemperatureGood | SafetyLoopGood | NoSumError | ServiceNeeded)
        << QStringList {good, cool, closed, supply, service, noEvent, noSum, noInput, adjOff,
               killOff, ramping, QString()}
        << service;
    // Temperature and safety loop are both bad here, so the expected text shows which of them
    // takes precedence.
    QTest::newRow("open loop wins over temperature")
        << uint(Good | SupplyGood | NoSumError)
        << QStringList {good, hot, open, supplyGood, QString(), noEvent, noSum, noInput, adjOff,
               killOff, ramping, QString()}
        << open;
    // Clearing bit 6 from 0x4F leaves 0x0F, and adding bits 5 and 7 gives 0xAF. Three lines then
    // show an error or an active event, yet the problem text stays empty.
    QTest::newRow("errors are no problems")
        << ((AllGood & ~uint(NoSumError)) | EventActive | InputError)
        << QStringList {good, cool, closed, supplyGood, QString(),
               Red + QStringLiteral("Event Active"), Red + QStringLiteral("Sum Error"),
               Orange + QStringLiteral("Input Error"), adjOff, killOff, ramping, QString()}
        << QString();
    // Sets the four highest bits on top of the good set, 0xF4F in all. These lines turn dark
    // green, and the last one appears where it was empty before.
    QTest::newRow("switches on") << uint(AllGood | Adjustment | KillEnable | NoRamp | HighVoltageOn)
                                 << QStringList {good, cool, closed, supplyGood, QString(), noEvent,
                                        noSum, noInput,
                                        DarkGreen + QStringLiteral("Adjustment is on"),
                                        DarkGreen + QStringLiteral("Kill is enabled"),
                                        DarkGreen + QStringLiteral("No Ramp"),
                                        DarkGreen + QStringLiteral("High Voltage On")}
                                 << QString();
}

void TestStatusWidgets::moduleStatusLines()
{
    QFETCH(uint, flags);
    QFETCH(QStringList, lines);
    QFETCH(QString, problem);

    ModuleStatusWidget widget;
    // A problem of an earlier update must not survive this one.
    widget.setModuleStatus(moduleStatus(0));
    // The update just before left the bad supply as the problem. In rows that expect none, this
    // call has to clear that text and not merely skip writing it.
    widget.setModuleStatus(moduleStatus(flags));
    for (int i = 0; i < 12; ++i)
        QCOMPARE(labelText(widget, moduleStatusLabels[i]), lines.at(i));
    QCOMPARE(widget.problemText(), problem);
}

// In low-voltage mode a module status update empties all status lines and the problem text,
// whereas the channel panel keeps its old texts. The first update and its check ensure there is
// something to be emptied.
void TestStatusWidgets::moduleStatusIsEmptyForLowVoltage()
{
    ModuleStatusWidget widget;
    widget.setModuleStatus(moduleStatus(0));
    QVERIFY(!widget.problemText().isEmpty());

    widget.setWienerLowVoltage(true);
    QVERIFY(widget.wienerLowVoltage());
    widget.setModuleStatus(moduleStatus(0));
    for (const char *label : moduleStatusLabels)
        QVERIFY2(labelText(widget, label).isEmpty(), label);
    QVERIFY(widget.problemText().isEmpty());

    ModuleEventStatus events;
    events.setPowerFail(true);
    widget.setModuleEventStatus(events);
    // Module events are still shown in this mode, unlike channel events, which the channel panel
    // ignores.
    QCOMPARE(labelText(widget, "moduleEventPowerFail"), Red + QStringLiteral("Power Fail"));
}

// The number in each row is an index into the setters array of moduleEventLine, so rows can be
// reordered freely but the numbers must follow that array.
void TestStatusWidgets::moduleEventLine_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("text");

    // Flags: 0 temperature, 1 safety loop, 2 supply, 3 service, 4 input error, 5 stop,
    // 6 power fail, 7 restart.
    QTest::newRow("temperature") << "moduleEventTemperature" << 0
                                 << Red + QStringLiteral("Temperature was too high.");
    QTest::newRow("safety loop") << "moduleEventSafetyLoop" << 1
                                 << Red + QStringLiteral("Safety Loop was open.");
    QTest::newRow("supply") << "moduleEventSupply" << 2 << Red + QStringLiteral("Supply was bad.");
    QTest::newRow("service") << "moduleEventService" << 3
                             << Red + QStringLiteral("Service is needed.");
    QTest::newRow("input error") << "moduleEventInputError" << 4
                                 << Orange + QStringLiteral("Input Error");
    QTest::newRow("live insert") << "moduleEventStop" << 5
                                 << DarkGreen + QStringLiteral("Live Insert");
    QTest::newRow("power fail") << "moduleEventPowerFail" << 6
                                << Red + QStringLiteral("Power Fail");
    QTest::newRow("restart") << "moduleEventRestart" << 7 << DarkGreen + QStringLiteral("Restart");
}

// Sets one event flag and expects text in its own line only. Lines without an event are empty
// here, while the channel panel shows them in gray.
void TestStatusWidgets::moduleEventLine()
{
    QFETCH(QString, label);
    QFETCH(int, flag);
    QFETCH(QString, text);

    const ModuleEventSetter setters[] = {
        &ModuleEventStatus::setTemperatureNotGood,
        &ModuleEventStatus::setSafetyLoopNotGood,
        &ModuleEventStatus::setSupplyNotGood,
        &ModuleEventStatus::setServiceNeeded,
        &ModuleEventStatus::setInputError,
        &ModuleEventStatus::setStop,
        &ModuleEventStatus::setPowerFail,
        &ModuleEventStatus::setRestart,
    };
    // Used only to visit every event line by name, so its order carries no meaning, in contrast to
    // setters.
    const char *const labels[] = {"moduleEventTemperature", "moduleEventSafetyLoop",
        "moduleEventSupply", "moduleEventService", "moduleEventInputError", "moduleEventStop",
        "moduleEventPowerFail", "moduleEventRestart"};

    ModuleStatusWidget widget;
    ModuleEventStatus events;
    (events.*setters[flag])(true);
    widget.setModuleEventStatus(events);
    for (const char *name : labels) {
        if (label == QLatin1String(name))
            QCOMPARE(labelText(widget, name), text);
        else
            QVERIFY2(labelText(widget, name).isEmpty(), name);
    }

    // A cleared flag empties its line again.
    widget.setModuleEventStatus(ModuleEventStatus());
    QVERIFY(labelText(widget, qPrintable(label)).isEmpty());
}

// Only the enabled state is followed here. Each panel is switched off and on again, so both
// directions of setClearEventsEnabled are seen whatever state the buttons start in.
void TestStatusWidgets::clearEventsButtons()
{
    ChannelStatusWidget channel;
    ModuleStatusWidget module;
    auto *channelButton = channel.findChild<QPushButton *>("clearChannelEventsButton");
    auto *moduleButton = module.findChild<QPushButton *>("clearModuleEventsButton");
    // Stops the test before either pointer is used if a button has been renamed or removed.
    QVERIFY(channelButton && moduleButton);
    QCOMPARE(channelButton->text(), QStringLiteral("Clear Events"));
    channel.setClearEventsEnabled(false);
    module.setClearEventsEnabled(false);
    QVERIFY(!channelButton->isEnabled());
    QVERIFY(!moduleButton->isEnabled());
    channel.setClearEventsEnabled(true);
    module.setClearEventsEnabled(true);
    QVERIFY(channelButton->isEnabled());
    QVERIFY(moduleButton->isEnabled());
}

QTEST_MAIN(TestStatusWidgets)
#include "tst_statuswidgets.moc"
