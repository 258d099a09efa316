// The simulated high-voltage module: channel values that ramp towards their
// set points, status words derived from them, and the two command languages
// (SCPI and the legacy single-letter protocol) that read and change them.
#ifndef SIMDEVICE_H
#define SIMDEVICE_H

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

class SimJournal;

struct SimChannel
{
    double voltageSet = 0.0;
    double voltageMeasure = 0.0;
    double currentSet = 0.001;
    double currentMeasure = 0.0;
    double voltageNominal = 3000.0;
    double currentNominal = 0.003;
    double voltageBounds = 0.0;
    double currentBounds = 0.0;
    bool on = false;
    bool emergency = false;
    bool currentTrip = false;
    bool ramping = false;
    // Set when a measured value was forced from outside: ramping leaves it
    // alone until the next set point or switch change.
    bool holdMeasure = false;
    unsigned eventStatus = 0;
    unsigned eventMask = 0;
    int tripAction = 0;
    int tripTimeMs = 0;
    int inhibitAction = 0;
    int outputMode = 1;
    QByteArray outputPolarity = "p";
    // Legacy protocol: a set point written with "D" takes effect on "G".
    double pendingVoltage = 0.0;
};

class SimDevice : public QObject
{
    Q_OBJECT
public:
    enum class Protocol { Scpi, Krx };

    explicit SimDevice(Protocol protocol, QObject *parent = nullptr);

    Protocol protocol() const { return m_protocol; }

    void setCompany(const QByteArray &company) { m_company = company; }
    void setModel(const QByteArray &model) { m_model = model; }
    void setSerialNumber(int serial) { m_serialNumber = serial; }
    void setFirmwareName(const QByteArray &name) { m_firmwareName = name; }
    void setFirmwareRelease(const QByteArray &release) { m_firmwareRelease = release; }
    // The list each channel gives for the output-mode list query ("1,2,3").
    void setOutputModes(const QByteArray &modes) { m_outputModes = modes; }
    // A command header the device does not know (firmware without it), such as
    // ":CONF:TRIP:TIME": no answer part for it, set or query, and nothing taken.
    void setUnknown(const QByteArray &header, bool unknown);
    // Resizes the channel list; the identification reports this count.
    void setChannelCount(int count);
    int channelCount() const { return m_channels.size(); }

    // Handles one received line (without its line end). Returns false when
    // the device gives no answer to it; otherwise *answer is the answer line
    // without line end.
    bool handleLine(const QByteArray &line, QByteArray *answer);

    // Changes or reads a channel value from outside ("set"/"get" control
    // commands). Returns false and an error text for unknown names or values.
    bool setValue(int channel, const QByteArray &name, const QByteArray &value, QString *error);
    bool value(int channel, const QByteArray &name, QByteArray *result, QString *error) const;
    // Every stored setting of the module and its channels, one "name value" line
    // each; measured values, which ramp on their own, are left out.
    QByteArrayList dump() const;
    // Every write the device takes is recorded here, refused ones too (null: none).
    void setJournal(SimJournal *journal) { m_journal = journal; }

private:
    void tick();
    void switchChannel(int index, bool on);
    unsigned channelStatusWord(const SimChannel &c) const;
    unsigned channelControlWord(const SimChannel &c) const;
    unsigned moduleStatusWord() const;

    // SCPI
    bool handleScpi(const QByteArray &line, QByteArray *answer);
    bool scpiCommand(const QByteArray &header, const QByteArray &value,
        const QVector<int> &channels, bool query, QByteArray *part);
    QVector<int> channelList(const QByteArray &list, bool *present) const;
    QByteArray perChannel(const QVector<int> &channels,
        const std::function<QByteArray(const SimChannel &)> &format) const;

    // Legacy single-letter protocol
    QByteArray handleKrx(const QByteArray &line);

    // The write journal: what one command changed, by the device's own item names.
    QVector<bool> onStates() const;
    void journalScpi(const QByteArray &header, const QByteArray &value,
        const QVector<int> &channels, bool accepted, const QVector<bool> &onBefore);
    void journalKrx(const QByteArray &line, const QByteArray &answer);
    void journalWrite(int channel, const QByteArray &item, const QByteArray &value,
        const QByteArray &flags = QByteArray());

    Protocol m_protocol;
    QVector<SimChannel> m_channels;
    QByteArray m_company = "Varn Quendral GmbH";
    QByteArray m_model = "VHQ 204L";
    int m_serialNumber = 484216;
    QByteArray m_firmwareName = "E08F2";
    QByteArray m_firmwareRelease = "2.10";
    QByteArray m_outputModes = "1,2,3";
    QByteArrayList m_unknownHeaders;
    double m_voltageRamp = 300.0; // V/s
    double m_currentRamp = 0.0003; // A/s
    int m_digitalFilter = 64;
    double m_temperature = 31.5;
    unsigned m_moduleControl = 0;
    unsigned m_moduleEventStatus = 0;
    unsigned m_moduleEventMask = 0;
    bool m_highVoltageOk = true;
    QTimer m_rampTimer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    SimJournal *m_journal = nullptr;
};

#endif // SIMDEVICE_H
