// Saving a module profile from the simulated VME crate: the file format, volts
// and amperes whatever the display unit, other groups kept, write failures
// reported, and the window's save action around it.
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

#include <memory>

namespace {

class FilePrompter : public Prompter
{
public:
    FilePrompter() { previous = Prompter::install(this); }
    ~FilePrompter() override { Prompter::install(previous); }

    QString getSaveFileName(
        QWidget *, const QString &caption, const QString &directory, const QString &filter) override
    {
        asked = caption + '|' + directory + '|' + filter;
        return fileName;
    }
    QMessageBox::StandardButton warning(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return QMessageBox::Ok;
    }

    QString fileName;
    QString asked;
    QStringList messages;

private:
    Prompter *previous = nullptr;
};

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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
        QVERIFY(sim.ok("CLEAR"));
        QVERIFY(sim.ok("ADD 29 8000 3"));
        controller = std::make_unique<VmUsb>();
        QVERIFY(controller->connect(QString()));
    }
    void cleanup() { controller.reset(); }

    void savesVoltsAndAmperesInTheFileFormat()
    {
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        module.setVoltageUnit(QStringLiteral("kV"));
        QVERIFY(sim.poke32(0x8000 + 12, 0x00010008)); // control with bit 16
        QVERIFY(sim.pokeFloat(0x8000 + 256 + 16, 1500.0f));
        QVERIFY(sim.poke32(0x8000 + 20, 0x0000ABCD));
        const QString path = dir.filePath(QStringLiteral("kv.txt"));
        QString error;
        QVERIFY2(FactorySettings::saveProfile(&module, path, &error), qPrintable(error));
        QVERIFY(error.isEmpty());

        QSettings file(path, QSettings::IniFormat);
        QCOMPARE(file.value("Module/Control").toString(), QStringLiteral("0x10008"));
        QCOMPARE(file.value("Module/EventChannelMask").toString(), QStringLiteral("0x0000ABCD"));
        QCOMPARE(file.value("Module/VoltageRampSpeed").toString(), QStringLiteral("10.000"));
        QCOMPARE(file.value("Channel0/VoltageSet").toString(), QStringLiteral("1500.000"));
        QCOMPARE(file.value("Channel0/VoltageMaxSet").toString(), QStringLiteral("6000.000"));
        QCOMPARE(file.value("Channel2/CurrentMaxSet").toString(), QStringLiteral("0.001000"));
        QVERIFY(!file.childGroups().contains(QStringLiteral("Channel3")));
    }

    void displayUnitDoesNotChangeTheFile()
    {
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        QVERIFY(sim.pokeFloat(0x8000 + 256 + 64 + 16, 1234.5f));
        const QString volts = dir.filePath(QStringLiteral("v.txt"));
        const QString kilovolts = dir.filePath(QStringLiteral("k.txt"));
        QVERIFY(FactorySettings::saveProfile(&module, volts, nullptr));
        module.setVoltageUnit(QStringLiteral("kV"));
        QVERIFY(FactorySettings::saveProfile(&module, kilovolts, nullptr));
        QCOMPARE(fileContent(kilovolts), fileContent(volts));
        QVERIFY(fileContent(volts).contains("VoltageSet=1234.500"));
    }

    void keepsTheFilesOtherGroups()
    {
        const QString path = dir.filePath(QStringLiteral("big.txt"));
        {
            QSettings file(path, QSettings::IniFormat);
            file.setValue(QStringLiteral("Channel9/VoltageSet"), QStringLiteral("99.000"));
        }
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        QVERIFY(FactorySettings::saveProfile(&module, path, nullptr));
        QSettings file(path, QSettings::IniFormat);
        QCOMPARE(file.value("Channel9/VoltageSet").toString(), QStringLiteral("99.000"));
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
        QCOMPARE(error, QStringLiteral("The profile could not be written to file %1.").arg(path));
    }

    void savedProfileReadsBackEveryValue()
    {
        VmeModule module(controller.get(), 0x8000);
        module.deviceClass();
        module.setVoltageUnit(QStringLiteral("kV"));
        QVERIFY(sim.poke32(0x8000 + 12, 0x00010008));
        QVERIFY(sim.pokeFloat(0x8000 + 256 + 64 + 16, 1500.0f));
        QVERIFY(sim.pokeFloat(0x8000 + 256 + 64 + 36, 12.5f));
        QVERIFY(sim.poke32(0x8000 + 256 + 64 + 8, 0x0020));
        const QString path = dir.filePath(QStringLiteral("round.txt"));
        QVERIFY(FactorySettings::saveProfile(&module, path, nullptr));

        ModuleProfile profile;
        QStringList listing;
        QString error;
        QVERIFY2(ProfileFile::read(path, 3, &profile, &listing, &error), qPrintable(error));
        QCOMPARE(profile.control.vqslControlWord(), 0x10008u);
        QCOMPARE(profile.voltageRampSpeed, 10.0f);
        QCOMPARE(profile.channels.size(), 3);
        QCOMPARE(profile.channels[1].voltageSet, 1500.0f); // volts, not kilovolts
        QCOMPARE(profile.channels[1].voltageIlkMinSet, 12.5f);
        QCOMPARE(profile.channels[1].eventMask.vqslStatusWord(), 0x0020u);
        QCOMPARE(profile.channels[2].voltageMaxSet, 6000.0f);
        QCOMPARE(profile.channels[2].currentMaxSet, 0.001f);
        QVERIFY(listing.contains(QStringLiteral("Module.Control\t\t0x10008")));
        QVERIFY(listing.contains(QStringLiteral("Channel1.VoltageSet (V)\t\t1500")));
    }

    void readsDefaultsAndBasePrefixes()
    {
        const QString path = dir.filePath(QStringLiteral("hand.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Module]\nControl=010\nEventChannelMask=0xFF\nRestartTime=15\n"
                       "[Channel0]\nControl=8\nVoltageSet=100.5\n");
        }
        ModuleProfile profile;
        QStringList listing;
        QVERIFY(ProfileFile::read(path, 2, &profile, &listing, nullptr));
        QCOMPARE(profile.control.vqslControlWord(), 8u); // octal 010
        QCOMPARE(profile.eventChannelMask, 0xFFu);
        QCOMPARE(profile.restartTime, 15u);
        QCOMPARE(profile.adcSamples, 500u);
        QCOMPARE(profile.digitalFilter, 64u);
        QCOMPARE(profile.currentRampSpeed, 50.0f);
        QVERIFY(profile.channels[0].control.on());
        QCOMPARE(profile.channels[0].voltageSet, 100.5f);
        QCOMPARE(profile.channels[1].voltageSet, 0.0f);
        QVERIFY(listing.contains(QStringLiteral("Module.EventChannelMask\t\t0x000000ff")));
    }

    void refusesWhatCannotBeUsed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("hexadecimal ADC rate") << QByteArray("[Module]\nAdcSamples=0x10\n")
                                              << "The value of Module/AdcSamples is not a number.";
        QTest::newRow("voltage text") << QByteArray("[Channel1]\nVoltageMaxSet=high\n")
                                      << "The value of Channel1/VoltageMaxSet is not a number.";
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
        profile.restartTime = 77;
        QString reason;
        QVERIFY(!ProfileFile::read(path, 2, &profile, nullptr, &reason));
        QCOMPARE(reason, error);
        QCOMPARE(profile.restartTime, 77u);

        const QString missing = dir.filePath(QStringLiteral("nothing.txt"));
        QVERIFY(!ProfileFile::read(missing, 2, &profile, nullptr, &reason));
        QCOMPARE(reason, QStringLiteral("The profile file %1 cannot be read.").arg(missing));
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

        prompter.fileName = dir.filePath(QStringLiteral("fromwindow"));
        window.on_actionSaveProfile_triggered();
        QVERIFY2(prompter.asked.startsWith(QStringLiteral("Save Module Profile|")),
            qPrintable(prompter.asked));
        QVERIFY(prompter.asked.endsWith(QStringLiteral("/720032.txt|Profile Files (*.txt)")));
        QVERIFY(QFileInfo::exists(prompter.fileName + QStringLiteral(".txt")));
        QCOMPARE(window.statusBar()->currentMessage(),
            QStringLiteral("Profile saved to file %1.txt.").arg(prompter.fileName));

        window.statusBar()->clearMessage();
        QFile blocker(dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        prompter.fileName = dir.filePath(QStringLiteral("blocked/p.txt"));
        window.on_actionSaveProfile_triggered();
        QCOMPARE(prompter.messages.size(), 1);
        QVERIFY(window.statusBar()->currentMessage().isEmpty());
        // The poll runs again after either outcome.
        QVERIFY(sim.clearLog());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.log().isEmpty(), 5000);
        QCOMPARE(list->count(), 1);
    }
};

QTEST_MAIN(TestProfile)
#include "tst_profile.moc"
