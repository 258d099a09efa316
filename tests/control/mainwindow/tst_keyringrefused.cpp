// The first start of the program with nothing stored, against a simulated MPOD crate whose
// communities are not the installed ones, on a desktop whose keyring refuses to store them
// (its prompt cancelled): the dialog opens, the operator types the communities, is told that
// they were not saved, and the program connects with them for this run.

#include "clicklabel.h"
#include "connectdialog.h"
#include "credentials.h"
#include "ipaddressinputwidget.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "snmpsimprocess.h"
#include "testprompter.h"
#include "varncontrol.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

class TestKeyringRefused : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void typedCommunitiesServeThisRun();

private:
    MemoryCredentialStore m_store;
    SnmpSimProcess m_sim;
};

void TestKeyringRefused::initTestCase()
{
    Credentials::setStore(&m_store);
    QVERIFY2(m_sim.start(QStringLiteral("crate-read"), QStringLiteral("crate-write")),
        qPrintable(m_sim.errorString()));
    SnmpSimProcess::writeLibrarySettings(m_sim.port(), 1000);
}

void TestKeyringRefused::cleanupTestCase()
{
    Credentials::setStore(nullptr);
    m_sim.stop();
}

void TestKeyringRefused::typedCommunitiesServeThisRun()
{
    // A first start: nothing stored.
    Settings::settings()->clear();
    Settings::settings()->sync();
    m_store.setFailure(QStringLiteral("the keyring prompt was cancelled"));
    TestPrompter prompter;
    VarnControl window;

    bool typed = false;
    QTimer operatorAtTheDialog;
    operatorAtTheDialog.setInterval(20);
    connect(&operatorAtTheDialog, &QTimer::timeout, this, [&typed] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<ConnectDialog *>(widget);
            if (!dialog || !dialog->isVisible() || typed)
                continue;
            typed = true;
            dialog->setCurrentType(0);
            auto *page = dialog->findChild<IpAddressInputWidget *>(QStringLiteral("tabSnmp"));
            page->setAddress(QStringLiteral("127.0.0.1"));
            page->setReadCommunity(QStringLiteral("crate-read"));
            page->setWriteCommunity(QStringLiteral("crate-write"));
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        }
    });
    operatorAtTheDialog.start();
    QTRY_VERIFY_WITH_TIMEOUT(typed, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(window.moduleCount(), 3, 20000);
    operatorAtTheDialog.stop();

    const QString status = window.statusBar()->findChild<ClickLabel *>()->text();
    QVERIFY2(
        status.startsWith(QLatin1String("Connected to SNMP at 127.0.0.1.")), qPrintable(status));
    QCOMPARE(prompter.asked.size(), 1);
    const QString told = prompter.asked.first();
    QVERIFY2(told.contains(QLatin1String("could not be saved")), qPrintable(told));
    QVERIFY2(told.contains(QLatin1String("the keyring prompt was cancelled")), qPrintable(told));
    QVERIFY2(told.contains(QLatin1String("until the program ends")), qPrintable(told));
    QVERIFY(!told.contains(QLatin1String("crate-")));
    // Nothing of them in a file.
    QFile file(Settings::settings()->fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("crate-"));
}

QTEST_MAIN(TestKeyringRefused)
#include "tst_keyringrefused.moc"
