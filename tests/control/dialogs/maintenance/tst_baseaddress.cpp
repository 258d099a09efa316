// Base-address programming against the simulated VME crate: the offered
// addresses, the register writes in order, the module's reset to its new
// address, refusals and faults, and the window's action around it.
#include "basecontroller.h"
#include "factorysettings.h"
#include "prompter.h"
#include "settings.h"
#include "varncontrol.h"
#include "vmemodule.h"
#include "vmesimprocess.h"
#include "vmusb.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

using Used = QList<FactorySettings::UsedWindow>;

// Plays the operator: answers with the values a test sets beforehand and records what was offered
// and said, so that both can be checked after the call.
class ScriptedPrompter : public Prompter
{
public:
    ScriptedPrompter() { previous = Prompter::install(this); }
    ~ScriptedPrompter() override { Prompter::install(previous); }

    QString getItem(QWidget *, const QString &, const QString &, const QStringList &items,
        int current, bool editable, bool *ok) override
    {
        offered = items;
        preselected = current;
        wasEditable = editable;
        *ok = !choice.isNull();
        return choice;
    }
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return answer;
    }
    QMessageBox::StandardButton information(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton warning(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages.append(text);
        return QMessageBox::Ok;
    }

    // A null string cancels the address dialog, because getItem() derives ok from isNull(). This
    // is also the initial state, so a test that wants to program must set an address.
    QString choice;
    // Yes lets the reset to the new address go ahead. A test sets No to leave the module at its
    // old one.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QStringList offered;
    // Stays at -1 while no address dialog has been opened.
    int preselected = -1;
    // Starts as true, so finding it false proves that the dialog was opened and did not allow free
    // text.
    bool wasEditable = true;
    QStringList messages;

private:
    Prompter *previous = nullptr;
};

// Both ends are included, and the digits are upper case and padded to four: range(0, 0xFC00,
// 0x400) gives 64 entries from 0x0000 to 0xFC00.
QStringList range(int from, int to, int step)
{
    QStringList list;
    for (int a = from; a <= to; a += step)
        list.append(QStringLiteral("0x") + QString::number(a, 16).rightJustified(4, '0').toUpper());
    return list;
}

} // namespace

// Lets QtTest store the list in a data column and fetch it again. The macro has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Used)

class TestBaseAddress : public QObject
{
    Q_OBJECT

private:
    VmeSimProcess sim;
    std::unique_ptr<VmUsb> controller;
    std::unique_ptr<ScriptedPrompter> prompter;

    // The sim's writes at or above the module's base-address registers.
    QByteArrayList maintenanceWrites()
    {
        QByteArrayList result;
        const QByteArrayList writes = sim.writes();
        for (const QByteArray &w : writes) {
            // A log entry reads address=value in hexadecimal. 43a0=4400 gives offset 928 and is
            // kept, 4002=5 gives 2 and is kept, while a channel register such as 0x4098 gives 152
            // and is dropped. The subtraction is unsigned, so a write below 0x4000 wraps to a
            // large offset and is kept as well.
            const uint offset = w.left(w.indexOf('=')).toUInt(nullptr, 16) - 0x4000;
            if (offset == 2 || offset >= 928)
                result.append(w);
        }
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        sim.exportSocket();
    }
    void init()
    {
        QVERIFY(sim.ok("CLEAR"));
        QVERIFY(sim.ok("ADD 20 4000 4"));
        // A class-29 module takes 0x800 bytes, so this one covers 0x0800 to 0x0FFF, including the
        // class-20 address 0x0C00.
        QVERIFY(sim.ok("ADD 29 0800 4"));
        controller = std::make_unique<VmUsb>();
        QVERIFY(controller->connect(QString()));
        prompter = std::make_unique<ScriptedPrompter>();
    }
    void cleanup()
    {
        prompter.reset();
        // The modules keep a plain pointer to this controller. They are local to the tests and are
        // gone by the time it is released.
        controller.reset();
    }

    void offersFreeWindowsOnly_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<Used>("used");
        QTest::addColumn<QStringList>("offered");
        // The last address offered is the one whose window still ends within the 16-bit space:
        // 0xFC00 + 0x400 and 0xF800 + 0x800 both give 0x10000.
        QTest::newRow("nothing else, class 20") << 0x400 << Used() << range(0, 0xFC00, 0x400);
        QTest::newRow("nothing else, class 29") << 0x800 << Used() << range(0, 0xF800, 0x800);
        QTest::newRow("class 29 at 0x0800 covers 0x0C00")
            << 0x400 << Used {{0x0800, 0x800}}
            << QStringList {"0x0000", "0x0400"} + range(0x1000, 0xFC00, 0x400);
        // The used window 0x0400 to 0x07FF lies in the upper half of the one at 0x0000, so an
        // overlap that does not begin at the same address must also rule a window out.
        QTest::newRow("class 20 at 0x0400 blocks a class-29 window")
            << 0x800 << Used {{0x0400, 0x400}} << range(0x0800, 0xF800, 0x800);
        // The 64 windows of 0x400 fill the whole space, and the result must then be an empty list.
        Used all;
        for (int a = 0; a < 0x10000; a += 0x400)
            all.append({a, 0x400});
        QTest::newRow("everything used") << 0x400 << all << QStringList();
    }
    void offersFreeWindowsOnly()
    {
        QFETCH(int, size);
        QFETCH(Used, used);
        QFETCH(QStringList, offered);
        QCOMPARE(FactorySettings::offeredAddresses(size, used), offered);
    }

    void programsVerifiesAndResetsTheModule()
    {
        VmeModule module(controller.get(), 0x4000);
        QCOMPARE(module.deviceClass(), 20);
        prompter->choice = QStringLiteral("0x4400");
        // Cleared after the class was read, so the log holds only what the programming itself
        // writes.
        QVERIFY(sim.clearLog());
        FactorySettings worker(nullptr);
        // The list names the other modules only. The window of the module being programmed is not
        // in it, which is why its present address is still offered and preselected.
        QVERIFY(worker.programNewBaseAddress(&module, {{0x0800, 0x800}}));
        QVERIFY(!prompter->wasEditable);
        QCOMPARE(prompter->offered.value(prompter->preselected), QStringLiteral("0x4000"));
        QVERIFY(!prompter->offered.contains(QStringLiteral("0x0C00")));

        // New address, its complement, stop + special mode until the module is
        // in special mode, then the reset command.
        const QByteArrayList writes = maintenanceWrites();
        // A minimum rather than an exact number, because the write that asks for special mode may
        // be repeated until the module is in it.
        QVERIFY(writes.size() >= 4);
        // Base 0x4000 + 928 is 0x43A0. The second value is the bitwise complement of the first:
        // 0x4400 inverted in 16 bits is 0xBBFF.
        QCOMPARE(writes.mid(0, 3), QByteArrayList({"43a0=4400", "43a2=bbff", "4002=5"}));
        // The reset still goes to the old base, 0x4000 + 946 = 0x43B2, since the module answers at
        // the new address only after it.
        QCOMPARE(writes.last(), QByteArray("43b2=9"));
        // Each entry gives class, hexadecimal address and number of channels.
        QCOMPARE(sim.command("MODULES"), QByteArray("OK 20:4400:4 29:800:4"));
        QCOMPARE(module.baseAddress(), ushort(0x4400));
        QVERIFY(module.connected());
        QCOMPARE(prompter->messages.size(), 1); // the question only
    }

    void keepsTheOldAddressUntilAReset()
    {
        VmeModule module(controller.get(), 0x4000);
        module.deviceClass();
        prompter->choice = QStringLiteral("0x8000");
        prompter->answer = QMessageBox::No;
        FactorySettings worker(nullptr);
        // Declining the reset still counts as success: the new address has been accepted, but the
        // module object and the crate both stay at 0x4000.
        QVERIFY(worker.programNewBaseAddress(&module, {}));
        QCOMPARE(module.baseAddress(), ushort(0x4000));
        QVERIFY2(prompter->messages.last().startsWith(
                     QStringLiteral("The Module still uses the old address 0x4000.")),
            qPrintable(prompter->messages.last()));
        QVERIFY(prompter->messages.last().contains(QStringLiteral("new address 0x8000")));
        QCOMPARE(sim.command("MODULES"), QByteArray("OK 20:4000:4 29:800:4"));
    }

    void moduleThatRefusesTheAddressIsReported()
    {
        QVERIFY(sim.ok("FAULT NOBASE 4000"));
        VmeModule module(controller.get(), 0x4000);
        module.deviceClass();
        prompter->choice = QStringLiteral("0x4400");
        FactorySettings worker(nullptr);
        QVERIFY(!worker.programNewBaseAddress(&module, {}));
        // The whole list is compared, so this message must be the only one: after a refused
        // address the operator is not asked about a reset.
        QCOMPARE(prompter->messages,
            QStringList({"It seems the module did not accept our new address 0x4400.\n\nThe "
                         "module returned 0xffff instead. Giving up."}));
        QCOMPARE(module.baseAddress(), ushort(0x4000));
    }

    void moduleWithoutSpecialModeAsksForAPowerCycle()
    {
        QVERIFY(sim.ok("FAULT NOSPECIAL 4000"));
        VmeModule module(controller.get(), 0x4000);
        module.deviceClass();
        prompter->choice = QStringLiteral("0x4400");
        FactorySettings worker(nullptr);
        QVERIFY(worker.programNewBaseAddress(&module, {}));
        QVERIFY(prompter->messages.last().startsWith(
            QStringLiteral("Can not set Module to special mode - reset is not possible!")));
        // The module object already uses the new address while the crate still answers at the old
        // one. The two agree again only once the module has restarted.
        QCOMPARE(module.baseAddress(), ushort(0x4400));
        QCOMPARE(sim.command("MODULES"), QByteArray("OK 20:4000:4 29:800:4"));
    }

    void cancelAndNonVmeModulesChangeNothing()
    {
        VmeModule empty(controller.get(), 0xC000);
        // Nothing answers at 0xC000, so the class is 0, and programming must stop before the
        // address dialog opens.
        QCOMPARE(empty.deviceClass(), 0);
        QVERIFY(sim.clearLog());
        FactorySettings worker(nullptr);
        QVERIFY(!worker.programNewBaseAddress(&empty, {}));
        QVERIFY(prompter->offered.isEmpty());
        QVERIFY(sim.writes().isEmpty());

        VmeModule module(controller.get(), 0x4000);
        module.deviceClass();
        prompter->choice = QString();
        QVERIFY(!worker.programNewBaseAddress(&module, {}));
        // The log was last cleared before the first attempt, so this check covers both attempts.
        QVERIFY(sim.writes().isEmpty());
    }

    void windowActionRunsWithThePollStoppedAndResumesIt()
    {
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 2);
        settings->setValue(QStringLiteral("VmeController"), 0);
        settings->sync();
        // The window opens its own connection to the bridge, so the one made in init() is released
        // first.
        controller.reset();
        VarnControl window;
        QCOMPARE(window.moduleCount(), 2);
        auto *list = window.findChild<QListWidget *>(QStringLiteral("lstModules"));
        list->setCurrentRow(1); // 0x4000, after the class-29 module at 0x0800
        QCOMPARE(window.currentModule()->baseAddress(), ushort(0x4000));
        auto *action = window.findChild<QAction *>(QStringLiteral("actionProgramNewBaseAddress"));
        auto *controllerAction = window.findChild<QAction *>(QStringLiteral("actionController"));
        QVERIFY(action->isEnabled());

        bool disabledMeanwhile = false;
        prompter->choice = QStringLiteral("0x4400");
        // The timer can fire only if the action runs an event loop. It then finds the controller
        // action disabled and sets the flag. Without a loop inside trigger() the flag would still
        // be false at the check below.
        QTimer::singleShot(0, [&] { disabledMeanwhile = !controllerAction->isEnabled(); });
        action->trigger();
        QCOMPARE(sim.command("MODULES"), QByteArray("OK 20:4400:4 29:800:4"));
        // The window builds the list of used addresses itself: both class-20 windows under the
        // class-29 module are left out, and the module's own address stays.
        QVERIFY(!prompter->offered.contains(QStringLiteral("0x0C00")));
        QVERIFY(!prompter->offered.contains(QStringLiteral("0x0800")));
        QVERIFY(prompter->offered.contains(QStringLiteral("0x4000")));
        QVERIFY(disabledMeanwhile);
        // Both actions must be usable again as soon as trigger() returns, without waiting for a
        // poll.
        QVERIFY(action->isEnabled());
        QVERIFY(controllerAction->isEnabled());
        // The poll runs again and reads the module at its new address.
        QTRY_COMPARE_WITH_TIMEOUT(list->item(1)->data(Qt::DisplayRole).toString(),
            QStringLiteral("VME BA 0x4400"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            list->item(1)->data(Qt::UserRole).toString(), QStringLiteral("710016"), 10000);
    }
};

// The window test needs a QApplication, which this macro creates before it runs the test
// functions.
QTEST_MAIN(TestBaseAddress)
#include "tst_baseaddress.moc"
