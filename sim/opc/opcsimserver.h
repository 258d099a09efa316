#ifndef OPCSIMSERVER_H
#define OPCSIMSERVER_H

#include "opcitems.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// Serves the items over the line protocol the stand-in client library speaks:
//   init <interval>            -> "ok" | "error <text>"
//   get <type> <name>          -> "ok <value>" | "fail"
//   set <type> <name> =<value> -> "ok" | "fail"
//   modules | channels         -> "ok <list>"
//   quit                       -> "ok", then the server closes the line
// Names, values and lists travel percent-encoded; every set is logged in order.
class OpcSimServer : public QObject
{
    Q_OBJECT

public:
    explicit OpcSimServer(OpcItems *items, QObject *parent = nullptr);
    ~OpcSimServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;

    // "<type> <name> <value>" per set request, in arrival order, names and
    // values as Latin-1 text; unknown items and refused values are logged too
    // with " refused" appended.
    const QList<QByteArray> &setLog() const { return m_setLog; }
    void clearSetLog() { m_setLog.clear(); }

    void setInitDelay(int ms) { m_initDelayMs = ms; }
    void setInitFail(bool on) { m_initFail = on; }
    // A silent server accepts lines but answers none (a hung server).
    void setSilent(bool on) { m_silent = on; }
    // A stalled server leaves the lines unread for ms milliseconds (0: goes on now) and then
    // answers them all. It ends the stall itself, as a client that waits may hold up the one
    // who would end it.
    void stallFor(int ms);
    // The next request (that names an item containing the text, when one is given) is done
    // but its answer is lost.
    void setDropNext(bool on, const QByteArray &item = QByteArray())
    {
        m_dropNext = on;
        m_dropItem = item;
    }
    // Closes every client line, as a server that went away would.
    void dropClients();
    int clientCount() const { return m_clients.size(); }
    // Item reads served since the start (answered or failed), so that a client's cost per
    // poll can be counted.
    qint64 readCount() const { return m_readCount; }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    QByteArray answer(QTcpSocket *socket, const QByteArray &line);
    void tick();

    OpcItems *m_items;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_clients;
    QList<QByteArray> m_setLog;
    QTimer m_rampTimer;
    QElapsedTimer m_clock;
    int m_initDelayMs = 0;
    bool m_initFail = false;
    bool m_silent = false;
    bool m_stalled = false;
    int m_stallGeneration = 0;
    bool m_dropNext = false;
    QByteArray m_dropItem;
    qint64 m_readCount = 0;
};

#endif // OPCSIMSERVER_H
