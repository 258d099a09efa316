#ifndef MODULELISTWIDGET_H
#define MODULELISTWIDGET_H

#include <QAbstractItemDelegate>
#include <QListWidget>

// Draws a module row in two lines: the address, and below it the serial number
// or the connection state.
class ModuleListDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    explicit ModuleListDelegate(QObject *parent = nullptr);
    ~ModuleListDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The list of found modules; row i is module i of the main window.
class ModuleListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit ModuleListWidget(QWidget *parent = nullptr);
    ~ModuleListWidget() override;
};

#endif // MODULELISTWIDGET_H
