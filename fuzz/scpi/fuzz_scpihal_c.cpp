// The SCPI library's C interface as a caller uses it: any item address and
// value, against a connected device whose cache the poll keeps filled.
#include "simpeer.h"
#include "varn_hal_scpi.h"

#include <cstddef>
#include <cstdint>

namespace {
SimPeer *peer = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    peer = new SimPeer;
    const QByteArray connectString = "varn-scpi://" + peer->address();
    if (varn_connect("fuzz", connectString.constData()) != VARN_OK)
        __builtin_trap();
    SimPeer::pumpUntil(
        [] { return QByteArray(varn_getItem("fuzz", "CycleCounter").value).toInt() >= 1; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray object;
    QByteArray value;
    splitRequest(data, size, &object, &value);

    const VarnItem item = varn_getItem("fuzz", object.constData());
    checkField(item.object);
    checkField(item.value);
    checkField(item.quality);
    checkField(item.timeStampLastRefreshed);
    checkField(item.timeStampLastChanged);
    const VarnItemProperty property = varn_getItemProperty("fuzz", object.constData());
    checkField(property.object);
    checkField(property.type);
    checkField(property.unit);
    checkField(property.access);
    checkField(property.quality);
    const int result = varn_setItem("fuzz", object.constData(), value.constData());
    if (result != VARN_OK && result != VARN_ERROR)
        __builtin_trap();

    // Let the device take some of the commands now and then.
    static int runs = 0;
    if (++runs % 64 == 0)
        QCoreApplication::processEvents();
    return 0;
}
