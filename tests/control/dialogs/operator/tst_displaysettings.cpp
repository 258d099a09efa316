// The display settings dialog: its form, the units it selects, what OK stores
// at each scope in the display resolution store, and the window's action that
// fills it from the current module and applies it to the modules it covers.

#include "dialogsettings.h"
#include "operatorfixture.h"

namespace {
// Opens the store anew on each call. A QSettings cannot be copied, so it has to be returned
// straight from the expression that makes it. Objects opened on the same store see each other's
// values.
QSettings resolutionStore()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("resolution"));
}
} // namespace

// Checks the settings dialog in three steps: alone, against the store it writes on OK, and through
// the window's action. The chosen scope decides the group the values are stored in: "default", a
// firmware name or a serial number. The store is shared by all tests and outlives the dialogs, so
// init() empties it before every data row. A window is opened only by the last test, which also
// closes it.
class TestDisplaySettings : public QObject, protected OperatorFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { initFixture(); }
    void init() { resolutionStore().clear(); }
    void cleanupTestCase() { cleanupFixture(); }

    void form();
    void units_data();
    void units();
    void controllerSettingsDisableTheOwnGroups();
    void okStoresAtTheChosenScope_data();
    void okStoresAtTheChosenScope();
    void actionAppliesToTheModulesOfTheScope_data();
    void actionAppliesToTheModulesOfTheScope();
};

void TestDisplaySettings::form()
{
    DialogSettings dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    // A new dialog starts with the controller's settings and the firmware name scope.
    QVERIFY(dialog.useControllerSettings());
    QVERIFY(dialog.firmwareNameSelected());
    QCOMPARE(dialog.voltageUnit(), QStringLiteral("V"));
    QCOMPARE(dialog.currentUnit(), QStringLiteral("nA"));
    QCOMPARE(dialog.voltagePrecision(), 3);
    auto *units = dialog.findChild<QComboBox *>(QStringLiteral("currentUnit"));
    QStringList texts;
    for (int i = 0; i < units->count(); ++i)
        texts.append(units->itemText(i));
    // The micro sign is given by its code, so the comparison does not depend on the encoding of
    // the source.
    QCOMPARE(texts, (QStringList {"nA", QString(QChar(0xB5)) + "A", "mA", "A", "Exp"}));
    // The precision is limited to 9, so 12 is cut down and not refused.
    dialog.setVoltagePrecision(12);
    QCOMPARE(dialog.voltagePrecision(), 9);
    // The two narrower scopes name what they cover, so their texts follow the firmware name and
    // serial number set here.
    dialog.setFirmwareName(QStringLiteral("M71T3"));
    dialog.setSerialNumber(480001);
    QCOMPARE(dialog.findChild<QRadioButton *>(QStringLiteral("modulesWithFirmwareName"))->text(),
        QStringLiteral("All modules with firmware name M71T3"));
    QCOMPARE(dialog.findChild<QRadioButton *>(QStringLiteral("moduleWithSerialNumber"))->text(),
        QStringLiteral("Selected module (serial number 480001)"));
}

void TestDisplaySettings::units_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("shown");
    QTest::newRow("kV") << "kV"
                        << "kV";
    // An empty unit is a valid choice and selects "Exp"; it differs from an unknown unit, which
    // leaves nothing selected.
    QTest::newRow("empty is exponential") << ""
                                          << "Exp";
    QTest::newRow("unknown selects nothing") << "%"
                                             << "";
    // Units are compared with their letter case, so "kv" does not find "kV".
    QTest::newRow("other letter case selects nothing") << "kv"
                                                       << "";
}

void TestDisplaySettings::units()
{
    QFETCH(QString, unit);
    QFETCH(QString, shown);
    DialogSettings dialog;
    dialog.setVoltageUnit(unit);
    // With nothing selected the dialog returns an empty text, which is what the unknown units
    // expect.
    QCOMPARE(dialog.voltageUnit(), shown);
}

void TestDisplaySettings::controllerSettingsDisableTheOwnGroups()
{
    DialogSettings dialog;
    const auto enabled = [&dialog](const char *name) {
        return dialog.findChild<QGroupBox *>(QLatin1String(name))->isEnabled();
    };
    dialog.setUseControllerSettings(true);
    QVERIFY(!enabled("grpModuleSettings"));
    QVERIFY(!enabled("grpVoltageFormat"));
    QVERIFY(!enabled("grpCurrentFormat"));
    // The low current format does not depend on this choice and stays available.
    QVERIFY(enabled("grpLowCurrentFormat"));
    // Clicked like a user would, to show that the groups follow the radio buttons and not only the
    // setter.
    dialog.findChild<QRadioButton *>(QStringLiteral("userSettings"))->click();
    QVERIFY(enabled("grpModuleSettings") && enabled("grpVoltageFormat"));
    dialog.findChild<QRadioButton *>(QStringLiteral("controllerSettings"))->click();
    QVERIFY(!enabled("grpModuleSettings"));
}

void TestDisplaySettings::okStoresAtTheChosenScope_data()
{
    // The scope is the object name of a radio button, the group is where its values must appear in
    // the store.
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("group");
    QTest::newRow("all modules") << "allModules"
                                 << "default";
    QTest::newRow("firmware name") << "modulesWithFirmwareName"
                                   << "M71T3";
    QTest::newRow("serial number") << "moduleWithSerialNumber"
                                   << "480001";
}

void TestDisplaySettings::okStoresAtTheChosenScope()
{
    QFETCH(QString, scope);
    QFETCH(QString, group);
    {
        // The block ends the life of this store object, which writes its value out before the
        // dialog stores anything.
        QSettings store = resolutionStore();
        store.setValue(QStringLiteral("480001/voltageUnit"), QStringLiteral("V"));
    }
    DialogSettings dialog;
    dialog.setFirmwareName(QStringLiteral("M71T3"));
    dialog.setSerialNumber(480001);
    dialog.setUseControllerSettings(false);
    dialog.setVoltageUnit(QStringLiteral("kV"));
    dialog.setVoltagePrecision(1);
    // Shown with the micro sign but stored as "uA", as checked below.
    dialog.setCurrentUnit(QString(QChar(0xB5)) + QLatin1Char('A'));
    dialog.setLowCurrentUnit(QStringLiteral("%"));
    dialog.findChild<QRadioButton *>(scope)->setChecked(true);
    // Does what OK does: the values are stored here and not by the setters above.
    dialog.accept();

    QSettings store = resolutionStore();
    store.beginGroup(group);
    // Seven keys in each scope. In the serial number row the voltage unit written beforehand is
    // one of them and is replaced, so the count stays the same.
    QCOMPARE(store.childKeys().size(), 7);
    QCOMPARE(store.value(QStringLiteral("useControllerUnits")).toInt(), 0);
    QCOMPARE(store.value(QStringLiteral("voltageUnit")).toString(), QStringLiteral("kV"));
    QCOMPARE(store.value(QStringLiteral("voltagePrecision")).toInt(), 1);
    QCOMPARE(store.value(QStringLiteral("currentUnit")).toString(), QStringLiteral("uA"));
    // The "%" set for the low current is stored as an empty text.
    QCOMPARE(store.value(QStringLiteral("lowCurrentUnit")).toString(), QString());
    // Left so that the next key is looked up from the top; inside the group it would be searched
    // below "default" or "M71T3".
    store.endGroup();
    // A narrower group that was there stays.
    QCOMPARE(store.value(QStringLiteral("480001/voltageUnit")).toString(),
        group == QLatin1String("480001") ? QStringLiteral("kV") : QStringLiteral("V"));
}

void TestDisplaySettings::actionAppliesToTheModulesOfTheScope_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QStringList>("units");
    // The first unit belongs to the module that was current when the dialog opened, the second to
    // the module in list row 1. Both are covered by the firmware name, only the first by the
    // serial number.
    QTest::newRow("firmware name") << true << "modulesWithFirmwareName" << QStringList {"kV", "kV"};
    QTest::newRow("serial number") << true << "moduleWithSerialNumber" << QStringList {"kV", "V"};
    QTest::newRow("cancelled") << false << "modulesWithFirmwareName" << QStringList {"V", "V"};
}

void TestDisplaySettings::actionAppliesToTheModulesOfTheScope()
{
    QFETCH(bool, accept);
    QFETCH(QString, scope);
    QFETCH(QStringList, units);
    openFixtureWindow();
    BaseModule *current = m_window->currentModule();
    // Gives the current module a known unit, so that "kV" afterwards can only come from the
    // dialog.
    current->setVoltageUnit(QStringLiteral("V"));
    QString filledFirmware;
    // Runs while the window's dialog is open. The text is read before anything is changed and
    // shows what the window filled in.
    m_prompter->handler = [&](QDialog *shown) {
        auto *dialog = qobject_cast<DialogSettings *>(shown);
        filledFirmware =
            dialog->findChild<QRadioButton *>(QStringLiteral("modulesWithFirmwareName"))->text();
        dialog->setUseControllerSettings(false);
        dialog->setVoltageUnit(QStringLiteral("kV"));
        dialog->findChild<QRadioButton *>(scope)->setChecked(true);
        // When cancelled, the unit is already changed in the dialog but accept() is not called, so
        // it must reach neither the store nor a module.
        if (accept)
            dialog->accept();
        return accept;
    };
    trigger(QStringLiteral("actionSettings"));
    QCOMPARE(m_prompter->shown, QStringList {"DialogSettings"});
    QCOMPARE(filledFirmware, QStringLiteral("All modules with firmware name M71T3"));
    // Makes the second module the current one; the pointer taken earlier still refers to the
    // first.
    m_window->findChild<QListWidget *>(QStringLiteral("lstModules"))->setCurrentRow(1);
    const QStringList shown = {current->voltageUnit(0), m_window->currentModule()->voltageUnit(0)};
    QCOMPARE(shown, units);
    // The store has a group exactly when the dialog was accepted.
    QCOMPARE(resolutionStore().childGroups().isEmpty(), !accept);
    closeFixtureWindow();
}

QTEST_MAIN(TestDisplaySettings)
#include "tst_displaysettings.moc"
