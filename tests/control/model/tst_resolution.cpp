/*
 * Checks how Resolution picks unit settings from an INI store and how it writes them back. A key
 * is looked up in the group of the serial number (level 2), then in that of the firmware name
 * (level 1), then in "default" or the built-in value (both level 0). The level found by load()
 * later decides which group save() removes. All slots share one store file, so init() empties it
 * first, and the tests fill and inspect it through handles of their own next to the one under
 * test.
 */
#include "resolution.h"
#include "settingsname.h"

#include <QSettings>
#include <QtTest>

namespace {

// The micro sign U+00B5, given by code point to keep it apart from the Greek mu used in
// microSignIsStoredAsAscii().
const QString micro = QString(QChar(0x00B5)) + QLatin1Char('A');

// The store as another program would see it; entries are written as "group/key" (no group for
// the general section) and reach the file when the handle closes.
struct Store
{
    // Format, scope and both names together decide which file is opened. They have to match what
    // Resolution opens in load() and save(), or the tests would fill and inspect a different
    // store.
    Store()
        : settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Varn Quendral GmbH"),
            QStringLiteral("resolution"))
    { }
    QSettings settings;
};

// Replaces the whole content of the store, so an empty map just clears it. The handle is gone on
// return, before a Resolution starts to read.
void writeStore(const QVariantMap &entries)
{
    Store store;
    store.settings.clear();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        store.settings.setValue(it.key(), it.value());
}

} // namespace

class TestResolution : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lookup_data();
    void lookup();
    void loadWithoutFile();
    void loadTakesEachKeyFromItsOwnLevel();
    void save_data();
    void save();
    void microSignIsStoredAsAscii();
    void firmwareNameWithSeparatorsStaysOneGroup_data();
    void firmwareNameWithSeparatorsStaysOneGroup();
};

// Qt Test calls this before each slot and each data row, so no row can find entries that an
// earlier one left behind.
void TestResolution::init()
{
    writeStore({});
}

// The level column is the level that answered. It is checked next to the text, as the "default"
// group and the built-in value both count as level 0.
void TestResolution::lookup_data()
{
    QTest::addColumn<QVariantMap>("file");
    QTest::addColumn<int>("serialNumber");
    QTest::addColumn<QString>("firmwareName");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("level");

    // Each place holds a different text, so the returned value alone tells which one answered.
    const QVariantMap allLevels {{"1234/voltageUnit", "kV"}, {"EHS/voltageUnit", "mV"},
        {"default/voltageUnit", "uV"}, {"voltageUnit", "general"}};

    QTest::newRow("serial number first") << allLevels << 1234 << "EHS"
                                         << "kV" << 2;
    QTest::newRow("then firmware name") << allLevels << 99 << "EHS"
                                        << "mV" << 1;
    // Neither 99 nor "NHR" has a group in this map, so the search runs down to "default".
    QTest::newRow("then default") << allLevels << 99 << "NHR"
                                  << "uV" << 0;
    // The store holds groups only for another serial number and another firmware, so the fallback
    // "V" passed to value() is returned.
    QTest::newRow("then built-in")
        << QVariantMap {{"77/voltageUnit", "kV"}, {"NHR/voltageUnit", "mV"}} << 1234 << "EHS"
        << "V" << 0;
    // An entry that exists but is empty counts as missing, and the search goes on to the next
    // level.
    QTest::newRow("empty value falls through")
        << QVariantMap {{"1234/voltageUnit", ""}, {"EHS/voltageUnit", "mV"}} << 1234 << "EHS"
        << "mV" << 1;
    // An empty name leaves the key without a group, which is the general section. It still counts
    // as level 1 and comes before "default".
    QTest::newRow("empty firmware name reads the general section") << allLevels << 99 << ""
                                                                   << "general" << 1;
    // Zero is not treated as "no serial number": group "0" is searched like any other and answers
    // at level 2.
    QTest::newRow("serial number 0 names group 0")
        << QVariantMap {{"0/voltageUnit", "kV"}} << 0 << "EHS"
        << "kV" << 2;
}

void TestResolution::lookup()
{
    QFETCH(QVariantMap, file);
    QFETCH(int, serialNumber);
    QFETCH(QString, firmwareName);
    QFETCH(QString, expected);
    QFETCH(int, level);
    writeStore(file);

    Resolution resolution;
    resolution.setSerialNumber(serialNumber);
    resolution.setFirmwareName(firmwareName);
    Store store;
    QCOMPARE(resolution.value(store.settings, QStringLiteral("voltageUnit"), QStringLiteral("V")),
        expected);
    QCOMPARE(resolution.level, level);
    // The lookup has to leave the handle outside any group. A group left open would be put in
    // front of the next key read through the same handle.
    QCOMPARE(store.settings.group(), QString());
}

// init() has emptied the store, so each value here is a built-in one, although serial number and
// firmware name are set.
void TestResolution::loadWithoutFile()
{
    Resolution resolution;
    resolution.serialNumber = 4711;
    resolution.firmwareName = QStringLiteral("EHS");
    resolution.load();

    QCOMPARE(resolution.useControllerUnits, 1);
    QCOMPARE(resolution.voltageUnit, QStringLiteral("V"));
    QCOMPARE(resolution.voltagePrecision, 2);
    QCOMPARE(resolution.currentUnit(), QStringLiteral("mA"));
    QCOMPARE(resolution.currentPrecision, 3);
    QCOMPARE(resolution.lowCurrentUnit(), micro);
    QCOMPARE(resolution.lowCurrentPrecision, 4);
    QCOMPARE(resolution.level, 0);
}

void TestResolution::loadTakesEachKeyFromItsOwnLevel()
{
    // The values are texts, as they stand in an INI file, and the keys are spread over all three
    // levels. Taking every key from one group would miss some of them.
    writeStore({{"4711/voltageUnit", "kV"}, {"EHS/currentPrecision", "5"},
        {"4711/voltagePrecision", "2000000000"}, {"EHS/lowCurrentPrecision", "x"},
        {"default/lowCurrentUnit", "nA"}, {"default/useControllerUnits", "0"}});

    Resolution resolution;
    resolution.serialNumber = 4711;
    resolution.firmwareName = QStringLiteral("EHS");
    resolution.load();

    QCOMPARE(resolution.voltageUnit, QStringLiteral("kV"));
    // A stored precision is held to the 0 to 9 digits the settings dialog offers.
    QCOMPARE(resolution.voltagePrecision, 9);
    QCOMPARE(resolution.currentPrecision, 5);
    QCOMPARE(resolution.lowCurrentUnit(), QStringLiteral("nA"));
    QCOMPARE(resolution.useControllerUnits, 0);
    // Not a number reads as 0; the last key decides the level.
    QCOMPARE(resolution.lowCurrentPrecision, 0);
    // voltageUnit came from level 2 and useControllerUnits from level 0, yet level 1 remains: that
    // of "EHS/lowCurrentPrecision".
    QCOMPARE(resolution.level, 1);
}

// answeringKey is the entry that fixes the level load() ends with. Saving at a lower level than
// that removes the group which answered, as it would otherwise still hide the new values.
void TestResolution::save_data()
{
    QTest::addColumn<QString>("firmwareName");
    QTest::addColumn<QString>("answeringKey");
    QTest::addColumn<bool>("loadFirst");
    QTest::addColumn<int>("saveLevel");
    QTest::addColumn<QStringList>("groupsAfter");
    QTest::addColumn<QStringList>("generalKeysAfter");
    QTest::addColumn<QString>("writtenGroup");

    // Every row starts from groups "4711" (this module), "42" (another module), "EHS",
    // "default" and one key of the general section.
    QTest::newRow("from serial level to all: only the serial group goes")
        << "EHS"
        << "4711/lowCurrentPrecision" << true << 0 << QStringList {"42", "EHS", "default"}
        << QStringList {"voltageUnit"} << "default";
    // Group "4711" stays although it belongs to this module: the level was 1, so only the firmware
    // group is removed.
    QTest::newRow("from firmware level to all: firmware group goes")
        << "EHS"
        << "EHS/lowCurrentPrecision" << true << 0 << QStringList {"42", "4711", "default"}
        << QStringList {"voltageUnit"} << "default";
    // Saved at the level it was loaded from, the group is overwritten in place.
    QTest::newRow("serial level again removes nothing")
        << "EHS"
        << "4711/lowCurrentPrecision" << true << 2 << QStringList {"42", "4711", "EHS", "default"}
        << QStringList {"voltageUnit"} << "4711";
    // Without load() the object has not taken its values from any group, so there is none to
    // remove, even though "4711" exists.
    QTest::newRow("fresh object removes nothing")
        << "EHS"
        << "4711/lowCurrentPrecision" << false << 1 << QStringList {"42", "4711", "EHS", "default"}
        << QStringList {"voltageUnit"} << "EHS";
    // In QSettings, removing an empty key at the top level clears the entire store. The general
    // section therefore has to lose its keys by name, while all four groups remain.
    QTest::newRow("empty firmware name: only its keys go, not the other groups")
        << ""
        << "lowCurrentPrecision" << true << 0 << QStringList {"42", "4711", "EHS", "default"}
        << QStringList {} << "default";
    // Going from level 0 up to level 1 removes nothing, and the keys land in the general section,
    // without a group.
    QTest::newRow("empty firmware name, save at level 1 writes the general section")
        << ""
        << "default/lowCurrentPrecision" << true << 1
        << QStringList {"42", "4711", "EHS", "default"}
        << QStringList {"currentPrecision", "currentUnit", "lowCurrentPrecision", "lowCurrentUnit",
               "useControllerUnits", "voltagePrecision", "voltageUnit"}
        << "";
}

void TestResolution::save()
{
    QFETCH(QString, firmwareName);
    QFETCH(QString, answeringKey);
    QFETCH(bool, loadFirst);
    QFETCH(int, saveLevel);
    QFETCH(QStringList, groupsAfter);
    QFETCH(QStringList, generalKeysAfter);
    QFETCH(QString, writtenGroup);

    // Each group gets one key because a group exists in the store only as long as it has an entry.
    QVariantMap file {{"4711/voltagePrecision", 1}, {"42/voltagePrecision", 1},
        {"EHS/voltagePrecision", 1}, {"default/voltagePrecision", 1}, {"voltageUnit", "kV"}};
    file.insert(answeringKey, 6);
    writeStore(file);

    Resolution resolution;
    resolution.serialNumber = 4711;
    resolution.firmwareName = firmwareName;
    if (loadFirst)
        resolution.load();
    // Changed after load(), which would overwrite both fields.
    resolution.voltageUnit = QStringLiteral("MV");
    resolution.voltagePrecision = 7;
    resolution.save(saveLevel);
    QCOMPARE(resolution.level, saveLevel);

    Store store;
    QStringList groups = store.settings.childGroups();
    // The expected lists are in sorted order, digits before capitals before small letters, so the
    // order in which QSettings returns names does not matter.
    groups.sort();
    QCOMPARE(groups, groupsAfter);
    QStringList generalKeys = store.settings.childKeys();
    generalKeys.sort();
    QCOMPARE(generalKeys, generalKeysAfter);

    // An empty name keeps the handle in the general section, which is where the last row expects
    // its values.
    store.settings.beginGroup(writtenGroup);
    QCOMPARE(store.settings.value("voltageUnit").toString(), QStringLiteral("MV"));
    QCOMPARE(store.settings.value("voltagePrecision").toInt(), 7);
    // This field was never changed: save() writes all the settings, not just the edited ones, and
    // stores the micro sign as "u".
    QCOMPARE(store.settings.value("lowCurrentUnit").toString(), QStringLiteral("uA"));
    store.settings.endGroup();
}

// Only U+00B5 is turned into "u" for the file and back again on reading. A Greek mu is kept as it
// is in both directions, so it does not become a micro sign.
void TestResolution::microSignIsStoredAsAscii()
{
    const QString greekMu = QString(QChar(0x03BC)) + QLatin1Char('A');
    Resolution resolution;
    resolution.setCurrentUnit(micro);
    resolution.setLowCurrentUnit(greekMu);
    QCOMPARE(resolution.currentUnit(), micro);
    resolution.save(0);

    Store store;
    QCOMPARE(store.settings.value("default/currentUnit").toString(), QStringLiteral("uA"));
    QCOMPARE(store.settings.value("default/lowCurrentUnit").toString(), greekMu);

    // Has neither serial number nor firmware name set and still finds the values, as "default" is
    // the only group in the store.
    Resolution reloaded;
    reloaded.load();
    QCOMPARE(reloaded.currentUnit(), micro);
    QCOMPARE(reloaded.lowCurrentUnit(), greekMu);
}

// QSettings reads a slash in a key as a step into a subgroup. Percent codes keep such a name in
// one piece: "EHS 84/05" is stored as "EHS 84%2F05".
void TestResolution::firmwareNameWithSeparatorsStaysOneGroup_data()
{
    QTest::addColumn<QString>("firmwareName");
    QTest::addColumn<QString>("storedGroup");

    // Spaces and underscores are not escaped, so groups stored under such names are still found.
    QTest::newRow("plain name as before") << "EHS 84 05x_156"
                                          << "EHS 84 05x_156";
    QTest::newRow("slash") << "EHS 84/05"
                           << "EHS 84%2F05";
    QTest::newRow("backslash") << "EHS\\8405"
                               << "EHS%5C8405";
}

void TestResolution::firmwareNameWithSeparatorsStaysOneGroup()
{
    QFETCH(QString, firmwareName);
    QFETCH(QString, storedGroup);

    Resolution saved;
    saved.firmwareName = firmwareName;
    saved.voltageUnit = QStringLiteral("kV");
    saved.save(1);

    Store store;
    QCOMPARE(store.settings.childGroups(), QStringList {storedGroup});
    store.settings.beginGroup(storedGroup);
    // A name split at its separator would show up here as a subgroup, with the seven keys one step
    // further down.
    QCOMPARE(store.settings.childGroups(), QStringList());
    QCOMPARE(store.settings.childKeys().size(), 7);
    store.settings.endGroup();

    // A second object has to build the same escaped group name when it reads, or it would end at
    // level 0 with the built-in "V".
    Resolution loaded;
    loaded.firmwareName = firmwareName;
    loaded.load();
    QCOMPARE(loaded.voltageUnit, QStringLiteral("kV"));
    QCOMPARE(loaded.level, 1);

    // Going back to all modules removes exactly that group.
    loaded.save(0);
    QCOMPARE(Store().settings.childGroups(), QStringList {"default"});
}

QTEST_GUILESS_MAIN(TestResolution)
#include "tst_resolution.moc"
