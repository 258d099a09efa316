// Stand-in for libxxusb: WIENER VM-USB bridges on the simulated VME crate.
#include "simlink.h"
#include "varn_vme_standins.h"

#include <QMutex>
#include <QSet>

#include <cstring>

namespace {

constexpr int MaxDevices = 32;
constexpr int32_t FirmwareWord = 0x05000a01;

struct UsbDevice
{
    int index;
};

// One open session on a bridge, allocated by xxusb_device_open and freed by xxusb_device_close.
struct OpenDevice
{
    int index;
};

QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

// Gives the same address for the same index on every call, which lets xxusb_device_open compare
// pointers. The index must lie in 0 to 31, the bounds of the array.
UsbDevice *usbDevice(int index)
{
    static UsbDevice devices[MaxDevices] = {};
    devices[index].index = index;
    return &devices[index];
}

QSet<OpenDevice *> &openDevices()
{
    static QSet<OpenDevice *> devices;
    return devices;
}

// Only compares the pointer and never follows it, so null or a closed handle can be passed.
bool isOpen(void *device)
{
    QMutexLocker locker(&lock());
    return openDevices().contains(static_cast<OpenDevice *>(device));
}

short cycleResult(int linkResult)
{
    switch (linkResult) {
    case 0:
        return XXUSB_SUCCESS;
    case 1:
        return XXUSB_BUS_ERROR;
    default:
        return XXUSB_COMM_ERROR;
    }
}

struct Listing
{
    int count = 0;
    bool openFails = false;
    QByteArrayList serials;
};

// The answer holds the device count, a flag that makes opens fail when it is 1, and then one
// serial per device. With two devices that makes 2 + 2 = 4 words; another number of words is
// refused.
bool list(Listing *listing)
{
    vmewire::Answer answer;
    if (!simlink::request("XXUSB", &answer) || !answer.ok || answer.words.size() < 2)
        return false;
    if (!vmewire::parseDecimal(answer.words[0], 0, MaxDevices, &listing->count)
        || answer.words.size() != 2 + listing->count)
        return false;
    listing->openFails = answer.words[1] == "1";
    listing->serials = answer.words.mid(2);
    return true;
}

} // namespace

extern "C" {

short xxusb_devices_find(struct xxusb_device_record *records)
{
    Listing listing;
    if (!records || !list(&listing))
        return 0;
    for (int i = 0; i < listing.count; ++i) {
        records[i].usbDevice = usbDevice(i);
        // Serial texts are at most six characters; longer ones are cut.
        const QByteArray serial = listing.serials[i].left(6);
        std::memset(records[i].serialString, 0, sizeof records[i].serialString);
        std::memcpy(records[i].serialString, serial.constData(), size_t(serial.size()));
    }
    return short(listing.count);
}

void *xxusb_device_open(void *device)
{
    // The listing is asked for anew, so if the count has shrunk since xxusb_devices_find, an index
    // now beyond it is refused.
    Listing listing;
    if (!device || !list(&listing) || listing.openFails)
        return nullptr;
    const int index = static_cast<UsbDevice *>(device)->index;
    // qBound keeps the array access in range whatever index was read; the comparison then rejects
    // a pointer that is not the array entry for it.
    if (device != usbDevice(qBound(0, index, MaxDevices - 1)) || index >= listing.count)
        return nullptr;
    auto *open = new OpenDevice {index};
    QMutexLocker locker(&lock());
    openDevices().insert(open);
    return open;
}

short xxusb_device_close(void *device)
{
    QMutexLocker locker(&lock());
    auto *open = static_cast<OpenDevice *>(device);
    // Removing first decides whether the pointer is a registered handle, so only such a one is
    // deleted and a second close returns XXUSB_NO_DEVICE.
    if (!openDevices().remove(open))
        return XXUSB_NO_DEVICE;
    delete open;
    return XXUSB_SUCCESS;
}

int xxusb_register_read(void *device, short reg, int32_t *value)
{
    if (!value || !isOpen(device))
        return XXUSB_NO_DEVICE;
    *value = reg == 0 ? FirmwareWord : 0;
    return XXUSB_SUCCESS;
}

short VME_read_16(void *device, short addressModifier, int32_t address, int32_t *data)
{
    if (!data || !isOpen(device))
        return XXUSB_NO_DEVICE;
    quint16 value = 0;
    const short result =
        cycleResult(simlink::read16(quint32(address), quint32(addressModifier), &value));
    if (result == XXUSB_SUCCESS)
        *data = value;
    return result;
}

short VME_write_16(void *device, short addressModifier, int32_t address, int32_t data)
{
    if (!isOpen(device))
        return XXUSB_NO_DEVICE;
    // Only the low 16 bits of data go out: 0x12345 is written as 0x2345.
    return cycleResult(simlink::write16(quint32(address), quint32(addressModifier), quint16(data)));
}

} // extern "C"
