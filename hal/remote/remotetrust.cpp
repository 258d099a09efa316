/*
 * Builds one list of certificate authorities from the system store, the file named in the
 * environment and a file in the user's configuration directory, each adding to the others.
 */
#include "remotetrust.h"

#include "remotelog.h"

#include <QDir>
#include <QFileInfo>
#include <QSslConfiguration>
#include <QStandardPaths>

namespace remotetrust {

namespace {

QList<QSslCertificate> certificatesIn(const QString &path, const char *what)
{
    // An unset variable or a missing file stays silent; a file that exists but yields no PEM
    // certificate is logged.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (certificates.isEmpty())
        qCWarning(lcRemote, "%s '%s' holds no PEM certificate", what, qPrintable(path));
    return certificates;
}

} // namespace

QString userAuthorityFile()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("Varn Quendral GmbH/varnhal-ca.pem"));
}

QList<QSslCertificate> trustedAuthorities()
{
    // The system's store is large and changes with package updates only: read once.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // Both files are read again on each call, so a change in them counts without a restart.
    QList<QSslCertificate> authorities = system;
    authorities += certificatesIn(
        QString::fromLocal8Bit(qgetenv("SSL_CERT_FILE")), "The file named by SSL_CERT_FILE");
    authorities += certificatesIn(userAuthorityFile(), "The authority file");
    return authorities;
}

} // namespace remotetrust
