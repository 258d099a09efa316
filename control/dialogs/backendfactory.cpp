#include "backendfactory.h"

#include "basecontroller.h"
#include "snmpcontroller.h"
#include "varnhalcontroller.h"
#include "varnhalscpicontroller.h"
#include "varnhalservicecontroller.h"
#include "vmusb.h"

#include <QCoreApplication>

namespace {

// The OPC back-end is not part of this build yet: its type answers
// as a back-end whose library cannot be loaded.
QString missingBackend(const char *library)
{
    return QCoreApplication::translate("ConnectDialog",
        "Cannot load library %1: this program was built without "
        "that back-end.")
        .arg(QLatin1String(library));
}

} // namespace

std::unique_ptr<BaseController> createProbeController(int type, QString *message)
{
    QString reason;
    switch (type) {
    case BaseController::SnmpConnection:
        return std::make_unique<SnmpController>();
    case BaseController::OpcConnection:
        reason = missingBackend("VarnOpcClientLibrary");
        break;
    case BaseController::VmeConnection:
        // Only the VM-USB library is probed, whichever bridge is chosen.
        return std::make_unique<VmUsb>();
    case BaseController::HalCanConnection:
        return std::make_unique<VarnHalController>();
    case BaseController::HalServiceConnection:
        return std::make_unique<VarnHalServiceController>();
    case BaseController::ScpiSerialConnection:
    case BaseController::KrxSerialConnection:
    case BaseController::ScpiEthernetConnection: {
        auto controller = std::make_unique<VarnHalScpiController>();
        controller->setType(type);
        return controller;
    }
    default:
        reason =
            QCoreApplication::translate("ConnectDialog", "Unknown connection type %1.").arg(type);
        break;
    }
    if (message)
        *message = reason;
    return nullptr;
}
