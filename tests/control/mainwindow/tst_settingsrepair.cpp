// A settings file that the start had to repair is told in the window, not only on standard
// error: the status bar names the values dropped and the file where the original is kept.

#include "credentials.h"
#include "memorycredentialstore.h"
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
    // The comment makes CloseBehavior unreadable; the rest names a device where nothing listens.
    file.write("[General]\nConnectionType=7\nCloseBehavior=2 ; close at once\n\n[HAL]\n"
               "ScpiIpAddress=127.0.0.1:1\n");
}

void TestSettingsRepair::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

void TestSettingsRepair::repairIsToldInTheStatusBar()
{
    TestPrompter prompter;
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
    QVERIFY2(notice->text().contains(QLatin1String("unusable")), qPrintable(notice->text()));
    QVERIFY(notice->geometry().right() <= window.statusBar()->width());
}

QTEST_MAIN(TestSettingsRepair)
#include "tst_settingsrepair.moc"
