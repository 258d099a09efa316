/* The value cache: one static allocation for a whole CAN system. */
#define _POSIX_C_SOURCE 200809L
#include "kcan_private.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* Holds every value known about the CAN system in static arrays and gives checked access to them
   by line, device, channel and column number. Setters put the wanted value beside the one last
   read and mark the column for sending; for bit writes they first choose the word to build on, or
   keep the bit waiting until the word is known. Getters return values, quality texts and stamps,
   with 0, NAN or NULL for an address outside the arrays. Some system and line values are worked
   out from other records at the time they are read. kdatacache_clear() has to run before use,
   since zeroed memory is not the start state. */
SystemRecord m_systemCacheValue;
uint32_t m_systemCacheState[KCAN_SYSTEM_COLUMNS];
KQuality m_systemCacheQuality[KCAN_SYSTEM_COLUMNS];
KTimeStamp m_systemCacheTimeStampLastRefreshed[KCAN_SYSTEM_COLUMNS];
KTimeStamp m_systemCacheTimeStampLastChanged[KCAN_SYSTEM_COLUMNS];
LineRecord m_lineCacheValue[KCAN_LINES];
uint32_t m_lineCacheState[KCAN_LINES][KCAN_LINE_COLUMNS];
KQuality m_lineCacheQuality[KCAN_LINES][KCAN_LINE_COLUMNS];
KTimeStamp m_lineCacheTimeStampLastRefreshed[KCAN_LINES][KCAN_LINE_COLUMNS];
KTimeStamp m_lineCacheTimeStampLastChanged[KCAN_LINES][KCAN_LINE_COLUMNS];
ModuleRecord m_moduleCacheValue[KCAN_LINES][KCAN_MODULES];
uint32_t m_moduleCacheState[KCAN_LINES][KCAN_MODULES][KCAN_MODULE_COLUMNS];
KQuality m_moduleCacheQuality[KCAN_LINES][KCAN_MODULES][KCAN_MODULE_COLUMNS];
KTimeStamp m_moduleCacheTimeStampLastRefreshed[KCAN_LINES][KCAN_MODULES][KCAN_MODULE_COLUMNS];
KTimeStamp m_moduleCacheTimeStampLastChanged[KCAN_LINES][KCAN_MODULES][KCAN_MODULE_COLUMNS];
/* By far the largest array: 16 * 64 * 48 * 18 cells of 68 bytes. */
ChannelCell m_channelCache[KCAN_LINES][KCAN_MODULES][KCAN_CHANNELS][KCAN_CHANNEL_COLUMNS];
CrateRecord m_crateCacheValue[KCAN_LINES][KCAN_CRATES];
/* Wider than the quality and stamp arrays that follow, so the three need different column checks. */
uint32_t m_crateCacheState[KCAN_LINES][KCAN_CRATES][KCAN_CRATE_STATE_COLUMNS];
KQuality m_crateCacheQuality[KCAN_LINES][KCAN_CRATES][KCAN_CRATE_QUALITY_COLUMNS];
KTimeStamp m_crateCacheTimeStampLastRefreshed[KCAN_LINES][KCAN_CRATES][KCAN_CRATE_QUALITY_COLUMNS];
KTimeStamp m_crateCacheTimeStampLastChanged[KCAN_LINES][KCAN_CRATES][KCAN_CRATE_QUALITY_COLUMNS];
/* Same record type and same indexes as the standard crates, but another array: one position can
   have a record in each. */
CrateRecord m_crateTrbQ7KCacheValue[KCAN_LINES][KCAN_CRATES];
uint32_t m_crateTrbQ7KCacheState[KCAN_LINES][KCAN_CRATES][KCAN_TRBQ7K_COLUMNS];
KQuality m_crateTrbQ7KCacheQuality[KCAN_LINES][KCAN_CRATES][KCAN_TRBQ7K_COLUMNS];
KTimeStamp m_crateTrbQ7KCacheTimeStampLastRefreshed[KCAN_LINES][KCAN_CRATES][KCAN_TRBQ7K_COLUMNS];
KTimeStamp m_crateTrbQ7KCacheTimeStampLastChanged[KCAN_LINES][KCAN_CRATES][KCAN_TRBQ7K_COLUMNS];
/* Two digits, a dot, two digits and the NUL. */
char m_releaseString[6];
uint32_t m_timeOutBackPlaneType;

/* The indexes passed in are unsigned, so the upper bound is the only check needed; a signed
   negative number would pass it. */
#define OK_LINE(l) ((l) < KCAN_LINES)
/* Each check includes the one for the level above, so a single test covers all indexes of an
   access. */
#define OK_MODULE(l, m) (OK_LINE(l) && (m) < KCAN_MODULES)
#define OK_CHANNEL(l, m, c) (OK_MODULE(l, m) && (c) < KCAN_CHANNELS)
#define OK_CRATE(l, c) (OK_LINE(l) && (c) < KCAN_CRATES)

/* ---- small helpers ---- */

void kcan_copyText(char *destination, size_t size, const char *source)
{
    /* A size of 0 has no room even for the NUL, so nothing is written then. */
    if (!destination || size == 0)
        return;
    /* Looks at no more than size - 1 characters, so a longer source is cut and one without a NUL
       is not read past that point. For a raw slot of 21 bytes, 20 characters are kept. A null
       source gives an empty text. */
    size_t n = source ? strnlen(source, size - 1) : 0;
    if (n)
        memcpy(destination, source, n);
    destination[n] = '\0';
}

/* Adds an entry whole or not at all and returns 1 or 0 accordingly, so a full list never ends in
   half an address. */
int kcan_appendEntry(char *list, size_t size, const char *entry)
{
    size_t used = strnlen(list, size);
    size_t n = strlen(entry);
    /* The first test also covers a list without a NUL, where strnlen() returns size; without it a
       larger value of used would make size - used wrap around. The second keeps a byte for the
       NUL: with 195 of 200 bytes used, an entry of 4 characters fits and one of 5 does not. */
    if (used >= size || n >= size - used)
        return 0;
    /* Copies the NUL along with the entry, which ends the list again. */
    memcpy(list + used, entry, n + 1);
    return 1;
}

void kcan_setQuality(char *quality, const char *text)
{
    kcan_copyText(quality, KCAN_QUALITY_SIZE, text);
}

void createTimeStamp(char *field)
{
    struct timespec now;
    /* Wall clock time: stamps can jump when the system time is set, so their difference is no
       reliable duration. */
    clock_gettime(CLOCK_REALTIME, &now);
    /* The nanoseconds are cut to steps of 0.1 ms: 123,456,789 ns gives 1234. The padding to four
       digits is needed for small values: 5,000,000 ns gives 50, which must read as .0050 and not
       as .50. */
    snprintf(field, KCAN_TIMESTAMP_SIZE, "%ld.%04ld", (long)now.tv_sec,
        (long)(now.tv_nsec / 1000 / 100));
}

void *memrcpy(void *destination, const void *source, size_t count)
{
    unsigned char *d = destination;
    const unsigned char *s = source;
    /* Byte i comes from the mirrored place in the source: 01 02 03 04 becomes 04 03 02 01. An area
       reversed onto itself would read bytes already overwritten. */
    for (size_t i = 0; i < count; ++i)
        d[i] = s[count - 1 - i];
    return destination;
}

/* Sets or clears one bit of a word, or replaces the word. With word 0x0C, value 1 and bit 0 the
   result is 0x0D. Any non-zero value counts as 1 for a bit. */
uint32_t bitArrayIndexedValue(const uint32_t *word, uint32_t value, uint8_t bit)
{
    /* A bit number from 32 up stands for the whole word throughout the cache. It also keeps the
       shift below in range, since shifting a 32-bit value by 32 is undefined. */
    if (bit >= 32)
        return value;
    /* A missing word counts as 0. */
    uint32_t w = word ? *word : 0;
    return value ? (w | (1u << bit)) : (w & ~(1u << bit));
}

float toFloat(uint32_t bits)
{
    float f;
    /* Copying the bytes is the defined way to view them as another type; a pointer cast would
       break the aliasing rules. */
    memcpy(&f, &bits, sizeof f);
    return f;
}

/* Returns its argument unchanged. The bits of a float come from floatBits(), not from here. */
uint32_t toUint(uint32_t value)
{
    return value;
}

/* Counterpart of toFloat(): 1.5 gives 0x3FC00000. It lets the float setters go through the integer
   setters without loss. */
static uint32_t floatBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

/* Reads by the same rule as the writes: one bit as 0 or 1, or the whole word from bit 32 up. */
static uint32_t bitOf(uint32_t word, uint8_t bit)
{
    return bit < 32 ? (word >> bit) & 1u : word;
}

uint32_t kcan_backplaneMask(void)
{
    return m_crateCacheValue[0][0].backplaneType;
}

/* ---- clear ---- */

void kdatacache_clear(void)
{
    /* The scheduler is reset together with the values, so that it does not go on from a position
       that belongs to the former cache contents. */
    kcan_resetScheduler();
    m_timeOutBackPlaneType = 0;

    /* Zeroing also gives each state word the value 0. Arrays that the loops below fill completely,
       such as the module quality and stamps, are not zeroed here. */
    memset(&m_systemCacheValue, 0, sizeof m_systemCacheValue);
    memset(m_systemCacheState, 0, sizeof m_systemCacheState);
    memset(m_systemCacheQuality, 0, sizeof m_systemCacheQuality);
    memset(m_systemCacheTimeStampLastRefreshed, 0, sizeof m_systemCacheTimeStampLastRefreshed);
    memset(m_systemCacheTimeStampLastChanged, 0, sizeof m_systemCacheTimeStampLastChanged);
    memset(m_lineCacheValue, 0, sizeof m_lineCacheValue);
    memset(m_lineCacheState, 0, sizeof m_lineCacheState);
    memset(m_lineCacheQuality, 0, sizeof m_lineCacheQuality);
    memset(m_lineCacheTimeStampLastRefreshed, 0, sizeof m_lineCacheTimeStampLastRefreshed);
    memset(m_lineCacheTimeStampLastChanged, 0, sizeof m_lineCacheTimeStampLastChanged);
    memset(m_moduleCacheValue, 0, sizeof m_moduleCacheValue);
    memset(m_moduleCacheState, 0, sizeof m_moduleCacheState);
    memset(m_crateCacheValue, 0, sizeof m_crateCacheValue);
    memset(m_crateCacheState, 0, sizeof m_crateCacheState);
    memset(m_crateCacheQuality, 0, sizeof m_crateCacheQuality);
    memset(m_crateCacheTimeStampLastRefreshed, 0, sizeof m_crateCacheTimeStampLastRefreshed);
    memset(m_crateCacheTimeStampLastChanged, 0, sizeof m_crateCacheTimeStampLastChanged);
    memset(m_crateTrbQ7KCacheValue, 0, sizeof m_crateTrbQ7KCacheValue);
    memset(m_crateTrbQ7KCacheState, 0, sizeof m_crateTrbQ7KCacheState);

    KTimeStamp now;
    /* One stamp is taken and copied everywhere, so that all preset columns carry the same time and
       the clock is not read again for each cell. */
    createTimeStamp(now);

    for (int l = 0; l < KCAN_LINES; ++l) {
        for (int m = 0; m < KCAN_MODULES; ++m) {
            /* These three start values are not zero, so they have to follow the memset of the
               records above. */
            m_moduleCacheValue[l][m].logOnDelay = 5;
            m_moduleCacheValue[l][m].dataIdOffset = 0x80;
            /* No re-read is under way: 0 would be a valid column. */
            m_moduleCacheValue[l][m].rereadColumn = 0xFF;
            for (int c = 0; c < KCAN_MODULE_COLUMNS; ++c) {
                /* Four bytes are the three digits and the NUL. */
                memcpy(m_moduleCacheQuality[l][m][c], "001", 4);
                memcpy(m_moduleCacheTimeStampLastRefreshed[l][m][c], now, sizeof now);
                memcpy(m_moduleCacheTimeStampLastChanged[l][m][c], now, sizeof now);
            }
            /* Every cell is written once: the cache's one full touch per connect. */
            for (int ch = 0; ch < KCAN_CHANNELS; ++ch) {
                for (int c = 0; c < KCAN_CHANNEL_COLUMNS; ++c) {
                    ChannelCell *cell = &m_channelCache[l][m][ch][c];
                    /* Clears the value, the wanted value, the tally and the state of the cell
                       before the texts are filled in. */
                    memset(cell, 0, sizeof *cell);
                    memcpy(cell->quality, "001", 4);
                    memcpy(cell->timeStampLastRefreshed, now, sizeof now);
                    memcpy(cell->timeStampLastChanged, now, sizeof now);
                }
            }
        }
        for (int k = 0; k < KCAN_CRATES; ++k) {
            /* Runs over the 16 item columns, not over all 17 of the quality array: the last column
               keeps the empty texts left by the memset. */
            for (int c = 0; c < KCAN_CRATE_COLUMNS; ++c) {
                memcpy(m_crateCacheQuality[l][k][c], "001", 4);
                memcpy(m_crateCacheTimeStampLastRefreshed[l][k][c], now, sizeof now);
                memcpy(m_crateCacheTimeStampLastChanged[l][k][c], now, sizeof now);
            }
            /* The TRBQ7K quality and stamps are not zeroed above; this loop reaches all 22 columns
               and so replaces every old text. */
            for (int c = 0; c < KCAN_TRBQ7K_COLUMNS; ++c) {
                memcpy(m_crateTrbQ7KCacheQuality[l][k][c], "001", 4);
                memcpy(m_crateTrbQ7KCacheTimeStampLastRefreshed[l][k][c], now, sizeof now);
                memcpy(m_crateTrbQ7KCacheTimeStampLastChanged[l][k][c], now, sizeof now);
            }
        }
        /* Starts at 1: column 0 of a line keeps an empty quality and empty stamps. */
        for (int c = 1; c < KCAN_LINE_COLUMNS; ++c) {
            memcpy(m_lineCacheQuality[l][c], "001", 4);
            memcpy(m_lineCacheTimeStampLastRefreshed[l][c], now, sizeof now);
            memcpy(m_lineCacheTimeStampLastChanged[l][c], now, sizeof now);
        }
    }
    /* Live insertion, system column 11, is the only system column that starts with a quality and a
       last-changed stamp; the others stay empty until something stamps them. */
    memcpy(m_systemCacheTimeStampLastChanged[11], now, sizeof now);
    memcpy(m_systemCacheQuality[11], "002", 4);
}

/* ---- channels ---- */

static ChannelCell *channelCell(uint16_t line, uint16_t module, uint16_t channel, uint32_t column)
{
    /* The only bounds check for channel cells: all channel accessors come through here and test
       for NULL instead of checking indexes themselves. */
    if (!OK_CHANNEL(line, module, channel) || column >= KCAN_CHANNEL_COLUMNS)
        return NULL;
    return &m_channelCache[line][module][channel][column];
}

/* A bit write builds on the value last given to the device while that write is waiting
 * or not yet read back (the value read before it is stale), else on the value read, so that
 * two bit writes in a row both reach the device. An event-status write clears the events it
 * names: a bit of it builds on nothing but the bits still waiting to be sent, so that no event
 * is cleared that was not named (nor one cleared before, which may have come again). */
static uint32_t pendingBase(uint32_t state, uint32_t current, uint32_t pending, int eventReset)
{
    /* Only the bits still unsent are kept. Once the word is on its way, a further write starts
       from 0, so that events already cleared are not named again. */
    if (eventReset)
        return state == KCAN_STATE_SET ? pending : 0u;
    /* Example: 0x05 was read and 0x0D is on its way. Clearing bit 0 has to give 0x0C; built on the
       word read it would give 0x04 and take back bit 3. A write that was given up is no longer a
       base. */
    return kcan_stateHoldsWrite(state) && !kcan_stateGivenUp(state) ? pending : current;
}

/* A bit write on a word that is not known: not read yet (or to be read again), or after a
 * write that was given up (the device may hold either word). The bit waits for a read of the
 * word (KCAN_STATE_BIT_WAIT); returns 0 when the cell is not in that case. */
static int bitWaitsForRead(
    uint32_t *state, uint32_t *named, uint32_t *set, uint32_t value, uint8_t bit)
{
    /* Leaves the cell to the ordinary path for a whole-word write, which needs no base, and for a
       word that is known. States up to KCAN_STATE_LOST are the ones without a usable word. */
    if (bit >= 32
        || (*state > KCAN_STATE_LOST && !kcan_stateGivenUp(*state)
            && *state != KCAN_STATE_BIT_WAIT))
        return 0;
    /* The first waiting bit starts a new set: names left from earlier would send bits nobody asked
       for now. Later bits join those already waiting. */
    if (*state != KCAN_STATE_BIT_WAIT)
        *named = *set = 0;
    *named |= 1u << bit;
    /* A later write to the same bit replaces the earlier one, so the last value wins. */
    if (value)
        *set |= 1u << bit;
    else
        *set &= ~(1u << bit);
    *state = KCAN_STATE_BIT_WAIT;
    /* The caller must not set KCAN_STATE_SET after this, or the word would be sent without the
       read it waits for. */
    return 1;
}

/* A bit write while a write of the module word is on its way: it goes after the read-back. */
static int bitJoinsInFlight(
    uint32_t *state, uint32_t *named, uint32_t *set, uint32_t value, uint8_t bit)
{
    /* Whole-word writes are not held back, as they do not depend on the outcome of the write under
       way. */
    if (bit >= 32 || !kcan_stateInFlight(*state))
        return 0;
    *named |= 1u << bit;
    *set = bitArrayIndexedValue(set, value, bit);
    /* The state is left alone, so the write on its way is still followed to its read-back; the
       named bits tell that more is to be sent. */
    return 1;
}

/* Notes a write to one item of a channel. It takes one of three ways: a bit joins the write on its
   way, a bit waits for a read of an unknown word, or the new word is complete and is marked for
   sending. Returns 1 and changes nothing if the write is refused. */
int kdatacache_setChannelValueUI4(
    uint32_t value, uint16_t line, uint16_t module, uint16_t channel, uint32_t column, uint8_t bit)
{
    ChannelCell *cell = channelCell(line, module, channel, column);
    /* The address is checked first. The access text then keeps read-only columns from being marked
       for sending. */
    if (!cell || !strchr(kdatacache_getChannelAccessString(column), 'W'))
        return 1;
    /* Event status behaves differently from the other words: a written 1 clears, so it is neither
       merged with the word read nor kept waiting for one. */
    const int eventReset = column == 3;
    /* An off or an emergency-off does not wait: it goes at once, on the word on its way, and
     * without the on bit (which does nothing under emergency-off, and may be one the device
     * has cleared by itself since). */
    const int switchesOff = column == 2 && ((bit == 3 && !value) || (bit == 5 && value));
    /* Limited to the columns sent as 16-bit words, because only there is the upper half of
       valueSet free for the names of waiting bits. */
    const int inFlight =
        kcan_channelWordColumn(column) && kcan_stateInFlight(cell->state) && !switchesOff;
    /* The name of a waiting bit is kept 16 places higher: bit 2 goes to bit 18, but bit 18 would
       need bit 34. Such a bit is accepted only when it can go into the word at once. */
    if (!eventReset && bit >= 16 && bit < 32
        && (cell->state <= KCAN_STATE_LOST || kcan_stateGivenUp(cell->state)
            || cell->state == KCAN_STATE_BIT_WAIT || inFlight))
        return 1; /* a word written 16 bits wide has no room to keep such a bit waiting */
    /* The lower half keeps the word on its way with the new bit merged in, and the upper half
       collects the names. With 0x0009 under way, setting bit 1 stores 0x0002000B. The state and
       the tally stay as they are, since they belong to the write under way. */
    if (inFlight && bit < 32) {
        uint32_t set = cell->valueSet & 0xFFFFu;
        const uint32_t named = (cell->valueSet >> 16) | (1u << bit);
        set = bitArrayIndexedValue(&set, value, bit);
        cell->valueSet = (named << 16) | set;
        return 0;
    }
    /* A new write gets its full number of attempts. This comes after the return above, so a
       joining bit does not restart the count of the write it joins. */
    kcan_setTallyCount(&cell->tally, 0);
    if (!eventReset) {
        /* Unpacks names and values into two words, the form that bitWaitsForRead() shares with the
           module setter; they are packed again only if the bit has to wait. */
        uint32_t named = cell->valueSet >> 16;
        uint32_t set = cell->valueSet & 0xFFFFu;
        if (bitWaitsForRead(&cell->state, &named, &set, value, bit)) {
            cell->valueSet = (named << 16) | set;
            return 0;
        }
    }
    /* Kept before the state is overwritten below, as two decisions still depend on it. */
    const int wasInFlight = kcan_stateInFlight(cell->state);
    uint32_t base = pendingBase(cell->state, cell->value, cell->valueSet, eventReset);
    /* With a write under way the upper half may hold names of waiting bits. They are no part of
       the word, so 0x0002000B is taken as 0x000B. */
    if (kcan_channelWordColumn(column) && wasInFlight)
        base &= 0xFFFFu;
    cell->valueSet = bitArrayIndexedValue(&base, value, bit);
    /* The base may still carry the on bit of the write under way; sent again with the off or the
       emergency-off, it would ask for on in the same word. */
    if (switchesOff && wasInFlight)
        cell->valueSet &= ~KCAN_CONTROL_ON;
    /* Set last, since the base was chosen by the former state. */
    cell->state = KCAN_STATE_SET;
    return 0;
}

int kdatacache_setChannelValueR4(
    float x, uint16_t line, uint16_t module, uint16_t channel, uint32_t column)
{
    /* The lookup and the access check are done here as well, because column 6 does not go through
       the integer setter. */
    ChannelCell *cell = channelCell(line, module, channel, column);
    if (!cell || !strchr(kdatacache_getChannelAccessString(column), 'W'))
        return 1;
    /* The only channel column given in seconds and sent as an integer; the others travel as the
       bits of the float. */
    if (column == 6) {
        /* The device takes 16-bit milliseconds: refuse what it cannot hold. */
        if (!isfinite(x) || x < 0.0f)
            return 1;
        /* Rounds to the nearest millisecond: 2.0006 s gives 2001.1 and is stored as 2001. The sum
           is done in double so that the check below is not blurred by float rounding. */
        double ms = (double)x * 1000.0 + 0.5;
        /* Checked before the conversion to an integer: 65.535 s is accepted and 65.536 s refused.
           NAN, infinity and negative numbers were turned away above, as their conversion would be
           undefined. */
        if (ms >= 65536.0)
            return 1;
        cell->valueSet = (uint32_t)ms;
        cell->state = KCAN_STATE_SET;
        kcan_setTallyCount(&cell->tally, 0);
        return 0;
    }
    /* Bit 32 asks for the whole word, so a float never joins or waits like a single bit. */
    return kdatacache_setChannelValueUI4(floatBits(x), line, module, channel, column, 32);
}

uint32_t kdatacache_getChannelValueUI4(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column, uint8_t bit)
{
    ChannelCell *cell = channelCell(line, module, channel, column);
    /* An address outside the cache reads as 0, the same as a real 0; the quality getter returns
       NULL there and can tell them apart. */
    return cell ? bitOf(cell->value, bit) : 0;
}

uint32_t kdatacache_getChannelValueSetUI4(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column, uint8_t bit)
{
    ChannelCell *cell = channelCell(line, module, channel, column);
    /* Returns the stored word as it is; for waiting bits the upper half holds their names and not
       a value. */
    return cell ? bitOf(cell->valueSet, bit) : 0;
}

float kdatacache_getChannelValueR4(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column)
{
    ChannelCell *cell = channelCell(line, module, channel, column);
    if (!cell)
        return NAN;
    /* Undoes the scaling of the setter: 2001 ms reads as 2.001 s. The other columns hold float
       bits. */
    return column == 6 ? (float)cell->value / 1000.0f : toFloat(cell->value);
}

float kdatacache_getChannelValueSetR4(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column)
{
    ChannelCell *cell = channelCell(line, module, channel, column);
    if (!cell)
        return NAN;
    /* Scaled like the value read, so the wanted and the actual value can be compared in seconds. */
    return column == 6 ? (float)cell->valueSet / 1000.0f : toFloat(cell->valueSet);
}

const char *kdatacache_getChannelQuality(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column)
{
    ChannelCell *cell = channelCell(line, module, channel, column);
    /* Points into the cell itself: the text stays valid but changes when the cell is updated. */
    return cell ? cell->quality : NULL;
}

const char *kdatacache_getChannelTimeStampLastRefreshed(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column)
{
    ChannelCell *cell = channelCell(line, module, channel, column);
    return cell ? cell->timeStampLastRefreshed : NULL;
}

const char *kdatacache_getChannelTimeStampLastChanged(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column)
{
    ChannelCell *cell = channelCell(line, module, channel, column);
    return cell ? cell->timeStampLastChanged : NULL;
}

/* ---- modules ---- */

static ModuleRecord *moduleRecord(uint16_t line, uint16_t module)
{
    /* The single bounds check for module records; callers check the column themselves where they
       use one. */
    return OK_MODULE(line, module) ? &m_moduleCacheValue[line][module] : NULL;
}

uint8_t kmodule_channelNumber(uint16_t line, uint16_t module)
{
    ModuleRecord *m = moduleRecord(line, module);
    if (!m)
        return 0;
    /* Computed in unsigned int, since doubling in a uint8_t could wrap. Two boards of 24 give 48;
       two of 32 would give 64 and are cut to 48, so the result can serve as the limit of a loop
       over the channel cells. */
    unsigned n = (unsigned)m->channelNumber * (m->doubleModule ? 2u : 1u);
    return (uint8_t)(n > KCAN_CHANNELS ? KCAN_CHANNELS : n);
}

/* Same three ways as the channel setter: join a write under way, wait for a read, or mark for
   sending. The names of waiting bits have words of their own in namedBits, so all 32 bits can wait
   here. */
int kdatacache_setModuleValueUI4(
    uint32_t value, uint16_t line, uint16_t module, uint32_t column, uint8_t bit)
{
    ModuleRecord *m = moduleRecord(line, module);
    /* The column is checked before it indexes the state and tally arrays; the switch below then
       refuses those that cannot be written. */
    if (!m || column >= KCAN_MODULE_COLUMNS)
        return 1;
    uint32_t *state = &m_moduleCacheState[line][module][column];
    uint32_t base;
    int waits = 0;
    switch (column) {
    /* Column 0 stores no value: the write only marks the state, and the value passed in is not
       kept. */
    case 0:
        break;
    case 3:
        /* Returns at once instead of leaving the switch, so that neither the tally nor the state
           of the write under way is touched. */
        if ((waits = bitJoinsInFlight(state, &m->namedBits[0], &m->controlSet, value, bit)))
            return 0;
        /* Leaves the switch with waits set: the tally is cleared, but the state stays at waiting
           for the read. */
        if ((waits = bitWaitsForRead(state, &m->namedBits[0], &m->controlSet, value, bit)))
            break;
        /* Reached for whole words and for bits of a known word. */
        base = pendingBase(*state, m->control, m->controlSet, 0);
        m->controlSet = bitArrayIndexedValue(&base, value, bit);
        break;
    case 4:
        /* Event status neither joins nor waits: it needs no knowledge of the word read, as only
           the events named are cleared. */
        base = pendingBase(*state, m->eventStatus, m->eventStatusSet, 1);
        m->eventStatusSet = bitArrayIndexedValue(&base, value, bit);
        break;
    case 5:
        /* Event mask follows the same steps as control, with the third names word. */
        if ((waits = bitJoinsInFlight(state, &m->namedBits[2], &m->eventMaskSet, value, bit)))
            return 0;
        if ((waits = bitWaitsForRead(state, &m->namedBits[2], &m->eventMaskSet, value, bit)))
            break;
        base = pendingBase(*state, m->eventMask, m->eventMaskSet, 0);
        m->eventMaskSet = bitArrayIndexedValue(&base, value, bit);
        break;
    case 6:
    case 7:
        /* 16-bit registers: a larger value would reach the module as another one. */
        if (value > 0xFFFFu)
            return 1;
        if (column == 6)
            m->sampleRateSet = (uint16_t)value;
        else
            m->digitalFilterSet = (uint16_t)value;
        break;
    /* For the two ramp speeds the value is the bit pattern of a float, which is how
       kdatacache_setModuleValueR4() passes it; the number 5 given as an integer would not mean
       5.0. */
    case 8:
        m->voltageRampSpeedSet = toFloat(value);
        break;
    case 9:
        m->currentRampSpeedSet = toFloat(value);
        break;
    /* Refused before the tally or the state is touched, so a failed write leaves no trace. */
    default:
        return 1;
    }
    /* Cleared for a new write and also for a bit that has just begun to wait. */
    kcan_setTallyCount(&m->tally[column], 0);
    if (waits)
        return 0;
    /* The word is now complete and takes the place of any bits still waiting, so their names are
       dropped; otherwise they would be applied again later. Columns 3, 4 and 5 use words 0, 1 and
       2. */
    if (column >= 3 && column <= 5)
        m->namedBits[column - 3] = 0;
    *state = KCAN_STATE_SET;
    return 0;
}

int kdatacache_setModuleValueR4(float x, uint16_t line, uint16_t module, uint32_t column)
{
    /* Bit 32 selects the whole value, so the bits of the float arrive unchanged. */
    return kdatacache_setModuleValueUI4(floatBits(x), line, module, column, 32);
}

int kdatacache_setModuleValueString(
    const char *text, uint16_t line, uint16_t module, uint32_t column)
{
    ModuleRecord *m = moduleRecord(line, module);
    if (!m || column != 24 || !text)
        return 1;
    /* Clears the tail as well, so that a short text leaves no characters of a longer one behind
       it. */
    memset(m->highVoltageOkSet, 0, sizeof m->highVoltageOkSet);
    /* The limit of 7 counts the NUL: six characters are kept and a longer text is cut without an
       error. */
    kcan_copyText(m->highVoltageOkSet, 7, text);
    m_moduleCacheState[line][module][24] = KCAN_STATE_SET;
    return 0;
}

/* Serves the integer columns only. Floats and texts have getters of their own, and asking for such
   a column here gives 0. */
uint32_t kdatacache_getModuleValueUI4(uint16_t line, uint16_t module, uint32_t column, uint8_t bit)
{
    ModuleRecord *m = moduleRecord(line, module);
    if (!m)
        return 0;
    switch (column) {
    case 0:
        return m->logged;
    case 1:
        return m->alive;
    case 2:
        return bitOf(m->status, bit);
    case 3:
        return bitOf(m->control, bit);
    case 4:
        return bitOf(m->eventStatus, bit);
    case 5:
        return bitOf(m->eventMask, bit);
    case 6:
        return m->sampleRate;
    case 7:
        return m->digitalFilter;
    case 15:
        return m->serialNumber;
    case 16:
        /* Goes through the function rather than the field, which counts one board only. */
        return kmodule_channelNumber(line, module);
    case 17:
        return m->deviceClass;
    default:
        return 0;
    }
}

/* Covers only the columns that the integer setter keeps as integers; the two ramp speeds are read
   back through the float getter. */
uint32_t kdatacache_getModuleValueSetUI4(
    uint16_t line, uint16_t module, uint32_t column, uint8_t bit)
{
    ModuleRecord *m = moduleRecord(line, module);
    if (!m)
        return 0;
    switch (column) {
    case 3:
        return bitOf(m->controlSet, bit);
    case 4:
        return bitOf(m->eventStatusSet, bit);
    case 5:
        return bitOf(m->eventMaskSet, bit);
    case 6:
        return m->sampleRateSet;
    case 7:
        return m->digitalFilterSet;
    default:
        return 0;
    }
}

/* Reads element 0 to 8 of one of the nine-element arrays and gives NAN for a higher number, so an
   element number from an item name can be passed on unchecked. */
static float element9(const float *array, uint8_t element)
{
    return element < 9 ? array[element] : NAN;
}

float kdatacache_getModuleValueR4(uint16_t line, uint16_t module, uint32_t column, uint8_t element)
{
    ModuleRecord *m = moduleRecord(line, module);
    if (!m)
        return NAN;
    switch (column) {
    case 8:
        return m->voltageRampSpeed;
    case 9:
        return m->currentRampSpeed;
    case 10:
    case 22: /* the group form reaches the same array as the element form */
        return element9(m->voltageLimit, element);
    case 11:
    case 23:
        return element9(m->currentLimit, element);
    case 12: /* the decoder keeps SupplyP5 and SupplyP24 in the Supplies array */
        return m->supplies[2];
    case 13:
        return m->supplies[0];
    case 14:
        return m->temperature;
    case 20:
        return element9(m->temperatures, element);
    case 21:
        return element9(m->supplies, element);
    default:
        return NAN;
    }
}

/* Only the two ramp speeds have a wanted float; the other columns give NAN. */
float kdatacache_getModuleValueSetR4(uint16_t line, uint16_t module, uint32_t column)
{
    ModuleRecord *m = moduleRecord(line, module);
    if (!m)
        return NAN;
    if (column == 8)
        return m->voltageRampSpeedSet;
    if (column == 9)
        return m->currentRampSpeedSet;
    return NAN;
}

/* Builds the text from the highest digit down: the bytes 4, 3, 2, 1 give "12.34". A byte above 9
   would give a character that is no digit. Each call writes into the same static buffer. */
static const char *releaseText(const uint8_t release[4])
{
    m_releaseString[0] = (char)(release[3] + '0');
    m_releaseString[1] = (char)(release[2] + '0');
    m_releaseString[2] = '.';
    m_releaseString[3] = (char)(release[1] + '0');
    m_releaseString[4] = (char)(release[0] + '0');
    m_releaseString[5] = '\0';
    return m_releaseString;
}

const char *kdatacache_getModuleValueString(uint16_t line, uint16_t module, uint32_t column)
{
    ModuleRecord *m = moduleRecord(line, module);
    if (!m)
        return NULL;
    switch (column) {
    case 18:
        /* This text is in the shared buffer, while the others point into the record and stay in
           place when another module is read. */
        return releaseText(m->firmwareRelease);
    case 19:
        return m->firmwareName;
    case 24:
        return m->highVoltageOk;
    case 25:
        return m->article;
    case 26:
        return m->identifierList;
    default:
        return NULL;
    }
}

const char *kdatacache_getModuleValueSetString(uint16_t line, uint16_t module, uint32_t column)
{
    ModuleRecord *m = moduleRecord(line, module);
    return m && column == 24 ? m->highVoltageOkSet : NULL;
}

const char *kdatacache_getModuleQuality(uint16_t line, uint16_t module, uint32_t column)
{
    /* The arrays have no further check, so the line, the module and the column are tested here;
       outside them the answer is NULL and not an empty text. */
    return OK_MODULE(line, module) && column < KCAN_MODULE_COLUMNS
        ? m_moduleCacheQuality[line][module][column]
        : NULL;
}

const char *kdatacache_getModuleTimeStampLastRefreshed(
    uint16_t line, uint16_t module, uint32_t column)
{
    return OK_MODULE(line, module) && column < KCAN_MODULE_COLUMNS
        ? m_moduleCacheTimeStampLastRefreshed[line][module][column]
        : NULL;
}

const char *kdatacache_getModuleTimeStampLastChanged(
    uint16_t line, uint16_t module, uint32_t column)
{
    return OK_MODULE(line, module) && column < KCAN_MODULE_COLUMNS
        ? m_moduleCacheTimeStampLastChanged[line][module][column]
        : NULL;
}

uint8_t kdatacache_isModulAlive(uint16_t line, uint16_t module)
{
    ModuleRecord *m = moduleRecord(line, module);
    return m ? m->alive : 0;
}

/* ---- crates ---- */

CrateRecord *kdatacache_crateCacheValue(uint16_t line, uint16_t crate, uint8_t isTrbQ7K)
{
    /* Checks both indexes before choosing the array, as both arrays have the same size. */
    if (!OK_CRATE(line, crate))
        return NULL;
    return isTrbQ7K ? &m_crateTrbQ7KCacheValue[line][crate] : &m_crateCacheValue[line][crate];
}

/* Works on a record from kdatacache_crateCacheValue(), whose NULL for a bad address can be passed
   straight in and reads as 0. Column 6 is missing because it is a float. */
uint32_t kdatacache_getCrateValueUI4(const CrateRecord *crate, uint32_t column, uint8_t bit)
{
    if (!crate)
        return 0;
    switch (column) {
    case 0:
        return crate->logged;
    case 1:
        return crate->alive;
    case 2:
        return bitOf(crate->status, bit);
    case 3:
        return bitOf(crate->control, bit);
    case 4:
        return bitOf(crate->eventStatus, bit);
    case 5:
        return bitOf(crate->eventMask, bit);
    case 7:
        return crate->powerOn;
    case 8:
        return crate->serialNumber;
    case 9:
        return crate->deviceClass;
    default:
        return 0;
    }
}

/* As with the integers, a NULL record is accepted. Only the temperatures and the supplies use the
   element number. */
float kdatacache_getCrateValueR4(const CrateRecord *crate, uint32_t column, uint8_t element)
{
    if (!crate)
        return NAN;
    switch (column) {
    case 6:
        return crate->fanSpeed;
    case 12:
        return element9(crate->temperatures, element);
    case 13:
        return element9(crate->supplies, element);
    default:
        return NAN;
    }
}

const char *kdatacache_getCrateValueString(CrateRecord *crate, uint32_t column)
{
    if (!crate)
        return NULL;
    switch (column) {
    case 10:
        return releaseText(crate->firmwareRelease);
    case 11:
        return crate->firmwareName;
    case 14:
        return crate->article;
    case 15:
        /* The stored list is emptied and not just hidden, so it stays empty after the crate comes
           back until it is filled again. */
        if (!crate->alive)
            crate->identifierList[0] = '\0';
        return crate->identifierList;
    default:
        return NULL;
    }
}

/* The state word of a crate record's column, found from where the record lies. */
static uint32_t *crateState(const CrateRecord *crate, uint32_t column)
{
    const CrateRecord *first = &m_crateCacheValue[0][0];
    const CrateRecord *firstTrb = &m_crateTrbQ7KCacheValue[0][0];
    /* 256 records per array, seen as one flat row. */
    const size_t count = KCAN_LINES * KCAN_CRATES;
    if (crate >= first && crate < first + count && column < KCAN_CRATE_STATE_COLUMNS) {
        size_t i = (size_t)(crate - first);
        return &m_crateCacheState[i / KCAN_CRATES][i % KCAN_CRATES][column];
    }
    /* The same for the other array, with its own column limit of 22. */
    if (crate >= firstTrb && crate < firstTrb + count && column < KCAN_TRBQ7K_COLUMNS) {
        size_t i = (size_t)(crate - firstTrb);
        return &m_crateTrbQ7KCacheState[i / KCAN_CRATES][i % KCAN_CRATES][column];
    }
    /* A record outside both arrays, such as a copy, or a column beyond the limit has no state
       word. */
    return NULL;
}

/* Stores the wanted value of a crate item but leaves the state as it is, unlike the module and
   channel setters. Waiting for a read is not handled here either: a bit is applied to the base at
   once. */
int kdatacache_setCrateValueUI4(uint32_t value, CrateRecord *crate, uint32_t column, uint8_t bit)
{
    if (!crate)
        return 1;
    uint32_t *state = crateState(crate, column);
    /* Without a state word the write counts as one with nothing pending. */
    uint32_t s = state ? *state : 0;
    uint32_t base;
    switch (column) {
    case 3:
        base = pendingBase(s, crate->control, crate->controlSet, 0);
        crate->controlSet = bitArrayIndexedValue(&base, value, bit);
        return 0;
    /* Bits are collected only while the state still says that the former event write is unsent. */
    case 4:
        base = pendingBase(s, crate->eventStatus, crate->eventStatusSet, 1);
        crate->eventStatusSet = bitArrayIndexedValue(&base, value, bit);
        return 0;
    case 5:
        base = pendingBase(s, crate->eventMask, crate->eventMaskSet, 0);
        crate->eventMaskSet = bitArrayIndexedValue(&base, value, bit);
        return 0;
    case 7:
        /* The bit number plays no part: power is a plain flag. */
        crate->powerOnSet = value ? 1 : 0;
        return 0;
    default:
        return 1;
    }
}

int setCrateValue(uint32_t value, CrateRecord *crate, uint32_t column, uint8_t bit)
{
    /* A second name for the same setter, with the same result. */
    return kdatacache_setCrateValueUI4(value, crate, column, bit);
}

/* Second step of a crate write, after the value is stored. It checks the address and the column
   but not whether the column can be written; a column outside the array is ignored without an
   answer. */
void kdataCache_setCrateCacheStateNewValue(
    uint16_t line, uint16_t crate, uint32_t column, uint8_t isTrbQ7K)
{
    if (!OK_CRATE(line, crate))
        return;
    if (isTrbQ7K) {
        if (column < KCAN_TRBQ7K_COLUMNS)
            m_crateTrbQ7KCacheState[line][crate][column] = KCAN_STATE_SET;
    } else if (column < KCAN_CRATE_STATE_COLUMNS) {
        m_crateCacheState[line][crate][column] = KCAN_STATE_SET;
    }
}

/* Picks a quality text from one of two arrays. The arrays have different numbers of columns, hence
   different types, so both are passed in and isTrbQ7K chooses one together with its limit. */
static char *crateText(KQuality (*standard)[KCAN_CRATES][KCAN_CRATE_QUALITY_COLUMNS],
    KQuality (*trb)[KCAN_CRATES][KCAN_TRBQ7K_COLUMNS], uint16_t line, uint16_t crate,
    uint32_t column, uint8_t isTrbQ7K)
{
    if (!OK_CRATE(line, crate))
        return NULL;
    if (isTrbQ7K)
        return column < KCAN_TRBQ7K_COLUMNS ? trb[line][crate][column] : NULL;
    return column < KCAN_CRATE_QUALITY_COLUMNS ? standard[line][crate][column] : NULL;
}

/* The same choice for stamps. It is a function of its own because the element size, 25 bytes
   instead of 4, is part of the array type. */
static char *crateStamp(KTimeStamp (*standard)[KCAN_CRATES][KCAN_CRATE_QUALITY_COLUMNS],
    KTimeStamp (*trb)[KCAN_CRATES][KCAN_TRBQ7K_COLUMNS], uint16_t line, uint16_t crate,
    uint32_t column, uint8_t isTrbQ7K)
{
    if (!OK_CRATE(line, crate))
        return NULL;
    if (isTrbQ7K)
        return column < KCAN_TRBQ7K_COLUMNS ? trb[line][crate][column] : NULL;
    return column < KCAN_CRATE_QUALITY_COLUMNS ? standard[line][crate][column] : NULL;
}

const char *kdatacache_getCrateQuality(
    uint16_t line, uint16_t crate, uint32_t column, uint8_t isTrbQ7K)
{
    /* The index checks are left to the helper, whose NULL is passed on. */
    return crateText(m_crateCacheQuality, m_crateTrbQ7KCacheQuality, line, crate, column, isTrbQ7K);
}

const char *kdatacache_getCrateTimeStampLastRefreshed(
    uint16_t line, uint16_t crate, uint32_t column, uint8_t isTrbQ7K)
{
    return crateStamp(m_crateCacheTimeStampLastRefreshed, m_crateTrbQ7KCacheTimeStampLastRefreshed,
        line, crate, column, isTrbQ7K);
}

const char *kdatacache_getCrateTimeStampLastChanged(
    uint16_t line, uint16_t crate, uint32_t column, uint8_t isTrbQ7K)
{
    return crateStamp(m_crateCacheTimeStampLastChanged, m_crateTrbQ7KCacheTimeStampLastChanged,
        line, crate, column, isTrbQ7K);
}

uint8_t kdatacache_isCrateAlive(uint16_t line, uint16_t crate, uint8_t isTrbQ7K)
{
    /* The lookup does the bounds check, so an address outside the cache counts as not alive. */
    CrateRecord *c = kdatacache_crateCacheValue(line, crate, isTrbQ7K);
    return c ? c->alive : 0;
}

uint8_t kdatacache_isTrbQ7K(uint16_t line, uint16_t crate)
{
    /* A position is a TRBQ7K if such a record is alive there; until then it reads as not being
       one. */
    return kdatacache_isCrateAlive(line, crate, 1);
}

/* Copies the count while holding the mutex and returns the copy, which may be out of date as soon
   as the mutex is released. An unknown device gives 0, the same as one with nothing outstanding. */
uint16_t kcache_remainingAnswers(uint16_t line, uint16_t device, uint8_t isCrate)
{
    uint16_t n = 0;
    if (isCrate) {
        /* The fixed 0 picks the standard crates; the count of a TRBQ7K is not reported here. */
        CrateRecord *c = kdatacache_crateCacheValue(line, device, 0);
        if (c) {
            pthread_mutex_lock(&kcan_crateAnswerMutex);
            n = c->answers;
            pthread_mutex_unlock(&kcan_crateAnswerMutex);
        }
    } else {
        ModuleRecord *m = moduleRecord(line, device);
        if (m) {
            /* Modules and crates have separate mutexes. The one taken is held only for the copy
               and with no other call inside, which keeps it last in the lock order. */
            pthread_mutex_lock(&kcan_moduleAnswerMutex);
            n = m->answers;
            pthread_mutex_unlock(&kcan_moduleAnswerMutex);
        }
    }
    return n;
}

/* ---- lines ---- */

uint32_t kline_moduleNumber(uint16_t line)
{
    if (!OK_LINE(line))
        return 0;
    const char *list = m_lineCacheValue[line].moduleList;
    size_t n = strnlen(list, KCAN_LIST_SIZE);
    /* An empty list needs its own answer, because commas plus one would give 1. */
    if (n == 0)
        return 0;
    /* One more entry than commas: "3,7,12" has two commas and three modules. */
    uint32_t count = 1;
    for (size_t i = 0; i < n; ++i)
        count += list[i] == ',';
    return count;
}

uint32_t ksystem_moduleNumber(void)
{
    uint32_t sum = 0;
    /* Sums over all lines, so the text of each list is scanned on every call. */
    for (uint16_t l = 0; l < KCAN_LINES; ++l)
        sum += kline_moduleNumber(l);
    return sum;
}

uint32_t kdatacache_getDeviceValue(uint16_t line, uint32_t column)
{
    if (!OK_LINE(line))
        return 0;
    switch (column) {
    /* Counted from the list at each read, with a new refresh stamp; the number stored before is
       not trusted to be up to date. */
    case 2:
        m_lineCacheValue[line].moduleNumber = kline_moduleNumber(line);
        createTimeStamp(m_lineCacheTimeStampLastRefreshed[line][2]);
        return m_lineCacheValue[line].moduleNumber;
    case 4:
        return m_lineCacheValue[line].crateNumber;
    /* The log level is a system value that every line reports. */
    case 7:
        return m_systemCacheValue.logLevel;
    default:
        return 0;
    }
}

const char *kdatacache_getLineValueString(uint16_t line, uint32_t column)
{
    if (!OK_LINE(line))
        return NULL;
    switch (column) {
    case 3:
        return m_lineCacheValue[line].moduleList;
    case 5:
        return m_lineCacheValue[line].crateList;
    /* The path of the system, whichever line is asked. */
    case 6:
        return m_systemCacheValue.logPath;
    default:
        return NULL;
    }
}

int kdatacache_setLineValue(uint32_t value, uint16_t line, uint32_t column)
{
    /* Of all line items only the log level can be written. */
    if (!OK_LINE(line) || column != 7)
        return 1;
    /* Changes the level for the whole process, but the quality and stamps below are updated only
       for the line that was named. */
    m_systemCacheValue.logLevel = value;
    kcan_setLogRingLevel(value);
    kcan_setQuality(m_lineCacheQuality[line][7], "002");
    createTimeStamp(m_lineCacheTimeStampLastRefreshed[line][7]);
    /* Copied rather than taken anew, so that both stamps show the same moment. */
    memcpy(m_lineCacheTimeStampLastChanged[line][7], m_lineCacheTimeStampLastRefreshed[line][7],
        KCAN_TIMESTAMP_SIZE);
    return 0;
}

const char *kdatacache_getLineQuality(uint16_t line, uint32_t column)
{
    return OK_LINE(line) && column < KCAN_LINE_COLUMNS ? m_lineCacheQuality[line][column] : NULL;
}

const char *kdatacache_getLineTimeStampLastRefreshed(uint16_t line, uint32_t column)
{
    return OK_LINE(line) && column < KCAN_LINE_COLUMNS
        ? m_lineCacheTimeStampLastRefreshed[line][column]
        : NULL;
}

const char *kdatacache_getLineTimeStampLastChanged(uint16_t line, uint32_t column)
{
    return OK_LINE(line) && column < KCAN_LINE_COLUMNS
        ? m_lineCacheTimeStampLastChanged[line][column]
        : NULL;
}

int kdatacache_createLineTimeStamp(uint16_t line, uint32_t column)
{
    /* Only columns 0 and 1 are stamped through this function; it returns 1 when it has stamped. */
    if (!OK_LINE(line) || column > 1)
        return 0;
    createTimeStamp(m_lineCacheTimeStampLastRefreshed[line][column]);
    return 1;
}

/* ---- system ---- */

void kcan_rebuildCrateList(void)
{
    /* Builds the list and the count afresh from the crate records. It writes in place, so a
       pointer to the list handed out earlier sees it change. */
    char *list = m_systemCacheValue.crateList;
    uint32_t count = 0;
    list[0] = '\0';
    for (uint16_t l = 0; l < KCAN_LINES; ++l) {
        /* The count is the sum of the line records and not the number of entries written below, so
           an entry left out for lack of room does not lower it. */
        count += m_lineCacheValue[l].crateNumber;
        for (unsigned n = 0; n < KCAN_CRATES; ++n) {
            /* The longest entry, "15.2015,", has 8 characters and the NUL. */
            char entry[16];
            if (m_crateCacheValue[l][n].alive) {
                /* The position is shifted by 1000 for a standard crate and by 2000 for a TRBQ7K,
                   so that both can be listed for the same position: "0.1003,0.2003,". */
                snprintf(entry, sizeof entry, "%hu.%u,", l, 1000u + n);
                kcan_appendEntry(list, KCAN_LIST_SIZE, entry);
            }
            if (m_crateTrbQ7KCacheValue[l][n].alive) {
                snprintf(entry, sizeof entry, "%hu.%u,", l, 2000u + n);
                kcan_appendEntry(list, KCAN_LIST_SIZE, entry);
            }
        }
    }
    size_t n = strlen(list);
    /* Each entry brings its own comma, so the last one is removed. The test of n keeps an empty
       list from being read at index -1. */
    if (n && list[n - 1] == ',')
        list[n - 1] = '\0';
    m_systemCacheValue.crateNumber = count;
    /* Column 3 is the list and column 2 the count. Both come from the same pass and so get the
       same stamp. */
    createTimeStamp(m_systemCacheTimeStampLastRefreshed[3]);
    memcpy(m_systemCacheTimeStampLastRefreshed[2], m_systemCacheTimeStampLastRefreshed[3],
        KCAN_TIMESTAMP_SIZE);
}

uint32_t kdatacache_getSystemValue(uint32_t column)
{
    switch (column) {
    /* The list is rebuilt just to get a current count, so this read also writes to the cache. */
    case 2:
        kcan_rebuildCrateList();
        return m_systemCacheValue.crateNumber;
    case 4:
        m_systemCacheValue.moduleNumber = ksystem_moduleNumber();
        createTimeStamp(m_systemCacheTimeStampLastRefreshed[4]);
        return m_systemCacheValue.moduleNumber;
    case 5:
        return m_systemCacheValue.cycleCounter;
    case 6:
        return m_systemCacheValue.configuration;
    case 9:
        return m_systemCacheValue.logLevel;
    case 11:
        return m_systemCacheValue.liveInsertion;
    default:
        return 0;
    }
}

int kdatacache_setSystemValue(uint32_t value, uint32_t column)
{
    switch (column) {
    case 6:
        m_systemCacheValue.configuration = value;
        return 0;
    case 9:
        m_systemCacheValue.logLevel = value;
        /* The ring keeps its own level; without this call only the value read back would change. */
        kcan_setLogRingLevel(value);
        return 0;
    case 11:
        m_systemCacheValue.liveInsertion = value ? 1 : 0;
        /* The only numeric system item that is marked for the scheduler; the configuration and the
           log level take effect without a mark. */
        m_systemCacheState[11] = KCAN_STATE_SET;
        return 0;
    default:
        return 1;
    }
}

const char *kdatacache_getSystemValueString(uint32_t column, uint8_t element)
{
    switch (column) {
    case 3:
        kcan_rebuildCrateList();
        return m_systemCacheValue.crateList;
    case 7:
        /* Element 0 gives back the request, 1 to 9 the answers; from 10 up there is none. */
        return element < KCAN_RAW_SLOTS ? m_systemCacheValue.read[element] : NULL;
    case 10:
        return m_systemCacheValue.logPath;
    default:
        return NULL;
    }
}

int kdatacache_setSystemValueString(const char *text, uint32_t column)
{
    if (!text)
        return 1;
    switch (column) {
    case 7:
        /* The request takes slot 0, cut to 20 characters. */
        kcan_copyText(m_systemCacheValue.read[0], KCAN_RAW_SLOT_SIZE, text);
        /* The answers of the former request are emptied before the new one is marked, so that they
           cannot be taken for answers to it. */
        for (int i = 1; i < KCAN_RAW_SLOTS; ++i)
            m_systemCacheValue.read[i][0] = '\0';
        m_systemCacheState[7] = KCAN_STATE_SET;
        return 0;
    case 8:
        kcan_copyText(m_systemCacheValue.write, KCAN_RAW_SLOT_SIZE, text);
        /* Marked like the read request, but there are no answer slots to empty. */
        m_systemCacheState[8] = KCAN_STATE_SET;
        return 0;
    case 10:
        /* The path is only stored, with no mark; it is cut to 199 characters. */
        kcan_copyText(m_systemCacheValue.logPath, KCAN_LIST_SIZE, text);
        return 0;
    default:
        return 1;
    }
}

const char *kdatacache_getSystemQuality(uint32_t column)
{
    return column < KCAN_SYSTEM_COLUMNS ? m_systemCacheQuality[column] : NULL;
}

const char *kdatacache_getSystemTimeStampLastRefreshed(uint32_t column)
{
    return column < KCAN_SYSTEM_COLUMNS ? m_systemCacheTimeStampLastRefreshed[column] : NULL;
}

const char *kdatacache_getSystemTimeStampLastChanged(uint32_t column)
{
    return column < KCAN_SYSTEM_COLUMNS ? m_systemCacheTimeStampLastChanged[column] : NULL;
}

/* Renews one of the two stamps, chosen by changed, and leaves the other alone. Returns 1 on
   success and 0 for a column outside the table. */
int kdatacache_createSystemTimeStamp(uint8_t changed, uint32_t column)
{
    if (column >= KCAN_SYSTEM_COLUMNS)
        return 0;
    createTimeStamp(changed ? m_systemCacheTimeStampLastChanged[column]
                            : m_systemCacheTimeStampLastRefreshed[column]);
    return 1;
}

void kdatacache_setCanBusWriteError(uint8_t flag)
{
    m_systemCacheValue.canBusWriteError = flag;
    /* Stamped at each call, even when the flag stays the same: the stamp shows the last report and
       not the last change of the flag. */
    createTimeStamp(m_systemCacheTimeStampLastChanged[0]);
}

uint8_t kdatacache_isCanBusWriteError(void)
{
    return m_systemCacheValue.canBusWriteError;
}
