// varn-hal-service on its own: refused start-ups, the user store, and its
// answers to a raw TLS client that has not logged in.

#include "halservicefixture.h"
#include "varn_records.h"

#include <QSocketNotifier>
#include <QSslSocket>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// Runs the service program as a child process and judges it from outside: by its exit code and
// error text, by the settings file it leaves, and by the bytes it returns over TLS. Qt Test calls
// initTestCase first, and the certificates and junk file made there serve the later tests, so a
// failure there ends the run. Each function ending in _data fills a table, and the function of the
// same name without that ending runs once per row.
class TestHalService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedStartUps_data();
    void refusedStartUps();
    void refusedUsers_data();
    void refusedUsers();
    void passwordsAreStoredHashed();
    void passwordOnATerminal_data();
    void passwordOnATerminal();
    void answersBeforeLogin_data();
    void answersBeforeLogin();

private:
    TestCertificates m_certificates;
    QTemporaryDir m_dir;
};

void TestHalService::initTestCase()
{
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    // A readable file without PEM content gets the service past opening it, so the refusal comes
    // from parsing. The QFile closes and flushes as it goes out of scope, before a service is
    // started with it.
    QFile junk(m_dir.filePath(QStringLiteral("junk.pem")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a certificate\n");
}

void TestHalService::refusedStartUps_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Nothing here creates s.ini: the rows only need the option to be present, so that the refusal
    // comes from the other arguments.
    const QString settings = m_dir.filePath(QStringLiteral("s.ini"));
    const QString cert = m_certificates.path("server.pem");
    const QString key = m_certificates.path("server.key");
    const QString junk = m_dir.filePath(QStringLiteral("junk.pem"));
    QTest::newRow("no settings") << QStringList {"--cert", cert, "--key", key}
                                 << "--settings is required";
    QTest::newRow("no key") << QStringList {"--settings", settings, "--cert", cert}
                            << "--cert and --key are required";
    QTest::newRow("missing certificate")
        << QStringList {"--settings", settings, "--cert", m_dir.filePath("none.pem"), "--key", key}
        << "cannot read";
    // The junk file stands once in place of the certificate and, in the next row, once in place of
    // the key. The other half of the pair is good each time, so the message shows which of the two
    // was refused.
    QTest::newRow("not a certificate") << QStringList {"--settings", settings, "--cert", junk,
        "--key", key} << "no PEM certificate";
    QTest::newRow("not a key") << QStringList {"--settings", settings, "--cert", cert, "--key",
        junk} << "no usable PEM private key";
    // 70000 is above 65535, the largest 16-bit port, while the rest of the row is valid.
    QTest::newRow("port too large") << QStringList {"--settings", settings, "--cert", cert, "--key",
        key, "--port", "70000"} << "--port takes 0 to 65535";
}

void TestHalService::refusedStartUps()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QProcess service;
    service.start(QStringLiteral(VARN_HAL_SERVICE_PROGRAM), args);
    // A service that wrongly accepts its arguments keeps running, so it fails here after 30 s.
    QVERIFY(service.waitForFinished(30000));
    QCOMPARE(service.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(service.readAllStandardError());
    // Exit code 1 is the same for every row, so only the message tells that the expected check
    // refused. A substring is enough and leaves room for a path or prefix around it.
    QVERIFY2(err.contains(message), qPrintable(err));
}

void TestHalService::refusedUsers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("rights");
    QTest::newRow("comma in password") << "u" << QByteArray("a,b") << "write";
    QTest::newRow("empty password") << "u" << QByteArray() << "write";
    // Users are stored under keys such as Users/op/Rights, where QSettings takes a slash as a
    // group separator: a/b would end up one level too deep.
    QTest::newRow("slash in name") << "a/b" << QByteArray("pw") << "write";
    QTest::newRow("comma in name") << "a,b" << QByteArray("pw") << "write";
    QTest::newRow("unknown rights") << "u" << QByteArray("pw") << "admin";
}

void TestHalService::refusedUsers()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, password);
    QFETCH(QString, rights);
    HalServiceProcess service;
    QVERIFY(!service.addUser(name, password, rights));
    // A refusal must leave nothing behind. Even a half-written user would show up as the top-level
    // group Users.
    QVERIFY(
        !QSettings(service.settingsFile(), QSettings::IniFormat).childGroups().contains("Users"));
}

void TestHalService::passwordsAreStoredHashed()
{
    HalServiceProcess service;
    QVERIFY(service.addUser(QStringLiteral("op"), "visible-secret", QStringLiteral("read")));
    QFile file(service.settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw bytes are searched rather than single keys, so that the plain password is found
    // wherever in the file it may stand.
    const QByteArray text = file.readAll();
    QVERIFY(!text.contains("visible-secret"));
    const QSettings settings(service.settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Users/op/Rights")).toString(), QStringLiteral("read"));
    QCOMPARE(settings.value(QStringLiteral("Users/op/Hash")).toByteArray().size(), 64);
}

void TestHalService::passwordOnATerminal_data()
{
    QTest::addColumn<QByteArray>("again");
    QTest::addColumn<bool>("added");
    QTest::newRow("typed twice alike") << QByteArray("tty-secret") << true;
    // The first entry is tty-secret in both rows. This one differs only in the case of its last
    // letter, so a comparison that ignores case would be caught.
    QTest::newRow("typed twice apart") << QByteArray("tty-secreT") << false;
}

// Typed on a terminal, the password is asked for twice and never shown there.
void TestHalService::passwordOnATerminal()
{
    QFETCH(QByteArray, again);
    QFETCH(bool, added);
    // The test keeps the master side and types there; the service gets the slave side as its
    // standard input. O_NOCTTY keeps the pair from becoming the test's own controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    // Both calls must succeed before the slave side can be opened by name.
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    HalServiceProcess service;
    QProcess process;
    process.setStandardInputFile(terminal);
    process.start(QStringLiteral(VARN_HAL_SERVICE_PROGRAM),
        {QStringLiteral("--settings"), service.settingsFile(), QStringLiteral("--add-user"),
            QStringLiteral("op")});
    QVERIFY(process.waitForStarted(10000));
    QByteArray prompts;
    QByteArray shown;
    // Collects what the terminal echoes while the waiting macros below run the event loop.
    QSocketNotifier notifier(master, QSocketNotifier::Read);
    connect(&notifier, &QSocketNotifier::activated, [&]() {
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            shown.append(buffer, int(n));
    });
    const QList<QPair<QByteArray, QByteArray>> steps {
        {"New password: ", "tty-secret\n"}, {"Retype new password: ", again + '\n'}};
    for (const auto &step : steps) {
        // The macro evaluates its condition again on each poll, so += gathers the error output
        // piece by piece. Typing waits for the prompt, because input sent earlier could still be
        // echoed.
        QTRY_VERIFY_WITH_TIMEOUT(
            (prompts += process.readAllStandardError()).endsWith(step.first), 10000);
        QCOMPARE(::write(master, step.second.constData(), size_t(step.second.size())),
            ssize_t(step.second.size()));
    }
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), added ? 0 : 1);
    prompts += process.readAllStandardError();
    // What the terminal showed: echoed input is there as soon as it was typed.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // From here on the loop below is the only reader of the master side.
    notifier.setEnabled(false);
    for (char buffer[256];;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // With O_NONBLOCK set, an empty terminal gives an error instead of blocking, and that ends
        // the loop.
        if (n <= 0)
            break;
        shown.append(buffer, int(n));
    }
    ::close(master);
    QVERIFY2(!shown.contains("tty-secret"), shown.constData());
    const QSettings settings(service.settingsFile(), QSettings::IniFormat);
    // A missing key reads as an empty value, so size 0 means that no hash was stored for the
    // refused user.
    QCOMPARE(settings.value(QStringLiteral("Users/op/Hash")).toByteArray().size(), added ? 64 : 0);
    if (!added)
        QVERIFY2(prompts.contains("the passwords do not match"), prompts.constData());
}

void TestHalService::answersBeforeLogin_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    // An answer repeats the request's leading characters up to the semicolon, then gives its
    // result: dx1 is answered by dx1;2.
    QTest::newRow("logout") << QByteArray("dx1") << QByteArray("dx1;2");
    QTest::newRow("set") << QByteArray("sx1;6.0.0.VoltageSet,5") << QByteArray("sx1;2");
    QTest::newRow("version") << QByteArray("vx1") << QByteArray("vx1;");
    QTest::newRow("login without user") << QByteArray("cx1;hal://h/can0") << QByteArray("cx1;3");
    QTest::newRow("login of another scheme")
        << QByteArray("cx1;ftp://h/can0,u,p") << QByteArray("cx1;1");
}

void TestHalService::answersBeforeLogin()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    HalServiceProcess service;
    QVERIFY(service.writeSettings(QStringLiteral("varn-scpi://127.0.0.1:1")));
    QVERIFY2(service.start(m_certificates.path("server.pem"), m_certificates.path("server.key")),
        qPrintable(service.errorString()));

    QSslSocket socket;
    QSslConfiguration configuration = socket.sslConfiguration();
    // The test's own CA has to be set before connecting, or the handshake fails on an unknown
    // issuer.
    configuration.setCaCertificates(QSslCertificate::fromPath(m_certificates.path("ca.pem")));
    socket.setSslConfiguration(configuration);
    socket.connectToHostEncrypted(QStringLiteral("localhost"), service.port());
    QVERIFY2(socket.waitForEncrypted(10000), qPrintable(socket.errorString()));
    socket.write(request);
    QByteArray received;
    // TCP may deliver an answer in pieces. A shorter answer ends the loop after 10 s without data
    // and then fails the comparison.
    while (received.size() < answer.size() && socket.waitForReadyRead(10000))
        received += socket.readAll();
    QCOMPARE(received, answer);

    // A get before login answers the error record, raw.
    socket.write("gx1;6.ModuleList");
    received.clear();
    // Four characters, gx1 and the semicolon, come before the binary record.
    const int whole = 4 + int(sizeof(VarnItem));
    while (received.size() < whole && socket.waitForReadyRead(10000))
        received += socket.readAll();
    QCOMPARE(received.size(), whole);
    // Offset 328 counts from the start of the record, hence the added 4. The explicit length 4
    // includes the terminating zero after 004 in the comparison.
    QCOMPARE(received.mid(4 + 328, 4), QByteArray("004", 4));
}

QTEST_MAIN(TestHalService)
#include "tst_halservice.moc"
