/*
 * Tests the behaviour that BaseModule builds on top of its abstract operations, with StubModule
 * recording what reaches the device side. Channel lists go in through the base class, come out as
 * 64-bit masks and are compared with the recorded values. Other tests pin the default answers, the
 * range check on mask bits, the reset of channel events and the set of operations that can be
 * called by name. Each test creates its own module, so recordings do not mix.
 */
#include "stubmodule.h"

#include <QMetaMethod>
#include <QtTest>

// Defaults of the module interface and the channel-list commands.
class TestBaseModule : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. The expected text "1.500 A" needs a point as decimal separator,
    // whatever locale the machine uses.
    void initTestCase();
    void defaultsOfAnImplementationWithOnlyTheAbstractOperations();
    void lowVoltageFollowsHighVoltageOverride();
    void rampSpeedLimitFollowsFirmwareName();
    void listFormsSendTheMask_data();
    void listFormsSendTheMask();
    void everyListFormCallsItsOwnMaskForm();
    void channelInMaskIgnoresNumbersOutsideTheMask();
    void maskLoopOverAnyChannelCountStaysInRange_data();
    void maskLoopOverAnyChannelCountStaysInRange();
    void clearChannelEventStatusResetsEveryFlag();
    void operationsCanBeInvokedByName();
};

void TestBaseModule::initTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void TestBaseModule::defaultsOfAnImplementationWithOnlyTheAbstractOperations()
{
    StubModule module;
    // The list overloads and the defaults are reached through the interface, as a caller holding a
    // BaseModule would reach them.
    BaseModule &m = module;
    QCOMPARE(m.deviceClass(), 0);
    QCOMPARE(m.connectionState(), ModuleConnecting);
    QVERIFY(m.fineAdjustment());
    QCOMPARE(m.nominalP24(), 24.0f);
    // The nominal supply is a fixed 24, while the measured supply stays 0 for a module that does
    // not override it.
    QCOMPARE(m.supplyP24(), 0.0f);
    QCOMPARE(m.maximumVoltageRampSpeed(), 100.0f);
    QVERIFY(m.isVarnHighVoltage());
    QVERIFY(!m.isWienerLowVoltage());
    QVERIFY(!m.disableVoltageRampSpeedLimit());
    QVERIFY(!m.canSetResistor());
    QVERIFY(!m.canSetAsymmetricBounds());
    QVERIFY(!m.useControllerUnits());
    QCOMPARE(m.resistor(), LoadResistorNone);
    QCOMPARE(m.factoryMode(), FactoryModeNormal);
    QCOMPARE(m.voltageIncrement(), 1.0f);
    QVERIFY(m.firmwareName().isEmpty());
    for (int channel = 0; channel < module.channels; ++channel) {
        QCOMPARE(m.channelOutputMode(channel), uchar(1));
        QCOMPARE(m.channelOutputModeList(channel), QStringLiteral("1,2,3"));
        QCOMPARE(m.channelDelayedTripAction(channel), OutputSupervisionIgnore);
        QVERIFY(!m.channelIsBipolar(channel));
    }

    // These two properties are stored by the base class itself, so they can be changed without any
    // override.
    m.setConnectionState(ModuleNotConnected);
    QCOMPARE(m.connectionState(), ModuleNotConnected);
    m.setVoltageIncrement(0.5f);
    QCOMPARE(m.voltageIncrement(), 0.5f);
}

// Overriding the one virtual function is enough to turn the other answer round, so a subclass does
// not have to keep two functions in step.
void TestBaseModule::lowVoltageFollowsHighVoltageOverride()
{
    class LowVoltageModule : public StubModule
    {
    public:
        bool isVarnHighVoltage() override { return false; }
    };
    LowVoltageModule module;
    QVERIFY(module.isWienerLowVoltage());
}

// The name must match exactly, case included: the upper case form gives 1000, the lower case form
// falls back to 100. Both checks use one object, so the limit has to follow the name as it is now
// and not as it was first seen.
void TestBaseModule::rampSpeedLimitFollowsFirmwareName()
{
    StubModule module;
    module.setFirmwareNameField(QStringLiteral("S762F9"));
    QCOMPARE(module.maximumVoltageRampSpeed(), 1000.0f);
    module.setFirmwareNameField(QStringLiteral("s762f9"));
    QCOMPARE(module.maximumVoltageRampSpeed(), 100.0f);
}

void TestBaseModule::listFormsSendTheMask_data()
{
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<qulonglong>("mask");

    // Channels 0 and 2 give 1 + 4 = 0x5, and channel 63 sets the top bit. The constant has to be
    // 64 bits wide, because shifting a plain int by 63 is undefined.
    QTest::newRow("first, third and last channel")
        << QList<int> {0, 2, 63} << ((Q_UINT64_C(1) << 63) | 0x5u);
    QTest::newRow("empty list still sends a mask") << QList<int> {} << qulonglong(0);
    // Setting a bit again changes nothing: three times channel 5 is still 1 << 5 = 0x20. Adding
    // the values instead would give 0x60.
    QTest::newRow("duplicates set their bit once") << QList<int> {5, 5, 5} << qulonglong(0x20);
    // Only channel 1 lies in range, which leaves 1 << 1 = 0x2. Numbers outside are dropped one by
    // one and do not spoil the rest of the list.
    QTest::newRow("numbers outside 0..63 are ignored")
        << QList<int> {-1, 1, 64, 100, INT_MIN, INT_MAX} << qulonglong(0x2);
}

void TestBaseModule::listFormsSendTheMask()
{
    QFETCH(QList<int>, channels);
    QFETCH(qulonglong, mask);

    StubModule module;
    BaseModule &m = module;
    m.setSelectedChannelsOff(channels);
    QCOMPARE(module.lastCommand, QStringLiteral("off"));
    // Comparing the whole list also proves that one call sends one mask, and that the empty list
    // sends a zero mask instead of nothing.
    QCOMPARE(module.masks, QList<qulonglong> {mask});
}

// A list form that forwarded to the wrong mask form would still send the right mask, so the
// command name is checked after each call. Channel 1 gives mask 2 each time.
void TestBaseModule::everyListFormCallsItsOwnMaskForm()
{
    StubModule module;
    BaseModule &m = module;
    const QList<int> channels {1};
    m.setSelectedChannelsOn(channels);
    QCOMPARE(module.lastCommand, QStringLiteral("on"));
    m.setSelectedChannelsEmergencyOff(channels);
    QCOMPARE(module.lastCommand, QStringLiteral("emcy"));
    m.clearSelectedChannelsEmergencyOff(channels);
    QCOMPARE(module.lastCommand, QStringLiteral("clearEmcy"));
    QCOMPARE(module.masks, (QList<qulonglong> {2, 2, 2}));
}

void TestBaseModule::channelInMaskIgnoresNumbersOutsideTheMask()
{
    const qulonglong all = ~Q_UINT64_C(0);
    QVERIFY(BaseModule::channelInMask(all, 0));
    QVERIFY(BaseModule::channelInMask(all, 63));
    QVERIFY(!BaseModule::channelInMask(all, 64));
    QVERIFY(!BaseModule::channelInMask(all, -1));
    QVERIFY(!BaseModule::channelInMask(all, INT_MAX));
    // Bit 40 lies above the lower 32 bits, so a mask or shift cut down to 32 bits would fail here.
    // The neighbouring channel 39 must stay unselected.
    QVERIFY(BaseModule::channelInMask(Q_UINT64_C(1) << 40, 40));
    QVERIFY(!BaseModule::channelInMask(Q_UINT64_C(1) << 40, 39));
}

void TestBaseModule::maskLoopOverAnyChannelCountStaysInRange_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");

    QTest::newRow("no channels") << 0 << 0;
    QTest::newRow("negative count") << -5 << 0;
    QTest::newRow("one channel") << 1 << 1;
    QTest::newRow("full module") << 64 << 64;
    // Channels 64 to 99 must each answer false, which leaves 64 hits out of 100 passes.
    QTest::newRow("count above 64") << 100 << 64;
}

// A back-end walks its channel count and tests each bit; a count that a device
// reports wrongly must not shift past bit 63 (UBSan aborts the test if it does).
void TestBaseModule::maskLoopOverAnyChannelCountStaysInRange()
{
    QFETCH(int, count);
    QFETCH(int, selected);

    int hits = 0;
    for (int channel = 0; channel < count; ++channel) {
        // With every bit set, hits counts exactly the channels that the range check lets through.
        if (BaseModule::channelInMask(~Q_UINT64_C(0), channel))
            ++hits;
    }
    QCOMPARE(hits, selected);
}

void TestBaseModule::clearChannelEventStatusResetsEveryFlag()
{
    StubModule module;
    module.clearChannelEventStatus(3);
    // One call must send a single reset, and only for the channel asked for.
    QCOMPARE(module.eventResets.size(), 1);
    QCOMPARE(module.eventResets.first().first, 3);
    // The stub kept just the packed word, so the flags are unpacked again before they are checked.
    // All twelve must be set, because a missing one would leave that event standing.
    const ChannelEventStatus reset =
        ChannelEventStatus::fromVqslStatusWord(module.eventResets.first().second);
    QVERIFY(reset.inputError() && reset.onToOff() && reset.endOfRamping() && reset.emergency());
    QVERIFY(reset.constantCurrent() && reset.constantVoltage() && reset.currentBounds());
    QVERIFY(reset.voltageBounds() && reset.externalInhibit() && reset.currentTrip());
    QVERIFY(reset.currentLimit() && reset.voltageLimit());
}

void TestBaseModule::operationsCanBeInvokedByName()
{
    StubModule module;
    const QMetaObject &meta = BaseModule::staticMetaObject;
    int slotCount = 0;
    QStringList signalNames;
    // Starting at methodOffset() skips the methods inherited from QObject.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal) {
            signalNames << QString::fromLatin1(meta.method(i).name());
            continue;
        }
        QCOMPARE(meta.method(i).methodType(), QMetaMethod::Slot);
        ++slotCount;
    }
    // Pins the number of slots, so a slot lost or added by accident is noticed. A slot with
    // default arguments counts once for each shorter form that the meta-object compiler generates,
    // so a new default argument changes the number as well.
    QCOMPARE(slotCount, 205);
    // The one signal: a command that did not reach the device, for the window to show.
    QCOMPARE(signalNames, QStringList {QStringLiteral("commandRefused")});

    float nominal = 0.0f;
    // A return value needs a direct call, since a queued one would run after this line. The type
    // named in Q_RETURN_ARG must also match the declared one, float here.
    QVERIFY(QMetaObject::invokeMethod(
        &module, "nominalP24", Qt::DirectConnection, Q_RETURN_ARG(float, nominal)));
    QCOMPARE(nominal, 24.0f);

    // The unit is set first because the formatted text ends with it. The value 1.5 is filled up to
    // three decimals.
    module.setCurrentUnit(QStringLiteral("A"));
    QString text;
    QVERIFY(QMetaObject::invokeMethod(&module, "formatCurrentUnit", Qt::DirectConnection,
        Q_RETURN_ARG(QString, text), Q_ARG(double, 1.5)));
    QCOMPARE(text, QStringLiteral("1.500 A"));
}

QTEST_GUILESS_MAIN(TestBaseModule)
#include "tst_basemodule.moc"
