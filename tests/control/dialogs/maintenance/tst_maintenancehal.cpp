// Module maintenance from the window on a module of the scriptable HAL library:
// the factory reset's items in order, a profile saved and loaded back, a load
// the module cannot take refused with its reason, the poll running again after
// each, the special mode's poll stops given back, and nothing at all without a
// current module.
#include "basemodule.h"
#include "credentials.h"
#include "dialogfactory.h"
#include "dialogspecial.h"
#include "memorycredentialstore.h"
#include "scriptablehal.h"
#include "settings.h"
#include "testprompter.h"
#include "varncontrol.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

// scriptModule announces this number as ChannelNumber and scripts as many channel blocks. The
// tests name channels 0 and 1 literally, for example "0.1.1.VoltageSet=101", so a smaller value
// would leave them without their items.
constexpr int Channels = 2;

// Records the file dialogs too, so that no test opens a real one.
class FilePrompter : public TestPrompter
{
public:
    // The default openName is empty, which is what a cancelled file dialog returns. The caption is
    // recorded either way, so a test can prove that no file dialog was asked for.
    QString getOpenFileName(
        QWidget *, const QString &caption, const QString &, const QString &) override
    {
        fileDialogs.append(caption);
        return openName;
    }
    QString getSaveFileName(
        QWidget *, const QString &caption, const QString &, const QString &) override
    {
        fileDialogs.append(caption);
        return saveName;
    }
    // Answers as if the operator had cancelled. The ok pointer is optional, hence the check before
    // writing through it.
    QString getItem(QWidget *, const QString &, const QString &label, const QStringList &, int,
        bool, bool *ok) override
    {
        asked.append(label);
        if (ok)
            *ok = false;
        return QString();
    }
    // The dialog is never opened and no event loop runs here: its class name is noted and Accepted
    // comes back at once. A test can thus name the dialog it expects, such as
    // "DialogWriteProfile".
    int exec(QDialog *dialog) override
    {
        ++runs;
        shown.append(dialog->metaObject()->className());
        return QDialog::Accepted;
    }

    QString openName;
    QString saveName;
    QStringList fileDialogs;
    QStringList shown;
    int runs = 0;
};

// Decimal text, the form in which the tests look for a control word after "Control=" in the log.
QString word(uint value)
{
    return QString::number(value);
}

} // namespace

// The HAL, the credential store and the folder live for the whole run, while each test scripts its
// module, makes its prompter and only then opens a window. The script has to come first because
// openWindow waits for the modules that it describes. The window is declared last, so it would
// also be destroyed before the members it works on.
class TestMaintenanceHal : public QObject
{
    Q_OBJECT

private:
    ScriptableHal hal;
    MemoryCredentialStore credentials;
    QTemporaryDir dir;
    std::unique_ptr<VarnControl> window;

    // Only the writes, in the order they were logged, without their prefix: "set
    // 0.1.0.VoltageSet=0" becomes "0.1.0.VoltageSet=0". The tests rely on this order and on whole
    // entries being comparable.
    QStringList sets() const
    {
        return hal.log(QStringLiteral("set "))
            .replaceInStrings(QRegularExpression(QStringLiteral("^set ")), QString());
    }

    // The reset comes first so that no item of an earlier test survives. With present false the
    // HAL is left at that, and the window finds no module.
    void scriptModule(bool present = true)
    {
        hal.reset();
        if (!present)
            return;
        hal.setItem("0.ModuleList", "1");
        hal.setItem("0.1.Alive", "1");
        hal.setItem("0.1.ChannelNumber", QByteArray::number(Channels));
        hal.setItem("0.1.FirmwareName", "M71T3");
        hal.setItem("0.1.DeviceClass", "20");
        hal.setItem("0.1.SerialNumber", "480001");
        hal.setItem("0.1.Control", "0");
        hal.setItem("0.1.VoltageRampSpeed", "2.5");
        hal.setItem("0.1.CurrentRampSpeed", "50");
        // The word is built through ModuleStatus, so the test holds no bit position of its own for
        // the stop state.
        ModuleStatus status;
        status.setStop(true);
        hal.setItem("0.1.Status", QByteArray::number(status.vqslStatusWord()));
        // The set voltages differ, 100 for channel 0 and 101 for channel 1, so that a mix-up of
        // the channels shows in a saved or loaded profile.
        for (int channel = 0; channel < Channels; ++channel) {
            const QByteArray c = "0.1." + QByteArray::number(channel) + '.';
            hal.setItem(c + "VoltageNominal", "3000");
            hal.setItem(c + "CurrentNominal", "0.004");
            hal.setItem(c + "VoltageSet", QByteArray::number(100 + channel));
            hal.setItem(c + "CurrentSet", "0.001");
            hal.setItem(c + "Control", "0");
        }
    }

    void openWindow(int expectedModules)
    {
        window = std::make_unique<VarnControl>();
        // An absent module gives no event to wait for. The fixed 300 ms leave time for one to turn
        // up wrongly before the count is checked.
        if (expectedModules == 0) {
            QTest::qWait(300);
            QCOMPARE(window->moduleCount(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(window->moduleCount(), expectedModules, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window->pollRunning(), 5000);
    }

    // The flag alone does not show that the module is being read. The log is cleared first, so the
    // "get 0.1." that ends the wait must come from a read made after this point.
    void expectPollAgain()
    {
        QVERIFY(window->pollRunning());
        hal.clearLog();
        QTRY_VERIFY_WITH_TIMEOUT(!hal.log(QStringLiteral("get 0.1.")).isEmpty(), 5000);
    }

private slots:
    // The C locale keeps the decimal point in numbers such as "2.5", whatever the machine's own
    // setting.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QLocale::setDefault(QLocale::c());
        Credentials::setStore(&credentials);
        QVERIFY(hal.open());
    }
    // Every test starts from the same settings, so that nothing stored by the window of one test
    // steers the next.
    void init()
    {
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 3);
        settings->sync();
    }
    // QtTest calls this after a failed test too, so a window never lives on into the next test,
    // which rescripts the HAL.
    void cleanup() { window.reset(); }
    // The store is a member of this object, so the global pointer to it is withdrawn before the
    // member goes.
    void cleanupTestCase() { Credentials::setStore(nullptr); }

    void factoryResetSendsTheItemsInOrder()
    {
        scriptModule();
        FilePrompter prompter;
        openWindow(1);
        // The spy must exist before the call: its count is checked right after
        // storeFactorySettings returns, without a wait, so the signal has to be emitted within
        // that call.
        QSignalSpy done(window.get(), &VarnControl::factoryResetDone);
        hal.clearLog();
        window->storeFactorySettings(480001);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), 480001);
        QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));

        const QStringList written = sets();
        // Compares whole entries and gives the first position, or -1 with a warning that lists
        // everything written. The warning shows which item a failed order check was missing.
        auto at = [&](const QString &entry) {
            const int index = written.indexOf(entry);
            if (index < 0)
                qWarning("missing %s in %s", qPrintable(entry), qPrintable(written.join(' ')));
            return index;
        };
        // All four bits are expected in one single control write. Since the entry is compared as a
        // whole, a write with one bit more or less does not match.
        ModuleControl save;
        save.setAdjustment(true);
        save.setStop(true);
        save.setClear(true);
        save.setSaveSetValues(true);
        const int channel0 = at(QStringLiteral("0.1.0.VoltageSet=0"));
        const int channel1 = at(QStringLiteral("0.1.1.VoltageSet=0"));
        const int ramp = at(QStringLiteral("0.1.VoltageRampSpeed=1"));
        const int saved = at("0.1.Control=" + word(save.vqslControlWord()));
        // Only the first index needs the test against 0. The chain channel0 < channel1 < ramp <
        // saved then rules out -1 for the others as well.
        QVERIFY(channel0 >= 0);
        QVERIFY(channel0 < channel1);
        QVERIFY(channel1 < ramp);
        QVERIFY(ramp < saved);
        QVERIFY(written.indexOf(QStringLiteral("0.1.1.CurrentSet=0.004")) < ramp);
        expectPollAgain();
    }

    void profileSavedAndLoadedBack_data()
    {
        QTest::addColumn<QString>("voltageUnit");
        QTest::newRow("V") << "V";
        QTest::newRow("kV") << "kV";
    }
    void profileSavedAndLoadedBack()
    {
        QFETCH(QString, voltageUnit);
        scriptModule();
        FilePrompter prompter;
        openWindow(1);
        // The file holds volts whatever the display unit.
        window->currentModule()->setVoltageUnit(voltageUnit);
        // The name is given without a suffix and the window appends it: "hal-kV" is saved as
        // "hal-kV.txt".
        prompter.saveName = dir.filePath(QStringLiteral("hal-") + voltageUnit);
        window->on_actionSaveProfile_triggered();
        const QString path = prompter.saveName + QStringLiteral(".txt");
        QVERIFY(QFileInfo::exists(path));
        QSettings file(path, QSettings::IniFormat);
        // Channel 1 was scripted with 100 + 1 volts, and voltages are written with three decimals.
        // With the kV display unit the text must still be 101.000, not 0.101.
        QCOMPARE(file.value(QStringLiteral("Channel1/VoltageSet")).toString(),
            QStringLiteral("101.000"));
        QCOMPARE(file.value(QStringLiteral("Channel1/VoltageMaxSet")).toString(),
            QStringLiteral("3000.000"));
        // The script gives no module masks: the operator learns they were left empty, and
        // fills them in before the load, which refuses an empty value.
        QCOMPARE(prompter.asked.size(), 1);
        QVERIFY2(prompter.asked.first().contains(QStringLiteral("Module/EventChannelMask")),
            qPrintable(prompter.asked.first()));
        QCOMPARE(file.value(QStringLiteral("Module/EventChannelMask")).toString(), QString());
        // Emptied so that the list compared after the load holds the load's messages only.
        prompter.asked.clear();
        expectPollAgain();
        {
            // The block ends before the load begins, because QSettings writes its pending changes
            // out at the latest when it is destroyed.
            QSettings edit(path, QSettings::IniFormat);
            for (const QString &key : edit.allKeys()) {
                if (edit.value(key).toString().isEmpty())
                    edit.setValue(key, QStringLiteral("0"));
            }
        }

        hal.clearLog();
        prompter.openName = path;
        window->on_actionLoadProfile_triggered();
        QCOMPARE(prompter.shown, QStringList {"DialogWriteProfile"});
        QCOMPARE(prompter.asked, QStringList {"Profile written into device!"});
        const QStringList written = sets();
        QVERIFY2(written.contains(QStringLiteral("0.1.0.VoltageSet=100")),
            qPrintable(written.join(' ')));
        QVERIFY(written.contains(QStringLiteral("0.1.1.VoltageSet=101")));
        QVERIFY(written.contains(QStringLiteral("0.1.1.CurrentSet=0.001")));
        expectPollAgain();
    }

    void loadTheModuleCannotTakeIsRefused()
    {
        scriptModule();
        FilePrompter prompter;
        openWindow(1);
        // This back-end cannot change a channel's nominal voltage.
        const QString path = dir.filePath(QStringLiteral("other.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The module is scripted with 3000 V and 0.004 A. The current therefore agrees and the
            // voltage alone is what the module cannot take.
            file.write("[Channel0]\nVoltageMaxSet=2000.000\nCurrentMaxSet=0.004000\n");
        }
        prompter.openName = path;
        hal.clearLog();
        window->on_actionLoadProfile_triggered();
        // The message is compared character for character. Its read-back value, 3000 V, is the
        // scripted nominal that stayed in place.
        QCOMPARE(prompter.asked,
            QStringList {"Error setting Channel 0 VoltagMaxSet to 2000 V (read back 3000 V). "
                         "Giving up."});
        // Nothing of the channel's set values and no save went out.
        for (const QString &entry : sets()) {
            QVERIFY2(!entry.contains(QStringLiteral("VoltageSet")), qPrintable(entry));
        }
        expectPollAgain();
    }

    void specialModeStopsOfThePollAreGivenBack()
    {
        scriptModule();
        FilePrompter prompter;
        openWindow(1);
        window->on_actionSpecialMode_triggered();
        auto *dialog = window->findChild<DialogSpecial *>();
        QVERIFY(dialog);

        // Code 14 stops the poll for the preparation and 3 gives it back. Further down 12 stops it
        // as well, but the end of a transfer leaves that stop alone and 7 has to lift it.
        window->specialControl(480001, 14);
        QVERIFY(!window->pollRunning());
        window->specialControl(480001, 3);
        QVERIFY(window->pollRunning());

        // A transfer given up during the preparation gives the poll back.
        window->specialControl(480001, 14);
        // The signal is emitted in the dialog's place, so no real transfer is needed to reach the
        // window's handling of one that was given up.
        emit dialog->transferEnded(false);
        QVERIFY(window->pollRunning());
        // Only a stop of the preparation is undone.
        window->specialControl(480001, 12);
        QVERIFY(!window->pollRunning());
        emit dialog->transferEnded(true);
        QVERIFY(!window->pollRunning());
        window->specialControl(480001, 7);
        QVERIFY(window->pollRunning());
    }

    void baseAddressTellsWhyNotOutsideVme()
    {
        scriptModule();
        FilePrompter prompter;
        openWindow(1);
        hal.clearLog();
        window->on_actionProgramNewBaseAddress_triggered();
        QCOMPARE(prompter.asked,
            QStringList {"Only VME modules have a base address that can be programmed. This "
                         "connection reaches its modules another way."});
        // The refusal comes before anything is sent, and the poll is found running directly
        // afterwards, without a wait.
        QVERIFY(sets().isEmpty());
        QVERIFY(window->pollRunning());
    }

    void withoutModuleEveryActionDoesNothing()
    {
        scriptModule(false);
        FilePrompter prompter;
        openWindow(0);
        QSignalSpy failed(window.get(), &VarnControl::factoryResetFailed);
        // Whether the poll runs without a module is not what this test decides. The state is noted
        // here and only has to be the same at the end.
        const bool running = window->pollRunning();
        window->on_actionFactorySettings_triggered();
        window->on_actionLoadProfile_triggered();
        window->on_actionSaveProfile_triggered();
        window->on_actionProgramNewBaseAddress_triggered();
        window->on_actionSpecialMode_triggered();
        window->storeFactorySettings(7);
        QVERIFY(prompter.fileDialogs.isEmpty());
        QVERIFY(prompter.asked.isEmpty());
        QCOMPARE(prompter.runs, 0);
        QVERIFY(!window->findChild<DialogFactory *>());
        QVERIFY(!window->findChild<DialogSpecial *>());
        // The spy covers all the calls above. The one signal allowed is for the direct request,
        // whose serial number 7 belongs to no module; the menu actions must not add another.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(window->pollRunning(), running);
    }
};

QTEST_MAIN(TestMaintenanceHal)
#include "tst_maintenancehal.moc"
