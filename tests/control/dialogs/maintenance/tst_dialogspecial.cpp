// The special mode dialog flashing firmware into the simulated crate's modules
// through the same updates and signals the main window gives it.
#include "dialogspecial.h"
#include "settings.h"
#include "testprompter.h"
#include "varncontrol.h"
#include "vmemodule.h"
#include "vmesimprocess.h"
#include "vmusb.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The one serial number the dialog is bound to in these tests. Serial + 1 plays a foreign module,
// and Window drops a signal that carries any other number.
constexpr int Serial = 7;

// Builds one S-record line without a line end. The count byte covers address, data and checksum,
// so addressLength + data.size() + 1 must stay within 255. For type '8', address 0x020000 and no
// data the bytes are 04 02 00 00; they add up to 06, the checksum is the complement F9, and the
// result is S804020000F9.
QByteArray record(char type, quint32 address, int addressLength, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(addressLength + data.size() + 1));
    // Most significant byte first: three address bytes are shifted by 16, 8 and 0.
    for (int i = addressLength - 1; i >= 0; --i)
        bytes.append(char((address >> (8 * i)) & 0xFF));
    bytes.append(data);
    // The sum takes in the count and address bytes as well as the data. Without quint8, bytes from
    // 0x80 up would count as negative where char is signed.
    int sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    bytes.append(char(~sum & 0xFF));
    return QByteArray("S") + type + bytes.toHex().toUpper();
}

// 200 bytes that all differ: 7 is odd, so i * 7 + 3 does not repeat modulo 256 within 256 steps. A
// byte that is lost, doubled or stored at a wrong address therefore shows in the read-back.
QByteArray image()
{
    QByteArray bytes;
    for (int i = 0; i < 200; ++i)
        bytes.append(char(i * 7 + 3));
    return bytes;
}

QByteArray firmware()
{
    const QByteArray data = image();
    QByteArray content = record('0', 0, 2, "fw") + "\n\n";
    for (int at = 0; at < data.size(); at += 32)
        content += record('2', 0x020000 + uint(at), 3, data.mid(at, 32)) + "\r\n";
    return content + record('8', 0x020000, 3, QByteArray()) + "\n";
}

// The module side of the main window: polls the module into the dialog's slots
// and applies the dialog's signals to the module they name.
class Window : public QObject
{
public:
    // Takes no ownership: the dialog and the module must outlive this object. The tests ensure
    // that by declaring the Window after the Bench, so it is destroyed first. With this as the
    // context object, the connections end together with the Window.
    Window(DialogSpecial *dialog, VmeModule *module)
        : m_dialog(dialog)
        , m_module(module)
    {
        connect(
            dialog, &DialogSpecial::setModuleControl, this, [this](int serial, ModuleControl c) {
                if (serial == Serial)
                    m_module->setControl(c);
            });
        connect(dialog, &DialogSpecial::setSpecialControl, this, [this](int serial, uint command) {
            if (serial == Serial)
                m_module->setSpecialControlCommand(command);
        });
        connect(dialog, &DialogSpecial::sendHexLine, this, [this](int serial, QByteArray line) {
            if (serial == Serial)
                m_module->sendHexLine(line);
        });
        // The timer fires only while events are processed, for example in the waits of the QTRY
        // macros. Between such waits the dialog gets no update from here.
        connect(&m_poll, &QTimer::timeout, this, &Window::poll);
        m_poll.start(5);
    }

private:
    // The status is read once per round, so the dialog and the special mode check below see the
    // same value. Outside special mode the special control command and status are not read, and
    // the dialog hears nothing about them.
    void poll()
    {
        m_dialog->updateModuleControl(Serial, m_module->control());
        const ModuleStatus status = m_module->status();
        m_dialog->updateModuleStatus(Serial, status);
        if (status.specialMode()) {
            m_dialog->updateModuleSpecialControlStatus(
                Serial, m_module->specialControlCommand(), m_module->specialControlStatus());
        }
    }

    DialogSpecial *m_dialog;
    VmeModule *m_module;
    QTimer m_poll;
};

} // namespace

class TestDialogSpecial : public QObject
{
    Q_OBJECT

private:
    struct Bench
    {
        // Keep this order of members. Destruction runs backwards, so the dialog and the module go
        // before the controller the module was given a pointer to, and the simulator process goes
        // last.
        VmeSimProcess sim;
        VmUsb controller;
        QScopedPointer<VmeModule> module;
        DialogSpecial dialog;
    };

    // A crate with one module at the base, and the dialog bound to it.
    bool setUp(Bench &b, const QByteArray &add, uint base)
    {
        // The module is added only if the process has started. After any false return b.module is
        // still null, so the caller must stop there; the tests do so with QVERIFY2 and print the
        // simulator's error text.
        if (!b.sim.start() || !b.sim.ok(add))
            return false;
        b.sim.exportSocket();
        if (!b.controller.connect(QString()))
            return false;
        b.module.reset(new VmeModule(&b.controller, ushort(base)));
        // The default for tests that use a Bench. A test can replace it before it starts a
        // transfer, as the one for the missing special mode does.
        b.dialog.setTiming({3000, 10});
        const int deviceClass = b.module->deviceClass(); // reads the layout first
        b.dialog.setModule(Serial, ushort(deviceClass), b.module->lineBufferSize());
        return true;
    }

    // Each call writes to the same path, so a new file replaces the one before. A short write
    // counts as a failure, and a failure returns an empty string. The QFile is closed, and so
    // flushed, on leaving this function, before the caller can use the name.
    QString writeFile(const QByteArray &content)
    {
        QFile file(m_dir.filePath(QStringLiteral("firmware.hex")));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return file.fileName();
    }

    // Lives as long as the test object and removes itself with its content, so the files of all
    // tests share one folder until the end of the run.
    QTemporaryDir m_dir;

private slots:
    void flashedFileArrivesByteForByte_data()
    {
        QTest::addColumn<QByteArray>("add");
        QTest::addColumn<uint>("base");
        QTest::addColumn<int>("checksumFaults");
        // QtTest checks each value against its column's type at run time. The u suffix is needed
        // for the uint column, and the explicit QByteArray because a bare literal would be stored
        // as a QString.
        QTest::newRow("class 20") << QByteArray("ADD 20 4000 4") << 0x4000u << 0;
        QTest::newRow("class 29") << QByteArray("ADD 29 8000 4") << 0x8000u << 0;
        QTest::newRow("class 20, one line resent") << QByteArray("ADD 20 4000 4") << 0x4000u << 1;
        QTest::newRow("class 29, two lines resent") << QByteArray("ADD 29 8000 4") << 0x8000u << 2;
    }
    void flashedFileArrivesByteForByte()
    {
        QFETCH(QByteArray, add);
        QFETCH(uint, base);
        QFETCH(int, checksumFaults);
        TestPrompter prompter;
        Bench b;
        QVERIFY2(setUp(b, add, base), qPrintable(b.sim.errorString()));
        if (checksumFaults > 0) {
            // Sent after setUp(), when the module is in the crate. In the third row the command
            // reads FAULT CHECKSUM 4000 1: the base in hexadecimal without a prefix, the count in
            // decimal.
            QVERIFY(b.sim.ok("FAULT CHECKSUM " + QByteArray::number(base, 16) + ' '
                + QByteArray::number(checksumFaults)));
        }
        Window window(&b.dialog, b.module.data());
        auto *progress = b.dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        // Only values set in state 6 count, so a change of the bar before or after that phase
        // cannot upset the order checked below. The qint64 keeps value * 100 from overflowing an
        // int when the maximum is large.
        QVector<int> percents;
        connect(progress, &QProgressBar::valueChanged, this, [&](int value) {
            if (b.dialog.state() == 6)
                percents.append(int(qint64(value) * 100 / progress->maximum()));
        });
        QSignalSpy ended(&b.dialog, &DialogSpecial::transferEnded);

        b.dialog.setHexFilename(writeFile(firmware()));
        b.dialog.findChild<QPushButton *>(QStringLiteral("btnSendHexFile"))->click();
        // The start happens inside click(), so it can be checked at once. The rest needs the polls
        // of the Window, hence the wait for transferEnded, whose spy had to exist before the
        // click.
        QVERIFY(b.dialog.transferRunning());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
        QCOMPARE(ended.at(0).at(0).toBool(), true);
        QCOMPARE(prompter.asked, QStringList());
        QCOMPARE(b.dialog.state(), 0);

        // 20000 is the hexadecimal start address used by firmware(), 200 the number of bytes in
        // image(). Rows with resent lines must leave the same memory as rows without, so one
        // comparison serves them all.
        const QByteArray flashed =
            b.sim.command("FLASH " + QByteArray::number(base, 16) + " 20000 200");
        QCOMPARE(flashed, "OK " + image().toHex());
        QVERIFY(!percents.isEmpty());
        QCOMPARE(percents.first(), 0);
        QCOMPARE(percents.last(), 100);
        QVERIFY(std::is_sorted(percents.begin(), percents.end()));
        // The post-flash step ends special mode; the module runs normally again.
        QTRY_VERIFY(!b.module->status().specialMode());
        QVERIFY(b.dialog.findChild<QPushButton *>(QStringLiteral("btnSendHexFile"))->isEnabled());
    }

    void corruptFileIsRefusedBeforeSpecialMode()
    {
        TestPrompter prompter;
        Bench b;
        QVERIFY2(setUp(b, "ADD 29 8000 4", 0x8000), qPrintable(b.sim.errorString()));
        QSignalSpy control(&b.dialog, &DialogSpecial::setModuleControl);
        QSignalSpy commands(&b.dialog, &DialogSpecial::setSpecialControl);
        QByteArray content = firmware();
        // Changes the first data digit of the first S2 line: 2 characters of type, 2 of count and
        // 6 of address come before it. The first data byte is 03, so its '0' becomes '1' and the
        // byte reads 13, which no longer fits the checksum.
        content[content.indexOf("S2") + 10] =
            content[content.indexOf("S2") + 10] == '0' ? '1' : '0';
        const QString fileName = writeFile(content);
        b.dialog.setHexFilename(fileName);
        b.dialog.findChild<QPushButton *>(QStringLiteral("btnSendHexFile"))->click();

        QCOMPARE(b.dialog.state(), 0);
        QCOMPARE(prompter.asked.size(), 1);
        QVERIFY2(prompter.asked.at(0).startsWith(
                     QStringLiteral("HEX file %1 is not sound: Line 3: ").arg(fileName)),
            qPrintable(prompter.asked.at(0)));
        // No Window is connected here, so the spies show what the dialog asked for. Both must stay
        // empty: the file has to be checked before the first request to the module.
        QCOMPARE(control.count(), 0);
        QCOMPARE(commands.count(), 0);
        QVERIFY(!b.module->status().specialMode());
    }

    void moduleNeverInSpecialModeTimesOut()
    {
        TestPrompter prompter;
        Bench b;
        QVERIFY2(setUp(b, "ADD 20 4000 4", 0x4000), qPrintable(b.sim.errorString()));
        QVERIFY(b.sim.ok("FAULT NOSPECIAL 4000"));
        // Replaces the 3000 from setUp() and must come before the click, so that the transfer
        // starts with it.
        b.dialog.setTiming({300, 10});
        Window window(&b.dialog, b.module.data());
        QSignalSpy ended(&b.dialog, &DialogSpecial::transferEnded);
        auto *send = b.dialog.findChild<QPushButton *>(QStringLiteral("btnSendHexFile"));
        b.dialog.setHexFilename(writeFile(firmware()));
        send->click();
        QVERIFY(!send->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
        QCOMPARE(ended.at(0).at(0).toBool(), false);
        // Giving up leaves state 12, while a completed transfer returns to 0. Send and the file
        // name are enabled all the same, so the user can try again.
        QCOMPARE(b.dialog.state(), 12);
        QCOMPARE(prompter.asked,
            QStringList(QStringLiteral(
                "The module did not enter special mode. The transfer was given up.")));
        QVERIFY(send->isEnabled());
        QVERIFY(b.dialog.findChild<QLineEdit *>(QStringLiteral("txtFileName"))->isEnabled());
    }

    // Reopening the dialog during a transfer, or selecting another module, must
    // neither enable Send nor move the transfer.
    void runningTransferKeepsItsModuleAndSend()
    {
        TestPrompter prompter;
        // No crate and no Window: the test plays the module by calling the update slots itself, so
        // each reaction can be tied to the update that caused it.
        DialogSpecial dialog;
        dialog.setTiming({5000, 1000});
        dialog.setModule(Serial, 29, 576);
        const QString fileName = writeFile(firmware());
        dialog.setHexFilename(fileName);
        auto *send = dialog.findChild<QPushButton *>(QStringLiteral("btnSendHexFile"));
        send->click();
        QCOMPARE(dialog.state(), 2);

        // Created after the click, so it counts only what follows the attempts to rebind the
        // dialog.
        QSignalSpy control(&dialog, &DialogSpecial::setModuleControl);
        dialog.setModule(Serial + 1, 20, 576);
        dialog.setHexFilename(QStringLiteral("other.hex"));
        QVERIFY(!send->isEnabled());
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("txtFileName"))->text(), fileName);
        // click() does nothing on a disabled button, so the transfer is not started a second time.
        send->click();
        QCOMPARE(dialog.state(), 2);
        // A status under the foreign serial must be ignored. The same status under Serial then
        // brings exactly one request, addressed to Serial although setModule() was called with
        // Serial + 1.
        dialog.updateModuleStatus(Serial + 1, ModuleStatus());
        QCOMPARE(control.count(), 0);
        dialog.updateModuleStatus(Serial, ModuleStatus());
        QCOMPARE(control.count(), 1);
        QCOMPARE(control.at(0).at(0).toInt(), Serial);
        QCOMPARE(prompter.asked, QStringList());
    }

    void refusesModulesWithoutSpecialMode_data()
    {
        QTest::addColumn<int>("deviceClass");
        QTest::newRow("not a VME module") << 0;
        QTest::newRow("VME class 14") << 14;
    }
    void refusesModulesWithoutSpecialMode()
    {
        QFETCH(int, deviceClass);
        TestPrompter prompter;
        DialogSpecial dialog;
        dialog.setModule(Serial, ushort(deviceClass), 0);
        // The file is a sound one, so the refusal cannot come from its content.
        dialog.setHexFilename(writeFile(firmware()));
        QSignalSpy control(&dialog, &DialogSpecial::setModuleControl);
        dialog.findChild<QPushButton *>(QStringLiteral("btnSendHexFile"))->click();
        QCOMPARE(dialog.state(), 0);
        QCOMPARE(control.count(), 0);
        QCOMPARE(prompter.asked,
            QStringList(QStringLiteral("This module has no special mode: only VME modules of "
                                       "device class 20 or 29 can be flashed.")));
    }

    // A FIFO or a device would block the window for good; a huge file is no firmware.
    void refusesWhatIsNotAFirmwareFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("fifo") << "fifo"
                              << "HEX file %1 is not a regular file.";
        QTest::newRow("link to /dev/zero") << "zero"
                                           << "HEX file %1 is not a regular file.";
        QTest::newRow("oversized file")
            << "big"
            << "HEX file %1 is larger than 8388608 bytes; it is no module firmware.";
    }
    void refusesWhatIsNotAFirmwareFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString fileName = m_dir.filePath(kind + QStringLiteral(".hex"));
        // mkfifo() and QFile::link() both fail if the name already exists.
        QFile::remove(fileName);
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(fileName).constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), fileName));
        } else {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 9 MiB are 9437184 bytes, above the 8388608 named in the message. resize() sets the
            // length without the test having to write any content.
            QVERIFY(file.resize(9 * 1024 * 1024));
        }
        TestPrompter prompter;
        DialogSpecial dialog;
        dialog.setModule(Serial, 29, 64);
        dialog.setHexFilename(fileName);
        QSignalSpy control(&dialog, &DialogSpecial::setModuleControl);
        dialog.findChild<QPushButton *>(QStringLiteral("btnSendHexFile"))->click();
        QCOMPARE(dialog.state(), 0);
        QCOMPARE(control.count(), 0);
        QCOMPARE(prompter.asked, QStringList(message.arg(fileName)));
    }

    void progressShowsNothingBeforeATransfer()
    {
        DialogSpecial dialog;
        // A QProgressBar that was never given a value reports -1, so 0 means that one has been
        // set.
        QCOMPARE(dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"))->value(), 0);
    }

    // The address of the line being burnt, as the module's memory is paged.
    void showsTheAddressOfTheLine_data()
    {
        QTest::addColumn<int>("deviceClass");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("shown");
        const QByteArray paged = record('2', 0x0F8000, 3, "\x01");
        // The expected text follows from pages of 0x4000 bytes shown from offset 0x8000: 0x0F8000
        // / 0x4000 is 3E with remainder 0, giving 3E:8000. In the next row 0x0FFFFE gives page 3F
        // and remainder 3FFE, so BFFE.
        QTest::newRow("class 20, paged") << 20 << paged << "Burning: 3E:8000";
        QTest::newRow("class 20, last paged byte")
            << 20 << record('2', 0x0FFFFE, 3, "\x01") << "Burning: 3F:BFFE";
        // Here the page is 00 and the low 16 bits stay as they are. The S1 row ends the same way:
        // its line starts with S104567801, the six characters after the count are 567801, and the
        // last four give 7801.
        QTest::newRow("class 20, below the pages")
            << 20 << record('2', 0x0D1234, 3, "\x01") << "Burning: 00:1234";
        // Any other record shows the same six characters read as page and offset.
        QTest::newRow("class 20, S1") << 20 << record('1', 0x5678, 2, "\x01") << "Burning: 00:7801";
        // Class 29 has no such conversion: the top address byte is the page and the low 16 bits
        // are the offset.
        QTest::newRow("class 29") << 29 << paged << "Burning: 0F:8000";
    }
    void showsTheAddressOfTheLine()
    {
        QFETCH(int, deviceClass);
        QFETCH(QByteArray, line);
        QFETCH(QString, shown);
        TestPrompter prompter;
        DialogSpecial dialog;
        dialog.setTiming({5000, 1});
        dialog.setModule(Serial, ushort(deviceClass), 576);
        dialog.setHexFilename(writeFile(line + "\n"));
        QSignalSpy lines(&dialog, &DialogSpecial::sendHexLine);
        dialog.findChild<QPushButton *>(QStringLiteral("btnSendHexFile"))->click();
        ModuleStatus special;
        special.setSpecialMode(true);
        dialog.updateModuleStatus(Serial, special);
        dialog.updateModuleSpecialControlStatus(Serial, 0, 0x84);
        // State 4 is not reached within the update calls but needs events to be processed, hence
        // QTRY. The step to state 6 happens inside the call and is compared at once.
        QTRY_COMPARE(dialog.state(), 4);
        dialog.updateModuleStatus(Serial, special);
        dialog.updateModuleSpecialControlStatus(Serial, 3, 0x84);
        QCOMPARE(dialog.state(), 6);
        // The update that releases the first line differs by class: class 20 needs command 1 with
        // the status still 0x84, class 29 keeps command 3 and needs status 0x81.
        if (deviceClass == 20)
            dialog.updateModuleSpecialControlStatus(Serial, 1, 0x84);
        else
            dialog.updateModuleSpecialControlStatus(Serial, 3, 0x81);
        QCOMPARE(lines.count(), 1);
        // The record is passed on without the line end it has in the file.
        QCOMPARE(lines.at(0).at(1).toByteArray(), line);
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("txtAddress"))->text(), shown);
        QCOMPARE(prompter.asked, QStringList());
    }

    // The window binds the dialog to its current module and relays the
    // dialog's requests to it; the poll keeps running throughout.
    void windowRelaysToTheBoundModule()
    {
        TestPrompter prompter;
        VmeSimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        sim.exportSocket();
        QVERIFY(sim.ok("ADD 20 4000 4"));
        QVERIFY(sim.ok("ADD 29 8000 4"));
        QSettings *settings = Settings::settings();
        // The settings must be complete before VarnControl is constructed, as its module count is
        // checked right afterwards. The file name also reaches the dialog this way, since
        // setHexFilename() is not called here.
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 2);
        settings->setValue(QStringLiteral("VmeController"), 0);
        settings->setValue(QStringLiteral("DefaultHexFileName"), writeFile(firmware()));
        settings->sync();
        VarnControl window;
        QCOMPARE(window.moduleCount(), 2);
        auto *list = window.findChild<QListWidget *>(QStringLiteral("lstModules"));
        list->setCurrentRow(0);
        // Kept because currentModule() follows the selection; later checks need the module the
        // transfer was started on.
        BaseModule *bound = window.currentModule();
        QCOMPARE(bound->baseAddress(), ushort(0x4000));

        window.findChild<QAction *>(QStringLiteral("actionSpecialMode"))->trigger();
        auto *dialog = window.findChild<DialogSpecial *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        dialog->findChild<QPushButton *>(QStringLiteral("btnSendHexFile"))->click();
        QVERIFY(dialog->transferRunning());
        QTRY_VERIFY_WITH_TIMEOUT(bound->status().specialMode(), 15000);

        // Another module selected and the dialog reopened: the transfer stays
        // bound, and the hand commands go to the module it runs on.
        list->setCurrentRow(1);
        window.findChild<QAction *>(QStringLiteral("actionSpecialMode"))->trigger();
        QCOMPARE(dialog->serialNumber(), bound->serialNumber());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("btnSendHexFile"))->isEnabled());
        // The selected row is now the module at 8000, yet the command must end special mode on the
        // one at 4000. The check of currentModule() shows that the other one was not drawn in.
        dialog->findChild<QPushButton *>(QStringLiteral("btnEndSpecial"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!bound->status().specialMode(), 5000);
        QVERIFY(!window.currentModule()->status().specialMode());
        QVERIFY(window.findChild<QAction *>(QStringLiteral("actionController"))->isEnabled());
        QCOMPARE(prompter.asked, QStringList());
    }
};

// The class has Q_OBJECT inside a .cpp file, so the generated .moc must be included after it, or
// its meta-object code is missing at link time.
QTEST_MAIN(TestDialogSpecial)
#include "tst_dialogspecial.moc"
