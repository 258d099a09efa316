// VarnControl on connection type 4 against a healthy varn-hal-service for a
// while: no exchange of the window is refused, the module never reads "Not
// connected", a value once shown never turns "?", and the longest gap between
// two turns of the window's event loop is printed. VARN_REMOTE_SOAK_SECONDS
// sets the length of the run (20 s in the suite; a minute by hand).

#include "credentials.h"
#include "halservicefixture.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "testprompter.h"
#include "varn_sim_process.h"
#include "varncontrol.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

// Given to the simulator and later expected as the table's row count, so the two cannot drift
// apart.
constexpr int channelCount = 8;
constexpr int waitMs = 20000;

// At namespace scope because a Qt message handler is a plain function and has no object to keep
// its count in.
int refusedExchanges = 0;
QtMessageHandler previousHandler = nullptr;

// A refusal is counted and goes no further; other messages pass on to the handler installed
// before, so the test's own output still appears.
void countRefusals(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("exchange refused")))
        ++refusedExchanges;
    else if (previousHandler)
        previousHandler(type, context, message);
}

// A cell without an item reads as empty, not as "?", so a row still being filled is not counted as
// an unknown value.
QString cellText(QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

class TestRemotePoll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void healthyServiceShowsNoFalseState();

private:
    TestCertificates m_certificates;
    VarnSimProcess m_sim;
    HalServiceProcess m_service;
    MemoryCredentialStore m_credentials;
};

void TestRemotePoll::initTestCase()
{
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QString::number(channelCount),
                 QStringLiteral("--serial-number"), QStringLiteral("480321")}),
        qPrintable(m_sim.errorString()));
    // The order matters: the simulator must be up for its address to be known, and the settings
    // and the user are written before the service starts on them. The same user and password are
    // given to the window further down.
    QVERIFY(m_service.writeSettings(QStringLiteral("varn-scpi://") + m_sim.address()));
    QVERIFY(m_service.addUser(QStringLiteral("operator"), "poll-pw", QStringLiteral("write")));
    QVERIFY2(m_service.start(m_certificates.path("server.pem"), m_certificates.path("server.key")),
        qPrintable(m_service.errorString()));
    QVERIFY(trustAuthorityForUser(m_certificates.path("ca.pem"),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Varn Quendral GmbH/varnhal-ca.pem")));
    Credentials::setStore(&m_credentials);
    QVERIFY(
        Credentials::setValue(QLatin1String(Credentials::halPassword), QStringLiteral("poll-pw"))
            .ok());
    // Filter rules apply before a message reaches the handler. With debug output of this category
    // filtered out, what is logged there would go uncounted and a zero would prove nothing.
    QLoggingCategory::setFilterRules(QStringLiteral("varn.remote.debug=true"));
    previousHandler = qInstallMessageHandler(countRefusals);
}

void TestRemotePoll::cleanupTestCase()
{
    // The earlier handler returns first, so messages from the shutdown are not counted. The
    // service stops before the simulator it talks to.
    qInstallMessageHandler(previousHandler);
    Credentials::setStore(nullptr);
    m_service.stop();
    m_sim.stop();
}

void TestRemotePoll::healthyServiceShowsNoFalseState()
{
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 4);
    settings->setValue(
        QStringLiteral("HAL/IpAddress"), QStringLiteral("localhost:%1").arg(m_service.port()));
    settings->setValue(QStringLiteral("HAL/Username"), QStringLiteral("operator"));
    settings->sync();
    TestPrompter prompter;

    auto window = std::make_unique<VarnControl>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("table"));
    auto *modules = window->findChild<QListWidget *>(QStringLiteral("lstModules"));
    auto *moduleState = window->findChild<QLabel *>(QStringLiteral("lblConnect"));
    // The sampler below uses these pointers without checking them, so a renamed widget has to fail
    // here.
    QVERIFY(table && modules && moduleState);
    QTRY_COMPARE_WITH_TIMEOUT(modules->count(), 1, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), channelCount, waitMs);
    // Sent straight to the simulator and awaited in the window, which proves the whole way from
    // device through service to table before any counting begins.
    QVERIFY(m_sim.command("set 3 VoltageMeasure 812.5"));
    QTRY_COMPARE_WITH_TIMEOUT(cellText(table, 3, 1), QStringLiteral("812.5"), waitMs);

    // Starts from zero here, so refusals while the connection was being set up are left out.
    refusedExchanges = 0;
    int notConnected = 0;
    int unknownValues = 0;
    int disabledTable = 0;
    qint64 longestGapMs = 0;
    int gapsOverSecond = 0;
    const qint64 requestsBefore = m_service.requestCount();
    QElapsedTimer sinceLastTurn;
    sinceLastTurn.start();
    QTimer sampler;
    // Runs on the window's own event loop, so whatever blocks the window delays the tick too. If a
    // call holds the loop for 1200 ms, the gap comes out at 1200 or a little more, and
    // gapsOverSecond rises by one.
    connect(&sampler, &QTimer::timeout, this, [&]() {
        const qint64 gap = sinceLastTurn.restart();
        longestGapMs = qMax(longestGapMs, gap);
        if (gap > 1000)
            ++gapsOverSecond;
        // One tick can add several to notConnected: the module list, the state label and each
        // label of the status bar are looked at separately.
        if (modules->count() > 0
            && modules->item(0)->text().contains(QLatin1String("Not connected")))
            ++notConnected;
        if (moduleState->text().contains(QLatin1String("Can not connect")))
            ++notConnected;
        for (const QLabel *label : window->statusBar()->findChildren<QLabel *>()) {
            if (label->text().contains(QLatin1String("Not connected")))
                ++notConnected;
        }
        // Counts cells, not ticks: all 8 channels unknown during 10 ticks make 80.
        for (int row = 0; row < table->rowCount(); ++row) {
            if (cellText(table, row, 1) == QLatin1String("?"))
                ++unknownValues;
        }
        if (!table->isEnabled())
            ++disabledTable;
    });
    sampler.start(10);

    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("VARN_REMOTE_SOAK_SECONDS", &ok);
    // An unset, unreadable, zero or negative setting gives 20 s; "60" gives 60000 ms. qWait()
    // keeps the event loop turning, so window and sampler both go on meanwhile.
    QTest::qWait((ok && seconds > 0 ? seconds : 20) * 1000);
    sampler.stop();
    const qint64 requests = m_service.requestCount() - requestsBefore;

    // Printed ahead of the checks, as the first failing QCOMPARE leaves the function. The gaps and
    // the number of requests are reported here without being checked.
    qInfo("type 4 for %d s: longest gap of the window's event loop %lld ms (%d over 1 s), "
          "%lld requests to the service, %d refused exchanges, %d false \"Not connected\" "
          "samples, %d \"?\" cells, %d samples with the table disabled",
        ok && seconds > 0 ? seconds : 20, longestGapMs, gapsOverSecond, requests, refusedExchanges,
        notConnected, unknownValues, disabledTable);
    QCOMPARE(refusedExchanges, 0);
    QCOMPARE(notConnected, 0);
    QCOMPARE(unknownValues, 0);
    QCOMPARE(disabledTable, 0);
    // The device still answers through the window.
    QCOMPARE(cellText(table, 3, 1), QStringLiteral("812.5"));
    // The sampler's function refers to widgets of this window, so the window goes after the
    // sampler has been stopped.
    window.reset();
}

QTEST_MAIN(TestRemotePoll)
#include "tst_remotepoll.moc"
