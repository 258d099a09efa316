/*
 * Turns a connection type number into a fresh controller that the caller owns. No case calls
 * init() here, so the probing, its outcome and the destruction of the controller rest with the
 * caller.
 */
#include "backendfactory.h"

#include "basecontroller.h"
#include "opccontroller.h"
#include "snmpcontroller.h"
#include "varnhalcontroller.h"
#include "varnhalscpicontroller.h"
#include "varnhalservicecontroller.h"
#include "vmusb.h"

#include <QCoreApplication>

std::unique_ptr<BaseController> createProbeController(int type, QString *message)
{
    switch (type) {
    case BaseController::SnmpConnection:
        return std::make_unique<SnmpController>();
    case BaseController::OpcConnection:
        return std::make_unique<OpcController>(500);
    case BaseController::VmeConnection:
        // Only the VM-USB library is probed, whichever bridge is chosen.
        return std::make_unique<VmUsb>();
    case BaseController::HalCanConnection:
        return std::make_unique<VarnHalController>();
    case BaseController::HalServiceConnection:
        return std::make_unique<VarnHalServiceController>();
    // These types share one class, so setType() tells it which of them was asked for before the
    // caller can run init().
    case BaseController::ScpiSerialConnection:
    case BaseController::KrxSerialConnection:
    case BaseController::ScpiEthernetConnection: {
        auto controller = std::make_unique<VarnHalScpiController>();
        controller->setType(type);
        return controller;
    }
    default:
        break;
    }
    // Reached only for a number without a case above; otherwise *message is left untouched.
    if (message)
        *message =
            QCoreApplication::translate("ConnectDialog", "Unknown connection type %1.").arg(type);
    return nullptr;
}
