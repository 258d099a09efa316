// VarnControl with connection type 2 against the simulated crate through each
// bridge stand-in: the A16 scan lists the modules, the poll shows their values,
// operator commands reach the module registers, a vanished module is shown.
#include "basecontroller.h"
#include "basemodule.h"
#include "dialogsetcurrent.h"
#include "prompter.h"
#include "settings.h"
#include "varncontrol.h"
#include "vmesimprocess.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <cmath>
#include <memory>

namespace {

// Answers number prompts from a queue, kept to the input's range as an input dialog keeps
// it (NaN: OK pressed on the value shown), and records every message box.
class WindowPrompter : public Prompter
{
public:
    // The prompter that was active is kept and put back by the destructor, so two of these must be
    // destroyed in the reverse order of their creation.
    WindowPrompter() { previous = Prompter::install(this); }
    ~WindowPrompter() override { Prompter::install(previous); }

    double getDouble(QWidget *, const QString &, const QString &, double value, double minimum,
        double maximum, int, bool *ok) override
    {
        *ok = !numbers.isEmpty();
        // An empty queue acts as a cancelled dialog: ok is already false, and nothing is taken
        // from the queue.
        if (numbers.isEmpty())
            return 0.0;
        const double number = numbers.takeFirst();
        // The shown value is kept to the range as well. With a range of 0 to 3000 a queued 123
        // comes back as 123, but with a range of 0 to 0 a queued 500 comes back as 0.
        return qBound(minimum, std::isnan(number) ? value : number, maximum);
    }
    QMessageBox::StandardButton warning(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton information(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        // Questions are declined, so an action that asks for confirmation gets No in these tests.
        return QMessageBox::No;
    }

    // The current-trip dialog: the operator asks for a delayed trip.
    int exec(QDialog *dialog) override
    {
        // Only the current-trip dialog is filled in and accepted. Any other dialog that is run
        // through the prompter counts as cancelled.
        auto *current = qobject_cast<DialogSetCurrent *>(dialog);
        if (!current)
            return QDialog::Rejected;
        current->setValue(currentTyped);
        current->setTripAction(tripAction);
        current->setDelay(100);
        return QDialog::Accepted;
    }

    // Taken from the front, one for each number prompt. The action asks while its slot runs, so a
    // test fills the queue before it calls the slot.
    QList<double> numbers;
    QStringList messages;
    // In the unit the dialog shows, not necessarily in ampere. A test that checks the register
    // converts its value first.
    double currentTyped = 0.5;
    int tripAction = 2;

private:
    Prompter *previous = nullptr;
};

// Joins the texts of the labels inside the status bar, markup included. Text set with showMessage
// is not in a label, so the tests for such messages read currentMessage() instead.
QString statusBarText(QMainWindow *window)
{
    QStringList texts;
    const QList<QLabel *> labels = window->statusBar()->findChildren<QLabel *>();
    for (QLabel *label : labels)
        texts.append(label->text());
    return texts.join(QLatin1Char('|'));
}

} // namespace

// Each test starts from a crate with a class-20 module of 4 channels at 0x4000 and a class-29
// module of 3 channels at 0x8000. VarnControl connects and scans while it is constructed, so the
// connection settings and any fault in the bridge must be in place before the window is created.
class TestVmeWindow : public QObject
{
    Q_OBJECT

private:
    // One simulator process serves all tests, so its state carries over until init() clears it.
    VmeSimProcess sim;
    std::unique_ptr<WindowPrompter> prompter;

    // Bridge 0 selects the VM-USB and 1 the V1718. Clearing first keeps settings saved by an
    // earlier window from influencing the next one.
    void storeConnection(int bridge)
    {
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 2);
        settings->setValue(QStringLiteral("VmeController"), bridge);
        settings->sync();
    }

private slots:
    void initTestCase()
    {
        // If the simulator does not start, QtTest skips the test functions, and this message gives
        // the reason.
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        sim.exportSocket();
    }
    void init()
    {
        // Runs before every data row too, so faults and vanished modules of one row do not reach
        // the next. Addresses in simulator commands are hexadecimal without a prefix: 4000 means
        // 0x4000.
        QVERIFY(sim.ok("CLEAR"));
        QVERIFY(sim.ok("ADD 20 4000 4"));
        QVERIFY(sim.ok("ADD 29 8000 3"));
        prompter = std::make_unique<WindowPrompter>();
    }
    // The old prompter must be gone before init() makes the next one. Otherwise the new one would
    // remember it as previous, and its late destruction would replace the new one.
    void cleanup() { prompter.reset(); }

    void listsModulesAndDrivesTheirRegisters_data()
    {
        QTest::addColumn<int>("bridge");
        QTest::addColumn<QString>("status");
        QTest::newRow("VM-USB") << 0 << "Connected to VME controller Wiener VM4201.";
        QTest::newRow("V1718")
            << 1
            << "Connected to VME controller CAEN V1718. CAEN VME library version 2.50-varn-sim";
    }
    void listsModulesAndDrivesTheirRegisters()
    {
        QFETCH(int, bridge);
        QFETCH(QString, status);
        storeConnection(bridge);
        VarnControl window;
        window.show();

        auto *count = window.findChild<QLabel *>(QStringLiteral("connectedModules"));
        auto *list = window.findChild<QListWidget *>(QStringLiteral("lstModules"));
        auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
        QVERIFY(count && list && table);
        // Compared without waiting, because the scan has finished when the constructor returns.
        // The values further down come from the poll and need the retrying macros.
        QCOMPARE(count->text(), QStringLiteral("2 Modules found."));
        QCOMPARE(window.moduleCount(), 2);
        QCOMPARE(window.connectionController()->type(), 2);
        QVERIFY(statusBarText(&window).contains(status));
        QCOMPARE(window.currentModule()->address(), QStringLiteral("VME BA 0x4000"));

        // The poll names the modules by serial number and fills the channel rows.
        QTRY_COMPARE_WITH_TIMEOUT(
            list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("710016"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            list->item(1)->data(Qt::UserRole).toString(), QStringLiteral("720032"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 4, 10000);
        // The item may not exist until the poll has filled the row, so the pointer is tested
        // before its text is read.
        QTRY_VERIFY_WITH_TIMEOUT(table->item(1, 0) && !table->item(1, 0)->text().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            table->item(1, 4) && table->item(1, 4)->text().contains(QStringLiteral("3,000.0")),
            10000);

        // A voltage set and a channel switch on channel 1 reach its registers.
        table->selectRow(1);
        prompter->numbers = {123.0};
        window.on_actionSetChannelVoltage_triggered();
        // Channel blocks start at 96 and channel 1 lies 48 further on, so its voltage set at
        // offset 8 is 0x4000 + 152 = 0x4098. The write is done when the slot returns, hence no
        // retry.
        QCOMPARE(sim.peekFloat(0x4000 + 96 + 48 + 8), 123.0f);
        window.on_actionSetChannelOn_triggered();
        // Bit 0x8 of the 16-bit register at offset 2 is the on switch. The mask leaves the other
        // control bits out of the comparison.
        QCOMPARE(sim.peek(0x4000 + 96 + 48 + 2) & 0x8u, 0x8u);
        // The register at offset 16 may reach the set voltage only some time after the switch, and
        // the table needs a further poll to show it, so both are retried.
        QTRY_COMPARE_WITH_TIMEOUT(sim.peekFloat(0x4000 + 96 + 48 + 16), 123.0f, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            table->item(1, 1) && table->item(1, 1)->text().contains(QStringLiteral("123")), 10000);
        window.on_actionSetChannelOff_triggered();
        QCOMPARE(sim.peek(0x4000 + 96 + 48 + 2) & 0x8u, 0u);

        // The second module is class 29: its 32-bit registers.
        list->setCurrentRow(1);
        // Three rows show that the table now belongs to the second module. Selecting a row earlier
        // could pick a channel from the table of the first.
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 3, 10000);
        table->selectRow(2);
        window.on_actionSetChannelOn_triggered();
        // Here the blocks start at 256 and are 64 long: channel 2 begins at 256 + 128, and its
        // control register at offset 12 is 0x818C.
        QCOMPARE(sim.peek32(0x8000 + 256 + 128 + 12) & 0x8u, 0x8u);
        // Channel 2 was switched on just before, so a cleared bit can only come from this action.
        // Channel 1 of the first module was already off and proves nothing here.
        window.on_actionSetAllModulesOff_triggered();
        QCOMPARE(sim.peek32(0x8000 + 256 + 128 + 12) & 0x8u, 0u);
    }

    // A class-29 module cannot hold the delayed trip of its channels: the
    // operator reads so in the status bar, and the current set still arrives.
    void refusedDelayedTripReachesTheStatusBar()
    {
        storeConnection(0);
        VarnControl window;
        window.show();
        auto *list = window.findChild<QListWidget *>(QStringLiteral("lstModules"));
        auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
        list->setCurrentRow(1);
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 3, 10000);
        table->selectRow(1);
        // Converted to the user's unit so that the register can be compared with 0.0005 A whatever
        // unit the window works in.
        prompter->currentTyped = window.currentModule()->siCurrentToUserCurrent(0.0005f);
        // The slot runs the current-trip dialog, which the prompter's exec() fills with this
        // current, the trip action and the delay.
        window.on_actionSetChannelCurrentTrip_triggered();
        QCOMPARE(sim.peekFloat(0x8000 + 256 + 64 + 20), 0.0005f);
        QCOMPARE(window.statusBar()->currentMessage(),
            QStringLiteral("Module VME BA 0x8000: the delayed trip of channel 1 was not sent: "
                           "group 1 would overwrite the hardware nominal values of channel 1."));
    }

    void vanishedModuleIsShownAndTheWindowResponds()
    {
        storeConnection(0);
        VarnControl window;
        window.show();
        auto *list = window.findChild<QListWidget *>(QStringLiteral("lstModules"));
        auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
        auto *lblConnect = window.findChild<QLabel *>(QStringLiteral("lblConnect"));
        // The module must have been read once before it vanishes. Otherwise the question marks
        // checked later could simply be the state before the first poll.
        QTRY_COMPARE_WITH_TIMEOUT(
            list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("710016"), 10000);

        // Looks the label up and reads its text on each call, so the retrying macros see the text
        // as it changes.
        const auto label = [&window](const char *name) {
            return window.findChild<QLabel *>(QLatin1String(name))->text();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!label("moduleMeasuredTemperature").isEmpty()
                && label("moduleMeasuredTemperature") != QLatin1String("?"),
            10000);
        QVERIFY(label("moduleSupplyP5") != QLatin1String("?"));

        QVERIFY(sim.ok("VANISH 4000"));
        QTRY_COMPARE_WITH_TIMEOUT(
            list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("Not connected"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            lblConnect->text().contains(QStringLiteral("Can not connect to Module!")), 10000);
        QVERIFY(!table->isEnabled());
        // Nothing read before the module went silent is shown as if current.
        QTRY_COMPARE_WITH_TIMEOUT(label("moduleMeasuredTemperature"), QStringLiteral("?"), 10000);
        // These are compared without a retry: once the temperature has turned to a question mark,
        // the other readings of the module must have been blanked too.
        QCOMPARE(label("moduleSupplyP5"), QStringLiteral("?"));
        QCOMPARE(label("moduleVoltageLimit"), QStringLiteral("?"));
        QCOMPARE(label("moduleStatusModuleGood"),
            QStringLiteral("<font color=\"gray\">Status is unknown"));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("?"));

        // The other module still answers and can be chosen.
        list->setCurrentRow(1);
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(table->isEnabled(), 10000);

        // The test starts no new scan. The running poll has to notice by itself that the module
        // answers again.
        QVERIFY(sim.ok("RETURN 4000"));
        QTRY_COMPARE_WITH_TIMEOUT(
            list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("710016"), 10000);
    }

    // The status bar says connected while the crate's modules answer, and that the device
    // does not answer while none does.
    void statusBarFollowsTheCrate_data()
    {
        QTest::addColumn<int>("bridge");
        QTest::newRow("VM-USB") << 0;
        QTest::newRow("V1718") << 1;
    }
    void statusBarFollowsTheCrate()
    {
        QFETCH(int, bridge);
        storeConnection(bridge);
        VarnControl window;
        window.show();
        QCOMPARE(window.moduleCount(), 2);
        // The part of the text that both bridges share, so one check serves both rows.
        const QString connected = QStringLiteral("Connected to VME controller ");
        QTRY_VERIFY2_WITH_TIMEOUT(
            statusBarText(&window).contains(connected), qPrintable(statusBarText(&window)), 10000);

        // Both modules have to vanish, since a single one that answers keeps the status at
        // connected. For the same reason the return of one is enough further down.
        QVERIFY(sim.ok("VANISH 4000"));
        QVERIFY(sim.ok("VANISH 8000"));
        QTRY_VERIFY2_WITH_TIMEOUT(statusBarText(&window).contains(QStringLiteral(
                                      "<font color=\"red\">The device does not answer.")),
            qPrintable(statusBarText(&window)), 10000);
        QVERIFY2(!statusBarText(&window).contains(connected), qPrintable(statusBarText(&window)));

        QVERIFY(sim.ok("RETURN 4000"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            statusBarText(&window).contains(connected), qPrintable(statusBarText(&window)), 10000);
    }

    // A voltage or current input whose range (the channel's nominal value) or shown value the
    // module did not answer sends nothing and says so: its range would read as 0, and a value
    // kept to it, or confirmed as shown, would be written as 0.
    void unreadInputSendsNothing_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<int>("failingRegister");
        QTest::addColumn<double>("typed");
        // Class 20 channel registers: voltage and current set at 8 and 12, nominal at 32, 36.
        QTest::newRow("current typed, nominal unread") << true << 36 << 0.3;
        // With the nominal value read as 0 the range would be 0 to 0, the typed 500 would become
        // 0, and the 123 set beforehand would be overwritten.
        QTest::newRow("voltage typed, nominal unread") << false << 32 << 500.0;
        // NaN makes the prompter confirm the value shown, so these two rows test the failed read
        // of the set value itself rather than of the range.
        QTest::newRow("current shown and kept, set value unread") << true << 12 << qQNaN();
        QTest::newRow("voltage shown and kept, set value unread") << false << 8 << qQNaN();
    }
    void unreadInputSendsNothing()
    {
        QFETCH(bool, current);
        QFETCH(int, failingRegister);
        QFETCH(double, typed);
        storeConnection(0);
        VarnControl window;
        window.show();
        auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
        QTRY_VERIFY_WITH_TIMEOUT(
            table->item(1, 4) && table->item(1, 4)->text().contains(QStringLiteral("3,000.0")),
            10000);
        table->selectRow(1);
        // The block of channel 1 starts at 0x4090. Failing register 36 therefore becomes 40b4 in
        // the fault command, and the set registers are 0x4098 for voltage and 0x409C for current.
        const quint32 channel = 0x4000 + 96 + 48;
        const quint32 set = channel + (current ? 12 : 8);
        // A set value that a write of 0 would change.
        if (!current) {
            prompter->numbers = {123.0};
            window.on_actionSetChannelVoltage_triggered();
        }
        const float before = sim.peekFloat(set);
        // If the register held 0 already, a wrongly written 0 would go unnoticed and the
        // comparison below would pass for no reason.
        QVERIFY(before > 0.0f);

        // Every read of the register fails until the crate is cleared.
        QVERIFY(sim.ok(
            "FAULT BUSREAD " + QByteArray::number(channel + failingRegister, 16) + " 100000"));
        prompter->numbers = {typed};
        if (current)
            window.on_actionSetChannelCurrent_triggered();
        else
            window.on_actionSetChannelVoltage_triggered();
        // An exact comparison of floats is right here, because the register must not have been
        // written at all.
        QCOMPARE(sim.peekFloat(set), before);
        const QString message = window.statusBar()->currentMessage();
        QVERIFY2(message.startsWith(QStringLiteral("The %1 of channel 1 was not sent")
                                        .arg(current ? "current set" : "voltage set")),
            qPrintable(message));
    }

    void failedBridgeIsReported()
    {
        QVERIFY(sim.ok("SET caen-init -2"));
        storeConnection(1);
        VarnControl window;
        // The failure is announced by exactly one message box, raised while the window is
        // constructed and before it is shown.
        QCOMPARE(prompter->messages.size(), 1);
        QVERIFY2(prompter->messages.first().startsWith(
                     QStringLiteral("Can not init VME controller CAEN V1718!")),
            qPrintable(prompter->messages.first()));
        QVERIFY(statusBarText(&window).contains(
            QStringLiteral("Not connected to VME controller CAEN V1718!")));
        QCOMPARE(window.findChild<QListWidget *>(QStringLiteral("lstModules"))->count(), 0);
        // The count stays at 1 although the list is empty, so moduleCount() does not tell how many
        // modules were found.
        QCOMPARE(window.moduleCount(), 1);
    }
};

// Provides the QApplication that the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestVmeWindow)
#include "tst_vmewindow.moc"
