#include "factorysettings.h"

#include "basemodule.h"
#include "prompter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

namespace {

constexpr int A16Size = 0x10000;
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

FactorySettings::~FactorySettings() = default;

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
    if (windowSize <= 0)
        return offered;
    for (int a = 0; a + windowSize <= A16Size; a += windowSize) {
        bool free = true;
        for (const UsedWindow &u : used) {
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

bool FactorySettings::programNewBaseAddress(BaseModule *target, const QList<UsedWindow> &used)
{
    // The waits below run the event loop; a reconnect may delete the module.
    const QPointer<BaseModule> module = target;
    Prompter *prompter = Prompter::instance();
    const QString title = tr("Varn Control");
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
    const int preselected = qMax(0, offered.indexOf(currentText));

    bool ok = false;
    const QString chosen = prompter->getItem(m_window, title,
        tr("Please choose a new VME Base Address for the module with serial number %1.\n\nThis "
           "new address is programmed in the EEPROM of the module and used after a "
           "reset.\n\nPlease make sure that the address jumper is not set!")
            .arg(module ? module->serialNumber() : 0),
        offered, preselected, false, &ok);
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

bool FactorySettings::saveProfile(BaseModule *module, const QString &fileName, QString *error)
{
    if (!module)
        return false;
    QSettings file(fileName, QSettings::IniFormat);
    file.beginGroup(QStringLiteral("Module"));
    file.setValue(QStringLiteral("Control"), hexWord(module->control().vqslControlWord(), 4));
    file.setValue(QStringLiteral("EventMask"), hexWord(module->eventMask().vqslStatusWord(), 4));
    file.setValue(QStringLiteral("EventChannelMask"), hexWord(module->eventChannelMask(), 8));
    file.setValue(QStringLiteral("EventGroupMask"), hexWord(module->eventGroupMask(), 8));
    file.setValue(QStringLiteral("RestartTime"), QString::number(module->restartTime()));
    file.setValue(QStringLiteral("AdcSamples"), QString::number(module->adcSamplesPerSecond()));
    file.setValue(QStringLiteral("DigitalFilter"), QString::number(module->digitalFilter()));
    file.setValue(QStringLiteral("VoltageRampSpeed"), fixed(module->voltageRampSpeed(), 3));
    file.setValue(QStringLiteral("CurrentRampSpeed"), fixed(module->currentRampSpeed(), 3));
    file.endGroup();

    // The getters answer voltages in the display unit; the file holds volts.
    auto volts = [module](float shown) { return fixed(module->userVoltageToSiVoltage(shown), 3); };
    const int reported = module->channelNumber();
    const int channels = qBound(0, reported, ProfileChannels);
    for (int ch = 0; ch < channels; ++ch) {
        file.beginGroup(QStringLiteral("Channel%1").arg(ch));
        file.setValue(
            QStringLiteral("Control"), hexWord(module->channelControl(ch).vqslControlWord(), 4));
        file.setValue(
            QStringLiteral("EventMask"), hexWord(module->channelEventMask(ch).vqslStatusWord(), 4));
        file.setValue(QStringLiteral("VoltageSet"), volts(module->channelVoltageSet(ch)));
        file.setValue(QStringLiteral("CurrentSet"), fixed(module->channelCurrentSet(ch), 6));
        file.setValue(
            QStringLiteral("VoltageIlkMinSet"), volts(module->channelVoltageInterlockMinSet(ch)));
        file.setValue(
            QStringLiteral("VoltageIlkMaxSet"), volts(module->channelVoltageInterlockMaxSet(ch)));
        file.setValue(QStringLiteral("CurrentIlkMinSet"),
            fixed(module->channelCurrentInterlockMinSet(ch), 6));
        file.setValue(QStringLiteral("CurrentIlkMaxSet"),
            fixed(module->channelCurrentInterlockMaxSet(ch), 6));
        file.setValue(QStringLiteral("VoltageMaxSet"), volts(module->channelVoltageNominal(ch)));
        file.setValue(QStringLiteral("CurrentMaxSet"), fixed(module->channelCurrentNominal(ch), 6));
        file.endGroup();
    }
    file.sync();
    if (file.status() != QSettings::NoError || !QFileInfo(fileName).isFile()) {
        if (error) {
            *error = tr("The profile could not be written to file %1.").arg(fileName);
        }
        return false;
    }
    if (reported > ProfileChannels && error) {
        *error = tr("The module reports %1 channels; the profile holds the first %2.")
                     .arg(reported)
                     .arg(ProfileChannels);
    }
    return true;
}
