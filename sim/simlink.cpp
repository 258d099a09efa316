#include "simlink.h"

#include "simdevice.h"

#include <QAbstractSocket>
#include <QIODevice>

namespace {
// Longer request lines are dropped whole: no command of the device is that long.
constexpr int MaxLine = 8192;
// A byte of 10 bits (start, 8 data, stop) at 9,600 baud.
constexpr qint64 ByteNs = 10LL * 1000000000 / 9600;
// On a paced line about one echo in twenty comes late by this much.
constexpr int LateEchoOneIn = 20;
constexpr int LateEchoMinMs = 10;
constexpr int LateEchoMaxMs = 150;
} // namespace

SimLink::SimLink(QIODevice *io, bool echo, SimDevice *device, SimFaults *faults, SimStats *stats,
    QObject *parent)
    : QObject(parent)
    , m_io(io)
    , m_echo(echo)
    , m_device(device)
    , m_faults(faults)
    , m_stats(stats)
{
    connect(io, &QIODevice::readyRead, this, &SimLink::readAvailable);
    m_clock.start();
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &SimLink::sendDue);
}

void SimLink::readAvailable()
{
    if (!m_io)
        return;
    const QByteArray data = m_io->readAll();
    if (m_faults->silent) {
        if (m_held.size() < MaxLine)
            m_held += data;
        return;
    }
    process(data);
}

void SimLink::resume()
{
    const QByteArray held = m_held;
    m_held.clear();
    if (!held.isEmpty())
        process(held);
    // Bytes that arrived while silent but were not yet read.
    if (m_io && m_io->bytesAvailable() > 0)
        readAvailable();
}

void SimLink::process(const QByteArray &data)
{
    const qint64 now = m_clock.nsecsElapsed();
    QByteArray answers;
    for (const char byte : data) {
        if (m_echo) {
            char echo = byte;
            if (m_faults->wrongEchoNext) {
                m_faults->wrongEchoNext = false;
                echo = byte == '~' ? '#' : '~';
            }
            qint64 delayMs = m_faults->echoDelayMs;
            if (m_faults->paced && m_random.bounded(LateEchoOneIn) == 0)
                delayMs += m_random.bounded(LateEchoMinMs, LateEchoMaxMs + 1);
            queue(now + delayMs * 1000000, QByteArray(1, echo));
        }
        if (byte != '\n') {
            if (m_line.size() < MaxLine)
                m_line += byte;
            else
                m_overlong = true;
            continue;
        }
        QByteArray line = m_line;
        m_line.clear();
        if (m_overlong) {
            m_overlong = false;
            continue;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        handleLine(line, &answers);
        // Answers after the device's latency, behind the echo of the line end.
        if (!answers.isEmpty())
            queue(now + qint64(m_faults->latencyMs) * 1000000, answers);
        answers.clear();
    }
    if (!m_sendTimer.isActive())
        sendDue();
}

void SimLink::queue(qint64 dueNs, const QByteArray &bytes)
{
    // A line keeps its order: nothing overtakes what was queued before it.
    if (!m_out.isEmpty() && m_out.last().first >= dueNs)
        m_out.last().second += bytes;
    else
        m_out.append(qMakePair(dueNs, bytes));
}

void SimLink::sendDue()
{
    const qint64 now = m_clock.nsecsElapsed();
    QByteArray out;
    qint64 next = -1;
    while (!m_out.isEmpty()) {
        QPair<qint64, QByteArray> &chunk = m_out.first();
        if (!m_faults->paced) {
            if (chunk.first > now) {
                next = chunk.first;
                break;
            }
            out += m_out.takeFirst().second;
            continue;
        }
        const qint64 start = qMax(chunk.first, m_lineFreeNs);
        if (start > now) {
            next = start;
            break;
        }
        // One byte on the wire; after a stall the line catches up at once,
        // as a receiver's buffer would hand it over.
        out += chunk.second.at(0);
        chunk.second.remove(0, 1);
        m_lineFreeNs = start + ByteNs;
        if (chunk.second.isEmpty())
            m_out.removeFirst();
    }
    if (!out.isEmpty() && m_io)
        m_io->write(out);
    if (next >= 0)
        m_sendTimer.start(int(qMax<qint64>(1, (next - now + 999999) / 1000000)));
}

void SimLink::handleLine(const QByteArray &line, QByteArray *out)
{
    if (line.trimmed().isEmpty())
        return;
    ++m_stats->requests;
    QByteArray answer;
    if (!m_device->handleLine(line, &answer))
        return;
    if (m_faults->dropNext) {
        m_faults->dropNext = false;
        return;
    }
    if (m_faults->loseAnswers > 0 && line.contains(m_faults->loseText)) {
        --m_faults->loseAnswers;
        return;
    }
    if (m_faults->garbage)
        *out += "~~ \x7f garbage \x01 ~~\r\n";
    *out += answer + "\r\n";
    ++m_stats->answers;
}

bool SimLink::dropConnection()
{
    auto *socket = qobject_cast<QAbstractSocket *>(m_io.data());
    if (!socket)
        return false;
    // What was on its way is lost with the connection.
    m_line.clear();
    m_held.clear();
    m_out.clear();
    m_sendTimer.stop();
    socket->abort();
    return true;
}
