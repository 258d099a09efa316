// The HAL back-end end to end: the SCPI controller loads the local HAL library
// VarnHAL1, which serves line 6 through the SCPI library, talking to the
// simulated device over loopback TCP.

#include "varn_sim_process.h"
#include "varnhalcrate.h"
#include "varnhalmodule.h"
#include "varnhalscpicontroller.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Runs the event loop until a timer of our own, due in ms, has fired: a
// timer of the program due earlier has fired by then, however late the
// event loop comes round on a busy machine.
bool passTimersDueWithin(int ms)
{
    QObject marker;
    bool passed = false;
    QTimer::singleShot(ms, &marker, [&passed] { passed = true; });
    return QTest::qWaitFor([&passed] { return passed; }, ms + 30000);
}
} // namespace

class TestHalScpiDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void versionAndModuleList();
    void moduleValues();
    void channelValues();
    void setValuesReachTheDevice();
    void emergencyCommandsWriteOnlyWhatChanges();
    void clearIsSentOnce();
    void moduleFlagWritesOnlyItself_data();
    void moduleFlagWritesOnlyItself();
    void reconnectAfterDisconnect();

private:
    // The sim's write journal since it was last cleared, one entry a line.
    QByteArrayList journal();
    // Writes of module items in the journal, as "item value".
    QByteArrayList moduleWrites();
    // Waits until every channel's control word has been read.
    bool controlWordsRead();

    VarnSimProcess m_sim;
    std::unique_ptr<VarnHalScpiController> m_controller;
    std::unique_ptr<VarnHalModule> m_module;
};

void TestHalScpiDevice::initTestCase()
{
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QStringLiteral("4"),
                 QStringLiteral("--serial-number"), QStringLiteral("480042")}),
        qPrintable(m_sim.errorString()));
    m_controller = std::make_unique<VarnHalScpiController>();
    m_controller->setType(BaseController::ScpiEthernetConnection);
}

void TestHalScpiDevice::cleanupTestCase()
{
    m_module.reset();
    m_controller.reset();
    m_sim.stop();
}

void TestHalScpiDevice::versionAndModuleList()
{
    QString message;
    QVERIFY(m_controller->init(&message));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^Using .*libVarnHAL1\\.so version \\d+(\\.\\d+)+\\.$"))
            .match(message)
            .hasMatch(),
        qPrintable(message));

    QSignalSpy changed(m_controller.get(), &BaseController::configurationChanged);
    QVERIFY(m_controller->connect(m_sim.address()));
    QCOMPARE(m_controller->statusText(),
        QStringLiteral("Connected to device at %1.").arg(m_sim.address()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->moduleList().isEmpty(), 15000);
    QVERIFY(changed.count() >= 1);
    QVERIFY(m_controller->isConnected());
    const QStringList modules = m_controller->moduleList();
    QCOMPARE(modules.size(), 1);
    QVERIFY2(modules.first().startsWith(QLatin1String("6.")), qPrintable(modules.first()));
    m_module = std::make_unique<VarnHalModule>(m_controller.get(), modules.first());
}

void TestHalScpiDevice::moduleValues()
{
    QVERIFY(m_module);
    VarnHalModule &module = *m_module;
    QCOMPARE(module.channelNumber(), 4);
    QTRY_COMPARE(module.serialNumber(), 480042);
    QTRY_VERIFY(module.connected());
    QCOMPARE(module.firmwareName(), QStringLiteral("E08F2"));
    QTRY_COMPARE(module.firmwareRelease(), QStringLiteral("2.10"));
    QTRY_COMPARE(module.temperature(), 31.5f);
    QTRY_COMPARE(module.digitalFilter(), 64u);
    QTRY_VERIFY(module.status().moduleGood());
}

void TestHalScpiDevice::channelValues()
{
    QVERIFY(m_module);
    VarnHalModule &module = *m_module;
    QVERIFY(m_sim.command("set 1 VoltageMeasure 1234.5"));
    QVERIFY(m_sim.command("set 1 CurrentMeasure 0.00012"));
    // Device units (mA, uA) arrive in SI units.
    QTRY_COMPARE(module.channelVoltageMeasure(1), 1234.5f);
    QTRY_COMPARE(module.channelCurrentMeasure(1), 0.00012f);
    QTRY_COMPARE(module.channelVoltageNominal(1), 3000.0f);
    QTRY_COMPARE(module.channelCurrentNominal(1), 0.003f);
    QTRY_COMPARE(module.channelCurrentSet(1), 0.001f);
    QVERIFY(!module.channelStatus(1).on());
}

void TestHalScpiDevice::setValuesReachTheDevice()
{
    QVERIFY(m_module);
    VarnHalModule &module = *m_module;
    module.setChannelVoltageSet(2, 1500.25f);
    QTRY_COMPARE(m_sim.value(2, "VoltageSet").toDouble(), 1500.25);
    QTRY_COMPARE(module.channelVoltageSet(2), 1500.25f);

    module.setChannelCurrentSet(2, 0.0005f);
    QTRY_COMPARE(m_sim.value(2, "CurrentSet").toDouble(), 0.0005);
    QTRY_COMPARE(module.channelCurrentSet(2), 0.0005f);

    // Switching on reads the control word first; it waits for a good read.
    QTRY_VERIFY(m_controller->readItem(m_module->address() + QStringLiteral(".2.Control")).isOk());
    module.setChannelOn(2);
    QTRY_COMPARE(m_sim.value(2, "On"), QByteArray("1"));
    QTRY_VERIFY(module.channelStatus(2).on());
    QTRY_VERIFY(module.channelControl(2).on());
    module.setChannelOff(2);
    QTRY_COMPARE(m_sim.value(2, "On"), QByteArray("0"));
}

QByteArrayList TestHalScpiDevice::journal()
{
    QByteArray out;
    if (!m_sim.command("journal", &out))
        return {};
    return out.split('\n');
}

bool TestHalScpiDevice::controlWordsRead()
{
    return QTest::qWaitFor([this] {
        for (int channel = 0; channel < m_module->channelNumber(); ++channel) {
            const QString item = m_module->address() + QStringLiteral(".%1.Control").arg(channel);
            if (!m_controller->readItem(item).isOk())
                return false;
        }
        return true;
    });
}

// Emergency off and its clear reach only the channels whose state they change: the device
// takes the whole word, so a clear sent to a running channel would switch it off.
void TestHalScpiDevice::emergencyCommandsWriteOnlyWhatChanges()
{
    QVERIFY(m_module);
    VarnHalModule &module = *m_module;
    constexpr uint statusEmergency = 0x20;
    QVERIFY(controlWordsRead());
    module.setSelectedChannelsOn(0x3);
    module.setChannelEmergencyOff(3);
    QTRY_COMPARE(m_sim.value(0, "On"), QByteArray("1"));
    QTRY_COMPARE(m_sim.value(1, "On"), QByteArray("1"));
    QTRY_VERIFY(m_sim.value(3, "Status").toUInt() & statusEmergency);
    // The words as the device now holds them, before the commands build on them.
    QTRY_VERIFY(module.channelControl(0).on() && module.channelControl(1).on()
        && module.channelControl(3).emergency());

    QVERIFY(m_sim.command("journal clear"));
    module.setSelectedChannelsEmergencyOff(0x8);
    module.clearSelectedChannelsEmergencyOff(0xF);
    QTRY_VERIFY(!(m_sim.value(3, "Status").toUInt() & statusEmergency));
    QTRY_VERIFY(!module.channelControl(3).emergency());
    QCOMPARE(m_sim.value(0, "On"), QByteArray("1"));
    QCOMPARE(m_sim.value(1, "On"), QByteArray("1"));
    QCOMPARE(m_sim.value(2, "On"), QByteArray("0"));
    // Cleared, and still off until the operator switches it on.
    QCOMPARE(m_sim.value(3, "On"), QByteArray("0"));
    for (const QByteArray &entry : journal()) {
        const QByteArrayList fields = entry.split(' ');
        QVERIFY2(fields.value(1) != "write" || fields.value(3) == "3", entry.constData());
    }

    module.setSelectedChannelsOff(0x3);
    QTRY_COMPARE(m_sim.value(0, "On"), QByteArray("0"));
    QTRY_COMPARE(m_sim.value(1, "On"), QByteArray("0"));
}

// A clear is a command, not a state: a later change of another module flag does not send it
// again, which would wipe an event the operator has not seen yet.
void TestHalScpiDevice::clearIsSentOnce()
{
    QVERIFY(m_module);
    VarnHalModule &module = *m_module;
    constexpr uint eventCurrentTrip = 0x2000;
    const QString controlItem = m_module->address() + QStringLiteral(".Control");
    QTRY_VERIFY(m_controller->readItem(controlItem).isOk());
    QVERIFY(!module.killEnable());
    QVERIFY(m_sim.command("journal clear"));
    // Writes of a module item, with the given value when one is given.
    const auto writes = [this](const QByteArray &item, const QByteArray &value = QByteArray()) {
        int count = 0;
        for (const QByteArray &entry : journal()) {
            const QByteArrayList f = entry.split(' ');
            count += f.value(1) == "write" && f.value(3) == "-1" && f.value(4) == item
                    && (value.isEmpty() || f.value(5) == value)
                ? 1
                : 0;
        }
        return count;
    };
    const auto clears = [&writes] { return writes("Clear"); };
    module.doClear();
    QTRY_COMPARE(clears(), 1);

    QVERIFY(m_sim.command("set 2 Trip 1"));
    QCOMPARE(m_sim.value(2, "EventStatus").toUInt() & eventCurrentTrip, eventCurrentTrip);
    module.setKillEnable(true);
    QTRY_COMPARE(writes("KillEnable", "ENABLE"), 1);
    QCOMPARE(clears(), 1);
    QCOMPARE(m_sim.value(2, "EventStatus").toUInt() & eventCurrentTrip, eventCurrentTrip);

    QTRY_VERIFY(module.killEnable());
    module.setKillEnable(false);
    QTRY_COMPARE(writes("KillEnable", "DISABLE"), 1);
    QVERIFY(m_sim.command("set 2 Trip 0"));
}

QByteArrayList TestHalScpiDevice::moduleWrites()
{
    QByteArrayList writes;
    for (const QByteArray &entry : journal()) {
        const QByteArrayList f = entry.split(' ');
        if (f.value(1) == "write" && f.value(3) == "-1")
            writes.append(f.value(4) + ' ' + f.value(5));
    }
    return writes;
}

// A module flag reaches the device alone: a word around it, built from a cached word the
// device has changed since, would switch another flag back.
void TestHalScpiDevice::moduleFlagWritesOnlyItself_data()
{
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QByteArray>("written");
    // Each row changes what the one before left; adjustment stays on while kill changes.
    QTest::newRow("adjustment on")
        << QByteArray("adjustment") << true << QByteArray("Adjustment ENABLE");
    QTest::newRow("kill on") << QByteArray("kill") << true << QByteArray("KillEnable ENABLE");
    QTest::newRow("kill off") << QByteArray("kill") << false << QByteArray("KillEnable DISABLE");
    QTest::newRow("clear") << QByteArray("clear") << true << QByteArray("Clear -");
    QTest::newRow("adjustment off")
        << QByteArray("adjustment") << false << QByteArray("Adjustment DISABLE");
}

void TestHalScpiDevice::moduleFlagWritesOnlyItself()
{
    QFETCH(QByteArray, flag);
    QFETCH(bool, on);
    QFETCH(QByteArray, written);
    QVERIFY(m_module);
    VarnHalModule &module = *m_module;
    QTRY_VERIFY(m_controller->readItem(m_module->address() + QStringLiteral(".Control")).isOk());
    QVERIFY(m_sim.command("journal clear"));
    if (flag == "adjustment")
        module.setFineAdjustment(on);
    else if (flag == "kill")
        module.setKillEnable(on);
    else
        module.doClear();
    QTRY_VERIFY(!moduleWrites().isEmpty());
    QCOMPARE(moduleWrites(), QByteArrayList {written});
    if (flag == "adjustment")
        QTRY_COMPARE(module.fineAdjustment(), on);
    else if (flag == "kill")
        QTRY_COMPARE(module.killEnable(), on);
}

void TestHalScpiDevice::reconnectAfterDisconnect()
{
    m_module.reset();
    QVERIFY(m_controller->disconnect());
    QVERIFY(!m_controller->isConnected());
    QVERIFY(m_controller->moduleList().isEmpty());
    QVERIFY(!m_controller->statusText().startsWith(QLatin1String("Connected")));
    QVERIFY(passTimersDueWithin(1200));
    QVERIFY(!m_controller->isConnected());

    QVERIFY(m_controller->connect(m_sim.address()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->moduleList().isEmpty(), 15000);
    QVERIFY(m_controller->isConnected());
}

QTEST_GUILESS_MAIN(TestHalScpiDevice)
#include "tst_halscpidevice.moc"
