// Display units, precision and value formatting of BaseModule.
#include "basemodule.h"

#include <charconv>

namespace {

// Percent is a share of the full scale 2^23 - 1, not 2^23.
constexpr float PercentDisplayFactor = 100.0f / 8388607.0f;
// Inverse of PercentDisplayFactor: 50 % becomes about 4194303.5, half of the full scale.
constexpr float PercentInputFactor = 8388607.0f / 100.0f;

// Voltage and current units are numbered separately, so an index has a meaning only with the
// functions of its own kind: 2 is per cent for a voltage but mA for a current.
enum VoltageUnitIndex { UnitVolt = 0, UnitKiloVolt = 1, UnitVoltPercent = 2, UnitVoltExp = 3 };

enum CurrentUnitIndex {
    UnitNanoAmpere = 0,
    UnitMicroAmpere = 1,
    UnitMilliAmpere = 2,
    UnitAmpere = 3,
    UnitCurrentPercent = 4,
    UnitCurrentExp = 5
};

const QChar MicroSign(0x00B5);

// Factor from the module's value to the shown one. Volt, the exponent unit and an unknown index
// share the default of 1.
float voltageDisplayFactor(int unit)
{
    switch (unit) {
    case UnitKiloVolt:
        return 0.001f;
    case UnitVoltPercent:
        return PercentDisplayFactor;
    default:
        return 1.0f;
    }
}

// Factor from a typed value to the module's: 1.5 kV times 1000 gives 1500 V. Each case has to stay
// the reciprocal of the one in voltageDisplayFactor(), or a value shown and typed back would
// change.
float voltageInputFactor(int unit)
{
    switch (unit) {
    case UnitKiloVolt:
        return 1000.0f;
    case UnitVoltPercent:
        return PercentInputFactor;
    default:
        return 1.0f;
    }
}

// Factor from amperes to the shown unit: 0.002 A gives 2 in mA and 2000 in uA. Ampere and the
// exponent unit fall to the default of 1.
float currentDisplayFactor(int unit)
{
    switch (unit) {
    case UnitNanoAmpere:
        return 1e9f;
    case UnitMicroAmpere:
        return 1e6f;
    case UnitMilliAmpere:
        return 1e3f;
    case UnitCurrentPercent:
        return PercentDisplayFactor;
    default:
        return 1.0f;
    }
}

// The reciprocals of currentDisplayFactor(), unit by unit; a unit added to one switch needs its
// case in the other as well.
float currentInputFactor(int unit)
{
    switch (unit) {
    case UnitNanoAmpere:
        return 1e-9f;
    case UnitMicroAmpere:
        return 1e-6f;
    case UnitMilliAmpere:
        return 1e-3f;
    case UnitCurrentPercent:
        return PercentInputFactor;
    default:
        return 1.0f;
    }
}

// The value a getter handed, as the shortest decimal that reads back as the same
// float: every getter speaks float, so 1000 uA is 0.001f in amperes, which is taken as
// 0.001 and not 0.0010000000475, so that scaled to uA it shows 1000.0000, not 1000.0001.
double shortestDecimal(double value)
{
    // Room enough for the shortest form of a float. std::to_chars writes no terminating null,
    // which is why the parse below is bounded by written.ptr.
    char text[32];
    // The cast to float decides the result: the shortest text is sought among floats, so 0.001f
    // prints as 0.001. Printed as a double, the same value would keep the digits of its rounding
    // error.
    const auto written = std::to_chars(text, text + sizeof text, static_cast<float>(value));
    // Starts as the input, so a failed conversion hands the value back unchanged.
    double parsed = value;
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, parsed);
    return parsed;
}

// "%L1" formatting: the exponent unit shows the module value as it is, every other
// unit scales it by its display factor first, in double precision.
QString formatScaled(double value, bool exponent, float factor, int precision)
{
    // The factor goes through shortestDecimal() as well, because 0.001f widened to double is not
    // 0.001. With kV and precision 2, 1500 is multiplied by 0.001 and shows as 1.50.
    const double number = shortestDecimal(value);
    if (exponent)
        return QStringLiteral("%L1").arg(number, 0, 'E', precision, QLatin1Char(' '));
    return QStringLiteral("%L1").arg(
        number * shortestDecimal(factor), 0, 'f', precision, QLatin1Char(' '));
}

} // namespace

// Matches the text exactly, upper and lower case included; text that matches no unit selects
// ampere.
int BaseModule::currentUnitIndex(const QString &unit)
{
    if (unit == QLatin1String("Exp"))
        return UnitCurrentExp;
    if (unit == QLatin1String("nA"))
        return UnitNanoAmpere;
    // Accepts the ASCII spelling and the micro-sign spelling, the latter being what
    // currentUnitText() returns.
    if (unit == QLatin1String("uA") || unit == QString(MicroSign) + QLatin1Char('A'))
        return UnitMicroAmpere;
    if (unit == QLatin1String("mA"))
        return UnitMilliAmpere;
    if (unit == QLatin1String("%"))
        return UnitCurrentPercent;
    return UnitAmpere;
}

// Counterpart of currentUnitIndex(): each text returned here is mapped back to the same index
// there.
QString BaseModule::currentUnitText(int unit)
{
    switch (unit) {
    case UnitNanoAmpere:
        return QStringLiteral("nA");
    case UnitMicroAmpere:
        return QString(MicroSign) + QLatin1Char('A');
    case UnitMilliAmpere:
        return QStringLiteral("mA");
    case UnitCurrentPercent:
        return QStringLiteral("%");
    case UnitCurrentExp:
        return QStringLiteral("Exp");
    default:
        return QStringLiteral("A");
    }
}

// With the exponent unit the factor is 1, so such input is already taken in the module's own unit.
float BaseModule::userVoltageToSiVoltage(float value)
{
    return value * voltageInputFactor(m_voltageUnit);
}

float BaseModule::siVoltageToUserVoltage(float value)
{
    return value * voltageDisplayFactor(m_voltageUnit);
}

// The number alone, without its unit. The factor is passed for the exponent unit too, but
// formatScaled() does not use it there.
QString BaseModule::formatVoltage(double value)
{
    return formatScaled(value, m_voltageUnit == UnitVoltExp, voltageDisplayFactor(m_voltageUnit),
        m_voltagePrecision);
}

QString BaseModule::formatVoltageUnit(double value)
{
    // Both texts go into one arg() call, which replaces the markers in a single pass, so a "%" as
    // unit text cannot be mistaken for a marker.
    return QStringLiteral("%1 %2").arg(formatVoltage(value), voltageUnit(0));
}

// One voltage unit holds for the whole module, so the channel has no influence.
QString BaseModule::voltageUnit(int channel)
{
    Q_UNUSED(channel)
    switch (m_voltageUnit) {
    case UnitKiloVolt:
        return QStringLiteral("kV");
    case UnitVoltPercent:
        return QStringLiteral("%");
    case UnitVoltExp:
        return QStringLiteral("Exp");
    default:
        return QStringLiteral("V");
    }
}

// Any text other than the three tested ones, an empty one included, selects volt.
void BaseModule::setVoltageUnit(QString unit)
{
    if (unit == QLatin1String("Exp"))
        m_voltageUnit = UnitVoltExp;
    else if (unit == QLatin1String("kV"))
        m_voltageUnit = UnitKiloVolt;
    else if (unit == QLatin1String("%"))
        m_voltageUnit = UnitVoltPercent;
    else
        m_voltageUnit = UnitVolt;
}

int BaseModule::voltagePrecision()
{
    return m_voltagePrecision;
}

void BaseModule::setVoltagePrecision(int precision)
{
    m_voltagePrecision = precision;
}

float BaseModule::userCurrentToSiCurrent(float userCurrent)
{
    return userCurrent * currentInputFactor(m_currentUnit);
}

float BaseModule::siCurrentToUserCurrent(float siCurrent)
{
    return siCurrent * currentDisplayFactor(m_currentUnit);
}

// The low range has a unit of its own: with uA chosen for it, 0.000002 A gives 2, whatever unit
// the normal range shows.
float BaseModule::siCurrentToLowUserCurrent(float siCurrent)
{
    return siCurrent * currentDisplayFactor(m_lowCurrentUnit);
}

QString BaseModule::formatCurrent(double value)
{
    return formatScaled(value, m_currentUnit == UnitCurrentExp, currentDisplayFactor(m_currentUnit),
        m_currentPrecision);
}

QString BaseModule::formatLowCurrent(double value)
{
    return formatScaled(value, m_lowCurrentUnit == UnitCurrentExp,
        currentDisplayFactor(m_lowCurrentUnit), m_lowCurrentPrecision);
}

// The flag picks number and unit text from the same range; mixing the two would label a value with
// the wrong unit.
QString BaseModule::formatCurrentUnit(double value, bool lowRange)
{
    if (lowRange)
        return formatLowCurrent(value) + QLatin1Char(' ') + lowCurrentUnit(0);
    return formatCurrent(value) + QLatin1Char(' ') + currentUnit(0);
}

QString BaseModule::currentUnit(int channel)
{
    Q_UNUSED(channel)
    return currentUnitText(m_currentUnit);
}

void BaseModule::setCurrentUnit(QString unit)
{
    m_currentUnit = currentUnitIndex(unit);
}

QString BaseModule::lowCurrentUnit(int channel)
{
    Q_UNUSED(channel)
    return currentUnitText(m_lowCurrentUnit);
}

void BaseModule::setLowCurrentUnit(QString unit)
{
    m_lowCurrentUnit = currentUnitIndex(unit);
}

int BaseModule::currentPrecision()
{
    return m_currentPrecision;
}

void BaseModule::setCurrentPrecision(int precision)
{
    m_currentPrecision = precision;
}

int BaseModule::lowCurrentPrecision()
{
    return m_lowCurrentPrecision;
}

void BaseModule::setLowCurrentPrecision(int precision)
{
    m_lowCurrentPrecision = precision;
}
