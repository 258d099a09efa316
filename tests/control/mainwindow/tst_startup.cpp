// Start-up paths that need no device: an unusable stored connection type, or one whose
// address is not stored, opens the connection dialog, which says why, and cancelling it
// without a connection ends the program; the command line's expert word and OPC interval;
// Help > Index.

#include "clicklabel.h"
#include "connectdialog.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "testprompter.h"
#include "varncontrol.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QSettings>
#include <QSplashScreen>
#include <QStatusBar>
#include <QThread>
#include <QtTest>

// Stands in for the desktop's web browser.
class Browser : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl &url) { opened << url; }
};

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void opcRefreshInterval_data();
    void opcRefreshInterval();
    void commandLineArgumentOutOfRange();
    void helpers();
    // These end the program's event loop.
    void cancelBeforeTheEventLoopRunsEndsProgram();
    void unusableTypeOpensDialogAndCancelEndsProgram();
    void dialogWaitsForTheSplashScreen();
    void missingAddressOpensDialogAndSaysWhy_data();
    void missingAddressOpensDialogAndSaysWhy();
    void helpIndexSaysWhereThePagesAre();

private:
    // The program's event loop, as main runs it; 99 when nothing ends it.
    static int runProgram();

    MemoryCredentialStore m_credentials;
};

void TestStartup::initTestCase()
{
    Credentials::setStore(&m_credentials);
}

void TestStartup::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

int TestStartup::runProgram()
{
    QTimer fallback;
    fallback.setSingleShot(true);
    connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    fallback.start(5000);
    return QCoreApplication::exec();
}

void TestStartup::opcRefreshInterval_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("interval");
    QTest::newRow("no arguments") << QStringList {"VarnControl"} << 500;
    QTest::newRow("expert word and 100") << QStringList {"VarnControl", "quon", "100"} << 100;
    QTest::newRow("100 without the expert word")
        << QStringList {"VarnControl", "other", "100"} << 500;
    QTest::newRow("expert word in another case")
        << QStringList {"VarnControl", "QUON", "100"} << 500;
    QTest::newRow("not a number") << QStringList {"VarnControl", "quon", "abc"} << 500;
    QTest::newRow("zero") << QStringList {"VarnControl", "quon", "0"} << 500;
    QTest::newRow("negative") << QStringList {"VarnControl", "quon", "-20"} << 500;
    QTest::newRow("below 50") << QStringList {"VarnControl", "quon", "49"} << 500;
    QTest::newRow("exactly 50") << QStringList {"VarnControl", "quon", "50"} << 50;
    QTest::newRow("fraction") << QStringList {"VarnControl", "quon", "100.5"} << 500;
    QTest::newRow("too large for int") << QStringList {"VarnControl", "quon", "99999999999"} << 500;
    QTest::newRow("missing value") << QStringList {"VarnControl", "quon"} << 500;
}

void TestStartup::opcRefreshInterval()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, interval);
    QCOMPARE(VarnControl::opcRefreshInterval(arguments), interval);
}

void TestStartup::commandLineArgumentOutOfRange()
{
    QCOMPARE(VarnControl::commandLineArgument(0), QCoreApplication::arguments().value(0));
    QVERIFY(VarnControl::commandLineArgument(50).isEmpty());
    QVERIFY(VarnControl::commandLineArgument(-1).isEmpty());
}

void TestStartup::helpers()
{
    QVERIFY(VarnControl::isRelativeUnit(QString()));
    QVERIFY(VarnControl::isRelativeUnit(QStringLiteral("Exp")));
    QVERIFY(VarnControl::isRelativeUnit(QStringLiteral("%")));
    QVERIFY(!VarnControl::isRelativeUnit(QStringLiteral("V")));

    QLabel label;
    VarnControl::setLinkLabel(&label, QStringLiteral("on"), QStringLiteral("Kill is on"));
    QCOMPARE(label.text(), QStringLiteral("<a href=\"on\">Kill is on</a>"));
    QCOMPARE(int(label.textInteractionFlags()), 13);
}

// Start-up can handle events before exec() (the splash screen waits for the
// window): cancelling the dialog there still ends the program once it loops.
void TestStartup::cancelBeforeTheEventLoopRunsEndsProgram()
{
    // A failed connection: no poll and no dialog of its own.
    Settings::settings()->setValue(QStringLiteral("ConnectionType"), 5);
    Settings::settings()->setValue(
        QStringLiteral("HAL/ScpiSerialPort"), QStringLiteral("/dev/ttyVarnNoSuchPort"));
    Settings::settings()->sync();
    VarnControl window;
    QVERIFY(window.connectionController());
    QCOMPARE(window.moduleCount(), 0);

    QTimer cancel;
    cancel.setInterval(20);
    connect(&cancel, &QTimer::timeout, this, [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<ConnectDialog *>(widget);
            if (dialog && dialog->isVisible())
                dialog->reject();
        }
    });
    cancel.start();
    QCOMPARE(QThread::currentThread()->loopLevel(), 0);
    window.on_actionController_triggered();
    cancel.stop();

    QCOMPARE(runProgram(), 0);
}

void TestStartup::unusableTypeOpensDialogAndCancelEndsProgram()
{
    // A stored type outside 0 to 7 cannot be used, whatever is installed.
    Settings::settings()->setValue(QStringLiteral("ConnectionType"), 9);
    Settings::settings()->sync();

    VarnControl window;
    QCOMPARE(window.moduleCount(), 0);
    QVERIFY(!window.connectionController());

    bool dialogSeen = false;
    QTimer cancel;
    cancel.setInterval(20);
    connect(&cancel, &QTimer::timeout, this, [&dialogSeen] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<ConnectDialog *>(widget);
            if (dialog && dialog->isVisible()) {
                dialogSeen = true;
                dialog->reject();
            }
        }
    });
    cancel.start();

    QCOMPARE(runProgram(), 0);
    QVERIFY(dialogSeen);
}

// The connection dialog of a start-up without a usable connection never opens under the
// splash screen, which stays until the window is shown.
void TestStartup::dialogWaitsForTheSplashScreen()
{
    Settings::settings()->setValue(QStringLiteral("ConnectionType"), 9);
    Settings::settings()->sync();
    QPixmap image(64, 64);
    image.fill(Qt::darkBlue);
    QSplashScreen splash(image);
    splash.show();

    VarnControl window;
    QTimer::singleShot(300, &splash, &QWidget::close);
    bool dialogSeen = false;
    bool splashUpWithDialog = false;
    QTimer cancel;
    cancel.setInterval(20);
    connect(&cancel, &QTimer::timeout, this, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<ConnectDialog *>(widget);
            if (dialog && dialog->isVisible()) {
                dialogSeen = true;
                splashUpWithDialog = splashUpWithDialog || splash.isVisible();
                dialog->reject();
            }
        }
    });
    cancel.start();

    QCOMPARE(runProgram(), 0);
    QVERIFY(dialogSeen);
    QVERIFY(!splashUpWithDialog);
}

void TestStartup::missingAddressOpensDialogAndSaysWhy_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("reason");

    // A fresh installation: nothing stored, so SNMP with no crate address.
    QTest::newRow("nothing stored") << QVariantMap() << "No connection is stored yet";
    QTest::newRow("SNMP without address")
        << QVariantMap {{"ConnectionType", 0}} << "IpAddress in [General]";
    QTest::newRow("SCPI on Ethernet, key misspelt") << QVariantMap {{"ConnectionType", 7},
        {"HAL/ScpiIpAdress", "127.0.0.1:5025"}} << "ScpiIpAddress in [HAL]";
    QTest::newRow("remote service, address blank")
        << QVariantMap {{"ConnectionType", 4}, {"HAL/IpAddress", "  "}} << "IpAddress in [HAL]";
    QTest::newRow("SCPI serial port without port")
        << QVariantMap {{"ConnectionType", 5}} << "ScpiSerialPort in [HAL]";
    QTest::newRow("legacy device without port")
        << QVariantMap {{"ConnectionType", 6}} << "KrxSerialPort in [HAL]";
}

// A start with no address to connect to tries nothing: the dialog opens and both it and the
// status bar say what is missing. The probes of the dialog leave standard error quiet.
void TestStartup::missingAddressOpensDialogAndSaysWhy()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, reason);

    QSettings *settings = Settings::settings();
    settings->clear();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        settings->setValue(it.key(), it.value());
    settings->sync();

    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            // The offscreen platform's own note is no message of the program.
            if (type != QtDebugMsg && type != QtInfoMsg
                && !text.startsWith(QLatin1String("This plugin does not support propagateSize")))
                warnings << text;
        });

    VarnControl window;
    QVERIFY(!window.connectionController());
    const QString status = window.statusBar()->findChild<ClickLabel *>()->text();
    QVERIFY2(status.startsWith(QLatin1String("<font color=\"red\">")), qPrintable(status));
    QVERIFY2(status.contains(reason), qPrintable(status));

    QString notice;
    QTimer cancel;
    cancel.setInterval(20);
    connect(&cancel, &QTimer::timeout, this, [&notice] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<ConnectDialog *>(widget);
            if (dialog && dialog->isVisible()) {
                notice = dialog->findChild<QLabel *>(QStringLiteral("noticeLabel"))->text();
                dialog->reject();
            }
        }
    });
    cancel.start();
    QCOMPARE(runProgram(), 0);
    qInstallMessageHandler(previous);

    QVERIFY2(notice.contains(reason), qPrintable(notice));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// Whether or not a browser starts, the operator learns where the help pages are.
void TestStartup::helpIndexSaysWhereThePagesAre()
{
    Settings::settings()->setValue(QStringLiteral("ConnectionType"), 9);
    Settings::settings()->sync();
    TestPrompter prompter;
    VarnControl window;
    auto *index = window.findChild<QAction *>(QStringLiteral("actionIndex"));
    QVERIFY(index);

    // The offscreen platform starts no browser, as a computer without one.
    index->trigger();
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY2(prompter.asked.first().contains(QLatin1String("documentation/index.html")),
        qPrintable(prompter.asked.first()));

    // A browser that starts: the status bar names the pages all the same.
    Browser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    index->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(browser.opened.size(), 1);
    QVERIFY(window.statusBar()->currentMessage().contains(browser.opened.first().toLocalFile()));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
