// The remote HAL client library against a TLS peer of the test's own making
// that answers late, cuts records, names other objects, never ends an answer
// or refuses the version; and the reasons a login fails.

#include "halservicefixture.h"
#include "hostilepeer.h"
#include "varn_hal_service.h"
#include "varnhalremote.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

QByteArray field(const char *text, size_t width)
{
    return QByteArray(text, int(qstrnlen(text, uint(width))));
}

QByteArray valueOf(const VarnItem &item)
{
    return field(item.value, sizeof item.value);
}

QByteArray qualityOf(const VarnItem &item)
{
    return field(item.quality, sizeof item.quality);
}

QByteArray connectError(const QByteArray &session)
{
    char text[512] = {};
    varn_getConnectErrorString(session.constData(), text, int(sizeof text));
    return QByteArray(text);
}

} // namespace

class TestRemoteHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void brokenRecordsGiveTheErrorRecord_data();
    void brokenRecordsGiveTheErrorRecord();
    void lateAnswerIsNeverTakenForTheNext_data();
    void lateAnswerIsNeverTakenForTheNext();
    void endlessAnswersAreCapped_data();
    void endlessAnswersAreCapped();
    void brokenVersionIsAnError_data();
    void brokenVersionIsAnError();
    void failedLoginSaysWhy_data();
    void failedLoginSaysWhy();

private:
    // A peer with the given certificate ("server" or "self") and a session
    // logged in to it; empty when the login failed.
    QByteArray start(const char *certificate = "server");
    QByteArray url() const
    {
        return "hal://localhost:" + QByteArray::number(m_port) + "/can0,user,pw";
    }

    TestCertificates m_certificates;
    std::unique_ptr<HostilePeer> m_peer;
    quint16 m_port = 0;
    QByteArray m_session;
};

void TestRemoteHostile::initTestCase()
{
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY(trustAuthorityForUser(m_certificates.path("ca.pem"),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Varn Quendral GmbH/varnhal-ca.pem")));
}

void TestRemoteHostile::cleanup()
{
    if (!m_session.isEmpty()) {
        if (m_peer)
            m_peer->mode = HostilePeer::Normal;
        varn_disconnect(m_session.constData());
    }
    m_session.clear();
    m_peer.reset();
    VarnHalRemote::setTimeout(5000);
}

QByteArray TestRemoteHostile::start(const char *certificate)
{
    const QByteArray base(certificate);
    m_peer = std::make_unique<HostilePeer>(m_certificates.path((base + ".pem").constData()),
        m_certificates.path((base + ".key").constData()));
    m_port = m_peer->listen();
    const QByteArray session = valueOf(varn_getItem("hostile", "SessionName"));
    if (m_port == 0 || varn_connect(session.constData(), url().constData()) != VARN_OK)
        return QByteArray();
    m_session = session;
    return session;
}

void TestRemoteHostile::brokenRecordsGiveTheErrorRecord_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("recovers");
    QTest::newRow("cut 130 bytes in, then closed") << int(HostilePeer::CutRecord) << false;
    QTest::newRow("cut 130 bytes in, left open") << int(HostilePeer::CutRecordOpen) << true;
    QTest::newRow("record of another object") << int(HostilePeer::ForeignRecord) << true;
}

void TestRemoteHostile::brokenRecordsGiveTheErrorRecord()
{
    QFETCH(int, mode);
    QFETCH(bool, recovers);
    const QByteArray session = start();
    QVERIFY(!session.isEmpty());
    VarnHalRemote::setTimeout(1000);
    m_peer->mode = mode;
    const VarnItem item = varn_getItem(session.constData(), "0.0.1.VoltageSet");
    QCOMPARE(qualityOf(item), QByteArray("004"));
    QCOMPARE(valueOf(item), QByteArray());
    QCOMPARE(field(item.object, sizeof item.object), QByteArray());
    const VarnItemProperty property = varn_getItemProperty(session.constData(), "0.0.1.Status");
    QCOMPARE(
        field(property.quality, sizeof property.quality), QByteArray(recovers ? "002" : "004"));

    // A peer that behaves again is asked on a fresh connection; one that
    // closed the connection is not called again.
    m_peer->mode = HostilePeer::Normal;
    VarnHalRemote::setTimeout(5000);
    const VarnItem next = varn_getItem(session.constData(), "0.0.2.CurrentSet");
    QCOMPARE(valueOf(next), recovers ? QByteArray("value of 0.0.2.CurrentSet") : QByteArray());
}

void TestRemoteHostile::lateAnswerIsNeverTakenForTheNext_data()
{
    QTest::addColumn<bool>("set");
    QTest::newRow("get") << false;
    QTest::newRow("set") << true;
}

void TestRemoteHostile::lateAnswerIsNeverTakenForTheNext()
{
    QFETCH(bool, set);
    const QByteArray session = start();
    QVERIFY(!session.isEmpty());
    // The first answer comes after the time-out; what was asked after it is
    // answered after the late one, on the same connection.
    VarnHalRemote::setTimeout(1000);
    m_peer->lateMs = 1500;
    m_peer->mode = HostilePeer::LateFirst;
    if (set) {
        QCOMPARE(varn_setItem(session.constData(), "0.0.1.VoltageSet", "0"), int(VARN_ERROR));
        // The late "0" of the first set must not pass for this set's answer.
        QCOMPARE(varn_setItem(session.constData(), "0.0.2.VoltageSet", "5"), 5);
    } else {
        QCOMPARE(
            qualityOf(varn_getItem(session.constData(), "0.0.1.VoltageSet")), QByteArray("004"));
        const VarnItem next = varn_getItem(session.constData(), "0.0.2.CurrentSet");
        QCOMPARE(valueOf(next), QByteArray("value of 0.0.2.CurrentSet"));
        QCOMPARE(qualityOf(next), QByteArray("002"));
    }
}

void TestRemoteHostile::endlessAnswersAreCapped_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("set");
    QTest::newRow("record without end") << int(HostilePeer::EndlessRecord) << false;
    QTest::newRow("digits without end") << int(HostilePeer::EndlessDecimal) << true;
    QTest::newRow("bytes without end, no prefix") << int(HostilePeer::EndlessJunk) << false;
}

void TestRemoteHostile::endlessAnswersAreCapped()
{
    QFETCH(int, mode);
    QFETCH(bool, set);
    const QByteArray session = start();
    QVERIFY(!session.isEmpty());
    VarnHalRemote::setTimeout(3000);
    m_peer->mode = mode;
    for (int round = 0; round < 3; ++round) {
        if (set) {
            QCOMPARE(varn_setItem(session.constData(), "0.0.1.VoltageSet", "0"), int(VARN_ERROR));
        } else {
            const VarnItem item = varn_getItem(session.constData(), "0.0.1.VoltageSet");
            QCOMPARE(qualityOf(item), QByteArray("004"));
        }
    }
    // The client reads no more than an answer can carry, so the peer could
    // send no more than its queues and the sockets' buffers hold; a client
    // that read on until the time-out would have drained hundreds of MiB.
    const qint64 flooded = m_peer->floodBytes;
    QVERIFY(flooded > 0);
    QVERIFY2(flooded < 3 * 16 * 1024 * 1024, qPrintable(QString::number(flooded)));

    // Flood bytes still on the wire may spoil the first request after the
    // flood (an error, never a wrong value); the fresh connection then answers.
    m_peer->mode = HostilePeer::Normal;
    VarnHalRemote::setTimeout(5000);
    const VarnItem first = varn_getItem(session.constData(), "0.0.2.CurrentSet");
    QVERIFY2(qualityOf(first) == "004" || valueOf(first) == "value of 0.0.2.CurrentSet",
        valueOf(first).constData());
    QCOMPARE(valueOf(varn_getItem(session.constData(), "0.0.2.CurrentSet")),
        QByteArray("value of 0.0.2.CurrentSet"));
}

void TestRemoteHostile::brokenVersionIsAnError_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("refused: the prefix only") << int(HostilePeer::EmptyVersion);
    QTest::newRow("cut, then silence") << int(HostilePeer::CutVersion);
    QTest::newRow("cut, then closed") << int(HostilePeer::CutVersionClosed);
    QTest::newRow("not a number") << int(HostilePeer::MalformedVersion);
    QTest::newRow("five parts") << int(HostilePeer::FivePartVersion);
}

// Only a whole version of four numbers is one; anything else is the error
// record, never a value of good quality.
void TestRemoteHostile::brokenVersionIsAnError()
{
    QFETCH(int, mode);
    const QByteArray session = start();
    QVERIFY(!session.isEmpty());
    QCOMPARE(valueOf(varn_getItem(session.constData(), "ServerVersion")), QByteArray("9.8.7.6"));
    VarnHalRemote::setTimeout(1000);
    m_peer->mode = mode;
    const VarnItem broken = varn_getItem(session.constData(), "ServerVersion");
    QCOMPARE(valueOf(broken), QByteArray());
    QCOMPARE(qualityOf(broken), QByteArray("004"));
}

void TestRemoteHostile::failedLoginSaysWhy_data()
{
    QTest::addColumn<QByteArray>("certificate");
    QTest::addColumn<int>("loginResult");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("untrusted certificate") << QByteArray("self") << 0 << true << int(VARN_ERROR)
                                           << QByteArray("(subject CN=localhost) is not trusted");
    QTest::newRow("certificate of another host")
        << QByteArray("wronghost") << 0 << true << int(VARN_ERROR)
        << QByteArray("(subject CN=wrong-host.invalid) is not trusted");
    QTest::newRow("wrong password") << QByteArray("server") << int(VARN_WRONG_PASSWORD) << true
                                    << int(VARN_WRONG_PASSWORD) << QByteArray("wrong password");
    QTest::newRow("no service") << QByteArray("server") << 0 << false << int(VARN_ERROR)
                                << QByteArray("no service answers at localhost:");
}

void TestRemoteHostile::failedLoginSaysWhy()
{
    QFETCH(QByteArray, certificate);
    QFETCH(int, loginResult);
    QFETCH(bool, listening);
    QFETCH(int, result);
    QFETCH(QByteArray, reason);
    m_peer = std::make_unique<HostilePeer>(m_certificates.path((certificate + ".pem").constData()),
        m_certificates.path((certificate + ".key").constData()));
    m_peer->loginResult = loginResult;
    if (listening) {
        m_port = m_peer->listen();
    } else {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        m_port = probe.serverPort();
    }
    QVERIFY(m_port != 0);
    const QByteArray session = valueOf(varn_getItem("hostile", "SessionName"));
    QCOMPARE(varn_connect(session.constData(), url().constData()), result);
    const QByteArray text = connectError(session);
    QVERIFY2(text.contains(reason), text.constData());
    // The password never appears in the reason.
    QVERIFY(!text.contains(",pw"));
}

QTEST_MAIN(TestRemoteHostile)
#include "tst_remotehostile.moc"
