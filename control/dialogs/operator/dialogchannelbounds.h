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
//
// A value reported as not a number is one the device has not reported (or the
// connection does not offer): its box shows "?" and goes on following, and the
// check boxes of a control word not reported show neither state. Reports never
// run the operator's handlers: only the operator's own ticks request a word.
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
    // The channel's control word was not reported: the two flags are unknown.
    void setControlUnknown();
    bool boundKnown(Bound bound) const { return !m_unknown[bound]; }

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
    // The box's own signal carries the value; naming it keeps the connection by name to
    // the one signal meant (the boxes also have a text variant).
    void on_spbVoltageIlkMax_valueChanged(double);
    void on_spbCurrentIlkMax_valueChanged(double);
    void on_spbVoltageIlkMin_valueChanged(double);
    void on_spbCurrentIlkMin_valueChanged(double);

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
    void showUnknown(Bound bound);
    void operatorEdited(Bound bound);
    // Enables the minimum box and relabels for the check boxes as they stand.
    void applyVoltageFlag();
    void applyCurrentFlag();
    void showFlags(Qt::CheckState voltage, Qt::CheckState current);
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
    bool m_unknown[4] = {false, false, false, false};
};

#endif // DIALOGCHANNELBOUNDS_H
