// End to end: the local HAL library, loaded by name as the control program
// loads it, drives simulated SCPI and legacy devices over loopback TCP and
// pseudo-terminals through the SCPI library.
#include "varn_records.h"
#include "varn_sim_process.h"

#include <QLibrary>
#include <QtTest>

#if defined(__SANITIZE_ADDRESS__)
// From the address sanitizer's run time: bytes allocated and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define VARN_COUNTS_ALLOCATIONS 1
#endif

namespace {

using GetVersionFn = int (*)();
using GetVersionStringFn = const char *(*)();
using ConnectFn = int (*)(const char *, const char *, void *);
using DisconnectFn = int (*)(const char *);
using GetItemFn = VarnItem (*)(const char *, const char *);
using SetItemFn = int (*)(const char *, const char *, const char *);
using GetItemPropertyFn = VarnItemProperty (*)(const char *, const char *);

// Generous: the SCPI library gives up on an answer after 2 s, and a serial
// line in echo mode carries one byte per round trip.
constexpr int Patience = 20000;

} // namespace

class TestVarnHal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sessionsAndEmptyLines_data();
    void sessionsAndEmptyLines();
    void connectRefusals();
    void sessionNamesCostNothingUntilConnected();
    void connectStringsAreLoggedShortAndMasked_data();
    void connectStringsAreLoggedShortAndMasked();
    void scpiDevice_data();
    void scpiDevice();
    void legacyDevice();
    void deviceWithTooManyChannels();
    void disconnectSendsSwitchOffFirst_data();
    void disconnectSendsSwitchOffFirst();

private:
    QByteArray session();
    QByteArray value(const QByteArray &object) { return QByteArray(item(object).value); }
    QByteArray quality(const QByteArray &object) { return QByteArray(item(object).quality); }
    double number(const QByteArray &object) { return value(object).toDouble(); }
    VarnItem item(const QByteArray &object) { return m_getItem("", object.constData()); }
    // Waits until a device joins "6.ModuleList" that was not in `before`.
    bool waitForNewModule(const QByteArrayList &before, QByteArray *found);

    QLibrary m_library {QStringLiteral("VarnHAL1")};
    GetVersionFn m_getVersion = nullptr;
    GetVersionStringFn m_getVersionString = nullptr;
    ConnectFn m_connect = nullptr;
    DisconnectFn m_disconnect = nullptr;
    GetItemFn m_getItem = nullptr;
    SetItemFn m_setItem = nullptr;
    GetItemPropertyFn m_getItemProperty = nullptr;
};

void TestVarnHal::initTestCase()
{
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    m_getVersion = reinterpret_cast<GetVersionFn>(m_library.resolve("varn_getVersion"));
    m_getVersionString =
        reinterpret_cast<GetVersionStringFn>(m_library.resolve("varn_getVersionString"));
    m_connect = reinterpret_cast<ConnectFn>(m_library.resolve("varn_connect"));
    m_disconnect = reinterpret_cast<DisconnectFn>(m_library.resolve("varn_disconnect"));
    m_getItem = reinterpret_cast<GetItemFn>(m_library.resolve("varn_getItem"));
    m_setItem = reinterpret_cast<SetItemFn>(m_library.resolve("varn_setItem"));
    m_getItemProperty =
        reinterpret_cast<GetItemPropertyFn>(m_library.resolve("varn_getItemProperty"));
    QVERIFY(m_getVersion && m_getVersionString && m_connect && m_disconnect && m_getItem
        && m_setItem && m_getItemProperty);
    QVERIFY(m_getVersion() != 0);
    QVERIFY(m_getVersionString() && *m_getVersionString());
}

QByteArray TestVarnHal::session()
{
    const VarnItem record = item("SessionName");
    return QByteArray(record.value);
}

bool TestVarnHal::waitForNewModule(const QByteArrayList &before, QByteArray *found)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < Patience) {
        for (const QByteArray &entry : value("6.ModuleList").split(',')) {
            if (!entry.isEmpty() && !before.contains(entry)) {
                *found = entry;
                return true;
            }
        }
        QTest::qWait(50);
    }
    return false;
}

void TestVarnHal::sessionsAndEmptyLines_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("quality");

    QTest::newRow("empty line has no modules")
        << QByteArray("0.ModuleList") << QByteArray("") << QByteArray("002");
    QTest::newRow("empty line has no crates")
        << QByteArray("12.CrateList") << QByteArray("") << QByteArray("002");
    QTest::newRow("empty line bus is ok")
        << QByteArray("0.Status") << QByteArray("00") << QByteArray("002");
    QTest::newRow("line 60 is not line 6")
        << QByteArray("60.ModuleList") << QByteArray("") << QByteArray("004");
    QTest::newRow("line 16 does not exist")
        << QByteArray("16.ModuleList") << QByteArray("") << QByteArray("004");
    QTest::newRow("module on an empty line")
        << QByteArray("0.3.Status") << QByteArray("") << QByteArray("004");
    QTest::newRow("unknown system item")
        << QByteArray("Foo") << QByteArray("") << QByteArray("004");
    QTest::newRow("line 6 answers its line items")
        << QByteArray("6.BitRate") << QByteArray("9600") << QByteArray("002");
}

void TestVarnHal::sessionsAndEmptyLines()
{
    QFETCH(QByteArray, object);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, quality);

    const VarnItem record = item(object);
    QCOMPARE(QByteArray(record.object), object);
    QCOMPARE(QByteArray(record.value), value);
    QCOMPARE(QByteArray(record.quality), quality);
}

void TestVarnHal::connectRefusals()
{
    const QByteArray first = session();
    const QByteArray second = session();
    QVERIFY(!first.isEmpty());
    QVERIFY(first != second);

    QCOMPARE(
        m_connect("made-up", "varn-scpi://127.0.0.1:1", nullptr), int(VARN_WRONG_SESSION_NAME));
    // CAN lines are not served by this build: a failure, never a fake success.
    QCOMPARE(m_connect(first.constData(), "can0", nullptr), int(VARN_ERROR));
    QCOMPARE(m_connect(second.constData(), "varn-xyz://ttyS0", nullptr), int(VARN_ERROR));
    QCOMPARE(m_disconnect("made-up"), int(VARN_WRONG_SESSION_NAME));
    QCOMPARE(m_disconnect(first.constData()), int(VARN_ERROR));
    QCOMPARE(m_setItem("", "0.1.2.VoltageSet", "10"), int(VARN_ERROR));

    const VarnItemProperty line = m_getItemProperty("", "0.ModuleList");
    QCOMPARE(QByteArray(line.type), QByteArray("STR"));
    QCOMPARE(QByteArray(line.quality), QByteArray("002"));
    const VarnItemProperty channel = m_getItemProperty("", "6.0.1.VoltageSet");
    QCOMPARE(QByteArray(channel.unit), QByteArray("V"));
    QCOMPARE(QByteArray(channel.access), QByteArray("RW"));
}

void TestVarnHal::sessionNamesCostNothingUntilConnected()
{
    const QByteArray first = session();
#ifdef VARN_COUNTS_ALLOCATIONS
    const size_t before = __sanitizer_get_current_allocated_bytes();
#endif
    QByteArray last;
    for (int i = 0; i < 100000; ++i)
        last = session();
#ifdef VARN_COUNTS_ALLOCATIONS
    // Each name kept would cost well over a hundred bytes.
    const size_t after = __sanitizer_get_current_allocated_bytes();
    QVERIFY2(after < before + 1000000,
        qPrintable(QStringLiteral("%1 bytes more after reading names").arg(after - before)));
#endif
    QVERIFY(first != last);

    // Every name read stays usable, once at a time.
    VarnSimProcess sim;
    QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
    const QByteArray connectString = "varn-scpi://" + sim.address().toLatin1();
    QCOMPARE(m_connect(first.constData(), connectString.constData(), nullptr), int(VARN_OK));
    QCOMPARE(m_connect(first.constData(), connectString.constData(), nullptr), int(VARN_ERROR));
    QCOMPARE(m_connect(last.constData(), connectString.constData(), nullptr), int(VARN_OK));
    QCOMPARE(m_disconnect(first.constData()), int(VARN_OK));
    QCOMPARE(m_disconnect(last.constData()), int(VARN_OK));
    const QByteArray unissued = last.left(last.lastIndexOf('-') + 1) + "999999999";
    QCOMPARE(m_connect(unissued.constData(), connectString.constData(), nullptr),
        int(VARN_WRONG_SESSION_NAME));
}

namespace {
QStringList loggedLines;
void collectMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    loggedLines << text;
}
} // namespace

void TestVarnHal::connectStringsAreLoggedShortAndMasked_data()
{
    QTest::addColumn<QByteArray>("connectString");
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("remote service form")
        << QByteArray("hal://crate.example:1454/can0,operator,Sup3rSecret")
        << QByteArray("Sup3rSecret");
    QTest::newRow("user and password before the host")
        << QByteArray("varn-scpi://admin:Sup3rSecret@127.0.0.1:1") << QByteArray("Sup3rSecret");
    QTest::newRow("a megabyte of address")
        << "varn-scpi://" + QByteArray(1 << 20, 'a') << QByteArray(200, 'a');
}

void TestVarnHal::connectStringsAreLoggedShortAndMasked()
{
    QFETCH(QByteArray, connectString);
    QFETCH(QByteArray, secret);
    loggedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    const int result = m_connect(session().constData(), connectString.constData(), nullptr);
    qInstallMessageHandler(previous);
    QCOMPARE(result, int(VARN_ERROR));
    QVERIFY(!loggedLines.isEmpty());
    for (const QString &line : qAsConst(loggedLines)) {
        QVERIFY2(!line.toLatin1().contains(secret), qPrintable(line.left(300)));
        QVERIFY2(line.size() < 400, qPrintable(line.left(300)));
    }
}

void TestVarnHal::scpiDevice_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("firmware");

    QTest::newRow("tcp") << false << QStringLiteral("E08F2");
    // This firmware keeps the serial line in per-byte echo mode for good.
    QTest::newRow("serial, echo mode") << true << QStringLiteral("J62R4");
    QTest::newRow("serial, fast mode after identification") << true << QStringLiteral("E08F2");
}

void TestVarnHal::scpiDevice()
{
    QFETCH(bool, serial);
    QFETCH(QString, firmware);

    VarnSimProcess sim;
    const QStringList args {QStringLiteral("--channels"), QStringLiteral("4"),
        QStringLiteral("--serial-number"), QStringLiteral("12345"),
        QStringLiteral("--firmware-name"), firmware};
    QVERIFY2(serial ? sim.startSerial(args) : sim.startTcp(args), qPrintable(sim.errorString()));

    const QByteArrayList before = value("6.ModuleList").split(',');
    const QByteArray name = session();
    const QByteArray connectString = "varn-scpi://" + sim.address().toLatin1();
    QCOMPARE(m_connect(name.constData(), connectString.constData(), nullptr), int(VARN_OK));
    QCOMPARE(m_connect(name.constData(), connectString.constData(), nullptr), int(VARN_ERROR));
    QByteArray n;
    QVERIFY(waitForNewModule(before, &n));
    const QByteArray module = "6." + n + '.';

    QTRY_COMPARE_WITH_TIMEOUT(value(module + "SerialNumber"), QByteArray("12345"), Patience);
    QCOMPARE(value(module + "ChannelNumber"), QByteArray("4"));
    QCOMPARE(value(module + "FirmwareName"), firmware.toLatin1());
    QTRY_COMPARE_WITH_TIMEOUT(quality(module + "3.VoltageMeasure"), QByteArray("002"), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(qFuzzyCompare(number(module + "3.VoltageNominal"), 3000.0), Patience);

    // A set point goes to the device and comes back with its answer.
    QCOMPARE(
        m_setItem(name.constData(), (module + "2.VoltageSet").constData(), "1234.5"), int(VARN_OK));
    QTRY_VERIFY_WITH_TIMEOUT(qFuzzyCompare(number(module + "2.VoltageSet"), 1234.5), Patience);
    QCOMPARE(sim.value(2, "VoltageSet"), QByteArray("1234.5"));

    // Switching on through the control word makes the device ramp up.
    QCOMPARE(m_setItem(name.constData(), (module + "2.Control").constData(), "8"), int(VARN_OK));
    QTRY_COMPARE_WITH_TIMEOUT(sim.value(2, "On"), QByteArray("1"), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(number(module + "2.VoltageMeasure") > 0.0, Patience);

    // A value changed at the device shows in the poll.
    QVERIFY(sim.command("set 1 VoltageMeasure 42"));
    QTRY_VERIFY_WITH_TIMEOUT(qFuzzyCompare(number(module + "1.VoltageMeasure"), 42.0), Patience);

    // A device that stops answering goes stale and leaves the module list...
    QVERIFY(sim.command("silent 1"));
    QTRY_COMPARE_WITH_TIMEOUT(quality(module + "1.VoltageMeasure"), QByteArray("003"), Patience);
    QCOMPARE(value(module + "Alive"), QByteArray("0"));
    QVERIFY(!value("6.ModuleList").split(',').contains(n));
    // ...and comes back when it answers again.
    QVERIFY(sim.command("silent 0"));
    QTRY_COMPARE_WITH_TIMEOUT(quality(module + "1.VoltageMeasure"), QByteArray("002"), Patience);
    QCOMPARE(value(module + "Alive"), QByteArray("1"));
    QTRY_VERIFY_WITH_TIMEOUT(value("6.ModuleList").split(',').contains(n), Patience);

    QCOMPARE(m_disconnect(name.constData()), int(VARN_OK));
    QVERIFY(!value("6.ModuleList").split(',').contains(n));
    QCOMPARE(m_disconnect(name.constData()), int(VARN_ERROR));
}

void TestVarnHal::legacyDevice()
{
    VarnSimProcess sim;
    QVERIFY2(sim.startSerial({QStringLiteral("--protocol"), QStringLiteral("krx"),
                 QStringLiteral("--serial-number"), QStringLiteral("484217")}),
        qPrintable(sim.errorString()));

    const QByteArrayList before = value("6.ModuleList").split(',');
    const QByteArray name = session();
    const QByteArray connectString = "varn-krx://" + sim.hostPath().toLatin1();
    QCOMPARE(m_connect(name.constData(), connectString.constData(), nullptr), int(VARN_OK));
    QByteArray n;
    QVERIFY(waitForNewModule(before, &n));
    const QByteArray module = "6." + n + '.';

    QTRY_COMPARE_WITH_TIMEOUT(value(module + "SerialNumber"), QByteArray("484217"), Patience);
    QCOMPARE(value(module + "FirmwareName"), QByteArray("KRX"));
    QCOMPARE(value(module + "ChannelNumber"), QByteArray("2"));
    QTRY_VERIFY_WITH_TIMEOUT(qFuzzyCompare(number(module + "1.VoltageNominal"), 3000.0), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(quality(module + "1.VoltageMeasure"), QByteArray("002"), Patience);

    // The legacy device takes raw commands: a set point, then "go".
    QCOMPARE(m_setItem(name.constData(), (module + "Write").constData(), "D1=1500"), int(VARN_OK));
    QCOMPARE(m_setItem(name.constData(), (module + "Write").constData(), "G1"), int(VARN_OK));
    QTRY_COMPARE_WITH_TIMEOUT(sim.value(0, "VoltageSet"), QByteArray("1500"), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(qFuzzyCompare(number(module + "0.VoltageSet"), 1500.0), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(number(module + "0.VoltageMeasure") > 0.0, Patience);

    QCOMPARE(m_disconnect(name.constData()), int(VARN_OK));
}

void TestVarnHal::deviceWithTooManyChannels()
{
    VarnSimProcess sim;
    QVERIFY2(sim.startTcp({QStringLiteral("--channels"), QStringLiteral("70")}),
        qPrintable(sim.errorString()));
    const QByteArrayList before = value("6.ModuleList").split(',');
    const QByteArray name = session();
    const QByteArray connectString = "varn-scpi://" + sim.address().toLatin1();
    QCOMPARE(m_connect(name.constData(), connectString.constData(), nullptr), int(VARN_OK));
    QByteArray n;
    QVERIFY(waitForNewModule(before, &n));
    const QByteArray module = "6." + n + '.';

    // Let several answers arrive; whatever the library makes of 70 channels,
    // nothing beyond its 64 channel entries may be addressed or answered.
    const qint64 start = sim.requestCount();
    QTRY_VERIFY_WITH_TIMEOUT(sim.requestCount() > start + 30, Patience);
    QCOMPARE(quality(module + "64.VoltageSet"), QByteArray("004"));
    QCOMPARE(quality(module + "69.VoltageMeasure"), QByteArray("004"));
    (void)item(module + "63.VoltageSet");
    QCOMPARE(m_disconnect(name.constData()), int(VARN_OK));
}

// Quitting with "ramp down": the switch-off commands are queued, then the
// session closes at once; the device must still have them.
void TestVarnHal::disconnectSendsSwitchOffFirst_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("firmware");
    QTest::newRow("tcp") << false << QStringLiteral("E08F2");
    QTest::newRow("serial, echo mode") << true << QStringLiteral("J62R4");
}

void TestVarnHal::disconnectSendsSwitchOffFirst()
{
    QFETCH(bool, serial);
    QFETCH(QString, firmware);
    VarnSimProcess sim;
    const QStringList args {QStringLiteral("--channels"), QStringLiteral("2"),
        QStringLiteral("--latency"), QStringLiteral("5"), QStringLiteral("--firmware-name"),
        firmware};
    QVERIFY2(serial ? sim.startSerial(args) : sim.startTcp(args), qPrintable(sim.errorString()));
    QVERIFY(sim.command("set 0 On 1"));
    QVERIFY(sim.command("set 1 On 1"));
    const QByteArrayList before = value("6.ModuleList").split(',');
    const QByteArray name = session();
    const QByteArray connectString = "varn-scpi://" + sim.address().toLatin1();
    QCOMPARE(m_connect(name.constData(), connectString.constData(), nullptr), int(VARN_OK));
    QByteArray n;
    QVERIFY(waitForNewModule(before, &n));
    const QByteArray module = "6." + n + '.';
    QTRY_COMPARE_WITH_TIMEOUT(value(module + "1.Control"), QByteArray("8"), Patience);

    for (const QByteArray channel : {"0", "1"}) {
        const QByteArray item = module + channel + ".Control:3";
        QCOMPARE(m_setItem(name.constData(), item.constData(), "0"), int(VARN_OK));
    }
    QCOMPARE(m_disconnect(name.constData()), int(VARN_OK));
    QCOMPARE(sim.value(0, "On"), QByteArray("0"));
    QCOMPARE(sim.value(1, "On"), QByteArray("0"));
}

QTEST_GUILESS_MAIN(TestVarnHal)
#include "tst_varnhal.moc"
