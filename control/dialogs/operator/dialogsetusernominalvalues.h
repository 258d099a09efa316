#ifndef DIALOGSETUSERNOMINALVALUES_H
#define DIALOGSETUSERNOMINALVALUES_H

#include <QDialog>
#include <QString>

class Ui_DialogSetUserNominalValues;

// Asks for a channel's user nominal voltage and current, each limited to the
// channel's hardware nominal value; the window writes them after OK.
class DialogSetUserNominalValues : public QDialog
{
    Q_OBJECT

public:
    explicit DialogSetUserNominalValues(QWidget *parent = nullptr);
    ~DialogSetUserNominalValues() override;

    void setVoltageNominal(double value);
    double voltageNominal() const;
    void setVoltageMaximum(double value);
    double voltageMaximum() const;
    void setVoltageDecimals(int decimals);
    int voltageDecimals() const;
    void setVoltageUnit(const QString &unit);

    void setCurrentNominal(double value);
    double currentNominal() const;
    void setCurrentMaximum(double value);
    double currentMaximum() const;
    void setCurrentDecimals(int decimals);
    int currentDecimals() const;
    void setCurrentUnit(const QString &unit);

protected:
    void changeEvent(QEvent *event) override;

private:
    Ui_DialogSetUserNominalValues *ui;
    QString m_voltageUnit;
    QString m_currentUnit;
};

#endif // DIALOGSETUSERNOMINALVALUES_H
