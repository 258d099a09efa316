#ifndef CHANNELTABLEITEMDELEGATE_H
#define CHANNELTABLEITEMDELEGATE_H

#include <QItemDelegate>

// Draws the channel table's cells (status colours, blue marker letters) and
// reports the text of every committed edit.
class ChannelTableItemDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    // Item data roles that carry the marker flags of a cell.
    enum MarkerRole {
        LowCurrentRangeRole = Qt::UserRole + 1,
        KillEnabledRole = Qt::UserRole + 2,
        DelayedTripRole = Qt::UserRole + 3
    };

    explicit ChannelTableItemDelegate(QObject *parent = nullptr);

signals:
    void dataEntered(int row, int column, QString text);
    void dataDiscarded();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

public:
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

#endif // CHANNELTABLEITEMDELEGATE_H
