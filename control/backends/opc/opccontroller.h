#ifndef OPCCONTROLLER_H
#define OPCCONTROLLER_H

#include "basecontroller.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class OpcConnectThread;

// Connection type 1: an OPC server reached through the OPC client library,
// loaded by name at run time. The library's initialisation runs on a worker
// thread; everything else runs on the GUI thread through the bound functions,
// which modules and crates reach through the typed item calls below.
class OpcController : public BaseController
{
    Q_OBJECT

public:
    enum State : int { NotConnected = 0, Connecting = 1, Connected = 2 };

    explicit OpcController(int interval);
    ~OpcController() override;

    int type() override;
    bool init(QString *message) override;
    bool connect(const QString &address) override;
    void setLiveInsertionMode(bool on) override;
    bool liveInsertionMode() override;
    QString busStatus() override;
    QString name() override;
    QString statusText() override;
    QStringList moduleList() override;
    bool isConnected() override;

    int updateInterval() const { return m_updateInterval; }
    int connectionState() const { return m_state; }
    QString serverAddress() const { return m_address; }
    QStringList channelList() const { return m_channelList; }
    QStringList errorList() const { return m_errorList; }
    // The outcome of the last binding: the version line or the reason it failed.
    QString message() const { return m_message; }
    // True while the server answers a read of its bus status: a server that went away (and
    // perhaps came back) leaves the library's line closed, so every read fails.
    bool serverAnswers();
    // Why the last connection attempt failed, in words; empty while none failed.
    QString failure() const { return m_failure; }
    // The words for a result code of the library's initialisation (host: the server address).
    static QString initFailureText(int result, const QString &host);

    // The entries of a ";"-separated list from the server; empty parts (an
    // empty list, a trailing or doubled separator) name nothing and are dropped.
    static QStringList splitList(const QString &text);

    // Item reads and writes through the bound library. Names go out as
    // Latin-1; *ok (when given) tells whether the library vouched for the
    // read. Without a bound library reads fail and writes do nothing.
    bool getBool(const QString &item, bool *ok = nullptr);
    quint8 getByte(const QString &item, bool *ok = nullptr);
    quint16 getUnsignedShort(const QString &item, bool *ok = nullptr);
    quint32 getUnsignedLong(const QString &item, bool *ok = nullptr);
    float getFloat(const QString &item, bool *ok = nullptr);
    // The library's text as it came (null counts as empty); callers decode it.
    QByteArray getString(const QString &item, bool *ok = nullptr);
    void setBool(const QString &item, bool value);
    void setByte(const QString &item, quint8 value);
    void setUnsignedShort(const QString &item, quint16 value);
    void setUnsignedLong(const QString &item, quint32 value);
    void setFloat(const QString &item, float value);
    void setString(const QString &item, const QString &value);

public slots:
    void initCompleted(int result);

private:
    using SetHostName = void (*)(const char *);
    using Init = int (*)(int);
    using Quit = void (*)();
    using GetBool = bool (*)(const char *, unsigned char *);
    using GetByte = quint8 (*)(const char *, unsigned char *);
    using GetUnsignedShort = quint16 (*)(const char *, unsigned char *);
    using GetUnsignedLong = quint32 (*)(const char *, unsigned char *);
    using GetFloat = float (*)(const char *, unsigned char *);
    using GetString = const char *(*)(const char *, unsigned char *);
    using GetList = const char *(*)(unsigned char *);
    using SetBool = void (*)(const char *, bool);
    using SetByte = void (*)(const char *, quint8);
    using SetUnsignedShort = void (*)(const char *, quint16);
    using SetUnsignedLong = void (*)(const char *, quint32);
    using SetFloat = void (*)(const char *, float);
    using SetString = void (*)(const char *, const char *);
    using GetVersionString = const char *(*)();

    // The 18 functions of the OPC client library, null until bound.
    struct Functions
    {
        SetHostName setHostName = nullptr;
        Init init = nullptr;
        Quit quit = nullptr;
        GetBool getBool = nullptr;
        GetByte getByte = nullptr;
        GetUnsignedShort getUnsignedShort = nullptr;
        GetUnsignedLong getUnsignedLong = nullptr;
        GetFloat getFloat = nullptr;
        GetString getString = nullptr;
        GetList getModuleList = nullptr;
        GetList getChannelList = nullptr;
        SetBool setBool = nullptr;
        SetByte setByte = nullptr;
        SetUnsignedShort setUnsignedShort = nullptr;
        SetUnsignedLong setUnsignedLong = nullptr;
        SetFloat setFloat = nullptr;
        SetString setString = nullptr;
        GetVersionString getVersionString = nullptr;
    };

    // Loads the library and binds its functions; the one place that names it.
    bool bindLibrary(QString *message);
    void finishConnectThread();
    QStringList readList(GetList function, const char *label, bool *ok);

    Functions m_fn;
    OpcConnectThread *m_connectThread = nullptr;
    int m_state = NotConnected;
    int m_updateInterval;
    QString m_address;
    QString m_failure;
    QStringList m_moduleList;
    QStringList m_channelList;
};

#endif // OPCCONTROLLER_H
