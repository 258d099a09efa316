/*
 * Turns a click on the high or low range button into setCurrentMeasurementRange with the matching
 * enumerator; the dialog keeps no record of the range chosen, and a language change just renews
 * the form's texts.
 */
#include "dialogcalibrationcontrol.h"

#include "ui_dialogcalibrationcontrol.h"

#include <QEvent>

DialogCalibrationControl::DialogCalibrationControl(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogCalibrationControl)
{
    ui->setupUi(this);
}

DialogCalibrationControl::~DialogCalibrationControl()
{
    delete ui;
}

void DialogCalibrationControl::on_buttonHighRange_clicked()
{
    emit setCurrentMeasurementRange(CurrentMeasurementRangeHigh);
}

void DialogCalibrationControl::on_buttonLowRange_clicked()
{
    emit setCurrentMeasurementRange(CurrentMeasurementRangeLow);
}

void DialogCalibrationControl::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
