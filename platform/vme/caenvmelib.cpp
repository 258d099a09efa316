// Stand-in for CAENVMElib: a V1718 bridge on the simulated VME crate.
#include "simlink.h"
#include "varn_vme_standins.h"

#include <QMutex>
#include <QSet>

#include <cstring>

namespace {

// Guards openHandles(). The mutex is not recursive, so a function that holds it must not call
// isOpen().
QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

// Handles handed out by CAENVME_Init and not yet ended. 0 is a valid handle.
QSet<int32_t> &openHandles()
{
    static QSet<int32_t> handles;
    return handles;
}

// Releases the lock before returning, so the bus request that follows runs without it.
bool isOpen(int32_t handle)
{
    QMutexLocker locker(&lock());
    return openHandles().contains(handle);
}

// Copies the terminating zero too; the target needs 14 bytes for the text CAENVME_SWRelease hands
// out.
void copyText(char *target, const char *text)
{
    if (target)
        std::memcpy(target, text, std::strlen(text) + 1);
}

// Turns the results of simlink::read16 and write16 into library codes: 0 is success, 1 a bus
// error, and 2, like any other value, a communication error.
int cycleResult(int linkResult)
{
    switch (linkResult) {
    case 0:
        return CAEN_SUCCESS;
    case 1:
        return CAEN_BUS_ERROR;
    default:
        return CAEN_COMM_ERROR;
    }
}

} // namespace

extern "C" {

int CAENVME_SWRelease(char *release)
{
    if (!release)
        return CAEN_INVALID_PARAM;
    copyText(release, "2.50-varn-sim");
    return CAEN_SUCCESS;
}

int CAENVME_Init(int boardType, short link, short boardNumber, int32_t *handle)
{
    if (!handle || boardType != CAEN_BOARD_V1718 || link < 0 || boardNumber < 0)
        return CAEN_INVALID_PARAM;
    vmewire::Answer answer;
    // A usable answer holds two words, the handle in hex and the result code in decimal; anything
    // else counts as a communication error.
    if (!simlink::request("CAEN", &answer) || !answer.ok || answer.words.size() != 2)
        return CAEN_COMM_ERROR;
    quint32 given = 0;
    int result = 0;
    if (!vmewire::parseHex(answer.words[0], 0xFFFFFFFFu, &given)
        || !vmewire::parseDecimal(answer.words[1], -1000000, 1000000, &result))
        return CAEN_COMM_ERROR;
    // A failed init leaves the caller's handle as it was.
    if (result != CAEN_SUCCESS)
        return result;
    *handle = int32_t(given);
    // Taken only after the blocking request, so other threads can still check their handles
    // meanwhile. The set keeps a handle once even if it is handed out twice, and one CAENVME_End
    // then closes it.
    QMutexLocker locker(&lock());
    openHandles().insert(int32_t(given));
    return CAEN_SUCCESS;
}

int CAENVME_End(int32_t handle)
{
    QMutexLocker locker(&lock());
    // A second end of the same handle finds nothing to remove and returns CAEN_INVALID_PARAM.
    return openHandles().remove(handle) ? CAEN_SUCCESS : CAEN_INVALID_PARAM;
}

int CAENVME_BoardFWRelease(int32_t handle, char *release)
{
    if (!release || !isOpen(handle))
        return CAEN_INVALID_PARAM;
    copyText(release, "1.03");
    return CAEN_SUCCESS;
}

int CAENVME_ReadCycle(
    int32_t handle, uint32_t address, void *data, int addressModifier, int dataWidth)
{
    if (!data || !isOpen(handle) || dataWidth != CAEN_D16)
        return CAEN_INVALID_PARAM;
    quint16 value = 0;
    const int result = cycleResult(simlink::read16(address, quint32(addressModifier), &value));
    // The caller's data changes only on success, and just two bytes of it are written.
    if (result == CAEN_SUCCESS)
        std::memcpy(data, &value, sizeof value);
    return result;
}

int CAENVME_WriteCycle(
    int32_t handle, uint32_t address, void *data, int addressModifier, int dataWidth)
{
    if (!data || !isOpen(handle) || dataWidth != CAEN_D16)
        return CAEN_INVALID_PARAM;
    quint16 value = 0;
    // memcpy lets data point at an unaligned address.
    std::memcpy(&value, data, sizeof value);
    return cycleResult(simlink::write16(address, quint32(addressModifier), value));
}

int CAENVME_SetTimeout(int32_t handle, int timeout)
{
    if (!isOpen(handle) || timeout < 0)
        return CAEN_INVALID_PARAM;
    return CAEN_SUCCESS;
}

int CAENVME_SystemReset(int32_t handle)
{
    if (!isOpen(handle))
        return CAEN_INVALID_PARAM;
    vmewire::Answer answer;
    if (!simlink::request("RESET", &answer) || !answer.ok)
        return CAEN_COMM_ERROR;
    return CAEN_SUCCESS;
}

} // extern "C"
