#ifndef SNMPCRATE_H
#define SNMPCRATE_H

#include "basecrate.h"

#include <QString>

class SnmpController;

// The WIENER MPOD crate of an SNMP connection: identity from the system
// description, power switch, +24 V auxiliary supply and fan speed; every other
// crate value is a fixed answer.
class SnmpCrate : public BaseCrate
{
public:
    SnmpCrate(SnmpController *controller, const QString &address);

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
    bool fanSpeedSettable() override { return true; }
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

    // Release and serial number from a system description.
    static void parseSystemDescription(const QString &text, QString *release, int *serialNumber);

private:
    SnmpController *m_controller;
    int m_serialNumber = 0;
    QString m_address;
    QString m_firmwareRelease;
};

#endif // SNMPCRATE_H
