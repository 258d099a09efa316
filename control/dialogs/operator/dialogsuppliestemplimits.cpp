#include "dialogsuppliestemplimits.h"

#include "ui_dialogsuppliestemplimits.h"

#include <QEvent>

DialogSuppliesTempLimits::DialogSuppliesTempLimits(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogSuppliesTempLimits)
{
    ui->setupUi(this);
}

DialogSuppliesTempLimits::~DialogSuppliesTempLimits()
{
    delete ui;
}

void DialogSuppliesTempLimits::updateModuleSupplyP5(int, float value)
{
    ui->lcdP5->display(double(value));
}

void DialogSuppliesTempLimits::updateModuleSupplyP12(int, float value)
{
    ui->lcdP12->display(double(value));
}

void DialogSuppliesTempLimits::updateModuleSupplyN12(int, float value)
{
    ui->lcdN12->display(double(value));
}

void DialogSuppliesTempLimits::updateModuleTemperature(int, int index, float value)
{
    QLCDNumber *lcd = ui->lcdTemp0;
    if (index == 1)
        lcd = ui->lcdTemp1;
    else if (index == 2)
        lcd = ui->lcdTemp2;
    else if (index == 3)
        lcd = ui->lcdTemp3;
    lcd->display(double(value));
}

void DialogSuppliesTempLimits::updateModuleVoltageHardwareLimit(int, float value)
{
    ui->lcdVmax->display(double(value));
}

void DialogSuppliesTempLimits::updateModuleCurrentHardwareLimit(int, float value)
{
    ui->lcdImax->display(double(value));
}

void DialogSuppliesTempLimits::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
