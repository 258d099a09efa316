/*
 * Keeps outside updates and typing apart: gaining the focus sets a flag that makes setText drop
 * its text until the focus leaves again.
 */
#include "rampspeedlineedit.h"

#include "rampinputvalidator.h"

RampSpeedLineEdit::RampSpeedLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , validator(new RampInputValidator(this))
{
    setValidator(validator);
}

void RampSpeedLineEdit::setText(const QString &text)
{
    // The text is dropped, not queued, so the field catches up only with the next call after the
    // focus has left.
    if (editing)
        return;
    QLineEdit::setText(text);
}

void RampSpeedLineEdit::mousePressEvent(QMouseEvent *event)
{
    QLineEdit::mousePressEvent(event);
    // The click that brought the focus keeps the whole text selected.
    if (selectOnNextClick) {
        // This has to follow the base class call, which places the cursor and so loses the
        // selection made on focus.
        selectAll();
        editing = true;
    }
    selectOnNextClick = false;
}

void RampSpeedLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    selectAll();
    editing = true;
    selectOnNextClick = true;
}

void RampSpeedLineEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    editing = false;
}
