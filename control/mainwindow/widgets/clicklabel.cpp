/*
 * Measures the label's text without wrapping to get a preferred size, and turns a double click
 * into a signal.
 */
#include "clicklabel.h"

#include <QMouseEvent>
#include <QTextDocument>

#include <cmath>

ClickLabel::ClickLabel(QWidget *parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{ }

ClickLabel::ClickLabel(const QString &text, QWidget *parent, Qt::WindowFlags flags)
    : QLabel(text, parent, flags)
{ }

QSize ClickLabel::sizeHint() const
{
    if (!wordWrap() || text().isEmpty())
        return QLabel::sizeHint();
    QTextDocument document;
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    // Rich text is measured as laid out, or its tags would count towards the width.
    if (Qt::mightBeRichText(text()) && textFormat() != Qt::PlainText)
        document.setHtml(text());
    else
        document.setPlainText(text());
    const QMargins margins = contentsMargins();
    // Rounded up, as a fraction too little would wrap the last word: 120.2 gives 121. A negative
    // indent counts as 0.
    const int width = int(std::ceil(document.idealWidth())) + 2 * margin() + 2 * qMax(0, indent())
        + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Accepted, so that the event does not go on to the parent widget.
    event->accept();
    emit mouseDoubleClicked();
}
