#include "cantransport.h"

#include "canport.h"
#include "varn_can.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QSettings>

#include <atomic>
#include <ctime>
#include <thread>

Q_LOGGING_CATEGORY(lcCanTransport, "varn.can.transport", QtWarningMsg)

namespace cantransport {
namespace {

// The log-off sequence takes 1201 slots; a bound in case the scheduler never reports its end.
constexpr int MaxLogOffSlots = 3000;
// Set values still waiting when a disconnect comes are sent first, for at most this many slots.
constexpr int MaxDrainSlots = 10000;
// Whatever an adapter sends, a disconnect ends within a few seconds: waiting set values get
// this long to go out, and the log-off at least this long (more when the slots are long).
constexpr qint64 MaxDrainMs = 3000;
constexpr qint64 MinLogOffMs = 3000;

struct Transport
{
    std::unique_ptr<CanPort> port;
    std::thread thread;
    std::atomic<bool> stopRequested {false};
    bool abandonedWrites = false; // written by the thread, read after join
    long slotNs = 1000000;
};

QMutex m_mutex; // guards m_transport and m_lastError (not the cache)
Transport *m_transport = nullptr;
QString m_lastError;

void dispatch(CanPort &port)
{
    for (const canframes::WireFrame &frame : port.readAvailable()) {
        const CanMessage in = canframes::fromWire(frame);
        kmutex_lock();
        kdatacache_setCanMessageValue(&in);
        kmutex_unlock();
    }
    if (port.takeWriteError()) {
        kmutex_lock();
        kdatacache_setCanBusWriteError(1);
        kmutex_unlock();
    }
}

// Set values written through the C interface that wait to be sent. *waiting: one for a
// device that is polled (an "off" on quit must reach the device before the log-off).
// *parked: one for a device that does not answer; it cannot go out, and a disconnect
// that leaves it behind is no success. Called with the cache lock held.
void pendingWrites(bool *waiting, bool *parked)
{
    *waiting = *parked = false;
    for (int l = 0; l < KCAN_LINES; ++l) {
        for (int p = 0; p < KCAN_MODULES; ++p) {
            const ModuleRecord &m = m_moduleCacheValue[l][p];
            bool pending = false;
            for (int c : {3, 4, 5, 6, 7, 8, 9, 24})
                pending = pending || m_moduleCacheState[l][p][c] == 4;
            const int channels = kmodule_channelNumber(uint16_t(l), uint16_t(p));
            for (int ch = 0; ch < channels && !pending; ++ch)
                for (int c = 2; c <= 13; ++c)
                    pending = pending || m_channelCache[l][p][ch][c].state == 4;
            if (pending)
                *(m.alive ? waiting : parked) = true;
        }
        for (int k = 0; k < KCAN_CRATES; ++k) {
            for (int c : {3, 4, 5, 7}) {
                if (m_crateCacheValue[l][k].alive && m_crateCacheState[l][k][c] == 4)
                    *waiting = true;
                if (m_crateTrbQ7KCacheValue[l][k].alive && m_crateTrbQ7KCacheState[l][k][c] == 4)
                    *waiting = true;
            }
        }
    }
}

void run(Transport *t)
{
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    bool loggingOff = false;
    int logOffSlots = 0;
    int drainSlots = 0;
    QElapsedTimer phase; // started when the drain begins, restarted when the log-off begins
    // The log-off's own 1201 slots with room to spare; a flood of received frames cannot stretch
    // it.
    const qint64 maxLogOffMs = qMax(MinLogOffMs, qint64(MaxLogOffSlots / 2) * t->slotNs / 1000000);
    for (;;) {
        if (t->stopRequested && !loggingOff) {
            if (!phase.isValid())
                phase.start();
            kmutex_lock();
            bool pending = false;
            bool parked = false;
            pendingWrites(&pending, &parked);
            if (!pending || ++drainSlots > MaxDrainSlots || phase.elapsed() > MaxDrainMs) {
                if (pending || parked) {
                    qCWarning(lcCanTransport, "set values not sent before the disconnect");
                    t->abandonedWrites = true;
                }
                kdatacache_disconnect();
                loggingOff = true;
                phase.restart();
            }
            kmutex_unlock();
        }
        dispatch(*t->port);
        CanMessage out;
        kmutex_lock();
        kdatacache_handler(&out);
        const bool done = kdatacache_isDisconnected();
        kmutex_unlock();
        if ((out.ctrl & KCAN_CTRL_PRESENT) && !t->port->write(canframes::toWire(out))) {
            qCDebug(lcCanTransport) << "frame could not be written";
            kmutex_lock();
            kdatacache_setCanBusWriteError(1);
            kmutex_unlock();
        }
        if (loggingOff && (done || ++logOffSlots > MaxLogOffSlots)) {
            break;
        } else if (loggingOff && phase.elapsed() > maxLogOffMs) {
            qCWarning(lcCanTransport, "log-off sequence cut short after %lld ms", phase.elapsed());
            break;
        }
        next.tv_nsec += t->slotNs;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    dispatch(*t->port);
    t->port->close();
}

int start(const char *interfaceName)
{
    const QString name = QString::fromLocal8Bit(interfaceName);
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("VarnHAL1"));
    const QString device =
        settings.value(QStringLiteral("CanInterfaces/%1/Device").arg(name)).toString();
    const int bitRate =
        settings.value(QStringLiteral("CanInterfaces/%1/BitRate").arg(name), 4).toInt();
    const int slotUs =
        qBound(100, settings.value(QStringLiteral("CanSlotMicroseconds"), 1000).toInt(), 100000);

    QMutexLocker locker(&m_mutex);
    if (m_transport) {
        m_lastError = QStringLiteral("CAN transport already running");
        return 0;
    }
    auto *t = new Transport;
    t->slotNs = long(slotUs) * 1000L;
    t->port = device.isEmpty() ? makeSocketCanPort(name) : makeSerialCanPort(device, bitRate);
    QString error;
    if (!t->port->open(&error)) {
        qCWarning(lcCanTransport) << error;
        m_lastError = error;
        delete t;
        return 0;
    }
    m_lastError.clear();
    t->thread = std::thread(run, t);
    m_transport = t;
    return 1;
}

int stop()
{
    Transport *t;
    {
        QMutexLocker locker(&m_mutex);
        t = m_transport;
        m_transport = nullptr;
    }
    if (!t)
        return 1;
    t->stopRequested = true;
    t->thread.join();
    // A disconnect that had to drop set values is not reported as a success.
    const int result = t->abandonedWrites ? 1 : 0;
    delete t;
    return result;
}

} // namespace

void attach()
{
    ksocketcan_attach(start, stop);
}

QString lastError()
{
    QMutexLocker locker(&m_mutex);
    return m_lastError;
}

} // namespace cantransport
