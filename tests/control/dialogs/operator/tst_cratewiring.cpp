// The crate dialog wired into the main window, against crates of the
// scriptable HAL library: the dialog made by the constructor, the poll's crate
// reads reaching it only while it is shown, power and clear requests reaching
// the crate by serial number, and the static address command that refuses
// incomplete addresses and reports a crate that does not take one.

#include "basecontroller.h"
#include "crateprompter.h"
#include "dialogcrate.h"
#include "ipaddressinputwidget.h"
#include "operatorfixture.h"

// Runs the real main window with its crate dialog against three scripted crates, two of which
// share a serial number. Values go from the HAL items through refreshCrateData() into the dialog,
// and requests go from the dialog's signals through the window back to the HAL library, where
// sets() shows the writes. The address command is driven through its menu action, with m_crates
// playing the user. Settings, HAL items and prompter have to be in place before the window is
// opened.
class TestCrateWiring : public QObject, protected OperatorFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { initFixture(); }
    void init()
    {
        // Values left by an earlier test are dropped first, so that the connection type set here
        // is the only stored setting.
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 3);
        settings->sync();
        m_hal.reset();
        scriptModules();
        scriptCrates();
        m_crates = std::make_unique<CratePrompter>();
        // Opened last, as the window has to find the scripted modules and crates; the argument is
        // the number of modules expected.
        openWindow(moduleAddresses.size());
        m_dialog = m_window->findChild<DialogCrate *>();
    }
    void cleanup()
    {
        // The window goes before the prompter, so the prompter outlives every dialog that could
        // still turn to it.
        m_window.reset();
        m_crates.reset();
    }
    void cleanupTestCase() { cleanupFixture(); }

    void constructorMakesTheHiddenDialog();
    void pollFeedsTheDialogOnlyWhileShown();
    void accessCodeEnablesFanSpeed();
    void requestsReachTheLaterCrateOfOneSerialNumber_data();
    void requestsReachTheLaterCrateOfOneSerialNumber();
    void powerOffTakesTheModulesOut();
    void crateAddress_data();
    void crateAddress();
    void crateAddressWithoutConnectionDoesNothing();

private:
    void scriptCrates()
    {
        // The addresses differ but 2000 and 3000 both report serial number 77. The dialog lists
        // and addresses crates by serial number, so only the later of the two can be reached
        // there.
        m_hal.setItem("0.CrateList", "1000,2000,3000");
        const QList<QPair<QByteArray, QByteArray>> serials = {
            {"0.1000.", "55"}, {"0.2000.", "77"}, {"0.3000.", "77"}};
        for (const auto &crate : serials) {
            m_hal.setItem(crate.first + "SerialNumber", crate.second);
            // Supply 0 is shown in the 24 V field and supply 2 in the 5 V field, where 5.01 is
            // rounded to 5.0.
            m_hal.setItem(crate.first + "Supplies[0]", "23.9");
            m_hal.setItem(crate.first + "Supplies[2]", "5.01");
            m_hal.setItem(crate.first + "FanSpeed", "1800");
            m_hal.setItem(crate.first + "PowerOn", "1");
            // 65536 is 0x10000 and appears in the dialog as 0x00010000.
            m_hal.setItem(crate.first + "Status", "65536");
        }
    }
    // The crate reads run on every second tick of the 500 ms poll.
    void crateRefresh()
    {
        // Two calls in a row include exactly one that reads, whichever tick the window is on. The
        // slot is called by name, so the test does not wait for the timer.
        for (int i = 0; i < 2; ++i)
            QVERIFY(QMetaObject::invokeMethod(m_window.get(), "refreshCrateData"));
    }
    QStringList crateList() const
    {
        QStringList texts;
        auto *list = m_dialog->findChild<QListWidget *>(QStringLiteral("crateList"));
        for (int row = 0; row < list->count(); ++row)
            texts.append(list->item(row)->text());
        return texts;
    }

    std::unique_ptr<CratePrompter> m_crates;
    // Not owned: the dialog is a child of the window, found anew by init() and gone once cleanup()
    // resets m_window.
    DialogCrate *m_dialog = nullptr;
};

void TestCrateWiring::constructorMakesTheHiddenDialog()
{
    QCOMPARE(m_window->findChildren<DialogCrate *>().size(), 1);
    QVERIFY(m_dialog);
    QVERIFY(!m_dialog->isVisible());
    // Triggered twice to show that the action brings up the existing dialog and does not make
    // another one.
    trigger(QStringLiteral("actionCrates"));
    trigger(QStringLiteral("actionCrates"));
    QCOMPARE(m_window->findChildren<DialogCrate *>().size(), 1);
    QVERIFY(m_dialog->isVisible());
}

void TestCrateWiring::pollFeedsTheDialogOnlyWhileShown()
{
    crateRefresh();
    QCOMPARE(crateList(), QStringList());
    // The log has no read of the crate at all, so a hidden dialog saves the traffic and does not
    // merely drop the values.
    QVERIFY(m_hal.log(QStringLiteral("get 0.1000.")).isEmpty());

    trigger(QStringLiteral("actionCrates"));
    crateRefresh();
    // Three crates give two entries: 0.3000 has taken the place of 0.2000 under serial number 77.
    QCOMPARE(crateList(), (QStringList {"55\n0.1000", "77\n0.3000"}));
    // Crate 55 was read first and is selected, so the fields below show its values.
    QCOMPARE(m_dialog->selectedSerialNumber(), 55);
    const auto text = [this](const char *name) {
        return m_dialog->findChild<QLineEdit *>(QLatin1String(name))->text();
    };
    QCOMPARE(text("txtSupply24"), QStringLiteral("23.9"));
    QCOMPARE(text("txtSupply5"), QStringLiteral("5.0"));
    QCOMPARE(text("txtFan1"), QStringLiteral("1800"));
    QCOMPARE(text("txtStatus"), QStringLiteral("0x00010000"));
    QCOMPARE(m_dialog->findChild<QPushButton *>(QStringLiteral("btnPowerOn"))->text(),
        QStringLiteral("O&ff"));

    // Showing again empties the list; the next reads fill it.
    m_dialog->hide();
    trigger(QStringLiteral("actionCrates"));
    QCOMPARE(crateList(), QStringList());
    // The serial number changes while the list is empty. If showing the dialog had kept the old
    // entries, 55 would remain beside 56.
    m_hal.setItem("0.1000.SerialNumber", "56");
    crateRefresh();
    QCOMPARE(crateList(), (QStringList {"56\n0.1000", "77\n0.3000"}));
}

void TestCrateWiring::accessCodeEnablesFanSpeed()
{
    auto *fan = m_dialog->findChild<QPushButton *>(QStringLiteral("setFanSpeed"));
    QVERIFY(!fan->isEnabled());
    // The prompter hands this text to the password action, which then enables the button in the
    // dialog.
    m_crates->text = QStringLiteral("sulvor");
    trigger(QStringLiteral("actionPassword"));
    QVERIFY(fan->isEnabled());
}

void TestCrateWiring::requestsReachTheLaterCrateOfOneSerialNumber_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("serialNumber");
    QTest::addColumn<QStringList>("sets");
    // One write to 0.3000 and none to 0.2000, although both carry the number 77.
    QTest::newRow("power on") << "on" << 77 << QStringList {"0.3000.PowerOn=1"};
    QTest::newRow("power on, single crate") << "on" << 55 << QStringList {"0.1000.PowerOn=1"};
    QTest::newRow("clear") << "clear" << 77 << QStringList {"0.3000.Control=1"};
    // A serial number that no crate has leads to no write, for switching on as well as for
    // clearing.
    QTest::newRow("unknown crate") << "on" << 12 << QStringList();
    QTest::newRow("unknown crate, clear") << "clear" << 12 << QStringList();
}

void TestCrateWiring::requestsReachTheLaterCrateOfOneSerialNumber()
{
    QFETCH(QString, request);
    QFETCH(int, serialNumber);
    QFETCH(QStringList, sets);
    // The signals are emitted directly, which leaves out the buttons and their questions and works
    // while the dialog is hidden.
    if (request == QLatin1String("on"))
        emit m_dialog->setPowerOn(serialNumber, true);
    else
        emit m_dialog->clearEvents(serialNumber);
    // The class name is needed because the fetched variable sets hides the function.
    QCOMPARE(OperatorFixture::sets(), sets);
    // A crate switched on keeps the modules; the local CAN connection is not
    // reconnected.
    QCOMPARE(m_window->moduleCount(), moduleAddresses.size());
}

void TestCrateWiring::powerOffTakesTheModulesOut()
{
    // Emitted past the button, so no confirmation is asked for.
    emit m_dialog->setPowerOn(77, false);
    QCOMPARE(sets(), QStringList {"0.3000.PowerOn=0"});
    // All modules leave the window, and with them the list entries, the table and the commands for
    // all modules.
    QCOMPARE(m_window->moduleCount(), 0);
    QCOMPARE(m_window->findChild<QListWidget *>(QStringLiteral("lstModules"))->count(), 0);
    QVERIFY(!m_table->isEnabled());
    QVERIFY(!m_window->findChild<QAction *>(QStringLiteral("actionSetAllModulesOn"))->isEnabled());
    // The crates stay for the dialog.
    QVERIFY(m_window->crateBySerialNumber(77));
}

void TestCrateWiring::crateAddress_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("warning");
    // The address is complete and would be tried if accepted; cancelling must give neither an
    // attempt nor a warning.
    QTest::newRow("cancelled") << false << "10.0.0.5" << QString();
    QTest::newRow("incomplete address") << true << "10.0.0"
                                        << "\"10.0.0\" is not a complete IPv4 address. The "
                                           "crate address was not changed.";
    // The CAN back-end cannot give a crate an address and says so.
    QTest::newRow("back-end refuses") << true << "10.0.0.5"
                                      << "The crate did not take the address 10.0.0.5. The "
                                         "crate address was not changed.";
}

void TestCrateWiring::crateAddress()
{
    QFETCH(bool, accept);
    QFETCH(QString, address);
    QFETCH(QString, warning);
    auto *refresh = m_window->findChild<QTimer *>(QStringLiteral("refreshTimer"));
    // Checked before and after the command, so that no outcome leaves the poll stopped.
    QVERIFY(refresh->isActive());
    QString title;
    QString shownAddress;
    // Called in place of the user while the dialog is open. It notes the address offered before it
    // overwrites it, and its return value tells whether the dialog counts as accepted.
    m_crates->handler = [&](QDialog *dialog) {
        auto *input = dialog->findChild<IpAddressInputWidget *>();
        title = dialog->windowTitle();
        shownAddress = input->address();
        input->setAddress(address);
        return accept;
    };
    trigger(QStringLiteral("actionSetCrateAddress"));
    QCOMPARE(m_crates->shown, QStringList {"QDialog"});
    QCOMPARE(title, QStringLiteral("Varn Control"));
    // The input starts with the address of the present connection.
    QCOMPARE(shownAddress, m_window->connectionController()->address());
    // No warning means that nothing was asked at all, so an empty text is turned into an empty
    // list.
    QCOMPARE(m_crates->asked, warning.isEmpty() ? QStringList() : QStringList {warning});
    QVERIFY(refresh->isActive());
    QVERIFY(m_table->isEnabled());
    // None of the rows changes the address of a crate, so none may store a new one in the
    // settings.
    QVERIFY(!Settings::settings()->contains(QStringLiteral("IpAddress")));
}

void TestCrateWiring::crateAddressWithoutConnectionDoesNothing()
{
    // Disconnected before the action is triggered; the command must then end before any dialog is
    // run.
    m_window->connectionController()->disconnect();
    auto *refresh = m_window->findChild<QTimer *>(QStringLiteral("refreshTimer"));
    trigger(QStringLiteral("actionSetCrateAddress"));
    QCOMPARE(m_crates->runs, 0);
    QVERIFY(refresh->isActive());
}

QTEST_MAIN(TestCrateWiring)
#include "tst_cratewiring.moc"
