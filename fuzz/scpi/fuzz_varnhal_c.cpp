// The local HAL library's C interface as the control program uses it: any
// item address and value (the session name item included), with a session
// connected to a device whose cache the poll keeps filled.
#include "simpeer.h"
#include "varn_hal.h"

#include <cstddef>
#include <cstdint>

namespace {
SimPeer *peer = nullptr;
QByteArray session;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    peer = new SimPeer;
    session = varn_getItem("", "SessionName").value;
    const QByteArray connectString = "varn-scpi://" + peer->address();
    if (varn_connect(session.constData(), connectString.constData(), nullptr) != VARN_OK)
        __builtin_trap();
    SimPeer::pumpUntil([] { return QByteArray(varn_getItem("", "6.ModuleList").value) == "0"; });
    SimPeer::pumpUntil(
        [] { return QByteArray(varn_getItem("", "6.0.3.VoltageMeasure").quality) == "002"; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray object;
    QByteArray value;
    splitRequest(data, size, &object, &value);

    const VarnItem item = varn_getItem(session.constData(), object.constData());
    checkField(item.object);
    checkField(item.value);
    checkField(item.quality);
    checkField(item.timeStampLastRefreshed);
    checkField(item.timeStampLastChanged);
    const VarnItemProperty property = varn_getItemProperty(session.constData(), object.constData());
    checkField(property.object);
    checkField(property.type);
    checkField(property.unit);
    checkField(property.access);
    checkField(property.quality);
    const int result = varn_setItem(session.constData(), object.constData(), value.constData());
    if (result != VARN_OK && result != VARN_ERROR)
        __builtin_trap();
    // A caller's own session name is any text too: never connected, it is
    // refused and nothing is kept.
    if (varn_disconnect(object.constData()) == VARN_OK && object != session)
        __builtin_trap();

    static int runs = 0;
    if (++runs % 64 == 0)
        QCoreApplication::processEvents();
    return 0;
}
