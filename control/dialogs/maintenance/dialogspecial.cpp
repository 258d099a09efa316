/*
 * Drives a firmware transfer as a numbered state machine, stepped by module updates and two
 * timers. A write passes through states 2 to 5, sends the lines in 6, goes through 7, sends them
 * again for comparison in 9, and ends through 10 and 11 in 0. A compare alone branches from 5 to 8
 * and ends there. The commands of states 5, 7 and 10 are repeated until the control value reads
 * them back, while lineTransfer paces the lines by the status value. Giving up leads to 12, which
 * counts as not running.
 */
#include "dialogspecial.h"

#include "prompter.h"
#include "srecordfile.h"
#include "ui_dialogspecial.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

// The threshold is warning, so the debug message about resumed lines appears only when logging
// rules enable it.
Q_LOGGING_CATEGORY(lcSpecial, "varn.maintenance.special", QtWarningMsg)

namespace {

// lineTransfer compares the whole status value with these four; any other value leaves the
// transfer where it is.
constexpr uint StatusReady = 0x84;
constexpr uint StatusBusy = 0x81;
constexpr uint StatusChecksumError = 0x92;
constexpr uint StatusCompareError = 0x96;
// Counted in periods of m_timer: with the default of 1000 ms this pause lasts 5 seconds and the
// post-flash one 20.
constexpr int PreparationTicks = 5;
constexpr int PostFlashTicks = 20;
// Highest flash address of the modules that have a special mode.
constexpr quint32 FlashEnd = 0x0FFFFF;
// A full 1 MiB image in S-records of 16 data bytes takes under 3 MiB of text.
constexpr qint64 MaxHexFileSize = 8 * 1024 * 1024;

QString title()
{
    return QStringLiteral("Varn Control");
}

} // namespace

DialogSpecial::DialogSpecial(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DialogSpecial)
{
    ui->setupUi(this);
    // No transfer has run yet; the form's own value is a layout sample.
    ui->progressBar->setValue(0);
    ui->chkS19ModeWrite->setChecked(true);
    ui->btnSendHexFile->setEnabled(false);
    m_timer.setInterval(m_timing.tickMs);
    connect(&m_timer, &QTimer::timeout, this, &DialogSpecial::timeout);
    m_stateTimer.setSingleShot(true);
    connect(&m_stateTimer, &QTimer::timeout, this, &DialogSpecial::stateTimedOut);
}

DialogSpecial::~DialogSpecial()
{
    delete ui;
}

void DialogSpecial::setModule(int serialNumber, ushort deviceClass, int lineBufferSize)
{
    if (transferRunning())
        return;
    m_serial = serialNumber;
    // Tells a real binding from the initial serial number 0; without it no transfer can start.
    m_bound = true;
    m_lineBufferSize = lineBufferSize;
    updateDeviceClass(deviceClass);
}

// The kept copy is the base of later requests, which change the stop and special-mode flags and
// leave the rest as last reported.
void DialogSpecial::updateModuleControl(int serialNumber, ModuleControl control)
{
    if (serialNumber == m_serial)
        m_moduleControl = control;
}

void DialogSpecial::updateModuleStatus(int serialNumber, ModuleStatus status)
{
    if (serialNumber != m_serial)
        return;
    m_moduleStatus = status;
    ui->btnLiveInsertion->setEnabled(status.specialMode());
    // Special mode is awaited twice, before and after the preparation pause. The request goes out
    // on each update; once the status shows the mode, 2 becomes 3 and 4 becomes 5.
    if (m_state == 2 || m_state == 4) {
        askForSpecialMode();
        if (status.specialMode())
            enterState(m_state + 1);
    }
}

void DialogSpecial::askForSpecialMode()
{
    m_moduleControl.setStop(true);
    m_moduleControl.setSpecialMode(true);
    emit setModuleControl(m_serial, m_moduleControl);
}

void DialogSpecial::updateModuleSpecialControlStatus(int serialNumber, uint control, uint status)
{
    if (serialNumber != m_serial)
        return;
    ui->lblSpecialControlStatus->setText(
        QString::asprintf("SpecialControl = 0x%08X, SpecialStatus = 0x%08X", control, status));
    switch (m_state) {
    case 3:
        // Prepared once on entry; later updates do not restart the wait.
        if (!m_prepared) {
            m_prepared = true;
            emit setSpecialControl(m_serial, 14);
            m_waitCount = 0;
            ui->progressBar->setRange(0, PreparationTicks);
            ui->progressBar->setValue(0);
            ui->txtAddress->setText(tr("Waiting..."));
            m_timer.start(m_timing.tickMs);
        }
        break;
    case 5: {
        // Command 3 leads to the write pass in state 6, command 4 to the compare-only pass in
        // state 8.
        const uint command = writeMode() ? 3 : 4;
        emit setSpecialControl(m_serial, command);
        if (control == command) {
            m_next = 0;
            m_sentBytes = 0;
            enterState(command == 3 ? 6 : 8);
            ui->progressBar->setRange(0, int(m_totalBytes));
            ui->progressBar->setValue(0);
            return;
        }
        break;
    }
    case 7:
        // The end of the write pass has already reset m_next and m_sentBytes, so once 5 reads
        // back, state 9 sends the same lines from the first one.
        emit setSpecialControl(m_serial, 5);
        if (control == 5) {
            ui->progressBar->setValue(0);
            enterState(9);
            return;
        }
        break;
    case 10:
        // Tested before sending, so command 6 is not sent again once control shows it.
        if (control == 6) {
            enterState(11);
            m_postFlashCount = 0;
            ui->progressBar->setRange(0, PostFlashTicks);
            ui->progressBar->setValue(0);
            ui->txtAddress->setText(tr("PostFlash"));
            m_timer.start(m_timing.tickMs);
            return;
        }
        emit setSpecialControl(m_serial, 6);
        break;
    case 6:
    case 8:
    case 9:
        lineTransfer(control, status);
        break;
    default:
        break;
    }
    // Also works while no transfer runs: when control shows 7, the module is released from special
    // mode and STOP.
    if (control == 7) {
        m_moduleControl.setSpecialMode(false);
        m_moduleControl.setStop(false);
        emit setModuleControl(m_serial, m_moduleControl);
    }
}

// Two handshakes share this code. Device class 20 gets a line at a ready status as soon as control
// shows 1. For other classes a ready status arms the request and the next busy status brings the
// line. resendLine disarms it, so one line goes out per request.
void DialogSpecial::lineTransfer(uint control, uint status)
{
    switch (status) {
    case StatusReady: {
        m_busyPolls = 0;
        bool lineSent = false;
        // No line is left to send. A write goes on to its compare pass, the compare after a write
        // goes on to the post-flash steps, and a compare alone is finished.
        if (m_next >= m_lines.size()) {
            emit setSpecialControl(m_serial, 1);
            ui->progressBar->setValue(ui->progressBar->maximum());
            if (m_state == 6) {
                m_next = 0;
                m_sentBytes = 0;
                enterState(7);
            } else if (m_state == 9) {
                enterState(10);
            } else {
                finish(tr("HEX file compare complete!"));
                Prompter::instance()->information(this, title(), tr("HEX file compare complete!"));
                return;
            }
        } else if (m_deviceClass == 20) {
            emit setSpecialControl(m_serial, 1);
            if (control == 1) {
                if (m_resendPending)
                    resendLine();
                else
                    sendNextLine();
                lineSent = true;
            }
        } else if (!m_lineRequestArmed) {
            // While the request is armed, further ready updates send nothing. A transfer starts
            // armed, so its first line needs no command 1 from here.
            emit setSpecialControl(m_serial, 1);
        }
        // A line just sent is still being worked on: the next request waits for
        // its answer.
        if (!lineSent)
            m_lineRequestArmed = true;
        break;
    }
    case StatusBusy:
        // Counts busy updates since the last ready one: the 51st has the last line sent again and
        // starts a new count.
        if (++m_busyPolls > 50) {
            emit setSpecialControl(m_serial, 1);
            qCDebug(lcSpecial) << "Acknowledge timeout, resuming hex line";
            m_busyPolls = 0;
            resendLine();
        } else if (m_resendPending) {
            resendLine();
        } else if (m_lineRequestArmed) {
            sendNextLine();
        }
        break;
    case StatusChecksumError:
        // resendLine clears this count, so it covers errors reported without a resend in between;
        // the third of them ends the transfer.
        ++m_checksumErrors;
        ++m_resentLines;
        ui->txtInfo->setText(tr("%1 HEX Lines sent again.").arg(m_resentLines));
        // Only marks the line. It goes out at the next busy update, or for class 20 also at a
        // ready one with control at 1.
        m_resendPending = true;
        emit setSpecialControl(m_serial, 1);
        if (m_checksumErrors > 2)
            giveUp(tr("%1 Checksum Errors while transmitting HEX File. Giving Up!")
                       .arg(m_checksumErrors));
        break;
    case StatusCompareError:
        emit setSpecialControl(m_serial, 1);
        giveUp(tr("Compare Error: Programs in Controller and HEX fileare not identical!"));
        break;
    default:
        break;
    }
}

void DialogSpecial::sendNextLine()
{
    if (m_next >= m_lines.size())
        return;
    // The line is copied and m_next moves on before sending, so a resend repeats m_lineBuffer
    // without touching the position. Progress counts bytes; the file size limit keeps them within
    // int.
    m_lineBuffer = m_lines.at(m_next++);
    m_sentBytes += m_lineBuffer.size();
    showAddress(m_lineBuffer);
    ui->progressBar->setValue(int(m_sentBytes));
    resendLine();
}

void DialogSpecial::resendLine()
{
    // Nothing went out yet: a resend request sends the first line.
    if (m_lineBuffer.isEmpty()) {
        // sendNextLine fills the buffer and calls back here. It returns at the end of the list, so
        // the two cannot call each other endlessly.
        sendNextLine();
        return;
    }
    m_checksumErrors = 0;
    // Clearing both flags with each send keeps the next busy update from sending another line too
    // early.
    m_resendPending = false;
    m_lineRequestArmed = false;
    // Each line answered is progress: the wait for the module starts over.
    m_stateTimer.start(m_timing.stateTimeoutMs);
    emit sendHexLine(m_serial, m_lineBuffer);
}

void DialogSpecial::showAddress(const QByteArray &line)
{
    const QString prefix = m_state == 6 ? tr("Burning: ") : tr("Comparing: ");
    // Skips the record type and the two count digits; in an S2 record the next six digits are the
    // address.
    const QByteArray digits = line.mid(4, 6);
    if (m_deviceClass != 20) {
        QString text = QString::fromLatin1(digits);
        if (text.size() > 2)
            text.insert(2, QLatin1Char(':'));
        ui->txtAddress->setText(prefix + text);
        return;
    }
    quint32 address = 0;
    for (char c : digits) {
        bool ok = false;
        const uint digit = QByteArray(1, c).toUInt(&ok, 16);
        address = (address << 4) | (ok ? digit : 0);
    }
    uint page = 0;
    uint offset = address & 0xFFFF;
    // Addresses from 0x0E0000 up are shown as 16 KiB pages starting at 0x8000: 0x0E1234 gives page
    // 0x38 and offset 0x8000 + 0x1234, shown as 38:9234. Lower addresses show page 00 and their
    // low 16 bits.
    if (line.size() > 1 && line[1] == '2' && digits.size() == 6 && (address >> 16) >= 0x0E) {
        page = address >> 14;
        offset = 0x8000 + (address & 0x3FFF);
    }
    ui->txtAddress->setText(prefix
        + QStringLiteral("%1:%2")
              .arg(page, 2, 16, QLatin1Char('0'))
              .arg(offset, 4, 16, QLatin1Char('0'))
              .toUpper());
}

// One timer serves both pauses, told apart by the state; in any other state a tick just stops it.
void DialogSpecial::timeout()
{
    if (m_state == 11) {
        ui->progressBar->setValue(++m_postFlashCount);
        if (m_postFlashCount >= PostFlashTicks) {
            m_timer.stop();
            emit setSpecialControl(m_serial, 7);
            finish(tr("Firmware written and compared."));
        }
    } else if (m_state == 3) {
        ui->progressBar->setValue(++m_waitCount);
        if (m_waitCount >= PreparationTicks) {
            m_timer.stop();
            // State 4 has special mode confirmed again after the pause; state 5 then repeats this
            // command until it reads back.
            enterState(4);
            emit setSpecialControl(m_serial, writeMode() ? 3 : 4);
        }
    } else {
        m_timer.stop();
    }
}

// resendLine restarts the state timer too, so during the line passes the limit applies to each
// line, not to the whole file.
void DialogSpecial::enterState(int state)
{
    m_state = state;
    // Every state that waits for the module ends after a time; states 3 and 11
    // are counted by the dialog's own timer.
    if (state >= 2 && state <= 10 && state != 3)
        m_stateTimer.start(m_timing.stateTimeoutMs);
    else
        m_stateTimer.stop();
}

void DialogSpecial::stateTimedOut()
{
    if (!transferRunning())
        return;
    QString waited;
    switch (m_state) {
    case 2:
    case 4:
        waited = tr("The module did not enter special mode.");
        break;
    case 5:
    case 7:
    case 10:
        waited = tr("The module did not take the command.");
        break;
    default:
        waited = tr("The module stopped answering the firmware lines.");
        break;
    }
    giveUp(tr("%1 The transfer was given up.").arg(waited));
}

// The state is settled and transferEnded emitted before the warning opens, so updates arriving
// while it is shown find no running transfer.
void DialogSpecial::giveUp(const QString &message)
{
    m_timer.stop();
    enterState(12);
    setFileControlsEnabled(true);
    ui->txtInfo->setText(message);
    emit transferEnded(false);
    Prompter::instance()->warning(this, title(), message);
}

void DialogSpecial::finish(const QString &message)
{
    enterState(0);
    setFileControlsEnabled(true);
    ui->txtInfo->setText(message);
    emit transferEnded(true);
}

void DialogSpecial::setFileControlsEnabled(bool enabled)
{
    ui->btnSelectFile->setEnabled(enabled);
    ui->grpS19Mode->setEnabled(enabled);
    ui->txtFileName->setEnabled(enabled);
    // Enabling the controls leaves the send button off while no file name is entered.
    ui->btnSendHexFile->setEnabled(enabled && !ui->txtFileName->text().isEmpty());
}

bool DialogSpecial::writeMode() const
{
    return ui->chkS19ModeWrite->isChecked();
}

void DialogSpecial::updateDeviceClass(ushort deviceClass)
{
    // The class selects the handshake in lineTransfer, so it must not change in the middle of a
    // transfer.
    if (transferRunning())
        return;
    m_deviceClass = deviceClass;
    ui->btnSync->setEnabled(deviceClass != 20);
    if (deviceClass == 20)
        ui->btnLiveInsertion->setEnabled(false);
}

void DialogSpecial::setHexFilename(const QString &fileName)
{
    if (!transferRunning())
        ui->txtFileName->setText(fileName);
}

void DialogSpecial::on_txtFileName_textChanged(const QString &text)
{
    ui->btnSendHexFile->setEnabled(!text.isEmpty() && !transferRunning());
}

void DialogSpecial::on_btnSelectFile_clicked()
{
    // An empty result clears the field, and the textChanged slot then disables the send button.
    ui->txtFileName->setText(Prompter::instance()->getOpenFileName(
        this, tr("Open HEX file"), QString(), tr("Motorola HEX files (*.hex)")));
}

// Members change only after the last check has passed, so a refused file leaves state and stored
// lines as they were.
void DialogSpecial::on_btnSendHexFile_clicked()
{
    if (transferRunning())
        return;
    const QString fileName = ui->txtFileName->text();
    if (fileName.isEmpty()) {
        Prompter::instance()->information(this, title(), tr("Please select a HEX file first!"));
        return;
    }
    if (!m_bound || (m_deviceClass != 20 && m_deviceClass != 29)) {
        Prompter::instance()->warning(this, title(),
            tr("This module has no special mode: only VME modules of device class 20 or 29 "
               "can be flashed."));
        return;
    }
    // A FIFO or a device would block the window or never end: only regular files.
    const QFileInfo info(fileName);
    // A missing file passes this test and gets the message of the failed open instead.
    if (info.exists() && !info.isFile()) {
        Prompter::instance()->warning(
            this, title(), tr("HEX file %1 is not a regular file.").arg(fileName));
        return;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Prompter::instance()->warning(this, title(), tr("Can not open HEX file %1!").arg(fileName));
        return;
    }
    // One byte beyond the limit is enough to detect an oversized file without loading it whole:
    // 8388608 bytes pass, 8388609 are refused.
    const QByteArray content = file.read(MaxHexFileSize + 1);
    if (content.size() > MaxHexFileSize) {
        Prompter::instance()->warning(this, title(),
            tr("HEX file %1 is larger than %2 bytes; it is no module firmware.")
                .arg(fileName)
                .arg(MaxHexFileSize));
        return;
    }
    // The whole file is checked before the module is put into special mode.
    QList<QByteArray> lines;
    QString error;
    if (!SRecordFile::check(content, {FlashEnd, m_lineBufferSize}, &lines, nullptr, &error)) {
        Prompter::instance()->warning(
            this, title(), tr("HEX file %1 is not sound: %2").arg(fileName, error));
        return;
    }
    m_lines = lines;
    m_totalBytes = 0;
    for (const QByteArray &line : qAsConst(lines))
        m_totalBytes += line.size();
    m_next = 0;
    m_sentBytes = 0;
    m_lineBuffer.clear();
    m_lineRequestArmed = true;
    m_resendPending = false;
    m_checksumErrors = 0;
    m_busyPolls = 0;
    // Lets state 3 send command 14 and start its pause once in this transfer.
    m_prepared = false;
    ui->txtInfo->clear();
    ui->progressBar->setRange(0, int(m_totalBytes));
    ui->progressBar->setValue(0);
    // Nothing is sent yet: the first request for special mode goes out with the next status
    // update.
    enterState(2);
    setFileControlsEnabled(false);
}

void DialogSpecial::on_btnSetSpecial_clicked()
{
    askForSpecialMode();
}

void DialogSpecial::on_btnEndSpecial_clicked()
{
    // The stop and special-mode flags stay set here; they are cleared when an update shows control
    // at 7.
    emit setSpecialControl(m_serial, 7);
}

void DialogSpecial::on_btnSync_clicked()
{
    emit setSpecialControl(m_serial, 11);
}

void DialogSpecial::on_btnStandby_clicked()
{
    emit setSpecialControl(m_serial, 1);
}

void DialogSpecial::on_btnPostFlash_clicked()
{
    emit setSpecialControl(m_serial, 6);
}

void DialogSpecial::on_btnFpgaUpdate_clicked()
{
    emit setSpecialControl(m_serial, 13);
}

void DialogSpecial::on_btnLiveInsertion_clicked()
{
    emit setSpecialControl(m_serial, 12);
}

void DialogSpecial::closeEvent(QCloseEvent *event)
{
    if (transferRunning()
        && Prompter::instance()->question(this, title(),
               tr("Update is running! Close anyway? (Update will continue in background)"))
            != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // Accepting changes neither the state nor the timers, so a running transfer goes on as long as
    // the dialog object lives.
    event->accept();
}

void DialogSpecial::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
