#ifndef RESOLUTION_H
#define RESOLUTION_H

#include <QObject>
#include <QString>

class QSettings;

// Display units and decimal places of a module's voltages and currents, stored per user on
// three levels: this module (serial number), its firmware name, and "default".
class Resolution : public QObject
{
    Q_OBJECT

public:
    explicit Resolution(QObject *parent = nullptr);

    QString currentUnit() const;
    void setCurrentUnit(const QString &unit);
    QString lowCurrentUnit() const;
    void setLowCurrentUnit(const QString &unit);

    void load();
    void save(int level);
    QString value(QSettings &settings, const QString &key, const QString &defaultText);
    int precision(QSettings &settings, const QString &key, int defaultPrecision);

    static const QString ampere;
    static const QString milliAmpere;
    static const QString microAmpere;
    static const QString nanoAmpere;

public slots:
    void setSerialNumber(int serialNumber);
    void setFirmwareName(QString firmwareName);

public:
    QString organisationName;
    QString applicationName;
    QString defaultGroupName;
    QString firmwareName;
    int level;
    qint32 serialNumber;
    int useControllerUnits;
    QString voltageUnit;
    int voltagePrecision;

private:
    QString m_currentUnit;

public:
    int currentPrecision;

private:
    QString m_lowCurrentUnit;

public:
    int lowCurrentPrecision;
};

#endif // RESOLUTION_H
