// A settings file that the start had to repair is told in the window, not only on standard
// error: the status bar names the values dropped, why, and the file where the original is
// kept; the connection dialog says that the stored connection was dropped, not that none
// was stored.

#include "connectdialog.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "testprompter.h"
#include "varncontrol.h"

#include <QSettings>
#include <QStatusBar>
#include <QtTest>
#include <QtWidgets>

class TestSettingsRepair : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void repairIsToldInTheStatusBar();

private:
    MemoryCredentialStore m_credentials;
    QString m_settingsFile;
};

void TestSettingsRepair::initTestCase()
{
    Credentials::setStore(&m_credentials);
    // Written before the program opens its settings, as a user (or an editor) left it.
    m_settingsFile = QSettings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("varncontrol"))
                         .fileName();
    QFile::remove(m_settingsFile + QStringLiteral(".damaged"));
    QVERIFY(QDir().mkpath(QFileInfo(m_settingsFile).absolutePath()));
    QFile file(m_settingsFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Comments typed after values: Qt's reader would cut each value at the ';', the address
    // to a host without its port.
    file.write("[General]\nConnectionType=7 ; SCPI on Ethernet\nCloseBehavior=2 ; close at once\n"
               "\n[HAL]\nScpiIpAddress=127.0.0.1;36931\n");
}

void TestSettingsRepair::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

void TestSettingsRepair::repairIsToldInTheStatusBar()
{
    TestPrompter prompter;
    QString dialogNotice;
    QTimer cancel;
    cancel.setInterval(20);
    connect(&cancel, &QTimer::timeout, this, [&dialogNotice] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<ConnectDialog *>(widget);
            if (dialog && dialog->isVisible()) {
                dialogNotice = dialog->findChild<QLabel *>(QStringLiteral("noticeLabel"))->text();
                dialog->reject();
            }
        }
    });
    cancel.start();
    VarnControl window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QString kept = m_settingsFile + QStringLiteral(".damaged");
    QVERIFY(QFile::exists(kept));
    QLabel *notice = nullptr;
    for (QLabel *label : window.statusBar()->findChildren<QLabel *>()) {
        if (label->text().contains(kept.toHtmlEscaped()))
            notice = label;
    }
    QVERIFY2(notice, "no status-bar text names the kept file");
    QVERIFY(notice->isVisible());
    const QString told = notice->text();
    QVERIFY2(told.contains(QLatin1String("held 3 unusable values")), qPrintable(told));
    for (const char *where :
        {"ConnectionType in [General]", "CloseBehavior in [General]", "ScpiIpAddress in [HAL]"}) {
        QVERIFY2(
            told.contains(
                QStringLiteral("%1 (the ';' in it would cut it short)").arg(QLatin1String(where))),
            qPrintable(told));
    }
    QVERIFY(notice->geometry().right() <= window.statusBar()->width());

    // The type was stored and dropped: the dialog says so and names it.
    QTRY_VERIFY_WITH_TIMEOUT(!dialogNotice.isEmpty(), 10000);
    QVERIFY2(
        !dialogNotice.contains(QLatin1String("No connection is stored")), qPrintable(dialogNotice));
    QVERIFY2(dialogNotice.contains(QLatin1String("The stored connection type was dropped")),
        qPrintable(dialogNotice));
    QVERIFY2(dialogNotice.contains(QLatin1String("ConnectionType in [General]")),
        qPrintable(dialogNotice));
    cancel.stop();

    // Chosen again, the type finds its address dropped, and is told that.
    QVERIFY(Settings::settings()->value(QStringLiteral("HAL/ScpiIpAddress")).isNull());
    Settings::settings()->setValue(QStringLiteral("ConnectionType"), 7);
    Settings::settings()->sync();
    const QString problem = ConnectDialog::connectionProblem(7);
    QVERIFY2(problem.contains(QLatin1String("The address stored for the connection type "
                                            "\"Ethernet (SCPI)\" was dropped")),
        qPrintable(problem));
    QVERIFY2(problem.contains(QLatin1String("ScpiIpAddress in [HAL]")), qPrintable(problem));
}

QTEST_MAIN(TestSettingsRepair)
#include "tst_settingsrepair.moc"
