// Firmware names, device classes, module type tests and article options of BaseModule.
#include "basemodule.h"

namespace {

// Several rows may share a class, as R52W1 and K83N4 do with 21, so the way back from class to
// name needs the separate ClassNames table.
struct NameClass
{
    const char *name;
    int deviceClass;
};

const char *const UmrNames[] = {"J69K5", "J60P3", "P47M2"};
constexpr int UmrDeviceClass = 28;

// Searched for names starting with "J6" that are not in UmrNames, which is why J60P3 is absent. A
// new J6 name belongs here, since setDeviceClass does not try OtherNames for that prefix.
const NameClass J6Names[] = {{"J64W6", 24}, {"J68X2", 25}, {"J61D7", 26}, {"J65H9", 27},
    {"J62R4", 30}, {"J67M1", 31}, {"J63T8", 32}};

const NameClass U9Names[] = {{"U93L6", 35}, {"U97Q2", 36}, {"U90V5", 37}, {"U91R3", 39}};

const NameClass OtherNames[] = {{"M71T3", 20}, {"G38K5", 70}, {"R52W1", 21}, {"K83N4", 21},
    {"OBX63P", 61}, {"X305N2", 22}, {"W814K3", 23}, {"S762F9", 60}, {"B46R8", 29}, {"F58L0", 38},
    {"ZEVA", 40}, {"ZEVB", 41}, {"C93Y1", 90}};

// One name per class; classes with several names give the first one used here.
const NameClass ClassNames[] = {{"M71T3", 20}, {"R52W1", 21}, {"X305N2", 22}, {"W814K3", 23},
    {"J64W6", 24}, {"J68X2", 25}, {"J61D7", 26}, {"J65H9", 27}, {"J60P3", 28}, {"B46R8", 29},
    {"J62R4", 30}, {"J67M1", 31}, {"J63T8", 32}, {"U93L6", 35}, {"U97Q2", 36}, {"U90V5", 37},
    {"F58L0", 38}, {"U91R3", 39}, {"ZEVA", 40}, {"ZEVB", 41}, {"S762F9", 60}, {"OBX63P", 61},
    {"G38K5", 70}, {"C93Y1", 90}};

// Matched by name alone, so entries without a device class in the tables above, such as D29X7,
// count too.
const char *const HardwareLimitNames[] = {"J60P3", "P47M2", "J64W6", "J65H9", "G38K5", "D29X7",
    "J68X2", "J61D7", "J66G0", "R52W1", "T74H6", "K83N4", "A65Q9", "U91R3", "U95J8"};

template<size_t N> bool isOneOf(const QString &name, const char *const (&names)[N])
{
    for (const char *candidate : names) {
        if (name == QLatin1String(candidate))
            return true;
    }
    return false;
}

template<size_t N> int classOf(const QString &name, const NameClass (&table)[N])
{
    for (const NameClass &entry : table) {
        if (name == QLatin1String(entry.name))
            return entry.deviceClass;
    }
    return -1;
}

} // namespace

// UmrNames must be tested before the prefixes, because J60P3 also starts with "J6" but takes class
// 28. The prefix then settles the table: "J64W6" gives 24, while "J66G0" is missing from J6Names
// and gives -1 without a further search.
void BaseModule::setDeviceClass(QString firmwareName)
{
    m_deviceClass = -1;
    if (isOneOf(firmwareName, UmrNames))
        m_deviceClass = UmrDeviceClass;
    else if (firmwareName.startsWith(QLatin1String("J6")))
        m_deviceClass = classOf(firmwareName, J6Names);
    else if (firmwareName.startsWith(QLatin1String("U9")))
        m_deviceClass = classOf(firmwareName, U9Names);
    else
        m_deviceClass = classOf(firmwareName, OtherNames);
}

// Fills in a missing name only; class 0 or a name already set changes nothing. Class 28 gives
// "J60P3", the one name listed for it, and a class without a row, say 99, gives "Device Class 99".
void BaseModule::setFirmwareName(int deviceClass)
{
    if (deviceClass == 0 || !m_firmwareName.isEmpty())
        return;
    for (const NameClass &entry : ClassNames) {
        if (entry.deviceClass == deviceClass) {
            m_firmwareName = QLatin1String(entry.name);
            return;
        }
    }
    m_firmwareName = tr("Device Class %1").arg(deviceClass);
}

bool BaseModule::isUmr()
{
    return isOneOf(m_firmwareName, UmrNames);
}

bool BaseModule::hasHardwareLimits()
{
    return isOneOf(m_firmwareName, HardwareLimitNames);
}

// Works by exclusion: classes 21 and 29 and the UmrNames modules say no, and every other class
// says yes, including -1 for an unknown name.
bool BaseModule::currentControl()
{
    if (m_deviceClass == 21)
        return false;
    if (isUmr())
        return false;
    if (m_deviceClass == 29)
        return false;
    return true;
}

// Adds back the modules that currentControl() excludes by name, so only classes 21 and 29 without
// such a name give false.
bool BaseModule::isDelayedTripCapable()
{
    return currentControl() || isUmr();
}

bool BaseModule::channelIsBipolar(int channel)
{
    Q_UNUSED(channel)
    if (m_bipolar || isUmr())
        return true;
    const QString name = firmwareName();
    return name == QLatin1String("S762F9") || name == QLatin1String("ZEVA");
}

bool BaseModule::articleDecoder(QString article)
{
    const int length = article.length();
    // These lengths also guard the fixed positions below: at(8) needs nine characters, and with 14
    // the option field is just the last two.
    if (length != 19 && length != 18 && length != 14)
        return false;
    if (length == 18)
        m_bipolar = true;
    // A text that is not a number gives 0, which sets no option.
    const int options = article.mid(12, 3).toInt();
    // The field is read as decimal and tested for bit 8: "012" is 12 = 8 + 4 and sets the option,
    // "007" does not.
    if (options & 8)
        m_optionVct = true;
    if (article.at(8) == QLatin1Char('r'))
        m_optionReversible = true;
    return true;
}
