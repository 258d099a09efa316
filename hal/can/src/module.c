/* The module state machine: log-on, anti-collision, initial reads, polling and write sweeps. */
#define _POSIX_C_SOURCE 200809L
#include "kcan_private.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* m_moduleAddress is the position being served and m_moduleNextAddress the one the next call of
   kmodule_handler takes. A step that leaves the next address alone therefore gets the same module
   again, and a next address of 64 ends the line: tail then moves the walk to the following one. */
static uint16_t m_moduleLine;
static uint16_t m_moduleAddress;
static uint16_t m_moduleNextAddress;
/* Half of a double module to be served by log-on, anti-collision and log-off; 1 means that the
   first half is done and the second is still to come. The steps share it, so it goes back to 0
   when a module's last half is done. */
static uint8_t m_moduleHalf;
/* Counts the positions of the current line found not logged on. tail clears it at the end of the
   line; at 64 the whole line counts as idle. */
static uint8_t m_moduleNotLogged;
static uint8_t m_moduleLogOnPending;
/* Status requests made in a row by initialReads without the status becoming known; it goes back to
   0 once the status is there. */
static uint8_t m_moduleStatusRetries;
static uint16_t m_moduleSearchAddresses;
static uint16_t m_moduleSearchLines;
/* 64 and 16 lie just outside the valid positions and lines and mean that no search has begun. The
   first call of kmodule_nextModuleToLogOn puts the place it starts from here, so that the walk can
   return to it afterwards. */
static uint16_t m_moduleSearchHomeAddress = 64;
static uint16_t m_moduleSearchHomeLine = 16;

/* Phase of the write sweep: 0 is plain polling, 2 sends waiting writes module by module without
   waiting for answers, and 1 goes round again to read the written values back. A write found in
   any phase sets it to 2; endSweep sets it back to 0. */
static uint32_t m_moduleSweep;
static uint16_t m_moduleSweepLineVisits;
static uint16_t m_moduleSweepVisits;
static uint16_t m_moduleSweepLines;
/* Where the sweep began, with 16 and 64 for no sweep. They are set by the first write of a sweep
   and not by later ones, so that the read-back round and the polling after it start from the same
   module. */
static uint16_t m_moduleSweepFirstLine = 16;
static uint16_t m_moduleSweepFirstAddress = 64;
static uint8_t m_moduleWriteHalf;
/* Which of the four measured values the current module is asked for next, 0 to 3. It is shared by
   all modules, which works because measurementStep moves on to the next position when the fourth
   value has been requested. */
static uint16_t m_modulePollSubStep;
static uint8_t m_modulePollHalf;
/* The line whose first listed module advances the system's cycle counter; 16 means that the next
   module to start its measurements chooses its own line. */
static uint16_t m_moduleCycleLine = 16;

/* Puts the walk, the search and the sweep back to their starting values. The module records and
   cache states are left as they are, so modules keep their handlerState over this call. */
void kcan_resetModuleHandler(void)
{
    m_moduleLine = m_moduleAddress = m_moduleNextAddress = 0;
    m_moduleHalf = m_moduleNotLogged = m_moduleLogOnPending = m_moduleStatusRetries = 0;
    m_moduleSearchAddresses = m_moduleSearchLines = 0;
    m_moduleSearchHomeAddress = 64;
    m_moduleSearchHomeLine = 16;
    m_moduleSweep = 0;
    m_moduleSweepLineVisits = m_moduleSweepVisits = m_moduleSweepLines = 0;
    m_moduleSweepFirstLine = 16;
    m_moduleSweepFirstAddress = 64;
    m_moduleWriteHalf = 0;
    m_modulePollSubStep = 0;
    m_modulePollHalf = 0;
    m_moduleCycleLine = 16;
}

static ModuleRecord *record(uint16_t line, uint16_t position)
{
    return &m_moduleCacheValue[line & 0xF][position & 0x3F];
}

static uint32_t *cellState(uint16_t line, uint16_t position, uint32_t column)
{
    return &m_moduleCacheState[line & 0xF][position & 0x3F][column];
}

/* ---- answers ---- */

void kmodule_addAnswers(uint16_t line, uint16_t module, uint16_t count)
{
    /* Despite its name this stores the count and does not add to it: a new request replaces
       whatever was still outstanding from the one before. The mutex is the one under which
       kmodule_decrementAnswers takes answers off. */
    if (line >= KCAN_LINES || module >= KCAN_MODULES)
        return;
    pthread_mutex_lock(&kcan_moduleAnswerMutex);
    m_moduleCacheValue[line][module].answers = count;
    pthread_mutex_unlock(&kcan_moduleAnswerMutex);
}

void kmodule_resetAnswers(uint16_t line, uint16_t module)
{
    kmodule_addAnswers(line, module, 0);
}

void kmodule_decrementAnswers(uint16_t line, uint16_t module)
{
    if (line >= KCAN_LINES || module >= KCAN_MODULES)
        return;
    pthread_mutex_lock(&kcan_moduleAnswerMutex);
    /* Stops at zero, so that a surplus frame, or a late one that comes after kmodule_resetAnswers,
       does not carry the count past it. */
    if (m_moduleCacheValue[line][module].answers)
        --m_moduleCacheValue[line][module].answers;
    pthread_mutex_unlock(&kcan_moduleAnswerMutex);
}

int kmodule_isSetCacheTimeOutState(ModuleRecord *module, uint32_t state, uint8_t *toggle)
{
    /* For a double module the first call just sets the caller's toggle and returns 0; the second
       call changes the state, so both halves are served before the module moves on. The toggle
       belongs to the caller and must start at 0. */
    if (module->doubleModule && *toggle == 0) {
        *toggle = 1;
        return 0;
    }
    *toggle = 0;
    module->handlerState = state;
    return 1;
}

int incrementModuleAddress(uint16_t line, uint16_t *module)
{
    if (line >= KCAN_LINES)
        return 0;
    /* Tries the 63 other positions and skips those in state 0. From position 5 it looks at 6 to 63
       and then 0 to 4; when none is handled, the step after the loop brings it back to 5 and the
       result is 0. */
    for (int step = 1; step < 64; ++step) {
        *module = (uint16_t)((*module + 1) % 64);
        if (m_moduleCacheValue[line][*module].handlerState != 0)
            return 1;
    }
    *module = (uint16_t)((*module + 1) % 64);
    return 0;
}

int incrementLineAddress(uint16_t *line, uint16_t *count)
{
    /* Stops after one round when no line has modules. */
    for (int step = 0; step < KCAN_LINES; ++step) {
        *line = (uint16_t)((*line + 1) % KCAN_LINES);
        /* Empty lines that are stepped over count too, so the sweep can tell from the total when
           it has gone round all lines. The starting line is tried last: if it is the one line with
           modules, the result is 1 and the count has grown by KCAN_LINES. */
        ++*count;
        if (kline_moduleNumber(*line) != 0)
            return 1;
    }
    return 0;
}

/* ---- alive and lists ---- */

void kmodule_setAlive(uint8_t alive, uint16_t line, uint16_t module)
{
    if (line >= KCAN_LINES || module >= KCAN_MODULES)
        return;
    ModuleRecord *m = &m_moduleCacheValue[line][module];
    /* Nothing is stamped when the state does not change, so the time stamps tell when the module
       came or went and not when this was last called. */
    if (m->alive == alive)
        return;
    createTimeStamp(m_lineCacheTimeStampLastChanged[line][2]);
    kcan_setQuality(m_lineCacheQuality[line][2], "002");
    createTimeStamp(m_systemCacheTimeStampLastChanged[4]);
    kcan_setQuality(m_systemCacheQuality[4], "002");
    kcan_setQuality(m_moduleCacheQuality[line][module][1], "002");
    createTimeStamp(m_moduleCacheTimeStampLastRefreshed[line][module][1]);
    createTimeStamp(m_moduleCacheTimeStampLastChanged[line][module][1]);
    /* The flag must be stored before the list is rebuilt below, since the list is made from the
       flags of all positions of the line. */
    m->alive = alive;

    char *list = m_lineCacheValue[line].moduleList;
    list[0] = '\0';
    for (unsigned p = 0; p < KCAN_MODULES; ++p) {
        if (m_moduleCacheValue[line][p].alive) {
            char entry[8];
            snprintf(entry, sizeof entry, "%u,", p);
            kcan_appendEntry(list, KCAN_LIST_SIZE, entry);
        }
    }
    /* The last comma is cut off: modules 3 and 7 give "3,7," and then "3,7". An empty list stays
       an empty string, which waitForAnswers and measurementStep test for, and measurementStep
       reads the first number of the list. */
    size_t n = strlen(list);
    if (n && list[n - 1] == ',')
        list[n - 1] = '\0';
    m_lineCacheValue[line].moduleNumber = kline_moduleNumber(line);
    createTimeStamp(m_lineCacheTimeStampLastRefreshed[line][3]);
    memcpy(m_lineCacheTimeStampLastChanged[line][3], m_lineCacheTimeStampLastRefreshed[line][3],
        KCAN_TIMESTAMP_SIZE);
    kcan_setQuality(m_lineCacheQuality[line][3], "002");
}

/* ---- request builders ---- */

static uint16_t canAddress(uint16_t line, uint16_t position, uint8_t half)
{
    /* On a line without a back plane the position is itself the CAN address. Otherwise the slot
       number is translated, and a double module has an address for each half; for a single module
       the half is ignored. */
    if (!(kcan_backplaneMask() & (1u << line)))
        return position;
    if (record(line, position)->doubleModule)
        return kcan_slotNumberToDoubleModuleAddress(position, half);
    return kcan_slotNumberToSingleModuleAddress(position);
}

void kmodule_requestMessageValue(
    CanMessage *out, uint16_t line, uint16_t position, uint16_t dataId, uint8_t half)
{
    ModuleRecord *m = record(line, position);
    memset(out, 0, sizeof *out);
    out->id = (uint16_t)((line << 12) | KCAN_ID_TO_DEVICE | KCAN_ID_READ
        | ((canAddress(line, position, half) & 0x3Fu) << 3));
    out->ctrl = (uint8_t)((line ? KCAN_CTRL_EXTENDED : 0) | KCAN_CTRL_VQSL | KCAN_CTRL_PRESENT | 2);
    out->dataId = dataId;
    uint16_t answers;
    if (kcan_isChannelDataId(dataId)) {
        out->ctrl = (uint8_t)((out->ctrl & ~KCAN_CTRL_LENGTH) | 5);
        /* One bit for each channel asked, high byte first: 8 channels give 0x00FF and 16 give
           0xFFFF. Above 16 the two bytes stay zero from the memset, as the mask has no room for
           more. */
        if (m->channelNumber <= 16) {
            uint16_t mask = (uint16_t)((1u << m->channelNumber) - 1u);
            out->data[0] = (uint8_t)(mask >> 8);
            out->data[1] = (uint8_t)mask;
        }
        /* One answer per channel is awaited, counted for the half addressed, since channelNumber
           is the count of one half. The longer time-out leaves room for all of them; it is counted
           in visits of waitForAnswers and not in a unit of time. */
        answers = m->channelNumber;
        m->timeOut = 500;
    } else if (isGroupDataId(dataId)) {
        answers = (dataId == 0x2001 || dataId == 0x2005 || dataId == 0x2006) ? 1 : 8;
        m->timeOut = 500;
    } else {
        answers = 1;
        m->timeOut = 50;
    }
    /* The count must be in place before the frame leaves the caller, because an answer lowers it
       through kmodule_decrementAnswers as soon as it is decoded. */
    kmodule_addAnswers(line, position, answers);
    m->requestPending = 1;
}

void kmodule_requestRowValue(
    CanMessage *out, uint16_t line, uint16_t position, uint8_t half, uint32_t row)
{
    ModuleRecord *m = record(line, position);
    uint16_t dataId = (uint16_t)m_moduleItemProperties[row % KCAN_MODULE_COLUMNS].dataId;
    /* Columns 3 to 5 are the words whose data identifier moves with the module's offset: with an
       offset of 0x80, 0x1001 becomes 0x1081. The answer is matched to the same column by taking
       the 0x80 off again. */
    if (row >= 3 && row <= 5)
        dataId = (uint16_t)(dataId + m->dataIdOffset);
    uint16_t id = (uint16_t)(((position & 0x3Fu) << 3) | KCAN_ID_TO_DEVICE | (line << 12));
    kcan_createStandardVqslMessage(out, id, half, line != 0, dataId, 2, NULL);
    out->id |= KCAN_ID_READ;
    kmodule_addAnswers(line, position, 1);
    m->timeOut = 50;
}

static void remember(ModuleRecord *m, const CanMessage *out)
{
    /* An ordinary request is no re-read, so the marks of an earlier one are cleared: a missing
       answer now counts against the module and not against one cell. requestId is kept because
       countAnswer compares the address of an incoming frame with it. */
    m->rereadPending = 0;
    m->rereadColumn = 0xFF;
    m->requestId = out->id;
    m->requestDataId = out->dataId;
    m->handlerState = 4;
}

/* ---- log-on search ---- */

int kmodule_nextModuleToLogOn(void)
{
    /* All 16 lines have been searched: the walk goes back to where the search began, and the homes
       are cleared so that the next call starts a new search. */
    if (m_moduleSearchLines >= 16) {
        m_moduleLine = m_moduleSearchHomeLine < 16 ? m_moduleSearchHomeLine : 0;
        m_moduleAddress = m_moduleSearchHomeAddress < 64 ? m_moduleSearchHomeAddress : 0;
        m_moduleSearchAddresses = 0;
        m_moduleSearchLines = 0;
        m_moduleSearchHomeLine = 16;
        m_moduleSearchHomeAddress = 64;
        return 0;
    }
    if (m_moduleSearchHomeAddress == 64) {
        m_moduleSearchHomeAddress = m_moduleAddress;
        m_moduleSearchAddresses = 0;
    }
    if (m_moduleSearchHomeLine == 16) {
        m_moduleSearchHomeLine = m_moduleLine;
        m_moduleSearchLines = 0;
    }
    m_moduleAddress = (uint16_t)((m_moduleAddress + 1) % 64);
    /* The first line is searched from the position after the home one, the following lines from
       position 0. The 64th step on a line moves to the next line and looks at its position 0 in
       the same call, so a full line takes 64 calls. */
    if (++m_moduleSearchAddresses > 63) {
        ++m_moduleSearchLines;
        m_moduleLine = (uint16_t)((m_moduleLine + 1) % 16);
        m_moduleAddress = 0;
        m_moduleSearchAddresses = 0;
    }
    /* The call enters the finishing branch at the top and returns from there, so it goes one level
       deep. */
    if (m_moduleSearchLines >= 16)
        return kmodule_nextModuleToLogOn();
    const ModuleRecord *m = record(m_moduleLine, m_moduleAddress);
    /* A 0 here does not end the search for good. It hands a module that is alive or beyond log-on
       back to the normal handler, while the counters and the home stay, so the next call goes on
       from this position. */
    return m->handlerState <= 2 && !m->alive;
}

/* ---- log-on and log-off ---- */

static int readyToLogOn(uint16_t line, uint16_t position)
{
    /* The back-plane timer must have run past 3000, so that the kind of crate is settled before
       addresses are given out. If crate 0 answers, its item 17 must be valid as well, the same
       item without which kmodule_setCanMessageValue drops early frames. */
    return kcan_logged(line, position) && m_timeOutBackPlaneType > 3000
        && (!m_crateCacheValue[0][0].alive || m_crateCacheState[0][0][17] == KCAN_STATE_VALID);
}

/* ---- writes the device may have missed ---- */

/* What a cell holds, for the rules below. */
typedef struct
{
    /* The pointers lead into the cache, so the rules below change the cell itself. Module items
       and channel cells can then share one set of rules although they are stored differently. */
    uint32_t *state;
    uint32_t *set; /* the channel's set value; NULL for a module item */
    uint16_t *tally;
    uint32_t *namedBits; /* a module word's bits waiting for a read; NULL for a channel */
    int eventReset; /* an event-status write clears the events it names */
    int channelControl;
    int channelWord; /* a channel word that takes bit writes */
} HeldCell;

/* Bits named by bit writes that wait for the read of the word (KCAN_STATE_BIT_WAIT, or a
 * write on its way). */
static uint32_t heldNamed(const HeldCell *h)
{
    /* A module keeps its named bits in a field of its own, as its words can be 32 bits wide. A
       channel word keeps them in the high half of the set value: 0x00080008 names bit 3 and sets
       it, 0x00080000 names bit 3 and clears it. */
    if (h->namedBits)
        return *h->namedBits;
    return h->channelWord ? *h->set >> 16 : 0u;
}

static HeldCell moduleHeld(uint16_t line, uint16_t position, uint32_t column)
{
    ModuleRecord *m = record(line, position);
    /* The set pointer stays NULL for a module item. That holds as long as channelControl and
       channelWord are 0, because the rules read through the pointer for channel cells alone. */
    HeldCell h = {cellState(line, position, column), NULL, &m->tally[column % KCAN_MODULE_COLUMNS],
        column >= 3 && column <= 5 ? &m->namedBits[column - 3] : NULL, column == 4, 0, 0};
    return h;
}

static HeldCell channelHeld(ChannelCell *cell, unsigned column)
{
    HeldCell h = {&cell->state, &cell->valueSet, &cell->tally, NULL, column == 3, column == 2,
        kcan_channelWordColumn(column)};
    return h;
}

/* Whether a value sent but not confirmed may go again. An event reset is not repeated: it
 * could clear an event that came after it. Nor is a channel control word with the on bit:
 * the channel may have gone off by itself since, and only the operator switches it on
 * again. With emergency-off set the on bit does nothing, so that word goes without it. */
static int mayResend(const HeldCell *h)
{
    if (h->eventReset)
        return 0;
    if (h->channelControl && (*h->set & KCAN_CONTROL_ON)) {
        /* This is more than a question: when both bits are held, the cached set value loses its on
           bit here. Callers therefore ask after the tests on the state, so that a cell without a
           write to repeat keeps its word. */
        if (!(*h->set & KCAN_CONTROL_EMERGENCY_OFF))
            return 0;
        *h->set &= ~KCAN_CONTROL_ON;
    }
    return 1;
}

/* The module was stopped (otherwise: communication lost) or logs on (otherwise: read it):
 * an operator's value it may not have taken is sent once it answers, but for an on (the
 * channel may have gone off by itself meanwhile); all else is read again, the re-read after
 * a trip included. */
static void keepAcrossSilence(const HeldCell *h, uint32_t otherwise)
{
    /* A bit write waiting for a read of its word goes on waiting, but for an on, or a clear of
     * emergency-off (which switches on a channel whose word holds the on bit). */
    if (*h->state == KCAN_STATE_BIT_WAIT) {
        /* The mask holds the on bit in both halves, so it matches an on that is named and set, and
           not a named off. Clearing both bits takes the request away whole; clearing the name
           alone would leave a stray on bit in the low half. */
        const uint32_t on = (KCAN_CONTROL_ON << 16) | KCAN_CONTROL_ON;
        const uint32_t emergency = KCAN_CONTROL_EMERGENCY_OFF << 16;
        if (h->channelControl && (*h->set & on) == on)
            *h->set &= ~on;
        /* The name is there but the value bit is not, which is a request to clear emergency-off.
           Dropping the name withdraws it; other bits named in the same word go on waiting. */
        if (h->channelControl && (*h->set & emergency) && !(*h->set & KCAN_CONTROL_EMERGENCY_OFF))
            *h->set &= ~emergency;
        /* With no name left there is nothing more to write, and the cell is treated like any other
           that lost its value. For a module item the pointer is NULL and the cell goes on waiting. */
        if (h->set && (*h->set >> 16) == 0)
            *h->state = otherwise;
        return;
    }
    /* A write not sent yet stays queued. One that may not be sent, such as an on or an event
       reset, falls through both tests below and ends in the state for a lost or unread value. */
    if (*h->state == KCAN_STATE_SET && mayResend(h))
        return;
    /* A word given up is not sent again: what the device holds was not known when it was
     * built (or it never became a word). It stays given up, and is asked for. */
    if (kcan_stateGivenUp(*h->state) && (h->channelWord || h->namedBits))
        return;
    if (kcan_stateHoldsWrite(*h->state) && mayResend(h))
        *h->state = KCAN_STATE_SET;
    else
        *h->state = otherwise;
}

/* A poll went unanswered: a value sent since may have missed the module too. It goes again
 * where it may; a read-back under way is asked again; a value given up stays so. */
static void keepAfterLostAnswer(const HeldCell *h)
{
    const uint32_t s = *h->state;
    /* These cells have nothing on its way: the write is still to go, waits for its word, was given
       up, or does not exist. */
    if (s == KCAN_STATE_SET || s == KCAN_STATE_BIT_WAIT || kcan_stateGivenUp(s)
        || !kcan_stateHoldsWrite(s))
        return;
    /* A value that may not be repeated is just asked for again. If it is still counting down to
       its read-back, nothing is changed, since the read-back comes by itself. */
    if (mayResend(h))
        *h->state = KCAN_STATE_SET;
    else if (s == KCAN_STATE_CONFIRM)
        *h->state = KCAN_STATE_READ_BACK;
}

/* A re-read of one cell went unanswered while it was the module's one request, or its
 * read-back brought another value. Counted for that cell's write alone. A written value is
 * sent again (or only read back again) until the attempts run out; then it is shown as not
 * confirmed. A channel that went off by itself is read again, and at the end shown as
 * unknown; nothing is sent for it. A bit write waiting for its word is given up the same way. */
static void attemptFailed(const HeldCell *h, char *quality)
{
    const uint32_t s = *h->state;
    /* The answer may have settled the cell meanwhile, or a new write may have replaced the old
       one; then the failure no longer concerns it and is not counted. */
    if (s != KCAN_STATE_CONFIRM && s != KCAN_STATE_OFF_REREAD && s != KCAN_STATE_BIT_WAIT)
        return;
    const unsigned attempts = kcan_tallyCount(*h->tally) + 1u;
    const int giveUp = attempts >= KCAN_READ_BACK_ATTEMPTS;
    /* Giving up clears the count, because kcan_reaskDue is then handed the same tally for the
       cell. Otherwise the count is kept in the cell, so one value that fails does not use up the
       attempts of another. */
    kcan_setTallyCount(h->tally, giveUp ? 0u : attempts);
    if (s == KCAN_STATE_CONFIRM) {
        if (giveUp) {
            /* Bits named since the write went out wait for the word now. */
            *h->state = heldNamed(h) ? KCAN_STATE_BIT_WAIT : KCAN_STATE_UNCONFIRMED;
            kcan_setQuality(quality, "004");
        } else {
            *h->state = mayResend(h) ? KCAN_STATE_SET : KCAN_STATE_READ_BACK;
        }
    } else if (s == KCAN_STATE_OFF_REREAD && giveUp) {
        *h->state = KCAN_STATE_LOST;
        kcan_setQuality(quality, "003");
    } else if (s == KCAN_STATE_BIT_WAIT && giveUp) {
        *h->state = KCAN_STATE_UNCONFIRMED;
        kcan_setQuality(quality, "004");
        /* The names have to go with the state, or heldNamed would still report bits waiting for a
           word that is no longer asked for. The channel keeps the low half, the value part of the
           word. */
        if (h->namedBits)
            *h->namedBits = 0;
        else
            *h->set &= 0xFFFFu;
    }
}

void kmodule_readBackDiffers(ChannelCell *cell, unsigned column)
{
    /* The module did answer, so the quality is set good first. The order matters: attemptFailed
       puts "004" over it when this was the last attempt. */
    kcan_setQuality(cell->quality, "002");
    const HeldCell h = channelHeld(cell, column);
    attemptFailed(&h, cell->quality);
    /* Given up on an answer: the next read reports the mark and shows the module's value. */
    if (cell->state == KCAN_STATE_UNCONFIRMED)
        cell->state = KCAN_STATE_UNCONFIRMED_ANSWERED;
}

void kmodule_moduleReadBackDiffers(uint16_t line, uint16_t position, uint32_t column)
{
    char *quality = m_moduleCacheQuality[line & 0xF][position & 0x3F][column];
    kcan_setQuality(quality, "002");
    /* The same course as for a channel cell. h.state points into the cache, so the test below sees
       what attemptFailed has just stored there. */
    const HeldCell h = moduleHeld(line, position, column);
    attemptFailed(&h, quality);
    if (*h.state == KCAN_STATE_UNCONFIRMED)
        *h.state = KCAN_STATE_UNCONFIRMED_ANSWERED;
}

static void markForReading(uint16_t line, uint16_t position)
{
    ModuleRecord *m = record(line, position);
    /* Column 0 is left out because it holds the log-on state, which the log-on itself is about to
       settle. */
    for (uint32_t c = 1; c < KCAN_MODULE_COLUMNS; ++c) {
        const HeldCell h = moduleHeld(line, position, c);
        keepAcrossSilence(&h, KCAN_STATE_READ);
    }
    const unsigned channels = kmodule_channelNumber(line, position);
    for (unsigned ch = 0; ch < channels; ++ch)
        for (unsigned c = 0; c < KCAN_CHANNEL_COLUMNS; ++c) {
            const HeldCell h = channelHeld(&m_channelCache[line][position][ch][c], c);
            keepAcrossSilence(&h, KCAN_STATE_READ);
        }
    /* The article text arrives in pieces of up to five characters, each copied to its own place.
       Without clearing, a shorter text after a change of module would keep the tail of the old one
       and give articleOptions a wrong length. */
    memset(m->article, 0, sizeof m->article);
}

static void logOn(CanMessage *out, uint16_t line, uint16_t position)
{
    ModuleRecord *m = record(line, position);
    kcan_setLogOn(out, line, position, m_moduleHalf);
    markForReading(line, position);
    /* A double module needs one log-on frame per half. The state stays 0 after the first, so the
       next call comes back here for the second, and anti-collision starts when both have been
       sent. */
    if (m->doubleModule && m_moduleHalf == 0) {
        m_moduleHalf = 1;
    } else {
        m_moduleHalf = 0;
        m->handlerState = 2;
    }
}

static void logOff(CanMessage *out, uint16_t line, uint16_t position)
{
    ModuleRecord *m = record(line, position);
    kcan_setLogOff(out, line, position, m_moduleHalf);
    /* For a double module the flags stay until the second half has been logged off. The second
       call clears doubleModule as well, which is why the test further down then takes the last
       branch and ends in state 0. */
    if (m_moduleHalf == 0 && !m->doubleModule) {
        m->logged = m->secondHalfLogged = m->logOnBoard2Seen = 0;
    } else if (m_moduleHalf == 1) {
        m->doubleModule = m->logged = m->secondHalfLogged = m->logOnBoard2Seen = 0;
    }
    m->logOnDelay = 5;
    kmodule_resetAnswers(line, position);
    /* A logged-off module is no longer polled: it leaves the module list so that
     * writes to it are refused instead of waiting for ever. */
    kmodule_setAlive(0, line, position);
    if (m->doubleModule && m_moduleHalf == 0) {
        m_moduleHalf = 1;
    } else {
        m_moduleHalf = 0;
        m->handlerState = 0;
    }
}

static int antiCollision(CanMessage *out, uint16_t line, uint16_t position)
{
    ModuleRecord *m = record(line, position);
    kcan_createAntiCollisionMessage(out, line, position, m_moduleHalf);
    /* State 3 is entered, and 1 returned, when the frame for the last half has been built. Until
       then the module stays in state 2 and the next visit sends the other half. */
    if (!m->doubleModule || m_moduleHalf == 1) {
        m->handlerState = 3;
        m_moduleHalf = 0;
        return 1;
    }
    m_moduleHalf = 1;
    return 0;
}

/* ---- state 3: initial reads ---- */

static int cellWanted(uint16_t line, uint16_t position, uint32_t column)
{
    return *cellState(line, position, column) <= KCAN_STATE_LOST;
}

/* One group read answers every channel of a half: it is wanted while any channel of the half
 * wants its value, so that one whose answer was lost is not left unread behind the others. */
static int channelWanted(uint16_t line, uint16_t position, unsigned channel, unsigned column)
{
    const unsigned count = record(line, position)->channelNumber;
    /* A half with 8 channels that starts at channel 8 covers 8 to 15. With a channel count of 0
       just the given channel is looked at. */
    const unsigned end = channel + (count ? count : 1u);
    for (unsigned ch = channel; ch < end && ch < KCAN_CHANNELS; ++ch) {
        const uint32_t state = m_channelCache[line][position][ch][column].state;
        if (state <= KCAN_STATE_LOST || state == KCAN_STATE_OFF_REREAD
            || state == KCAN_STATE_BIT_WAIT)
            return 1;
    }
    return 0;
}

static unsigned articleOptions(const char *article)
{
    /* The place of the three option digits depends on the length of the article. With 14
       characters they stand at indexes 9 to 11: "012" gives 12, in which the bit 8 tested by
       initialReads is set. Another length or a character that is no digit gives 0, meaning no
       options. */
    size_t n = strnlen(article, 64);
    size_t from;
    if (n == 19)
        from = 12;
    else if (n == 18)
        from = 11;
    else if (n == 14)
        from = 9;
    else
        return 0;
    unsigned value = 0;
    for (size_t i = from; i < from + 3; ++i) {
        if (article[i] < '0' || article[i] > '9')
            return 0;
        value = value * 10 + (unsigned)(article[i] - '0');
    }
    return value;
}

static void initialReads(CanMessage *out, uint16_t line, uint16_t position)
{
    /* One call builds at most one request. The module waits in state 4 and comes back to state 3,
       and the list is gone through from the top until nothing is wanted. The order is needed:
       serial number, channel count, firmware name and article decide which of the later items are
       asked for. */
    ModuleRecord *m = record(line, position);
    const int backplane = (kcan_backplaneMask() & (1u << line)) != 0;
    if (backplane && m->doubleModule)
        snprintf(m->identifierList, sizeof m->identifierList, "0x%04x,0x%04x",
            (unsigned)(kcan_slotNumberToDoubleModuleAddress(position, 0) * 8 + 0x200),
            (unsigned)(kcan_slotNumberToDoubleModuleAddress(position, 1) * 8 + 0x200));
    else
        snprintf(m->identifierList, sizeof m->identifierList, "0x%04x",
            (unsigned)((backplane ? kcan_slotNumberToSingleModuleAddress(position) : position) * 8
                + 0x200));

    const uint16_t off = m->dataIdOffset;
    if (!cellWanted(line, position, 2))
        m_moduleStatusRetries = 0;
    else {
        /* After three requests without a known status the fourth goes out with an offset of 0, so
           0x1080 becomes 0x1000. This lets a module that does not know the shifted identifiers
           answer at all. */
        if (++m_moduleStatusRetries > 3)
            m->dataIdOffset = 0;
        kmodule_requestMessageValue(out, line, position, (uint16_t)(0x1000 + m->dataIdOffset), 0);
        remember(m, out);
        return;
    }
    static const struct
    {
        /* Table order is request order. The offset flag marks the items whose identifier is
           shifted by dataIdOffset; the others keep the one given. */
        uint8_t column;
        uint16_t dataId;
        uint8_t offset;
    } plain[] = {{3, 0x1001, 1}, {4, 0x1002, 1}, {5, 0x1003, 1}, {6, 0x1204, 0}, {7, 0x1205, 0},
        {8, 0x1100, 0}, {9, 0x1101, 0}, {10, 0x1102, 0}, {11, 0x1103, 0}, {14, 0x1106, 0},
        {15, 0x1200, 0}};
    for (size_t i = 0; i < sizeof plain / sizeof plain[0]; ++i) {
        if (cellWanted(line, position, plain[i].column)) {
            kmodule_requestMessageValue(
                out, line, position, (uint16_t)(plain[i].dataId + (plain[i].offset ? off : 0)), 0);
            remember(m, out);
            return;
        }
    }
    if (cellWanted(line, position, 16)) {
        uint16_t id = (uint16_t)(((position & 0x3Fu) << 3) | (line << 12) | KCAN_ID_TO_DEVICE);
        /* The channel count has a one-byte identifier, so the request is not built by
           kmodule_requestMessageValue, and the answer count, time-out and pending flag have to be
           set here. The answer comes in as 0x80E0 and is stored in column 16. */
        kcan_createStandardQslMessage(out, id, 0, line != 0, 0xE0, 1, NULL);
        out->id |= KCAN_ID_READ;
        kmodule_addAnswers(line, position, 1);
        m->timeOut = 50;
        m->requestPending = 1;
        remember(m, out);
        return;
    }
    if (cellWanted(line, position, 18)) {
        kmodule_requestMessageValue(out, line, position, 0x1201, 0);
        remember(m, out);
        return;
    }
    if (cellWanted(line, position, 19)) {
        kmodule_requestMessageValue(out, line, position, 0x1203, 0);
        remember(m, out);
        return;
    }
    if (strncmp(m->firmwareName, "P47M2", 5) == 0) {
        /* State 0 marks a group item this module does not use, so it must not count as wanted.
           pollingStep reads the same mark: with 0 it asks for 0x1103 in step 44 instead of the
           group 0x2005. */
        uint32_t s = *cellState(line, position, 22);
        if (s == KCAN_STATE_READ || s == KCAN_STATE_LOST) {
            kmodule_requestMessageValue(out, line, position, 0x2005, 0);
            remember(m, out);
            return;
        }
    } else if (*cellState(line, position, 22) != 0) {
        *cellState(line, position, 22) = 0;
    }
    *cellState(line, position, 23) = 0;
    if ((m->deviceClass == 40 || m->deviceClass == 41) && cellWanted(line, position, 24)) {
        kmodule_requestMessageValue(out, line, position, 0x1240, 0);
        remember(m, out);
        return;
    }
    if (m->serialNumber >= 1000000 && cellWanted(line, position, 25)) {
        /* The cell is marked valid together with the request and not with the answer, so the
           article is asked for once per log-on and a missing piece does not hold the module in the
           initial reads. */
        kmodule_requestMessageValue(out, line, position, 0x1209, 0);
        *cellState(line, position, 25) = KCAN_STATE_VALID;
        remember(m, out);
        return;
    }

    /* Channel columns, judged by channel 0 and by the first channel of a second half. */
    static const struct
    {
        uint8_t column;
        uint16_t dataId;
        uint8_t offset;
        /* Items without this flag are asked for the first half alone. They are the four that
           measurementStep requests for both halves as soon as polling begins. */
        uint8_t bothHalves;
    } channel[] = {{8, 0x6100, 0, 1}, {9, 0x6101, 0, 1}, {14, 0x6102, 0, 0}, {15, 0x6103, 0, 0},
        {10, 0x6104, 0, 1}, {11, 0x6105, 0, 1}, {16, 0x6106, 0, 1}, {17, 0x6107, 0, 1},
        {0, 0x6000, 1, 0}, {2, 0x6001, 1, 1}, {3, 0x6002, 1, 0}, {4, 0x6003, 1, 1}};
    const unsigned n = m->channelNumber;
    /* A module that reports no channels skips the channel reads and goes straight to polling. */
    if (n > 0) {
        for (size_t i = 0; i < sizeof channel / sizeof channel[0]; ++i) {
            const uint16_t id = (uint16_t)(channel[i].dataId + (channel[i].offset ? off : 0));
            if (channelWanted(line, position, 0, channel[i].column)) {
                kmodule_requestMessageValue(out, line, position, id, 0);
                remember(m, out);
                return;
            }
            /* The channels of the second half follow those of the first in the cache: with 8 per
               half the second starts at channel 8. */
            if (channel[i].bothHalves && m->doubleModule
                && channelWanted(line, position, n, channel[i].column)) {
                kmodule_requestMessageValue(out, line, position, id, 1);
                remember(m, out);
                return;
            }
        }
        if (m->serialNumber >= 1000000) {
            /* The options are worked out at this point because the article has been requested and
               waited for by now. Bit 8 decides here on columns 1 and 12, and later on step 51 of
               the polling. */
            m->options = (uint16_t)articleOptions(m->article);
            static const struct
            {
                uint8_t column;
                uint16_t dataId;
            } extra[] = {{5, 0x6006}, {6, 0x6005}, {7, 0x6007}};
            for (size_t i = 0; i < 3; ++i) {
                if (channelWanted(line, position, 0, extra[i].column)) {
                    kmodule_requestMessageValue(out, line, position, extra[i].dataId, 0);
                    remember(m, out);
                    return;
                }
            }
            if ((m->options & 8) && channelWanted(line, position, 0, 1)) {
                kmodule_requestMessageValue(out, line, position, 0x6121, 0);
                remember(m, out);
                return;
            }
            if ((m->options & 8) && channelWanted(line, position, 0, 12)) {
                kmodule_requestMessageValue(out, line, position, 0x6120, 0);
                remember(m, out);
                return;
            }
            if ((m->deviceClass == 25 || m->deviceClass == 26)
                && channelWanted(line, position, 0, 13)) {
                kmodule_requestMessageValue(out, line, position, 0x6122, 0);
                remember(m, out);
                return;
            }
        }
    }
    kmodule_resetAnswers(line, position);
    /* Nothing is wanted any more, so the module enters the list and polling starts. waitForAnswers
       needs both alive and setValuesUpdated to return to state 5; a change counter that has grown
       clears the second and brings the module back here for the changed values alone. */
    kmodule_setAlive(1, line, position);
    m->setValuesUpdated = 1;
    m->handlerState = 5;
}

/* ---- state 4: waiting ---- */

static void markLost(uint16_t line, uint16_t position)
{
    /* Columns 0 and 1 are left out: log-on and alive have been dealt with by the caller and by
       kmodule_setAlive. */
    for (uint32_t c = 2; c < KCAN_MODULE_COLUMNS; ++c) {
        const HeldCell h = moduleHeld(line, position, c);
        keepAcrossSilence(&h, KCAN_STATE_LOST);
        kcan_setQuality(m_moduleCacheQuality[line][position][c], "003");
    }
    const unsigned channels = kmodule_channelNumber(line, position);
    for (unsigned ch = 0; ch < channels; ++ch) {
        for (unsigned c = 0; c < KCAN_CHANNEL_COLUMNS; ++c) {
            ChannelCell *cell = &m_channelCache[line][position][ch][c];
            const HeldCell h = channelHeld(cell, c);
            keepAcrossSilence(&h, KCAN_STATE_LOST);
            /* The quality says that communication is lost even where keepAcrossSilence keeps a
               write to be sent later, since the value shown no longer comes from a module that
               answers. */
            kcan_setQuality(cell->quality, "003");
        }
    }
}

static void resendUnconfirmed(uint16_t line, uint16_t position)
{
    /* All cells are gone through, because it is not known which of the frames sent since the last
       answer the module missed. */
    for (uint32_t c = 2; c < KCAN_MODULE_COLUMNS; ++c) {
        const HeldCell h = moduleHeld(line, position, c);
        keepAfterLostAnswer(&h);
    }
    const unsigned channels = kmodule_channelNumber(line, position);
    for (unsigned ch = 0; ch < channels; ++ch) {
        for (unsigned c = 0; c < KCAN_CHANNEL_COLUMNS; ++c) {
            const HeldCell h = channelHeld(&m_channelCache[line][position][ch][c], c);
            keepAfterLostAnswer(&h);
        }
    }
}

/* The cell the module's re-read asked for; 0 when there is none. */
static int rereadCell(uint16_t line, uint16_t position, HeldCell *h, char **quality)
{
    ModuleRecord *m = record(line, position);
    const unsigned ch = m->rereadChannel, c = m->rereadColumn;
    /* A channel of 0xFF stands for a module item. A column of 0xFF fails both range tests, which
       is how remember and rereadUnanswered say that there is no re-read; h and quality are then
       left unset. */
    if (ch == 0xFF && c < KCAN_MODULE_COLUMNS) {
        *h = moduleHeld(line, position, c);
        *quality = m_moduleCacheQuality[line][position][c];
        return 1;
    }
    if (ch < KCAN_CHANNELS && c < KCAN_CHANNEL_COLUMNS) {
        ChannelCell *cell = &m_channelCache[line][position][ch][c];
        *h = channelHeld(cell, c);
        *quality = cell->quality;
        return 1;
    }
    return 0;
}

/* The module's re-read went unanswered: it counts for the cell it asked for alone. */
static void rereadUnanswered(uint16_t line, uint16_t position)
{
    HeldCell h;
    char *quality;
    if (rereadCell(line, position, &h, &quality))
        attemptFailed(&h, quality);
    /* Cleared after counting, so that one unanswered re-read is not counted twice. */
    record(line, position)->rereadColumn = 0xFF;
}

/* Whether the cell the re-read asked for still waits for its answer. */
static int readBackOutstanding(uint16_t line, uint16_t position)
{
    HeldCell h;
    char *quality;
    if (!rereadCell(line, position, &h, &quality))
        return 0;
    /* An answer that matched would have taken the cell out of these three states. If it is still
       in one of them, the frame that ended the wait was about something else. */
    return *h.state == KCAN_STATE_CONFIRM || *h.state == KCAN_STATE_OFF_REREAD
        || *h.state == KCAN_STATE_BIT_WAIT;
}

/* Returns 1 when the wait is over and the module may go on in this call. */
static int waitForAnswers(uint16_t line, uint16_t position)
{
    ModuleRecord *m = record(line, position);
    /* Counted down once per visit: a time-out of 50 is 50 visits to this module in state 4. */
    if (m->timeOut)
        --m->timeOut;
    if (m->timeOut == 0 && !kcan_cacheAllAnwersReceived(line, position)) {
        if (m->rereadPending) {
            /* One value the module does not give back is no silence: a module that answers
             * all else is not stopped for it; the re-read has a bound of its own. */
            m->rereadPending = 0;
            m->requestPending = 0;
            kmodule_resetAnswers(line, position);
            rereadUnanswered(line, position);
        } else if (++m->timeOutCount <= 3) {
            m->requestPending = 0;
            kmodule_resetAnswers(line, position);
            resendUnconfirmed(line, position);
        } else {
            m->timeOutCount = 0;
            kloggerfifo_setMessage(1, "Stop module at ", line, position);
            kmodule_setAlive(0, line, position);
            /* The module has just left the list. If it was the last one of the counting line, the
               line is released so that measurementStep picks another; otherwise the cycle counter
               would stand still. */
            if (m_moduleCycleLine == line && m_lineCacheValue[line].moduleList[0] == '\0')
                m_moduleCycleLine = 16;
            if (m->doubleModule && m_moduleHalf == 0) {
                m_moduleHalf = 1;
                return 0;
            }
            m_moduleHalf = 0;
            m->handlerState = 1;
            kmodule_resetAnswers(line, position);
            markLost(line, position);
            if (position == 5)
                kcan_setFirstRunTrue();
            return 0;
        }
    }
    if (!kcan_cacheAllAnwersReceived(line, position))
        return 0;
    if (m->rereadPending) {
        /* Any frame of the module counts as an answer: one that was not the read-back's
         * (the module announcing itself after a power cycle, say) ends the wait as well,
         * and the read-back then went unanswered as after a time-out. */
        m->rereadPending = 0;
        if (readBackOutstanding(line, position))
            rereadUnanswered(line, position);
    }
    /* A time-out clears requestPending above, so a flag still set means that the wait was ended by
       answers. The misses then start again from zero, and just misses in a row lead to a stop. */
    if (m->requestPending)
        m->timeOutCount = 0;
    if (kcan_cacheAlive(line, position) && kcan_cacheSetValuesUpdated(line, position)) {
        m->handlerState = 5;
        return 1;
    }
    /* A frame decoded during the wait may have put the state to 0 or 1, for a new log-on or a
       log-off. Such a state must stand and not be overwritten by a return to the initial reads. */
    if (m->handlerState > 2)
        m->handlerState = 3;
    return 0;
}

/* ---- polling (states 5 and 6) ---- */

static uint8_t requestDelay(uint8_t channels)
{
    /* Start value of a count that runs up to 56, where the read-back is due. 8 channels start at
       46 and wait 10 visits, 16 start at 38 and wait 18, so a module with more channels gets more
       time. */
    return (uint8_t)((54u - channels) % 256u);
}

uint8_t ksystem_requestDelay(uint8_t channels)
{
    return requestDelay(channels);
}

/* A read-back is built only when its answer will be waited for: the write sweep visits each
 * module once without waiting, and a read-back lost there would leave its value unconfirmed
 * for good (neither sent again nor given up). It waits at 56 for the read-back sweep. */
static void noteReread(ModuleRecord *m, unsigned channel, unsigned column)
{
    m->rereadChannel = (uint8_t)channel;
    m->rereadColumn = (uint8_t)column;
}

static int readBackHeld(uint32_t *counting)
{
    if (m_moduleSweep != 2)
        return 0;
    *counting = 1;
    return 1;
}

static int serviceItem(uint16_t line, uint16_t position, uint32_t column, uint32_t setValue,
    uint32_t *counting, CanMessage *out, uint8_t length)
{
    /* The result says what was done: 0 for nothing, 1 for a count still running, 2 for a write
       built, 3 for a read built. A running count is collected in *counting over all items of the
       module. */
    ModuleRecord *m = record(line, position);
    uint32_t *state = cellState(line, position, column);
    if (*state == KCAN_STATE_SET) {
        uint16_t dataId = (uint16_t)m_moduleItemProperties[column].dataId;
        if (column >= 3 && column <= 5)
            dataId = (uint16_t)(dataId + m->dataIdOffset);
        uint8_t n = length < 4 ? length : 4;
        uint16_t id = (uint16_t)(((position & 0x3Fu) << 3) | KCAN_ID_TO_DEVICE | (line << 12));
        /* The frame length is the value's length plus 2 for the data identifier, so a float makes
           6. */
        kcan_createStandardVqslMessage(
            out, id, m_moduleWriteHalf, line != 0, dataId, (uint8_t)(n + 2), &setValue);
        /* The cached change counter is moved along with our own write. Otherwise the counter read
           with 0x1090 would be higher than the cached one, and kmodule_setReceivedValue would take
           the write for a change made elsewhere and read all set values again. */
        if (column != 3 && m->serialNumber >= 999999)
            ++m->setValuesChanged;
        /* Both halves of a double module get the value. The cell stays marked to be sent after the
           first frame, so the next call sends it to the second half, and the delay starts after
           that. */
        if (m->doubleModule && m_moduleWriteHalf == 0) {
            m_moduleWriteHalf = 1;
        } else {
            m_moduleWriteHalf = 0;
            *state = 54;
            /* The bits named so far have gone out with this word. Those named from now on belong
               to the next one and are kept apart when the read-back is compared. */
            if (column >= 3 && column <= 5)
                m->namedBits[column - 3] = 0;
            kmodule_resetAnswers(line, position);
        }
        return 2;
    }
    if (*state >= 7 && *state <= 55) {
        ++*state;
        *counting = 1;
        /* When the count arrives at the read-back state the code goes on below and asks in the
           same visit: a start at 54 gives 55 on the first visit and the read-back on the second. */
        if (*state != KCAN_STATE_READ_BACK)
            return (int)*counting;
    }
    if (*state == KCAN_STATE_READ_BACK && !readBackHeld(counting)) {
        kmodule_requestRowValue(out, line, position, m_moduleWriteHalf, column);
        m_moduleWriteHalf = 0;
        *state = KCAN_STATE_CONFIRM;
        noteReread(m, 0xFF, column);
        return 3;
    }
    /* A bit write waits for its word; a given-up value is asked for again now and then. */
    if (*state == KCAN_STATE_BIT_WAIT || kcan_reaskDue(*state, &m->tally[column])) {
        kmodule_requestRowValue(out, line, position, 0, column);
        noteReread(m, 0xFF, column);
        return 3;
    }
    return (int)*counting;
}

static uint32_t floatBits(float f)
{
    uint32_t u;
    /* Copies the bit pattern and does not convert the number: 1.0 becomes 0x3F800000. The item
       list below can so hold words and floats in one field. */
    memcpy(&u, &f, sizeof u);
    return u;
}

static int pendingWork(uint16_t line, uint16_t position, CanMessage *out)
{
    ModuleRecord *m = record(line, position);
    uint32_t counting = 0;
    const unsigned channels = kmodule_channelNumber(line, position);
    /* At most one frame is built per call and the first cell due wins: channels in rising order,
       then the module items. The caller has to come back until no write is left, and the result
       has the meaning given in serviceItem. */
    for (unsigned ch = 0; ch < channels; ++ch) {
        for (unsigned c = 2; c <= 13; ++c) {
            ChannelCell *cell = &m_channelCache[line][position][ch][c];
            if (cell->state == KCAN_STATE_SET) {
                /* This has to come before the tally is worked out, because it can take the on bit
                   out of the word, and the tally must describe the word that is really sent. */
                kchannel_setOffInConsequenceFromCrateControl(
                    line, position, (uint16_t)ch, (uint16_t)c);
                if (c == 2) {
                    /* With emergency-off set the on bit has no effect, so such a word counts as an
                       off. The tally tells kchannel_setReceivedValue how to read a later off
                       status: after an off it was asked for, after an on the channel went off by
                       itself. */
                    const int on = (cell->valueSet & KCAN_CONTROL_ON)
                        && !(cell->valueSet & KCAN_CONTROL_EMERGENCY_OFF);
                    cell->tally =
                        (uint16_t)((cell->tally & ~(KCAN_TALLY_OFF_SENT | KCAN_TALLY_ON_UNSEEN))
                            | (on ? KCAN_TALLY_ON_UNSEEN : KCAN_TALLY_OFF_SENT));
                }
                kchannel_canMessageValue(out, line, position, (uint16_t)ch, (uint16_t)c);
                /* The frame carries the low half; the high half counts bits named from now. */
                if (kcan_channelWordColumn(c))
                    cell->valueSet &= 0xFFFFu;
                if (m->serialNumber >= 999999)
                    ++m->setValuesChanged;
                cell->state = requestDelay((uint8_t)channels);
                kmodule_resetAnswers(line, position);
                return 2;
            }
            if (cell->state >= KCAN_STATE_COUNT_FIRST && cell->state <= 55) {
                ++cell->state;
                counting = 1;
            } else if (cell->state == KCAN_STATE_READ_BACK && !readBackHeld(&counting)) {
                kchannel_requestMessageValue(out, line, position, (uint16_t)ch, (uint16_t)c);
                cell->state = KCAN_STATE_CONFIRM;
                noteReread(m, ch, c);
                return 3;
            } else if (cell->state == KCAN_STATE_OFF_REREAD || cell->state == KCAN_STATE_BIT_WAIT
                || kcan_reaskDue(cell->state, &cell->tally)) {
                /* Stays due until the answer comes; a given-up value is asked for again now and
                 * then, so that it is shown again once the module answers for it. */
                kchannel_requestMessageValue(out, line, position, (uint16_t)ch, (uint16_t)c);
                noteReread(m, ch, c);
                return 3;
            }
        }
    }
    /* An offset of 0x80 goes with 32-bit words for control, event status and event mask; without
       it they are 16 bits wide. */
    const uint8_t wordLength = m->dataIdOffset == 0x80 ? 4 : 2;
    struct
    {
        uint32_t column;
        uint32_t value;
        /* The ramp speeds stand before the control word, so when several are waiting the ramps are
           sent first. */
        uint8_t length;
    } items[] = {{8, floatBits(m->voltageRampSpeedSet), 4},
        {9, floatBits(m->currentRampSpeedSet), 4}, {3, m->controlSet, wordLength},
        {4, m->eventStatusSet, wordLength}, {5, m->eventMaskSet, wordLength},
        {6, m->sampleRateSet, 2}, {7, m->digitalFilterSet, 2}};
    for (size_t i = 0; i < sizeof items / sizeof items[0]; ++i) {
        int r = serviceItem(
            line, position, items[i].column, items[i].value, &counting, out, items[i].length);
        /* 2 and 3 mean that the frame is filled, and going on would overwrite it. With 0 or 1 the
           next item is tried. */
        if (r > 1)
            return r;
    }
    uint32_t *hv = cellState(line, position, 24);
    if (*hv == KCAN_STATE_SET) {
        uint8_t text[6];
        memcpy(text, m->highVoltageOkSet, 6);
        uint8_t reversed[6];
        /* The text is turned round beforehand because the message builder reverses the payload, so
           it leaves in reading order. The length 8 is 6 characters and the data identifier. */
        memrcpy(reversed, text, 6);
        uint16_t id = (uint16_t)(((position & 0x3Fu) << 3) | KCAN_ID_TO_DEVICE | (line << 12));
        kcan_createStandardVqslMessage(out, id, 0, line != 0, 0x1240, 8, reversed);
        if (m->serialNumber >= 999999)
            ++m->setValuesChanged;
        *hv = 54;
        kmodule_resetAnswers(line, position);
        return 2;
    }
    /* As in serviceItem, a count that reaches the read-back state is acted on by the next test in
       the same visit. */
    if (*hv >= 7 && *hv <= 55) {
        ++*hv;
        counting = 1;
    }
    if ((*hv == KCAN_STATE_READ_BACK && !readBackHeld(&counting))
        || kcan_reaskDue(*hv, &m->tally[24])) {
        kmodule_requestRowValue(out, line, position, 0, 24);
        if (*hv == KCAN_STATE_READ_BACK)
            *hv = KCAN_STATE_CONFIRM;
        noteReread(m, 0xFF, 24);
        return 3;
    }
    return (int)counting;
}

static void measurementStep(CanMessage *out, uint16_t line, uint16_t position)
{
    ModuleRecord *m = record(line, position);
    uint16_t dataId;
    switch (m_modulePollSubStep) {
    case 0:
        if (m_moduleCycleLine == 16)
            m_moduleCycleLine = line;
        /* A cycle is counted when the first module in the list of the counting line begins its
           measurements. atoi stops at the comma, so a list of "3,7" makes position 3 the one that
           counts. */
        if (m_moduleCycleLine == line && m_lineCacheValue[line].moduleList[0]
            && atoi(m_lineCacheValue[line].moduleList) == (int)position) {
            ++m_systemCacheValue.cycleCounter;
            createTimeStamp(m_systemCacheTimeStampLastChanged[5]);
            kcan_setQuality(m_systemCacheQuality[5], "002");
        }
        dataId = 0x6102;
        break;
    case 1:
        dataId = 0x6103;
        break;
    case 2:
        dataId = (uint16_t)(0x6000 + m->dataIdOffset);
        break;
    default:
        dataId = (uint16_t)(0x6002 + m->dataIdOffset);
        break;
    }
    kmodule_requestMessageValue(out, line, position, dataId, m_modulePollHalf);
    remember(m, out);
    /* A double module is asked for the same value twice, once per half, before the step moves on. */
    if (m->doubleModule && m_modulePollHalf == 0) {
        m_modulePollHalf = 1;
        return;
    }
    m_modulePollHalf = 0;
    if (++m_modulePollSubStep > 3) {
        m_modulePollSubStep = 0;
        /* The walk moves on after the fourth value; until then the next address stays and the same
           module is asked again. From position 63 this gives 64, which sends tail to the next
           line. */
        m_moduleNextAddress = (uint16_t)(position + 1);
    }
}

static void pollingStep(CanMessage *out, uint16_t line, uint16_t position)
{
    ModuleRecord *m = record(line, position);
    const uint16_t off = m->dataIdOffset;
    const int modern = m->serialNumber >= 1000000;
    uint16_t dataId = 0;
    ++m->pollStep;
    /* Steps 1 to 39 take measurements, steps 40 to 51 ask for one slow item each, and the step
       after them starts over without a request. pollStep is kept per module, and a slow item does
       not move the walk on, so the measurements continue where they stood. */
    if (m->pollStep >= 1 && m->pollStep <= 39) {
        measurementStep(out, line, position);
        return;
    }
    switch (m->pollStep) {
    case 40:
        dataId = (uint16_t)(0x1000 + off);
        break;
    case 41:
        if (m_systemCacheValue.logLevel == 255 && modern) {
            dataId = 0x1010;
        } else {
            dataId = (uint16_t)(0x1002 + off);
            /* The event status of step 42 is asked for here already, so that step is skipped and
               the next visit takes 43. */
            m->pollStep = 42;
        }
        break;
    case 42:
        dataId = (uint16_t)(0x1002 + off);
        break;
    case 43:
        dataId = 0x1102;
        break;
    case 44:
        dataId = *cellState(line, position, 22) != 0 ? 0x2005 : 0x1103;
        break;
    case 45:
        dataId = 0x1103;
        break;
    case 46:
        dataId = *cellState(line, position, 23) != 0 ? 0x2006 : 0x1106;
        break;
    case 47:
        dataId = 0x1106;
        break;
    case 48:
        dataId = modern ? 0x2001 : 0x1104;
        break;
    case 49:
        dataId = modern ? 0x2002 : 0x1105;
        break;
    case 50:
        dataId = 0x1090;
        /* Step 51 is for modules with option bit 8. For the others the count moves past it, and
           the next visit starts the round again. */
        if (!(m->options & 8))
            ++m->pollStep;
        break;
    case 51:
        dataId = 0x6121;
        break;
    default:
        m->pollStep = 0;
        return;
    }
    kmodule_requestMessageValue(out, line, position, dataId, 0);
    remember(m, out);
}

/* Next position after this one whose module is handled (at most one round). */
static uint16_t nextHandled(uint16_t line, uint16_t position)
{
    uint16_t p = position;
    /* The result is not needed: when no other module is handled, p is back at the given position
       and the same module is visited again. */
    incrementModuleAddress(line, &p);
    return p;
}

static void endSweep(void)
{
    /* Counts left over from the sweep, whose writes were sent without waiting, must not be taken
       for missing answers once polling resumes. The lock is held over the whole loop so that no
       answer is counted in between. */
    pthread_mutex_lock(&kcan_moduleAnswerMutex);
    for (int l = 0; l < KCAN_LINES; ++l) {
        for (int p = 0; p < KCAN_MODULES; ++p) {
            m_moduleCacheValue[l][p].timeOut = 500;
            m_moduleCacheValue[l][p].answers = 0;
        }
    }
    pthread_mutex_unlock(&kcan_moduleAnswerMutex);
    m_moduleSweepLineVisits = m_moduleSweepVisits = m_moduleSweepLines = 0;
    m_moduleSweep = 0;
    /* The start is read before it is cleared below, so polling resumes at the module where the
       first write of the sweep was found. */
    m_moduleLine = m_moduleSweepFirstLine < 16 ? m_moduleSweepFirstLine : 0;
    m_moduleAddress = m_moduleSweepFirstAddress < 64 ? m_moduleSweepFirstAddress : 0;
    m_moduleSweepFirstLine = 16;
    m_moduleSweepFirstAddress = 64;
}

/* Returns 1 when the caller should run the plain polling step for the current position. */
static int pollingVisit(CanMessage *out, uint16_t line, uint16_t position)
{
    ModuleRecord *m = record(line, position);
    int r = pendingWork(line, position, out);
    if (r == 3)
        m->rereadPending = 1;
    if (r == 2) {
        /* A write goes before everything else, and one found during the read-back round turns the
           sweep back to sending. The next address is not moved, so the same module is visited
           until it has no write left. */
        m_moduleSweep = 2;
        if (m_moduleSweepFirstAddress == 64) {
            m_moduleSweepVisits = m_moduleSweepLineVisits = 0;
            m_moduleSweepFirstAddress = position;
        }
        if (m_moduleSweepFirstLine == 16) {
            m_moduleSweepLines = 0;
            m_moduleSweepFirstLine = line;
        }
        m->handlerState = 5;
        return 0;
    }
    if (m_moduleSweep == 2) {
        m->handlerState = 5;
        /* All modules have been visited without a write left, so the read-back round starts from
           the first module with its counters at zero. The limit on lines ends the sweep even if
           the number of modules changes on the way. */
        if (m_moduleSweepVisits >= ksystem_moduleNumber() || m_moduleSweepLines > 16) {
            m_moduleSweep = 1;
            m_moduleLine = m_moduleSweepFirstLine < 16 ? m_moduleSweepFirstLine : 0;
            m_moduleNextAddress = m_moduleSweepFirstAddress < 64 ? m_moduleSweepFirstAddress : 0;
            m_moduleSweepLineVisits = m_moduleSweepVisits = m_moduleSweepLines = 0;
        } else if (position == m_moduleSweepFirstAddress
            && m_moduleSweepLineVisits >= kline_moduleNumber(line)) {
            incrementLineAddress(&m_moduleLine, &m_moduleSweepLines);
            m_moduleNextAddress = 0;
            m_moduleSweepLineVisits = 0;
        } else {
            m_moduleNextAddress = nextHandled(line, position);
            ++m_moduleSweepVisits;
            ++m_moduleSweepLineVisits;
        }
        return 0;
    }
    if (m_moduleSweep == 1) {
        if (r == 3) {
            m->handlerState = 4;
            return 0;
        }
        /* A count is still running: the next address stays, so the visits to this module use up
           its delay, after which its read-back is built. */
        if (r == 1) {
            m->handlerState = 5;
            return 0;
        }
        if (m_moduleSweepLineVisits < kline_moduleNumber(line)) {
            /* This module has nothing left to confirm. State 6 marks it as done, and the round
               goes to the next handled position of the line. */
            m->handlerState = 6;
            m_moduleNextAddress = nextHandled(line, position);
            ++m_moduleSweepLineVisits;
            return 0;
        }
        m_moduleSweepVisits = (uint16_t)(m_moduleSweepVisits + kline_moduleNumber(line));
        incrementLineAddress(&m_moduleLine, &m_moduleSweepLines);
        if (m_moduleSweepVisits >= ksystem_moduleNumber() || m_moduleSweepLines > 16) {
            endSweep();
            ModuleRecord *first = record(m_moduleLine, m_moduleAddress);
            /* The first module is polled in this same call, which is why the result can be 1. If
               it is being logged on or read, its state must be left alone and the call ends
               without a request. */
            if (first->handlerState >= 5)
                first->handlerState = 6;
            m_moduleNextAddress = m_moduleAddress;
            return first->handlerState >= 5;
        }
        m_moduleSweepLineVisits = 0;
        /* Only a module that is there takes part; an empty position 0 stays out. */
        uint16_t p = 0;
        if (record(m_moduleLine, 0)->handlerState == 0)
            incrementModuleAddress(m_moduleLine, &p);
        m_moduleNextAddress = p;
        if (record(m_moduleLine, p)->alive)
            record(m_moduleLine, p)->handlerState = 5;
        return 0;
    }
    if (r == 3) {
        m->handlerState = 4;
        return 0;
    }
    /* Outside a sweep a count that is still running does not hold up the measurements; it moves on
       with the following visits. */
    return 1;
}

/* ---- the handler ---- */

static void tail(CanMessage *out, uint32_t *idleLines, uint32_t *handlerKind)
{
    if (m_moduleLine < 16 && m_moduleNextAddress < 64
        && record(m_moduleLine, m_moduleNextAddress)->handlerState != 0)
        *idleLines = 0;
    if (m_moduleNextAddress >= 64) {
        m_moduleLine = (uint16_t)(m_moduleLine + 1);
        m_moduleAddress = 0;
        m_moduleNextAddress = 0;
        m_moduleNotLogged = 0;
        if (m_moduleLine >= 16) {
            m_moduleLine = 0;
            /* After the last line the caller is told through handlerKind to go on with another
               handler. A log-on search in progress holds that back until it has ended. */
            if (!m_moduleLogOnPending)
                *handlerKind = 2;
        }
    }
    (void)out;
}

/* While a log-on search is under way, each call visits one position of it. */
static int searchStep(CanMessage *out)
{
    m_moduleLogOnPending = (uint8_t)kmodule_nextModuleToLogOn();
    if (!m_moduleLogOnPending) {
        /* The search has ended or met a module that is to be served normally. Its position becomes
           the next address, and the 0 lets kmodule_handler go on with it in the same call. */
        m_moduleNextAddress = m_moduleAddress;
        return 0;
    }
    const uint16_t line = m_moduleLine, position = m_moduleAddress;
    ModuleRecord *m = record(line, position);
    if (m->handlerState == 0 && readyToLogOn(line, position))
        logOn(out, line, position);
    else if (m->handlerState == 2)
        antiCollision(out, line, position);
    else
        out->spare |= KCAN_SPARE_IDLE;
    /* A double module's second half is served before the walk goes on. */
    if (m_moduleHalf == 1) {
        m_moduleSearchAddresses =
            (uint16_t)(m_moduleSearchAddresses ? m_moduleSearchAddresses - 1 : 0);
        m_moduleAddress = (uint16_t)((position + 63) % 64);
    }
    m_moduleNextAddress = m_moduleAddress;
    return 1;
}

CanMessage *kmodule_handler(CanMessage *out, uint32_t *idleLines, uint32_t *handlerKind)
{
    /* A step with nothing to send leaves the frame zeroed, as nothing of the previous one may
       remain in it. */
    memset(out, 0, sizeof *out);
    if (m_moduleLine >= 16)
        m_moduleLine = 0;
    if (m_moduleNextAddress >= 64)
        m_moduleNextAddress = 0;

    if (m_moduleLogOnPending && m_moduleHalf == 0 && searchStep(out))
        return out;

    m_moduleAddress = m_moduleNextAddress;
    const uint16_t line = m_moduleLine, position = m_moduleAddress;
    ModuleRecord *m = record(line, position);

    switch (m->handlerState) {
    case 0:
        if (readyToLogOn(line, position)) {
            logOn(out, line, position);
        } else if (*cellState(line, position, 0) == KCAN_STATE_SET) {
            /* A log-off that was asked for while the module is not ready to log on is sent once.
               The cell is set valid with it, or the frame would go out again on the next visit. */
            kcan_setLogOff(out, line, position, 0);
            *cellState(line, position, 0) = KCAN_STATE_VALID;
            return out;
        } else {
            uint16_t p = position;
            for (; p < 64; ++p) {
                const ModuleRecord *mp = record(line, p);
                /* Looks ahead for a later position that needs service, so that empty positions do
                   not cost a call each. The current one is excluded, or the walk would stay where
                   it is. */
                if (p != position && (mp->logged || mp->handlerState == 1))
                    break;
                if (!mp->logged)
                    ++m_moduleNotLogged;
            }
            m_moduleNextAddress = p;
            if (p >= 64) {
                /* No position of the line is logged on, for example after a start at 0 that
                   counted all 64. tail sets idleLines back to 0 as soon as it meets a handled
                   module. */
                if (m_moduleNotLogged >= 64)
                    ++*idleLines;
                out->spare |= KCAN_SPARE_IDLE;
            }
        }
        break;
    case 1:
        logOff(out, line, position);
        break;
    case 2:
        if (antiCollision(out, line, position)) {
            /* Anti-collision for one module is followed at once by a search for others that wait,
               so that modules switched on together are logged on before the normal walk resumes. */
            m_moduleLogOnPending = (uint8_t)kmodule_nextModuleToLogOn();
            if (m_moduleLogOnPending) {
                m_moduleNextAddress = m_moduleAddress;
                return out;
            }
            m_moduleNextAddress = m_moduleAddress;
        }
        break;
    case 3:
        initialReads(out, line, position);
        break;
    case 4:
        if (waitForAnswers(line, position) && m->handlerState == 5) {
            /* The line and address are taken from the shared variables and not from the local
               copies, because the end of a sweep inside pollingVisit moves them to the module
               where the sweep began. */
            if (pollingVisit(out, line, position))
                pollingStep(out, m_moduleLine, m_moduleAddress);
        }
        break;
    case 5:
    case 6:
        if (pollingVisit(out, line, position)) {
            /* Done before pollingStep, since that may move the next address on after the fourth
               measurement, and setting it afterwards would undo the move. */
            if (record(m_moduleLine, m_moduleAddress)->handlerState == 6)
                m_moduleNextAddress = m_moduleAddress;
            pollingStep(out, m_moduleLine, m_moduleAddress);
        }
        break;
    default:
        /* An unknown state starts the module again from log-on. */
        m->handlerState = 0;
        break;
    }
    tail(out, idleLines, handlerKind);
    return out;
}
