// VarnHalModule against the scriptable HAL library: item names, text
// conversions, device class, read-change-write commands and channel loops.

#include "scriptablehal.h"
#include "varnhalcontroller.h"
#include "varnhalmodule.h"

#include <QtTest>

// The tests work on module "0.3", built anew each time from items scripted beforehand, because the
// module takes its channel count when it is constructed. Many of them clear the log after that, so
// it holds just the calls of the command under test. Commands that are not carried out are caught
// through the commandRefused signal, and an empty list of "set" entries shows that nothing was
// written behind it.
class TestHalModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void channelCount_data();
    void channelCount();
    void deviceClass_data();
    void deviceClass();
    void articleOptions_data();
    void articleOptions();
    void moduleReads();
    void moduleWrites();
    void supplySelectionByFirmware();
    void readChangeWrite();
    void readChangeWriteAfterFailedRead_data();
    void readChangeWriteAfterFailedRead();
    void readChangeWriteFromStaleWord();
    void changeOfAnotherFlagKeepsAnOffChannelOff_data();
    void changeOfAnotherFlagKeepsAnOffChannelOff();
    void flagChangeBeforeTheReadBackBuildsOnTheWrite_data();
    void flagChangeBeforeTheReadBackBuildsOnTheWrite();
    void refusedWriteIsReported();
    void maskWrittenIsUnknownUntilAnswered_data();
    void maskWrittenIsUnknownUntilAnswered();
    void writeGivenUpByTheLibraryIsTold();
    void onOfAChannelInEmergencyOffIsRefused();
    void onNotSeenBeforeTheModuleStopsIsTold_data();
    void onNotSeenBeforeTheModuleStopsIsTold();
    void valueNotOfferedIsToldWhenItWouldChange_data();
    void valueNotOfferedIsToldWhenItWouldChange();
    void channelAnswered();
    void channelReads();
    void delayedTripTime_data();
    void delayedTripTime();
    void actions_data();
    void actions();
    void channelWrites();
    void selectedAndAllChannels();

private:
    ScriptableHal m_hal;
    // Bound once to the library and used by all modules here; no session is opened. Declared after
    // the library helper, it is destroyed first.
    VarnHalController m_controller;
};

void TestHalModule::initTestCase()
{
    QVERIFY(m_hal.open());
    QVERIFY(m_controller.init(nullptr));
}

// Gives every test a module of eight channels and class 24 to start from; tests that need other
// values overwrite them before they build the module.
void TestHalModule::init()
{
    m_hal.reset();
    m_hal.setItem("0.3.ChannelNumber", "8");
    m_hal.setItem("0.3.DeviceClass", "24");
}

void TestHalModule::channelCount_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("channels");
    QTest::newRow("sixteen") << QByteArray("16") << 16;
    // A count of zero, a text that is no number and an empty answer all fall back to eight
    // channels, so the channel loops still have channels to work on.
    QTest::newRow("zero") << QByteArray("0") << 8;
    QTest::newRow("not a number") << QByteArray("x") << 8;
    QTest::newRow("empty") << QByteArray("") << 8;
}

void TestHalModule::channelCount()
{
    QFETCH(QByteArray, value);
    QFETCH(int, channels);
    m_hal.setItem("0.3.ChannelNumber", value);
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QCOMPARE(module.channelNumber(), channels);
    QCOMPARE(module.address(), QStringLiteral("0.3"));
    // A module shows as present right after construction; no signal or poll is awaited.
    QCOMPARE(module.connectionState(), ModuleShown);
}

// The class item wins whenever it holds a class: the first row gives 24 although the name beside
// it is a different one. With 0 or no answer the firmware name is looked up, and a name that is
// not known gives -1.
void TestHalModule::deviceClass_data()
{
    QTest::addColumn<QByteArray>("deviceClass");
    QTest::addColumn<QByteArray>("firmwareName");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("readsName");
    QTest::newRow("class from the item") << QByteArray("24") << QByteArray("M71T3") << 24 << false;
    QTest::newRow("class from the name") << QByteArray("0") << QByteArray("J64W6") << 24 << true;
    QTest::newRow("unknown name") << QByteArray("0") << QByteArray("Q11Q1") << -1 << true;
    QTest::newRow("no answer") << QByteArray("") << QByteArray("") << -1 << true;
}

void TestHalModule::deviceClass()
{
    QFETCH(QByteArray, deviceClass);
    QFETCH(QByteArray, firmwareName);
    QFETCH(int, expected);
    QFETCH(bool, readsName);
    m_hal.setItem("0.3.DeviceClass", deviceClass);
    m_hal.setItem("0.3.FirmwareName", firmwareName);
    // A trailing full stop in the address is not doubled.
    VarnHalModule module(&m_controller, QStringLiteral("0.3."));
    BaseModule &base = module;
    QCOMPARE(base.deviceClass(), expected);
    QCOMPARE(m_hal.log(QStringLiteral("get 0.3.FirmwareName")).size(), readsName ? 1 : 0);
    // Two reads are the channel count and the class; the third is the firmware name, read when the
    // class item gave nothing usable. The exact number guards against extra library calls for each
    // module.
    QCOMPARE(m_hal.log(QStringLiteral("get")).size(), readsName ? 3 : 2);
}

// The length of the article text decides whether options are read from it. The 17 character row is
// the 18 character one without its last letter, yet has no options. With 14 characters there are
// two digits at the end instead of three in the middle, and the bipolar option is not set.
void TestHalModule::articleOptions_data()
{
    QTest::addColumn<QByteArray>("article");
    QTest::addColumn<bool>("bipolar");
    QTest::addColumn<bool>("vct");
    QTest::addColumn<bool>("reversible");
    QTest::newRow("18 characters, r and 008")
        << QByteArray("ABCDEFGHrJKL008XYZ") << true << true << true;
    QTest::newRow("17 characters") << QByteArray("ABCDEFGHrJKL008XY") << false << false << false;
    QTest::newRow("19 characters, 004")
        << QByteArray("ABCDEFGHRJKL004XYZW") << false << false << false;
    QTest::newRow("14 characters, two digits")
        << QByteArray("ABCDEFGHrJKL08") << false << true << true;
}

void TestHalModule::articleOptions()
{
    QFETCH(QByteArray, article);
    QFETCH(bool, bipolar);
    QFETCH(bool, vct);
    QFETCH(bool, reversible);
    m_hal.setItem("0.3.Article", article);
    m_hal.setItem("0.3.FirmwareName", "J64W6");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QCOMPARE(module.article(), QString::fromLatin1(article));
    QCOMPARE(module.channelIsBipolar(5), bipolar);
    QCOMPARE(module.optionVct(), vct);
    QCOMPARE(module.optionReversible(), reversible);
}

void TestHalModule::moduleReads()
{
    m_hal.setItem("0.3.Alive", "1");
    m_hal.setItem("0.3.SerialNumber", "480123");
    m_hal.setItem("0.3.FirmwareRelease", "05.12");
    m_hal.setItem("0.3.Temperature", "31.5");
    m_hal.setItem("0.3.SampleRate", "500");
    m_hal.setItem("0.3.VoltageLimit", "1.5e3");
    m_hal.setItem("0.3.VoltageLimit[1]", "-2000");
    m_hal.setItem("0.3.CurrentLimit", "0.002");
    // The largest 32 bit word: read as a signed number it would not fit, so these words must be
    // parsed as unsigned.
    m_hal.setItem("0.3.EventChannelStatus", "4294967295");
    m_hal.setItem("0.3.Status", "4294967295");
    // 65600 = 65536 + 64. Bit 6 is the clear flag and bit 16 lifts the voltage ramp speed limit;
    // bit 14, kill enable, is not set and must read as false.
    m_hal.setItem("0.3.Control", "65600"); // clear flag and bit 16
    // A text that is no number reads as 0 and raises no error.
    m_hal.setItem("0.3.VoltageRampSpeed", "garbage");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QVERIFY(module.connected());
    QCOMPARE(module.serialNumber(), 480123);
    QCOMPARE(module.firmwareRelease(), QStringLiteral("05.12"));
    QCOMPARE(module.temperature(), 31.5f);
    QCOMPARE(module.adcSamplesPerSecond(), 500u);
    QCOMPARE(module.voltageLimit(), 1500.0f);
    // The negative limit has its own item with index 1 and keeps its sign.
    QCOMPARE(module.voltageLimitNegative(), -2000.0f);
    QCOMPARE(module.currentLimit(), 0.002f);
    QCOMPARE(module.eventChannelStatus(), 0xFFFFFFFFu);
    QVERIFY(module.status().moduleGood());
    QVERIFY(module.control().clear());
    QVERIFY(module.disableVoltageRampSpeedLimit());
    QVERIFY(!module.killEnable());
    QCOMPARE(module.voltageRampSpeed(), 0.0f);
    // The three values that follow are answered with 0 without asking the library.
    m_hal.clearLog();
    QCOMPARE(module.temperature(1), 0.0f);
    QCOMPARE(module.eventGroupStatus(), 0u);
    QCOMPARE(module.restartTime(), 0u);
    QVERIFY(m_hal.log().isEmpty());
}

void TestHalModule::moduleWrites()
{
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    m_hal.clearLog();
    // The two clear calls write 4294967295, ones in all 32 bits, while setEventStatus() writes
    // just the bits it is given: 0x40 becomes 64.
    module.clearEventStatus();
    module.clearEventChannelStatus();
    module.setEventStatus(0x40);
    module.setVoltageRampSpeed(2.5f);
    // Numbers go out with six significant digits, and with an exponent when they are very small or
    // large: 0.000012345 becomes 1.2345e-05 and 1234567 becomes 1.23457e+06, so the last digit is
    // rounded.
    module.setVoltageRampSpeed(0.000012345f);
    module.setCurrentRampSpeed(1234567.0f);
    module.setDigitalFilter(64);
    module.setEventChannelMask(0xFFFFFFFFu);
    // setControl() takes a whole word from the caller and writes it as it is, with no read before
    // it. The one flag set here is bit 16, 65536.
    ModuleControl control;
    control.setDisableVoltageRampSpeedLimit(true);
    module.setControl(control);
    QCOMPARE(m_hal.log(),
        (QStringList {"set 0.3.EventStatus=4294967295", "set 0.3.EventChannelStatus=4294967295",
            "set 0.3.EventStatus=64", "set 0.3.VoltageRampSpeed=2.5",
            "set 0.3.VoltageRampSpeed=1.2345e-05", "set 0.3.CurrentRampSpeed=1.23457e+06",
            "set 0.3.DigitalFilter=64", "set 0.3.EventChannelMask=4294967295",
            "set 0.3.Control=65536"}));
}

// The firmware decides which supply item holds the +5 V: index 2 by default, index 5 for U91R3.
// The two items are given different values so that the result tells which one was read.
void TestHalModule::supplySelectionByFirmware()
{
    m_hal.setItem("0.3.Supplies[2]", "5.0");
    m_hal.setItem("0.3.Supplies[5]", "5.5");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    // The stored name decides, not a fresh read.
    QCOMPARE(module.supplyP5(), 5.0f);
    QCOMPARE(module.nominalN24(), 0.0f);
    m_hal.setItem("0.3.FirmwareName", "U91R3");
    QCOMPARE(module.supplyP5(), 5.0f);
    // This call reads the name and stores it in the module. Just before it, supplyP5() still gives
    // 5.0 although the library already has the new name; after it, 5.5 is read from index 5.
    QCOMPARE(module.firmwareName(), QStringLiteral("U91R3"));
    QCOMPARE(module.supplyP5(), 5.5f);
    QCOMPARE(module.nominalN24(), -24.0f);
}

// Flag commands read the word, change one bit and write the whole word back, so flags set by
// others survive: 4096 + 16384 for kill enable gives 20480.
void TestHalModule::readChangeWrite()
{
    m_hal.setItem("0.3.Control", "4096"); // fine adjustment
    m_hal.setItem("0.3.2.Control", "4294967295");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    m_hal.clearLog();
    module.setKillEnable(true);
    // Bits the type does not know are written back as 0.
    module.setChannelOff(2);
    // The expected word is built with the same type, because it drops the bits it does not know.
    // The on bit is then taken away, as setChannelOff() does.
    ChannelControl expected = ChannelControl::fromVqslControlWord(0xFFFFFFFFu);
    expected.setOn(false);
    QCOMPARE(m_hal.log(),
        (QStringList {"get 0.3.Control", "set 0.3.Control=20480", "get 0.3.2.Control",
            QStringLiteral("set 0.3.2.Control=%1").arg(expected.vqslControlWord())}));
}

// In these four cases there is no word to build on. Qualities "000", "001" and "004" rule the word
// out even when a value such as "8" comes along; with "003" a value would do, but here it is
// empty.
void TestHalModule::readChangeWriteAfterFailedRead_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("quality");
    QTest::newRow("error record") << QByteArray("") << QByteArray("004");
    QTest::newRow("initialising") << QByteArray("8") << QByteArray("001");
    QTest::newRow("invalid") << QByteArray("8") << QByteArray("000");
    QTest::newRow("stale but empty") << QByteArray("") << QByteArray("003");
}

// A word never read is not written (the change alone would clear the other flags), and
// every refused command is reported.
void TestHalModule::readChangeWriteAfterFailedRead()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, quality);
    m_hal.setItem("0.3.Control", value, quality);
    // Every channel gets the unusable word, because the command for selected channels below goes
    // through all eight.
    for (int channel = 0; channel < 8; ++channel)
        m_hal.setItem(QStringLiteral("0.3.%1.Control").arg(channel).toLatin1(), value, quality);
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QSignalSpy refused(&module, &BaseModule::commandRefused);
    m_hal.clearLog();
    module.doClear();
    module.setKillEnable(true);
    module.setFineAdjustment(false);
    module.setDisableVoltageRampSpeedLimit(true);
    module.setChannelOn(1);
    module.setChannelOff(1);
    module.setChannelEmergencyOff(1);
    module.clearChannelEmergencyOff(1);
    module.setSelectedChannelsOff(~0ull);
    QVERIFY2(m_hal.log(QStringLiteral("set")).isEmpty(), qPrintable(m_hal.log().join(' ')));
    // Eight single commands, from doClear() to clearChannelEmergencyOff(), plus one refusal for
    // each of the eight channels selected by ~0ull. Its bits beyond the channel count add none.
    QCOMPARE(refused.count(), 8 + 8);
    const QString first = refused.first().first().toString();
    QVERIFY2(first.startsWith(QStringLiteral("Module 0.3: ")), qPrintable(first));
    QVERIFY2(first.contains(QStringLiteral("never read")), qPrintable(first));
}

// A device gone silent keeps its last words ("003"): commands are written from them and
// queued for when it answers again. Whether a channel is still on is not known then: a
// whole word from the caller is refused; emergency off and its clear carry no on bit.
void TestHalModule::readChangeWriteFromStaleWord()
{
    m_hal.setItem("0.3.Control", "16384", "003"); // kill enable
    m_hal.setItem("0.3.1.Control", "8", "003"); // on
    m_hal.setItem("0.3.1.Status", "8", "003");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QSignalSpy refused(&module, &BaseModule::commandRefused);
    m_hal.clearLog();
    module.setChannelEmergencyOff(1);
    module.clearChannelEmergencyOff(1);
    module.setChannelOff(1);
    // The whole word comes from the caller, who can't know whether the silent channel is still on.
    // It is the one command in this list that is refused and leaves no entry in the log.
    module.setChannelControl(1, ChannelControl::fromVqslControlWord(0));
    module.doClear();
    // The expected words: emergency off alone is 32; its clear and the off both give 0, the word 8
    // without its on bit; the module clear keeps kill enable, 16384 + 64 = 16448.
    ChannelControl emergency;
    emergency.setEmergency(true);
    ChannelControl off = ChannelControl::fromVqslControlWord(8);
    off.setOn(false);
    ModuleControl clear = ModuleControl::fromVqslControlWord(16384);
    clear.setClear(true);
    QCOMPARE(m_hal.log(QStringLiteral("set")),
        (QStringList {QStringLiteral("set 0.3.1.Control=%1").arg(emergency.vqslControlWord()),
            QStringLiteral("set 0.3.1.Control=%1").arg(off.vqslControlWord()),
            QStringLiteral("set 0.3.1.Control=%1").arg(off.vqslControlWord()),
            QStringLiteral("set 0.3.Control=%1").arg(clear.vqslControlWord())}));
    QCOMPARE(refused.count(), 1);
    QVERIFY2(refused.at(0).first().toString().contains(QStringLiteral("does not answer")),
        qPrintable(refused.at(0).first().toString()));
}

void TestHalModule::changeOfAnotherFlagKeepsAnOffChannelOff_data()
{
    QTest::addColumn<QByteArray>("controlRead");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("statusQuality");
    QTest::addColumn<QByteArray>("statusRead");
    QTest::addColumn<bool>("on");
    // The SCPI library reads the word only with its static values: after a trip its word
    // still holds the on bit the device has cleared.
    QTest::newRow("tripped after the word was read")
        << QByteArray("1000.0000") << QByteArray("8192") << QByteArray("002")
        << QByteArray("1001.0000") << false;
    // The word was read at 1002, after the status at 1001, so its on bit is the newer information
    // and stays.
    QTest::newRow("switched on after the status was read")
        << QByteArray("1002.0000") << QByteArray("0") << QByteArray("002")
        << QByteArray("1001.0000") << true;
    QTest::newRow("status reports on") << QByteArray("1000.0000") << QByteArray("8")
                                       << QByteArray("002") << QByteArray("1001.0000") << true;
    // Nothing newer than the word says otherwise.
    QTest::newRow("status never read")
        << QByteArray("1000.0000") << QByteArray("") << QByteArray("004") << QByteArray("") << true;
    // The status still says on, but with quality "003" that is from before the silence. It can't
    // confirm the on bit, so the bit is dropped.
    QTest::newRow("device silent") << QByteArray("1000.0000") << QByteArray("8")
                                   << QByteArray("003") << QByteArray("1001.0000") << false;
    // Without stamps it can't be told which of the two is newer. The status that reports off then
    // wins, so a flag change can't switch a channel on by mistake.
    QTest::newRow("no stamps to compare")
        << QByteArray("") << QByteArray("0") << QByteArray("002") << QByteArray("") << false;
}

// Emergency off and its clear go without the on bit; a bound flag written back whole keeps
// it only while the device holds it, and so does the word a caller builds from
// channelControl().
void TestHalModule::changeOfAnotherFlagKeepsAnOffChannelOff()
{
    QFETCH(QByteArray, controlRead);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, statusQuality);
    QFETCH(QByteArray, statusRead);
    QFETCH(bool, on);
    m_hal.setItem("0.3.1.Control", "8");
    m_hal.setItemStamps("0.3.1.Control", controlRead, controlRead);
    m_hal.setItem("0.3.1.Status", status, statusQuality);
    m_hal.setItemStamps("0.3.1.Status", statusRead, statusRead);
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QSignalSpy refused(&module, &BaseModule::commandRefused);
    // The on bit is already corrected when the word is read, so a panel that reads, changes and
    // writes back needs no check of its own.
    QCOMPARE(module.channelControl(1).on(), on);
    m_hal.clearLog();
    module.setChannelEmergencyOff(1);
    module.clearChannelEmergencyOff(1);
    ChannelControl flags = module.channelControl(1);
    flags.setAsymmetricVoltageBounds(true);
    module.setChannelControl(1, flags);
    // On is bit 3 and the asymmetric bounds flag is 0x800, so the last word is 2056 for a channel
    // that is on and 2048 for one that is off.
    const uint onBit = on ? 8 : 0;
    QStringList expected {
        QStringLiteral("set 0.3.1.Control=32"), QStringLiteral("set 0.3.1.Control=0")};
    // A whole word is not written while the device is silent.
    const bool silent = statusQuality == "003";
    if (!silent)
        expected << QStringLiteral("set 0.3.1.Control=%1").arg(onBit | 0x800);
    QCOMPARE(m_hal.log(QStringLiteral("set")), expected);
    // Emergency off and its clear go out even to a silent device, so one refusal, for the whole
    // word, is all there may be.
    QCOMPARE(refused.count(), silent ? 1 : 0);
}

void TestHalModule::flagChangeBeforeTheReadBackBuildsOnTheWrite_data()
{
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("readBack");
    QTest::addColumn<QStringList>("sets");
    // The off writes 0 while the library still shows 8. The bounds flag must be added to the
    // written 0, giving 2048; added to the old word it would give 2056 and switch the channel on
    // again.
    QTest::newRow("off") << QByteArray("8") << QByteArray("8") << QStringLiteral("off") << false
                         << QStringList {QStringLiteral("0"), QStringLiteral("2048")};
    QTest::newRow("clear of emergency off")
        << QByteArray("32") << QByteArray("0") << QStringLiteral("clear") << false
        << QStringList {QStringLiteral("0"), QStringLiteral("2048")};
    // Whether the channel went off by itself since is not known: nothing is built on the on.
    QTest::newRow("on") << QByteArray("0") << QByteArray("0") << QStringLiteral("on") << false
                        << QStringList {QStringLiteral("8")};
    QTest::newRow("off, read back")
        << QByteArray("8") << QByteArray("8") << QStringLiteral("off") << true
        << QStringList {QStringLiteral("0"), QStringLiteral("2048")};
}

// The CAN library shows a control word written only once it has read it back. A bound flag
// changed before that builds on the word written: built on the word it replaced, it would
// undo the off (the status still reports the channel on) or the clear of emergency off.
void TestHalModule::flagChangeBeforeTheReadBackBuildsOnTheWrite()
{
    QFETCH(QByteArray, control);
    QFETCH(QByteArray, status);
    QFETCH(QString, command);
    QFETCH(bool, readBack);
    QFETCH(QStringList, sets);
    m_hal.setItem("0.3.1.Control", control);
    m_hal.setItem("0.3.1.Status", status);
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QSignalSpy refused(&module, &BaseModule::commandRefused);
    module.channelControl(1);
    m_hal.clearLog();
    if (command == QLatin1String("off"))
        module.setChannelOff(1);
    else if (command == QLatin1String("clear"))
        module.clearChannelEmergencyOff(1);
    else
        module.setChannelOn(1);
    // Plays the part of the library once it has read the written word back: the item now shows the
    // first expected word. Without this step it keeps the word from before the command.
    if (readBack)
        m_hal.setItem("0.3.1.Control", sets.first().toLatin1());
    ChannelControl flags;
    QString why;
    // Reports through its result whether there is a word to build on, and gives the reason in the
    // text. It is a question and not a command, so commandRefused must stay silent, as checked at
    // the end.
    const bool built = module.readChannelControl(1, &flags, &why);
    // A second expected word stands for a flag change that can be built; the row for on has just
    // one.
    QCOMPARE(built, sets.size() > 1);
    if (built) {
        flags.setAsymmetricVoltageBounds(true);
        module.setChannelControl(1, flags);
    } else {
        QVERIFY2(why.contains(QStringLiteral("has not confirmed")), qPrintable(why));
    }
    QStringList expected;
    for (const QString &word : qAsConst(sets))
        expected << QStringLiteral("set 0.3.1.Control=") + word;
    QCOMPARE(m_hal.log(QStringLiteral("set")), expected);
    QCOMPARE(refused.count(), 0);
}

// The CAN library gives a write up when the module never answers its read-back, and marks
// the item as an error: the operator is told once. A mark left from an earlier write is not
// taken for the new one until the item was answered in between.
// Emergency off holds the channel off and its clear carries no on bit: an on would change
// nothing, and is told instead of written.
void TestHalModule::onOfAChannelInEmergencyOffIsRefused()
{
    // 32 is the emergency off flag with no on bit. The item is good and readable, so the refusal
    // comes from the flag and not from a failed read.
    m_hal.setItem("0.3.1.Control", "32");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QSignalSpy refused(&module, &BaseModule::commandRefused);
    m_hal.clearLog();
    module.setChannelOn(1);
    QCOMPARE(m_hal.log(QStringLiteral("set")), QStringList());
    QCOMPARE(refused.count(), 1);
    QVERIFY2(refused.first().first().toString().contains(QStringLiteral("emergency off")),
        qPrintable(refused.first().first().toString()));
}

void TestHalModule::onNotSeenBeforeTheModuleStopsIsTold_data()
{
    QTest::addColumn<QByteArray>("statusBeforeStop");
    QTest::addColumn<int>("told");
    QTest::newRow("seen on, then the module stops") << QByteArray("8") << 0;
    QTest::newRow("not seen on when the module stops") << QByteArray("0") << 1;
}

// The libraries do not send an on that waited through a module's silence: one written and not
// yet seen on in the channel's status is told when the module stops answering.
void TestHalModule::onNotSeenBeforeTheModuleStopsIsTold()
{
    QFETCH(QByteArray, statusBeforeStop);
    QFETCH(int, told);
    // The module must answer at first and the channel must be off, so that the on is accepted and
    // then waits to be seen.
    m_hal.setItem("0.3.Alive", "1");
    m_hal.setItem("0.3.1.Control", "0");
    m_hal.setItem("0.3.1.Status", "0");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QSignalSpy refused(&module, &BaseModule::commandRefused);
    module.setChannelOn(1);
    // What the channel reports in the time before the stop: 8 is seen on, 0 is still off.
    m_hal.setItem("0.3.1.Status", statusBeforeStop);
    // The watch looks at the module while an on is pending: the first look sees the status
    // as it was before the stop.
    m_hal.clearLog();
    QTRY_VERIFY(m_hal.log(QStringLiteral("get")).contains(QStringLiteral("get 0.3.Alive")));
    // The stop is scripted only after one look of the watch. Were it scripted earlier, the watch
    // might never see the status 8, and a channel that did come on would be reported.
    m_hal.setItem("0.3.Alive", "0");
    m_hal.setItem("0.3.1.Status", "0", VARN_ITEM_QUALITY_COMMUNICATION_BAD);
    m_hal.clearLog();
    // That nothing is told can't be waited for. So a second on, for channel 2, is left unseen: the
    // one message that arrives has to name channel 2, which shows that channel 1 was passed over.
    if (!told) {
        // An on of another channel is told at the next watch; one seen on is not told then.
        m_hal.setItem("0.3.2.Control", "0");
        // The module answers again for just long enough to take the on of channel 2, then falls
        // silent before that channel is seen on.
        m_hal.setItem("0.3.Alive", "1");
        module.setChannelOn(2);
        m_hal.setItem("0.3.Alive", "0");
    }
    QTRY_COMPARE(refused.count(), 1);
    const int channel = told ? 1 : 2;
    const QString text = refused.first().first().toString();
    QVERIFY2(text.startsWith(QStringLiteral("Module 0.3 stopped answering before channel %1 "
                                            "was seen on")
                                 .arg(channel)),
        qPrintable(text));
}

void TestHalModule::writeGivenUpByTheLibraryIsTold()
{
    m_hal.setItem("0.3.1.ExternalInhibitAction", "0");
    // Channel 2 starts with an error mark from before the test's own write; channel 1 starts
    // clean.
    m_hal.setItem("0.3.2.ExternalInhibitAction", "0", VARN_ITEM_QUALITY_ERROR);
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QSignalSpy refused(&module, &BaseModule::commandRefused);
    QCOMPARE(module.channelInhibitAction(2), OutputSupervisionIgnore);
    module.setChannelInhibitAction(1, OutputSupervisionRampDown);
    module.setChannelInhibitAction(2, OutputSupervisionRampDown);
    // The library gives up the write to channel 1. By then the old mark on channel 2 is still
    // there, and the count of exactly one shows that it is not taken for a failure of the new
    // write.
    m_hal.setItem("0.3.1.ExternalInhibitAction", "1", VARN_ITEM_QUALITY_ERROR);
    QTRY_COMPARE(refused.count(), 1);
    const QString text = refused.first().first().toString();
    QVERIFY2(text.startsWith(QStringLiteral("Module 0.3: channel 1 ExternalInhibitAction = 1 "
                                            "was not confirmed")),
        qPrintable(text));

    // Answered once, then given up: this write's own failure.
    const QString read2 = QStringLiteral("get 0.3.2.ExternalInhibitAction");
    // The number of reads is taken before the good answer is scripted, so that the wait below ends
    // only when the item has been read again afterwards.
    const int reads = m_hal.log(read2).size();
    m_hal.setItem("0.3.2.ExternalInhibitAction", "1");
    // The module must see the good answer before the error returns. If the two were scripted back
    // to back, the new mark would look like the old one and nothing would be told.
    QTRY_VERIFY(m_hal.log(read2).size() > reads);
    m_hal.setItem("0.3.2.ExternalInhibitAction", "1", VARN_ITEM_QUALITY_ERROR);
    QTRY_COMPARE(refused.count(), 2);
    QVERIFY2(refused.last().first().toString().contains(QStringLiteral("channel 2")),
        qPrintable(refused.last().first().toString()));
}

// Bounds and user nominal values have no item here: a value that differs from what the
// module reports is refused where the operator sees it; the same value passes quietly.
void TestHalModule::valueNotOfferedIsToldWhenItWouldChange_data()
{
    // The methods are given by name, so one test body serves all six pairs. invokeMethod() returns
    // false for a name it can't find, which makes a misspelt row fail.
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QString>("getter");
    QTest::newRow("upper voltage bound") << "setChannelVoltageInterlockMaxSet"
                                         << "channelVoltageInterlockMaxSet";
    QTest::newRow("lower voltage bound") << "setChannelVoltageInterlockMinSet"
                                         << "channelVoltageInterlockMinSet";
    QTest::newRow("upper current bound") << "setChannelCurrentInterlockMaxSet"
                                         << "channelCurrentInterlockMaxSet";
    QTest::newRow("lower current bound") << "setChannelCurrentInterlockMinSet"
                                         << "channelCurrentInterlockMinSet";
    QTest::newRow("nominal voltage") << "setChannelVoltageNominal"
                                     << "channelVoltageNominal";
    QTest::newRow("nominal current") << "setChannelCurrentNominal"
                                     << "channelCurrentNominal";
}

void TestHalModule::valueNotOfferedIsToldWhenItWouldChange()
{
    QFETCH(QString, setter);
    QFETCH(QString, getter);
    m_hal.setItem("0.3.2.VoltageNominal", "3000");
    m_hal.setItem("0.3.2.CurrentNominal", "0.003");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QSignalSpy refused(&module, &BaseModule::commandRefused);
    // Nominal values come from the two items scripted above; the bounds have no item and read as
    // 0. Either way the test starts from what the module itself reports.
    float reported = 0.0f;
    // A direct connection makes the call at once, so the result is there when the next line needs
    // it.
    QVERIFY(QMetaObject::invokeMethod(&module, getter.toLatin1().constData(), Qt::DirectConnection,
        Q_RETURN_ARG(float, reported), Q_ARG(int, 2)));
    m_hal.clearLog();
    QVERIFY(QMetaObject::invokeMethod(&module, setter.toLatin1().constData(), Qt::DirectConnection,
        Q_ARG(int, 2), Q_ARG(float, reported)));
    QCOMPARE(refused.count(), 0);
    // One more than the reported value, for example 3001 against 3000, is a real change and must
    // be told. Writing back the same value, as a panel does on leaving a field, was quiet.
    QVERIFY(QMetaObject::invokeMethod(&module, setter.toLatin1().constData(), Qt::DirectConnection,
        Q_ARG(int, 2), Q_ARG(float, reported + 1.0f)));
    QCOMPARE(refused.count(), 1);
    const QString text = refused.first().first().toString();
    QVERIFY2(text.startsWith(QStringLiteral("Module 0.3: "))
            && text.contains(QStringLiteral("channel 2"))
            && text.contains(QStringLiteral("offers no such value")),
        qPrintable(text));
    QVERIFY(m_hal.log(QStringLiteral("set")).isEmpty());
}

// A write the library refuses (a ramp speed before the nominal values are known) is
// reported, not swallowed.
void TestHalModule::refusedWriteIsReported()
{
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QSignalSpy refused(&module, &BaseModule::commandRefused);
    // From here the library refuses every write. Two writes are tried in this state and one after
    // the result is put back, so exactly two refusals may be counted, in the order of the calls.
    m_hal.setSetResult(VARN_ERROR);
    module.setVoltageRampSpeed(5);
    module.setChannelVoltageSet(2, 100);
    m_hal.setSetResult(VARN_OK);
    module.setCurrentRampSpeed(5);
    QCOMPARE(refused.count(), 2);
    QVERIFY2(refused.at(0).first().toString().contains(QStringLiteral("VoltageRampSpeed = 5")),
        qPrintable(refused.at(0).first().toString()));
    QVERIFY2(refused.at(1).first().toString().contains(QStringLiteral("channel 2 VoltageSet")),
        qPrintable(refused.at(1).first().toString()));
}

// A channel the library cannot answer, or answers only from before a silence, is unknown,
// not 0 V and Off.
void TestHalModule::channelAnswered()
{
    m_hal.setItem("0.3.0.Status", "8", "002");
    m_hal.setItem("0.3.1.Status", "8", "003");
    m_hal.setItem("0.3.2.Status", "", "004");
    m_hal.setItem("0.3.0.Control", "0", "002");
    m_hal.setItem("0.3.1.Control", "0", "003");
    m_hal.setItem("0.3.2.Control", "8", "002");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QVERIFY(module.channelAnswered(0));
    // The device stopped answering: what it said before is no longer the channel's state.
    QVERIFY(!module.channelAnswered(1));
    QVERIFY(!module.channelAnswered(2));
    QVERIFY(!module.channelAnswered(3));
    // Off only counts when the device says so now.
    QVERIFY(module.channelConfirmedOff(0));
    QVERIFY(!module.channelConfirmedOff(1));
    QVERIFY(!module.channelConfirmedOff(2));
}

void TestHalModule::channelReads()
{
    m_hal.setItem("0.3.5.VoltageSet", "1234.5");
    m_hal.setItem("0.3.5.VoltageMeasure", "1.2345e3");
    m_hal.setItem("0.3.5.CurrentSet", "0.0001");
    m_hal.setItem("0.3.5.CurrentMeasure", "-1e-9");
    m_hal.setItem("0.3.5.VoltageNominal", "3000");
    m_hal.setItem("0.3.5.CurrentNominal", "0.003");
    // 258 = 256 + 2: the mode keeps the low eight bits, so 2 is expected below.
    m_hal.setItem("0.3.5.OutputMode", "258");
    m_hal.setItem("0.3.5.OutputModeList", "1,2,3");
    m_hal.setItem("0.3.5.OutputPolarity", "n");
    m_hal.setItem("0.3.5.Status", "65535");
    m_hal.setItem("0.3.5.EventStatus", "4294967295");
    m_hal.setItem("0.3.5.Control", "8");
    m_hal.setItem("0.3.5.Resistance", "x");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QCOMPARE(module.channelVoltageSet(5), 1234.5f);
    QCOMPARE(module.channelVoltageMeasure(5), 1234.5f);
    QCOMPARE(module.channelCurrentSet(5), 0.0001f);
    QCOMPARE(module.channelCurrentMeasure(5), -1e-9f);
    QCOMPARE(module.channelVoltageHardwareNominal(5), 3000.0f);
    QCOMPARE(module.channelCurrentNominal(5), 0.003f);
    QCOMPARE(int(module.channelOutputMode(5)), 2);
    QCOMPARE(module.channelOutputModeList(5), QStringLiteral("1,2,3"));
    QCOMPARE(module.channelOutputPolarity(5), QStringLiteral("n"));
    // The expected word goes through the type as well, so bits that the type does not keep do not
    // matter here.
    QCOMPARE(module.channelStatus(5).vqslStatusWord(),
        ChannelStatus::fromVqslStatusWord(0xFFFF).vqslStatusWord());
    QVERIFY(module.channelStatus(5).voltageLimit());
    QVERIFY(module.channelEventStatus(5).voltageLimit());
    QVERIFY(module.channelControl(5).on());
    // "x" is no number and reads as 0, as does the bound on the next line, which has no item to
    // read.
    QCOMPARE(module.channelResistance(5), 0.0f);
    QCOMPARE(module.channelVoltageInterlockMaxSet(5), 0.0f);
}

void TestHalModule::delayedTripTime_data()
{
    QTest::addColumn<QByteArray>("seconds");
    QTest::addColumn<int>("milliseconds");
    // Seconds become whole milliseconds: 0.0015 s is 1.5 ms and gives 2, while 0.0014 s is 1.4 ms
    // and gives 1. The -1.5 ms of the negative row gives -1, as adding one half and cutting off
    // the fraction would.
    QTest::newRow("rounds up") << QByteArray("0.0015") << 2;
    QTest::newRow("rounds down") << QByteArray("0.0014") << 1;
    QTest::newRow("negative truncates towards zero") << QByteArray("-0.0015") << -1;
    QTest::newRow("seconds") << QByteArray("2.5") << 2500;
    // A time too long for an int is held at INT_MAX, since the plain conversion would be
    // undefined.
    QTest::newRow("beyond int saturates") << QByteArray("1e30") << INT_MAX;
    QTest::newRow("not a number") << QByteArray("soon") << 0;
}

void TestHalModule::delayedTripTime()
{
    QFETCH(QByteArray, seconds);
    QFETCH(int, milliseconds);
    m_hal.setItem("0.3.1.DelayedTripTime", seconds);
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QCOMPARE(module.channelDelayedTripTime(1), milliseconds);
}

// Numbers outside the range of known actions, below 0 or from 4 up, are read as 0, no action.
// Without this a cast to the enum would hand callers a value none of their cases handle.
void TestHalModule::actions_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("action");
    QTest::newRow("ramp down") << QByteArray("1") << 1;
    QTest::newRow("module off") << QByteArray("3") << 3;
    QTest::newRow("four") << QByteArray("4") << 0;
    QTest::newRow("seven") << QByteArray("7") << 0;
    QTest::newRow("negative") << QByteArray("-1") << 0;
}

void TestHalModule::actions()
{
    QFETCH(QByteArray, value);
    QFETCH(int, action);
    m_hal.setItem("0.3.0.DelayedTripAction", value);
    m_hal.setItem("0.3.0.ExternalInhibitAction", value);
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    QCOMPARE(int(module.channelDelayedTripAction(0)), action);
    QCOMPARE(int(module.channelInhibitAction(0)), action);
    // Both flags are derived from the action: the trip is enabled for any action but 0 and ramps
    // down for 1 alone. A value such as 7 therefore reads as not enabled.
    QCOMPARE(module.channelDelayedTripEnabled(0), action != 0);
    QCOMPARE(module.channelDelayedTripRampDown(0), action == 1);
}

void TestHalModule::channelWrites()
{
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    m_hal.clearLog();
    // One call makes two writes, the action first and then the time, turned from milliseconds into
    // seconds: 2500 becomes 2.5.
    module.setChannelDelayedTripAction(4, OutputSupervisionRampDown, 2500);
    // Six significant digits again: 1234.5678 goes out as 1234.57.
    module.setChannelVoltageSet(4, 1234.5678f);
    module.setChannelCurrentSet(4, 0.000125f);
    module.setChannelOutputMode(4, 255);
    // The polarity is passed on as text without a change, commas and other signs included.
    module.setChannelOutputPolarity(4, QStringLiteral("p,n/:x"));
    module.setChannelInhibitAction(4, OutputSupervisionModuleOff);
    ChannelEventMask mask;
    mask.setCurrentTrip(true);
    module.setChannelEventMask(4, mask);
    // This value and the bound after it have no item to write to, so the log has to end with the
    // event mask.
    module.setChannelVoltageNominal(4, 10.0f);
    module.setChannelVoltageInterlockMaxSet(4, 10.0f);
    QCOMPARE(m_hal.log(QStringLiteral("set ")),
        (QStringList {"set 0.3.4.DelayedTripAction=1", "set 0.3.4.DelayedTripTime=2.5",
            "set 0.3.4.VoltageSet=1234.57", "set 0.3.4.CurrentSet=0.000125",
            "set 0.3.4.OutputMode=255", "set 0.3.4.OutputPolarity=p,n/:x",
            "set 0.3.4.ExternalInhibitAction=3",
            QStringLiteral("set 0.3.4.EventMask=%1").arg(mask.vqslStatusWord())}));
}

void TestHalModule::selectedAndAllChannels()
{
    // Sixteen channels, of which only channel 0 is selected and has a control word, so a single
    // write of 8, the on bit, is expected.
    m_hal.setItem("0.3.ChannelNumber", "16");
    m_hal.setItem("0.3.0.Control", "0");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    m_hal.clearLog();
    // Bit 40 lies beyond the module's channels.
    module.setSelectedChannelsOn((1ull << 0) | (1ull << 40));
    QCOMPARE(m_hal.log(QStringLiteral("set")), QStringList {"set 0.3.0.Control=8"});
    m_hal.clearLog();
    // The list form must do the same as the bit mask: channel 40 is beyond the sixteen channels
    // and is passed over.
    module.setSelectedChannelsOn(QList<int> {0, 40});
    QCOMPARE(m_hal.log(QStringLiteral("set")), QStringList {"set 0.3.0.Control=8"});

    m_hal.setItem("0.3.ChannelNumber", "8");
    // A second module is needed, because the first one took its channel count of 16 when it was
    // built and would not see the change to 8.
    VarnHalModule eight(&m_controller, QStringLiteral("0.3"));
    m_hal.clearLog();
    eight.setAllChannelsVoltageSet(100.0f);
    QStringList expected;
    for (int channel = 0; channel < 8; ++channel)
        expected << QStringLiteral("set 0.3.%1.VoltageSet=100").arg(channel);
    // The whole log is compared: one write per channel in rising order and no read, since a set
    // value is a word of its own and has no flags to keep.
    QCOMPARE(m_hal.log(), expected);
}

// The library shows the mask a write replaces until the write is read back: until an answer
// has come, the mask is unknown, so a panel never writes back the old mask as the operator's.
void TestHalModule::maskWrittenIsUnknownUntilAnswered_data()
{
    QTest::addColumn<int>("channel");
    // Channel -1 stands for the module's own mask, so both masks go through the same steps.
    QTest::newRow("module") << -1;
    QTest::newRow("channel") << 2;
}

void TestHalModule::maskWrittenIsUnknownUntilAnswered()
{
    QFETCH(int, channel);
    const QByteArray item =
        channel < 0 ? QByteArray("0.3.EventMask") : QByteArray("0.3.2.EventMask");
    m_hal.setItem(item, "17492");
    // Both stamps start at 100.0; the read-back further down is told by the first of them moving
    // on.
    m_hal.setItemStamps(item, "100.0", "100.0");
    VarnHalModule module(&m_controller, QStringLiteral("0.3"));
    // Wraps the getter in readKnown(), which returns the value together with whether it can be
    // relied on. A plain getter has only the number to give.
    const auto mask = [&module, channel] {
        return readKnown(&module, [&module, channel] {
            return channel < 0 ? module.eventMask().vqslStatusWord()
                               : module.channelEventMask(channel).vqslStatusWord();
        });
    };
    // Before any write the library's value is the device's own, so it is known.
    QVERIFY(mask().known);
    QCOMPARE(mask().value, 17492u);

    if (channel < 0)
        module.setEventMask(ModuleEventMask::fromVqslStatusWord(0x5555));
    else
        module.setChannelEventMask(channel, ChannelEventMask::fromVqslStatusWord(0x5555));
    QCOMPARE(m_hal.log(QStringLiteral("set ") + QString::fromLatin1(item)).size(), 1);
    QVERIFY(!mask().known);
    // Asked twice on purpose: asking must not by itself make the old mask count as answered.
    QVERIFY(!mask().known);

    // The read-back: the device kept the bits it has.
    m_hal.setItemStamps(item, "101.5", "100.0");
    // The refreshed stamp moved from 100.0 to 101.5 while the changed stamp stayed. An answer with
    // the same value is an answer too; waiting for a change would leave the mask unknown for good.
    QVERIFY(mask().known);
    // The mask now shown is 17492, what the device kept, and not the 0x5555 that was written.
    QCOMPARE(mask().value, 17492u);
}

QTEST_GUILESS_MAIN(TestHalModule)
#include "tst_halmodule.moc"
