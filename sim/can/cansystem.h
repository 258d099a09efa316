// The devices of a simulated CAN system: modules (single and double width),
// standard crates and TRBQ7K crates on lines 0..15, answering the VQSL and QSL
// frames a host sends, with measured voltages ramping towards their set points.
#ifndef CANSYSTEM_H
#define CANSYSTEM_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

class SimJournal;

// One frame on the bus: identifier and payload (the data identifier bytes included).
struct CanFrame
{
    quint32 id = 0;
    bool extended = false;
    QByteArray payload;
};

class CanSystem
{
public:
    struct Channel
    {
        float voltageSet = 0, currentSet = 0.001f, voltageMeasure = 0, currentMeasure = 0;
        float voltageBounds = 0, currentBounds = 0;
        float voltageNominal = 3000, currentNominal = 0.003f;
        float temperatureExternal = 25, vct = 0, resistance = 0;
        quint32 status = 0, control = 0, eventStatus = 0, eventMask = 0;
        quint16 tripTime = 0;
        quint8 tripAction = 0, inhibitAction = 0;
        // Went off by itself (fault "trip"); cleared when it is switched on again.
        bool tripped = false;
    };

    enum ModuleStatusBit : quint32 {
        StatusHighVoltageOn = 0x0008,
        StatusNoRamp = 0x0200,
        // No sum error (0x0100), safety loop (0x0400), module (0x1000), supply (0x2000) and
        // temperature (0x4000) good.
        StatusGood = 0x0100 | 0x0400 | 0x1000 | 0x2000 | 0x4000,
    };

    struct Module
    {
        int line = 0;
        int address = 0; // CAN address of the first half
        bool isDouble = false;
        int channels = 8; // per half
        int reportedChannels = 8;
        quint32 serial = 1000123; // the first module's; each further module counts on
        quint8 deviceClass = 20;
        QByteArray firmwareName = "E08F2";
        QByteArray article = "HV-MODULE-000X";
        // Status bits of the CAN modules: temperature, supply, module and safety loop good, no
        // sum error, no ramp; "no ramp" and "high voltage on" follow the channels.
        quint32 status = StatusGood | StatusNoRamp, control = 0, eventStatus = 0, eventMask = 0;
        quint16 sampleRate = 500, digitalFilter = 16;
        float voltageRampSpeed = 5, currentRampSpeed = 5, voltageLimit = 100, currentLimit = 100;
        float temperature = 31.5f;
        quint32 setValuesChanged = 0;
        QVector<Channel> channel;
        bool loggedOn = false;
        bool silent = false;
        bool announce = false;
        int sinceAnnounce = 0;
        // Faults on single reads (one channel's value): data ids never answered, and
        // (channel, data id) pairs whose next answer is lost.
        QList<quint16> unansweredReads;
        QList<QPair<int, quint16>> droppedReads;
    };

    struct Crate
    {
        int line = 0;
        int position = 0;
        bool trb = false;
        quint32 serial = 1000456;
        quint32 status = 0x100000; // channels may be switched on
        quint32 control = 0, eventStatus = 0, eventMask = 0;
        quint32 backplane = 0;
        bool powerOn = true;
        float fanSpeed = 2500;
        bool loggedOn = false;
        bool silent = false;
    };

    Module *addModule(int line, int address, int channels, bool isDouble = false);
    Crate *addCrate(int line, int position, bool trb);
    Module *module(int line, int address);
    Crate *crate(int line, int position, bool trb);
    QList<Module *> modules();
    QList<Crate *> crates();

    // A frame from the host; returns the devices' answers.
    QVector<CanFrame> receive(const CanFrame &frame);
    // Advances the ramps by the given time; returns spontaneous frames (announcements).
    QVector<CanFrame> tick(int milliseconds);

    // Applies one command line ("module 0 3 8", "silent 0 3 1", ...); false with a reason.
    bool command(const QByteArray &line, QString *error);
    static QString commandHelp();
    // The fault commands of commandHelp(): "trip", "dropread", "noanswer", "drop-read",
    // "other" and "highbits"; all but "highbits" are journaled.
    bool faultCommand(const QList<QByteArray> &words, QString *error);
    static QString faultHelp();
    // "value <line> <address> <channel> <VoltageSet|VoltageMeasure|Control>": the device's own
    // value.
    QByteArray value(const QByteArray &line, bool *ok);
    // Every stored setting of every device, one "name value" line each; measured
    // values and status words, which change on their own, are left out.
    QByteArrayList dump() const;

    ~CanSystem();

    // Every write a module takes is recorded here, with the fault commands (null: none).
    void setJournal(SimJournal *journal) { m_journal = journal; }

private:
    void moduleFrame(
        Module &m, bool secondHalf, const CanFrame &f, quint16 dataId, QVector<CanFrame> &out);
    void crateFrame(Crate &c, const CanFrame &f, quint16 dataId, QVector<CanFrame> &out);
    void trbFrame(Crate &c, const CanFrame &f, quint8 qsl, QVector<CanFrame> &out);
    // True when a fault swallows the answer to this single read of a channel value.
    static bool swallowsSingleRead(Module &m, int channel, quint16 dataId);
    void trip(Module &m, int channel);

    // The write journal, by the data ids' item names.
    static bool switchedOn(quint32 control);
    // Also ends a trip once the channel is switched on again or its trip event is cleared.
    void journalChannelWrite(
        Module &m, int channel, quint16 dataId, quint32 value, quint32 controlBefore);
    void journalModuleWrite(const Module &m, quint16 dataId, quint32 value);
    // True (and journaled) when a read of this data id is to go unanswered.
    bool dropRead(const Module &m, const CanFrame &f, quint16 dataId);

    QList<Module *> m_modules;
    QList<Crate *> m_crates;
    SimJournal *m_journal = nullptr;
    struct DroppedRead
    {
        int line = 0;
        int address = 0;
        quint16 dataId = 0;
        int count = 0;
    };
    QList<DroppedRead> m_droppedReads;
};

#endif
