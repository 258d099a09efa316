#include "vmusb.h"

#include <QLibrary>
#include <QLoggingCategory>

#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcVme)

namespace {

// The library fills up to 32 records; one more is room to spare.
constexpr int DeviceRecords = 33;
constexpr int NoDevice = -1;

} // namespace

VmUsb::VmUsb() = default;

VmUsb::~VmUsb()
{
    // The library stays loaded: a bridge library may run threads of its own
    // that outlive the controller, and the next controller binds it again.
    close();
    unbind();
}

void VmUsb::close()
{
    if (m_device && m_deviceClose)
        m_deviceClose(m_device);
    m_device = nullptr;
    m_serial.clear();
}

void VmUsb::unbind()
{
    m_devicesFind = nullptr;
    m_deviceOpen = nullptr;
    m_deviceClose = nullptr;
    m_registerRead = nullptr;
    m_read16 = nullptr;
    m_write16 = nullptr;
    // Deleting the handle leaves the library loaded; only unloadIncomplete unloads.
    delete m_library;
    m_library = nullptr;
}

void VmUsb::unloadIncomplete()
{
    if (m_library)
        m_library->unload();
    unbind();
}

bool VmUsb::init(QString *message)
{
    close();
    unbind();
    m_errorList.clear();

    auto report = [&](const QString &text) {
        m_message = text;
        if (message)
            *message = text;
    };

    m_library = new QLibrary;
    if (!loadLibrary(*m_library, QStringLiteral("libxxusb"))) {
        report(m_library->errorString());
        delete m_library;
        m_library = nullptr;
        return false;
    }
    m_devicesFind =
        reinterpret_cast<DevicesFindFn>(resolveFunction(*m_library, "xxusb_devices_find"));
    m_deviceOpen = reinterpret_cast<DeviceOpenFn>(resolveFunction(*m_library, "xxusb_device_open"));
    m_deviceClose =
        reinterpret_cast<DeviceCloseFn>(resolveFunction(*m_library, "xxusb_device_close"));
    m_registerRead =
        reinterpret_cast<RegisterReadFn>(resolveFunction(*m_library, "xxusb_register_read"));
    m_read16 = reinterpret_cast<Read16Fn>(resolveFunction(*m_library, "VME_read_16"));
    m_write16 = reinterpret_cast<Write16Fn>(resolveFunction(*m_library, "VME_write_16"));
    if (!m_errorList.isEmpty()) {
        unloadIncomplete();
        report(m_errorList.first());
        return false;
    }

    DeviceRecord records[DeviceRecords];
    std::memset(records, 0, sizeof records);
    const short found = m_devicesFind(records);
    if (found < 1) {
        // The library is complete and stays loaded; a later init searches again.
        unbind();
        report(tr("No VME controller VM-USB found!"));
        return false;
    }

    // The serial text ends at its NUL or at the end of its record, whichever comes first.
    const char *serial = records[0].serialString;
    m_serial = QString::fromLatin1(serial, int(strnlen(serial, sizeof records[0].serialString)));
    m_device = m_deviceOpen(records[0].usbDevice);
    if (!m_device) {
        report(tr("The VME controller VM-USB %1 could not be opened.").arg(m_serial));
        m_serial.clear();
        return false;
    }

    int32_t firmware = 0;
    m_registerRead(m_device, 0, &firmware);
    qCDebug(lcVme).noquote() << "VM-USB sn." << m_serial << "FW"
                             << QString::number(quint32(firmware), 16);
    report(tr("Using VM-USB serial number %1.").arg(m_serial));
    return true;
}

bool VmUsb::connect(const QString &address)
{
    Q_UNUSED(address)
    return init(nullptr);
}

QString VmUsb::name()
{
    return QStringLiteral("Wiener VM-USB");
}

QString VmUsb::statusText()
{
    if (m_device)
        return tr("Connected to VME controller Wiener %1.").arg(m_serial);
    return tr("Not connected to Wiener XXUSB library!");
}

bool VmUsb::isConnected()
{
    return m_device != nullptr;
}

void VmUsb::reset(int *error)
{
    // The VM-USB offers no bus reset through the calls bound here.
    Q_UNUSED(error)
}

int VmUsb::write16(uint address, int addressModifier, uint value, int *error)
{
    int result = NoDevice;
    if (m_device && m_write16) {
        result =
            m_write16(m_device, short(addressModifier), int32_t(address), int32_t(value & 0xFFFF));
    }
    if (error)
        *error = result;
    return result;
}

uint VmUsb::read16(uint address, int addressModifier, int *error)
{
    int result = NoDevice;
    int32_t data = 0;
    if (m_device && m_read16)
        result = m_read16(m_device, short(addressModifier), int32_t(address), &data);
    if (error)
        *error = result;
    return quint32(data) & 0xFFFF;
}
