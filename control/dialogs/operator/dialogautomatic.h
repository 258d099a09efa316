#ifndef DIALOGAUTOMATIC_H
#define DIALOGAUTOMATIC_H

#include <QDialog>
#include <QString>

class Ui_DialogAutomatic;

// Parameters of the automatic voltage sweep, its Start/Stop button and the log
// of its findings. The sweep itself runs in the main window, which reads the
// parameters from here at every step.
class DialogAutomatic : public QDialog
{
    Q_OBJECT

public:
    explicit DialogAutomatic(QWidget *parent = nullptr);
    ~DialogAutomatic() override;

    double upperLimit() const;
    double lowerLimit() const;
    double increment() const;
    // 0 selected channel, 1 selected module, 2 whole system, 3 modules 0 to 3.
    int scope() const;
    // 0 voltage set, 1 current range.
    int checkType() const;
    // In milliseconds.
    int interval() const;
    bool isRunning() const { return m_running; }
    QString logText() const;

signals:
    void automaticTimerEnabled(bool enabled);
    void automaticTimerIntervalChanged(int milliseconds);

public slots:
    void log(const QString &text);

private slots:
    void on_btnStartStop_clicked();
    void on_sbInterval_valueChanged(int seconds);

protected:
    void changeEvent(QEvent *event) override;

private:
    Ui_DialogAutomatic *ui;
    bool m_running = false;
};

#endif // DIALOGAUTOMATIC_H
