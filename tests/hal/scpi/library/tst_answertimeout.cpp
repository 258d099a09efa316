// A device that stops answering is lost one answer time-out after the request that got no
// answer, wherever the silence begins: over TCP, on a serial line with and without echo, and
// for the legacy protocol on a paced serial line, each against the simulated device.
#include "varn_hal_scpi.h"
#include "varn_sim_process.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

namespace {
constexpr int AnswerTimeoutMs = 2000;
// Room for a loaded machine (a late timer, a slow turn of the event loop) and for a command
// still being echoed byte by byte when the device fell silent. A second whole time-out does
// not fit in it.
constexpr int LateMarginMs = 1500;
constexpr int Patience = 15000;

QElapsedTimer logClock;

// What the library logs, timed on arrival: when each request was handed to the line, when the
// device was declared lost, and every time the answer timer ran but the library waited on.
struct Journal
{
    qint64 lastRequestMs = -1;
    QList<qint64> lostAfterRequestMs;
    QList<QPair<qint64, qint64>> waitedOn; // ms since the request left, ms waited more
    QStringList other;
};
Journal journal;

void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    static const QRegularExpression waitingMore(QStringLiteral(
        "^No answer (\\d+) ms after the request left or last echoed: waiting (\\d+) ms more$"));
    const qint64 now = logClock.elapsed();
    if (text.startsWith(QLatin1String("Request "))) {
        journal.lastRequestMs = now;
        return;
    }
    if (text == QLatin1String("Connection to device lost.")) {
        journal.lostAfterRequestMs << now - journal.lastRequestMs;
        return;
    }
    const QRegularExpressionMatch match = waitingMore.match(text);
    if (match.hasMatch()) {
        journal.waitedOn << qMakePair(
            match.captured(1).toLongLong(), match.captured(2).toLongLong());
        return;
    }
    if (journal.other.size() < 20)
        journal.other << text;
}

QByteArray alive(VarnHalScpi &device)
{
    return QByteArray(device.getValue("6.0.Alive").value);
}

// Where the monotonic clock, which Qt's timers follow, stands in its half second.
int halfSecondPhase()
{
    return int((logClock.msecsSinceReference() + logClock.elapsed()) % 500);
}
} // namespace

class TestAnswerTimeout : public QObject
{
    Q_OBJECT

private slots:
    void silentDeviceIsLostOneTimeOutAfterItsRequest_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("SCPI over TCP") << false << QByteArray("varn-scpi") << QStringList();
        QTest::newRow("SCPI on a serial line in fast mode")
            << true << QByteArray("varn-scpi") << QStringList();
        QTest::newRow("SCPI on a serial line in echo mode")
            << true << QByteArray("varn-scpi")
            << QStringList {QStringLiteral("--firmware-name"), QStringLiteral("J62R4")};
        QTest::newRow("legacy device on a serial line")
            << true << QByteArray("varn-krx")
            << QStringList {QStringLiteral("--protocol"), QStringLiteral("krx")};
    }

    void silentDeviceIsLostOneTimeOutAfterItsRequest()
    {
        QFETCH(bool, serial);
        QFETCH(QByteArray, scheme);
        QFETCH(QStringList, arguments);
        VarnSimProcess sim;
        QVERIFY2(serial ? sim.startSerial(arguments) : sim.startTcp(arguments),
            qPrintable(sim.errorString()));
        VarnHalScpi device;
        QCOMPARE(device.connect(scheme + "://" + sim.address().toLatin1(), true), int(VARN_OK));
        QTRY_COMPARE_WITH_TIMEOUT(alive(device), QByteArray("1"), Patience);

        journal = Journal();
        logClock.start();
        QLoggingCategory::setFilterRules(QStringLiteral("varn.scpi.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        const auto restore = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            QLoggingCategory::setFilterRules(QString());
        });
        // A coarse timer of 2 s runs up to 100 ms early or late, by where in the half second
        // it ends: silences begun across the half second meet both.
        for (const int phase : {40, 120, 200, 290, 370, 450}) {
            QTest::qWait((phase - halfSecondPhase() + 500) % 500);
            const int lost = journal.lostAfterRequestMs.size();
            QVERIFY(sim.command("silent 1"));
            QTRY_VERIFY_WITH_TIMEOUT(journal.lostAfterRequestMs.size() > lost, Patience);
            QTRY_COMPARE(alive(device), QByteArray("0"));
            QVERIFY(sim.command("silent 0"));
            QTRY_COMPARE_WITH_TIMEOUT(alive(device), QByteArray("1"), Patience);
        }
        QCOMPARE(device.disconnect(), int(VARN_OK));

        // The library's own reckoning, which a late timer on a loaded machine does not change:
        // when its timer runs before the answer is overdue it waits only for what is left of
        // the time-out, never for a second one.
        for (const auto &wait : qAsConst(journal.waitedOn)) {
            QVERIFY2(wait.first + wait.second <= AnswerTimeoutMs,
                qPrintable(QStringLiteral("waited %1 ms more at %2 ms after the request left")
                               .arg(wait.second)
                               .arg(wait.first)));
        }
        // On the clock: never before the time-out, and well before a second one would end.
        const QString log = journal.other.join(QLatin1Char('\n'));
        QCOMPARE(journal.lostAfterRequestMs.size(), 6);
        for (const qint64 ms : qAsConst(journal.lostAfterRequestMs)) {
            QVERIFY2(ms >= AnswerTimeoutMs - 2 && ms <= AnswerTimeoutMs + LateMarginMs,
                qPrintable(QStringLiteral("lost %1 ms after the request\n%2").arg(ms).arg(log)));
        }
    }
};

QTEST_GUILESS_MAIN(TestAnswerTimeout)
#include "tst_answertimeout.moc"
