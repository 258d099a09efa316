/*
 * Drives one crate at a time from the window: connecting lists the modules the engine reports, and
 * the checked table rows form the work queue for a flash or compare batch or an expert operation.
 * The firmware and event memory engines work on one module at a time and report back through
 * signals, which record the result and lead to the next checked row. Waits run on single-shot
 * timers that carry a copy of m_batch or m_expertRun and do nothing once that counter has moved
 * on. Connect has to come first, since it creates both engines. A batch and an expert operation
 * exclude each other, and updateControls turns that state into enabled or disabled buttons.
 */
#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "addresslocker.h"
#include "credentials.h"
#include "eventmemory.h"
#include "ipv4validator.h"
#include "prompter.h"
#include "settingsfile.h"
#include "toolsettings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QSettings>
#include <QTimer>

#include <memory>

// Debug lines are off unless QT_LOGGING_RULES asks for them.
Q_LOGGING_CATEGORY(lcFlashWindow, "varn.snmpflash.window", QtWarningMsg)

namespace {

const char versionText[] = "1.0.2.0";
const QString redFont = QStringLiteral("<font color=\"red\">");
const QColor failedColour(0xff, 0x80, 0x80);

// The order must match the cells array in rebuildTable, which is placed into the table by index.
enum Column {
    CanIdColumn = 0,
    SerialColumn = 1,
    DeviceColumn = 2,
    ReleaseColumn = 3,
    StatusColumn = 4
};

// Registers and values of the expert buttons.
constexpr int boardModeRegister = 0x1011;
// Single and double board mode differ in the top bit alone: 0x8003 is 0x0003 with 0x8000 added.
constexpr int singleBoardValue = 0x0003;
constexpr int doubleBoardValue = 0x8003;
constexpr int fineAdjustmentRegister = 0x1001;
constexpr int fineAdjustmentOnValue = 0x1000;
constexpr int fineAdjustmentOffValue = 0x0000;

// The returned item has no owner yet. The caller has to hand it to the table, which then deletes
// it when it is replaced or removed.
QTableWidgetItem *alignedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

// An empty list means the arguments of the process. A list passed in must keep the program name at
// index 0, because expertMode reads index 1.
MainWindow::MainWindow(QWidget *parent, const QStringList &arguments)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_arguments(arguments.isEmpty() ? QCoreApplication::arguments() : arguments)
{
    ui->setupUi(this);
    // The user cannot change this box, but on_connect_clicked still reads its text and sends it as
    // the tunnel bit rate.
    ui->canTunnelBitRate->setEnabled(false);

    // The main program's store is only read, once, here.
    const std::unique_ptr<QSettings> settings(
        SettingsFile::openRepaired(QString::fromLatin1(ToolSettings::organisationName),
            QString::fromLatin1(ToolSettings::mainProgramName)));
    // Set before the text, because a line edit without a validator or mask calls any input
    // acceptable and the change handler would then pass a malformed address.
    ui->ipAddress->setValidator(new IpV4Validator(ui->ipAddress));
    ui->ipAddress->setText(
        settings->value(QStringLiteral("IpAddress"), ToolSettings::defaultCrateAddress())
            .toString());
    ui->fileName->setText(settings->value(QStringLiteral("DefaultHexFileName")).toString());
    ui->saveDirectory->setText(ToolSettings::defaultSaveDirectory());
    // The handler ran when the form set its text; the stored address gets its check too.
    on_ipAddress_textChanged(ui->ipAddress->text());

    ui->table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Brings the buttons into their first state too, since checkFirmwareFile ends in
    // updateControls.
    checkFirmwareFile();
    QTimer::singleShot(m_timing.tabsMs, this, &MainWindow::enableTabs);
    setWindowTitle(tr("%1 Version %2").arg(tr("Varn SNMP Flash"), QLatin1String(versionText)));
}

MainWindow::~MainWindow()
{
    // Covers a window destroyed while still connected. After a disconnect m_lockedAddress is empty
    // and the call does nothing.
    releaseAddressLock();
    delete firmwareUpdate;
    // Frees only the structure of pointers; the widgets are children of the window and go with it.
    delete ui;
}

int MainWindow::slotOfCanAddress(int canAddress)
{
    // Clearing the low three bits maps eight neighbouring addresses to one group: 0x22B becomes
    // 0x228, which is slot 1. The groups do not rise with the slots (0x218 is slot 2, 0x220 is
    // slot 1), so this has to be a table and not a calculation.
    switch (canAddress & ~7) {
    case 0x210:
    case 0x220:
    case 0x228:
        return 1;
    case 0x218:
    case 0x230:
    case 0x238:
        return 2;
    case 0x240:
    case 0x248:
    case 0x260:
        return 3;
    case 0x250:
    case 0x258:
    case 0x268:
        return 4;
    case 0x270:
    case 0x278:
        return 5;
    case 0x280:
    case 0x288:
        return 6;
    case 0x290:
    case 0x2A0:
    case 0x2A8:
        return 7;
    case 0x298:
    case 0x2B0:
    case 0x2B8:
        return 8;
    case 0x2C0:
    case 0x2C8:
    case 0x2E0:
        return 9;
    default:
        // An address outside the table still gets a row, whose header then reads "Slot 0".
        return 0;
    }
}

QString MainWindow::normalisedAddress(const QString &text)
{
    // Leading zeros would make the resolver read a part as octal (010 is 8), and the
    // address lock names 192.168.1.20 the way the main program writes it.
    QStringList parts = text.trimmed().split(QLatin1Char('.'));
    for (QString &part : parts) {
        while (part.size() > 1 && part.startsWith(QLatin1Char('0')))
            part.remove(0, 1);
    }
    return parts.join(QLatin1Char('.'));
}

bool MainWindow::expertMode(const QStringList &arguments)
{
    // value() gives an empty string when there is no first argument, and the test below turns that
    // into normal mode without asking for a match.
    const QString argument = arguments.value(1);
    return !argument.isEmpty()
        && Credentials::matches(QLatin1String(Credentials::expertWord), argument);
}

void MainWindow::enableTabs()
{
    const bool expert = expertMode(m_arguments);
    ui->tabSpecialMode->setEnabled(expert);
    ui->tabModuleControl2->setEnabled(expert);
    ui->tabReadFarMemory->setEnabled(expert);
    ui->tabCanMessage->setEnabled(expert);
    ui->tabFirmwareUpdate->setEnabled(true);
    ui->tabBitRate->setEnabled(true);
}

void MainWindow::appendLog(const QString &text)
{
    // append() recognises markup by itself, which is how lines that begin with redFont come out
    // red. Foreign text placed in such a line has to be escaped, or its own angle brackets would
    // be read as tags.
    ui->log->append(text);
}

// ---------------------------------------------------------------- connection

bool MainWindow::createFirmwareUpdate()
{
    // The engine outlives a disconnect and serves the next connection. Its signals are therefore
    // connected once; connecting them again would run every handler twice.
    if (firmwareUpdate)
        return true;
    firmwareUpdate = new FirmwareUpdate;
    if (!firmwareUpdate->isInitialised()) {
        delete firmwareUpdate;
        // Back to null, so that the null tests elsewhere hold and the destructor does not delete
        // the object a second time.
        firmwareUpdate = nullptr;
        Prompter::instance()->critical(nullptr, tr("Firmware Update"),
            tr("Error while initializing SNMP!\nMost likely the WIENER-CRATE-MIB.txt is missing "
               "in %1.\n\nProgram will be terminated.")
                .arg(QString::fromLocal8Bit(snmpMibFolder())));
        // exit() only asks the event loop to end, and the code here carries on. The false result
        // is what stops on_connect_clicked from using the missing engine.
        QCoreApplication::exit(1);
        return false;
    }
    connect(firmwareUpdate, &FirmwareUpdate::moduleFound, this, &MainWindow::moduleFound);
    connect(firmwareUpdate, &FirmwareUpdate::information, ui->log, &QTextEdit::append);
    connect(firmwareUpdate, &FirmwareUpdate::lineWritten, ui->log, &QTextEdit::append);
    connect(firmwareUpdate, &FirmwareUpdate::status, this, &MainWindow::status);
    connect(firmwareUpdate, &FirmwareUpdate::progress, ui->progress, &QProgressBar::setValue);
    connect(firmwareUpdate, &FirmwareUpdate::updateFinished, this, &MainWindow::updateFinished);
    connect(firmwareUpdate, &FirmwareUpdate::registerReadFinished, this,
        [this](bool answered) { registerAnswer(answered); });

    eventMemory = new EventMemory(this);
    eventMemory->setFirmwareUpdate(firmwareUpdate);
    connect(eventMemory, &EventMemory::information, ui->log, &QTextEdit::append);
    // Reading and clearing report to the same slot, which tells from m_expert what to start on the
    // next row.
    connect(eventMemory, &EventMemory::readingComplete, this, &MainWindow::nextEventMemoryRow);
    connect(eventMemory, &EventMemory::clearingComplete, this, &MainWindow::nextEventMemoryRow);
    return true;
}

void MainWindow::on_connect_clicked()
{
    if (m_connected || !ui->ipAddress->hasAcceptableInput())
        return;
    if (!createFirmwareUpdate())
        return;
    const QString address = normalisedAddress(ui->ipAddress->text());

    // A new connection starts from nothing: no row, flag or state of an earlier
    // crate may lead a firmware file to a module of this one.
    ++m_batch;
    // Timers still pending from earlier work hold the old batch and run numbers, so they do
    // nothing when they fire.
    ++m_expertRun;
    m_expert = Expert::None;
    procedureRunning = false;
    paused = false;
    m_currentRow = -1;
    m_failedModules.clear();
    m_deferredModules.clear();
    modules.clear();
    ui->table->setRowCount(0);
    ui->status->clear();
    ui->progress->setValue(0);

    // Asked before the scan starts, so that a silent agent or a refused community
    // is told at once and not found out by a scan that never lists anything.
    const QString problem = probeCrate(address);
    if (!problem.isEmpty()) {
        Prompter::instance()->critical(this, tr("Connect"), problem);
        updateControls();
        return;
    }
    firmwareUpdate->connectToCrate(address);
    bool ok = false;
    // A text that is not a plain number leaves ok false; the bit rate command is then skipped and
    // does not count as a failure. A text of 250 is sent as 250000.
    const int kbit = ui->canTunnelBitRate->currentText().toInt(&ok, 10);
    // In the lines below the call stands before "&& taken", so a later command is still sent after
    // an earlier one was refused, while taken stays false once one has failed.
    bool taken = firmwareUpdate->setMainSwitch(true);
    if (ok && kbit > 0)
        taken = firmwareUpdate->setCanBitRate(kbit * 1000) && taken;
    taken = firmwareUpdate->sendCrateCommand(true) && taken;
    if (!taken) {
        // The engine has put the reason into the log; the scan goes on regardless,
        // as the crate may only have been slow.
        Prompter::instance()->warning(this, tr("Connect"),
            tr("The crate at %1 did not take every start-up command; the log says which. "
               "Modules may be missing from the list.")
                .arg(address));
    }

    // moduleFound drops whatever is reported before this is set.
    m_connected = true;
    // Cleared before the lock is tried, because takeAddressLock may put the warning back.
    ui->addressWarning->clear();
    ui->scan->setText(tr("Scanning for modules..."));
    takeAddressLock(address);
    checkFirmwareFile();
}

QString MainWindow::probeCrate(const QString &address)
{
    // Kept in a variable because constData() points into it; the bytes must live until snmpOpen
    // has returned.
    const QByteArray host = address.toLatin1();
    void *session = snmpOpen(host.constData());
    if (!session)
        return tr("Cannot open an SNMP session to %1.").arg(address);
    // Switching the crate on is the first step of every connect anyway; the agent
    // answers with the value it took.
    const int answer = snmpSetValue(session, sysMainSwitchOid(), 1);
    // Closed before the answer is judged, so both outcomes release the session. The engine gets
    // its own connection later through connectToCrate.
    snmpClose(session);
    if (answer != 1)
        return tr("The crate at %1 does not answer to SNMP.\nCheck the address, the network and "
                  "the SNMP community setting (\"SnmpFlash/Community\").")
            .arg(address);
    // An empty string means the crate answered; any other result is the text to show the user.
    return QString();
}

void MainWindow::on_disconnect_clicked()
{
    // closeEvent also comes through here without a connection, and then no command goes out. A
    // batch must have ended before this point: the button is disabled during one, and closeEvent
    // ends it first.
    if (firmwareUpdate && m_connected)
        firmwareUpdate->sendCrateCommand(false);
    ++m_expertRun;
    // Set before the abort below. Should the abort raise a completion signal, nextEventMemoryRow
    // finds no operation in progress and does not start the next row.
    m_expert = Expert::None;
    if (eventMemory && eventMemory->isRunning())
        eventMemory->abort(tr("Disconnected."));
    m_connected = false;
    // The rows belong to this connection; a later one lists its own.
    modules.clear();
    m_deferredModules.clear();
    ui->table->setRowCount(0);
    ui->scan->clear();
    releaseAddressLock();
    // The lock and the connection state have just changed without the text changing, so the
    // handler is run by hand to renew the button and the warning.
    on_ipAddress_textChanged(ui->ipAddress->text());
    checkFirmwareFile();
}

void MainWindow::on_ipAddress_textChanged(const QString &text)
{
    if (!ui->ipAddress->hasAcceptableInput()) {
        ui->connect->setEnabled(false);
        return;
    }
    // A lock held by someone else leads to a warning and does not disable the button; the user
    // decides whether to connect.
    ui->connect->setEnabled(!m_connected);
    const QString address = normalisedAddress(text);
    AddressLocker locker;
    if (locker.isFree(address) || locker.isOwnLock(address))
        ui->addressWarning->clear();
    else
        ui->addressWarning->setText(redFont + tr("Warning: This address may be in use!"));
}

void MainWindow::takeAddressLock(const QString &address)
{
    AddressLocker locker;
    // Another program's lock stays: it still drives the crate and removes its own lock.
    if (locker.isFree(address) || locker.isOwnLock(address)) {
        locker.writeLock(address);
        // Remembered separately from the input field, so that the release removes exactly the lock
        // written here. An empty value means this window holds none.
        m_lockedAddress = address;
        return;
    }
    // Left empty so that releaseAddressLock does not remove the other program's lock.
    m_lockedAddress.clear();
    ui->addressWarning->setText(redFont + tr("Warning: This address may be in use!"));
    appendLog(tr("Another program holds the address %1; its lock stays in place.").arg(address));
}

void MainWindow::releaseAddressLock()
{
    if (m_lockedAddress.isEmpty())
        return;
    AddressLocker locker;
    locker.unlock(m_lockedAddress);
    // Cleared so that a second call, such as the one from the destructor after a disconnect, has
    // no effect.
    m_lockedAddress.clear();
}

// ---------------------------------------------------------------- module table

void MainWindow::moduleFound(Module module)
{
    // During a batch m_currentRow points into the table, and a newly sorted row would shift it to
    // another module. Such a report is dropped, unlike one during an expert operation, which is
    // kept for later.
    if (procedureRunning || !m_connected)
        return;
    // Rebuilding the table unchecks every row, which would end an expert
    // operation half-way; the module is listed when the operation is over.
    if (expertBusy()) {
        m_deferredModules.append(module);
        return;
    }
    modules.append(module);
    // Sorting by address groups the rows; modules with equal addresses keep the order in which
    // they were reported.
    std::stable_sort(modules.begin(), modules.end(),
        [](const Module &a, const Module &b) { return a.canAddress < b.canAddress; });
    rebuildTable();
    ui->scan->setText(tr("Scanning for modules... (%1 found)").arg(modules.size()));
}

void MainWindow::rebuildTable()
{
    {
        // Filling a cell would otherwise emit cellChanged and run checkFirmwareFile on half-built
        // rows. The inner block lifts the blocker before the single check at the end.
        const QSignalBlocker blocker(ui->table);
        ui->table->setRowCount(modules.size());
        // Row n shows modules.at(n). nextModuleRow and setStatusCell rely on this, so the table
        // must not be sorted or filtered on its own.
        for (int row = 0; row < modules.size(); ++row) {
            const Module &module = modules.at(row);
            ui->table->setRowHeight(row, 20);
            ui->table->setVerticalHeaderItem(
                row, new QTableWidgetItem(tr("Slot %1").arg(slotOfCanAddress(module.canAddress))));
            // The address is written as text such as 0x228, and rowCanAddress reads that same text
            // back. A release of 205 is shown as 2.05, the remainder being padded to two digits.
            QTableWidgetItem *cells[5] = {
                alignedItem(QStringLiteral("0x%1").arg(module.canAddress, 3, 16, QLatin1Char('0'))),
                alignedItem(QString::number(module.serialNumber)), alignedItem(module.deviceName),
                alignedItem(QStringLiteral("%1.%2")
                                .arg(module.firmwareRelease / 100)
                                .arg(module.firmwareRelease % 100, 2, 10, QLatin1Char('0'))),
                alignedItem(module.needsUpdate ? tr("Need Update") : QString())};
            // The editable flag is left out, since a typed change here would send later commands
            // to another address.
            cells[CanIdColumn]->setFlags(
                Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            cells[CanIdColumn]->setCheckState(Qt::Unchecked);
            for (int column = 0; column < 5; ++column) {
                cells[column]->setBackground(
                    module.needsUpdate ? QBrush(Qt::red) : QBrush(Qt::transparent));
                ui->table->setItem(row, column, cells[column]);
            }
        }
    }
    checkFirmwareFile();
}

QList<int> MainWindow::checkedRows() const
{
    // Rows come out in ascending order, which decides who is served first when several are
    // checked.
    QList<int> rows;
    for (int row = 0; row < ui->table->rowCount(); ++row) {
        const QTableWidgetItem *item = ui->table->item(row, CanIdColumn);
        if (item && item->checkState() == Qt::Checked)
            rows << row;
    }
    return rows;
}

int MainWindow::nextModuleRow() const
{
    const QList<int> rows = checkedRows();
    for (int row : rows) {
        // Checked modules that need an update go first, then the rest from the top. With rows 0, 1
        // and 3 checked and row 3 needing an update, the order is 3, 0, 1, provided each row is
        // unchecked once it has been handled.
        if (row < modules.size() && modules.at(row).needsUpdate)
            return row;
    }
    return rows.isEmpty() ? -1 : rows.first();
}

// Unchecks and returns the next checked row that has a CAN address, skipping
// (and unchecking) rows without one; -1 when none is left.
int MainWindow::takeNextModuleRow(int *address)
{
    int row = -1;
    while ((row = nextModuleRow()) >= 0) {
        // Unchecking before the address is tested is what makes the loop end: a row without a
        // usable address would otherwise be returned by nextModuleRow again and again.
        setRowChecked(row, false);
        *address = rowCanAddress(row);
        if (*address > 0)
            return row;
    }
    return -1;
}

int MainWindow::rowCanAddress(int row) const
{
    const QTableWidgetItem *item = ui->table->item(row, CanIdColumn);
    if (!item)
        return -1;
    bool ok = false;
    // Base 0 lets the 0x prefix choose hexadecimal, so "0x228" gives 552. A missing cell,
    // unreadable text and address 0 all come back as -1.
    const int address = item->text().toInt(&ok, 0);
    return ok && address != 0 ? address : -1;
}

void MainWindow::setRowChecked(int row, bool checked)
{
    if (QTableWidgetItem *item = ui->table->item(row, CanIdColumn))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void MainWindow::on_table_cellChanged(int row, int column)
{
    Q_UNUSED(row);
    // Other columns do not affect which rows are selected, so writing a status or a name does not
    // cause a check.
    if (column == CanIdColumn)
        checkFirmwareFile();
}

void MainWindow::on_selectAll_clicked()
{
    for (int row = 0; row < ui->table->rowCount(); ++row)
        setRowChecked(row, true);
}

void MainWindow::on_disselectAll_clicked()
{
    for (int row = 0; row < ui->table->rowCount(); ++row)
        setRowChecked(row, false);
}

void MainWindow::setStatusCell(int row, const QString &text, bool failed)
{
    if (row < 0 || row >= ui->table->rowCount())
        return;
    const QSignalBlocker blocker(ui->table);
    // The new item starts without a background, so the red of a module that needs an update has to
    // be set again. A failure takes precedence over it with its lighter colour.
    QTableWidgetItem *item = alignedItem(text);
    if (failed)
        item->setBackground(failedColour);
    else if (row < modules.size() && modules.at(row).needsUpdate)
        item->setBackground(Qt::red);
    ui->table->setItem(row, StatusColumn, item);
}

// ---------------------------------------------------------------- firmware file

void MainWindow::on_fileName_textChanged(const QString &text)
{
    Q_UNUSED(text);
    checkFirmwareFile();
}

void MainWindow::checkFirmwareFile()
{
    const QString path = ui->fileName->text();
    QPalette palette = ui->fileName->palette();
    // isFile() also turns down a folder, which merely exists.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        palette.setColor(QPalette::Base, Qt::green);
        ui->fileName->setToolTip(QString());
    } else {
        palette.setColor(QPalette::Base, QColor(0xff, 0x80, 0x80));
        ui->fileName->setToolTip(tr("File not found!"));
    }
    ui->fileName->setPalette(palette);

    // Cleared first, so that the early return without checked rows leaves Flash and Compare
    // disabled.
    m_firmwareMatches = false;
    const QList<int> rows = checkedRows();
    if (rows.isEmpty()) {
        updateControls();
        return;
    }
    const QTableWidgetItem *first = ui->table->item(rows.first(), DeviceColumn);
    const QString device = first ? first->text() : QString();
    // The device name may stand anywhere in the path, in upper or lower case. A device called
    // "Ab12" is matched by /firmware/ab12_205.hex, for example.
    if (!device.isEmpty() && path.contains(device, Qt::CaseInsensitive)) {
        ui->firmware->clear();
        m_firmwareMatches = true;
    } else {
        ui->firmware->setText(redFont + tr("Warning: Firmware file doesn't match module type!"));
    }
    bool different = false;
    // One file serves the whole batch, so each checked row must show the same device name as the
    // first. A single different one withdraws the match again, even if the file suits the first
    // row.
    for (int row : rows) {
        const QTableWidgetItem *item = ui->table->item(row, DeviceColumn);
        if (!item || item->text() != device)
            different = true;
    }
    if (different) {
        m_firmwareMatches = false;
        ui->different->setText(redFont + tr("Warning: Modules with different firmware selected!"));
    } else {
        ui->different->clear();
    }
    updateControls();
}

void MainWindow::updateControls()
{
    // The button states are derived here from the flags and not stored anywhere else. Code that
    // changes procedureRunning, paused, m_connected or m_expert has to call this afterwards,
    // directly or through checkFirmwareFile.
    const bool idle = !procedureRunning && !expertBusy();
    const bool anyChecked = !checkedRows().isEmpty();
    ui->connect->setEnabled(!m_connected && ui->ipAddress->hasAcceptableInput());
    ui->ipAddress->setEnabled(!m_connected);
    ui->disconnect->setEnabled(m_connected && idle);
    ui->table->setEnabled(idle);
    ui->fileName->setEnabled(idle);
    ui->selectAll->setEnabled(m_connected && idle);
    ui->disselectAll->setEnabled(m_connected && idle);
    ui->select->setEnabled(idle && anyChecked);
    ui->flash->setEnabled(m_connected && idle && anyChecked && m_firmwareMatches);
    ui->compare->setEnabled(m_connected && idle && anyChecked && m_firmwareMatches);
    // One press is enough: the request stands until the batch ends, so the button goes dark once
    // paused is set.
    ui->pause->setEnabled(procedureRunning && !paused);
    // Expert and bit-rate operations would replace the procedure's state or reset
    // every module mid-flash; they wait for the batch, and the batch for them.
    for (QPushButton *button : {ui->read16Bit, ui->read32Bit, ui->fineAdjustmentOn,
             ui->fineAdjustmentOff, ui->singleBoardMode, ui->doubleBoardMode, ui->readStoredEvents,
             ui->clearStoredEvents, ui->readMessage, ui->writeMessage, ui->programCanBitRate})
        button->setEnabled(idle);
}

void MainWindow::on_select_clicked()
{
    const int row = nextModuleRow();
    if (row < 0)
        return;
    const QTableWidgetItem *item = ui->table->item(row, DeviceColumn);
    const QString device = item ? item->text() : QString();
    // The first filter shows files that begin with the name of the module that is next in line;
    // for a device "Ab12" it reads "Ab12 (Ab12*)".
    const QStringList filters = {
        tr("%1 (%1*)").arg(device), tr("Hex files (*.hex)"), tr("Any files (*)")};
    const QString chosen = Prompter::instance()->getOpenFileName(this, tr("Open Hex file"),
        QFileInfo(ui->fileName->text()).absolutePath(), filters.join(QStringLiteral(";;")));
    // An empty result means the dialog was cancelled, and the old path stays.
    if (!chosen.isEmpty())
        ui->fileName->setText(chosen);
}

// ---------------------------------------------------------------- batch

void MainWindow::on_flash_clicked()
{
    beginProcedure(false);
}

void MainWindow::on_compare_clicked()
{
    beginProcedure(true);
}

void MainWindow::beginProcedure(bool compare)
{
    // Tested again although the buttons are disabled in these states, so the rule does not depend
    // on the controls being up to date.
    if (!firmwareUpdate || procedureRunning || expertBusy() || checkedRows().isEmpty())
        return;
    compareOnly = compare;
    procedureRunning = true;
    paused = false;
    // Going on after a pause also starts here. The modules already handled are unchecked, so the
    // remaining rows form a new batch that lists only its own failures.
    m_failedModules.clear();
    m_currentRow = -1;
    // The timer below keeps this copy and compares it with m_batch, so a batch that ended or was
    // replaced in the meantime is not continued.
    const int batch = ++m_batch;

    ui->log->clear();
    // The engine identifies no module from here on, until the program starts again.
    ui->scan->setText(tr("Scan ended: %1 modules found.").arg(modules.size()));
    for (int row = 0; row < ui->table->rowCount(); ++row)
        setStatusCell(row, QString());
    appendLog(compare ? tr("Beginning compare procedure...") : tr("Beginning flash procedure..."));
    updateControls();

    firmwareUpdate->sendProcedureStart();
    QTimer::singleShot(m_timing.batchStartMs, this, [this, batch] {
        if (batch == m_batch)
            processNextModule();
    });
}

void MainWindow::processNextModule()
{
    // A row of 0 or more means a module is still being worked on, and a second start must not
    // overlap it.
    if (!procedureRunning || !firmwareUpdate || m_currentRow >= 0)
        return;
    // Pause may have been pressed during the wait before this step, when no module was running
    // whose end could have dealt with it.
    if (paused) {
        endBatch(true);
        return;
    }
    const int row = nextModuleRow();
    if (row < 0) {
        endBatch(false);
        return;
    }
    const QTableWidgetItem *device = ui->table->item(row, DeviceColumn);
    // Set before start(), because status() and updateFinished() ignore signals while no row is
    // current. The row stays checked until its result is in.
    m_currentRow = row;
    firmwareUpdate->setDeviceName(device ? device->text() : QString());
    firmwareUpdate->setFileName(ui->fileName->text());
    firmwareUpdate->setModuleId(rowCanAddress(row));
    firmwareUpdate->setCompareOnly(compareOnly);
    qCDebug(lcFlashWindow, "%s module 0x%03x (row %d)", compareOnly ? "comparing" : "flashing",
        rowCanAddress(row), row);
    // The name, file, address and mode must be in place before this call. The result arrives
    // through updateFinished, not as a return value.
    firmwareUpdate->start();
}

void MainWindow::status(int state)
{
    QString text;
    switch (state) {
    case 4:
        text = tr("Flashing...");
        break;
    case 7:
        text = tr("Comparing...");
        break;
    case 9:
        text = tr("Postflash...");
        break;
    case 10:
        text = tr("Restart");
        break;
    // Any other state leaves the text empty and so blanks the status cell.
    default:
        break;
    }
    // Only the module at work: a late status must not land in the next row.
    const int row = m_currentRow;
    if (!procedureRunning || row < 0)
        return;
    setStatusCell(row, text);
    const QTableWidgetItem *header = ui->table->verticalHeaderItem(row);
    ui->status->setText(tr("%1: %2").arg(header ? header->text() : QString(), text));
}

void MainWindow::updateFinished()
{
    const int row = m_currentRow;
    if (!procedureRunning || row < 0)
        return;
    // Reset first: a repeated end signal is then ignored, and processNextModule will accept the
    // next row.
    m_currentRow = -1;
    const bool succeeded = firmwareUpdate && firmwareUpdate->updateSucceeded();
    qCDebug(lcFlashWindow, "row %d ended: %s", row, succeeded ? "done" : "failed");
    // Unchecked after a failure as well, so a faulty module is not tried again endlessly and the
    // batch moves on.
    setRowChecked(row, false);
    // The label told the module's last step; it now tells the outcome, as the row does.
    const QTableWidgetItem *header = ui->table->verticalHeaderItem(row);
    ui->status->setText(tr("%1: %2").arg(
        header ? header->text() : QString(), succeeded ? tr("Done") : tr("Failed")));
    if (succeeded) {
        setStatusCell(row, tr("Done"));
    } else {
        const QTableWidgetItem *id = ui->table->item(row, CanIdColumn);
        const QString name = id ? id->text() : QString::number(row);
        m_failedModules << name;
        setStatusCell(row, tr("Failed"), true);
        appendLog(redFont
            + tr("Module %1 failed: %2")
                  .arg(name,
                      firmwareUpdate ? firmwareUpdate->failureText().toHtmlEscaped() : QString()));
    }

    // Asked before the pause test, so a pause pressed during the last module ends the batch
    // normally and not as one with zero modules remaining.
    const int next = nextModuleRow();
    if (next < 0) {
        endBatch(false);
        return;
    }
    if (paused) {
        endBatch(true);
        return;
    }
    // Only an announcement: after the wait processNextModule looks up the row again, and the
    // disabled table keeps the user from changing the choice in between.
    setStatusCell(next, tr("Preparing..."));
    appendLog(tr("Preparing update for next module..."));
    const int batch = m_batch;
    QTimer::singleShot(m_timing.nextModuleMs, this, [this, batch] {
        if (batch == m_batch)
            processNextModule();
    });
}

void MainWindow::endBatch(bool halted)
{
    // Makes a timer that is still waiting for the next module harmless.
    ++m_batch;
    procedureRunning = false;
    // Reset so that the next batch does not stop before its first module.
    paused = false;
    m_currentRow = -1;
    if (halted) {
        // Handled rows have been unchecked by now, so the number of checked rows is the number
        // still to do.
        appendLog(tr("Paused. %1 selected modules remain; Flash or Compare goes on with them.")
                      .arg(checkedRows().size()));
        ui->status->setText(tr("Paused"));
    } else if (m_failedModules.isEmpty()) {
        appendLog(tr("Flashing completed for all selected modules."));
    } else {
        appendLog(redFont
            + tr("Procedure finished; %1 module(s) failed: %2")
                  .arg(m_failedModules.size())
                  .arg(m_failedModules.join(QStringLiteral(", "))));
    }
    checkFirmwareFile();
}

void MainWindow::on_pause_clicked()
{
    if (!procedureRunning)
        return;
    // Only a request. The module in progress is not interrupted; updateFinished or
    // processNextModule acts on the flag before another one starts.
    paused = true;
    appendLog(tr("Pause: the procedure stops after this module."));
    updateControls();
}

// ---------------------------------------------------------------- expert operations

void MainWindow::finishExpert()
{
    // Must come before the waiting modules are handed over, as moduleFound puts them aside for as
    // long as an operation is busy.
    m_expert = Expert::None;
    m_registerRow = -1;
    ++m_expertRun;
    // Copied and cleared before the loop, because moduleFound can append to the same list. Each
    // one rebuilds the table, and that clears any check marks left.
    const QList<Module> deferred = m_deferredModules;
    m_deferredModules.clear();
    for (const Module &module : deferred)
        moduleFound(module);
    checkFirmwareFile();
}

void MainWindow::on_read16Bit_clicked()
{
    readRegisters(false);
}

void MainWindow::on_read32Bit_clicked()
{
    readRegisters(true);
}

void MainWindow::readRegisters(bool wide)
{
    if (!firmwareUpdate || expertBusy() || procedureRunning || checkedRows().isEmpty())
        return;
    bool ok = false;
    // Base 0 accepts 0x1011 as well as 4113, which is the same register. Anything outside 16 bits
    // is refused before a state is set.
    const int reg = ui->memoryAddress->text().trimmed().toInt(&ok, 0);
    if (!ok || reg < 0 || reg > 0xFFFF) {
        appendLog(redFont + tr("Not a register address: %1").arg(ui->memoryAddress->text()));
        return;
    }
    m_expert = Expert::RegisterRead;
    m_expertRegister = reg;
    m_registerWide = wide;
    updateControls();
    // Starts the chain as if a previous row had been answered, so no missing answer is reported.
    // From here each answer or time-out leads to the next row.
    registerAnswer(true);
}

// Next row of a register read: after the answer of the row before, or its time-out.
void MainWindow::registerAnswer(bool answered)
{
    // An answer that arrives after the operation was ended must not start another read.
    if (m_expert != Expert::RegisterRead)
        return;
    if (m_registerRow >= 0 && !answered) {
        const QTableWidgetItem *id = ui->table->item(m_registerRow, CanIdColumn);
        appendLog(redFont + tr("No answer from module %1.").arg(id ? id->text() : QString()));
    }
    m_registerRow = -1;
    const int run = m_expertRun;
    // The pause also follows the last row; the timer then finds no row left and closes the
    // operation.
    QTimer::singleShot(m_timing.rowRepeatMs, this, [this, run] {
        if (run != m_expertRun || m_expert != Expert::RegisterRead)
            return;
        int address = -1;
        const int row = takeNextModuleRow(&address);
        if (row < 0 || !firmwareUpdate) {
            finishExpert();
            return;
        }
        // Remembered so that a time-out can name the module. The row is already unchecked and
        // could not be found through the check marks.
        m_registerRow = row;
        if (m_registerWide)
            firmwareUpdate->readRegister32(address, m_expertRegister);
        else
            firmwareUpdate->readRegister16(address, m_expertRegister);
    });
}

void MainWindow::writeRegisterOfRows(Expert operation, int reg, int value)
{
    // The timer below calls this method again for the next row, so its own operation has to pass
    // although it counts as busy. A different one is turned away.
    if (!firmwareUpdate || procedureRunning || (expertBusy() && m_expert != operation))
        return;
    int address = -1;
    const int row = takeNextModuleRow(&address);
    if (row < 0) {
        // With no row left, a running operation is finished. A button pressed with nothing checked
        // ends here without having changed any state.
        if (m_expert == operation)
            finishExpert();
        return;
    }
    if (m_expert != operation) {
        m_expert = operation;
        updateControls();
    }
    firmwareUpdate->writeRegister(address, reg, value);
    // Kept for the timer. With two rows checked the sequence is write, wait, write, wait, finish;
    // no answer is awaited, the fixed pause alone spaces the writes.
    m_expertRegister = reg;
    m_expertValue = value;
    const int run = m_expertRun;
    QTimer::singleShot(m_timing.rowRepeatMs, this, [this, run, operation] {
        if (run == m_expertRun && m_expert == operation)
            writeRegisterOfRows(operation, m_expertRegister, m_expertValue);
    });
}

void MainWindow::on_singleBoardMode_clicked()
{
    writeRegisterOfRows(Expert::RegisterWrite, boardModeRegister, singleBoardValue);
}

void MainWindow::on_doubleBoardMode_clicked()
{
    writeRegisterOfRows(Expert::RegisterWrite, boardModeRegister, doubleBoardValue);
}

void MainWindow::on_fineAdjustmentOn_clicked()
{
    writeRegisterOfRows(Expert::RegisterWrite, fineAdjustmentRegister, fineAdjustmentOnValue);
}

void MainWindow::on_fineAdjustmentOff_clicked()
{
    writeRegisterOfRows(Expert::RegisterWrite, fineAdjustmentRegister, fineAdjustmentOffValue);
}

void MainWindow::on_readStoredEvents_clicked()
{
    if (!eventMemory || procedureRunning || expertBusy() || checkedRows().isEmpty())
        return;
    const QString directory = ui->saveDirectory->text();
    // The empty text needs its own test because QDir takes it as the current folder, which exists.
    if (directory.isEmpty() || !QDir(directory).exists()) {
        Prompter::instance()->warning(this, tr("Read Stored Events"),
            tr("The folder \"%1\" does not exist. Choose a folder for the event data files.")
                .arg(directory));
        return;
    }
    m_expert = Expert::EventRead;
    updateControls();
    nextEventMemoryRow();
}

void MainWindow::on_clearStoredEvents_clicked()
{
    if (!eventMemory || procedureRunning || expertBusy() || checkedRows().isEmpty())
        return;
    m_expert = Expert::EventClear;
    updateControls();
    nextEventMemoryRow();
}

// One checked row after the other, each started when the one before reported its end.
void MainWindow::nextEventMemoryRow()
{
    // A completion signal that comes after a disconnect finds no event operation and ends here.
    if (!eventMemory || (m_expert != Expert::EventRead && m_expert != Expert::EventClear))
        return;
    int address = -1;
    const int row = takeNextModuleRow(&address);
    if (row < 0) {
        finishExpert();
        return;
    }
    const QTableWidgetItem *serial = ui->table->item(row, SerialColumn);
    // The settings must be complete before the start calls below. They are set anew for each row
    // because address and serial number change.
    eventMemory->setDirectory(ui->saveDirectory->text());
    eventMemory->setInternalMemory(ui->internalMemory->isChecked());
    eventMemory->setCanAddress(address);
    eventMemory->setSerialNumber(serial ? serial->text() : QString());
    if (m_expert == Expert::EventRead)
        eventMemory->startReading();
    else
        eventMemory->startClearing();
}

void MainWindow::on_writeMessage_clicked()
{
    sendCanMessage(false);
}

void MainWindow::on_readMessage_clicked()
{
    sendCanMessage(true);
}

void MainWindow::sendCanMessage(bool read)
{
    if (!firmwareUpdate || procedureRunning || expertBusy())
        return;
    // The row is looked up but not unchecked, so several messages can be sent to the same module
    // one after the other. Only the first in line receives one.
    const int row = nextModuleRow();
    const int address = row >= 0 ? rowCanAddress(row) : -1;
    if (address <= 0)
        return;
    QString digits = ui->dataBytes->text();
    digits.remove(QLatin1Char(' '));
    // Without the spaces "01 A2" is four digits and gives the bytes 0x01 and 0xA2; an odd count
    // cannot be split into pairs. An empty field is valid and sends a message without data.
    bool valid = digits.size() % 2 == 0;
    QByteArray bytes;
    for (int i = 0; valid && i < digits.size(); i += 2) {
        bool ok = false;
        const int byte = digits.mid(i, 2).toInt(&ok, 16);
        // toInt() would accept a sign, so "+5" would pass as a byte with the value 5; the two
        // tests rule that out.
        valid = ok && !digits.mid(i, 2).startsWith(QLatin1Char('+'))
            && !digits.mid(i, 2).startsWith(QLatin1Char('-'));
        bytes.append(char(byte));
    }
    if (!valid) {
        appendLog(redFont
            + tr("Not hexadecimal byte pairs: %1").arg(ui->dataBytes->text().toHtmlEscaped()));
        return;
    }
    firmwareUpdate->sendRawMessage(address, read, bytes);
}

void MainWindow::on_programCanBitRate_clicked()
{
    bool ok = false;
    const int kbit = ui->moduleCanBitRate->currentText().toInt(&ok, 10);
    if (!ok || kbit == 0 || !firmwareUpdate || procedureRunning || expertBusy())
        return;
    // Nothing reports the end of this operation. The state is held until the timer fires, which
    // keeps other operations away while the modules change their rate.
    m_expert = Expert::BitRate;
    updateControls();
    // Goes to all modules whether checked or not. The value is passed in kbit/s, whereas
    // setCanBitRate at connect gets it multiplied by 1000.
    firmwareUpdate->programCanBitRateAll(kbit);
    appendLog(tr("Programming all modules to %1 kbit/s.").arg(kbit));
    const int run = m_expertRun;
    QTimer::singleShot(m_timing.bitRateSettleMs, this, [this, run] {
        if (run == m_expertRun && m_expert == Expert::BitRate)
            finishExpert();
    });
}

void MainWindow::on_clearLog_clicked()
{
    ui->log->clear();
}

// ---------------------------------------------------------------- closing

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing takes two rounds: the first one shuts down and starts a timer, and the close() from
    // that timer arrives here and is accepted.
    if (closing) {
        event->accept();
        return;
    }
    if (procedureRunning) {
        const QMessageBox::StandardButton answer = Prompter::instance()->question(this, tr("Close"),
            tr("A firmware procedure is running. Closing now can leave the module in its "
               "bootloader.\nClose anyway?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    // Set before the shutdown, so that a further close request goes straight through and the user
    // is not asked twice.
    closing = true;
    if (procedureRunning && firmwareUpdate)
        firmwareUpdate->abortProcedure(tr("The window was closed."));
    // Follows the abort on purpose: if the abort leads to updateFinished, a timer started there
    // for the next module is cancelled by the new number.
    ++m_batch;
    procedureRunning = false;
    on_disconnect_clicked();
    QTimer::singleShot(m_timing.closeMs, this, &QWidget::close);
    // The window stays open until the timer fires, so the event loop keeps running for what the
    // disconnect has set in motion.
    event->ignore();
}
