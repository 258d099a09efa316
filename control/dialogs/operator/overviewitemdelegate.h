#ifndef OVERVIEWITEMDELEGATE_H
#define OVERVIEWITEMDELEGATE_H

#include <QAbstractItemDelegate>

class QFontMetrics;

// Draws a cell of the system overview: its display text alone at the right
// edge, or, when the cell also carries a second text (the current in the view
// of both quantities), the display text right-aligned in the left half and the
// second text right-aligned in the right half. Creates no editors.
class OverviewItemDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    // The role of the second text: the first user role plus one.
    static constexpr int SecondTextRole = Qt::UserRole + 1;

    explicit OverviewItemDelegate(QObject *parent = nullptr);
    ~OverviewItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The text as drawn in that width: unchanged when it fits, else its end
    // after an ellipsis, so that a number never loses its leading digits unseen.
    static QString fittedText(const QFontMetrics &metrics, const QString &text, int width);
};

#endif // OVERVIEWITEMDELEGATE_H
