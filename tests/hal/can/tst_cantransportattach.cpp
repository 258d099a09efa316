// A transport attaches to the library loaded by name at run time, as VarnHAL1 does.
#include "varn_can.h"

#include <QLibrary>
#include <QtTest>

namespace {

QByteArray startedWith;
int stops = 0;

int fakeStart(const char *name)
{
    startedWith = name;
    return 1;
}

int fakeStop()
{
    ++stops;
    return 0;
}

} // namespace

class TestCanTransportAttach : public QObject
{
    Q_OBJECT

private slots:
    void attachAfterLoadingByName();
};

void TestCanTransportAttach::attachAfterLoadingByName()
{
    QLibrary library(QStringLiteral("VarnHalCan1"));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    auto attach =
        reinterpret_cast<decltype(&ksocketcan_attach)>(library.resolve("ksocketcan_attach"));
    auto connect = reinterpret_cast<decltype(&can_connect)>(library.resolve("can_connect"));
    auto disconnect =
        reinterpret_cast<decltype(&can_disconnect)>(library.resolve("can_disconnect"));
    QVERIFY(attach && connect && disconnect);

    // Nothing attached: the connect cannot start a transport.
    QCOMPARE(connect("can0", 1), 1);
    QCOMPARE(disconnect(), 0);

    attach(fakeStart, fakeStop);
    QCOMPARE(connect("can3", 1), 0);
    QCOMPARE(startedWith, QByteArray("can3"));
    QCOMPARE(disconnect(), 0);
    QCOMPARE(stops, 1);

    // Hidden helpers stay hidden.
    QVERIFY(!library.resolve("kcan_copyText"));
    QVERIFY(!library.resolve("kcan_statusText"));
    attach(nullptr, nullptr);
    QCOMPARE(connect("can0", 1), 1);
}

QTEST_GUILESS_MAIN(TestCanTransportAttach)
#include "tst_cantransportattach.moc"
