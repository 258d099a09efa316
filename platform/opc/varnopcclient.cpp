// Stand-in OPC client library: one line to the simulated OPC server, opened by
// opc_init and used by every get and set. Each request waits for its answer at
// most the configured time-out; a line that fails is closed, and later calls
// fail at once instead of blocking the caller again.

#include "varn_opc_client.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QSettings>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// With the QtWarningMsg threshold the debug lines about closing and connecting stay silent by
// default; a logging rule for varn.opc.client turns them on.
Q_LOGGING_CATEGORY(lcOpcClient, "varn.opc.client", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;

constexpr int defaultPort = 4840;
constexpr int defaultTimeoutMs = 3000;
// The limit itself is accepted: opc_init answers OPC_INIT_BAD_SETTINGS for 49 ms and goes on with
// 50 ms.
constexpr int minimumIntervalMs = 50;
// Checked before each receive, so the buffer can pass this size by at most one 4096-byte read
// before the line is given up.
constexpr size_t maximumReply = 1024 * 1024;

// The one state behind the whole C interface. Its other fields are read and written only with the
// mutex held; the helpers that take a Session expect the caller to hold it already, and since
// std::mutex is not recursive they must not lock it again.
struct Session
{
    std::mutex mutex;
    std::string host = "localhost";
    int fd = -1;
    int timeoutMs = defaultTimeoutMs;
    // Bytes received but not yet handed out as an answer line; they may end in the middle of a
    // line.
    std::string received;
    // Library-owned texts handed to the caller.
    std::string text;
    // The two lists have stores of their own, so a later opc_getString does not overwrite a list
    // that the caller is still reading.
    std::string modules;
    std::string channels;
};

Session &session()
{
    // Built on the first call, whichever interface function makes it; the language guarantees a
    // single construction even when two threads arrive together.
    static Session s;
    return s;
}

// Brings the session to its "no line" state, fd -1 and an empty buffer, and may be called when it
// is there already. The buffer has to go with the descriptor, or the rest of an old answer would
// be read as the first answer on the next line.
void closeLine(Session &s, const char *why)
{
    if (s.fd >= 0) {
        qCDebug(lcOpcClient) << "closing the line to" << s.host.c_str() << ":" << why;
        ::close(s.fd);
    }
    s.fd = -1;
    s.received.clear();
}

int remainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative time-out would make poll wait without end, so a deadline that has passed becomes
    // 0, which still lets poll report a descriptor that is ready now.
    return left > 0 ? int(left) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p {fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0)
            return true;
        // Only an interrupting signal leads to another round, and the remaining time is worked out
        // afresh there, so repeated signals cannot stretch the wait beyond the deadline.
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// Opens a non-blocking line to host:port; the result is an opc_init code.
int openLine(Session &s, int port, Clock::time_point deadline)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(s.host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        qCWarning(lcOpcClient, "Failed to resolve %s: %s", s.host.c_str(), ::gai_strerror(rc));
        return OPC_INIT_HOST_UNKNOWN;
    }
    // Stays OPC_INIT_NO_SERVER while addresses are refused. One address that times out turns it
    // into OPC_INIT_TIMEOUT, and a later refusal does not turn it back. The addresses of a host
    // share one deadline.
    int result = OPC_INIT_NO_SERVER;
    for (addrinfo *a = found; a && s.fd < 0; a = a->ai_next) {
        // Non-blocking, so that connect returns at once with EINPROGRESS and the wait for it can
        // be bounded by the deadline; close-on-exec, so that a program started by this process
        // does not inherit the line.
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                if (!waitFor(fd, POLLOUT, deadline)) {
                    error = ETIMEDOUT;
                    result = OPC_INIT_TIMEOUT;
                } else {
                    // A socket becomes writable when the connection attempt has ended, whether
                    // well or badly. SO_ERROR tells which: 0 means connected, anything else is the
                    // errno of the failure.
                    socklen_t length = sizeof error;
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                        error = errno;
                }
            }
        }
        if (error == 0) {
            s.fd = fd;
        } else {
            qCDebug(lcOpcClient, "Failed to connect to %s:%d: %s", s.host.c_str(), port,
                std::strerror(error));
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    return s.fd >= 0 ? OPC_INIT_OK : result;
}

// Sends one request line and reads one answer line; false (and the line is
// closed) when either does not complete before the deadline.
bool exchange(Session &s, const QByteArray &request, QByteArray *reply, Clock::time_point deadline)
{
    // After a failure the descriptor is -1, so this is where later calls return without waiting,
    // until opc_init opens a new line.
    if (s.fd < 0)
        return false;
    const QByteArray line = request + '\n';
    qsizetype sent = 0;
    while (sent < line.size()) {
        // send may take only part of the line, hence the running offset. MSG_NOSIGNAL turns a
        // write to a line the server has closed into an error return instead of a SIGPIPE that
        // would end the process.
        const ssize_t n =
            ::send(s.fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(s.fd, POLLOUT, deadline)) {
                closeLine(s, "send timed out");
                return false;
            }
        } else {
            closeLine(s, "send failed");
            return false;
        }
    }
    for (;;) {
        // The buffer is searched before anything is received, as one read may have brought more
        // than one line. With "ok 5\nfa" buffered, the reply becomes "ok 5" and "fa" stays for the
        // next search.
        const size_t end = s.received.find('\n');
        if (end != std::string::npos) {
            *reply = QByteArray(s.received.data(), int(end));
            s.received.erase(0, end + 1);
            return true;
        }
        if (s.received.size() > maximumReply) {
            closeLine(s, "answer too long");
            return false;
        }
        // The line cannot be kept after a time-out: answers carry no request number, so a late one
        // would be taken for the answer to the next request.
        if (!waitFor(s.fd, POLLIN, deadline)) {
            closeLine(s, "no answer in time");
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            s.received.append(buffer, size_t(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            closeLine(s, n == 0 ? "server closed the line" : "receive failed");
            return false;
        }
    }
}

Clock::time_point requestDeadline(const Session &s)
{
    return Clock::now() + std::chrono::milliseconds(s.timeoutMs);
}

// "ok <value>" gives the decoded value; "fail" a failed read; anything else
// means the two ends no longer agree, so the line is closed.
bool requestValue(Session &s, const QByteArray &request, QByteArray *value)
{
    QByteArray reply;
    if (!exchange(s, request, &reply, requestDeadline(s)))
        return false;
    // A bare "ok" is a success with an empty value, since mid(3) lies beyond its end. "ok a%20b"
    // gives "a b".
    if (reply == "ok" || reply.startsWith("ok ")) {
        *value = QByteArray::fromPercentEncoding(reply.mid(3));
        return true;
    }
    if (reply != "fail")
        closeLine(s, "unexpected answer");
    return false;
}

// Returns a pointer into the store, valid until the store is next assigned. A failed read gives
// null and leaves the earlier text untouched.
const char *keepText(std::string *store, bool done, const QByteArray &value)
{
    if (!done)
        return nullptr;
    store->assign(value.constData(), size_t(value.size()));
    return store->c_str();
}

// One read; a text result is also kept in *keep, under the same lock, so that
// the pointer handed out is the answer to this very call.
bool getItem(
    char type, const char *item, unsigned char *ok, QByteArray *value, const char **keep = nullptr)
{
    Session &s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    bool done = false;
    // Percent encoding keeps spaces and newlines out of the request, where they separate the
    // fields and end the line. Reading the text item "Temp#100" sends "get s Temp%23100". A null
    // item sends nothing and counts as a failed read.
    if (item)
        done = requestValue(
            s, QByteArray("get ") + type + ' ' + QByteArray(item).toPercentEncoding(), value);
    if (ok)
        *ok = done ? 1 : 0;
    if (keep)
        *keep = keepText(&s.text, done, *value);
    return done;
}

// Reads the item as decimal text and accepts it only up to the limit, so the cast to T cannot cut
// off digits. A byte item answered with "300" exceeds 255: the result is 0, and *ok, which getItem
// had set to 1, goes back to 0.
template<typename T> T getNumber(char type, const char *item, unsigned char *ok, qulonglong limit)
{
    QByteArray text;
    bool valid = false;
    qulonglong value = 0;
    if (getItem(type, item, ok, &text)) {
        value = text.toULongLong(&valid);
        valid = valid && value <= limit;
        if (!valid && ok)
            *ok = 0;
    }
    return valid ? T(value) : T(0);
}

// Sends the value behind "=", which keeps an empty text recognisable: clearing the item "Name"
// sends "set s Name =". The call waits for the server's answer, so it can block for up to one
// time-out.
void setItem(char type, const char *item, const QByteArray &value)
{
    if (!item)
        return;
    Session &s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    QByteArray reply;
    const bool answered = exchange(s,
        QByteArray("set ") + type + ' ' + QByteArray(item).toPercentEncoding() + " ="
            + value.toPercentEncoding(),
        &reply, requestDeadline(s));
    // The interface has no way to report a lost write; the log at least does.
    if (!answered || reply != "ok")
        qCWarning(lcOpcClient, "Write of %s to %s was not accepted (%s)", value.constData(), item,
            answered ? reply.constData() : "no line to the server");
}

} // namespace

extern "C" {

// Copies the name and leaves an open line alone; the new host counts from the next opc_init. Null
// and empty both select localhost.
void opc_setHostName(const char *hostName)
{
    Session &s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.host = hostName && *hostName ? hostName : "localhost";
}

// Starts afresh each time: the old line is closed before the settings are even read. Any result
// other than OPC_INIT_OK leaves no line open, so gets and sets then fail at once.
int opc_init(int updateIntervalMs)
{
    Session &s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    closeLine(s, "new initialisation");

    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("VarnOpcClientLibrary"));
    bool portOk = false;
    const int port = settings.value(QStringLiteral("Server/Port"), defaultPort).toInt(&portOk);
    bool timeoutOk = false;
    const int timeout =
        settings.value(QStringLiteral("Server/TimeoutMs"), defaultTimeoutMs).toInt(&timeoutOk);
    // Text that is not a number clears the matching flag, so a mistyped port or time-out is
    // refused here and not replaced by its default.
    if (!portOk || port < 1 || port > 65535 || !timeoutOk || timeout < 1
        || updateIntervalMs < minimumIntervalMs) {
        qCWarning(lcOpcClient, "Unusable settings: port %d, time-out %d ms, interval %d ms", port,
            timeout, updateIntervalMs);
        return OPC_INIT_BAD_SETTINGS;
    }
    s.timeoutMs = timeout;

    // The whole initialisation, connect and answer, ends within one time-out.
    const Clock::time_point deadline = requestDeadline(s);
    const int opened = openLine(s, port, deadline);
    if (opened != OPC_INIT_OK)
        return opened;
    QByteArray reply;
    if (!exchange(s, "init " + QByteArray::number(updateIntervalMs), &reply, deadline))
        return OPC_INIT_TIMEOUT;
    if (reply != "ok") {
        qCWarning(lcOpcClient, "Server %s refused the initialisation: %s", s.host.c_str(),
            reply.constData());
        closeLine(s, "initialisation refused");
        return OPC_INIT_REFUSED;
    }
    return OPC_INIT_OK;
}

#ifndef VARN_OPC_WITHOUT_QUIT
// The server's answer is awaited but not looked at, as the line is closed in either case. Without
// an open line this returns at once.
void opc_quit(void)
{
    Session &s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    QByteArray reply;
    exchange(s, "quit", &reply, requestDeadline(s));
    closeLine(s, "quit");
}
#endif

bool opc_getBool(const char *item, unsigned char *ok)
{
    return getNumber<bool>('b', item, ok, 1);
}

uint8_t opc_getByte(const char *item, unsigned char *ok)
{
    return getNumber<uint8_t>('y', item, ok, 0xFF);
}

uint16_t opc_getUnsignedShort(const char *item, unsigned char *ok)
{
    return getNumber<uint16_t>('w', item, ok, 0xFFFF);
}

uint32_t opc_getUnsignedLong(const char *item, unsigned char *ok)
{
    return getNumber<uint32_t>('l', item, ok, 0xFFFFFFFFu);
}

// Fails in two steps like getNumber: no answer leaves *ok at 0 from getItem, and text that is no
// number sets it back to 0 here.
float opc_getFloat(const char *item, unsigned char *ok)
{
    QByteArray text;
    if (!getItem('f', item, ok, &text))
        return 0.0f;
    bool valid = false;
    const float value = text.toFloat(&valid);
    if (!valid && ok)
        *ok = 0;
    return valid ? value : 0.0f;
}

// Null means a failed read; an item with an empty text gives a valid pointer to "".
const char *opc_getString(const char *item, unsigned char *ok)
{
    QByteArray text;
    const char *kept = nullptr;
    getItem('s', item, ok, &text, &kept);
    return kept;
}

const char *opc_getModuleList(unsigned char *ok)
{
    Session &s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    QByteArray text;
    const bool done = requestValue(s, "modules", &text);
    if (ok)
        *ok = done ? 1 : 0;
    return keepText(&s.modules, done, text);
}

const char *opc_getChannelList(unsigned char *ok)
{
    Session &s = session();
    std::lock_guard<std::mutex> lock(s.mutex);
    QByteArray text;
    const bool done = requestValue(s, "channels", &text);
    if (ok)
        *ok = done ? 1 : 0;
    return keepText(&s.channels, done, text);
}

void opc_setBool(const char *item, bool value)
{
    setItem('b', item, value ? "1" : "0");
}

void opc_setByte(const char *item, uint8_t value)
{
    setItem('y', item, QByteArray::number(uint(value)));
}

void opc_setUnsignedShort(const char *item, uint16_t value)
{
    setItem('w', item, QByteArray::number(uint(value)));
}

void opc_setUnsignedLong(const char *item, uint32_t value)
{
    setItem('l', item, QByteArray::number(value));
}

void opc_setFloat(const char *item, float value)
{
    // Nine significant digits are enough to bring back the same float: 0.1f travels as
    // 0.100000001.
    setItem('f', item, QByteArray::number(double(value), 'g', 9));
}

// A null value is written as an empty text, unlike a null item, for which setItem sends nothing.
void opc_setString(const char *item, const char *value)
{
    setItem('s', item, QByteArray(value ? value : ""));
}

const char *opc_getVersionString(void)
{
    return "1.0.0 stand-in";
}

} // extern "C"
