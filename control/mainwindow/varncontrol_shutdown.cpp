// Ramp-down of all high voltages on close, and commands that did not reach a device.

#include "varncontrol.h"

#include "basemodule.h"
#include "prompter.h"
#include "ui_varncontrol.h"
#include "varnlogging.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcShutdown, "varn.control.shutdown", QtWarningMsg)
constexpr int rampDownCheckMs = 100;
constexpr int refusalShownMs = 15000;

qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}
} // namespace

void VarnControl::showCommandRefused(const QString &text)
{
    qCWarning(lcControlCommand).noquote() << text;
    ui->statusBar->setStyleSheet(QStringLiteral("QStatusBar { color: red; }"));
    // The same refusal again while it is shown is counted: it would read as the first.
    const QString shown = ui->statusBar->currentMessage();
    if (!shown.isEmpty() && (shown == text || shown.startsWith(text + QLatin1String(" ("))))
        ++refusalRepeats;
    else
        refusalRepeats = 1;
    ui->statusBar->showMessage(
        refusalRepeats == 1 ? text : tr("%1 (%2 times)").arg(text).arg(refusalRepeats),
        refusalShownMs);
    connect(
        ui->statusBar, &QStatusBar::messageChanged, this,
        [this](const QString &message) {
            if (message.isEmpty())
                ui->statusBar->setStyleSheet(QString());
        },
        Qt::UniqueConnection);
}

void VarnControl::startRampDown()
{
    // The list is read again after the question: a reconnect may have rebuilt it.
    for (int i = 0; i < modules.size(); ++i)
        modules.at(i)->setSelectedChannelsOff(~qulonglong(0));

    ui->centralWidget->setEnabled(false);
    ui->menuBar->setEnabled(false);
    ui->statusBar->setStyleSheet(QString());
    ui->statusBar->showMessage(
        tr("Ramping down all high voltages: waiting for the device to confirm..."));
    rampDownStarted = monotonicMs();
    rampDownTimer = new QTimer(this);
    rampDownTimer->setInterval(rampDownCheckMs);
    connect(rampDownTimer, &QTimer::timeout, this, &VarnControl::checkRampDown);
    rampDownTimer->start();
    qCDebug(lcShutdown) << "switch-off sent to" << modules.size() << "modules";
}

bool VarnControl::allChannelsConfirmedOff()
{
    for (int i = 0; i < modules.size(); ++i) {
        BaseModule *module = modules.at(i);
        const int channels = qBound(0, module->channelNumber(), 64);
        for (int channel = 0; channel < channels; ++channel) {
            if (!module->channelConfirmedOff(channel))
                return false;
        }
    }
    return true;
}

void VarnControl::checkRampDown()
{
    if (allChannelsConfirmedOff()) {
        qCDebug(lcShutdown) << "the device confirmed every channel off";
        rampDownTimer->stop();
        closeConfirmed = true;
        close();
        return;
    }
    if (monotonicMs() - rampDownStarted < rampDownTimeoutMs)
        return;

    rampDownTimer->stop();
    const QMessageBox::StandardButton answer =
        Prompter::instance()->warning(this, tr("Varn Control"),
            tr("The device has not confirmed within %1 s that all high voltages are switched "
               "off. Channels may still be on.\n\nWait longer for the device?")
                .arg(rampDownTimeoutMs / 1000.0, 0, 'f', 1),
            QMessageBox::Retry | QMessageBox::Close, QMessageBox::Retry);
    if (answer == QMessageBox::Retry) {
        // The commands are sent again: a device that lost them while silent gets them anew.
        for (int i = 0; i < modules.size(); ++i)
            modules.at(i)->setSelectedChannelsOff(~qulonglong(0));
        rampDownStarted = monotonicMs();
        rampDownTimer->start();
        return;
    }
    qCWarning(lcShutdown) << "closing without confirmation that all channels are off";
    closeConfirmed = true;
    close();
}
