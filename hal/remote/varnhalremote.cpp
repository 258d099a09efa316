#include "varnhalremote.h"

#include "remotelog.h"
#include "remoteprotocol.h"
#include "remotetrust.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QSslSocket>

Q_LOGGING_CATEGORY(lcRemote, "varn.remote", QtWarningMsg)

int VarnHalRemote::m_timeout = 5000;

namespace {

// After an answer of unknown length has begun, a pause this long ends it.
constexpr int answerGraceMs = 100;

// The application object this library creates for a caller without one. Its
// argument count and vector must outlive it, so they are static as well.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "varnhalremote";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application = new QCoreApplication(argc, argv);
    Q_UNUSED(application)
}

// Marks a session busy for the length of one exchange.
class BusyGuard
{
public:
    explicit BusyGuard(bool *busy)
        : m_busy(busy)
    {
        *m_busy = true;
    }
    ~BusyGuard() { *m_busy = false; }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    bool *m_busy;
};

} // namespace

VarnHalRemote::VarnHalRemote(QObject *parent)
    : QObject(parent)
{
    ensureApplication();
    m_socket = new QSslSocket(this);
    m_socket->setProtocol(QSsl::SecureProtocols);
    m_socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
}

VarnHalRemote::~VarnHalRemote() = default;

int VarnHalRemote::varnConnect(const QString &session, const QString &url)
{
    m_session = session.toLatin1();
    if (!supportsSsl()) {
        qCWarning(lcRemote, "No TLS library is available; cannot log in");
        return VARN_NO_SSL_SUPPORT;
    }
    QString host;
    quint16 port = 0;
    if (remoteprotocol::parseUrl(url, &host, &port) != VARN_OK) {
        qCWarning(lcRemote, "The connect URL is not of the form hal://host[:port]/...");
        return VARN_ERROR;
    }
    if (!connectToHostEncrypted(host, port))
        return VARN_ERROR;
    return remoteprotocol::decimalResult(writeRead('c', url.toLatin1()));
}

int VarnHalRemote::varnDisconnect()
{
    // Closing the socket under a running exchange would cut its answer.
    if (m_busy)
        return VARN_ERROR;
    const QByteArray body = writeRead('d', QByteArray());
    m_socket->disconnectFromHost();
    const bool closed = m_socket->state() == QAbstractSocket::UnconnectedState
        || m_socket->waitForDisconnected(m_timeout);
    if (!closed)
        m_socket->abort();
    if (body.isEmpty() || !closed)
        return VARN_ERROR;
    return remoteprotocol::decimalResult(body);
}

int VarnHalRemote::varnSetItem(const QByteArray &object, const QByteArray &value)
{
    return remoteprotocol::decimalResult(writeRead('s', object + ',' + value));
}

VarnItem VarnHalRemote::varnGetItem(const QByteArray &object)
{
    return remoteprotocol::itemFromBody(writeRead('g', object));
}

VarnItemProperty VarnHalRemote::varnGetItemProperty(const QByteArray &object)
{
    return remoteprotocol::propertyFromBody(writeRead('p', object));
}

QByteArray VarnHalRemote::varnGetServerVersionString()
{
    return writeRead('v', QByteArray());
}

int VarnHalRemote::varnGetServerVersion()
{
    return remoteprotocol::packVersion(varnGetServerVersionString());
}

VarnItem VarnHalRemote::varnErrorItem()
{
    return remoteprotocol::errorItem();
}

VarnItemProperty VarnHalRemote::varnErrorProperty()
{
    return remoteprotocol::errorProperty();
}

QByteArray VarnHalRemote::varnResult(int result)
{
    return remoteprotocol::resultText(result);
}

int VarnHalRemote::timeout()
{
    return m_timeout;
}

void VarnHalRemote::setTimeout(int ms)
{
    m_timeout = ms;
}

bool VarnHalRemote::supportsSsl()
{
    return QSslSocket::supportsSsl();
}

bool VarnHalRemote::connectToHostEncrypted(const QString &host, quint16 port)
{
    QSslConfiguration configuration = m_socket->sslConfiguration();
    configuration.setProtocol(QSsl::SecureProtocols);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setCaCertificates(remotetrust::trustedAuthorities());
    m_socket->setSslConfiguration(configuration);

    // The host name is also the name the certificate must carry. SSL errors are
    // never ignored: a peer that fails verification is never spoken to.
    m_socket->connectToHostEncrypted(
        host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (m_socket->waitForEncrypted(m_timeout) && m_socket->isEncrypted())
        return true;

    QStringList reasons;
    for (const QSslError &error : m_socket->sslHandshakeErrors())
        reasons << error.errorString();
    if (reasons.isEmpty())
        reasons << m_socket->errorString();
    qCWarning(lcRemote, "No verified TLS connection to %s:%u: %s", qPrintable(host), port,
        qPrintable(reasons.join(QStringLiteral("; "))));
    m_socket->abort();
    return false;
}

QByteArray VarnHalRemote::writeRead(char command, const QByteArray &payload)
{
    const QByteArray request = remoteprotocol::frameRequest(command, m_session, payload);
    QByteArray body;
    remoteprotocol::acceptAnswer(command, m_session, writeReadSynchronous(request), &body);
    return body;
}

QByteArray VarnHalRemote::writeReadSynchronous(const QByteArray &request)
{
    // One exchange at a time: a second one started by an event processed
    // inside the first would mix its bytes with the first one's answer.
    if (m_busy || request.isEmpty()) {
        qCDebug(lcRemote, "exchange refused: another exchange of this session is running");
        return QByteArray();
    }
    BusyGuard guard(&m_busy);
    if (!m_socket->isEncrypted() || m_socket->state() != QAbstractSocket::ConnectedState)
        return QByteArray();

    // Bytes left over from an earlier answer must not pass for this one's.
    m_socket->readAll();
    while (m_socket->waitForReadyRead(0))
        m_socket->readAll();

    m_socket->write(request);
    if (!m_socket->waitForBytesWritten(m_timeout)) {
        qCDebug(lcRemote, "request not written within %d ms", m_timeout);
        return QByteArray();
    }

    const QByteArray raw = readAnswer(request.at(0));

    // The caller's input and timers run once per exchange; a call they make
    // into this session meanwhile finds it busy.
    QCoreApplication::processEvents();
    return raw;
}

// Reads until the answer is whole: a record answer until its record length
// after the prefix, any other answer until the peer pauses for the grace time
// after the body has begun; never beyond the time-out.
QByteArray VarnHalRemote::readAnswer(char command)
{
    const QByteArray expected = QByteArray(1, command) + m_session + ';';
    const int prefix = expected.size();
    const int record = remoteprotocol::recordSize(command);
    QDeadlineTimer deadline(m_timeout);
    QByteArray raw;
    for (;;) {
        raw += m_socket->readAll();
        bool graceOnly = false;
        if (!raw.isEmpty() && !expected.startsWith(raw.left(prefix))) {
            graceOnly = true; // a foreign answer: no use waiting for the rest of it
        } else if (raw.size() >= prefix) {
            if (record > 0) {
                if (raw.size() >= prefix + record)
                    return raw;
            } else if (raw.size() > prefix) {
                graceOnly = true;
            }
        }
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0 || m_socket->state() != QAbstractSocket::ConnectedState)
            return raw + m_socket->readAll();
        const int wait = graceOnly ? int(qMin<qint64>(answerGraceMs, remaining)) : int(remaining);
        if (!m_socket->waitForReadyRead(wait)) {
            raw += m_socket->readAll();
            if (graceOnly || deadline.hasExpired()
                || m_socket->state() != QAbstractSocket::ConnectedState)
                return raw;
        }
    }
}
