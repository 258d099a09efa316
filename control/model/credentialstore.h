#ifndef CREDENTIALSTORE_H
#define CREDENTIALSTORE_H

#include <QString>

// Outcome of one request to a credential store. A failure always carries a message that says
// which entry and why; the secret itself never appears in it.
struct CredentialResult
{
    enum Status { Ok, NotFound, Failed };

    Status status = Failed;
    QString secret;
    QString errorString;

    bool ok() const { return status == Ok; }
};

// A protected store of secrets (passwords, communities, access codes), keyed by entry name
// such as "HAL/Password". Implementations never keep a secret in a plain file.
class CredentialStore
{
public:
    virtual ~CredentialStore();

    virtual CredentialResult read(const QString &name) = 0;
    virtual CredentialResult write(const QString &name, const QString &secret) = 0;
    // Removing an entry that does not exist succeeds.
    virtual CredentialResult remove(const QString &name) = 0;
};

#endif // CREDENTIALSTORE_H
