/* The frame scheduler and the receive dispatch. */
#define _POSIX_C_SOURCE 200809L
#include "kcan_private.h"

#include <stdio.h>
#include <string.h>

/* Fills one CAN frame per call of kdatacache_handler and routes received frames to the module and
   crate decoders. m_commSystemState starts at 0, a scan broadcast over the lines, and moves to 3,
   normal traffic; kdatacache_disconnect moves it to 1 and then 2, a log-off sweep that ends by
   setting m_disconnected. In normal traffic a slot goes first to the user's Write or Read text,
   then to live insertion, then to the device handler picked by m_handlerKind. On the receive side,
   frames captured for the Read slots do not reach the decoders. */
static uint32_t m_commSystemState;
static uint32_t m_scanCounter;
static uint8_t m_disconnected;
static uint32_t m_handlerKind;
/* Passed by pointer to the device handlers, so a count of idle lines carries over from one handler
   to the next. */
static uint32_t m_idleLines;
static uint8_t m_logRingSet;
static uint16_t m_liveInsertionIndex;
static uint32_t m_liveInsertionPause;

static const uint8_t m_liveInsertionLines[11] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12};

/* Both ends are counted in handler calls. The last broadcast of scanFrame is at step 199; later
   steps yield empty frames. */
enum { ScanEnd = 1100, LogOffEnd = 1200 };

/* m_logRingSet and the live-insertion position and pause survive a reset, so the log ring is set
   up once per process. */
void kcan_resetScheduler(void)
{
    m_commSystemState = 0;
    m_scanCounter = 0;
    m_disconnected = 0;
    m_handlerKind = 0;
    m_idleLines = 0;
    kcan_resetModuleHandler();
    kcan_resetCrateHandler();
    kcan_resetTrbQ7KHandler();
}

/* The length includes the data identifier byte, so length 3 copies two payload bytes and length 1
   copies none. */
static void broadcast(
    CanMessage *out, unsigned line, uint8_t dataId, uint8_t length, const uint8_t *payload)
{
    memset(out, 0, sizeof *out);
    out->id = (uint16_t)(line * 4096u + KCAN_ID_BROADCAST);
    out->dataId = dataId;
    out->ctrl = (uint8_t)((line ? KCAN_CTRL_EXTENDED : 0) | KCAN_CTRL_PRESENT | length);
    if (payload && length > 1)
        memcpy(out->data, payload, (size_t)(length - 1));
}

static void scanFrame(CanMessage *out, uint32_t c, uint8_t v)
{
    if (c <= 14) {
        broadcast(out, c, 0xC8, 1, NULL);
    } else if (c >= 51 && c <= 107 && (c + 1) % 4 == 0) {
        broadcast(out, (c - 50) / 4, 0xCC, 1, NULL);
    } else if (c >= 139 && c <= 153) {
        broadcast(out, c - 139, 0xC4, 1, NULL);
    } else if (c >= 184 && c <= 199) {
        const uint8_t payload[2] = {0x00, v};
        broadcast(out, c - 184, 0xF8, 3, payload);
    }
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Parses text such as "1600#1001": identifier 0x1600, data identifier 0x10, one data byte 0x01 and
   a length of 2. Without a '#', with an identifier outside 3 to 8 digits or with a bad identifier
   digit, the frame stays zeroed and lacks KCAN_CTRL_PRESENT. */
void canMessageSystemValueString(CanMessage *out, const char *text)
{
    memset(out, 0, sizeof *out);
    if (!text)
        return;
    const size_t size = strnlen(text, KCAN_RAW_SLOT_SIZE);
    const char *hash = memchr(text, '#', size);
    if (!hash)
        return;
    const size_t idLength = (size_t)(hash - text);
    if (idLength < 3 || idLength > 8)
        return;
    uint32_t id = 0;
    for (size_t i = 0; i < idLength; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            return;
        id = (id << 4) | (uint32_t)d;
    }
    out->id = (uint16_t)id;
    uint8_t bytes[9] = {0};
    unsigned count = 0;
    const char *p = hash + 1;
    const char *end = text + size;
    /* Takes at most nine bytes: the data identifier and eight data bytes. A non-hex digit counts
       as 0, and a lone last digit becomes the high half, so "1" gives 0x10. */
    for (; p < end && count < sizeof bytes; p += 2) {
        const int high = hexDigit(p[0]);
        const int low = p + 1 < end ? hexDigit(p[1]) : 0;
        bytes[count++] = (uint8_t)(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
    }
    if (count) {
        out->dataId = bytes[0];
        memcpy(out->data, bytes + 1, count - 1);
    }
    out->ctrl = (uint8_t)((idLength > 3 ? KCAN_CTRL_EXTENDED : 0) | KCAN_CTRL_PRESENT
        | (count ? 0 : KCAN_CTRL_NODATA) | (count & KCAN_CTRL_LENGTH));
}

static void setUpLogRing(void)
{
    kcan_setupLogRing();
    m_systemCacheValue.logLevel = 3;
    kcan_setLogRingLevel(3);
    kcan_copyText(m_systemCacheValue.logPath, KCAN_LIST_SIZE, "/tmp");
    m_logRingSet = 1;
}

static void advanceLiveInsertion(void)
{
    if (++m_liveInsertionIndex > 10) {
        m_systemCacheState[11] = KCAN_STATE_VALID;
        m_liveInsertionPause = 150000;
        m_liveInsertionIndex = 0;
    }
}

/* Returns 1 when the slot carries a live-insertion frame. */
static int liveInsertion(CanMessage *out)
{
    /* The pause runs down only while LiveInsertion is on; reaching 0 starts the next round by
       setting the column state again. */
    if (m_systemCacheValue.liveInsertion && m_liveInsertionPause) {
        if (--m_liveInsertionPause == 0)
            m_systemCacheState[11] = KCAN_STATE_SET;
    }
    if (m_systemCacheState[11] != KCAN_STATE_SET)
        return 0;
    const unsigned i = m_liveInsertionIndex % 11;
    const unsigned line = m_liveInsertionLines[i];
    const uint32_t mask = kcan_backplaneMask();
    const int served = i == 0 || (mask & (1u << line))
        || (mask & (1u << m_liveInsertionLines[(i + 10) % 11])) || (line == 8 && (mask & 9u) == 1u);
    /* Advances even for a line that is not served; otherwise the round would stay on that line. */
    advanceLiveInsertion();
    if (!served)
        return 0;
    const uint8_t payload = m_systemCacheValue.liveInsertion ? 6 : 0;
    broadcast(out, line, 0xE0, 2, &payload);
    return 1;
}

CanMessage *kdatacache_handler(CanMessage *out)
{
    memset(out, 0, sizeof *out);
    if (m_timeOutBackPlaneType <= 3000)
        ++m_timeOutBackPlaneType;
    /* State 1 lasts one call and restarts the counter for state 2. State 2 then stays in place and
       returns empty frames once its 1200 steps are done. */
    switch (m_commSystemState) {
    case 1:
        m_scanCounter = 0;
        m_commSystemState = 2;
        return out;
    case 0:
        scanFrame(out, m_scanCounter, 1);
        if (++m_scanCounter < ScanEnd)
            return out;
        m_commSystemState = 3;
        /* The last scan call goes on into normal traffic, so the frame must be empty again. */
        memset(out, 0, sizeof *out);
        break;
    case 2:
        if (m_scanCounter < LogOffEnd) {
            scanFrame(out, m_scanCounter, 0);
            if (++m_scanCounter >= LogOffEnd)
                m_disconnected = 1;
        }
        return out;
    case 3:
        break;
    default:
        return out;
    }

    if (!m_logRingSet) {
        setUpLogRing();
    } else if (m_systemCacheState[8] == KCAN_STATE_SET) {
        /* Write goes before Read and clears the Read slots, so old answers do not remain beside
           the new command. */
        canMessageSystemValueString(out, m_systemCacheValue.write);
        m_systemCacheState[8] = KCAN_STATE_VALID;
        memset(m_systemCacheValue.read, 0, sizeof m_systemCacheValue.read);
        return out;
    } else if (m_systemCacheState[7] == KCAN_STATE_SET) {
        canMessageSystemValueString(out, m_systemCacheValue.read[0]);
        m_systemCacheState[7] = KCAN_STATE_VALID;
        /* Slot 0 keeps the request, because parseRequest matches incoming answers against it. */
        for (int i = 1; i < KCAN_RAW_SLOTS; ++i)
            m_systemCacheValue.read[i][0] = '\0';
        return out;
    } else if (liveInsertion(out)) {
        return out;
    }

    /* With either capture bit set the device handlers are held back; user texts and live insertion
       still go out. */
    if (m_systemCacheValue.configuration & 3u)
        return out;
    switch (m_handlerKind) {
    case 0:
        return kmodule_handler(out, &m_idleLines, &m_handlerKind);
    case 1:
        m_handlerKind = 0;
        return out;
    case 2:
        return kcrate_handler(out, &m_idleLines, &m_handlerKind);
    case 3:
        return kcrateTrbQ7K_handler(out, &m_idleLines, &m_handlerKind);
    default:
        /* A handler sets kind 4 to get here, which starts the scan over from step 0. */
        m_commSystemState = 0;
        m_scanCounter = 0;
        m_idleLines = 0;
        m_handlerKind = 0;
        return out;
    }
}

/* Only requests the sweep, which later handler calls send. The result is the earlier state minus
   one: -1 during the scan, 2 in normal traffic, and 0 or 1 when a disconnect is already under way. */
int kdatacache_disconnect(void)
{
    const uint32_t previous = m_commSystemState;
    if (previous != 1 && previous != 2)
        m_commSystemState = 1;
    return (int)previous - 1;
}

uint8_t kdatacache_isDisconnected(void)
{
    return m_disconnected;
}

/* ---- receive ---- */

/* The request's identifier and data identifier from the Read text; 0 when it has none. */
static int parseRequest(uint32_t *id, uint16_t *dataId, char *dataText, size_t dataSize)
{
    const char *text = m_systemCacheValue.read[0];
    const char *hash = strchr(text, '#');
    if (!hash || hash == text)
        return 0;
    uint32_t value = 0;
    for (const char *p = text; p < hash; ++p) {
        const int d = hexDigit(*p);
        if (d < 0)
            return 0;
        value = (value << 4) | (uint32_t)d;
    }
    *id = value;
    /* The checks run left to right and stop at the terminator, so a short text is not read past
       its end. */
    const int first = hexDigit(hash[1]) >= 0 && hexDigit(hash[2]) >= 0
        ? hexDigit(hash[1]) * 16 + hexDigit(hash[2])
        : -1;
    if (first < 0)
        return 0;
    if (first & 0x80) {
        /* A QSL request: one identifier byte, answered as 0x8000 plus that byte. */
        *dataId = (uint16_t)(0x8000u | (unsigned)first);
        snprintf(dataText, dataSize, "%.2s", hash + 1);
        return 1;
    }
    /* A missing second byte counts as 0: "601#10" asks for 0x1000, while dataText stays "10". */
    const int second = hexDigit(hash[3]) >= 0 && hexDigit(hash[4]) >= 0
        ? hexDigit(hash[3]) * 16 + hexDigit(hash[4])
        : 0;
    *dataId = (uint16_t)(first * 256 + second);
    snprintf(dataText, dataSize, "%.4s", hash + 1);
    return 1;
}

static void frameText(char *slot, const CanMessage *in, int upperId, const char *dataText)
{
    char text[64];
    int n = snprintf(text, sizeof text, upperId ? "%X#%s" : "%x#%s", (unsigned)in->id, dataText);
    const unsigned length = in->ctrl & KCAN_CTRL_LENGTH;
    /* The length includes the identifier bytes, two with KCAN_CTRL_VQSL and one without, so length
       6 with that flag leaves four payload bytes. */
    const unsigned idBytes = (in->ctrl & KCAN_CTRL_VQSL) ? 2u : 1u;
    unsigned payload = length > idBytes ? length - idBytes : 0;
    if (payload > 8)
        payload = 8;
    for (unsigned i = 0; i < payload && n > 0 && (size_t)n < sizeof text - 3; ++i)
        n += snprintf(text + n, sizeof text - (size_t)n, "%02X", in->data[i]);
    /* Cut to the 20 characters of a slot. */
    kcan_copyText(slot, KCAN_RAW_SLOT_SIZE, text);
}

static int answerCapture(const CanMessage *in)
{
    uint32_t id;
    uint16_t dataId;
    char dataText[8];
    if (!parseRequest(&id, &dataId, dataText, sizeof dataText))
        return 0;
    /* The answer identifier is the request's with bit 0 cleared and bit 2 set: a request to 0x601
       is answered from 0x604. */
    if (in->id != (uint16_t)((id & ~1u) | 4u) || in->dataId != dataId)
        return 0;
    /* Answers fill the first free slot. When the slots are full the text is dropped, but the frame
       still counts as captured. */
    for (int i = 1; i < KCAN_RAW_SLOTS; ++i) {
        if (!m_systemCacheValue.read[i][0]) {
            frameText(m_systemCacheValue.read[i], in, 0, dataText);
            break;
        }
    }
    return 1;
}

static int monitorCapture(const CanMessage *in)
{
    if (in->dataId < 0x1500 || in->dataId > 0x15FF)
        return 0;
    uint32_t id;
    uint16_t dataId;
    char dataText[8];
    /* The requested item overwrites slot 1 each time; other items in the range collect from slot 2
       on. */
    if (parseRequest(&id, &dataId, dataText, sizeof dataText) && (uint16_t)(id & ~1u) == in->id
        && dataId == in->dataId) {
        frameText(m_systemCacheValue.read[1], in, 1, dataText);
        return 1;
    }
    char own[8];
    snprintf(own, sizeof own, "%04X", (unsigned)in->dataId);
    for (int i = 2; i < KCAN_RAW_SLOTS; ++i) {
        if (!m_systemCacheValue.read[i][0]) {
            frameText(m_systemCacheValue.read[i], in, 1, own);
            break;
        }
    }
    return 1;
}

void kdatacache_setCanMessageValue(const CanMessage *in)
{
    if (!in)
        return;
    if ((m_systemCacheValue.configuration & 1u) && m_systemCacheValue.read[0][0]
        && answerCapture(in))
        return;
    if ((m_systemCacheValue.configuration & 2u) && monitorCapture(in))
        return;
    if (!(in->id & KCAN_ID_CRATE)) {
        kmodule_setCanMessageValue(in);
        return;
    }
    const uint16_t line = KCAN_ID_LINE(in->id);
    const uint16_t position = KCAN_ID_ADDRESS(in->id);
    /* A crate address beyond the 16 crates of a line has no record. */
    if (position >= KCAN_CRATES)
        return;
    /* The second test routes a log-on frame whose class byte is 46, the code of '.', even if
       kcrate_isTrb7q does not know the crate. */
    if (kcrate_isTrb7q(line, position) || (in->dataId == 0x80D8 && in->data[1] == '.'))
        kcrate_setCanMessageValue(in);
    else
        kcrateTrbQ7K_setCanMessageValue(in);
}
