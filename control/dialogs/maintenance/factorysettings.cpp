/*
 * Changes and saves module settings in four operations: programming a VME base address, saving a
 * profile to an INI file, loading one, and a factory reset. Settings that need confirmation are
 * written and then read back in a loop, with busyWait between the reads. That wait runs the event
 * loop, so the module can be deleted meanwhile; the operations that wait hold it in a QPointer and
 * test it afterwards. Loading goes through ProfileFile::read, ProfileFile::check, the operator's
 * consent and writeProfile, in that order. Reset and load both confirm stop before they request a
 * save.
 */
#include "factorysettings.h"

#include "basemodule.h"
#include "dialogwriteprofile.h"
#include "profilefile.h"
#include "prompter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

#include <cmath>
#include <functional>

namespace {

// The default level is warning, so the qCDebug lines with the remaining reads stay silent unless
// this category is enabled.
Q_LOGGING_CATEGORY(lcMaintenance, "varn.maintenance", QtWarningMsg)

constexpr int A16Size = 0x10000;
// Ten attempts 50 ms apart give the module about half a second to return the new address; the
// twenty for special mode give about one second.
constexpr int VerifyAttempts = 10;
constexpr int SpecialModeAttempts = 20;
constexpr int PollMs = 50;
constexpr uint ResetCommand = 9;

// "0x%04X": upper-case digits behind a lower-case prefix.
QString addressText(int value)
{
    return QStringLiteral("0x")
        + QString::number(value, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

QString hex4(int value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char(' '));
}

} // namespace

FactorySettings::FactorySettings(QWidget *window)
    : QObject(nullptr)
    , m_window(window)
{ }

FactorySettings::~FactorySettings()
{
    // The dialog is a child of the window. If the window deleted it first, the QPointer is null
    // and the delete does nothing.
    delete m_profileDialog.data();
}

DialogWriteProfile *FactorySettings::profileDialog() const
{
    return m_profileDialog.data();
}

// Spins rather than sleeps: processEvents returns once nothing is pending, and the loop calls it
// again until the time is up. Handlers run here may delete objects, so callers must test their
// pointers afterwards.
void FactorySettings::busyWait(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    qint64 left = milliseconds;
    while (left > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(qMin<qint64>(left, 100)));
        left = milliseconds - clock.elapsed();
    }
}

int FactorySettings::windowSize(const QString &firmwareName)
{
    return firmwareName == QLatin1String("B46R8") ? 0x800 : 0x400;
}

QStringList FactorySettings::offeredAddresses(int windowSize, const QList<UsedWindow> &used)
{
    QStringList offered;
    // A size of zero would keep a at 0 forever in the loop below.
    if (windowSize <= 0)
        return offered;
    for (int a = 0; a + windowSize <= A16Size; a += windowSize) {
        bool free = true;
        for (const UsedWindow &u : used) {
            // Both ranges exclude their end, so adjacent windows do not clash. With 0x400 bytes
            // used at 0x400, the candidates 0x000 and 0x800 stay free, since 0x400 < 0x400 and
            // 0x800 < 0x800 are false; 0x400 is dropped.
            if (a < u.base + u.size && u.base < a + windowSize) {
                free = false;
                break;
            }
        }
        if (free)
            offered.append(addressText(a));
    }
    return offered;
}

// Chooses, programs, verifies and then resets if wanted. The result is true once the address was
// verified, even when the operator declines the reset or special mode fails; a module that
// vanishes on the way gives false.
bool FactorySettings::programNewBaseAddress(BaseModule *target, const QList<UsedWindow> &used)
{
    // The waits below run the event loop; a reconnect may delete the module.
    const QPointer<BaseModule> module = target;
    Prompter *prompter = Prompter::instance();
    const QString title = tr("Varn Control");
    // Shows the warning itself, so the code below just returns. It hides the member of the same
    // name, which takes the operation's name for its text.
    auto moduleGone = [&] {
        if (module)
            return false;
        prompter->warning(m_window, title,
            tr("The module went away while its base address was programmed. Nothing more was "
               "written."));
        return true;
    };
    if (!module)
        return false;

    // Only VME modules have a base address to program.
    const int deviceClass = module->deviceClass();
    if (deviceClass != 20 && deviceClass != 29) {
        prompter->information(
            m_window, title, tr("Only VME modules have a base address that can be programmed."));
        return false;
    }

    const int current = module->baseAddress();
    const QString currentText = addressText(current);
    const QStringList offered = offeredAddresses(windowSize(module->firmwareName()), used);
    // indexOf compares texts, so the current address needs the format of the offered ones;
    // addressText gives both. If its window is listed as used, indexOf gives -1 and the first
    // entry is selected.
    const int preselected = qMax(0, offered.indexOf(currentText));

    bool ok = false;
    const QString chosen = prompter->getItem(m_window, title,
        tr("Please choose a new VME Base Address for the module with serial number %1.\n\nThis "
           "new address is programmed in the EEPROM of the module and used after a "
           "reset.\n\nPlease make sure that the address jumper is not set!")
            .arg(module ? module->serialNumber() : 0),
        offered, preselected, false, &ok);
    // Cancel is tested first, so a module lost behind a cancelled prompt causes no warning.
    // Otherwise it is tested before it is used again.
    if (!ok || chosen.isEmpty() || moduleGone())
        return false;
    QString digits = chosen.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool parsed = false;
    const uint wanted = digits.toUInt(&parsed, 16);
    if (!parsed || wanted > 0xFFFF)
        return false;
    const ushort address = ushort(wanted);

    module->programBaseAddress(address);
    // Reads first and waits only after a mismatch, so a module that answers correctly at once
    // costs no delay. The address is sent once; only the read back is repeated.
    for (int attempt = 0; attempt < VerifyAttempts; ++attempt) {
        if (module->verifyBaseAddress() == address)
            break;
        busyWait(PollMs);
        if (moduleGone())
            return false;
    }
    const ushort returned = module->verifyBaseAddress();
    if (returned != address) {
        prompter->information(m_window, title,
            tr("It seems the module did not accept our new address 0x%1.\n\nThe module returned "
               "0x%2 instead. Giving up.")
                .arg(hex4(address), hex4(returned)));
        return false;
    }

    const QMessageBox::StandardButton answer = prompter->question(m_window, title,
        tr("Module returned new address = 0x%1, which seems to be ok.\n\nDo you want to reset "
           "the module to use this new address?")
            .arg(hex4(address)),
        QMessageBox::Yes | QMessageBox::No);
    if (moduleGone())
        return false;
    // Declining leaves the module object at the old address, since setBaseAddress is not reached;
    // the module itself answers there until its next reset.
    if (answer != QMessageBox::Yes) {
        prompter->information(m_window, title,
            tr("The Module still uses the old address %1.\n\nYou can communicate with it till "
               "the next hardware reset.\n\nPlease note the new address 0x%2 and use this "
               "addressfor communication after the reset.")
                .arg(currentText, QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0'))));
        return true;
    }

    ModuleControl control;
    control.setStop(true);
    control.setSpecialMode(true);
    for (int attempt = 0; attempt < SpecialModeAttempts; ++attempt) {
        module->setControl(control);
        if (module->status().specialMode())
            break;
        busyWait(PollMs);
        if (moduleGone())
            return false;
    }
    // The loop may have ended without success. The reset command is sent only with special mode
    // confirmed; otherwise the operator has to power cycle the crate.
    if (module->status().specialMode()) {
        module->setSpecialControlCommand(ResetCommand);
    } else {
        prompter->warning(m_window, title,
            tr("Can not set Module to special mode - reset is not possible!\n\nPlease try a "
               "hardware reset by powering the crate off/on!"));
    }
    // The module answers at the new address after its reset, now or after a power cycle.
    module->setBaseAddress(address);
    return true;
}

namespace {

// Pads to at least the given digits and never cuts: 0x1a with 4 digits gives 0x001A. The prefix
// lets ProfileFile read the text back as hexadecimal.
QString hexWord(uint value, int digits)
{
    return QStringLiteral("0x")
        + QString::number(value, 16).rightJustified(digits, QLatin1Char('0')).toUpper();
}

// A full stop as decimal separator whatever the locale.
QString fixed(float value, int decimals)
{
    return QString::number(double(value), 'f', decimals);
}

} // namespace

// Collects all values in memory and opens the file only then. On success error is used too: it
// carries notes about cut channels and unreported values, or is emptied. A null module gives false
// and leaves error untouched.
bool FactorySettings::saveProfile(BaseModule *module, const QString &fileName, QString *error)
{
    if (!module)
        return false;
    // A value the module did not report stays empty in the file, never 0: a profile loaded
    // later would write that 0 (a bound of 0 trips the channel). The operator is told which.
    QList<QPair<QString, QString>> entries;
    QStringList unreported;
    // Reads one value and queues it as group/key, for example Channel3/VoltageSet, which the INI
    // file holds as key VoltageSet in section Channel3. An unknown value is queued as an empty
    // string, which ProfileFile::read refuses when it meets it.
    const auto add = [&](const QString &group, const char *key,
                         const std::function<QString()> &read) {
        const auto value = readKnown(module, read);
        const QString name = group + QLatin1Char('/') + QLatin1String(key);
        if (!value.known)
            unreported.append(name);
        entries.append({name, value.known ? value.value : QString()});
    };
    const QString m = QStringLiteral("Module");
    add(m, "Control", [&] { return hexWord(module->control().vqslControlWord(), 4); });
    add(m, "EventMask", [&] { return hexWord(module->eventMask().vqslStatusWord(), 4); });
    add(m, "EventChannelMask", [&] { return hexWord(module->eventChannelMask(), 8); });
    add(m, "EventGroupMask", [&] { return hexWord(module->eventGroupMask(), 8); });
    add(m, "RestartTime", [&] { return QString::number(module->restartTime()); });
    add(m, "AdcSamples", [&] { return QString::number(module->adcSamplesPerSecond()); });
    add(m, "DigitalFilter", [&] { return QString::number(module->digitalFilter()); });
    add(m, "VoltageRampSpeed", [&] { return fixed(module->voltageRampSpeed(), 3); });
    add(m, "CurrentRampSpeed", [&] { return fixed(module->currentRampSpeed(), 3); });

    // The getters and the file both speak volts and amperes, whatever the display unit.
    auto volts = [](float value) { return fixed(value, 3); };
    // The reported number is kept beside the bounded one because the note below needs it. A module
    // reporting 80 channels gets 64 written; a negative count gives none.
    const int reported = module->channelNumber();
    const int channels = qBound(0, reported, ProfileChannels);
    for (int ch = 0; ch < channels; ++ch) {
        const QString c = QStringLiteral("Channel%1").arg(ch);
        add(c, "Control", [&] { return hexWord(module->channelControl(ch).vqslControlWord(), 4); });
        add(c, "EventMask",
            [&] { return hexWord(module->channelEventMask(ch).vqslStatusWord(), 4); });
        add(c, "VoltageSet", [&] { return volts(module->channelVoltageSet(ch)); });
        add(c, "CurrentSet", [&] { return fixed(module->channelCurrentSet(ch), 6); });
        add(c, "VoltageIlkMinSet",
            [&] { return volts(module->channelVoltageInterlockMinSet(ch)); });
        add(c, "VoltageIlkMaxSet",
            [&] { return volts(module->channelVoltageInterlockMaxSet(ch)); });
        add(c, "CurrentIlkMinSet",
            [&] { return fixed(module->channelCurrentInterlockMinSet(ch), 6); });
        add(c, "CurrentIlkMaxSet",
            [&] { return fixed(module->channelCurrentInterlockMaxSet(ch), 6); });
        add(c, "VoltageMaxSet", [&] { return volts(module->channelVoltageNominal(ch)); });
        add(c, "CurrentMaxSet", [&] { return fixed(module->channelCurrentNominal(ch), 6); });
    }
    QSettings file(fileName, QSettings::IniFormat);
    for (const auto &entry : qAsConst(entries))
        file.setValue(entry.first, entry.second);
    // QSettings writes lazily; sync forces the write now so that status can report its failure.
    // The test for the file itself catches the case where nothing arrived on disk.
    file.sync();
    if (file.status() != QSettings::NoError || !QFileInfo(fileName).isFile()) {
        if (error) {
            *error = tr("The profile could not be written to file %1.").arg(fileName);
        }
        return false;
    }
    QStringList notes;
    if (reported > ProfileChannels) {
        notes.append(tr("The module reports %1 channels; the profile holds the first %2.")
                         .arg(reported)
                         .arg(ProfileChannels));
    }
    if (!unreported.isEmpty()) {
        notes.append(tr("The module did not report %1 of the profile's values; the profile leaves "
                        "them empty: %2. Fill them in the file before loading it.")
                         .arg(unreported.size())
                         .arg(unreported.join(QStringLiteral(", "))));
    }
    if (error)
        *error = notes.join(QStringLiteral("\n\n"));
    return true;
}

// Factory reset and profile writing

namespace {

// Numbers of reads, not times. Each failed read is followed by a wait of 1 ms, so 200 reads take
// at least about 0.2 s and 5000 at least about 5 s.
constexpr int ChannelReads = 200;
constexpr int StopReads = 200;
constexpr int ProfileStopReads = 2000;
constexpr int SaveReads = 500;
constexpr int SaveConfirmReads = 5000;
constexpr int ResetSaveReads = 5000;
// Float registers and the display-unit round trip keep about six digits.
constexpr double RelativeTolerance = 1e-5;

QString general(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

// The tolerance scales with the larger magnitude: for 1000 it is 0.01, so 1000.005 matches and
// 1000.02 does not. A zero matches only zero, because any other value exceeds a hundred-thousandth
// of itself.
bool FactorySettings::sameValue(double written, double readBack)
{
    if (written == readBack)
        return true;
    if (!std::isfinite(written) || !std::isfinite(readBack))
        return false;
    return std::fabs(written - readBack)
        <= RelativeTolerance * qMax(std::fabs(written), std::fabs(readBack));
}

void FactorySettings::inform(const QString &text)
{
    Prompter::instance()->information(m_window, tr("Varn Control"), text);
}

// Warns the operator each time it finds the module gone, so call it once per exit path. It returns
// true when gone, hence the form return !moduleGone(...) after poll gave -1: the pointer stays
// null, the warning appears and the result is false.
bool FactorySettings::moduleGone(const QPointer<BaseModule> &module, const QString &operation)
{
    if (module)
        return false;
    qCWarning(lcMaintenance).noquote() << "module went away during" << operation;
    Prompter::instance()->warning(m_window, tr("Varn Control"),
        tr("The module went away during the %1. Nothing more was written.").arg(operation));
    return true;
}

// Tests the module before each read, as the wait may have deleted it. With 200 reads, success on
// the first gives 200, on the third 198 and on the last 1, so above zero means confirmed. It shows
// nothing itself; callers report both failures.
int FactorySettings::poll(
    const QPointer<BaseModule> &module, int reads, const std::function<bool()> &check)
{
    for (int left = reads; left > 0; --left) {
        if (!module)
            return -1;
        if (check())
            return left;
        busyWait(1);
    }
    // The last wait may have deleted the module too. That must not look like a timeout, because
    // callers go on using the module after a 0.
    return module ? 0 : -1;
}

// Goes through the channels twice, sets the module values, confirms stop and then requests the
// save. Control words, nominal values, stop and the save are read back; the other settings are
// sent without a check. A failure leaves earlier writes in place.
bool FactorySettings::factoryReset(BaseModule *target)
{
    // The waits below run the event loop; a reconnect may delete the module.
    const QPointer<BaseModule> module = target;
    const QString operation = tr("factory reset");
    if (!module)
        return false;

    const int reported = module->channelNumber();
    const int channels = qBound(0, reported, ProfileChannels);
    const ChannelControl off;

    // Sends off and the hardware nominal values to all channels without waiting, so no channel is
    // held up by the confirmations of those before it. The second pass repeats these writes and
    // checks them.
    for (int c = 0; c < channels; ++c) {
        const float voltage = module->channelVoltageHardwareNominal(c);
        const float current = module->channelCurrentHardwareNominal(c);
        module->setChannelControl(c, off);
        module->setChannelVoltageNominal(c, voltage);
        module->setChannelCurrentNominal(c, current);
    }

    for (int c = 0; c < channels; ++c) {
        if (moduleGone(module, operation))
            return false;
        const float voltage = module->channelVoltageHardwareNominal(c);
        const float current = module->channelCurrentHardwareNominal(c);

        module->setChannelControl(c, off);
        int left = poll(module, ChannelReads, [&] { return !module->channelControl(c).on(); });
        qCDebug(lcMaintenance, "Control[%d]:  timeout = %d", c, qMax(left, 0));
        if (left < 0)
            return !moduleGone(module, operation);
        if (left == 0) {
            inform(tr("Error resetting Channel %1 Control word. Giving up.").arg(c));
            return false;
        }

        module->setChannelVoltageNominal(c, voltage);
        left = poll(module, ChannelReads,
            [&] { return sameValue(voltage, module->channelVoltageNominal(c)); });
        qCDebug(lcMaintenance, "Vnominal[%d]: timeout = %d", c, qMax(left, 0));
        if (left < 0)
            return !moduleGone(module, operation);
        if (left == 0) {
            inform(tr("Error resetting Channel %1 voltage nominal. Giving up.").arg(c));
            return false;
        }

        module->setChannelCurrentNominal(c, current);
        left = poll(module, ChannelReads,
            [&] { return sameValue(current, module->channelCurrentNominal(c)); });
        qCDebug(lcMaintenance, "Inominal[%d]: timeout = %d", c, qMax(left, 0));
        if (left < 0)
            return !moduleGone(module, operation);
        if (left == 0) {
            inform(tr("Error resetting Channel %1 current nominal. Giving up.").arg(c));
            return false;
        }

        module->setChannelEventMask(c, ChannelEventMask::fromVqslStatusWord(0xFFFFFFFFu));
        module->setChannelVoltageSet(c, 0.0f);
        module->setChannelCurrentSet(c, current);
        module->setChannelVoltageInterlockMaxSet(c, 0.0f);
        module->setChannelVoltageInterlockMinSet(c, 0.0f);
        module->setChannelCurrentInterlockMaxSet(c, 0.0f);
        module->setChannelCurrentInterlockMinSet(c, 0.0f);
    }

    if (moduleGone(module, operation))
        return false;
    // These match the values ProfileFile::read uses for missing keys: ramp speeds of 1 and 50 %,
    // filter 64, 500 samples, restart time 0.
    module->setVoltageRampSpeed(1.0f);
    module->setCurrentRampSpeed(50.0f);
    module->setEventMask(ModuleEventMask::fromVqslStatusWord(0xFFFFFFFFu));
    module->setEventChannelMask(0xFFFFFFFFu);
    module->setEventGroupMask(0xFFFFFFFFu);
    module->setDigitalFilter(64);
    module->setAdcSamplesPerSecond(500);
    module->setRestartTime(0);

    ModuleControl stop;
    stop.setStop(true);
    module->setControl(stop);
    int left = poll(module, StopReads, [&] { return module->status().stop(); });
    qCDebug(lcMaintenance, "Mod.Status: timeout = %d", qMax(left, 0));
    if (left < 0)
        return !moduleGone(module, operation);
    if (left == 0) {
        inform(tr("Error setting Module to mode STOP. Giving up."));
        return false;
    }
    // This is a fresh control word, so stop has to be set again for the write to carry it.
    ModuleControl save;
    save.setAdjustment(true);
    save.setStop(true);
    save.setClear(true);
    save.setSaveSetValues(true);
    module->setControl(save);

    ModuleControl control;
    // The save counts as finished once the module reads back with the save bit clear. The last
    // word read is kept for the log.
    left = poll(module, ResetSaveReads, [&] {
        control = module->control();
        return !control.saveSetValues();
    });
    qCDebug(lcMaintenance, "Control.saveSetValues: timeout = %d, control = %x", qMax(left, 0),
        control.vqslControlWord());
    if (left < 0)
        return !moduleGone(module, operation);
    if (left == 0) {
        inform(tr("The module did not confirm that it saved the factory settings. Giving up."));
        return false;
    }
    // The window reads the nominal values again and shows the module anew.
    module->setConnectionState(ModuleConnecting);
    return true;
}

// Takes the hardware nominal values, since the nominal values set in the module may have been
// lowered by an earlier profile and would then bar a larger one. The module must not be null;
// loadProfile tests it before.
ProfileLimits FactorySettings::profileLimits(BaseModule *module)
{
    ProfileLimits limits;
    const int channels = qBound(0, module->channelNumber(), ProfileChannels);
    limits.channels.resize(channels);
    for (int c = 0; c < channels; ++c) {
        limits.channels[c].voltageNominal = module->channelVoltageHardwareNominal(c);
        limits.channels[c].currentNominal = module->channelCurrentHardwareNominal(c);
        limits.channels[c].bipolar = module->channelIsBipolar(c);
    }
    limits.maximumVoltageRampSpeed = module->maximumVoltageRampSpeed();
    return limits;
}

bool FactorySettings::loadProfile(BaseModule *target, const QString &fileName)
{
    const QPointer<BaseModule> module = target;
    if (!module)
        return false;
    Prompter *prompter = Prompter::instance();

    // The whole file is read and checked before anything is shown or written.
    ModuleProfile profile;
    QStringList listing;
    QString error;
    if (!ProfileFile::read(fileName, module->channelNumber(), &profile, &listing, &error)
        || !ProfileFile::check(profile, profileLimits(module), &error)) {
        prompter->warning(
            m_window, tr("Varn Control"), error + tr("\n\nNothing was written to the module."));
        return false;
    }

    // The dialog is kept for later calls on this object. Connecting only at creation matters: a
    // second connection would list each line twice.
    if (!m_profileDialog) {
        m_profileDialog = new DialogWriteProfile(m_window);
        connect(this, &FactorySettings::addLineToWriteProfileLog, m_profileDialog.data(),
            &DialogWriteProfile::addToLog);
    }
    // Showing comes before the lines are sent, because the dialog's showEvent clears its text; the
    // other order would lose the listing.
    m_profileDialog->show();
    m_profileDialog->activateWindow();
    for (const QString &line : qAsConst(listing))
        emit addLineToWriteProfileLog(line);

    const int answer = prompter->exec(m_profileDialog);
    // The dialog lets events run, so the module is tested before either answer touches it.
    // Declining sets the module to connecting and returns without a message.
    if (moduleGone(module, tr("profile loading")))
        return false;
    if (answer != QDialog::Accepted) {
        module->setConnectionState(ModuleConnecting);
        return false;
    }
    return writeProfile(module, profile);
}

// Expects a profile that ProfileFile::check accepted; nothing is range checked here. The channels
// are written in two passes as in factoryReset, the second confirmed, with the module values
// between them. A failure midway keeps what was already written.
bool FactorySettings::writeProfile(const QPointer<BaseModule> &module, const ModuleProfile &profile)
{
    const QString operation = tr("profile loading");
    Prompter *prompter = Prompter::instance();
    emit addLineToWriteProfileLog(tr("\nSetting Module to mode STOP ..."));

    // Starts from the profile's own control word and forces stop and clear. held is later
    // overwritten with the word read back, so the writes for the save build on the module's state.
    ModuleControl held = profile.control;
    held.setClear(true);
    held.setStop(true);
    module->setControl(held);
    int left = poll(module, ProfileStopReads, [&] { return module->status().stop(); });
    if (left < 0)
        return !moduleGone(module, operation);
    if (left == 0) {
        inform(tr("Error setting Module to mode STOP. Giving up.\nPlease turn the channels off "
                  "and try again!"));
        return false;
    }

    // Only the channels both the file was read for and the module has now.
    const int channels =
        qMin(profile.channels.size(), qBound(0, module->channelNumber(), ProfileChannels));
    for (int c = 0; c < channels; ++c) {
        const ModuleProfile::Channel &p = profile.channels.at(c);
        module->setChannelControl(c, p.control);
        module->setChannelVoltageNominal(c, p.voltageMaxSet);
        module->setChannelCurrentNominal(c, p.currentMaxSet);
    }

    module->setEventMask(profile.eventMask);
    module->setEventChannelMask(profile.eventChannelMask);
    module->setEventGroupMask(profile.eventGroupMask);
    module->setDigitalFilter(profile.digitalFilter);
    module->setAdcSamplesPerSecond(profile.adcSamples);
    module->setRestartTime(profile.restartTime);
    module->setVoltageRampSpeed(profile.voltageRampSpeed);
    module->setCurrentRampSpeed(profile.currentRampSpeed);

    auto hex4 = [](uint word) {
        return QString::number(word, 16).rightJustified(4, QLatin1Char('0'));
    };
    for (int c = 0; c < channels; ++c) {
        if (moduleGone(module, operation))
            return false;
        const ModuleProfile::Channel &p = profile.channels.at(c);

        module->setChannelControl(c, p.control);
        left = poll(module, ChannelReads, [&] { return module->channelControl(c) == p.control; });
        qCDebug(lcMaintenance, "Control[%d]:  timeout = %d", c, qMax(left, 0));
        if (left < 0)
            return !moduleGone(module, operation);
        // poll gives 0 only with the module still there, so it can be read once more for the
        // message.
        if (left == 0) {
            inform(tr("Error setting Channel %1 Control word to %2 (read back %3). Giving up.")
                       .arg(c)
                       .arg(hex4(p.control.vqslControlWord()),
                           hex4(module->channelControl(c).vqslControlWord())));
            return false;
        }

        auto voltageNominal = [&] { return module->channelVoltageNominal(c); };
        module->setChannelVoltageNominal(c, p.voltageMaxSet);
        left = poll(
            module, ChannelReads, [&] { return sameValue(p.voltageMaxSet, voltageNominal()); });
        qCDebug(lcMaintenance, "Vnominal[%d]: timeout = %d", c, qMax(left, 0));
        if (left < 0)
            return !moduleGone(module, operation);
        if (left == 0) {
            inform(tr("Error setting Channel %1 VoltagMaxSet to %2 V (read back %3 V). Giving up.")
                       .arg(c)
                       .arg(general(p.voltageMaxSet), general(voltageNominal())));
            return false;
        }

        module->setChannelCurrentNominal(c, p.currentMaxSet);
        left = poll(module, ChannelReads,
            [&] { return sameValue(p.currentMaxSet, module->channelCurrentNominal(c)); });
        qCDebug(lcMaintenance, "Inominal[%d]: timeout = %d", c, qMax(left, 0));
        if (left < 0)
            return !moduleGone(module, operation);
        // The message uses milliamperes while the profile holds amperes: 0.0005 A is shown as 0.5
        // mA.
        if (left == 0) {
            inform(tr("Error setting Channel %1 CurrentMaxSet to %2 mA (read back %3 mA). Giving "
                      "up.")
                       .arg(c)
                       .arg(general(double(p.currentMaxSet) * 1000.0),
                           general(double(module->channelCurrentNominal(c)) * 1000.0)));
            return false;
        }

        // Set values and bounds follow the confirmed nominal values and are sent without a read
        // back.
        module->setChannelVoltageSet(c, p.voltageSet);
        module->setChannelCurrentSet(c, p.currentSet);
        module->setChannelEventMask(c, p.eventMask);
        module->setChannelVoltageInterlockMaxSet(c, p.voltageIlkMaxSet);
        module->setChannelVoltageInterlockMinSet(c, p.voltageIlkMinSet);
        module->setChannelCurrentInterlockMaxSet(c, p.currentIlkMaxSet);
        module->setChannelCurrentInterlockMinSet(c, p.currentIlkMinSet);
    }

    auto savePoll = [&](int reads) {
        const int result = poll(module, reads, [&] {
            held = module->control();
            return !held.saveSetValues();
        });
        qCDebug(lcMaintenance, "Control.saveSetValues: timeout = %d, control = %x", qMax(result, 0),
            held.vqslControlWord());
        return result;
    };
    // Each round sets the save bit again and gives the module 500 reads to clear it. The operator
    // can repeat this without limit; since the question may run events, a round begins with the
    // module test. Answering no ends with false and no further message.
    for (;;) {
        if (moduleGone(module, operation))
            return false;
        held.setStop(true);
        held.setSaveSetValues(true);
        module->setControl(held);
        left = savePoll(SaveReads);
        if (left < 0)
            return !moduleGone(module, operation);
        if (left > 0)
            break;
        const QMessageBox::StandardButton again = prompter->question(m_window, tr("Varn Control"),
            tr("Error setting ModuleControl.DoSaveSetValues. Try again?"),
            QMessageBox::Yes | QMessageBox::No);
        if (again != QMessageBox::Yes)
            return false;
    }
    left = savePoll(SaveConfirmReads);
    if (left < 0)
        return !moduleGone(module, operation);
    if (left == 0) {
        inform(tr("The module did not confirm that it saved the profile. Giving up."));
        return false;
    }
    inform(tr("Profile written into device!"));
    // The message box may run events. If the module vanished behind it, the result is false
    // although the save was confirmed.
    if (moduleGone(module, operation))
        return false;
    held.setStop(true);
    held.setSaveSetValues(true);
    held.setClear(true);
    module->setControl(held);
    module->setConnectionState(ModuleConnecting);
    return true;
}
