// Factory reset against the simulated VME crate: the defaults reach the right
// registers in order, the first failed step stops the run with its message, a
// module that goes away ends it safely; the factory dialog's register test over
// the flag bits with its time limit; and the window's reset with the poll given
// back after success and failure.
#include "dialogfactory.h"
#include "dialogwriteprofile.h"
#include "factorysettings.h"
#include "settings.h"
#include "testprompter.h"
#include "varncontrol.h"
#include "vmemodule.h"
#include "vmesimprocess.h"
#include "vmusb.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

// Must agree with the ADD command in init(), which puts the module at 8000.
constexpr uint Base = 0x8000;
// Class 29 layout: module registers and channel blocks of 64 bytes from 256.
constexpr uint Control = Base + 12;
constexpr uint VoltageRamp = Base + 32;
constexpr uint EventChannelMask = Base + 20;
// Channel 1 with the nominal voltage gives 0x8000 + 0x100 + 0x40 + 0x30 = 0x8170. The channel is
// not checked against the number of channels in the crate.
uint channelRegister(int channel, uint offset)
{
    return Base + 256 + 64 * uint(channel) + offset;
}
// These are offsets inside a channel block and become addresses only through channelRegister().
constexpr uint ChControl = 12;
constexpr uint ChVoltageSet = 16;
constexpr uint ChCurrentSet = 20;
constexpr uint ChVoltageMax = 32;
constexpr uint ChCurrentMin = 44;
constexpr uint ChVoltageNominal = 48;
constexpr uint ChCurrentNominal = 52;

// Lower case without prefix or padding, the form used in the simulator's write log and in its
// FAULT BUS command, for example 8170.
QByteArray hexAddress(uint address)
{
    return QByteArray::number(address, 16);
}

// Index of the first (or last) write to the address in "address=value" entries.
int writeIndex(const QByteArrayList &writes, uint address, bool last = false)
{
    // The '=' ends the address, so 8020 cannot match a longer address that merely begins with the
    // same digits.
    const QByteArray prefix = hexAddress(address) + '=';
    int found = -1;
    for (int i = 0; i < writes.size(); ++i) {
        if (writes[i].startsWith(prefix)) {
            found = i;
            if (!last)
                break;
        }
    }
    // -1 means that the address was never written.
    return found;
}

// Keeps the order of the writes and repeats a value that was written twice, so constLast() is the
// final write. The list is empty if the address was never written.
QList<uint> valuesWritten(const QByteArrayList &writes, uint address)
{
    QList<uint> values;
    const QByteArray prefix = hexAddress(address) + '=';
    for (const QByteArray &entry : writes) {
        if (entry.startsWith(prefix))
            values.append(entry.mid(prefix.size()).toUInt(nullptr, 16));
    }
    return values;
}

} // namespace

class TestFactorySettings : public QObject
{
    Q_OBJECT

private:
    // One simulator process serves the whole class, while the controller is made anew for each
    // test. The controller is declared second and is thus destroyed before the simulator.
    VmeSimProcess sim;
    std::unique_ptr<VmUsb> controller;

    // Writes a control word with only the stop flag and waits until the status reports it. If the
    // wait fails, the macro returns from this helper only; the test is marked as failed, but the
    // calling function runs on.
    void stopModule(VmeModule &module)
    {
        ModuleControl stop;
        stop.setStop(true);
        module.setControl(stop);
        QTRY_VERIFY_WITH_TIMEOUT(module.status().stop(), 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        sim.exportSocket();
    }
    // Runs before every test function and every data row. It takes back what an earlier row left
    // in the shared simulator, such as a bus fault or SET ticking 0, and then adds a fresh class
    // 29 module with three channels.
    void init()
    {
        QVERIFY(sim.ok("CLEAR"));
        QVERIFY(sim.ok("FAULT CLEAR"));
        QVERIFY(sim.ok("SET ticking 1"));
        QVERIFY(sim.ok("ADD 29 8000 3"));
        controller = std::make_unique<VmUsb>();
        QVERIFY(controller->connect(QString()));
    }
    // Runs after a failed test too, so no controller is carried over into the next one.
    void cleanup() { controller.reset(); }

    void resetWritesTheDefaultsInOrder()
    {
        VmeModule module(controller.get(), Base);
        module.deviceClass();
        // Under kV the nominal reads back in kilovolts; the check still holds.
        module.setVoltageUnit(QStringLiteral("kV"));
        // Values away from the defaults, so the checks below can only pass if the reset really
        // writes: nominal, set value and control of some channels, and the voltage ramp.
        QVERIFY(sim.pokeFloat(channelRegister(1, ChVoltageNominal), 2000.0f));
        QVERIFY(sim.pokeFloat(channelRegister(1, ChVoltageSet), 1500.0f));
        QVERIFY(sim.poke32(channelRegister(2, ChControl), 0x8)); // on
        QVERIFY(sim.pokeFloat(VoltageRamp, 10.0f));
        // Done before clearLog(), so the log holds the writes of the reset alone.
        stopModule(module);
        // A known starting state: a successful reset must move it to ModuleConnecting, while a
        // failed one leaves it at ModuleShown.
        module.setConnectionState(ModuleShown);
        QVERIFY(sim.clearLog());

        TestPrompter prompter;
        FactorySettings worker(nullptr);
        QVERIFY(worker.factoryReset(&module));
        QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));

        for (int ch = 0; ch < 3; ++ch) {
            QCOMPARE(sim.peekFloat(channelRegister(ch, ChVoltageNominal)), 6000.0f);
            QCOMPARE(sim.peekFloat(channelRegister(ch, ChCurrentNominal)), 0.001f);
            QCOMPARE(sim.peekFloat(channelRegister(ch, ChVoltageSet)), 0.0f);
            QCOMPARE(sim.peekFloat(channelRegister(ch, ChCurrentSet)), 0.001f);
            QCOMPARE(sim.peekFloat(channelRegister(ch, ChVoltageMax)), 0.0f);
            QCOMPARE(sim.peek32(channelRegister(ch, ChControl)), 0u);
            // Compared with all bits passed through the mask class, not with 0xFFFFFFFF itself,
            // since bits without a flag are lost on the way.
            QCOMPARE(module.channelEventMask(ch).vqslStatusWord(),
                ChannelEventMask::fromVqslStatusWord(0xFFFFFFFFu).vqslStatusWord());
        }
        QCOMPARE(module.voltageRampSpeed(), 1.0f);
        QCOMPARE(module.currentRampSpeed(), 50.0f);
        QCOMPARE(module.eventChannelMask(), 0xFFFFFFFFu);
        QCOMPARE(module.eventGroupMask(), 0xFFFFFFFFu);
        // Every flag that the module's VME word carries.
        const ModuleEventMask all = ModuleEventMask::fromVqslStatusWord(0xFFFFFFFFu);
        // This mask is passed through the VME word and back for the expected value, because a flag
        // which that word cannot carry cannot be read back from the module.
        QCOMPARE(module.eventMask().vqslStatusWord(),
            ModuleEventMask::fromVmeStatusWord(all.vmeStatusWord()).vqslStatusWord());
        QCOMPARE(module.digitalFilter(), 64u);
        QCOMPARE(module.adcSamplesPerSecond(), 500u);
        QCOMPARE(module.restartTime(), 0u);
        QCOMPARE(int(module.connectionState()), int(ModuleConnecting));

        // Channels in turn, then the module values, then the save.
        const QByteArrayList writes = sim.writes();
        // The log shows a 32-bit register as 16-bit writes with the lower half at address + 2, so
        // searching there finds the write that completes the register.
        const int lastChannel = writeIndex(writes, channelRegister(2, ChCurrentMin) + 2, true);
        const int ramp = writeIndex(writes, VoltageRamp + 2);
        const int channelMask = writeIndex(writes, EventChannelMask + 2);
        const int save = writeIndex(writes, Control + 2, true);
        QVERIFY(writeIndex(writes, channelRegister(0, ChCurrentMin) + 2)
            < writeIndex(writes, channelRegister(1, ChVoltageSet) + 2));
        // A missing write gives -1, which would slip through the comparisons. With this index at 0
        // or more, the chain below also proves that the other three writes were found.
        QVERIFY(lastChannel >= 0);
        QVERIFY(lastChannel < ramp);
        QVERIFY(ramp < channelMask);
        QVERIFY(channelMask < save);
        ModuleControl saveWord;
        saveWord.setAdjustment(true);
        saveWord.setStop(true);
        saveWord.setClear(true);
        saveWord.setSaveSetValues(true);
        // The list cannot be empty here, as save was just shown to be a valid index. Only the
        // lower half of the control word is written at Control + 2, hence the mask.
        QCOMPARE(
            valuesWritten(writes, Control + 2).constLast(), saveWord.vqslControlWord() & 0xFFFF);
    }

    void resetStopsAtTheFirstFailure_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("message");
        // The fault address is 8170, so channel 0 is reset, channel 1 fails and channel 2 must
        // stay untouched. The second row leaves the module running, as the reset has to wait for
        // STOP itself for that wait to fail.
        QTest::newRow("channel 1 nominal")
            << QByteArray("FAULT BUS ") + hexAddress(channelRegister(1, ChVoltageNominal)) << true
            << "Error resetting Channel 1 voltage nominal. Giving up.";
        QTest::newRow("never in STOP") << QByteArray("SET ticking 0") << false
                                       << "Error setting Module to mode STOP. Giving up.";
    }
    void resetStopsAtTheFirstFailure()
    {
        QFETCH(QByteArray, fault);
        QFETCH(bool, stopped);
        QFETCH(QString, message);
        VmeModule module(controller.get(), Base);
        module.deviceClass();
        if (stopped)
            stopModule(module);
        module.setConnectionState(ModuleShown);
        // Set only after the layout was read and the module was stopped, so the fault meets the
        // reset and not the preparation.
        QVERIFY(sim.ok(fault));
        QVERIFY(sim.clearLog());

        TestPrompter prompter;
        FactorySettings worker(nullptr);
        QVERIFY(!worker.factoryReset(&module));
        // Exactly one message: the steps after the failed one must not report anything further.
        QCOMPARE(prompter.asked, QStringList {message});

        const QByteArrayList writes = sim.writes();
        ModuleControl stop;
        stop.setStop(true);
        // Nothing was saved: every control word written holds the stop flag only.
        for (uint value : valuesWritten(writes, Control + 2))
            QCOMPARE(value, stop.vqslControlWord() & 0xFFFF);
        if (stopped) {
            // The later channels and the module values were left alone.
            QCOMPARE(writeIndex(writes, channelRegister(2, ChVoltageSet)), -1);
            QCOMPARE(writeIndex(writes, VoltageRamp), -1);
        }
        QCOMPARE(int(module.connectionState()), int(ModuleShown));
    }

    void moduleThatGoesAwayEndsTheReset()
    {
        auto *module = new VmeModule(controller.get(), Base);
        // Unlike in the test above, the module is not stopped first; the reset has to wait for
        // STOP, and that wait processes the events in which the timer fires.
        module->deviceClass();
        // Gone while the reset waits for the module to reach STOP.
        QTimer::singleShot(0, module, [module] { delete module; });
        TestPrompter prompter;
        FactorySettings worker(nullptr);
        // The pointer is dangling once this returns, so nothing below may use it.
        QVERIFY(!worker.factoryReset(module));
        QCOMPARE(prompter.asked,
            QStringList {
                "The module went away during the factory reset. Nothing more was written."});
    }

    void sameValueIsRelative_data()
    {
        QTest::addColumn<double>("written");
        QTest::addColumn<double>("read");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << 6000.0 << 6000.0 << true;
        QTest::newRow("kV round trip") << 6000.0 << double(6.0f * 1000.0f) << true;
        QTest::newRow("percent round trip")
            << 3000.0 << double(3000.0f * (100.0f / 8388607.0f) * (8388607.0f / 100.0f)) << true;
        QTest::newRow("small current") << 0.000125 << double(0.000125f) << true;
        // One part in 6000, about 0.00017, must already count as different, which bounds the
        // tolerance from above.
        QTest::newRow("different") << 6000.0 << 6001.0 << false;
        // Next to zero there is no absolute margin, so even 1e-9 differs.
        QTest::newRow("zero against small") << 0.0 << 1e-9 << false;
        QTest::newRow("not a number") << 1.0 << std::nan("") << false;
    }
    void sameValueIsRelative()
    {
        QFETCH(double, written);
        QFETCH(double, read);
        QFETCH(bool, same);
        QCOMPARE(FactorySettings::sameValue(written, read), same);
    }

    void registerTestWalksTheFlagBits_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("channelPasses");
        QTest::newRow("no channels") << 0 << 0;
        QTest::newRow("16 channels") << 16 << 16;
        QTest::newRow("32 channels") << 32 << 32;
        // The channel mask is a 32-bit value with one bit per channel, so channels from 32 up have
        // no bit and are not walked.
        QTest::newRow("48 channels") << 48 << 32;
    }
    void registerTestWalksTheFlagBits()
    {
        QFETCH(int, channels);
        QFETCH(int, channelPasses);
        DialogFactory dialog;
        dialog.show();
        dialog.setChannelNumber(0, channels);
        // A module that keeps what has a flag, as the register does.
        ModuleEventMask mask;
        uint channelMask = 0;
        QList<uint> sentChannelMasks;
        // Connected before the test is started, because the first mask is sent from the click slot
        // and would otherwise be missed.
        connect(&dialog, &DialogFactory::setModuleEventMask,
            [&](int, ModuleEventMask value) { mask = value; });
        connect(&dialog, &DialogFactory::setModuleEventChannelMask, [&](int, uint value) {
            channelMask = value;
            sentChannelMasks.append(value);
        });
        QMetaObject::invokeMethod(&dialog, "on_btnVmeTest_clicked");
        // Each round answers with the mask last sent, as a module that stores it would. At most 16
        // module and 32 channel masks are sent, so 200 rounds are ample and merely stop the loop
        // if the dialog never becomes Idle.
        for (int round = 0; round < 200 && dialog.state() != DialogFactory::Idle; ++round) {
            if (dialog.state() == DialogFactory::EventMaskTest)
                dialog.updateModuleEventMask(0, mask);
            else
                dialog.updateModuleEventChannelMask(0, channelMask);
        }
        QCOMPARE(dialog.state(), int(DialogFactory::Idle));

        const QStringList lines = dialog.logText().split('\n');
        const QStringList maskLines = lines.filter("Module EventMask");
        // The bits of the lower 16 that survive the mask class. Only these are tested, one log
        // line each; 0x0008 has no flag and is left out.
        const uint flags = ModuleEventMask::fromVqslStatusWord(0xFFFF).vqslStatusWord();
        QCOMPARE(maskLines.size(), qPopulationCount(flags));
        QVERIFY(!maskLines.contains("Module EventMask 0x0008 passed"));
        QVERIFY(maskLines.contains("Module EventMask 0x0001 passed"));
        QCOMPARE(lines.filter("Module EventChannelMask").size(), channelPasses);
        QCOMPARE(sentChannelMasks.size(), channelPasses);
        // The last of 32 passes tests bit 31, that is 1u << 31.
        if (channelPasses == 32)
            QCOMPARE(sentChannelMasks.constLast(), 0x80000000u);
        QCOMPARE(lines.constLast(), QStringLiteral("Test finished!"));
    }

    void registerTestFailsAfterItsTimeLimit()
    {
        DialogFactory dialog;
        dialog.show();
        dialog.setChannelNumber(0, 8);
        dialog.setStepTimeout(50);
        QMetaObject::invokeMethod(&dialog, "on_btnVmeTest_clicked");
        // The module keeps answering with a mask that is not the one sent.
        dialog.updateModuleEventMask(0, ModuleEventMask::fromVqslStatusWord(0x4));
        // The wrong answer does not end the test by itself. The dialog goes on waiting until the
        // step time is over and then reports the value it read last, here 0x0004.
        QTRY_COMPARE(dialog.state(), int(DialogFactory::Idle));
        QVERIFY2(dialog.logText().endsWith(
                     "Module EventMask 0x0001 did not read back (read 0x0004). Test failed!"),
            qPrintable(dialog.logText()));

        // Nothing is connected to the dialog, so no STOP is ever reported and the same short step
        // time ends the factory reset.
        QMetaObject::invokeMethod(&dialog, "on_btnFactoryReset_clicked");
        QTRY_COMPARE(dialog.state(), int(DialogFactory::Idle));
        QVERIFY(
            dialog.logText().endsWith("The module did not reach Mode STOP. Nothing was reset."));
    }

    // Both forms at their default size; VARN_SCREENSHOT_DIR keeps a picture of each.
    void formsAtTheirDefaultSize()
    {
        DialogFactory factory;
        DialogWriteProfile profile;
        profile.show();
        profile.addToLog(QStringLiteral("Module.VoltageRampSpeed (%)\t1"));
        factory.show();
        QCOMPARE(factory.size(), QSize(620, 439));
        QCOMPARE(profile.size(), QSize(605, 381));
        QCOMPARE(factory.windowTitle(), QStringLiteral("Factory Settings"));
        QCOMPARE(profile.windowTitle(), QStringLiteral("Write Profile to Module"));
        for (QWidget *form : {static_cast<QWidget *>(&factory), static_cast<QWidget *>(&profile)}) {
            for (auto *button : form->findChildren<QPushButton *>()) {
                // geometry() is relative to the parent widget, so it can be compared with
                // form->rect() for buttons placed directly on the form.
                QVERIFY(form->rect().contains(button->geometry()));
                // A button narrower than its size hint would cut off its text.
                QVERIFY(button->width() >= button->sizeHint().width());
            }
        }
        const QString folder = qEnvironmentVariable("VARN_SCREENSHOT_DIR");
        // An unset variable yields an empty string, and no picture is written.
        if (!folder.isEmpty()) {
            factory.grab().save(folder + QStringLiteral("/dialogfactory.png"));
            profile.grab().save(folder + QStringLiteral("/dialogwriteprofile.png"));
        }
    }

    void windowResetsWithThePollGivenBack_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << QByteArray() << "Reset to Factory Settings done!";
        // The address is 8000 + 100 + 34 = 8134 in hexadecimal, a register of channel 0. The fault
        // strikes after STOP was reached, so both rows can expect the STOP line in the log.
        QTest::newRow("failure") << QByteArray("FAULT BUS ")
                + hexAddress(channelRegister(0, ChCurrentNominal))
                                 << "Reset to Factory Settings failed!";
    }
    void windowResetsWithThePollGivenBack()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, outcome);
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 2);
        settings->setValue(QStringLiteral("VmeController"), 0);
        settings->sync();
        // Gives up the controller from init() before the window is built, so the two do not use
        // the crate side by side.
        controller.reset();
        TestPrompter prompter;
        VarnControl window;
        QCOMPARE(window.moduleCount(), 1);
        // Set after the window has found its module, so that the fault hits the reset rather than
        // the search.
        if (!fault.isEmpty())
            QVERIFY(sim.ok(fault));

        window.on_actionFactorySettings_triggered();
        auto *dialog = window.findChild<DialogFactory *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        auto *reset = dialog->findChild<QPushButton *>(QStringLiteral("btnFactoryReset"));
        QTest::mouseClick(reset, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->logText().endsWith(outcome), 20000);
        QVERIFY(dialog->logText().contains("Module is now in Mode STOP."));
        // The dialog and the window's actions must be usable again on both paths, not just after
        // success.
        QVERIFY(dialog->isEnabled());
        QVERIFY(window.findChild<QAction *>(QStringLiteral("actionFactorySettings"))->isEnabled());
        QVERIFY(window.findChild<QAction *>(QStringLiteral("actionController"))->isEnabled());
        QCOMPARE(prompter.asked.size(), fault.isEmpty() ? 0 : 1);
        // The poll runs again.
        QVERIFY(sim.clearLog());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.log().isEmpty(), 5000);
    }
};

QTEST_MAIN(TestFactorySettings)
#include "tst_factorysettings.moc"
