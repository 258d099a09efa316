// End to end: VarnHAL1, loaded by name, connected with "can0" mapped to a serial
// CAN adapter that is varn-can-sim on a pseudo-terminal pair; and the SocketCAN
// transport where the kernel has CAN sockets.
#include "cansimprocess.h"
#include "varn_records.h"

#include <QLibrary>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#ifndef PF_CAN
#define PF_CAN 29
#endif

namespace {

using ConnectFn = int (*)(const char *, const char *, void *);
using DisconnectFn = int (*)(const char *);
using GetItemFn = VarnItem (*)(const char *, const char *);
using SetItemFn = int (*)(const char *, const char *, const char *);
using GetItemPropertyFn = VarnItemProperty (*)(const char *, const char *);

// Log-on waits some 3000 frame slots of 1 ms, then every module is read once.
// CAN frames go one per 1 ms slot; a loaded machine stretches every slot.
constexpr int Patience = 90000;

// A serial CAN adapter on a socat pseudo-terminal pair that, once its channel is open, sends
// valid frames (a module's measured voltage) as fast as the line takes them.
class FloodingAdapter
{
public:
    ~FloodingAdapter()
    {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
        SimControl::terminate(m_socat);
    }

    bool start(const QString &interfaceName)
    {
        const QString host = m_dir.filePath(QStringLiteral("host"));
        const QString dev = m_dir.filePath(QStringLiteral("dev"));
        m_socat.start(QStringLiteral("socat"),
            {QStringLiteral("pty,raw,echo=0,link=%1").arg(host),
                QStringLiteral("pty,raw,echo=0,link=%1").arg(dev)});
        if (!m_socat.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!(QFile::exists(host) && QFile::exists(dev)) && timer.elapsed() < 10000)
            QThread::msleep(20);
        m_fd = ::open(QFile::encodeName(dev).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return false;
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Varn Quendral GmbH"), QStringLiteral("VarnHAL1"));
        settings.setValue(QStringLiteral("CanInterfaces/%1/Device").arg(interfaceName), host);
        settings.sync();
        m_thread = std::thread([this] { run(); });
        return true;
    }

    qint64 sentBytes() const { return m_sent; }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        // Module 0.3's answer "channel 0 measures 3000 V" (data id 0x4102).
        QByteArray flood;
        for (int i = 0; i < 200; ++i)
            flood += "t01C74102004533B800\r";
        QByteArray commands;
        bool open = false;
        int floodOffset = 0;
        while (!m_stop) {
            struct pollfd p = {m_fd, short(POLLIN | (open ? POLLOUT : 0)), 0};
            ::poll(&p, 1, 10);
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
                commands.append(buffer, int(n));
            int end;
            while ((end = commands.indexOf('\r')) >= 0) {
                const char kind = end > 0 ? commands.at(0) : '\0';
                commands.remove(0, end + 1);
                if (kind == 'O' || kind == 'C' || kind == 'S')
                    writeSome("\r", 1);
                if (kind == 'O')
                    open = true;
                else if (kind == 'C')
                    open = false;
            }
            while (open && !m_stop) {
                const ssize_t w =
                    writeSome(flood.constData() + floodOffset, flood.size() - floodOffset);
                if (w <= 0)
                    break;
                floodOffset = int((floodOffset + w) % flood.size());
                m_sent += w;
            }
        }
    }

    ssize_t writeSome(const char *data, qint64 size) { return ::write(m_fd, data, size_t(size)); }

    QTemporaryDir m_dir;
    QProcess m_socat;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    std::atomic<qint64> m_sent {0};
};

} // namespace

class TestCanHal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void serialAdapterToSimulatedSystem();
    void secondConnectFindsModulesAgain();
    void writeLeftForSilentModuleFailsDisconnect();
    void unansweredReadBackKeepsModuleOnline();
    void slotFiveLogOnLetsReadersIn();
    void floodingAdapterDisconnectsInTime();
    void connectRefusals();
    void socketCan();

private:
    QByteArray value(const QByteArray &object)
    {
        return m_getItem(m_session.constData(), object.constData()).value;
    }
    QByteArray quality(const QByteArray &object)
    {
        return m_getItem(m_session.constData(), object.constData()).quality;
    }

    QLibrary m_library {QStringLiteral("VarnHAL1")};
    ConnectFn m_connect = nullptr;
    DisconnectFn m_disconnect = nullptr;
    GetItemFn m_getItem = nullptr;
    SetItemFn m_setItem = nullptr;
    GetItemPropertyFn m_getItemProperty = nullptr;
    QByteArray m_session;
};

void TestCanHal::initTestCase()
{
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    m_connect = reinterpret_cast<ConnectFn>(m_library.resolve("varn_connect"));
    m_disconnect = reinterpret_cast<DisconnectFn>(m_library.resolve("varn_disconnect"));
    m_getItem = reinterpret_cast<GetItemFn>(m_library.resolve("varn_getItem"));
    m_setItem = reinterpret_cast<SetItemFn>(m_library.resolve("varn_setItem"));
    m_getItemProperty =
        reinterpret_cast<GetItemPropertyFn>(m_library.resolve("varn_getItemProperty"));
    QVERIFY(m_connect && m_disconnect && m_getItem && m_setItem && m_getItemProperty);
}

void TestCanHal::cleanup()
{
    // A case that failed half way leaves no CAN system connected for the next one.
    if (!m_session.isEmpty())
        m_disconnect(m_session.constData());
}

void TestCanHal::serialAdapterToSimulatedSystem()
{
    CanSimProcess sim;
    QVERIFY2(sim.start(QStringLiteral("can0"),
                 {QStringLiteral("module 0 3 8"), QStringLiteral("module 0 9 4"),
                     QStringLiteral("crate 0 0")}),
        qPrintable(sim.errorString()));
    m_session = m_getItem("", "SessionName").value;
    QVERIFY(!m_session.isEmpty());
    QCOMPARE(m_connect(m_session.constData(), "can0", nullptr), int(VARN_OK));

    QTRY_COMPARE_WITH_TIMEOUT(value("0.ModuleList"), QByteArray("3,9"), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(value("0.CrateList"), QByteArray("1000"), Patience);
    QCOMPARE(value("0.Status"), QByteArray("99"));
    QTRY_COMPARE_WITH_TIMEOUT(quality("0.3.2.VoltageMeasure"), QByteArray("002"), Patience);
    QCOMPARE(value("0.3.SerialNumber"), QByteArray("1000123"));
    QCOMPARE(QByteArray(m_getItemProperty(m_session.constData(), "0.3.2.Control:3").type),
        QByteArray("BOOL"));
    // SCPI line 6 still answers as a line with nothing on it.
    QCOMPARE(value("6.ModuleList"), QByteArray());

    // A set voltage and "on" reach the module: its measured voltage follows.
    QCOMPARE(m_setItem(m_session.constData(), "0.3.2.VoltageSet", "1500"), int(VARN_OK));
    QCOMPARE(m_setItem(m_session.constData(), "0.3.2.Control:3", "1"), int(VARN_OK));
    QTRY_COMPARE_WITH_TIMEOUT(value("0.3.2.VoltageSet"), QByteArray("1500"), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(value("0.3.2.Control"), QByteArray("8"), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(value("0.3.2.VoltageMeasure"), QByteArray("1500"), Patience);
    QCOMPARE(m_setItem(m_session.constData(), "0.3.2.VoltageSet", "garbage"), int(VARN_ERROR));

    // Faults: garbage on the line and a lost frame change nothing; a silent module
    // turns bad and leaves the list; its return brings it back.
    // An adapter write error is reported: the line status changes its stamp.
    const QByteArray before = m_getItem(m_session.constData(), "0.Status").timeStampLastChanged;
    QVERIFY(sim.command("writeerror"));
    QTRY_VERIFY_WITH_TIMEOUT(
        QByteArray(m_getItem(m_session.constData(), "0.Status").timeStampLastChanged) != before,
        Patience);
    QVERIFY(sim.command("garbage"));
    QVERIFY(sim.command("drop"));
    QVERIFY(sim.command("crateframe 0 40"));
    QVERIFY(sim.command("silent 0 9 1"));
    QTRY_COMPARE_WITH_TIMEOUT(value("0.ModuleList"), QByteArray("3"), Patience);
    QCOMPARE(quality("0.9.1.VoltageMeasure"), QByteArray("003"));
    QVERIFY(sim.command("silent 0 9 0"));
    QTRY_COMPARE_WITH_TIMEOUT(value("0.ModuleList"), QByteArray("3,9"), Patience);
    QCOMPARE(value("0.CrateList"), QByteArray("1000"));

    // An "off" written just before the disconnect reaches the device before the log-off.
    QCOMPARE(sim.value(0, 3, 2, "Control"), QByteArray("8"));
    QCOMPARE(m_setItem(m_session.constData(), "0.3.2.Control:3", "0"), int(VARN_OK));
    QCOMPARE(m_setItem(m_session.constData(), "0.3.1.VoltageSet", "250"), int(VARN_OK));
    QCOMPARE(m_disconnect(m_session.constData()), int(VARN_OK));
    QCOMPARE(sim.value(0, 3, 2, "Control"), QByteArray("0"));
    QCOMPARE(sim.value(0, 3, 2, "VoltageSet"), QByteArray("1500"));
    QCOMPARE(sim.value(0, 3, 1, "VoltageSet"), QByteArray("250"));
    QCOMPARE(value("0.ModuleList"), QByteArray());
}

void TestCanHal::secondConnectFindsModulesAgain()
{
    // The log-off of the first session must leave the devices ready to log on again.
    CanSimProcess sim;
    QVERIFY2(sim.start(QStringLiteral("can0"),
                 {QStringLiteral("module 0 3 8"), QStringLiteral("crate 0 0")}),
        qPrintable(sim.errorString()));
    const QByteArray session = m_getItem("", "SessionName").value;
    m_session = session;
    for (int run = 0; run < 2; ++run) {
        QCOMPARE(m_connect(session.constData(), "can0", nullptr), int(VARN_OK));
        QTRY_COMPARE_WITH_TIMEOUT(value("0.ModuleList"), QByteArray("3"), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(value("0.CrateList"), QByteArray("1000"), Patience);
        QCOMPARE(m_disconnect(session.constData()), int(VARN_OK));
    }
}

// A value kept for a module that never answers again cannot go out: the
// disconnect says so instead of reporting success.
void TestCanHal::writeLeftForSilentModuleFailsDisconnect()
{
    CanSimProcess sim;
    QVERIFY2(sim.start(QStringLiteral("can0"), {QStringLiteral("module 0 3 4")}),
        qPrintable(sim.errorString()));
    m_session = m_getItem("", "SessionName").value;
    QCOMPARE(m_connect(m_session.constData(), "can0", nullptr), int(VARN_OK));
    QTRY_COMPARE_WITH_TIMEOUT(value("0.ModuleList"), QByteArray("3"), Patience);
    QVERIFY(sim.command("silent 0 3 1"));
    QTRY_COMPARE_WITH_TIMEOUT(value("0.ModuleList"), QByteArray(), Patience);
    QCOMPARE(m_setItem(m_session.constData(), "0.3.1.VoltageSet", "250"), int(VARN_OK));
    QCOMPARE(m_disconnect(m_session.constData()), int(VARN_ERROR));
    QCOMPARE(sim.value(0, 3, 1, "VoltageSet"), QByteArray("0"));
}

// A module that never answers the single read of one item it takes writes for: the
// write is given up as not confirmed, the module is kept, and nothing is left behind that
// would make the disconnect fail. (That the read-back's time-outs never stop the module is
// shown frame by frame by the scheduler's test; over a pty on a loaded machine other reads
// may time out as well.)
void TestCanHal::unansweredReadBackKeepsModuleOnline()
{
    CanSimProcess sim;
    QVERIFY2(sim.start(QStringLiteral("can0"), {QStringLiteral("module 0 3 4")}),
        qPrintable(sim.errorString()));
    QVERIFY(sim.command("noanswer 0 3 4006 1"));
    m_session = m_getItem("", "SessionName").value;
    QCOMPARE(m_connect(m_session.constData(), "can0", nullptr), int(VARN_OK));
    QTRY_COMPARE_WITH_TIMEOUT(quality("0.3.1.DelayedTripAction"), QByteArray("002"), Patience);
    QCOMPARE(m_setItem(m_session.constData(), "0.3.1.DelayedTripAction", "2"), int(VARN_OK));
    QTRY_COMPARE_WITH_TIMEOUT(
        quality("0.3.1.DelayedTripAction"), QByteArray(VARN_ITEM_QUALITY_ERROR), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(value("0.ModuleList"), QByteArray("3"), Patience);
    QCOMPARE(m_disconnect(m_session.constData()), int(VARN_OK));
}

void TestCanHal::slotFiveLogOnLetsReadersIn()
{
    // A module in slot 5 (address 15 behind the backplane of line 1) makes the transport wait
    // when it logs on; readers of items must not wait with it.
    using SetDelayFn = void (*)(uint32_t);
    QLibrary can(QStringLiteral("VarnHalCan1"));
    const auto setDelay = reinterpret_cast<SetDelayFn>(can.resolve("kcan_setFirstRunDelayMs"));
    QVERIFY2(setDelay, qPrintable(can.errorString()));
    constexpr int delayMs = 4000;
    setDelay(delayMs);
    const auto restoreDelay = qScopeGuard([&] { setDelay(1000); });
    CanSimProcess sim;
    QVERIFY2(sim.start(QStringLiteral("can0"),
                 {QStringLiteral("crate 0 0"), QStringLiteral("backplane 2"),
                     QStringLiteral("module 1 15 4")}),
        qPrintable(sim.errorString()));
    m_session = m_getItem("", "SessionName").value;

    struct Reader
    {
        std::atomic<bool> stop {false};
        std::atomic<qint64> longestWaitMs {0};
        std::thread thread;
        ~Reader()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } reader;
    const QByteArray session = m_session;
    // Reads start once the connect is through (the connect itself holds the session).
    QCOMPARE(m_connect(m_session.constData(), "can0", nullptr), int(VARN_OK));
    reader.thread = std::thread([&] {
        while (!reader.stop) {
            const auto begin = std::chrono::steady_clock::now();
            m_getItem(session.constData(), "1.5.2.VoltageMeasure");
            const qint64 waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - begin)
                                      .count();
            if (waited > reader.longestWaitMs)
                reader.longestWaitMs = waited;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(value("1.ModuleList"), QByteArray("5"), Patience + delayMs);
    QVERIFY(sim.command("silent 1 15 1"));
    QTRY_COMPARE_WITH_TIMEOUT(value("1.ModuleList"), QByteArray(), Patience);
    QElapsedTimer again;
    again.start();
    QVERIFY(sim.command("silent 1 15 0"));
    QTRY_COMPARE_WITH_TIMEOUT(value("1.ModuleList"), QByteArray("5"), Patience + delayMs);
    // The transport did wait; no read waited with it (half the wait is room for a busy machine).
    QVERIFY(again.elapsed() >= delayMs);
    QVERIFY2(reader.longestWaitMs < delayMs / 2,
        qPrintable(QStringLiteral("a read waited %1 ms").arg(reader.longestWaitMs.load())));
}

void TestCanHal::floodingAdapterDisconnectsInTime()
{
    FloodingAdapter adapter;
    QVERIFY(adapter.start(QStringLiteral("can0")));
    const QByteArray session = m_getItem("", "SessionName").value;
    m_session = session;
    QCOMPARE(m_connect(session.constData(), "can0", nullptr), int(VARN_OK));
    QTRY_VERIFY_WITH_TIMEOUT(adapter.sentBytes() > 2 * 1024 * 1024, Patience);
    // With no set value waiting, the transport bounds the log-off to 3 s (1.2 s without a
    // flood); the rest is room for a busy machine.
    auto disconnected =
        std::async(std::launch::async, [&] { return m_disconnect(session.constData()); });
    const bool inTime = disconnected.wait_for(std::chrono::seconds(8)) == std::future_status::ready;
    adapter.stop();
    const int result = disconnected.get();
    QVERIFY2(inTime, "varn_disconnect took longer than 8 s under a flood");
    QCOMPARE(result, int(VARN_OK));
}

void TestCanHal::connectRefusals()
{
    // No mapping and no CAN socket (or no such interface): the connect fails.
    const QByteArray session = m_getItem("", "SessionName").value;
    QCOMPARE(m_connect(session.constData(), "canNotThere7", nullptr), int(VARN_ERROR));
    // A mapping to a device that does not exist.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("VarnHAL1"));
    settings.setValue(
        QStringLiteral("CanInterfaces/can5/Device"), QStringLiteral("/nonexistent/tty"));
    settings.sync();
    QCOMPARE(m_connect(session.constData(), "can5", nullptr), int(VARN_ERROR));
}

void TestCanHal::socketCan()
{
    const int fd = ::socket(PF_CAN, SOCK_RAW, 1);
    if (fd < 0)
        QSKIP(qPrintable(QStringLiteral("this kernel has no CAN sockets: socket(PF_CAN) failed: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    ::close(fd);
    if (!QFile::exists(QStringLiteral("/sys/class/net/vcan0")))
        QSKIP("CAN sockets work, but there is no virtual CAN interface vcan0 to test on");
    const QByteArray session = m_getItem("", "SessionName").value;
    QCOMPARE(m_connect(session.constData(), "vcan0", nullptr), int(VARN_OK));
    QCOMPARE(m_disconnect(session.constData()), int(VARN_OK));
}

QTEST_GUILESS_MAIN(TestCanHal)
#include "tst_canhal.moc"
