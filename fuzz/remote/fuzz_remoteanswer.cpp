// Any bytes as a remote HAL service's answer to each command, and as a connect URL.
#include "remoteprotocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), int(size));
    for (const char command : {'c', 'd', 's', 'g', 'p', 'v'}) {
        QByteArray body;
        const bool accepted = remoteprotocol::acceptAnswer(command, "s1", raw, &body);
        if (!accepted && !body.isEmpty())
            __builtin_trap();
        const int result = remoteprotocol::decimalResult(body);
        // Only a decimal body may read as success.
        if (result == VARN_OK && body.isEmpty())
            __builtin_trap();
        const VarnItem item = remoteprotocol::itemFromBody(body, "6.0.1.VoltageSet");
        if (item.value[sizeof item.value - 1] != 0 || item.quality[sizeof item.quality - 1] != 0)
            __builtin_trap();
        const VarnItemProperty property =
            remoteprotocol::propertyFromBody(body, "6.0.1.VoltageSet");
        if (property.access[sizeof property.access - 1] != 0)
            __builtin_trap();
        remoteprotocol::packVersion(body);
        int length = -1;
        const remoteprotocol::AnswerState state =
            remoteprotocol::answerState(command, "s1", raw, &length);
        // A complete answer lies within the received bytes and the command's cap.
        if (state == remoteprotocol::AnswerState::Complete
            && (length > raw.size() || length > remoteprotocol::maxAnswerSize(command, "s1")
                || !remoteprotocol::acceptAnswer(command, "s1", raw.left(length))))
            __builtin_trap();
    }
    QString host;
    quint16 port = 0;
    remoteprotocol::parseUrl(QString::fromLatin1(raw), &host, &port);
    return 0;
}
