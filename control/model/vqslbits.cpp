/*
 * Translates the set bits of VQSL words into short names or readable descriptions. Each word has a
 * comma-separated list whose entry position is the bit number; the constructors split these lists
 * once, and the query methods pick the entries of the set bits from them. The list methods return
 * the entries, and the text methods join the result of their list method, so both show the same
 * bits in the same order.
 */
#include "vqslbits.h"

namespace {

// Entry i names bit i of its word; "res" marks a reserved bit.
const QString ChannelStatusList = QStringLiteral(
    "isPOS,res,isIERR,isON,isRAMP,isEMCY,isCC,isCV,res,res,isCBNDs,isVBNDs,isEINH,isTRIP,isCLIM,"
    "isVLIM");
const QString ChannelEventStatusList = QStringLiteral(
    "res,res,EIERR,EON2OFF,EEOR,EEMCY,ECC,ECV,res,res,ECBNDs,EVBNDs,EEINH,ETRIP,ECLIM,EVLIM");
const QString ChannelControlList = QStringLiteral(
    "res,res,res,setON,res,setEMCY,res,res,res,res,setACBND,setAVBND,res,res,res,res");
// The "0" at bit 5 is an entry like the others and appears as the text "0" when that bit is set.
const QString ModuleStatusList = QStringLiteral(
    "isADJ,res,res,res,isSrvc,0,res,res,isnoSERR,isnoRAMP,isSFLPgd,isEVNTact,isMODgd,isSPLYgd,"
    "isTMPgd,isKILena");
// Must keep the positions of ModuleStatusList: entry 8 is isnoSERR there and "No Sum Error" here.
// A comma inside a description would split it in two and shift the ones after it.
const QString ModuleStatusDescriptionList = QStringLiteral(
    "Adjustment On,res,res,res,Service,0,res,res,No Sum Error,No Ramp Running,Safety Loop "
    "Closed,Event Active,Module Good,Supply Good,Temperature Good,Kill Enable");
const QString ModuleEventStatusList = QStringLiteral(
    "res,res,res,ESrvc,res,res,res,res,res,res,ESFLPngd,res,res,ESPLYngd,ETMPngd,res");
// Bit 3 has no wording of its own and shows its short name.
const QString ModuleEventStatusDescriptionList =
    QStringLiteral("res,res,res,ESrvc,res,res,res,res,res,res,Safety Loop open,res,res,Supply not "
                   "good,Temperature not good,res");
// Same positions as ModuleEventStatusList: bit 10 is ESFLPngd there and MESFLPngd here.
const QString ModuleEventMaskList = QStringLiteral(
    "res,res,res,MESrvc,res,res,res,res,res,res,MESFLPngd,res,res,MESPLYngd,METMPngd,res");
// The list ends at bit 15, so a set bit 16 of a control word adds no name.
const QString ModuleControlList =
    QStringLiteral("res,res,res,res,res,res,doCLEAR,res,res,res,res,1,setADJ,res,setKILena,res");
const QString ModuleControlDescriptionList = QStringLiteral(
    "res,res,res,res,res,res,Do Clear,res,res,res,res,1,Set Adjustment On,res,Set Kill "
    "Enable,res");

QStringList split(const QString &list)
{
    // Empty parts are kept because the position is the bit number; dropping one would move each
    // later name to a lower bit.
    return list.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

// The entries of the set bits, lowest bit first; bits without an entry are ignored.
QStringList namesOf(const QStringList &entries, uint word)
{
    QStringList names;
    // Shifting a 32-bit word by 32 or more is undefined in C++, so a longer list is read only up
    // to bit 31.
    const int count = qMin(entries.size(), 32);
    for (int i = 0; i < count; ++i) {
        // Reserved bits are not filtered out: a set one adds "res" to the result.
        if ((word >> i) & 1u)
            names.append(entries.at(i));
    }
    return names;
}

const QString NameSeparator = QStringLiteral(",");
// Descriptions get a blank after the comma, unlike the short names.
const QString DescriptionSeparator = QStringLiteral(", ");

} // namespace

// Splitting here means that a query only walks a finished list. There is no parent object, so the
// creator has to see to the deletion.
VqslChannelStatusBits::VqslChannelStatusBits()
    : QObject(nullptr)
    , m_statusNames(split(ChannelStatusList))
    , m_eventStatusNames(split(ChannelEventStatusList))
    , m_controlNames(split(ChannelControlList))
{ }

VqslChannelStatusBits::~VqslChannelStatusBits() = default;

QStringList VqslChannelStatusBits::statusNames(uint word) const
{
    return namesOf(m_statusNames, word);
}

// 0x18 has bits 3 and 4 set and gives "isON,isRAMP"; 0 gives an empty text.
QString VqslChannelStatusBits::statusText(uint word) const
{
    return statusNames(word).join(NameSeparator);
}

QStringList VqslChannelStatusBits::eventStatusNames(uint word) const
{
    return namesOf(m_eventStatusNames, word);
}

// 0x2008 (bits 3 and 13) gives "EON2OFF,ETRIP".
QString VqslChannelStatusBits::eventStatusText(uint word) const
{
    return eventStatusNames(word).join(NameSeparator);
}

QStringList VqslChannelStatusBits::controlNames(uint word) const
{
    return namesOf(m_controlNames, word);
}

// 0x28 (bits 3 and 5) gives "setON,setEMCY".
QString VqslChannelStatusBits::controlText(uint word) const
{
    return controlNames(word).join(NameSeparator);
}

// Status, event status and control get a name list and a description list each; the event mask has
// names only.
VqslModuleStatusBits::VqslModuleStatusBits()
    : QObject(nullptr)
    , m_statusNames(split(ModuleStatusList))
    , m_statusDescriptions(split(ModuleStatusDescriptionList))
    , m_eventStatusNames(split(ModuleEventStatusList))
    , m_eventStatusDescriptions(split(ModuleEventStatusDescriptionList))
    , m_eventMaskNames(split(ModuleEventMaskList))
    , m_controlNames(split(ModuleControlList))
    , m_controlDescriptions(split(ModuleControlDescriptionList))
{ }

VqslModuleStatusBits::~VqslModuleStatusBits() = default;

QStringList VqslModuleStatusBits::statusNames(uint word) const
{
    return namesOf(m_statusNames, word);
}

QString VqslModuleStatusBits::statusText(uint word) const
{
    return statusNames(word).join(NameSeparator);
}

QStringList VqslModuleStatusBits::statusDescriptions(uint word) const
{
    return namesOf(m_statusDescriptions, word);
}

// 0x3000 (bits 12 and 13) gives "Module Good, Supply Good".
QString VqslModuleStatusBits::statusDescriptionText(uint word) const
{
    return statusDescriptions(word).join(DescriptionSeparator);
}

QStringList VqslModuleStatusBits::eventStatusNames(uint word) const
{
    return namesOf(m_eventStatusNames, word);
}

QString VqslModuleStatusBits::eventStatusText(uint word) const
{
    return eventStatusNames(word).join(NameSeparator);
}

QStringList VqslModuleStatusBits::eventStatusDescriptions(uint word) const
{
    return namesOf(m_eventStatusDescriptions, word);
}

// 0x2400 (bits 10 and 13) gives "Safety Loop open, Supply not good".
QString VqslModuleStatusBits::eventStatusDescriptionText(uint word) const
{
    return eventStatusDescriptions(word).join(DescriptionSeparator);
}

QStringList VqslModuleStatusBits::eventMaskNames(uint word) const
{
    return namesOf(m_eventMaskNames, word);
}

// 0x4400 (bits 10 and 14) gives "MESFLPngd,METMPngd".
QString VqslModuleStatusBits::eventMaskText(uint word) const
{
    return eventMaskNames(word).join(NameSeparator);
}

QStringList VqslModuleStatusBits::controlNames(uint word) const
{
    return namesOf(m_controlNames, word);
}

QString VqslModuleStatusBits::controlText(uint word) const
{
    return controlNames(word).join(NameSeparator);
}

QStringList VqslModuleStatusBits::controlDescriptions(uint word) const
{
    return namesOf(m_controlDescriptions, word);
}

// 0x1040 (bits 6 and 12) gives "Do Clear, Set Adjustment On", where controlText() gives
// "doCLEAR,setADJ".
QString VqslModuleStatusBits::controlDescriptionText(uint word) const
{
    return controlDescriptions(word).join(DescriptionSeparator);
}
