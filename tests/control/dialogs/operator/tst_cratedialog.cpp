// The crate dialog on its own: its form, the crate list kept in serial number
// order, what the update slots show for the selected crate only, and the
// requests its buttons send.

#include "crateprompter.h"
#include "dialogcrate.h"

#include <QtTest>
#include <QtWidgets>

// Feeds a DialogCrate by calling its update slots directly and reads the result from its widgets,
// which are found by object name. Every update carries a serial number: an unknown one adds a
// crate to the list, the first crate added becomes the selected one, and only its values reach the
// fields. Requests are caught with signal spies. Questions and number prompts go to m_prompter,
// which answers them from preset values and records what was asked, so no test waits for a user.
class TestCrateDialog : public QObject
{
    Q_OBJECT

private slots:
    // A new prompter for every test function and data row keeps recorded questions and preset
    // answers from leaking into the next one. It exists before the dialog, which is local to each
    // test.
    void init() { m_prompter = std::make_unique<CratePrompter>(); }
    void cleanup() { m_prompter.reset(); }

    void formStartsEmpty();
    void listIsSortedAndFirstCrateSelected();
    void addressReplacesTheText();
    void valuesShowForTheSelectedCrateOnly();
    void supplyColour_data();
    void supplyColour();
    void powerButton();
    void fanSpeedAndClear();
    void fanSpeedLeftAsShownSendsNothing_data();
    void fanSpeedLeftAsShownSendsNothing();
    void buttonsWithoutACrateSayNothingIsSelected();

private:
    static QStringList items(DialogCrate &dialog)
    {
        QStringList texts;
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("crateList"));
        for (int row = 0; row < list->count(); ++row)
            texts.append(list->item(row)->text());
        return texts;
    }
    // Null if the form has no line edit of that name. formStartsEmpty() checks the names for this;
    // the other tests use the result directly.
    static QLineEdit *field(DialogCrate &dialog, const char *name)
    {
        return dialog.findChild<QLineEdit *>(QLatin1String(name));
    }
    static QPushButton *button(DialogCrate &dialog, const char *name)
    {
        return dialog.findChild<QPushButton *>(QLatin1String(name));
    }

    std::unique_ptr<CratePrompter> m_prompter;
};

void TestCrateDialog::formStartsEmpty()
{
    DialogCrate dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Crates"));
    QCOMPARE(items(dialog), QStringList());
    for (const char *name :
        {"txtSupply5", "txtSupply24", "txtBattery24", "txtTempBackPlane", "txtTempPowerSupply",
            "txtFan1", "txtFan2", "txtStatus", "txtEventStatus", "txtFirmware"}) {
        // Checked first, with the name as the failure message, because the next two lines use the
        // pointer.
        QVERIFY2(field(dialog, name), name);
        QVERIFY(field(dialog, name)->text().isEmpty());
        QVERIFY(field(dialog, name)->isReadOnly());
    }
    QVERIFY(!button(dialog, "setFanSpeed")->isEnabled());
    // Before any power state is reported the text has no shortcut letter; updatePowerOn() later
    // turns it into "&On" or "O&ff".
    QCOMPARE(button(dialog, "btnPowerOn")->text(), QStringLiteral("On"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then press
    // one of them and switch a crate or clear its events.
    QVERIFY(!button(dialog, "btnPowerOn")->autoDefault());
    QVERIFY(!button(dialog, "btnClear")->autoDefault());
    dialog.setFanSpeedEnabled(true);
    QVERIFY(button(dialog, "setFanSpeed")->isEnabled());
}

void TestCrateDialog::listIsSortedAndFirstCrateSelected()
{
    DialogCrate dialog;
    // Four different update slots are used, since each kind of value can be the first news of a
    // crate. Serial number 0 adds no entry. The order is numeric: as text, "12" would come before
    // "3".
    dialog.updateSupply5V(12, 5.0f);
    dialog.updateCrateFanSpeed(3, 1200.0f);
    dialog.updatePowerOn(7, true);
    dialog.updateStatus(0, 1, QString());
    QCOMPARE(items(dialog), (QStringList {"3", "7", "12"}));
    // Crate 12 came first and was selected. It stays selected although 3 and 7 are inserted above
    // it.
    QCOMPARE(dialog.selectedSerialNumber(), 12);
    dialog.clearCrates();
    QCOMPARE(items(dialog), QStringList());
    // With no crate in the list the selected serial number is 0.
    QCOMPARE(dialog.selectedSerialNumber(), 0);
}

void TestCrateDialog::addressReplacesTheText()
{
    DialogCrate dialog;
    dialog.updateCrateAddress(5, QStringLiteral("0.1000"));
    QCOMPARE(items(dialog), QStringList {"5\n0.1000"});
    // The same address again must neither add a second entry nor append another line to the text.
    dialog.updateCrateAddress(5, QStringLiteral("0.1000"));
    QCOMPARE(items(dialog), QStringList {"5\n0.1000"});
    dialog.updateCrateAddress(5, QStringLiteral("0.2000"));
    QCOMPARE(items(dialog), QStringList {"5\n0.2000"});
    // Reported last but listed first, as 2 is below 5; the entry of crate 5 keeps its own address.
    dialog.updateCrateAddress(2, QStringLiteral("0.3000"));
    QCOMPARE(items(dialog), (QStringList {"2\n0.3000", "5\n0.2000"}));
}

void TestCrateDialog::valuesShowForTheSelectedCrateOnly()
{
    DialogCrate dialog;
    // Crate 5 is reported first and so is the selected one; crate 9 is only listed.
    dialog.updateCrateAddress(5, QStringLiteral("0.1000"));
    dialog.updateCrateAddress(9, QStringLiteral("0.2000"));
    dialog.updateBattery24V(5, 24.46f);
    // Comes after the value of crate 5 and would overwrite the field if the serial number were
    // ignored.
    dialog.updateBattery24V(9, 11.0f);
    dialog.updateTemperatureBackPlane(5, 31.4f);
    dialog.updateTemperaturePowerSupply(5, 40.0f);
    dialog.updateCrateFanSpeed(5, 1499.6f);
    dialog.updateStatus(5, 0x10011, QStringLiteral("Battery Voltage is low"));
    dialog.updateEventStatus(5, 0x2, QStringLiteral("Battery Voltage is high"));
    dialog.updateFirmwareRelease(5, QStringLiteral("MPOD_2.1"));
    // The field rounds to one decimal, 24.46 to 24.5, and the tool tip keeps the second one.
    QCOMPARE(field(dialog, "txtBattery24")->text(), QStringLiteral("24.5"));
    QCOMPARE(field(dialog, "txtBattery24")->toolTip(), QStringLiteral("24.46"));
    QCOMPARE(field(dialog, "txtTempBackPlane")->text(), QStringLiteral("31.4"));
    QCOMPARE(field(dialog, "txtTempPowerSupply")->text(), QStringLiteral("40.0"));
    // Fan speeds are shown without decimals: 1499.6 becomes 1500.
    QCOMPARE(field(dialog, "txtFan1")->text(), QStringLiteral("1500"));
    // Status words are padded to eight hexadecimal digits, so 0x10011 reads 0x00010011; the
    // description goes into the tool tip.
    QCOMPARE(field(dialog, "txtStatus")->text(), QStringLiteral("0x00010011"));
    QCOMPARE(field(dialog, "txtStatus")->toolTip(), QStringLiteral("Battery Voltage is low"));
    QCOMPARE(field(dialog, "txtEventStatus")->text(), QStringLiteral("0x00000002"));
    QCOMPARE(field(dialog, "txtFirmware")->text(), QStringLiteral("MPOD_2.1"));
    // The one fan speed of a crate fills the first fan field only.
    QVERIFY(field(dialog, "txtFan2")->text().isEmpty());
}

void TestCrateDialog::supplyColour_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<float>("supply24");
    QTest::addColumn<float>("supply5");
    QTest::addColumn<bool>("red24");
    QTest::addColumn<bool>("red5");
    // A supply of a crate that is off turns red only above its threshold: exactly 2.0 and 0.5 stay
    // white, 2.1 and 0.6 are red.
    QTest::newRow("off, at the thresholds") << false << 2.0f << 0.5f << false << false;
    QTest::newRow("off, above the thresholds") << false << 2.1f << 0.6f << true << true;
    // The same supplies are far above those thresholds here, but with the power on they are normal
    // and stay white.
    QTest::newRow("on, full supplies") << true << 24.0f << 5.0f << false << false;
}

void TestCrateDialog::supplyColour()
{
    QFETCH(bool, on);
    QFETCH(float, supply24);
    QFETCH(float, supply5);
    QFETCH(bool, red24);
    QFETCH(bool, red5);
    DialogCrate dialog;
    // The power state is reported before the supplies, so it is known when their colour is chosen.
    dialog.updatePowerOn(4, on);
    dialog.updateSupply24V(4, supply24);
    dialog.updateSupply5V(4, supply5);
    const auto base = [&dialog](const char *name) {
        return field(dialog, name)->palette().color(QPalette::Base);
    };
    QCOMPARE(base("txtSupply24"), red24 ? QColor(Qt::red) : QColor(Qt::white));
    QCOMPARE(base("txtSupply5"), red5 ? QColor(Qt::red) : QColor(Qt::white));
}

void TestCrateDialog::powerButton()
{
    DialogCrate dialog;
    QSignalSpy power(&dialog, &DialogCrate::setPowerOn);
    // Adds and selects crate 4 as well. The button names the action it offers, so a crate that is
    // off shows On.
    dialog.updatePowerOn(4, false);
    QCOMPARE(button(dialog, "btnPowerOn")->text(), QStringLiteral("&On"));

    // Switching on asks nothing.
    button(dialog, "btnPowerOn")->click();
    // takeFirst() also removes the signal from the spy, so a later count of 0 means that nothing
    // new was sent.
    QCOMPARE(power.takeFirst(), (QVariantList {4, true}));
    QVERIFY(m_prompter->asked.isEmpty());
    // The text changes with the click itself; no updatePowerOn() has come in between.
    QCOMPARE(button(dialog, "btnPowerOn")->text(), QStringLiteral("O&ff"));

    // Switching off asks, and No sends nothing.
    m_prompter->answer = QMessageBox::No;
    button(dialog, "btnPowerOn")->click();
    QCOMPARE(m_prompter->asked, QStringList {"Power off the crate with serial number 4?"});
    QCOMPARE(power.count(), 0);
    m_prompter->answer = QMessageBox::Yes;
    button(dialog, "btnPowerOn")->click();
    QCOMPARE(power.takeFirst(), (QVariantList {4, false}));
    QCOMPARE(button(dialog, "btnPowerOn")->text(), QStringLiteral("&On"));
}

void TestCrateDialog::fanSpeedAndClear()
{
    DialogCrate dialog;
    // The button starts disabled, and click() does nothing on a disabled button.
    dialog.setFanSpeedEnabled(true);
    QSignalSpy fan(&dialog, &DialogCrate::setFanSpeed);
    QSignalSpy clear(&dialog, &DialogCrate::clearEvents);
    dialog.updateCrateFanSpeed(8, 1300.0f);
    m_prompter->intAnswer = 500;
    button(dialog, "setFanSpeed")->click();
    // The prompt opens at the speed shown for the crate, not at the answer of 500.
    QCOMPARE(m_prompter->intStart, 1300);
    QCOMPARE(m_prompter->intRange, (QList<int> {0, 3200, 100}));
    QCOMPARE(fan.takeFirst(), (QVariantList {8, 500}));
    // The answer is still 500, so only the refused prompt can be the reason that no speed is sent.
    m_prompter->intAccepted = false;
    button(dialog, "setFanSpeed")->click();
    QCOMPARE(fan.count(), 0);
    button(dialog, "btnClear")->click();
    QCOMPARE(clear.takeFirst(), QVariantList {8});
}

void TestCrateDialog::fanSpeedLeftAsShownSendsNothing_data()
{
    QTest::addColumn<bool>("reported");
    QTest::addColumn<int>("start");
    QTest::newRow("the speed shown") << true << 1300;
    // Nothing shown: the prompt starts at 0, which would stop the fans.
    QTest::newRow("no speed shown") << false << 0;
}

// A prompt confirmed as it opened is no speed the operator chose.
void TestCrateDialog::fanSpeedLeftAsShownSendsNothing()
{
    QFETCH(bool, reported);
    QFETCH(int, start);
    DialogCrate dialog;
    dialog.setFanSpeedEnabled(true);
    QSignalSpy fan(&dialog, &DialogCrate::setFanSpeed);
    // Makes crate 8 known and selected without giving it a fan speed. Otherwise the row without a
    // speed would have no crate to ask about.
    dialog.updateTemperatureBackPlane(8, 30.0f);
    if (reported)
        dialog.updateCrateFanSpeed(8, 1300.0f);
    // The prompt is accepted with the value it opened with: 1300 in one row, 0 in the other.
    m_prompter->intAnswer = start;
    button(dialog, "setFanSpeed")->click();
    QCOMPARE(m_prompter->intStart, start);
    QCOMPARE(fan.count(), 0);
}

void TestCrateDialog::buttonsWithoutACrateSayNothingIsSelected()
{
    DialogCrate dialog;
    // Without this the second button could not be clicked and only two messages would be counted
    // below.
    dialog.setFanSpeedEnabled(true);
    QSignalSpy power(&dialog, &DialogCrate::setPowerOn);
    QSignalSpy fan(&dialog, &DialogCrate::setFanSpeed);
    QSignalSpy clear(&dialog, &DialogCrate::clearEvents);
    for (const char *name : {"btnPowerOn", "setFanSpeed", "btnClear"})
        button(dialog, name)->click();
    // Each click is answered by one message and no request.
    QCOMPARE(power.count() + fan.count() + clear.count(), 0);
    QCOMPARE(m_prompter->asked.size(), 3);
    QVERIFY(m_prompter->asked.first().startsWith(QStringLiteral("No crate is selected.")));
}

QTEST_MAIN(TestCrateDialog)
#include "tst_cratedialog.moc"
