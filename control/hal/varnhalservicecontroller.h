#ifndef VARNHALSERVICECONTROLLER_H
#define VARNHALSERVICECONTROLLER_H

#include "varnhalcontroller.h"

// Controller of a remote HAL service (connection type 4), reached through the
// remote HAL client library over an encrypted connection.
class VarnHalServiceController : public VarnHalController
{
    Q_OBJECT

public:
    VarnHalServiceController();
    ~VarnHalServiceController() override;

    int type() override;
    bool init(QString *message) override;
    bool connect(const QString &address) override;
    QString name() override;
    QString statusText() override;

    QString userName() const;
    void setUserName(const QString &userName);
    QString password() const;
    void setPassword(const QString &password);
    QString interfaceName() const;
    void setInterfaceName(const QString &interfaceName);

private:
    QString credentialsProblem() const;
    QString connectFailure() const;

    quint16 m_port = 1454;
    QString m_host;
    QString m_userName = QStringLiteral("user");
    // The shipped default until the main window sets the user's own before a connect.
    QString m_password;
    QString m_interfaceName = QStringLiteral("can0");
    // Why the last connect was refused before it reached the library.
    QString m_refusal;
};

#endif // VARNHALSERVICECONTROLLER_H
