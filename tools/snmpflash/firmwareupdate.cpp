/*
 * Carries out everything the tool does with one crate's modules, sending CAN frames through the
 * SNMP agent and polling the agent for answers on a timer. Each fetched frame goes to one
 * dispatcher, and the shared state variable decides whether it feeds the module scan, a register
 * or memory read, the raw monitor or the firmware procedure. The procedure is a chain of events:
 * the bootloader's answer releases the start command, the next tick sends the first line, and each
 * accepted line triggers the next until the pass ends. Flashing is followed by a compare pass, and
 * a difference there starts the flashing again. Because state and module number are shared, the
 * module must be set before a procedure starts, and the refusing commands stay blocked until it
 * has ended.
 */
#include "firmwareupdate.h"

#include "moduleguard.h"
#include "settings.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QTimer>

#include <cstring>

// The threshold is warning level, so the qCDebug lines below appear only when a logging rule
// enables this category.
Q_LOGGING_CATEGORY(lcSnmpFlash, "varn.snmpflash", QtWarningMsg)

namespace {

constexpr int broadcastIdentifier = 4;
constexpr int crateIdentifier = 0x600;
// Bounds the drain loop, which would otherwise run for as long as the agent keeps delivering
// frames.
constexpr int drainLimit = 101;
constexpr int logOffDelayMs = 500;
// Ticks between the log-on frames to the other modules while a procedure runs.
constexpr int logOnTicks = 100;
// "C93Y1" needs a second in its bootloader before it takes the flash command.
const char slowBootloaderDevice[] = "C93Y1";
constexpr int slowBootloaderDelayMs = 1000;
constexpr int announcementDelayMs = 100;
constexpr int postFlashRepeatMs = 1000;

// Bootloader answers.
constexpr int answerReady = 0x1581;
constexpr int answerAccepted = 0x1585;
constexpr int answerFirstReject = 0x1591;
constexpr int answerDifference = 0x1593;
constexpr int answerLastReject = 0x1598;
// The scan tests the same value as the literal 0x1599, where it marks a module as needing an
// update; a change here has to be made there too.
constexpr int answerBootloaderStarted = 0x1599;

// Falls back to the default word without a warning when the setting is blank, and with one when it
// is not a number or exceeds 16 bits. Base 0 lets the prefix choose the notation: "0x1F" gives 31,
// "31" gives 31 and "010" is octal and gives 8.
quint16 guardWordSetting()
{
    const QString text =
        Settings::settings()->value(QLatin1String(moduleGuardWordSetting)).toString().trimmed();
    if (text.isEmpty())
        return quint16(defaultModuleGuardWord);
    bool ok = false;
    const uint value = text.toUInt(&ok, 0);
    if (!ok || value > 0xFFFF) {
        qCWarning(lcSnmpFlash) << "ignoring the guard word setting" << text;
        return quint16(defaultModuleGuardWord);
    }
    return quint16(value);
}

// Pads to at least three digits, so 0x40 becomes "040"; larger values keep their full width.
QString hex3(int value)
{
    return QStringLiteral("%1").arg(value, 3, 16, QLatin1Char('0'));
}

} // namespace

// Static, so all objects of the class count in the same variable. start() leaves it alone, so the
// first log-on round of a procedure can come after fewer ticks than the later ones.
int FirmwareUpdate::logOnTickCounter = 0;

// Only prepares the timers; polling starts in connectToCrate(). The timers are children of this
// object and are deleted with it. Registering Module lets it travel through queued signal
// connections.
FirmwareUpdate::FirmwareUpdate()
{
    qRegisterMetaType<Module>();
    m_initialised = snmpInit() != 0;
    m_guardWord = guardWordSetting();
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(receiveIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &FirmwareUpdate::timeout);
    m_answerTimer = new QTimer(this);
    m_answerTimer->setSingleShot(true);
    connect(m_answerTimer, &QTimer::timeout, this, &FirmwareUpdate::answerTimedOut);
    m_registerTimer = new QTimer(this);
    m_registerTimer->setSingleShot(true);
    connect(m_registerTimer, &QTimer::timeout, this, &FirmwareUpdate::registerReadTimedOut);
}

FirmwareUpdate::~FirmwareUpdate()
{
    if (m_session)
        snmpClose(m_session);
    snmpCleanup();
}

// The low three bits of each entry are clear, which lets sendLogOnOffToOthers() compare an entry
// directly with the module number.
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
    abortProcedure(QStringLiteral("The connection to the crate was renewed."));
    m_registerTimer->stop();
    m_registerPending = false;
    m_farMemoryPending = false;
    if (m_session) {
        snmpClose(m_session);
        m_session = nullptr;
    }
    // Indexes from findOrInsertModule() become meaningless here, as the list starts again from
    // empty.
    m_modules.clear();
    m_state = Scan;
    m_moduleId = 0;
    m_haveLow = m_haveHigh = m_register32 = false;
    m_crateAddress = address;
    m_crateSilent = false;
    m_silentTicks = 0;
    if (m_frameSink)
        return;
    const QByteArray host = address.toLatin1();
    m_session = snmpOpen(host.constData());
    m_pollTimer->start();
}

bool FirmwareUpdate::setMainSwitch(bool on)
{
    // The agent returns the value it took; 0 also stands for a failed request.
    if (snmpSetValue(m_session, sysMainSwitchOid(), on ? 1 : 0) == (on ? 1 : 0))
        return true;
    reportCrateSilent();
    return false;
}

bool FirmwareUpdate::setCanBitRate(int bitsPerSecond)
{
    if (snmpSetValue(m_session, canBitRateHvOid(), bitsPerSecond) == bitsPerSecond)
        return true;
    reportCrateSilent();
    return false;
}

// Reports a silence once, not on every failed request. The flag is cleared when a poll succeeds
// again or a new connection is made, and then the next failure is reported anew.
void FirmwareUpdate::reportCrateSilent()
{
    if (m_crateSilent)
        return;
    m_crateSilent = true;
    emit information(QStringLiteral("Error: The crate %1 does not answer SNMP requests "
                                    "(wrong address, agent silent or wrong community).")
                         .arg(m_crateAddress));
}

// Common exit for all outgoing frames. A batch that is refused counts as one failed request,
// however many frames it holds; timeout() compares this counter to notice failures deep inside the
// steps it calls.
bool FirmwareUpdate::transmit(const CanTunnelFrame *frames, int count)
{
    // The comparison with 0 belongs to the SNMP call alone; the sink already answers with a bool.
    const bool sent =
        m_frameSink ? m_frameSink(frames, count) : snmpCanTransmit(m_session, frames, count) >= 0;
    if (!sent)
        ++m_failedRequests;
    return sent;
}

// Packs the bytes into one frame. A CAN frame carries at most eight data bytes, so anything beyond
// the eighth is dropped.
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

bool FirmwareUpdate::sendCrateCommand(bool connect)
{
    if (!transmit(crateIdentifier, {0x10, 0x01, 0x00, uint8_t(connect ? 1 : 2)})) {
        reportCrateSilent();
        return false;
    }
    if (!connect)
        return true;
    // Frames still queued from before the connect command are thrown away, so that the scan does
    // not take them for present modules.
    drainReceiveQueue();
    QTimer::singleShot(logOffDelayMs, this, &FirmwareUpdate::sendLogOff);
    return true;
}

// Requests that expect an answer go out with the lowest identifier bit set. The answer comes back
// through handleFrame(), here as word 0x1200.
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

// Leaves out the current module so that a running transfer is not disturbed. The comparison is
// exact, so the module number must be the base address without low bits. All frames go in one
// request.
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
    if (refuseWhileBusy())
        return;
    transmit(broadcastIdentifier, {0xD0});
}

// The rate is sent high byte first: 250 kbit becomes 0x00 0xFA. The reset follows after half a
// second and passes the busy check again, so it is refused if a procedure has started in between.
void FirmwareUpdate::programCanBitRateAll(int kbit)
{
    if (refuseWhileBusy())
        return;
    transmit(broadcastIdentifier, {0xC8});
    transmit(broadcastIdentifier, {0xD4, uint8_t((kbit >> 8) & 0xFF), uint8_t(kbit & 0xFF)});
    QTimer::singleShot(logOffDelayMs, this, &FirmwareUpdate::resetAllModules);
}

void FirmwareUpdate::writeRegister(int base, int reg, int value)
{
    if (refuseWhileBusy())
        return;
    transmit(base, {uint8_t(reg >> 8), uint8_t(reg), uint8_t(value >> 8), uint8_t(value)});
}

void FirmwareUpdate::requestRegister(int base, int reg)
{
    transmit(base | 1, {0x14, 0x03, uint8_t(reg >> 8), uint8_t(reg)});
}

void FirmwareUpdate::readRegister16(int base, int reg)
{
    startRegisterRead(base, reg, false);
}

void FirmwareUpdate::readRegister32(int base, int reg)
{
    startRegisterRead(base, reg, true);
}

// Makes the given module the current one, so setModuleId() must be called again before start() if
// another module is to be flashed. The base needs clear low bits, because answers are matched on
// the address with those bits removed.
void FirmwareUpdate::startRegisterRead(int base, int reg, bool wide)
{
    if (refuseWhileBusy())
        return;
    m_registerPending = true;
    m_registerTimer->start(registerReadTimeoutMs);
    m_state = RegisterRead;
    m_requestedRegister = quint16(reg);
    m_register32 = wide;
    m_haveLow = m_haveHigh = false;
    m_moduleId = base;
    requestRegister(base, reg);
    // A 32-bit value is two 16-bit registers.
    if (wide)
        requestRegister(base, reg + 2);
}

// Switches to the raw monitor, where each incoming frame is printed as text instead of being
// interpreted. Only the first eight bytes are sent.
void FirmwareUpdate::sendRawMessage(int id, bool read, const QByteArray &bytes)
{
    if (refuseWhileBusy())
        return;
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

// Keeps the list sorted by address with one row per block of eight identifiers: 0x208 and 0x20B
// both lead to row 0x208. An insertion shifts the rows behind it, so an index holds only until the
// next new module.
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

// Asks for one missing item per call, in the order name, serial number, release. Each answer marks
// its item and calls this again, so the chain advances by itself. It returns true once the module
// is complete; further calls then send nothing and do not announce it again.
bool FirmwareUpdate::identifyModule(int index)
{
    if (index < 0 || index >= m_modules.size())
        return false;
    Module &module = m_modules[index];
    if (module.complete)
        return true;
    // Frames with identifiers below 8, such as the broadcast identifier 4, fall into row 0, which
    // is no module and is never questioned.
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
    // Set before the signal, so that a slot leading back here does not announce the module twice.
    module.complete = true;
    qCDebug(lcSnmpFlash) << m_crateAddress << "Module found:" << module.canAddress
                         << module.deviceName << module.firmwareRelease << module.serialNumber;
    emit moduleFound(module);
    return true;
}

// One tick of the poll loop: it first performs a pending pass start, then the periodic log-on, and
// only then fetches frames. Each part can end the tick early.
void FirmwareUpdate::timeout()
{
    // A failed request may have waited a whole time-out: the tick ends at the first one,
    // so that one tick never holds the window longer than one time-out.
    const int failedBefore = m_failedRequests;
    const auto requestFailed = [this, failedBefore] {
        if (m_failedRequests == failedBefore)
            return false;
        reportCrateSilent();
        // 40 ticks of 25 ms rest the poll for about a second.
        m_silentTicks = silentPauseTicks;
        return true;
    };
    if (m_state == FlashStart) {
        // The state must change before the call, since sendHexLine() refuses to send in the two
        // start states. Leaving the first line to a tick also separates it from the start command.
        m_state = Flashing;
        emit status(Flashing);
        sendHexLine();
    } else if (m_state == CompareStart) {
        m_state = Comparing;
        emit status(Comparing);
        sendHexLine();
    }
    if (requestFailed())
        return;
    if (m_state > FlashWaitBootloader) {
        // Other modules fall back to announcing themselves unless logged on now and then.
        if (++logOnTickCounter > logOnTicks) {
            // The counter passes 100 on the 101st tick, so the round goes out about every 2.5
            // seconds. The test above covers each state numbered over FlashWaitBootloader,
            // register reads and the raw monitor included. Nothing is fetched in this tick.
            logOnTickCounter = 0;
            sendLogOnOffToOthers(true);
            return;
        }
    }
    // After a failed request the poll pauses, so that a silent agent does not
    // block the window tick after tick.
    if (m_silentTicks > 0) {
        // Only fetching rests; pass starts and the log-on count above go on during the pause.
        --m_silentTicks;
        return;
    }
    // A bounded number per tick: an agent that never reports an empty queue must
    // not hold the window.
    for (int fetched = 0; fetched < maximumFramesPerTick; ++fetched) {
        CanTunnelFrame frame;
        std::memset(&frame, 0, sizeof frame);
        // Negative means the request failed, 0 that no frame was waiting, and a positive value
        // that the frame is to be handled. Even an empty queue proves that the agent answers, so
        // it ends the silence below.
        const int waiting = snmpCanReceive(m_session, &frame);
        if (waiting < 0) {
            reportCrateSilent();
            m_silentTicks = silentPauseTicks;
            break;
        }
        if (m_crateSilent) {
            m_crateSilent = false;
            emit information(QStringLiteral("The crate %1 answers again.").arg(m_crateAddress));
        }
        if (waiting == 0)
            break;
        handleFrame(frame);
        if (requestFailed())
            break;
    }
}

// Routes a frame by the current state. Only Scan falls through to the identification code at the
// end; the other states return from the switch.
void FirmwareUpdate::handleFrame(const CanTunnelFrame &frame)
{
    const uint8_t *data = frame.data;
    // The first two bytes form the command word: 0x12 and 0x01 give 0x1201.
    const int word = data[0] << 8 | data[1];
    const int id = canFrameIdentifier(frame);
    // The length field can hold more than the eight bytes present, and the loops and copies below
    // rely on this cap.
    const int length = qMin(canFrameLength(frame), 8);
    // Done before the switch, so a sender gets a row in each state, though its details are filled
    // in only during a scan.
    const int index = findOrInsertModule(id);

    switch (m_state) {
    case RawMonitor: {
        QStringList bytes;
        // A two-byte frame D8 01 from 0x208 is printed as "0x208 2 d8 01".
        for (int i = 0; i < length; ++i)
            bytes << QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0'));
        emit information(QStringLiteral("0x%1 %2 %3")
                             .arg(id, 3, 16, QLatin1Char('0'))
                             .arg(length)
                             .arg(bytes.join(QLatin1Char(' '))));
        return;
    }
    case FarMemoryRead: {
        // Only the answer of the module asked, for the address asked, while the read is open.
        if (!m_farMemoryPending || data[0] != 0x16 || length < 8 || (id & ~7) != m_farMemoryModule)
            return;
        const quint32 address = quint32(data[1]) << 16 | quint32(data[2]) << 8 | data[3];
        if (address != m_farMemoryAddress)
            return;
        // Cleared before the signal, so that a slot can start the next read at once without its
        // flag being wiped afterwards.
        m_farMemoryPending = false;
        emit farMemoryDataRead(address, QByteArray(reinterpret_cast<const char *>(data + 4), 4));
        return;
    }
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
        const bool complete = m_register32 ? m_haveLow && m_haveHigh : m_haveLow;
        if (complete && m_registerPending) {
            m_registerPending = false;
            // Without this the timer would still report the answered read as failed.
            m_registerTimer->stop();
        }
        if (m_register32 && m_haveLow && m_haveHigh) {
            // The requested register supplies the upper half, despite the name m_registerLow, and
            // the one two addresses on the lower. With 0x3FC0 and 0x0000 the value is 0x3FC00000,
            // printed as 1069547520 and as the float 1.5. The halves may arrive in either order.
            const quint32 full = quint32(m_registerLow) << 16 | m_registerHigh;
            float real = 0.0f;
            // Copying the bits reinterprets them as a float without breaking the aliasing rules.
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
        if (complete)
            emit registerReadFinished(true);
        return;
    }
    case Scan:
        break;
    default:
        // The remaining states belong to the procedure, whose answers are two-byte frames from the
        // current module; other traffic must not advance the transfer.
        if (length == 2 && (id & ~7) == m_moduleId)
            handleProcedureFrame(id, length, word);
        return;
    }

    Module &module = m_modules[index];
    if (length == 3 && data[0] == 0xD8) {
        // A three-byte 0xD8 frame is a module announcing itself from its application, which starts
        // the questioning.
        identifyModule(index);
    } else if (length == 2 && word == 0x1599) {
        module.needsUpdate = true;
        identifyModule(index);
    } else if (word == 0x1200 && length >= 6) {
        // Four bytes, high byte first: 00 01 E2 40 gives 123456. The shifts are unsigned because a
        // top byte of 0x80 or more would overflow an int.
        module.serialNumber =
            int(quint32(data[2]) << 24 | quint32(data[3]) << 16 | quint32(data[4]) << 8 | data[5]);
        module.serialAnswered = true;
        identifyModule(index);
    } else if (word == 0x1201 && length >= 6) {
        // Each byte is one decimal digit, so 0, 2, 0, 5 gives 205.
        module.firmwareRelease = data[2] * 1000 + data[3] * 100 + data[4] * 10 + data[5];
        module.releaseAnswered = true;
        identifyModule(index);
    } else if (word == 0x1203) {
        // The name fills the up to six bytes after the command word. The lower bound matters,
        // since a length of -1 would make fromLatin1() search for a terminating zero instead.
        module.deviceName =
            QString::fromLatin1(reinterpret_cast<const char *>(data + 2), qBound(0, length - 2, 6));
        module.nameAnswered = true;
        identifyModule(index);
    }
}

// The message appears only if the tool is still in the register state, but the signal is sent
// either way, so that a waiting caller is released even after a raw message changed the state.
void FirmwareUpdate::registerReadTimedOut()
{
    if (!m_registerPending)
        return;
    m_registerPending = false;
    if (m_state == RegisterRead) {
        emit information(QStringLiteral("Address 0x%1: no answer from module 0x%2")
                             .arg(m_requestedRegister, 4, 16, QLatin1Char('0'))
                             .arg(hex3(m_moduleId)));
    }
    emit registerReadFinished(false);
}

// True means that the caller must return without sending. Commands used by the procedure itself do
// not ask here, or they would block their own transfer.
bool FirmwareUpdate::refuseWhileBusy()
{
    if (!m_procedureRunning)
        return false;
    emit information(QStringLiteral(
        "Error: A firmware procedure is running for module 0x%1; the command was not sent.")
                         .arg(hex3(m_moduleId)));
    return true;
}

void FirmwareUpdate::sendProcedureStart()
{
    transmit(broadcastIdentifier, {0xF4, uint8_t(m_guardWord >> 8), uint8_t(m_guardWord)});
}

// EnterBootloader goes out as 0x15 0x00 and RestartModule as 0x15 0x09. True says only that the
// crate took the frame; the module's answer arrives later through the poll.
bool FirmwareUpdate::sendBootloaderCommand(int base, int code)
{
    return transmit(base, {0x15, uint8_t(code)});
}

bool FirmwareUpdate::readFarMemory(int base, quint32 address)
{
    if (refuseWhileBusy())
        return false;
    m_state = FarMemoryRead;
    m_farMemoryPending = true;
    // Stored in the same reduced form in which the answer is compared: the module without low
    // bits, the address cut to the 24 bits that fit into the frame.
    m_farMemoryModule = base & ~7;
    m_farMemoryAddress = address & 0xFFFFFF;
    return transmit(
        base | 1, {0x16, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)});
}

// Shares command byte 0x16 with the far memory read; the cleared lowest identifier bit and the
// appended guard word make it a clear. It leaves the state as it is.
bool FirmwareUpdate::clearFarMemorySector(int base, quint32 address)
{
    if (refuseWhileBusy())
        return false;
    return transmit(base & ~1,
        {0x16, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address), 0x00,
            uint8_t(m_guardWord >> 8), uint8_t(m_guardWord)});
}

// Adds the line end only if it is missing, so a repeated line does not grow. A line of 11
// characters becomes 13 bytes and goes out as frames of 6, 6 and 1. It stops at the first refused
// frame, and a repeat starts from the beginning of the line.
bool FirmwareUpdate::sendLineFrames()
{
    if (!m_currentLine.endsWith("\r\n"))
        m_currentLine.append("\r\n");
    for (int at = 0; at < m_currentLine.size(); at += 6) {
        uint8_t data[8] = {0x15, 0x00};
        const int count = qMin(6, m_currentLine.size() - at);
        std::memcpy(data + 2, m_currentLine.constData() + at, size_t(count));
        // The set lowest bit separates line data from the EnterBootloader command, which begins
        // with the same two bytes on the even identifier.
        const CanTunnelFrame frame = makeCanFrame(m_moduleId | 1, data, count + 2);
        if (!transmit(&frame, 1))
            return false;
    }
    return true;
}

void FirmwareUpdate::later(int delayMs, void (FirmwareUpdate::*step)())
{
    // Bound to this procedure: a step of an earlier one never runs into a later one.
    const int serial = m_serial;
    // Both start() and emitUpdateFinished() raise the serial number, which disarms the steps
    // scheduled before. Even a delay of 0 runs from the event loop, after the caller has returned.
    QTimer::singleShot(delayMs, this, [this, serial, step] {
        if (serial == m_serial && m_procedureRunning)
            (this->*step)();
    });
}

// Resets the counters, checks file and module, and sends the first bootloader command; timers and
// received frames drive the rest. Failures found here are also reported through updateFinished(),
// after this function has returned.
void FirmwareUpdate::start()
{
    abortProcedure(QStringLiteral("A new procedure started."));
    ++m_serial;
    m_answerTimer->stop();
    m_checksumErrors = 0;
    m_lineRejects = 0;
    m_lineResends = 0;
    m_reflashes = 0;
    m_lineIndex = -1;
    m_resendPending = false;
    m_writingStarted = false;
    m_waitResent = false;
    m_succeeded = false;
    m_failureText.clear();
    m_currentLine.clear();
    // Must be set before the checks below, because fail() does nothing while no procedure is
    // running.
    m_procedureRunning = true;
    m_registerPending = false;
    m_registerTimer->stop();
    m_farMemoryPending = false;

    // The whole file is read and checked before the module leaves its application.
    if (!m_file.load(m_fileName)) {
        emit information(m_file.errorString());
        // Set before fail(), which would otherwise turn a procedure state into Restart; the module
        // has not been touched yet, so scanning can go on.
        m_state = Scan;
        fail(m_file.errorString());
        return;
    }
    if ((m_moduleId & ~7) == 0 || m_moduleId > 0x7FF) {
        m_state = Scan;
        fail(QStringLiteral("No module chosen."));
        return;
    }
    // Per module, always: a module already in its bootloader answers this too.
    if (!sendBootloaderCommand(m_moduleId, EnterBootloader)) {
        m_state = Scan;
        fail(QStringLiteral("The crate did not take the bootloader command."));
        return;
    }
    m_state = m_compareOnly ? CompareWaitBootloader : FlashWaitBootloader;
    // The first half of the waiting time. answerTimedOut() repeats the command and waits the other
    // half: 5000 and 5000 ms of the default 10000.
    m_answerTimer->start(m_answerTimeoutMs / 2);
    emit information(QStringLiteral("Transmission started."));
}

// Can be reached twice, through the ready answer and through the delayed step after a bootloader
// announcement. The flag and the state test let only the first one send the start command.
void FirmwareUpdate::startWriting()
{
    if (!m_procedureRunning || m_writingStarted
        || (m_state != FlashWaitBootloader && m_state != CompareWaitBootloader))
        return;
    m_writingStarted = true;
    m_answerTimer->stop();
    const bool flash = m_state == FlashWaitBootloader;
    if (!sendBootloaderCommand(m_moduleId, flash ? StartFlashing : StartCompare)) {
        fail(QStringLiteral("The crate did not take the start command."));
        return;
    }
    // timeout() picks this state up and sends the first line on its next tick.
    m_state = flash ? FlashStart : CompareStart;
}

void FirmwareUpdate::sendPostFlash()
{
    if (m_state == PostFlash)
        sendBootloaderCommand(m_moduleId, StartPostFlash);
}

// Advances the transfer by one answer. The sender and length are already checked by handleFrame(),
// so only the word is used.
void FirmwareUpdate::handleProcedureFrame(int, int, int word)
{
    if (!m_procedureRunning)
        return;
    switch (m_state) {
    case FlashWaitBootloader:
    case CompareWaitBootloader:
        if (word == answerReady) {
            if (m_state == FlashWaitBootloader
                && m_deviceName == QLatin1String(slowBootloaderDevice))
                later(slowBootloaderDelayMs, &FirmwareUpdate::startWriting);
            else
                startWriting();
        } else if (word == answerBootloaderStarted) {
            // Rebooted into the bootloader: ask again, and go on even if that answer is lost.
            sendBootloaderCommand(m_moduleId, EnterBootloader);
            later(announcementDelayMs, &FirmwareUpdate::startWriting);
        }
        return;
    case Flashing:
    case Comparing:
        if (word == answerAccepted || word == answerReady) {
            // A ready answer counts as an acceptance here, so the first line of a pass needs no
            // special case.
            sendHexLine();
        } else if (m_state == Comparing && word == answerDifference) {
            // 0x1593 lies inside the reject range 0x1591 to 0x1598, so this test has to come
            // first. While flashing, the same word counts as an ordinary reject.
            compareDifference();
        } else if (word >= answerFirstReject && word <= answerLastReject) {
            // This total runs over the whole procedure, while the reject count restarts with each
            // new line. The third reject of one line ends the procedure.
            ++m_checksumErrors;
            if (++m_lineRejects >= maximumLineRejects) {
                fail(QStringLiteral("Module 0x%1 rejected line %2 %3 times (answer 0x%4).")
                         .arg(hex3(m_moduleId))
                         .arg(m_lineIndex + 1)
                         .arg(m_lineRejects)
                         .arg(word, 4, 16, QLatin1Char('0')));
                return;
            }
            m_resendPending = true;
            sendHexLine();
        }
        return;
    default:
        return;
    }
}

// Sends the next line, or the current one again if a repeat is pending. Received answers, the pass
// start and the answer timer all come through here.
void FirmwareUpdate::sendHexLine()
{
    if (!m_procedureRunning || (m_state != Flashing && m_state != Comparing))
        return;
    if (m_resendPending) {
        m_resendPending = false;
    } else {
        // The index starts at -1 and names the line last sent. With three lines, the answer to
        // index 2 makes 3 >= 3 and ends the pass; a file without lines ends it at once.
        if (m_lineIndex + 1 >= m_file.lineCount()) {
            endOfPass();
            return;
        }
        ++m_lineIndex;
        m_currentLine = m_file.line(m_lineIndex);
        m_lineRejects = 0;
        m_lineResends = 0;
    }
    // A SET the crate did not take counts as an unanswered line.
    sendLineFrames();
    m_answerTimer->start(m_answerTimeoutMs / 2);
    emit lineWritten(QString::fromLatin1(m_currentLine.simplified()));
    emit progress(m_file.progressAfter(m_lineIndex));
}

// After a flash pass it rewinds to the first line and starts comparing. After a compare pass it
// restarts the module or starts the post-flash, depending on the mode.
void FirmwareUpdate::endOfPass()
{
    m_answerTimer->stop();
    if (m_state == Flashing) {
        m_lineIndex = -1;
        m_state = CompareStart;
        if (!sendBootloaderCommand(m_moduleId, StartCompareAfterFlash)) {
            fail(QStringLiteral("The crate did not take the compare command."));
            return;
        }
        emit information(QStringLiteral(
            "Flashing finished with %1 checksum errors.\nStarting compare procedure...")
                             .arg(m_checksumErrors));
        return;
    }
    if (m_compareOnly) {
        m_state = Restart;
        sendBootloaderCommand(m_moduleId, RestartModule);
        emit information(QStringLiteral("Comparing finished.\nRestarting Module..."));
        emit status(Restart);
    } else {
        m_state = PostFlash;
        sendBootloaderCommand(m_moduleId, StartPostFlash);
        // The command goes out a second time after a second, unless the state has changed by then.
        later(postFlashRepeatMs, &FirmwareUpdate::sendPostFlash);
        emit information(QStringLiteral("Comparing finished.\nStarting PostFlash..."));
        emit status(PostFlashStatus);
    }
    // Success rests on the compare pass; no answer to the restart or post-flash command is
    // awaited. The procedure still counts as running until the end delay is over, so other
    // commands stay refused while the module finishes.
    m_succeeded = true;
    finishLater(m_endDelayMs);
    sendLogOnOffToOthers(true);
}

// In compare-only mode a difference restarts the module and fails the procedure. Otherwise the
// whole file is flashed again, not just the differing line.
void FirmwareUpdate::compareDifference()
{
    m_answerTimer->stop();
    if (m_compareOnly) {
        m_state = Restart;
        sendBootloaderCommand(m_moduleId, RestartModule);
        emit information(
            QStringLiteral("Error: Differences between HEX file and processor flash detected!"));
        emit status(Restart);
        fail(QStringLiteral("Differences between HEX file and processor flash (line %1).")
                 .arg(m_lineIndex + 1),
            m_endDelayMs);
        return;
    }
    // With a limit of 2, the first and second difference each start another pass and the third one
    // fails. The counter is then 3, which equals the flash passes made, the first one included.
    if (++m_reflashes > maximumReflashes) {
        // Left in its bootloader: it announces itself as needing an update.
        fail(QStringLiteral("Differences between HEX file and processor flash remain after %1 "
                            "flash passes (line %2).")
                 .arg(m_reflashes)
                 .arg(m_lineIndex + 1));
        return;
    }
    qCDebug(lcSnmpFlash) << "Flash error, restart flashing";
    emit information(
        QStringLiteral("Differences at line %1; flashing again.").arg(m_lineIndex + 1));
    m_lineIndex = -1;
    m_resendPending = false;
    if (!sendBootloaderCommand(m_moduleId, StartFlashing)) {
        fail(QStringLiteral("The crate did not take the start command."));
        return;
    }
    m_state = FlashStart;
}

void FirmwareUpdate::answerTimedOut()
{
    if (!m_procedureRunning)
        return;
    switch (m_state) {
    case FlashWaitBootloader:
    case CompareWaitBootloader:
        if (!m_waitResent) {
            m_waitResent = true;
            sendBootloaderCommand(m_moduleId, EnterBootloader);
            m_answerTimer->start(m_answerTimeoutMs - m_answerTimeoutMs / 2);
            return;
        }
        fail(QStringLiteral("Module 0x%1 did not answer the bootloader command.")
                 .arg(hex3(m_moduleId)));
        return;
    case Flashing:
    case Comparing:
        if (m_lineResends < 1) {
            ++m_lineResends;
            m_resendPending = true;
            sendHexLine();
            // Replaces the half time that sendHexLine() has just started, so that both waits add
            // up to the full time even when it is odd: 5 ms splits into 2 and 3.
            m_answerTimer->start(m_answerTimeoutMs - m_answerTimeoutMs / 2);
            return;
        }
        fail(QStringLiteral("Module 0x%1 did not answer line %2.")
                 .arg(hex3(m_moduleId))
                 .arg(m_lineIndex + 1));
        return;
    default:
        return;
    }
}

// Records the reason and schedules the end, but leaves the procedure running until
// emitUpdateFinished(). Outside a procedure it does nothing.
void FirmwareUpdate::fail(const QString &reason, int delayMs)
{
    if (!m_procedureRunning)
        return;
    m_answerTimer->stop();
    m_succeeded = false;
    m_failureText = reason;
    // Relies on the numeric order of the states: those from FlashWaitBootloader up to just below
    // Restart become Restart, where neither ticks nor answers send further lines.
    if (m_state >= FlashWaitBootloader && m_state < Restart)
        m_state = Restart;
    finishLater(delayMs);
}

void FirmwareUpdate::finishLater(int delayMs)
{
    later(delayMs, &FirmwareUpdate::emitUpdateFinished);
}

// The single place where a procedure ends. The first call clears the running flag, so a second one
// emits nothing.
void FirmwareUpdate::emitUpdateFinished()
{
    if (!m_procedureRunning)
        return;
    m_procedureRunning = false;
    m_answerTimer->stop();
    // Raised before the signals, so that a slot may start the next procedure straight away without
    // leftover steps reaching it.
    ++m_serial;
    if (m_succeeded) {
        emit information(QStringLiteral("Firmware update completed. (%1 checksum errors occurred)")
                             .arg(m_checksumErrors));
    } else {
        emit information(QStringLiteral("Error: Firmware procedure for module 0x%1 failed: %2")
                             .arg(hex3(m_moduleId), m_failureText));
    }
    emit updateFinished();
}

void FirmwareUpdate::abortProcedure(const QString &reason)
{
    if (!m_procedureRunning)
        return;
    // fail() also queues a delayed finish; the direct call after it raises the serial number, so
    // the queued one does nothing and updateFinished() is sent once.
    fail(reason);
    emitUpdateFinished();
}
