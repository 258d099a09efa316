#ifndef RAMPSPEEDLINEEDIT_H
#define RAMPSPEEDLINEEDIT_H

#include <QLineEdit>

class RampInputValidator;

// A number field that the periodic refresh leaves alone while the operator
// is typing into it.
class RampSpeedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit RampSpeedLineEdit(QWidget *parent = nullptr);

    bool isEditing() const { return editing; }

public slots:
    void setText(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool selectOnNextClick = false;
    bool editing = false;
    RampInputValidator *validator;
};

#endif // RAMPSPEEDLINEEDIT_H
