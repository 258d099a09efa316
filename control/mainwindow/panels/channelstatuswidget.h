#ifndef CHANNELSTATUSWIDGET_H
#define CHANNELSTATUSWIDGET_H

#include "valuevariants.h"

#include <QWidget>

class QLabel;

namespace Ui {
class ChannelStatusWidget;
}

// Status and event status of the current channel, one coloured line per flag.
class ChannelStatusWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ChannelStatusWidget(QWidget *parent = nullptr);
    ~ChannelStatusWidget() override;

    void setWienerLowVoltage(bool lowVoltage);
    bool wienerLowVoltage() const;

    void setChannelStatus(const ChannelStatus &status);
    void setChannelEventStatus(const ChannelEventStatus &status);
    // The channel's words are not known: no line claims a state.
    void setStatusUnknown();
    void setClearEventsEnabled(bool enabled);

private:
    void setLine(QLabel *label, bool set, const char *text, const QString &setPrefix);

    Ui::ChannelStatusWidget *ui;
    bool m_wienerLowVoltage = false;
    const QString m_redPrefix;
    const QString m_orangePrefix;
    const QString m_darkGreenPrefix;
    const QString m_grayPrefix;
};

#endif // CHANNELSTATUSWIDGET_H
