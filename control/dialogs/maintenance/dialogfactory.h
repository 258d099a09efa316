#ifndef DIALOGFACTORY_H
#define DIALOGFACTORY_H

#include "valuevariants.h"

#include <QDialog>
#include <QTimer>

namespace Ui {
class DialogFactory;
}

// Factory reset and register test of the current module. The dialog never
// touches a module: it asks the window by signals and follows the module values
// the window's module refresh sends.
class DialogFactory : public QDialog
{
    Q_OBJECT

public:
    enum State { Idle = 0, EventMaskTest = 1, EventChannelMaskTest = 2, WaitingForStop = 3 };

    explicit DialogFactory(QWidget *parent = nullptr);
    ~DialogFactory() override;

    // Longest wait for one read-back of the register test, or for the module to
    // reach STOP; tests shorten it.
    void setStepTimeout(int milliseconds) { m_stepTimeoutMs = milliseconds; }
    int state() const { return m_state; }
    QString logText() const;

signals:
    void setModuleEventMask(int serialNumber, ModuleEventMask mask);
    void setModuleEventChannelMask(int serialNumber, uint mask);
    void setModuleControl(int serialNumber, ModuleControl control);
    void storeFactorySettings(int serialNumber);
    void getHardwareNominals();

public slots:
    void setChannelNumber(int serialNumber, int channels);
    void updateModuleControl(int serialNumber, ModuleControl control);
    void updateModuleStatus(int serialNumber, ModuleStatus status);
    void updateModuleEventMask(int serialNumber, ModuleEventMask mask);
    void updateModuleEventChannelMask(int serialNumber, uint mask);
    void updateChannelVoltageNominal(int serialNumber, int channel, float value, QString unit);
    void updateChannelCurrentNominal(int serialNumber, int channel, float value, QString unit);
    void factoryResetDone(int serialNumber);
    void factoryResetFailed(int serialNumber);

private slots:
    void on_btnVmeTest_clicked();
    void on_btnFactoryReset_clicked();
    void stepTimedOut();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void log(const QString &text);
    void enterState(State state);
    void startChannelMaskPhase(int serialNumber);
    // The next event-mask bit that has a flag, above the given one; 0 when none.
    static uint nextFlagBit(uint after);

    Ui::DialogFactory *ui;
    State m_state = Idle;
    // Wide enough for the bit beyond the last channel of a 32-channel mask.
    quint64 m_testValue = 0;
    quint64 m_lastRead = 0;
    int m_channels = 0;
    int m_serial = 0;
    ModuleControl m_control;
    ModuleStatus m_status;
    QTimer m_stepTimer;
    int m_stepTimeoutMs = 30000;
};

#endif // DIALOGFACTORY_H
