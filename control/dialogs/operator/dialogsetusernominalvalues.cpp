/*
 * Lets the user enter a nominal voltage and a nominal current. Values, limits and decimals are
 * held by the two spin boxes alone, while the units are also kept in members because a language
 * change overwrites their labels. The caller sets decimals and maximum first, then the nominal
 * value, and reads the values back afterwards; the dialog itself sends and stores nothing.
 */
#include "dialogsetusernominalvalues.h"

#include "ui_dialogsetusernominalvalues.h"

#include <QEvent>

DialogSetUserNominalValues::DialogSetUserNominalValues(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogSetUserNominalValues)
{
    ui->setupUi(this);
    // The wrapped note needs more height at the form's width than the layout's
    // minimum gives; without this its lines are cut off.
    resize(width(), qMax(height(), heightForWidth(width())));
}

DialogSetUserNominalValues::~DialogSetUserNominalValues()
{
    delete ui;
}

void DialogSetUserNominalValues::setVoltageNominal(double value)
{
    // Clamped to the present maximum: 600 with a maximum of 500 becomes 500.
    ui->userVoltageNominal->setValue(value);
}

double DialogSetUserNominalValues::voltageNominal() const
{
    return ui->userVoltageNominal->value();
}

void DialogSetUserNominalValues::setVoltageMaximum(double value)
{
    // A maximum below the value already entered also lowers that value.
    ui->userVoltageNominal->setMaximum(value);
}

double DialogSetUserNominalValues::voltageMaximum() const
{
    return ui->userVoltageNominal->maximum();
}

void DialogSetUserNominalValues::setVoltageDecimals(int decimals)
{
    // The spin box rounds its value to the new decimals: 12.34 becomes 12.3 with one decimal, and
    // a later increase does not bring the digit back.
    ui->userVoltageNominal->setDecimals(decimals);
}

int DialogSetUserNominalValues::voltageDecimals() const
{
    return ui->userVoltageNominal->decimals();
}

void DialogSetUserNominalValues::setVoltageUnit(const QString &unit)
{
    // Kept so that changeEvent() can restore the label.
    m_voltageUnit = unit;
    ui->voltageUnit->setText(unit);
}

void DialogSetUserNominalValues::setCurrentNominal(double value)
{
    ui->userCurrentNominal->setValue(value);
}

double DialogSetUserNominalValues::currentNominal() const
{
    return ui->userCurrentNominal->value();
}

void DialogSetUserNominalValues::setCurrentMaximum(double value)
{
    ui->userCurrentNominal->setMaximum(value);
}

double DialogSetUserNominalValues::currentMaximum() const
{
    return ui->userCurrentNominal->maximum();
}

void DialogSetUserNominalValues::setCurrentDecimals(int decimals)
{
    ui->userCurrentNominal->setDecimals(decimals);
}

int DialogSetUserNominalValues::currentDecimals() const
{
    return ui->userCurrentNominal->decimals();
}

void DialogSetUserNominalValues::setCurrentUnit(const QString &unit)
{
    m_currentUnit = unit;
    ui->currentUnit->setText(unit);
}

void DialogSetUserNominalValues::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // Has to run before the units are restored, since it writes the form's own texts into those
    // labels. A unit that was never set is null and leaves the form's text in place.
    ui->retranslateUi(this);
    // Units set by the window outlive the form's placeholder texts.
    if (!m_voltageUnit.isNull())
        ui->voltageUnit->setText(m_voltageUnit);
    if (!m_currentUnit.isNull())
        ui->currentUnit->setText(m_currentUnit);
}
