#ifndef CLICKLABEL_H
#define CLICKLABEL_H

#include <QLabel>

// A label that reports a double click, such as the connection line of the
// status bar.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickLabel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit ClickLabel(
        const QString &text, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // A wrapping label asks for the width of its text on one line, so that it wraps only
    // when the room is short (the plain label asks for a narrow box even with room to spare).
    QSize sizeHint() const override;

signals:
    void mouseDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

#endif // CLICKLABEL_H
