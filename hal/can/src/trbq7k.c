/* The state machine and decoder of TRBQ7K crates (QSL protocol, scaled raw readings). */
#define _POSIX_C_SOURCE 200809L
#include "kcan_private.h"

#include <stdio.h>
#include <string.h>

/* Polls the TRBQ7K crates of 16 lines with 16 addresses each and decodes their answers into
   m_crateTrbQ7KCacheValue. kcrateTrbQ7K_handler yields one frame per call and takes a crate from
   log-on through the initial reads to cyclic polling, with a wait for the answer after each polled
   request. kcrateTrbQ7K_setCanMessageValue stores an answer and lowers the crate's answer count,
   which ends that wait. The count is shared by both sides under kcan_trbQ7KAnswerMutex. The column
   states decide what is still to be read or written. */
static uint16_t m_crateTrbQ7KLine;
static uint16_t m_crateTrbQ7KAddress;
/* Counts the addresses passed over as not logged on within the current line; 16 means that the
   line is empty. */
static uint8_t m_crateTrbQ7KNotLogged;
/* Handler calls to let pass without sending. It holds up the whole handler, not just one crate. */
static uint16_t m_crateTrbQ7KPause;

void kcan_resetTrbQ7KHandler(void)
{
    m_crateTrbQ7KLine = m_crateTrbQ7KAddress = 0;
    m_crateTrbQ7KNotLogged = 0;
    m_crateTrbQ7KPause = 0;
}

/* The masks wrap an index of 16 to 0 instead of leaving the array, so callers must check the range
   when a wrong crate matters. */
static CrateRecord *trbAt(uint16_t line, uint16_t position)
{
    return &m_crateTrbQ7KCacheValue[line & 0xF][position & 0xF];
}

/* Replaces the count rather than adding to it. Out-of-range indexes are ignored here, since
   wrapping would change another crate's count. */
void kcrateTrbQ7K_addAnswers(uint16_t line, uint16_t position, uint16_t count)
{
    if (line >= KCAN_LINES || position >= KCAN_CRATES)
        return;
    pthread_mutex_lock(&kcan_trbQ7KAnswerMutex);
    m_crateTrbQ7KCacheValue[line][position].answers = count;
    pthread_mutex_unlock(&kcan_trbQ7KAnswerMutex);
}

void kcrateTrbQ7K_resetAnswers(uint16_t line, uint16_t position)
{
    kcrateTrbQ7K_addAnswers(line, position, 0);
}

void kcrateTrbQ7K_setAlive(uint8_t alive, uint16_t line, uint16_t position)
{
    kcan_setCrateAlive(alive, line, position, 1);
}

static uint16_t trbId(uint16_t line, uint16_t position)
{
    return (uint16_t)(((position & 0x3Fu) << 3) | 0x600u | (line << 12));
}

/* Sends a read and moves the crate to state 4, where it waits up to 50 handler turns for the
   answer. The request identifier is kept for the decoder, which uses it to match the answering
   crate. */
static void requestMessageValue(CanMessage *out, uint16_t line, uint16_t position, uint8_t qsl)
{
    CrateRecord *c = trbAt(line, position);
    memset(out, 0, sizeof *out);
    out->id = (uint16_t)(trbId(line, position) | KCAN_ID_READ);
    out->dataId = (uint16_t)(0x8000u | qsl);
    out->ctrl = (uint8_t)((line ? KCAN_CTRL_EXTENDED : 0) | KCAN_CTRL_PRESENT | 1);
    kcrateTrbQ7K_addAnswers(line, position, 1);
    c->timeOut = 50;
    c->requestPending = 1;
    c->requestId = out->id;
    c->requestDataId = out->dataId;
    c->handlerState = 4;
}

static void writeRowValue(
    CanMessage *out, uint16_t line, uint16_t position, uint32_t row, uint16_t value)
{
    /* The mask clears bit 7 of the read identifier: 0xC1 is written as 0x41 and 0xA7 as 0x27. */
    kcan_createStandardQslMessage(out, trbId(line, position), 0, line != 0,
        (uint16_t)(m_crateTrbQ7KItemProperties[row].dataId & 0x7Fu), 3, &value);
}

/* Unlike requestMessageValue it leaves handlerState alone, so polling goes on at the next turn
   without waiting for this answer. */
static void requestRowValue(CanMessage *out, uint16_t line, uint16_t position, uint32_t row)
{
    CrateRecord *c = trbAt(line, position);
    kcan_createStandardQslMessage(out, trbId(line, position), 0, line != 0,
        (uint16_t)m_crateTrbQ7KItemProperties[row].dataId, 2, NULL);
    out->id |= KCAN_ID_READ;
    kcrateTrbQ7K_addAnswers(line, position, 1);
    c->timeOut = 50;
    c->requestPending = 1;
}

/* Fills FirmwareName or Article with a fixed text, because both have identifier 0 in the item
   table and cannot be requested. */
static void settle(uint16_t line, uint16_t position, uint32_t column, const char *text)
{
    CrateRecord *c = trbAt(line, position);
    char *field = column == 11 ? c->firmwareName : c->article;
    kcan_copyText(field, column == 11 ? sizeof c->firmwareName : sizeof c->article, text);
    createTimeStamp(m_crateTrbQ7KCacheTimeStampLastRefreshed[line][position][column]);
    memcpy(m_crateTrbQ7KCacheTimeStampLastChanged[line][position][column],
        m_crateTrbQ7KCacheTimeStampLastRefreshed[line][position][column], KCAN_TIMESTAMP_SIZE);
    m_crateTrbQ7KCacheState[line][position][column] = KCAN_STATE_VALID;
    kcan_setQuality(m_crateTrbQ7KCacheQuality[line][position][column], "002");
}

/* Sends at most one request per call. After each answer the handler returns here and the first
   column still at or below KCAN_STATE_LOST is asked for next. Once none is left the crate becomes
   alive and goes to state 5. */
static void initialReads(CanMessage *out, uint16_t line, uint16_t position)
{
    CrateRecord *c = trbAt(line, position);
    uint32_t *state = m_crateTrbQ7KCacheState[line][position];
    /* Position 5 gives "0x0628"; the line is not part of this text. */
    snprintf(
        c->identifierList, sizeof c->identifierList, "0x%04x", (unsigned)(position * 8 + 0x600));
    if (state[2] <= KCAN_STATE_LOST) {
        requestMessageValue(out, line, position, 0xA7);
        return;
    }
    /* What this model cannot deliver. */
    if (state[3] <= KCAN_STATE_LOST)
        state[3] = KCAN_STATE_LOST;
    state[5] = KCAN_STATE_LOST;
    state[6] = KCAN_STATE_LOST;
    if (state[7] <= KCAN_STATE_LOST) {
        requestMessageValue(out, line, position, 0xC1);
        return;
    }
    /* One 0xC6 answer carries both the serial number and the firmware release. */
    if (state[8] <= KCAN_STATE_LOST || state[10] <= KCAN_STATE_LOST) {
        requestMessageValue(out, line, position, 0xC6);
        return;
    }
    if (state[13] <= KCAN_STATE_LOST) {
        /* Set before the answer arrives, so the supply reading is requested once and a missing
           answer does not hold the crate in this step. */
        state[13] = KCAN_STATE_VALID;
        requestMessageValue(out, line, position, 0xA0);
        return;
    }
    if (state[12] <= KCAN_STATE_LOST) {
        requestMessageValue(out, line, position, 0xA3);
        return;
    }
    settle(line, position, 11, "TRBQ7K");
    settle(line, position, 14, "QPQ7K");
    kcrateTrbQ7K_resetAnswers(line, position);
    kcrateTrbQ7K_setAlive(1, line, position);
    c->handlerState = 5;
}

/* Pending user commands go before the cyclic reads. A write passes through SET, READ_BACK and READ
   over successive turns, so the value shown afterwards comes from the crate and not from the
   command. */
static void polling(CanMessage *out, uint16_t line, uint16_t position)
{
    CrateRecord *c = trbAt(line, position);
    uint32_t *state = m_crateTrbQ7KCacheState[line][position];
    if (state[3] == KCAN_STATE_SET) {
        state[3] = KCAN_STATE_VALID;
        if (c->controlSet & 1u) {
            writeRowValue(out, line, position, 4, 0x01FF);
            return;
        }
    }
    if (state[7] == KCAN_STATE_SET) {
        /* Bit 8 set means off, matching the decoder, which takes a clear bit 8 as on. */
        writeRowValue(out, line, position, 7, c->powerOnSet ? 0x0001 : 0x0101);
        state[7] = KCAN_STATE_READ_BACK;
        if (c->powerOnSet)
            m_crateTrbQ7KPause = 1000;
        return;
    }
    if (state[7] == KCAN_STATE_READ_BACK) {
        requestRowValue(out, line, position, 7);
        state[7] = KCAN_STATE_READ;
        return;
    }
    if (state[4] == KCAN_STATE_SET) {
        const uint32_t v = c->eventStatus;
        /* Keeps the low bits except bit 6 and moves bit 17 down to bit 8: 0x20005 is sent as
           0x0105. */
        writeRowValue(out, line, position, 4, (uint16_t)((v & 0xBFu) + ((v & 0x20000u) >> 9)));
        state[4] = KCAN_STATE_READ_BACK;
        if (c->powerOnSet)
            m_crateTrbQ7KPause = 1000;
        return;
    }
    if (state[4] == KCAN_STATE_READ_BACK) {
        requestRowValue(out, line, position, 4);
        state[4] = KCAN_STATE_READ;
        return;
    }
    static const uint8_t rotation[7] = {0xA7, 0xA3, 0xA4, 0xA0, 0xA1, 0xA2, 0xC1};
    if (c->pollIndex > 6) {
        c->pollIndex = 0;
        return;
    }
    requestMessageValue(out, line, position, rotation[c->pollIndex]);
    /* The address moves on only after the seventh request, so one crate gets its full rotation
       before the next one has its turn. */
    if (++c->pollIndex > 6) {
        c->pollIndex = 0;
        ++m_crateTrbQ7KAddress;
    }
}

CanMessage *kcrateTrbQ7K_handler(CanMessage *out, uint32_t *idleLines, uint32_t *handlerKind)
{
    memset(out, 0, sizeof *out);
    if (m_crateTrbQ7KPause) {
        --m_crateTrbQ7KPause;
        return out;
    }
    if (m_crateTrbQ7KLine >= 16)
        m_crateTrbQ7KLine = 0;
    if (m_crateTrbQ7KAddress < 16) {
        const uint16_t line = m_crateTrbQ7KLine, position = m_crateTrbQ7KAddress;
        const uint16_t device = (uint16_t)(KCAN_DEVICE_TRBQ7K + position);
        CrateRecord *c = trbAt(line, position);
        uint32_t *state = m_crateTrbQ7KCacheState[line][position];
        switch (c->handlerState) {
        case 0:
            if (kcan_logged(line, device)) {
                kcan_setLogOn(out, line, device, 0);
                /* Column 0 is left out because it holds the connection itself; the others are
                   marked for a fresh read. */
                for (int col = 1; col < KCAN_TRBQ7K_COLUMNS; ++col)
                    state[col] = KCAN_STATE_READ;
                c->handlerState = 2;
                memset(c->article, 0, sizeof c->article);
            } else if (state[0] == KCAN_STATE_SET) {
                kcan_setLogOff(out, line, device, 0);
                state[0] = KCAN_STATE_VALID;
                return out;
            } else {
                /* Passes over the empty addresses in a single call, up to the next crate that is
                   logged on or waits to be logged off. With only crate 5 present, positions 0 to 4
                   count 5 and positions 6 to 15 count 10. That makes 15, so the line is not
                   counted as idle. */
                uint16_t p = position;
                for (;;) {
                    ++m_crateTrbQ7KNotLogged;
                    if (++p >= 16)
                        break;
                    if (trbAt(line, p)->handlerState == 1) {
                        *idleLines = 0;
                        break;
                    }
                    if (trbAt(line, p)->logged)
                        break;
                }
                m_crateTrbQ7KAddress = p;
                if (p >= 16) {
                    if (m_crateTrbQ7KNotLogged > 15)
                        ++*idleLines;
                    else
                        *idleLines = 0;
                }
            }
            break;
        case 1:
            kcan_setLogOff(out, line, device, 0);
            c->handlerState = 0;
            break;
        /* Leaves one turn without a frame between the log-on and the first read. */
        case 2:
            c->handlerState = 3;
            break;
        case 3:
            initialReads(out, line, position);
            break;
        case 4: {
            if (c->timeOut)
                --c->timeOut;
            /* The decoder lowers the count under the same mutex, so it is copied here and tested
               after the unlock. */
            pthread_mutex_lock(&kcan_trbQ7KAnswerMutex);
            const int waiting = c->answers != 0;
            pthread_mutex_unlock(&kcan_trbQ7KAnswerMutex);
            if (c->timeOut == 0 && waiting) {
                /* Three timeouts in a row are tolerated. The request is dropped and work goes on:
                   an alive crate polls its next item, one still starting up repeats the missing
                   read. The fourth timeout logs the crate off and marks its columns lost. */
                if (++c->timeOutCount <= 3) {
                    c->requestPending = 0;
                    kcrateTrbQ7K_resetAnswers(line, position);
                } else {
                    c->timeOutCount = 0;
                    kloggerfifo_setMessage(1, "Stop crate at!", line, position);
                    kcrateTrbQ7K_setAlive(0, line, position);
                    kcan_setLogOff(out, line, device, 0);
                    for (int col = 2; col < KCAN_TRBQ7K_COLUMNS; ++col) {
                        state[col] = KCAN_STATE_LOST;
                        kcan_setQuality(m_crateTrbQ7KCacheQuality[line][position][col], "003");
                    }
                    kcrateTrbQ7K_resetAnswers(line, position);
                    c->handlerState = 0;
                    break;
                }
            } else if (waiting) {
                break;
            }
            /* Still pending here means that the answer came, since a timeout clears the flag. This
               is what makes the limit count consecutive timeouts. */
            if (c->requestPending)
                c->timeOutCount = 0;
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
    if (m_crateTrbQ7KAddress < 16
        && trbAt(m_crateTrbQ7KLine, m_crateTrbQ7KAddress)->handlerState != 0)
        *idleLines = 0;
    if (m_crateTrbQ7KAddress >= 16) {
        /* Must be tested before the counter is cleared for the next line. */
        if (m_crateTrbQ7KNotLogged >= 16)
            out->spare |= KCAN_SPARE_IDLE;
        m_crateTrbQ7KNotLogged = 0;
        m_crateTrbQ7KAddress = 0;
        if (++m_crateTrbQ7KLine >= 16) {
            /* After the last line the round ends. This handler adds at most one idle line per
               line, 16 per pass, so 48 is reached only with counts carried over from the handlers
               before it. Kind 4 makes the scheduler repeat its scan; 0 starts again with the
               modules. */
            m_crateTrbQ7KLine = 0;
            *handlerKind = *idleLines >= 48 ? 4 : 0;
            *idleLines = 0;
        }
    }
    return out;
}

/* The refresh time moves with every answer, the change time only when the value differs. Copying
   the stamp keeps the two equal on a change. */
static void markValid(uint16_t line, uint16_t position, uint32_t column, int changed)
{
    createTimeStamp(m_crateTrbQ7KCacheTimeStampLastRefreshed[line][position][column]);
    if (changed)
        memcpy(m_crateTrbQ7KCacheTimeStampLastChanged[line][position][column],
            m_crateTrbQ7KCacheTimeStampLastRefreshed[line][position][column], KCAN_TIMESTAMP_SIZE);
    kcan_setQuality(m_crateTrbQ7KCacheQuality[line][position][column], "002");
    m_crateTrbQ7KCacheState[line][position][column] = KCAN_STATE_VALID;
}

static void setReceivedValue(
    float value, uint16_t line, uint16_t position, uint32_t column, uint32_t index)
{
    if (column >= KCAN_TRBQ7K_COLUMNS || index > 32)
        return;
    CrateRecord *c = trbAt(line, position);
    /* A column without a valid value counts as changed, so a first reading equal to the stored one
       still gets a change time. */
    const int fresh = m_crateTrbQ7KCacheState[line][position][column] <= KCAN_STATE_LOST;
    /* Negative, zero, NaN and too large values become 0, because converting a float outside the
       unsigned range is undefined. 4294967040 is the largest float below 2^32. */
    const uint32_t raw = value > 0.0f && value < 4294967040.0f ? (uint32_t)value : 0;
    int changed = fresh;
    switch (column) {
    case 0:
        c->logged = 0;
        c->handlerState = 1;
        break;
    case 2: {
        /* Bit 17 is set when raw bit 8 is clear, and bit 16 repeats the last known power state.
           Raw 0x0003 with power on gives 0x30003; raw 0x0103 with power off gives 0x3. */
        const uint32_t word =
            (raw & 0xBFu) | ((raw & 0x100u) ? 0 : 0x20000u) | (c->powerOn * 0x10000u);
        changed = changed || c->status != word;
        /* Must run before eventStatus is overwritten, or the comparison would miss the change. */
        markValid(line, position, 4, changed || c->eventStatus != word);
        c->status = word;
        c->eventStatus = word;
        break;
    }
    case 7: {
        const uint8_t on = (raw & 0x100u) ? 0 : 1;
        changed = changed || c->powerOn != on;
        c->powerOn = on;
        break;
    }
    case 8:
        changed = changed || c->serialNumber != raw;
        c->serialNumber = raw;
        /* The control word has no readable identifier, so it starts at 0 and becomes valid
           together with the serial number. */
        c->control = 0;
        markValid(line, position, 3, changed);
        break;
    case 9:
        changed = changed || c->deviceClass != (uint8_t)raw;
        c->deviceClass = (uint8_t)raw;
        /* The log-on frame marks the crate as present, which makes the handler's search stop at
           its address. */
        c->logged = 1;
        m_crateTrbQ7KCacheState[line][position][0] = KCAN_STATE_VALID;
        if (changed)
            kcan_setQuality(m_crateTrbQ7KCacheQuality[line][position][0], "002");
        break;
    case 10: {
        /* The lowest byte comes first: release 0x020105 is stored as 5, 1, 2, 0. */
        uint8_t bytes[4] = {
            (uint8_t)raw, (uint8_t)(raw >> 8), (uint8_t)(raw >> 16), (uint8_t)(raw >> 24)};
        changed = changed || memcmp(c->firmwareRelease, bytes, 4) != 0;
        memcpy(c->firmwareRelease, bytes, 4);
        break;
    }
    case 12:
    case 21:
    case 13:
    case 18:
    case 19:
    case 20: {
        /* Keeps the element index within the first nine entries; a larger one stores no reading. */
        if (index > 8)
            break;
        const int temperature = column == 12 || column == 21;
        float *array = temperature ? c->temperatures : c->supplies;
        changed = changed || array[index] != value;
        array[index] = value;
        /* The readings are served through the crate table's array columns. */
        markValid(line, position, temperature ? 12 : 13, changed);
        break;
    }
    default:
        return;
    }
    markValid(line, position, column, changed);
}

void kcrateTrbQ7K_setCanMessageValue(const CanMessage *in)
{
    const uint16_t line = KCAN_ID_LINE(in->id);
    const uint16_t position = KCAN_ID_ADDRESS(in->id);
    if (position >= KCAN_CRATES)
        return;
    CrateRecord *c = trbAt(line, position);
    const uint8_t *d = in->data;
    if (in->dataId == 0x80D8) {
        setReceivedValue((float)d[1], line, position, 9, 32);
    } else if (in->dataId == 0x80C6) {
        uint32_t serial = 0;
        /* Each byte holds two decimal digits: 0x12, 0x34, 0x56 gives 123456. The remainder keeps a
           half byte above 9 within one digit. The largest result, 999999, is still exact as a
           float. */
        for (int i = 0; i < 3; ++i)
            serial =
                serial * 100 + (uint32_t)((d[i] >> 4) % 10) * 10 + (uint32_t)((d[i] & 0xF) % 10);
        setReceivedValue((float)serial, line, position, 8, 32);
        /* Takes three half bytes: d[3] = 0x02 and d[4] = 0x15 give 0x020105. This also fits a
           float exactly. */
        const uint32_t release =
            (uint32_t)(d[3] & 0xF) * 65536u + (uint32_t)(d[4] >> 4) * 256u + (uint32_t)(d[4] & 0xF);
        setReceivedValue((float)release, line, position, 10, 32);
    } else {
        /* 27 lies beyond the table's 22 rows and means no match, so an unknown identifier stores
           no value. */
        uint32_t column = 27;
        for (uint32_t r = 0; r < KCAN_TRBQ7K_COLUMNS; ++r) {
            if (m_crateTrbQ7KItemProperties[r].dataId
                && m_crateTrbQ7KItemProperties[r].dataId + 0x8000u == in->dataId) {
                column = m_crateTrbQ7KItemProperties[r].column;
                break;
            }
        }
        /* The high byte comes first: 0x04, 0x00 is 1024. */
        const uint32_t raw = (uint32_t)d[0] * 256u + d[1];
        for (size_t i = 0; i < 7 && column < KCAN_TRBQ7K_COLUMNS; ++i) {
            if (m_CrateTrbQ7KProperty[i].dataId == in->dataId) {
                const float value = m_CrateTrbQ7KProperty[i].scale * (float)raw
                    / (float)m_CrateTrbQ7KProperty[i].divisor;
                setReceivedValue(value, line, position, column, m_CrateTrbQ7KProperty[i].element);
                break;
            }
        }
    }
    /* Runs after the value is stored, so the handler does not leave its wait before the column
       states are up to date. A frame from the requested position counts whatever its data
       identifier, and the zero test keeps an unrequested frame from wrapping the count. */
    pthread_mutex_lock(&kcan_trbQ7KAnswerMutex);
    if (position == KCAN_ID_ADDRESS(c->requestId) && c->answers)
        --c->answers;
    pthread_mutex_unlock(&kcan_trbQ7KAnswerMutex);
}
