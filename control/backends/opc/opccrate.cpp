/*
 * Turns crate readings and commands into item names for the OPC controller, formed from the
 * crate's address, a full stop and the item's name. OpcCrate reads the device class once, when it
 * is built, creates one of two kinds to match, and forwards its calls to that object, which it
 * owns. Readings are not cached: a getter backed by an item asks the controller on each call, and
 * getters without an item return a constant. The getters do not pass on whether a read succeeded.
 * The controller is held by pointer and must outlive the crate.
 */
#include "opccrate.h"

#include "opccontroller.h"

#include <QCoreApplication>
#include <QStringList>

#include <climits>
#include <cmath>

namespace {
// Adds the stop only where it is missing, so "X" and "X." both give "X." and an address may be
// passed through twice.
QString withFullStop(const QString &address)
{
    return address.endsWith(QLatin1Char('.')) ? address : address + QLatin1Char('.');
}
} // namespace

// The destructors of both crate kinds end by calling this one, so it needs a definition although
// it has nothing to release.
IOpcCrate::~IOpcCrate() = default;

// The address is stored with its final stop. Item names are appended straight to it, and address()
// relies on the stop when it cuts off the last character.
OpcCrateItems::OpcCrateItems(OpcController *controller, const QString &address)
    : m_controller(controller)
    , m_address(withFullStop(address))
{ }

// With the address "X.", the name Supply and index 2 this gives "X.Supply2". The index is neither
// padded nor checked against a range.
QString OpcCrateItems::indexed(const char *name, int index) const
{
    return m_address + QLatin1String(name) + QString::number(index);
}

// The server holds the number as text. Text that is not a decimal number as a whole, or does not
// fit an int, gives 0: "1234" gives 1234, "12A" gives 0.
int OpcCrateItems::readSerialNumber()
{
    bool ok = false;
    const int number = readText("DeviceID").toInt(&ok, 10);
    return ok ? number : 0;
}

QString OpcCrateItems::readText(const char *name)
{
    return QString::fromLatin1(m_controller->getString(item(QLatin1String(name))));
}

// OpcCrateQ7K

OpcCrateQ7K::OpcCrateQ7K(OpcController *controller, const QString &address)
    : OpcCrateItems(controller, address)
{ }

float OpcCrateQ7K::supply(int index)
{
    return m_controller->getFloat(indexed("Supply", index));
}

float OpcCrateQ7K::supplyNominal(int index)
{
    return m_controller->getFloat(indexed("SupplyNominal", index));
}

float OpcCrateQ7K::temperature(int index)
{
    return m_controller->getFloat(indexed("Temperature", index));
}

float OpcCrateQ7K::supplyP5()
{
    return m_controller->getFloat(item(QStringLiteral("Supply5V")));
}

float OpcCrateQ7K::supplyP24()
{
    return m_controller->getFloat(item(QStringLiteral("Supply24V")));
}

float OpcCrateQ7K::battery()
{
    return m_controller->getFloat(item(QStringLiteral("Battery")));
}

float OpcCrateQ7K::temperatureBackplane()
{
    return m_controller->getFloat(item(QStringLiteral("TempBackPlane")));
}

float OpcCrateQ7K::temperaturePowerSupply()
{
    return m_controller->getFloat(item(QStringLiteral("TempPowerSupply")));
}

// This kind reads no fan speed, so the 0 is a constant and not a measurement; setFanSpeed()
// likewise has no effect.
float OpcCrateQ7K::fanSpeed()
{
    return 0.0f;
}

void OpcCrateQ7K::setFanSpeed(int rpm)
{
    Q_UNUSED(rpm)
}

int OpcCrateQ7K::fanStageBackplane()
{
    return m_controller->getByte(item(QStringLiteral("FanStageBackPlane")));
}

int OpcCrateQ7K::fanStagePowerSupply()
{
    return m_controller->getByte(item(QStringLiteral("FanStagePowerSupply")));
}

// Joins two items into one number: the status byte fills bits 0 to 7, and bit 8 (256) is added
// when the AC line flag is false. Byte 4 without AC power gives 260.
int OpcCrateQ7K::status()
{
    int value = m_controller->getByte(item(QStringLiteral("Status")));
    if (!acLinePowerStatus())
        value += 256;
    return value;
}

QString OpcCrateQ7K::statusText()
{
    // Bit 6 has no text, so it adds no line. The macro only marks the strings for translation;
    // they are translated when the text is built, and the context name must be the same in both
    // places.
    static const struct
    {
        int bit;
        const char *text;
    } texts[] = {{0, QT_TRANSLATE_NOOP("VarnOpcCrateQ7K", "Battery Voltage is low")},
        {1, QT_TRANSLATE_NOOP("VarnOpcCrateQ7K", "Battery Voltage is high")},
        {2, QT_TRANSLATE_NOOP("VarnOpcCrateQ7K", "Supply +5 V Backplane is low")},
        {3, QT_TRANSLATE_NOOP("VarnOpcCrateQ7K", "Supply +5 V Backplane is high")},
        {4, QT_TRANSLATE_NOOP("VarnOpcCrateQ7K", "Supply +24 V Backplane is low")},
        {5, QT_TRANSLATE_NOOP("VarnOpcCrateQ7K", "Supply +24 V Backplane is high")},
        {7, QT_TRANSLATE_NOOP("VarnOpcCrateQ7K", "Overtemperature")}};
    // Read once, so that all lines describe the same status and the server is not asked again for
    // each bit.
    const int word = status();
    QStringList lines;
    for (const auto &entry : texts) {
        if (word & (1 << entry.bit))
            lines.append(QCoreApplication::translate("VarnOpcCrateQ7K", entry.text));
    }
    // The status byte alone cannot exceed 255, so a larger value means that status() added the AC
    // line bit. For 260 the result has two lines: +5 V is low (bit 2) and the AC line failure.
    // With no bit set the text is empty.
    if ((word & 0xFFFF) > 255)
        lines.append(QCoreApplication::translate("VarnOpcCrateQ7K", "AC Line power fail detected"));
    return lines.join(QLatin1Char('\n'));
}

int OpcCrateQ7K::eventStatus()
{
    return 0;
}

QString OpcCrateQ7K::eventStatusText()
{
    return QString();
}

bool OpcCrateQ7K::acLinePowerStatus()
{
    return m_controller->getBool(item(QStringLiteral("StatusACLinePower")));
}

bool OpcCrateQ7K::powerOn()
{
    return m_controller->getBool(item(QStringLiteral("On")));
}

void OpcCrateQ7K::setPowerOn(bool on)
{
    m_controller->setBool(item(QStringLiteral("On")), on);
}

int OpcCrateQ7K::serialNumber()
{
    return readSerialNumber();
}

QString OpcCrateQ7K::firmwareRelease()
{
    return readText("SoftwareID");
}

// Drops the stop added by the constructor, so the result has no final stop even if the crate was
// created with one.
QString OpcCrateQ7K::address()
{
    return m_address.left(m_address.size() - 1);
}

int OpcCrateQ7K::bitRate()
{
    return m_controller->getUnsignedShort(item(QStringLiteral("BitRate")));
}

bool OpcCrateQ7K::alive()
{
    return m_controller->getBool(item(QStringLiteral("Alive")));
}

bool OpcCrateQ7K::alarmFlag()
{
    return m_controller->getBool(item(QStringLiteral("AlarmFlag")));
}

QString OpcCrateQ7K::alarmInformation()
{
    return readText("AlarmInformation");
}

float OpcCrateQ7K::alarmValue()
{
    return m_controller->getFloat(item(QStringLiteral("AlarmValue")));
}

// Writes to the same two items that status() combines: all eight bits set for the byte, and true
// for the AC line flag, whose false state adds 256.
void OpcCrateQ7K::clear()
{
    m_controller->setByte(item(QStringLiteral("Status")), 255);
    m_controller->setBool(item(QStringLiteral("StatusACLinePower")), true);
}

// OpcCrate7QM

OpcCrate7QM::OpcCrate7QM(OpcController *controller, const QString &address)
    : OpcCrateItems(controller, address)
{ }

// Converts with saturation, because casting a float outside the int range is undefined in C++. NaN
// is tested first since it fails both comparisons. float(INT_MAX) rounds up to 2147483648, which
// no longer fits, hence >= and not >. Fractions are cut towards zero: 3.9 gives 3.
int OpcCrate7QM::fanStage(float speed)
{
    if (std::isnan(speed))
        return 0;
    if (speed >= float(INT_MAX))
        return INT_MAX;
    if (speed <= float(INT_MIN))
        return INT_MIN;
    return int(speed);
}

float OpcCrate7QM::supply(int index)
{
    return m_controller->getFloat(indexed("Supply", index));
}

float OpcCrate7QM::supplyNominal(int index)
{
    return m_controller->getFloat(indexed("SupplyNominal", index));
}

float OpcCrate7QM::temperature(int index)
{
    return m_controller->getFloat(indexed("Temperature", index));
}

// This kind takes its named supplies from the indexed items: Supply2 for +5 V, Supply0 for +24 V
// and Supply8 for the battery. supply() with those indices reads the same values.
float OpcCrate7QM::supplyP5()
{
    return supply(2);
}

float OpcCrate7QM::supplyP24()
{
    return supply(0);
}

float OpcCrate7QM::battery()
{
    return supply(8);
}

// The two named temperatures are Temperature0 for the backplane and Temperature1 for the power
// supply.
float OpcCrate7QM::temperatureBackplane()
{
    return temperature(0);
}

float OpcCrate7QM::temperaturePowerSupply()
{
    return temperature(1);
}

float OpcCrate7QM::fanSpeed()
{
    return m_controller->getFloat(item(QStringLiteral("FanSpeed")));
}

void OpcCrate7QM::setFanSpeed(int rpm)
{
    Q_UNUSED(rpm)
}

// Both fan stages come from the single FanSpeed item, so they differ only if the speed changes
// between the two reads.
int OpcCrate7QM::fanStageBackplane()
{
    return fanStage(fanSpeed());
}

int OpcCrate7QM::fanStagePowerSupply()
{
    return fanStage(fanSpeed());
}

// The item has 32 bits. A value with the top bit set becomes a negative int, so test single bits
// with a mask and do not compare by size.
int OpcCrate7QM::status()
{
    return int(m_controller->getUnsignedLong(item(QStringLiteral("Status"))));
}

// Empty whatever the status is, so for this kind an empty text does not mean that no status bit is
// set.
QString OpcCrate7QM::statusText()
{
    return QString();
}

int OpcCrate7QM::eventStatus()
{
    return int(m_controller->getUnsignedLong(item(QStringLiteral("EventStatus"))));
}

QString OpcCrate7QM::eventStatusText()
{
    return QString();
}

// A constant, not a reading: unlike in OpcCrateQ7K, false here says nothing about the line power,
// and status() does not use it.
bool OpcCrate7QM::acLinePowerStatus()
{
    return false;
}

bool OpcCrate7QM::powerOn()
{
    return m_controller->getBool(item(QStringLiteral("On")));
}

void OpcCrate7QM::setPowerOn(bool on)
{
    m_controller->setBool(item(QStringLiteral("On")), on);
}

int OpcCrate7QM::serialNumber()
{
    return readSerialNumber();
}

QString OpcCrate7QM::firmwareRelease()
{
    return readText("SoftwareID");
}

QString OpcCrate7QM::address()
{
    return m_address.left(m_address.size() - 1);
}

int OpcCrate7QM::bitRate()
{
    return m_controller->getUnsignedShort(item(QStringLiteral("BitRate")));
}

bool OpcCrate7QM::alive()
{
    return m_controller->getBool(item(QStringLiteral("Alive")));
}

// The three alarm getters of this kind return fixed values and read no item.
bool OpcCrate7QM::alarmFlag()
{
    return false;
}

QString OpcCrate7QM::alarmInformation()
{
    return QString();
}

float OpcCrate7QM::alarmValue()
{
    return 0.0f;
}

// Clearing is a single command item here, where OpcCrateQ7K writes back to its status items.
void OpcCrate7QM::clear()
{
    m_controller->setBool(item(QStringLiteral("doClear")), true);
}

// OpcCrate

namespace {
// Runs before any crate object exists, so it builds the item name itself. Class 46 selects
// OpcCrate7QM; any other value, including the 0 read without a bound library, gives OpcCrateQ7K.
IOpcCrate *createKind(OpcController *controller, const QString &address)
{
    const quint8 deviceClass =
        controller->getByte(withFullStop(address) + QLatin1String("DeviceClass"));
    if (deviceClass == 46)
        return new OpcCrate7QM(controller, address);
    return new OpcCrateQ7K(controller, address);
}
} // namespace

// The kind is chosen here and kept for the object's life, so the controller must already be able
// to answer the class read. createKind() never returns null, which is why the forwarding methods
// do not test the pointer.
OpcCrate::OpcCrate(OpcController *controller, const QString &address)
    : m_crate(createKind(controller, address))
{ }

OpcCrate::~OpcCrate()
{
    delete m_crate;
}

float OpcCrate::supply(int index)
{
    return m_crate->supply(index);
}

float OpcCrate::supplyNominal(int index)
{
    return m_crate->supplyNominal(index);
}

float OpcCrate::temperature(int index)
{
    return m_crate->temperature(index);
}

float OpcCrate::supplyP5()
{
    return m_crate->supplyP5();
}

float OpcCrate::supplyP24()
{
    return m_crate->supplyP24();
}

float OpcCrate::battery()
{
    return m_crate->battery();
}

float OpcCrate::temperatureBackplane()
{
    return m_crate->temperatureBackplane();
}

float OpcCrate::temperaturePowerSupply()
{
    return m_crate->temperaturePowerSupply();
}

float OpcCrate::fanSpeed()
{
    return m_crate->fanSpeed();
}

// Has no effect at present, as both kinds ignore the value.
void OpcCrate::setFanSpeed(int rpm)
{
    m_crate->setFanSpeed(rpm);
}

int OpcCrate::fanStageBackplane()
{
    return m_crate->fanStageBackplane();
}

int OpcCrate::fanStagePowerSupply()
{
    return m_crate->fanStagePowerSupply();
}

// The meaning depends on the kind: a byte plus the AC line bit for OpcCrateQ7K, the server's
// 32-bit word for OpcCrate7QM. The bits of one must not be read by the table of the other.
int OpcCrate::status()
{
    return m_crate->status();
}

QString OpcCrate::statusText()
{
    return m_crate->statusText();
}

int OpcCrate::eventStatus()
{
    return m_crate->eventStatus();
}

QString OpcCrate::eventStatusText()
{
    return m_crate->eventStatusText();
}

bool OpcCrate::acLinePowerStatus()
{
    return m_crate->acLinePowerStatus();
}

bool OpcCrate::powerOn()
{
    return m_crate->powerOn();
}

void OpcCrate::setPowerOn(bool on)
{
    m_crate->setPowerOn(on);
}

int OpcCrate::serialNumber()
{
    return m_crate->serialNumber();
}

QString OpcCrate::firmwareRelease()
{
    return m_crate->firmwareRelease();
}

QString OpcCrate::address()
{
    return m_crate->address();
}

int OpcCrate::bitRate()
{
    return m_crate->bitRate();
}

bool OpcCrate::alive()
{
    return m_crate->alive();
}

bool OpcCrate::alarmFlag()
{
    return m_crate->alarmFlag();
}

QString OpcCrate::alarmInformation()
{
    return m_crate->alarmInformation();
}

float OpcCrate::alarmValue()
{
    return m_crate->alarmValue();
}

void OpcCrate::clear()
{
    m_crate->clear();
}
