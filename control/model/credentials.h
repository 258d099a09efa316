#ifndef CREDENTIALS_H
#define CREDENTIALS_H

#include "credentialstore.h"

#include <QString>

#include <memory>

// What a lookup found: the user's entry in the credential store, else the installed default.
struct CredentialValue
{
    QString secret;
    // The user's own value: from the credential store, or typed in this run when the store
    // refused it.
    bool fromUser = false;
    // Why the user's entry or the default could not be read; empty when all went well. A value
    // may still be there: the default is given when the credential store is not reachable.
    QString errorString;

    bool isValid() const { return !secret.isEmpty(); }
};

// The passwords, communities and access codes of the main program. They live in the user's
// protected credential store and never in the settings INI file; the shipped values come from
// the installed defaults file.
class Credentials
{
public:
    static constexpr const char halPassword[] = "HAL/Password";
    static constexpr const char snmpReadCommunity[] = "SNMP/ReadCommunity";
    static constexpr const char snmpWriteCommunity[] = "SNMP/WriteCommunity";
    static constexpr const char expertWord[] = "Access/ExpertWord";
    static constexpr const char specialModeCode[] = "Access/SpecialModeCode";
    static constexpr const char crateAddressCode[] = "Access/CrateAddressCode";
    static constexpr const char fineAdjustmentCode[] = "Access/FineAdjustmentCode";

    // File name of the keyring module, looked for in the program's own lib folder
    // (<bin>/../lib) first, then in the loader's default path.
    static constexpr const char keychainModule[] = "libvarnkeychainstore.so";

    // The process-wide store: the user's keyring unless a test put another one in place.
    static CredentialStore *store();
    // A store on the user's keyring for the given service. The keyring module is loaded on the
    // first call; when it cannot be loaded every request of the store fails and says why.
    static std::unique_ptr<CredentialStore> createKeychainStore(
        const QString &service = QStringLiteral("varncontrol"));
    // The store is not owned; nullptr puts the keyring back.
    static void setStore(CredentialStore *store);

    static CredentialValue value(const QString &name);
    static QString defaultValue(const QString &name, QString *errorString = nullptr);
    // Stores the user's own entry. On failure nothing is kept anywhere and the result says why.
    // A stored or removed entry ends the value kept for this run under the same name.
    static CredentialResult setValue(const QString &name, const QString &secret);
    static CredentialResult remove(const QString &name);

    // Keeps a value that the credential store refused for the rest of this run, in memory only:
    // value() gives it before the store's entry, in this program and in the libraries it loads.
    static void keepForRun(const QString &name, const QString &secret);

    // True when text equals the entry's value. An empty text or a value that could not be found
    // never matches, so a missing defaults file does not open an access code to empty input.
    static bool matches(const QString &name, const QString &text);
};

#endif // CREDENTIALS_H
