/*
 * Binds the functions of the OPC client library at run time and passes typed item reads and writes
 * through them. connect() rebinds the library, hands it the host name and starts a worker thread
 * for its initialisation. The thread's signal leads to initCompleted(), which removes the thread,
 * fetches the module and channel lists and settles the state as Connected or NotConnected. The
 * item calls depend on the bound function table m_fn alone and do not look at that state, so
 * callers who need a live server must check it themselves.
 */
#include "opccontroller.h"

#include "opcconnectthread.h"

#include "runtimelibrary.h"
#include "varn_opc_client.h"

#include <QLibrary>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOpc, "varn.opc", QtWarningMsg)

namespace {

// Lower bound for the interval handed to the library's initialisation: a requested 20 becomes 50,
// while 200 stays 200.
constexpr int minimumUpdateInterval = 50;
const char libraryName[] = "VarnOpcClientLibrary";
const char redTag[] = "<font color=\"red\">";
const char blueTag[] = "<font color=\"blue\">";

// T is deduced from the destination field, so the cast follows the type declared in Functions.
// Nothing here can check that type against the library's real signature; a changed signature must
// be changed in the header too.
template<typename T>
void bind(BaseController *controller, QLibrary &library, const char *name, T *function)
{
    *function = reinterpret_cast<T>(controller->resolveFunction(library, name));
}

} // namespace

OpcController::OpcController(int interval)
    : m_updateInterval(qMax(interval, minimumUpdateInterval))
{ }

OpcController::~OpcController()
{
    // A thread object exists from connect() until initCompleted() has run, so its presence means
    // that the outcome has not been handled yet, even if the thread itself has already ended.
    if (m_connectThread) {
        // The initialisation is still running inside the library: let it end
        // (the library bounds it by its own time-out) rather than kill it
        // mid-call, and close the line it may have opened.
        QObject::disconnect(m_connectThread, nullptr, this, nullptr);
        m_connectThread->wait();
        // Read only after wait(), because the result stays -1 until the initialisation has
        // returned; 0 means success.
        const bool opened = m_connectThread->result() == 0;
        delete m_connectThread;
        m_connectThread = nullptr;
        if (opened && m_fn.quit)
            m_fn.quit();
    } else if (m_state == Connected && m_fn.quit) {
        m_fn.quit();
    }
}

int OpcController::type()
{
    return OpcConnection;
}

bool OpcController::init(QString *message)
{
    return bindLibrary(message);
}

// Fills m_fn completely or leaves it all null. The addresses are collected in a local table first
// and copied over only when no name failed, so the item calls never meet a half-bound library.
bool OpcController::bindLibrary(QString *message)
{
    // Each attempt reports its own errors, and no address of an earlier,
    // unloaded library survives it.
    m_errorList.clear();
    m_fn = Functions();

    QLibrary library;
    if (!RuntimeLibrary::load(library, QString::fromLatin1(libraryName), &m_message)) {
        if (message)
            *message = m_message;
        return false;
    }

    Functions fn;
    bind(this, library, "opc_setHostName", &fn.setHostName);
    bind(this, library, "opc_init", &fn.init);
    bind(this, library, "opc_quit", &fn.quit);
    bind(this, library, "opc_getBool", &fn.getBool);
    bind(this, library, "opc_getByte", &fn.getByte);
    bind(this, library, "opc_getUnsignedShort", &fn.getUnsignedShort);
    bind(this, library, "opc_getUnsignedLong", &fn.getUnsignedLong);
    bind(this, library, "opc_getFloat", &fn.getFloat);
    bind(this, library, "opc_getString", &fn.getString);
    bind(this, library, "opc_getModuleList", &fn.getModuleList);
    bind(this, library, "opc_getChannelList", &fn.getChannelList);
    bind(this, library, "opc_setBool", &fn.setBool);
    bind(this, library, "opc_setByte", &fn.setByte);
    bind(this, library, "opc_setUnsignedShort", &fn.setUnsignedShort);
    bind(this, library, "opc_setUnsignedLong", &fn.setUnsignedLong);
    bind(this, library, "opc_setFloat", &fn.setFloat);
    bind(this, library, "opc_setString", &fn.setString);
    bind(this, library, "opc_getVersionString", &fn.getVersionString);

    // The bindings are judged together by the error list, not pointer by pointer. One missing name
    // rejects the whole library, and the first error becomes the message.
    if (!m_errorList.isEmpty()) {
        library.unload();
        m_message = m_errorList.first();
        if (message)
            *message = m_message;
        return false;
    }

    m_fn = fn;
    const char *version = m_fn.getVersionString();
    m_message = tr("Using Varn OPC Client library version %1.")
                    .arg(QString::fromLatin1(version ? version : ""));
    if (message)
        *message = m_message;
    // QLibrary never unloads on destruction: the library stays for the
    // program's life.
    return true;
}

// Returns true when an attempt has started, not when the server is connected; the outcome arrives
// later in initCompleted(). False means that an attempt is still pending or that the library could
// not be bound, and in the latter case message() holds the reason.
bool OpcController::connect(const QString &address)
{
    // One initialisation at a time: the library has one line to one server.
    if (m_connectThread)
        return false;
    if (!init(nullptr))
        return false;

    m_address = address.isEmpty() ? QStringLiteral("localhost") : address;
    m_failure.clear();
    const QByteArray host = m_address.toLatin1();
    // The host must be set before the thread starts, because the initialisation call itself takes
    // only the interval.
    m_fn.setHostName(host.constData());

    m_connectThread = new OpcConnectThread(m_fn.init, m_updateInterval);
    // The signal is emitted from run(), in the worker thread, while this object lives in another.
    // The automatic connection therefore queues the call, and initCompleted() runs in this
    // object's thread once its event loop gets to it.
    QObject::connect(m_connectThread, &OpcConnectThread::initCompleted, this,
        &OpcController::initCompleted, Qt::AutoConnection);
    m_state = Connecting;
    m_connectThread->start(QThread::LowPriority);
    return true;
}

void OpcController::finishConnectThread()
{
    // initCompleted() is a public slot and may be called without a thread, in which case there is
    // nothing to remove.
    if (!m_connectThread)
        return;
    // The thread ends right after emitting its result.
    m_connectThread->wait();
    // Qt aborts the program when a running QThread is deleted, hence the wait before this. The
    // null pointer then lets connect() start a new attempt.
    delete m_connectThread;
    m_connectThread = nullptr;
}

// *ok needs both a bound function and the library's success flag. The text is split whether or not
// the read succeeded, so callers must look at *ok before they trust an empty list.
QStringList OpcController::readList(GetList function, const char *label, bool *ok)
{
    unsigned char success = 0;
    const char *text = function ? function(&success) : nullptr;
    const QString decoded = QString::fromLatin1(text ? text : "");
    qCDebug(lcOpc) << label << decoded;
    *ok = function && success;
    return splitList(decoded);
}

void OpcController::initCompleted(int result)
{
    // Done before the result is examined, so that every way out of this method leaves connect()
    // usable again.
    finishConnectThread();
    if (result != 0) {
        m_failure = initFailureText(result, m_address);
        qCWarning(lcOpc).noquote() << QStringLiteral("Not connected to Varn OPC Server at %1. %2")
                                          .arg(m_address, m_failure);
        m_state = NotConnected;
        return;
    }
    bool modulesOk = false;
    bool channelsOk = false;
    // Only the module list decides whether the connection counts. A failed channel read does not
    // stop it, and an empty module list is accepted as long as its read succeeded.
    m_moduleList = readList(m_fn.getModuleList, "Modules", &modulesOk);
    m_channelList = readList(m_fn.getChannelList, "Channels", &channelsOk);
    if (!modulesOk) {
        // A server that cannot name its modules is not a usable connection.
        m_failure = tr("Connecting failed: the server gave no module list.");
        qCWarning(lcOpc).noquote() << QStringLiteral("Not connected to Varn OPC Server at %1. %2")
                                          .arg(m_address, m_failure);
        m_state = NotConnected;
        return;
    }
    m_state = Connected;
}

QString OpcController::initFailureText(int result, const QString &host)
{
    switch (result) {
    case OPC_INIT_BAD_SETTINGS:
        return tr("Connecting failed: the OPC client library's server port or time-out setting "
                  "is unusable.");
    case OPC_INIT_HOST_UNKNOWN:
        return tr("Connecting failed: the host name %1 does not resolve.").arg(host);
    case OPC_INIT_NO_SERVER:
        return tr("Connecting failed: nothing at %1 accepts the connection (refused or "
                  "unreachable).")
            .arg(host);
    case OPC_INIT_TIMEOUT:
        return tr("Connecting failed: %1 did not answer in time.").arg(host);
    case OPC_INIT_REFUSED:
        return tr("Connecting failed: the server refused the initialisation.");
    default:
        return tr("Connecting failed: the OPC client library gave the unknown code %1.")
            .arg(result);
    }
}

// For example, "A;;B;" gives the two entries A and B.
QStringList OpcController::splitList(const QString &text)
{
    return text.split(QLatin1Char(';'), Qt::SkipEmptyParts, Qt::CaseSensitive);
}

void OpcController::setLiveInsertionMode(bool on)
{
    setBool(QStringLiteral("Status.LiveInsertionMode"), on);
}

bool OpcController::liveInsertionMode()
{
    return getBool(QStringLiteral("Status.LiveInsertionMode"));
}

// Returns rich text that opens a font tag without closing it, so the colour also covers whatever a
// caller appends, such as the full stop in statusText().
QString OpcController::busStatus()
{
    bool ok = false;
    const QString text = QString::fromLatin1(getString(QStringLiteral("Status.CAN"), &ok));
    if (text == QLatin1String("OK"))
        return QLatin1String(blueTag) + text;
    // A failed read without text would leave only a bare colour tag, so it gets words of its own.
    // Text other than OK is shown as the server sent it, in red.
    if (!ok && text.isEmpty())
        return QLatin1String(redTag) + tr("no answer from the server");
    return QLatin1String(redTag) + text;
}

// Only the success of the read matters here: a server that reports a faulty bus still answers.
bool OpcController::serverAnswers()
{
    bool ok = false;
    getString(QStringLiteral("Status.CAN"), &ok);
    return ok;
}

QString OpcController::name()
{
    return QStringLiteral("OpcController");
}

// In the connected state each call reads the bus status from the server through busStatus(); the
// other states use stored text only.
QString OpcController::statusText()
{
    switch (m_state) {
    case Connecting:
        return QLatin1String(blueTag) + tr("Connecting to Varn OPC Server at %1...").arg(m_address);
    case Connected:
        return tr("Connected to Varn OPC Server at %1. Bus status: %2.")
            .arg(m_address, busStatus());
    default: {
        QString text = tr("Not connected to Varn OPC Server at %1.").arg(m_address);
        // The result is rich text and the failure words can contain the host name as entered, so
        // characters such as < must not act as markup.
        if (!m_failure.isEmpty())
            text += QLatin1Char(' ') + m_failure.toHtmlEscaped();
        return QLatin1String(redTag) + text;
    }
    }
}

// The list fetched when the last initialisation succeeded; nothing is read from the server here.
QStringList OpcController::moduleList()
{
    return m_moduleList;
}

// Tells how the last attempt ended. It does not notice a server that went away afterwards;
// serverAnswers() tests that with a real read.
bool OpcController::isConnected()
{
    return m_state == Connected;
}

namespace {
// Success starts at 0 and the value at its zero state, so an unbound function yields false, 0 or
// null together with *ok false. With a bound function the library's value is returned even if the
// read failed.
template<typename Result, typename Function>
Result readItem(Function function, const QString &item, bool *ok)
{
    unsigned char success = 0;
    Result value {};
    if (function) {
        // The named byte array keeps the characters alive for the whole library call.
        const QByteArray name = item.toLatin1();
        value = function(name.constData(), &success);
    }
    if (ok)
        *ok = success != 0;
    return value;
}

// Nothing reports whether a write succeeded; a caller who needs to know must read the item back.
template<typename Function, typename Value>
void writeItem(Function function, const QString &item, Value value)
{
    if (!function)
        return;
    const QByteArray name = item.toLatin1();
    function(name.constData(), value);
}
} // namespace

bool OpcController::getBool(const QString &item, bool *ok)
{
    return readItem<bool>(m_fn.getBool, item, ok);
}

quint8 OpcController::getByte(const QString &item, bool *ok)
{
    return readItem<quint8>(m_fn.getByte, item, ok);
}

quint16 OpcController::getUnsignedShort(const QString &item, bool *ok)
{
    return readItem<quint16>(m_fn.getUnsignedShort, item, ok);
}

quint32 OpcController::getUnsignedLong(const QString &item, bool *ok)
{
    return readItem<quint32>(m_fn.getUnsignedLong, item, ok);
}

float OpcController::getFloat(const QString &item, bool *ok)
{
    return readItem<float>(m_fn.getFloat, item, ok);
}

QByteArray OpcController::getString(const QString &item, bool *ok)
{
    // Copied at once: the library owns the text and may reuse it.
    const char *text = readItem<const char *>(m_fn.getString, item, ok);
    return QByteArray(text ? text : "");
}

void OpcController::setBool(const QString &item, bool value)
{
    writeItem(m_fn.setBool, item, value);
}

void OpcController::setByte(const QString &item, quint8 value)
{
    writeItem(m_fn.setByte, item, value);
}

void OpcController::setUnsignedShort(const QString &item, quint16 value)
{
    writeItem(m_fn.setUnsignedShort, item, value);
}

void OpcController::setUnsignedLong(const QString &item, quint32 value)
{
    writeItem(m_fn.setUnsignedLong, item, value);
}

void OpcController::setFloat(const QString &item, float value)
{
    writeItem(m_fn.setFloat, item, value);
}

void OpcController::setString(const QString &item, const QString &value)
{
    // Kept in a variable because only its pointer travels through writeItem(). Characters outside
    // Latin-1 do not survive the conversion.
    const QByteArray text = value.toLatin1();
    writeItem(m_fn.setString, item, text.constData());
}
