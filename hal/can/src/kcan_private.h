/* Declarations shared inside the library only (hidden visibility). */
#ifndef KCAN_PRIVATE_H
#define KCAN_PRIVATE_H

#include "varn_can.h"

#include <pthread.h>

/* Cell states. Each has one meaning: a state that asks for a read never asks for a
 * send, so that a protection (the re-read after a trip) cannot turn into an action. */
enum {
    KCAN_STATE_NONE = 0,
    KCAN_STATE_READ = 1,
    KCAN_STATE_LOST = 2,
    KCAN_STATE_VALID = 3,
    /* A value the operator wrote waits to be sent. */
    KCAN_STATE_SET = 4,
    /* The read-back of a written value is under way. */
    KCAN_STATE_CONFIRM = 5,
    /* 6..55: countdown after a write; at 56 the written value is read back. */
    KCAN_STATE_COUNT_FIRST = 6,
    KCAN_STATE_READ_BACK = 56,
    /* The channel went off by itself: its control word is read again; nothing is sent. */
    KCAN_STATE_OFF_REREAD = 57,
    /* A written value the device never confirmed after the bounded attempts; not sent
     * again while the module answers (quality "004"). The mark ends once it has been read
     * through the C interface and the cell has been answered since, in either order, so that
     * a reader learns of it however soon the next answer comes. */
    KCAN_STATE_UNCONFIRMED = 58,
    /* The mark has been read; the next answer ends it (the value is asked for now and then). */
    KCAN_STATE_UNCONFIRMED_READ = 59,
    /* The cell has been answered since; the next read reports the mark once and ends it. */
    KCAN_STATE_UNCONFIRMED_ANSWERED = 60,
    /* A bit write came after a write that was given up: what the device holds is not known,
     * so the word is read first and the named bits are put on what it brings. For a channel
     * word (written 16 bits wide) `valueSet` holds the named bits in its low half and which
     * bits were named in its high half; a module word keeps them in `namedBits`. */
    KCAN_STATE_BIT_WAIT = 61
};

/* Attempts of one write whose read-back went unanswered or brought another value before it
 * is given up as unconfirmed (each attempt but the last sends the value again). */
#define KCAN_READ_BACK_ATTEMPTS 3u

/* `tally` of a cell: the count of the write under way, or of the visits of a given-up value. */
#define KCAN_TALLY_COUNT 0x3FFFu
/* Control cell: an off the caller wrote went to the device since its status last showed on,
 * so a status that goes off may be that off, not the channel going off by itself. */
#define KCAN_TALLY_OFF_SENT 0x8000u
/* Control cell: an on went to the device and its status has not shown the channel on since, so
 * a status that shows it off is an off as well (the channel may have gone off before a poll). */
#define KCAN_TALLY_ON_UNSEEN 0x4000u

/* Polling visits of a module between two asks for a given-up value: an ask left unanswered
 * holds the module for a time-out, which this keeps below 1 % of the poll cycles. */
#define KCAN_REASK_VISITS 1024u

static inline unsigned kcan_tallyCount(uint16_t tally)
{
    return tally & KCAN_TALLY_COUNT;
}

static inline void kcan_setTallyCount(uint16_t *tally, unsigned count)
{
    *tally = (uint16_t)((*tally & ~KCAN_TALLY_COUNT) | (count & KCAN_TALLY_COUNT));
}

/* An answer came for a cell: returns 1 when it ends a given-up mark or there is none, 0 when
 * the mark stays (the answer is noted for the read that ends it). */
static inline int kcan_answerEndsMark(uint32_t *state)
{
    if (*state == KCAN_STATE_UNCONFIRMED || *state == KCAN_STATE_UNCONFIRMED_ANSWERED) {
        *state = KCAN_STATE_UNCONFIRMED_ANSWERED;
        return 0;
    }
    return 1;
}

/* A read through the C interface has reported a cell's quality: returns 1 when that ended a
 * given-up mark (the cell is valid again with quality "002"). */
static inline int kcan_readEndsMark(uint32_t *state)
{
    if (*state == KCAN_STATE_UNCONFIRMED) {
        *state = KCAN_STATE_UNCONFIRMED_READ;
    } else if (*state == KCAN_STATE_UNCONFIRMED_ANSWERED) {
        *state = KCAN_STATE_VALID;
        return 1;
    }
    return 0;
}

/* The read-back of a written channel value brought another value: the write did not take
 * (a frame lost on the line, or a value the module refused). Sent again (or only read back
 * again) like after an unanswered read-back, a bounded number of times in a row for the
 * value; then given up as not confirmed (module.c). */
void kmodule_readBackDiffers(ChannelCell *cell, unsigned column);
/* The same for a module item, whose answer has been stored. */
void kmodule_moduleReadBackDiffers(uint16_t line, uint16_t position, uint32_t column);

/* Bits of a channel's control word that the library itself looks at. */
#define KCAN_CONTROL_ON 0x0008u
#define KCAN_CONTROL_EMERGENCY_OFF 0x0020u

/* A written value given up as unconfirmed. */
static inline int kcan_stateGivenUp(uint32_t state)
{
    return state >= KCAN_STATE_UNCONFIRMED && state <= KCAN_STATE_UNCONFIRMED_ANSWERED;
}

/* A write sent and not confirmed yet. A bit write that comes meanwhile is put on the word its
 * read-back brings (the device may have changed a bit of it by itself, as a trip clears the on
 * bit): for a channel word `valueSet` then holds the bits named since in its high half (its
 * low half is all a 16-bit write carries), for a module word `namedBits`. */
static inline int kcan_stateInFlight(uint32_t state)
{
    return state == KCAN_STATE_CONFIRM
        || (state >= KCAN_STATE_COUNT_FIRST && state <= KCAN_STATE_READ_BACK);
}

/* Channel words that take bit writes (the event status is a reset, not a word). */
static inline int kcan_channelWordColumn(unsigned column)
{
    return column == 2 || column == 4 || column == 5 || column == 7;
}

/* A cell that holds a value the operator wrote and the device has not confirmed. */
static inline int kcan_stateHoldsWrite(uint32_t state)
{
    return state == KCAN_STATE_SET || kcan_stateGivenUp(state) || state == KCAN_STATE_BIT_WAIT
        || (state >= KCAN_STATE_CONFIRM && state <= KCAN_STATE_READ_BACK);
}

/* A given-up value (a write not confirmed, or a re-read that went unanswered: unknown while
 * the module is polled) is asked for again every KCAN_REASK_VISITS polling visits; returns 1
 * when this visit asks. */
static inline int kcan_reaskDue(uint32_t state, uint16_t *tally)
{
    if (state != KCAN_STATE_UNCONFIRMED && state != KCAN_STATE_UNCONFIRMED_READ
        && state != KCAN_STATE_LOST)
        return 0;
    const unsigned visits = kcan_tallyCount(*tally) + 1u;
    kcan_setTallyCount(tally, visits >= KCAN_REASK_VISITS ? 0u : visits);
    return visits >= KCAN_REASK_VISITS;
}

extern pthread_mutex_t kcan_moduleAnswerMutex;
extern pthread_mutex_t kcan_crateAnswerMutex;
extern pthread_mutex_t kcan_trbQ7KAnswerMutex;

/* Bounded text helpers: the destination always ends in a NUL inside its size. */
void kcan_copyText(char *destination, size_t size, const char *source);
/* Appends a whole entry or nothing; returns 0 when it did not fit. */
int kcan_appendEntry(char *list, size_t size, const char *entry);
void kcan_setQuality(char *quality, const char *text);

/* Rebuilds the system CrateList text and count (system column 3). */
void kcan_rebuildCrateList(void);
/* The Status text of a line (system item: line 0). */
const char *kcan_statusText(uint16_t line);
/* The interface name of the last can_connect. */
const char *kcan_interfaceName(void);
uint32_t kcan_backplaneMask(void);
void kcan_setLogRingLevel(uint32_t level);
uint32_t kcan_logRingLevel(void);
void kcan_setupLogRing(void);
/* Lets go of the cache lock when this thread holds it; 1 when it did (take it again after). */
int kcan_releaseCacheLock(void);

/* Scheduler state cleared with the cache. */
void kcan_resetScheduler(void);

#endif /* KCAN_PRIVATE_H */

/* Module state machine and decoder. */
void kcan_resetModuleHandler(void);
void kcan_resetCrateHandler(void);
void kcan_resetTrbQ7KHandler(void);
void kcan_setCrateAlive(uint8_t alive, uint16_t line, uint16_t position, uint8_t trb);
void kcan_rebuildLineCrateList(uint16_t line);
void kmodule_requestMessageValue(
    CanMessage *out, uint16_t line, uint16_t position, uint16_t dataId, uint8_t half);
void kmodule_requestRowValue(
    CanMessage *out, uint16_t line, uint16_t position, uint8_t half, uint32_t row);
int kmodule_nextModuleToLogOn(void);
uint8_t ksystem_requestDelay(uint8_t channels);
void kmodule_setCanMessageValue(const CanMessage *in);
void kmodule_setReceivedValue(
    uint32_t value, uint16_t line, uint16_t position, uint32_t column, uint32_t index);
uint16_t kchannel_columnForDataId(uint16_t dataId, uint8_t offset);
void kchannel_setReceivedValue(
    uint32_t value, uint16_t line, uint16_t position, uint16_t channel, uint32_t column);
void kchannel_canMessageValue(
    CanMessage *out, uint16_t line, uint16_t position, uint16_t channel, uint16_t column);
void kchannel_requestMessageValue(
    CanMessage *out, uint16_t line, uint16_t position, uint16_t channel, uint16_t column);
void kchannel_setOffInConsequenceFromCrateControl(
    uint16_t line, uint16_t position, uint16_t channel, uint16_t column);
