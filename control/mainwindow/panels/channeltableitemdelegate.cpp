#include "channeltableitemdelegate.h"

#include <QBrush>
#include <QKeyEvent>
#include <QPainter>

namespace {
const int StatusColumn = 12;
const int CurrentSetColumn = 5;
const int CurrentMeasureColumn = 6;
} // namespace

ChannelTableItemDelegate::ChannelTableItemDelegate(QObject *parent)
    : QItemDelegate(parent)
{ }

bool ChannelTableItemDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        emit dataDiscarded();
    // The ordinary handling still closes the editor on Escape without a commit.
    return QItemDelegate::eventFilter(object, event);
}

void ChannelTableItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QPen textPen(QColor(40, 40, 40), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->save();

    if (option.state & QStyle::State_Selected) {
        // A selected cell shows only its frame, so the selection stays visible on
        // top of any status colour.
        painter->setPen(QPen(Qt::black, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect);
    } else if (index.column() >= StatusColumn && index.data(Qt::BackgroundRole).isValid()) {
        // A cell never written (CV and CC of a load module) has no colour: an
        // empty brush would fill it black.
        const QColor background = qvariant_cast<QBrush>(index.data(Qt::BackgroundRole)).color();
        painter->setPen(background);
        painter->setBrush(background);
        painter->drawRect(option.rect);
    }

    QString letter;
    if (index.column() == CurrentMeasureColumn && index.data(LowCurrentRangeRole).toBool()) {
        letter = QStringLiteral("L");
    } else if (index.column() == CurrentSetColumn) {
        if (index.data(KillEnabledRole).toBool())
            letter = QStringLiteral("K");
        else if (index.data(DelayedTripRole).toBool())
            letter = QStringLiteral("T");
    }
    if (!letter.isEmpty()) {
        textPen.setColor(Qt::blue);
        painter->setPen(textPen);
        painter->drawText(option.rect.topLeft() + QPoint(8, 14), letter);
    }

    painter->setPen(textPen);
    painter->drawText(option.rect.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter,
        index.data(Qt::DisplayRole).toString());
    painter->restore();
}

void ChannelTableItemDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QItemDelegate::setModelData(editor, model, index);
    const QString text = model->data(index, Qt::EditRole).toString();
    emit const_cast<ChannelTableItemDelegate *>(this)->dataEntered(
        index.row(), index.column(), text);
}
