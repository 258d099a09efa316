#ifndef SCRIPTABLEHAL_H
#define SCRIPTABLEHAL_H

#include <QLibrary>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

// The test side of the scriptable HAL library: the same file the controller
// loads by name, so both see one script.
class ScriptableHal
{
public:
    explicit ScriptableHal(const QString &name = QStringLiteral("VarnHAL1"))
        : m_library(name)
    { }

    // Loads the library and finds the script functions; call from initTestCase().
    bool open()
    {
        if (!m_library.load()) {
            qWarning("%s", qPrintable(m_library.errorString()));
            return false;
        }
        m_reset = reinterpret_cast<void (*)()>(m_library.resolve("script_reset"));
        m_setItem = reinterpret_cast<void (*)(const char *, const char *, const char *)>(
            m_library.resolve("script_setItem"));
        m_setItemStamps = reinterpret_cast<void (*)(const char *, const char *, const char *)>(
            m_library.resolve("script_setItemStamps"));
        m_setConnectResult =
            reinterpret_cast<void (*)(int)>(m_library.resolve("script_setConnectResult"));
        m_setDisconnectResult =
            reinterpret_cast<void (*)(int)>(m_library.resolve("script_setDisconnectResult"));
        m_log = reinterpret_cast<const char *(*)()>(m_library.resolve("script_log"));
        m_clearLog = reinterpret_cast<void (*)()>(m_library.resolve("script_clearLog"));
        m_setSetResult = reinterpret_cast<void (*)(int)>(m_library.resolve("script_setSetResult"));
        m_setDisconnectHook =
            reinterpret_cast<void (*)(void (*)())>(m_library.resolve("script_setDisconnectHook"));
        return m_reset && m_setItem && m_setItemStamps && m_setConnectResult
            && m_setDisconnectResult && m_log && m_clearLog && m_setSetResult
            && m_setDisconnectHook;
    }

    void reset() { m_reset(); }
    void setItem(const QByteArray &item, const QByteArray &value,
        const QByteArray &quality = QByteArray("002"))
    {
        m_setItem(item.constData(), value.constData(), quality.constData());
    }
    // The time stamps of an item set before: last refreshed and last changed.
    void setItemStamps(
        const QByteArray &item, const QByteArray &refreshed, const QByteArray &changed)
    {
        m_setItemStamps(item.constData(), refreshed.constData(), changed.constData());
    }
    void setConnectResult(int result) { m_setConnectResult(result); }
    void setDisconnectResult(int result) { m_setDisconnectResult(result); }
    void setSetResult(int result) { m_setSetResult(result); }
    // A function varn_disconnect calls before it closes the session (null: none).
    void setDisconnectHook(void (*hook)()) { m_setDisconnectHook(hook); }
    QStringList log() const
    {
        return QString::fromLatin1(m_log()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Only the calls that start with the prefix ("set ", "get ", "connect ").
    QStringList log(const QString &prefix) const
    {
        return log().filter(
            QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
    }
    void clearLog() { m_clearLog(); }

private:
    QLibrary m_library;
    void (*m_reset)() = nullptr;
    void (*m_setItem)(const char *, const char *, const char *) = nullptr;
    void (*m_setItemStamps)(const char *, const char *, const char *) = nullptr;
    void (*m_setConnectResult)(int) = nullptr;
    void (*m_setDisconnectResult)(int) = nullptr;
    const char *(*m_log)() = nullptr;
    void (*m_clearLog)() = nullptr;
    void (*m_setSetResult)(int) = nullptr;
    void (*m_setDisconnectHook)(void (*)()) = nullptr;
};

#endif // SCRIPTABLEHAL_H
