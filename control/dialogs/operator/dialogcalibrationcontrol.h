/*
 * Declares a dialog whose two button slots each turn a click into one signal carrying the chosen
 * range, leaving it to the receiver of that signal to reach the module.
 */
#ifndef DIALOGCALIBRATIONCONTROL_H
#define DIALOGCALIBRATIONCONTROL_H

#include "basemodule.h"

#include <QDialog>

class Ui_DialogCalibrationControl;

// Switches the current measurement range of the current module at once.
class DialogCalibrationControl : public QDialog
{
    Q_OBJECT

public:
    explicit DialogCalibrationControl(QWidget *parent = nullptr);
    ~DialogCalibrationControl() override;

signals:
    void setCurrentMeasurementRange(CurrentMeasurementRange range);

private slots:
    void on_buttonHighRange_clicked();
    void on_buttonLowRange_clicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    Ui_DialogCalibrationControl *ui;
};

#endif // DIALOGCALIBRATIONCONTROL_H
