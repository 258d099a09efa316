#ifndef VARNHALSCPICONTROLLER_H
#define VARNHALSCPICONTROLLER_H

#include "varnhalcontroller.h"

// Controller of SCPI devices on a serial or USB port (type 5), legacy serial
// devices (type 6) and SCPI devices on Ethernet (type 7), all through the
// local HAL library.
class VarnHalScpiController : public VarnHalController
{
public:
    VarnHalScpiController();
    ~VarnHalScpiController() override;

    int type() override;
    bool init(QString *message) override;
    bool connect(const QString &address) override;
    bool disconnect() override;
    QString name() override;
    QString statusText() override;

    void setType(int type);

private:
    int m_type = ScpiSerialConnection;
    QString m_deviceAddress;
    QString m_statusMessage;
};

#endif // VARNHALSCPICONTROLLER_H
