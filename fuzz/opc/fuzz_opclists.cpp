// The OPC server's module and channel lists and its unit texts arrive as any
// bytes: lists are split and channels counted per module, units decoded.
#include "opccontroller.h"
#include "opcmodule.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), int(size));
    const QStringList list = OpcController::splitList(QString::fromLatin1(raw));
    for (const QString &entry : list) {
        if (entry.isEmpty())
            __builtin_trap();
    }
    // Count the channels of the first few entries as if each were a module.
    for (int i = 0; i < list.size() && i < 8; ++i) {
        const int channels = OpcModule::countChannels(list, list.at(i) + QLatin1Char('.'));
        if (channels < 0 || channels > list.size())
            __builtin_trap();
    }
    const QString unit = OpcModule::decodeUnitText(raw);
    const int voltage = OpcModule::voltageUnitFromText(unit);
    const int current = OpcModule::currentUnitFromText(unit);
    if (voltage < 0 || voltage > 3 || current < 0 || current > 5)
        __builtin_trap();
    return 0;
}
