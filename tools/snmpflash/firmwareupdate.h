#ifndef FIRMWAREUPDATE_H
#define FIRMWAREUPDATE_H

#include "snmptunnel.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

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
// the 25 ms receive loop, the module scan and the command frames. Built so far:
// scan, identification, log-on and log-off, crate command, register access,
// raw messages; not yet the transfer procedure and the event memory.
class FirmwareUpdate : public QObject
{
    Q_OBJECT

public:
    enum State : int { Scan = 0, RegisterRead = 11, FarMemoryRead = 12, RawMonitor = 13 };

    // Frames fetched per tick at most; the rest waits for the next tick.
    static constexpr int maximumFramesPerTick = 32;
    static constexpr int receiveIntervalMs = 25;

    FirmwareUpdate();
    ~FirmwareUpdate() override;

    // False when the crate MIB could not be loaded; the tool then ends.
    bool isInitialised() const { return m_initialised; }

    // Closes an earlier session and forgets its modules and state first.
    void connectToCrate(const QString &address);
    bool hasSession() const { return m_session != nullptr; }
    void setMainSwitch(bool on);
    void setCanBitRate(int bitsPerSecond);
    void sendCrateCommand(bool connect);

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

    int drainReceiveQueue();
    int findOrInsertModule(int id);
    bool identifyModule(int index);

    QList<Module> modules() const { return m_modules; }
    int state() const { return m_state; }
    void setModuleId(int id) { m_moduleId = id; }

    // The identifiers of the log-on and log-off frames, in their order.
    static const QList<int> &listedIdentifiers();

signals:
    void moduleFound(Module module);
    void information(QString text);
    void farMemoryDataRead(quint32 address, QByteArray data);

public slots:
    void sendLogOff();
    void timeout();
    void resetAllModules();

private:
    bool transmit(const CanTunnelFrame *frames, int count);
    bool transmit(int identifier, std::initializer_list<uint8_t> bytes);
    void requestRegister(int base, int reg);
    void handleFrame(const CanTunnelFrame &frame);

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
};

#endif // FIRMWAREUPDATE_H
