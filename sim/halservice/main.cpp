// varn-hal-service: a remote HAL service to test and demonstrate the remote HAL
// client against. It listens with TLS, logs users in against its own settings
// file and passes item requests on to the local HAL library VarnHAL1.
#include "halbackend.h"
#include "halservice.h"
#include "userstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslKey>
#include <QSslSocket>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings while a password is read without echo: a signal
// puts them back before the program ends, so the shell does not stay blind.
termios savedTerminal {};

// Restoring the default action and raising the signal again ends the program by that signal, so
// the shell sees the true cause.
void restoreTerminalAndDie(int signal)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line from stdin; on a terminal after a prompt and without echo.
bool readSecretLine(const char *prompt, std::string *line)
{
    termios quiet = savedTerminal;
    // Only the echo goes off. Line mode stays, so backspace still works and input arrives at
    // Enter.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // The result is kept in a variable so that the terminal gets its settings back on failure as
    // well.
    const bool read = bool(std::getline(std::cin, *line));
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    // The Enter that ended the line was not echoed, so the cursor has to be moved on here.
    std::fputc('\n', stderr);
    return read;
}

// The new user's password: from a pipe the first line as it stands; typed on
// a terminal as passwd takes it, unseen and twice, since a typo cannot be seen.
bool readPassword(std::string *password, QString *error)
{
    // The second test also fills savedTerminal, which the signal handler and readSecretLine() rely
    // on. It must therefore come before the handlers are installed and echo is turned off.
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
        std::getline(std::cin, *password);
        return true;
    }
    // Installed before the first prompt, since an interrupt while echo is off would otherwise
    // leave the terminal that way.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, restoreTerminalAndDie);
    std::string again;
    // If the first read fails, the second prompt does not appear.
    if (!readSecretLine("New password: ", password)
        || !readSecretLine("Retype new password: ", &again)) {
        *error = QStringLiteral("no password was typed; the user was not added");
        return false;
    }
    if (*password != again) {
        *error = QStringLiteral("the passwords do not match; the user was not added");
        return false;
    }
    return true;
}

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    // The output is often a pipe, which is buffered; a client waiting for its answer needs the
    // line at once.
    std::fflush(stdout);
}

int fail(const QString &text)
{
    std::fprintf(stderr, "varn-hal-service: %s\n", qPrintable(text));
    return 1;
}

// One control line from stdin; prints "ok" or "error <reason>".
void control(HalService *service, const HalBackend &backend, const QByteArray &line)
{
    const QByteArrayList w = line.simplified().split(' ');
    const QByteArray cmd = w.value(0);
    // A blank line gets no answer at all, not even an error.
    if (cmd.isEmpty())
        return;
    bool ok = false;
    // Each command checks its word count, so "split" alone or "split 2" matches no branch and gets
    // the error at the end, with the switch left as it was.
    if (cmd == "split" && w.size() == 2 && (w[1] == "1" || w[1] == "0")) {
        service->faults.split = w[1] == "1";
        ok = true;
    } else if (cmd == "slow" && w.size() == 2) {
        // toInt() sets ok itself. Text that is no number and negative values such as -5 are both
        // refused, and the delay keeps its former value.
        const int ms = w[1].toInt(&ok);
        ok = ok && ms >= 0;
        if (ok)
            service->faults.slowMs = ms;
    } else if (cmd == "close-next" && w.size() == 1) {
        // Works once: the service clears the switch when the next request arrives.
        service->faults.closeNext = ok = true;
    } else if (cmd == "dump" && w.size() == 1) {
        const QMap<QByteArray, QByteArray> &sessions = backend.sessions();
        for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it)
            say("interface " + it.key() + " session " + it.value());
        ok = true;
    } else if (cmd == "stats" && w.size() == 1) {
        say("requests " + QByteArray::number(service->requestCount));
        ok = true;
    } else if (cmd == "quit" && w.size() == 1) {
        // Answers here because the return skips the common answer below, and a client may be
        // waiting for it before the program ends.
        say("ok");
        QCoreApplication::quit();
        return;
    }
    say(ok ? QByteArray("ok") : "error unknown control line: " + line.simplified());
}

// Sets *error only when the file cannot be opened. An empty result with an empty error therefore
// means the file opened but gave no data, and main() words its message by that.
QByteArray readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return QByteArray();
    }
    return file.readAll();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varn-hal-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Remote HAL service over TLS, serving the items of the local HAL library VarnHAL1.\n"
        "Settings file: [Users] <name>/Salt, <name>/Hash, <name>/Rights (write, read, none),\n"
        "written by --add-user; [Interfaces] <name>=<VarnHAL1 connect string>.\n"
        "Control lines on stdin: split 1|0, slow <ms>, close-next, stats, dump, quit."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("TCP port to listen on (0: any free port)."), QStringLiteral("port"),
        QStringLiteral("1454"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
        QStringLiteral("Address to listen on."), QStringLiteral("address"),
        QStringLiteral("127.0.0.1"));
    const QCommandLineOption certOption(QStringLiteral("cert"),
        QStringLiteral("Server certificate (PEM)."), QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"),
        QStringLiteral("Private key of the certificate (PEM)."), QStringLiteral("file"));
    const QCommandLineOption settingsOption(QStringLiteral("settings"),
        QStringLiteral("The service's settings file (INI)."), QStringLiteral("file"));
    const QCommandLineOption addUserOption(QStringLiteral("add-user"),
        QStringLiteral(
            "Add a user to the settings file, with the password read from stdin (asked for "
            "without echo on a terminal), and end."),
        QStringLiteral("name"));
    const QCommandLineOption rightsOption(QStringLiteral("rights"),
        QStringLiteral("Rights of the added user: write, read or none."), QStringLiteral("rights"),
        QStringLiteral("write"));
    parser.addOptions({portOption, listenOption, certOption, keyOption, settingsOption,
        addUserOption, rightsOption});
    parser.process(app);

    if (!parser.isSet(settingsOption))
        return fail(QStringLiteral("--settings is required"));
    const UserStore users(parser.value(settingsOption));

    // Adding a user ends the program before the TLS and library checks, so it needs only the
    // settings file, not a certificate, key or VarnHAL1.
    if (parser.isSet(addUserOption)) {
        std::string password;
        QString error;
        if (!readPassword(&password, &error))
            return fail(error);
        if (!users.addUser(parser.value(addUserOption), QByteArray::fromStdString(password),
                parser.value(rightsOption), &error))
            return fail(error);
        return 0;
    }

    if (!QSslSocket::supportsSsl())
        return fail(QStringLiteral("no TLS library is available"));
    if (!parser.isSet(certOption) || !parser.isSet(keyOption))
        return fail(QStringLiteral("--cert and --key are required"));
    QString error;
    const QByteArray certPem = readFile(parser.value(certOption), &error);
    if (certPem.isEmpty())
        return fail(error.isEmpty() ? QStringLiteral("empty certificate file") : error);
    const QByteArray keyPem = readFile(parser.value(keyOption), &error);
    if (keyPem.isEmpty())
        return fail(error.isEmpty() ? QStringLiteral("empty key file") : error);
    // The file may hold several certificates; the first is the one the service presents.
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(certPem, QSsl::Pem);
    if (certificates.isEmpty())
        return fail(QStringLiteral("no PEM certificate in %1").arg(parser.value(certOption)));
    // QSslKey has to be told the algorithm and is null when the data does not match it, so RSA is
    // tried first and then elliptic curve.
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        return fail(QStringLiteral("no usable PEM private key in %1").arg(parser.value(keyOption)));

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Checked before the cast to 16 bits below: 65536 would turn into 0 there and quietly mean any
    // free port. Negative numbers already fail in toUInt().
    if (!portOk || port > 65535)
        return fail(QStringLiteral("--port takes 0 to 65535"));
    const QHostAddress address(parser.value(listenOption));
    // QHostAddress does no name lookup, so a host name such as localhost ends here as well.
    if (address.isNull())
        return fail(QStringLiteral("--listen takes an IP address"));

    // Declared before the service, which keeps a pointer to it, so that it is destroyed after the
    // service. Loading it before listen() means no client is accepted without a working library.
    HalBackend backend;
    if (!backend.load(&error))
        return fail(QStringLiteral("cannot load VarnHAL1: %1").arg(error));

    HalService service(certificates.first(), key, users, &backend);
    if (!service.listen(address, quint16(port)))
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(address.toString())
                        .arg(port)
                        .arg(service.errorString()));

    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, [&]() {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // No more control lines: the service keeps serving.
            stdinNotifier.setEnabled(false);
            return;
        }
        pending.append(buffer, int(n));
        int end;
        // One read may bring several lines or part of one. Complete lines are handled in order,
        // and the unfinished tail stays in pending for the next read.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            control(&service, backend, line);
        }
    });

    // Reports the port really in use, which matters with --port 0, where the system picks it. It
    // comes after listen() has succeeded, so a client may connect once it reads this.
    say("ready tls " + QByteArray::number(service.serverPort()));
    return app.exec();
}
