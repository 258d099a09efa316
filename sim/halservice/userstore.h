// Users of the service, kept in its own INI settings file: per user a salt,
// a PBKDF2 hash of the password and the rights ("write", "read" or "none").
// The passwords themselves are never stored.
#ifndef USERSTORE_H
#define USERSTORE_H

#include <QByteArray>
#include <QString>

class UserStore
{
public:
    enum Rights { NoRights, ReadRights, WriteRights };

    explicit UserStore(const QString &settingsFile);

    // VARN_OK with the user's rights, VARN_WRONG_USER or VARN_WRONG_PASSWORD.
    int check(const QString &user, const QByteArray &password, Rights *rights) const;

    // Adds or replaces a user; false with the reason when the file cannot be written.
    bool addUser(const QString &user, const QByteArray &password, const QString &rights,
        QString *error) const;

    // Connect string of the local HAL for an interface name, empty when not configured.
    QByteArray connectString(const QByteArray &interfaceName) const;

private:
    QString m_file;
};

#endif // USERSTORE_H
