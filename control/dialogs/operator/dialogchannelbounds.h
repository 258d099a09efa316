#ifndef DIALOGCHANNELBOUNDS_H
#define DIALOGCHANNELBOUNDS_H

#include "valuevariants.h"

#include <QDialog>
#include <QString>

class Ui_DialogChannelBounds;

// Voltage and current bounds of one channel of the current module. It follows
// the channel the window reports. Bounds and the nominal voltage arrive in the
// display units, the nominal current in amperes (converted here, once); Set
// Bounds hands the display values on and the window converts them back.
class DialogChannelBounds : public QDialog
{
    Q_OBJECT

public:
    explicit DialogChannelBounds(QWidget *parent = nullptr);
    ~DialogChannelBounds() override;

    void setVoltageUnit(const QString &unit);
    void setVoltageDecimals(int decimals);
    void setCurrentUnit(const QString &unit);
    void setCurrentDecimals(int decimals);
    void setAsymmetricBoundsEnabled(bool enabled);
    // Shows the channel and lets the next reported values fill every box again,
    // dropping edits made for the channel or module shown before.
    void followChannel(int channel);

    int channel() const { return m_channel; }
    QString voltageUnit() const { return m_voltageUnit; }
    QString currentUnit() const { return m_currentUnit; }
    // Factor from ampere to the current unit shown.
    static double currentUnitFactor(const QString &unit);

signals:
    void setChannelControl(int serialNumber, int channel, ChannelControl control);
    void setChannelBounds(int serialNumber, int channel, bool asymmetricVoltageBounds,
        float voltageInterlockMaxSet, float voltageInterlockMinSet, bool asymmetricCurrentBounds,
        float currentInterlockMaxSet, float currentInterlockMinSet);

public slots:
    void currentChannelChanged(int serialNumber, int channel);
    void updateChannelVoltageNominal(int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentNominal(int serialNumber, int channel, float value, QString unit);
    void updateChannelControl(int serialNumber, int channel, ChannelControl control);
    void updateChannelVoltageInterlockMaxSet(
        int serialNumber, int channel, float value, QString unit);
    void updateChannelVoltageInterlockMinSet(
        int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentInterlockMaxSet(
        int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentInterlockMinSet(
        int serialNumber, int channel, float value, QString unit);

private slots:
    void on_btnSetBounds_clicked();
    void on_chkAVBND_stateChanged(int state);
    void on_chkACBND_stateChanged(int state);
    void on_spbVoltageIlkMax_valueChanged();
    void on_spbCurrentIlkMax_valueChanged();
    void on_spbVoltageIlkMin_valueChanged();
    void on_spbCurrentIlkMin_valueChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void relabel();
    void showChannel();
    void followAll();

    Ui_DialogChannelBounds *ui;
    int m_serialNumber = 0;
    int m_channel = -1;
    bool m_asymmetricBoundsEnabled = false;
    bool m_followVoltageMax = true;
    bool m_followCurrentMax = true;
    bool m_followVoltageMin = true;
    bool m_followCurrentMin = true;
    QString m_voltageUnit;
    QString m_currentUnit;
    ChannelControl m_control;
};

#endif // DIALOGCHANNELBOUNDS_H
