/*
 * Sends request lines to the simulated crate over one Unix-domain socket that stays open between
 * calls, and turns the answers into results. request() holds the mutex for the whole exchange and
 * opens the socket when needed; the helpers above it share the descriptor and rely on that lock.
 * read16() and write16() build the request line, pass it to request() and reduce the answer to 0,
 * 1 or 2.
 */
#include "simlink.h"

#include <QLoggingCategory>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcVmeStandin, "varn.vme.standin", QtWarningMsg)

namespace simlink {

namespace {

constexpr int AnswerTimeoutMs = 2000;

QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

int &socketFd()
{
    // -1 means no connection; openSocket() and closeSocket() test for it.
    static int fd = -1;
    return fd;
}

void closeSocket()
{
    if (socketFd() >= 0)
        ::close(socketFd());
    socketFd() = -1;
}

bool openSocket()
{
    if (socketFd() >= 0)
        return true;
    const QByteArray path = vmewire::socketPath().toLocal8Bit();
    sockaddr_un address {};
    // No crate set up is the usual case on a computer without one: the connection dialog's
    // probe asks at every opening, and the caller reports that no controller was found.
    if (path.isEmpty()) {
        qCDebug(lcVmeStandin, "No socket path set for the simulated VME crate.");
        return false;
    }
    // A path that fills sun_path completely is refused as well, because the terminating zero needs
    // one byte; the zeroed address supplies it.
    if (size_t(path.size()) >= sizeof address.sun_path) {
        qCWarning(lcVmeStandin, "The socket path of the simulated VME crate is too long: %s",
            path.constData());
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        qCDebug(lcVmeStandin, "Cannot connect to %s: %s", path.constData(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    socketFd() = fd;
    return true;
}

bool sendAll(const QByteArray &data)
{
    qint64 sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process. A short send continues after the bytes already sent.
        const ssize_t n =
            ::send(socketFd(), data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool receiveLine(QByteArray *line, bool *timedOut)
{
    QByteArray buffer;
    // Reads one byte at a time so that nothing beyond the newline is taken. The timeout starts
    // again for each byte, so it limits the wait between bytes and not the whole line.
    while (!buffer.endsWith('\n')) {
        if (buffer.size() > vmewire::MaxLineLength)
            return false;
        pollfd p {socketFd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, AnswerTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            *timedOut = true;
        if (ready <= 0)
            return false;
        char c;
        const ssize_t n = ::recv(socketFd(), &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer.append(c);
    }
    buffer.chop(1);
    *line = buffer;
    return true;
}

bool exchange(const QByteArray &line, QByteArray *answer, bool *timedOut)
{
    return openSocket() && sendAll(line + '\n') && receiveLine(answer, timedOut);
}

} // namespace

bool request(const QByteArray &line, vmewire::Answer *answer)
{
    QMutexLocker locker(&lock());
    QByteArray text;
    // A sim restarted since the last call leaves a dead socket: retry once on a
    // fresh one. A request that timed out may have reached the crate and is not
    // sent twice.
    const bool wasOpen = socketFd() >= 0;
    bool timedOut = false;
    if (!exchange(line, &text, &timedOut)) {
        closeSocket();
        // A socket opened by this very call gets no second try, since it cannot be left over from
        // an earlier sim.
        if (!wasOpen || timedOut || !exchange(line, &text, &timedOut)) {
            closeSocket();
            return false;
        }
    }
    if (!vmewire::parseAnswer(text, answer)) {
        qCWarning(lcVmeStandin, "Unexpected answer from the simulated VME crate.");
        // Drops the connection so that the next request starts on a fresh stream.
        closeSocket();
        return false;
    }
    return true;
}

int read16(quint32 address, quint32 addressModifier, quint16 *value)
{
    vmewire::Answer answer;
    if (!request(vmewire::readRequest(address, addressModifier), &answer))
        return 2;
    quint32 word = 0;
    // An answer that is not ok counts as a bus error, whatever words it carries.
    if (!answer.ok)
        return 1;
    if (answer.words.size() != 1 || !vmewire::parseHex(answer.words[0], 0xFFFF, &word))
        return 2;
    *value = quint16(word);
    return 0;
}

int write16(quint32 address, quint32 addressModifier, quint16 value)
{
    vmewire::Answer answer;
    if (!request(vmewire::writeRequest(address, addressModifier, value), &answer))
        return 2;
    return answer.ok ? 0 : 1;
}

} // namespace simlink
