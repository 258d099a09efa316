#ifndef BASECRATE_H
#define BASECRATE_H

#include <QString>

// One crate reached through a controller: supplies, temperatures, fans, status
// and event words, power, identity and alarm. Every back-end answers all of it.
class BaseCrate
{
public:
    virtual ~BaseCrate();

    virtual float supply(int index) = 0;
    virtual float supplyNominal(int index) = 0;
    virtual float temperature(int index) = 0;
    virtual float supplyP5() = 0;
    virtual float supplyP24() = 0;
    virtual float battery() = 0;
    virtual float temperatureBackplane() = 0;
    virtual float temperaturePowerSupply() = 0;
    virtual float fanSpeed() = 0;
    virtual void setFanSpeed(int rpm) = 0;
    virtual int fanStageBackplane() = 0;
    virtual int fanStagePowerSupply() = 0;
    virtual int status() = 0;
    virtual QString statusText() = 0;
    virtual int eventStatus() = 0;
    virtual QString eventStatusText() = 0;
    virtual bool acLinePowerStatus() = 0;
    virtual bool powerOn() = 0;
    virtual void setPowerOn(bool on) = 0;
    virtual int serialNumber() = 0;
    virtual QString firmwareRelease() = 0;
    virtual QString address() = 0;
    virtual int bitRate() = 0;
    virtual bool alive() = 0;
    virtual bool alarmFlag() = 0;
    virtual QString alarmInformation() = 0;
    virtual float alarmValue() = 0;
    virtual void clear() = 0;
    // Whether setFanSpeed reaches the crate; where it does not, the window tells
    // the operator instead of dropping the speed.
    virtual bool fanSpeedSettable() { return false; }
};

#endif // BASECRATE_H
