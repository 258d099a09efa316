/*
 * Writes a module's status and event status as coloured label lines and keeps one problem as a
 * summary text. Each status update rebuilds that summary: setLine stores the line it writes when
 * it is marked as a problem, so later problems replace earlier ones. Event lines have their own
 * labels and leave the summary as it is. All lines go through setLine, which also does the
 * translating.
 */
#include "modulestatuswidget.h"

#include "ui_modulestatuswidget.h"

ModuleStatusWidget::ModuleStatusWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ModuleStatusWidget)
    , m_redPrefix(QStringLiteral("<font color=\"red\"><strong>"))
    , m_orangePrefix(QStringLiteral("<font color=\"orange\"><strong>"))
    , m_darkGreenPrefix(QStringLiteral("<font color=\"darkgreen\"><strong>"))
    , m_grayPrefix(QStringLiteral("<font color=\"gray\">"))
{
    ui->setupUi(this);
}

ModuleStatusWidget::~ModuleStatusWidget()
{
    delete ui;
}

// Only stores the mode; lines already shown stay until setModuleStatus runs next.
void ModuleStatusWidget::setWienerLowVoltage(bool lowVoltage)
{
    m_wienerLowVoltage = lowVoltage;
}

bool ModuleStatusWidget::wienerLowVoltage() const
{
    return m_wienerLowVoltage;
}

QString ModuleStatusWidget::problemText() const
{
    return m_problemText;
}

void ModuleStatusWidget::setLine(
    QLabel *label, const QString &prefix, const char *text, bool problem)
{
    // A null text means that the line has nothing to say, and an empty label is left.
    if (!text) {
        label->clear();
        return;
    }
    // tr gets a variable here, which the translation tools cannot collect, so callers mark their
    // literals with QT_TR_NOOP.
    label->setText(prefix + tr(text));
    if (problem)
        m_problemText = label->text();
}

void ModuleStatusWidget::setModuleStatus(const ModuleStatus &status)
{
    // Cleared before anything else, so neither a module without problems nor the low voltage case
    // keeps an old summary.
    m_problemText.clear();
    QLabel *const statusLabels[] = {ui->moduleStatusModuleGood, ui->moduleStatusTemperature,
        ui->moduleStatusSafetyLoop, ui->moduleStatusSupply, ui->moduleStatusService,
        ui->moduleStatusEventActive, ui->moduleStatusNoSumError, ui->moduleStatusInputError,
        ui->moduleStatusAdjustment, ui->moduleStatusKillEnable, ui->moduleStatusNoRamp,
        ui->moduleStatusHighVoltageOn};
    // In this mode the status lines stay blank and the summary empty; the event labels are not in
    // the list and keep their text.
    if (m_wienerLowVoltage) {
        for (QLabel *label : statusLabels)
            label->clear();
        return;
    }

    // Written from the least to the most important problem: the last one written
    // becomes the summary.
    if (status.moduleGood())
        setLine(ui->moduleStatusModuleGood, m_darkGreenPrefix, QT_TR_NOOP("Module is good"));
    else
        setLine(ui->moduleStatusModuleGood, m_redPrefix, QT_TR_NOOP("Module is bad"), true);
    // With a bad module, a high temperature and a bad supply, each test in turn overwrites the
    // summary and "Supply is bad" remains. Moving one of these blocks changes which problem wins.
    if (status.temperatureGood())
        setLine(ui->moduleStatusTemperature, m_darkGreenPrefix, QT_TR_NOOP("Temperature is good"));
    else
        setLine(
            ui->moduleStatusTemperature, m_redPrefix, QT_TR_NOOP("Temperature is too high"), true);
    if (status.safetyLoopGood())
        setLine(ui->moduleStatusSafetyLoop, m_darkGreenPrefix, QT_TR_NOOP("Safety Loop is closed"));
    else
        setLine(ui->moduleStatusSafetyLoop, m_redPrefix, QT_TR_NOOP("Safety Loop is open"), true);
    if (status.supplyGood())
        setLine(ui->moduleStatusSupply, m_darkGreenPrefix, QT_TR_NOOP("Supply is good"));
    else
        setLine(ui->moduleStatusSupply, m_redPrefix, QT_TR_NOOP("Supply is bad"), true);
    if (status.serviceNeeded())
        setLine(ui->moduleStatusService, m_redPrefix, QT_TR_NOOP("Service is needed"), true);
    else
        setLine(ui->moduleStatusService, QString(), nullptr);

    // From here on no line is marked as a problem: a sum error or an input error is coloured but
    // never becomes the summary.
    if (status.eventActive())
        setLine(ui->moduleStatusEventActive, m_redPrefix, QT_TR_NOOP("Event Active"));
    else
        setLine(ui->moduleStatusEventActive, m_darkGreenPrefix, QT_TR_NOOP("No Event Active"));
    if (status.noSumError())
        setLine(ui->moduleStatusNoSumError, m_darkGreenPrefix, QT_TR_NOOP("No Sum Error"));
    else
        setLine(ui->moduleStatusNoSumError, m_redPrefix, QT_TR_NOOP("Sum Error"));
    // This flag is set when something is wrong, while the sum error flag above is set when all is
    // well, so the branches are the other way round.
    if (status.inputError())
        setLine(ui->moduleStatusInputError, m_orangePrefix, QT_TR_NOOP("Input Error"));
    else
        setLine(ui->moduleStatusInputError, m_darkGreenPrefix, QT_TR_NOOP("No Input Error"));
    if (status.adjustment())
        setLine(ui->moduleStatusAdjustment, m_darkGreenPrefix, QT_TR_NOOP("Adjustment is on"));
    else
        setLine(ui->moduleStatusAdjustment, m_grayPrefix, QT_TR_NOOP("Adjustment is off"));
    if (status.killEnable())
        setLine(ui->moduleStatusKillEnable, m_darkGreenPrefix, QT_TR_NOOP("Kill is enabled"));
    else
        setLine(ui->moduleStatusKillEnable, m_grayPrefix, QT_TR_NOOP("Kill is disabled"));
    if (status.noRamp())
        setLine(ui->moduleStatusNoRamp, m_darkGreenPrefix, QT_TR_NOOP("No Ramp"));
    else
        setLine(ui->moduleStatusNoRamp, m_grayPrefix, QT_TR_NOOP("Ramping"));
    // Off is shown by an empty line, not by a text.
    if (status.highVoltageOn())
        setLine(ui->moduleStatusHighVoltageOn, m_darkGreenPrefix, QT_TR_NOOP("High Voltage On"));
    else
        setLine(ui->moduleStatusHighVoltageOn, QString(), nullptr);
}

void ModuleStatusWidget::setStatusUnknown()
{
    m_problemText.clear();
    // Finds every label below this widget, so the event lines are emptied together with the status
    // lines.
    const QList<QLabel *> lines = findChildren<QLabel *>();
    for (QLabel *label : lines)
        label->clear();
    // Written after the clearing, which would wipe it, and not marked as a problem, so the summary
    // stays empty.
    setLine(ui->moduleStatusModuleGood, m_grayPrefix, QT_TR_NOOP("Status is unknown"));
}

void ModuleStatusWidget::setModuleEventStatus(const ModuleEventStatus &status)
{
    // An event that is not set passes a null text and so empties its line; an event that has gone
    // needs no step of its own.
    auto eventLine = [this](QLabel *label, bool set, const QString &prefix, const char *text) {
        setLine(label, prefix, set ? text : nullptr);
    };
    eventLine(ui->moduleEventTemperature, status.temperatureNotGood(), m_redPrefix,
        QT_TR_NOOP("Temperature was too high."));
    eventLine(ui->moduleEventSafetyLoop, status.safetyLoopNotGood(), m_redPrefix,
        QT_TR_NOOP("Safety Loop was open."));
    eventLine(
        ui->moduleEventSupply, status.supplyNotGood(), m_redPrefix, QT_TR_NOOP("Supply was bad."));
    eventLine(ui->moduleEventService, status.serviceNeeded(), m_redPrefix,
        QT_TR_NOOP("Service is needed."));
    eventLine(
        ui->moduleEventInputError, status.inputError(), m_orangePrefix, QT_TR_NOOP("Input Error"));
    // Live insert and restart are shown in green, unlike the events that report a fault.
    eventLine(ui->moduleEventStop, status.stop(), m_darkGreenPrefix, QT_TR_NOOP("Live Insert"));
    eventLine(ui->moduleEventPowerFail, status.powerFail(), m_redPrefix, QT_TR_NOOP("Power Fail"));
    eventLine(ui->moduleEventRestart, status.restart(), m_darkGreenPrefix, QT_TR_NOOP("Restart"));
}

void ModuleStatusWidget::setClearEventsEnabled(bool enabled)
{
    ui->clearModuleEventsButton->setEnabled(enabled);
}
