/*
 * Looks up and stores the display units and decimal places in a per-user INI file, from the most
 * specific group to the most general. load() asks value() for each key, which tries the serial
 * number, then the firmware name, then the default group, and notes in level where it ended.
 * save() compares that level with the requested one to decide whether a more specific group has to
 * go. The serial number and firmware name must therefore be set before either call. Units are held
 * in their stored spelling and translated by the getters and setters.
 */
#include "resolution.h"

#include "settingsfile.h"
#include "settingsname.h"

#include <QSettings>

const QString Resolution::ampere = QStringLiteral("A");
const QString Resolution::milliAmpere = QStringLiteral("mA");
// Given by its code point, so the result does not depend on the encoding of the source text.
const QString Resolution::microAmpere = QString(QChar(0x00B5)) + QLatin1Char('A');
const QString Resolution::nanoAmpere = QStringLiteral("nA");

namespace {

// The file keeps microampere in plain ASCII; only the micro-sign form is shown to the user.
const QString storedMicroAmpere = QStringLiteral("uA");

// These names are part of the file format: after a rename, the values stored under the old name
// would no longer be found.
const char *const keyUseControllerUnits = "useControllerUnits";
const char *const keyVoltageUnit = "voltageUnit";
const char *const keyVoltagePrecision = "voltagePrecision";
const char *const keyCurrentUnit = "currentUnit";
const char *const keyCurrentPrecision = "currentPrecision";
const char *const keyLowCurrentUnit = "lowCurrentUnit";
const char *const keyLowCurrentPrecision = "lowCurrentPrecision";

// Has to name each key that save() writes, since save() uses it to delete them one by one when
// they stand outside every group.
const char *const allKeys[] = {keyUseControllerUnits, keyVoltageUnit, keyVoltagePrecision,
    keyCurrentUnit, keyCurrentPrecision, keyLowCurrentUnit, keyLowCurrentPrecision};

QString toDisplayUnit(const QString &unit)
{
    return unit == storedMicroAmpere ? Resolution::microAmpere : unit;
}

QString toStoredUnit(const QString &unit)
{
    return unit == Resolution::microAmpere ? storedMicroAmpere : unit;
}

} // namespace

// These defaults are the same as the fallback texts in load(), so an object that was never loaded
// shows what an empty file would give.
Resolution::Resolution(QObject *parent)
    : QObject(parent)
    , organisationName(QStringLiteral("Varn Quendral GmbH"))
    , applicationName(QStringLiteral("resolution"))
    , defaultGroupName(QStringLiteral("default"))
    , level(0)
    , serialNumber(0)
    , useControllerUnits(1)
    , voltageUnit(QStringLiteral("V"))
    , voltagePrecision(2)
    , m_currentUnit(milliAmpere)
    , currentPrecision(3)
    , m_lowCurrentUnit(storedMicroAmpere)
    , lowCurrentPrecision(4)
{ }

void Resolution::setSerialNumber(int serialNumber)
{
    this->serialNumber = serialNumber;
}

void Resolution::setFirmwareName(QString firmwareName)
{
    this->firmwareName = firmwareName;
}

QString Resolution::currentUnit() const
{
    return toDisplayUnit(m_currentUnit);
}

void Resolution::setCurrentUnit(const QString &unit)
{
    m_currentUnit = toStoredUnit(unit);
}

QString Resolution::lowCurrentUnit() const
{
    return toDisplayUnit(m_lowCurrentUnit);
}

void Resolution::setLowCurrentUnit(const QString &unit)
{
    m_lowCurrentUnit = toStoredUnit(unit);
}

// An empty stored text counts as missing, so the search goes on to the next level. Each call sets
// level anew; after load() it belongs to the last key read. The fallback text leaves it at 0, as
// the default group does.
QString Resolution::value(QSettings &settings, const QString &key, const QString &defaultText)
{
    settings.beginGroup(QString::number(serialNumber));
    QString result = settings.value(key).toString();
    settings.endGroup();
    level = 2;

    if (result.isEmpty()) {
        // An empty firmware name reads the keys outside every group.
        settings.beginGroup(encodeSettingsName(firmwareName));
        result = settings.value(key).toString();
        settings.endGroup();
        level = 1;
    }
    if (result.isEmpty()) {
        settings.beginGroup(defaultGroupName);
        result = settings.value(key).toString();
        settings.endGroup();
        level = 0;
    }
    if (result.isEmpty())
        result = defaultText;
    return result;
}

// A damaged or hand-edited file must not ask for billions of decimals: the
// settings dialog offers 0 to 9, so a stored precision is held to that range.
int Resolution::precision(QSettings &settings, const QString &key, int defaultPrecision)
{
    // Text that is not a number becomes 0 through toInt(); 12 is held to 9 and -3 to 0.
    return qBound(0, value(settings, key, QString::number(defaultPrecision)).toInt(), 9);
}

void Resolution::load()
{
    // Must come before the QSettings object is made, because QSettings reads and decodes the file
    // itself.
    SettingsFile::repair(SettingsFile::userFilePath(organisationName, applicationName));
    QSettings settings(
        QSettings::IniFormat, QSettings::UserScope, organisationName, applicationName);
    useControllerUnits =
        value(settings, QLatin1String(keyUseControllerUnits), QStringLiteral("1")).toInt();
    voltageUnit = value(settings, QLatin1String(keyVoltageUnit), QStringLiteral("V"));
    voltagePrecision = precision(settings, QLatin1String(keyVoltagePrecision), 2);
    // Passing through the setter turns a micro-sign spelling in the file into the stored ASCII
    // one.
    setCurrentUnit(value(settings, QLatin1String(keyCurrentUnit), milliAmpere));
    currentPrecision = precision(settings, QLatin1String(keyCurrentPrecision), 3);
    setLowCurrentUnit(value(settings, QLatin1String(keyLowCurrentUnit), storedMicroAmpere));
    lowCurrentPrecision = precision(settings, QLatin1String(keyLowCurrentPrecision), 4);
}

void Resolution::save(int level)
{
    SettingsFile::repair(SettingsFile::userFilePath(organisationName, applicationName));
    QSettings settings(
        QSettings::IniFormat, QSettings::UserScope, organisationName, applicationName);

    // Moving to a more general level needs the old group removed, as value() would find it first.
    // Loaded at 2 and saved at 1, the serial number's group goes, so the next load() reaches the
    // firmware group.
    if (level < this->level) {
        if (this->level == 2) {
            settings.remove(QString::number(serialNumber));
        } else if (this->level == 1) {
            if (firmwareName.isEmpty()) {
                // Without a firmware name the level-1 keys stand outside every group; removing
                // the "group" "" would wipe the whole file, the other modules' groups included.
                for (const char *key : allKeys)
                    settings.remove(QLatin1String(key));
            } else {
                settings.remove(encodeSettingsName(firmwareName));
            }
        }
    }
    // Only after the comparison above, which needs the level the values came from.
    this->level = level;

    QString group;
    if (level == 2)
        group = QString::number(serialNumber);
    else if (level == 1)
        group = encodeSettingsName(firmwareName);
    else
        group = defaultGroupName;

    // The group must be chosen as in value(), or the next load() would miss what is written here.
    // All seven keys are written together, so one group answers for the complete set.
    settings.beginGroup(group);
    settings.setValue(QLatin1String(keyUseControllerUnits), useControllerUnits);
    settings.setValue(QLatin1String(keyVoltageUnit), voltageUnit);
    settings.setValue(QLatin1String(keyVoltagePrecision), voltagePrecision);
    // Written from the member and not through currentUnit(), which would put the micro sign into
    // the file.
    settings.setValue(QLatin1String(keyCurrentUnit), m_currentUnit);
    settings.setValue(QLatin1String(keyCurrentPrecision), currentPrecision);
    settings.setValue(QLatin1String(keyLowCurrentUnit), m_lowCurrentUnit);
    settings.setValue(QLatin1String(keyLowCurrentPrecision), lowCurrentPrecision);
    settings.endGroup();
}
