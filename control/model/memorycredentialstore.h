#ifndef MEMORYCREDENTIALSTORE_H
#define MEMORYCREDENTIALSTORE_H

#include "credentialstore.h"

#include <QHash>

// Keeps the entries in memory only, for the unit tests of the code that uses credentials.
// setFailure() makes every request fail as an unreachable store would.
class MemoryCredentialStore : public CredentialStore
{
public:
    CredentialResult read(const QString &name) override;
    CredentialResult write(const QString &name, const QString &secret) override;
    CredentialResult remove(const QString &name) override;

    void setFailure(const QString &errorString);

private:
    QHash<QString, QString> m_entries;
    QString m_failure;
};

#endif // MEMORYCREDENTIALSTORE_H
