/* Module and channel answers into the cache; channel write and read frames. */
#include "kcan_private.h"

#include <math.h>
#include <string.h>

static uint32_t bigEndian(const uint8_t *bytes, unsigned count)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

static void stampBoth(uint16_t line, uint16_t position, uint32_t column, int changed)
{
    createTimeStamp(m_moduleCacheTimeStampLastRefreshed[line][position][column]);
    if (changed)
        memcpy(m_moduleCacheTimeStampLastChanged[line][position][column],
            m_moduleCacheTimeStampLastRefreshed[line][position][column], KCAN_TIMESTAMP_SIZE);
}

static int floatsDiffer(uint32_t written, uint32_t read)
{
    float w;
    float r;
    memcpy(&w, &written, sizeof w);
    memcpy(&r, &read, sizeof r);
    return !(fabsf(w - r) <= 1e-4f * fmaxf(fabsf(w), fabsf(r)));
}

static uint32_t floatBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

/* Whether a module item's answer to the read-back of its write says the module does not hold
 * the value written, compared as wide as it was written. An event-status write resets events
 * and reads back those left. */
static int moduleReadBackDiffers(const ModuleRecord *m, uint32_t column)
{
    const uint32_t word = m->dataIdOffset == 0x80 ? 0xFFFFFFFFu : 0xFFFFu;
    switch (column) {
    case 3:
        return ((m->control ^ m->controlSet) & word & ~m->namedBits[0]) != 0;
    case 5:
        return ((m->eventMask ^ m->eventMaskSet) & word & ~m->namedBits[2]) != 0;
    case 6:
        return m->sampleRate != m->sampleRateSet;
    case 7:
        return m->digitalFilter != m->digitalFilterSet;
    case 8:
        return floatsDiffer(floatBits(m->voltageRampSpeedSet), floatBits(m->voltageRampSpeed));
    case 9:
        return floatsDiffer(floatBits(m->currentRampSpeedSet), floatBits(m->currentRampSpeed));
    case 24:
        return strncmp(m->highVoltageOk, m->highVoltageOkSet, 6) != 0;
    default:
        return 0;
    }
}

static void markValid(uint16_t line, uint16_t position, uint32_t column)
{
    ModuleRecord *m = &m_moduleCacheValue[line][position];
    uint32_t *state = &m_moduleCacheState[line][position][column];
    if (!kcan_answerEndsMark(state))
        return;
    const int joined = *state == KCAN_STATE_CONFIRM && column >= 3 && column <= 5
        && m->namedBits[column - 3] && !moduleReadBackDiffers(m, column);
    if ((*state == KCAN_STATE_BIT_WAIT || joined) && column >= 3 && column <= 5) {
        /* The word is known now: the bits named wait no longer. */
        uint32_t *set = column == 3 ? &m->controlSet
            : column == 4           ? &m->eventStatusSet
                                    : &m->eventMaskSet;
        const uint32_t value = column == 3 ? m->control
            : column == 4                  ? m->eventStatus
                                           : m->eventMask;
        const uint32_t named = m->namedBits[column - 3];
        *set = (value & ~named) | (*set & named);
        m->namedBits[column - 3] = 0;
        kcan_setTallyCount(&m->tally[column], 0);
        kcan_setQuality(m_moduleCacheQuality[line][position][column], "002");
        *state = KCAN_STATE_SET;
        return;
    }
    if (*state == KCAN_STATE_CONFIRM && moduleReadBackDiffers(m, column)) {
        kmodule_moduleReadBackDiffers(line, position, column);
        return;
    }
    kcan_setQuality(m_moduleCacheQuality[line][position][column], "002");
    /* An answer to an earlier request does not take the place of a write still to go. */
    if (*state == KCAN_STATE_SET || *state == KCAN_STATE_BIT_WAIT
        || (*state >= KCAN_STATE_COUNT_FIRST && *state <= KCAN_STATE_READ_BACK))
        return;
    kcan_setTallyCount(&m->tally[column], 0);
    *state = KCAN_STATE_VALID;
}

static void rereadUnlessWriting(uint32_t *state)
{
    if (!kcan_stateHoldsWrite(*state))
        *state = KCAN_STATE_READ;
}

static int storeU32(uint32_t *field, uint32_t value)
{
    if (*field == value)
        return 0;
    *field = value;
    return 1;
}

static int storeU16(uint16_t *field, uint32_t value)
{
    return *field == (uint16_t)value ? 0 : (*field = (uint16_t)value, 1);
}

static int storeFloat(float *field, uint32_t bits)
{
    float f = toFloat(bits);
    if (*field == f)
        return 0;
    *field = f;
    return 1;
}

void kmodule_setReceivedValue(
    uint32_t value, uint16_t line, uint16_t position, uint32_t column, uint32_t index)
{
    if (line >= KCAN_LINES || position >= KCAN_MODULES)
        return;
    ModuleRecord *m = &m_moduleCacheValue[line][position];
    int changed = 0;
    switch (column) {
    case 0:
        if (m->logged) {
            m->logged = 0;
            changed = 1;
        }
        m->handlerState = 1;
        break;
    case 2:
        changed = storeU32(&m->status, value);
        break;
    case 3:
        changed = storeU32(&m->control, value);
        break;
    case 4:
        changed = storeU32(&m->eventStatus, value);
        break;
    case 5:
        changed = storeU32(&m->eventMask, value);
        break;
    case 6:
        changed = storeU16(&m->sampleRate, value);
        break;
    case 7:
        changed = storeU16(&m->digitalFilter, value);
        break;
    case 8:
        changed = storeFloat(&m->voltageRampSpeed, value);
        break;
    case 9:
        changed = storeFloat(&m->currentRampSpeed, value);
        break;
    case 10:
        changed = storeFloat(&m->voltageLimit[0], value);
        break;
    case 11:
        changed = storeFloat(&m->currentLimit[0], value);
        break;
    case 12:
    case 13:
        changed = storeFloat(&m->supplies[column == 12 ? 2 : 0], value);
        createTimeStamp(m_moduleCacheTimeStampLastRefreshed[line][position][21]);
        markValid(line, position, 21);
        break;
    case 14:
        changed = storeFloat(&m->temperature, value);
        break;
    case 15:
        changed = storeU32(&m->serialNumber, value);
        break;
    case 16: {
        /* More channels than the cache holds are cut to what it holds. */
        unsigned limit = m->doubleModule ? KCAN_CHANNELS / 2 : KCAN_CHANNELS;
        uint8_t n = (uint8_t)(value > limit ? limit : value);
        changed = m->channelNumber != n;
        m->channelNumber = n;
        if (changed && n <= 16)
            m->channelMask = (uint16_t)((1u << n) - 1u);
        break;
    }
    case 17:
    case 26:
        /* The log-on answer and the identity answer (0x1599) both carry the class. */
        changed = m->deviceClass != (uint8_t)value;
        m->deviceClass = (uint8_t)value;
        m->logged = 1;
        m_moduleCacheState[line][position][0] = KCAN_STATE_VALID;
        if (changed)
            kcan_setQuality(m_moduleCacheQuality[line][position][0], "002");
        if (column == 26) {
            /* "DeviceClass" is read from its own column: it is known now. */
            stampBoth(line, position, 17, changed);
            markValid(line, position, 17);
        }
        break;
    case 18: {
        uint8_t bytes[4] = {
            (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
        changed = memcmp(m->firmwareRelease, bytes, 4) != 0;
        memcpy(m->firmwareRelease, bytes, 4);
        break;
    }
    case 20:
    case 21:
    case 22:
    case 23: {
        float *array = column == 20 ? m->temperatures
            : column == 21          ? m->supplies
            : column == 22          ? m->voltageLimit
                                    : m->currentLimit;
        if (index <= 8)
            changed = storeFloat(&array[index], value);
        break;
    }
    case 29:
        /* Only a module not yet known as double becomes one; otherwise every answer of
         * its second half would start the log-on of both halves again. */
        if (m->logged && !m->secondHalfLogged && !m->doubleModule) {
            m->doubleModule = 1;
            m->alive = 0;
            m->handlerState = 0;
        } else if (m_timeOutBackPlaneType >= 2000) {
            m->deviceClass = (uint8_t)value;
            if (m->logOnBoard2Seen) {
                m->logged = 1;
                m->secondHalfLogged = 1;
                m_moduleCacheState[line][position][0] = KCAN_STATE_VALID;
            } else {
                m->logOnBoard2Seen = 1;
                m_timeOutBackPlaneType = 2000;
            }
        }
        return;
    case 30:
        if (value > m->setValuesChanged) {
            /* Read again what changed elsewhere; a write still to go stays as it is. */
            static const uint8_t moduleCells[] = {3, 5, 6, 7, 8, 9, 10, 11};
            for (size_t i = 0; i < sizeof moduleCells; ++i)
                rereadUnlessWriting(&m_moduleCacheState[line][position][moduleCells[i]]);
            if (strncmp(m->firmwareName, "ZEV", 3) == 0)
                rereadUnlessWriting(&m_moduleCacheState[line][position][24]);
            /* Every channel, so that a write waiting on channel 0 still lets the group read go. */
            static const uint8_t channelCells[] = {1, 2, 4, 8, 9, 10, 11, 12, 13};
            const unsigned channels = kmodule_channelNumber(line, position);
            for (unsigned ch = 0; ch < channels; ++ch) {
                ChannelCell *cells = m_channelCache[line][position][ch];
                for (size_t i = 0; i < sizeof channelCells; ++i)
                    rereadUnlessWriting(&cells[channelCells[i]].state);
                if (m->serialNumber >= 1000000)
                    for (unsigned c = 5; c <= 7; ++c)
                        rereadUnlessWriting(&cells[c].state);
            }
            m->setValuesUpdated = 0;
            m->handlerState = 3;
        }
        m->setValuesChanged = value;
        return;
    default:
        return;
    }
    if (column >= KCAN_MODULE_COLUMNS)
        return;
    stampBoth(line, position, column, changed);
    markValid(line, position, column);
}

/* The channel's status went from on to off. When its control word asked for on (as last
 * read, or in a value the operator wrote that is not confirmed yet), it went off by itself:
 * the device has cleared its on bit, so no word built from the cache may carry it. A write
 * still to be sent or read back loses the bit and reads the word back itself; otherwise the
 * word is read again, and only read. */
static void wentOff(ChannelCell *control)
{
    /* The caller's own off went out since the channel was last seen on: that off may be the
     * one the status shows, and an on given after it is the caller's too. */
    if (control->tally & KCAN_TALLY_OFF_SENT)
        return;
    const int holdsWrite =
        kcan_stateHoldsWrite(control->state) && !kcan_stateGivenUp(control->state);
    if (!(control->value & KCAN_CONTROL_ON)
        && !(holdsWrite && (control->valueSet & KCAN_CONTROL_ON)))
        return;
    control->value &= ~KCAN_CONTROL_ON;
    if (holdsWrite)
        control->valueSet &= ~KCAN_CONTROL_ON;
    else
        control->state = KCAN_STATE_OFF_REREAD;
}

uint16_t kchannel_columnForDataId(uint16_t dataId, uint8_t offset)
{
    for (uint16_t c = 0; c < KCAN_CHANNEL_COLUMNS; ++c) {
        uint32_t id = m_channelItemProperties[c].dataId;
        if (id == dataId || (offset && id == (uint32_t)dataId - 0x80u))
            return c;
    }
    return KCAN_CHANNEL_COLUMNS;
}

/* Whether the answer to a read-back says the module does not hold the value written. An
 * event-status write resets events and reads back those left; a float may come back rounded
 * to what the module can hold. */
static int readBackDiffers(uint32_t column, uint32_t written, uint32_t read)
{
    if (column == 3)
        return 0;
    /* Compared as wide as the write carried it: the module may hold bits of its own above. */
    const char *type = m_channelItemProperties[column].type;
    if (column == 6 || strcmp(type, "UI4") == 0)
        return ((written ^ read) & 0xFFFFu) != 0;
    if (strcmp(type, "UI1") == 0)
        return ((written ^ read) & 0xFFu) != 0;
    return floatsDiffer(written, read);
}

void kchannel_setReceivedValue(
    uint32_t value, uint16_t line, uint16_t position, uint16_t channel, uint32_t column)
{
    if (line >= KCAN_LINES || position >= KCAN_MODULES || channel >= KCAN_CHANNELS
        || column >= KCAN_CHANNEL_COLUMNS)
        return;
    ChannelCell *cells = m_channelCache[line][position][channel];
    ChannelCell *cell = &cells[column];
    createTimeStamp(cell->timeStampLastRefreshed);
    ChannelCell *control = &cells[2];
    if (column == 0 && (value & KCAN_CONTROL_ON)) {
        control->tally = (uint16_t)(control->tally & ~(KCAN_TALLY_OFF_SENT | KCAN_TALLY_ON_UNSEEN));
    } else if (column == 0 && (control->tally & KCAN_TALLY_ON_UNSEEN)
        && !kcan_stateInFlight(control->state)) {
        /* Switched on and confirmed (not on its way), but the first status since shows it off. */
        control->tally = (uint16_t)(control->tally & ~KCAN_TALLY_ON_UNSEEN);
        wentOff(control);
    }
    if (cell->value != value) {
        if (column == 0 && (cell->value & KCAN_CONTROL_ON) && !(value & KCAN_CONTROL_ON))
            wentOff(&cells[2]);
        cell->value = value;
        memcpy(cell->timeStampLastChanged, cell->timeStampLastRefreshed, KCAN_TIMESTAMP_SIZE);
    }
    if (!kcan_answerEndsMark(&cell->state))
        return;
    if (cell->state == KCAN_STATE_BIT_WAIT) {
        /* The word is known now: the bits named wait no longer (named ones in the high half). */
        const uint32_t named = cell->valueSet >> 16;
        cell->valueSet = (cell->value & ~named) | (cell->valueSet & named);
        kcan_setTallyCount(&cell->tally, 0);
        kcan_setQuality(cell->quality, "002");
        cell->state = KCAN_STATE_SET;
        return;
    }
    if (cell->state == KCAN_STATE_CONFIRM) {
        /* Bits named since the write went out are compared when they have gone out. */
        const uint32_t named = kcan_channelWordColumn(column) ? cell->valueSet >> 16 : 0u;
        if (readBackDiffers(column, (cell->valueSet & ~named) | (value & named), value)) {
            kmodule_readBackDiffers(cell, column);
            return;
        }
        if (named) {
            /* Confirmed; the bits named since go now, on the word read. */
            cell->valueSet = (value & ~named & 0xFFFFu) | (cell->valueSet & named & 0xFFFFu);
            kcan_setTallyCount(&cell->tally, 0);
            kcan_setQuality(cell->quality, "002");
            cell->state = KCAN_STATE_SET;
            return;
        }
    }
    kcan_setQuality(cell->quality, "002");
    if (cell->state <= KCAN_STATE_LOST || cell->state == KCAN_STATE_CONFIRM
        || cell->state == KCAN_STATE_OFF_REREAD || cell->state == KCAN_STATE_UNCONFIRMED_READ) {
        kcan_setTallyCount(&cell->tally, 0);
        cell->state = KCAN_STATE_VALID;
    }
}

static void countAnswer(uint16_t line, uint16_t position, uint16_t address)
{
    const ModuleRecord *m = &m_moduleCacheValue[line][position];
    const uint16_t requested = KCAN_ID_ADDRESS(m->requestId);
    if (address == requested) {
        kmodule_decrementAnswers(line, position);
    } else if (m->doubleModule) {
        uint8_t half;
        if (kcan_moduleAddressToSlotNumber(line, requested, &half) == position)
            kmodule_decrementAnswers(line, position);
    }
}

void kmodule_setCanMessageValue(const CanMessage *in)
{
    const uint16_t line = KCAN_ID_LINE(in->id);
    const uint16_t address = KCAN_ID_ADDRESS(in->id);
    uint8_t half = 0;
    uint16_t position = address;
    if (kcan_backplaneMask() & (1u << line))
        position = kcan_moduleAddressToSlotNumber(line, address, &half);
    if (m_timeOutBackPlaneType <= 2000 && m_crateCacheState[0][0][17] != KCAN_STATE_VALID)
        return;
    ModuleRecord *m = &m_moduleCacheValue[line][position];
    const unsigned length = in->ctrl & KCAN_CTRL_LENGTH;
    const uint8_t *d = in->data;

    if (in->dataId & 0x4000) {
        const uint16_t column =
            kchannel_columnForDataId((uint16_t)(in->dataId & ~0x2000u), m->dataIdOffset != 0);
        if (length > 7)
            return;
        const unsigned channel = (unsigned)(d[0] + (half ? m->channelNumber : 0)) % 256u;
        if (length <= 3) {
            /* An acknowledgement: the value is the one sent, unless a newer one waits. */
            if (channel < KCAN_CHANNELS && column < KCAN_CHANNEL_COLUMNS) {
                ChannelCell *cell = &m_channelCache[line][position][channel][column];
                const uint32_t named =
                    kcan_channelWordColumn(column) && kcan_stateInFlight(cell->state)
                    ? cell->valueSet >> 16
                    : 0u;
                if (named) {
                    /* The word sent is taken; the bits named since go on it. */
                    cell->valueSet &= 0xFFFFu;
                    cell->state = KCAN_STATE_SET;
                } else if (cell->state != KCAN_STATE_SET && cell->state != KCAN_STATE_OFF_REREAD
                    && cell->state != KCAN_STATE_BIT_WAIT)
                    cell->state = KCAN_STATE_VALID;
            }
            kmodule_decrementAnswers(line, position);
            return;
        }
        uint32_t value = bigEndian(&d[1], length - 3);
        if (channel < KCAN_CHANNELS && column < KCAN_CHANNEL_COLUMNS) {
            /* A 16-bit answer for a register the module holds 32 bits wide: the upper half is
             * the one last read, not zero. */
            if (length - 3 == 2 && column <= 3 && m->dataIdOffset && !(in->dataId & 0x80))
                value |= m_channelCache[line][position][channel][column].value & 0xFFFF0000u;
            kchannel_setReceivedValue(value, line, position, (uint16_t)channel, column);
        }
        countAnswer(line, position, address);
        return;
    }

    uint32_t column;
    if (in->dataId == 0x80D8)
        column = half ? 29 : 17;
    else if (in->dataId == 0x80E0)
        column = 16;
    else if (in->dataId == 0x1599)
        column = 26;
    else {
        column = 27;
        for (uint32_t c = 0; c < KCAN_MODULE_COLUMNS; ++c) {
            const uint32_t id = m_moduleItemProperties[c].dataId;
            if (id == in->dataId || (m->dataIdOffset && id == (uint32_t)in->dataId - 0x80u)) {
                column = c;
                break;
            }
        }
        if (column == 27 && in->dataId == 0x1011)
            column = 28;
        else if (column == 27 && in->dataId == 0x1090)
            column = 30;
    }

    if (column == 26) {
        kmodule_setReceivedValue(d[1], line, position, 26, 32);
    } else if ((in->dataId & 0x1000) && length > 2) {
        const unsigned payload = length - 2 < 8 ? length - 2 : 8;
        if (column == 19 || column == 24) {
            char text[8] = {0};
            memcpy(text, d, payload < 6 ? payload : 6);
            char *kept = column == 19 ? m->firmwareName : m->highVoltageOk;
            createTimeStamp(m_moduleCacheTimeStampLastRefreshed[line][position][column]);
            if (strncmp(kept, text, 7) != 0) {
                memcpy(kept, text, 7);
                kept[7] = '\0';
                memcpy(m_moduleCacheTimeStampLastChanged[line][position][column],
                    m_moduleCacheTimeStampLastRefreshed[line][position][column],
                    KCAN_TIMESTAMP_SIZE);
            }
            markValid(line, position, column);
        } else if (column == 25) {
            const unsigned piece = d[0];
            const unsigned count = length >= 3 ? (length - 3 < 5 ? length - 3 : 5) : 0;
            if (piece * 5 + count <= 63) {
                memcpy(m->article + piece * 5, &d[1], count);
                stampBoth(line, position, 25, 1);
                markValid(line, position, 25);
            }
        } else {
            uint32_t value = length == 3 ? d[0] : length == 6 ? bigEndian(d, 4) : bigEndian(d, 2);
            kmodule_setReceivedValue(value, line, position, column, 32);
        }
    } else if ((in->dataId & 0x6000) == 0x2000) {
        kmodule_setReceivedValue(bigEndian(&d[1], 4), line, position, column, d[0]);
    } else if (in->dataId == 0x80D8) {
        kmodule_setReceivedValue(d[1], line, position, column, 32);
    } else if (in->dataId == 0x80E0) {
        kmodule_setReceivedValue(d[5], line, position, 16, 32);
    }
    countAnswer(line, position, address);
}

/* ---- channel frames ---- */

static uint16_t channelIndex(uint16_t line, uint16_t position, uint16_t channel, uint8_t *half)
{
    const unsigned n = m_moduleCacheValue[line][position].channelNumber;
    *half = n && channel >= n;
    return (uint16_t)(*half ? channel - n : channel);
}

void kchannel_canMessageValue(
    CanMessage *out, uint16_t line, uint16_t position, uint16_t channel, uint16_t column)
{
    memset(out, 0, sizeof *out);
    if (line >= KCAN_LINES || position >= KCAN_MODULES || channel >= KCAN_CHANNELS
        || column >= KCAN_CHANNEL_COLUMNS)
        return;
    uint8_t half;
    const uint8_t index = (uint8_t)channelIndex(line, position, channel, &half);
    const uint32_t set = m_channelCache[line][position][channel][column].valueSet;
    const char *type = m_channelItemProperties[column].type;
    /* Payload in memory least significant byte first; the builder reverses it. */
    uint8_t buffer[5];
    uint8_t length;
    if (column == 6 || strcmp(type, "UI4") == 0) {
        buffer[0] = (uint8_t)set;
        buffer[1] = (uint8_t)(set >> 8);
        buffer[2] = index;
        length = 5;
    } else if (strcmp(type, "UI1") == 0) {
        buffer[0] = (uint8_t)set;
        buffer[1] = index;
        length = 4;
    } else if (strcmp(type, "R4") == 0) {
        memcpy(buffer, &set, 4);
        buffer[4] = index;
        length = 7;
    } else {
        return;
    }
    const uint16_t id = (uint16_t)(((position & 0x3Fu) << 3) | KCAN_ID_TO_DEVICE | (line << 12));
    kcan_createStandardVqslMessage(
        out, id, half, line != 0, (uint16_t)m_channelItemProperties[column].dataId, length, buffer);
}

void kchannel_requestMessageValue(
    CanMessage *out, uint16_t line, uint16_t position, uint16_t channel, uint16_t column)
{
    memset(out, 0, sizeof *out);
    if (line >= KCAN_LINES || position >= KCAN_MODULES || channel >= KCAN_CHANNELS
        || column >= KCAN_CHANNEL_COLUMNS)
        return;
    uint8_t half;
    const uint8_t index = (uint8_t)channelIndex(line, position, channel, &half);
    const uint16_t id = (uint16_t)(((position & 0x3Fu) << 3) | KCAN_ID_TO_DEVICE | (line << 12));
    kcan_createStandardVqslMessage(
        out, id, half, line != 0, (uint16_t)m_channelItemProperties[column].dataId, 3, &index);
    kmodule_addAnswers(line, position, 1);
    m_moduleCacheValue[line][position].timeOut = 50;
    m_moduleCacheValue[line][position].requestPending = 1;
    out->id |= KCAN_ID_READ;
}

void kchannel_setOffInConsequenceFromCrateControl(
    uint16_t line, uint16_t position, uint16_t channel, uint16_t column)
{
    if (column != 2 || line >= KCAN_LINES || position >= KCAN_MODULES || channel >= KCAN_CHANNELS)
        return;
    const CrateRecord *crate = &m_crateCacheValue[line][0];
    if (strcmp(m_crateCacheQuality[line][0][2], "002") != 0)
        return;
    if ((crate->status & 0x200000u) || !(crate->status & 0x100000u))
        m_channelCache[line][position][channel][2].valueSet &= ~8u;
}
