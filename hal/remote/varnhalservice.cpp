// The session-keyed C interface: one VarnHalRemote per connected session name,
// three items answered here without asking the service.
#include "varn_hal_service.h"

#include "itemrecords.h"
#include "remotelog.h"
#include "remoteprotocol.h"
#include "varnhalremote.h"

#include <QDateTime>
#include <QUuid>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

const char networkTimeoutItem[] = "NetworkTimeout";
const char sessionNameItem[] = "SessionName";
const char serverVersionItem[] = "ServerVersion";

// A comparator of this file only keeps the containers' code out of the exports.
struct NameLess
{
    bool operator()(const QByteArray &a, const QByteArray &b) const { return a < b; }
};

struct Tables
{
    // Owns the session objects of connected names.
    std::map<QByteArray, VarnHalRemote *, NameLess> sessions;
    // Time-outs in ms written for a name; they outlive its connections.
    std::map<QByteArray, int, NameLess> pendingTimeouts;
    // The name whose connect failed last, and why; one entry only, as a
    // caller asks right after its failed connect and names are not reused.
    QByteArray failedName;
    QByteArray connectError;
};

// Never freed: session objects still open at unload are left alone, as their
// sockets may belong to an event loop that is already gone.
Tables &tables()
{
    static Tables *t = new Tables;
    return *t;
}

VarnHalRemote *sessionObject(const QByteArray &session)
{
    const auto it = tables().sessions.find(session);
    return it == tables().sessions.end() ? nullptr : it->second;
}

bool isLocalItem(const char *object)
{
    return object
        && (std::strcmp(object, networkTimeoutItem) == 0
            || std::strcmp(object, sessionNameItem) == 0
            || std::strcmp(object, serverVersionItem) == 0);
}

QByteArray localTimeStamp()
{
    return QByteArray::number(QDateTime::currentSecsSinceEpoch()) + ".0000";
}

VarnItem localItem(const char *object, const QByteArray &value)
{
    const QByteArray now = localTimeStamp();
    return makeItem(QByteArray(object), value, VARN_ITEM_QUALITY_OK, now, now);
}

QByteArray millisecondsText(int ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", ms / 1000, ms % 1000);
    return QByteArray(text);
}

int timeoutShownFor(const QByteArray &session, VarnHalRemote *remote)
{
    if (remote)
        return VarnHalRemote::timeout();
    const auto it = tables().pendingTimeouts.find(session);
    return it == tables().pendingTimeouts.end() ? 5000 : it->second;
}

// Seconds with a full stop as decimal separator, as whole milliseconds. A value
// that is not a number, not above zero or beyond 32-bit milliseconds is refused.
bool parseTimeout(const char *value, int *ms)
{
    if (!value)
        return false;
    bool ok = false;
    const double seconds = QByteArray(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return false;
    const double milliseconds = std::trunc(seconds * 1000.0);
    if (milliseconds < 1.0 || milliseconds > double(INT_MAX))
        return false;
    *ms = int(milliseconds);
    return true;
}

template<size_t N> QByteArray fieldText(const char (&field)[N])
{
    return QByteArray(field, int(qstrnlen(field, N)));
}

int writeString(const QByteArray &text, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return VARN_ERROR;
    const int length = qMin(text.size(), size - 1);
    std::memcpy(buffer, text.constData(), size_t(length));
    buffer[length] = '\0';
    return VARN_OK;
}

} // namespace

int varn_getVersion(void)
{
    return 0x01010207;
}

const char *varn_getVersionString(void)
{
    return "1.1.2.7";
}

int varn_connect(const char *session, const char *url)
{
    if (!session || !url)
        return VARN_ERROR;
    const QByteArray name(session);
    if (sessionObject(name)) {
        tables().failedName = name;
        tables().connectError = "this session name is connected already";
        return VARN_WRONG_SESSION_NAME;
    }
    auto *remote = new VarnHalRemote;
    const auto pending = tables().pendingTimeouts.find(name);
    if (pending != tables().pendingTimeouts.end())
        VarnHalRemote::setTimeout(pending->second);
    const int result = remote->varnConnect(QString::fromLatin1(session), QString::fromLatin1(url));
    if (result != VARN_OK) {
        tables().failedName = name;
        tables().connectError = remote->lastError().toLatin1();
        delete remote;
        return result;
    }
    if (tables().failedName == name) {
        tables().failedName.clear();
        tables().connectError.clear();
    }
    tables().sessions.emplace(name, remote);
    return VARN_OK;
}

int varn_disconnect(const char *session)
{
    if (!session)
        return VARN_ERROR;
    const auto it = tables().sessions.find(QByteArray(session));
    if (it == tables().sessions.end())
        return VARN_WRONG_SESSION_NAME;
    VarnHalRemote *remote = it->second;
    // Called from inside an exchange of this very session: the object is in
    // use on the stack below and cannot go now.
    if (remote->isBusy())
        return VARN_ERROR;
    const int result = remote->varnDisconnect();
    tables().sessions.erase(QByteArray(session));
    delete remote;
    return result;
}

int varn_setItem(const char *session, const char *object, const char *value)
{
    if (!session || !object)
        return VARN_ERROR;
    const QByteArray name(session);
    if (std::strcmp(object, networkTimeoutItem) == 0) {
        int ms = 0;
        if (!parseTimeout(value, &ms)) {
            qCWarning(lcRemote,
                "NetworkTimeout refused: not a number of seconds above zero "
                "that fits 32-bit milliseconds");
            return VARN_ERROR;
        }
        tables().pendingTimeouts[name] = ms;
        return VARN_OK;
    }
    VarnHalRemote *remote = sessionObject(name);
    if (!remote)
        return VARN_WRONG_SESSION_NAME;
    if (!value)
        return VARN_ERROR;
    return remote->varnSetItem(QByteArray(object), QByteArray(value));
}

VarnItem varn_getItem(const char *session, const char *object)
{
    if (!session || !object)
        return remoteprotocol::errorItem();
    const QByteArray name(session);
    VarnHalRemote *remote = sessionObject(name);
    if (std::strcmp(object, networkTimeoutItem) == 0)
        return localItem(object, millisecondsText(timeoutShownFor(name, remote)));
    if (std::strcmp(object, sessionNameItem) == 0) {
        if (remote)
            return localItem(object, name);
        const QByteArray unique = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).left(8);
        return localItem(object, name + unique.toLower());
    }
    if (!remote)
        return remoteprotocol::errorItem();
    if (std::strcmp(object, serverVersionItem) == 0) {
        // A refused or missing version answer is no version, not an empty one.
        const QByteArray version = remote->varnGetServerVersionString();
        if (version.isEmpty())
            return makeItem(QByteArray(object), QByteArray(), VARN_ITEM_QUALITY_ERROR, QByteArray(),
                QByteArray());
        return localItem(object, version);
    }
    return remote->varnGetItem(QByteArray(object));
}

VarnItemProperty varn_getItemProperty(const char *session, const char *object)
{
    if (!session || !object)
        return remoteprotocol::errorProperty();
    VarnHalRemote *remote = sessionObject(QByteArray(session));
    if (!remote)
        return remoteprotocol::errorProperty();
    if (isLocalItem(object)) {
        const bool timeout = std::strcmp(object, networkTimeoutItem) == 0;
        return makeProperty(QByteArray(object), timeout ? "R4" : "STR", timeout ? "s" : "",
            timeout ? "RW" : "R", VARN_ITEM_QUALITY_OK);
    }
    return remote->varnGetItemProperty(QByteArray(object));
}

int varn_getItemString(const char *session, const char *object, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return VARN_ERROR;
    const VarnItem item = varn_getItem(session, object);
    const QByteArray text = fieldText(item.object) + ';' + fieldText(item.value) + ';'
        + fieldText(item.quality) + ';' + fieldText(item.timeStampLastRefreshed) + ';'
        + fieldText(item.timeStampLastChanged);
    writeString(text, buffer, size);
    return VARN_OK;
}

int varn_getItemPropertyString(const char *session, const char *object, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return VARN_ERROR;
    const VarnItemProperty property = varn_getItemProperty(session, object);
    const QByteArray text = fieldText(property.object) + ';' + fieldText(property.type) + ';'
        + fieldText(property.unit) + ';' + fieldText(property.access) + ';'
        + fieldText(property.quality);
    writeString(text, buffer, size);
    return VARN_OK;
}

int varn_getConnectErrorString(const char *session, char *buffer, int size)
{
    if (!session || !buffer || size <= 0)
        return VARN_ERROR;
    const bool named = !tables().failedName.isEmpty() && tables().failedName == session;
    return writeString(named ? tables().connectError : QByteArray(), buffer, size);
}
