#ifndef BASECONTROLLER_H
#define BASECONTROLLER_H

#include <QObject>
#include <QString>
#include <QStringList>

class QLibrary;

// One connection to the hardware (SNMP crate, OPC server, VME bus, HAL). The main
// window holds exactly one controller and reaches modules and crates through it.
class BaseController : public QObject
{
    Q_OBJECT

public:
    // Connection types, the same numbers as the stored setting "ConnectionType".
    enum ConnectionType : int {
        SnmpConnection = 0,
        OpcConnection = 1,
        VmeConnection = 2,
        HalCanConnection = 3,
        HalServiceConnection = 4,
        ScpiSerialConnection = 5,
        KrxSerialConnection = 6,
        ScpiEthernetConnection = 7
    };

    BaseController();
    ~BaseController() override;

    virtual int type() = 0;
    virtual bool init(QString *message);
    virtual bool connect(const QString &address);
    virtual bool disconnect();
    virtual QString address();
    virtual bool setStaticIpAddress(const QString &ip);
    virtual void setLiveInsertionMode(bool on);
    virtual bool liveInsertionMode();
    virtual QString busStatus();
    virtual QString name();
    virtual QString statusText() = 0;
    virtual QStringList moduleList() = 0;
    virtual QStringList crateList();
    virtual bool isConnected();

    // Resolves a function of a loaded back-end library; a missing name leaves one
    // line in the error list and gives null. The library stays loaded either way.
    void *resolveFunction(QLibrary &library, const char *name);

signals:
    // The list of modules or of crates changed. The result is never read.
    bool configurationChanged();

protected:
    // One line per function that did not resolve, in the order of the attempts.
    QStringList m_errorList;
    // Success text of the last library load, or its first error.
    QString m_message;
};

#endif // BASECONTROLLER_H
