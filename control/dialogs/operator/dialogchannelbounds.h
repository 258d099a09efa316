#ifndef DIALOGCHANNELBOUNDS_H
#define DIALOGCHANNELBOUNDS_H

#include "valuevariants.h"

#include <QDialog>
#include <QString>

class QDoubleSpinBox;
class Ui_DialogChannelBounds;

// Voltage and current bounds of one channel of the current module. It follows
// the channel the window reports. Bounds and the nominal voltage arrive in the
// display units, the nominal current in amperes (converted here, once); Set
// Bounds hands the display values on and the window converts them back.
//
// Each box remembers the value the program last put into it: a value that
// differs from it is the operator's edit, and only edits are the operator's to
// write. A box stops following the reports once filled, so its shown value can
// be older than the device's.
class DialogChannelBounds : public QDialog
{
    Q_OBJECT

public:
    enum Bound { VoltageMax, VoltageMin, CurrentMax, CurrentMin };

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
    int voltageDecimals() const;
    int currentDecimals() const;
    // What the program last put into the box, as the box shows it.
    double shownValue(Bound bound) const { return m_shown[bound]; }
    // The asymmetric-bound flags as the last control report showed them.
    bool shownAsymmetricVoltageBounds() const { return m_shownAsymmetricVoltage; }
    bool shownAsymmetricCurrentBounds() const { return m_shownAsymmetricCurrent; }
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
    QDoubleSpinBox *box(Bound bound) const;
    bool edited(Bound bound) const;
    // Limits and decimals that clip or round a box change no edit into a shown
    // value, and no shown value into an edit.
    void setLimit(Bound bound, double maximum);
    void setDecimals(Bound bound, int decimals);
    void showValue(Bound bound, double value);
    void markAllShown();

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
    // False until a control report for the channel followed has been drawn.
    bool m_controlShown = false;
    bool m_shownAsymmetricVoltage = false;
    bool m_shownAsymmetricCurrent = false;
    double m_shown[4] = {0.0, 0.0, 0.0, 0.0};
};

#endif // DIALOGCHANNELBOUNDS_H
