/* Frame builders, slot maps and the small tests the state machines make. */
#define _POSIX_C_SOURCE 200809L
#include "kcan_private.h"

#include <errno.h>
#include <string.h>
#include <time.h>

/* Builds outgoing CAN frames, translates between slot numbers and module addresses, and answers
   short questions about the cached device records. The builders end in createMessage, which swaps
   the slot in the identifier for the real address on backplane lines. Device numbers form three
   ascending ranges (modules, crates, TRBQ7K), so the tests run from the highest range down. The
   static flags steer two start-up delays: a single sleep when address 14 or 15 is translated, and
   a countdown in kcan_logged. */
static uint8_t m_firstRun = 1;
static uint8_t m_masterCrate = 1;
static uint32_t m_firstRunDelayMs = 1000;

static void createMessage(CanMessage *out, uint16_t id, uint8_t half, uint8_t extended,
    uint8_t vqsl, uint16_t dataId, uint8_t length, const void *data)
{
    memset(out, 0, sizeof *out);
    uint16_t address = KCAN_ID_ADDRESS(id);
    uint16_t line = KCAN_ID_LINE(id);
    /* Only non-crate identifiers on a line in the backplane mask carry a slot number here; others
       keep their address as it is. A module not logged on yet is addressed as a single one and
       `half` is ignored: slot 3 becomes 12, while a logged double module there becomes 8 or 9. */
    if (!(id & KCAN_ID_CRATE) && (kcan_backplaneMask() & (1u << line))) {
        const ModuleRecord *m = &m_moduleCacheValue[line][address];
        address = m->logged && m->doubleModule ? kcan_slotNumberToDoubleModuleAddress(address, half)
                                               : kcan_slotNumberToSingleModuleAddress(address);
    }
    /* Only the six address bits are replaced; line, direction and the other bits of the identifier
       stay. */
    out->id = (uint16_t)((id & ~(0x3Fu << 3)) | ((address & 0x3Fu) << 3));
    /* Masked before use, so that an oversized length can neither spill into the flag bits of
       `ctrl` nor enlarge the copy below. */
    length &= KCAN_CTRL_LENGTH;
    out->ctrl = (uint8_t)((extended ? KCAN_CTRL_EXTENDED : 0) | (vqsl ? KCAN_CTRL_VQSL : 0)
        | KCAN_CTRL_PRESENT | length);
    out->dataId = dataId;
    uint8_t idBytes = vqsl ? 2 : 1;
    /* `length` includes the identifier bytes: 4 with a two-byte identifier copies 2 bytes from
       `data`, so the caller's buffer must hold at least that many. With null `data` the payload
       stays zero but the length is still sent. */
    if (data && length > idBytes) {
        uint8_t n = (uint8_t)(length - idBytes);
        if (n > sizeof out->data)
            n = sizeof out->data;
        memrcpy(out->data, data, n);
    }
}

void kcan_createStandardVqslMessage(CanMessage *out, uint16_t id, uint8_t half, uint8_t extended,
    uint16_t dataId, uint8_t length, const void *data)
{
    createMessage(out, id, half, extended, 1, dataId, length, data);
}

void kcan_createStandardQslMessage(CanMessage *out, uint16_t id, uint8_t half, uint8_t extended,
    uint16_t dataId, uint8_t length, const void *data)
{
    /* The short identifier is kept in the low byte with the top bit set, so 0xD8 is stored as
       0x80D8. */
    createMessage(out, id, half, extended, 0, (uint16_t)(0x8000u + (dataId & 0xFFu)), length, data);
}

void kcan_createAntiCollisionMessage(CanMessage *out, uint16_t line, uint16_t address, uint8_t half)
{
    uint16_t id = (uint16_t)(((line & 0xFu) << 12) | KCAN_ID_TO_DEVICE | ((address & 0x3Fu) << 3));
    uint16_t one = 1;
    kcan_createStandardVqslMessage(out, id, half, line != 0, 0x12A0, 4, &one);
}

static void logOnOff(CanMessage *out, uint16_t line, uint16_t device, uint8_t half, uint8_t on)
{
    uint16_t id = (uint16_t)(((line & 0xFu) << 12) | KCAN_ID_TO_DEVICE);
    /* Crates and TRBQ7K devices both count from zero within their range and set the crate bit,
       which also keeps createMessage from treating their address as a slot. */
    if (device >= KCAN_DEVICE_TRBQ7K)
        id |= KCAN_ID_CRATE | (uint16_t)(((device - KCAN_DEVICE_TRBQ7K) & 0x3Fu) << 3);
    else if (device >= KCAN_DEVICE_CRATE)
        id |= KCAN_ID_CRATE | (uint16_t)(((device - KCAN_DEVICE_CRATE) & 0x3Fu) << 3);
    else
        id |= (uint16_t)((device & 0x3Fu) << 3);
    kcan_createStandardQslMessage(out, id, half, line != 0, 0xD8, 2, &on);
}

void kcan_setLogOn(CanMessage *out, uint16_t line, uint16_t device, uint8_t half)
{
    /* An out-of-range target yields an all-zero message, without the present flag that a built
       frame has. */
    if (line >= KCAN_LINES || device >= KCAN_DEVICE_END) {
        memset(out, 0, sizeof *out);
        return;
    }
    logOnOff(out, line, device, half, 1);
}

void kcan_setLogOff(CanMessage *out, uint16_t line, uint16_t device, uint8_t half)
{
    if (line >= KCAN_LINES || device >= KCAN_DEVICE_END) {
        memset(out, 0, sizeof *out);
        return;
    }
    logOnOff(out, line, device, half, 0);
    /* These records count as logged off once the frame is built, without waiting for an answer. A
       plain module's record is not changed here. */
    if (device >= KCAN_DEVICE_TRBQ7K)
        m_crateTrbQ7KCacheValue[line][device - KCAN_DEVICE_TRBQ7K].logged = 0;
    else if (device >= KCAN_DEVICE_CRATE)
        m_crateCacheValue[line][device - KCAN_DEVICE_CRATE].logged = 0;
}

/* Both tables are indexed by slot 1 to 9, entry 0 being a filler. kcan_moduleAddressToSlotNumber
   holds the inverse as a switch, so a change here has to be made there as well. */
static const uint8_t singleSlot[10] = {0, 2, 3, 12, 13, 15, 16, 18, 19, 28};
static const uint8_t doubleSlot[10] = {0, 4, 6, 8, 10, 14, 16, 20, 22, 24};

uint16_t kcan_slotNumberToSingleModuleAddress(uint16_t slot)
{
    return slot >= 1 && slot <= 9 ? singleSlot[slot] : 0;
}

uint16_t kcan_slotNumberToDoubleModuleAddress(uint16_t slot, uint8_t half)
{
    half = half ? 1 : 0;
    return slot >= 1 && slot <= 9 ? (uint16_t)(doubleSlot[slot] + half) : half;
}

/* An address outside the known sets gives slot 0 and half 0, the same result as address 0. The
   call may sleep and let the cache lock go for that time, so callers must not rely on cache data
   read before it. */
uint16_t kcan_moduleAddressToSlotNumber(uint16_t line, uint16_t address, uint8_t *half)
{
    uint8_t h = 0;
    uint16_t slot = 0;
    if (address == 14 || address == 15)
        delayFirstRun();
    switch (address) {
    case 0:
    case 1:
        slot = 0;
        h = (uint8_t)address;
        break;
    case 2:
    case 3:
        slot = (uint16_t)(address - 1);
        break;
    case 12:
        slot = 3;
        break;
    case 13:
        slot = 4;
        break;
    case 14:
        slot = 5;
        break;
    case 15:
        slot = 5;
        /* Address 15 is both the single module in slot 5 and the second half of a double one, so
           the address alone cannot settle the half and the cached record decides. It is read after
           the delay above, so a change made meanwhile counts. */
        h = line < KCAN_LINES && m_moduleCacheValue[line][5].secondHalfLogged ? 0 : 1;
        break;
    case 18:
        slot = 7;
        break;
    case 19:
        slot = 8;
        break;
    case 28:
        slot = 9;
        break;
    default:
        if (address >= 4 && address <= 11) {
            /* Double modules take address pairs, the odd one being the second half: 9 gives (9 -
               4) / 2 + 1 = slot 3, half 1. */
            slot = (uint16_t)((address - 4) / 2 + 1);
            h = address & 1u;
        } else if (address == 16 || address == 17) {
            slot = 6;
            h = address & 1u;
        } else if (address >= 20 && address <= 25) {
            slot = (uint16_t)((address - 20) / 2 + 7);
            h = address & 1u;
        }
        break;
    }
    if (half)
        *half = h;
    return slot;
}

uint8_t kcan_logged(uint16_t line, uint16_t device)
{
    if (line >= KCAN_LINES || device >= KCAN_DEVICE_END)
        return 0;
    if (device >= KCAN_DEVICE_TRBQ7K)
        return m_crateTrbQ7KCacheValue[line][device - KCAN_DEVICE_TRBQ7K].logged;
    if (device >= KCAN_DEVICE_CRATE)
        return m_crateCacheValue[line][device - KCAN_DEVICE_CRATE].logged;
    ModuleRecord *m = &m_moduleCacheValue[line][device];
    /* Asking has a side effect: each query of a logged module uses up one step of its delay. With
       logOnDelay 2, two calls return 0 and the third returns the real flag. Without a master crate
       the delay is skipped. */
    if (m->logged && m->logOnDelay > 0 && m_masterCrate) {
        --m->logOnDelay;
        return 0;
    }
    return m->logged;
}

uint8_t kcan_cacheAllAnwersReceived(uint16_t line, uint16_t device)
{
    /* A device out of range has nothing outstanding, so it reports as complete, whereas
       kcan_logged and kcan_cacheAlive report 0 for it. */
    if (line >= KCAN_LINES || device >= KCAN_DEVICE_END)
        return 1;
    if (device >= KCAN_DEVICE_TRBQ7K) {
        pthread_mutex_lock(&kcan_trbQ7KAnswerMutex);
        uint8_t r = m_crateTrbQ7KCacheValue[line][device - KCAN_DEVICE_TRBQ7K].answers == 0;
        pthread_mutex_unlock(&kcan_trbQ7KAnswerMutex);
        return r;
    }
    if (device >= KCAN_DEVICE_CRATE)
        return kcache_remainingAnswers(line, device - KCAN_DEVICE_CRATE, 1) == 0;
    return kcache_remainingAnswers(line, device, 0) == 0;
}

uint8_t kcan_cacheAlive(uint16_t line, uint16_t device)
{
    if (line >= KCAN_LINES || device >= KCAN_DEVICE_END)
        return 0;
    if (device >= KCAN_DEVICE_TRBQ7K)
        return m_crateTrbQ7KCacheValue[line][device - KCAN_DEVICE_TRBQ7K].alive;
    if (device >= KCAN_DEVICE_CRATE)
        return m_crateCacheValue[line][device - KCAN_DEVICE_CRATE].alive;
    return m_moduleCacheValue[line][device].alive;
}

uint8_t kcan_cacheSetValuesUpdated(uint16_t line, uint16_t module)
{
    if (module >= KCAN_MODULES || line >= KCAN_LINES)
        return 1;
    return m_moduleCacheValue[line][module].setValuesUpdated;
}

uint8_t kcan_isDoubleModule(uint16_t line, uint16_t module)
{
    if (module >= KCAN_MODULES || line >= KCAN_LINES)
        return 0;
    const ModuleRecord *m = &m_moduleCacheValue[line][module];
    return m->logged && m->doubleModule;
}

uint8_t isGroupDataId(uint16_t id)
{
    /* Bits 13 and 14 select the kind and bit 15 is ignored: 0x2000 and 0xA000 are both group
       identifiers, while 0x6000 is a channel identifier. */
    return (id & 0x6000u) == 0x2000u;
}

uint8_t kcan_isChannelDataId(uint16_t id)
{
    return (id & 0x6000u) == 0x6000u;
}

void kcan_noMasterCrate(void)
{
    m_masterCrate = 0;
}

void kcan_setFirstRunTrue(void)
{
    m_firstRun = 1;
}

void kcan_setFirstRunDelayMs(uint32_t milliseconds)
{
    m_firstRunDelayMs = milliseconds;
}

/* Gives a slow module at slots 5 time to settle: a sleep on the calling (transport) thread.
 * The cache lock is let go meanwhile, so that item reads and writes do not wait for it. */
void delayFirstRun(void)
{
    if (!m_firstRun)
        return;
    /* Cleared before the lock is released, so that another thread translating address 14 or 15
       during the sleep does not start a second one. */
    m_firstRun = 0;
    const int relock = kcan_releaseCacheLock();
    struct timespec wait = {
        (time_t)(m_firstRunDelayMs / 1000), (long)(m_firstRunDelayMs % 1000) * 1000000L};
    /* A signal ends the sleep early and leaves the remaining time in `wait`, so the loop sleeps
       only for the rest. */
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
    /* Taken again only if this thread held it on entry; otherwise the caller would be left with a
       lock it never unlocks. */
    if (relock)
        kmutex_lock();
}
