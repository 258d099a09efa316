/*
 * Takes the Prompter's place while the object lives: the constructor installs it and keeps the one
 * it replaced, and the destructor puts that one back. Instances that overlap must therefore end in
 * reverse order. Only the text of each box is kept, in the order asked; title and offered buttons
 * are dropped.
 */
#ifndef SCRIPTEDPROMPTER_H
#define SCRIPTEDPROMPTER_H

#include "prompter.h"

#include <QStringList>

// Answers every message box at once with its default and records what was asked, so that
// a test never waits for a person.
class ScriptedPrompter : public Prompter
{
public:
    ScriptedPrompter() { previous = Prompter::install(this); }
    ~ScriptedPrompter() override { Prompter::install(previous); }

    QMessageBox::StandardButton information(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton warning(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton critical(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return QMessageBox::Ok;
    }
    // Set answer before the code under test runs to take another branch; left alone, the reply is
    // No whatever default the caller passes.
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return answer;
    }

    QStringList messages;
    QMessageBox::StandardButton answer = QMessageBox::No;

private:
    Prompter *previous = nullptr;
};

#endif // SCRIPTEDPROMPTER_H
