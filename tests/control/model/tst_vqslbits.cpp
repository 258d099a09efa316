#include "vqslbits.h"

#include <QtTest>

// Names of the set bits of the VQSL channel and module words.
class TestVqslBits : public QObject
{
    Q_OBJECT

private slots:
    void channelBits();
    void moduleBits();
    void everyListHasSixteenEntries();
    void upperHalfWordIsNotLookedAt();
};

void TestVqslBits::channelBits()
{
    VqslChannelStatusBits bits;
    QCOMPARE(bits.statusText(0x18), QStringLiteral("isON,isRAMP"));
    QCOMPARE(bits.statusText(0), QString());
    QCOMPARE(bits.statusNames(0x8001), (QStringList {"isPOS", "isVLIM"}));
    QCOMPARE(bits.controlNames(0x0A), (QStringList {"res", "setON"}));
    QCOMPARE(bits.controlText(0xC20), QStringLiteral("setEMCY,setACBND,setAVBND"));
    QCOMPARE(bits.eventStatusText(0x2008), QStringLiteral("EON2OFF,ETRIP"));
}

void TestVqslBits::moduleBits()
{
    VqslModuleStatusBits bits;
    QCOMPARE(bits.statusDescriptionText(0x3000), QStringLiteral("Module Good, Supply Good"));
    QCOMPARE(bits.statusText(0x3000), QStringLiteral("isMODgd,isSPLYgd"));
    QCOMPARE(bits.statusNames(0x20), QStringList {"0"});
    QCOMPARE(bits.controlNames(0x800), QStringList {"1"});
    QCOMPARE(bits.controlDescriptionText(0x5040),
        QStringLiteral("Do Clear, Set Adjustment On, Set Kill Enable"));
    QCOMPARE(bits.controlText(0x5040), QStringLiteral("doCLEAR,setADJ,setKILena"));
    QCOMPARE(bits.eventStatusText(0x6400), QStringLiteral("ESFLPngd,ESPLYngd,ETMPngd"));
    QCOMPARE(bits.eventStatusDescriptionText(0x6400),
        QStringLiteral("Safety Loop open, Supply not good, Temperature not good"));
    QCOMPARE(bits.eventMaskText(0x0408), QStringLiteral("MESrvc,MESFLPngd"));
    QCOMPARE(bits.eventMaskNames(0x0001), QStringList {"res"});
}

void TestVqslBits::everyListHasSixteenEntries()
{
    VqslChannelStatusBits channel;
    VqslModuleStatusBits module;
    const uint all = 0xFFFF;
    QCOMPARE(channel.statusNames(all).size(), 16);
    QCOMPARE(channel.eventStatusNames(all).size(), 16);
    QCOMPARE(channel.controlNames(all).size(), 16);
    QCOMPARE(module.statusNames(all).size(), 16);
    QCOMPARE(module.statusDescriptions(all).size(), 16);
    QCOMPARE(module.eventStatusNames(all).size(), 16);
    QCOMPARE(module.eventStatusDescriptions(all).size(), 16);
    QCOMPARE(module.eventMaskNames(all).size(), 16);
    QCOMPARE(module.controlNames(all).size(), 16);
    QCOMPARE(module.controlDescriptions(all).size(), 16);
}

void TestVqslBits::upperHalfWordIsNotLookedAt()
{
    VqslChannelStatusBits channel;
    VqslModuleStatusBits module;
    const uint upper = 0xFFFF0000u;
    QVERIFY(channel.statusNames(upper).isEmpty());
    QVERIFY(channel.eventStatusText(upper).isEmpty());
    QVERIFY(channel.controlText(upper).isEmpty());
    QVERIFY(module.statusText(upper).isEmpty());
    QVERIFY(module.statusDescriptionText(upper).isEmpty());
    QVERIFY(module.eventStatusText(upper).isEmpty());
    QVERIFY(module.eventStatusDescriptionText(upper).isEmpty());
    QVERIFY(module.eventMaskText(upper).isEmpty());
    QVERIFY(module.controlText(upper).isEmpty());
    QVERIFY(module.controlDescriptionText(upper).isEmpty());
}

QTEST_GUILESS_MAIN(TestVqslBits)
#include "tst_vqslbits.moc"
