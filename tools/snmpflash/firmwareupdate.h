#ifndef FIRMWAREUPDATE_H
#define FIRMWAREUPDATE_H

#include "snmptunnel.h"

#include "firmwarefile.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// One module block seen on the HV bus.
struct Module
{
    bool needsUpdate = false;
    bool complete = false;
    int canAddress = 0;
    int serialNumber = 0;
    int firmwareRelease = 0;
    QString deviceName;
    // Which identification items the module has answered: a genuine 0 or empty
    // answer is an answer too, and is not asked for again.
    bool nameAnswered = false;
    bool serialAnswered = false;
    bool releaseAnswered = false;
};
Q_DECLARE_METATYPE(Module)

// All traffic of the firmware tool with the modules of one crate: the session,
// the 25 ms receive loop, the module scan, the command frames and the firmware
// transfer procedure (bootloader, flash pass, compare pass, post-flash).
//
// Every procedure started with start() ends with exactly one updateFinished();
// updateSucceeded() then tells whether the module was flashed or compared
// without fault, and failureText() why not.
class FirmwareUpdate : public QObject
{
    Q_OBJECT

public:
    enum State : int {
        Scan = 0,
        FlashWaitBootloader = 2,
        FlashStart = 3,
        Flashing = 4,
        CompareWaitBootloader = 5,
        CompareStart = 6,
        Comparing = 7,
        PostFlash = 8,
        PostFlashStatus = 9, // only a status() value
        Restart = 10,
        RegisterRead = 11,
        FarMemoryRead = 12,
        RawMonitor = 13
    };

    // Bootloader command codes (command word 0x1500 plus the code).
    enum BootloaderCode : int {
        EnterBootloader = 0,
        StartFlashing = 3,
        StartCompare = 4,
        StartCompareAfterFlash = 5,
        StartPostFlash = 6,
        RestartModule = 9
    };

    // Frames fetched per tick at most; the rest waits for the next tick.
    static constexpr int maximumFramesPerTick = 32;
    static constexpr int receiveIntervalMs = 25;
    // A silent module fails its procedure after this long (bootloader answer,
    // line answer); a line or bootloader command goes out once more half-way.
    static constexpr int defaultAnswerTimeoutMs = 10000;
    // From the end of the compare pass to updateFinished (post-flash, restart).
    static constexpr int defaultEndDelayMs = 7000;
    // A line rejected this often fails the module.
    static constexpr int maximumLineRejects = 3;
    // Flash passes repeated after a compare difference before the module fails.
    static constexpr int maximumReflashes = 2;
    // Ticks the poll rests after a failed receive (a silent agent holds each request 1 s).
    static constexpr int silentPauseTicks = 40;
    // A register read answered by neither register within this time is over.
    static constexpr int registerReadTimeoutMs = 2000;

    FirmwareUpdate();
    ~FirmwareUpdate() override;

    // False when the crate MIB could not be loaded; the tool then ends.
    bool isInitialised() const { return m_initialised; }

    // Closes an earlier session and forgets its modules and state first.
    void connectToCrate(const QString &address);
    bool hasSession() const { return m_session != nullptr; }
    // False, after an information message, when the crate did not take it.
    bool setMainSwitch(bool on);
    bool setCanBitRate(int bitsPerSecond);
    bool sendCrateCommand(bool connect);

    void requestSerialNumber(int base);
    void requestFirmwareRelease(int base);
    void requestDeviceName(int base);
    void sendLogOnOff(int base, bool on);
    void sendLogOnOffToOthers(bool on);
    void writeRegister(int base, int reg, int value);
    void readRegister16(int base, int reg);
    void readRegister32(int base, int reg);
    void sendRawMessage(int id, bool read, const QByteArray &bytes);
    void programCanBitRateAll(int kbit);
    void sendProcedureStart();
    bool sendBootloaderCommand(int base, int code);
    // Asks the module for four bytes of far memory; the answer for exactly this
    // module and address arrives through farMemoryDataRead.
    bool readFarMemory(int base, quint32 address);
    bool clearFarMemorySector(int base, quint32 address);
    // Sends currentLine (line end appended) in frames of at most six characters.
    bool sendLineFrames();

    // The transfer procedure. The caller sets the module, file, device name and
    // mode, then calls start().
    void setDeviceName(const QString &name) { m_deviceName = name; }
    QString deviceName() const { return m_deviceName; }
    void setFileName(const QString &name) { m_fileName = name; }
    QString fileName() const { return m_fileName; }
    void setCompareOnly(bool compareOnly) { m_compareOnly = compareOnly; }
    bool compareOnly() const { return m_compareOnly; }
    void start();
    // True from start() until its updateFinished().
    bool procedureRunning() const { return m_procedureRunning; }
    bool updateSucceeded() const { return m_succeeded; }
    QString failureText() const { return m_failureText; }
    QByteArray currentLine() const { return m_currentLine; }
    int checksumErrors() const { return m_checksumErrors; }
    // Ends a running procedure at once as failed (the window's Disconnect, a new connection).
    void abortProcedure(const QString &reason);

    // The guard word of the procedure start and sector clears (a setting).
    quint16 guardWord() const { return m_guardWord; }
    void setGuardWord(quint16 word) { m_guardWord = word; }
    // Waits of the procedure, shortened by tests.
    void setAnswerTimeoutMs(int ms) { m_answerTimeoutMs = ms; }
    void setEndDelayMs(int ms) { m_endDelayMs = ms; }

    int drainReceiveQueue();
    int findOrInsertModule(int id);
    bool identifyModule(int index);

    QList<Module> modules() const { return m_modules; }
    int state() const { return m_state; }
    void setModuleId(int id) { m_moduleId = id; }
    int moduleId() const { return m_moduleId; }

    // One frame as fetched from the crate, handled as the receive loop does.
    void handleReceivedFrame(const CanTunnelFrame &frame) { handleFrame(frame); }
    // Tests and fuzzing: frames go to the sink instead of the crate, and
    // connectToCrate opens no session and starts no poll.
    using FrameSink = std::function<bool(const CanTunnelFrame *frames, int count)>;
    void setFrameSink(FrameSink sink) { m_frameSink = std::move(sink); }

    // The identifiers of the log-on and log-off frames, in their order.
    static const QList<int> &listedIdentifiers();

signals:
    void moduleFound(Module module);
    void lineWritten(QString line);
    void progress(int percent);
    void information(QString text);
    void farMemoryDataRead(quint32 address, QByteArray data);
    void status(int state);
    void updateFinished();
    // A register read is over: both answers in (true) or its time-out ran out (false).
    void registerReadFinished(bool answered);

public slots:
    void sendLogOff();
    void emitUpdateFinished();
    void timeout();
    void sendHexLine();
    void startWriting();
    void resetAllModules();
    void sendPostFlash();

private:
    bool transmit(const CanTunnelFrame *frames, int count);
    bool transmit(int identifier, std::initializer_list<uint8_t> bytes);
    void requestRegister(int base, int reg);
    void startRegisterRead(int base, int reg, bool wide);
    void handleFrame(const CanTunnelFrame &frame);
    void handleProcedureFrame(int id, int length, int word);
    bool refuseWhileBusy();
    void reportCrateSilent();
    void fail(const QString &reason, int delayMs = 0);
    void finishLater(int delayMs);
    void later(int delayMs, void (FirmwareUpdate::*step)());
    void answerTimedOut();
    void registerReadTimedOut();
    void compareDifference();
    void endOfPass();

    QString m_deviceName;
    QString m_fileName;
    bool m_compareOnly = false;
    QByteArray m_currentLine;
    bool m_resendPending = false;
    FirmwareFile m_file;
    int m_lineIndex = -1;
    bool m_waitResent = false;
    int m_checksumErrors = 0;
    int m_lineRejects = 0;
    int m_lineResends = 0;
    int m_reflashes = 0;
    bool m_procedureRunning = false;
    bool m_succeeded = false;
    bool m_writingStarted = false;
    QString m_failureText;
    // Each procedure, register read and end gets a new number; a timer of an older one does
    // nothing.
    int m_serial = 0;
    QTimer *m_answerTimer = nullptr;
    int m_answerTimeoutMs = defaultAnswerTimeoutMs;
    int m_endDelayMs = defaultEndDelayMs;
    quint16 m_guardWord = 0;
    bool m_farMemoryPending = false;
    int m_farMemoryModule = 0;
    quint32 m_farMemoryAddress = 0;
    QTimer *m_registerTimer = nullptr;
    FrameSink m_frameSink;
    bool m_crateSilent = false;
    int m_silentTicks = 0;
    // Requests the crate did not take, counted so that a tick can stop after one.
    int m_failedRequests = 0;
    bool m_registerPending = false;

    QString m_crateAddress;
    void *m_session = nullptr;
    bool m_initialised = false;
    int m_moduleId = 0;
    QTimer *m_pollTimer = nullptr;
    int m_state = Scan;
    QList<Module> m_modules;
    quint16 m_requestedRegister = 0;
    quint16 m_registerLow = 0;
    quint16 m_registerHigh = 0;
    bool m_register32 = false;
    bool m_haveLow = false;
    bool m_haveHigh = false;
    static int logOnTickCounter;
};

#endif // FIRMWAREUPDATE_H
