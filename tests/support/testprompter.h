#ifndef TESTPROMPTER_H
#define TESTPROMPTER_H

#include "prompter.h"

#include <QStringList>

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

#endif // TESTPROMPTER_H
