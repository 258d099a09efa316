// What the program's own window leaves until it is on the screen: the keyring is asked
// for the expert word only once the window has been shown, while a window made without
// that start-up (a test's) still asks in its constructor.

#include "credentials.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "testprompter.h"
#include "varncontrol.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QtTest>

namespace {

// Remembers every name the window asks the keyring for.
class RecordingCredentialStore : public MemoryCredentialStore
{
public:
    CredentialResult read(const QString &name) override
    {
        reads.append(name);
        return MemoryCredentialStore::read(name);
    }

    QStringList reads;
};

// The crate dialogs the window holds.
QList<QDialog *> crateDialogs(const QObject &window)
{
    QList<QDialog *> found;
    for (QDialog *dialog : window.findChildren<QDialog *>()) {
        if (QLatin1String(dialog->metaObject()->className()) == QLatin1String("DialogCrate"))
            found.append(dialog);
    }
    return found;
}

} // namespace

class TestStartupOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void expertWordIsAskedOnceTheWindowIsShown();
    void windowWithoutDeferredStartAsksInItsConstructor();
    void crateDialogIsBuiltOnceTheWindowIsShown();
    void crateUnlockBeforeTheDialogReachesIt();

private:
    bool expertActionsEnabled(const VarnControl &window) const;

    RecordingCredentialStore m_credentials;
};

void TestStartupOrder::initTestCase()
{
    // Started as "VarnControl <expert word>" (see main below).
    QCOMPARE(QCoreApplication::arguments().value(1), QStringLiteral("quon"));
    Credentials::setStore(&m_credentials);
    // A connection that fails at once: no poll, no dialog of its own.
    Settings::settings()->setValue(QStringLiteral("ConnectionType"), 5);
    Settings::settings()->setValue(
        QStringLiteral("HAL/ScpiSerialPort"), QStringLiteral("/dev/ttyVarnNoSuchPort"));
    Settings::settings()->sync();
}

void TestStartupOrder::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

void TestStartupOrder::init()
{
    m_credentials.reads.clear();
}

bool TestStartupOrder::expertActionsEnabled(const VarnControl &window) const
{
    for (const char *name :
        {"actionSpecialMode", "actionCalibrationMode", "actionCalibrationControl"}) {
        const auto *action = window.findChild<QAction *>(QLatin1String(name));
        if (!action || !action->isEnabled())
            return false;
    }
    return true;
}

void TestStartupOrder::expertWordIsAskedOnceTheWindowIsShown()
{
    VarnControl::setConnectAfterShow(true);
    VarnControl window;
    VarnControl::setConnectAfterShow(false);
    QVERIFY2(m_credentials.reads.isEmpty(), qPrintable(m_credentials.reads.join(QLatin1Char(' '))));
    QVERIFY(!expertActionsEnabled(window));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(expertActionsEnabled(window), 10000);
    QVERIFY(m_credentials.reads.contains(QLatin1String(Credentials::expertWord)));
}

void TestStartupOrder::windowWithoutDeferredStartAsksInItsConstructor()
{
    VarnControl window;
    QVERIFY(m_credentials.reads.contains(QLatin1String(Credentials::expertWord)));
    QVERIFY(expertActionsEnabled(window));
}

void TestStartupOrder::crateDialogIsBuiltOnceTheWindowIsShown()
{
    VarnControl::setConnectAfterShow(true);
    VarnControl window;
    VarnControl::setConnectAfterShow(false);
    QVERIFY(crateDialogs(window).isEmpty());

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(crateDialogs(window).size(), 1, 10000);
}

// The crate access code typed before the dialog exists still unlocks its fan speed.
void TestStartupOrder::crateUnlockBeforeTheDialogReachesIt()
{
    TestPrompter prompter;
    prompter.text = QStringLiteral("sulvor");
    VarnControl::setConnectAfterShow(true);
    VarnControl window;
    VarnControl::setConnectAfterShow(false);
    window.findChild<QAction *>(QStringLiteral("actionPassword"))->trigger();

    const QList<QDialog *> dialogs = crateDialogs(window);
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(dialogs.first()->findChild<QPushButton *>(QStringLiteral("setFanSpeed"))->isEnabled());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(expertActionsEnabled(window), 10000);
    QCOMPARE(crateDialogs(window).size(), 1);
}

// The program's arguments carry the expert word; Qt Test sees only the program name.
int main(int argc, char *argv[])
{
    QByteArray expertWord("quon");
    char *arguments[] = {argv[0], expertWord.data(), nullptr};
    int count = 2;
    QApplication application(count, arguments);
    TestStartupOrder test;
    QStringList testArguments = {QString::fromLocal8Bit(argv[0])};
    for (int i = 1; i < argc; ++i)
        testArguments << QString::fromLocal8Bit(argv[i]);
    return QTest::qExec(&test, testArguments);
}

#include "tst_startuporder.moc"
