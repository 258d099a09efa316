#include "backendfactory.h"

#include "basecontroller.h"
#include "opccontroller.h"
#include "varnhalcontroller.h"
#include "varnhalscpicontroller.h"
#include "varnhalservicecontroller.h"

#include <QCoreApplication>

namespace {

// The SNMP and VME back-ends are not part of this build yet: their types
// answer as a back-end whose library cannot be loaded.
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
        reason = missingBackend("WIENER_SNMP");
        break;
    case BaseController::OpcConnection:
        return std::make_unique<OpcController>(500);
    case BaseController::VmeConnection:
        reason = missingBackend("libxxusb");
        break;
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
