/*
 * Paints a cell from two texts of the model, both shortened by one helper to the width they are
 * given. Whether the second text is empty decides the layout: one text over the whole cell, or two
 * halves that do not overlap.
 */
#include "overviewitemdelegate.h"

#include <QPainter>
#include <QPen>

namespace {
// Room left at a text's right end, so that it does not touch the grid.
constexpr int rightGap = 3;
constexpr int cellWidth = 120;
constexpr int cellHeight = 20;
constexpr int textFlags = Qt::AlignRight | Qt::AlignVCenter;

QPen textPen(const QColor &color)
{
    return QPen(QBrush(color), 1, Qt::SolidLine);
}

void drawFitted(QPainter *painter, const QRect &rect, const QString &text)
{
    painter->drawText(rect, textFlags,
        OverviewItemDelegate::fittedText(painter->fontMetrics(), text, rect.width()));
}
} // namespace

QString OverviewItemDelegate::fittedText(
    const QFontMetrics &metrics, const QString &text, int width)
{
    return metrics.elidedText(text, Qt::ElideLeft, width);
}

OverviewItemDelegate::OverviewItemDelegate(QObject *parent)
    : QAbstractItemDelegate(parent)
{ }

OverviewItemDelegate::~OverviewItemDelegate() = default;

void OverviewItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QPen darkPen = textPen(QColor(40, 40, 40));
    const QPen greyPen = textPen(QColor(80, 80, 80));
    const QPen whitePen = textPen(Qt::white);

    // The view paints the alternating row background and the grid itself.
    painter->setPen(option.state & QStyle::State_Selected ? whitePen : darkPen);

    QString first;
    QString second;
    // An index without a model leaves both texts empty, so the cell stays blank.
    if (const QAbstractItemModel *model = index.model()) {
        first = model->data(index, Qt::DisplayRole).toString();
        second = model->data(index, SecondTextRole).toString();
    }

    const QRect cell = option.rect;
    // QRect's right edge is inclusive: a cell with left 0 and width 120 has right() 119, so this
    // part ends at 116 and pixels 117 to 119 stay free.
    const QRect rightPart(
        QPoint(cell.left(), cell.top()), QPoint(cell.right() - rightGap, cell.bottom()));
    if (second.isEmpty()) {
        painter->setPen(greyPen);
        drawFitted(painter, rightPart, first);
        return;
    }
    // Each text keeps to its half, so that a long one cannot run into the other.
    const int half = cell.width() / 2;
    // With left 0 and width 120, half is 60: this part covers 0 to 56, pixels 57 to 59 are the
    // gap, and the right half starts at 60.
    const QRect leftHalf(
        QPoint(cell.left(), cell.top()), QPoint(cell.left() + half - rightGap - 1, cell.bottom()));
    const QRect rightHalf(QPoint(cell.left() + half, cell.top()), rightPart.bottomRight());
    drawFitted(painter, leftHalf, first);
    painter->setPen(greyPen);
    drawFitted(painter, rightHalf, second);
}

QSize OverviewItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The size does not depend on the text; one too long for its cell is shortened when painted.
    return QSize(cellWidth, cellHeight);
}
