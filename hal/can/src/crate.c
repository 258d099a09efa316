/* The crate state machine (VQSL crates) and its answer decoder. */
#define _POSIX_C_SOURCE 200809L
#include "kcan_private.h"

#include <stdio.h>
#include <string.h>

/* Drives the crates of 16 lines with 16 positions each, one message per call of kcrate_handler.
   The cursor m_crateLine and m_crateAddress selects a crate, whose handlerState leads from log-on
   (0) over initial reads (2, 3) to waiting (4) and polling (5); state 1 logs it off. Incoming
   messages go to kcrate_setCanMessageValue, which stores the values in the crate cache and lowers
   the count of open answers that state 4 waits for. That count is changed under its own mutex,
   kcan_crateAnswerMutex. Column states link both sides: a request is made for what is missing, and
   an answer marks it valid. */
static uint16_t m_crateLine;
static uint16_t m_crateAddress;
/* Counts the positions of the current line that were skipped as not logged. 16 means that the
   whole line is empty; it starts again at 0 with each line. */
static uint8_t m_crateNotLogged;

void kcan_resetCrateHandler(void)
{
    m_crateLine = m_crateAddress = 0;
    m_crateNotLogged = 0;
}

/* The masks wrap an index instead of checking it: position 16 would give crate 0. Functions that
   take numbers from outside therefore test the range before they come here. */
static CrateRecord *crateAt(uint16_t line, uint16_t position)
{
    return &m_crateCacheValue[line & 0xF][position & 0xF];
}

/* Sets the number of expected answers and does not add to the old one, so answers still open from
   an earlier request are forgotten. Out-of-range crates are ignored. */
void kcrate_addAnswers(uint16_t line, uint16_t position, uint16_t count)
{
    if (line >= KCAN_LINES || position >= KCAN_CRATES)
        return;
    pthread_mutex_lock(&kcan_crateAnswerMutex);
    m_crateCacheValue[line][position].answers = count;
    pthread_mutex_unlock(&kcan_crateAnswerMutex);
}

void kcrate_resetAnswers(uint16_t line, uint16_t position)
{
    kcrate_addAnswers(line, position, 0);
}

/* Reports the logged flag from the table of the standard crates; positions out of range count as
   not logged. */
uint8_t kcrate_isTrb7q(uint16_t line, uint16_t position)
{
    if (line >= KCAN_LINES || position >= KCAN_CRATES)
        return 0;
    return m_crateCacheValue[line][position].logged;
}

/* The line's crate list holds the alive crates of both kinds, standard first. */
void kcan_rebuildLineCrateList(uint16_t line)
{
    /* Built anew each time, walking the positions once: with standard crates 0 and 3 and the other
       kind's crate 0 alive, the result is "1000,2000,1003". Clearing the first character matters
       because the entries are appended. */
    char *list = m_lineCacheValue[line].crateList;
    list[0] = '\0';
    for (unsigned n = 0; n < KCAN_CRATES; ++n) {
        char entry[8];
        if (m_crateCacheValue[line][n].alive) {
            snprintf(entry, sizeof entry, "%u,", 1000u + n);
            kcan_appendEntry(list, KCAN_LIST_SIZE, entry);
        }
        if (m_crateTrbQ7KCacheValue[line][n].alive) {
            snprintf(entry, sizeof entry, "%u,", 2000u + n);
            kcan_appendEntry(list, KCAN_LIST_SIZE, entry);
        }
    }
    /* Each entry brings its own comma, so the last one has to go. With no crate alive the length
       is 0 and there is nothing to cut. */
    size_t len = strlen(list);
    if (len && list[len - 1] == ',')
        list[len - 1] = '\0';
    /* The list counts as changed on every rebuild, even when the text comes out the same. */
    createTimeStamp(m_lineCacheTimeStampLastRefreshed[line][5]);
    memcpy(m_lineCacheTimeStampLastChanged[line][5], m_lineCacheTimeStampLastRefreshed[line][5],
        KCAN_TIMESTAMP_SIZE);
    kcan_setQuality(m_lineCacheQuality[line][5], "002");
    createTimeStamp(m_systemCacheTimeStampLastChanged[3]);
    createTimeStamp(m_systemCacheTimeStampLastChanged[2]);
    kcan_setQuality(m_systemCacheQuality[3], "002");
    kcan_setQuality(m_systemCacheQuality[2], "002");
}

/* Keeps four things in step: the alive flag, the line's crate counter, its crate list and their
   stamps. The trb flag selects one of two parallel sets of tables; the rest of the path is common
   to both kinds. */
void kcan_setCrateAlive(uint8_t alive, uint16_t line, uint16_t position, uint8_t trb)
{
    if (line >= KCAN_LINES || position >= KCAN_CRATES)
        return;
    CrateRecord *c = trb ? &m_crateTrbQ7KCacheValue[line][position] : crateAt(line, position);
    KQuality *quality =
        trb ? m_crateTrbQ7KCacheQuality[line][position] : m_crateCacheQuality[line][position];
    KTimeStamp *refreshed = trb ? m_crateTrbQ7KCacheTimeStampLastRefreshed[line][position]
                                : m_crateCacheTimeStampLastRefreshed[line][position];
    KTimeStamp *changed = trb ? m_crateTrbQ7KCacheTimeStampLastChanged[line][position]
                              : m_crateCacheTimeStampLastChanged[line][position];
    kcan_setQuality(quality[1], "002");
    createTimeStamp(refreshed[1]);
    /* The counter moves only when the flag really changes, so reporting the same state twice does
       not count a crate twice. The list is rebuilt in either case. */
    if (c->alive != alive) {
        memcpy(changed[1], refreshed[1], KCAN_TIMESTAMP_SIZE);
        c->alive = alive;
        LineRecord *l = &m_lineCacheValue[line];
        if (alive)
            ++l->crateNumber;
        else if (l->crateNumber)
            --l->crateNumber;
        createTimeStamp(m_lineCacheTimeStampLastRefreshed[line][4]);
        memcpy(m_lineCacheTimeStampLastChanged[line][4], m_lineCacheTimeStampLastRefreshed[line][4],
            KCAN_TIMESTAMP_SIZE);
        kcan_setQuality(m_lineCacheQuality[line][4], "002");
    }
    kcan_rebuildLineCrateList(line);
}

void kcrate_setAlive(uint8_t alive, uint16_t line, uint16_t position)
{
    kcan_setCrateAlive(alive, line, position, 0);
}

/* Builds a read request and puts the crate into state 4, where the handler stays until the answers
   are in or the time is up. All bookkeeping is finished before the message is handed back for
   sending, so an answer always finds its request recorded. */
static void requestMessageValue(CanMessage *out, uint16_t line, uint16_t position, uint16_t dataId)
{
    CrateRecord *c = crateAt(line, position);
    memset(out, 0, sizeof *out);
    out->id = (uint16_t)((line << 12) | KCAN_ID_CRATE | KCAN_ID_TO_DEVICE | KCAN_ID_READ
        | ((position & 0x3Fu) << 3));
    /* The length 2 covers the data id alone, since a read request carries no value. */
    out->ctrl = (uint8_t)((line ? KCAN_CTRL_EXTENDED : 0) | KCAN_CTRL_VQSL | KCAN_CTRL_PRESENT | 2);
    out->dataId = dataId;
    const int group = isGroupDataId(dataId);
    /* A group request is answered by several messages, 3 for 0x2001 and 7 for the other groups; a
       single value by one. State 4 ends only when all of them have arrived. */
    kcrate_addAnswers(line, position, group ? (dataId == 0x2001 ? 3 : 7) : 1);
    /* Counted in handler calls that find this crate in state 4, not in milliseconds. Groups get
       ten times as many because more messages must come in. */
    c->timeOut = group ? 500 : 50;
    c->requestPending = 1;
    c->requestId = out->id;
    c->requestDataId = out->dataId;
    c->handlerState = 4;
}

static uint16_t crateId(uint16_t line, uint16_t position)
{
    return (uint16_t)(((position & 0x3Fu) << 3) | 0x600u | (line << 12));
}

/* The length 6 is two bytes of data id and four of value. No answer is expected, so the crate does
   not enter state 4; polling reads the row back later to learn what the crate took. */
static void writeRowValue(
    CanMessage *out, uint16_t line, uint16_t position, uint32_t row, uint32_t value)
{
    kcan_createStandardVqslMessage(out, crateId(line, position), 0, line != 0,
        (uint16_t)m_crateItemProperties[row].dataId, 6, &value);
}

/* Unlike requestMessageValue this leaves handlerState alone, so the next handler call carries on
   polling without first waiting in state 4. */
static void requestRowValue(CanMessage *out, uint16_t line, uint16_t position, uint32_t row)
{
    CrateRecord *c = crateAt(line, position);
    kcan_createStandardVqslMessage(out, crateId(line, position), 0, line != 0,
        (uint16_t)m_crateItemProperties[row].dataId, 2, NULL);
    out->id |= KCAN_ID_READ;
    kcrate_addAnswers(line, position, 1);
    c->timeOut = 50;
    c->requestPending = 1;
}

/* Sends at most one request per call. The answer makes its column valid, so the next pass through
   state 3 finds the next missing one; after a tolerated timeout the same column is found and asked
   for again. Column 9 is not in the list because it arrives with message 0x80D8. */
static void initialReads(CanMessage *out, uint16_t line, uint16_t position)
{
    CrateRecord *c = crateAt(line, position);
    uint32_t *state = m_crateCacheState[line][position];
    static const struct
    {
        uint8_t column;
        uint16_t dataId;
    } items[] = {{2, 0x1A00}, {3, 0x1A01}, {4, 0x1A02}, {5, 0x1A03}, {6, 0x1A04}, {7, 0x1A05},
        {8, 0x1200}, {10, 0x1201}, {11, 0x1203}, {12, 0x2001}, {13, 0x2002}};
    for (size_t i = 0; i < sizeof items / sizeof items[0]; ++i) {
        if (state[items[i].column] <= KCAN_STATE_LOST) {
            requestMessageValue(out, line, position, items[i].dataId);
            return;
        }
    }
    if (line == 0 && c->serialNumber >= 1000000 && state[17] <= KCAN_STATE_LOST) {
        requestMessageValue(out, line, position, 0x1A07);
        return;
    }
    if (c->serialNumber >= 1000000 && state[14] <= KCAN_STATE_LOST) {
        /* Marked valid at the moment of asking, so the request is made once and a crate that does
           not answer it can still go on to become alive. */
        state[14] = KCAN_STATE_VALID;
        requestMessageValue(out, line, position, 0x1209);
        return;
    }
    /* Position 2 gives 2 * 8 + 0x600 = "0x0610", the crate's identifier without the line bits. */
    snprintf(
        c->identifierList, sizeof c->identifierList, "0x%04x", (unsigned)(position * 8 + 0x600));
    kcrate_resetAnswers(line, position);
    /* Reached only when nothing is left to read, so a crate enters the line's list with its basic
       values already in the cache. No message is sent in this call. */
    kcrate_setAlive(1, line, position);
    c->handlerState = 5;
}

/* Pending writes go before the regular rotation. A written row takes three steps over several
   calls: KCAN_STATE_SET sends the value, KCAN_STATE_READ_BACK requests it again, and
   KCAN_STATE_READ stays until the answer marks it valid. The returns keep each call to one
   message. */
static void polling(CanMessage *out, uint16_t line, uint16_t position)
{
    CrateRecord *c = crateAt(line, position);
    uint32_t *state = m_crateCacheState[line][position];
    /* The order matches rows 3, 4 and 5, since row - 3 is the index. */
    const uint32_t sets[3] = {c->controlSet, c->eventStatusSet, c->eventMaskSet};
    for (uint32_t row = 3; row <= 5; ++row) {
        if (state[row] == KCAN_STATE_SET) {
            writeRowValue(out, line, position, row, sets[row - 3]);
            state[row] = KCAN_STATE_READ_BACK;
            return;
        }
        if (state[row] == KCAN_STATE_READ_BACK) {
            requestRowValue(out, line, position, row);
            state[row] = KCAN_STATE_READ;
            return;
        }
    }
    if (state[7] == KCAN_STATE_SET) {
        const uint8_t on = c->powerOnSet;
        /* Power is a single byte, so the length is 3 instead of the 6 that writeRowValue uses;
           that is why row 7 is handled outside the loop. */
        kcan_createStandardVqslMessage(out, crateId(line, position), 0, line != 0, 0x1A05, 3, &on);
        state[7] = KCAN_STATE_READ_BACK;
        return;
    }
    if (state[7] == KCAN_STATE_READ_BACK) {
        requestRowValue(out, line, position, 7);
        state[7] = KCAN_STATE_READ;
        return;
    }
    static const uint16_t rotation[6] = {0x1A00, 0x1A02, 0x2001, 0x2002, 0x1A04, 0x1A05};
    if (c->pollIndex > 5) {
        c->pollIndex = 0;
        return;
    }
    requestMessageValue(out, line, position, rotation[c->pollIndex]);
    /* After the sixth request the cursor moves to the next position. This crate stays in state 4
       meanwhile, and its answers are still counted as they arrive, whichever crate the cursor is
       on. */
    if (++c->pollIndex > 5) {
        c->pollIndex = 0;
        ++m_crateAddress;
    }
}

/* Performs one step for the crate under the cursor and returns out, which stays zeroed when there
   is nothing to send. The cursor leaves a crate only through the scan in state 0 or after a full
   polling rotation, so log-on, initial reads and the waits between them run without a change of
   crate. idleLines is raised for an empty line and set back to 0 as soon as an active crate is
   met. */
CanMessage *kcrate_handler(CanMessage *out, uint32_t *idleLines, uint32_t *handlerKind)
{
    memset(out, 0, sizeof *out);
    if (m_crateLine >= 16)
        m_crateLine = 0;
    if (m_crateAddress < 16) {
        const uint16_t line = m_crateLine, position = m_crateAddress;
        CrateRecord *c = crateAt(line, position);
        uint32_t *state = m_crateCacheState[line][position];
        switch (c->handlerState) {
        case 0:
            if (kcan_logged(line, (uint16_t)(KCAN_DEVICE_CRATE + position))) {
                kcan_setLogOn(out, line, (uint16_t)(KCAN_DEVICE_CRATE + position), 0);
                /* Values from before the log-on must not pass as current. Column 0, which tracks
                   the log-on itself, and column 17 are left out. */
                for (int col = 1; col <= 16; ++col)
                    state[col] = KCAN_STATE_READ;
                c->handlerState = 2;
                memset(c->article, 0, sizeof c->article);
            } else if (state[0] == KCAN_STATE_SET) {
                /* A write to column 0 of a crate that is not logged on is answered with a log-off;
                   the state is then set back so that it is sent once. */
                kcan_setLogOff(out, line, (uint16_t)(KCAN_DEVICE_CRATE + position), 0);
                state[0] = KCAN_STATE_VALID;
                return out;
            } else {
                /* Skips to the next position that is logged or waits for its log-off in state 1. A
                   line without crates is passed in one call: from position 0 the loop counts 16
                   and ends with p at 16. */
                uint16_t p = position;
                for (;;) {
                    ++m_crateNotLogged;
                    if (++p >= 16)
                        break;
                    if (crateAt(line, p)->handlerState == 1) {
                        *idleLines = 0;
                        break;
                    }
                    if (crateAt(line, p)->logged)
                        break;
                }
                m_crateAddress = p;
                if (p >= 16) {
                    /* Only a count of 16 makes the line idle; a single active crate earlier on the
                       line leaves the count lower and resets idleLines. */
                    if (m_crateNotLogged > 15)
                        ++*idleLines;
                    else
                        *idleLines = 0;
                    kcan_noMasterCrate();
                }
            }
            break;
        case 1:
            /* Entered when a log-off message came in from the crate; it is confirmed once and the
               crate returns to waiting for a log-on. */
            kcan_setLogOff(out, line, (uint16_t)(KCAN_DEVICE_CRATE + position), 0);
            c->handlerState = 0;
            break;
        case 2:
            /* Leaves one handler call without a message between the log-on and the first read
               request. */
            c->handlerState = 3;
            break;
        case 3:
            initialReads(out, line, position);
            break;
        case 4: {
            if (c->timeOut)
                --c->timeOut;
            const int waiting = kcache_remainingAnswers(line, position, 1) != 0;
            if (c->timeOut == 0 && waiting) {
                /* Three timeouts in a row are tolerated, the fourth stops the crate. With single
                   values that is 4 * 50 = 200 handler calls spent on this crate. */
                if (++c->timeOutCount <= 3) {
                    /* Clearing the flag keeps the test further down from taking this timeout for
                       an answer and setting timeOutCount back to 0. */
                    c->requestPending = 0;
                    kcrate_resetAnswers(line, position);
                } else {
                    c->timeOutCount = 0;
                    kloggerfifo_setMessage(1, "Stop crate at ", line, position);
                    kcrate_setAlive(0, line, position);
                    kcan_setLogOff(out, line, (uint16_t)(KCAN_DEVICE_CRATE + position), 0);
                    /* The values stay in the cache, but quality "003" and KCAN_STATE_LOST mark
                       them as out of date, so initialReads fetches what it needs when the crate
                       returns. */
                    for (int col = 2; col <= 16; ++col) {
                        state[col] = KCAN_STATE_LOST;
                        kcan_setQuality(m_crateCacheQuality[line][position][col], "003");
                    }
                    kcrate_resetAnswers(line, position);
                    c->handlerState = 0;
                    break;
                }
            } else if (waiting) {
                /* Answers are still open and there is time left, so the crate is tried again on
                   the next call. */
                break;
            }
            /* The request was answered in full, so earlier timeouts no longer count towards
               stopping the crate. */
            if (c->requestPending)
                c->timeOutCount = 0;
            /* A running crate polls in this same call and loses no time. One that is not alive yet
               goes back to the initial reads, to ask for the next missing column. */
            if (c->alive) {
                c->handlerState = 5;
                polling(out, line, position);
            } else {
                c->handlerState = 3;
            }
            break;
        }
        case 5:
            polling(out, line, position);
            break;
        default:
            c->handlerState = 0;
            break;
        }
    }
    /* Looks at the crate the cursor points to now, which may be a different one from the crate
       handled above. */
    if (m_crateAddress < 16 && crateAt(m_crateLine, m_crateAddress)->handlerState != 0)
        *idleLines = 0;
    if (m_crateAddress >= 16) {
        if (m_crateNotLogged >= 16)
            out->spare |= KCAN_SPARE_IDLE;
        m_crateNotLogged = 0;
        m_crateAddress = 0;
        if (++m_crateLine >= 16) {
            m_crateLine = 0;
            *handlerKind = 3;
        }
    }
    return out;
}

/* Puts the first byte on top: the bytes 0x01 0x02 give 0x0102 = 258. At most four bytes fit into
   the result. */
static uint32_t bigEndian(const uint8_t *bytes, unsigned count)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

/* Stores one decoded value in its cache column. The refresh stamp is set on each value, the change
   stamp only when the value differs from the stored one, and the column becomes valid, which lets
   initialReads move on. index selects an entry in the two array columns and is ignored by the
   others; callers pass 32 when there is none. */
void kcrate_setReceivedValue(
    uint32_t value, uint16_t line, uint16_t position, uint32_t column, uint32_t index)
{
    if (line >= KCAN_LINES || position >= KCAN_CRATES)
        return;
    CrateRecord *c = crateAt(line, position);
    uint32_t *state = m_crateCacheState[line][position];
    int changed = 0;
    float f;
    switch (column) {
    case 0:
    case 15:
        if (c->logged) {
            c->logged = 0;
            changed = 1;
        }
        /* Leads the handler to state 1, where the log-off is sent from its own thread of control
           instead of from the decoder. */
        c->handlerState = 1;
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 8: {
        uint32_t *field = column == 2 ? &c->status
            : column == 3             ? &c->control
            : column == 4             ? &c->eventStatus
            : column == 5             ? &c->eventMask
                                      : &c->serialNumber;
        changed = *field != value;
        *field = value;
        break;
    }
    case 6:
        f = toFloat(value);
        changed = c->fanSpeed != f;
        c->fanSpeed = f;
        break;
    case 7:
        /* The first value after a loss counts as a change even when it equals the old one. */
        changed = c->powerOn != (value != 0) || state[7] <= KCAN_STATE_LOST;
        c->powerOn = value != 0;
        break;
    case 9:
        /* The log-on message brings the device class. Setting logged here is what makes the
           handler's scan stop at this position. */
        changed = c->deviceClass != (uint8_t)value;
        c->deviceClass = (uint8_t)value;
        c->logged = 1;
        state[0] = KCAN_STATE_VALID;
        if (changed)
            kcan_setQuality(m_crateCacheQuality[line][position][0], "002");
        break;
    case 10: {
        /* Lowest byte first: 0x01020304 is stored as 04 03 02 01, the reverse of the order in
           which bigEndian read it from the message. */
        uint8_t bytes[4] = {
            (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
        changed = memcmp(c->firmwareRelease, bytes, 4) != 0;
        memcpy(c->firmwareRelease, bytes, 4);
        break;
    }
    case 12:
    case 13:
        /* The arrays are written for entries 0 to 8 only. A larger index, such as the 32 for
           "none", leaves them as they are. */
        if (index <= 8) {
            float *array = column == 12 ? c->temperatures : c->supplies;
            f = toFloat(value);
            changed = array[index] != f;
            array[index] = f;
        }
        break;
    /* Leaves early, so neither stamps nor quality are kept for this column; the state alone tells
       initialReads that the value has arrived. */
    case 17:
        c->backplaneType = value;
        changed = 1;
        state[17] = KCAN_STATE_VALID;
        return;
    /* Columns without a case, among them the 27 for an unknown data id, are dropped before any
       stamp is written. */
    default:
        return;
    }
    createTimeStamp(m_crateCacheTimeStampLastRefreshed[line][position][column]);
    if (changed)
        memcpy(m_crateCacheTimeStampLastChanged[line][position][column],
            m_crateCacheTimeStampLastRefreshed[line][position][column], KCAN_TIMESTAMP_SIZE);
    kcan_setQuality(m_crateCacheQuality[line][position][column], "002");
    state[column] = KCAN_STATE_VALID;
}

/* Finds the column for the data id, unpacks the value in the form that kind of id uses, and
   finally counts the message as an answer. The 0x1000 bit marks single values and the 0x2000 bit
   indexed group values; text columns 11 and 14 are stored here directly, the rest through
   kcrate_setReceivedValue. */
void kcrate_setCanMessageValue(const CanMessage *in)
{
    const uint16_t line = KCAN_ID_LINE(in->id);
    const uint16_t position = KCAN_ID_ADDRESS(in->id);
    if (position >= KCAN_CRATES)
        return;
    CrateRecord *c = crateAt(line, position);
    /* The length includes the two bytes of the data id, so a message of length 6 carries four
       bytes of value. */
    const unsigned length = in->ctrl & KCAN_CTRL_LENGTH;
    const uint8_t *d = in->data;
    uint32_t column = 27;
    /* These two ids are fixed before the table is searched, so the table cannot give them another
       column. */
    if (in->dataId == 0x80D8)
        column = 9;
    else if (in->dataId == 0x1599)
        column = 15;
    else {
        for (uint32_t r = 0; r < KCAN_CRATE_COLUMNS; ++r) {
            if (m_crateItemProperties[r].dataId == in->dataId) {
                column = r;
                break;
            }
        }
        if (column == 27 && in->dataId == 0x1A07)
            column = 17;
    }
    if (column == 15) {
        kcrate_setReceivedValue(d[1], line, position, 15, 32);
    } else if (in->dataId & 0x1000) {
        const unsigned payload = length > 2 ? (length - 2 < 8 ? length - 2 : 8) : 0;
        if (column == 11) {
            /* Zeroed and filled with at most 6 characters, so the text is always terminated, even
               when the message is shorter. */
            char text[8] = {0};
            memcpy(text, d, payload < 6 ? payload : 6);
            createTimeStamp(m_crateCacheTimeStampLastRefreshed[line][position][11]);
            if (strncmp(c->firmwareName, text, 7) != 0) {
                memcpy(c->firmwareName, text, 7);
                memcpy(m_crateCacheTimeStampLastChanged[line][position][11],
                    m_crateCacheTimeStampLastRefreshed[line][position][11], KCAN_TIMESTAMP_SIZE);
            }
            kcan_setQuality(m_crateCacheQuality[line][position][11], "002");
            m_crateCacheState[line][position][11] = KCAN_STATE_VALID;
        } else if (column == 14) {
            /* The text arrives in pieces of up to 5 characters, with the piece number in the first
               byte. Length 8 is 2 bytes of id, 1 of number and 5 of text; piece 2 then lands at
               offset 10. Pieces may arrive in any order. */
            const unsigned piece = d[0];
            const unsigned count = length >= 3 ? (length - 3 < 5 ? length - 3 : 5) : 0;
            /* The piece number comes from the message, so the end of the copy is checked and a
               piece reaching offset 64 or beyond is ignored. */
            if (piece * 5 + count < 64) {
                memcpy(c->article + piece * 5, &d[1], count);
                createTimeStamp(m_crateCacheTimeStampLastRefreshed[line][position][14]);
                memcpy(m_crateCacheTimeStampLastChanged[line][position][14],
                    m_crateCacheTimeStampLastRefreshed[line][position][14], KCAN_TIMESTAMP_SIZE);
                kcan_setQuality(m_crateCacheQuality[line][position][14], "002");
                m_crateCacheState[line][position][14] = KCAN_STATE_VALID;
            }
        } else {
            /* Length 3 is a single byte, length 6 a 32-bit value; other lengths are read as 16
               bits. */
            const uint32_t value = length == 3 ? d[0]
                : length == 6                  ? bigEndian(d, 4)
                                               : bigEndian(d, 2);
            kcrate_setReceivedValue(value, line, position, column, 32);
        }
    } else if (in->dataId & 0x2000) {
        /* Here the first byte is the array index and the next four hold the value. */
        kcrate_setReceivedValue(bigEndian(&d[1], 4), line, position, column, d[0]);
    } else if (in->dataId == 0x80D8) {
        kcrate_setReceivedValue(d[1], line, position, 9, 32);
    }
    pthread_mutex_lock(&kcan_crateAnswerMutex);
    /* Runs after the value was stored, so once state 4 sees no open answers, the data is already
       in the cache. The test for a nonzero count keeps messages that nobody asked for from
       wrapping it below 0. */
    if (position == KCAN_ID_ADDRESS(c->requestId) && c->answers)
        --c->answers;
    pthread_mutex_unlock(&kcan_crateAnswerMutex);
}
