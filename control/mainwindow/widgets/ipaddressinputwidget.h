#ifndef IPADDRESSINPUTWIDGET_H
#define IPADDRESSINPUTWIDGET_H

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The panel in which the operator enters the IPv4 address of a crate or server,
// with the recently used addresses, optional credentials and a warning when
// another running program already drives the entered address.
class IpAddressInputWidget : public QWidget
{
    Q_OBJECT

public:
    enum CredentialsMode { NoCredentials = 0, UserAndPassword = 1, SnmpCommunities = 2 };

    explicit IpAddressInputWidget(QWidget *parent = nullptr);

    void setDescription(const QString &text);
    QString description() const;
    void setLabelText(const QString &text);

    void setLocalServerVisible(bool visible);
    bool isLocalServerVisible() const;
    void setLocalServer(bool on);
    bool isLocalServer() const;

    void setCredentialsMode(int mode);
    int credentialsMode() const;
    QString userName() const;
    void setUserName(const QString &name);
    QString password() const;
    void setPassword(const QString &password);
    QString readCommunity() const;
    void setReadCommunity(const QString &community);
    QString writeCommunity() const;
    void setWriteCommunity(const QString &community);

    void setStatusText(const QString &text);
    QString statusText() const;
    void setWarningText(const QString &text);
    QString warningText() const;

    void setLockedAddresses(const QStringList &addresses);
    QString address() const;
    void setAddress(const QString &text);

    static QString normalizeAddress(const QString &text);

    // Key order of the group "RecentIpAddresses": by number, so "10" follows "9".
    // The first limit keys in that order (all with a negative limit).
    static QStringList recentAddressKeys(const QStringList &keys, int limit = -1);

public slots:
    void addressChanged();
    void accept();
    void localServerStateChanged(int state);

private:
    void fillRecentAddresses();
    void showCredentialRow(QLabel *label, QLineEdit *field);

    QLabel *descriptionLabel;
    QLabel *promptLabel;
    QComboBox *addressField;
    QLabel *warningLabel;
    QVBoxLayout *mainLayout;
    QCheckBox *localServerBox;
    QLabel *firstCredentialsLabel;
    QLineEdit *firstCredentialsField;
    QLabel *secondCredentialsLabel;
    QLineEdit *secondCredentialsField;
    QGridLayout *credentialsLayout;
    QStringList lockedAddresses;
    QGroupBox *credentialsGroup;
    QLabel *statusLabel;
    int mode = 0;
};

#endif // IPADDRESSINPUTWIDGET_H
