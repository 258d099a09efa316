#include "credentials.h"

#include "installeddefaults.h"
#include "keychaincredentialstore.h"

namespace {

CredentialStore *replacedStore = nullptr;

} // namespace

CredentialStore *Credentials::store()
{
    if (replacedStore)
        return replacedStore;
    static KeychainCredentialStore keychain;
    return &keychain;
}

void Credentials::setStore(CredentialStore *store)
{
    replacedStore = store;
}

CredentialValue Credentials::value(const QString &name)
{
    CredentialValue result;
    const CredentialResult stored = store()->read(name);
    if (stored.ok()) {
        result.secret = stored.secret;
        result.fromUser = true;
        return result;
    }

    QString defaultError;
    result.secret = defaultValue(name, &defaultError);
    if (stored.status == CredentialResult::Failed)
        result.errorString = stored.errorString;
    if (result.secret.isEmpty()) {
        if (!result.errorString.isEmpty())
            result.errorString += QLatin1Char(' ');
        result.errorString += defaultError;
    }
    return result;
}

QString Credentials::defaultValue(const QString &name, QString *errorString)
{
    return InstalledDefaults::value(name, errorString);
}

CredentialResult Credentials::setValue(const QString &name, const QString &secret)
{
    return store()->write(name, secret);
}

CredentialResult Credentials::remove(const QString &name)
{
    return store()->remove(name);
}

bool Credentials::matches(const QString &name, const QString &text)
{
    if (text.isEmpty())
        return false;
    const CredentialValue entry = value(name);
    return entry.isValid() && entry.secret == text;
}
