/*
 * C interface of the CAN HAL library libVarnHalCan1.
 *
 * The library keeps a whole CAN system (16 lines, 64 modules of up to 48
 * channels and 16 + 16 crates per line) in a static value cache and speaks the
 * VQSL and QSL device protocols frame by frame on behalf of a transport. It
 * has no thread and no transport of its own: a transport attaches its start
 * and stop functions with ksocketcan_attach(), then calls kdatacache_handler()
 * once per frame slot and kdatacache_setCanMessageValue() for every received
 * frame, both inside kmutex_lock()/kmutex_unlock().
 *
 * Lock order: the cache lock (kmutex_lock) first, then an answer mutex or the
 * log ring mutex; never the other way round.
 */
#ifndef VARN_CAN_H
#define VARN_CAN_H

#include <stddef.h>
#include <stdint.h>

#include "varn_records.h"

/* Sets out the data model and the entry points of a cache addressed by line, device, channel and
   column number. A write stores the wanted value beside the value last read and marks the column's
   state word; the frame slots of kdatacache_handler() then work from those marks, and
   kdatacache_setCanMessageValue() takes in the received frames. Readers fetch the value, a quality
   text and two time stamps with the same indexes. All of this is process-wide state, and the value
   accessors do not take the cache lock themselves, so a caller holds kmutex_lock() around them. */
#define VARN_CAN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes of the cache. */
enum {
    /* Line numbers run from 0 to 15, just what the four bits of KCAN_ID_LINE can carry; more lines
       would need another frame id layout. */
    KCAN_LINES = 16,
    /* Module addresses 0 to 63 fill the six bits of KCAN_ID_ADDRESS exactly. */
    KCAN_MODULES = 64,
    /* Upper limit for both boards of a double module together; kmodule_channelNumber() cuts larger
       sums down to it. */
    KCAN_CHANNELS = 48,
    KCAN_CRATES = 16,
    /* The column counts size the state, quality and stamp arrays, while the item tables below and
       ModuleRecord.tally spell the same numbers as literals. Adding a column means changing both
       places. */
    KCAN_SYSTEM_COLUMNS = 12,
    KCAN_LINE_COLUMNS = 8,
    KCAN_MODULE_COLUMNS = 27,
    KCAN_CHANNEL_COLUMNS = 18,
    KCAN_CRATE_COLUMNS = 16,
    /* Larger than the 16 item columns: the crate state array has two further words, so a state
       column may be valid where no quality or stamp exists. */
    KCAN_CRATE_STATE_COLUMNS = 18,
    /* One column more than the items. kdatacache_clear() presets only the first 16, so the last
       one starts with empty texts. */
    KCAN_CRATE_QUALITY_COLUMNS = 17,
    KCAN_TRBQ7K_COLUMNS = 22,
    /* Fits the longest positive 64-bit second count: 19 digits, a dot, 4 decimals and the NUL make
       25. */
    KCAN_TIMESTAMP_SIZE = 25,
    /* Three characters and the NUL, so a four-byte copy of "001" moves the whole text. */
    KCAN_QUALITY_SIZE = 4,
    /* Shared by the lists and the log path. A list entry that does not fit whole is left out,
       never cut, so a list can name fewer devices than the count beside it. */
    KCAN_LIST_SIZE = 200,
    KCAN_RAW_SLOTS = 10,
    KCAN_RAW_SLOT_SIZE = 21, /* 20 characters and the NUL */
    KCAN_LOG_LINE_SIZE = 96,
    /* KLoggerFifo counts its lines in uint8_t, so this number cannot go above 255. */
    KCAN_LOG_LINES = 50
};

/* Device numbers of the log-on builders and cache tests. */
enum { KCAN_DEVICE_CRATE = 64, KCAN_DEVICE_TRBQ7K = 80, KCAN_DEVICE_END = 96 };

/* Bits of CanMessage.id. */
#define KCAN_ID_READ 0x0001u
/* Bit 2, just below the address field, which starts at bit 3. */
#define KCAN_ID_BROADCAST 0x0004u
/* Bit 9, just above the address field: the highest address, 63, shifts to 0x1F8 and so cannot
   spill into this flag. */
#define KCAN_ID_TO_DEVICE 0x0200u
#define KCAN_ID_CRATE 0x0400u
/* Bits 3 to 8 of the id. For id 0x2128 the shift gives 0x425 and the mask leaves 0x25, address 37. */
#define KCAN_ID_ADDRESS(id) ((uint16_t)(((id) >> 3) & 0x3Fu))
#define KCAN_ID_LINE(id) ((uint16_t)(((id) >> 12) & 0x0Fu))

/* Bits of CanMessage.ctrl. */
#define KCAN_CTRL_LENGTH 0x0Fu
/* The flags share the byte with the length, so mask with KCAN_CTRL_LENGTH before using the length:
   0x53 is a present VQSL frame of 3 bytes. */
#define KCAN_CTRL_PRESENT 0x10u
#define KCAN_CTRL_NODATA 0x20u
#define KCAN_CTRL_VQSL 0x40u
#define KCAN_CTRL_EXTENDED 0x80u

/* Bit 0 of CanMessage.spare: a pass that found nothing to send. */
#define KCAN_SPARE_IDLE 0x01u

/* One frame, sent or received. Multi-byte payload values most significant first. */
typedef struct CanMessage
{
    /* Line, address and flag bits packed as the KCAN_ID_ macros above lay out. */
    uint16_t id;
    /* In a received frame a QSL identifier is marked by its top bit: byte 0x90 is passed as
       0x8090, which keeps it apart from VQSL identifiers. */
    uint16_t dataId;
    uint8_t data[8];
    /* Length in the low four bits, KCAN_CTRL_ flags above. The length field could express 15, but
       data has room for 8 bytes, so 8 is the largest length that makes sense. */
    uint8_t ctrl;
    uint8_t spare;
} CanMessage;

#ifdef __cplusplus
/* Two 16-bit words, eight data bytes and two single bytes add up to 14 with no padding. The record
   crosses the library boundary, so a field added or moved breaks every caller built with the
   former layout; these checks turn that into a compile error. */
static_assert(sizeof(CanMessage) == 14, "CanMessage must be 14 bytes");
static_assert(offsetof(CanMessage, dataId) == 2, "CanMessage.dataId offset");
static_assert(offsetof(CanMessage, data) == 4, "CanMessage.data offset");
static_assert(offsetof(CanMessage, ctrl) == 12, "CanMessage.ctrl offset");
static_assert(offsetof(CanMessage, spare) == 13, "CanMessage.spare offset");
#else
/* The same checks for C, where _Static_assert is the keyword that needs no further header. */
_Static_assert(sizeof(CanMessage) == 14, "CanMessage must be 14 bytes");
_Static_assert(offsetof(CanMessage, id) == 0, "CanMessage.id offset");
_Static_assert(offsetof(CanMessage, dataId) == 2, "CanMessage.dataId offset");
_Static_assert(offsetof(CanMessage, data) == 4, "CanMessage.data offset");
_Static_assert(offsetof(CanMessage, ctrl) == 12, "CanMessage.ctrl offset");
_Static_assert(offsetof(CanMessage, spare) == 13, "CanMessage.spare offset");
#endif

/* An item address as split() parses it; the caller zeroes it first. */
typedef struct ItemAddress
{
    /* As the caller clears the record first, a part that the parser does not fill in reads as 0.
       Zero is also a valid line, device or column, so the returned level has to tell which parts
       count. */
    uint16_t line;
    uint16_t device;
    uint16_t channel;
    uint16_t column;
    uint16_t bit;
    uint16_t element;
} ItemAddress;

/* Levels returned by split(). */
enum {
    /* Also says how many parts of the address apply, from the whole system down to one channel. */
    KCAN_LEVEL_SYSTEM = 1,
    KCAN_LEVEL_LINE = 2,
    KCAN_LEVEL_DEVICE = 3,
    KCAN_LEVEL_CHANNEL = 4,
    /* Non-zero like the real levels: compare the result with this value instead of testing it for
       zero. */
    KCAN_LEVEL_ERROR = 5
};

/* Scaling of a raw TRBQ7K reading: scale * raw / divisor into array element. */
typedef struct CrateTrbQ7KProperty
{
    /* One row of the conversion table. With scale 2.5 and divisor 1024, a raw reading of 512
       becomes 2.5 * 512 / 1024 = 1.25. */
    uint16_t dataId;
    uint16_t element;
    float scale;
    /* Used as a divisor, so a row must never hold 0 here. */
    uint32_t divisor;
} CrateTrbQ7KProperty;

/* An array type, so sizeof gives 25 on a variable of it; as a function parameter it decays to a
   pointer and sizeof would give the pointer size. The text is seconds since the epoch with four
   decimals. */
typedef char KTimeStamp[KCAN_TIMESTAMP_SIZE];
/* Three digits as text. A cleared cache holds "001" in the columns of modules, channels and
   crates; a value the library sets itself, such as the log level of a line, gets "002". */
typedef char KQuality[KCAN_QUALITY_SIZE];

/* Values that exist once for the process. Some of them are also answered as line items: the log
   level and the log path are the same for every line. */
typedef struct SystemRecord
{
    /* Sum of the crate counts of the lines, worked out anew by kcan_rebuildCrateList() on each
       read of the count or the list. */
    uint32_t crateNumber;
    /* Comma-separated "line.device" entries, with 1000 added to the position of a standard crate
       and 2000 to that of a TRBQ7K: "0.1000,3.2001". */
    char crateList[KCAN_LIST_SIZE];
    /* Derived from the module lists of the lines at each read; a value stored here by hand is
       overwritten. */
    uint32_t moduleNumber;
    uint32_t cycleCounter;
    uint32_t configuration;
    /* Slot 0 is the raw read request, slots 1 to 9 the captured answers. */
    char read[KCAN_RAW_SLOTS][KCAN_RAW_SLOT_SIZE];
    /* A single raw frame text of up to 20 characters; longer input is cut by the copy. */
    char write[KCAN_RAW_SLOT_SIZE];
    /* Kept for reading back. The setters also pass it on to the log ring, so assigning the field
       alone does not change what is logged. */
    uint32_t logLevel;
    char logPath[KCAN_LIST_SIZE];
    /* Held as 0 or 1, whatever non-zero value is written. */
    uint8_t liveInsertion;
    /* Flag whose last report time is kept in the last-changed stamp of system column 0. */
    uint8_t canBusWriteError;
} SystemRecord;

/* One per CAN line; the two lists are texts, and the module count is taken from its text. */
typedef struct LineRecord
{
    /* Overwritten from moduleList whenever the count is read through kdatacache_getDeviceValue(). */
    uint32_t moduleNumber;
    /* Entries separated by commas, with no comma at the end: the count is the number of commas
       plus one, so a trailing comma would add a module that is not there. */
    char moduleList[KCAN_LIST_SIZE];
    /* Not derived from crateList here; kcan_rebuildCrateList() adds it up over the lines. */
    uint32_t crateNumber;
    char crateList[KCAN_LIST_SIZE];
} LineRecord;

/* State of one module address: the bookkeeping of its requests and the values of the module
   itself. The values of its channels lie in m_channelCache. In a pair such as control and
   controlSet, the first is the value last read and the second the value to be sent. */
typedef struct ModuleRecord
{
    uint16_t requestId;
    uint16_t requestDataId;
    uint32_t timeOut;
    /* Answers still expected. It has a mutex of its own, so read it through
       kcache_remainingAnswers() and change it through the kmodule_ answer functions. */
    uint16_t answers;
    uint16_t timeOutCount;
    uint8_t requestPending;
    uint32_t handlerState;
    /* Column 0 reads this flag and column 1 reads alive; they are kept apart, and
       kdatacache_isModulAlive() looks at alive only. */
    uint8_t logged;
    /* Doubles the channel count that kmodule_channelNumber() reports. */
    uint8_t doubleModule;
    uint8_t secondHalfLogged;
    uint8_t logOnBoard2Seen;
    uint8_t alive;
    uint8_t setValuesUpdated;
    uint32_t status;
    /* A bit write changes one bit of a whole word, so it needs the right base: the word waiting to
       be sent if there is one, else the word read. */
    uint32_t control, controlSet;
    /* Writing a 1 clears an event. The second word therefore holds only the events to clear, never
       a copy of the first. */
    uint32_t eventStatus, eventStatusSet;
    uint32_t eventMask, eventMaskSet;
    /* 16 bits wide, like digitalFilter: the setter refuses values above 0xFFFF instead of cutting
       them. */
    uint16_t sampleRate, sampleRateSet;
    uint16_t digitalFilter, digitalFilterSet;
    float voltageRampSpeed, voltageRampSpeedSet;
    float currentRampSpeed, currentRampSpeedSet;
    /* Elements 0 to 8; any other element number reads as NAN. Columns 10 and 22 both reach this
       array. */
    float voltageLimit[9];
    float currentLimit[9];
    /* A reading of its own (column 14), not an element of temperatures (column 20). */
    float temperature;
    uint32_t serialNumber;
    uint8_t channelNumber; /* channels of one board */
    uint16_t channelMask;
    uint8_t deviceClass;
    /* One decimal digit per byte, lowest digit first: the bytes 4, 3, 2, 1 read as "12.34". */
    uint8_t firmwareRelease[4];
    char firmwareName[8];
    float temperatures[9];
    /* Elements 0 and 2 are also served as the single items of columns 13 and 12. */
    float supplies[9];
    char highVoltageOk[8];
    /* Only the first six characters are taken from a write; the rest of the array is zero. */
    char highVoltageOkSet[8];
    /* Handed out as a C string, so at most 64 characters and always a NUL. */
    char article[65];
    uint16_t pollStep;
    /* Set to 5 by kdatacache_clear(), not to 0. */
    uint16_t logOnDelay;
    uint16_t options;
    uint32_t setValuesChanged;
    char identifierList[16];
    /* Set to 0x80 by kdatacache_clear(), so a record that is merely zeroed is not in its start
       state. */
    uint16_t dataIdOffset;
    /* The request waited for is a re-read of a written value or of a channel that went off
     * by itself: its time-out is no sign of silence. */
    uint8_t rereadPending;
    /* The cell that re-read asks for: a channel (0xFF: a module item) and a column. */
    uint8_t rereadChannel;
    /* 0xFF means that no cell is meant; it is the value after a clear and lies outside the 27
       module columns. */
    uint8_t rereadColumn;
    /* Per module item, as the channel cell's `tally`. */
    uint16_t tally[27];
    /* Bits named by bit writes that wait for a read of Control, EventStatus and EventMask. */
    uint32_t namedBits[3];
} ModuleRecord;

/* Everything about one item of one channel, kept together instead of in parallel arrays. The
   fields up to the stamps take 62 bytes, the tally 2 and the state 4, which makes 68 without a
   gap. */
typedef struct ChannelCell
{
    /* Raw 32 bits: an integer, a bit word or the bit pattern of a float, depending on the column.
       Column 6 holds milliseconds. */
    uint32_t value;
    /* Usually the value to send. While bit writes wait on a 16-bit word it is split: the upper
       half names the bits, the lower half holds their values. Setting bit 3 on an unread word
       gives 0x00080008. */
    uint32_t valueSet;
    char quality[KCAN_QUALITY_SIZE];
    char timeStampLastRefreshed[KCAN_TIMESTAMP_SIZE];
    char timeStampLastChanged[KCAN_TIMESTAMP_SIZE];
    /* In the two bytes that alignment leaves before `state`, so that the cell keeps its size:
     * the attempts of the write under way that went unconfirmed or, once given up, the polling
     * visits since the value was last asked for; and the flags of kcan_private.h. */
    uint16_t tally;
    /* A KCAN_STATE_ number. The setters compare it by size with KCAN_STATE_LOST, so the order of
       those constants matters and not only their being different. */
    uint32_t state;
} ChannelCell;

/* 884,736 cells: four bytes more per cell would be 3.4 MiB more. */
#ifdef __cplusplus
static_assert(sizeof(ChannelCell) == 68, "ChannelCell must stay 68 bytes");
#else
/* At 68 bytes the whole channel cache takes 60,162,048 bytes, a little over 57 MiB. */
_Static_assert(sizeof(ChannelCell) == 68, "ChannelCell must stay 68 bytes");
#endif

/* Used for standard crates and for TRBQ7K crates alike, in two separate arrays. The record does
   not say which kind it is; crateState() tells it from the array the record lies in, so work on
   the record in place and not on a copy. */
typedef struct CrateRecord
{
    uint16_t requestId;
    uint16_t requestDataId;
    uint32_t timeOut;
    /* Guarded by an answer mutex of its own, like the module count; the cache lock alone is not
       the rule for it. */
    uint16_t answers;
    uint16_t timeOutCount;
    uint8_t requestPending;
    uint32_t handlerState;
    uint16_t pollIndex;
    uint8_t logged;
    /* Decides whether the crate appears in the system's crate list and whether its identifier list
       is kept on reading. */
    uint8_t alive;
    uint32_t status;
    uint32_t control, controlSet;
    uint32_t eventStatus, eventStatusSet;
    uint32_t eventMask, eventMaskSet;
    float fanSpeed;
    /* Both are flags; the setter turns any non-zero value into 1. */
    uint8_t powerOn, powerOnSet;
    uint32_t serialNumber;
    uint8_t deviceClass;
    /* Same digit order as in ModuleRecord, and turned into text by the same function. */
    uint8_t firmwareRelease[4];
    char firmwareName[8];
    float temperatures[9];
    float supplies[9];
    char article[65];
    uint32_t backplaneType;
    /* Emptied in place when it is read while the crate is not alive. */
    char identifierList[18];
} CrateRecord;

/* Log ring descriptor. */
typedef struct KLoggerFifo
{
    /* The read and the write index are equal both in an empty and in a full ring; count is what
       tells the two apart. */
    uint8_t readIndex;
    uint8_t writeIndex;
    uint8_t count;
    uint8_t capacity;
    /* The descriptor holds only a pointer to the lines, so the buffer given to kloggerfifo_init()
       has to outlive the ring. */
    char *storage;
} KLoggerFifo;

/* ---- item tables ---- */
VARN_CAN_EXPORT extern const ItemPropertyRow m_systemItemProperties[12];
/* The lengths in these declarations equal the column counts of the cache, so one column number
   serves both a table and the cache arrays. */
VARN_CAN_EXPORT extern const ItemPropertyRow m_lineItemProperties[8];
VARN_CAN_EXPORT extern const ItemPropertyRow m_moduleItemProperties[27];
VARN_CAN_EXPORT extern const ItemPropertyRow m_moduleItemExtendedProperties[3];
VARN_CAN_EXPORT extern const ItemPropertyRow m_channelItemProperties[18];
VARN_CAN_EXPORT extern const ItemPropertyRow m_crateItemProperties[16];
VARN_CAN_EXPORT extern const ItemPropertyRow m_crateItemExtendedProperties[1];
VARN_CAN_EXPORT extern const ItemPropertyRow m_crateTrbQ7KItemProperties[22];
VARN_CAN_EXPORT extern const CrateTrbQ7KProperty m_CrateTrbQ7KProperty[7];

/* Names are looked up once and the rest of the interface works with column numbers. */
VARN_CAN_EXPORT uint16_t kdatacache_getSystemColumn(const char *name);
VARN_CAN_EXPORT uint16_t kdatacache_getDeviceColumn(const char *name);
VARN_CAN_EXPORT uint16_t kdatacache_getModuleColumn(const char *name);
VARN_CAN_EXPORT uint16_t kdatacache_getCrateColumn(const char *name);
VARN_CAN_EXPORT uint16_t kdatacache_getChannelColumn(const char *name);
VARN_CAN_EXPORT uint32_t kdatacache_getSystemDataTypeEnum(uint32_t column);
VARN_CAN_EXPORT uint32_t kdatacache_getLineDataTypeEnum(uint32_t column);
VARN_CAN_EXPORT uint32_t kdatacache_getModuleDataTypeEnum(uint32_t column);
VARN_CAN_EXPORT uint32_t kdatacache_getCrateDataTypeEnum(uint32_t column);
VARN_CAN_EXPORT uint32_t kdatacache_getChannelDataTypeEnum(uint32_t column);
/* Texts: "" for a column outside the table. */
VARN_CAN_EXPORT const char *kdatacache_getSystemDataTypeString(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getLineDataTypeString(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getModuleDataTypeString(uint32_t column, uint8_t bit);
VARN_CAN_EXPORT const char *kdatacache_getCrateDataTypeString(uint32_t column, uint8_t bit);
VARN_CAN_EXPORT const char *kdatacache_getChannelDataTypeString(uint32_t column, uint8_t bit);
VARN_CAN_EXPORT const char *kdatacache_getSystemUnitString(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getLineUnitString(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getModuleUnitString(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getCrateUnitString(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getChannelUnitString(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getSystemAccessString(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getLineAccessString(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getModuleAccessString(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getCrateAccessString(uint32_t column);
/* The channel setters search this text for 'W' to decide whether a column may be written, so
   changing a text in the table changes what can be written. */
VARN_CAN_EXPORT const char *kdatacache_getChannelAccessString(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getSystemPropertyString(uint32_t row);
VARN_CAN_EXPORT const char *kdatacache_getLinePropertyString(uint32_t row);

/* ---- value cache ---- */
VARN_CAN_EXPORT extern SystemRecord m_systemCacheValue;
/* State, quality and the two stamps lie in arrays parallel to the record, indexed by column; code
   that changes a value has to update the matching entries itself. */
VARN_CAN_EXPORT extern uint32_t m_systemCacheState[KCAN_SYSTEM_COLUMNS];
VARN_CAN_EXPORT extern KQuality m_systemCacheQuality[KCAN_SYSTEM_COLUMNS];
VARN_CAN_EXPORT extern KTimeStamp m_systemCacheTimeStampLastRefreshed[KCAN_SYSTEM_COLUMNS];
VARN_CAN_EXPORT extern KTimeStamp m_systemCacheTimeStampLastChanged[KCAN_SYSTEM_COLUMNS];
VARN_CAN_EXPORT extern LineRecord m_lineCacheValue[KCAN_LINES];
VARN_CAN_EXPORT extern uint32_t m_lineCacheState[KCAN_LINES][KCAN_LINE_COLUMNS];
VARN_CAN_EXPORT extern KQuality m_lineCacheQuality[KCAN_LINES][KCAN_LINE_COLUMNS];
VARN_CAN_EXPORT extern KTimeStamp m_lineCacheTimeStampLastRefreshed[KCAN_LINES][KCAN_LINE_COLUMNS];
VARN_CAN_EXPORT extern KTimeStamp m_lineCacheTimeStampLastChanged[KCAN_LINES][KCAN_LINE_COLUMNS];
VARN_CAN_EXPORT extern ModuleRecord m_moduleCacheValue[KCAN_LINES][KCAN_MODULES];
VARN_CAN_EXPORT extern uint32_t m_moduleCacheState[KCAN_LINES][KCAN_MODULES][KCAN_MODULE_COLUMNS];
VARN_CAN_EXPORT extern KQuality m_moduleCacheQuality[KCAN_LINES][KCAN_MODULES][KCAN_MODULE_COLUMNS];
VARN_CAN_EXPORT extern KTimeStamp m_moduleCacheTimeStampLastRefreshed[KCAN_LINES][KCAN_MODULES]
                                                                     [KCAN_MODULE_COLUMNS];
VARN_CAN_EXPORT extern KTimeStamp m_moduleCacheTimeStampLastChanged[KCAN_LINES][KCAN_MODULES]
                                                                   [KCAN_MODULE_COLUMNS];
/* Indexed by line, module, channel and column, in that order. Each cell brings its own state,
   quality and stamps, so there are no parallel arrays for channels. */
VARN_CAN_EXPORT extern ChannelCell m_channelCache[KCAN_LINES][KCAN_MODULES][KCAN_CHANNELS]
                                                 [KCAN_CHANNEL_COLUMNS];
VARN_CAN_EXPORT extern CrateRecord m_crateCacheValue[KCAN_LINES][KCAN_CRATES];
/* Two columns more than items and one more than the quality and stamp arrays: check a column
   against the size of the array in use. */
VARN_CAN_EXPORT extern uint32_t m_crateCacheState[KCAN_LINES][KCAN_CRATES]
                                                 [KCAN_CRATE_STATE_COLUMNS];
VARN_CAN_EXPORT extern KQuality m_crateCacheQuality[KCAN_LINES][KCAN_CRATES]
                                                   [KCAN_CRATE_QUALITY_COLUMNS];
VARN_CAN_EXPORT extern KTimeStamp m_crateCacheTimeStampLastRefreshed[KCAN_LINES][KCAN_CRATES]
                                                                    [KCAN_CRATE_QUALITY_COLUMNS];
VARN_CAN_EXPORT extern KTimeStamp m_crateCacheTimeStampLastChanged[KCAN_LINES][KCAN_CRATES]
                                                                  [KCAN_CRATE_QUALITY_COLUMNS];
VARN_CAN_EXPORT extern CrateRecord m_crateTrbQ7KCacheValue[KCAN_LINES][KCAN_CRATES];
VARN_CAN_EXPORT extern uint32_t m_crateTrbQ7KCacheState[KCAN_LINES][KCAN_CRATES]
                                                       [KCAN_TRBQ7K_COLUMNS];
VARN_CAN_EXPORT extern KQuality m_crateTrbQ7KCacheQuality[KCAN_LINES][KCAN_CRATES]
                                                         [KCAN_TRBQ7K_COLUMNS];
VARN_CAN_EXPORT extern KTimeStamp m_crateTrbQ7KCacheTimeStampLastRefreshed[KCAN_LINES][KCAN_CRATES]
                                                                          [KCAN_TRBQ7K_COLUMNS];
VARN_CAN_EXPORT extern KTimeStamp m_crateTrbQ7KCacheTimeStampLastChanged[KCAN_LINES][KCAN_CRATES]
                                                                        [KCAN_TRBQ7K_COLUMNS];
/* One buffer for the release texts of modules and crates: the next release read overwrites the
   text returned before, so copy it if two are needed. */
VARN_CAN_EXPORT extern char m_releaseString[6];
VARN_CAN_EXPORT extern uint32_t m_timeOutBackPlaneType;

/* Puts the whole cache and the scheduler back to the start state. Wanted values that were not sent
   yet are lost. */
VARN_CAN_EXPORT void kdatacache_clear(void);
/* Returns 0 when the write is accepted and 1 when it is refused. Accepted means noted for sending,
   not confirmed by the device. A bit number of 32 or more writes the whole word. */
VARN_CAN_EXPORT int kdatacache_setChannelValueUI4(
    uint32_t value, uint16_t line, uint16_t module, uint16_t channel, uint32_t column, uint8_t bit);
/* Takes seconds for column 6 and stores milliseconds; for the other writable columns the bits of
   the float are stored. */
VARN_CAN_EXPORT int kdatacache_setChannelValueR4(
    float x, uint16_t line, uint16_t module, uint16_t channel, uint32_t column);
VARN_CAN_EXPORT uint32_t kdatacache_getChannelValueUI4(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column, uint8_t bit);
/* Gives the wanted word as stored, which for a word with waiting bit writes includes the names in
   its upper half. */
VARN_CAN_EXPORT uint32_t kdatacache_getChannelValueSetUI4(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column, uint8_t bit);
/* Answers NAN for an address outside the cache, which no comparison with a number matches: test it
   with isnan(). */
VARN_CAN_EXPORT float kdatacache_getChannelValueR4(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column);
VARN_CAN_EXPORT float kdatacache_getChannelValueSetR4(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column);
/* Like the stamp getters, returns a pointer into the live cache or NULL outside it. The text
   changes with the next update, so read or copy it under the lock. */
VARN_CAN_EXPORT const char *kdatacache_getChannelQuality(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getChannelTimeStampLastRefreshed(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getChannelTimeStampLastChanged(
    uint16_t line, uint16_t module, uint16_t channel, uint32_t column);

VARN_CAN_EXPORT int kdatacache_setModuleValueUI4(
    uint32_t value, uint16_t line, uint16_t module, uint32_t column, uint8_t bit);
VARN_CAN_EXPORT int kdatacache_setModuleValueR4(
    float x, uint16_t line, uint16_t module, uint32_t column);
/* Accepts column 24 only. */
VARN_CAN_EXPORT int kdatacache_setModuleValueString(
    const char *text, uint16_t line, uint16_t module, uint32_t column);
VARN_CAN_EXPORT uint32_t kdatacache_getModuleValueUI4(
    uint16_t line, uint16_t module, uint32_t column, uint8_t bit);
VARN_CAN_EXPORT uint32_t kdatacache_getModuleValueSetUI4(
    uint16_t line, uint16_t module, uint32_t column, uint8_t bit);
/* The element number counts only for the array columns; single values ignore it. */
VARN_CAN_EXPORT float kdatacache_getModuleValueR4(
    uint16_t line, uint16_t module, uint32_t column, uint8_t element);
VARN_CAN_EXPORT float kdatacache_getModuleValueSetR4(
    uint16_t line, uint16_t module, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getModuleValueString(
    uint16_t line, uint16_t module, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getModuleValueSetString(
    uint16_t line, uint16_t module, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getModuleQuality(
    uint16_t line, uint16_t module, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getModuleTimeStampLastRefreshed(
    uint16_t line, uint16_t module, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getModuleTimeStampLastChanged(
    uint16_t line, uint16_t module, uint32_t column);
VARN_CAN_EXPORT uint8_t kdatacache_isModulAlive(uint16_t line, uint16_t module);

/* Hands out the record itself, not a copy, or NULL outside the cache. isTrbQ7K picks the array. */
VARN_CAN_EXPORT CrateRecord *kdatacache_crateCacheValue(
    uint16_t line, uint16_t crate, uint8_t isTrbQ7K);
VARN_CAN_EXPORT uint32_t kdatacache_getCrateValueUI4(
    const CrateRecord *crate, uint32_t column, uint8_t bit);
VARN_CAN_EXPORT float kdatacache_getCrateValueR4(
    const CrateRecord *crate, uint32_t column, uint8_t element);
/* Takes a record that is not const because reading column 15 may empty the identifier list. */
VARN_CAN_EXPORT const char *kdatacache_getCrateValueString(CrateRecord *crate, uint32_t column);
/* Stores the wanted value but does not mark it for sending: call
   kdataCache_setCrateCacheStateNewValue() afterwards. The other order would make an event-status
   bit build on the events of an earlier write. */
VARN_CAN_EXPORT int kdatacache_setCrateValueUI4(
    uint32_t value, CrateRecord *crate, uint32_t column, uint8_t bit);
VARN_CAN_EXPORT int setCrateValue(uint32_t value, CrateRecord *crate, uint32_t column, uint8_t bit);
VARN_CAN_EXPORT void kdataCache_setCrateCacheStateNewValue(
    uint16_t line, uint16_t crate, uint32_t column, uint8_t isTrbQ7K);
VARN_CAN_EXPORT const char *kdatacache_getCrateQuality(
    uint16_t line, uint16_t crate, uint32_t column, uint8_t isTrbQ7K);
VARN_CAN_EXPORT const char *kdatacache_getCrateTimeStampLastRefreshed(
    uint16_t line, uint16_t crate, uint32_t column, uint8_t isTrbQ7K);
VARN_CAN_EXPORT const char *kdatacache_getCrateTimeStampLastChanged(
    uint16_t line, uint16_t crate, uint32_t column, uint8_t isTrbQ7K);
VARN_CAN_EXPORT uint8_t kdatacache_isCrateAlive(uint16_t line, uint16_t crate, uint8_t isTrbQ7K);
/* A position counts as a TRBQ7K when the record in that array is alive. */
VARN_CAN_EXPORT uint8_t kdatacache_isTrbQ7K(uint16_t line, uint16_t crate);
/* Takes the answer mutex itself, so a caller must not hold it already. */
VARN_CAN_EXPORT uint16_t kcache_remainingAnswers(uint16_t line, uint16_t device, uint8_t isCrate);

VARN_CAN_EXPORT uint32_t kdatacache_getDeviceValue(uint16_t line, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getLineValueString(uint16_t line, uint32_t column);
/* Only column 7, the log level, can be written, and it applies to the whole process. */
VARN_CAN_EXPORT int kdatacache_setLineValue(uint32_t value, uint16_t line, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getLineQuality(uint16_t line, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getLineTimeStampLastRefreshed(
    uint16_t line, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getLineTimeStampLastChanged(uint16_t line, uint32_t column);
/* Returns 1 on success and 0 on refusal, the reverse of the setters. */
VARN_CAN_EXPORT int kdatacache_createLineTimeStamp(uint16_t line, uint32_t column);

/* Not a plain read for columns 2 and 4: the number is worked out and the refresh stamp renewed. */
VARN_CAN_EXPORT uint32_t kdatacache_getSystemValue(uint32_t column);
VARN_CAN_EXPORT int kdatacache_setSystemValue(uint32_t value, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getSystemValueString(uint32_t column, uint8_t element);
VARN_CAN_EXPORT int kdatacache_setSystemValueString(const char *text, uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getSystemQuality(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getSystemTimeStampLastRefreshed(uint32_t column);
VARN_CAN_EXPORT const char *kdatacache_getSystemTimeStampLastChanged(uint32_t column);
VARN_CAN_EXPORT int kdatacache_createSystemTimeStamp(uint8_t changed, uint32_t column);
VARN_CAN_EXPORT void kdatacache_setCanBusWriteError(uint8_t flag);
VARN_CAN_EXPORT uint8_t kdatacache_isCanBusWriteError(void);
/* Writes up to 25 bytes, so the field has to be a KTimeStamp or as large. */
VARN_CAN_EXPORT void createTimeStamp(char *field);

/* Counts; never wrap (a line holds at most 64 modules and 32 crates). */
VARN_CAN_EXPORT uint8_t kmodule_channelNumber(uint16_t line, uint16_t module);
VARN_CAN_EXPORT uint32_t kline_moduleNumber(uint16_t line);
VARN_CAN_EXPORT uint32_t ksystem_moduleNumber(void);
/* Copies in reverse byte order, which turns a payload value with its most significant byte first
   into the memory order of a little-endian host. The two areas must not overlap. */
VARN_CAN_EXPORT void *memrcpy(void *destination, const void *source, size_t count);
VARN_CAN_EXPORT uint32_t bitArrayIndexedValue(const uint32_t *word, uint32_t value, uint8_t bit);
/* Reinterprets the bits and does not convert the number: 0x3FC00000 becomes 1.5. */
VARN_CAN_EXPORT float toFloat(uint32_t bits);
VARN_CAN_EXPORT uint32_t toUint(uint32_t value);

/* ---- message layer ---- */
VARN_CAN_EXPORT void kcan_createStandardVqslMessage(CanMessage *out, uint16_t id, uint8_t half,
    uint8_t extended, uint16_t dataId, uint8_t length, const void *data);
VARN_CAN_EXPORT void kcan_createStandardQslMessage(CanMessage *out, uint16_t id, uint8_t half,
    uint8_t extended, uint16_t dataId, uint8_t length, const void *data);
VARN_CAN_EXPORT void kcan_createAntiCollisionMessage(
    CanMessage *out, uint16_t line, uint16_t address, uint8_t half);
VARN_CAN_EXPORT void kcan_setLogOn(CanMessage *out, uint16_t line, uint16_t device, uint8_t half);
VARN_CAN_EXPORT void kcan_setLogOff(CanMessage *out, uint16_t line, uint16_t device, uint8_t half);
VARN_CAN_EXPORT uint16_t kcan_slotNumberToSingleModuleAddress(uint16_t slot);
VARN_CAN_EXPORT uint16_t kcan_slotNumberToDoubleModuleAddress(uint16_t slot, uint8_t half);
VARN_CAN_EXPORT uint16_t kcan_moduleAddressToSlotNumber(
    uint16_t line, uint16_t address, uint8_t *half);
VARN_CAN_EXPORT uint8_t kcan_logged(uint16_t line, uint16_t device);
VARN_CAN_EXPORT uint8_t kcan_cacheAllAnwersReceived(uint16_t line, uint16_t device);
VARN_CAN_EXPORT uint8_t kcan_cacheAlive(uint16_t line, uint16_t device);
VARN_CAN_EXPORT uint8_t kcan_cacheSetValuesUpdated(uint16_t line, uint16_t module);
VARN_CAN_EXPORT uint8_t kcan_isDoubleModule(uint16_t line, uint16_t module);
VARN_CAN_EXPORT uint8_t isGroupDataId(uint16_t id);
VARN_CAN_EXPORT uint8_t kcan_isChannelDataId(uint16_t id);
VARN_CAN_EXPORT void kcan_noMasterCrate(void);
VARN_CAN_EXPORT void kcan_setFirstRunTrue(void);
VARN_CAN_EXPORT void delayFirstRun(void);
/* Length of the first-run delay, a sleep on the calling thread: 1000 ms unless
 * changed here (tests shorten it). */
VARN_CAN_EXPORT void kcan_setFirstRunDelayMs(uint32_t milliseconds);

/* ---- log ring and locks ---- */
VARN_CAN_EXPORT extern KLoggerFifo m_fifo;
/* The caller supplies the line buffer along with the capacity. */
VARN_CAN_EXPORT void kloggerfifo_init(KLoggerFifo *ring, char *storage, uint8_t capacity);
VARN_CAN_EXPORT void kloggerfifo_setLevel(uint32_t level);
VARN_CAN_EXPORT int kloggerfifo_setMessage(
    uint32_t level, const char *text, uint16_t first, uint16_t second);
VARN_CAN_EXPORT int kloggerfifo_setApiInfo(uint32_t level, const char *text, const VarnItem *item);
VARN_CAN_EXPORT int kloggerfifo_setFrame(uint32_t level, const char *text, const CanMessage *frame,
    unsigned long number, unsigned long answers);
VARN_CAN_EXPORT int kloggerfifo_getInfo(const char **out);
/* The process-wide cache lock; not recursive. */
VARN_CAN_EXPORT void kmutex_lock(void);
/* The lock is not recursive, so each lock needs exactly one unlock on every path, early returns
   included. */
VARN_CAN_EXPORT void kmutex_unlock(void);
VARN_CAN_EXPORT void writeLogEvent(void);

/* ---- transport ---- */
/* start: non-zero when the transport runs; stop: the result of can_disconnect. */
typedef int (*KSocketCanStart)(const char *interfaceName);
typedef int (*KSocketCanStop)(void);
/* Attaches a transport in place of the empty one (null pointers detach it). */
VARN_CAN_EXPORT void ksocketcan_attach(KSocketCanStart start, KSocketCanStop stop);
VARN_CAN_EXPORT int ksocketcan_start(const char *interfaceName);
VARN_CAN_EXPORT int ksocketcan_stop(void);

/* ---- scheduler, state machines and receive dispatch ---- */
/* One frame slot: fills out with the frame to send (KCAN_CTRL_PRESENT set) or nothing. */
VARN_CAN_EXPORT CanMessage *kdatacache_handler(CanMessage *out);
/* One received frame (id, extended, present, dataId as VQSL or 0x8000 + QSL byte, data, length). */
VARN_CAN_EXPORT void kdatacache_setCanMessageValue(const CanMessage *in);
/* A raw frame text "ID#DATA" (hex) as a record; no present flag when it does not parse. */
VARN_CAN_EXPORT void canMessageSystemValueString(CanMessage *out, const char *text);
/* Asks for the log-off sequence; kdatacache_isDisconnected() reports its end. */
VARN_CAN_EXPORT int kdatacache_disconnect(void);
/* The log-off takes frame slots, so the handler has to be called on until this reports the end. */
VARN_CAN_EXPORT uint8_t kdatacache_isDisconnected(void);

VARN_CAN_EXPORT CanMessage *kmodule_handler(
    CanMessage *out, uint32_t *idleLines, uint32_t *handlerKind);
VARN_CAN_EXPORT void kmodule_setAlive(uint8_t alive, uint16_t line, uint16_t module);
/* Counts up what kcache_remainingAnswers() reads; the reset and decrement functions below belong
   to the same count. */
VARN_CAN_EXPORT void kmodule_addAnswers(uint16_t line, uint16_t module, uint16_t count);
VARN_CAN_EXPORT void kmodule_resetAnswers(uint16_t line, uint16_t module);
VARN_CAN_EXPORT void kmodule_decrementAnswers(uint16_t line, uint16_t module);
VARN_CAN_EXPORT int kmodule_isSetCacheTimeOutState(
    ModuleRecord *module, uint32_t state, uint8_t *toggle);
VARN_CAN_EXPORT int incrementModuleAddress(uint16_t line, uint16_t *module);
VARN_CAN_EXPORT int incrementLineAddress(uint16_t *line, uint16_t *count);

VARN_CAN_EXPORT CanMessage *kcrate_handler(
    CanMessage *out, uint32_t *idleLines, uint32_t *handlerKind);
VARN_CAN_EXPORT void kcrate_setCanMessageValue(const CanMessage *in);
VARN_CAN_EXPORT uint8_t kcrate_isTrb7q(uint16_t line, uint16_t position);
VARN_CAN_EXPORT void kcrate_setAlive(uint8_t alive, uint16_t line, uint16_t position);
VARN_CAN_EXPORT void kcrate_addAnswers(uint16_t line, uint16_t position, uint16_t count);
VARN_CAN_EXPORT void kcrate_resetAnswers(uint16_t line, uint16_t position);

VARN_CAN_EXPORT CanMessage *kcrateTrbQ7K_handler(
    CanMessage *out, uint32_t *idleLines, uint32_t *handlerKind);
VARN_CAN_EXPORT void kcrateTrbQ7K_setCanMessageValue(const CanMessage *in);
VARN_CAN_EXPORT void kcrateTrbQ7K_setAlive(uint8_t alive, uint16_t line, uint16_t position);
VARN_CAN_EXPORT void kcrateTrbQ7K_addAnswers(uint16_t line, uint16_t position, uint16_t count);
VARN_CAN_EXPORT void kcrateTrbQ7K_resetAnswers(uint16_t line, uint16_t position);

/* ---- C interface ---- */
VARN_CAN_EXPORT int can_connect(const char *interfaceName, uint8_t start);
VARN_CAN_EXPORT int can_disconnect(void);
VARN_CAN_EXPORT VarnItem can_getItemValue(const char *object);
VARN_CAN_EXPORT int can_setItemValue(VarnItem *item);
VARN_CAN_EXPORT VarnItemProperty can_getItemProperty(const char *object);
VARN_CAN_EXPORT int can_getVersion(void);
VARN_CAN_EXPORT const char *can_getVersionString(void);
VARN_CAN_EXPORT int can_getBitRate(void);
VARN_CAN_EXPORT int split(ItemAddress *address, const char *name, char separator);

#ifdef __cplusplus
}
#endif

#endif /* VARN_CAN_H */
