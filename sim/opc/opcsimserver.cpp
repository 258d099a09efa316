/*
 * Serves an item store to TCP clients as text lines, one request and one reply per line.
 * onReadyRead() takes the complete lines from a socket, answer() carries each out on the items,
 * and the reply goes back unless a fault setting holds or drops it. The silent, stall, drop and
 * delay settings act at different points on that path, so their order decides whether a request
 * still takes effect. Independently of the clients, a timer advances the items by the time that
 * has really passed.
 */
#include "opcsimserver.h"

#include <QTcpSocket>

namespace {
constexpr int maximumLine = 64 * 1024;
constexpr int rampTickMs = 100;

// Encoding removes blanks and line ends from the payload, so a list or value stays one word on one
// reply line.
QByteArray encoded(const QByteArray &raw)
{
    return raw.toPercentEncoding();
}
} // namespace

OpcSimServer::OpcSimServer(OpcItems *items, QObject *parent)
    : QObject(parent)
    , m_items(items)
{
    connect(&m_server, &QTcpServer::newConnection, this, &OpcSimServer::onNewConnection);
    connect(&m_rampTimer, &QTimer::timeout, this, &OpcSimServer::tick);
    m_rampTimer.start(rampTickMs);
    m_clock.start();
}

OpcSimServer::~OpcSimServer()
{
    // The sockets outlive the client list as children of the listening
    // server: they must not report back while both go away.
    for (const QPointer<QTcpSocket> &socket : qAsConst(m_clients)) {
        if (socket)
            socket->disconnect(this);
    }
}

bool OpcSimServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

quint16 OpcSimServer::port() const
{
    return m_server.serverPort();
}

QString OpcSimServer::errorString() const
{
    return m_server.errorString();
}

void OpcSimServer::dropClients()
{
    m_items->journalEvent(QByteArray(), "Drop", "1");
    // abort() can emit disconnected at once, and that handler removes the socket from m_clients.
    // Looping over a copy keeps the iteration valid.
    const auto clients = m_clients;
    m_clients.clear();
    for (const QPointer<QTcpSocket> &socket : clients) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
}

void OpcSimServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_clients.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_clients.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void OpcSimServer::stallFor(int ms)
{
    // The number ties each timer to the call that started it. After stallFor(500) and then
    // stallFor(2000), the first timer finds 2 instead of its own 1 and leaves the longer stall
    // running.
    const int generation = ++m_stallGeneration;
    m_stalled = ms > 0;
    if (m_stalled) {
        QTimer::singleShot(ms, this, [this, generation] {
            if (generation == m_stallGeneration)
                stallFor(0);
        });
        return;
    }
    // readyRead was already spent on lines that came during the stall, so each socket is read
    // again by hand. The zero timer does this from the event loop, after this loop has finished,
    // and the guard covers sockets deleted by then.
    for (const QPointer<QTcpSocket> &socket : m_clients) {
        const QPointer<QTcpSocket> guarded = socket;
        QTimer::singleShot(0, this, [this, guarded] {
            if (guarded)
                onReadyRead(guarded);
        });
    }
}

void OpcSimServer::onReadyRead(QTcpSocket *socket)
{
    if (m_stalled)
        return;
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(maximumLine).trimmed();
        if (m_silent)
            continue;
        // The request is carried out before the drop test, so a set whose answer is lost has still
        // changed the item.
        const QByteArray reply = answer(socket, line);
        // A null reply, as from a delayed init, does not use up the pending drop.
        if (m_dropNext && !reply.isNull()
            && (m_dropItem.isEmpty()
                || QByteArray::fromPercentEncoding(line).contains(m_dropItem))) {
            m_dropNext = false;
            m_items->journalEvent(QByteArray(), "AnswerLost", line.left(40));
            continue;
        }
        if (!reply.isNull())
            socket->write(reply + '\n');
        if (line == "quit") {
            socket->disconnectFromHost();
            return;
        }
    }
    if (socket->bytesAvailable() > maximumLine)
        socket->abort();
}

QByteArray OpcSimServer::answer(QTcpSocket *socket, const QByteArray &line)
{
    // A doubled blank yields an empty word, which changes the count and ends in the unknown
    // request error.
    const QList<QByteArray> words = line.split(' ');
    const QByteArray &verb = words.first();

    if (verb == "init" && words.size() == 2) {
        bool ok = false;
        const int interval = words.at(1).toInt(&ok);
        QByteArray reply = "ok";
        if (!ok || interval < 50)
            reply = "error update interval must be at least 50 ms";
        else if (m_initFail)
            reply = "error server refuses initialisation";
        if (m_initDelayMs <= 0)
            return reply;
        // A slow server: the answer comes later, unless the line is gone by then.
        const QPointer<QTcpSocket> guarded = socket;
        // This reply is written directly, so the silent, stall and drop settings no longer affect
        // it.
        QTimer::singleShot(m_initDelayMs, this, [guarded, reply] {
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                guarded->write(reply + '\n');
        });
        return QByteArray();
    }
    if (verb == "get" && words.size() == 3 && words.at(1).size() == 1) {
        ++m_readCount;
        QByteArray value;
        const char type = words.at(1).at(0);
        if (!OpcItems::isType(type)
            || !m_items->get(type, QByteArray::fromPercentEncoding(words.at(2)), &value))
            return "fail";
        return "ok " + encoded(value);
    }
    // The '=' keeps an empty value visible: it arrives as a lone "=", where a bare blank would be
    // trimmed away.
    if (verb == "set" && words.size() == 4 && words.at(1).size() == 1
        && words.at(3).startsWith('=')) {
        const char type = words.at(1).at(0);
        const QByteArray name = QByteArray::fromPercentEncoding(words.at(2));
        const QByteArray value = QByteArray::fromPercentEncoding(words.at(3).mid(1));
        // Must be read before set(), which may change the state the journal compares with.
        const bool onBefore = m_items->switchedOn(name);
        const bool done = OpcItems::isType(type) && m_items->set(type, name, value);
        m_items->journalSet(name, value, done, onBefore);
        m_setLog.append(words.at(1) + ' ' + name + ' ' + value + (done ? "" : " refused"));
        return done ? "ok" : "fail";
    }
    if (verb == "modules" && words.size() == 1)
        return "ok " + encoded(m_items->moduleList());
    if (verb == "channels" && words.size() == 1)
        return "ok " + encoded(m_items->channelList());
    if (verb == "quit" && words.size() == 1)
        return "ok";
    return "error unknown request";
}

void OpcSimServer::tick()
{
    // Measured time rather than the nominal 100 ms keeps ramps right when the timer is late: 250
    // ms advances the items by 0.25 s.
    const double seconds = m_clock.restart() / 1000.0;
    m_items->advance(seconds);
}
