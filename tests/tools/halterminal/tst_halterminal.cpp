// VarnHalTerminal: its command syntax as tables, and its window against
// varn-hal-service on loopback with the simulated SCPI device behind it:
// login, get, set, properties, a command file with SLEEP and STOP, histories.

#include "halservicefixture.h"
#include "hostilepeer.h"
#include "mainwindow.h"
#include "terminalcommands.h"
#include "varn_sim_process.h"

#include <QStandardPaths>
#include <QtTest>
#include <QtWidgets>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {
// The one password the service accepts here. initTestCase registers it, logIn types it, and later
// tests search the settings file and the log for it, so it must be a text that would not turn up
// there by chance.
const QByteArray password = "term-pw";
}

// The simulated device and the service run once for all tests, while each test that needs a window
// makes its own. Values set on the device therefore outlast a test, and a test that waits for a
// value has to set one that differs from what may already be there.
class TestHalTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void commandSyntax_data();
    void commandSyntax();
    void getNamesExpand();
    void scriptSteps_data();
    void scriptSteps();

    void refusedLoginKeepsTheControls_data();
    void refusedLoginKeepsTheControls();
    void loginCommandsScriptAndHistories();
    void enterSendsOnlyWhatWasTyped();
    void unusableScriptFilesDoNotRun_data();
    void unusableScriptFilesDoNotRun();
    void scriptLineWithNulIsNotSent();
    void failedLoginShowsTheReason_data();
    void failedLoginShowsTheReason();
    void peerTextShowsAsItStands();

private:
    // The names must match the object names in the window: findChild returns null for an unknown
    // one, and most callers use the result at once.
    template<typename T> T *child(MainWindow &w, const char *name)
    {
        return w.findChild<T *>(QLatin1String(name));
    }
    void fillLogin(MainWindow &w, const QString &pw);
    bool logIn(MainWindow &w);

    // Members are destroyed in reverse order, so the service goes before the simulated device it
    // talks to and before the certificates it was started with.
    TestCertificates m_certificates;
    VarnSimProcess m_sim;
    HalServiceProcess m_service;
    QTemporaryDir m_dir;
};

// The order is fixed by what each step needs: the service reads the certificate files, and its
// settings hold the device's address, which is known only once the sim has picked a free port.
// When a check fails here, QtTest skips the test functions.
void TestHalTerminal::initTestCase()
{
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    // A subject that, taken for markup, would read "Logged in" and hide the rest.
    QVERIFY2(m_certificates.makeSelfSigned(
                 "markup", QStringLiteral("/CN=<font color=green>Logged in<\\/font><!--")),
        qPrintable(m_certificates.errorString()));
    // Two channels, because the tests set channel 0 and channel 1. The serial number is the value
    // that the SerialNumber queries expect back.
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QStringLiteral("2"),
                 QStringLiteral("--serial-number"), QStringLiteral("480099")}),
        qPrintable(m_sim.errorString()));
    QVERIFY(m_service.writeSettings(QStringLiteral("varn-scpi://") + m_sim.address()));
    QVERIFY(m_service.addUser(QStringLiteral("user"), password, QStringLiteral("write")));
    QVERIFY2(m_service.start(m_certificates.path("server.pem"), m_certificates.path("server.key")),
        qPrintable(m_service.errorString()));
    // Only this authority is made trusted. The self-signed certificates stay outside it, and
    // failedLoginShowsTheReason depends on their being refused.
    QVERIFY(trustAuthorityForUser(m_certificates.path("ca.pem"),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Varn Quendral GmbH/varnhal-ca.pem")));
}

// QtTest calls this before every test function and every data row, so each starts with empty
// histories. Without it the checks for the first host and for exactly fifty commands could meet
// entries left by an earlier window.
void TestHalTerminal::init()
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Varn Quendral GmbH"),
        QStringLiteral("VarnHalTerminal"))
        .clear();
}

// The service stops first, while the device it is connected to still answers.
void TestHalTerminal::cleanupTestCase()
{
    m_service.stop();
    m_sim.stop();
}

// The sign in the line picks the kind: "=" makes a set, a closing "?" makes a get, and a line with
// neither asks for the properties. Blanks around the object and the value are dropped.
void TestHalTerminal::commandSyntax_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("value");
    using C = terminalcommands::Command;
    QTest::newRow("set") << "0.0.1.VoltageSet = 1234" << int(C::Set) << "0.0.1.VoltageSet"
                         << "1234";
    // The value ends at the second "=", so "a=b=c" sets a to "b" and the "c" is lost.
    QTest::newRow("two =") << "a=b=c" << int(C::Set) << "a"
                           << "b";
    // An "=" with nothing after it is still a set, with an empty value, and does not fall back to
    // the properties query.
    QTest::newRow("empty value") << "a=" << int(C::Set) << "a"
                                 << "";
    QTest::newRow("get") << "0.0.1.VoltageSet ?" << int(C::Get) << "0.0.1.VoltageSet"
                         << "";
    QTest::newRow("properties") << " 0.0.1.VoltageSet " << int(C::Properties) << "0.0.1.VoltageSet"
                                << "";
    // The parser has no separate result for an empty line: it comes out as a properties query with
    // an empty object.
    QTest::newRow("empty") << "" << int(C::Properties) << ""
                           << "";
}

void TestHalTerminal::commandSyntax()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, object);
    QFETCH(QString, value);
    const terminalcommands::Command command = terminalcommands::parseCommand(line);
    // The enum is compared as int because the data column holds int, which needs no meta-type
    // registration.
    QCOMPARE(int(command.kind), kind);
    QCOMPARE(command.object, object);
    QCOMPARE(command.value, value);
}

void TestHalTerminal::getNamesExpand()
{
    // "[*]" stands for the indexes 0 to 8, which gives nine names.
    const QStringList supplies =
        terminalcommands::expandGetNames(QStringLiteral("0.0.Supplies[*]"));
    QCOMPARE(supplies.size(), 9);
    QCOMPARE(supplies.first(), QStringLiteral("0.0.Supplies[0]"));
    QCOMPARE(supplies.last(), QStringLiteral("0.0.Supplies[8]"));
    // Only the first pattern found is expanded.
    QCOMPARE(terminalcommands::expandGetNames(QStringLiteral("Supplies[*]Temperatures[*]")).at(3),
        QStringLiteral("Supplies[3]Temperatures[*]"));
    // A name without a pattern comes back as a list of one, so a caller can loop over the result
    // either way.
    QCOMPARE(terminalcommands::expandGetNames(QStringLiteral("x")), QStringList {"x"});
    // Milliseconds become seconds without trailing zeros: 5000 gives "5" and not "5.000", while
    // 1234 keeps its three decimals.
    QCOMPARE(terminalcommands::timeoutSeconds(5000), QStringLiteral("5"));
    QCOMPARE(terminalcommands::timeoutSeconds(1234), QStringLiteral("1.234"));
}

void TestHalTerminal::scriptSteps_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("sleepMs");
    using S = terminalcommands::ScriptStep;
    // Leading blanks and the carriage return of a file with CR LF line ends do not hide the
    // keyword.
    QTest::newRow("stop") << QByteArray("  STOP\r") << int(S::Stop) << 0;
    QTest::newRow("sleep") << QByteArray("SLEEP 1000") << int(S::Sleep) << 1000;
    QTest::newRow("negative sleep waits 0") << QByteArray("SLEEP -50") << int(S::Sleep) << 0;
    // Text that is no number still counts as a sleep, of 0 ms, and is not sent as a command.
    QTest::newRow("sleep not a number") << QByteArray("SLEEP soon") << int(S::Sleep) << 0;
    // The keywords are matched strictly: SLEEP needs an argument and capitals matter. Anything
    // else is passed on as a command.
    QTest::newRow("SLEEP alone is a command") << QByteArray("SLEEP") << int(S::Send) << 0;
    QTest::newRow("lower case stop is a command") << QByteArray("stop") << int(S::Send) << 0;
}

void TestHalTerminal::scriptSteps()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(int, sleepMs);
    const terminalcommands::ScriptStep step = terminalcommands::parseScriptLine(line);
    QCOMPARE(int(step.kind), kind);
    QCOMPARE(step.sleepMs, sleepMs);
    // Lines are split at the line feed alone and only entirely empty ones are dropped. The text
    // has five pieces, of which the second is empty; the single blank and the lone carriage return
    // stay. This check does not depend on the row.
    QCOMPARE(
        terminalcommands::scriptLines("a\n\n \n\r\nb"), (QList<QByteArray> {"a", " ", "\r", "b"}));
}

// Fills the fields without logging in, so that a test can still change one of them, such as the
// port, before it clicks.
void TestHalTerminal::fillLogin(MainWindow &w, const QString &pw)
{
    child<QComboBox>(w, "host")->setEditText(QStringLiteral("localhost"));
    child<QComboBox>(w, "port")->setEditText(QString::number(m_service.port()));
    child<QLineEdit>(w, "password")->setText(pw);
}

// Reads the log straight after the click without waiting, which works because the login runs to
// its end inside the click. It returns false if the success line is absent, and the caller then
// decides what to print.
bool TestHalTerminal::logIn(MainWindow &w)
{
    fillLogin(w, QString::fromLatin1(password));
    QTest::mouseClick(child<QPushButton>(w, "login"), Qt::LeftButton);
    return child<QTextEdit>(w, "log")->toPlainText().contains(
        QLatin1String("Login returned: 0 (VARN_OK)"));
}

// The first row expects a result code from the login, the second a message about the password
// itself.
void TestHalTerminal::refusedLoginKeepsTheControls_data()
{
    QTest::addColumn<QString>("pw");
    QTest::addColumn<QString>("line");
    QTest::newRow("wrong password") << "nope"
                                    << "Login returned: 4 (VARN_WRONG_PASSWORD)";
    QTest::newRow("comma in password") << "a,b"
                                       << "the password must not contain \",\"";
}

void TestHalTerminal::refusedLoginKeepsTheControls()
{
    QFETCH(QString, pw);
    QFETCH(QString, line);
    MainWindow w;
    w.show();
    // Masked, and never built into the program.
    QCOMPARE(child<QLineEdit>(w, "password")->echoMode(), QLineEdit::Password);
    fillLogin(w, pw);
    QTest::mouseClick(child<QPushButton>(w, "login"), Qt::LeftButton);
    const QString log = child<QTextEdit>(w, "log")->toPlainText();
    QVERIFY2(log.contains(line), qPrintable(log));
    // After a refusal the login fields stay usable for another try, while commands and scripts
    // stay locked because there is no session.
    QVERIFY(child<QGroupBox>(w, "groupLogin")->isEnabled());
    QVERIFY(!child<QGroupBox>(w, "groupCommand")->isEnabled());
    QVERIFY(!child<QGroupBox>(w, "groupScript")->isEnabled());
}

// One long session whose steps build on each other: the module found first is used by all later
// commands, and the histories checked at the end come from the login and the command list of this
// same window.
void TestHalTerminal::loginCommandsScriptAndHistories()
{
    // Held by pointer so that the window can be destroyed halfway, before its stored settings are
    // read and a second window is opened.
    auto w = std::make_unique<MainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->windowTitle(), QStringLiteral("Varn HAL Terminal 1.1.2.0"));
    QVERIFY2(logIn(*w), qPrintable(child<QTextEdit>(*w, "log")->toPlainText()));
    auto *log = child<QTextEdit>(*w, "log");
    QVERIFY(log->toPlainText().contains(QLatin1String("Set timeout returned: 0 (VARN_OK)")));
    QVERIFY(log->toPlainText().contains(QLatin1String("Server Version: 1.1.2.0")));
    QVERIFY(!child<QGroupBox>(*w, "groupLogin")->isEnabled());
    QVERIFY(child<QGroupBox>(*w, "groupCommand")->isEnabled());

    // The module behind the service, once the service's HAL has found it.
    QString module;
    // The list can be empty just after the service starts, so the query is repeated for up to ten
    // seconds. The lambda stores its result in module, which keeps the value of the last,
    // successful round.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]() {
            const QStringList lines = w->sendCommand(QStringLiteral("6.ModuleList?"));
            // The third line starts with "Value:" padded to 11 characters, which mid(11) cuts off.
            // From "Value:     0,1" remains "0,1", and its first field makes the module "6.0".
            // With fewer lines value(2) is empty and the loop tries again.
            const QString value = lines.value(2).mid(11);
            module = value.isEmpty() ? QString() : QStringLiteral("6.") + value.section(',', 0, 0);
            return !module.isEmpty();
        }(),
        10000);

    auto *command = child<QComboBox>(*w, "command");
    command->setEditText(module + QStringLiteral(".SerialNumber?"));
    QTest::mouseClick(child<QPushButton>(*w, "buttonSend"), Qt::LeftButton);
    // This compares whole lines of the returned list, not parts of the log, so the serial number
    // must match exactly.
    QTRY_VERIFY_WITH_TIMEOUT(
        w->sendCommand(module + QStringLiteral(".SerialNumber?")).contains("Value:     480099"),
        10000);
    QVERIFY(log->toPlainText().contains(QStringLiteral("Object:    %1.SerialNumber").arg(module)));

    const QString set = module + QStringLiteral(".1.VoltageSet = 321");
    command->setEditText(set);
    QTest::mouseClick(child<QPushButton>(*w, "buttonSend"), Qt::LeftButton);
    // The log repeats the set as it was typed, blanks around "=" included.
    QVERIFY2(log->toPlainText().contains(set + QStringLiteral(" returned 0 (VARN_OK)")),
        qPrintable(log->toPlainText()));
    // VARN_OK tells that the service took the set, not that the device has it yet, so the sim
    // itself is polled. The text is compared as a number, so its format does not matter.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(1, "VoltageSet").toDouble(), 321.0, 10000);

    // With neither "=" nor "?" the same name asks for the properties, answered in six lines with
    // the quality in the fourth.
    const QStringList properties = w->sendCommand(module + QStringLiteral(".1.VoltageSet"));
    QCOMPARE(properties.size(), 6);
    QCOMPARE(properties.at(3), QStringLiteral("Quality:   002 (VARN_ITEM_QUALITY_OK)"));

    // A command file: runs its lines, waits 0 for a negative SLEEP, ends at STOP.
    QFile script(m_dir.filePath(QStringLiteral("script.txt")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The empty line in the middle must be skipped without ending the script. Channel 0 is set
    // here, so the 321 on channel 1 cannot be mistaken for the result.
    script.write((module + QStringLiteral(".SerialNumber?\n\nSLEEP -20\n")).toLatin1()
        + (module + QStringLiteral(".0.VoltageSet=12\nSTOP\n")).toLatin1());
    script.close();
    child<QLineEdit>(*w, "scriptFilename")->setText(QDir::toNativeSeparators(script.fileName()));
    // The serial number is already in the log from the query above and would spoil the count of
    // one below.
    log->clear();
    auto *run = child<QPushButton>(*w, "runScript");
    QTest::mouseClick(run, Qt::LeftButton);
    // The button reads "Stop" right after the click because the script goes on in the event loop.
    // The waiting check that follows keeps that loop running.
    QCOMPARE(run->text(), QStringLiteral("Stop"));
    QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains(QLatin1String("Stopping script.")), 10000);
    QCOMPARE(run->text(), QStringLiteral("Run"));
    const QString output = log->toPlainText();
    QVERIFY(output.contains(QLatin1String("Sleeping for 0 ms...")));
    QCOMPARE(output.count(QLatin1String("Value:     480099")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(0, "VoltageSet").toDouble(), 12.0, 10000);

    // Sixty commands in the list: closing stores the last fifty.
    command->clear();
    for (int i = 0; i < 60; ++i)
        command->addItem(QStringLiteral("c%1").arg(i));
    // Items c0 to c59 are in the list when the window closes. The oldest ten are dropped, so key 0
    // holds c10 and key 49 holds c59.
    QVERIFY(w->close());
    w.reset();

    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("VarnHalTerminal"));
    QCOMPARE(settings.value(QStringLiteral("Hosts/0")).toString(), QStringLiteral("localhost"));
    QCOMPARE(
        settings.value(QStringLiteral("Ports/0")).toString(), QString::number(m_service.port()));
    settings.beginGroup(QStringLiteral("Commands"));
    QCOMPARE(settings.childKeys().size(), 50);
    QCOMPARE(settings.value(QStringLiteral("0")).toString(), QStringLiteral("c10"));
    QCOMPARE(settings.value(QStringLiteral("49")).toString(), QStringLiteral("c59"));
    settings.endGroup();
    // The password is not stored.
    QFile ini(settings.fileName());
    // The raw file is searched, so the password would be found under whatever key it was stored.
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains(password));

    // Histories come back in the next window.
    MainWindow again;
    QCOMPARE(child<QComboBox>(again, "host")->itemText(0), QStringLiteral("localhost"));
    QCOMPARE(child<QComboBox>(again, "command")->count(), 50);
}

// The command box keeps earlier commands, but Enter sends what was typed: a
// prefix of an earlier set command is the properties query, never that set.
void TestHalTerminal::enterSendsOnlyWhatWasTyped()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(logIn(w));
    QString module;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]() {
            const QString value = w.sendCommand(QStringLiteral("6.ModuleList?")).value(2).mid(11);
            module = value.isEmpty() ? QString() : QStringLiteral("6.") + value.section(',', 0, 0);
            return !module.isEmpty();
        }(),
        10000);
    auto *command = child<QComboBox>(w, "command");
    // The keys go to the line edit one by one, as from a person, because setting the text at once
    // would not give a completion the chance to step in.
    QLineEdit *editor = command->lineEdit();
    QVERIFY(editor);
    auto *log = child<QTextEdit>(w, "log");

    const QString set = module + QStringLiteral(".1.VoltageSet=77");
    editor->clear();
    QTest::keyClicks(editor, set);
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY2(log->toPlainText().contains(set + QStringLiteral(" returned 0 (VARN_OK)")),
        qPrintable(log->toPlainText()));
    // The first set must have reached the device before the journal is cleared. If it came later
    // it would be in the new journal and look like a second set.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(1, "VoltageSet").toDouble(), 77.0, 10000);
    QVERIFY(m_sim.command("journal clear"));
    log->clear();

    const QString query = module + QStringLiteral(".1.VoltageSet");
    editor->clear();
    QTest::keyClicks(editor, query);
    // The query is the beginning of the earlier set, so a completion that filled in "=77" would
    // show here, before Enter is pressed.
    QCOMPARE(editor->text(), query);
    QTest::keyClick(editor, Qt::Key_Return);
    const QString output = log->toPlainText();
    // A set logs "returned" with its result and a properties query does not, so this word tells
    // which of the two was sent.
    QVERIFY2(!output.contains(QLatin1String("returned")), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("Object:    VoltageSet")), qPrintable(output));
    // Writes reach the device in order: once a later one is there, a second
    // set of 77 would be there too.
    w.sendCommand(module + QStringLiteral(".0.VoltageSet=5"));
    QByteArray journal;
    QTRY_VERIFY_WITH_TIMEOUT(
        m_sim.command("journal", &journal) && journal.contains("write 0 0 VoltageSet 5"), 10000);
    QVERIFY2(!journal.contains("VoltageSet 77"), journal.constData());

    // The history is still there: Up brings back the set, as shown.
    QTest::keyClick(editor, Qt::Key_Up);
    QCOMPARE(editor->text(), set);
    QTest::keyClick(editor, Qt::Key_Down);
    QCOMPARE(editor->text(), query);
    w.close();
}

// The kind says what is put at the path: a file with the given content, a FIFO, a link to
// /dev/zero, or nothing at all for "missing".
void TestHalTerminal::unusableScriptFilesDoNotRun_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing" << QByteArray() << "Cannot read";
    QTest::newRow("empty") << "file" << QByteArray() << "holds no command";
    QTest::newRow("only line feeds") << "file" << QByteArray("\n\n\n") << "holds no command";
    QTest::newRow("fifo") << "fifo" << QByteArray() << "it is not a regular file";
    QTest::newRow("link to /dev/zero") << "zero" << QByteArray() << "it is not a regular file";
    // One byte over the limit: 1024 * 1024 + 1 is 1048577.
    QTest::newRow("larger than 1 MiB")
        << "file" << QByteArray(1024 * 1024 + 1, 'x') << "it is larger than 1048576 bytes";
}

void TestHalTerminal::unusableScriptFilesDoNotRun()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    MainWindow w;
    w.show();
    // Without a login the script controls are disabled and the click would do nothing.
    QVERIFY(logIn(w));
    // The row's name becomes part of the file name, so its slashes are replaced: "link to
    // /dev/zero" gives "unusable-link to _dev_zero.txt".
    const QString path = m_dir.filePath(QStringLiteral("unusable-%1.txt")
                                            .arg(QString::fromLatin1(QTest::currentDataTag())
                                                     .replace(QLatin1Char('/'), QLatin1Char('_'))));
    QFile::remove(path);
    if (kind == QLatin1String("file")) {
        // The file object ends with this block, which flushes and closes the file before the
        // window opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        // The link's target decides, not the link: reading /dev/zero would never reach an end.
        QCOMPARE(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0);
    }
    child<QLineEdit>(w, "scriptFilename")->setText(path);
    // Would block the window for good on a FIFO before the check.
    QTest::mouseClick(child<QPushButton>(w, "runScript"), Qt::LeftButton);
    // A script that had started would show "Stop" at this point, as in
    // loginCommandsScriptAndHistories.
    QCOMPARE(child<QPushButton>(w, "runScript")->text(), QStringLiteral("Run"));
    const QString log = child<QTextEdit>(w, "log")->toPlainText();
    QVERIFY2(log.contains(message), qPrintable(log));
    w.close();
}

void TestHalTerminal::scriptLineWithNulIsNotSent()
{
    MainWindow w;
    w.show();
    QVERIFY(logIn(w));
    // "A\0B?" would reach the library as the name "A".
    const QStringList lines = w.sendCommand(QString::fromLatin1("A\0B?", 4));
    // The refusal takes the place of the usual answer and stands in the second line.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(1).contains(QLatin1String("holds a NUL character")), qPrintable(lines.at(1)));

    QFile script(m_dir.filePath(QStringLiteral("nul.txt")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The length is given because the literal holds a NUL, at which a plain C string would end:
    // five bytes for the first line and five for "STOP" with their line feeds.
    script.write(QByteArray("A\0B?\nSTOP\n", 10));
    script.close();
    child<QLineEdit>(w, "scriptFilename")->setText(script.fileName());
    auto *log = child<QTextEdit>(w, "log");
    log->clear();
    QTest::mouseClick(child<QPushButton>(w, "runScript"), Qt::LeftButton);
    // The refused line does not end the script, which goes on to STOP.
    QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains(QLatin1String("Stopping script.")), 10000);
    QVERIFY2(log->toPlainText().contains(QLatin1String("holds a NUL character")),
        qPrintable(log->toPlainText()));
    // An "Object:" line would mean that the name had been sent and answered.
    QVERIFY(!log->toPlainText().contains(QLatin1String("Object:")));
    w.close();
}

// Each reason holds %1 for the port, which is known only when the test runs.
void TestHalTerminal::failedLoginShowsTheReason_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("pw");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong password")
        << "service"
        << "nope"
        << "Not logged in: the service at localhost:%1 refused the login: "
           "wrong password";
    QTest::newRow("untrusted certificate")
        << "self" << QString::fromLatin1(password)
        << "Not logged in: the certificate of localhost:%1 (subject CN=localhost) is not trusted";
    QTest::newRow("no service") << "none" << QString::fromLatin1(password)
                                << "Not logged in: no service answers at localhost:%1";
    // The log must show the tags themselves. Read as markup, they would be missing from the plain
    // text, and the open comment would swallow the words after them.
    QTest::newRow("markup in the certificate's subject")
        << "markup" << QString::fromLatin1(password)
        << "Not logged in: the certificate of localhost:%1 (subject CN=<font "
           "color=green>Logged in</font><!--) is not trusted";
}

void TestHalTerminal::failedLoginShowsTheReason()
{
    QFETCH(QString, peer);
    QFETCH(QString, pw);
    QFETCH(QString, reason);
    // Declared out here so that the peer still listens when the login is clicked further down.
    std::unique_ptr<HostilePeer> hostile;
    quint16 port = m_service.port();
    if (peer == QLatin1String("self") || peer == QLatin1String("markup")) {
        // The peer's name is also the base name of its files: "markup" leads to markup.pem and
        // markup.key.
        const QByteArray base = peer.toLatin1();
        hostile = std::make_unique<HostilePeer>(m_certificates.path((base + ".pem").constData()),
            m_certificates.path((base + ".key").constData()));
        port = hostile->listen();
    } else if (peer == QLatin1String("none")) {
        // Listening on port 0 yields a free port. The probe closes at the end of the block, so
        // nothing answers there when the window connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QVERIFY(port != 0);
    MainWindow w;
    w.show();
    fillLogin(w, pw);
    // This has to follow fillLogin, which enters the port of the real service.
    child<QComboBox>(w, "port")->setEditText(QString::number(port));
    QTest::mouseClick(child<QPushButton>(w, "login"), Qt::LeftButton);
    const QString log = child<QTextEdit>(w, "log")->toPlainText();
    QVERIFY2(log.contains(reason.arg(port)), qPrintable(log));
    // Whatever the reason for the failure, the password just typed must not appear in the log.
    QVERIFY(!log.contains(pw == QLatin1String("nope") ? pw : QString::fromLatin1(password)));
    QVERIFY(child<QGroupBox>(w, "groupLogin")->isEnabled());
}

// What a peer answers is printed as it stands, also when it looks like markup.
void TestHalTerminal::peerTextShowsAsItStands()
{
    // The peer shows the service's own trusted certificate, so the login succeeds and the test
    // gets as far as the answers.
    HostilePeer peer(m_certificates.path("server.pem"), m_certificates.path("server.key"));
    const quint16 port = peer.listen();
    QVERIFY(port != 0);
    MainWindow w;
    w.show();
    fillLogin(w, QString::fromLatin1(password));
    child<QComboBox>(w, "port")->setEditText(QString::number(port));
    QTest::mouseClick(child<QPushButton>(w, "login"), Qt::LeftButton);
    auto *log = child<QTextEdit>(w, "log");
    QVERIFY2(log->toPlainText().contains(QLatin1String("Login returned: 0 (VARN_OK)")),
        qPrintable(log->toPlainText()));
    // The peer answers every get with "value of " and the name asked for.
    child<QComboBox>(w, "command")->setEditText(QStringLiteral("<b>A</b> &lt;?"));
    QTest::mouseClick(child<QPushButton>(w, "buttonSend"), Qt::LeftButton);
    // The closing "?" makes the text a get and is not part of the name. Read as markup, the answer
    // would show as "A <", without the tags and with "&lt;" decoded.
    QVERIFY2(log->toPlainText().contains(QLatin1String("Value:     value of <b>A</b> &lt;")),
        qPrintable(log->toPlainText()));
    w.close();
}

// The tests open widgets, so the main function made here creates a QApplication. The moc output is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestHalTerminal)
#include "tst_halterminal.moc"
