#include "cantransport.h"

#include "canport.h"
#include "varn_can.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSettings>

#include <atomic>
#include <ctime>
#include <thread>

Q_LOGGING_CATEGORY(lcCanTransport, "varn.can.transport")

namespace cantransport {
namespace {

// The log-off sequence takes 1201 slots; a bound in case the scheduler never reports its end.
constexpr int MaxLogOffSlots = 3000;

struct Transport
{
    std::unique_ptr<CanPort> port;
    std::thread thread;
    std::atomic<bool> stopRequested {false};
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

void run(Transport *t)
{
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    bool loggingOff = false;
    int logOffSlots = 0;
    for (;;) {
        if (t->stopRequested && !loggingOff) {
            kmutex_lock();
            kdatacache_disconnect();
            kmutex_unlock();
            loggingOff = true;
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
        if (loggingOff && (done || ++logOffSlots > MaxLogOffSlots))
            break;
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
    QSettings settings(QStringLiteral("Varn Quendral GmbH"), QStringLiteral("VarnHAL1"));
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
    delete t;
    return 0;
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
