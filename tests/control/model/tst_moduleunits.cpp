/*
 * Drives a StubModule through its unit setters, formatters and converters and compares the results
 * with fixed texts and numbers. A slot ending in _data fills rows, and the slot of the same name
 * without that ending runs once per row with a new module. The formatters and the si functions
 * take volts or amperes and turn them into the chosen unit. All formatted texts depend on the
 * process-wide default QLocale, so a slot that changes it has to put US English back before the
 * next one runs.
 */
#include "stubmodule.h"

#include <QtTest>

namespace {
// Built from the code point, so the encoding of the source file cannot change it. U+00B5 is the
// micro sign, a different character from the Greek mu U+03BC that one parse row uses.
const QString MicroAmpere = QString(QChar(0x00B5)) + QLatin1Char('A');
}

// Unit texts, unit parsing, conversions and "%L1" formatting of module values.
class TestModuleUnits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void currentUnitParse_data();
    void currentUnitParse();
    void currentUnitTextOutsideTheTableIsAmpere();
    void voltageUnitParse_data();
    void voltageUnitParse();
    void formatting_data();
    void formatting();
    void formattingFollowsTheDefaultLocale();
    void voltageConversions_data();
    void voltageConversions();
    void currentConversions_data();
    void currentConversions();
    void percentIsAShareOfTheFullScale();
    void unitFieldOutsideTheTable();
};

// Qt Test runs this once before the first slot. The grouping comma and the decimal point in texts
// such as "1,234.6" come from this locale, whatever the machine is set to.
void TestModuleUnits::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Leaves the C locale as the default, not the one that was in force before initTestCase().
void TestModuleUnits::cleanupTestCase()
{
    QLocale::setDefault(QLocale::c());
}

// The index is the position in the unit table, 0 to 5, and the text is what that index reads back
// as. The two differ from a plain echo where "uA" comes back with the micro sign and where an
// unknown unit becomes index 3, ampere.
void TestModuleUnits::currentUnitParse_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");

    QTest::newRow("nA") << QStringLiteral("nA") << 0 << QStringLiteral("nA");
    QTest::newRow("uA") << QStringLiteral("uA") << 1 << MicroAmpere;
    QTest::newRow("micro sign") << MicroAmpere << 1 << MicroAmpere;
    QTest::newRow("mA") << QStringLiteral("mA") << 2 << QStringLiteral("mA");
    QTest::newRow("A") << QStringLiteral("A") << 3 << QStringLiteral("A");
    QTest::newRow("%") << QStringLiteral("%") << 4 << QStringLiteral("%");
    QTest::newRow("Exp") << QStringLiteral("Exp") << 5 << QStringLiteral("Exp");
    // No case folding: "ma" is not taken for "mA" but falls back to ampere like any other unknown
    // text.
    QTest::newRow("case-sensitive") << QStringLiteral("ma") << 3 << QStringLiteral("A");
    QTest::newRow("empty") << QString() << 3 << QStringLiteral("A");
    // The two characters look alike in most fonts but compare as different, so this text is
    // unknown and gives ampere.
    QTest::newRow("Greek mu is no micro sign")
        << (QString(QChar(0x03BC)) + QLatin1Char('A')) << 3 << QStringLiteral("A");
}

void TestModuleUnits::currentUnitParse()
{
    QFETCH(QString, unit);
    QFETCH(int, index);
    QFETCH(QString, text);

    // Checks the static parse and text functions first, then the same pair through the setters, so
    // a failure shows which of the two paths broke.
    QCOMPARE(BaseModule::currentUnitIndex(unit), index);
    QCOMPARE(BaseModule::currentUnitText(index), text);

    StubModule module;
    module.setCurrentUnit(unit);
    module.setLowCurrentUnit(unit);
    QCOMPARE(module.currentUnit(0), text);
    // Asked with 7 instead of 0: the unit is set once without a number and has to answer for a
    // non-zero argument as well.
    QCOMPARE(module.lowCurrentUnit(7), text);
}

void TestModuleUnits::currentUnitTextOutsideTheTableIsAmpere()
{
    // -1 and 6 lie just outside the indexes 0 to 5, one at each end, so both bounds of the table
    // lookup are exercised.
    QCOMPARE(BaseModule::currentUnitText(-1), QStringLiteral("A"));
    QCOMPARE(BaseModule::currentUnitText(6), QStringLiteral("A"));
}

// There is no index column here, as the voltage unit is only checked through the module. Unknown
// and empty texts fall back to volt.
void TestModuleUnits::voltageUnitParse_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");

    QTest::newRow("V") << QStringLiteral("V") << QStringLiteral("V");
    QTest::newRow("kV") << QStringLiteral("kV") << QStringLiteral("kV");
    QTest::newRow("%") << QStringLiteral("%") << QStringLiteral("%");
    QTest::newRow("Exp") << QStringLiteral("Exp") << QStringLiteral("Exp");
    QTest::newRow("case-sensitive") << QStringLiteral("kv") << QStringLiteral("V");
    QTest::newRow("empty") << QString() << QStringLiteral("V");
}

void TestModuleUnits::voltageUnitParse()
{
    QFETCH(QString, unit);
    QFETCH(QString, text);

    StubModule module;
    module.setVoltageUnit(unit);
    QCOMPARE(module.voltageUnit(0), text);
}

void TestModuleUnits::formatting_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("precision");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("volt") << "voltage"
                          << "V" << 1 << 1234.56 << "1,234.6";
    QTest::newRow("kilovolt") << "voltage"
                              << "kV" << 1 << 1234.0 << "1.2";
    // Percent is taken of the full scale 8388607: 4194303.5 is exactly half of it, hence "50.00".
    QTest::newRow("voltage percent") << "voltage"
                                     << "%" << 2 << 4194303.5 << "50.00";
    // In exponent form the precision counts the digits after the point of the mantissa: 1234 with
    // two digits is "1.23E+03". The value itself is not scaled.
    QTest::newRow("voltage exponent") << "voltage"
                                      << "Exp" << 2 << 1234.0 << "1.23E+03";
    QTest::newRow("negative volt") << "voltage"
                                   << "V" << 0 << -500.4 << "-500";
    QTest::newRow("milliampere") << "current"
                                 << "mA" << 3 << 0.0012344 << "1.234";
    // 0.001 A is 1000 microampere. Four decimals after a factor of a million would reveal a
    // conversion that is slightly off, for example as "1,000.0001".
    QTest::newRow("a round microampere value stays round") << "current"
                                                           << "uA" << 4 << 0.001 << "1,000.0000";
    // 2500.1 V is 2.5001 kV, padded with zeros to six digits. An error of one millionth would
    // already change the text.
    QTest::newRow("a round kilovolt value stays round") << "voltage"
                                                        << "kV" << 6 << 2500.1 << "2.500100";
    QTest::newRow("nanoampere") << "current"
                                << "nA" << 0 << 2.4e-9 << "2";
    QTest::newRow("ampere") << "current"
                            << "A" << 2 << 0.5 << "0.50";
    QTest::newRow("current percent of full scale") << "current"
                                                   << "%" << 3 << 8388607.0 << "100.000";
    QTest::newRow("current exponent") << "current"
                                      << "Exp" << 3 << 0.000123 << "1.230E-04";
    QTest::newRow("low current microampere") << "low current"
                                             << "uA" << 5 << 0.0000025 << "2.50000";
    QTest::newRow("low current exponent") << "low current"
                                          << "Exp" << 1 << 0.5 << "5.0E-01";
}

void TestModuleUnits::formatting()
{
    QFETCH(QString, kind);
    QFETCH(QString, unit);
    QFETCH(int, precision);
    QFETCH(double, value);
    QFETCH(QString, text);

    StubModule module;
    if (kind == QLatin1String("voltage")) {
        module.setVoltageUnit(unit);
        module.setVoltagePrecision(precision);
        QCOMPARE(module.formatVoltage(value), text);
        // The unit is read back from the module because it can differ from the text that was set:
        // "uA" is shown with the micro sign. One space separates number and unit.
        QCOMPARE(module.formatVoltageUnit(value), text + QLatin1Char(' ') + module.voltageUnit(0));
    } else if (kind == QLatin1String("current")) {
        module.setCurrentUnit(unit);
        module.setCurrentPrecision(precision);
        QCOMPARE(module.formatCurrent(value), text);
        // This branch and the next share formatCurrentUnit(); without a second argument it uses
        // the current unit and precision.
        QCOMPARE(module.formatCurrentUnit(value), text + QLatin1Char(' ') + module.currentUnit(0));
    } else {
        // Takes every kind other than the two above, so a further kind needs a branch of its own
        // before this one.
        module.setLowCurrentUnit(unit);
        module.setLowCurrentPrecision(precision);
        QCOMPARE(module.formatLowCurrent(value), text);
        // The second argument switches both the unit and the precision to those of the low
        // current.
        QCOMPARE(module.formatCurrentUnit(value, true),
            text + QLatin1Char(' ') + module.lowCurrentUnit(0));
    }
}

// The module is built before the locale changes, so the formatters have to ask for the default
// locale on each call and may not keep the one they started with.
void TestModuleUnits::formattingFollowsTheDefaultLocale()
{
    StubModule module;
    // No setter was called: the stub starts with volt at one digit and, as used below, microampere
    // at five digits for the low current.
    QCOMPARE(module.formatVoltageUnit(1234.0), QStringLiteral("1,234.0 V"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(module.formatVoltage(1234.0), QStringLiteral("1.234,0"));
    QCOMPARE(module.formatCurrentUnit(0.0000025, true), QStringLiteral("2,50000 ") + MicroAmpere);
    // The default locale outlives this slot, and later slots expect a decimal point.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestModuleUnits::voltageConversions_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<float>("user");
    QTest::addColumn<float>("si");

    QTest::newRow("V") << QStringLiteral("V") << 100.0f << 100.0f;
    // 1.5 kV times 1000 is 1500 V, and dividing by the same factor has to give 1.5 again.
    QTest::newRow("kV") << QStringLiteral("kV") << 1.5f << 1500.0f;
    QTest::newRow("Exp") << QStringLiteral("Exp") << 3.0f << 3.0f;
}

void TestModuleUnits::voltageConversions()
{
    QFETCH(QString, unit);
    QFETCH(float, user);
    QFETCH(float, si);

    StubModule module;
    module.setVoltageUnit(unit);
    QCOMPARE(module.userVoltageToSiVoltage(user), si);
    QCOMPARE(module.siVoltageToUserVoltage(si), user);
}

void TestModuleUnits::currentConversions_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<float>("user");
    QTest::addColumn<float>("si");

    QTest::newRow("nA") << QStringLiteral("nA") << 250.0f << 250e-9f;
    QTest::newRow("uA") << QStringLiteral("uA") << 2.0f << 2e-6f;
    QTest::newRow("mA") << QStringLiteral("mA") << 3.0f << 3e-3f;
    QTest::newRow("A") << QStringLiteral("A") << 0.25f << 0.25f;
    // Exponent form only changes how a number is written, so its factor is 1.
    QTest::newRow("Exp leaves the value") << QStringLiteral("Exp") << 0.25f << 0.25f;
}

void TestModuleUnits::currentConversions()
{
    QFETCH(QString, unit);
    QFETCH(float, user);
    QFETCH(float, si);

    StubModule module;
    module.setCurrentUnit(unit);
    module.setLowCurrentUnit(unit);
    // QCOMPARE compares floats with a small relative tolerance, so values such as 250e-9f need not
    // survive the round trip bit for bit.
    QCOMPARE(module.userCurrentToSiCurrent(user), si);
    QCOMPARE(module.siCurrentToUserCurrent(si), user);
    // This conversion goes by the low-current unit, which is why both units were set above.
    QCOMPARE(module.siCurrentToLowUserCurrent(si), user);
}

// Full scale is 8388607 for voltage and current alike. 50 percent gives 8388607 * 50 / 100 =
// 4194303.5, and the full scale itself converts back to 100.
void TestModuleUnits::percentIsAShareOfTheFullScale()
{
    StubModule module;
    module.setCurrentUnit(QStringLiteral("%"));
    module.setVoltageUnit(QStringLiteral("%"));
    QCOMPARE(module.userCurrentToSiCurrent(100.0f), 8388607.0f);
    QCOMPARE(module.userVoltageToSiVoltage(50.0f), 4194303.5f);
    QCOMPARE(module.siVoltageToUserVoltage(8388607.0f), 100.0f);
    // The low-current unit stays in its own unit while the current unit is percent.
    QCOMPARE(module.siCurrentToLowUserCurrent(1e-6f), 1.0f);
}

// A back-end that stores an unknown unit index gets plain values, not garbage.
void TestModuleUnits::unitFieldOutsideTheTable()
{
    StubModule module;
    // One index below the table and one above it, set without the parsing that would have turned
    // an unknown text into the fallback unit.
    module.setUnitFields(-3, 9);
    QCOMPARE(module.voltageUnit(0), QStringLiteral("V"));
    QCOMPARE(module.currentUnit(0), QStringLiteral("A"));
    // The precisions are still the stub's own, one digit for voltage and three for current: 12.24
    // becomes "12.2" and 0.5 becomes "0.500". The conversions below use a factor of 1.
    QCOMPARE(module.formatVoltage(12.24), QStringLiteral("12.2"));
    QCOMPARE(module.formatCurrent(0.5), QStringLiteral("0.500"));
    QCOMPARE(module.userVoltageToSiVoltage(7.0f), 7.0f);
    QCOMPARE(module.userCurrentToSiCurrent(0.5f), 0.5f);
    QCOMPARE(module.siCurrentToUserCurrent(0.5f), 0.5f);
}

// Runs the slots under a QCoreApplication, so no display is needed. The include below brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(TestModuleUnits)
#include "tst_moduleunits.moc"
