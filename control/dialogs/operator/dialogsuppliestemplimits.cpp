/*
 * Each slot hands its value to one shared helper, which puts either the number or dashes with an
 * explaining tooltip on the matching display. No value is kept beyond the display itself, so the
 * latest call wins and a reading can turn back into dashes.
 */
#include "dialogsuppliestemplimits.h"

#include "ui_dialogsuppliestemplimits.h"

#include <QEvent>

#include <cmath>

namespace {
// A value the device has not reported arrives as not a number: the display shows dashes,
// never a 0 that could pass for a reading.
void showReading(QLCDNumber *lcd, float value)
{
    if (std::isnan(value)) {
        lcd->display(QStringLiteral("---"));
        lcd->setToolTip(DialogSuppliesTempLimits::tr("The device has not reported this value."));
        return;
    }
    lcd->display(double(value));
    // Clears the explanation that an earlier unknown value may have left on this display.
    lcd->setToolTip(QString());
}
} // namespace

DialogSuppliesTempLimits::DialogSuppliesTempLimits(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogSuppliesTempLimits)
{
    // Must come first: the displays that findChildren looks for exist only once the form is set
    // up.
    ui->setupUi(this);
    // Nothing is known until the first report of the module.
    for (QLCDNumber *lcd : findChildren<QLCDNumber *>())
        showReading(lcd, std::nanf(""));
}

DialogSuppliesTempLimits::~DialogSuppliesTempLimits()
{
    delete ui;
}

void DialogSuppliesTempLimits::updateModuleSupplyP5(int, float value)
{
    showReading(ui->lcdP5, value);
}

void DialogSuppliesTempLimits::updateModuleSupplyP12(int, float value)
{
    showReading(ui->lcdP12, value);
}

void DialogSuppliesTempLimits::updateModuleSupplyN12(int, float value)
{
    showReading(ui->lcdN12, value);
}

void DialogSuppliesTempLimits::updateModuleTemperature(int, int index, float value)
{
    // Indexes 1 to 3 have their own displays; any other index, 0 included, goes to this one.
    QLCDNumber *lcd = ui->lcdTemp0;
    if (index == 1)
        lcd = ui->lcdTemp1;
    else if (index == 2)
        lcd = ui->lcdTemp2;
    else if (index == 3)
        lcd = ui->lcdTemp3;
    showReading(lcd, value);
}

void DialogSuppliesTempLimits::updateModuleVoltageHardwareLimit(int, float value)
{
    showReading(ui->lcdVmax, value);
}

void DialogSuppliesTempLimits::updateModuleCurrentHardwareLimit(int, float value)
{
    showReading(ui->lcdImax, value);
}

void DialogSuppliesTempLimits::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
