// A SCPI device that misbehaves on a real TCP socket: answers that arrive
// together or never end, readings that are no numbers, foreign
// identifications, floods of set commands, peers that never accept, and
// addresses that are not host[:port].
#include "fakedevice.h"
#include "scpiresponder.h"
#include "varn_hal_scpi.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QByteArray value(VarnHalScpi &device, const QByteArray &object)
{
    return QByteArray(device.getValue(object).value);
}

QByteArray quality(VarnHalScpi &device, const QByteArray &object)
{
    return QByteArray(device.getValue(object).quality);
}

bool polled(VarnHalScpi &device, int cycles)
{
    return value(device, "CycleCounter").toInt() >= cycles;
}

const QByteArray identification = "*IDN?;:READ:MOD:CHAN?;:READ:FIRM:NAME?;REL?";

// A loopback port whose listener never accepts: its backlog is full, so a
// connect to it waits until it times out.
class DeafListener
{
public:
    DeafListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_filler.connectToHost(QHostAddress::LocalHost, m_port);
        m_filler.waitForConnected(2000);
    }
    ~DeafListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
};
} // namespace

class TestScpiHostile : public QObject
{
    Q_OBJECT

private:
    struct Running
    {
        ScpiResponder responder;
        FakeDevice fake;
        VarnHalScpi device;
    };

    std::unique_ptr<Running> start(const ScpiResponder &responder = ScpiResponder())
    {
        auto running = std::make_unique<Running>();
        running->responder = responder;
        Running *r = running.get();
        r->fake.answer = [r](const QByteArray &line) { return r->responder(line); };
        if (r->device.connect(r->fake.url(), true) != VARN_OK)
            return nullptr;
        return running;
    }

private slots:
    void connectNeverWaitsForThePeer()
    {
        DeafListener deaf;
        QVERIFY(deaf.port() != 0);
        // The first socket of a process sets up Qt's network layer once; the
        // bound is about waiting for the peer.
        {
            VarnHalScpi first;
            first.connect("varn-scpi://127.0.0.1:" + QByteArray::number(deaf.port()), true);
        }
        VarnHalScpi device;
        QElapsedTimer clock;
        clock.start();
        const int result =
            device.connect("varn-scpi://127.0.0.1:" + QByteArray::number(deaf.port()), true);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(result, int(VARN_OK));
        // Waiting for the peer would take the 2 s answer time-out.
        QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("connect took %1 ms").arg(elapsed)));
        // The device that never answers is lost after the answer time-out.
        QTRY_COMPARE_WITH_TIMEOUT(quality(device, "6.0.Alive"), QByteArray("002"), 5000);
        QCOMPARE(value(device, "6.0.Alive"), QByteArray("0"));
    }

    void addressesAreReadStrictly_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("host and port") << QByteArray("127.0.0.1:%1") << true;
        QTest::newRow("host name and port") << QByteArray("localhost:%1") << true;
        QTest::newRow("bracketed IPv6") << QByteArray("[::1]:%1") << true;
        QTest::newRow("extra colon parts") << QByteArray("127.0.0.1:%1:x:y") << false;
        QTest::newRow("bare IPv6") << QByteArray("::1") << false;
        QTest::newRow("port beyond 16 bits") << QByteArray("127.0.0.1:99999999999") << false;
        QTest::newRow("port 0") << QByteArray("127.0.0.1:0") << false;
        QTest::newRow("empty port") << QByteArray("127.0.0.1:") << false;
        QTest::newRow("port with sign") << QByteArray("127.0.0.1:+5") << false;
        QTest::newRow("no host") << QByteArray(":%1") << false;
        QTest::newRow("unclosed bracket") << QByteArray("[::1:%1") << false;
        QTest::newRow("no IPv6 in brackets") << QByteArray("[hvbox]:%1") << false;
        QTest::newRow("blank in host") << QByteArray("hv box:%1") << false;
        QTest::newRow("path as host") << QByteArray("dev/ttyACM0") << false;
        QTest::newRow("credentials") << QByteArray("user:pw@127.0.0.1:%1") << false;
        QTest::newRow("a megabyte") << QByteArray(1 << 20, 'h') << false;
    }

    void addressesAreReadStrictly()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, accepted);
        FakeDevice fake;
        QTcpServer server6;
        bool reached6 = false;
        if (address.startsWith("[::1]")) {
            if (!server6.listen(QHostAddress::LocalHostIPv6, fake.port()))
                QSKIP("no IPv6 loopback here");
            QObject::connect(
                &server6, &QTcpServer::newConnection, &server6, [&reached6] { reached6 = true; });
        }
        address.replace("%1", QByteArray::number(fake.port()));
        VarnHalScpi device;
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot connect: .{1,400}$"));
        QCOMPARE(device.connect("varn-scpi://" + address, true), accepted ? VARN_OK : VARN_ERROR);
        // The peer named is the one reached.
        if (accepted && server6.isListening())
            QTRY_VERIFY(reached6);
        else if (accepted)
            QTRY_COMPARE(fake.received.value(0), identification);
    }

    // Two identification requests under way after a time-out, answered in
    // one segment: two answers, the second recognised as a late one.
    void answersArrivingTogetherAreSplit()
    {
        ScpiResponder responder;
        FakeDevice fake;
        fake.silent = true;
        VarnHalScpi device;
        QCOMPARE(device.connect(fake.url(), true), VARN_OK);
        QTRY_COMPARE_WITH_TIMEOUT(fake.received.count(identification), 2, 5000);
        const QByteArray answer = responder(identification);
        fake.answer = [&responder](const QByteArray &line) { return responder(line); };
        fake.silent = false;
        fake.client->write(answer + "\r\n" + answer + "\r\n");
        QTRY_VERIFY(polled(device, 2));
        QCOMPARE(fake.received.count(identification), 2);
        QCOMPARE(value(device, "6.0.5.VoltageNominal"), QByteArray("3.0000000E+03"));
        QCOMPARE(value(device, "6.0.5.VoltageMeasure"), QByteArray("1.5000000E+02"));
    }

    // After a line longer than the transport keeps, its tail up to the line
    // end is no answer either.
    void overlongLineIsDroppedToItsEnd()
    {
        auto r = start();
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        Running *running = r.get();
        bool sent = false;
        QByteArray afterTail; // the reading when the next request comes
        r->fake.answer = [running, &sent, &afterTail](const QByteArray &line) {
            if (sent && afterTail.isNull())
                afterTail = value(running->device, "6.0.0.VoltageMeasure");
            if (!sent && line.startsWith(":MEAS:VOLT?")) {
                sent = true;
                running->fake.client->write(QByteArray(70000, 'x'));
                running->fake.client->flush();
                QTimer::singleShot(100, running->fake.client, [running] {
                    running->fake.client->write(
                        running->responder.perChannel("7.777E+02V", 8) + "\r\n");
                });
                return QByteArray();
            }
            return running->responder(line);
        };
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("longer than 65536 bytes dropped"));
        // The dropped answer leaves its request unanswered until the time-out.
        QTRY_VERIFY_WITH_TIMEOUT(!afterTail.isNull(), 5000);
        QVERIFY2(qAbs(afterTail.toDouble() - 777.7) > 0.01, afterTail.constData());
    }

    // Readings that are no finite numbers leave the whole answer unstored.
    void nonFiniteReadingsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("item");
        QTest::newRow("nan") << QByteArray(":MEAS:VOLT?") << QByteArray("nanV,1V,1V,1V,1V,1V,1V,1V")
                             << QByteArray("6.0.1.VoltageMeasure");
        QTest::newRow("inf") << QByteArray(":MEAS:CURR?") << QByteArray("1A,infA,1A,1A,1A,1A,1A,1A")
                             << QByteArray("6.0.0.CurrentMeasure");
        QTest::newRow("beyond double")
            << QByteArray(":MEAS:VOLT?") << QByteArray("1V,1V,1e999V,1V,1V,1V,1V,1V")
            << QByteArray("6.0.0.VoltageMeasure");
        QTest::newRow("beyond float")
            << QByteArray(":MEAS:VOLT?") << QByteArray("1V,1V,1V,1V,1V,1V,1V,1e39V")
            << QByteArray("6.0.0.VoltageMeasure");
        QTest::newRow("temperature")
            << QByteArray(":READ:MOD:TEMP?") << QByteArray("nanC;24.1V;5.02V")
            << QByteArray("6.0.Temperature");
        QTest::newRow("ramp speed") << QByteArray(":READ:RAMP:VOLT?;CURR?") << QByteArray("inf%;2%")
                                    << QByteArray("6.0.CurrentRampSpeed");
    }

    void nonFiniteReadingsAreRefused()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, item);
        ScpiResponder responder;
        responder.overrides << qMakePair(command, answer);
        auto r = start(responder);
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 2));
        QCOMPARE(quality(r->device, item), QByteArray("000"));
    }

    // A foreign identification after a resynchronisation changes no channel
    // count; a smaller count from the device itself is followed when it
    // grows again.
    void channelCountComesOnlyFromTheMakersIdentification()
    {
        auto r = start();
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        QCOMPARE(quality(r->device, "6.0.7.VoltageSet"), QByteArray("002"));

        r->responder.company = "Other Maker";
        r->responder.channels = 1;
        r->fake.dropAnswers = 1; // a time-out, then the identification again
        QTRY_VERIFY_WITH_TIMEOUT(r->fake.received.count(identification) >= 3, 5000);
        QCOMPARE(value(r->device, "6.0.ChannelNumber"), QByteArray("8"));
        QVERIFY(quality(r->device, "6.0.7.VoltageSet") != QByteArray("004"));

        r->responder.company = "Varn Quendral GmbH";
        r->responder.channels = 4;
        QTRY_COMPARE_WITH_TIMEOUT(value(r->device, "6.0.ChannelNumber"), QByteArray("4"), 5000);
        QCOMPARE(quality(r->device, "6.0.7.VoltageSet"), QByteArray("004"));

        r->responder.channels = 8;
        r->fake.dropAnswers = 1;
        QTRY_COMPARE_WITH_TIMEOUT(value(r->device, "6.0.ChannelNumber"), QByteArray("8"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(quality(r->device, "6.0.7.VoltageSet"), QByteArray("002"), 5000);
    }

    // A newer set of the same item and channel replaces the one that waits.
    void newerSetReplacesTheQueuedOne()
    {
        auto r = start();
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        const int before = r->fake.received.size();
        for (int i = 1; i <= 1000; ++i)
            QCOMPARE(r->device.setValue("6.0.3.VoltageSet", QByteArray::number(i)), int(VARN_OK));
        QTRY_COMPARE(value(r->device, "6.0.3.VoltageSet"), QByteArray("1.0000000E+03"));
        int sets = 0;
        for (int i = before; i < r->fake.received.size(); ++i)
            sets += r->fake.received.at(i).startsWith(":VOLT ") ? 1 : 0;
        QVERIFY2(sets <= 2, qPrintable(QString::number(sets)));
    }

    // A set given while the static values are read again after an earlier set goes
    // out next, not after the rest of those reads.
    void setGoesBeforePendingStaticReads()
    {
        auto r = start();
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        int firstSet = -1;
        bool secondGiven = false;
        r->fake.answer = [&](const QByteArray &line) {
            const int index = r->fake.received.size() - 1;
            if (firstSet < 0 && line.startsWith(":VOLT 1"))
                firstSet = index;
            else if (firstSet >= 0 && !secondGiven) {
                // The first read after the set's answer: the static reads have begun.
                secondGiven = true;
                r->device.setValue("6.0.2.VoltageSet", "2");
            }
            return r->responder(line);
        };
        QCOMPARE(r->device.setValue("6.0.3.VoltageSet", "1"), int(VARN_OK));
        QTRY_VERIFY(secondGiven && r->fake.received.size() > firstSet + 2);
        QVERIFY2(r->fake.received.at(firstSet + 2).startsWith(":VOLT 2"),
            r->fake.received.mid(firstSet, 3).join(" | ").constData());
    }

    // The queue is bounded, and readings go on between batches of sets.
    void setFloodIsBoundedAndReadingsGoOn()
    {
        auto r = start();
        QVERIFY(r);
        QTRY_VERIFY(polled(r->device, 1));
        const int before = r->fake.received.size();
        int accepted = 0;
        int refused = 0;
        for (int i = 0; i < 2000; ++i) {
            // Event clears are actions: none replaces another.
            if (r->device.setValue("6.0.3.EventStatus", QByteArray::number(i % 8 + 1)) == VARN_OK)
                ++accepted;
            else
                ++refused;
        }
        QVERIFY(accepted >= 16);
        QVERIFY(accepted <= 300);
        QCOMPARE(accepted + refused, 2000);
        // A measurement is read before the last queued command goes out.
        QTRY_VERIFY_WITH_TIMEOUT(r->fake.received.count() > before + accepted, 15000);
        int lastSet = -1;
        int firstMeasure = -1;
        for (int i = before; i < r->fake.received.size(); ++i) {
            const QByteArray &line = r->fake.received.at(i);
            if (line.startsWith(":EVENT "))
                lastSet = i;
            else if (firstMeasure < 0 && line.startsWith(":MEAS:VOLT?"))
                firstMeasure = i;
        }
        QVERIFY(firstMeasure >= 0);
        QVERIFY2(firstMeasure < lastSet,
            qPrintable(QStringLiteral("measure %1, last set %2").arg(firstMeasure).arg(lastSet)));
        // Once the queue has room again, sets are taken again.
        QTRY_COMPARE_WITH_TIMEOUT(
            r->device.setValue("6.0.3.EventStatus", "1"), int(VARN_OK), 15000);
    }
};

QTEST_GUILESS_MAIN(TestScpiHostile)
#include "tst_scpihostile.moc"
