/*
 * Lets the operator choose what an external inhibit does, as a code from 0 to 3 held only in the
 * checked button. setAction() and action() must use the same mapping, and the description follows
 * the channel set.
 */
#include "dialoginhibit.h"

#include "ui_dialoginhibit.h"

#include <QEvent>

DialogInhibit::DialogInhibit(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogInhibit)
{
    ui->setupUi(this);
}

DialogInhibit::~DialogInhibit()
{
    delete ui;
}

void DialogInhibit::setChannel(int channel)
{
    m_channel = channel;
    m_channelSet = true;
    showDescription();
}

void DialogInhibit::showDescription()
{
    // A negative channel selects the wording for any channel.
    if (m_channel < 0)
        ui->description->setText(
            tr("When an External Inhibit on any channel occurs, perform the following action."));
    else
        ui->description->setText(
            tr("When an External Inhibit on channel %1 occurs, perform the following action.")
                .arg(m_channel));
}

void DialogInhibit::setAction(int action)
{
    switch (action) {
    case 1:
        ui->rampDownChannel->setChecked(true);
        break;
    case 2:
        ui->shutDownChannel->setChecked(true);
        break;
    case 3:
        ui->shutDownModule->setChecked(true);
        break;
    // Codes outside 1 to 3 select ignoring, so setAction(7) is read back as 0.
    default:
        ui->ignoreFailure->setChecked(true);
        break;
    }
}

int DialogInhibit::action() const
{
    if (ui->rampDownChannel->isChecked())
        return 1;
    if (ui->shutDownChannel->isChecked())
        return 2;
    if (ui->shutDownModule->isChecked())
        return 3;
    return 0;
}

void DialogInhibit::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    ui->retranslateUi(this);
    // Retranslating restores the form's description; it is replaced only once a channel was set.
    if (m_channelSet)
        showDescription();
}
