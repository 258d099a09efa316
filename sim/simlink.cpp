#include "simlink.h"

#include "simdevice.h"

#include <QIODevice>

namespace {
// Longer request lines are dropped whole: no command of the device is that long.
constexpr int MaxLine = 8192;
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
    QByteArray out;
    QByteArray answers;
    for (const char byte : data) {
        if (m_echo) {
            if (m_faults->wrongEchoNext) {
                m_faults->wrongEchoNext = false;
                out += byte == '~' ? '#' : '~';
            } else {
                out += byte;
            }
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
    }
    // Echoes go out at once, answers after the device's latency.
    if (m_faults->latencyMs <= 0 && m_delayed.isEmpty())
        out += answers;
    else if (!answers.isEmpty())
        m_delayed.append(qMakePair(m_clock.elapsed() + m_faults->latencyMs, answers));
    if (!out.isEmpty() && m_io)
        m_io->write(out);
    if (!m_delayed.isEmpty() && !m_sendTimer.isActive())
        sendDue();
}

void SimLink::sendDue()
{
    const qint64 now = m_clock.elapsed();
    QByteArray out;
    while (!m_delayed.isEmpty() && m_delayed.first().first <= now)
        out += m_delayed.takeFirst().second;
    if (!out.isEmpty() && m_io)
        m_io->write(out);
    if (!m_delayed.isEmpty())
        m_sendTimer.start(int(qMax<qint64>(0, m_delayed.first().first - now)));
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
    if (m_faults->garbage)
        *out += "~~ \x7f garbage \x01 ~~\r\n";
    *out += answer + "\r\n";
    ++m_stats->answers;
}
