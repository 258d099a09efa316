// The remote HAL client library against varn-hal-service on loopback, with
// certificates made at test time and the simulated SCPI device behind the
// service: login and items, refused logins and refused certificates.

#include "remoteclienttest.h"
#include "varnhalremote.h"

#include <QtTest>

// The slots share one service and one simulator, started once in initTestCase, since certificates
// and processes are costly to set up. Each test opens its sessions under fresh names from
// newSession and lists the connected ones in m_open, so cleanup can close them even when a failed
// check has left the test early.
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
    void pendingTimeoutHoldsFromConnect();
    void untrustedServicesAreRefused_data();
    void untrustedServicesAreRefused();
    void authorityFromSslCertFile();

private:
    // Connects as the default user and returns the session name, or an empty array when the
    // connect is refused, so callers must check isEmpty() before using it.
    QByteArray login();
    QByteArray url(const QByteArray &user = "operator", const QByteArray &pw = testPassword()) const
    {
        return m_bed.url(user, pw);
    }
    static QByteArray moduleAddress(const QByteArray &session)
    {
        return RemoteTestBed::moduleAddress(session);
    }

    RemoteTestBed m_bed;
    // These references point into m_bed. Members are initialized in order of declaration, so m_bed
    // has to stay above them.
    TestCertificates &m_certificates = m_bed.certificates;
    VarnSimProcess &m_sim = m_bed.sim;
    HalServiceProcess &m_service = m_bed.service;
    // Sessions that cleanup still has to disconnect; a name goes in only after its connect has
    // succeeded.
    QByteArrayList m_open;
};

QByteArray TestRemoteService::login()
{
    const QByteArray session = newSession();
    const int result = varn_connect(session.constData(), url().constData());
    if (result != VARN_OK)
        return QByteArray();
    m_open << session;
    return session;
}

void TestRemoteService::initTestCase()
{
    // Without TLS support every connect below would fail for the same unhelpful reason, so this is
    // settled before any process starts.
    QVERIFY(VarnHalRemote::supportsSsl());
    QString error;
    QVERIFY2(m_bed.start(&error), qPrintable(error));
}

void TestRemoteService::init()
{
    // The time-out belongs to the client library, not to a session. pendingTimeoutHoldsFromConnect
    // raises it to 7500 ms, and this line keeps that from reaching the next test.
    VarnHalRemote::setTimeout(5000);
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
    // The service goes first because it is the simulator's client; the other order would take the
    // device away from a running service.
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
    // The serial number is polled for up to 10 s, as the service may list a module before it has
    // read the module's values.
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(varn_getItem(session.constData(), module + ".SerialNumber")),
        QByteArray("480077"), 10000);

    // A set reaches the device behind the service.
    const QByteArray voltage = module + ".2.VoltageSet";
    QCOMPARE(varn_setItem(session.constData(), voltage.constData(), "1250.5"), int(VARN_OK));
    // The value is looked up in the simulator first, which proves that it went through the
    // service; the read through the client that follows checks the way back.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(2, "VoltageSet").toDouble(), 1250.5, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        valueOf(varn_getItem(session.constData(), voltage.constData())).toDouble(), 1250.5, 10000);

    const VarnItemProperty property =
        varn_getItemProperty(session.constData(), voltage.constData());
    QCOMPARE(field(property.quality, sizeof property.quality), QByteArray("002"));
    QVERIFY(!field(property.type, sizeof property.type).isEmpty());

    char buffer[512];
    // Success is 0 here, and the text starts with the item's address and a semicolon.
    QCOMPARE(
        varn_getItemString(session.constData(), voltage.constData(), buffer, sizeof buffer), 0);
    QVERIFY2(QByteArray(buffer).startsWith(voltage + ';'), buffer);

    QCOMPARE(varn_disconnect(session.constData()), int(VARN_OK));
    // The test has closed this session itself, so cleanup must not try it again.
    m_open.removeAll(session);
    // A closed name is treated like one that was never connected: a second disconnect is refused,
    // and a read still returns a record, with quality 004.
    QCOMPARE(varn_disconnect(session.constData()), int(VARN_WRONG_SESSION_NAME));
    QCOMPARE(qualityOf(varn_getItem(session.constData(), voltage.constData())), QByteArray("004"));
}

void TestRemoteService::refusedLogins_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("pw");
    QTest::addColumn<int>("result");
    // The last column is the plain number varn_connect returns: 4 for a wrong or empty password, 3
    // for an unknown user, 5 for a known user without rights.
    QTest::newRow("wrong password") << QByteArray("operator") << QByteArray("guess") << 4;
    QTest::newRow("empty password") << QByteArray("operator") << QByteArray() << 4;
    QTest::newRow("unknown user") << QByteArray("mallory") << testPassword() << 3;
    QTest::newRow("user without rights") << QByteArray("nobody") << QByteArray("none") << 5;
}

void TestRemoteService::refusedLogins()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, pw);
    QFETCH(int, result);
    const QByteArray session = newSession();
    // The session is not added to m_open, because a refused connect leaves nothing to close.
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
    // Listing modules has to work first. It shows that the viewer is logged in and may read, so
    // the refusal below concerns the set alone.
    QVERIFY(!moduleAddress(session).isEmpty());
    QCOMPARE(varn_setItem(session.constData(), "6.0.0.VoltageSet", "10"), int(VARN_NOT_AUTHORIZED));
}

void TestRemoteService::secondConnectOfOneNameIsRefused()
{
    const QByteArray session = login();
    QVERIFY(!session.isEmpty());
    // User, password and address are the same as in the first connect, so only the name already in
    // use can cause the refusal.
    QCOMPARE(varn_connect(session.constData(), url().constData()), int(VARN_WRONG_SESSION_NAME));
    // The first connection is untouched.
    QCOMPARE(valueOf(varn_getItem(session.constData(), "ServerVersion")), QByteArray("1.1.2.0"));
}

void TestRemoteService::pendingTimeoutHoldsFromConnect()
{
    const QByteArray session = newSession();
    // NetworkTimeout is accepted for a name that is not connected yet, unlike the VoltageSet in
    // refusedLogins. The value is in seconds: 7.5 reads back as "7.500" and becomes 7500 ms in the
    // library once the connect is made.
    QCOMPARE(varn_setItem(session.constData(), "NetworkTimeout", "7.5"), int(VARN_OK));
    QCOMPARE(valueOf(varn_getItem(session.constData(), "NetworkTimeout")), QByteArray("7.500"));
    QCOMPARE(varn_connect(session.constData(), url().constData()), int(VARN_OK));
    m_open << session;
    QCOMPARE(VarnHalRemote::timeout(), 7500);
    // A connected session keeps the time-out in force; a new one waits for the next connect.
    QCOMPARE(varn_setItem(session.constData(), "NetworkTimeout", "9"), int(VARN_OK));
    QCOMPARE(valueOf(varn_getItem(session.constData(), "NetworkTimeout")), QByteArray("7.500"));
    QCOMPARE(VarnHalRemote::timeout(), 7500);
}

void TestRemoteService::untrustedServicesAreRefused_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("trustAuthority");
    QTest::addColumn<QByteArray>("host");
    // Each row spoils one thing only: the signer, the name in the certificate, or the trust in the
    // authority. The host stays localhost throughout.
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
    // No user is needed: the login must never get that far.
    HalServiceProcess service;
    const QByteArray base = certificate.toLatin1();
    QVERIFY2(service.start(m_certificates.path((base + ".pem").constData()),
                 m_certificates.path((base + ".key").constData())),
        qPrintable(service.errorString()));
    // An empty path leaves the user without a trusted authority, which is what the last row needs.
    QVERIFY(trustAuthorityForUser(
        trustAuthority ? m_certificates.path("ca.pem") : QString(), userAuthorityFile()));

    const QByteArray session = newSession();
    // The address is put together by hand because it must carry the port of this test's own
    // service, not that of the shared one.
    const QByteArray target = "hal://" + host + ':' + QByteArray::number(service.port())
        + "/can0,operator," + testPassword();
    QCOMPARE(varn_connect(session.constData(), target.constData()), int(VARN_ERROR));
    // Nothing, the password above all, was sent after the handshake.
    QCOMPARE(service.requestCount(), qint64(0));
    QCOMPARE(varn_disconnect(session.constData()), int(VARN_WRONG_SESSION_NAME));

    // Later tests log in to the shared service and need the test authority back in the user's
    // file.
    QVERIFY(trustAuthorityForUser(m_certificates.path("ca.pem"), userAuthorityFile()));
}

void TestRemoteService::authorityFromSslCertFile()
{
    // With the user's file out of the way, SSL_CERT_FILE is the only place left from which the
    // authority can come.
    QVERIFY(trustAuthorityForUser(QString(), userAuthorityFile()));
    qputenv("SSL_CERT_FILE", m_certificates.path("ca.pem").toLocal8Bit());
    const QByteArray session = login();
    // The variable and the user's file are put back before the session is checked, because a
    // failing QVERIFY returns at once and would leave both changed.
    qunsetenv("SSL_CERT_FILE");
    QVERIFY(trustAuthorityForUser(m_certificates.path("ca.pem"), userAuthorityFile()));
    QVERIFY(!session.isEmpty());
}

QTEST_MAIN(TestRemoteService)
#include "tst_remoteservice.moc"
