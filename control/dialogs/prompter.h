#ifndef PROMPTER_H
#define PROMPTER_H

#include <QLineEdit>
#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

// Every modal prompt of the program (message boxes, input and file dialogs) goes
// through the installed prompter, so that an automated run can answer them
// instead of a person. The default one shows the standard Qt dialogs.
class Prompter
{
public:
    virtual ~Prompter();

    virtual QMessageBox::StandardButton information(QWidget *parent, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    virtual QMessageBox::StandardButton warning(QWidget *parent, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    virtual QMessageBox::StandardButton critical(QWidget *parent, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    virtual QMessageBox::StandardButton question(QWidget *parent, const QString &title,
        const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    virtual QString getText(QWidget *parent, const QString &title, const QString &label,
        QLineEdit::EchoMode mode = QLineEdit::Normal, const QString &text = QString(),
        bool *ok = nullptr);
    virtual int getInt(QWidget *parent, const QString &title, const QString &label, int value,
        int minimum, int maximum, int step = 1, bool *ok = nullptr);
    virtual double getDouble(QWidget *parent, const QString &title, const QString &label,
        double value, double minimum, double maximum, int decimals = 1, bool *ok = nullptr);
    virtual QString getItem(QWidget *parent, const QString &title, const QString &label,
        const QStringList &items, int current = 0, bool editable = true, bool *ok = nullptr);

    virtual QString getOpenFileName(QWidget *parent, const QString &caption,
        const QString &directory = QString(), const QString &filter = QString());
    virtual QString getSaveFileName(QWidget *parent, const QString &caption,
        const QString &directory = QString(), const QString &filter = QString());

    // Runs a modal dialog and returns its result code.
    virtual int exec(QDialog *dialog);

    // The prompter in use; the standard one unless another was installed.
    static Prompter *instance();
    // Installs a prompter (not owned; null restores the standard one) and returns
    // the one that was in use.
    static Prompter *install(Prompter *prompter);
};

#endif // PROMPTER_H
