#include "halsessions.h"

#include "itemrecords.h"
#include "varn_hal_scpi.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QtDebug>

#include <map>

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
    quint64 issued = 0;
    // Every issued session name; its device once connected, else null.
    std::map<QByteArray, Session> sessions;
};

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
    const QByteArray name = "VarnHAL-" + QByteArray::number(QCoreApplication::applicationPid())
        + '-' + QByteArray::number(++r.issued);
    r.sessions.emplace(name, Session());
    return name;
}

int connectSession(const QByteArray &session, const QByteArray &connectString)
{
    Registry &r = registry();
    const auto it = r.sessions.find(session);
    if (it == r.sessions.end()) {
        qWarning("VarnHAL: connect refused: unknown session name '%s'", session.constData());
        return VARN_WRONG_SESSION_NAME;
    }
    if (it->second.device) {
        qWarning(
            "VarnHAL: connect refused: session '%s' is connected already", session.constData());
        return VARN_ERROR;
    }
    const QByteArray scheme = connectString.left(connectString.indexOf("://")).toLower();
    if (scheme != "varn-scpi" && scheme != "varn-krx") {
        qWarning("VarnHAL: cannot connect to '%s': this library serves only varn-scpi:// and "
                 "varn-krx:// devices",
            connectString.constData());
        return VARN_ERROR;
    }
    auto *device = new VarnHalScpi;
    if (device->connect(connectString, true) != VARN_OK) {
        qWarning("VarnHAL: cannot connect to '%s'", connectString.constData());
        delete device;
        return VARN_ERROR;
    }
    it->second.device = device;
    return VARN_OK;
}

int disconnectSession(const QByteArray &session)
{
    Registry &r = registry();
    const auto it = r.sessions.find(session);
    if (it == r.sessions.end())
        return VARN_WRONG_SESSION_NAME;
    VarnHalScpi *device = it->second.device;
    if (!device)
        return VARN_ERROR;
    r.sessions.erase(it);
    const int result = device->disconnect() == VARN_OK ? VARN_OK : VARN_ERROR;
    delete device;
    return result;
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
