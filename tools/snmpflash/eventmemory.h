// A module's event log in its far memory: read into a dump file of hexadecimal
// lines, four bytes per request, or cleared sector by sector. Requests go
// through FirmwareUpdate; each read waits for the answer of exactly the module
// and address asked, with a time-out and a few repeats.
#ifndef EVENTMEMORY_H
#define EVENTMEMORY_H

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

class FirmwareUpdate;
class QTimer;

class EventMemory : public QObject
{
    Q_OBJECT

public:
    // Regions of far memory. The dump covers lineTotal × bytesPerLine bytes
    // from the start, which is exactly start up to (not including) the end.
    static constexpr quint32 normalStart = 0x400000;
    static constexpr quint32 normalEnd = 0x402400;
    static constexpr quint32 normalSectorSize = 0x1000;
    static constexpr int normalClearPauseMs = 4000;
    static constexpr quint32 internalStart = 0x740800;
    static constexpr quint32 internalEnd = 0x742C00;
    static constexpr quint32 internalSectorSize = 0x400;
    static constexpr int internalClearPauseMs = 100;
    static constexpr int bytesPerLine = 64;
    static constexpr int lineTotal = 144;
    static constexpr int bytesPerRequest = 4;
    // An unanswered read is asked again after this long, at most readRetries times.
    static constexpr int defaultReadTimeoutMs = 2000;
    static constexpr int readRetries = 3;

    explicit EventMemory(QObject *parent = nullptr);
    ~EventMemory() override;

    void setFirmwareUpdate(FirmwareUpdate *firmwareUpdate);
    void setDirectory(const QString &directory) { m_directory = directory; }
    void setSerialNumber(const QString &serialNumber) { m_serialNumber = serialNumber; }
    void setCanAddress(int canAddress) { m_canAddress = canAddress; }
    void setInternalMemory(bool internal);

    // Each run ends with its signal (readingComplete or clearingComplete), also
    // when it failed; succeeded() then tells which, with the reason in information.
    void startReading();
    void startClearing();
    bool isRunning() const { return m_reading || m_clearing; }
    bool succeeded() const { return m_succeeded; }
    // The dump file of the last reading (empty before one was created).
    QString filePath() const { return m_filePath; }
    // Ends a running reading or clearing as failed.
    void abort(const QString &reason);

    bool internalMemory() const { return m_internalMemory; }
    quint32 startAddress() const { return m_startAddress; }
    quint32 endAddress() const { return m_endAddress; }
    quint32 sectorSize() const { return m_sectorSize; }

    // Shortened by tests.
    void setReadTimeoutMs(int ms) { m_readTimeoutMs = ms; }
    void setClearPauseMs(int ms) { m_clearPauseOverrideMs = ms; }

signals:
    void information(QString text);
    void readingComplete();
    void clearingComplete();

public slots:
    void memoryDataRead(quint32 address, QByteArray data);
    void clearNextSector();

private:
    void requestNext();
    void readTimedOut();
    bool writeDataLine();
    void finishReading(bool ok, const QString &message);
    int clearPauseMs() const;
    void completeLater(void (EventMemory::*signal)());

    QString m_serialNumber;
    int m_canAddress = 0;
    QFile m_eventFile;
    QString m_filePath;
    QString m_directory;
    QByteArray m_lineBuffer;
    int m_lineCount = 0;
    quint32 m_address = 0;
    bool m_internalMemory = false;
    quint32 m_startAddress = normalStart;
    quint32 m_endAddress = normalEnd;
    quint32 m_sectorSize = normalSectorSize;
    QPointer<FirmwareUpdate> m_firmwareUpdate;

    bool m_reading = false;
    bool m_clearing = false;
    bool m_succeeded = false;
    int m_retries = 0;
    int m_readTimeoutMs = defaultReadTimeoutMs;
    int m_clearPauseOverrideMs = -1;
    QTimer *m_readTimer = nullptr;
    QTimer *m_clearTimer = nullptr;
};

#endif // EVENTMEMORY_H
