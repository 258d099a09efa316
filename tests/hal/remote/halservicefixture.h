// Test fixture for the remote HAL: certificates made with openssl at test time
// (a throw-away authority, a server certificate for localhost and 127.0.0.1,
// one for another host name and a self-signed one), the service's settings
// file, and varn-hal-service run as a child process on a free loopback port.
#ifndef HALSERVICEFIXTURE_H
#define HALSERVICEFIXTURE_H

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#ifndef VARN_HAL_SERVICE_PROGRAM
#error "VARN_HAL_SERVICE_PROGRAM must name the varn-hal-service executable"
#endif

class TestCertificates
{
public:
    // Makes every certificate; false with the reason in errorString().
    bool make()
    {
        if (!m_dir.isValid())
            return failed(QStringLiteral("no temporary folder"));
        // -nodes leaves the key unencrypted, so no openssl run and no later reader of the key
        // needs a passphrase.
        const QStringList ecKey {QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes")};
        // The authority has to come first, because signedCertificate() signs with ca.pem and
        // ca.key. Without CA:TRUE and keyCertSign a client would not accept it as an issuer.
        if (!openssl(QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                + QStringList {QStringLiteral("-keyout"), path("ca.key"), QStringLiteral("-out"),
                    path("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=Varn Test Authority"),
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}))
            return false;
        // Both are signed by the same authority, so for a client that connects to localhost only
        // the host name is wrong in the second one.
        if (!signedCertificate("server", QStringLiteral("DNS:localhost,IP:127.0.0.1"))
            || !signedCertificate("wronghost", QStringLiteral("DNS:wrong-host.invalid")))
            return false;
        // Here the names match localhost, but ca.pem does not vouch for the certificate.
        return makeSelfSigned("self", QStringLiteral("/CN=localhost"));
    }

    // A self-signed certificate for localhost with the given subject in openssl's
    // form ("/CN=...", a "/" in a value escaped as "\/"), as "<name>.pem" and "<name>.key".
    bool makeSelfSigned(const char *name, const QString &subject)
    {
        const QString base = QLatin1String(name);
        // The host names stand in subjectAltName, so the subject can be any text without changing
        // which hosts the certificate is for.
        return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), m_dir.filePath(base + QStringLiteral(".key")),
            QStringLiteral("-out"), m_dir.filePath(base + QStringLiteral(".pem")),
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), subject,
            QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    }

    // "<name>.pem" and "<name>.key" for server, wronghost and self; "ca.pem".
    QString path(const char *file) const { return m_dir.filePath(QLatin1String(file)); }
    QString errorString() const { return m_error; }

private:
    bool signedCertificate(const char *name, const QString &altNames)
    {
        const QString base = QLatin1String(name);
        QFile ext(m_dir.filePath(base + QStringLiteral(".ext")));
        if (!ext.open(QIODevice::WriteOnly))
            return failed(ext.errorString());
        // The extensions go through a file because "x509 -req" takes them from -extfile when it
        // signs.
        ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\nsubjectAltName="
            + altNames.toLatin1() + "\n");
        // Closing flushes the buffered text, otherwise openssl could read an empty or partial
        // file.
        ext.close();
        return openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   m_dir.filePath(base + QStringLiteral(".key")), QStringLiteral("-out"),
                   m_dir.filePath(base + QStringLiteral(".csr")), QStringLiteral("-subj"),
                   QStringLiteral("/CN=") + altNames.section(QLatin1Char(','), 0, 0).mid(4)})
            && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                m_dir.filePath(base + QStringLiteral(".csr")), QStringLiteral("-CA"),
                path("ca.pem"), QStringLiteral("-CAkey"), path("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                m_dir.filePath(base + QStringLiteral(".pem")), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"), ext.fileName()});
    }

    // Standard error is merged into the output, so the text kept on failure includes what openssl
    // complained about. If the program cannot be started, waitForFinished() returns false as well
    // and that output is empty.
    bool openssl(const QStringList &args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), args);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return failed(
                QStringLiteral("openssl %1 failed: %2")
                    .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll())));
        return true;
    }

    // Returns false so that callers can record the reason and leave in one statement.
    bool failed(const QString &text)
    {
        m_error = text;
        return false;
    }

    QTemporaryDir m_dir;
    QString m_error;
};

class HalServiceProcess
{
public:
    HalServiceProcess() = default;
    HalServiceProcess(const HalServiceProcess &) = delete;
    HalServiceProcess &operator=(const HalServiceProcess &) = delete;
    // Runs before the members are destroyed, so the service is asked to quit while its folder and
    // settings file still exist.
    ~HalServiceProcess() { stop(); }

    // The service's settings file: interface can0 reaches the given VarnHAL1
    // connect string.
    bool writeSettings(const QString &halConnectString)
    {
        if (!m_dir.isValid())
            return failed(QStringLiteral("no temporary folder"));
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Interfaces/can0"), halConnectString);
        // Writes the file now: status() can then report a write error, and the service, a separate
        // process, finds the entry.
        settings.sync();
        return settings.status() == QSettings::NoError
            || failed(QStringLiteral("cannot write %1").arg(settingsFile()));
    }

    // Runs the service program once just to add the user, and waits for it to end. Its output goes
    // straight to the test's own, so the error text names only the user.
    bool addUser(const QString &name, const QByteArray &password, const QString &rights)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(VARN_HAL_SERVICE_PROGRAM),
            {QStringLiteral("--settings"), settingsFile(), QStringLiteral("--add-user"), name,
                QStringLiteral("--rights"), rights});
        process.write(password + '\n');
        // End of input after the one password line, so the program cannot wait for more.
        process.closeWriteChannel();
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return failed(QStringLiteral("cannot add user %1").arg(name));
        return true;
    }

    bool start(const QString &certificate, const QString &key)
    {
        // A second start() replaces the running service, and port() then gives the new port.
        stop();
        // Standard output stays readable here for the ready line and the replies; only standard
        // error is passed through to the test's output.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system pick a free port, which is known only from the ready line.
        m_process.start(QStringLiteral(VARN_HAL_SERVICE_PROGRAM),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"), certificate,
                QStringLiteral("--key"), key, QStringLiteral("--settings"), settingsFile()});
        if (!m_process.waitForStarted(5000))
            return failed(
                QStringLiteral("cannot start the service: %1").arg(m_process.errorString()));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            if (m_process.canReadLine()) {
                const QList<QByteArray> w = m_process.readLine().trimmed().split(' ');
                bool ok = false;
                // "ready tls 40123" gives port 40123. With another word count, other words or a
                // number above 65535, ok stays false and the start fails.
                m_port = w.size() == 3 && w[0] == "ready" && w[1] == "tls" ? w[2].toUShort(&ok) : 0;
                return ok || failed(QStringLiteral("unexpected ready line"));
            }
            // A wait of 100 ms without output is normal while the service runs; it is a failure
            // only once the process has ended.
            if (!m_process.waitForReadyRead(100) && m_process.state() != QProcess::Running)
                return failed(QStringLiteral("the service ended before it was ready"));
        }
        return failed(QStringLiteral("the service did not get ready"));
    }

    // Sends one control line and waits for "ok"; earlier lines go to *output.
    bool command(const QByteArray &line, QByteArray *output = nullptr)
    {
        if (m_process.state() != QProcess::Running)
            return failed(QStringLiteral("the service is not running"));
        m_process.write(line + '\n');
        QByteArray collected;
        QElapsedTimer clock;
        clock.start();
        // The ten seconds cover the whole exchange, not each line.
        while (clock.elapsed() < 10000) {
            // One arrival can bring several lines, so every complete line is taken before waiting
            // again.
            while (m_process.canReadLine()) {
                const QByteArray reply = m_process.readLine().trimmed();
                if (reply == "ok") {
                    if (output)
                        *output = collected.trimmed();
                    return true;
                }
                // On an error reply *output is left untouched.
                if (reply.startsWith("error"))
                    return failed(QString::fromLatin1(reply));
                collected += reply + '\n';
            }
            m_process.waitForReadyRead(100);
        }
        return failed(QStringLiteral("no answer to %1").arg(QString::fromLatin1(line)));
    }

    // Requests the service has received after completed handshakes, or -1.
    qint64 requestCount()
    {
        QByteArray out;
        if (!command("stats", &out) || !out.startsWith("requests "))
            return -1;
        // Skips the nine characters of "requests ", so "requests 12" gives 12.
        return out.mid(9).toLongLong();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        // Asks first and kills only after five seconds. The second wait lets the process really
        // end, so that start() can use m_process again.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // 0 until a ready line has been read; stop() does not reset it.
    quint16 port() const { return m_port; }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("service.ini")); }
    QString errorString() const { return m_error; }

private:
    bool failed(const QString &text)
    {
        m_error = text;
        return false;
    }

    // Declared before m_process and so destroyed after it.
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
    quint16 m_port = 0;
};

// Puts the authority where the client looks for the user's own trusted authorities.
inline bool trustAuthorityForUser(const QString &authorityPem, const QString &userFile)
{
    QDir().mkpath(QFileInfo(userFile).absolutePath());
    // QFile::copy() does not overwrite, so an older file has to go first. With an empty
    // authorityPem this is the whole job: no authority is left in the file's place.
    QFile::remove(userFile);
    return authorityPem.isEmpty() || QFile::copy(authorityPem, userFile);
}

#endif // HALSERVICEFIXTURE_H
