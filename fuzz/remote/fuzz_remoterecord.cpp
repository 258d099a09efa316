// Any bytes as the answer to a "g" and a "p" request for one object: a cut
// record, or one that names another object, must give the error record.
#include "remoteprotocol.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const QByteArray session = "s1";
const QByteArray object = "6.0.1.VoltageSet";

template<typename Record> bool sameBytes(const Record &a, const Record &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template<size_t N> QByteArray fieldText(const char (&field)[N])
{
    return QByteArray(field, int(qstrnlen(field, N)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input is the body; the answer as it travels has the prefix before it.
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));

    QByteArray itemBody;
    if (!remoteprotocol::acceptAnswer('g', session, "gs1;" + body, &itemBody) || itemBody != body)
        __builtin_trap();
    const VarnItem item = remoteprotocol::itemFromBody(itemBody, object);
    const bool itemError = sameBytes(item, remoteprotocol::errorItem());
    if (body.size() < int(sizeof(VarnItem)) && !itemError)
        __builtin_trap();
    if (!itemError && fieldText(item.object) != object)
        __builtin_trap();
    if (body.size() >= int(sizeof(VarnItem)) && !itemError
        && std::memcmp(item.value, body.constData() + 128, qstrnlen(item.value, 200)) != 0)
        __builtin_trap();

    const VarnItemProperty property = remoteprotocol::propertyFromBody(body, object);
    const bool propertyError = sameBytes(property, remoteprotocol::errorProperty());
    if (body.size() < int(sizeof(VarnItemProperty)) && !propertyError)
        __builtin_trap();
    // A property names the object or only its item name.
    if (!propertyError && fieldText(property.object) != object
        && fieldText(property.object) != "VoltageSet")
        __builtin_trap();

    // The reader takes a record answer as complete only with the whole record in.
    int length = 0;
    const QByteArray raw = "gs1;" + body;
    const remoteprotocol::AnswerState state =
        remoteprotocol::answerState('g', session, raw, &length);
    if ((state == remoteprotocol::AnswerState::Complete) != (body.size() >= int(sizeof(VarnItem))))
        __builtin_trap();
    if (state == remoteprotocol::AnswerState::Complete && length != 4 + int(sizeof(VarnItem)))
        __builtin_trap();
    return 0;
}
