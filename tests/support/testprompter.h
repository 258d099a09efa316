#ifndef TESTPROMPTER_H
#define TESTPROMPTER_H

#include "prompter.h"

#include <QDialog>
#include <QStringList>

#include <cmath>
#include <functional>

// Answers the program's prompts from fields set by the test and records the
// questions, so that no test waits for a person.
class TestPrompter : public Prompter
{
public:
    TestPrompter() { previous = Prompter::install(this); }
    ~TestPrompter() override { Prompter::install(previous); }

    QMessageBox::StandardButton information(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked.append(text);
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton warning(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked.append(text);
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton critical(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked.append(text);
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked.append(text);
        return answer;
    }
    QString getText(QWidget *, const QString &, const QString &label, QLineEdit::EchoMode mode,
        const QString &, bool *ok) override
    {
        asked.append(label);
        echoMode = mode;
        if (ok)
            *ok = textAccepted;
        return text;
    }

    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    QString text;
    bool textAccepted = true;
    QLineEdit::EchoMode echoMode = QLineEdit::Normal;

private:
    Prompter *previous = nullptr;
};

// Also runs the window's one-use dialogs without a person: the handler sees the filled dialog
// and says whether OK is pressed; a number input answers like QInputDialog pressed OK, with
// the value its box showed (rounded to its decimals, held in its range) or the one typed.
class HandlerPrompter : public TestPrompter
{
public:
    int exec(QDialog *dialog) override
    {
        const bool accepted = handler ? handler(dialog) : false;
        dialog->setResult(accepted ? QDialog::Accepted : QDialog::Rejected);
        return dialog->result();
    }
    QString getOpenFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return fileName;
    }
    QString getSaveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return fileName;
    }
    double getDouble(QWidget *, const QString &, const QString &label, double value, double minimum,
        double maximum, int decimals, bool *ok) override
    {
        const double scale = std::pow(10.0, decimals);
        shownNumber = qBound(minimum, std::round(value * scale) / scale, maximum);
        numberLabel = label;
        if (ok)
            *ok = true;
        return std::isnan(typedNumber) ? shownNumber : qBound(minimum, typedNumber, maximum);
    }

    std::function<bool(QDialog *)> handler;
    QString fileName;
    double typedNumber = qQNaN();
    double shownNumber = qQNaN();
    QString numberLabel;
};

#endif // TESTPROMPTER_H
