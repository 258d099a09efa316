#ifndef DIALOGCRATE_H
#define DIALOGCRATE_H

#include <QDialog>

class QLineEdit;
class Ui_DialogCrate;

// The crates of the connection, listed by serial number, with the status of
// the one selected. The window feeds it while it is shown and carries out its
// power, fan speed and clear requests.
class DialogCrate : public QDialog
{
    Q_OBJECT

public:
    explicit DialogCrate(QWidget *parent = nullptr);
    ~DialogCrate() override;

    void setFanSpeedEnabled(bool enabled);
    void clearCrates();

    // Serial number of the selected crate, 0 when none is selected.
    int selectedSerialNumber() const;

signals:
    void setPowerOn(int serialNumber, bool on);
    void setFanSpeed(int serialNumber, int rpm);
    void clearEvents(int serialNumber);

public slots:
    void updateCrateAddress(int serialNumber, const QString &address);
    void updateFirmwareRelease(int serialNumber, const QString &release);
    void updateSupply5V(int serialNumber, float value);
    void updateSupply24V(int serialNumber, float value);
    void updateBattery24V(int serialNumber, float value);
    void updateTemperatureBackPlane(int serialNumber, float value);
    void updateTemperaturePowerSupply(int serialNumber, float value);
    void updateCrateFanSpeed(int serialNumber, float value);
    void updateStatus(int serialNumber, int status, const QString &text);
    void updateEventStatus(int serialNumber, int status, const QString &text);
    void updatePowerOn(int serialNumber, bool on);

private slots:
    void on_btnPowerOn_clicked();
    void on_setFanSpeed_clicked();
    void on_btnClear_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static int itemSerialNumber(const QString &text);
    int findOrInsertCrate(int serialNumber);
    bool isSelected(int serialNumber);
    bool selectedOrRefused(int *serialNumber);
    void showSupply(QLineEdit *field, float value, float threshold);
    void showPowerButton();

    Ui_DialogCrate *ui;
    bool m_powerOn = false;
    bool m_powerReported = false;
};

#endif // DIALOGCRATE_H
