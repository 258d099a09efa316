#include "ethernetconnection.h"

#include <QTcpSocket>
#include <QtDebug>

EthernetConnection::EthernetConnection(const QString &address, QObject *parent)
    : BaseConnection(parent)
    , m_socket(new QTcpSocket(this))
{
    const QStringList parts = address.split(QLatin1Char(':'));
    m_peerName = parts.first();
    if (parts.size() == 2)
        m_peerPort = static_cast<quint16>(parts.at(1).toUShort());
    connect(m_socket, &QTcpSocket::readyRead, this, &EthernetConnection::dataReady);
    connect(m_socket, &QTcpSocket::connected, this, &EthernetConnection::socketConnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &EthernetConnection::socketError);
}

EthernetConnection::~EthernetConnection() = default;

bool EthernetConnection::open()
{
    m_closed = false;
    m_opening = true;
    m_socket->abort();
    m_socket->connectToHost(
        m_peerName, m_peerPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    const bool connected = m_socket->waitForConnected(connectTimeoutMs);
    m_opening = false;
    if (connected)
        return true;
    qWarning(
        "Failed to connect to %s: %s", qPrintable(address()), qPrintable(m_socket->errorString()));
    m_socket->abort();
    return false;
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
    return QStringLiteral("%1:%2").arg(m_peerName).arg(m_peerPort);
}

void EthernetConnection::write(const QString &text)
{
    if (m_closed)
        return;
    QByteArray line = text.toLocal8Bit();
    if (!line.endsWith("\r\n"))
        line.append("\r\n");
    m_receiveBuffer.clear();
    switch (m_socket->state()) {
    case QAbstractSocket::ConnectedState:
        m_socket->write(line);
        return;
    case QAbstractSocket::UnconnectedState:
        // The device dropped the connection: try again, the parser's answer
        // timer notices when that fails too.
        m_pending = line;
        m_socket->connectToHost(
            m_peerName, m_peerPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        return;
    default:
        m_pending = line;
        return;
    }
}

void EthernetConnection::socketConnected()
{
    if (m_pending.isEmpty())
        return;
    m_socket->write(m_pending);
    m_pending.clear();
}

void EthernetConnection::socketError(QAbstractSocket::SocketError)
{
    // open() reports its own failure; after close() errors are expected.
    if (m_closed || m_opening)
        return;
    qWarning(
        "Connection to %s failed: %s", qPrintable(address()), qPrintable(m_socket->errorString()));
}

void EthernetConnection::dataReady()
{
    m_receiveBuffer.append(m_socket->readAll());
    QByteArray answer;
    if (takeAnswer(&m_receiveBuffer, m_receiveBuffer.endsWith("\r\n"), &answer))
        emit readyRead(answer);
}
