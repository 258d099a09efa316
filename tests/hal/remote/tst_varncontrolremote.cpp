// VarnControl with connection type 4: logs in to varn-hal-service over
// verified TLS with the password from the credential store, lists the
// simulated SCPI device behind the service, shows its values, and a voltage
// edited in the channel table reaches the device.

#include "credentials.h"
#include "halservicefixture.h"
#include "hostilepeer.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "testprompter.h"
#include "varn_sim_process.h"
#include "varncontrol.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {
// Given to the simulator at its start and expected again as the number of rows in the channel
// table.
constexpr int channelCount = 3;
constexpr int serial = 480123;
// Upper limit for each polled check. The QTRY macros go on as soon as the condition holds, so a
// high value costs time only on failure.
constexpr int waitMs = 15000;

// Gives an empty text for a cell that has no item yet, so the polling checks can start before the
// table is filled.
QString cellText(QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}
} // namespace

// Simulator, service and credential store live for the whole run, while each test writes its own
// settings and builds a new window.
class TestVarnControlRemote : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listsTheDeviceAndSetsAVoltage();
    void failedConnectSaysWhy_data();
    void failedConnectSaysWhy();

private:
    TestCertificates m_certificates;
    VarnSimProcess m_sim;
    HalServiceProcess m_service;
    MemoryCredentialStore m_credentials;
};

void TestVarnControlRemote::initTestCase()
{
    // The order matters: the service needs the certificate files, and its settings need the
    // simulator's address, so both come before it. Settings and user are written before the
    // service starts.
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QString::number(channelCount),
                 QStringLiteral("--serial-number"), QString::number(serial)}),
        qPrintable(m_sim.errorString()));
    QVERIFY(m_service.writeSettings(QStringLiteral("varn-scpi://") + m_sim.address()));
    QVERIFY(m_service.addUser(QStringLiteral("operator"), "remote-pw", QStringLiteral("write")));
    QVERIFY2(m_service.start(m_certificates.path("server.pem"), m_certificates.path("server.key")),
        qPrintable(m_service.errorString()));
    QVERIFY(trustAuthorityForUser(m_certificates.path("ca.pem"),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Varn Quendral GmbH/varnhal-ca.pem")));
    // The memory store has to be in place before the password is set, or the password would go to
    // whichever store was active before.
    Credentials::setStore(&m_credentials);
    QVERIFY(
        Credentials::setValue(QLatin1String(Credentials::halPassword), QStringLiteral("remote-pw"))
            .ok());
}

void TestVarnControlRemote::cleanupTestCase()
{
    // The store is a member of this object, so the pointer to it is withdrawn before the object
    // goes away.
    Credentials::setStore(nullptr);
    m_service.stop();
    m_sim.stop();
}

void TestVarnControlRemote::listsTheDeviceAndSetsAVoltage()
{
    QSettings *settings = Settings::settings();
    // Settings left by an earlier test would otherwise mix with the ones written here.
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 4);
    settings->setValue(
        QStringLiteral("HAL/IpAddress"), QStringLiteral("localhost:%1").arg(m_service.port()));
    settings->setValue(QStringLiteral("HAL/Username"), QStringLiteral("operator"));
    settings->sync();
    // Declared ahead of the window so that it outlives it, even when a failed check leaves the
    // function early.
    TestPrompter prompter;

    // Nothing below asks for a connect: the window logs in by itself from the settings and the
    // stored password, so both must be complete by now.
    auto window = std::make_unique<VarnControl>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("table"));
    auto *modules = window->findChild<QListWidget *>(QStringLiteral("lstModules"));
    // findChild gives null when no child has that type and object name, and both pointers are used
    // without another test below.
    QVERIFY(table && modules);
    QTRY_COMPARE_WITH_TIMEOUT(modules->count(), 1, waitMs);
    QVERIFY2(modules->item(0)->text().contains(QLatin1String("6.")),
        qPrintable(modules->item(0)->text()));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), channelCount, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        window->findChild<QLabel *>(QStringLiteral("moduleSerialNumber"))->text(),
        QString::number(serial), waitMs);

    // The change starts at the device this time. Channel 1 is row 1, and the measured voltage is
    // shown in column 1, next to the set voltage in column 0.
    QVERIFY(m_sim.command("set 1 VoltageMeasure 812.5"));
    QTRY_COMPARE_WITH_TIMEOUT(cellText(table, 1, 1), QStringLiteral("812.5"), waitMs);

    // What an edit of the channel table hands on: the value typed into Vset of channel 2.
    window->tableCellDataChanged(2, 0, QStringLiteral("432.5"));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(2, "VoltageSet"), QByteArray("432.5"), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cellText(table, 2, 0), QStringLiteral("432.5"), waitMs);
    window.reset();
}

void TestVarnControlRemote::failedConnectSaysWhy_data()
{
    // The peer column decides what listens at the port: "service" is the running service, "self" a
    // peer with the self-signed certificate, "none" nothing at all.
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong password") << "service"
                                    << "not-the-pw"
                                    << "wrong password";
    // The password is the right one in this row and the next, so the reason shown can only come
    // from the certificate or the missing service.
    QTest::newRow("untrusted certificate") << "self"
                                           << "remote-pw"
                                           << "(subject CN=localhost) is not trusted";
    // The expected text stops at the colon because the port is not known until the test runs.
    QTest::newRow("no service") << "none"
                                << "remote-pw"
                                << "no service answers at localhost:";
}

void TestVarnControlRemote::failedConnectSaysWhy()
{
    QFETCH(QString, peer);
    QFETCH(QString, password);
    QFETCH(QString, reason);
    // Kept outside the branch so that the peer goes on listening until the test ends.
    std::unique_ptr<HostilePeer> hostile;
    quint16 port = m_service.port();
    if (peer == QLatin1String("self")) {
        hostile = std::make_unique<HostilePeer>(
            m_certificates.path("self.pem"), m_certificates.path("self.key"));
        port = hostile->listen();
    } else if (peer == QLatin1String("none")) {
        // Port 0 lets the system choose a free port. The probe is destroyed at the end of this
        // block, which leaves a port number where nobody listens.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QVERIFY(port != 0);
    QVERIFY(Credentials::setValue(QLatin1String(Credentials::halPassword), password).ok());
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 4);
    settings->setValue(QStringLiteral("HAL/IpAddress"), QStringLiteral("localhost:%1").arg(port));
    settings->setValue(QStringLiteral("HAL/Username"), QStringLiteral("operator"));
    settings->sync();
    TestPrompter prompter;

    auto window = std::make_unique<VarnControl>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Joins the texts of all labels in the status bar, so the test does not depend on which label
    // carries the reason. It reads them anew on each call, as the polling needs.
    const auto statusText = [&window]() {
        QStringList texts;
        for (const QLabel *label : window->statusBar()->findChildren<QLabel *>())
            texts << label->text();
        return texts.join(QLatin1Char('|'));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(statusText().contains(reason), qPrintable(statusText()), waitMs);
    QVERIFY(statusText().contains(QStringLiteral("Not connected to VarnHAL at localhost")));
    // The status text may name the host and the reason, but never the password that was tried.
    QVERIFY(!statusText().contains(password));
    window.reset();
    // The store is shared by all tests, so the password that works is put back after a row that
    // replaced it.
    QVERIFY(
        Credentials::setValue(QLatin1String(Credentials::halPassword), QStringLiteral("remote-pw"))
            .ok());
}

QTEST_MAIN(TestVarnControlRemote)
#include "tst_varncontrolremote.moc"
