#ifndef VARN_ASCIIPARSER_H
#define VARN_ASCIIPARSER_H

#include "kvalue.h"
#include "scpimodule.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class BaseConnection;

// The text protocol of one device over one transport: keeps the device cache
// filled from the answers and turns item writes into device commands. Every
// setter defaults to doing nothing; a protocol overrides what it supports.
class AsciiParser : public QObject
{
    Q_OBJECT
public:
    ~AsciiParser() override;

    virtual void setConnection(BaseConnection *connection) = 0;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isConnected() const = 0;
    virtual QString address() const = 0;

    virtual void setChannelVoltageSet(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelVoltageBounds(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelVoltageRampSpeed(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelCurrentSet(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelCurrentRampSpeed(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelCurrentBounds(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelOn(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelEmergencyOff(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelEventStatus(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelEventMask(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelControl(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelDelayedTripAction(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelDelayedTripTime(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelExternalInhibitAction(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelVctCoefficient(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelOutputMode(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelOutputPolarity(const QByteArray &, int) { refuseItem(); }
    virtual void setChannelResistance(const QByteArray &, int) { refuseItem(); }

    virtual void setModuleReadCommand(const QByteArray &) { refuseItem(); }
    virtual void setModuleWriteCommand(const QByteArray &) { refuseItem(); }
    virtual void setModuleVoltageRampSpeed(const QByteArray &) { refuseItem(); }
    virtual void setModuleCurrentRampSpeed(const QByteArray &) { refuseItem(); }
    virtual void setModuleEventStatus(const QByteArray &) { refuseItem(); }
    virtual void clearModuleEventStatus() { }
    virtual void clearAllEvents() { }
    virtual void setModuleHighVoltageOk(const QByteArray &) { refuseItem(); }
    virtual void setModuleControl(const QByteArray &) { refuseItem(); }
    virtual void setModuleConnected(const QByteArray &) { refuseItem(); }
    virtual void setModuleEventMask(const QByteArray &) { refuseItem(); }
    virtual void setModuleSampleRate(const QByteArray &) { refuseItem(); }
    virtual void setModuleDigitalFilter(const QByteArray &) { refuseItem(); }

    // Set commands not yet taken by the device: queued, or written and
    // still unanswered.
    virtual int pendingCommands() const { return 0; }
    // While flushing, queued set commands go out before any read, so that a
    // disconnect can wait for them.
    virtual void setFlushing(bool) { }
    // Whether the set operation called last was refused: too many commands
    // wait already, or the protocol has no command for the item (the
    // setters' default); reading it clears it.
    bool takeRefusal()
    {
        const bool refused = m_refused;
        m_refused = false;
        return refused;
    }

    ScpiModule module;
    KValue<int> cycleCounter;
    KValue<QByteArray> interfaceAddress;

    // The answer time-out after which a silent device counts as lost.
    static constexpr int answerTimeoutMs = 2000;
    // Set commands that may wait at once; more are refused, so that a flood
    // of writes can neither eat the memory nor starve the readings.
    static constexpr int maxQueuedCommands = 256;

signals:
    // An answer was handled or one is overdue.
    void progress();

protected:
    AsciiParser(int channels, QObject *parent);
    // A write of an item this protocol cannot send is refused, never taken as done.
    void refuseItem() { m_refused = true; }

    bool m_refused = false;
};

#endif // VARN_ASCIIPARSER_H
