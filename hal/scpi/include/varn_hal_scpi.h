/*
 * Public interface of the SCPI HAL library (libVarnHalScpi1).
 *
 * The C functions are the HAL C interface for one device per process; the
 * classes offer every device of the SCPI line, line 6, one object per device,
 * plus the process-wide line registry. Everything runs on the caller's thread,
 * which must run a Qt event loop: device answers arrive as Qt signals there.
 */
#ifndef VARN_HAL_SCPI_H
#define VARN_HAL_SCPI_H

#include "varn_records.h"

#define VARN_HAL_SCPI_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

VARN_HAL_SCPI_EXPORT int varn_getVersion(void);
VARN_HAL_SCPI_EXPORT const char *varn_getVersionString(void);
VARN_HAL_SCPI_EXPORT int varn_connect(const char *session, const char *interfaceText);
VARN_HAL_SCPI_EXPORT int varn_disconnect(const char *session);
VARN_HAL_SCPI_EXPORT VarnItem varn_getItem(const char *session, const char *object);
VARN_HAL_SCPI_EXPORT int varn_setItem(const char *session, const char *object, const char *value);
VARN_HAL_SCPI_EXPORT VarnItemProperty varn_getItemProperty(const char *session, const char *object);

#ifdef __cplusplus
}

#include <QByteArray>

// One HAL object: a device, or the line registry.
class VARN_HAL_SCPI_EXPORT VarnHal
{
public:
    virtual ~VarnHal();
    virtual int getVersion();
    virtual const char *getVersionString();
    virtual int connect(const QByteArray &interfaceText, bool flag) = 0;
    virtual int disconnect() = 0;
    virtual int setValue(const QByteArray &object, const QByteArray &value) = 0;
    virtual VarnItem getValue(const QByteArray &object) = 0;
    virtual VarnItemProperty getProperty(const QByteArray &object) = 0;
    virtual bool hasHandlerForObject(const QByteArray &object) = 0;
};

// One device of line 6: a SCPI device (serial, USB or TCP) or a legacy
// single-letter device, chosen by the connect string
// "varn-scpi://<port or host[:port]>" or "varn-krx://<port>".
class VARN_HAL_SCPI_EXPORT VarnHalScpi : public VarnHal
{
public:
    VarnHalScpi();
    ~VarnHalScpi() override;
    VarnHalScpi(const VarnHalScpi &) = delete;
    VarnHalScpi &operator=(const VarnHalScpi &) = delete;

    // A TCP device is looked up and connected in the background: the result
    // is 0 once the connect has started; a failure shows as Alive 0.
    int connect(const QByteArray &interfaceText, bool flag) override;
    // Sends the set commands still queued first, serving only this device's
    // line while it keeps taking them (5 s of silence end the wait, 30 s at
    // most); 1 when some did not reach the device.
    int disconnect() override;
    int setValue(const QByteArray &object, const QByteArray &value) override;
    VarnItem getValue(const QByteArray &object) override;
    VarnItemProperty getProperty(const QByteArray &object) override;
    bool hasHandlerForObject(const QByteArray &object) override;

    VarnItem handleModuleCommand(const QByteArray &object);
    VarnItem handleChannelCommand(const QByteArray &item, int channel);
    bool isAlive() const;
    // Why the device's line cannot be used now (an address of the wrong form, a port that does
    // not open, a peer that refused), for the user; empty while it works.
    QByteArray connectionFailure() const;

    // The device address of the last successful connect, and the number
    // under which the device stands in the registry (0 until connected).
    QByteArray address() const;
    int deviceNumber() const;

private:
    int queueSetValue(const QByteArray &object, const QByteArray &value);

    class Private;
    Private *d;
};

// The SCPI line itself: numbers the devices 0 to 63, answers the line items
// and tells a caller which object serves an item address.
class VARN_HAL_SCPI_EXPORT VarnHalScpiLine : public VarnHalScpi
{
public:
    static VarnHalScpiLine *instance();

    int nextFreeDevice() const;
    void addDevice(int number, VarnHalScpi *device);
    void removeDevice(int number);
    VarnHalScpi *handlerForObject(const QByteArray &object);
    bool hasHandlerForObject(const QByteArray &object) override;

    void refreshModuleList();
    QByteArray moduleList();
    int moduleNumber();

    int connect(const QByteArray &interfaceText, bool flag) override;
    int disconnect() override;
    int setValue(const QByteArray &object, const QByteArray &value) override;
    VarnItem getValue(const QByteArray &object) override;
    VarnItemProperty getProperty(const QByteArray &object) override;

private:
    VarnHalScpiLine();
    ~VarnHalScpiLine() override;

    class LinePrivate;
    LinePrivate *ld;
};

#endif /* __cplusplus */

#endif /* VARN_HAL_SCPI_H */
