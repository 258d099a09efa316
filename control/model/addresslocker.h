#ifndef ADDRESSLOCKER_H
#define ADDRESSLOCKER_H

#include <QObject>
#include <QStringList>

class QSettings;

// Records which program drives which crate address, shared by all programs of one user.
// The lock only informs: nothing here refuses a connection. Each object serves one operation.
class AddressLocker : public QObject
{
    Q_OBJECT

public:
    explicit AddressLocker(QObject *parent = nullptr);
    ~AddressLocker() override;

    bool isFree(const QString &address);
    bool writeLock(const QString &address);
    bool lock(const QString &address);
    bool isOwnLock(const QString &address);
    bool unlock(const QString &address);
    QStringList lockedAddresses();
    void removeAll();

private:
    QString m_applicationName;
    QString m_organisationName;
    QSettings *m_settings;
    quint64 m_processId;
};

#endif // ADDRESSLOCKER_H
