// SnmpController, SnmpModule and SnmpCrate against the simulated crate, through
// the crate library stand-in over real UDP.

#include "addresslocker.h"
#include "installeddefaults.h"
#include "snmpcontroller.h"
#include "snmpcrate.h"
#include "snmpmodule.h"
#include "snmpsimprocess.h"

#include <QtTest>

#include <cstring>

#include <memory>

// One simulated crate serves all the tests, while each test builds its own controller. Values
// written into the crate outlive the test that wrote them: cleanup() takes back silence, extra
// data and the emptied slot, but no output values. A test that changes a value which others
// compare must therefore write it back, and the order of the slots matters.
// unreadableWordsAreNotWritten(), for one, expects the words and trip times that
// allChannelsReadTheWordsFirst() left in slot 4.
class TestSnmpBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initReportsTheLibraryVersion();
    void callsWithoutSessionSendNothing();
    void connectFindsModulesBySlot();
    void busStatusTexts();
    void staticAddress_data();
    void staticAddress();
    void descriptionGivesIdentity();
    void moduleThatLeftItsSlotIsNotConnected();
    void otherChannelsComeFromTheCache();
    void pollCostsOneRequestPerQuantity();
    void nonFiniteReadingMakesTheChannelUnknown();
    void silentCrateLeavesNoValue();
    void maskSwitching_data();
    void maskSwitching();
    void channelControlCodes();
    void delayedTripKeepsTheOtherBits();
    void allChannelsReadTheWordsFirst();
    void unreadableWordsAreNotWritten();
    void failedReadForgetsTheWords();
    void oversizedAnswersAreCut();
    void crateValues();
    void systemDescription_data();
    void systemDescription();
    void supplyNominal_data();
    void supplyNominal();

private:
    std::unique_ptr<SnmpController> connected();

    // Besides answering as the crate, it counts the requests that arrive and gives out its own
    // values, so a test can check what really reached the agent and not just what the controller
    // believes.
    SnmpSimProcess sim;
    QString readCommunity;
    QString writeCommunity;
};

// The simulator is started with the installed default communities, the same ones the crate library
// ends up using; with others the two would not talk to each other.
void TestSnmpBackend::initTestCase()
{
    readCommunity = InstalledDefaults::value(QStringLiteral("SNMP/ReadCommunity"));
    writeCommunity = InstalledDefaults::value(QStringLiteral("SNMP/WriteCommunity"));
    QVERIFY2(sim.start(readCommunity, writeCommunity), qPrintable(sim.errorString()));
}

// Written anew before each test, so that the shorter settings of failedReadForgetsTheWords() do
// not carry over. A request times out after 1500 ms, and after a silence the library waits 1000 ms
// before it asks again. The settings must be in place before a controller connects.
void TestSnmpBackend::init()
{
    SnmpSimProcess::writeLibrarySettings(sim.port(), 1500, 0, 1000);
}

// Qt Test runs this after a failed test too, so a check that returns while the crate is silent or
// a slot is empty does not spoil the tests after it.
void TestSnmpBackend::cleanup()
{
    sim.command("silent 0");
    sim.command("extra 0");
    sim.command("restore 1");
}

// Gives null when the connection fails, because QVERIFY returns without a value and cannot stand
// in a function with a result. Callers check the pointer before they use it.
std::unique_ptr<SnmpController> TestSnmpBackend::connected()
{
    auto controller = std::make_unique<SnmpController>();
    if (!controller->connect(QStringLiteral("127.0.0.1")))
        return nullptr;
    return controller;
}

// init() alone loads the library and reports its version; neither a connection nor a crate is
// needed for it.
void TestSnmpBackend::initReportsTheLibraryVersion()
{
    SnmpController controller;
    QString message;
    QVERIFY(controller.init(&message));
    QVERIFY2(message.startsWith("Using WIENER_SNMP library version "), qPrintable(message));
    QCOMPARE(controller.type(), 0);
    QCOMPARE(controller.name(), QStringLiteral("SnmpController"));
}

void TestSnmpBackend::callsWithoutSessionSendNothing()
{
    SnmpController controller;
    // Taken before the first call, so that the comparison at the end covers the whole row of
    // calls, including the construction of a crate on a controller without a session.
    const qint64 before = sim.requestCount();
    QVERIFY(!controller.setStaticIpAddress(QStringLiteral("10.0.0.2")));
    QVERIFY(!controller.isConnected());
    QVERIFY(controller.busStatus().contains("Not connected"));
    QVERIFY(controller.statusText().contains("Not connected to SNMP"));
    QCOMPARE(controller.moduleDescription(0), QString());
    SnmpCrate crate(&controller, QStringLiteral("127.0.0.1"));
    crate.setPowerOn(false);
    // setPowerOn() returns nothing, so the refusal shows only in the text that the controller
    // keeps.
    QVERIFY(controller.writeFailure().contains("not connected"));
    QCOMPARE(sim.requestCount(), before);
}

void TestSnmpBackend::connectFindsModulesBySlot()
{
    auto controller = connected();
    QVERIFY(controller);
    QCOMPARE(controller->address(), QStringLiteral("127.0.0.1"));
    QVERIFY(controller->moduleList().isEmpty());
    // A newly made AddressLocker sees the lock as well, so the lock lives outside the object that
    // took it. It is held as long as the controller has its connection.
    QVERIFY(AddressLocker().lockedAddresses().contains(QStringLiteral("127.0.0.1")));
    QStringList found;
    // An empty slot is told by its empty description. Of the slots 0 to 9 the simulated crate
    // fills 0, 1 and 4, so the gap at 2 and 3 shows that the search does not stop at the first
    // empty slot.
    for (int slot = 0; slot < 10; ++slot) {
        if (!controller->moduleDescription(slot).isEmpty())
            found << QString::number(slot);
    }
    QCOMPARE(found, QStringList({"0", "1", "4"}));
    QVERIFY(controller->statusText().startsWith("Connected to SNMP at 127.0.0.1."));
    // Destroying the controller has to give the address back; no explicit disconnect is called.
    controller.reset();
    QVERIFY(!AddressLocker().lockedAddresses().contains(QStringLiteral("127.0.0.1")));
}

void TestSnmpBackend::busStatusTexts()
{
    auto controller = connected();
    QVERIFY(controller);
    QCOMPARE(controller->busStatus(), QStringLiteral("Bus status: <font color=\"blue\">OK"));
    // The command takes the object's name, its index and the new value. Switching the crate off
    // this way goes past the controller, so busStatus() can show it only by asking the crate.
    QVERIFY(sim.command("set sysMainSwitch 0 0"));
    QCOMPARE(controller->busStatus(), QStringLiteral("<font color=\"red\">MPOD is powered off!"));
    // The switch goes back on before the crate falls silent. Otherwise the later tests would find
    // a crate that is powered off, as cleanup() does not touch the switch.
    QVERIFY(sim.command("set sysMainSwitch 0 1"));
    QVERIFY(sim.command("silent 1"));
    QVERIFY(controller->busStatus().contains("does not answer"));
    QVERIFY(controller->statusText().contains("Not connected to SNMP at 127.0.0.1."));
    QVERIFY(!controller->isConnected());
}

void TestSnmpBackend::staticAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("atAgent");
    QTest::newRow("dotted quad") << "10.20.30.40" << true << QByteArray("10.20.30.40");
    QTest::newRow("host name") << "crate.example" << false << QByteArray("192.168.1.100");
    // Every part is decimal, as typed: a leading zero is not an octal number.
    QTest::newRow("leading zeros") << "192.168.010.009" << true << QByteArray("192.168.10.9");
    QTest::newRow("part above 255") << "10.20.30.256" << false << QByteArray("192.168.1.100");
    // U+0664 is a decimal digit in Unicode, and QChar::isDigit() accepts it. The address check
    // must take ASCII digits alone.
    QTest::newRow("other digits") << QString::fromUtf8("10.20.30.\u0664") << false
                                  << QByteArray("192.168.1.100");
    QTest::newRow("three parts") << "10.20.30" << false << QByteArray("192.168.1.100");
    QTest::newRow("IPv6") << "::1" << false << QByteArray("192.168.1.100");
    QTest::newRow("empty") << "" << false << QByteArray("192.168.1.100");
}

void TestSnmpBackend::staticAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, atAgent);
    auto controller = connected();
    QVERIFY(controller);
    QCOMPARE(controller->setStaticIpAddress(address), accepted);
    QCOMPARE(sim.value("ipStaticAddress", 0), atAgent);
    // The lock goes only with an address that went out.
    QCOMPARE(AddressLocker().lockedAddresses().contains(QStringLiteral("127.0.0.1")), !accepted);
    if (accepted) {
        // The library takes the address as an int whose bytes in memory are the four parts in
        // order. Copying them gives that layout on a machine of either byte order, where shifting
        // 192 into the top byte would not.
        const unsigned char back[4] = {192, 168, 1, 100};
        int value = 0;
        std::memcpy(&value, back, 4);
        // Puts back the address that the refused rows expect to find. The call goes through the
        // controller's general read(), which takes the library function to call, and so avoids the
        // text check and the lock handling of setStaticIpAddress().
        controller->read(&WienerSnmpFunctions::setIpStaticAddress, 0, value);
    }
}

// Compares what a module takes from its description with the simulated module in slot 0, and then
// what is left when there is no description.
void TestSnmpBackend::descriptionGivesIdentity()
{
    auto controller = connected();
    QVERIFY(controller);
    SnmpModule module(controller.get(), 0);
    QVERIFY(module.connected());
    QCOMPARE(module.address(), QStringLiteral("Slot 0"));
    QCOMPARE(module.channelNumber(), 16);
    QCOMPARE(module.serialNumber(), 5100011);
    QCOMPARE(module.firmwareName(), QStringLiteral("J64W6"));
    QCOMPARE(module.firmwareRelease(), QStringLiteral("1.07"));
    QCOMPARE(module.deviceClass(), 24);
    QVERIFY(module.isVarnHighVoltage());
    QCOMPARE(module.channelVoltageNominal(0), 3000.0f);
    QCOMPARE(module.supplyP24(), 24.2f);
    QCOMPARE(module.temperature(1), 32.5f);
    QVERIFY(module.status().moduleGood());

    // Slot 2 holds no module. The object can still be made, but it has no channels and is not
    // connected, so a loop over its channels does nothing.
    SnmpModule empty(controller.get(), 2);
    QCOMPARE(empty.channelNumber(), 0);
    QVERIFY(!empty.connected());
}

// Every module is asked whether it is connected, the one shown and the others alike: one
// that left its slot shows so whether or not the poll reads its channels.
void TestSnmpBackend::moduleThatLeftItsSlotIsNotConnected()
{
    auto controller = connected();
    QVERIFY(controller);
    SnmpModule shown(controller.get(), 0);
    SnmpModule other(controller.get(), 1);
    QVERIFY(shown.channelAnswered(0));
    QVERIFY(other.channelAnswered(0));
    // Both modules have read their statuses by now, so the difference counted next is the cost of
    // connected() alone: one request, even for a module whose channels are known to answer.
    qint64 before = sim.requestCount();
    QVERIFY(other.connected());
    QCOMPARE(sim.requestCount() - before, qint64(1));

    // Takes the module out of slot 1 while the crate keeps answering. The module in slot 0 must
    // stay connected, which tells a missing module from a silent crate.
    QVERIFY(sim.command("empty 1"));
    before = sim.requestCount();
    QVERIFY(!other.connected());
    QCOMPARE(sim.requestCount() - before, qint64(1));
    QVERIFY(shown.connected());
    QVERIFY(sim.command("restore 1"));
    // The same object recovers once the module is back; it need not be built again.
    QVERIFY(other.connected());

    QVERIFY(sim.command("silent 1"));
    QVERIFY(!shown.connected());
    QVERIFY(!other.connected());
}

// Asking for channel 0 fetches a quantity for the whole module, and the other channels are then
// served from that answer. Before it, channel 3 gives 0 and costs no request, although the crate
// already holds 321.
void TestSnmpBackend::otherChannelsComeFromTheCache()
{
    auto controller = connected();
    QVERIFY(controller);
    // Agent indices count from 1 and advance by 100 per slot: channel 3 of slot 0 is 4, channel 2
    // of slot 1 is 103 and channel 0 of slot 4 is 401.
    QVERIFY(sim.command("set outputVoltage 4 321"));
    SnmpModule module(controller.get(), 0);
    const qint64 before = sim.requestCount();
    QCOMPARE(module.channelVoltageSet(3), 0.0f);
    QVERIFY(!module.channelStatus(3).on());
    QCOMPARE(sim.requestCount(), before);
    QCOMPARE(module.channelVoltageSet(0), 0.0f);
    QCOMPARE(module.channelVoltageSet(3), 321.0f);
    // One past the last of the 16 channels and one before the first: both give 0 instead of
    // reading outside the cache.
    QCOMPARE(module.channelVoltageSet(16), 0.0f);
    QCOMPARE(module.channelVoltageSet(-1), 0.0f);
}

// A crate that reports NaN for a channel's value gives no value for it: the read counts as
// unanswered (shown unknown, not as a number) until the crate reports a finite value again.
// The channel itself answers while its status does.
void TestSnmpBackend::nonFiniteReadingMakesTheChannelUnknown()
{
    auto controller = connected();
    QVERIFY(controller);
    SnmpModule module(controller.get(), 0);
    QVERIFY(sim.command("set outputVoltage 1 12"));
    QVERIFY(sim.command("set outputVoltage 6 nan"));
    // Row 0 asks for the statuses that nothing has read yet.
    QVERIFY(module.channelAnswered(0));
    // The returned 0 cannot tell a true zero from a missing value; this counter can. Channel 4
    // gives 0 and leaves it alone, whereas channel 5, set to NaN, gives 0 and raises it by one.
    int before = module.unansweredModuleReads();
    QCOMPARE(module.channelVoltageSet(0), 12.0f);
    QCOMPARE(module.channelVoltageSet(4), 0.0f);
    QCOMPARE(module.unansweredModuleReads(), before);
    QCOMPARE(module.channelVoltageSet(5), 0.0f);
    QCOMPARE(module.unansweredModuleReads(), before + 1);
    QVERIFY(module.channelAnswered(5));
    QVERIFY(sim.command("set outputVoltage 6 7"));
    // The new value of channel 5 is not seen until channel 0 is asked for, as this fetches the
    // quantity again. The counter is taken after it, so that it covers the read of channel 5
    // alone.
    module.channelVoltageSet(0);
    before = module.unansweredModuleReads();
    QCOMPARE(module.channelVoltageSet(5), 7.0f);
    QCOMPARE(module.unansweredModuleReads(), before);
    // Infinity counts like NaN, here on channel 0, whose own read does the fetching.
    QVERIFY(sim.command("set outputVoltage 1 inf"));
    QCOMPARE(module.channelVoltageSet(0), 0.0f);
    QCOMPARE(module.unansweredModuleReads(), before + 1);
    QVERIFY(sim.command("set outputVoltage 1 12"));
    QCOMPARE(module.channelVoltageSet(0), 12.0f);
    QCOMPARE(module.unansweredModuleReads(), before + 1);
    // Back to zero, because cleanup() leaves output values alone and silentCrateLeavesNoValue()
    // expects 0 on channel 0.
    QVERIFY(sim.command("set outputVoltage 6 0"));
    QVERIFY(sim.command("set outputVoltage 1 0"));
}

// A crate that stops answering leaves no value of the module's: every read counts, and the
// channels are unknown until it answers again.
void TestSnmpBackend::silentCrateLeavesNoValue()
{
    auto controller = connected();
    QVERIFY(controller);
    SnmpModule module(controller.get(), 0);
    QVERIFY(module.channelAnswered(0));
    QVERIFY(sim.command("set outputVoltage 3 21"));
    // Fills the cache while the crate still answers. Without this the zeros seen after the silence
    // would prove nothing, as the cache would have been empty anyway.
    module.channelVoltageSet(0);
    QCOMPARE(module.channelVoltageSet(2), 21.0f);
    QVERIFY(sim.command("silent 1"));
    const int before = module.unansweredModuleReads();
    QCOMPARE(module.channelVoltageSet(0), 0.0f);
    QCOMPARE(module.channelVoltageSet(2), 0.0f);
    QVERIFY(!module.channelStatus(0).on());
    QCOMPARE(module.supplyP5(), 0.0f);
    QVERIFY(!module.status().supplyGood());
    // Five reads went unanswered: the set voltages of channels 0 and 2, the status of channel 0,
    // the 5 V supply and the module status. Channel 2 counts although it sends no request of its
    // own.
    QCOMPARE(module.unansweredModuleReads(), before + 5);
    QVERIFY(!module.channelAnswered(2));
    QVERIFY(sim.command("silent 0"));
    // Retried, since the library leaves a silent crate alone for 1000 ms before it asks again, and
    // a single check could fall into that pause.
    QTRY_VERIFY_WITH_TIMEOUT(module.channelAnswered(0), 10000);
    QCOMPARE(module.channelVoltageSet(0), 0.0f);
    QCOMPARE(module.channelVoltageSet(2), 21.0f);
    QVERIFY(sim.command("set outputVoltage 3 0"));
}

// Six quantities for 16 channels make 96 calls but only 6 requests, one per quantity, sent when
// the loop is at channel 0. A getter that asked for each channel would show up here at once.
void TestSnmpBackend::pollCostsOneRequestPerQuantity()
{
    auto controller = connected();
    QVERIFY(controller);
    SnmpModule module(controller.get(), 0);
    const qint64 before = sim.requestCount();
    for (int channel = 0; channel < module.channelNumber(); ++channel) {
        module.channelStatus(channel);
        module.channelControl(channel);
        module.channelVoltageSet(channel);
        module.channelVoltageMeasure(channel);
        module.channelCurrentSet(channel);
        module.channelCurrentMeasure(channel);
    }
    QCOMPARE(sim.requestCount() - before, qint64(6));
}

// The request counts follow from the 16 channels of slot 0. A full mask goes out as one request
// for the module; without bit 5 there are 15 single ones; bit 40 belongs to no channel and sends
// nothing. Agent index 6 is channel 5, the one left out in the second row.
void TestSnmpBackend::maskSwitching_data()
{
    QTest::addColumn<qulonglong>("mask");
    QTest::addColumn<qint64>("requests");
    QTest::addColumn<QByteArray>("channel5");
    QTest::newRow("all 64 bits: one bulk request") << ~0ull << qint64(1) << QByteArray("1");
    QTest::newRow("63 bits: one request per channel")
        << (~0ull & ~(1ull << 5)) << qint64(15) << QByteArray("0");
    QTest::newRow("bits beyond the channels") << (1ull << 40) << qint64(0) << QByteArray("0");
}

void TestSnmpBackend::maskSwitching()
{
    QFETCH(qulonglong, mask);
    QFETCH(qint64, requests);
    QFETCH(QByteArray, channel5);
    auto controller = connected();
    QVERIFY(controller);
    SnmpModule module(controller.get(), 0);
    // Switches everything off before counting, so that neither this request nor a channel left on
    // by an earlier row enters the result.
    module.setSelectedChannelsOff(~0ull);
    const qint64 before = sim.requestCount();
    module.setSelectedChannelsOn(mask);
    QCOMPARE(sim.requestCount() - before, requests);
    QCOMPARE(sim.value("outputSwitch", 6), channel5);
    module.setSelectedChannelsOff(~0ull);
    QCOMPARE(sim.value("outputSwitch", 6), QByteArray("0"));
}

void TestSnmpBackend::channelControlCodes()
{
    auto controller = connected();
    QVERIFY(controller);
    SnmpModule module(controller.get(), 1);
    QVERIFY(sim.command("trip 102"));
    ChannelControl control;
    control.setOn(true);
    // On, then the events cleared: the tripped channel is on again.
    module.setChannelControl(2, control);
    QCOMPARE(sim.value("outputSwitch", 103), QByteArray("1"));
    QVERIFY(!(sim.value("outputStatus", 103).toLong() & (1 << 2)));
    // The on bit is still set in the control word, yet the emergency code 3 must go out and not
    // the 1 for on.
    control.setEmergency(true);
    module.setChannelControl(2, control);
    QCOMPARE(sim.value("outputSwitch", 103), QByteArray("3"));
    module.clearChannelEmergencyOff(2);
    module.setChannelOff(2);
    QCOMPARE(sim.value("outputSwitch", 103), QByteArray("0"));
    QVERIFY(controller->writeFailure().isEmpty());
}

// The behaviour word holds several actions side by side: the delayed trip in bits 6 and 7, the
// inhibit action in bits 12 and 13. A setter must read the word, replace its own two bits and
// write the rest back as it was.
void TestSnmpBackend::delayedTripKeepsTheOtherBits()
{
    auto controller = connected();
    QVERIFY(controller);
    QVERIFY(sim.command("set outputSupervisionBehavior 3 12293")); // 0x3005
    SnmpModule module(controller.get(), 0);
    // Nothing read before: the word is read fresh, not taken from the cleared cache.
    module.setChannelDelayedTripAction(2, OutputSupervisionChannelOff, 500);
    QCOMPARE(sim.value("outputSupervisionBehavior", 3), QByteArray::number(0x3005 | 0x80));
    QCOMPARE(sim.value("outputTripTimeMaxCurrent", 3), QByteArray("500"));
    // 4 does not fit into two bits; shifted by 6 it would be 0x100 and spill into the next field.
    // It is taken as no action instead: the field becomes 0, and the trip time becomes 0 in spite
    // of the 500 passed in.
    module.setChannelDelayedTripAction(2, OutputSupervisionAction(4), 500);
    QCOMPARE(sim.value("outputSupervisionBehavior", 3), QByteArray::number(0x3005));
    QCOMPARE(sim.value("outputTripTimeMaxCurrent", 3), QByteArray("0"));
    // Clears the 0x3000 of the inhibit field alone, so 0x3005 becomes 0x0005.
    module.setChannelInhibitAction(2, OutputSupervisionIgnore);
    QCOMPARE(sim.value("outputSupervisionBehavior", 3), QByteArray::number(0x0005));
    QCOMPARE(module.channelInhibitAction(0), OutputSupervisionIgnore);
}

void TestSnmpBackend::allChannelsReadTheWordsFirst()
{
    auto controller = connected();
    QVERIFY(controller);
    {
        // Gives the channels of slot 4 the inhibit bits 0x2000 and is then destroyed. The next
        // module object starts with an empty cache and can keep those bits only by reading the
        // words from the crate.
        SnmpModule first(controller.get(), 4);
        first.setAllChannelsInhibitAction(OutputSupervisionChannelOff);
    }
    SnmpModule module(controller.get(), 4);
    module.setAllChannelsDelayedTripAction(OutputSupervisionRampDown, 300);
    // Channels 0, 5 and 12 minus one, that is 11, of slot 4. Each must hold the old 0x2000
    // together with the new 0x40 for the ramp down.
    for (long index : {401l, 406l, 412l}) {
        QCOMPARE(sim.value("outputSupervisionBehavior", index), QByteArray::number(0x2000 | 0x40));
        QCOMPARE(sim.value("outputTripTimeMaxCurrent", index), QByteArray("300"));
    }
    QVERIFY(module.channelDelayedTripRampDown(0) || module.channelDelayedTripAction(0) == 1);
    QVERIFY(controller->writeFailure().isEmpty());
}

// Without the old word a setter cannot know the other bits, so both the single and the all-channel
// setter must leave word and trip time alone. The values compared at the end are those from
// allChannelsReadTheWordsFirst().
void TestSnmpBackend::unreadableWordsAreNotWritten()
{
    auto controller = connected();
    QVERIFY(controller);
    SnmpModule module(controller.get(), 4);
    QVERIFY(sim.command("silent 1"));
    module.setAllChannelsInhibitAction(OutputSupervisionModuleOff);
    module.setChannelDelayedTripAction(1, OutputSupervisionModuleOff, 100);
    QVERIFY(sim.command("silent 0"));
    QVERIFY(controller->writeFailure().contains("could not be read"));
    QCOMPARE(sim.value("outputSupervisionBehavior", 402), QByteArray::number(0x2000 | 0x40));
    QCOMPARE(sim.value("outputTripTimeMaxCurrent", 402), QByteArray("300"));
}

// Words read once and then not again are stale: a setter whose fresh read fails
// writes nothing and tells the operator, whatever an earlier read brought.
void TestSnmpBackend::failedReadForgetsTheWords()
{
    // The library asks again at once once the crate answers.
    SnmpSimProcess::writeLibrarySettings(sim.port(), 1500, 0, 0);
    auto controller = connected();
    QVERIFY(controller);
    QVERIFY(sim.command("set outputSupervisionBehavior 3 12293")); // 0x3005
    SnmpModule module(controller.get(), 0);
    // The module tells the operator through this signal, one for each refused command, while
    // writeFailure() holds the text at the controller.
    QSignalSpy refused(&module, &BaseModule::commandRefused);
    QCOMPARE(module.channelInhibitAction(0), OutputSupervisionIgnore);
    QCOMPARE(module.channelInhibitAction(2), OutputSupervisionModuleOff);

    QVERIFY(sim.command("silent 1"));
    // The cache held 0x3005 a moment ago. Using it here would write a word that the crate may have
    // changed since, so the failed read has to discard it.
    module.setChannelInhibitAction(2, OutputSupervisionRampDown);
    module.setChannelDelayedTripAction(2, OutputSupervisionChannelOff, 100);
    QVERIFY(sim.command("silent 0"));
    QVERIFY2(controller->writeFailure().contains(
                 QStringLiteral("the behaviour word of channel 2 could not be read")),
        qPrintable(controller->writeFailure()));
    QCOMPARE(refused.count(), 2);
    QCOMPARE(refused.at(0).at(0).toString(),
        QStringLiteral("Module Slot 0: the inhibit action of channel 2 was not sent: the behaviour "
                       "word of channel 2 could not be read."));
    QCOMPARE(sim.value("outputSupervisionBehavior", 3), QByteArray::number(0x3005));

    // Once the crate answers again the word is read fresh and written.
    module.setChannelInhibitAction(2, OutputSupervisionRampDown);
    // The inhibit field goes from 3 to 1 and the low bits stay, so 0x3005 becomes 0x1005.
    QCOMPARE(sim.value("outputSupervisionBehavior", 3), QByteArray::number(0x1005));
    QCOMPARE(refused.count(), 2);
}

void TestSnmpBackend::oversizedAnswersAreCut()
{
    auto controller = connected();
    QVERIFY(controller);
    // The channel count is taken when the module object is made. 120 is cut to 100, the distance
    // between the indices of two slots. The crate then goes back to 8, so the reads below bring
    // far fewer values than the object has channels.
    QVERIFY(sim.command("channels 1 120"));
    SnmpModule big(controller.get(), 1);
    QVERIFY(sim.command("channels 1 8"));
    QCOMPARE(big.channelNumber(), 100);
    big.channelVoltageSet(0);
    big.channelStatus(0);

    SnmpModule module(controller.get(), 1);
    // Now the other way round: the object has 8 channels and the answers bring more. The surplus
    // must be dropped, so channel 8 still gives 0.
    QVERIFY(sim.command("extra 50"));
    QCOMPARE(module.channelNumber(), 8);
    module.channelVoltageMeasure(0);
    module.channelStatus(0);
    module.channelControl(0);
    QCOMPARE(module.channelVoltageMeasure(7), 0.0f);
    QCOMPARE(module.channelVoltageMeasure(8), 0.0f);
}

void TestSnmpBackend::crateValues()
{
    auto controller = connected();
    QVERIFY(controller);
    SnmpCrate crate(controller.get(), QStringLiteral("127.0.0.1"));
    QCOMPARE(crate.serialNumber(), 812);
    QCOMPARE(crate.firmwareRelease(), QStringLiteral("MPOD 2.1.2098.1"));
    QCOMPARE(crate.address(), QStringLiteral("127.0.0.1"));
    QCOMPARE(crate.supplyP24(), 24.1f);
    crate.setFanSpeed(1800);
    QCOMPARE(crate.fanSpeed(), 1800.0f);
    crate.setPowerOn(false);
    QVERIFY(!crate.powerOn());
    QCOMPARE(sim.value("sysMainSwitch", 0), QByteArray("0"));
    // Checks the way back and also leaves the simulated crate powered.
    crate.setPowerOn(true);
    QVERIFY(crate.powerOn());
    QCOMPARE(crate.bitRate(), 125);
    QVERIFY(controller->writeFailure().isEmpty());
}

// The release is the word MPOD followed directly by four numbers with dots, so the first MPOD of
// the first row, which a bracket follows, is passed over. The serial number is the one before the
// comma in the brackets, wherever these stand.
void TestSnmpBackend::systemDescription_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("release");
    QTest::addColumn<int>("serial");
    QTest::newRow("serial and release") << "WIENER MPOD (812, x) fw MPOD 2.1.2098.1 end"
                                        << "MPOD 2.1.2098.1" << 812;
    QTest::newRow("release first") << "MPOD 3.0.1.2 (77, y)"
                                   << "MPOD 3.0.1.2" << 77;
    QTest::newRow("neither") << "plain agent"
                             << "" << 0;
    // 99999999999 is above 2147483647, the largest 32-bit int, and must give 0 instead of a
    // wrapped number.
    QTest::newRow("serial beyond int") << "(99999999999, z)"
                                       << "" << 0;
}

void TestSnmpBackend::systemDescription()
{
    QFETCH(QString, text);
    QFETCH(QString, release);
    QFETCH(int, serial);
    QString foundRelease;
    int foundSerial = 0;
    SnmpCrate::parseSystemDescription(text, &foundRelease, &foundSerial);
    QCOMPARE(foundRelease, release);
    QCOMPARE(foundSerial, serial);
}

void TestSnmpBackend::supplyNominal_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<float>("nominal");
    QTest::newRow("0") << 0 << 24.0f;
    QTest::newRow("6") << 6 << 3.3f;
    // Index 7 is the last valid one; 8 and -1 lie just outside and give 0.
    QTest::newRow("7") << 7 << 230.0f;
    QTest::newRow("8") << 8 << 0.0f;
    QTest::newRow("-1") << -1 << 0.0f;
}

// A controller without a session is enough, as the nominal values do not come from the crate.
void TestSnmpBackend::supplyNominal()
{
    QFETCH(int, index);
    QFETCH(float, nominal);
    SnmpController controller;
    SnmpCrate crate(&controller, QString());
    QCOMPARE(crate.supplyNominal(index), nominal);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSnmpBackend)
#include "tst_snmpbackend.moc"
