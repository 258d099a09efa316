#include "halsessions.h"

#include "connectaddress.h"
#include "itemrecords.h"
#include "varn_hal_scpi.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <map>

// Warnings for what a user must act on; nothing else unless asked for.
Q_LOGGING_CATEGORY(lcHal, "varn.hal", QtWarningMsg)

namespace halsessions {
namespace {

constexpr int ScpiLine = 6;
constexpr int LastLine = 15;

// A type of this file only, so that the containers below stay private too.
struct Session
{
    VarnHalScpi *device = nullptr;
};

struct Registry
{
    // Names are "VarnHAL-<pid>-<n>" for n from 1 to issued: an issued name is
    // known by its number, so reading names costs nothing until one connects.
    quint64 issued = 0;
    // The connected sessions only.
    std::map<QByteArray, Session> sessions;
    // The session name of the last failed connect, and why it failed.
    QByteArray failedName;
    QByteArray failure;
};

int refuse(Registry &r, const QByteArray &session, const QByteArray &reason, int result)
{
    r.failedName = session;
    r.failure = reason;
    return result;
}

QByteArray namePrefix()
{
    return "VarnHAL-" + QByteArray::number(QCoreApplication::applicationPid()) + '-';
}

// Whether this library issued the name: the prefix and a number it gave out.
bool wasIssued(const Registry &r, const QByteArray &name)
{
    const QByteArray prefix = namePrefix();
    if (!name.startsWith(prefix))
        return false;
    const QByteArray number = name.mid(prefix.size());
    if (number.isEmpty() || number.size() > 20 || number.startsWith('0'))
        return false;
    bool ok = false;
    const quint64 n = number.toULongLong(&ok);
    return ok && n >= 1 && n <= r.issued && QByteArray::number(n) == number;
}

// Deliberately never freed: the library stays loaded until the program ends.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

// The line number of an address with at least two parts, or -1. Only the
// plain decimal form counts, so "60.x" is line 60 and "06.x" no line at all.
int lineOf(const QByteArrayList &parts)
{
    if (parts.size() < 2)
        return -1;
    bool ok = false;
    const int line = parts[0].toInt(&ok);
    if (!ok || line < 0 || line > LastLine || QByteArray::number(line) != parts[0])
        return -1;
    return line;
}

// A value the stand-in answers itself, valid as of now.
VarnItem currentItem(const QByteArray &object, const QByteArray &value)
{
    const QByteArray now = timeStampText(currentMsSinceEpoch());
    return makeItem(object, value, VARN_ITEM_QUALITY_OK, now, now);
}

// Items of a line with nothing on it: no modules, no crates, bus ok.
// Gives false for any other item.
bool emptyLineItem(const QByteArray &name, QByteArray *value)
{
    static const struct
    {
        const char *name;
        const char *value;
    } items[] = {{"Status", "00"}, {"ModuleList", ""}, {"CrateList", ""}, {"ModuleNumber", "0"},
        {"CrateNumber", "0"}};
    for (const auto &item : items) {
        if (name == item.name) {
            *value = item.value;
            return true;
        }
    }
    return false;
}

VarnItem getScpiItem(const QByteArray &object)
{
    VarnHalScpiLine *line = VarnHalScpiLine::instance();
    return line->handlerForObject(object)->getValue(object);
}

} // namespace

QByteArray newSessionName()
{
    Registry &r = registry();
    return namePrefix() + QByteArray::number(++r.issued);
}

int connectSession(const QByteArray &session, const QByteArray &connectString)
{
    Registry &r = registry();
    // Names come from callers as any text: only a short, clean form is logged.
    const QByteArray shownSession = loggableAddress(session);
    if (!wasIssued(r, session)) {
        qCWarning(
            lcHal, "VarnHAL: connect refused: unknown session name '%s'", shownSession.constData());
        return refuse(r, session, "unknown session name", VARN_WRONG_SESSION_NAME);
    }
    if (r.sessions.count(session) != 0) {
        qCWarning(lcHal, "VarnHAL: connect refused: session '%s' is connected already",
            shownSession.constData());
        return refuse(r, session, "the session is connected already", VARN_ERROR);
    }
    const QByteArray shown = loggableAddress(connectString);
    const QByteArray scheme = connectString.left(connectString.indexOf("://")).toLower();
    if (scheme != "varn-scpi" && scheme != "varn-krx") {
        qCWarning(lcHal,
            "VarnHAL: cannot connect to '%s': this library serves only varn-scpi:// and "
            "varn-krx:// devices",
            shown.constData());
        return refuse(r, session,
            "this library serves only varn-scpi:// and varn-krx:// devices and CAN interfaces",
            VARN_ERROR);
    }
    auto *device = new VarnHalScpi;
    if (device->connect(connectString, true) != VARN_OK) {
        qCWarning(lcHal, "VarnHAL: cannot connect to '%s'", shown.constData());
        QByteArray reason = device->connectionFailure();
        if (reason.isEmpty())
            reason = "the device cannot be opened";
        delete device;
        return refuse(r, session, reason, VARN_ERROR);
    }
    r.sessions[session].device = device;
    if (r.failedName == session)
        refuse(r, QByteArray(), QByteArray(), VARN_OK);
    return VARN_OK;
}

int disconnectSession(const QByteArray &session)
{
    Registry &r = registry();
    const auto it = r.sessions.find(session);
    if (it == r.sessions.end())
        return wasIssued(r, session) ? VARN_ERROR : VARN_WRONG_SESSION_NAME;
    VarnHalScpi *device = it->second.device;
    r.sessions.erase(it);
    const int result = device->disconnect() == VARN_OK ? VARN_OK : VARN_ERROR;
    delete device;
    return result;
}

QByteArray connectError(const QByteArray &session)
{
    Registry &r = registry();
    const auto it = r.sessions.find(session);
    if (it != r.sessions.end())
        return it->second.device->connectionFailure();
    return !session.isEmpty() && session == r.failedName ? r.failure : QByteArray();
}

VarnItem getItem(const QByteArray &object)
{
    if (object == "SessionName")
        return currentItem(object, newSessionName());
    const QByteArrayList parts = object.split('.');
    const int line = lineOf(parts);
    if (line == ScpiLine)
        return getScpiItem(object);
    QByteArray value;
    if (line >= 0 && parts.size() == 2 && emptyLineItem(parts[1], &value))
        return currentItem(object, value);
    return errorItem(object);
}

int setItem(const QByteArray &object, const QByteArray &value)
{
    const QByteArrayList parts = object.split('.');
    if (lineOf(parts) != ScpiLine)
        return VARN_ERROR;
    VarnHalScpi *handler = VarnHalScpiLine::instance()->handlerForObject(object);
    return handler->setValue(object, value) == VARN_OK ? VARN_OK : VARN_ERROR;
}

VarnItemProperty getItemProperty(const QByteArray &object)
{
    const QByteArrayList parts = object.split('.');
    const int line = lineOf(parts);
    if (line == ScpiLine)
        return VarnHalScpiLine::instance()->handlerForObject(object)->getProperty(object);
    QByteArray value;
    if (line >= 0 && parts.size() == 2 && emptyLineItem(parts[1], &value)) {
        const bool number = parts[1].endsWith("Number");
        return makeProperty(
            object, number ? "UI4" : "STR", QByteArray(), "R", VARN_ITEM_QUALITY_OK);
    }
    return errorProperty(object);
}

} // namespace halsessions
