// The exported C functions: texts in, records out, nothing the caller frees.
#include "varn_hal.h"

#include "canhal.h"
#include "halsessions.h"

#include <cstring>

namespace {

// Null becomes an empty QByteArray, so the back-ends get a value in either case. The bytes are
// copied, so the caller's string need not outlive the call.
QByteArray text(const char *s)
{
    return s ? QByteArray(s) : QByteArray();
}

} // namespace

int varn_getVersion(void)
{
    // Its bytes 1, 1, 2 and 0 match varn_getVersionString, so the two must change together.
    return 0x01010200;
}

const char *varn_getVersionString(void)
{
    return "1.1.2.0";
}

int varn_connect(const char *session, const char *connectString, void *reserved)
{
    (void)reserved;
    // The connect string picks the back-end here; later calls pick it by session name or by object
    // name instead.
    if (canhal::isInterfaceName(text(connectString)))
        return canhal::connect(text(session), text(connectString));
    return halsessions::connectSession(text(session), text(connectString));
}

int varn_disconnect(const char *session)
{
    if (canhal::ownsSession(text(session)))
        return canhal::disconnect(text(session));
    return halsessions::disconnectSession(text(session));
}

VarnItem varn_getItem(const char *session, const char *object)
{
    (void)session;
    if (canhal::serves(text(object)))
        return canhal::getItem(text(object));
    return halsessions::getItem(text(object));
}

int varn_setItem(const char *session, const char *object, const char *value)
{
    (void)session;
    if (canhal::serves(text(object)))
        return canhal::setItem(text(object), text(value));
    return halsessions::setItem(text(object), text(value));
}

VarnItemProperty varn_getItemProperty(const char *session, const char *object)
{
    (void)session;
    if (canhal::serves(text(object)))
        return canhal::getItemProperty(text(object));
    return halsessions::getItemProperty(text(object));
}

int varn_getConnectErrorString(const char *session, char *buffer, int size)
{
    if (!session || !buffer || size <= 0)
        return VARN_ERROR;
    // The CAN back-end's reason wins, and the other one is asked only when that is empty. With
    // neither, the caller gets an empty string and VARN_OK.
    QByteArray reason = canhal::connectError(text(session));
    if (reason.isEmpty())
        reason = halsessions::connectError(text(session));
    // Leaves room for the terminating zero: a reason of 10 characters in a buffer of 8 is cut to
    // 7.
    const int length = qMin(reason.size(), size - 1);
    std::memcpy(buffer, reason.constData(), size_t(length));
    buffer[length] = '\0';
    return VARN_OK;
}
