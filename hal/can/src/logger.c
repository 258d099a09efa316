/* The log ring of fixed 96-byte lines and the library's locks. */
#define _POSIX_C_SOURCE 200809L
#include "kcan_private.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Formats log entries as text lines, keeps them in a bounded ring until a reader takes them, and
   holds the cache lock together with a per-thread flag of who has it. A line is built in a local
   buffer only if its level shares a bit with the stored mask, then copied into the ring under the
   log mutex, which also guards the mask and the indexes. kcan_setupLogRing has to run first,
   because appends are refused while the ring has no storage. The mask starts at zero, so nothing
   is logged until a level is set. */
KLoggerFifo m_fifo;

pthread_mutex_t kcan_moduleAnswerMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t kcan_crateAnswerMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t kcan_trbQ7KAnswerMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t m_logMutex = PTHREAD_MUTEX_INITIALIZER;
/* Keeps the C interface and the transport's scheduler and receive calls apart. */
static pthread_mutex_t m_cacheMutex = PTHREAD_MUTEX_INITIALIZER;

static uint32_t m_levelMask;
static char m_logStorage[KCAN_LOG_LINES * KCAN_LOG_LINE_SIZE];

/* Set while this thread holds the cache lock, so that a long wait inside a locked call
 * can let the other side in meanwhile. */
static _Thread_local int m_cacheLockHeld;

/* A thread that already holds the lock must not call this again: the mutex is not set up as
   recursive and the flag keeps no depth. */
void kmutex_lock(void)
{
    pthread_mutex_lock(&m_cacheMutex);
    m_cacheLockHeld = 1;
}

void kmutex_unlock(void)
{
    m_cacheLockHeld = 0;
    pthread_mutex_unlock(&m_cacheMutex);
}

int kcan_releaseCacheLock(void)
{
    if (!m_cacheLockHeld)
        return 0;
    kmutex_unlock();
    return 1;
}

void writeLogEvent(void) { }

void kloggerfifo_init(KLoggerFifo *ring, char *storage, uint8_t capacity)
{
    if (!ring)
        return;
    pthread_mutex_lock(&m_logMutex);
    ring->readIndex = 0;
    ring->writeIndex = 0;
    ring->count = 0;
    /* A ring without storage gets capacity 0 whatever the caller passed, so its fields cannot
       promise slots that do not exist. */
    ring->capacity = storage ? capacity : 0;
    ring->storage = storage;
    if (storage)
        memset(storage, 0, (size_t)capacity * KCAN_LOG_LINE_SIZE);
    pthread_mutex_unlock(&m_logMutex);
}

void kcan_setupLogRing(void)
{
    kloggerfifo_init(&m_fifo, m_logStorage, KCAN_LOG_LINES);
}

void kloggerfifo_setLevel(uint32_t level)
{
    kcan_setLogRingLevel(level);
}

void kcan_setLogRingLevel(uint32_t level)
{
    pthread_mutex_lock(&m_logMutex);
    m_levelMask = level;
    pthread_mutex_unlock(&m_logMutex);
}

uint32_t kcan_logRingLevel(void)
{
    pthread_mutex_lock(&m_logMutex);
    uint32_t level = m_levelMask;
    pthread_mutex_unlock(&m_logMutex);
    return level;
}

/* Levels are bit sets: 0x06 passes a mask of 0x04, and level 0 passes none. This takes the log
   mutex itself, so it must not be called with that mutex held. */
static int passes(uint32_t level)
{
    return (level & kcan_logRingLevel()) != 0;
}

static int appendLine(const char line[KCAN_LOG_LINE_SIZE])
{
    int stored = 0;
    pthread_mutex_lock(&m_logMutex);
    /* One slot stays unused so that the line last handed out by kloggerfifo_getInfo is not
       overwritten while its reader still uses it. With capacity 4 and readIndex 0, appends fill
       slots 1, 2 and 3 and the next is refused. A full ring thus drops the new line and keeps the
       older ones. */
    if (m_fifo.storage && m_fifo.capacity > 1 && m_fifo.count < m_fifo.capacity - 1) {
        ++m_fifo.count;
        m_fifo.writeIndex = (uint8_t)((m_fifo.writeIndex + 1) % m_fifo.capacity);
        memcpy(m_fifo.storage + (size_t)m_fifo.writeIndex * KCAN_LOG_LINE_SIZE, line,
            KCAN_LOG_LINE_SIZE);
        stored = 1;
    }
    pthread_mutex_unlock(&m_logMutex);
    return stored;
}

int kloggerfifo_setMessage(uint32_t level, const char *text, uint16_t first, uint16_t second)
{
    if (!passes(level))
        return 0;
    char line[KCAN_LOG_LINE_SIZE] = {0};
    if (snprintf(
            line, sizeof line, "%02x %s %hu.%hu!", (unsigned)level, text ? text : "", first, second)
        < 0)
        return 0;
    return appendLine(line);
}

/* The quality name of an item's quality text; numbers other than 0..4 get a text of their own. */
static const char *qualityName(const char *quality)
{
    static const char *const names[] = {
        "QUA INVALID", "QUA INIT", "QUA OK", "QUA BAD", "QUA ERROR"};
    size_t n = strnlen(quality, VARN_QUALITY_SIZE);
    /* A length equal to the buffer size means that no NUL was found, so the text is not a complete
       number. */
    if (n == 0 || n >= VARN_QUALITY_SIZE)
        return "QUA UNKNOWN";
    unsigned value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (quality[i] < '0' || quality[i] > '9')
            return "QUA UNKNOWN";
        /* Leading zeros do not matter: "002" goes 0, 0, 2 and gives "QUA OK", just as "2" would. */
        value = value * 10 + (unsigned)(quality[i] - '0');
    }
    return value <= 4 ? names[value] : "QUA UNKNOWN";
}

/* The quality name comes last, so a long value can push it off the line. Returns 0 for a null
   item, a masked level or a full ring. */
int kloggerfifo_setApiInfo(uint32_t level, const char *text, const VarnItem *item)
{
    if (!item || !passes(level))
        return 0;
    char object[VARN_OBJECT_SIZE];
    char value[VARN_VALUE_SIZE];
    char quality[VARN_QUALITY_SIZE];
    kcan_copyText(object, sizeof object, item->object);
    kcan_copyText(value, sizeof value, item->value);
    kcan_copyText(quality, sizeof quality, item->quality);
    char line[KCAN_LOG_LINE_SIZE] = {0};
    /* Long values are cut at the line's end. */
    if (snprintf(line, sizeof line, "%02x %s [ %s = %s ] %s", (unsigned)level, text ? text : "",
            object, value, qualityName(quality))
        < 0)
        return 0;
    return appendLine(line);
}

/* Appends printf output to what is left of the line. */
static void appendf(char *line, size_t *used, const char *format, unsigned long a, unsigned long b)
{
    if (*used >= KCAN_LOG_LINE_SIZE - 1)
        return;
    int n = snprintf(line + *used, KCAN_LOG_LINE_SIZE - *used, format, a, b);
    /* snprintf reports the length it wanted, not what it wrote. With 94 of 96 bytes used, " 1F"
       wants 3 but only 1 character fits beside the NUL, so the count moves to 95 and later calls
       do nothing. */
    if (n > 0)
        *used +=
            (size_t)n < KCAN_LOG_LINE_SIZE - *used ? (size_t)n : KCAN_LOG_LINE_SIZE - 1 - *used;
}

int kloggerfifo_setFrame(uint32_t level, const char *text, const CanMessage *frame,
    unsigned long number, unsigned long answers)
{
    if (!frame)
        return 0;
    /* The mask is read once, so the level bits printed below are the very ones that let the frame
       through. */
    uint32_t mask = kcan_logRingLevel();
    if (!(level & mask))
        return 0;
    char line[KCAN_LOG_LINE_SIZE] = {0};
    int n = snprintf(line, sizeof line, "%02x %s %04X [", (unsigned)(level & mask),
        text ? text : "", (unsigned)frame->id);
    size_t used = n < 0 ? 0 : ((size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    int vqsl = (frame->ctrl & KCAN_CTRL_VQSL) != 0;
    if (vqsl)
        appendf(line, &used, " %04lX", frame->dataId, 0);
    else
        appendf(line, &used, " %02lX", frame->dataId & 0xFFu, 0);
    /* The length field counts the identifier bytes too: a length of 4 with a two-byte identifier
       leaves 2 payload bytes to print. */
    unsigned length = frame->ctrl & KCAN_CTRL_LENGTH;
    unsigned idBytes = vqsl ? 2u : 1u;
    /* A frame shorter than its identifier carries no payload byte at all. */
    unsigned payload = length > idBytes ? length - idBytes : 0;
    if (payload > sizeof frame->data)
        payload = sizeof frame->data;
    for (unsigned i = 0; i < payload; ++i)
        appendf(line, &used, " %02lX", frame->data[i], 0);
    appendf(line, &used, "] ", 0, 0);
    appendf(line, &used, "number = %lu expected answers = %lu", number, answers);
    return appendLine(line);
}

/* Hands out a pointer into the ring, not a copy; the text holds until the next successful call or
   a new init. With a null `out` the line is still consumed, and on an empty ring `out` is left
   untouched. */
int kloggerfifo_getInfo(const char **out)
{
    int taken = 0;
    pthread_mutex_lock(&m_logMutex);
    if (m_fifo.storage && m_fifo.count != 0) {
        --m_fifo.count;
        m_fifo.readIndex = (uint8_t)((m_fifo.readIndex + 1) % m_fifo.capacity);
        if (out)
            *out = m_fifo.storage + (size_t)m_fifo.readIndex * KCAN_LOG_LINE_SIZE;
        taken = 1;
    }
    pthread_mutex_unlock(&m_logMutex);
    return taken;
}
