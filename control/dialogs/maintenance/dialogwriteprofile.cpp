/*
 * Runs the confirmation step of a profile load: lines are added after the dialog is shown, and OK
 * or Cancel ends it as accepted or rejected.
 */
#include "dialogwriteprofile.h"

#include "ui_dialogwriteprofile.h"

#include <QShowEvent>
#include <QTextCursor>

DialogWriteProfile::DialogWriteProfile(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DialogWriteProfile)
{
    ui->setupUi(this);
}

DialogWriteProfile::~DialogWriteProfile()
{
    delete ui;
}

QString DialogWriteProfile::logText() const
{
    return ui->txtLog->toPlainText();
}

void DialogWriteProfile::addToLog(const QString &line)
{
    ui->txtLog->insertPlainText(line + QLatin1Char('\n'));
}

void DialogWriteProfile::on_btnOK_clicked()
{
    accept();
}

void DialogWriteProfile::on_btnCancel_clicked()
{
    reject();
}

void DialogWriteProfile::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window, and keep the text.
    if (!event->spontaneous())
        ui->txtLog->clear();
    QDialog::showEvent(event);
}

void DialogWriteProfile::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
