/*
 * Checks and registers users in an INI settings file and looks up the connect string of an
 * interface. addUser and check share derive, which turns a password and a salt into a 32-byte
 * PBKDF2-SHA256 hash: addUser stores it in hex beside a fresh random salt, and check derives it
 * again from the stored salt and compares. Both refuse a name that fails validUserName before they
 * touch the file. Each method opens its own QSettings on the file, so the object itself holds
 * nothing but the file name.
 */
#include "userstore.h"

#include "varn_records.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSettings>

namespace {

// The stored hashes depend on both values: after a change of either, check no longer matches the
// hashes already in the file.
constexpr int iterations = 10000;
constexpr int hashLength = 32;

QByteArray derive(const QByteArray &password, const QByteArray &salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password, salt, iterations, hashLength);
}

// Compares in time independent of where the first difference is.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool validUserName(const QString &user)
{
    // The name is also the settings group; it must not reach another key.
    return !user.isEmpty() && !user.contains(QLatin1Char('/')) && !user.contains(QLatin1Char('\\'))
        && !user.contains(QLatin1Char(','));
}

} // namespace

UserStore::UserStore(const QString &settingsFile)
    : m_file(settingsFile)
{ }

int UserStore::check(const QString &user, const QByteArray &password, Rights *rights) const
{
    if (!validUserName(user))
        return VARN_WRONG_USER;
    const QSettings settings(m_file, QSettings::IniFormat);
    const QString group = QStringLiteral("Users/%1/").arg(user);
    const QByteArray salt =
        QByteArray::fromHex(settings.value(group + QStringLiteral("Salt")).toByteArray());
    const QByteArray hash =
        QByteArray::fromHex(settings.value(group + QStringLiteral("Hash")).toByteArray());
    // A missing key reads as an empty value, so an unknown user ends here, with *rights untouched.
    if (salt.isEmpty() || hash.isEmpty())
        return VARN_WRONG_USER;
    if (!sameBytes(derive(password, salt), hash))
        return VARN_WRONG_PASSWORD;
    const QString text = settings.value(group + QStringLiteral("Rights")).toString();
    *rights = text == QLatin1String("write") ? WriteRights
        : text == QLatin1String("read")      ? ReadRights
                                             : NoRights;
    return VARN_OK;
}

bool UserStore::addUser(
    const QString &user, const QByteArray &password, const QString &rights, QString *error) const
{
    if (!validUserName(user)) {
        *error = QStringLiteral("a user name must not be empty nor hold '/', '\\' or ','");
        return false;
    }
    if (password.isEmpty() || password.contains(',')) {
        *error = QStringLiteral("a password must not be empty nor hold ','");
        return false;
    }
    if (rights != QLatin1String("write") && rights != QLatin1String("read")
        && rights != QLatin1String("none")) {
        *error = QStringLiteral("rights are write, read or none");
        return false;
    }
    QByteArray salt(16, '\0');
    // Four quint32 fill the 16 bytes of the salt exactly; the two numbers must change together.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), 4);
    QSettings settings(m_file, QSettings::IniFormat);
    const QString group = QStringLiteral("Users/%1/").arg(user);
    settings.setValue(group + QStringLiteral("Salt"), salt.toHex());
    settings.setValue(group + QStringLiteral("Hash"), derive(password, salt).toHex());
    settings.setValue(group + QStringLiteral("Rights"), rights);
    // setValue may only cache; sync writes the file now, so that status can report a failed write.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        *error = QStringLiteral("cannot write %1").arg(m_file);
        return false;
    }
    return true;
}

QByteArray UserStore::connectString(const QByteArray &interfaceName) const
{
    // A slash would lead to a key in another group, so such a name gets the empty answer of an
    // interface that is not configured.
    if (interfaceName.isEmpty() || interfaceName.contains('/') || interfaceName.contains('\\'))
        return QByteArray();
    const QSettings settings(m_file, QSettings::IniFormat);
    return settings.value(QStringLiteral("Interfaces/%1").arg(QString::fromLatin1(interfaceName)))
        .toString()
        .toLatin1();
}
