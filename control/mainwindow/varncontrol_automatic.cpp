// Automatic voltage control: on every tick of the automatic-control timer the
// voltage set point moves one increment between the limits of the automatic
// control dialog, and a few seconds later a check compares what the modules
// took with the demand, reporting each deviation to the dialog and, for a whole
// module, writing one CSV line to "autologfile.csv".

#include "varncontrol.h"

#include "basemodule.h"
#include "dialogautomatic.h"
#include "ui_varncontrol.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <cmath>

bool VarnControl::autoDirectionUp = true;

namespace {

Q_LOGGING_CATEGORY(lcAutomatic, "varn.mainwindow", QtWarningMsg)

const char logFileName[] = "autologfile.csv";
// The check waits for the modules to ramp: four seconds before the next step,
// but never less than two seconds after this one.
constexpr int checkLead = 4000;
constexpr int checkMinimumDelay = 2000;
constexpr int specialModuleCount = 4;
constexpr float deviationLimit = 0.001f;
constexpr int maximumChannels = 64;

int channelCount(BaseModule *module)
{
    return qBound(0, module->channelNumber(), maximumChannels);
}

QString stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd;HH:mm:ss.zzz"));
}

QString timeOfDay()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

void VarnControl::autoTimerEnabled(bool enabled)
{
    qCDebug(lcAutomatic) << "autoTimer enabled" << enabled;
    if (enabled)
        autoTimer->start();
    else
        autoTimer->stop();
}

void VarnControl::autoTimerIntervalChanged(int milliseconds)
{
    autoTimer->setInterval(milliseconds);
    qCDebug(lcAutomatic) << "autoTimer interval" << milliseconds;
}

QList<BaseModule *> VarnControl::autoModules(int scope) const
{
    return scope == 3 ? modules.mid(0, specialModuleCount) : modules;
}

void VarnControl::autoTimerUpdate()
{
    if (!dialogAutomatic)
        return;
    BaseModule *module = currentModule();
    const int row = ui->table->currentRow();
    if (!module || row < 0)
        return;

    if (!autoLogFile) {
        autoLogFile = new QFile(QString::fromLatin1(logFileName), this);
        // Appended to: the lines of an earlier run stay whole before this run's.
        if (!autoLogFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            // The sweep goes on; the operator learns that its CSV lines are lost.
            const QString text =
                tr("Cannot open the log file %1: %2")
                    .arg(QFileInfo(*autoLogFile).absoluteFilePath(), autoLogFile->errorString());
            qCWarning(lcAutomatic).noquote() << text;
            emit autoTimerControlLog(text);
        }
    }

    const float lower = float(dialogAutomatic->lowerLimit());
    const float upper = float(dialogAutomatic->upperLimit());
    const float increment = float(dialogAutomatic->increment());
    // The next demand is one step from the channel's set voltage: while the device has
    // not answered for it, that value is unknown and a step from it (from 0 V before the
    // first read) would drive the channels anywhere. The sweep waits for the next tick.
    const Known<float> base = readKnown(module, [&]() { return module->channelVoltageSet(row); });
    if (!module->channelAnswered(row) || !base.known) {
        qCDebug(lcAutomatic).noquote()
            << stamp() << "autoTimer waits: channel" << row << "has not answered";
        return;
    }
    float demand = 0.0f;
    if (!autoDirectionUp) {
        demand = base.value - increment;
        if (demand <= lower) {
            demand = lower;
            autoDirectionUp = true;
        }
    } else {
        demand = base.value + increment;
        if (demand >= upper) {
            demand = upper;
            autoDirectionUp = false;
        }
    }
    autoDemand = demand;

    switch (dialogAutomatic->scope()) {
    case 0:
        module->setChannelVoltageSet(row, demand);
        break;
    case 1:
        module->setAllChannelsVoltageSet(demand);
        break;
    default: {
        // Each call may wait on the device; a reconnect meanwhile empties the list.
        const QList<QPointer<BaseModule>> targets = [this]() {
            QList<QPointer<BaseModule>> list;
            for (BaseModule *each : autoModules(dialogAutomatic->scope()))
                list.append(each);
            return list;
        }();
        for (const QPointer<BaseModule> &target : targets) {
            if (target)
                target->setAllChannelsVoltageSet(demand);
        }
        break;
    }
    }

    qCDebug(lcAutomatic).noquote() << stamp() << "autoTimer Vset" << demand;
    const int delay = qMax(autoTimer->interval() - checkLead, checkMinimumDelay);
    QTimer::singleShot(delay, this, &VarnControl::autoTimerControlUpdate);
}

void VarnControl::autoTimerControlUpdate()
{
    qCDebug(lcAutomatic) << "autoTimerControl Vset" << autoDemand;
    if (!dialogAutomatic)
        return;
    int errors = 0;
    const int scope = dialogAutomatic->scope();
    BaseModule *module = currentModule();
    const int row = ui->table->currentRow();
    if (scope == 0) {
        if (module && row >= 0)
            errors = checkAutoVoltageSet(currentModuleIndex, row);
    } else if (scope == 1) {
        if (module && dialogAutomatic->checkType() == 0) {
            errors = writeAutoLog(currentModuleIndex);
        } else if (module) {
            for (int channel = 0; channel < channelCount(module); ++channel) {
                const ChannelStatus status = module->channelStatus(channel);
                if (status.lowCurrentRange())
                    continue;
                emit autoTimerControlLog(
                    tr("Channel %1: High Range Imeas = %2, Status = %3 (%4)")
                        .arg(channel)
                        .arg(double(module->channelCurrentMeasure(channel)), 0, 'g', 6)
                        .arg(status.vqslStatusWord(), 4, 16, QLatin1Char('0'))
                        .arg(timeOfDay()));
            }
        }
    } else {
        const int count = autoModules(scope).size();
        for (int index = 0; index < count && index < modules.size(); ++index) {
            for (int channel = 0; channel < channelCount(modules.at(index)); ++channel)
                errors += checkAutoVoltageSet(index, channel);
        }
    }
    qCDebug(lcAutomatic).noquote() << timeOfDay() << "errors:" << errors;
}

int VarnControl::checkAutoVoltageSet(int moduleIndex, int channel)
{
    if (moduleIndex < 0 || moduleIndex >= modules.size())
        return 0;
    BaseModule *module = modules.at(moduleIndex);
    const QString time = timeOfDay();
    const Known<float> value =
        readKnown(module, [&]() { return module->channelVoltageSet(channel); });
    // An unread set value is not the demand confirmed, nor a deviation to 0 V.
    if (!value.known) {
        if (!module->connected())
            return 0;
        emit autoTimerControlLog(tr("%1: %2.%3.VSet unknown: not read (demand was %4)")
                                     .arg(time, module->address())
                                     .arg(channel)
                                     .arg(double(autoDemand), 0, 'g', 6));
        return 1;
    }
    if (std::fabs(value.value - autoDemand) > deviationLimit && module->connected()) {
        emit autoTimerControlLog(tr("%1: %2.%3.VSet = %4 (demand was %5)")
                                     .arg(time, module->address())
                                     .arg(channel)
                                     .arg(double(value.value), 0, 'g', 6)
                                     .arg(double(autoDemand), 0, 'g', 6));
        return 1;
    }
    return 0;
}

int VarnControl::writeAutoLog(int moduleIndex)
{
    if (moduleIndex < 0 || moduleIndex >= modules.size())
        return 0;
    BaseModule *module = modules.at(moduleIndex);
    const QString time = stamp();
    QString line = QStringLiteral("%1;%L2;").arg(time).arg(double(autoDemand), 0, 'g', 6);
    int deviations = 0;
    // An unread value is an empty field, never 0: every line keeps one field per column.
    const auto field = [](const Known<float> &value) {
        return value.known ? QStringLiteral("%L1").arg(double(value.value), 0, 'g', 6) : QString();
    };
    for (int channel = 0; channel < channelCount(module); ++channel) {
        const Known<float> set =
            readKnown(module, [&]() { return module->channelVoltageSet(channel); });
        const Known<float> measured =
            readKnown(module, [&]() { return module->channelVoltageMeasure(channel); });
        line += field(set) + QLatin1Char(';') + field(measured) + QLatin1Char(';')
            + field({autoDemand - measured.value, measured.known}) + QLatin1Char(';');
        if (set.known && std::fabs(set.value - autoDemand) > deviationLimit
            && module->connected()) {
            const QString text = tr("%1: %2.%3.VSet = %4 (demand was %5)")
                                     .arg(time, module->address())
                                     .arg(channel)
                                     .arg(double(set.value), 0, 'g', 6)
                                     .arg(double(autoDemand), 0, 'g', 6);
            emit autoTimerControlLog(text);
            qCDebug(lcAutomatic).noquote() << text;
            ++deviations;
        }
    }
    line += QLatin1Char('\n');
    if (autoLogFile && autoLogFile->isOpen()) {
        const QByteArray bytes = line.toLatin1();
        if (autoLogFile->write(bytes) != bytes.size())
            qCWarning(lcAutomatic).noquote()
                << "Cannot write" << autoLogFile->fileName() << ":" << autoLogFile->errorString();
    }
    return deviations;
}
