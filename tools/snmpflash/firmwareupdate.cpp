#include "firmwareupdate.h"

#include <QDebug>
#include <QTimer>

#include <cstring>

namespace {

constexpr int broadcastIdentifier = 4;
constexpr int crateIdentifier = 0x600;
constexpr int drainLimit = 101;
constexpr int logOffDelayMs = 500;

} // namespace

FirmwareUpdate::FirmwareUpdate()
{
    qRegisterMetaType<Module>();
    m_initialised = snmpInit() != 0;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(receiveIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &FirmwareUpdate::timeout);
}

FirmwareUpdate::~FirmwareUpdate()
{
    if (m_session)
        snmpClose(m_session);
    snmpCleanup();
}

const QList<int> &FirmwareUpdate::listedIdentifiers()
{
    static const QList<int> identifiers = {0x200, 0x208, 0x210, 0x220, 0x228, 0x218, 0x230, 0x238,
        0x260, 0x240, 0x248, 0x268, 0x250, 0x258, 0x270, 0x278, 0x280, 0x288, 0x290, 0x2A0, 0x2A8,
        0x298, 0x2B0, 0x2B8, 0x2E0, 0x2C0, 0x2C8};
    return identifiers;
}

void FirmwareUpdate::connectToCrate(const QString &address)
{
    // A new connection starts from nothing: rows of the old crate must not be
    // mistaken for modules of this one.
    if (m_session) {
        snmpClose(m_session);
        m_session = nullptr;
    }
    m_modules.clear();
    m_state = Scan;
    m_moduleId = 0;
    m_haveLow = m_haveHigh = m_register32 = false;
    m_crateAddress = address;
    const QByteArray host = address.toLatin1();
    m_session = snmpOpen(host.constData());
    m_pollTimer->start();
}

void FirmwareUpdate::setMainSwitch(bool on)
{
    snmpSetValue(m_session, sysMainSwitchOid(), on ? 1 : 0);
}

void FirmwareUpdate::setCanBitRate(int bitsPerSecond)
{
    snmpSetValue(m_session, canBitRateHvOid(), bitsPerSecond);
}

bool FirmwareUpdate::transmit(const CanTunnelFrame *frames, int count)
{
    return snmpCanTransmit(m_session, frames, count) >= 0;
}

bool FirmwareUpdate::transmit(int identifier, std::initializer_list<uint8_t> bytes)
{
    uint8_t data[8] = {};
    int length = 0;
    for (uint8_t byte : bytes) {
        if (length == 8)
            break;
        data[length++] = byte;
    }
    const CanTunnelFrame frame = makeCanFrame(identifier, data, length);
    return transmit(&frame, 1);
}

void FirmwareUpdate::sendCrateCommand(bool connect)
{
    transmit(crateIdentifier, {0x10, 0x01, 0x00, uint8_t(connect ? 1 : 2)});
    if (!connect)
        return;
    drainReceiveQueue();
    QTimer::singleShot(logOffDelayMs, this, &FirmwareUpdate::sendLogOff);
}

void FirmwareUpdate::requestSerialNumber(int base)
{
    transmit(base | 1, {0x12, 0x00});
}

void FirmwareUpdate::requestFirmwareRelease(int base)
{
    transmit(base | 1, {0x12, 0x01});
}

void FirmwareUpdate::requestDeviceName(int base)
{
    transmit(base | 1, {0x12, 0x03});
}

void FirmwareUpdate::sendLogOnOff(int base, bool on)
{
    transmit(base, {0xD8, uint8_t(on ? 1 : 0)});
}

void FirmwareUpdate::sendLogOnOffToOthers(bool on)
{
    QVector<CanTunnelFrame> frames;
    const uint8_t data[2] = {0xD8, uint8_t(on ? 1 : 0)};
    for (int id : listedIdentifiers()) {
        if (id != m_moduleId)
            frames.append(makeCanFrame(id, data, 2));
    }
    transmit(frames.constData(), frames.size());
}

void FirmwareUpdate::sendLogOff()
{
    sendLogOnOffToOthers(false);
}

void FirmwareUpdate::resetAllModules()
{
    transmit(broadcastIdentifier, {0xD0});
}

void FirmwareUpdate::programCanBitRateAll(int kbit)
{
    transmit(broadcastIdentifier, {0xC8});
    transmit(broadcastIdentifier, {0xD4, uint8_t((kbit >> 8) & 0xFF), uint8_t(kbit & 0xFF)});
    QTimer::singleShot(logOffDelayMs, this, &FirmwareUpdate::resetAllModules);
}

void FirmwareUpdate::writeRegister(int base, int reg, int value)
{
    transmit(base, {uint8_t(reg >> 8), uint8_t(reg), uint8_t(value >> 8), uint8_t(value)});
}

void FirmwareUpdate::requestRegister(int base, int reg)
{
    transmit(base | 1, {0x14, 0x03, uint8_t(reg >> 8), uint8_t(reg)});
}

void FirmwareUpdate::readRegister16(int base, int reg)
{
    m_state = RegisterRead;
    m_requestedRegister = quint16(reg);
    m_register32 = m_haveLow = m_haveHigh = false;
    m_moduleId = base;
    requestRegister(base, reg);
}

void FirmwareUpdate::readRegister32(int base, int reg)
{
    m_state = RegisterRead;
    m_requestedRegister = quint16(reg);
    m_register32 = true;
    m_haveLow = m_haveHigh = false;
    m_moduleId = base;
    requestRegister(base, reg);
    requestRegister(base, reg + 2);
}

void FirmwareUpdate::sendRawMessage(int id, bool read, const QByteArray &bytes)
{
    m_state = RawMonitor;
    const int length = qMin(bytes.size(), 8);
    const CanTunnelFrame frame = makeCanFrame(
        read ? (id | 1) : id, reinterpret_cast<const uint8_t *>(bytes.constData()), length);
    transmit(&frame, 1);
}

int FirmwareUpdate::drainReceiveQueue()
{
    int drained = 0;
    CanTunnelFrame frame;
    while (drained < drainLimit && snmpCanReceive(m_session, &frame) > 0)
        ++drained;
    return drained;
}

int FirmwareUpdate::findOrInsertModule(int id)
{
    const int address = id & ~7;
    int at = 0;
    for (; at < m_modules.size(); ++at) {
        if (m_modules.at(at).canAddress == address)
            return at;
        if (m_modules.at(at).canAddress > address)
            break;
    }
    Module module;
    module.canAddress = address;
    m_modules.insert(at, module);
    return at;
}

bool FirmwareUpdate::identifyModule(int index)
{
    if (index < 0 || index >= m_modules.size())
        return false;
    Module &module = m_modules[index];
    if (module.complete)
        return true;
    if (module.canAddress == 0)
        return false;
    if (!module.nameAnswered) {
        requestDeviceName(module.canAddress);
        return false;
    }
    if (!module.serialAnswered) {
        requestSerialNumber(module.canAddress);
        return false;
    }
    if (!module.releaseAnswered) {
        requestFirmwareRelease(module.canAddress);
        return false;
    }
    // Per module: a module in its bootloader gets the bootloader command, the others a log-on.
    if (module.needsUpdate)
        transmit(module.canAddress, {0x15, 0x00});
    else
        sendLogOnOff(module.canAddress, true);
    module.complete = true;
    qDebug() << m_crateAddress << "Module found:" << module.canAddress << module.deviceName
             << module.firmwareRelease << module.serialNumber;
    emit moduleFound(module);
    return true;
}

void FirmwareUpdate::timeout()
{
    // A bounded number per tick: an agent that never reports an empty queue must
    // not hold the window.
    for (int fetched = 0; fetched < maximumFramesPerTick; ++fetched) {
        CanTunnelFrame frame;
        std::memset(&frame, 0, sizeof frame);
        if (snmpCanReceive(m_session, &frame) <= 0)
            break;
        handleFrame(frame);
    }
}

void FirmwareUpdate::handleFrame(const CanTunnelFrame &frame)
{
    const uint8_t *data = frame.data;
    const int word = data[0] << 8 | data[1];
    const int id = canFrameIdentifier(frame);
    const int length = qMin(canFrameLength(frame), 8);
    const int index = findOrInsertModule(id);

    switch (m_state) {
    case RawMonitor: {
        QStringList bytes;
        for (int i = 0; i < length; ++i)
            bytes << QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0'));
        emit information(QStringLiteral("0x%1 %2 %3")
                             .arg(id, 3, 16, QLatin1Char('0'))
                             .arg(length)
                             .arg(bytes.join(QLatin1Char(' '))));
        return;
    }
    case FarMemoryRead:
        if (data[0] == 0x16 && (id & ~7) == m_moduleId) {
            const quint32 address = quint32(data[1]) << 16 | quint32(data[2]) << 8 | data[3];
            emit farMemoryDataRead(
                address, QByteArray(reinterpret_cast<const char *>(data + 4), 4));
        }
        return;
    case RegisterRead: {
        // Only the module asked; an answer of another module never mixes in.
        if (word != 0x1403 || (id & ~7) != m_moduleId)
            return;
        const int reg = data[2] << 8 | data[3];
        const quint16 value = quint16(data[4] << 8 | data[5]);
        if (reg == m_requestedRegister) {
            m_registerLow = value;
            m_haveLow = true;
        } else if (reg == m_requestedRegister + 2) {
            m_registerHigh = value;
            m_haveHigh = true;
        } else {
            return;
        }
        const QString address =
            QStringLiteral("%1").arg(m_requestedRegister, 4, 16, QLatin1Char('0'));
        if (m_register32 && m_haveLow && m_haveHigh) {
            const quint32 full = quint32(m_registerLow) << 16 | m_registerHigh;
            float real = 0.0f;
            std::memcpy(&real, &full, sizeof real);
            emit information(QStringLiteral("Address 0x%1: value 0x%2 (%3) (%4f)")
                                 .arg(address)
                                 .arg(full, 8, 16, QLatin1Char('0'))
                                 .arg(full)
                                 .arg(double(real), 0, 'g'));
        } else if (!m_register32 && m_haveLow) {
            emit information(QStringLiteral("Address 0x%1: value 0x%2 (%3)")
                                 .arg(address)
                                 .arg(m_registerLow, 4, 16, QLatin1Char('0'))
                                 .arg(m_registerLow));
        }
        return;
    }
    case Scan:
        break;
    default:
        return;
    }

    Module &module = m_modules[index];
    if (length == 3 && data[0] == 0xD8) {
        identifyModule(index);
    } else if (length == 2 && word == 0x1599) {
        module.needsUpdate = true;
        identifyModule(index);
    } else if (word == 0x1200 && length >= 6) {
        module.serialNumber =
            int(quint32(data[2]) << 24 | quint32(data[3]) << 16 | quint32(data[4]) << 8 | data[5]);
        module.serialAnswered = true;
        identifyModule(index);
    } else if (word == 0x1201 && length >= 6) {
        module.firmwareRelease = data[2] * 1000 + data[3] * 100 + data[4] * 10 + data[5];
        module.releaseAnswered = true;
        identifyModule(index);
    } else if (word == 0x1203) {
        module.deviceName =
            QString::fromLatin1(reinterpret_cast<const char *>(data + 2), qBound(0, length - 2, 6));
        module.nameAnswered = true;
        identifyModule(index);
    }
}
