/* The can_* C interface: item names in, records out, answered from the cache. */
#define _POSIX_C_SOURCE 200809L
#include "kcan_private.h"

#include <errno.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Turns textual item addresses such as "0.3.7.Name" into cache reads, cache writes and property
   lookups. split cuts an address into a level, indexes, a column and an optional bit or element;
   the level then picks the reader or writer for a channel, module, crate, line or the system.
   Cache records are touched under kmutex, and calls that convert numbers also switch the thread to
   the C locale around that work. An item that could not be read keeps quality "004", and a write
   refused here returns 1. can_connect stores the interface name, which kcan_statusText later
   compares with line numbers. */
static char m_interfaceName[128];

const char *kcan_interfaceName(void)
{
    return m_interfaceName;
}

/* Numbers are read and printed in the C locale of this thread only: the host
 * process (a GUI) keeps its own locale. */
static pthread_once_t m_localeOnce = PTHREAD_ONCE_INIT;
/* Stays zero when newlocale fails; enterCLocale then switches nothing and the thread keeps the
   locale it had. */
static locale_t m_cLocale = (locale_t)0;

static void createCLocale(void)
{
    m_cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
}

/* Returns the locale the thread had before, which must go to leaveCLocale on the same thread. Zero
   means nothing was switched and nothing has to be restored. */
static locale_t enterCLocale(void)
{
    /* Several threads may make the first call at once; pthread_once creates a single locale object
       and makes the others wait for it. */
    pthread_once(&m_localeOnce, createCLocale);
    return m_cLocale ? uselocale(m_cLocale) : (locale_t)0;
}

static void leaveCLocale(locale_t previous)
{
    if (previous)
        uselocale(previous);
}

/* ---- split ---- */

/* A decimal number of digits only that fits 16 bits; -1 otherwise. */
static long parseNumber(const char *begin, const char *end)
{
    /* An empty range is an error, not zero, so "0..Name" and a bare ":" are refused. */
    if (begin == end)
        return -1;
    long value = 0;
    for (const char *p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        /* Checking after each digit keeps value at 65535 or less before the next multiplication,
           so even a very long digit string cannot overflow the long. */
        if (value > 0xFFFF)
            return -1;
    }
    return value;
}

/* Cuts a ":bit" suffix off name; 0 when there is none, 1 when cut, -1 when malformed.
 * A bit outside 0..31 would turn a bit write into a write of the whole word. */
static int cutBit(char *name, uint16_t *bit)
{
    /* Only the first colon is looked for. With "Name:3:4" the text "3:4" goes to parseNumber,
       which stops at the second colon and makes the whole suffix malformed. */
    char *colon = strchr(name, ':');
    if (!colon)
        return 0;
    long value = parseNumber(colon + 1, colon + strlen(colon));
    if (value < 0 || value > 31)
        return -1;
    *bit = (uint16_t)value;
    *colon = '\0';
    return 1;
}

/* Cuts a "[element]" suffix (closing bracket optional); same results as cutBit. */
static int cutElement(char *name, uint16_t *element)
{
    /* The number may be as large as 65535 here; the limit depends on the item, so the readers have
       to check the element before they use it as an index. */
    char *bracket = strchr(name, '[');
    if (!bracket)
        return 0;
    char *end = bracket + strlen(bracket);
    /* For "Name[2]" end steps back onto the bracket and "2" is parsed; for "Name[2" it stays at
       the terminator, with the same result. "Name[]" leaves an empty range, which parseNumber
       refuses. */
    if (end > bracket + 1 && end[-1] == ']')
        --end;
    long value = parseNumber(bracket + 1, end);
    if (value < 0)
        return -1;
    *element = (uint16_t)value;
    *bracket = '\0';
    return 1;
}

/* The number of separators decides the level: "Name" is a system item, "0.Name" a line item,
   "0.3.Name" a module or crate item, "0.3.7.Name" a channel item. The caller must zero the address
   first, because only the parts present in the name are stored. After KCAN_LEVEL_ERROR the address
   may be partly filled. The column is not checked here; each reader and writer compares it with
   its own table size. */
int split(ItemAddress *address, const char *name, char separator)
{
    if (!address || !name || !name[0])
        return KCAN_LEVEL_ERROR;
    /* The suffix cutters write terminators into the text, so they work on a copy and leave the
       caller's string alone. */
    char buffer[129];
    kcan_copyText(buffer, sizeof buffer, name);
    /* 32 is one past the highest bit and stands for "no bit given"; cutBit replaces it only with 0
       to 31. */
    address->bit = 32;

    char *rest = buffer;
    int count = 0;
    for (;;) {
        char *sep = strchr(rest, separator);
        if (!sep)
            break;
        /* Three numbers are already stored, so a further separator has no place in an address. */
        if (count == 3)
            return KCAN_LEVEL_ERROR;
        long number = parseNumber(rest, sep);
        if (number < 0)
            return KCAN_LEVEL_ERROR;
        if (count == 0) {
            /* The line indexes the cache tables directly, so it is bounded here and the readers
               rely on it. */
            if (number > 15)
                return KCAN_LEVEL_ERROR;
            address->line = (uint16_t)number;
        } else if (count == 1) {
            /* 0 to 63 are modules, 1000 to 1015 and 2000 to 2015 the two kinds of crates. Readers
               subtract 1000 or 2000 to get a crate index, so the gaps must be refused: 1016 would
               become index 16. */
            if (!(number <= 63 || (number >= 1000 && number <= 1015)
                    || (number >= 2000 && number <= 2015)))
                return KCAN_LEVEL_ERROR;
            address->device = (uint16_t)number;
        } else {
            if (number >= KCAN_CHANNELS)
                return KCAN_LEVEL_ERROR;
            address->channel = (uint16_t)number;
        }
        ++count;
        rest = sep + 1;
        /* A name that ends in a separator, such as "0.3.", has no item to look up. */
        if (!*rest)
            return KCAN_LEVEL_ERROR;
    }

    int cut;
    switch (count) {
    /* Only a bit suffix is cut for channels. A bracket would stay part of the name handed to the
       column lookup. */
    case 3:
        /* Crates have no channels. */
        if (address->device >= KCAN_MODULES || cutBit(rest, &address->bit) < 0)
            return KCAN_LEVEL_ERROR;
        address->column = kdatacache_getChannelColumn(rest);
        return KCAN_LEVEL_CHANNEL;
    case 2:
        cut = cutBit(rest, &address->bit);
        /* The element is tried only when no bit was found, so an address carries one or the other.
           For "Name[2]:5" the bit is cut and "Name[2]" is looked up as it stands. */
        if (cut == 0)
            cut = cutElement(rest, &address->element);
        if (cut < 0)
            return KCAN_LEVEL_ERROR;
        /* The modules and the crates have separate column tables, so the same name may map to
           different columns; the device number decides which table applies. */
        address->column = address->device >= 1000 ? kdatacache_getCrateColumn(rest)
                                                  : kdatacache_getModuleColumn(rest);
        return KCAN_LEVEL_DEVICE;
    case 1:
        if (cutBit(rest, &address->bit) < 0)
            return KCAN_LEVEL_ERROR;
        address->column = kdatacache_getDeviceColumn(rest);
        return KCAN_LEVEL_LINE;
    default:
        cut = cutBit(rest, &address->bit);
        if (cut == 0)
            cut = cutElement(rest, &address->element);
        if (cut < 0)
            return KCAN_LEVEL_ERROR;
        address->column = kdatacache_getSystemColumn(rest);
        return KCAN_LEVEL_SYSTEM;
    }
}

/* ---- connect ---- */

int can_connect(const char *interfaceName, uint8_t start)
{
    /* The name is stored even when start is 0, so a caller can set it without opening the bus. */
    kcan_copyText(m_interfaceName, sizeof m_interfaceName, interfaceName);
    if (!start)
        return 0;
    /* Old values are cleared before the bus starts, so nothing from an earlier connection is mixed
       with new data. The mutex is released again before ksocketcan_start is called. */
    kmutex_lock();
    kdatacache_clear();
    kmutex_unlock();
    /* A zero from ksocketcan_start is the failure case; this function uses the opposite sense and
       returns 0 for success. */
    if (ksocketcan_start(m_interfaceName) == 0)
        return 1;
    kmutex_lock();
    kdatacache_setCanBusWriteError(0);
    /* This is the start time of the connection. readSystem and readLine both report it as the last
       change of their column 1. */
    createTimeStamp(m_systemCacheTimeStampLastChanged[1]);
    kmutex_unlock();
    return 0;
}

int can_disconnect(void)
{
    return ksocketcan_stop();
}

int can_getVersion(void)
{
    return 0x01010208;
}

const char *can_getVersionString(void)
{
    return "1.1.2.8";
}

int can_getBitRate(void)
{
    return 0;
}

/* ---- reading ---- */

const char *kcan_statusText(uint16_t line)
{
    const char *name = m_interfaceName;
    if (strncmp(name, "can", 3) != 0 && strncmp(name, "usb", 3) != 0
        && strncmp(name, "com", 3) != 0)
        return "";
    return atoi(name + 3) == (int)line ? "99" : "";
}

static void copyStamps(VarnItem *item, const char *refreshed, const char *changed)
{
    kcan_copyText(item->timeStampLastRefreshed, VARN_TIMESTAMP_SIZE, refreshed);
    kcan_copyText(item->timeStampLastChanged, VARN_TIMESTAMP_SIZE, changed);
}

static void setQualityText(VarnItem *item, const char *quality)
{
    kcan_copyText(item->quality, VARN_QUALITY_SIZE, quality);
}

static void printUnsigned(VarnItem *item, unsigned long value)
{
    snprintf(item->value, VARN_VALUE_SIZE, "%lu", value);
}

static void printFloat(VarnItem *item, float value)
{
    snprintf(item->value, VARN_VALUE_SIZE, "%g", (double)value);
}

/* Callers hold kmutex and have already bounded line, device and channel through split; only the
   column is still open. An unknown column returns early and leaves the item with the "004" set by
   can_getItemValue. */
static void readChannel(VarnItem *item, const ItemAddress *a)
{
    if (a->column >= KCAN_CHANNEL_COLUMNS)
        return;
    ChannelCell *cell = &m_channelCache[a->line][a->device][a->channel][a->column];
    copyStamps(item, cell->timeStampLastRefreshed, cell->timeStampLastChanged);
    setQualityText(item, cell->quality);
    /* The stored quality changes only after it was copied to the item. This read therefore still
       reports the old quality, and the next one sees "002". */
    if (kcan_readEndsMark(&cell->state))
        kcan_setQuality(cell->quality, "002");
    if (kdatacache_getChannelDataTypeEnum(a->column) == VARN_TYPE_ENUM_R4)
        printFloat(item, kdatacache_getChannelValueR4(a->line, a->device, a->channel, a->column));
    else
        printUnsigned(item,
            kdatacache_getChannelValueUI4(
                a->line, a->device, a->channel, a->column, (uint8_t)a->bit));
}

/* The type text of the column chooses the getter. The element matters only for R4 columns and the
   bit only for UI4 and BOOL columns. Strings without text and columns of other types end up with
   quality "004", though their time stamps are already filled in. */
static void readModule(VarnItem *item, const ItemAddress *a)
{
    const uint16_t l = a->line, m = a->device;
    const uint32_t c = a->column;
    if (c >= KCAN_MODULE_COLUMNS)
        return;
    copyStamps(item, m_moduleCacheTimeStampLastRefreshed[l][m][c],
        m_moduleCacheTimeStampLastChanged[l][m][c]);
    setQualityText(item, m_moduleCacheQuality[l][m][c]);
    /* As in readChannel, the item keeps the quality from before this read and the cache moves on
       to "002" for the next one. */
    if (kcan_readEndsMark(&m_moduleCacheState[l][m][c]))
        kcan_setQuality(m_moduleCacheQuality[l][m][c], "002");
    const char *type = m_moduleItemProperties[c].type;
    if (strcmp(type, "R4") == 0) {
        printFloat(item, kdatacache_getModuleValueR4(l, m, c, (uint8_t)a->element));
    } else if (strcmp(type, "UI4") == 0 || strcmp(type, "BOOL") == 0) {
        printUnsigned(item, kdatacache_getModuleValueUI4(l, m, c, (uint8_t)a->bit));
    } else if (strcmp(type, "STR") == 0) {
        const char *text = kdatacache_getModuleValueString(l, m, c);
        if (text)
            kcan_copyText(item->value, VARN_VALUE_SIZE, text);
        else
            setQualityText(item, "004");
    } else {
        setQualityText(item, "004");
    }
}

/* Serves both kinds of crates through one path: device 2003 gives trb 1 and index 3, device 1003
   gives trb 0 and index 3. Whether the crate is alive is not asked here, so the cached values of a
   stopped crate can still be read, with whatever quality they carry. */
static void readCrate(VarnItem *item, const ItemAddress *a)
{
    const uint8_t trb = a->device >= 2000;
    const uint16_t k = (uint16_t)(a->device - (trb ? 2000 : 1000));
    const uint32_t c = a->column;
    if (c >= KCAN_CRATE_COLUMNS)
        return;
    CrateRecord *crate = kdatacache_crateCacheValue(a->line, k, trb);
    copyStamps(item, kdatacache_getCrateTimeStampLastRefreshed(a->line, k, c, trb),
        kdatacache_getCrateTimeStampLastChanged(a->line, k, c, trb));
    setQualityText(item, kdatacache_getCrateQuality(a->line, k, c, trb));
    const char *type = m_crateItemProperties[c].type;
    if (strcmp(type, "UI1") == 0 || strcmp(type, "UI4") == 0 || strcmp(type, "BOOL") == 0) {
        printUnsigned(item, kdatacache_getCrateValueUI4(crate, c, (uint8_t)a->bit));
    } else if (strcmp(type, "R4") == 0) {
        printFloat(item, kdatacache_getCrateValueR4(crate, c, (uint8_t)a->element));
    } else {
        /* Column types not handled above are asked for as text, and a NULL answer becomes quality
           "004" in place of the one copied before. */
        const char *text = kdatacache_getCrateValueString(crate, c);
        if (text)
            kcan_copyText(item->value, VARN_VALUE_SIZE, text);
        else
            setQualityText(item, "004");
    }
}

static void readLine(VarnItem *item, const ItemAddress *a)
{
    const uint16_t l = a->line;
    const uint32_t c = a->column;
    if (c >= KCAN_LINE_COLUMNS)
        return;
    /* Columns 0 and 1 have no stored value. They are worked out on each read, so their refresh
       stamp is set to now, while the change stamp comes from the system columns of the same
       number. */
    if (c == 0 || c == 1) {
        if (c == 0)
            kcan_copyText(item->value, VARN_VALUE_SIZE, kcan_statusText(l));
        else
            printUnsigned(item, 0);
        createTimeStamp(m_lineCacheTimeStampLastRefreshed[l][c]);
        copyStamps(
            item, m_lineCacheTimeStampLastRefreshed[l][c], m_systemCacheTimeStampLastChanged[c]);
        setQualityText(item, c == 0 ? "002" : "004");
        return;
    }
    copyStamps(
        item, m_lineCacheTimeStampLastRefreshed[l][c], m_lineCacheTimeStampLastChanged[l][c]);
    setQualityText(item, m_lineCacheQuality[l][c]);
    if (strcmp(m_lineItemProperties[c].type, "STR") == 0)
        kcan_copyText(item->value, VARN_VALUE_SIZE, kdatacache_getLineValueString(l, c));
    else
        printUnsigned(item, kdatacache_getDeviceValue(l, c));
}

static void readSystem(VarnItem *item, const ItemAddress *a)
{
    const uint32_t c = a->column;
    if (c >= KCAN_SYSTEM_COLUMNS)
        return;
    createTimeStamp(m_systemCacheTimeStampLastRefreshed[c]);
    if (c == 0 || c == 1) {
        if (c == 0)
            kcan_copyText(item->value, VARN_VALUE_SIZE, kcan_statusText(0));
        else
            printUnsigned(item, 0);
        copyStamps(
            item, m_systemCacheTimeStampLastRefreshed[c], m_systemCacheTimeStampLastChanged[c]);
        setQualityText(item, c == 0 ? "002" : "004");
        return;
    }
    const char *type = m_systemItemProperties[c].type;
    if (strcmp(type, "STR") == 0) {
        /* "Write" has no readable text and "Read" only ten slots. */
        const char *text = a->element < KCAN_RAW_SLOTS
            ? kdatacache_getSystemValueString(c, (uint8_t)a->element)
            : NULL;
        /* Leaving here keeps the empty value, the empty stamps and the quality "004" that the
           caller prepared. */
        if (!text)
            return;
        kcan_copyText(item->value, VARN_VALUE_SIZE, text);
    } else {
        printUnsigned(item, kdatacache_getSystemValue(c));
    }
    copyStamps(item, m_systemCacheTimeStampLastRefreshed[c], m_systemCacheTimeStampLastChanged[c]);
    setQualityText(item, m_systemCacheQuality[c]);
}

/* Returns the record by value, so the caller gets a snapshot that later cache updates do not
   touch. The item starts out zeroed with quality "004"; a bad address, an unknown column or an
   element out of range simply leaves it that way, and there is no other error signal. */
VarnItem can_getItemValue(const char *object)
{
    VarnItem item;
    memset(&item, 0, sizeof item);
    kcan_copyText(item.object, VARN_OBJECT_SIZE, object);
    setQualityText(&item, "004");
    ItemAddress a;
    memset(&a, 0, sizeof a);
    int level = split(&a, object, '.');
    if (level == KCAN_LEVEL_ERROR)
        return item;

    /* The locale is switched first and restored last, so every number printed by the readers has a
       decimal point whatever the host uses. */
    locale_t previous = enterCLocale();
    kmutex_lock();
    switch (level) {
    case KCAN_LEVEL_CHANNEL:
        readChannel(&item, &a);
        break;
    case KCAN_LEVEL_DEVICE:
        /* Elements 0 to 8 are valid. The readers cast the element to 8 bits, so without this test
           256 would silently read element 0. */
        if (a.element > 8)
            break;
        if (a.device < 1000)
            readModule(&item, &a);
        else
            readCrate(&item, &a);
        break;
    case KCAN_LEVEL_LINE:
        readLine(&item, &a);
        break;
    default:
        readSystem(&item, &a);
        break;
    }
    kmutex_unlock();
    leaveCLocale(previous);
    /* Logging comes after the unlock, so the cache is not held up by it. Addresses that fail to
       parse returned earlier and are not logged. */
    kloggerfifo_setApiInfo(8, "APIRX", &item);
    return item;
}

/* ---- writing ---- */

/* A complete unsigned decimal number up to max; surrounding blanks are allowed. */
static int readUnsigned(const char *text, unsigned long max, uint32_t *out)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    /* strtoull would accept a sign and wrap "-1" to a huge number; asking for a digit first
       refuses both "-1" and "+1". */
    if (*text < '0' || *text > '9')
        return 0;
    /* strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
       otherwise reject a good number. */
    errno = 0;
    char *end = NULL;
    unsigned long long value = strtoull(text, &end, 10);
    /* A value that is too large is refused, not cut: "256" for a UI1 item fails instead of being
       written as 0. */
    if (errno == ERANGE || value > max)
        return 0;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    /* Anything left over makes the whole text invalid, so "12abc" and "1.5" are not taken as 12
       and 1. */
    if (*end)
        return 0;
    *out = (uint32_t)value;
    return 1;
}

/* A complete finite number (read in the C locale). */
static int readFloat(const char *text, float *out)
{
    /* strtof follows the thread's locale, so this must run between enterCLocale and leaveCLocale;
       otherwise "1.5" could stop at the point under a locale with decimal commas. */
    while (*text == ' ' || *text == '\t')
        ++text;
    if (!*text)
        return 0;
    errno = 0;
    char *end = NULL;
    float value = strtof(text, &end);
    /* strtof also understands "inf" and "nan", which isfinite keeps out of the cache. end equal to
       text means that no number was found at all. */
    if (end == text || errno == ERANGE || !isfinite(value))
        return 0;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    if (*end)
        return 0;
    *out = value;
    return 1;
}

/* Types other than UI1 and UI2, BOOL included, get the full 32-bit range. */
static unsigned long maxOfType(const char *type)
{
    if (strcmp(type, "UI1") == 0)
        return 0xFFul;
    if (strcmp(type, "UI2") == 0)
        return 0xFFFFul;
    return 0xFFFFFFFFul;
}

/* Returns 1 when the column or the text is refused, otherwise the result of the cache setter. The
   text is converted completely before the setter is called, so a malformed number changes nothing. */
static int writeChannel(const ItemAddress *a, const char *value)
{
    if (a->column >= KCAN_CHANNEL_COLUMNS)
        return 1;
    const char *type = m_channelItemProperties[a->column].type;
    if (strcmp(type, "R4") == 0) {
        float x;
        if (!readFloat(value, &x))
            return 1;
        return kdatacache_setChannelValueR4(x, a->line, a->device, a->channel, a->column);
    }
    uint32_t u;
    /* With a bit address the value describes that bit and not the whole word, so the limit of the
       column type is not applied. */
    if (!readUnsigned(value, a->bit < 32 ? 0xFFFFFFFFul : maxOfType(type), &u))
        return 1;
    return kdatacache_setChannelValueUI4(
        u, a->line, a->device, a->channel, a->column, (uint8_t)a->bit);
}

/* Values for a module that is not alive are refused before the text is looked at. Strings go to
   the setter unparsed; the other types are read as numbers within the range of their type. */
static int writeModule(const ItemAddress *a, const char *value)
{
    if (a->column >= KCAN_MODULE_COLUMNS || !kdatacache_isModulAlive(a->line, a->device))
        return 1;
    const char *type = m_moduleItemProperties[a->column].type;
    if (strcmp(type, "R4") == 0) {
        float x;
        if (!readFloat(value, &x))
            return 1;
        return kdatacache_setModuleValueR4(x, a->line, a->device, a->column);
    }
    if (strcmp(type, "STR") == 0)
        return kdatacache_setModuleValueString(value, a->line, a->device, a->column);
    uint32_t u;
    if (!readUnsigned(value, maxOfType(type), &u))
        return 1;
    return kdatacache_setModuleValueUI4(u, a->line, a->device, a->column, (uint8_t)a->bit);
}

/* Accepts only numeric columns of a crate that is alive; a crate of the 2000 range must also pass
   kdatacache_isTrbQ7K. R4 and STR columns are refused, because crates are written through the UI4
   setter alone. */
static int writeCrate(const ItemAddress *a, const char *value)
{
    const uint8_t trb = a->device >= 2000;
    const uint16_t k = (uint16_t)(a->device - (trb ? 2000 : 1000));
    if (trb && !kdatacache_isTrbQ7K(a->line, k))
        return 1;
    if (!kdatacache_isCrateAlive(a->line, k, trb) || a->column >= KCAN_CRATE_COLUMNS)
        return 1;
    const char *type = m_crateItemProperties[a->column].type;
    if (strcmp(type, "UI1") != 0 && strcmp(type, "UI4") != 0 && strcmp(type, "BOOL") != 0)
        return 1;
    uint32_t u;
    if (!readUnsigned(value, maxOfType(type), &u))
        return 1;
    CrateRecord *crate = kdatacache_crateCacheValue(a->line, k, trb);
    /* The value is stored first and the column marked as new only when the setter took it, so a
       refused value never leads to a pending write. */
    if (kdatacache_setCrateValueUI4(u, crate, a->column, (uint8_t)a->bit) != 0)
        return 1;
    kdataCache_setCrateCacheStateNewValue(a->line, k, a->column, trb);
    return 0;
}

static int writeLine(const ItemAddress *a, const char *value)
{
    if (a->column >= KCAN_LINE_COLUMNS)
        return 1;
    uint32_t u;
    if (!readUnsigned(value, maxOfType(m_lineItemProperties[a->column].type), &u))
        return 1;
    return kdatacache_setLineValue(u, a->line, a->column);
}

/* STR columns pass their text straight on; of the rest only UI4, UI2 and BOOL can be written. */
static int writeSystem(const ItemAddress *a, const char *value)
{
    if (a->column >= KCAN_SYSTEM_COLUMNS)
        return 1;
    const char *type = m_systemItemProperties[a->column].type;
    if (strcmp(type, "STR") == 0)
        return kdatacache_setSystemValueString(value, a->column);
    if (strcmp(type, "UI4") != 0 && strcmp(type, "UI2") != 0 && strcmp(type, "BOOL") != 0)
        return 1;
    uint32_t u;
    if (!readUnsigned(value, maxOfType(type), &u))
        return 1;
    return kdatacache_setSystemValue(u, a->column);
}

/* Takes the same route as can_getItemValue in the other direction: parse, lock, dispatch by level.
   Returns 1 for a NULL item, a bad address or a refused value, otherwise what the cache setter
   returned. */
int can_setItemValue(VarnItem *item)
{
    if (!item)
        return 1;
    char object[VARN_OBJECT_SIZE];
    char value[VARN_VALUE_SIZE];
    /* Working on bounded local copies means that parsing does not depend on the caller having
       ended its text fields with a terminator within their size. */
    kcan_copyText(object, sizeof object, item->object);
    kcan_copyText(value, sizeof value, item->value);
    ItemAddress a;
    memset(&a, 0, sizeof a);
    int level = split(&a, object, '.');
    if (level == KCAN_LEVEL_ERROR)
        return 1;
    /* The request is logged before it is carried out, so writes that are refused further down
       appear in the log as well. */
    kloggerfifo_setApiInfo(8, "APITX", item);

    locale_t previous = enterCLocale();
    kmutex_lock();
    int result;
    switch (level) {
    case KCAN_LEVEL_CHANNEL:
        result = writeChannel(&a, value);
        break;
    case KCAN_LEVEL_DEVICE:
        result = a.device < 1000 ? writeModule(&a, value) : writeCrate(&a, value);
        break;
    case KCAN_LEVEL_LINE:
        result = writeLine(&a, value);
        break;
    default:
        result = writeSystem(&a, value);
        break;
    }
    kmutex_unlock();
    leaveCLocale(previous);
    return result;
}

/* ---- properties ---- */

static void fillProperty(
    VarnItemProperty *p, const char *type, const char *unit, const char *access)
{
    kcan_copyText(p->type, VARN_TYPE_SIZE, type);
    kcan_copyText(p->unit, VARN_UNIT_SIZE, unit);
    kcan_copyText(p->access, VARN_ACCESS_SIZE, access);
    /* Replaces the "004" set by can_getItemProperty, so "002" tells the caller that the texts were
       filled in. */
    kcan_copyText(p->quality, VARN_QUALITY_SIZE, "002");
}

/* Describes an item without reading its value. Nothing is converted to or from a float here, so
   the locale switch of the value calls is not needed. A parse error falls through to the default
   case and returns empty texts with quality "004". */
VarnItemProperty can_getItemProperty(const char *object)
{
    VarnItemProperty p;
    memset(&p, 0, sizeof p);
    kcan_copyText(p.object, VARN_OBJECT_SIZE, object);
    kcan_copyText(p.quality, VARN_QUALITY_SIZE, "004");
    ItemAddress a;
    memset(&a, 0, sizeof a);
    const int level = split(&a, object, '.');
    const uint32_t c = a.column;
    const uint8_t bit = (uint8_t)a.bit;
    kmutex_lock();
    switch (level) {
    case KCAN_LEVEL_CHANNEL:
        if (c < KCAN_CHANNEL_COLUMNS)
            fillProperty(&p, kdatacache_getChannelDataTypeString(c, bit),
                kdatacache_getChannelUnitString(c), kdatacache_getChannelAccessString(c));
        break;
    case KCAN_LEVEL_DEVICE:
        if (a.device >= 1000) {
            const uint8_t trb = a.device >= 2000;
            const uint16_t k = (uint16_t)(a.device - (trb ? 2000 : 1000));
            /* The type table would know the column anyway, but a crate that is not alive has its
               properties withheld. Modules below have no such test. */
            if ((trb && !kdatacache_isTrbQ7K(a.line, k))
                || !kdatacache_isCrateAlive(a.line, k, trb))
                break;
            if (c < KCAN_CRATE_COLUMNS)
                fillProperty(&p, kdatacache_getCrateDataTypeString(c, bit),
                    kdatacache_getCrateUnitString(c), kdatacache_getCrateAccessString(c));
        } else if (c < KCAN_MODULE_COLUMNS) {
            fillProperty(&p, kdatacache_getModuleDataTypeString(c, bit),
                kdatacache_getModuleUnitString(c), kdatacache_getModuleAccessString(c));
        }
        break;
    case KCAN_LEVEL_LINE:
        if (c < KCAN_LINE_COLUMNS)
            fillProperty(&p, kdatacache_getLineDataTypeString(c), kdatacache_getLineUnitString(c),
                kdatacache_getLineAccessString(c));
        break;
    case KCAN_LEVEL_SYSTEM:
        if (c < KCAN_SYSTEM_COLUMNS)
            fillProperty(&p, kdatacache_getSystemDataTypeString(c),
                kdatacache_getSystemUnitString(c), kdatacache_getSystemAccessString(c));
        break;
    default:
        break;
    }
    kmutex_unlock();
    return p;
}
