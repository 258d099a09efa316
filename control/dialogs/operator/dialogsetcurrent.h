#ifndef DIALOGSETCURRENT_H
#define DIALOGSETCURRENT_H

#include <QDialog>
#include <QString>

class Ui_DialogSetCurrent;

// Asks for a current set value and the delayed-trip behaviour of one channel or
// of all channels. Sends nothing itself: the window reads value(), tripAction()
// and delay() after an accepted run.
class DialogSetCurrent : public QDialog
{
    Q_OBJECT

public:
    explicit DialogSetCurrent(QWidget *parent = nullptr);
    ~DialogSetCurrent() override;

    // A negative channel means all channels.
    void setChannel(int channel);
    void setDelayedTripAvailable(bool available);
    void setMaximum(double maximum);
    double maximum() const;
    void setLowestMaximum(double lowestMaximum);
    void setValue(double value);
    void setUnit(const QString &unit);
    void setDecimals(int decimals);
    // 1 ramp down, 2 channel off, 3 module off; anything else: no delayed trip.
    void setTripAction(int action);
    void setDelay(int milliseconds);

    double value() const;
    int delay() const;
    // 1, 2 or 3 as above, 4 when the delayed trip is off.
    int tripAction() const;
    QString prompt() const;

private slots:
    void on_chkDelayedTrip_stateChanged(int state);

private:
    void showPrompt();

    Ui_DialogSetCurrent *ui;
    bool m_delayedTripAvailable = true;
    int m_channel = 0;
    QString m_unit;
    double m_lowestMaximum = 0.0;
};

#endif // DIALOGSETCURRENT_H
