/*
 * Turns each crate query into a read of a named text item and each supported command into an item
 * write, both sent through the controller under the crate's address prefix. Numbers are parsed
 * from the returned text, so an empty or unreadable answer becomes 0 or false. Status words are
 * also split into bits and translated into one line of text per set bit. A few operations have no
 * item behind them and return a fixed value or do nothing.
 */
#include "varnhalcrate.h"

#include "varnhalcontroller.h"

#include <QStringList>

#include <climits>

namespace {

// Truncates towards zero; a speed beyond the int range (or not a number) must
// not reach the float-to-int conversion, whose result would be undefined.
int truncatedStage(float speed)
{
    // The comparison is negated so that NaN, which fails every comparison, enters this branch too
    // and yields 0, while values at or below the lower bound yield INT_MIN.
    if (!(speed > float(INT_MIN)))
        return speed < 0.0f ? INT_MIN : 0;
    // float(INT_MAX) rounds up to 2147483648, which an int cannot hold, so a speed equal to it
    // must saturate here as well.
    if (!(speed < float(INT_MAX)))
        return INT_MAX;
    return int(speed);
}

// Status bit texts by bit number; bits without a text are null.
const char *const statusBitTexts[] = {
    QT_TRANSLATE_NOOP("VarnHalCrate", "Battery Voltage is low"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Battery Voltage is high"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Supply +5 V Backplane is low"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Supply +5 V Backplane is high"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Supply +24 V Backplane is low"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Supply +24 V Backplane is high"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Service needed"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Overtemperature"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Supply +5 V Controller is low"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Supply +5 V Controller is high"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Supply +3.3 V Controller is low"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Supply +3.3 V Controller is high"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Sum error active"),
    nullptr,
    nullptr,
    nullptr,
    QT_TRANSLATE_NOOP("VarnHalCrate", "Backplane is powered on"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "AC Line power fail detected"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "High voltage is on"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Shut down requested"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Crate is enabled"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Crate Fast Off is active"),
    QT_TRANSLATE_NOOP("VarnHalCrate", "Reset button long pressed"),
};

} // namespace

// The prefix ends in exactly one dot whether or not the given address has it, because item names
// are appended directly and address() cuts one character off. The controller is not owned and must
// outlive the crate.
VarnHalCrate::VarnHalCrate(VarnHalController *controller, const QString &address)
    : m_controller(controller)
    , m_prefix(address.endsWith(QLatin1Char('.')) ? address : address + QLatin1Char('.'))
{ }

VarnHalCrate::~VarnHalCrate() = default;

QString VarnHalCrate::getItem(const QString &item)
{
    return m_controller->getItem(m_prefix + item);
}

void VarnHalCrate::setItem(const QString &item, const QString &value)
{
    m_controller->setItem(m_prefix + item, value);
}

QString VarnHalCrate::statusBitsText(int bits)
{
    // Unsigned, so that testing bits stays well defined for a word whose top bit made the int
    // negative.
    const uint word = uint(bits);
    QStringList texts;
    for (uint bit = 0; bit < sizeof statusBitTexts / sizeof statusBitTexts[0]; ++bit) {
        // Bits 13 to 15 have no text and are skipped; 0x10040 has bits 6 and 16 set and gives
        // "Service needed", then "Backplane is powered on".
        if ((word & (1u << bit)) && statusBitTexts[bit])
            texts.append(tr(statusBitTexts[bit]));
    }
    return texts.join(QLatin1Char('\n'));
}

float VarnHalCrate::supply(int index)
{
    return getItem(QStringLiteral("Supplies[%1]").arg(index)).toFloat();
}

float VarnHalCrate::supplyNominal(int index)
{
    Q_UNUSED(index)
    return 0.0f;
}

float VarnHalCrate::temperature(int index)
{
    return getItem(QStringLiteral("Temperatures[%1]").arg(index)).toFloat();
}

float VarnHalCrate::supplyP5()
{
    return supply(2);
}

float VarnHalCrate::supplyP24()
{
    return supply(0);
}

float VarnHalCrate::battery()
{
    return supply(8);
}

float VarnHalCrate::temperatureBackplane()
{
    return temperature(0);
}

float VarnHalCrate::temperaturePowerSupply()
{
    return temperature(1);
}

float VarnHalCrate::fanSpeed()
{
    return getItem(QStringLiteral("FanSpeed")).toFloat();
}

void VarnHalCrate::setFanSpeed(int rpm)
{
    Q_UNUSED(rpm)
}

int VarnHalCrate::fanStageBackplane()
{
    // Both stages come from the single FanSpeed item, so they agree unless it changes between the
    // reads; 12.9 gives 12.
    return truncatedStage(fanSpeed());
}

int VarnHalCrate::fanStagePowerSupply()
{
    return truncatedStage(fanSpeed());
}

int VarnHalCrate::status()
{
    // Parsed as unsigned because toInt would fail and give 0 for a word with bit 31 set, such as
    // 2147483648.
    return int(getItem(QStringLiteral("Status")).toUInt());
}

QString VarnHalCrate::statusText()
{
    return statusBitsText(status());
}

int VarnHalCrate::eventStatus()
{
    return int(getItem(QStringLiteral("EventStatus")).toUInt());
}

QString VarnHalCrate::eventStatusText()
{
    return statusBitsText(eventStatus());
}

bool VarnHalCrate::acLinePowerStatus()
{
    return false;
}

bool VarnHalCrate::powerOn()
{
    return getItem(QStringLiteral("PowerOn")).toInt() != 0;
}

void VarnHalCrate::setPowerOn(bool on)
{
    setItem(QStringLiteral("PowerOn"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

int VarnHalCrate::serialNumber()
{
    return getItem(QStringLiteral("SerialNumber")).toInt();
}

QString VarnHalCrate::firmwareRelease()
{
    const QString release = getItem(QStringLiteral("FirmwareRelease"));
    const QString name = getItem(QStringLiteral("FirmwareName"));
    // The separator is added even when both reads come back empty, so the result is then "_" and
    // not an empty string.
    return name + QLatin1Char('_') + release;
}

QString VarnHalCrate::address()
{
    return m_prefix.left(m_prefix.size() - 1);
}

int VarnHalCrate::bitRate()
{
    return 0;
}

bool VarnHalCrate::alive()
{
    return getItem(QStringLiteral("Alive")).toInt() != 0;
}

bool VarnHalCrate::alarmFlag()
{
    return false;
}

QString VarnHalCrate::alarmInformation()
{
    return QString();
}

float VarnHalCrate::alarmValue()
{
    return 0.0f;
}

void VarnHalCrate::clear()
{
    setItem(QStringLiteral("Control"), QStringLiteral("1"));
}
