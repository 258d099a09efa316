/*
 * Carries SCPI commands over a serial port, one at a time, and hands complete answers on through
 * readyRead(). In echo mode write() sends only the first character; each arriving echo then runs
 * dataReceived(), fetchData() and writeNextChar(), which sends the next one, until the whole
 * command is out and an answer ending in CR LF is awaited. Fast mode sends the command in one
 * piece and strips its echo from the front of the answer. m_transferState, m_nextChar and the two
 * buffers hold the progress between these calls, so write() has to reset them before the first
 * byte leaves.
 */
#include "serialconnection.h"

#include "scpilog.h"
#include <QSerialPort>

SerialConnection::SerialConnection(const QString &portName, QObject *parent)
    : BaseConnection(parent)
    , m_port(new QSerialPort(this))
    , m_portName(portName)
{
    m_port->setBaudRate(QSerialPort::Baud9600, QSerialPort::AllDirections);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setStopBits(QSerialPort::OneStop);
    connect(m_port, &QSerialPort::readyRead, this, &SerialConnection::dataReceived);
    connect(m_port, &QIODevice::bytesWritten, this, [this] { noteSent(); });
    m_port->setPortName(portName);
}

SerialConnection::~SerialConnection() = default;

bool SerialConnection::open()
{
    if (!m_port)
        return false;
    // Opening a QSerialPort that is already open fails, so a repeated open() closes it first.
    if (m_port->isOpen())
        m_port->close();
    if (!m_port->open(QIODevice::ReadWrite)) {
        qCWarning(lcScpi, "Connection error: %s", m_port->errorString().toLatin1().constData());
        setFailure(QStringLiteral("cannot open %1: %2").arg(m_portName, m_port->errorString()));
        return false;
    }
    setFailure(QString());
    return true;
}

void SerialConnection::close()
{
    if (!m_port)
        return;
    m_port->close();
    // The port object goes as well, so every later call sees a null m_port and open() returns
    // false; using the line again takes a new SerialConnection.
    delete m_port;
    m_port = nullptr;
}

bool SerialConnection::isConnected() const
{
    return m_port && m_port->isOpen();
}

void SerialConnection::setSerialPort(const QString &name)
{
    m_portName = name;
    if (m_port)
        m_port->setPortName(name);
}

void SerialConnection::write(const QString &text)
{
    if (!m_port)
        return;
    m_sendBuffer = text.toLatin1();
    if (!m_sendBuffer.endsWith("\r\n"))
        m_sendBuffer.append("\r\n");
    // Only one request is ever outstanding, so whatever still waits in the
    // port belongs to an earlier, abandoned exchange and would spoil the echo;
    // more of it may still be on its way.
    m_port->readAll();
    m_receiveBuffer.clear();
    // Has to be read before the state is overwritten below: anything but Idle here means the
    // earlier command never got its full answer.
    m_lateBytesExpected = m_transferState != Idle;
    if (m_fastMode) {
        m_transferState = WaitingForAnswer;
        m_port->write(m_sendBuffer);
        m_port->flush();
        return;
    }
    m_transferState = Sending;
    m_nextChar = 0;
    writeNextChar();
}

bool SerialConnection::waitForData(int ms)
{
    if (!m_port || !m_port->isOpen())
        return false;
    // The wait emits readyRead itself, so dataReceived() runs inside it without an event loop. A
    // time-out still returns true; false only means there is no open port.
    m_port->waitForReadyRead(ms);
    return true;
}

bool SerialConnection::hasUnsentData() const
{
    return m_port && m_port->bytesToWrite() > 0;
}

void SerialConnection::writeNextChar()
{
    if (!m_port)
        return;
    // For "*IDN?\r\n" the indexes 0 to 6 are sent one by one; the call after the seventh echo
    // finds 7 and switches to waiting.
    if (m_nextChar < m_sendBuffer.size()) {
        m_lastCharSent = m_sendBuffer.at(m_nextChar);
        m_port->write(&m_lastCharSent, 1);
    } else {
        m_transferState = WaitingForAnswer;
    }
}

bool SerialConnection::fetchData(QByteArray *buffer)
{
    if (!m_port)
        return false;
    if (m_fastMode) {
        buffer->append(m_port->readAll());
        if (buffer->startsWith(m_sendBuffer))
            buffer->remove(0, m_sendBuffer.size());
        return buffer->endsWith("\r\n");
    }
    if (m_transferState == Sending) {
        // One byte is on its way at a time, so its echo is the first byte
        // that matches it; anything in front of it is late: the echo or
        // answer of a command given up before, or noise. Dropping the read
        // whole would lose the echo behind them and stall the command.
        *buffer = m_port->readAll();
        // If 'V' was sent and "7\r\nV" arrives, echo is 3 and "7\r\n" is dropped as stray.
        const int echo = buffer->indexOf(m_lastCharSent);
        const QByteArray stray = buffer->left(echo < 0 ? buffer->size() : echo);
        if (!stray.isEmpty()) {
            if (m_lateBytesExpected)
                qCDebug(lcScpi, "Late bytes of an earlier command dropped: %s",
                    stray.left(80).toPercentEncoding(" ").constData());
            else
                qCWarning(lcScpi, "Error: echo is not correct. Echo: %s",
                    stray.left(80).toPercentEncoding(" ").constData());
        }
        if (echo >= 0) {
            buffer->remove(0, echo + 1);
            m_lateBytesExpected = false;
            ++m_nextChar;
            writeNextChar();
            emit echoReceived();
        } else {
            buffer->clear();
        }
    }
    // Not an else: the last echo may have switched the state just above, and answer bytes read
    // together with it are already in the buffer.
    if (m_transferState == WaitingForAnswer) {
        buffer->append(m_port->readAll());
        // A lone line feed is not taken as an answer; the same command is sent again from its
        // first character.
        if (*buffer == "\n") {
            m_transferState = Sending;
            m_nextChar = 0;
            buffer->clear();
            writeNextChar();
            return false;
        }
        if (buffer->endsWith("\r\n")) {
            m_transferState = Idle;
            m_lateBytesExpected = false;
            return true;
        }
    }
    return false;
}

void SerialConnection::dataReceived()
{
    const bool complete = fetchData(&m_receiveBuffer);
    QByteArray answer;
    if (takeAnswer(&m_receiveBuffer, complete, &answer))
        emit readyRead(answer);
}
