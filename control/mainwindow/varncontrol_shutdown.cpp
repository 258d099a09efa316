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

#include <algorithm>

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

// The refusals of one command (several channels, several modules) are kept together, so
// that none is hidden under the next: the bar shows the latest and how many more there are,
// its tool tip lists them all, the latest first.
void VarnControl::showCommandRefused(const QString &text)
{
    qCWarning(lcControlCommand).noquote() << text;
    ui->statusBar->setStyleSheet(QStringLiteral("QStatusBar { color: red; }"));
    const auto entryTexts = [this]() {
        QStringList texts;
        for (const auto &entry : qAsConst(shownRefusals))
            texts.append(entry.second == 1
                    ? entry.first
                    : tr("%1 (%2 times)").arg(entry.first).arg(entry.second));
        return texts;
    };
    // Refusals in a row would be cut at the bar's edge: the latest is shown whole, with
    // how many more there are.
    const auto barText = [this](const QStringList &texts) {
        return texts.size() == 1
            ? texts.first()
            : tr("%1  (and %2 more of this command: the tool tip lists them all)")
                  .arg(texts.first())
                  .arg(texts.size() - 1);
    };
    // Only a refusal still shown is counted or added to: a new one after it has gone
    // would read as part of an old command.
    const bool stillShown =
        !shownRefusals.isEmpty() && ui->statusBar->currentMessage() == barText(entryTexts());
    const auto same = std::find_if(shownRefusals.begin(), shownRefusals.end(),
        [&text](const QPair<QString, int> &entry) { return entry.first == text; });
    if (stillShown && same != shownRefusals.end()
        && (refusalTurnOpen || shownRefusals.size() == 1)) {
        // The same refusal again while it is shown is counted: it would read as the first.
        const QPair<QString, int> counted(text, same->second + 1);
        shownRefusals.erase(same);
        shownRefusals.prepend(counted);
    } else if (stillShown && refusalTurnOpen) {
        shownRefusals.prepend(qMakePair(text, 1));
    } else {
        shownRefusals = {qMakePair(text, 1)};
    }
    // The refusals given before the event loop turns again belong to one command.
    if (!refusalTurnOpen) {
        refusalTurnOpen = true;
        QTimer::singleShot(0, this, [this]() { refusalTurnOpen = false; });
    }
    const QStringList texts = entryTexts();
    shownRefusalText = barText(texts);
    ui->statusBar->showMessage(shownRefusalText, refusalShownMs);
    if (texts.size() > 1)
        ui->statusBar->setToolTip(texts.join(QLatin1Char('\n')));
    connect(
        ui->statusBar, &QStatusBar::messageChanged, this,
        [this](const QString &message) {
            if (message.isEmpty())
                ui->statusBar->setStyleSheet(QString());
        },
        Qt::UniqueConnection);
}

// A message wider than the room the permanent labels leave is cut where the bar ends: its
// whole text becomes the bar's tool tip.
void VarnControl::fitStatusMessage(const QString &message)
{
    int room = ui->statusBar->width();
    for (QWidget *permanent : std::initializer_list<QWidget *> {
             &fanSpeedBar, &liveInsertionLabel, &reconnectLabel, &connectionLabel}) {
        if (!permanent->isHidden())
            room -= permanent->width();
    }
    const bool cut = ui->statusBar->fontMetrics().horizontalAdvance(message) > room;
    ui->statusBar->setToolTip(cut ? message : QString());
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
