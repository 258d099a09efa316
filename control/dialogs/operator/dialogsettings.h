#ifndef DIALOGSETTINGS_H
#define DIALOGSETTINGS_H

#include <QDialog>

class Ui_DialogSettings;

// Display units and digits of a module's voltages and currents, or the
// controller's own, and for which modules they are stored. OK stores the choice
// in the display resolution store at the level of that scope.
class DialogSettings : public QDialog
{
    Q_OBJECT

public:
    explicit DialogSettings(QWidget *parent = nullptr);
    ~DialogSettings() override;

    bool useControllerSettings() const;
    void setUseControllerSettings(bool use);
    bool firmwareNameSelected() const;

    QString voltageUnit() const;
    void setVoltageUnit(const QString &unit);
    QString currentUnit() const;
    void setCurrentUnit(const QString &unit);
    QString lowCurrentUnit() const;
    void setLowCurrentUnit(const QString &unit);

    int voltagePrecision() const;
    void setVoltagePrecision(int precision);
    int currentPrecision() const;
    void setCurrentPrecision(int precision);
    int lowCurrentPrecision() const;
    void setLowCurrentPrecision(int precision);

    void setFirmwareName(const QString &name);
    void setSerialNumber(int serialNumber);

public slots:
    void accept() override;

private slots:
    void on_controllerSettings_clicked();
    void on_userSettings_clicked();

private:
    void enableOwnSettings(bool enabled);

    Ui_DialogSettings *ui;
    QString m_firmwareName;
    int m_serialNumber = 0;
};

#endif // DIALOGSETTINGS_H
