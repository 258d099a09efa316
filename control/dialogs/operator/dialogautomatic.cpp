/*
 * Serves the sweep's settings straight from the form's widgets, so a getter returns what is on
 * screen at the moment of the call. The running flag is kept outside the form; the Start/Stop
 * button flips it and announces it by signal, and a changed interval is announced too.
 */
#include "dialogautomatic.h"

#include "ui_dialogautomatic.h"

#include <QEvent>

DialogAutomatic::DialogAutomatic(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogAutomatic)
{
    ui->setupUi(this);
}

DialogAutomatic::~DialogAutomatic()
{
    delete ui;
}

double DialogAutomatic::upperLimit() const
{
    return ui->sbUpper->value();
}

double DialogAutomatic::lowerLimit() const
{
    return ui->sbLower->value();
}

double DialogAutomatic::increment() const
{
    return ui->sbIncrement->value();
}

// The boxes are tested in this order and the first checked one wins; 3 is the answer when none of
// the three is checked.
int DialogAutomatic::scope() const
{
    if (ui->chkChannel->isChecked())
        return 0;
    if (ui->chkModule->isChecked())
        return 1;
    if (ui->chkSystem->isChecked())
        return 2;
    return 3;
}

int DialogAutomatic::checkType() const
{
    return ui->checkType->currentIndex();
}

int DialogAutomatic::interval() const
{
    return ui->sbInterval->value() * 1000;
}

QString DialogAutomatic::logText() const
{
    return ui->txtLog->toPlainText();
}

void DialogAutomatic::log(const QString &text)
{
    ui->txtLog->append(text);
}

void DialogAutomatic::on_btnStartStop_clicked()
{
    // Flipped before the signal goes out, so a directly connected receiver that calls isRunning()
    // already sees the new state.
    m_running = !m_running;
    ui->btnStartStop->setText(m_running ? tr("Stop") : tr("Start"));
    emit automaticTimerEnabled(m_running);
}

void DialogAutomatic::on_sbInterval_valueChanged(int seconds)
{
    emit automaticTimerIntervalChanged(seconds * 1000);
}

void DialogAutomatic::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    const int type = ui->checkType->currentIndex();
    ui->retranslateUi(this);
    // The form's texts say "Start" and list the first check type; keep what runs.
    ui->checkType->setCurrentIndex(type);
    ui->btnStartStop->setText(m_running ? tr("Stop") : tr("Start"));
}
