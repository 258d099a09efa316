#ifndef KEYCHAINCREDENTIALSTORE_H
#define KEYCHAINCREDENTIALSTORE_H

#include "credentialstore.h"

namespace QKeychain {
class Job;
}

// The user's keyring through QtKeychain (the Secret Service on Linux). Each request runs a local
// event loop until the keyring answers, so it needs a Qt application object. There is no
// fallback: when no keyring is reachable the request fails and nothing is stored anywhere.
// Built as the module libvarnkeychainstore.so, which Credentials loads on first use, so that
// QtKeychain and D-Bus stay out of the program's start.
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

#define VARN_KEYCHAIN_EXPORT __attribute__((visibility("default")))

// The module's only entry point: a new store on the given keyring service, owned by the caller.
extern "C" VARN_KEYCHAIN_EXPORT CredentialStore *varn_createKeychainCredentialStore(
    const QString &service);

#endif // KEYCHAINCREDENTIALSTORE_H
