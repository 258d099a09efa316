#ifndef DIALOGSUPPLIESTEMPLIMITS_H
#define DIALOGSUPPLIESTEMPLIMITS_H

#include <QDialog>

class Ui_DialogSuppliesTempLimits;

// Shows the supplies, temperatures and hardware limits of the current module;
// the window sends only the current module's values, so the serial number that
// comes first is not looked at. A value reported as not a number is one the
// device has not reported, and shows as unknown.
class DialogSuppliesTempLimits : public QDialog
{
    Q_OBJECT

public:
    explicit DialogSuppliesTempLimits(QWidget *parent = nullptr);
    ~DialogSuppliesTempLimits() override;

public slots:
    void updateModuleSupplyP5(int serialNumber, float value);
    void updateModuleSupplyP12(int serialNumber, float value);
    void updateModuleSupplyN12(int serialNumber, float value);
    void updateModuleTemperature(int serialNumber, int index, float value);
    void updateModuleVoltageHardwareLimit(int serialNumber, float value);
    void updateModuleCurrentHardwareLimit(int serialNumber, float value);

protected:
    void changeEvent(QEvent *event) override;

private:
    Ui_DialogSuppliesTempLimits *ui;
};

#endif // DIALOGSUPPLIESTEMPLIMITS_H
