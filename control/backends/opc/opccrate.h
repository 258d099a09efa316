#ifndef OPCCRATE_H
#define OPCCRATE_H

#include "basecrate.h"

#include <QString>

class OpcController;

// The operations of a crate as one kind of OPC crate answers them.
class IOpcCrate
{
public:
    virtual ~IOpcCrate();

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
};

// What both kinds share: the controller and the crate's item names.
class OpcCrateItems
{
protected:
    OpcCrateItems(OpcController *controller, const QString &address);

    QString item(const QString &name) const { return m_address + name; }
    QString indexed(const char *name, int index) const;
    int readSerialNumber();
    QString readText(const char *name);

    OpcController *m_controller;
    QString m_address;
};

// The crate model with named supplies, fan stages and an AC line flag.
class OpcCrateQ7K : public IOpcCrate, protected OpcCrateItems
{
public:
    OpcCrateQ7K(OpcController *controller, const QString &address);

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
};

// The crate family of device class 46: numbered supplies and one fan speed.
class OpcCrate7QM : public IOpcCrate, protected OpcCrateItems
{
public:
    OpcCrate7QM(OpcController *controller, const QString &address);

    // A fan speed as a whole number of turns: truncated, held to the int
    // range, and 0 for a value that is not a number.
    static int fanStage(float speed);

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
};

// A crate on an OPC server; its kind is chosen once, by its device class.
class OpcCrate : public BaseCrate
{
public:
    OpcCrate(OpcController *controller, const QString &address);
    ~OpcCrate() override;
    OpcCrate(const OpcCrate &) = delete;
    OpcCrate &operator=(const OpcCrate &) = delete;

    // The kind object, for those that need to know which one was chosen.
    IOpcCrate *kind() const { return m_crate; }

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
    IOpcCrate *m_crate;
};

#endif // OPCCRATE_H
