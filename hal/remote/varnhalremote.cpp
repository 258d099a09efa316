#include "varnhalremote.h"

#include "remotelog.h"
#include "remoteprotocol.h"
#include "remotetrust.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

Q_LOGGING_CATEGORY(lcRemote, "varn.remote", QtWarningMsg)

int VarnHalRemote::m_timeout = 5000;

namespace {

// A prefix with no body after it this long is an empty answer (a refused
// version request); a body that comes is sent with its prefix as a rule.
constexpr int emptyBodyGraceMs = 100;
constexpr qint64 readBufferBytes = 64 * 1024;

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

// "CN=..., O=..." of a certificate, for telling the operator which one was refused.
QString subjectText(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return QStringLiteral("no certificate");
    QStringList parts;
    for (const QByteArray &attribute : certificate.subjectInfoAttributes()) {
        for (const QString &value : certificate.subjectInfo(attribute))
            parts << QString::fromLatin1(attribute) + QLatin1Char('=') + value;
    }
    return QStringLiteral("subject ") + parts.join(QStringLiteral(", "));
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
    // Answers are read in small bounded steps; a peer that floods the
    // connection fills this buffer and waits, it does not fill memory.
    m_socket->setReadBufferSize(readBufferBytes);
}

VarnHalRemote::~VarnHalRemote() = default;

int VarnHalRemote::varnConnect(const QString &session, const QString &url)
{
    m_session = session.toLatin1();
    m_url = url;
    m_lastError.clear();
    m_outOfStep = false;
    if (!supportsSsl()) {
        m_lastError = QStringLiteral("no TLS library is available in this process");
        qCWarning(lcRemote, "No TLS library is available; cannot log in");
        return VARN_NO_SSL_SUPPORT;
    }
    QString host;
    quint16 port = 0;
    if (remoteprotocol::parseUrl(url, &host, &port) != VARN_OK) {
        m_lastError =
            QStringLiteral("the connect address is not of the form hal://host[:port]/...");
        qCWarning(lcRemote, "The connect URL is not of the form hal://host[:port]/...");
        return VARN_ERROR;
    }
    if (!connectToHostEncrypted(host, port))
        return VARN_ERROR;
    const QByteArray body = writeRead('c', url.toLatin1());
    const int result = remoteprotocol::decimalResult(body);
    if (result != VARN_OK) {
        m_lastError = body.isEmpty()
            ? QStringLiteral("the service at %1:%2 gave no answer to the login within %3 ms")
                  .arg(host)
                  .arg(port)
                  .arg(m_timeout)
            : QStringLiteral("the service at %1:%2 refused the login: %3")
                  .arg(host)
                  .arg(port)
                  .arg(remoteprotocol::loginRefusalText(result));
        qCWarning(lcRemote, "%s", qPrintable(m_lastError));
    }
    return result;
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
    return remoteprotocol::itemFromBody(writeRead('g', object), object);
}

VarnItemProperty VarnHalRemote::varnGetItemProperty(const QByteArray &object)
{
    return remoteprotocol::propertyFromBody(writeRead('p', object), object);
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

    const QList<QSslError> errors = m_socket->sslHandshakeErrors();
    if (!errors.isEmpty()) {
        QStringList reasons;
        for (const QSslError &error : errors)
            reasons << error.errorString();
        QSslCertificate refused = errors.first().certificate();
        if (refused.isNull())
            refused = m_socket->peerCertificate();
        m_lastError = QStringLiteral("the certificate of %1:%2 (%3) is not trusted: %4")
                          .arg(host)
                          .arg(port)
                          .arg(subjectText(refused), reasons.join(QStringLiteral("; ")));
    } else if (m_socket->error() == QAbstractSocket::ConnectionRefusedError
        || m_socket->error() == QAbstractSocket::HostNotFoundError) {
        m_lastError = QStringLiteral("no service answers at %1:%2 (%3)")
                          .arg(host)
                          .arg(port)
                          .arg(m_socket->errorString());
    } else {
        m_lastError = QStringLiteral("no encrypted connection to %1:%2 within %3 ms (%4)")
                          .arg(host)
                          .arg(port)
                          .arg(m_timeout)
                          .arg(m_socket->errorString());
    }
    qCWarning(lcRemote, "No verified TLS connection: %s", qPrintable(m_lastError));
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
    // One exchange at a time. No event of the caller runs inside an exchange,
    // so only a call from another path into a running one can meet this.
    if (m_busy || request.isEmpty()) {
        qCDebug(lcRemote, "exchange refused: another exchange of this session is running");
        return QByteArray();
    }
    BusyGuard guard(&m_busy);
    if (m_socket->state() == QAbstractSocket::ConnectedState
        && (m_socket->bytesAvailable() > 0 || m_socket->waitForReadyRead(0)))
        leaveOutOfStep("bytes arrived that no request asked for");
    if (m_outOfStep && !resynchronise())
        return QByteArray();
    return exchange(request);
}

// Writes the request and reads its answer on the connection as it is.
QByteArray VarnHalRemote::exchange(const QByteArray &request)
{
    if (!m_socket->isEncrypted() || m_socket->state() != QAbstractSocket::ConnectedState)
        return QByteArray();
    m_socket->write(request);
    if (!m_socket->waitForBytesWritten(m_timeout)) {
        leaveOutOfStep("the request was not written in time");
        return QByteArray();
    }
    return readAnswer(request.at(0));
}

// Reads until the answer is complete for its command, never more bytes than
// it can carry and never beyond the time-out. An answer that is still
// incomplete then, or broken, is no answer (nothing of it may pass for a value)
// and leaves the connection out of step; a body that stays empty for a short
// while after its prefix is taken as empty.
QByteArray VarnHalRemote::readAnswer(char command)
{
    const int limit = remoteprotocol::maxAnswerSize(command, m_session);
    const int prefix = remoteprotocol::prefixLength(m_session);
    const QDeadlineTimer deadline(m_timeout);
    QDeadlineTimer emptyBody(QDeadlineTimer::Forever);
    QByteArray raw;
    for (;;) {
        // One byte beyond the cap is enough to tell an overlong answer.
        raw += m_socket->read(limit + 1 - raw.size());
        int length = 0;
        switch (remoteprotocol::answerState(command, m_session, raw, &length)) {
        case remoteprotocol::AnswerState::Complete:
            if (raw.size() > length || m_socket->bytesAvailable() > 0)
                leaveOutOfStep("more bytes followed an answer");
            return raw.left(length);
        case remoteprotocol::AnswerState::Broken:
            leaveOutOfStep("a foreign, overlong or malformed answer");
            return QByteArray();
        case remoteprotocol::AnswerState::Incomplete:
            break;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return QByteArray(); // closed by the service: this and every later exchange fail
        if (raw.size() == prefix && emptyBody.isForever())
            emptyBody.setRemainingTime(emptyBodyGraceMs);
        qint64 wait = deadline.remainingTime();
        if (!emptyBody.isForever())
            wait = qMin(wait, emptyBody.remainingTime());
        if (wait <= 0) {
            if (raw.size() == prefix && emptyBody.hasExpired())
                return raw;
            leaveOutOfStep("no complete answer within the time-out");
            return QByteArray();
        }
        m_socket->waitForReadyRead(int(wait));
    }
}

void VarnHalRemote::leaveOutOfStep(const char *why)
{
    qCDebug(lcRemote, "%s; the next exchange logs in on a fresh connection", why);
    m_outOfStep = true;
    m_socket->abort();
}

// A fresh connection and login under the same session name: whatever the old
// connection still carries can no longer be taken for an answer.
bool VarnHalRemote::resynchronise()
{
    m_socket->abort();
    QString host;
    quint16 port = 0;
    if (m_url.isEmpty() || remoteprotocol::parseUrl(m_url, &host, &port) != VARN_OK
        || !connectToHostEncrypted(host, port))
        return false;
    QByteArray body;
    remoteprotocol::acceptAnswer('c', m_session,
        exchange(remoteprotocol::frameRequest('c', m_session, m_url.toLatin1())), &body);
    if (remoteprotocol::decimalResult(body) != VARN_OK) {
        leaveOutOfStep("the service refused the fresh login");
        return false;
    }
    m_outOfStep = false;
    return true;
}
