/*
 * Answers which type, unit and access an item has from constant tables alone. lookUpItemProperty()
 * splits the address, picks one of the four tables by its line, module and channel parts, and
 * find() searches that table by item name. The same name can stand in several tables with
 * different types: Status is STR for the system and a line but UI4 for a module and a channel, so
 * the choice of table decides the result. Nothing here keeps state between calls.
 */
#include "propertytables.h"

#include "itemaddress.h"
#include "itemrecords.h"

#include <cstring>

namespace {
// In all four tables the third column counts the rows from 0 without gaps. Where a type text is
// given, the fourth column goes with it: 0 with UI1, 1 with UI4 and UI2, 2 with R4, 3 with STR and
// 4 with BOOL. New rows should follow both patterns.
const ItemPropertyRow systemItems[] = {
    {"Status", 0, 0, 3, "STR", "", "R"},
    {"BitRate", 0, 1, 1, "UI4", "b/s", "R"},
    {"CrateNumber", 0, 2, 1, "UI4", "", "R"},
    {"CrateList", 0, 3, 3, "STR", "", "R"},
    {"ModuleNumber", 0, 4, 1, "UI4", "", "R"},
    {"CycleCounter", 0, 5, 1, "UI4", "", "R"},
    {"Configuration", 0, 6, 1, "UI2", "", "RW"},
    {"Read", 0, 7, 3, "STR", "", "RW"},
    {"Write", 0, 8, 3, "STR", "", "W"},
    {"LogLevel", 0, 9, 1, "UI4", "", "RW"},
    {"LogPath", 0, 10, 3, "STR", "", "RW"},
    {"LiveInsertion", 0, 11, 4, "BOOL", "", "RW"},
};

// Shares names with the system table but numbers them differently: ModuleNumber is 4 there and 2
// here, so a row can't be copied across unchanged.
const ItemPropertyRow lineItems[] = {
    {"Status", 0, 0, 3, "STR", "", "R"},
    {"BitRate", 0, 1, 1, "UI4", "b/s", "R"},
    {"ModuleNumber", 0, 2, 1, "UI4", "", "R"},
    {"ModuleList", 0, 3, 3, "STR", "", "R"},
    {"CrateNumber", 0, 4, 1, "UI4", "", "R"},
    {"CrateList", 0, 5, 3, "STR", "", "R"},
    {"LogPath", 0, 6, 3, "STR", "", "RW"},
    {"LogLevel", 0, 7, 1, "UI4", "", "RW"},
};

const ItemPropertyRow moduleItems[] = {
    {"Connected", 0xD8, 0, 4, "BOOL", "", "RW"},
    {"Alive", 0xD8, 1, 4, "BOOL", "", "R"},
    {"Status", 0x1000, 2, 1, "UI4", "", "R"},
    {"Control", 0x1001, 3, 1, "UI4", "", "RW"},
    {"EventStatus", 0x1002, 4, 1, "UI4", "", "RW"},
    {"EventMask", 0x1003, 5, 1, "UI4", "", "RW"},
    {"SampleRate", 0x1204, 6, 1, "UI4", "SPS", "RW"},
    {"DigitalFilter", 0x1205, 7, 1, "UI4", "", "RW"},
    {"VoltageRampSpeed", 0x1100, 8, 2, "R4", "%/s", "RW"},
    {"CurrentRampSpeed", 0x1101, 9, 2, "R4", "%/s", "RW"},
    {"VoltageLimit", 0x1102, 10, 2, "R4", "%", "R"},
    {"CurrentLimit", 0x1103, 11, 2, "R4", "%", "R"},
    {"SupplyP5", 0x1105, 12, 2, "R4", "V", "R"},
    {"SupplyP24", 0x1104, 13, 2, "R4", "V", "R"},
    {"Temperature", 0x1106, 14, 2, "R4", "C", "R"},
    {"SerialNumber", 0x1200, 15, 1, "UI4", "", "R"},
    {"ChannelNumber", 0x1208, 16, 1, "UI4", "", "R"},
    {"DeviceClass", 0xD8, 17, 1, "UI4", "", "R"},
    {"FirmwareRelease", 0x1201, 18, 3, "STR", "", "R"},
    {"FirmwareName", 0x1203, 19, 3, "STR", "", "R"},
    {"Temperatures", 0x2001, 20, 2, "R4", "C", "R"},
    {"Supplies", 0x2002, 21, 2, "R4", "V", "R"},
    {"VoltageLimits", 0x2005, 22, 2, "R4", "%", "R"},
    {"CurrentLimits", 0x2006, 23, 2, "R4", "%", "R"},
    {"HighVoltageOk", 0x1240, 24, 3, "STR", "", "RW"},
    {"Article", 0x1209, 25, 3, "STR", "", "R"},
    {"IdentifierList", 0xD8, 26, 3, "STR", "", "R"},
};

// VoltageModeList and CurrentModeList have six rows each, which differ only in the second and
// third columns. find() returns the first of the six, and as they agree in type, unit and access,
// the property is the same for all.
const ItemPropertyRow channelItems[] = {
    {"Status", 0x4000, 0, 1, "UI4", "", "R"},
    {"TemperatureExternal", 0x4121, 1, 2, "R4", "C", "R"},
    {"Control", 0x4001, 2, 1, "UI4", "", "RW"},
    {"EventStatus", 0x4002, 3, 1, "UI4", "", "RW"},
    {"EventMask", 0x4003, 4, 1, "UI4", "", "RW"},
    {"DelayedTripAction", 0x4006, 5, 0, "UI1", "", "RW"},
    {"DelayedTripTime", 0x4005, 6, 2, "R4", "s", "RW"},
    {"ExternalInhibitAction", 0x4007, 7, 0, "UI1", "", "RW"},
    {"VoltageSet", 0x4100, 8, 2, "R4", "V", "RW"},
    {"CurrentSet", 0x4101, 9, 2, "R4", "A", "RW"},
    {"VoltageBounds", 0x4104, 10, 2, "R4", "V", "RW"},
    {"CurrentBounds", 0x4105, 11, 2, "R4", "A", "RW"},
    {"VctCoefficient", 0x4120, 12, 2, "R4", "V/K", "RW"},
    {"OutputMode", 0x4140, 13, 0, "", "", "RW"},
    {"OutputPolarity", 0x4141, 14, 3, "", "", "RW"},
    {"Resistance", 0x4122, 15, 2, "R4", "Ohm", "RW"},
    {"VoltageMeasure", 0x4102, 16, 2, "R4", "V", "R"},
    {"CurrentMeasure", 0x4103, 17, 2, "R4", "A", "R"},
    {"VoltageNominal", 0x4106, 18, 2, "R4", "V", "R"},
    {"CurrentNominal", 0x4107, 19, 2, "R4", "A", "R"},
    {"OutputModeList", 0, 20, 3, "STR", "", "R"},
    {"OutputPolarityList", 0, 21, 3, "STR", "", "R"},
    {"VoltageMode", 0, 22, 2, "R4", "V", "R"},
    {"VoltageModeList", 0x4150, 23, 3, "STR", "V", "R"},
    {"VoltageModeList", 0x4151, 24, 3, "STR", "V", "R"},
    {"VoltageModeList", 0x4152, 25, 3, "STR", "V", "R"},
    {"VoltageModeList", 0x4153, 26, 3, "STR", "V", "R"},
    {"VoltageModeList", 0x4154, 27, 3, "STR", "V", "R"},
    {"VoltageModeList", 0x4155, 28, 3, "STR", "V", "R"},
    {"CurrentMode", 0, 29, 2, "R4", "A", "R"},
    {"CurrentModeList", 0x4160, 30, 3, "STR", "A", "R"},
    {"CurrentModeList", 0x4161, 31, 3, "STR", "A", "R"},
    {"CurrentModeList", 0x4162, 32, 3, "STR", "A", "R"},
    {"CurrentModeList", 0x4163, 33, 3, "STR", "A", "R"},
    {"CurrentModeList", 0x4164, 34, 3, "STR", "A", "R"},
    {"CurrentModeList", 0x4165, 35, 3, "STR", "A", "R"},
};

// Takes the table as a reference to an array, so the compiler supplies its length and no row count
// or end marker must be kept in step with the rows.
template<size_t N>
const ItemPropertyRow *find(const ItemPropertyRow (&table)[N], const QByteArray &name)
{
    for (const ItemPropertyRow &row : table) {
        // The whole name must match, upper and lower case included, so Temperature never finds
        // Temperatures.
        if (name == QByteArray(row.name))
            return &row;
    }
    return nullptr;
}
} // namespace

VarnItemProperty lookUpItemProperty(const QByteArray &object)
{
    // An address that parses to line "6", module "2" and no channel goes to the module table; with
    // a channel as well it goes to the channel table.
    const FullObject address = parseItemAddress(object);
    const ItemPropertyRow *row = nullptr;
    // The last branch takes whatever the first three leave over, not only addresses that have a
    // channel part.
    if (address.line.isEmpty() && address.module.isEmpty() && address.channel.isEmpty())
        row = find(systemItems, address.item);
    else if (address.line == "6" && address.module.isEmpty() && address.channel.isEmpty())
        row = find(lineItems, address.item);
    else if (address.line == "6" && !address.module.isEmpty() && address.channel.isEmpty())
        row = find(moduleItems, address.item);
    else
        row = find(channelItems, address.item);
    // An item name missing from the chosen table ends here, even if another table has it.
    if (!row)
        return errorProperty(object);
    // The quality is a constant because the answer comes from a table, not from a reading.
    return makeProperty(row->name, row->type, row->unit, row->access, VARN_ITEM_QUALITY_OK);
}
