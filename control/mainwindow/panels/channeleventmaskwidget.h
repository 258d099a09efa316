#ifndef CHANNELEVENTMASKWIDGET_H
#define CHANNELEVENTMASKWIDGET_H

#include "valuevariants.h"

#include <QWidget>

namespace Ui {
class ChannelEventMaskWidget;
}

// Edits the event mask of the current channel; "Set Mask" emits the ticked flags.
class ChannelEventMaskWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ChannelEventMaskWidget(QWidget *parent = nullptr);
    ~ChannelEventMaskWidget() override;

    void setChannelEventMask(const ChannelEventMask &mask);
    void setSetMaskEnabled(bool enabled);

signals:
    void channelEventMaskChanged(ChannelEventMask mask);

private slots:
    void on_setChannelEventMaskButton_clicked();

private:
    Ui::ChannelEventMaskWidget *ui;
    ChannelEventMask m_shownMask;
};

#endif // CHANNELEVENTMASKWIDGET_H
