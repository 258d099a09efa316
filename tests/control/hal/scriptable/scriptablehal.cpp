// A HAL library whose items, qualities and results a test sets through the
// exported script_* functions; it records every call so the test can see what
// the back-end sent. Built once per variant (see CMakeLists.txt).

#include "varn_records.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#define SCRIPT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct ScriptedItem
{
    std::string value;
    std::string quality;
    std::string refreshed = "0.0000";
    std::string changed = "0.0000";
};

struct Script
{
    std::map<std::string, ScriptedItem> items;
    std::string log;
    std::string openSession;
    int connectResult = VARN_OK;
    int disconnectResult = VARN_OK;
    int setResult = VARN_OK;
    int sessionCounter = 0;
    bool connected = false;
    // Runs inside varn_disconnect, as a library that handles events there would.
    void (*disconnectHook)() = nullptr;
};

Script &script()
{
    static Script instance;
    return instance;
}

void logLine(const std::string &line)
{
    script().log += line;
    script().log += '\n';
}

template<size_t N> void copyField(char (&field)[N], const std::string &text)
{
    const size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

std::string text(const char *value)
{
    return value ? std::string(value) : std::string("(null)");
}

} // namespace

SCRIPT_EXPORT void script_reset()
{
    script() = Script();
}

// Sets the answer to varn_getItem for one item; a null quality means "002".
SCRIPT_EXPORT void script_setItem(const char *item, const char *value, const char *quality)
{
    script().items[item] = ScriptedItem {value, quality ? quality : VARN_ITEM_QUALITY_OK};
}

// Sets the two time stamps of an item set before (last refreshed, last changed).
SCRIPT_EXPORT void script_setItemStamps(
    const char *item, const char *refreshed, const char *changed)
{
    ScriptedItem &scripted = script().items[item];
    scripted.refreshed = refreshed;
    scripted.changed = changed;
}

SCRIPT_EXPORT void script_setConnectResult(int result)
{
    script().connectResult = result;
}

// Result of every following varn_setItem (the call is logged either way).
SCRIPT_EXPORT void script_setSetResult(int result)
{
    script().setResult = result;
}

SCRIPT_EXPORT void script_setDisconnectResult(int result)
{
    script().disconnectResult = result;
}

SCRIPT_EXPORT void script_setDisconnectHook(void (*hook)())
{
    script().disconnectHook = hook;
}

// Every call since the last script_clearLog(), one line each.
SCRIPT_EXPORT const char *script_log()
{
    return script().log.c_str();
}

SCRIPT_EXPORT void script_clearLog()
{
    script().log.clear();
}

SCRIPT_EXPORT int varn_getVersion()
{
    return 0x09080706;
}

SCRIPT_EXPORT const char *varn_getVersionString()
{
    return "9.8.7.6";
}

// Like the libraries of the system: one open session at a time, a second
// connect is refused.
SCRIPT_EXPORT int varn_connect(const char *session, const char *connectString, void *unused)
{
    logLine("connect " + text(session) + " " + text(connectString)
        + (unused ? " third-argument-set" : ""));
    if (script().connected)
        return VARN_ERROR;
    if (script().connectResult == VARN_OK) {
        script().connected = true;
        script().openSession = session ? session : "";
    }
    return script().connectResult;
}

SCRIPT_EXPORT int varn_disconnect(const char *session)
{
    logLine("disconnect " + text(session));
    if (script().disconnectHook)
        script().disconnectHook();
    if (!script().connected || script().openSession != text(session))
        return VARN_WRONG_SESSION_NAME;
    script().connected = false;
    script().openSession.clear();
    return script().disconnectResult;
}

SCRIPT_EXPORT VarnItem varn_getItem(const char *session, const char *object)
{
    VarnItem item;
    std::memset(&item, 0, sizeof item);
    const std::string name = text(object);
    copyField(item.object, name);
    if (name == "SessionName") {
        // The held name while its session is open, else a new one.
        std::string value = text(session);
        if (!script().connected || script().openSession != value)
            value = "session" + std::to_string(++script().sessionCounter);
        copyField(item.value, value);
        copyField(item.quality, VARN_ITEM_QUALITY_OK);
        return item;
    }
    logLine("get " + name);
    const auto found = script().items.find(name);
    if (found == script().items.end()) {
        copyField(item.quality, VARN_ITEM_QUALITY_ERROR);
        return item;
    }
    copyField(item.value, found->second.value);
    copyField(item.quality, found->second.quality);
    copyField(item.timeStampLastRefreshed, found->second.refreshed);
    copyField(item.timeStampLastChanged, found->second.changed);
    return item;
}

#ifndef SCRIPT_WITHOUT_SET_ITEM
SCRIPT_EXPORT int varn_setItem(const char *session, const char *object, const char *value)
{
    (void)session;
    logLine("set " + text(object) + "=" + text(value));
    return script().setResult;
}
#endif
