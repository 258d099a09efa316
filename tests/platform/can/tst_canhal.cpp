// End to end: VarnHAL1, loaded by name, connected with "can0" mapped to a serial
// CAN adapter that is varn-can-sim on a pseudo-terminal pair; and the SocketCAN
// transport where the kernel has CAN sockets.
#include "cansimprocess.h"
#include "varn_records.h"

#include <QLibrary>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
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
constexpr int Patience = 30000;

} // namespace

class TestCanHal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serialAdapterToSimulatedSystem();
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
