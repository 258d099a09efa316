/*
 * Paints the list rows without the stock item look: a background chosen by selection and row
 * parity, then two lines of text taken from the display role and the user role. The list widget
 * installs the delegate in its constructor, and the fixed row height from sizeHint() belongs to
 * the offsets used in paint().
 */
#include "modulelistwidget.h"

#include <QApplication>
#include <QPainter>

ModuleListDelegate::ModuleListDelegate(QObject *parent)
    : QAbstractItemDelegate(parent)
{ }

ModuleListDelegate::~ModuleListDelegate() = default;

void ModuleListDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QColor textColour(51, 51, 51);
    QPen textPen(textColour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const QPen framePen(textColour, 1, Qt::NoPen);

    QBrush background;
    if (option.state & QStyle::State_Selected) {
        background = QBrush(Qt::blue);
        textPen.setColor(Qt::white);
    } else if (index.row() % 2) {
        background = QBrush(QColor(243, 243, 243));
    } else {
        background = QBrush(Qt::white);
    }

    const QRect r = option.rect;
    // The view uses one painter for many rows, so the brush, pen and font set here must not leak
    // into the next one.
    painter->save();
    painter->setBrush(background);
    painter->setPen(framePen);
    painter->drawRect(r);

    QFont font = QApplication::font();
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(textPen);

    const QString address = index.data(Qt::DisplayRole).toString();
    const QString second = index.data(Qt::UserRole).toString();
    // In a row 32 pixels high, taking 16 off the bottom here and 16 off the top below gives each
    // line its own half. Another height in sizeHint() needs other offsets.
    painter->drawText(r.adjusted(10, 0, -10, -16), Qt::AlignLeft | Qt::AlignBottom, address);
    painter->drawText(r.adjusted(15, 16, -10, 0), Qt::AlignLeft | Qt::AlignTop, second);
    painter->restore();
}

QSize ModuleListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(80, 32);
}

ModuleListWidget::ModuleListWidget(QWidget *parent)
    : QListWidget(parent)
{
    // setItemDelegate() does not take ownership; the parent passed here deletes the delegate.
    setItemDelegate(new ModuleListDelegate(this));
}

ModuleListWidget::~ModuleListWidget() = default;
