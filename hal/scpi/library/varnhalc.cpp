// The HAL C interface: one device per process, the session ignored.
#include "varn_hal_scpi.h"

#include "itemrecords.h"
#include "propertytables.h"

namespace {
// Created by the first varn_connect and kept until the process ends.
VarnHalScpi *interfaceDevice = nullptr;
bool interfaceConnected = false;

QByteArray text(const char *value)
{
    return value ? QByteArray(value) : QByteArray();
}
} // namespace

int varn_getVersion(void)
{
    return 0x01010208;
}

const char *varn_getVersionString(void)
{
    return "1.1.2.8";
}

int varn_connect(const char *, const char *interfaceText)
{
    // A connected device stays so; one whose connect failed or that was
    // disconnected may be connected again.
    if (interfaceConnected)
        return VARN_ERROR;
    if (!interfaceDevice)
        interfaceDevice = new VarnHalScpi;
    const int result = interfaceDevice->connect(text(interfaceText), true);
    interfaceConnected = result == VARN_OK;
    return result;
}

int varn_disconnect(const char *)
{
    if (!interfaceDevice)
        return VARN_ERROR;
    interfaceConnected = false;
    return interfaceDevice->disconnect();
}

VarnItem varn_getItem(const char *, const char *object)
{
    if (!interfaceDevice)
        return errorItemUnconnected();
    return interfaceDevice->getValue(text(object));
}

int varn_setItem(const char *, const char *object, const char *value)
{
    if (!interfaceDevice)
        return VARN_ERROR;
    return interfaceDevice->setValue(text(object), text(value));
}

VarnItemProperty varn_getItemProperty(const char *, const char *object)
{
    return lookUpItemProperty(text(object));
}
