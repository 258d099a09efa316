// The C interface from two threads while a third, like a transport, writes the
// cache under the library's lock: no torn items and no lost writes.
#include "canfixture.h"

#include <QtTest>

#include <atomic>
#include <thread>

class TestCanThreads : public QObject
{
    Q_OBJECT

private slots:
    void hammer();
};

void TestCanThreads::hammer()
{
    canClear();
    makeModuleAlive(0, 1);
    std::atomic<bool> stop {false};
    std::atomic<int> torn {0};
    m_channelCache[0][1][0][0].value = 0;
    std::strcpy(m_channelCache[0][1][0][0].timeStampLastRefreshed, "0");

    // The "transport": value and refreshed stamp of one cell always written together.
    std::thread transport([&] {
        for (uint32_t n = 1; !stop; ++n) {
            kmutex_lock();
            ChannelCell &cell = m_channelCache[0][1][0][0];
            cell.value = n;
            std::snprintf(cell.timeStampLastRefreshed, sizeof cell.timeStampLastRefreshed, "%u", n);
            std::strcpy(cell.quality, "002");
            m_moduleCacheValue[0][1].status = n;
            kmutex_unlock();
        }
    });

    // Writer and reader one: distinct set values per channel, reads checked for tearing.
    std::thread first([&] {
        for (int round = 0; round < 2000; ++round) {
            const int channel = 1 + round % 8;
            canSet(QByteArray("0.1.") + QByteArray::number(channel) + ".VoltageSet",
                QByteArray::number(round));
            const VarnItem item = canGet("0.1.0.Status");
            if (qstrcmp(item.value, item.timeStampLastRefreshed) != 0)
                ++torn;
        }
    });

    // Writer two: one bit each of the same word, none may be lost.
    std::thread second([&] {
        for (int round = 0; round < 2000; ++round) {
            const int bit = round % 32;
            canSet("0.1.9.Control:" + QByteArray::number(bit), "1");
            const VarnItem item = canGet("0.1.0.Status");
            if (qstrcmp(item.value, item.timeStampLastRefreshed) != 0)
                ++torn;
        }
    });

    first.join();
    second.join();
    stop = true;
    transport.join();

    QCOMPARE(torn.load(), 0);
    for (int channel = 1; channel <= 8; ++channel) {
        const int last = 2000 - 8 + (channel - 1);
        QCOMPARE(kdatacache_getChannelValueSetR4(0, 1, uint16_t(channel), 8), float(last));
    }
    QCOMPARE(m_channelCache[0][1][9][2].valueSet, 0xFFFFFFFFu);
}

QTEST_GUILESS_MAIN(TestCanThreads)
#include "tst_canthreads.moc"
