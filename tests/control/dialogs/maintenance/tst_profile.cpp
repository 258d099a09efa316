// Saving and loading module profiles with the simulated VME crate: the file
// format, volts and amperes whatever the display unit, other groups kept, write
// failures reported, every value back after a load, nothing written from a
// damaged file or on Cancel, and the window's actions around both.
#include "dialogwriteprofile.h"
#include "factorysettings.h"
#include "profilefile.h"
#include "prompter.h"
#include "settings.h"
#include "varncontrol.h"
#include "vmemodule.h"
#include "vmesimprocess.h"
#include "vmusb.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <functional>
#include <memory>

namespace {

// Stands in for the operator as long as the object lives: the constructor installs it and keeps
// the prompter it replaces, the destructor puts that one back. It must therefore exist before the
// first action that may ask something, and go out of scope in the reverse order when several are
// nested.
class FilePrompter : public Prompter
{
public:
    FilePrompter() { previous = Prompter::install(this); }
    ~FilePrompter() override { Prompter::install(previous); }

    // The request is kept as "caption|directory|filter", and each file dialog overwrites the one
    // before. An empty fileName, the default, stands for a cancelled dialog.
    QString getSaveFileName(
        QWidget *, const QString &caption, const QString &directory, const QString &filter) override
    {
        asked = caption + '|' + directory + '|' + filter;
        return fileName;
    }
    QString getOpenFileName(
        QWidget *, const QString &caption, const QString &directory, const QString &filter) override
    {
        asked = caption + '|' + directory + '|' + filter;
        return openName;
    }
    // Warnings and information texts go into the same list in the order they appear, so a test
    // sees the text of a message but not its kind.
    QMessageBox::StandardButton warning(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton information(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return QMessageBox::Ok;
    }
    // The log text is copied first, which fixes it as the operator would see it when asked to
    // confirm. Then duringExec runs as if the dialog were still open, and only after that is the
    // answer returned. Text added to the dialog later is missing from listing.
    int exec(QDialog *dialog) override
    {
        ++execs;
        if (auto *profile = qobject_cast<DialogWriteProfile *>(dialog))
            listing = profile->logText();
        if (duringExec)
            duringExec();
        return result;
    }

    QString fileName;
    QString openName;
    QString asked;
    QStringList messages;
    QString listing;
    int execs = 0;
    int result = QDialog::Accepted;
    // Optional: calling an empty std::function throws, so exec tests it before the call.
    std::function<void()> duringExec;

private:
    Prompter *previous = nullptr;
};

// A file that cannot be opened gives an empty array, just like an empty file. Two missing files
// would compare equal, so a comparison needs a second check on the content.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One simulator process serves the whole run, while init gives every test a fresh crate and a
// fresh controller. Tests work on two levels: some drive FactorySettings and ProfileFile on a
// VmeModule of their own, others drive a whole VarnControl window, and these drop the test's
// controller first.
class TestProfile : public QObject
{
    Q_OBJECT

private:
    VmeSimProcess sim;
    QTemporaryDir dir;
    std::unique_ptr<VmUsb> controller;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        sim.exportSocket();
    }
    void init()
    {
        // The crate is emptied before the module is added, so no register poked by an earlier test
        // remains. The new module is of class 29 at hexadecimal address 8000 and has three
        // channels.
        QVERIFY(sim.ok("CLEAR"));
        QVERIFY(sim.ok("ADD 29 8000 3"));
        controller = std::make_unique<VmUsb>();
        QVERIFY(controller->connect(QString()));
    }
    // The window tests have already released the controller; a second reset of an empty pointer
    // does nothing.
    void cleanup() { controller.reset(); }

    void savesVoltsAndAmperesInTheFileFormat()
    {
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        module.setVoltageUnit(QStringLiteral("kV"));
        QVERIFY(sim.poke32(0x8000 + 12, 0x00010008)); // control with bit 16
        // Module registers lie at the base address, and the channel blocks follow from offset 256
        // at 64 bytes each, with the set voltage at 16. Channel 0's is at 0x8110, channel 1's at
        // 0x8150.
        QVERIFY(sim.pokeFloat(0x8000 + 256 + 16, 1500.0f));
        QVERIFY(sim.poke32(0x8000 + 20, 0x0000ABCD));
        const QString path = dir.filePath(QStringLiteral("kv.txt"));
        QString error;
        QVERIFY2(FactorySettings::saveProfile(&module, path, &error), qPrintable(error));
        QVERIFY(error.isEmpty());

        QSettings file(path, QSettings::IniFormat);
        // The control word is written without leading zeros, the masks padded to eight digits. The
        // poked 0x00010008 thus appears as 0x10008, but 0xABCD as 0x0000ABCD.
        QCOMPARE(file.value("Module/Control").toString(), QStringLiteral("0x10008"));
        QCOMPARE(file.value("Module/EventChannelMask").toString(), QStringLiteral("0x0000ABCD"));
        QCOMPARE(file.value("Module/VoltageRampSpeed").toString(), QStringLiteral("10.000"));
        // The unit is kV here, yet the file must hold 1500.000 and not 1.500, since a load reads
        // the number as volts.
        QCOMPARE(file.value("Channel0/VoltageSet").toString(), QStringLiteral("1500.000"));
        QCOMPARE(file.value("Channel0/VoltageMaxSet").toString(), QStringLiteral("6000.000"));
        // Currents get six decimals where voltages get three: at three, a bound such as 0.000125 A
        // would be stored as zero.
        QCOMPARE(file.value("Channel2/CurrentMaxSet").toString(), QStringLiteral("0.001000"));
        // The module has channels 0 to 2, so a group for channel 3 would mean that the save ran
        // past the end.
        QVERIFY(!file.childGroups().contains(QStringLiteral("Channel3")));
    }

    void displayUnitDoesNotChangeTheFile()
    {
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        QVERIFY(sim.pokeFloat(0x8000 + 256 + 64 + 16, 1234.5f));
        const QString volts = dir.filePath(QStringLiteral("v.txt"));
        const QString kilovolts = dir.filePath(QStringLiteral("k.txt"));
        // A caller with no use for the error text passes nullptr.
        QVERIFY(FactorySettings::saveProfile(&module, volts, nullptr));
        module.setVoltageUnit(QStringLiteral("kV"));
        QVERIFY(FactorySettings::saveProfile(&module, kilovolts, nullptr));
        QCOMPARE(fileContent(kilovolts), fileContent(volts));
        // Guards the comparison above, which two empty or unreadable files would pass as well. The
        // value was poked into channel 1.
        QVERIFY(fileContent(volts).contains("VoltageSet=1234.500"));
    }

    void keepsTheFilesOtherGroups()
    {
        const QString path = dir.filePath(QStringLiteral("big.txt"));
        {
            // The block makes QSettings write the file before the save opens it. Channel 9 is
            // chosen because the three-channel module cannot write that group itself.
            QSettings file(path, QSettings::IniFormat);
            file.setValue(QStringLiteral("Channel9/VoltageSet"), QStringLiteral("99.000"));
        }
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        QVERIFY(FactorySettings::saveProfile(&module, path, nullptr));
        QSettings file(path, QSettings::IniFormat);
        QCOMPARE(file.value("Channel9/VoltageSet").toString(), QStringLiteral("99.000"));
        // The last channel of the module must be there too, which shows that the save added its
        // groups to the existing file.
        QVERIFY(file.contains(QStringLiteral("Channel2/Control")));
    }

    void reportsAFileThatCannotBeWritten()
    {
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        // A folder that cannot exist: its name is taken by a file.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = dir.filePath(QStringLiteral("blocker/p.txt"));
        QString error;
        QVERIFY(!FactorySettings::saveProfile(&module, path, &error));
        // The text names the full path, so the operator can tell which place refused the file.
        QCOMPARE(error, QStringLiteral("The profile could not be written to file %1.").arg(path));
    }

    // A value the module does not report stays empty in the file, never 0 that a later load
    // would write back: the operator is told which value it is, and the load refuses it.
    void unreportedValueIsLeftEmpty_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("key");
        QTest::newRow("module control") << 12 << "Module/Control";
        // Channel 1's voltage bound register of the class 29 module.
        QTest::newRow("channel bound") << 256 + 64 + 32 << "Channel1/VoltageIlkMaxSet";
    }
    void unreportedValueIsLeftEmpty()
    {
        QFETCH(int, offset);
        QFETCH(QString, key);
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        // The simulator takes the address in hexadecimal without a prefix: offset 12 is sent as
        // "800c".
        QVERIFY(sim.ok("FAULT BUS " + QByteArray::number(0x8000 + offset, 16)));
        const QString path = dir.filePath(QStringLiteral("unreported.txt"));
        QFile::remove(path);
        QString error;
        // The result is kept and checked only once the bus error is lifted, because a failing
        // QVERIFY leaves the function at once.
        const bool saved = FactorySettings::saveProfile(&module, path, &error);
        QVERIFY(sim.ok("FAULT CLEAR"));
        // A save with an unreported value still succeeds. The error text then carries a notice, so
        // a caller must not take a non-empty text for a failed save.
        QVERIFY(saved);
        QVERIFY2(error.contains(QStringLiteral("did not report 1 of")), qPrintable(error));
        QVERIFY2(error.contains(key), qPrintable(error));

        QSettings file(path, QSettings::IniFormat);
        // The key has to be present with an empty value. A key that is absent altogether would be
        // read as its default, and the load could no longer refuse it.
        QVERIFY(file.contains(key));
        QCOMPARE(file.value(key).toString(), QString());
        // Another value of the same module is still reported, so one unanswered register empties
        // one entry and not the rest.
        QCOMPARE(file.value("Module/EventMask").toString().isEmpty(), false);

        ModuleProfile profile;
        QString reason;
        // Reading refuses the file by itself, without a module at hand, and names the key that was
        // left empty.
        QVERIFY(!ProfileFile::read(path, 3, &profile, nullptr, &reason));
        QCOMPARE(reason,
            QStringLiteral("The value of %1 is empty: the module did not report it when the "
                           "profile was saved.")
                .arg(key));
    }

    void savedProfileReadsBackEveryValue()
    {
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        module.setVoltageUnit(QStringLiteral("kV"));
        QVERIFY(sim.poke32(0x8000 + 12, 0x00010008));
        // These three registers belong to channel 1: set voltage at 16, lower voltage bound at 36
        // and event mask at 8. Using the middle channel reveals a wrong block offset that channel
        // 0 would hide.
        QVERIFY(sim.pokeFloat(0x8000 + 256 + 64 + 16, 1500.0f));
        QVERIFY(sim.pokeFloat(0x8000 + 256 + 64 + 36, 12.5f));
        QVERIFY(sim.poke32(0x8000 + 256 + 64 + 8, 0x0020));
        const QString path = dir.filePath(QStringLiteral("round.txt"));
        QVERIFY(FactorySettings::saveProfile(&module, path, nullptr));

        ModuleProfile profile;
        QStringList listing;
        QString error;
        // The number of channels is the caller's to give; the size of profile.channels follows it.
        QVERIFY2(ProfileFile::read(path, 3, &profile, &listing, &error), qPrintable(error));
        QCOMPARE(profile.control.vqslControlWord(), 0x10008u);
        QCOMPARE(profile.voltageRampSpeed, 10.0f);
        QCOMPARE(profile.channels.size(), 3);
        QCOMPARE(profile.channels[1].voltageSet, 1500.0f); // volts, not kilovolts
        QCOMPARE(profile.channels[1].voltageIlkMinSet, 12.5f);
        QCOMPARE(profile.channels[1].eventMask.vqslStatusWord(), 0x0020u);
        // Channel 2 was not poked, so these are the simulated module's own nominal values after
        // their way through the decimal text of the file.
        QCOMPARE(profile.channels[2].voltageMaxSet, 6000.0f);
        QCOMPARE(profile.channels[2].currentMaxSet, 0.001f);
        // A listing line is the key with a dot, two tabs and the value. Voltages name their unit,
        // and 1500.000 in the file is listed as 1500.
        QVERIFY(listing.contains(QStringLiteral("Module.Control\t\t0x10008")));
        QVERIFY(listing.contains(QStringLiteral("Channel1.VoltageSet (V)\t\t1500")));
    }

    void readsDefaultsAndBasePrefixes()
    {
        const QString path = dir.filePath(QStringLiteral("hand.txt"));
        {
            // The block closes the file, and so writes it out, before ProfileFile opens it by
            // name.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each number tests one notation: 010 is octal for 8, 0xFF is 255 and 15 is plain
            // decimal. The other keys and the whole group of channel 1 are left out on purpose, to
            // be filled by defaults.
            file.write("[Module]\nControl=010\nEventChannelMask=0xFF\nRestartTime=15\n"
                       "[Channel0]\nControl=8\nVoltageSet=100.5\n");
        }
        ModuleProfile profile;
        QStringList listing;
        QVERIFY(ProfileFile::read(path, 2, &profile, &listing, nullptr));
        QCOMPARE(profile.control.vqslControlWord(), 8u); // octal 010
        QCOMPARE(profile.eventChannelMask, 0xFFu);
        QCOMPARE(profile.restartTime, 15u);
        // From here on the values were not in the file. An absent key takes its default, here 500,
        // 64 and 50, while a key with an empty value is refused.
        QCOMPARE(profile.adcSamples, 500u);
        QCOMPARE(profile.digitalFilter, 64u);
        QCOMPARE(profile.currentRampSpeed, 50.0f);
        // Control=8 sets the bit that on() reports.
        QVERIFY(profile.channels[0].control.on());
        QCOMPARE(profile.channels[0].voltageSet, 100.5f);
        QCOMPARE(profile.channels[1].voltageSet, 0.0f);
        // The listing shows the mask in its own form, padded to eight digits, and not as the file
        // spelled it.
        QVERIFY(listing.contains(QStringLiteral("Module.EventChannelMask\t\t0x000000ff")));
    }

    void refusesWhatCannotBeUsed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        // The base prefixes accepted for control words and masks do not apply to this key, so 0x10
        // must not pass as 16.
        QTest::newRow("hexadecimal ADC rate") << QByteArray("[Module]\nAdcSamples=0x10\n")
                                              << "The value of Module/AdcSamples is not a number.";
        QTest::newRow("voltage text") << QByteArray("[Channel1]\nVoltageMaxSet=high\n")
                                      << "The value of Channel1/VoltageMaxSet is not a number.";
        // QSettings splits an INI value at an unquoted comma and returns a list instead of text. A
        // decimal comma therefore never arrives as a string such as "1,2", and it must end in a
        // refusal rather than in a 0.
        QTest::newRow("list value") << QByteArray("[Channel0]\nCurrentSet=1,2\n")
                                    << "The value of Channel0/CurrentSet is not a number.";
    }
    void refusesWhatCannotBeUsed()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        const QString path = dir.filePath(QStringLiteral("bad.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        }
        ModuleProfile profile;
        // A marker that differs from anything in the files. It must still be 77 after each
        // refusal, since read may change the caller's profile only when the whole file is usable.
        profile.restartTime = 77;
        QString reason;
        QVERIFY(!ProfileFile::read(path, 2, &profile, nullptr, &reason));
        QCOMPARE(reason, error);
        QCOMPARE(profile.restartTime, 77u);

        const QString missing = dir.filePath(QStringLiteral("nothing.txt"));
        // A file that does not exist is reported with its path, where a bad value is reported with
        // its key.
        QVERIFY(!ProfileFile::read(missing, 2, &profile, nullptr, &reason));
        QCOMPARE(reason, QStringLiteral("The profile file %1 cannot be read.").arg(missing));
    }

    // The rules of the operator dialogs on channels of each kind: a bipolar
    // channel goes down to minus its nominal value, a negative one to its nominal.
    void checkFollowsTheDialogRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("bipolar channel below 0")
            << QByteArray("[Channel1]\nVoltageMaxSet=500\nVoltageSet=-400\n") << QString();
        // The range comes from the 500 V in the profile and is mirrored for a bipolar channel, so
        // -400 passes above and -501 is just outside.
        QTest::newRow("bipolar channel below its nominal")
            << QByteArray("[Channel1]\nVoltageMaxSet=500\nVoltageSet=-501\n")
            << "The value -501 of Channel1/VoltageSet lies outside -500 to 500 V.";
        QTest::newRow("negative channel")
            << QByteArray("[Channel2]\nVoltageMaxSet=-2000\nVoltageSet=-1000\n") << QString();
        // The sign must fit the hardware: a positive channel takes a nominal from 0 upwards, and
        // the negative one above only negative voltages.
        QTest::newRow("negative nominal on a positive channel")
            << QByteArray("[Channel0]\nVoltageMaxSet=-100\n")
            << "The value -100 of Channel0/VoltageMaxSet lies outside 0 to 3000 V.";
        // The bounds may lie 1 % over the nominal, 3000 V giving 3030 V and 0.003 A giving 0.00303
        // A. The exact end must pass in spite of float rounding, or a profile saved from the
        // module would be refused.
        QTest::newRow("bounds 1 % over the nominal, as saved")
            << QByteArray("[Channel0]\nVoltageMaxSet=3000.000\nVoltageIlkMaxSet=3030.000\n"
                          "CurrentMaxSet=0.003000\nCurrentIlkMaxSet=0.003030\n")
            << QString();
        // The module allows 0.003 A, but the profile lowers the nominal to 0.001 A, and the set
        // value is measured against the profile's own figure.
        QTest::newRow("current above the profile's nominal")
            << QByteArray("[Channel0]\nCurrentMaxSet=0.001\nCurrentSet=0.002\n")
            << "The value 0.002 of Channel0/CurrentSet lies outside 0 to 0.001 A.";
        // The ramp speed prompts take 0.001 % to the module's highest, and 1 % to 100 %.
        QTest::newRow("ramp speed above the module's")
            << QByteArray("[Module]\nVoltageRampSpeed=150\n")
            << "The value 150 of Module/VoltageRampSpeed lies outside 0.001 to 100 %.";
        // Both ends belong to the allowed range, although 0.001 cannot be represented exactly as a
        // float.
        QTest::newRow("ramp speeds at the prompts' ends")
            << QByteArray("[Module]\nVoltageRampSpeed=0.001\nCurrentRampSpeed=100.000\n")
            << QString();
        QTest::newRow("voltage ramp speed 0")
            << QByteArray("[Module]\nVoltageRampSpeed=0.000\n")
            << "The value 0 of Module/VoltageRampSpeed lies outside 0.001 to 100 %.";
        QTest::newRow("current ramp speed below 1 %")
            << QByteArray("[Module]\nCurrentRampSpeed=0.9\n")
            << "The value 0.9 of Module/CurrentRampSpeed lies outside 1 to 100 %.";
        QTest::newRow("current ramp speed above 100 %")
            << QByteArray("[Module]\nCurrentRampSpeed=100.1\n")
            << "The value 100.1 of Module/CurrentRampSpeed lies outside 1 to 100 %.";
    }
    void checkFollowsTheDialogRules()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        const QString path = dir.filePath(QStringLiteral("rules.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        }
        ProfileLimits limits;
        // Each entry is the nominal voltage, the nominal current and whether the channel is
        // bipolar. In order: a positive 3000 V channel, a bipolar 500 V one and a negative -2000 V
        // one. The ramp speed limit is not set here, so the 100 % in the expected texts does not
        // come from this test.
        limits.channels = {
            {3000.0f, 0.003f, false}, {500.0f, 0.001f, true}, {-2000.0f, 0.002f, false}};
        ModuleProfile profile;
        QString reason;
        // Reading must succeed in every row, the refused ones included. It judges whether values
        // can be parsed, and the ranges are left to check, which needs the module's limits.
        QVERIFY2(ProfileFile::read(path, 3, &profile, nullptr, &reason), qPrintable(reason));
        // A row with an empty error expects check to accept the profile; the reason is compared
        // only for a refusal.
        QCOMPARE(ProfileFile::check(profile, limits, &reason), error.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(reason, error);
    }

    void loadedProfileRestoresEveryValue_data()
    {
        QTest::addColumn<QString>("savedUnder");
        QTest::addColumn<QString>("loadedUnder");
        QTest::newRow("V to V") << "V"
                                << "V";
        QTest::newRow("kV to V") << "kV"
                                 << "V";
        // The percent unit has no fixed size in volts, so a load that wrote through the display
        // unit would restore a wrong voltage here.
        QTest::newRow("V to %") << "V"
                                << "%";
    }
    void loadedProfileRestoresEveryValue()
    {
        QFETCH(QString, savedUnder);
        QFETCH(QString, loadedUnder);
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        module.setVoltageUnit(savedUnder);
        // The block of channel 1, at 0x8140. The offsets added below are relative to it.
        const uint block = 0x8000 + 256 + 64;
        QVERIFY(sim.poke32(0x8000 + 8, 0x0021)); // module event mask
        QVERIFY(sim.poke32(0x8000 + 20, 0x5)); // event channel mask
        QVERIFY(sim.poke32(0x8000 + 28, 0x30)); // event group mask
        QVERIFY(sim.pokeFloat(0x8000 + 32, 2.5f)); // voltage ramp
        QVERIFY(sim.pokeFloat(0x8000 + 36, 20.0f)); // current ramp
        QVERIFY(sim.poke32(block + 12, 0x8)); // channel 1 on
        QVERIFY(sim.poke32(block + 8, 0x20));
        // The voltages and currents below are chosen to agree with one another, because the load
        // checks them before it writes. The set value of 1500 V lies under the upper bound of 1600
        // V, and that under the nominal of 5000 V, which the 6000 V module can take.
        QVERIFY(sim.pokeFloat(block + 16, 1500.0f));
        QVERIFY(sim.pokeFloat(block + 20, 0.000125f));
        QVERIFY(sim.pokeFloat(block + 32, 1600.0f));
        QVERIFY(sim.pokeFloat(block + 36, 12.5f));
        QVERIFY(sim.pokeFloat(block + 40, 0.0005f));
        QVERIFY(sim.pokeFloat(block + 44, 0.00025f));
        QVERIFY(sim.pokeFloat(block + 48, 5000.0f));
        QVERIFY(sim.pokeFloat(block + 52, 0.00075f));
        // These three are set through the module object and not poked. They must be in place
        // before the save, like the registers above.
        module.setRestartTime(42);
        module.setDigitalFilter(16);
        module.setAdcSamplesPerSecond(50);
        const QString path = dir.filePath(QStringLiteral("restore.txt"));
        QString error;
        QVERIFY2(FactorySettings::saveProfile(&module, path, &error), qPrintable(error));

        // Every register the profile covers, in volts and amperes.
        auto snapshot = [&] {
            // The order fixes the index printed when a value differs: eight module values come
            // first, then ten for each channel, 38 in all. Index 20 is 8 + 10 + 2, the set voltage
            // of channel 1.
            QList<double> values {double(module.eventMask().vqslStatusWord()),
                double(module.eventChannelMask()), double(module.eventGroupMask()),
                double(module.voltageRampSpeed()), double(module.currentRampSpeed()),
                double(module.restartTime()), double(module.digitalFilter()),
                double(module.adcSamplesPerSecond())};
            for (int ch = 0; ch < module.channelNumber(); ++ch) {
                values << double(module.channelControl(ch).vqslControlWord())
                       << double(module.channelEventMask(ch).vqslStatusWord())
                       << double(module.channelVoltageSet(ch))
                       << double(module.channelCurrentSet(ch))
                       << double(module.channelVoltageInterlockMaxSet(ch))
                       << double(module.channelVoltageInterlockMinSet(ch))
                       << double(module.channelCurrentInterlockMaxSet(ch))
                       << double(module.channelCurrentInterlockMinSet(ch))
                       << double(module.channelVoltageNominal(ch))
                       << double(module.channelCurrentNominal(ch));
            }
            return values;
        };
        const QList<double> saved = snapshot();

        // Everything else in the module now.
        FilePrompter prompter;
        {
            // The reset serves to move the module away from the saved values. The stop is
            // requested first and waited for in the module's status, so the reset starts on a
            // stopped module.
            FactorySettings reset(nullptr);
            ModuleControl stop;
            stop.setStop(true);
            module.setControl(stop);
            QTRY_VERIFY_WITH_TIMEOUT(module.status().stop(), 5000);
            QVERIFY(reset.factoryReset(&module));
        }
        // Without a difference here, the comparison after the load would pass even if the load
        // wrote nothing.
        QVERIFY(snapshot() != saved);

        module.setVoltageUnit(loadedUnder);
        FactorySettings worker(nullptr);
        QVERIFY(worker.loadProfile(&module, path));
        QCOMPARE(prompter.execs, 1);
        QCOMPARE(prompter.messages, QStringList {"Profile written into device!"});
        // This listing was copied when the dialog was shown for confirmation, so it holds the
        // profile as it was read, in volts.
        QVERIFY2(prompter.listing.contains("Channel1.VoltageSet (V)\t\t1500\n"),
            qPrintable(prompter.listing));
        QVERIFY(prompter.listing.startsWith("Using profile from file " + path + "\n\n"));
        // The progress of the write is added to the same dialog after the confirmation, so it is
        // read from the dialog and not from the copied listing.
        QVERIFY(worker.profileDialog()->logText().contains("\n\nSetting Module to mode STOP ..."));
        const QList<double> loaded = snapshot();
        // Checked before the loop, which indexes both lists by the size of the first.
        QCOMPARE(loaded.size(), saved.size());
        for (int i = 0; i < saved.size(); ++i) {
            // The values went through decimal text and back into floats, so sameValue decides here
            // instead of exact equality.
            QVERIFY2(FactorySettings::sameValue(saved[i], loaded[i]),
                qPrintable(QStringLiteral("value %1: saved %2, loaded %3")
                               .arg(i)
                               .arg(saved[i])
                               .arg(loaded[i])));
        }
        // The load stops the module first, so it also has to restore the on bit of the channel.
        QVERIFY(module.channelControl(1).on());
        // Read straight from the simulator's register, past the module object, which shows that
        // the voltage reached the hardware side in volts.
        QVERIFY(FactorySettings::sameValue(1500.0, double(sim.peekFloat(block + 16))));
    }

    void damagedOrRefusedProfileWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        // Empty content means that no file is made at all. The %1 is replaced by the path in the
        // test, as the folder is not known here.
        QTest::newRow("missing file")
            << QByteArray() << int(QDialog::Accepted) << "The profile file %1 cannot be read.";
        // The restart time before the damaged value is good. It must not be written either, though
        // it comes first in the file.
        QTest::newRow("damaged value")
            << QByteArray("[Module]\nRestartTime=5\n[Channel2]\nVoltageSet=1,5\n")
            << int(QDialog::Accepted) << "The value of Channel2/VoltageSet is not a number.";
        // An empty message marks the row where the file is good and the operator declines it.
        QTest::newRow("cancelled") << QByteArray("[Channel0]\nVoltageMaxSet=1000\nVoltageSet=100\n")
                                   << int(QDialog::Rejected) << QString();
        // Values that parse but must never reach a 6000 V, 1 mA module; the whole
        // file is checked before the first write.
        QTest::newRow("nan voltage")
            << QByteArray("[Channel0]\nVoltageMaxSet=6000\nVoltageSet=nan\n")
            << int(QDialog::Accepted)
            << "The value nan of Channel0/VoltageSet is not a finite number.";
        QTest::newRow("infinite voltage")
            << QByteArray("[Channel0]\nVoltageMaxSet=6000\nVoltageSet=inf\n")
            << int(QDialog::Accepted)
            << "The value inf of Channel0/VoltageSet is not a finite number.";
        // A finite number, so it passes the test that stops nan and inf and has to be caught by
        // the range.
        QTest::newRow("huge voltage")
            << QByteArray("[Channel0]\nVoltageMaxSet=6000\nVoltageSet=1e30\n")
            << int(QDialog::Accepted)
            << "The value 1e+30 of Channel0/VoltageSet lies outside 0 to 6000 V.";
        QTest::newRow("negative voltage on a positive module")
            << QByteArray("[Channel1]\nVoltageMaxSet=6000\nVoltageSet=-3000\n")
            << int(QDialog::Accepted)
            << "The value -3000 of Channel1/VoltageSet lies outside 0 to 6000 V.";
        // The module could take 1500 V. The profile would lower the nominal to 1000 V, and that is
        // the limit that counts.
        QTest::newRow("voltage above the profile's own nominal")
            << QByteArray("[Channel0]\nVoltageMaxSet=1000\nVoltageSet=1500\n")
            << int(QDialog::Accepted)
            << "The value 1500 of Channel0/VoltageSet lies outside 0 to 1000 V.";
        QTest::newRow("minus infinite current")
            << QByteArray("[Channel1]\nCurrentMaxSet=0.001\nCurrentSet=-inf\n")
            << int(QDialog::Accepted)
            << "The value -inf of Channel1/CurrentSet is not a finite number.";
        QTest::newRow("voltage ramp speed 0")
            << QByteArray("[Module]\nVoltageRampSpeed=0\n") << int(QDialog::Accepted)
            << "The value 0 of Module/VoltageRampSpeed lies outside 0.001 to 100 %.";
        QTest::newRow("nan ramp speed")
            << QByteArray("[Module]\nVoltageRampSpeed=nan\n") << int(QDialog::Accepted)
            << "The value nan of Module/VoltageRampSpeed is not a finite number.";
        QTest::newRow("nominal above the hardware")
            << QByteArray("[Channel2]\nVoltageMaxSet=7000\n") << int(QDialog::Accepted)
            << "The value 7000 of Channel2/VoltageMaxSet lies outside 0 to 6000 V.";
        QTest::newRow("nan nominal in the last channel")
            << QByteArray("[Channel0]\nVoltageMaxSet=6000\nVoltageSet=100\n"
                          "[Channel2]\nVoltageMaxSet=nan\n")
            << int(QDialog::Accepted)
            << "The value nan of Channel2/VoltageMaxSet is not a finite number.";
        // 1 % over 1000 V is 1010 V, so 1011 is the first whole volt outside.
        QTest::newRow("bound beyond 1 % over the nominal")
            << QByteArray("[Channel0]\nVoltageMaxSet=1000\nVoltageIlkMaxSet=1011\n")
            << int(QDialog::Accepted)
            << "The value 1011 of Channel0/VoltageIlkMaxSet lies outside 0 to 1010 V.";
    }
    void damagedOrRefusedProfileWritesNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, answer);
        QFETCH(QString, message);
        const QString path = dir.filePath(QStringLiteral("damaged.txt"));
        // All rows share one file name. Without the removal, the row for a missing file would find
        // the one left by another row or test.
        QFile::remove(path);
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        // A state that differs from the one expected after Cancel, so that the change to
        // ModuleConnecting can be seen.
        module.setConnectionState(ModuleShown);
        // Cleared after the module object has been set up, so the writes counted below can only
        // come from loadProfile.
        QVERIFY(sim.clearLog());
        FilePrompter prompter;
        prompter.result = answer;
        FactorySettings worker(nullptr);
        QVERIFY(!worker.loadProfile(&module, path));
        QVERIFY(sim.writes().isEmpty());
        // The good file got as far as the dialog, which ran once. Cancel then gives no message, as
        // the operator knows what was declined.
        if (message.isEmpty()) {
            QCOMPARE(prompter.execs, 1);
            QVERIFY(prompter.messages.isEmpty());
            // Cancel still moves the module from ModuleShown to ModuleConnecting, although nothing
            // was written to it.
            QCOMPARE(int(module.connectionState()), int(ModuleConnecting));
        } else {
            // The file is refused before the dialog is shown, so the operator is never asked to
            // confirm values that cannot be used.
            QCOMPARE(prompter.execs, 0);
            QCOMPARE(prompter.messages,
                QStringList {(message.contains("%1") ? message.arg(path) : message)
                    + "\n\nNothing was written to the module."});
        }
    }

    void windowLoadsWithTheActionsHeldAndThePollGivenBack()
    {
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 2);
        settings->setValue(QStringLiteral("VmeController"), 0);
        settings->sync();
        // The test's own connection to the simulator is given up before the window makes one.
        controller.reset();
        FilePrompter prompter;
        VarnControl window;
        QCOMPARE(window.moduleCount(), 1);
        auto enabled = [&](const QString &name) {
            return window.findChild<QAction *>(name)->isEnabled();
        };
        // The maintenance and connection actions a VME connection offers.
        QStringList held;
        // Only actions that are enabled now are collected. One that is disabled from the start
        // would prove nothing when it is found disabled during the load.
        for (const char *name :
            {"actionLoadProfile", "actionSaveProfile", "actionFactorySettings", "actionSpecialMode",
                "actionProgramNewBaseAddress", "actionController", "actionSettings"}) {
            if (enabled(QLatin1String(name)))
                held.append(QLatin1String(name));
        }
        // Makes sure that the list is not empty, in which case every loop over it would pass
        // unseen.
        QVERIFY(held.contains("actionLoadProfile"));
        QVERIFY(held.contains("actionController"));

        // Cancelled: nothing asked of the module, the folder unchanged.
        const QString home = QDir::homePath();
        // openName is still empty, so this is a cancelled file dialog. The recorded request shows
        // the home folder as the starting place.
        window.on_actionLoadProfile_triggered();
        QCOMPARE(prompter.asked, "Load Module Profile|" + home + "|Profile Files (*.txt)");
        QCOMPARE(prompter.execs, 0);

        QDir(dir.path()).mkpath(QStringLiteral("profiles"));
        const QString path = dir.filePath(QStringLiteral("profiles/in.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[Module]\nRestartTime=7\n");
        }
        QStringList disabledDuring;
        // Runs inside the prompter's exec, while the load waits for its confirmation. The nested
        // load finds openName set, so were it not turned away it would reach exec again and call
        // this function over and over.
        prompter.duringExec = [&] {
            for (const QString &name : held) {
                if (!enabled(name))
                    disabledDuring.append(name);
            }
            // A second load while one runs does nothing.
            window.on_actionLoadProfile_triggered();
        };
        prompter.openName = path;
        window.on_actionLoadProfile_triggered();
        // One run in spite of the nested call, which shows that the second load did not get as far
        // as its dialog.
        QCOMPARE(prompter.execs, 1);
        // disabledDuring is filled in the order of held, so equal lists mean that each of these
        // actions was off.
        QCOMPARE(disabledDuring, held);
        QCOMPARE(prompter.messages, QStringList {"Profile written into device!"});
        for (const QString &name : held)
            QVERIFY2(enabled(name), qPrintable(name));
        // Whatever the load itself logged is thrown away. An entry that appears afterwards comes
        // from the poll, as the test asks nothing more of the module.
        QVERIFY(sim.clearLog());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.log().isEmpty(), 5000);

        // The save dialog now proposes the folder of the loaded file.
        prompter.fileName.clear();
        window.on_actionSaveProfile_triggered();
        QVERIFY2(prompter.asked.contains(dir.filePath(QStringLiteral("profiles/720032.txt"))),
            qPrintable(prompter.asked));

        // A damaged file: refused, and the poll runs again all the same.
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[Module]\nRestartTime=seven\n");
        }
        prompter.messages.clear();
        window.on_actionLoadProfile_triggered();
        // Still the one run of the good load: the damaged file gave a message and no dialog.
        QCOMPARE(prompter.execs, 1);
        QCOMPARE(prompter.messages.size(), 1);
        for (const QString &name : held)
            QVERIFY2(enabled(name), qPrintable(name));
        QVERIFY(sim.clearLog());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.log().isEmpty(), 5000);
    }

    void windowSavesWithThePollStoppedAndTellsTheOutcome()
    {
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 2);
        settings->setValue(QStringLiteral("VmeController"), 0);
        settings->sync();
        controller.reset();
        FilePrompter prompter;
        VarnControl window;
        QCOMPARE(window.moduleCount(), 1);
        auto *list = window.findChild<QListWidget *>(QStringLiteral("lstModules"));

        // Given without a suffix, which the window adds before saving.
        prompter.fileName = dir.filePath(QStringLiteral("fromwindow"));
        window.on_actionSaveProfile_triggered();
        QVERIFY2(prompter.asked.startsWith(QStringLiteral("Save Module Profile|")),
            qPrintable(prompter.asked));
        QVERIFY(prompter.asked.endsWith(QStringLiteral("/720032.txt|Profile Files (*.txt)")));
        QVERIFY(QFileInfo::exists(prompter.fileName + QStringLiteral(".txt")));
        // The success text names the file with the added suffix, so it shows the name on the disk
        // and not the one typed.
        QCOMPARE(window.statusBar()->currentMessage(),
            QStringLiteral("Profile saved to file %1.txt.").arg(prompter.fileName));

        // Removes the success text of the first save. An empty status bar after the second one
        // then shows that no success was claimed.
        window.statusBar()->clearMessage();
        QFile blocker(dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        prompter.fileName = dir.filePath(QStringLiteral("blocked/p.txt"));
        window.on_actionSaveProfile_triggered();
        // The failure is told in a message the operator has to confirm, not in the status bar.
        QCOMPARE(prompter.messages.size(), 1);
        QVERIFY(window.statusBar()->currentMessage().isEmpty());
        // The poll runs again after either outcome.
        QVERIFY(sim.clearLog());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.log().isEmpty(), 5000);
        // The module is still listed once, so stopping and restarting the poll neither dropped it
        // nor added it again.
        QCOMPARE(list->count(), 1);
    }
};

QTEST_MAIN(TestProfile)
#include "tst_profile.moc"
