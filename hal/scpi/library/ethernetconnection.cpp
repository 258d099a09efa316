#include "ethernetconnection.h"

#include "connectaddress.h"
#include "scpilog.h"

#include <QTcpSocket>

EthernetConnection::EthernetConnection(const QString &address, QObject *parent)
    : BaseConnection(parent)
    , m_socket(new QTcpSocket(this))
{
    HostPort peer;
    if (parseHostPort(address, 10001, &peer, &m_addressError)) {
        m_peerName = peer.host;
        m_peerPort = peer.port;
    }
    connect(m_socket, &QTcpSocket::readyRead, this, &EthernetConnection::dataReady);
    connect(m_socket, &QIODevice::bytesWritten, this, [this] { noteSent(); });
    connect(m_socket, &QTcpSocket::connected, this, &EthernetConnection::socketConnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &EthernetConnection::socketError);
}

EthernetConnection::~EthernetConnection() = default;

bool EthernetConnection::open()
{
    if (!isValidAddress()) {
        qCWarning(lcScpi, "Cannot connect: %s", qPrintable(m_addressError));
        setFailure(m_addressError);
        return false;
    }
    m_closed = false;
    m_failureReported = false;
    m_socket->abort();
    startConnecting();
    return true;
}

void EthernetConnection::startConnecting()
{
    // A host name is looked up by Qt in the background; the connect itself
    // does not block either.
    m_socket->connectToHost(
        m_peerName, m_peerPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void EthernetConnection::close()
{
    m_closed = true;
    m_pending.clear();
    m_socket->disconnectFromHost();
    m_socket->close();
}

bool EthernetConnection::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

QString EthernetConnection::address() const
{
    if (m_peerName.contains(QLatin1Char(':')))
        return QStringLiteral("[%1]:%2").arg(m_peerName).arg(m_peerPort);
    return QStringLiteral("%1:%2").arg(m_peerName).arg(m_peerPort);
}

void EthernetConnection::write(const QString &text)
{
    if (m_closed || !isValidAddress())
        return;
    QByteArray line = text.toLocal8Bit();
    if (!line.endsWith("\r\n"))
        line.append("\r\n");
    switch (m_socket->state()) {
    case QAbstractSocket::ConnectedState:
        m_socket->write(line);
        return;
    case QAbstractSocket::UnconnectedState:
        // Not connected (yet or any more): try again; the parser's answer
        // timer notices when that fails too.
        m_pending = line;
        startConnecting();
        return;
    default:
        m_pending = line;
        return;
    }
}

bool EthernetConnection::waitForData(int ms)
{
    switch (m_socket->state()) {
    case QAbstractSocket::ConnectedState:
        m_socket->waitForReadyRead(ms);
        return true;
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        m_socket->waitForConnected(ms);
        return true;
    default:
        return false;
    }
}

bool EthernetConnection::hasUnsentData() const
{
    return m_socket->bytesToWrite() > 0;
}

void EthernetConnection::socketConnected()
{
    m_failureReported = false;
    setFailure(QString());
    qCDebug(lcScpi, "Connected to %s", loggableAddress(address()).constData());
    if (m_pending.isEmpty())
        return;
    m_socket->write(m_pending);
    m_pending.clear();
}

void EthernetConnection::socketError(QAbstractSocket::SocketError error)
{
    // After close() errors are expected; a device that keeps refusing is
    // reported once, not at every retry. A wait that ran out is no failure.
    if (m_closed)
        return;
    if (error == QAbstractSocket::SocketTimeoutError
        && m_socket->state() == QAbstractSocket::ConnectedState)
        return;
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        m_pending.clear();
    // The reason stays until a connect succeeds: a caller waiting for the device learns at
    // once that it refused, not only when its answers fail to come.
    setFailure(m_socket->errorString());
    if (!m_failureReported) {
        m_failureReported = true;
        qCWarning(lcScpi, "Failed to connect to %s: %s", loggableAddress(address()).constData(),
            qPrintable(m_socket->errorString()));
    }
    emit connectFailed();
}

void EthernetConnection::dataReady()
{
    // Every line end ends one answer; a line that outgrows maxAnswerLength is
    // dropped up to its own line end, so its tail never passes for an answer.
    const QByteArray data = m_socket->readAll();
    int start = 0;
    while (start < data.size() && !m_closed) {
        const int end = data.indexOf('\n', start);
        const int stop = end < 0 ? data.size() : end;
        if (!m_discarding)
            m_receiveBuffer.append(data.constData() + start, stop - start);
        if (m_receiveBuffer.size() > maxAnswerLength) {
            qCWarning(lcScpi, "Answer from %s longer than %d bytes dropped",
                loggableAddress(address()).constData(), maxAnswerLength);
            m_receiveBuffer.clear();
            m_discarding = true;
        }
        if (end < 0)
            break;
        start = end + 1;
        if (m_discarding) {
            m_discarding = false;
            continue;
        }
        const QByteArray answer = m_receiveBuffer.simplified();
        m_receiveBuffer.clear();
        emit readyRead(answer);
    }
}
