/*
 * Runs one job at a time on a module's event memory, dumping it to a text file or clearing it,
 * driven by timers and answers instead of waiting loops. Reading alternates between requestNext
 * and memoryDataRead, with readTimedOut repeating a lost request; clearing steps through
 * clearNextSector, which arms the timer for its next call. Both jobs keep their position in
 * m_address. Serial number, CAN address, folder and memory region have to be set before a start.
 */
#include "eventmemory.h"

#include "firmwareupdate.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// The serial number goes into a file name: nothing in it may leave the folder.
QString fileNamePart(const QString &text)
{
    // For example, "12/34" becomes "12_34" and "../7" becomes "___7".
    QString part;
    for (const QChar c : text)
        part += c.isLetterOrNumber() || c == QLatin1Char('-') ? c : QLatin1Char('_');
    return part.isEmpty() ? QStringLiteral("unknown") : part;
}

} // namespace

EventMemory::EventMemory(QObject *parent)
    : QObject(parent)
    , m_readTimer(new QTimer(this))
    , m_clearTimer(new QTimer(this))
{
    m_readTimer->setSingleShot(true);
    connect(m_readTimer, &QTimer::timeout, this, &EventMemory::readTimedOut);
    m_clearTimer->setSingleShot(true);
    connect(m_clearTimer, &QTimer::timeout, this, &EventMemory::clearNextSector);
}

EventMemory::~EventMemory() = default;

void EventMemory::setFirmwareUpdate(FirmwareUpdate *firmwareUpdate)
{
    // Answers from the previous object must no longer arrive, as memoryDataRead cannot tell
    // senders apart. The QPointer turns null when the object is deleted, and a running job then
    // ends as failed at its next step or time-out.
    if (m_firmwareUpdate)
        disconnect(m_firmwareUpdate, nullptr, this, nullptr);
    m_firmwareUpdate = firmwareUpdate;
    if (firmwareUpdate)
        connect(
            firmwareUpdate, &FirmwareUpdate::farMemoryDataRead, this, &EventMemory::memoryDataRead);
}

void EventMemory::setInternalMemory(bool internal)
{
    // Clearing takes its position at the start but reads the end address and sector size at each
    // step, so switch the region only between runs.
    m_internalMemory = internal;
    m_startAddress = internal ? internalStart : normalStart;
    m_endAddress = internal ? internalEnd : normalEnd;
    m_sectorSize = internal ? internalSectorSize : normalSectorSize;
}

int EventMemory::clearPauseMs() const
{
    // An override of 0 counts as set; a negative one means none.
    if (m_clearPauseOverrideMs >= 0)
        return m_clearPauseOverrideMs;
    return m_internalMemory ? internalClearPauseMs : normalClearPauseMs;
}

void EventMemory::startReading()
{
    if (!m_firmwareUpdate)
        return;
    // Both jobs use m_address, so a second start is refused; the running job goes on and the
    // refused one sends no completion signal.
    if (isRunning()) {
        emit information(
            QStringLiteral("Event memory is busy; sn. %1 not read.").arg(m_serialNumber));
        return;
    }
    m_address = m_startAddress;
    m_lineCount = 0;
    m_lineBuffer.clear();
    m_retries = 0;
    m_succeeded = false;
    m_reading = true;

    // Seconds in the name, and a number added rather than replacing an older dump.
    const QString stem = QDir(m_directory)
                             .filePath(QStringLiteral("EventData_%1_%2")
                                           .arg(fileNamePart(m_serialNumber),
                                               QDateTime::currentDateTime().toString(
                                                   QStringLiteral("yyyy-MM-dd_HH-mm-ss"))));
    if (m_eventFile.isOpen())
        m_eventFile.close();
    bool opened = false;
    // NewOnly fails on an existing file, so checking the name and creating the file are one step.
    // The names tried are stem.txt, then stem_2.txt up to stem_99.txt.
    for (int copy = 1; copy < 100 && !opened; ++copy) {
        m_filePath = copy == 1 ? stem + QStringLiteral(".txt")
                               : QStringLiteral("%1_%2.txt").arg(stem).arg(copy);
        m_eventFile.setFileName(m_filePath);
        opened = m_eventFile.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        // If no such file exists, the open failed for another reason, such as a missing folder,
        // and a higher number would not help.
        if (!opened && !QFileInfo::exists(m_filePath))
            break;
    }
    if (!opened) {
        finishReading(false,
            QStringLiteral("Can not create event data file %1: %2")
                .arg(QDir::toNativeSeparators(m_filePath), m_eventFile.errorString()));
        return;
    }
    requestNext();
}

void EventMemory::requestNext()
{
    // Started before the request, so that an answer arriving during the call can stop it; without
    // a FirmwareUpdate the time-out still ends the run.
    m_readTimer->start(m_readTimeoutMs);
    if (m_firmwareUpdate)
        m_firmwareUpdate->readFarMemory(m_canAddress, m_address);
}

void EventMemory::readTimedOut()
{
    if (!m_reading)
        return;
    // Each accepted answer resets the count, so it covers one address. With 3 repeats and 2000 ms,
    // a silent address fails after four time-outs, or 8 seconds.
    if (!m_firmwareUpdate || ++m_retries > readRetries) {
        finishReading(false,
            QStringLiteral("Module sn. %1 did not answer the read of address 0x%2.")
                .arg(m_serialNumber)
                .arg(m_address, 6, 16, QLatin1Char('0')));
        return;
    }
    requestNext();
}

void EventMemory::memoryDataRead(quint32 address, QByteArray data)
{
    // Only the answer to the read outstanding counts.
    if (!m_reading || address != m_address || data.size() != bytesPerRequest)
        return;
    m_readTimer->stop();
    m_retries = 0;
    // Once the address has moved on, a late second answer to a repeated request no longer matches
    // and is dropped.
    m_address += quint32(data.size());
    m_lineBuffer.append(data);
    // Sixteen answers fill a line. When the write fails, writeDataLine has already finished the
    // run, so nothing more may be requested.
    if (m_lineBuffer.size() >= bytesPerLine && !writeDataLine())
        return;
    if (m_lineCount >= lineTotal) {
        // QFile buffers its writes, so a full disk may show only here; success must wait for the
        // flush.
        if (!m_eventFile.flush()) {
            finishReading(false,
                QStringLiteral("Can not write event data file %1: %2")
                    .arg(QDir::toNativeSeparators(m_filePath), m_eventFile.errorString()));
            return;
        }
        finishReading(
            true, QStringLiteral("Reading Data from Module %1 finished").arg(m_serialNumber));
        return;
    }
    requestNext();
}

bool EventMemory::writeDataLine()
{
    const QByteArray hex = m_lineBuffer.toHex();
    m_lineBuffer.clear();
    // A full line is 128 digits and a line feed, 129 bytes; a short write counts as a failure like
    // an error.
    if (m_eventFile.write(hex + '\n') != hex.size() + 1) {
        finishReading(false,
            QStringLiteral("Can not write event data file %1: %2")
                .arg(QDir::toNativeSeparators(m_filePath), m_eventFile.errorString()));
        return false;
    }
    emit information(QString::fromLatin1(hex));
    ++m_lineCount;
    return true;
}

void EventMemory::finishReading(bool ok, const QString &message)
{
    // The running flag falls before information is emitted, so receivers see the reading as ended
    // and further answers are ignored.
    m_readTimer->stop();
    m_reading = false;
    m_succeeded = ok;
    if (m_eventFile.isOpen())
        m_eventFile.close();
    emit information(ok ? message
                        : QStringLiteral("Error: Reading Data from Module %1 failed. %2")
                              .arg(m_serialNumber, message));
    completeLater(&EventMemory::readingComplete);
}

void EventMemory::completeLater(void (EventMemory::*signal)())
{
    // Never from inside startReading or startClearing: the window starts the
    // next module from these signals.
    QTimer::singleShot(0, this, [this, signal] { emit(this->*signal)(); });
}

void EventMemory::startClearing()
{
    if (!m_firmwareUpdate)
        return;
    if (isRunning()) {
        emit information(
            QStringLiteral("Event memory is busy; sn. %1 not cleared.").arg(m_serialNumber));
        return;
    }
    m_succeeded = false;
    // Has to be set before clearNextSector is called, which otherwise returns at once.
    m_clearing = true;
    m_address = m_startAddress;
    clearNextSector();
}

void EventMemory::clearNextSector()
{
    if (!m_clearing)
        return;
    emit information(QStringLiteral("Clearing sn. %1 address 0x%2")
                         .arg(m_serialNumber)
                         .arg(m_address, 6, 16, QLatin1Char('0')));
    // A refused command is not repeated, unlike an unanswered read; the run ends and the remaining
    // sectors stay untouched.
    if (!m_firmwareUpdate || !m_firmwareUpdate->clearFarMemorySector(m_canAddress, m_address)) {
        m_clearing = false;
        emit information(QStringLiteral("Error: Clearing sn. %1 failed: the crate did not take the "
                                        "clear command for address 0x%2.")
                             .arg(m_serialNumber)
                             .arg(m_address, 6, 16, QLatin1Char('0')));
        completeLater(&EventMemory::clearingComplete);
        return;
    }
    m_address += m_sectorSize;
    // The region ends before the end address: the dump's 144 lines of 64 bytes
    // reach exactly up to it, so the sector at the end address is not the log's.
    if (m_address < m_endAddress) {
        // Normal memory takes three sectors, 0x400000, 0x401000 and 0x402000, as 0x403000 is past
        // the end; internal memory takes nine of 0x400 bytes.
        m_clearTimer->start(clearPauseMs());
        return;
    }
    m_clearing = false;
    m_succeeded = true;
    emit information(QStringLiteral("Clearing sn. %1 finished.").arg(m_serialNumber));
    completeLater(&EventMemory::clearingComplete);
}

void EventMemory::abort(const QString &reason)
{
    // Does nothing when idle. finishReading stops the read timer itself, whereas clearing is ended
    // here, with m_succeeded still false from its start.
    if (m_reading) {
        finishReading(false, reason);
    } else if (m_clearing) {
        m_clearTimer->stop();
        m_clearing = false;
        emit information(
            QStringLiteral("Error: Clearing sn. %1 failed. %2").arg(m_serialNumber, reason));
        completeLater(&EventMemory::clearingComplete);
    }
}
