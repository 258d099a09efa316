#ifndef VMUSB_H
#define VMUSB_H

#include "vmecontroller.h"

#include <cstdint>

class QLibrary;

// The WIENER VM-USB bridge through libxxusb, loaded at run time; drives the
// first VM-USB found.
class VmUsb : public VmeController
{
    Q_OBJECT

public:
    VmUsb();
    ~VmUsb() override;

    bool init(QString *message) override;
    bool connect(const QString &address) override;
    QString name() override;
    QString statusText() override;
    bool isConnected() override;

    void reset(int *error) override;
    int write16(uint address, int addressModifier, uint value, int *error) override;
    uint read16(uint address, int addressModifier, int *error) override;

    // One record of the device search: the USB device and its serial text.
    struct DeviceRecord
    {
        void *usbDevice;
        char serialString[7];
    };

private:
    using DevicesFindFn = short (*)(DeviceRecord *);
    using DeviceOpenFn = void *(*)(void *);
    using DeviceCloseFn = short (*)(void *);
    using RegisterReadFn = int (*)(void *, short, int32_t *);
    using Read16Fn = short (*)(void *, short, int32_t, int32_t *);
    using Write16Fn = short (*)(void *, short, int32_t, int32_t);

    void close();
    // Forgets the bound functions; a library that loaded and resolved stays loaded
    // until the program ends.
    void unbind();
    // Unloads a library that lacks a function, then forgets it.
    void unloadIncomplete();

    QLibrary *m_library = nullptr;
    DevicesFindFn m_devicesFind = nullptr;
    DeviceOpenFn m_deviceOpen = nullptr;
    DeviceCloseFn m_deviceClose = nullptr;
    RegisterReadFn m_registerRead = nullptr;
    Read16Fn m_read16 = nullptr;
    Write16Fn m_write16 = nullptr;
    void *m_device = nullptr;
    QString m_serial;
};

#endif // VMUSB_H
