#include "valuevariants.h"

#include <QtTest>

// The main program's channel status and module control and their word codecs.
class TestValueVariants : public QObject
{
    Q_OBJECT

private slots:
    void channelStatusVqslRoundTrip_data();
    void channelStatusVqslRoundTrip();
    void channelStatusFlagsAtTheirVqslBits();
    void channelStatusSnmpDecode_data();
    void channelStatusSnmpDecode();
    void runningState_data();
    void runningState();
    void runningStateText();
    void channelStatusReset();
    void moduleControlRoundTrip_data();
    void moduleControlRoundTrip();
    void moduleControlFlagsAtTheirBits();
    void moduleControlEqualityIncludesBit16();
};

void TestValueVariants::channelStatusVqslRoundTrip_data()
{
    QTest::addColumn<uint>("word");
    QTest::addColumn<uint>("encoded");

    QTest::newRow("bits 0 to 15") << 0xFFFFu << 0xFDFCu;
    QTest::newRow("all 32 bits") << 0xFFFFFFFFu << 0xFDFCu;
    QTest::newRow("positive bit is dropped") << 1u << 0u;
    QTest::newRow("bits 1 and 9 carry nothing") << 0x202u << 0u;
    QTest::newRow("on and ramping") << 0x18u << 0x18u;
    QTest::newRow("low current range") << 0x100u << 0x100u;
}

void TestValueVariants::channelStatusVqslRoundTrip()
{
    QFETCH(uint, word);
    QFETCH(uint, encoded);

    QCOMPARE(ChannelStatus::fromVqslStatusWord(word).vqslStatusWord(), encoded);
}

void TestValueVariants::channelStatusFlagsAtTheirVqslBits()
{
    const ChannelStatus all = ChannelStatus::fromVqslStatusWord(0xFFFF);
    QVERIFY(all.inputError() && all.on() && all.ramping() && all.emergency());
    QVERIFY(all.constantCurrent() && all.constantVoltage() && all.currentBounds());
    QVERIFY(all.voltageBounds() && all.externalInhibit() && all.currentTrip());
    QVERIFY(all.currentLimit() && all.voltageLimit() && all.lowCurrentRange());

    struct Flag
    {
        void (ChannelStatus::*set)(bool);
        uint bit;
    };
    const Flag flags[] = {{&ChannelStatus::setInputError, 2}, {&ChannelStatus::setOn, 3},
        {&ChannelStatus::setRamping, 4}, {&ChannelStatus::setEmergency, 5},
        {&ChannelStatus::setConstantCurrent, 6}, {&ChannelStatus::setConstantVoltage, 7},
        {&ChannelStatus::setLowCurrentRange, 8}, {&ChannelStatus::setCurrentBounds, 10},
        {&ChannelStatus::setVoltageBounds, 11}, {&ChannelStatus::setExternalInhibit, 12},
        {&ChannelStatus::setCurrentTrip, 13}, {&ChannelStatus::setCurrentLimit, 14},
        {&ChannelStatus::setVoltageLimit, 15}};
    for (const Flag &flag : flags) {
        ChannelStatus status;
        (status.*flag.set)(true);
        QCOMPARE(status.vqslStatusWord(), 1u << flag.bit);
    }
}

void TestValueVariants::channelStatusSnmpDecode_data()
{
    QTest::addColumn<uint>("word");
    QTest::addColumn<uint>("vqsl");

    QTest::newRow("bit 11 ramping") << (1u << 11) << (1u << 4);
    QTest::newRow("bit 12 ramping") << (1u << 12) << (1u << 4);
    QTest::newRow("bit 4 voltage bounds") << (1u << 4) << (1u << 11);
    QTest::newRow("bit 5 voltage bounds") << (1u << 5) << (1u << 11);
    QTest::newRow("trip and on") << ((1u << 2) | (1u << 7)) << ((1u << 13) | (1u << 3));
    QTest::newRow("emergency") << (1u << 9) << (1u << 5);
    QTest::newRow("inhibit") << (1u << 6) << (1u << 12);
    QTest::newRow("constant current") << (1u << 13) << (1u << 6);
    QTest::newRow("constant voltage") << (1u << 23) << (1u << 7);
    QTest::newRow("current bounds") << (1u << 21) << (1u << 10);
    QTest::newRow("current limit") << (1u << 20) << (1u << 14);
    QTest::newRow("voltage limit") << (1u << 3) << (1u << 15);
    QTest::newRow("low current range") << (1u << 22) << (1u << 8);
    QTest::newRow("unused bits") << 0xFF0FC503u << 0u;
}

void TestValueVariants::channelStatusSnmpDecode()
{
    QFETCH(uint, word);
    QFETCH(uint, vqsl);

    const ChannelStatus status = ChannelStatus::fromSnmpStatusWord(word);
    QCOMPARE(status.vqslStatusWord(), vqsl);
    QVERIFY(!status.inputError());
}

void TestValueVariants::runningState_data()
{
    QTest::addColumn<uint>("vqsl");
    QTest::addColumn<int>("state");

    QTest::newRow("nothing") << 0u << int(RunningStateOff);
    QTest::newRow("on") << 0x08u << int(RunningStateOn);
    QTest::newRow("on and ramping") << 0x18u << int(RunningStateRamping);
    QTest::newRow("ramping while off") << 0x10u << int(RunningStateRamping);
    QTest::newRow("trip") << 0x2018u << int(RunningStateError);
    QTest::newRow("inhibit") << 0x1000u << int(RunningStateError);
    QTest::newRow("emergency") << 0x20u << int(RunningStateError);
    QTest::newRow("limits alone are no error") << 0xCC08u << int(RunningStateOn);
}

void TestValueVariants::runningState()
{
    QFETCH(uint, vqsl);
    QFETCH(int, state);

    QCOMPARE(int(ChannelStatus::fromVqslStatusWord(vqsl).runningState()), state);
}

void TestValueVariants::runningStateText()
{
    QCOMPARE(ChannelStatus::runningStateText(RunningStateOff), QStringLiteral("HV Off"));
    QCOMPARE(ChannelStatus::runningStateText(RunningStateOn), QStringLiteral("HV On"));
    QCOMPARE(ChannelStatus::runningStateText(RunningStateRamping), QStringLiteral("Ramping"));
    QCOMPARE(ChannelStatus::runningStateText(RunningStateError), QStringLiteral("Error"));
    QCOMPARE(ChannelStatus::runningStateText(RunningState(7)), QStringLiteral("Error"));
}

void TestValueVariants::channelStatusReset()
{
    ChannelStatus status = ChannelStatus::fromVqslStatusWord(0xFFFF);
    status.reset();
    QCOMPARE(status.vqslStatusWord(), 0u);
}

void TestValueVariants::moduleControlRoundTrip_data()
{
    QTest::addColumn<uint>("word");
    QTest::addColumn<uint>("encoded");

    QTest::newRow("bit 16 is kept") << 0x10000u << 0x10000u;
    QTest::newRow("all 32 bits give the twelve flags") << 0xFFFFFFFFu << 0x1D74Fu;
    QTest::newRow("bits without a flag") << 0xFFFE28B0u << 0u;
    QTest::newRow("stop and save") << 0x8004u << 0x8004u;
}

void TestValueVariants::moduleControlRoundTrip()
{
    QFETCH(uint, word);
    QFETCH(uint, encoded);

    QCOMPARE(ModuleControl::fromVqslControlWord(word).vqslControlWord(), encoded);
}

void TestValueVariants::moduleControlFlagsAtTheirBits()
{
    struct Flag
    {
        void (ModuleControl::*set)(bool);
        bool (ModuleControl::*get)() const;
        uint bit;
    };
    const Flag flags[] = {{&ModuleControl::setSpecialMode, &ModuleControl::specialMode, 0},
        {&ModuleControl::setRecallSetValues, &ModuleControl::recallSetValues, 1},
        {&ModuleControl::setStop, &ModuleControl::stop, 2},
        {&ModuleControl::setActionOn, &ModuleControl::actionOn, 3},
        {&ModuleControl::setClear, &ModuleControl::clear, 6},
        {&ModuleControl::setInterruptLevel0, &ModuleControl::interruptLevel0, 8},
        {&ModuleControl::setInterruptLevel1, &ModuleControl::interruptLevel1, 9},
        {&ModuleControl::setInterruptLevel2, &ModuleControl::interruptLevel2, 10},
        {&ModuleControl::setAdjustment, &ModuleControl::adjustment, 12},
        {&ModuleControl::setKillEnable, &ModuleControl::killEnable, 14},
        {&ModuleControl::setSaveSetValues, &ModuleControl::saveSetValues, 15},
        {&ModuleControl::setDisableVoltageRampSpeedLimit,
            &ModuleControl::disableVoltageRampSpeedLimit, 16}};
    for (const Flag &flag : flags) {
        ModuleControl control;
        (control.*flag.set)(true);
        QCOMPARE(control.vqslControlWord(), 1u << flag.bit);
        QVERIFY((ModuleControl::fromVqslControlWord(1u << flag.bit).*flag.get)());
    }

    ModuleControl control = ModuleControl::fromVqslControlWord(0xFFFFFFFFu);
    control.reset();
    QCOMPARE(control.vqslControlWord(), 0u);
}

void TestValueVariants::moduleControlEqualityIncludesBit16()
{
    ModuleControl a = ModuleControl::fromVqslControlWord(0x4004);
    ModuleControl b = a;
    QVERIFY(a == b);
    b.setDisableVoltageRampSpeedLimit(true);
    QVERIFY(a != b);
    QVERIFY(!(a == b));
}

QTEST_GUILESS_MAIN(TestValueVariants)
#include "tst_valuevariants.moc"
