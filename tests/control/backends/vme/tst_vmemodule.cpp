// VmeModule against the simulated crate through a bridge stand-in: layout
// detection and the A16 scan, every register of both layouts, flex groups and
// delayed trips, channel limits, firmware lines and base-address programming.
#include "v1718.h"
#include "vmemodule.h"
#include "vmesimprocess.h"
#include "vmusb.h"

#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

// Exercises VmeModule from both ends: a value is placed in the simulated crate and read through
// the module, or set through the module and looked up in the crate's registers and its log of bus
// cycles. One crate process serves the whole run; init() empties it, adds a class 20 module at
// 0x4000 and a class 29 module at 0x8000, and connects a new VM-USB bridge. Cases get a module
// with its layout already detected from module(), then clear the log just before the action they
// measure. Offsets are written out as numbers, so the tests do not depend on the module's own
// register tables.
constexpr uint Base20 = 0x4000;
constexpr uint Base29 = 0x8000;

// Maps 20 to 0x4000 and whatever else to 0x8000, so pass only 20 or 29.
uint baseOf(int deviceClass)
{
    return deviceClass == 20 ? Base20 : Base29;
}

} // namespace

class TestVmeModule : public QObject
{
    Q_OBJECT

private:
    VmeSimProcess sim;
    // Modules get a bare pointer to this bridge. A case that swaps in the V1718 must do so before
    // it creates a module, and its modules must be gone before cleanup() resets the pointer.
    std::unique_ptr<VmeController> controller;

    std::unique_ptr<VmeModule> module(int deviceClass)
    {
        auto m = std::make_unique<VmeModule>(controller.get(), ushort(baseOf(deviceClass)));
        // Detection happens here: channelNumber() stays -1 until deviceClass() has read the class
        // word. Doing it now also keeps the detection cycles out of logs that a case clears later.
        m->deviceClass();
        return m;
    }

private slots:
    // Runs once, before the first init(). The crate starts without modules because init() adds
    // them for each case.
    void initTestCase()
    {
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        sim.exportSocket();
    }
    void init()
    {
        // Removes what the previous case added or altered before the two standard modules are put
        // in. ADD takes the class, the hexadecimal base address and the number of channels.
        QVERIFY(sim.ok("CLEAR"));
        QVERIFY(sim.ok("ADD 20 4000 12"));
        QVERIFY(sim.ok("ADD 29 8000 24"));
        controller = std::make_unique<VmUsb>();
        QVERIFY(controller->connect(QString()));
    }
    // Qt Test also calls this after a failed case, so the next one starts without an old bridge.
    void cleanup() { controller.reset(); }

    void scanFindsTheModulesOfEitherBridge_data()
    {
        QTest::addColumn<bool>("caen");
        QTest::newRow("VM-USB") << false;
        QTest::newRow("V1718 with handle 0") << true;
    }
    void scanFindsTheModulesOfEitherBridge()
    {
        QFETCH(bool, caen);
        if (caen) {
            // The assignment destroys the VM-USB controller from init() before the V1718 connects.
            controller = std::make_unique<V1718>();
            QVERIFY(controller->connect(QString()));
        }
        QMap<uint, int> found;
        // Steps of 0x400 give 64 trial addresses, 0x0000 to 0xfc00, all of which fit the ushort.
        for (uint base = 0; base < 0x10000; base += 0x400) {
            VmeModule trial(controller.get(), ushort(base));
            const int deviceClass = trial.deviceClass();
            // Empty addresses give other class values and are skipped. Since the map is compared
            // as a whole, a module seen twice or at a wrong base fails the case too.
            if (deviceClass == 20 || deviceClass == 29)
                found.insert(base, deviceClass);
        }
        // The class-29 window spans two steps; base + 0x400 reads 0 there.
        QCOMPARE(found, (QMap<uint, int> {{Base20, 20}, {Base29, 29}}));
    }

    void detectsLayoutAndClampsTheChannelCount_data()
    {
        // The low half of the class word is the class, the high half describes the channels. Class
        // 20 uses a bit mask: 0x0FFF0014 is class 0x14 = 20 with 12 bits set. Class 29 uses a
        // count: 0x0018001D is class 0x1D = 29 with 0x18 = 24 channels.
        QTest::addColumn<uint>("classWord");
        QTest::addColumn<int>("deviceClass");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("firmware");
        QTest::newRow("class 20, 12 channels") << 0x0FFF0014u << 20 << 12 << "M71T3";
        // Sixteen mask bits are cut to the 12 channels the layout has room for; a count of 65535
        // is cut to 24 in the same way.
        QTest::newRow("class 20, mask of 16") << 0xFFFF0014u << 20 << 12 << "M71T3";
        QTest::newRow("class 20, 4 channels") << 0x000F0014u << 20 << 4 << "M71T3";
        QTest::newRow("class 29, 24 channels") << 0x0018001Du << 29 << 24 << "B46R8";
        QTest::newRow("class 29, 65535 channels") << 0xFFFF001Du << 29 << 24 << "B46R8";
        // An unknown class is still reported as read, but it has no channel count and no firmware
        // name.
        QTest::newRow("class 7") << 0x00040007u << 7 << -1 << "";
    }
    void detectsLayoutAndClampsTheChannelCount()
    {
        QFETCH(uint, classWord);
        QFETCH(int, deviceClass);
        QFETCH(int, channels);
        QFETCH(QString, firmware);
        // A third module at a free address takes the altered class word, so the two standard
        // modules keep theirs.
        QVERIFY(sim.ok("ADD 20 c000"));
        QVERIFY(sim.poke32(0xc000 + 60, classWord));
        VmeModule m(controller.get(), 0xc000);
        // This must come before deviceClass(), which is the call that fills in the channel count.
        QCOMPARE(m.channelNumber(), -1);
        QCOMPARE(m.deviceClass(), deviceClass);
        QCOMPARE(m.channelNumber(), channels);
        QCOMPARE(m.firmwareName(), firmware);
    }

    void channelsBeyondTheLayoutAreIgnored()
    {
        // The mask has to be in place before module() runs detection. It claims 16 channels, of
        // which 0 to 11 are accepted.
        QVERIFY(sim.poke32(Base20 + 60, 0xFFFF0014u));
        auto m = module(20);
        QCOMPARE(m->channelNumber(), 12);
        QVERIFY(sim.clearLog());
        m->setChannelVoltageSet(12, 100.0f);
        m->setChannelOn(15);
        m->setChannelDelayedTripAction(13, OutputSupervisionRampDown, 10);
        QCOMPARE(m->channelVoltageSet(12), 0.0f);
        QCOMPARE(m->channelVoltageHardwareNominal(20), 0.0f);
        m->setSelectedChannelsOn(Q_UINT64_C(1) << 14);
        // The log holds reads as well as writes, so an empty log means that the getters above
        // returned 0 without a bus cycle.
        QVERIFY(sim.log().isEmpty());
        // A mask with channel 1 and a channel past the layout switches only channel 1.
        m->setSelectedChannelsOn((Q_UINT64_C(1) << 1) | (Q_UINT64_C(1) << 13));
        // 0x4092 is channel 1's control word: 0x4000 + 96 + 48 * 1 + 2. The value 8 switches the
        // channel on.
        QCOMPARE(sim.writes(), QByteArrayList({"4092=8"}));
    }

    void unknownClassAnswersZeroAndWritesNothing()
    {
        QVERIFY(sim.poke32(Base20 + 60, 0x00040007u));
        VmeModule m(controller.get(), ushort(Base20));
        QVERIFY(sim.clearLog());
        m.setChannelVoltageSet(0, 10.0f);
        m.setControl(ModuleControl::fromVqslControlWord(4));
        m.setVoltageRampSpeed(3.0f);
        // Compares the writes and not the whole log, because this case puts no limit on reads.
        QCOMPARE(sim.writes(), QByteArrayList());
        QCOMPARE(m.serialNumber(), 0);
        QCOMPARE(m.voltageRampSpeed(), 0.0f);
        QCOMPARE(m.firmwareRelease(), QStringLiteral("00.00"));
        // 0xFFFF is the answer for "no valid base address", here and with a missing bridge.
        QCOMPARE(m.verifyBaseAddress(), ushort(0xFFFF));
        QCOMPARE(m.deviceClass(), 7);
    }

    void identity()
    {
        auto m20 = module(20);
        auto m29 = module(29);
        QVERIFY(m20->connected());
        QCOMPARE(m20->address(), QStringLiteral("VME BA 0x4000"));
        QCOMPARE(m29->address(), QStringLiteral("VME BA 0x8000"));
        QCOMPARE(m20->serialNumber(), 710016);
        QCOMPARE(m29->serialNumber(), 720032);
        QCOMPARE(m20->firmwareRelease(), QStringLiteral("10.25"));
        // Class 20 answers a fixed 0 here, while class 29 reads a register, listed at offset 124
        // in the register map below.
        QCOMPARE(m20->decoderRelease(), 0u);
        QCOMPARE(m29->decoderRelease(), 0x00010003u);
        QCOMPARE(m20->nominalP12(), 12.0f);
        QCOMPARE(m20->nominalN12(), -12.0f);
        QCOMPARE(m20->temperature(1), 0.0f);
        QCOMPARE(m20->supplyP24(), 0.0f);
        QVERIFY(m20->alarmMessage().isEmpty());
        QVERIFY(m20->canSetAsymmetricBounds());
        // The vendor word decides; the registers are used either way.
        QVERIFY(sim.poke(Base20 + 94, 0));
        // Clearing the low half of the vendor word, which starts at offset 92, is enough for
        // connected() to fail.
        QVERIFY(!m20->connected());
        QCOMPARE(m20->serialNumber(), 710016);
        QVERIFY(sim.ok("VANISH 8000"));
        QVERIFY(!m29->connected());
    }

    // Every plain register: a getter reads the value the module holds, a
    // setter writes it at the offset of its layout.
    void registerMap_data()
    {
        QTest::addColumn<int>("deviceClass");
        QTest::addColumn<QByteArray>("getter");
        // An empty name marks a register that is tested for reading alone.
        QTest::addColumn<QByteArray>("setter");
        QTest::addColumn<int>("channel"); // -1: a module register
        QTest::addColumn<int>("offset");
        // The kind sets the width and the C++ type: u16 is one bus word, the others are two, and
        // int32 differs from u32 in the getter's return type.
        QTest::addColumn<QByteArray>("kind"); // u16, u32, float, int32

        // One register in both layouts. Module offsets count from the base address, channel
        // offsets from the start of that channel's block. Each entry becomes two test rows, one
        // for each class.
        struct Row
        {
            // Getter and setter are looked up by name at run time. Renaming a method in VmeModule
            // therefore still compiles, and shows as a failed call in the row concerned.
            const char *getter;
            const char *setter;
            int channel;
            int offset20;
            const char *kind20;
            int offset29;
            const char *kind29;
        };
        const Row rows[] = {
            {"voltageRampSpeed", "setVoltageRampSpeed", -1, 20, "float", 32, "float"},
            {"currentRampSpeed", "setCurrentRampSpeed", -1, 24, "float", 36, "float"},
            {"voltageLimit", "", -1, 28, "float", 40, "float"},
            {"currentLimit", "", -1, 32, "float", 44, "float"},
            {"supplyP5", "", -1, 36, "float", 64, "float"},
            {"supplyP12", "", -1, 40, "float", 68, "float"},
            {"supplyN12", "", -1, 44, "float", 72, "float"},
            {"serialNumber", "", -1, 52, "int32", 48, "int32"},
            {"restartTime", "setRestartTime", -1, 80, "u16", 80, "u32"},
            {"adcSamplesPerSecond", "setAdcSamplesPerSecond", -1, 88, "u16", 84, "u32"},
            {"digitalFilter", "setDigitalFilter", -1, 90, "u16", 88, "u32"},
            {"eventChannelStatus", "", -1, 8, "u16", 16, "u32"},
            {"eventChannelMask", "setEventChannelMask", -1, 10, "u16", 20, "u32"},
            {"eventGroupStatus", "", -1, 12, "u32", 24, "u32"},
            {"eventGroupMask", "setEventGroupMask", -1, 16, "u32", 28, "u32"},
            {"specialControlStatus", "", -1, 944, "u16", 172, "u32"},
            {"specialControlCommand", "setSpecialControlCommand", -1, 946, "u16", 176, "u32"},
            {"channelVoltageSet", "setChannelVoltageSet", 2, 8, "float", 16, "float"},
            {"channelCurrentSet", "setChannelCurrentSet", 2, 12, "float", 20, "float"},
            {"channelVoltageMeasure", "", 2, 16, "float", 24, "float"},
            {"channelCurrentMeasure", "", 2, 20, "float", 28, "float"},
            {"channelVoltageInterlockMaxSet", "setChannelVoltageInterlockMaxSet", 2, 24, "float",
                32, "float"},
            {"channelCurrentInterlockMaxSet", "setChannelCurrentInterlockMaxSet", 2, 28, "float",
                40, "float"},
            {"channelVoltageNominal", "setChannelVoltageNominal", 2, 32, "float", 48, "float"},
            {"channelCurrentNominal", "setChannelCurrentNominal", 2, 36, "float", 52, "float"},
            {"channelVoltageInterlockMinSet", "setChannelVoltageInterlockMinSet", 2, 40, "float",
                36, "float"},
            {"channelCurrentInterlockMinSet", "setChannelCurrentInterlockMinSet", 2, 44, "float",
                44, "float"},
        };
        for (const Row &row : rows) {
            for (int deviceClass : {20, 29}) {
                const bool is20 = deviceClass == 20;
                // Channel blocks start at 96 and are 48 bytes long in class 20, and start at 256
                // with 64 bytes in class 29. For channelVoltageSet of channel 2 this gives 96 + 96
                // + 8 = 200, address 0x40c8, and 256 + 128 + 16 = 400, address 0x8190.
                const int blockOffset =
                    row.channel < 0 ? 0 : (is20 ? 96 + 48 * row.channel : 256 + 64 * row.channel);
                QTest::addRow("%s class %d", row.getter, deviceClass)
                    << deviceClass << QByteArray(row.getter) << QByteArray(row.setter)
                    << row.channel << blockOffset + (is20 ? row.offset20 : row.offset29)
                    << QByteArray(is20 ? row.kind20 : row.kind29);
            }
        }
        // Registers tested in one layout are added singly, since a Row always describes both.
        QTest::newRow("decoderRelease class 29")
            << 29 << QByteArray("decoderRelease") << QByteArray() << -1 << 124 << QByteArray("u32");
        const char *ilkOut[] = {"GetModuleIlkOutStatus", "GetModuleIlkOutControl",
            "GetModuleIlkOutCount", "GetModuleIlkOutLastTrigger", "GetModuleIlkOutChnActualActive",
            "GetModuleIlkOutChnEverTriggered"};
        // Six consecutive 16-bit words at offsets 64 to 74. The one at index 1, offset 66, also
        // has a setter.
        for (int i = 0; i < 6; ++i) {
            QTest::addRow("%s class 20", ilkOut[i])
                << 20 << QByteArray(ilkOut[i]) << QByteArray(i == 1 ? "SetModuleIlkOutControl" : "")
                << -1 << 64 + 2 * i << QByteArray("u16");
        }
        // Hardware nominal values lie outside the channel blocks, 8 bytes apart for each channel:
        // channel 5 is at 832 + 8 * 5 = 872.
        QTest::newRow("hardware voltage nominal class 20")
            << 20 << QByteArray("channelVoltageHardwareNominal") << QByteArray() << 5 << 832 + 40
            << QByteArray("float");
        // The last channel's current is at 1796 + 184 = 1980, so the nominal values end at offset
        // 1983. The flex group cases below depend on this limit.
        QTest::newRow("hardware current nominal class 29")
            << 29 << QByteArray("channelCurrentHardwareNominal") << QByteArray() << 23
            << 1796 + 8 * 23 << QByteArray("float");
    }
    void registerMap()
    {
        QFETCH(int, deviceClass);
        QFETCH(QByteArray, getter);
        QFETCH(QByteArray, setter);
        QFETCH(int, channel);
        QFETCH(int, offset);
        QFETCH(QByteArray, kind);
        auto m = module(deviceClass);
        const uint address = baseOf(deviceClass) + uint(offset);
        // Measured values ramp while the crate ticks; hold them for the read-back.
        QVERIFY(sim.ok("SET ticking 0"));
        // A failing QVERIFY leaves the function at once. The guard restarts the ticking on that
        // path too; otherwise the later cases, which share the crate, would wait for status
        // changes that never come.
        auto resumeTicking = qScopeGuard([this] { sim.ok("SET ticking 1"); });

        // Read: the value the module holds comes back.
        if (kind == "float") {
            QVERIFY(sim.pokeFloat(address, 1234.5f));
            float value = 0;
            // The getter is called by name, with the channel as an argument for channel registers.
            // The result is false if no method has that name and signature.
            const bool called = channel < 0
                ? QMetaObject::invokeMethod(m.get(), getter, Q_RETURN_ARG(float, value))
                : QMetaObject::invokeMethod(
                    m.get(), getter, Q_RETURN_ARG(float, value), Q_ARG(int, channel));
            QVERIFY(called);
            QCOMPARE(value, 1234.5f);
        } else {
            // The 16-bit value has its top bit set, so a sign extension would show. The 32-bit
            // value splits into 0x0012 and 0xA5C3, so a lost or swapped half would show.
            const uint held = kind == "u16" ? 0xA5C3u : 0x12A5C3u;
            QVERIFY(kind == "u16" ? sim.poke(address, held) : sim.poke32(address, held));
            // invokeMethod needs the exact return type, so a getter returning int cannot share the
            // uint branch.
            if (kind == "int32") {
                int value = 0;
                QVERIFY(QMetaObject::invokeMethod(m.get(), getter, Q_RETURN_ARG(int, value)));
                QCOMPARE(uint(value), held);
            } else {
                uint value = 0;
                QVERIFY(QMetaObject::invokeMethod(m.get(), getter, Q_RETURN_ARG(uint, value)));
                QCOMPARE(value, held);
            }
        }
        if (setter.isEmpty())
            return;

        // Write: the value lands at the offset, as one or two words, high word first.
        QVERIFY(sim.clearLog());
        if (kind == "float") {
            const bool called = channel < 0
                ? QMetaObject::invokeMethod(m.get(), setter, Q_ARG(float, 1.0f))
                : QMetaObject::invokeMethod(
                    m.get(), setter, Q_ARG(int, channel), Q_ARG(float, 1.0f));
            QVERIFY(called);
            // 1.0f has the bits 0x3F800000, hence 3f80 followed by 0. The log gives address and
            // data in hexadecimal without leading zeros.
            QCOMPARE(sim.writes(),
                QByteArrayList({QByteArray::number(address, 16) + "=3f80",
                    QByteArray::number(address + 2, 16) + "=0"}));
        } else {
            QVERIFY(QMetaObject::invokeMethod(m.get(), setter, Q_ARG(uint, 0x5A3Cu)));
            // The value fits into 16 bits, so both widths can take it. restartTime, for example,
            // gives 4050=5a3c in class 20, and 8050=0 then 8052=5a3c in class 29.
            const QByteArrayList expected = kind == "u16"
                ? QByteArrayList {QByteArray::number(address, 16) + "=5a3c"}
                : QByteArrayList {QByteArray::number(address, 16) + "=0",
                    QByteArray::number(address + 2, 16) + "=5a3c"};
            QCOMPARE(sim.writes(), expected);
        }
    }

    void statusControlAndEventWords_data()
    {
        QTest::addColumn<int>("deviceClass");
        QTest::newRow("class 20") << 20;
        QTest::newRow("class 29") << 29;
    }
    void statusControlAndEventWords()
    {
        QFETCH(int, deviceClass);
        // Status, control and event words are 16 bits wide in class 20 and 32 bits in class 29.
        // The two helpers below pick the matching access, while the offsets are chosen where they
        // differ.
        const bool wide = deviceClass == 29;
        const uint base = baseOf(deviceClass);
        auto m = module(deviceClass);
        auto word = [&](uint offset) {
            return wide ? sim.peek32(base + offset) : sim.peek(base + offset);
        };
        auto poke = [&](uint offset, uint value) {
            return wide ? sim.poke32(base + offset, value) : sim.poke(base + offset, value);
        };

        // Interlock output is the module's own; special mode follows stop + special.
        QVERIFY(poke(0, 0x0002));
        m->setControl(ModuleControl::fromVqslControlWord(0x0005));
        // The crate derives the status from the control word on its own clock, so the test waits
        // for it.
        QTRY_VERIFY(m->status().specialMode());
        // One snapshot, so the three checks below judge the same reading.
        const ModuleStatus status = m->status();
        QVERIFY(status.interlockOutput());
        QVERIFY(status.stop());
        QVERIFY(!status.highVoltageOn());

        const uint control = wide ? 12 : 2;
        m->setKillEnable(true);
        // setKillEnable() changes its own bit, 0x4000, and keeps the 0x0005 written before.
        QCOMPARE(word(control), 0x4005u);
        QVERIFY(m->killEnable());
        m->setControl(ModuleControl::fromVqslControlWord(0x0008));
        // setControl() replaces the whole word: the kill bit set above is gone.
        QCOMPARE(word(control), 0x0008u);
        QVERIFY(m->control().actionOn());

        const uint mask = wide ? 8 : 6;
        ModuleEventMask eventMask = ModuleEventMask::fromVqslStatusWord(0xFFFF);
        m->setEventMask(eventMask);
        // All 16 bits go in, but only those in 0x6437 arrive in the register.
        QCOMPARE(word(mask), 0x6437u);
        QVERIFY(m->eventMask().temperatureNotGood());

        QVERIFY(poke(4, 0x0005));
        QVERIFY(m->eventStatus().powerFail());
        m->clearEventStatus();
        QCOMPARE(word(4), 0u);
        QVERIFY(poke(wide ? 16 : 8, 0x0003));
        m->clearEventChannelStatus();
        QCOMPARE(word(wide ? 16 : 8), 0u);

        // Channel 1: control, status and event words.
        const uint block = wide ? 256 + 64 : 96 + 48;
        // Channel 1's control word is followed through four calls: on writes 0x0008, emergency off
        // adds 0x0020 to make 0x0028, clearing it returns to 0x0008, and off leaves 0. The word is
        // at 0x4092 in class 20 and at 0x814c in class 29.
        m->setChannelOn(1);
        QCOMPARE(word(block + (wide ? 12 : 2)), 0x0008u);
        m->setChannelEmergencyOff(1);
        QCOMPARE(word(block + (wide ? 12 : 2)), 0x0028u);
        QVERIFY(m->channelControl(1).emergency());
        m->clearChannelEmergencyOff(1);
        QCOMPARE(word(block + (wide ? 12 : 2)), 0x0008u);
        // Both conditions stand in one polled expression, since the output needs time to reach its
        // set value after switching on.
        QTRY_VERIFY(m->channelStatus(1).on() && m->channelStatus(1).constantVoltage());
        m->setChannelOff(1);
        QCOMPARE(word(block + (wide ? 12 : 2)), 0x0000u);
        QTRY_VERIFY(!m->channelStatus(1).on());
        m->setChannelEventMask(1, ChannelEventMask::fromVqslStatusWord(0x0020));
        QCOMPARE(word(block + (wide ? 8 : 6)), 0x0020u);
        // Event status is at block offset 4 in both layouts, while the mask is at 6 or 8.
        QVERIFY(poke(block + 4, 0x0030));
        QVERIFY(m->channelEventStatus(1).emergency());
        m->clearChannelEventStatus(1);
        QCOMPARE(word(block + 4), 0u);
    }

    void switchingSelectedAndAllChannels()
    {
        auto m = module(29);
        QVERIFY(sim.clearLog());
        m->setSelectedChannelsOn(~Q_UINT64_C(0));
        // A mask that covers all 24 channels becomes one write of 1 to a register for the whole
        // module, and not 24 control words. Bits past the last channel do no harm.
        QCOMPARE(sim.writes(), QByteArrayList({"80e4=0", "80e6=1"}));
        QVERIFY(sim.clearLog());
        m->setSelectedChannelsEmergencyOff(~Q_UINT64_C(0));
        m->clearSelectedChannelsEmergencyOff(~Q_UINT64_C(0));
        m->setSelectedChannelsOff(~Q_UINT64_C(0));
        // Emergency off writes 1 to 0x80e0, clearing it writes 0 there, and off writes 0 to
        // 0x80e4, the register that switched the channels on.
        QCOMPARE(sim.writes(),
            QByteArrayList({"80e0=0", "80e2=1", "80e0=0", "80e2=0", "80e4=0", "80e6=0"}));
        // Channels 0 and 2, in ascending order, each by its own control word.
        m->setSelectedChannelsOn(QList<int> {2, 0});
        QCOMPARE(sim.peek32(Base29 + 256 + 12), 0x0008u);
        QCOMPARE(sim.peek32(Base29 + 256 + 128 + 12), 0x0008u);
        // Channel 1 lies between the two selected channels and must stay untouched.
        QCOMPARE(sim.peek32(Base29 + 256 + 64 + 12), 0x0000u);

        QVERIFY(sim.clearLog());
        m->setAllChannelsVoltageSet(2.0f);
        m->setAllChannelsCurrentSet(1.0f);
        // One float goes to one register for all channels: 2.0 is 0x40000000 at 0x80d0 for the
        // voltage, and 1.0 is 0x3F800000 at 0x80d4 for the current.
        QCOMPARE(sim.writes(), QByteArrayList({"80d0=4000", "80d2=0", "80d4=3f80", "80d6=0"}));
    }

    // Getters and setters speak volts and amperes whatever the display unit.
    void displayUnitLeavesValuesInSiUnits()
    {
        auto m = module(20);
        m->setVoltageUnit(QStringLiteral("kV"));
        m->setChannelVoltageSet(0, 1500.0f);
        // The register holds 1500 and not 1.5, so the unit kV does not scale the value on its way
        // to the module.
        QCOMPARE(sim.peekFloat(Base20 + 96 + 8), 1500.0f);
        QCOMPARE(m->channelVoltageSet(0), 1500.0f);
        QCOMPARE(m->channelVoltageNominal(0), 3000.0f);
        QCOMPARE(m->channelVoltageHardwareNominal(0), 3000.0f);
        m->setChannelVoltageNominal(0, 2000.0f);
        QCOMPARE(sim.peekFloat(Base20 + 96 + 32), 2000.0f);
        m->setAllChannelsVoltageSet(500.0f);
        // Offset 672 is the class 20 register that sets the voltage of all channels; it follows
        // the last channel block, 96 + 12 * 48.
        QCOMPARE(sim.peekFloat(Base20 + 672), 500.0f);
        m->setChannelCurrentSet(0, 0.002f);
        QCOMPARE(sim.peekFloat(Base20 + 96 + 12), 0.002f);
    }

    void delayedTripsThroughFlexGroups()
    {
        auto m = module(20);
        // Collects refusals during the whole case; class 20 must accept every request below, so
        // the count is still 0 at the end.
        QSignalSpy refused(m.get(), &BaseModule::commandRefused);
        QVERIFY(sim.clearLog());
        m->setChannelDelayedTripAction(3, OutputSupervisionRampDown, 500);
        // Channel 3 uses group 3. The member list is 1 << 3 = 8; the type word 0xd1f4 holds the
        // time 500 = 0x1f4 in its low twelve bits, with 0xd above them for ramp down.
        QCOMPARE(sim.writes(), QByteArrayList({"42cc=8", "42ce=d1f4"}));
        QCOMPARE(m->flexGroupMemberList(3), 0x0008u);
        QCOMPARE(m->flexGroupType(3), 0xD1F4u);
        QVERIFY(m->channelDelayedTripEnabled(3));
        QVERIFY(m->channelDelayedTripRampDown(3));
        QCOMPARE(m->channelDelayedTripTime(3), 500);
        QCOMPARE(int(m->channelDelayedTripAction(3)), 1);

        // Choosing to ignore the trip empties the group, whatever time is passed with it.
        m->setChannelDelayedTripAction(3, OutputSupervisionIgnore, 500);
        QCOMPARE(m->flexGroupMemberList(3), 0u);
        QCOMPARE(m->flexGroupType(3), 0u);

        // A group of another type with channel 4 as its member must not be read as a delayed trip:
        // the action is 4, the time -1, and the trip counts as disabled.
        m->setFlexGroup(4, 0x10, 0x1234);
        QCOMPARE(int(m->channelDelayedTripAction(4)), 4);
        QCOMPARE(m->channelDelayedTripTime(4), -1);
        QVERIFY(!m->channelDelayedTripEnabled(4));

        m->setAllChannelsDelayedTripAction(OutputSupervisionModuleOff, 0x1FFF);
        // 0x1FFF is more than the twelve time bits can hold. The time ends at 0xFFF and leaves the
        // action bits above it intact.
        QCOMPARE(m->flexGroupType(11), 0xFFFFu);
        QCOMPARE(m->flexGroupMemberList(11), 0x0800u);
        // Channels 0 to 11 use groups 0 to 11, so group 12 must stay empty.
        QCOMPARE(m->flexGroupType(12), 0u);
        QCOMPARE(refused.count(), 0);
    }

    // Class 29 keeps flex groups on the channels' hardware nominal values: a
    // group there is not written, so the nominal values survive, and a trip
    // that was asked for and not set is told to the operator.
    void class29FlexGroupsDoNotOverwriteNominalValues()
    {
        auto m = module(29);
        QSignalSpy refused(m.get(), &BaseModule::commandRefused);
        // Read before the requests, to prove at the end that the value survived them.
        const float nominal = m->channelVoltageHardwareNominal(3);
        QVERIFY(sim.clearLog());
        m->setChannelDelayedTripAction(3, OutputSupervisionChannelOff, 100);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toString(),
            QStringLiteral("Module VME BA 0x8000: the delayed trip of channel 3 was not sent: "
                           "group 3 would overwrite the hardware nominal values of channel 3."));
        // Group 23 is the last one that collides, with the nominal values of channel 23.
        m->setFlexGroup(23, 1, 0xC000);
        QCOMPARE(refused.count(), 2);
        QVERIFY(refused.at(1).at(0).toString().contains(QStringLiteral("group 23 was not sent")));
        m->setAllChannelsDelayedTripAction(OutputSupervisionRampDown, 10);
        // One request for all channels gives one message that lists them, not 24 messages.
        QCOMPARE(refused.count(), 3);
        QVERIFY(refused.at(2).at(0).toString().contains(
            QStringLiteral("the delayed trip of channels 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "
                           "12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 was not sent")));
        // Clearing a trip that the module cannot hold there asks nothing of the operator.
        m->setChannelDelayedTripAction(3, OutputSupervisionAction(4), 100);
        m->setAllChannelsDelayedTripAction(OutputSupervisionIgnore, 0);
        QCOMPARE(refused.count(), 3);
        QCOMPARE(sim.writes(), QByteArrayList());
        QCOMPARE(m->channelVoltageHardwareNominal(3), nominal);
        // Groups past the last channel's nominal values are free.
        m->setFlexGroup(24, 0x01000000u, 0xE00Au);
        // Group 24 starts at offset 1984 = 0x7c0, the first byte after the nominal current of
        // channel 23. Members and type are 32-bit values here, so the four writes are two pairs,
        // each with its high word first.
        QCOMPARE(sim.writes(), QByteArrayList({"87c0=100", "87c2=0", "87c4=0", "87c6=e00a"}));
        QCOMPARE(m->flexGroupMemberList(24), 0x01000000u);
        QCOMPARE(m->flexGroupType(24), 0xE00Au);
        QCOMPARE(refused.count(), 3);
    }

    // A float goes out whole, high half then low half, before anything is checked: a check
    // that fails cannot leave half of it in the register, and the operator learns what the
    // register holds now.
    void unconfirmedWriteCompletesThePairAndSaysWhatTheRegisterHolds_data()
    {
        QTest::addColumn<bool>("caen");
        QTest::addColumn<QByteArray>("fault");
        // The float the register must hold after the write. With the high half refused it is a
        // mixture: 1000.0 is 0x447A0000 and 1500.5 is 0x44BB9000, so the old high half with the
        // new low half is 0x447A9000, which is 1002.25.
        QTest::addColumn<float>("held");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("holds");
        // Channel 2's voltage set value lies at 0x40c8 (high) and 0x40ca (low); the vendor
        // word at 0x405c.
        for (const bool caen : {false, true}) {
            const char *bridge = caen ? "V1718" : "VM-USB";
            // Both halves reach the module in this row and the later vendor check fails, so the
            // new value is in the register although the write counts as unconfirmed.
            QTest::addRow("%s, read-back of the vendor word fails", bridge)
                << caen << QByteArray("FAULT BUS 405c") << 1500.5f
                << "its vendor word could not be read back"
                << "the register now holds 1500.5";
            // The module is off the bus for both halves, so the old 1000.0 remains.
            QTest::addRow("%s, module left the bus", bridge)
                << caen << QByteArray("VANISH 4000") << 1000.0f << "the module does not answer"
                << "the register could not be read back";
            // The high half is refused; the low half still goes, and the register's own
            // read-back fails on the same address.
            QTest::addRow("%s, high half refused", bridge)
                << caen << QByteArray("FAULT BUS 40c8") << 1002.25f << "bus error"
                << "the register could not be read back";
        }
    }
    void unconfirmedWriteCompletesThePairAndSaysWhatTheRegisterHolds()
    {
        QFETCH(bool, caen);
        QFETCH(QByteArray, fault);
        QFETCH(float, held);
        QFETCH(QString, reason);
        QFETCH(QString, holds);
        if (caen) {
            controller = std::make_unique<V1718>();
            QVERIFY(controller->connect(QString()));
        }
        auto m = module(20);
        // Sets a known old value while the bus still works; the mixed value expected in one row
        // depends on it.
        m->setChannelVoltageSet(2, 1000.0f);
        QCOMPARE(sim.peekFloat(Base20 + 0xc8), 1000.0f);
        QSignalSpy refused(m.get(), &BaseModule::commandRefused);
        QVERIFY(sim.ok(fault));
        QVERIFY(sim.clearLog());
        m->setChannelVoltageSet(2, 1500.5f);
        // Fault and absence are lifted before the crate is inspected. Both commands are sent in
        // each row, whichever fault it used.
        QVERIFY(sim.ok("FAULT CLEAR") && sim.ok("RETURN 4000"));
        // The log lists attempted writes, so both halves appear even if the module refused one or
        // was absent.
        QCOMPARE(sim.writes(), QByteArrayList({"40c8=44bb", "40ca=9000"}));
        QCOMPARE(sim.peekFloat(Base20 + 0xc8), held);
        QCOMPARE(refused.count(), 1);
        const QString text = refused.at(0).at(0).toString();
        QVERIFY2(text.startsWith(QStringLiteral("Module VME BA 0x4000: the write of 1500.5 to "
                                                "register 0x40c8 was not confirmed (")),
            qPrintable(text));
        // The reason may stand anywhere in the text, but what the register holds must be its last
        // statement.
        QVERIFY2(
            text.contains(reason) && text.endsWith(holds + QLatin1Char('.')), qPrintable(text));
    }

    // A read that fails gives no value of the module's: it counts as unanswered, and a
    // module that has left the bus answers nothing for its channels.
    void failedReadIsUnknown()
    {
        auto m = module(29);
        QVERIFY(m->channelAnswered(1));
        int before = m->unansweredModuleReads();
        QCOMPARE(m->channelVoltageSet(1), 0.0f);
        // The counter did not move, so this 0 is the module's own value. The same 0 further down
        // comes with a higher counter and means "unknown".
        QCOMPARE(m->unansweredModuleReads(), before);
        // The low half of channel 1's voltage set value (0x8152) fails.
        QVERIFY(sim.pokeFloat(Base29 + 0x150, 1234.5f));
        // Channel 1's block starts at 0x140 and its voltage set value at 0x150. The high half
        // still reads well, and must not be returned as half a value.
        QVERIFY(sim.ok("FAULT BUS 8152"));
        before = m->unansweredModuleReads();
        QCOMPARE(m->channelVoltageSet(1), 0.0f);
        QVERIFY(m->unansweredModuleReads() > before);
        // One failed register does not mark the channel as unanswered; the loss of the module
        // does.
        QVERIFY(m->channelAnswered(1));
        QVERIFY(sim.ok("FAULT CLEAR"));
        QCOMPARE(m->channelVoltageSet(1), 1234.5f);

        // The window asks every module whether it is connected; after that its channels
        // answer nothing.
        QVERIFY(sim.ok("VANISH 8000"));
        // This call notices the loss, and channelAnswered() then reports it. The call after RETURN
        // brings the channels back in the same way.
        QVERIFY(!m->connected());
        QVERIFY(!m->channelAnswered(1));
        before = m->unansweredModuleReads();
        m->channelStatus(1);
        m->status();
        // Each of the two status reads must count at least once; the exact number of attempts is
        // left open.
        QVERIFY(m->unansweredModuleReads() >= before + 2);
        // A status of 0 from a module that is gone would look like "off", so silence must not
        // confirm it.
        QVERIFY(!m->channelConfirmedOff(1));
        QVERIFY(sim.ok("RETURN 8000"));
        QVERIFY(m->connected());
        QVERIFY(m->channelAnswered(1));
        before = m->unansweredModuleReads();
        QCOMPARE(m->channelVoltageSet(1), 1234.5f);
        QCOMPARE(m->unansweredModuleReads(), before);
    }

    // Whether a value is known comes with its own read: the values a poll reads cost their
    // registers' bus cycles and nothing more.
    void valuesCostTheirOwnBusCycles_data()
    {
        QTest::addColumn<int>("deviceClass");
        QTest::newRow("class 20") << 20;
        QTest::newRow("class 29") << 29;
    }
    void valuesCostTheirOwnBusCycles()
    {
        QFETCH(int, deviceClass);
        auto m = module(deviceClass);
        // Called before the log is cleared, so that its reading of the vendor word is not counted
        // below.
        QVERIFY(m->connected());
        // Cycles of one status or control word.
        const int word = deviceClass == 29 ? 2 : 1;
        QVERIFY(sim.ok("LOG CLEAR"));
        QVERIFY(m->channelAnswered(1));
        // channelAnswered() uses what is already known and costs no bus cycle.
        QCOMPARE(sim.log().size(), 0);
        const int before = m->unansweredModuleReads();
        m->channelStatus(1);
        m->channelControl(1);
        m->channelVoltageSet(1);
        m->status();
        m->temperature();
        m->voltageRampSpeed();
        QCOMPARE(m->unansweredModuleReads(), before);
        // The terms follow the calls above: channel status, channel control, voltage, module
        // status, temperature and ramp speed. That makes 1 + 1 + 2 + 1 + 2 + 2 = 9 cycles in class
        // 20 and 12 in class 29. An extra check inside a getter would raise the sum.
        QCOMPARE(sim.log().size(), word + word + 2 + word + 2 + 2);
    }

    // One failed read of the vendor word (a bus error, an answer lost on its way) is not a
    // module gone: the window would show every channel lost while it answers.
    void oneFailedVendorReadIsNoLoss_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<bool>("connected");
        // This fault ends after one read, so a second attempt succeeds. The last row uses a fault
        // that stays until it is cleared.
        QTest::newRow("one bus error") << QByteArray("FAULT BUSREAD 405c 1") << true;
        QTest::newRow("one answer lost") << QByteArray("DROPNEXT") << true;
        QTest::newRow("bus errors go on") << QByteArray("FAULT BUS 405c") << false;
    }
    void oneFailedVendorReadIsNoLoss()
    {
        QFETCH(QByteArray, fault);
        QFETCH(bool, connected);
        auto m = module(20);
        QVERIFY(m->connected());
        QVERIFY(sim.ok(fault));
        // A single call must get over a single fault, so connected() has to repeat a failed read
        // before it answers false.
        QCOMPARE(m->connected(), connected);
        if (connected)
            QVERIFY(m->channelAnswered(1));
        QVERIFY(sim.ok("FAULT CLEAR"));
        QVERIFY(m->connected());
    }

    void sendHexLineFillsTheLineBuffer()
    {
        auto m29 = module(29);
        QVERIFY(sim.clearLog());
        m29->sendHexLine("S10512345A");
        // Two characters fill one word, first character in the high byte: "S1" is 0x5331. The
        // buffer starts at offset 256, and a word of two "0" characters, 0x3030, follows the line.
        QCOMPARE(sim.writes(),
            QByteArrayList(
                {"8100=5331", "8102=3035", "8104=3132", "8106=3334", "8108=3541", "810a=3030"}));

        auto m20 = module(20);
        QVERIFY(sim.clearLog());
        m20->sendHexLine("S1051");
        // The buffer starts at offset 96. Five characters leave half a word, which is filled with
        // a zero byte: "1" becomes 0x3100. Class 20 then needs the 2 in its special control
        // command at offset 946, written after the line is complete.
        QCOMPARE(sim.writes(), QByteArrayList({"4060=5331", "4062=3035", "4064=3100", "43b2=2"}));
    }

    void sendHexLineRefusesWhatDoesNotFit_data()
    {
        QTest::addColumn<int>("deviceClass");
        QTest::addColumn<QByteArray>("line");
        // The two characters "S1" and 575 digits make 577 bytes, one more than the buffer of 576.
        // For class 29 it is 1537 against 1536.
        QTest::newRow("class 20, one byte too long")
            << 20 << QByteArray("S1" + QByteArray(575, '0'));
        QTest::newRow("class 29, one byte too long")
            << 29 << QByteArray("S1" + QByteArray(1535, '0'));
        // Short enough, but refused because it does not start with S.
        QTest::newRow("not a record") << 20 << QByteArray(":10000000");
        QTest::newRow("empty") << 29 << QByteArray();
    }
    void sendHexLineRefusesWhatDoesNotFit()
    {
        QFETCH(int, deviceClass);
        QFETCH(QByteArray, line);
        auto m = module(deviceClass);
        // The buffer is as large as the channel blocks it lies on: 12 * 48 = 576 and 24 * 64 =
        // 1536 bytes. A longer line would run into the registers behind them.
        QCOMPARE(m->lineBufferSize(), deviceClass == 20 ? 576 : 1536);
        QVERIFY(sim.clearLog());
        m->sendHexLine(line);
        QCOMPARE(sim.writes(), QByteArrayList());
        // The longest line that fits is sent.
        m->sendHexLine("S1" + QByteArray(m->lineBufferSize() - 2, '0'));
        QVERIFY(!sim.writes().isEmpty());
    }

    void programsAndVerifiesTheBaseAddress()
    {
        auto m = module(20);
        QCOMPARE(m->verifyBaseAddress(), ushort(Base20));
        QVERIFY(sim.clearLog());
        m->programBaseAddress(0x4400);
        // The new address is followed by its complement: 0x4400 inverted is 0xbbff.
        QCOMPARE(sim.writes(), QByteArrayList({"43a0=4400", "43a2=bbff"}));
        QCOMPARE(m->verifyBaseAddress(), ushort(0x4400));

        auto m29 = module(29);
        // Makes the class 29 module fail to take a new base address, so the verification must
        // answer 0xFFFF and not the address asked for.
        QVERIFY(sim.ok("FAULT NOBASE 8000"));
        m29->programBaseAddress(0x2000);
        QCOMPARE(m29->verifyBaseAddress(), ushort(0xFFFF));

        // Without a bridge each call must return its "nothing there" value and must not use the
        // null pointer.
        VmeModule orphan(nullptr, 0x4000);
        QCOMPARE(orphan.verifyBaseAddress(), ushort(0xFFFF));
        QCOMPARE(orphan.deviceClass(), 0);
        QCOMPARE(orphan.serialNumber(), 0);
        QVERIFY(!orphan.connected());
    }

    void baseAddressFieldMovesTheWindowWithoutDetection()
    {
        auto m = module(20);
        // The class 29 module sits at 0x8000, so a new detection would change the layout and move
        // the serial number from offset 52 to 48.
        m->setBaseAddress(0x8000);
        QCOMPARE(m->baseAddress(), ushort(0x8000));
        QCOMPARE(m->address(), QStringLiteral("VME BA 0x8000"));
        // Still the class-20 layout: the class-29 serial number register is not read.
        QCOMPARE(m->serialNumber(), int(sim.peek32(0x8000 + 52)));
    }
};

QTEST_GUILESS_MAIN(TestVmeModule)
#include "tst_vmemodule.moc"
