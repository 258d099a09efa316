/*
 * Pins the rules that derive a module's abilities from its firmware name, device class and article
 * text. Tables of names and expected answers drive a new StubModule per row: the name is written
 * to the field or mapped to a class, the article is decoded, and the getters are compared. Names
 * are matched in full and with their case, and unknown ones get defined fallback answers. The
 * order matters in one place: a name already present is not replaced by one derived from a class.
 */
#include "stubmodule.h"

#include <QtTest>

// Firmware-name table, device classes, module type tests and article options.
class TestFirmwareNames : public QObject
{
    Q_OBJECT

private slots:
    void nameToClass_data();
    void nameToClass();
    void classToName_data();
    void classToName();
    void classToNameKeepsAnExistingName();
    void currentControlAndDelayedTrip_data();
    void currentControlAndDelayedTrip();
    void hardwareLimitsAndUmr_data();
    void hardwareLimitsAndUmr();
    void articleDecoding_data();
    void articleDecoding();
    void articleFlagsAreNeverCleared();
    void bipolarChannels_data();
    void bipolarChannels();
};

void TestFirmwareNames::nameToClass_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("deviceClass");

    // Several names may share a class: J69K5, J60P3 and P47M2 all give 28, and R52W1 and K83N4
    // both give 21. The way back from class to name therefore needs a fixed choice, which
    // classToName_data() pins.
    const QList<QPair<const char *, int>> table = {{"J64W6", 24}, {"J68X2", 25}, {"J61D7", 26},
        {"J65H9", 27}, {"J62R4", 30}, {"J67M1", 31}, {"J63T8", 32}, {"U93L6", 35}, {"U97Q2", 36},
        {"U90V5", 37}, {"U91R3", 39}, {"J69K5", 28}, {"J60P3", 28}, {"P47M2", 28}, {"M71T3", 20},
        {"G38K5", 70}, {"R52W1", 21}, {"K83N4", 21}, {"OBX63P", 61}, {"X305N2", 22}, {"W814K3", 23},
        {"S762F9", 60}, {"B46R8", 29}, {"F58L0", 38}, {"ZEVA", 40}, {"ZEVB", 41}, {"C93Y1", 90}};
    for (const auto &entry : table)
        QTest::newRow(entry.first) << QString::fromLatin1(entry.first) << entry.second;

    // The rows from here on give -1. A familiar beginning is not enough, and neither is a known
    // name in lower case or cut short.
    QTest::newRow("J6 name without a class") << QStringLiteral("J66G0") << -1;
    QTest::newRow("U9 name without a class") << QStringLiteral("U95J8") << -1;
    QTest::newRow("lower case") << QStringLiteral("j64w6") << -1;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("unknown") << QStringLiteral("T74H6") << -1;
    QTest::newRow("prefix of a known name") << QStringLiteral("ZEV") << -1;
}

void TestFirmwareNames::nameToClass()
{
    QFETCH(QString, name);
    QFETCH(int, deviceClass);

    StubModule module;
    module.setDeviceClass(name);
    QCOMPARE(module.deviceClass(), deviceClass);
}

void TestFirmwareNames::classToName_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<QString>("name");

    // Three names share this class, and J60P3 is the one that has to come back.
    QTest::newRow("UMR class gives its table name") << 28 << QStringLiteral("J60P3");
    QTest::newRow("class with two names") << 21 << QStringLiteral("R52W1");
    QTest::newRow("VME layout") << 20 << QStringLiteral("M71T3");
    QTest::newRow("measurement module") << 90 << QStringLiteral("C93Y1");
    // A class without a name still gets a readable text made from its number, and so does a
    // negative one.
    QTest::newRow("class without a name") << 33 << QStringLiteral("Device Class 33");
    QTest::newRow("negative class") << -1 << QStringLiteral("Device Class -1");
    // Class 0 leaves the name empty instead of producing "Device Class 0".
    QTest::newRow("class 0 changes nothing") << 0 << QString();
}

void TestFirmwareNames::classToName()
{
    QFETCH(int, deviceClass);
    QFETCH(QString, name);

    // A new module has an empty name, which setFirmwareName() needs before it fills one in.
    StubModule module;
    module.setFirmwareName(deviceClass);
    QCOMPARE(module.firmwareName(), name);
}

void TestFirmwareNames::classToNameKeepsAnExistingName()
{
    StubModule module;
    module.setFirmwareNameField(QStringLiteral("B46R8"));
    // Class 24 belongs to J64W6, but the name that is already there wins.
    module.setFirmwareName(24);
    QCOMPARE(module.firmwareName(), QStringLiteral("B46R8"));
}

// The two abilities are separate: class 28 lacks current control and still has the delayed trip,
// while classes 29 and 21 lack both. A name that is not in the table gets both, so these checks
// exclude known modules and do not list the capable ones.
void TestFirmwareNames::currentControlAndDelayedTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("currentControl");
    QTest::addColumn<bool>("delayedTrip");

    QTest::newRow("class 29") << QStringLiteral("B46R8") << false << false;
    QTest::newRow("class 21") << QStringLiteral("K83N4") << false << false;
    QTest::newRow("UMR") << QStringLiteral("J60P3") << false << true;
    QTest::newRow("ordinary module") << QStringLiteral("J64W6") << true << true;
    QTest::newRow("unknown name") << QStringLiteral("XYZ") << true << true;
}

void TestFirmwareNames::currentControlAndDelayedTrip()
{
    QFETCH(QString, name);
    QFETCH(bool, currentControl);
    QFETCH(bool, delayedTrip);

    StubModule module;
    // Name and class are both set, as on a fully identified module, so the result does not depend
    // on which of them a getter reads.
    module.setFirmwareNameField(name);
    module.setDeviceClass(name);
    QCOMPARE(module.currentControl(), currentControl);
    QCOMPARE(module.isDelayedTripCapable(), delayedTrip);
}

// The two answers follow different sets of names. P47M2 is in both, J69K5 only counts as UMR, and
// A65Q9 and U95J8 only have hardware limits.
void TestFirmwareNames::hardwareLimitsAndUmr_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hardwareLimits");
    QTest::addColumn<bool>("umr");

    QTest::newRow("P47M2") << QStringLiteral("P47M2") << true << true;
    QTest::newRow("J69K5 is UMR without limits") << QStringLiteral("J69K5") << false << true;
    QTest::newRow("name without class") << QStringLiteral("A65Q9") << true << false;
    QTest::newRow("U95J8") << QStringLiteral("U95J8") << true << false;
    QTest::newRow("J62R4") << QStringLiteral("J62R4") << false << false;
    QTest::newRow("lower case") << QStringLiteral("p47m2") << false << false;
}

void TestFirmwareNames::hardwareLimitsAndUmr()
{
    QFETCH(QString, name);
    QFETCH(bool, hardwareLimits);
    QFETCH(bool, umr);

    StubModule module;
    // No device class is set here, so both answers have to come from the name alone.
    module.setFirmwareNameField(name);
    QCOMPARE(module.hasHardwareLimits(), hardwareLimits);
    QCOMPARE(module.isUmr(), umr);
}

// Articles of 14, 18 and 19 characters are accepted. Position 8 holds the letter for reversible,
// and the option number starts at position 12, with two digits in the short form and three in the
// others. VCT is on for 8 and for 12 = 8 + 4, but off for 4. Of the three lengths, only 18 marks
// the module as bipolar.
void TestFirmwareNames::articleDecoding_data()
{
    QTest::addColumn<QString>("article");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<bool>("bipolar");
    QTest::addColumn<bool>("vct");
    QTest::addColumn<bool>("reversible");

    //                                  0123456789012345678
    QTest::newRow("18: bipolar, VCT, reversible")
        << QStringLiteral("ABCDEFGHrJKL008XYZ") << true << true << true << true;
    QTest::newRow("18: option 004 is no VCT")
        << QStringLiteral("ABCDEFGHxJKL004XYZ") << true << true << false << false;
    QTest::newRow("19: VCT in 012")
        << QStringLiteral("ABCDEFGHxJKL012XYZW") << true << false << true << false;
    QTest::newRow("14: two option digits")
        << QStringLiteral("ABCDEFGHrJKL08") << true << false << true << true;
    // Options that are not a number do not make the article invalid; they just switch nothing on.
    // The upper case R does not count as reversible either.
    QTest::newRow("options not a number")
        << QStringLiteral("ABCDEFGHRJKLx8xXYZW") << true << false << false << false;
    // This text contains both the r and 008, yet an unsupported length is refused before any flag
    // is set.
    QTest::newRow("15 characters")
        << QStringLiteral("ABCDEFGHrJKL008") << false << false << false << false;
    QTest::newRow("empty") << QString() << false << false << false << false;
}

void TestFirmwareNames::articleDecoding()
{
    QFETCH(QString, article);
    QFETCH(bool, decoded);
    QFETCH(bool, bipolar);
    QFETCH(bool, vct);
    QFETCH(bool, reversible);

    StubModule module;
    QCOMPARE(module.articleDecoder(article), decoded);
    // Reads the raw flag, because channelIsBipolar() also takes the firmware name into account.
    QCOMPARE(module.bipolarField(), bipolar);
    QCOMPARE(module.optionVct(), vct);
    QCOMPARE(module.optionReversible(), reversible);
    // No article in the table turns these two options on.
    QVERIFY(!module.optionResistance());
    QVERIFY(!module.optionVoltageLimitNegative());
}

// The first article sets all three flags. The second would set none of them (19 characters, x,
// options 000) and the third is refused, yet the flags stay. Decoding adds to what is known, so a
// module object that is given another article keeps the earlier options.
void TestFirmwareNames::articleFlagsAreNeverCleared()
{
    StubModule module;
    QVERIFY(module.articleDecoder(QStringLiteral("ABCDEFGHrJKL008XYZ")));
    QVERIFY(module.articleDecoder(QStringLiteral("ABCDEFGHxJKL000XYZW")));
    QVERIFY(!module.articleDecoder(QStringLiteral("short")));
    QVERIFY(module.bipolarField());
    QVERIFY(module.optionVct());
    QVERIFY(module.optionReversible());
}

void TestFirmwareNames::bipolarChannels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("article");
    QTest::addColumn<bool>("bipolar");

    // The first three rows have no article, so the name alone has to make the channels bipolar.
    QTest::newRow("ZEVA") << QStringLiteral("ZEVA") << QString() << true;
    QTest::newRow("S762F9") << QStringLiteral("S762F9") << QString() << true;
    QTest::newRow("UMR") << QStringLiteral("J69K5") << QString() << true;
    QTest::newRow("J64W6 with 19-character article")
        << QStringLiteral("J64W6") << QStringLiteral("ABCDEFGHxJKL000XYZW") << false;
    // Differs from the row above only by the missing last letter, so the length of the article
    // decides for a name that is not bipolar by itself.
    QTest::newRow("J64W6 with 18-character article")
        << QStringLiteral("J64W6") << QStringLiteral("ABCDEFGHxJKL000XYZ") << true;
}

void TestFirmwareNames::bipolarChannels()
{
    QFETCH(QString, name);
    QFETCH(QString, article);
    QFETCH(bool, bipolar);

    StubModule module;
    module.setFirmwareNameField(name);
    // The result is not checked, because the rows with an empty article are expected to return
    // false.
    module.articleDecoder(article);
    // The property belongs to the whole module, so each of its eight channels must give the same
    // answer.
    for (int channel = 0; channel < module.channels; ++channel)
        QCOMPARE(module.channelIsBipolar(channel), bipolar);
}

QTEST_GUILESS_MAIN(TestFirmwareNames)
#include "tst_firmwarenames.moc"
