/*
 * Answers for the crate as a whole, with the controller carrying every exchange. The system
 * description is read once, at construction, and split into firmware release and serial number.
 * The main switch, fan speed and +24 V supply are asked for again on each call, while the other
 * getters return stored or fixed values. The controller is held by pointer and must outlive this
 * object.
 */
#include "snmpcrate.h"

#include "snmpcontroller.h"

#include <QRegularExpression>

namespace {

// Nominal values of the crate supplies, by supply index.
const float nominalSupplies[] = {24.0f, 0.0f, 5.0f, 0.0f, 0.0f, 5.0f, 3.3f, 230.0f};

// The +24 V auxiliary supply of the power supply.
constexpr int auxiliary24VIndex = 4;

} // namespace

SnmpCrate::SnmpCrate(SnmpController *controller, const QString &address)
    : m_controller(controller)
    , m_address(address)
{
    // The only read of the description: a crate built while the controller has no session does not
    // pick up its release and serial number later.
    const char *text = m_controller->read(&WienerSnmpFunctions::getSysDescr, (const char *)nullptr);
    parseSystemDescription(
        QString::fromLatin1(text ? text : ""), &m_firmwareRelease, &m_serialNumber);
}

void SnmpCrate::parseSystemDescription(const QString &text, QString *release, int *serialNumber)
{
    static const QRegularExpression releasePattern(
        QStringLiteral("MPOD \\d+\\.\\d+\\.\\d+\\.\\d+"));
    static const QRegularExpression serialPattern(QStringLiteral("\\((\\d+),"));
    const QRegularExpressionMatch releaseMatch = releasePattern.match(text);
    if (releaseMatch.hasMatch())
        *release = releaseMatch.captured(0);
    const QRegularExpressionMatch serialMatch = serialPattern.match(text);
    if (serialMatch.hasMatch()) {
        bool ok = false;
        const int serial = serialMatch.captured(1).toInt(&ok, 10);
        // Digits beyond the int range give no serial number rather than a wrong one.
        if (ok)
            *serialNumber = serial;
    }
}

float SnmpCrate::supply(int index)
{
    Q_UNUSED(index)
    return 0.0f;
}

float SnmpCrate::supplyNominal(int index)
{
    // The bound follows the table's size: index 7 gives 230, index 8 gives 0.
    if (index < 0 || index >= int(sizeof nominalSupplies / sizeof nominalSupplies[0]))
        return 0.0f;
    return nominalSupplies[index];
}

float SnmpCrate::temperature(int index)
{
    Q_UNUSED(index)
    return 0.0f;
}

float SnmpCrate::supplyP5()
{
    return 0.0f;
}

float SnmpCrate::supplyP24()
{
    // The fallback must be a double like the function's result, because the template deduces one
    // type from both.
    return float(m_controller->read(&WienerSnmpFunctions::getPsAuxVoltage, 0.0, auxiliary24VIndex));
}

float SnmpCrate::battery()
{
    return 0.0f;
}

float SnmpCrate::temperatureBackplane()
{
    return 0.0f;
}

float SnmpCrate::temperaturePowerSupply()
{
    return 0.0f;
}

float SnmpCrate::fanSpeed()
{
    return float(m_controller->read(&WienerSnmpFunctions::getFanNominalSpeed, 0));
}

void SnmpCrate::setFanSpeed(int rpm)
{
    // The result is not passed on; a failed command shows in the controller's status text.
    m_controller->write("setFanNominalSpeed", &WienerSnmpFunctions::setFanNominalSpeed, rpm);
}

int SnmpCrate::fanStageBackplane()
{
    return 0;
}

int SnmpCrate::fanStagePowerSupply()
{
    return 0;
}

int SnmpCrate::status()
{
    return 0;
}

QString SnmpCrate::statusText()
{
    return QString();
}

int SnmpCrate::eventStatus()
{
    return 0;
}

QString SnmpCrate::eventStatusText()
{
    return QString();
}

bool SnmpCrate::acLinePowerStatus()
{
    return true;
}

bool SnmpCrate::powerOn()
{
    // False also when the read failed; the controller's lastCallSucceeded, asked right afterwards,
    // tells the two apart.
    return m_controller->read(&WienerSnmpFunctions::getMainSwitch, 0) != 0;
}

void SnmpCrate::setPowerOn(bool on)
{
    m_controller->write("setMainSwitch", &WienerSnmpFunctions::setMainSwitch, on ? 1 : 0);
}

int SnmpCrate::serialNumber()
{
    return m_serialNumber;
}

QString SnmpCrate::firmwareRelease()
{
    return m_firmwareRelease;
}

QString SnmpCrate::address()
{
    return m_address;
}

int SnmpCrate::bitRate()
{
    return 125;
}

bool SnmpCrate::alive()
{
    return true;
}

bool SnmpCrate::alarmFlag()
{
    return false;
}

QString SnmpCrate::alarmInformation()
{
    return QString();
}

float SnmpCrate::alarmValue()
{
    return 0.0f;
}

void SnmpCrate::clear() { }
