/*
 * Collects a set current and an optional delayed trip for the window that runs the dialog. Setters
 * that change the wording, such as the channel, maximum and unit, rebuild the prompt through
 * showPrompt(), so it is right in whatever order they are called. The trip's action and delay can
 * be edited only while the trip is both available and ticked.
 */
#include "dialogsetcurrent.h"

#include "ui_dialogsetcurrent.h"

DialogSetCurrent::DialogSetCurrent(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogSetCurrent)
{
    ui->setupUi(this);
    ui->sbDelay->setEnabled(false);
    ui->grpDelayedTrip->setEnabled(false);
}

DialogSetCurrent::~DialogSetCurrent()
{
    delete ui;
}

void DialogSetCurrent::setChannel(int channel)
{
    m_channel = channel;
    showPrompt();
}

void DialogSetCurrent::setDelayedTripAvailable(bool available)
{
    m_delayedTripAvailable = available;
    ui->chkDelayedTrip->setEnabled(available);
    ui->chkDelayedTrip->setToolTip(QString());
    if (available) {
        ui->labelNote->clear();
    } else {
        ui->chkDelayedTrip->setToolTip(tr("Delayed Trip is not available for this channel!"));
        ui->labelNote->setText(QStringLiteral("<font color=\"red\">")
            + tr("<b>Note</b>: Delayed Trip is not available because<br>the device has no "
                 "constant current regulation."));
    }
    // Called directly because a change of availability does not alter the check state and so
    // triggers no signal.
    on_chkDelayedTrip_stateChanged(ui->chkDelayedTrip->checkState());
}

void DialogSetCurrent::setMaximum(double maximum)
{
    ui->sbValue->setMaximum(maximum);
    showPrompt();
}

double DialogSetCurrent::maximum() const
{
    return ui->sbValue->maximum();
}

void DialogSetCurrent::setLowestMaximum(double lowestMaximum)
{
    m_lowestMaximum = lowestMaximum;
    showPrompt();
}

void DialogSetCurrent::setValue(double value)
{
    // The spin box rounds to its decimals and clamps to its range, so setDecimals() and
    // setMaximum() have to come first. With a maximum of 1, a value of 5 would become 1.
    ui->sbValue->setValue(value);
}

void DialogSetCurrent::setUnit(const QString &unit)
{
    m_unit = unit;
    ui->lblUnit->setText(unit);
    showPrompt();
}

void DialogSetCurrent::setDecimals(int decimals)
{
    ui->sbValue->setDecimals(decimals);
}

void DialogSetCurrent::setTripAction(int action)
{
    switch (action) {
    case 1:
        ui->chkRampDown->setChecked(true);
        break;
    case 2:
        ui->chkShutDown->setChecked(true);
        break;
    case 3:
        ui->chkShutDownAll->setChecked(true);
        break;
    // Takes in 4 as well, so a result of tripAction() can be passed back. The chosen action button
    // is left as it was.
    default:
        ui->chkDelayedTrip->setChecked(false);
        return;
    }
    ui->chkDelayedTrip->setChecked(true);
}

void DialogSetCurrent::setDelay(int milliseconds)
{
    ui->sbDelay->setValue(milliseconds);
}

double DialogSetCurrent::value() const
{
    return ui->sbValue->value();
}

int DialogSetCurrent::delay() const
{
    return ui->sbDelay->value();
}

int DialogSetCurrent::tripAction() const
{
    // The unticked box is tested first, because an action button can stay selected while the trip
    // is off. Switching off the channel, 2, is the result when neither of the other two actions is
    // selected.
    if (!ui->chkDelayedTrip->isChecked())
        return 4;
    if (ui->chkShutDownAll->isChecked())
        return 3;
    if (ui->chkRampDown->isChecked())
        return 1;
    return 2;
}

QString DialogSetCurrent::prompt() const
{
    return ui->labelText->text();
}

void DialogSetCurrent::on_chkDelayedTrip_stateChanged(int state)
{
    const bool enabled = m_delayedTripAvailable && state != Qt::Unchecked;
    ui->grpDelayedTrip->setEnabled(enabled);
    ui->sbDelay->setEnabled(enabled);
}

void DialogSetCurrent::showPrompt()
{
    const double maximum = ui->sbValue->maximum();
    QString text;
    if (m_channel < 0) {
        text = tr("Input a Set current (0...%L1 %2) for all channels:").arg(maximum).arg(m_unit);
        // For all channels the maximum may exceed what some of them accept. With a maximum of 10
        // and a lowest maximum of 4 the note names 4; when both are equal it is left out.
        if (maximum > m_lowestMaximum)
            text += tr("\nNote: some channels will only allow %L1 %2.")
                        .arg(m_lowestMaximum)
                        .arg(m_unit);
    } else {
        text = tr("Input a Set current (0...%L1 %2) for channel %3:")
                   .arg(maximum)
                   .arg(m_unit)
                   .arg(m_channel);
    }
    ui->labelText->setText(text);
}
