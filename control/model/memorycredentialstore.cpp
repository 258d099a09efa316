/*
 * Serves credential requests from a hash table in memory. While a failure text is set, each
 * request returns it before the table is touched, so the entries stay as they are and are served
 * again once the text is empty.
 */
#include "memorycredentialstore.h"

CredentialResult MemoryCredentialStore::read(const QString &name)
{
    CredentialResult result;
    if (!m_failure.isEmpty()) {
        result.errorString = m_failure;
    } else if (m_entries.contains(name)) {
        result.status = CredentialResult::Ok;
        result.secret = m_entries.value(name);
    } else {
        result.status = CredentialResult::NotFound;
    }
    return result;
}

CredentialResult MemoryCredentialStore::write(const QString &name, const QString &secret)
{
    CredentialResult result;
    if (!m_failure.isEmpty()) {
        result.errorString = m_failure;
        return result;
    }
    m_entries.insert(name, secret);
    result.status = CredentialResult::Ok;
    return result;
}

CredentialResult MemoryCredentialStore::remove(const QString &name)
{
    CredentialResult result;
    if (!m_failure.isEmpty()) {
        result.errorString = m_failure;
        return result;
    }
    // Removing a name without an entry also ends in Ok, whereas reading one gives NotFound.
    m_entries.remove(name);
    result.status = CredentialResult::Ok;
    return result;
}

void MemoryCredentialStore::setFailure(const QString &errorString)
{
    m_failure = errorString;
}
