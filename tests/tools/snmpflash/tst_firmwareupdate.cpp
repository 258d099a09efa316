// The firmware tool's module scan and command frames against the simulated
// crate and the modules on its HV bus.

#include "firmwareupdate.h"
#include "installeddefaults.h"
#include "snmpsimprocess.h"
#include "snmptunnel.h"

#include <QtTest>

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scanFindsEveryModuleInOrder();
    void registerReads();
    void registerReadEndsWithoutAnswer();
    void rawMonitorShowsTheAnswer();
    void reconnectForgetsTheOldModules();
    void logOffLeavesTheProcessedModuleOut();
    void releaseZeroIsAnAnswer();
    void endlessReceiveIsBoundedPerTick();
    void mainSwitchBootsTheModules();
    void silentAgentCostsOneTimeOutPerTick();

private:
    QString crate() const { return QStringLiteral("127.0.0.1:%1").arg(sim.port()); }
    QString community() const;
    QStringList informationAfter(const std::function<void()> &action, int count);

    SnmpSimProcess sim;
    std::unique_ptr<FirmwareUpdate> update;
};

void TestFirmwareUpdate::initTestCase()
{
    QVERIFY2(sim.start(community(), community()), qPrintable(sim.errorString()));
    update = std::make_unique<FirmwareUpdate>();
    QVERIFY(update->isInitialised());
}

QString TestFirmwareUpdate::community() const
{
    return InstalledDefaults::value(QStringLiteral("SnmpFlash/Community"));
}

void TestFirmwareUpdate::scanFindsEveryModuleInOrder()
{
    QSignalSpy found(update.get(), &FirmwareUpdate::moduleFound);
    update->connectToCrate(crate());
    update->setMainSwitch(true);
    update->setCanBitRate(250000);
    update->sendCrateCommand(true);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 5, 15000);

    const QList<Module> modules = update->modules();
    QList<int> addresses;
    for (const Module &module : modules)
        addresses << module.canAddress;
    QCOMPARE(addresses, QList<int>({0x200, 0x210, 0x228, 0x240, 0x2D0}));
    QCOMPARE(modules.at(0).deviceName, QStringLiteral("J64W6"));
    QCOMPARE(modules.at(0).serialNumber, 5100011);
    QCOMPARE(modules.at(0).firmwareRelease, 107);
    QCOMPARE(modules.at(2).firmwareRelease, 1003);
    QVERIFY(modules.at(3).needsUpdate);
    QVERIFY(!modules.at(1).needsUpdate);
    QByteArray crateCommands;
    QVERIFY(sim.command("can-crate", &crateCommands));
    QCOMPARE(crateCommands, QByteArray("frame 600 10010001"));
    QCOMPARE(sim.value("canBitRateHv", 0), QByteArray("250000"));
    // The bootloader module got the bootloader command, the others a log-on.
    QByteArray sent;
    QVERIFY(sim.command("can-sent", &sent));
    QVERIFY(sent.contains("frame 240 1500"));
    QVERIFY(sent.contains("frame 200 d801"));
    QVERIFY(sent.contains("frame 2d0 d801"));
}

QStringList TestFirmwareUpdate::informationAfter(const std::function<void()> &action, int count)
{
    QSignalSpy spy(update.get(), &FirmwareUpdate::information);
    action();
    QStringList texts;
    if (!QTest::qWaitFor([&] { return spy.count() >= count; }, 5000))
        return texts;
    for (const QList<QVariant> &arguments : spy)
        texts << arguments.first().toString();
    return texts;
}

void TestFirmwareUpdate::registerReads()
{
    QCOMPARE(informationAfter([this] { update->readRegister16(0x210, 0x0010); }, 1),
        QStringList({"Address 0x0010: value 0x0010 (16)"}));
    update->writeRegister(0x200, 0x0020, 0x3f80);
    update->writeRegister(0x200, 0x0022, 0x0000);
    QCOMPARE(informationAfter([this] { update->readRegister32(0x200, 0x0020); }, 1),
        QStringList({"Address 0x0020: value 0x3f800000 (1065353216) (1f)"}));
}

// A silent module's read ends after its time-out, so the next row can start; an
// answer from another module does not complete it.
void TestFirmwareUpdate::registerReadEndsWithoutAnswer()
{
    QSignalSpy finished(update.get(), &FirmwareUpdate::registerReadFinished);
    QVERIFY(sim.command("bus-silent 210 1"));
    QVERIFY(sim.command("can-receive 228 1403001000aa"));
    QStringList texts = informationAfter([this] { update->readRegister16(0x210, 0x0010); }, 1);
    QVERIFY(sim.command("bus-silent 210 0"));
    QCOMPARE(texts, QStringList({"Address 0x0010: no answer from module 0x210"}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    texts = informationAfter([this] { update->readRegister16(0x210, 0x0010); }, 1);
    QCOMPARE(texts, QStringList({"Address 0x0010: value 0x0010 (16)"}));
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.last().first().toBool(), true);
}

void TestFirmwareUpdate::rawMonitorShowsTheAnswer()
{
    const QStringList texts = informationAfter(
        [this] { update->sendRawMessage(0x228, true, QByteArray("\x12\x03", 2)); }, 1);
    QCOMPARE(texts.value(0), QStringLiteral("0x228 7 12 03 4d 37 31 54 33"));
}

void TestFirmwareUpdate::reconnectForgetsTheOldModules()
{
    QVERIFY(!update->modules().isEmpty());
    update->connectToCrate(crate());
    QVERIFY(update->modules().isEmpty());
    QCOMPARE(update->state(), int(FirmwareUpdate::Scan));
    QVERIFY(update->hasSession());
}

void TestFirmwareUpdate::logOffLeavesTheProcessedModuleOut()
{
    QByteArray ignored;
    QVERIFY(sim.command("can-sent", &ignored));
    update->setModuleId(0x2E0);
    update->sendLogOff();
    QByteArray sent;
    QVERIFY(sim.command("can-sent", &sent));
    const QList<QByteArray> frames = sent.split('\n');
    QCOMPARE(frames.size(), 26);
    QCOMPARE(frames.first(), QByteArray("frame 200 d800"));
    QCOMPARE(frames.last(), QByteArray("frame 2c8 d800"));
    QVERIFY(!sent.contains("frame 2e0"));
}

// A module that reports release 0 is listed with it, not asked again for ever.
void TestFirmwareUpdate::releaseZeroIsAnAnswer()
{
    QVERIFY(sim.command("bus-release 210 0"));
    QSignalSpy found(update.get(), &FirmwareUpdate::moduleFound);
    update->connectToCrate(crate());
    update->resetAllModules();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const Module &module : update->modules()) {
                if (module.canAddress == 0x210 && module.complete)
                    return true;
            }
            return false;
        }(),
        15000);
    for (const Module &module : update->modules()) {
        if (module.canAddress == 0x210)
            QCOMPARE(module.firmwareRelease, 0);
    }
    QVERIFY(sim.command("bus-release 210 215"));
}

// Counted on a crate of its own without modules: frames and identification requests
// left over from the cases before must not count as this tick's requests.
void TestFirmwareUpdate::endlessReceiveIsBoundedPerTick()
{
    SnmpSimProcess quiet;
    QVERIFY2(quiet.start(community(), community(), {QStringLiteral("--no-bus-modules")}),
        qPrintable(quiet.errorString()));
    FirmwareUpdate own;
    own.connectToCrate(QStringLiteral("127.0.0.1:%1").arg(quiet.port()));
    QVERIFY(quiet.command("can-endless 1"));
    const qint64 before = quiet.requestCount();
    own.timeout();
    const qint64 requests = quiet.requestCount() - before;
    QVERIFY2(requests <= FirmwareUpdate::maximumFramesPerTick + 1,
        qPrintable(QString::number(requests)));
}

void TestFirmwareUpdate::mainSwitchBootsTheModules()
{
    QVERIFY(update->setMainSwitch(false));
    update->connectToCrate(crate());
    QSignalSpy found(update.get(), &FirmwareUpdate::moduleFound);
    QTest::qWait(1500);
    QVERIFY(found.isEmpty()); // switched off: no module speaks
    QVERIFY(update->setMainSwitch(true));
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 5, 15000);
}

// A frame fetched in a tick makes the tool send; when the agent falls silent right
// then, that request's time-out ends the tick: no further fetch waits a second one.
void TestFirmwareUpdate::silentAgentCostsOneTimeOutPerTick()
{
    SnmpSimProcess quiet;
    QVERIFY2(quiet.start(community(), community(), {QStringLiteral("--no-bus-modules")}),
        qPrintable(quiet.errorString()));
    FirmwareUpdate own;
    own.connectToCrate(QStringLiteral("127.0.0.1:%1").arg(quiet.port()));
    // A module logs on: the tool asks it for its name.
    QVERIFY(quiet.command("can-receive 2f0 d80100"));
    QVERIFY(quiet.command("silent-after 1"));
    const qint64 before = quiet.requestCount();
    QElapsedTimer clock;
    clock.start();
    own.timeout();
    const qint64 elapsed = clock.elapsed();
    // The fetch that was answered and the request that was not; nothing after it.
    QCOMPARE(quiet.requestCount() - before, qint64(2));
    const int bound = snmpRequestTimeoutMs + 900;
    QVERIFY2(elapsed < bound, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

QTEST_GUILESS_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
