/*
 * Shows a channel's status and event flags as coloured label lines. Each flag keeps its line all
 * the time: setLine() rewrites the text with a coloured bold prefix when the flag is set and a
 * gray one when it is not. Status and events arrive through separate setters that write separate
 * labels, while setStatusUnknown() blanks both groups. The low-voltage switch makes all three
 * return without touching a label.
 */
#include "channelstatuswidget.h"

#include "ui_channelstatuswidget.h"

#include <QLabel>

ChannelStatusWidget::ChannelStatusWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ChannelStatusWidget)
    , m_redPrefix(QStringLiteral("<font color=\"red\"><strong>"))
    , m_orangePrefix(QStringLiteral("<font color=\"orange\"><strong>"))
    , m_darkGreenPrefix(QStringLiteral("<font color=\"darkgreen\"><strong>"))
    , m_grayPrefix(QStringLiteral("<font color=\"gray\">"))
{
    ui->setupUi(this);
}

ChannelStatusWidget::~ChannelStatusWidget()
{
    delete ui;
}

// Only stores the switch and redraws nothing. Lines already on screen stay as they are until a
// later status call is let through.
void ChannelStatusWidget::setWienerLowVoltage(bool lowVoltage)
{
    m_wienerLowVoltage = lowVoltage;
}

bool ChannelStatusWidget::wienerLowVoltage() const
{
    return m_wienerLowVoltage;
}

// The text arrives untranslated and is looked up by tr() at run time. Callers wrap their literals
// in QT_TR_NOOP so that the translation tools can find them, which they could not do from the
// variable here. With the dark green prefix, a set "On" becomes <font
// color="darkgreen"><strong>On; the tags are left open because they run to the end of the label.
void ChannelStatusWidget::setLine(
    QLabel *label, bool set, const char *text, const QString &setPrefix)
{
    label->setText((set ? setPrefix : m_grayPrefix) + tr(text));
}

void ChannelStatusWidget::setChannelStatus(const ChannelStatus &status)
{
    // Low-voltage channels report no such flags; keep the last high-voltage view.
    if (m_wienerLowVoltage)
        return;

    // The prefix passed in sets how serious a set flag looks: dark green for normal operation, red
    // for limits, bounds, trips, emergency off and inhibit, orange for an input error. An unset
    // flag is gray whatever prefix is passed.
    setLine(ui->channelStatusConstantVoltage, status.constantVoltage(),
        QT_TR_NOOP("Constant Voltage"), m_darkGreenPrefix);
    setLine(ui->channelStatusConstantCurrent, status.constantCurrent(),
        QT_TR_NOOP("Constant Current"), m_darkGreenPrefix);
    setLine(ui->channelStatusOn, status.on(), QT_TR_NOOP("On"), m_darkGreenPrefix);
    setLine(ui->channelStatusRamping, status.ramping(), QT_TR_NOOP("Ramping"), m_darkGreenPrefix);
    setLine(ui->channelStatusVoltageLimit, status.voltageLimit(), QT_TR_NOOP("Voltage Limit"),
        m_redPrefix);
    setLine(ui->channelStatusCurrentLimit, status.currentLimit(), QT_TR_NOOP("Current Limit"),
        m_redPrefix);
    setLine(ui->channelStatusVoltageBounds, status.voltageBounds(), QT_TR_NOOP("Voltage Bounds"),
        m_redPrefix);
    setLine(ui->channelStatusCurrentBounds, status.currentBounds(), QT_TR_NOOP("Current Bounds"),
        m_redPrefix);
    setLine(ui->channelStatusCurrentTrip, status.currentTrip(), QT_TR_NOOP("Current Trip"),
        m_redPrefix);
    setLine(ui->channelStatusEmergencyOff, status.emergency(), QT_TR_NOOP("Emergency Off"),
        m_redPrefix);
    setLine(ui->channelStatusExternalInhibit, status.externalInhibit(),
        QT_TR_NOOP("External Inhibit"), m_redPrefix);
    setLine(ui->channelStatusInputError, status.inputError(), QT_TR_NOOP("Input Error"),
        m_orangePrefix);
    // This line has no counterpart among the event labels, so the two setters do not match one to
    // one.
    setLine(ui->channelStatusLowCurrentRange, status.lowCurrentRange(),
        QT_TR_NOOP("Low Current Range"), m_darkGreenPrefix);
}

void ChannelStatusWidget::setChannelEventStatus(const ChannelEventStatus &status)
{
    if (m_wienerLowVoltage)
        return;

    setLine(ui->channelEventConstantVoltage, status.constantVoltage(),
        QT_TR_NOOP("Constant Voltage"), m_darkGreenPrefix);
    setLine(ui->channelEventConstantCurrent, status.constantCurrent(),
        QT_TR_NOOP("Constant Current"), m_darkGreenPrefix);
    // The event reports the change from on to off, unlike the "On" status line, which shows the
    // present state.
    setLine(ui->channelEventOn, status.onToOff(), QT_TR_NOOP("On to Off"), m_darkGreenPrefix);
    setLine(ui->channelEventEndOfRamp, status.endOfRamping(), QT_TR_NOOP("End of Ramping"),
        m_darkGreenPrefix);
    setLine(ui->channelEventVoltageLimit, status.voltageLimit(), QT_TR_NOOP("Voltage Limit"),
        m_redPrefix);
    setLine(ui->channelEventCurrentLimit, status.currentLimit(), QT_TR_NOOP("Current Limit"),
        m_redPrefix);
    setLine(ui->channelEventVoltageBounds, status.voltageBounds(), QT_TR_NOOP("Voltage Bounds"),
        m_redPrefix);
    setLine(ui->channelEventCurrentBounds, status.currentBounds(), QT_TR_NOOP("Current Bounds"),
        m_redPrefix);
    setLine(
        ui->channelEventCurrentTrip, status.currentTrip(), QT_TR_NOOP("Current Trip"), m_redPrefix);
    setLine(
        ui->channelEventEmergencyOff, status.emergency(), QT_TR_NOOP("Emergency Off"), m_redPrefix);
    setLine(ui->channelEventExternalInhibit, status.externalInhibit(),
        QT_TR_NOOP("External Inhibit"), m_redPrefix);
    setLine(
        ui->channelEventInputError, status.inputError(), QT_TR_NOOP("Input Error"), m_orangePrefix);
}

void ChannelStatusWidget::setStatusUnknown()
{
    // Low-voltage channels show no lines here at all.
    if (m_wienerLowVoltage)
        return;
    // The search covers every label below this widget, the event lines included. A label added to
    // the form therefore has to be written by one of the setters, or it stays blank after this
    // call.
    const QList<QLabel *> lines = findChildren<QLabel *>();
    for (QLabel *label : lines)
        label->clear();
    // Written after the loop, which would otherwise clear it too. The next setChannelStatus()
    // replaces this notice with the normal "On" line, but the event lines stay empty until
    // setChannelEventStatus() runs.
    ui->channelStatusOn->setText(m_grayPrefix + tr("Status is unknown"));
}

void ChannelStatusWidget::setClearEventsEnabled(bool enabled)
{
    ui->clearChannelEventsButton->setEnabled(enabled);
}
