#include "clicklabel.h"

#include <QMouseEvent>

ClickLabel::ClickLabel(QWidget *parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{ }

ClickLabel::ClickLabel(const QString &text, QWidget *parent, Qt::WindowFlags flags)
    : QLabel(text, parent, flags)
{ }

void ClickLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    emit mouseDoubleClicked();
}
