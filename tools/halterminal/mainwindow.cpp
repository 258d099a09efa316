/*
 * Runs the terminal window around one HAL session: a login stores the session name in m_session,
 * and the item calls after it go through that name. A typed command and a script line both pass
 * through sendCommand, which parses the text, calls the library and returns the lines for the log.
 * A script is a chain of single-shot timers; m_scriptRunning and the run number m_scriptRun decide
 * whether a pending shot still counts. Commands and scripts stay disabled until a login succeeds.
 * Hosts, ports and commands are remembered as numbered lists in an INI file.
 */
#include "mainwindow.h"

#include "installeddefaults.h"
#include "prompter.h"
#include "terminalcommands.h"
#include "ui_mainwindow.h"
#include "varn_hal_service.h"
#include "varnhalremote.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

const char separatorLine[] = "---------------------------------------";
// The highest index, not the count: indexes 0 to 10 make eleven entries.
constexpr int maxHistoryIndex = 10;
constexpr int storedCommands = 50;
// The pause before the first line and after each one that is not a sleep; it also gives the window
// time for a click on Stop.
constexpr int scriptStepMs = 50;
// A command file is typed by hand; anything larger is not one.
constexpr qint64 maxScriptBytes = 1024 * 1024;

// Latin-1 text of a result code up to its first NUL.
QString resultText(int result)
{
    // The search for the NUL is bounded by the array's size, so text without one is taken whole.
    const QByteArray text = VarnHalRemote::varnResult(result);
    return QString::fromLatin1(
        text.constData(), int(qstrnlen(text.constData(), uint(text.size()))));
}

// N comes from the array type, so a field filled to its last byte without a NUL is not read past
// its end. Passing a plain pointer does not compile.
template<size_t N> QString fieldText(const char (&field)[N])
{
    return QString::fromLatin1(field, int(qstrnlen(field, N)));
}

// Makes a copy of its own, so the result outlives the structure the field belongs to.
template<size_t N> QByteArray fieldBytes(const char (&field)[N])
{
    return QByteArray(field, int(qstrnlen(field, N)));
}

} // namespace

// The order matters: setupUi() creates the widgets, then defaults are filled in, then stored lists
// replace them. An empty list leaves what is there.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Varn Quendral GmbH"),
          QStringLiteral("VarnHalTerminal"))
{
    // Also connects the slots named on_<widget>_<signal>; renaming a widget in the form breaks
    // such a link without a compile error.
    ui->setupUi(this);
    ui->groupCommand->setEnabled(false);
    ui->groupScript->setEnabled(false);
    setWindowTitle(tr("Varn HAL Terminal %1").arg(QStringLiteral("1.1.2.0")));

    // An inline completion would turn a typed properties query into the set
    // command it prefixes; earlier commands are offered in a list instead, so
    // Enter sends only what the box shows.
    if (QCompleter *completer = ui->command->completer()) {
        completer->setCaseSensitivity(Qt::CaseSensitive);
        completer->setCompletionMode(QCompleter::PopupCompletion);
    }
    // Connected before the stored commands are loaded, so it already fires while the list is
    // filled. Clearing gives index -1, for which itemText() is empty.
    connect(ui->command, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this](int index) { currentCommandChanged(ui->command->itemText(index)); });
    if (QLineEdit *editor = ui->command->lineEdit())
        connect(editor, &QLineEdit::returnPressed, this, &MainWindow::on_buttonSend_clicked);

    ui->hint->setText(tr("Hints:<ul><li>To get a value: 0.0.1.VoltageSet?</li>"
                         "<li>To set a value: 0.0.1.VoltageSet=1234</li>"
                         "<li>To get the properties: 0.0.1.VoltageSet</li></ul>"));

    // The defaults are configuration: the host from this store, the password
    // from the installed defaults file when it holds one; none is built in.
    const QString defaultHost = m_settings.value(QStringLiteral("Defaults/Host")).toString();
    // The configured host shows only as long as no successful login has stored a host list.
    if (!defaultHost.isEmpty()) {
        ui->host->clear();
        ui->host->addItem(defaultHost);
    }
    ui->password->setText(InstalledDefaults::value(QStringLiteral("HAL/Password")));

    const QStringList hosts = readList(QStringLiteral("Hosts"));
    if (!hosts.isEmpty()) {
        ui->host->clear();
        ui->host->addItems(hosts);
    }
    const QStringList ports = readList(QStringLiteral("Ports"));
    if (!ports.isEmpty()) {
        ui->port->clear();
        ui->port->addItems(ports);
    }
    const QStringList commands = readList(QStringLiteral("Commands"));
    if (!commands.isEmpty()) {
        ui->command->clear();
        ui->command->addItems(commands);
    }
}

MainWindow::~MainWindow() = default;

// Each refusal or failure returns before m_loggedIn is set, so the login group stays usable for
// another try.
void MainWindow::on_login_clicked()
{
    const QString password = ui->password->text();
    const QString user = ui->user->text();
    const QString interfaceName = ui->canInterface->currentText();
    const QString port = ui->port->currentText();
    const QString host = ui->host->currentText();

    // The service splits the login at these characters; such a value would
    // shift the fields after it, so it never goes out.
    for (const QChar c : {QLatin1Char(','), QLatin1Char('/'), QLatin1Char(':')}) {
        if (user.contains(c)) {
            appendRed({tr("Not logged in: the user name must not contain \"%1\".").arg(c)});
            return;
        }
    }
    // The password is the last field of the URL, and only the comma is refused in it; slashes and
    // colons are allowed here, unlike in the user name.
    if (password.contains(QLatin1Char(','))) {
        appendRed({tr("Not logged in: the password must not contain \",\".")});
        return;
    }

    const QString url =
        QStringLiteral("hal://%1:%2/%3,%4,%5").arg(host, port, interfaceName, user, password);
    // The item returned is a temporary, so the name is copied out of it. This has to come first,
    // since every call below needs the session.
    m_session = fieldBytes(varn_getItem("myEth", "SessionName").value);

    const QByteArray seconds = terminalcommands::timeoutSeconds(ui->timeout->value()).toLatin1();
    // Set before connecting so that it is in force for the login itself. A failure is only logged
    // and does not stop the login.
    const int r1 = varn_setItem(m_session.constData(), "NetworkTimeout", seconds.constData());
    appendLines({tr("Set timeout returned: %1").arg(resultText(r1))});

    const int r = varn_connect(m_session.constData(), url.toLatin1().constData());
    appendLines({tr("Login returned: %1").arg(resultText(r))});
    // Asked before the general failure so that the user reads what to install.
    if (r == VARN_NO_SSL_SUPPORT) {
        appendRed(
            {tr("No SSL support detected."), tr("Install the OpenSSL libraries and try again.")});
        return;
    }
    if (r != VARN_OK) {
        // Zeroed, so that the test for an empty reason holds when nothing is written into it.
        char reason[512] = {};
        varn_getConnectErrorString(m_session.constData(), reason, int(sizeof reason));
        if (reason[0] != '\0')
            appendRed({tr("Not logged in: %1").arg(QString::fromLatin1(reason))});
        return;
    }

    appendLines({tr("Server Version: %1")
                     .arg(fieldText(varn_getItem(m_session.constData(), "ServerVersion").value))});
    // Stored only after a successful login, so mistyped hosts and ports do not get into the lists.
    addToHistory(QStringLiteral("Hosts"), host);
    addToHistory(QStringLiteral("Ports"), port);
    // closeEvent() disconnects only when this is set.
    m_loggedIn = true;
    ui->groupLogin->setEnabled(false);
    ui->groupCommand->setEnabled(true);
    ui->groupScript->setEnabled(true);
    focusCommand();
}

void MainWindow::on_buttonSend_clicked()
{
    // The text stays in the box, selected by focusCommand(), so it can be sent again or typed
    // over.
    appendLines(sendCommand(ui->command->currentText()));
    focusCommand();
}

void MainWindow::currentCommandChanged(const QString &newText)
{
    if (ui->command->lineEdit() && ui->command->completer())
        ui->command->completer()->setCompletionPrefix(newText);
}

void MainWindow::on_timeout_valueChanged(int value)
{
    Q_UNUSED(value)
}

void MainWindow::on_selectScript_clicked()
{
    const QString chosen = Prompter::instance()->getOpenFileName(this, tr("Select script file"),
        QDir::fromNativeSeparators(ui->scriptFilename->text()), tr("Script files (*.txt)"));
    // A cancelled dialog gives an empty name and leaves the earlier choice in place.
    if (!chosen.isEmpty())
        ui->scriptFilename->setText(QDir::toNativeSeparators(chosen));
}

// The same button starts and stops. The file is read completely before anything is sent, so later
// changes to it do not affect a running script.
void MainWindow::on_runScript_clicked()
{
    if (m_scriptRunning) {
        stopScript();
        return;
    }
    const QString path = QDir::fromNativeSeparators(ui->scriptFilename->text());
    // A FIFO or a device would block the window on open or read without end.
    const QFileInfo info(path);
    // A missing file passes this test and is reported by open() below, with the system's reason.
    if (info.exists() && !info.isFile()) {
        appendRed({tr("Cannot read the script file \"%1\": it is not a regular file.").arg(path)});
        return;
    }
    if (info.size() > maxScriptBytes) {
        appendRed({tr("Cannot read the script file \"%1\": it is larger than %2 bytes.")
                       .arg(path)
                       .arg(maxScriptBytes)});
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        appendRed({tr("Cannot read the script file \"%1\": %2").arg(path, file.errorString())});
        return;
    }
    // Capped read as well: the file may have grown since it was looked at.
    const QByteArray content = file.read(maxScriptBytes + 1);
    if (content.size() > maxScriptBytes) {
        appendRed({tr("Cannot read the script file \"%1\": it is larger than %2 bytes.")
                       .arg(path)
                       .arg(maxScriptBytes)});
        return;
    }
    const QList<QByteArray> lines = terminalcommands::scriptLines(content);
    // Asked before the test for no lines, or a failed read would be reported as a script without
    // commands.
    if (file.error() != QFileDevice::NoError) {
        appendRed({tr("Cannot read the script file \"%1\": %2").arg(path, file.errorString())});
        return;
    }
    if (lines.isEmpty()) {
        appendRed({tr("The script file \"%1\" holds no command.").arg(path)});
        return;
    }
    m_scriptLines = lines;
    m_scriptIndex = 0;
    ui->runScript->setText(tr("Stop"));
    m_scriptRunning = true;
    // The timer keeps this number. If run 5 is stopped, the counter goes to 6 and a restart makes
    // it 7, so a shot still pending from run 5 finds a mismatch and does nothing.
    const int run = ++m_scriptRun;
    QTimer::singleShot(scriptStepMs, this, [this, run]() {
        if (run == m_scriptRun)
            sendNextScriptLine();
    });
}

// Sends one line and sets the timer for the next, so the window stays responsive between lines.
void MainWindow::sendNextScriptLine()
{
    if (!m_scriptRunning || m_scriptLines.isEmpty())
        return;
    // After the last line the script starts over; it ends through a stop line or the button.
    if (m_scriptIndex >= m_scriptLines.size())
        m_scriptIndex = 0;
    // The index moves on before the line is sent, because sending can run events that touch the
    // script state.
    const QByteArray line = m_scriptLines.at(m_scriptIndex++);
    if (m_scriptIndex >= m_scriptLines.size())
        m_scriptIndex = 0;

    const terminalcommands::ScriptStep step = terminalcommands::parseScriptLine(line);
    int delay = scriptStepMs;
    switch (step.kind) {
    case terminalcommands::ScriptStep::Stop:
        stopScript();
        appendLines({tr("Stopping script.")});
        return;
    case terminalcommands::ScriptStep::Sleep:
        // The sleep takes the place of the usual pause and is not added to it.
        delay = step.sleepMs;
        appendLines({tr("Sleeping for %1 ms...").arg(step.sleepMs)});
        break;
    case terminalcommands::ScriptStep::Send: {
        // The whole line: fromLatin1 of a byte array alone would stop at a NUL.
        appendLines(sendCommand(QString::fromLatin1(step.line.constData(), step.line.size())));
        break;
    }
    }
    // The command above ran events; a Stop pressed meanwhile ends this run.
    if (!m_scriptRunning)
        return;
    const int run = m_scriptRun;
    QTimer::singleShot(delay, this, [this, run]() {
        if (run == m_scriptRun)
            sendNextScriptLine();
    });
}

// Only talks to the library and returns the log lines, so the button and the script share it and
// do the logging themselves.
QStringList MainWindow::sendCommand(const QString &line)
{
    QStringList lines;
    // The library takes C strings: a NUL would cut the command into another one.
    if (line.contains(QChar(0))) {
        // A copy, because replace() changes the string it is called on.
        QString shown = line;
        lines << QLatin1String(separatorLine)
              << tr("Not sent: the command \"%1\" holds a NUL character.")
                     .arg(shown.replace(QChar(0), QStringLiteral("\\0")));
        return lines;
    }
    // "0.0.1.VoltageSet=1234" sets, "0.0.1.VoltageSet?" reads, and the bare name asks for the
    // properties.
    const terminalcommands::Command command = terminalcommands::parseCommand(line);
    switch (command.kind) {
    case terminalcommands::Command::Set: {
        // The Latin-1 arrays are temporaries that live until the call has returned, so the
        // pointers hold for just that long.
        const int r = varn_setItem(m_session.constData(), command.object.toLatin1().constData(),
            command.value.toLatin1().constData());
        lines << QLatin1String(separatorLine) << tr("%1 returned %2").arg(line, resultText(r));
        break;
    }
    case terminalcommands::Command::Get:
        // One typed name can expand to several; each is read by its own call and gets its own
        // block in the log.
        for (const QString &name : terminalcommands::expandGetNames(command.object))
            lines << getItemLines(name);
        break;
    case terminalcommands::Command::Properties:
        lines << QLatin1String(separatorLine) << propertyLines(command.object);
        break;
    }
    return lines;
}

QStringList MainWindow::getItemLines(const QString &name)
{
    const VarnItem item = varn_getItem(m_session.constData(), name.toLatin1().constData());
    return {QLatin1String(separatorLine), tr("Object:    %1").arg(fieldText(item.object)),
        tr("Value:     %1").arg(fieldText(item.value)),
        tr("Quality:   %1").arg(terminalcommands::qualityText(fieldBytes(item.quality))),
        tr("Changed:   %1").arg(fieldText(item.timeStampLastChanged)),
        tr("Refreshed: %1").arg(fieldText(item.timeStampLastRefreshed))};
}

// Begins without a separator line, unlike getItemLines(); sendCommand() puts one in front.
QStringList MainWindow::propertyLines(const QString &name)
{
    const VarnItemProperty property =
        varn_getItemProperty(m_session.constData(), name.toLatin1().constData());
    return {tr("Object:    %1").arg(fieldText(property.object)),
        tr("Type:      %1").arg(fieldText(property.type)),
        tr("Quality:   %1").arg(terminalcommands::qualityText(fieldBytes(property.quality))),
        tr("Unit:      %1").arg(fieldText(property.unit)),
        tr("Access:    %1").arg(fieldText(property.access))};
}

// The newest entry goes to the front and an older copy of it is dropped: adding C to A, B, C gives
// C, A, B. When the list is full, the oldest entries fall out.
void MainWindow::addToHistory(const QString &group, const QString &entry)
{
    QStringList entries {entry};
    for (const QString &stored : readList(group)) {
        if (entries.size() > maxHistoryIndex)
            break;
        if (!entries.contains(stored))
            entries << stored;
    }
    writeList(group, entries);
}

QStringList MainWindow::readList(const QString &group)
{
    m_settings.beginGroup(group);
    // Keys that are not numbers are passed over, so a foreign entry in the group does not end up
    // in the list.
    QList<QPair<int, QString>> numbered;
    for (const QString &key : m_settings.childKeys()) {
        bool ok = false;
        const int index = key.toInt(&ok);
        if (ok)
            numbered.append({index, m_settings.value(key).toString()});
    }
    m_settings.endGroup();
    // The keys are text, in which "10" sorts before "2"; comparing them as numbers restores the
    // order written.
    std::sort(numbered.begin(), numbered.end(),
        [](const QPair<int, QString> &a, const QPair<int, QString> &b) {
            return a.first < b.first;
        });
    QStringList list;
    for (const auto &entry : numbered)
        list << entry.second;
    return list;
}

void MainWindow::writeList(const QString &group, const QStringList &entries)
{
    // Removed first, or a shorter list would leave the higher-numbered entries of the old one
    // behind.
    m_settings.remove(group);
    m_settings.beginGroup(group);
    for (int i = 0; i < entries.size(); ++i)
        m_settings.setValue(QString::number(i), entries.at(i));
    m_settings.endGroup();
    // Written out at once instead of waiting for the settings object to do it later.
    m_settings.sync();
}

void MainWindow::appendRed(const QStringList &lines)
{
    appendLines(lines, Qt::red);
}

// Always as plain text: values, item names, a refused certificate's subject and file
// names come from the peer or the user, and markup in them must show as it stands.
void MainWindow::appendLines(const QStringList &lines, const QColor &colour)
{
    QScrollBar *bar = ui->log->verticalScrollBar();
    // Taken before the text goes in, since inserting raises the maximum. A user who has scrolled
    // up to read is not pulled down.
    const bool atBottom = bar->value() >= bar->maximum();
    QTextDocument *document = ui->log->document();
    // A cursor of its own on the document leaves the user's selection in the log alone.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colour);
    for (const QString &line : lines) {
        // Starts a new block before every line but the very first, so the log has no blank line at
        // its top or end.
        if (!document->isEmpty())
            cursor.insertBlock();
        cursor.insertText(line, format);
    }
    if (atBottom)
        bar->setValue(bar->maximum());
}

void MainWindow::focusCommand()
{
    // The list of earlier commands closes once one is sent; Up and Down go through them.
    if (QCompleter *completer = ui->command->completer())
        completer->popup()->hide();
    ui->command->setFocus();
    if (QLineEdit *editor = ui->command->lineEdit())
        editor->selectAll();
}

// Serves the button and the stop line alike. Nothing in progress is interrupted; it only keeps
// further lines from being sent.
void MainWindow::stopScript()
{
    ui->runScript->setText(tr("Run"));
    m_scriptRunning = false;
    // Makes the number held by a pending timer stale, even if a new run starts before it fires.
    ++m_scriptRun;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_loggedIn)
        varn_disconnect(m_session.constData());
    QStringList commands;
    const int count = ui->command->count();
    // Keeps the last 50 in their order: with 60 entries the loop runs from 10 to 59, with fewer
    // than 50 from 0.
    for (int i = qMax(0, count - storedCommands); i < count; ++i)
        commands << ui->command->itemText(i);
    writeList(QStringLiteral("Commands"), commands);
    event->accept();
}
