/*
 * Keeps one settings entry per address, with the encoded address as key and the holder's process
 * id as value. Taking a lock looks for an entry before writing one, and releasing it removes the
 * entry only if it carries this process's id.
 */
#include "addresslocker.h"

#include "settingsfile.h"
#include "settingsname.h"

#include <QCoreApplication>
#include <QSettings>

AddressLocker::AddressLocker(QObject *parent)
    : QObject(parent)
    , m_applicationName(QStringLiteral("addresslock"))
    , m_organisationName(QStringLiteral("Varn Quendral GmbH"))
    , m_settings(SettingsFile::openRepaired(m_organisationName, m_applicationName))
    , m_processId(quint64(QCoreApplication::applicationPid()))
{ }

AddressLocker::~AddressLocker()
{
    // Destroying a QSettings also writes out changes not yet synced, such as those of removeAll.
    delete m_settings;
}

bool AddressLocker::isFree(const QString &address)
{
    bool ok = false;
    m_settings->value(encodeSettingsName(address)).toULongLong(&ok);
    // A missing entry cannot be converted to a number, so a failed conversion means that nobody
    // holds the address.
    return !ok;
}

bool AddressLocker::writeLock(const QString &address)
{
    // A connection without an address (nothing configured yet) holds nothing.
    if (address.isEmpty())
        return false;
    // Replaces the entry of another holder without asking; lock is the form that checks first.
    m_settings->setValue(encodeSettingsName(address), m_processId);
    // Writes the entry out at once and also loads what other programs have changed meanwhile.
    m_settings->sync();
    return true;
}

bool AddressLocker::lock(const QString &address)
{
    if (!isFree(address))
        return false;
    return writeLock(address);
}

bool AddressLocker::isOwnLock(const QString &address)
{
    if (address.isEmpty())
        return false;
    bool ok = false;
    const quint64 holder = m_settings->value(encodeSettingsName(address)).toULongLong(&ok);
    return ok && holder == m_processId;
}

bool AddressLocker::unlock(const QString &address)
{
    if (!isOwnLock(address))
        return false;
    m_settings->remove(encodeSettingsName(address));
    m_settings->sync();
    return true;
}

QStringList AddressLocker::lockedAddresses()
{
    QStringList addresses;
    const QStringList keys = m_settings->allKeys();
    for (const QString &key : keys)
        addresses << decodeSettingsName(key);
    return addresses;
}

void AddressLocker::removeAll()
{
    // Drops the entries of all processes, not just this one's.
    m_settings->clear();
}
