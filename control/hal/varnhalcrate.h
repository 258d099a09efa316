#ifndef VARNHALCRATE_H
#define VARNHALCRATE_H

#include "basecrate.h"

#include <QCoreApplication>
#include <QString>

class VarnHalController;

// One crate of a HAL connection: every operation reads or writes crate items
// through the controller; nothing is cached.
class VarnHalCrate : public BaseCrate
{
    Q_DECLARE_TR_FUNCTIONS(VarnHalCrate)

public:
    VarnHalCrate(VarnHalController *controller, const QString &address);
    ~VarnHalCrate() override;

    QString getItem(const QString &item);
    void setItem(const QString &item, const QString &value);
    // The texts of the set status bits, one a line.
    QString statusBitsText(int bits);

    float supply(int index) override;
    float supplyNominal(int index) override;
    float temperature(int index) override;
    float supplyP5() override;
    float supplyP24() override;
    float battery() override;
    float temperatureBackplane() override;
    float temperaturePowerSupply() override;
    float fanSpeed() override;
    void setFanSpeed(int rpm) override;
    int fanStageBackplane() override;
    int fanStagePowerSupply() override;
    // The status words are unsigned 32-bit; they come back with the same bits.
    int status() override;
    QString statusText() override;
    int eventStatus() override;
    QString eventStatusText() override;
    bool acLinePowerStatus() override;
    bool powerOn() override;
    void setPowerOn(bool on) override;
    int serialNumber() override;
    QString firmwareRelease() override;
    QString address() override;
    int bitRate() override;
    bool alive() override;
    bool alarmFlag() override;
    QString alarmInformation() override;
    float alarmValue() override;
    void clear() override;

private:
    VarnHalController *m_controller;
    QString m_prefix;
};

#endif // VARNHALCRATE_H
