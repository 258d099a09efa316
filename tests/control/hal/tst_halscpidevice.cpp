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
    void reconnectAfterDisconnect();

private:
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
