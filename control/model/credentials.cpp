/*
 * Resolves named secrets by trying three sources in turn: a value kept for this run, the user's
 * credential store, then the installed default. Keyring access sits in a module loaded on first
 * need, and a failed load yields a store whose requests all fail, so callers of store() get a
 * usable pointer either way. Writes and removals go to the store first and clear the run value
 * only when they succeed.
 */
#include "credentials.h"

#include "installeddefaults.h"
#include "runtimelibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QVariant>

namespace {

// Borrowed pointer, null while the keyring store is in use. Whoever sets it must keep the object
// alive until it is replaced, as store() hands it out unchecked.
CredentialStore *replacedStore = nullptr;

using CreateKeychainStore = CredentialStore *(*)(const QString &service);

// A keyring that cannot be used because its module did not load: every request fails like an
// unreachable keyring, and nothing is kept anywhere else.
class UnavailableCredentialStore : public CredentialStore
{
public:
    explicit UnavailableCredentialStore(const QString &reason)
        : m_reason(reason)
    { }

    CredentialResult read(const QString &name) override
    {
        return fail(QStringLiteral("read"), name);
    }
    CredentialResult write(const QString &name, const QString &) override
    {
        return fail(QStringLiteral("store"), name);
    }
    CredentialResult remove(const QString &name) override
    {
        return fail(QStringLiteral("remove"), name);
    }

private:
    CredentialResult fail(const QString &action, const QString &name) const
    {
        // The status keeps its default, Failed, not NotFound, so value() passes this message on
        // even when it finds an installed default.
        CredentialResult result;
        result.errorString =
            QStringLiteral("Cannot %1 the credential '%2': the keyring is not available. %3")
                .arg(action, name, m_reason);
        return result;
    }

    QString m_reason;
};

// Loads the keyring module once per process; on failure errorString says which file and why.
// The module stays loaded until the program ends (QLibrary never unloads on destruction).
CreateKeychainStore keychainFactory(QString *errorString)
{
    static CreateKeychainStore factory = nullptr;
    static QString loadError;
    // A failed attempt is remembered like a successful one: later calls repeat the saved error,
    // and a module installed meanwhile is picked up only after a restart.
    static bool tried = false;
    if (tried) {
        *errorString = loadError;
        return factory;
    }
    tried = true;

    const QString module = QLatin1String(Credentials::keychainModule);
    QLibrary library;
    QString reason;
    if (RuntimeLibrary::load(library, module, &reason)) {
        // The symbol is found by its text name and cast unchecked, so CreateKeychainStore must
        // stay identical to the signature of varn_createKeychainCredentialStore.
        factory = reinterpret_cast<CreateKeychainStore>(
            library.resolve("varn_createKeychainCredentialStore"));
        if (factory)
            return factory;
        reason = library.errorString();
    }
    loadError = QStringLiteral("The keyring module %1 cannot be loaded (%2).").arg(module, reason);
    *errorString = loadError;
    return nullptr;
}

// Values kept for this run. The crate library links a copy of this code of its own, so they are
// kept on the application object, the one object that every copy in the process shares; without
// one, in this copy alone.
QByteArray runValueProperty(const QString &name)
{
    // The prefix keeps these entries apart from other properties of the application object:
    // "HAL/Password" becomes "varnRunCredential/HAL/Password".
    return QByteArrayLiteral("varnRunCredential/") + name.toUtf8();
}

QHash<QString, QString> &runValuesWithoutApplication()
{
    static QHash<QString, QString> values;
    return values;
}

// The return value tells whether a value is kept, so a kept empty string still gives true. On
// false, secret is left untouched.
bool runValue(const QString &name, QString *secret)
{
    if (const QCoreApplication *application = QCoreApplication::instance()) {
        const QVariant value = application->property(runValueProperty(name).constData());
        // A missing property reads as an invalid QVariant, while a kept empty string is valid.
        // Testing for emptiness here would lose that difference.
        if (!value.isValid())
            return false;
        *secret = value.toString();
        return true;
    }
    const auto found = runValuesWithoutApplication().constFind(name);
    if (found == runValuesWithoutApplication().constEnd())
        return false;
    *secret = found.value();
    return true;
}

// An invalid QVariant means "forget this name": Qt drops a dynamic property set to one, and the
// fallback hash copies that behaviour.
void setRunValue(const QString &name, const QVariant &secret)
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->setProperty(runValueProperty(name).constData(), secret);
        return;
    }
    if (secret.isValid())
        runValuesWithoutApplication().insert(name, secret.toString());
    else
        runValuesWithoutApplication().remove(name);
}

} // namespace

CredentialStore *Credentials::store()
{
    if (replacedStore)
        return replacedStore;
    // Built on the first call that finds no replacement store, then reused until the program ends,
    // even if it is the failing kind.
    static const std::unique_ptr<CredentialStore> keychain = createKeychainStore();
    return keychain.get();
}

void Credentials::setStore(CredentialStore *store)
{
    replacedStore = store;
}

std::unique_ptr<CredentialStore> Credentials::createKeychainStore(const QString &service)
{
    QString error;
    if (CreateKeychainStore create = keychainFactory(&error)) {
        // The module hands over a raw pointer that is owned from here on. A null one ends in the
        // same failing store as a module that did not load.
        if (CredentialStore *store = create(service))
            return std::unique_ptr<CredentialStore>(store);
        error = QStringLiteral("The keyring module %1 gave no store.")
                    .arg(QLatin1String(keychainModule));
    }
    return std::make_unique<UnavailableCredentialStore>(error);
}

CredentialValue Credentials::value(const QString &name)
{
    CredentialValue result;
    if (runValue(name, &result.secret)) {
        result.fromUser = true;
        return result;
    }
    const CredentialResult stored = store()->read(name);
    // A stored empty entry counts as found: the result is fromUser with no valid secret, and the
    // installed default is not consulted.
    if (stored.ok()) {
        result.secret = stored.secret;
        result.fromUser = true;
        return result;
    }

    QString defaultError;
    result.secret = defaultValue(name, &defaultError);
    // NotFound is the normal case of a user without an own entry, so only Failed leaves a message
    // beside a usable default.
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
    const CredentialResult result = store()->write(name, secret);
    // value() asks the run value first, so leaving it would hide the entry just written. After a
    // failed write it stays in force.
    if (result.ok())
        setRunValue(name, QVariant());
    return result;
}

CredentialResult Credentials::remove(const QString &name)
{
    const CredentialResult result = store()->remove(name);
    if (result.ok())
        setRunValue(name, QVariant());
    return result;
}

void Credentials::keepForRun(const QString &name, const QString &secret)
{
    // Also an empty one: the operator may have cleared the field on purpose.
    setRunValue(name, QVariant(secret));
}

bool Credentials::matches(const QString &name, const QString &text)
{
    if (text.isEmpty())
        return false;
    // Going through value() means a run value decides first; one kept empty makes every text fail,
    // whatever the store or defaults hold. The comparison is exact, including case.
    const CredentialValue entry = value(name);
    return entry.isValid() && entry.secret == text;
}
