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
    // The device has not reported the mask of the channel shown now: the boxes show no flag
    // (another's mask would pass for this one's) until a mask is shown again.
    void setMaskUnknown();
    bool maskKnown() const { return m_known; }
    void setSetMaskEnabled(bool enabled);

signals:
    void channelEventMaskChanged(ChannelEventMask mask);

private slots:
    void on_setChannelEventMaskButton_clicked();

private:
    Ui::ChannelEventMaskWidget *ui;
    ChannelEventMask m_shownMask;
    bool m_known = true;
};

#endif // CHANNELEVENTMASKWIDGET_H
