// The remote HAL client library against varn-hal-service on loopback, with
// certificates made at test time, and the simulated SCPI device behind the
// service: login and items, refused logins, refused certificates, and a
// service that splits, delays or drops its answers.

#include "halservicefixture.h"
#include "varn_hal_service.h"
#include "varn_sim_process.h"
#include "varnhalremote.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QByteArray password = "s3cret-pw";

QString userAuthorityFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Varn Quendral GmbH/varnhal-ca.pem");
}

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

QByteArray newSession()
{
    return valueOf(varn_getItem("t", "SessionName"));
}

} // namespace

class TestRemoteService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void loginItemsAndLogout();
    void refusedLogins_data();
    void refusedLogins();
    void readOnlyUserCannotSet();
    void secondConnectOfOneNameIsRefused();
    void untrustedServicesAreRefused_data();
    void untrustedServicesAreRefused();
    void authorityFromSslCertFile();
    void answerInTwoPiecesIsReadWhole();
    void lateAnswerDoesNotPoisonTheNext();
    void serviceThatClosesGivesErrors();
    void reentrantCallsFailCleanly();

private:
    QByteArray url(const QByteArray &user = "operator", const QByteArray &pw = password) const;
    QByteArray login();
    QByteArray moduleAddress(const QByteArray &session);

    TestCertificates m_certificates;
    VarnSimProcess m_sim;
    HalServiceProcess m_service;
    QByteArrayList m_open;
};

QByteArray TestRemoteService::url(const QByteArray &user, const QByteArray &pw) const
{
    return "hal://localhost:" + QByteArray::number(m_service.port()) + "/can0," + user + ',' + pw;
}

QByteArray TestRemoteService::login()
{
    const QByteArray session = newSession();
    const int result = varn_connect(session.constData(), url().constData());
    if (result != VARN_OK)
        return QByteArray();
    m_open << session;
    return session;
}

QByteArray TestRemoteService::moduleAddress(const QByteArray &session)
{
    QByteArray list;
    QElapsedTimer clock;
    clock.start();
    while (list.isEmpty() && clock.elapsed() < 10000) {
        list = valueOf(varn_getItem(session.constData(), "6.ModuleList"));
        if (list.isEmpty())
            QTest::qWait(100);
    }
    return list.isEmpty() ? QByteArray() : "6." + list.split(',').first();
}

void TestRemoteService::initTestCase()
{
    QVERIFY(VarnHalRemote::supportsSsl());
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QStringLiteral("4"),
                 QStringLiteral("--serial-number"), QStringLiteral("480077")}),
        qPrintable(m_sim.errorString()));
    QVERIFY(m_service.writeSettings(QStringLiteral("varn-scpi://") + m_sim.address()));
    QVERIFY2(m_service.addUser(QStringLiteral("operator"), password, QStringLiteral("write")),
        qPrintable(m_service.errorString()));
    QVERIFY(m_service.addUser(QStringLiteral("viewer"), "look", QStringLiteral("read")));
    QVERIFY(m_service.addUser(QStringLiteral("nobody"), "none", QStringLiteral("none")));
    QVERIFY2(m_service.start(m_certificates.path("server.pem"), m_certificates.path("server.key")),
        qPrintable(m_service.errorString()));
    QVERIFY(trustAuthorityForUser(m_certificates.path("ca.pem"), userAuthorityFile()));
}

void TestRemoteService::init()
{
    QVERIFY(m_service.command("split 0"));
    QVERIFY(m_service.command("slow 0"));
    QVERIFY(varn_setItem("t", "NetworkTimeout", "5") == VARN_OK);
    m_open.clear();
}

void TestRemoteService::cleanup()
{
    for (const QByteArray &session : qAsConst(m_open))
        varn_disconnect(session.constData());
    m_open.clear();
}

void TestRemoteService::cleanupTestCase()
{
    m_service.stop();
    m_sim.stop();
}

void TestRemoteService::loginItemsAndLogout()
{
    const QByteArray session = newSession();
    QCOMPARE(varn_connect(session.constData(), url().constData()), int(VARN_OK));
    m_open << session;

    // Local items of a connected session.
    QCOMPARE(valueOf(varn_getItem(session.constData(), "SessionName")), session);
    QCOMPARE(valueOf(varn_getItem(session.constData(), "ServerVersion")), QByteArray("1.1.2.0"));
    QCOMPARE(qualityOf(varn_getItem(session.constData(), "ServerVersion")), QByteArray("002"));

    const QByteArray module = moduleAddress(session);
    QVERIFY(!module.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(varn_getItem(session.constData(), module + ".SerialNumber")),
        QByteArray("480077"), 10000);

    // A set reaches the device behind the service.
    const QByteArray voltage = module + ".2.VoltageSet";
    QCOMPARE(varn_setItem(session.constData(), voltage.constData(), "1250.5"), int(VARN_OK));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(2, "VoltageSet").toDouble(), 1250.5, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        valueOf(varn_getItem(session.constData(), voltage.constData())).toDouble(), 1250.5, 10000);

    const VarnItemProperty property =
        varn_getItemProperty(session.constData(), voltage.constData());
    QCOMPARE(field(property.quality, sizeof property.quality), QByteArray("002"));
    QVERIFY(!field(property.type, sizeof property.type).isEmpty());

    char buffer[512];
    QCOMPARE(
        varn_getItemString(session.constData(), voltage.constData(), buffer, sizeof buffer), 0);
    QVERIFY2(QByteArray(buffer).startsWith(voltage + ';'), buffer);

    QCOMPARE(varn_disconnect(session.constData()), int(VARN_OK));
    m_open.removeAll(session);
    QCOMPARE(varn_disconnect(session.constData()), int(VARN_WRONG_SESSION_NAME));
    QCOMPARE(qualityOf(varn_getItem(session.constData(), voltage.constData())), QByteArray("004"));
}

void TestRemoteService::refusedLogins_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("pw");
    QTest::addColumn<int>("result");
    QTest::newRow("wrong password") << QByteArray("operator") << QByteArray("guess") << 4;
    QTest::newRow("empty password") << QByteArray("operator") << QByteArray() << 4;
    QTest::newRow("unknown user") << QByteArray("mallory") << password << 3;
    QTest::newRow("user without rights") << QByteArray("nobody") << QByteArray("none") << 5;
}

void TestRemoteService::refusedLogins()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, pw);
    QFETCH(int, result);
    const QByteArray session = newSession();
    QCOMPARE(varn_connect(session.constData(), url(user, pw).constData()), result);
    // Still logged out: nothing of the session reaches the service.
    QCOMPARE(
        varn_setItem(session.constData(), "6.0.0.VoltageSet", "1"), int(VARN_WRONG_SESSION_NAME));
    QCOMPARE(qualityOf(varn_getItem(session.constData(), "6.ModuleList")), QByteArray("004"));
    QCOMPARE(varn_disconnect(session.constData()), int(VARN_WRONG_SESSION_NAME));
}

void TestRemoteService::readOnlyUserCannotSet()
{
    const QByteArray session = newSession();
    QCOMPARE(varn_connect(session.constData(), url("viewer", "look").constData()), int(VARN_OK));
    m_open << session;
    QVERIFY(!moduleAddress(session).isEmpty());
    QCOMPARE(varn_setItem(session.constData(), "6.0.0.VoltageSet", "10"), int(VARN_NOT_AUTHORIZED));
}

void TestRemoteService::secondConnectOfOneNameIsRefused()
{
    const QByteArray session = login();
    QVERIFY(!session.isEmpty());
    QCOMPARE(varn_connect(session.constData(), url().constData()), int(VARN_WRONG_SESSION_NAME));
    // The first connection is untouched.
    QCOMPARE(valueOf(varn_getItem(session.constData(), "ServerVersion")), QByteArray("1.1.2.0"));
}

void TestRemoteService::untrustedServicesAreRefused_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("trustAuthority");
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("self-signed") << QStringLiteral("self") << true << QByteArray("localhost");
    QTest::newRow("another host's name")
        << QStringLiteral("wronghost") << true << QByteArray("localhost");
    QTest::newRow("authority not trusted")
        << QStringLiteral("server") << false << QByteArray("localhost");
}

void TestRemoteService::untrustedServicesAreRefused()
{
    QFETCH(QString, certificate);
    QFETCH(bool, trustAuthority);
    QFETCH(QByteArray, host);
    HalServiceProcess service;
    QVERIFY(service.writeSettings(QStringLiteral("varn-scpi://") + m_sim.address()));
    QVERIFY(service.addUser(QStringLiteral("operator"), password, QStringLiteral("write")));
    const QByteArray base = certificate.toLatin1();
    QVERIFY2(service.start(m_certificates.path((base + ".pem").constData()),
                 m_certificates.path((base + ".key").constData())),
        qPrintable(service.errorString()));
    QVERIFY(trustAuthorityForUser(
        trustAuthority ? m_certificates.path("ca.pem") : QString(), userAuthorityFile()));

    const QByteArray session = newSession();
    const QByteArray target =
        "hal://" + host + ':' + QByteArray::number(service.port()) + "/can0,operator," + password;
    QCOMPARE(varn_connect(session.constData(), target.constData()), int(VARN_ERROR));
    // Nothing, the password above all, was sent after the handshake.
    QCOMPARE(service.requestCount(), qint64(0));
    QCOMPARE(varn_disconnect(session.constData()), int(VARN_WRONG_SESSION_NAME));

    QVERIFY(trustAuthorityForUser(m_certificates.path("ca.pem"), userAuthorityFile()));
}

void TestRemoteService::authorityFromSslCertFile()
{
    QVERIFY(trustAuthorityForUser(QString(), userAuthorityFile()));
    qputenv("SSL_CERT_FILE", m_certificates.path("ca.pem").toLocal8Bit());
    const QByteArray session = login();
    qunsetenv("SSL_CERT_FILE");
    QVERIFY(trustAuthorityForUser(m_certificates.path("ca.pem"), userAuthorityFile()));
    QVERIFY(!session.isEmpty());
}

void TestRemoteService::answerInTwoPiecesIsReadWhole()
{
    const QByteArray session = login();
    QVERIFY(!session.isEmpty());
    const QByteArray module = moduleAddress(session);
    QVERIFY(!module.isEmpty());
    QVERIFY(m_service.command("split 1"));
    for (int round = 0; round < 3; ++round) {
        const VarnItem item =
            varn_getItem(session.constData(), (module + ".SerialNumber").constData());
        QCOMPARE(valueOf(item), QByteArray("480077"));
        QCOMPARE(
            valueOf(varn_getItem(session.constData(), "ServerVersion")), QByteArray("1.1.2.0"));
        QCOMPARE(varn_setItem(session.constData(), (module + ".1.VoltageSet").constData(), "42"),
            int(VARN_OK));
        const VarnItemProperty property =
            varn_getItemProperty(session.constData(), (module + ".1.VoltageSet").constData());
        QCOMPARE(field(property.quality, sizeof property.quality), QByteArray("002"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(1, "VoltageSet").toDouble(), 42.0, 10000);
}

void TestRemoteService::lateAnswerDoesNotPoisonTheNext()
{
    QCOMPARE(varn_setItem("late", "NetworkTimeout", "0.3"), int(VARN_OK));
    const QByteArray session = "late";
    QCOMPARE(varn_connect(session.constData(), url().constData()), int(VARN_OK));
    m_open << session;
    const QByteArray module = moduleAddress(session);
    QVERIFY(!module.isEmpty());
    QVERIFY(m_service.command("slow 800"));
    QCOMPARE(qualityOf(varn_getItem(session.constData(), "6.ModuleList")), QByteArray("004"));
    QVERIFY(m_service.command("slow 0"));
    QTest::qWait(1000); // the late answer has arrived meanwhile
    QCOMPARE(valueOf(varn_getItem(session.constData(), (module + ".SerialNumber").constData())),
        QByteArray("480077"));
    QCOMPARE(varn_setItem(session.constData(), (module + ".0.VoltageSet").constData(), "5"),
        int(VARN_OK));
}

void TestRemoteService::serviceThatClosesGivesErrors()
{
    QCOMPARE(varn_setItem("closing", "NetworkTimeout", "1"), int(VARN_OK));
    const QByteArray session = "closing";
    QCOMPARE(varn_connect(session.constData(), url().constData()), int(VARN_OK));
    m_open << session;
    QVERIFY(m_service.command("close-next"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(qualityOf(varn_getItem(session.constData(), "6.ModuleList")), QByteArray("004"));
    QCOMPARE(varn_setItem(session.constData(), "6.0.0.VoltageSet", "7"), int(VARN_ERROR));
    QCOMPARE(valueOf(varn_getItem(session.constData(), "ServerVersion")), QByteArray());
    const VarnItemProperty property = varn_getItemProperty(session.constData(), "6.0.0.VoltageSet");
    QCOMPARE(field(property.quality, sizeof property.quality), QByteArray("004"));
    QCOMPARE(varn_disconnect(session.constData()), int(VARN_ERROR));
    m_open.removeAll(session);
    // No wait runs beyond the one-second time-out; most end at once.
    QVERIFY2(clock.elapsed() < 5 * 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(varn_disconnect(session.constData()), int(VARN_WRONG_SESSION_NAME));
}

void TestRemoteService::reentrantCallsFailCleanly()
{
    const QByteArray session = login();
    QVERIFY(!session.isEmpty());
    const QByteArray module = moduleAddress(session);
    QVERIFY(!module.isEmpty());
    const QByteArray serial = module + ".SerialNumber";

    // Timers run inside the exchange; their calls into the same session must
    // neither mix bytes into it nor destroy it.
    int innerSet = -1;
    int innerDisconnect = -1;
    QByteArray innerQuality;
    QTimer::singleShot(0, this, [&]() {
        innerSet = varn_setItem(session.constData(), (module + ".0.VoltageSet").constData(), "9");
        innerQuality = qualityOf(varn_getItem(session.constData(), serial.constData()));
        innerDisconnect = varn_disconnect(session.constData());
    });
    const VarnItem outer = varn_getItem(session.constData(), serial.constData());
    QCOMPARE(valueOf(outer), QByteArray("480077"));
    QCOMPARE(innerSet, int(VARN_ERROR));
    QCOMPARE(innerQuality, QByteArray("004"));
    QCOMPARE(innerDisconnect, int(VARN_ERROR));
    // The session is still there and answers.
    QCOMPARE(valueOf(varn_getItem(session.constData(), serial.constData())), QByteArray("480077"));
}

QTEST_MAIN(TestRemoteService)
#include "tst_remoteservice.moc"
