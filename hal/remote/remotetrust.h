// The authorities a remote HAL client trusts: the system's, those in the file
// named by SSL_CERT_FILE, and the user's own file for crate controllers.
#ifndef REMOTETRUST_H
#define REMOTETRUST_H

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace remotetrust {

// "<GenericConfigLocation>/Varn Quendral GmbH/varnhal-ca.pem".
QString userAuthorityFile();

// The two files are read at every connect, so a change counts from the next login on.
QList<QSslCertificate> trustedAuthorities();

} // namespace remotetrust

#endif // REMOTETRUST_H
