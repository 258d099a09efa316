// Start-up paths that need no device: an unusable stored connection type opens
// the connection dialog, and cancelling it without a connection ends the
// program; the command line's expert word and OPC interval.

#include "connectdialog.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "varncontrol.h"

#include <QApplication>
#include <QSettings>
#include <QSplashScreen>
#include <QThread>
#include <QtTest>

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

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
