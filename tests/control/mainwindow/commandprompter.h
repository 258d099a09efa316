#ifndef COMMANDPROMPTER_H
#define COMMANDPROMPTER_H

#include "prompter.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <functional>

// Answers the input dialogs of the operator commands from a script and records
// every prompt with its limits. Like the real spin box it cannot confirm a
// number outside the limits it was given: such an answer counts as refused and
// the dialog reports Cancel.
class CommandPrompter : public Prompter
{
public:
    struct Prompt
    {
        QString kind; // "double", "int" or "item"
        QString label;
        double value = 0;
        double minimum = 0;
        double maximum = 0;
        int decimals = 0;
        QStringList items;
        int current = -1;
        bool editable = true;
    };

    CommandPrompter() { previous = Prompter::install(this); }
    ~CommandPrompter() override { Prompter::install(previous); }

    // Queues one answer; an invalid QVariant is Cancel.
    void answer(const QVariant &value) { answers.append(value); }

    double getDouble(QWidget *, const QString &, const QString &label, double value, double minimum,
        double maximum, int decimals, bool *ok) override
    {
        Prompt prompt;
        prompt.kind = QStringLiteral("double");
        prompt.label = label;
        prompt.value = value;
        prompt.minimum = minimum;
        prompt.maximum = maximum;
        prompt.decimals = decimals;
        prompts.append(prompt);
        const QVariant next = take();
        bool accepted = next.isValid();
        double result = value;
        if (accepted) {
            const double scale = std::pow(10.0, decimals);
            result = std::round(next.toDouble() * scale) / scale;
            if (result < minimum - 1e-9 || result > maximum + 1e-9) {
                ++refused;
                accepted = false;
                result = value;
            }
        }
        if (ok)
            *ok = accepted;
        return result;
    }

    int getInt(QWidget *, const QString &, const QString &label, int value, int minimum,
        int maximum, int, bool *ok) override
    {
        Prompt prompt;
        prompt.kind = QStringLiteral("int");
        prompt.label = label;
        prompt.value = value;
        prompt.minimum = minimum;
        prompt.maximum = maximum;
        prompts.append(prompt);
        const QVariant next = take();
        bool accepted = next.isValid();
        int result = value;
        if (accepted) {
            result = next.toInt();
            if (result < minimum || result > maximum) {
                ++refused;
                accepted = false;
                result = value;
            }
        }
        if (ok)
            *ok = accepted;
        return result;
    }

    QString getItem(QWidget *, const QString &, const QString &label, const QStringList &items,
        int current, bool editable, bool *ok) override
    {
        Prompt prompt;
        prompt.kind = QStringLiteral("item");
        prompt.label = label;
        prompt.items = items;
        prompt.current = current;
        prompt.editable = editable;
        prompts.append(prompt);
        const QVariant next = take();
        if (ok)
            *ok = next.isValid();
        if (!next.isValid())
            return items.value(current);
        // A number picks the item at that index; text must be one of the items.
        if (next.type() == QVariant::Int)
            return items.value(next.toInt());
        return next.toString();
    }

    QMessageBox::StandardButton information(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return QMessageBox::Ok;
    }

    Prompt last() const { return prompts.isEmpty() ? Prompt() : prompts.last(); }

    QList<Prompt> prompts;
    QStringList messages;
    int refused = 0;
    // Runs while a dialog is open, before it answers: what the event loop of a
    // real dialog could do meanwhile (a poll tick, a reconnect).
    std::function<void()> whileOpen;

private:
    QVariant take()
    {
        if (whileOpen)
            whileOpen();
        return answers.isEmpty() ? QVariant() : answers.takeFirst();
    }

    QList<QVariant> answers;
    Prompter *previous = nullptr;
};

#endif // COMMANDPROMPTER_H
