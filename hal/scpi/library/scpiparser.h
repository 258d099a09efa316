#ifndef VARN_SCPIPARSER_H
#define VARN_SCPIPARSER_H

#include "answertimer.h"
#include "asciiparser.h"

#include <QList>

// Code of the answer that is awaited: that of the command last written.
typedef int ScpiKey;

// The SCPI protocol: one request outstanding at a time, chosen by priority
// (identification, static requests, queued set commands, cyclic requests),
// each answer triggering the next request.
class ScpiParser : public AsciiParser
{
    Q_OBJECT
public:
    struct ScpiCommand
    {
        ScpiKey key;
        QString command;
        // The cached value the command sets, as "<item>/<channel>" or the module item: it
        // shows the error when the command is given up. Empty: none.
        QByteArray item;
        // A newer command of the same item replaces it while it waits: only where sending
        // the newer one alone ends as sending both in order (set values, not actions).
        bool mergeable = false;
        // It switches a channel on: it never passes a loss of the device, which may have
        // switched the channel off by itself meanwhile.
        bool switchesOn = false;
        // What goes instead when the on may not: the rest of the command (an emergency off
        // beside the on is never dropped); empty: nothing.
        QString withoutOn;
        // It may go again when its answer did not come: taking it twice does no harm.
        bool repeatable = false;
        // How often it was written.
        int sends = 0;
    };
    typedef void (ScpiParser::*Request)();

    static constexpr ScpiKey noKey = 255;
    static constexpr ScpiKey identificationKey = 132;
    static constexpr int maxChannels = 64;
    // Set commands sent in a row before a whole pass of cyclic reads.
    static constexpr int setBatchSize = 16;
    // A set command left unanswered goes out this often at most, then it is given up.
    static constexpr int maxSends = 3;

    explicit ScpiParser(QObject *parent = nullptr);

    void setConnection(BaseConnection *connection) override;
    bool open() override;
    void close() override;
    bool isConnected() const override;
    QString address() const override;

    void write(ScpiKey key, const QString &command);
    // False when the queue is full and the command was refused, or when it
    // switches a channel on and the device does not answer.
    bool appendToSendQueue(ScpiCommand command);
    int pendingCommands() const override;
    void setFlushing(bool flushing) override;
    void refreshData();
    void readAllStaticValues();

    QString channelList(int channel, bool withComma) const;

    void requestModuleIdentification();
    void requestModuleRampSpeed();
    void requestModuleDigitalFilter();
    void requestChannelVoltageNominal();
    void requestChannelVoltageBounds();
    void requestChannelCurrentNominal();
    void requestChannelCurrentBounds();
    void requestChannelEventMask();
    void requestChannelControl();
    void requestChannelDelayedTripAction();
    void requestChannelDelayedTripTime();
    void requestChannelExternalInhibitAction();
    void requestChannelBipolar();
    void requestChannelVctCoefficient();
    void requestModuleHighVoltageOk();
    void requestChannelOutputMode();
    void requestChannelOutputModeList();
    void requestChannelOutputPolarityList();
    void requestChannelOutputVoltageModeList();
    void requestChannelOutputCurrentModeList();
    void requestChannelVoltageSet();
    void requestChannelVoltageMeasure();
    void requestChannelCurrentSet();
    void requestChannelCurrentMeasure();
    void requestChannelStatus();
    void requestChannelEventStatus();
    void requestModuleControlStatus();
    void requestModuleSupplies();
    void requestModuleLimits();
    void requestChannelTemperatureExternal();

    void setChannelVoltageSet(const QByteArray &value, int channel) override;
    void setChannelVoltageBounds(const QByteArray &value, int channel) override;
    void setChannelCurrentSet(const QByteArray &value, int channel) override;
    void setChannelCurrentBounds(const QByteArray &value, int channel) override;
    void setChannelOn(const QByteArray &value, int channel) override;
    void setChannelEmergencyOff(const QByteArray &value, int channel) override;
    void setChannelEventStatus(const QByteArray &value, int channel) override;
    void setChannelEventMask(const QByteArray &value, int channel) override;
    void setChannelControl(const QByteArray &value, int channel) override;
    void setChannelDelayedTripAction(const QByteArray &value, int channel) override;
    void setChannelDelayedTripTime(const QByteArray &value, int channel) override;
    void setChannelExternalInhibitAction(const QByteArray &value, int channel) override;
    void setChannelVctCoefficient(const QByteArray &value, int channel) override;
    void setChannelOutputMode(const QByteArray &value, int channel) override;
    void setChannelOutputPolarity(const QByteArray &value, int channel) override;
    void setChannelResistance(const QByteArray &value, int channel) override;

    void setModuleReadCommand(const QByteArray &value) override;
    void setModuleWriteCommand(const QByteArray &value) override;
    void setModuleVoltageRampSpeed(const QByteArray &value) override;
    void setModuleCurrentRampSpeed(const QByteArray &value) override;
    void setModuleEventStatus(const QByteArray &value) override;
    void clearModuleEventStatus() override;
    void clearAllEvents() override;
    void setModuleHighVoltageOk(const QByteArray &value) override;
    void setModuleControl(const QByteArray &value) override;
    void setModuleEventMask(const QByteArray &value) override;
    void setModuleSampleRate(const QByteArray &value) override;
    void setModuleDigitalFilter(const QByteArray &value) override;
    // One bit of the module control word, alone; false (nothing queued) for a bit the device
    // has no command for, or when the queue refuses it.
    bool setModuleControlBit(int bit, bool set);

    bool canRequestHighVoltageOk() const;
    bool canRequestChannelBipolar() const;
    bool canRequestHardwareLimits() const;
    bool canRequestSoftwareLimits() const;
    bool canRequestChannelVctParameter() const;
    bool canRequestChannelDelayedTrip() const;
    bool canRequestOutputMode() const;
    bool isRampSpeedAndLimitInPercent() const;

    bool isIdentified() const { return identified; }
    int currentCyclicIndex() const { return cyclicIndex; }

public slots:
    void answerReceived(const QByteArray &answer);
    void timeout();

private slots:
    void connectionFailed();

private:
    void handleAnswer(ScpiKey answerKey, const QByteArray &answer);
    bool handleIdentification(const QByteArray &answer);
    void queueChannelSet(ScpiKey setKey, const char *item, const char *command,
        const QByteArray &value, int channel, const char *query);
    // A value set: repeated when unanswered, replaced by a newer one of its item.
    bool queueValue(ScpiKey setKey, const QString &command, const QByteArray &item);
    // A switch of a channel: the on and emergency parts as the caller gave them.
    void queueChannelSwitch(int channel, int on, int emergency);
    // The device is lost: an on still waiting is not sent when it answers again.
    void dropQueuedOns();
    // The set command awaited when the device was lost goes again once it answers, within
    // its bound.
    void requeueAwaitedSet();
    // Tells the caller that a command did not reach the device: its item shows the error.
    void giveUp(const ScpiCommand &command, const char *why);
    void queueRawCommand(ScpiKey setKey, const QByteArray &value, const QByteArray &item);
    QString channelQuery(const char *command) const;
    QString perChannelListQuery(const char *prefix) const;
    int channelNumber() const;
    double firmwareRelease() const;

    ScpiKey key = noKey;
    bool identified = false;
    BaseConnection *connection = nullptr;
    QList<ScpiCommand> sendQueue;
    QList<Request> staticRequests;
    QList<Request> cyclicRequests;
    AnswerTimer answerTimer {answerTimeoutMs};
    // Rotation position in cyclicRequests; each device polls on its own.
    int cyclicIndex = -1;
    // Identification requests written whose answers have not come: after a
    // time-out several may be under way, and an answer to one of them that
    // turns up while polling is recognised as such and dropped.
    int identificationsUnanswered = 0;
    // Set commands written since the last cyclic pass, and the cyclic
    // requests still owed before the next batch.
    int batchSent = 0;
    int cyclicOwed = 0;
    bool setAwaited = false; // the request outstanding is a set command
    ScpiCommand awaitedSet {0, QString(), QByteArray(), false, false, QString(), false, 0};
    bool flushing = false;
    bool queueFullReported = false;
    bool closed = false;
};

#endif // VARN_SCPIPARSER_H
