/* The item vocabulary: names, data identifiers, columns, types, units, access. */
#include "kcan_private.h"

#include <string.h>

/* Holds the constant tables that describe the items of the system, lines, modules, channels and
   crates, and the lookups over them. A name is turned into a column by findColumn, and that column
   then selects the type, unit and access text through rowOf. In the five tables searched this way
   the row index equals the row's column number, so one number serves both as table index and as
   column. An unknown name or column gives a defined fallback instead of an error. */
#define ROW(n, id, col, te, t, u, a)                                                               \
    {                                                                                              \
        n, id, col, te, t, u, a                                                                    \
    }

/* The data identifiers are 0 here, as these items are not requested from a device by identifier.
   The order is binding: the scheduler uses column 7 for Read, 8 for Write and 11 for LiveInsertion
   as fixed indexes into m_systemCacheState. Type enumeration 1 covers both UI2 and UI4, so the
   type text is needed to tell them apart. */
const ItemPropertyRow m_systemItemProperties[12] = {
    ROW("Status", 0, 0, 3, "STR", "", "R"),
    ROW("BitRate", 0, 1, 1, "UI4", "b/s", "R"),
    ROW("CrateNumber", 0, 2, 1, "UI4", "", "R"),
    ROW("CrateList", 0, 3, 3, "STR", "", "R"),
    ROW("ModuleNumber", 0, 4, 1, "UI4", "", "R"),
    ROW("CycleCounter", 0, 5, 1, "UI4", "", "R"),
    ROW("Configuration", 0, 6, 1, "UI2", "", "RW"),
    ROW("Read", 0, 7, 3, "STR", "", "RW"),
    ROW("Write", 0, 8, 3, "STR", "", "W"),
    ROW("LogLevel", 0, 9, 1, "UI4", "", "RW"),
    ROW("LogPath", 0, 10, 3, "STR", "", "RW"),
    ROW("LiveInsertion", 0, 11, 4, "BOOL", "", "RW"),
};

/* Shares names with the system table but not their positions: LogLevel is column 7 here and column
   9 there. A column number is therefore meaningful only together with its table. */
const ItemPropertyRow m_lineItemProperties[8] = {
    ROW("Status", 0, 0, 3, "STR", "", "R"),
    ROW("BitRate", 0, 1, 1, "UI4", "b/s", "R"),
    ROW("ModuleNumber", 0, 2, 1, "UI4", "", "R"),
    ROW("ModuleList", 0, 3, 3, "STR", "", "R"),
    ROW("CrateNumber", 0, 4, 1, "UI4", "", "R"),
    ROW("CrateList", 0, 5, 3, "STR", "", "R"),
    ROW("LogPath", 0, 6, 3, "STR", "", "RW"),
    ROW("LogLevel", 0, 7, 1, "UI4", "", "RW"),
};

/* Connected, Alive, DeviceClass and IdentifierList share the identifier 0x00D8, so an identifier
   alone does not select one row. Inserting a row would shift the columns after it and also the
   range 3 to 5 used for bit access. */
const ItemPropertyRow m_moduleItemProperties[27] = {
    ROW("Connected", 0x00D8, 0, 4, "BOOL", "", "RW"),
    ROW("Alive", 0x00D8, 1, 4, "BOOL", "", "R"),
    ROW("Status", 0x1000, 2, 1, "UI4", "", "R"),
    ROW("Control", 0x1001, 3, 1, "UI4", "", "RW"),
    ROW("EventStatus", 0x1002, 4, 1, "UI4", "", "RW"),
    ROW("EventMask", 0x1003, 5, 1, "UI4", "", "RW"),
    ROW("SampleRate", 0x1204, 6, 1, "UI4", "SPS", "RW"),
    ROW("DigitalFilter", 0x1205, 7, 1, "UI4", "", "RW"),
    ROW("VoltageRampSpeed", 0x1100, 8, 2, "R4", "%/s", "RW"),
    ROW("CurrentRampSpeed", 0x1101, 9, 2, "R4", "%/s", "RW"),
    ROW("VoltageLimit", 0x1102, 10, 2, "R4", "%", "R"),
    ROW("CurrentLimit", 0x1103, 11, 2, "R4", "%", "R"),
    ROW("SupplyP5", 0x1105, 12, 2, "R4", "V", "R"),
    ROW("SupplyP24", 0x1104, 13, 2, "R4", "V", "R"),
    ROW("Temperature", 0x1106, 14, 2, "R4", "C", "R"),
    ROW("SerialNumber", 0x1200, 15, 1, "UI4", "", "R"),
    ROW("ChannelNumber", 0x1208, 16, 1, "UI4", "", "R"),
    ROW("DeviceClass", 0x00D8, 17, 1, "UI4", "", "R"),
    ROW("FirmwareRelease", 0x1201, 18, 3, "STR", "", "R"),
    ROW("FirmwareName", 0x1203, 19, 3, "STR", "", "R"),
    ROW("Temperatures", 0x2001, 20, 2, "R4", "C", "R"),
    ROW("Supplies", 0x2002, 21, 2, "R4", "V", "R"),
    ROW("VoltageLimits", 0x2005, 22, 2, "R4", "%", "R"),
    ROW("CurrentLimits", 0x2006, 23, 2, "R4", "%", "R"),
    ROW("HighVoltageOk", 0x1240, 24, 3, "STR", "", "RW"),
    ROW("Article", 0x1209, 25, 3, "STR", "", "R"),
    ROW("IdentifierList", 0x00D8, 26, 3, "STR", "", "R"),
};

/* These columns start at 28, so the row index is not the column here. The name and column lookups
   below do not search this table: kdatacache_getModuleColumn gives 27 for "Control2". */
const ItemPropertyRow m_moduleItemExtendedProperties[3] = {
    ROW("Control2", 0x1011, 28, 1, "UI4", "", "RW"),
    ROW("LogOnBoard2", 0x00D8, 29, 4, "BOOL", "", "R"),
    ROW("SetValuesChanged", 0x1090, 30, 1, "UI4", "", "R"),
};

/* Control, EventStatus and EventMask are columns 2 to 4, one lower than in the module and crate
   tables, because TemperatureExternal comes after them in neither and Status is column 0. */
const ItemPropertyRow m_channelItemProperties[18] = {
    ROW("Status", 0x4000, 0, 1, "UI4", "", "R"),
    ROW("TemperatureExternal", 0x4121, 1, 2, "R4", "C", "R"),
    ROW("Control", 0x4001, 2, 1, "UI4", "", "RW"),
    ROW("EventStatus", 0x4002, 3, 1, "UI4", "", "RW"),
    ROW("EventMask", 0x4003, 4, 1, "UI4", "", "RW"),
    ROW("DelayedTripAction", 0x4006, 5, 0, "UI1", "", "RW"),
    ROW("DelayedTripTime", 0x4005, 6, 2, "R4", "s", "RW"),
    ROW("ExternalInhibitAction", 0x4007, 7, 0, "UI1", "", "RW"),
    ROW("VoltageSet", 0x4100, 8, 2, "R4", "V", "RW"),
    ROW("CurrentSet", 0x4101, 9, 2, "R4", "A", "RW"),
    ROW("VoltageBounds", 0x4104, 10, 2, "R4", "V", "RW"),
    ROW("CurrentBounds", 0x4105, 11, 2, "R4", "A", "RW"),
    ROW("VctCoefficient", 0x4120, 12, 2, "R4", "V/K", "RW"),
    ROW("Resistance", 0x4122, 13, 2, "R4", "Ohm", "RW"),
    ROW("VoltageMeasure", 0x4102, 14, 2, "R4", "V", "R"),
    ROW("CurrentMeasure", 0x4103, 15, 2, "R4", "A", "R"),
    ROW("VoltageNominal", 0x4106, 16, 2, "R4", "V", "R"),
    ROW("CurrentNominal", 0x4107, 17, 2, "R4", "A", "R"),
};

const ItemPropertyRow m_crateItemProperties[16] = {
    ROW("Connected", 0x00D8, 0, 4, "BOOL", "", "RW"),
    ROW("Alive", 0x00D8, 1, 4, "BOOL", "", "R"),
    ROW("Status", 0x1A00, 2, 1, "UI4", "", "R"),
    ROW("Control", 0x1A01, 3, 1, "UI4", "", "RW"),
    ROW("EventStatus", 0x1A02, 4, 1, "UI4", "", "RW"),
    ROW("EventMask", 0x1A03, 5, 1, "UI4", "", "RW"),
    ROW("FanSpeed", 0x1A04, 6, 2, "R4", "", "R"),
    ROW("PowerOn", 0x1A05, 7, 4, "BOOL", "", "RW"),
    ROW("SerialNumber", 0x1200, 8, 1, "UI4", "", "R"),
    ROW("DeviceClass", 0x00D8, 9, 1, "UI4", "", "R"),
    ROW("FirmwareRelease", 0x1201, 10, 3, "STR", "", "R"),
    ROW("FirmwareName", 0x1203, 11, 3, "STR", "", "R"),
    ROW("Temperatures", 0x2001, 12, 2, "R4", "C", "R"),
    ROW("Supplies", 0x2002, 13, 2, "R4", "V", "R"),
    ROW("Article", 0x1209, 14, 3, "STR", "", "R"),
    ROW("IdentifierList", 0x00D8, 15, 3, "STR", "", "R"),
};

/* Column 17 lies outside the 16 rows of the main crate table, so the lookups below treat it as
   unknown. */
const ItemPropertyRow m_crateItemExtendedProperties[1] = {
    ROW("BackplaneType", 0x1A07, 17, 1, "UI4", "", "R"),
};

/* Used by the TRBQ7K handler, which indexes it by column, and by its decoder, which searches it by
   identifier. The nameless rows 15 to 17 keep rows 18 to 21 at their own column numbers. An
   identifier of 0 marks a row that the decoder's search skips. Status and EventStatus share 0xA7;
   the search stops at Status, whose handling also updates EventStatus. */
const ItemPropertyRow m_crateTrbQ7KItemProperties[22] = {
    ROW("Connected", 0xD8, 0, 4, "BOOL", "", "RW"),
    ROW("Alive", 0xD8, 1, 4, "BOOL", "", "R"),
    ROW("Status", 0xA7, 2, 1, "UI4", "", "R"),
    ROW("Control", 0, 3, 1, "UI4", "", "RW"),
    ROW("EventStatus", 0xA7, 4, 1, "UI4", "", "RW"),
    ROW("EventMask", 0, 5, 1, "UI4", "", "RW"),
    ROW("FanSpeed", 0, 6, 2, "R4", "", "R"),
    ROW("PowerOn", 0xC1, 7, 4, "BOOL", "", "RW"),
    ROW("SerialNumber", 0xC6, 8, 1, "UI4", "", "R"),
    ROW("DeviceClass", 0xD8, 9, 1, "UI4", "", "R"),
    ROW("FirmwareRelease", 0xC6, 10, 3, "STR", "", "R"),
    ROW("FirmwareName", 0, 11, 3, "STR", "", "R"),
    ROW("Temperatures", 0xA3, 12, 2, "R4", "C", "R"),
    ROW("Supplies", 0, 13, 2, "R4", "V", "R"),
    ROW("Article", 0, 14, 3, "STR", "", "R"),
    ROW("", 0, 14, 5, "", "", ""),
    ROW("", 0, 14, 5, "", "", ""),
    ROW("", 0, 14, 5, "", "", ""),
    ROW("Supplies", 0xA0, 18, 2, "R4", "V", "R"),
    ROW("Supplies", 0xA1, 19, 2, "R4", "V", "R"),
    ROW("Supplies", 0xA2, 20, 2, "R4", "V", "R"),
    ROW("Temperatures", 0xA4, 21, 2, "R4", "C", "R"),
};

/* Gives the received identifier, the array element, the scale and the divisor. A reading is scale
   * raw / divisor, so raw 1024 from 0x80A0 becomes 24 * 1024 / 2048 = 12.0 in supply element 0.
   Element 9 is used for the two register words, which are not stored in an array. */
const CrateTrbQ7KProperty m_CrateTrbQ7KProperty[7] = {
    {0x80A0, 0, 24.0f, 2048},
    {0x80A1, 2, 5.0f, 2048},
    {0x80A2, 8, 24.0f, 2048},
    {0x80A3, 0, 1.0f, 1},
    {0x80A4, 1, 1.0f, 1},
    {0x80A7, 9, 1.0f, 1},
    {0x80C1, 9, 1.0f, 1},
};

/* Works on a real array, not on a pointer, which is why callers name the table itself and pass the
   count along. */
#define COUNT(t) (sizeof(t) / sizeof((t)[0]))

/* Compares names exactly, including case. A null or unknown name returns the row count, which is
   one past the last valid column, so callers can detect it and the getters below answer it with
   their fallback. */
static uint16_t findColumn(const ItemPropertyRow *rows, size_t count, const char *name)
{
    if (!name)
        return (uint16_t)count;
    for (size_t i = 0; i < count; ++i) {
        if (strcmp(rows[i].name, name) == 0)
            return (uint16_t)i;
    }
    return (uint16_t)count;
}

/* An unknown name gives 12. */
uint16_t kdatacache_getSystemColumn(const char *name)
{
    return findColumn(m_systemItemProperties, COUNT(m_systemItemProperties), name);
}

/* Devices here are lines: the lookup uses the line table, and an unknown name gives 8. */
uint16_t kdatacache_getDeviceColumn(const char *name)
{
    return findColumn(m_lineItemProperties, COUNT(m_lineItemProperties), name);
}

uint16_t kdatacache_getModuleColumn(const char *name)
{
    return findColumn(m_moduleItemProperties, COUNT(m_moduleItemProperties), name);
}

uint16_t kdatacache_getCrateColumn(const char *name)
{
    return findColumn(m_crateItemProperties, COUNT(m_crateItemProperties), name);
}

uint16_t kdatacache_getChannelColumn(const char *name)
{
    return findColumn(m_channelItemProperties, COUNT(m_channelItemProperties), name);
}

/* The column is unsigned, so a negative number passed by a caller becomes a huge one and also ends
   as NULL. */
static const ItemPropertyRow *rowOf(const ItemPropertyRow *rows, size_t count, uint32_t column)
{
    return column < count ? &rows[column] : NULL;
}

#define SYS(c) rowOf(m_systemItemProperties, COUNT(m_systemItemProperties), c)
#define LIN(c) rowOf(m_lineItemProperties, COUNT(m_lineItemProperties), c)
#define MOD(c) rowOf(m_moduleItemProperties, COUNT(m_moduleItemProperties), c)
#define CRA(c) rowOf(m_crateItemProperties, COUNT(m_crateItemProperties), c)
#define CHA(c) rowOf(m_channelItemProperties, COUNT(m_channelItemProperties), c)

/* A column outside the table has no type: the placeholder enumeration 5. */
static uint32_t typeEnumOf(const ItemPropertyRow *row)
{
    return row ? row->typeEnum : 5u;
}

/* The fallback is an empty string, not NULL, so callers can print or compare the result directly.
   This and the two helpers below return static text that must not be freed. */
static const char *typeOf(const ItemPropertyRow *row)
{
    return row ? row->type : "";
}

static const char *unitOf(const ItemPropertyRow *row)
{
    return row ? row->unit : "";
}

static const char *accessOf(const ItemPropertyRow *row)
{
    return row ? row->access : "";
}

/* Register words that can be written bit by bit read as BOOL with a bit. */
static const char *typeWithBit(
    const ItemPropertyRow *row, uint32_t column, uint8_t bit, uint32_t firstWord, uint32_t lastWord)
{
    /* A bit of 32 or more stands for the whole word. For a module, column 3 with bit 5 gives
       "BOOL", column 3 with bit 32 gives "UI4", and column 2 with bit 5 gives "UI4" because Status
       is outside the range. */
    if (row && bit < 32 && column >= firstWord && column <= lastWord)
        return "BOOL";
    return typeOf(row);
}

uint32_t kdatacache_getSystemDataTypeEnum(uint32_t column)
{
    return typeEnumOf(SYS(column));
}
uint32_t kdatacache_getLineDataTypeEnum(uint32_t column)
{
    return typeEnumOf(LIN(column));
}
/* Takes no bit, so a control word reports 1 here even where the string getter reports "BOOL" for a
   single bit. */
uint32_t kdatacache_getModuleDataTypeEnum(uint32_t column)
{
    return typeEnumOf(MOD(column));
}
uint32_t kdatacache_getCrateDataTypeEnum(uint32_t column)
{
    return typeEnumOf(CRA(column));
}
uint32_t kdatacache_getChannelDataTypeEnum(uint32_t column)
{
    return typeEnumOf(CHA(column));
}

const char *kdatacache_getSystemDataTypeString(uint32_t column)
{
    return typeOf(SYS(column));
}
const char *kdatacache_getLineDataTypeString(uint32_t column)
{
    return typeOf(LIN(column));
}
/* Columns 3 to 5 are Control, EventStatus and EventMask; the range must follow them if the table
   changes. */
const char *kdatacache_getModuleDataTypeString(uint32_t column, uint8_t bit)
{
    return typeWithBit(MOD(column), column, bit, 3, 5);
}
const char *kdatacache_getCrateDataTypeString(uint32_t column, uint8_t bit)
{
    return typeWithBit(CRA(column), column, bit, 3, 5);
}
/* The same three words sit at columns 2 to 4 in the channel table. */
const char *kdatacache_getChannelDataTypeString(uint32_t column, uint8_t bit)
{
    return typeWithBit(CHA(column), column, bit, 2, 4);
}

/* An empty result can mean an item without a unit as well as an unknown column. */
const char *kdatacache_getSystemUnitString(uint32_t column)
{
    return unitOf(SYS(column));
}
const char *kdatacache_getLineUnitString(uint32_t column)
{
    return unitOf(LIN(column));
}
const char *kdatacache_getModuleUnitString(uint32_t column)
{
    return unitOf(MOD(column));
}
const char *kdatacache_getCrateUnitString(uint32_t column)
{
    return unitOf(CRA(column));
}
const char *kdatacache_getChannelUnitString(uint32_t column)
{
    return unitOf(CHA(column));
}

/* Here an empty result does mean an unknown column, since each row of the five tables has an
   access text. */
const char *kdatacache_getSystemAccessString(uint32_t column)
{
    return accessOf(SYS(column));
}
const char *kdatacache_getLineAccessString(uint32_t column)
{
    return accessOf(LIN(column));
}
const char *kdatacache_getModuleAccessString(uint32_t column)
{
    return accessOf(MOD(column));
}
const char *kdatacache_getCrateAccessString(uint32_t column)
{
    return accessOf(CRA(column));
}
const char *kdatacache_getChannelAccessString(uint32_t column)
{
    return accessOf(CHA(column));
}

/* Rows can be listed by counting up from 0 until an empty string comes back, because no name in
   this table is empty. */
const char *kdatacache_getSystemPropertyString(uint32_t row)
{
    return SYS(row) ? SYS(row)->name : "";
}

const char *kdatacache_getLinePropertyString(uint32_t row)
{
    return LIN(row) ? LIN(row)->name : "";
}
