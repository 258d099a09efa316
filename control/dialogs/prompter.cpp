/*
 * Forwards each prompt to the matching Qt dialog function, which blocks until the user answers.
 * Callers fetch the current object through instance() and call it virtually, so a subclass can
 * replace single prompts and inherit the rest. One process-wide pointer, changed by install(),
 * decides which object that is.
 */
#include "prompter.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace {

// Null stands for the standard prompter. The object is not owned, so it must outlive its
// installation.
Prompter *installedPrompter = nullptr;

} // namespace

Prompter::~Prompter() = default;

QMessageBox::StandardButton Prompter::information(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::information(parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Prompter::warning(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::warning(parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Prompter::critical(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::critical(parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Prompter::question(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::question(parent, title, text, buttons, defaultButton);
}

QString Prompter::getText(QWidget *parent, const QString &title, const QString &label,
    QLineEdit::EchoMode mode, const QString &text, bool *ok)
{
    // Cancelling gives a null string and sets ok to false; only ok tells that apart from an
    // accepted empty text.
    return QInputDialog::getText(parent, title, label, mode, text, ok);
}

int Prompter::getInt(QWidget *parent, const QString &title, const QString &label, int value,
    int minimum, int maximum, int step, bool *ok)
{
    // On cancel Qt returns the starting value, so a caller must look at ok to know whether the
    // user agreed to it.
    return QInputDialog::getInt(parent, title, label, value, minimum, maximum, step, ok);
}

double Prompter::getDouble(QWidget *parent, const QString &title, const QString &label,
    double value, double minimum, double maximum, int decimals, bool *ok)
{
    return QInputDialog::getDouble(parent, title, label, value, minimum, maximum, decimals, ok);
}

QString Prompter::getItem(QWidget *parent, const QString &title, const QString &label,
    const QStringList &items, int current, bool editable, bool *ok)
{
    return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
}

QString Prompter::getOpenFileName(
    QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    // A cancelled file dialog returns a null string, which callers can test with isEmpty().
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString Prompter::getSaveFileName(
    QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, directory, filter);
}

Prompter *Prompter::instance()
{
    // Created on the first call, so it is ready even if that call comes during static
    // initialisation.
    static Prompter standardPrompter;
    return installedPrompter ? installedPrompter : &standardPrompter;
}

Prompter *Prompter::install(Prompter *prompter)
{
    // Read before the pointer changes. The result is never null, and passing it to a later
    // install() brings the earlier prompter back, the standard one included.
    Prompter *previous = instance();
    installedPrompter = prompter;
    return previous;
}

int Prompter::exec(QDialog *dialog)
{
    return dialog->exec();
}
