#ifndef KEYCHAINCREDENTIALSTORE_H
#define KEYCHAINCREDENTIALSTORE_H

#include "credentialstore.h"

namespace QKeychain {
class Job;
}

// The user's keyring through QtKeychain (the Secret Service on Linux). Each request runs a local
// event loop until the keyring answers, so it needs a Qt application object. There is no
// fallback: when no keyring is reachable the request fails and nothing is stored anywhere.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore(const QString &service = QStringLiteral("varncontrol"));

    CredentialResult read(const QString &name) override;
    CredentialResult write(const QString &name, const QString &secret) override;
    CredentialResult remove(const QString &name) override;

    QString service() const { return m_service; }

private:
    CredentialResult run(QKeychain::Job *job, const QString &action);
    static QString describe(const QKeychain::Job &job);

    QString m_service;
};

#endif // KEYCHAINCREDENTIALSTORE_H
