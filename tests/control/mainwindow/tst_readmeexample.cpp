// The settings example of the README, copied as it stands into the user's settings file:
// VarnControl starts on it, keeps the file and shows the simulated device answering.

#include "credentials.h"
#include "memorycredentialstore.h"
#include "testprompter.h"
#include "varn_sim_process.h"
#include "varncontrol.h"

#include <QFile>
#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#ifndef VARN_README
#error "VARN_README names the README of the source tree"
#endif

class TestReadmeExample : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exampleConnectsAsWritten();

private:
    // The indented lines that follow the line naming the settings file, unindented.
    static QString settingsExample(QString *error);

    VarnSimProcess m_sim;
    MemoryCredentialStore m_credentials;
    QString m_settingsFile;
};

QString TestReadmeExample::settingsExample(QString *error)
{
    QFile readme(QStringLiteral(VARN_README));
    if (!readme.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = readme.errorString();
        return QString();
    }
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    const QString indent = QStringLiteral("    ");
    int start = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(indent)
            && lines.at(i).trimmed()
                == QLatin1String("; ~/.config/Varn Quendral GmbH/varncontrol.ini")) {
            start = i;
            break;
        }
    }
    if (start < 0) {
        *error = QStringLiteral("the README has no settings example");
        return QString();
    }
    QStringList example;
    for (int i = start; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (!line.isEmpty() && !line.startsWith(indent))
            break;
        example << line.mid(indent.size());
    }
    return example.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TestReadmeExample::initTestCase()
{
    Credentials::setStore(&m_credentials);
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QStringLiteral("8")}),
        qPrintable(m_sim.errorString()));

    // Written before the program opens its settings, as a user writes the file.
    m_settingsFile = QSettings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("varncontrol"))
                         .fileName();
    QFile::remove(m_settingsFile + QStringLiteral(".damaged"));
    QVERIFY(QDir().mkpath(QFileInfo(m_settingsFile).absolutePath()));
    QString error;
    QString example = settingsExample(&error);
    QVERIFY2(!example.isEmpty(), qPrintable(error));
    QVERIFY(example.contains(QLatin1String("<port>")));
    example.replace(QLatin1String("<port>"), QString::number(m_sim.port()));
    QFile file(m_settingsFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(example.toUtf8());
}

void TestReadmeExample::cleanupTestCase()
{
    Credentials::setStore(nullptr);
    m_sim.stop();
}

void TestReadmeExample::exampleConnectsAsWritten()
{
    TestPrompter prompter;
    VarnControl window;
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.moduleCount(), 1, 15000);
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 8, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(table->item(0, 1) && table->item(0, 1)->text() != QLatin1String("?")
            && !table->item(0, 1)->text().isEmpty(),
        15000);
    const QString connected = window.findChild<QLabel *>(QStringLiteral("lblConnect"))->text();
    QVERIFY2(connected.startsWith(QLatin1String("Connected to")), qPrintable(connected));
    // No value of the example was taken for damaged.
    QVERIFY(!QFile::exists(m_settingsFile + QStringLiteral(".damaged")));
    QCOMPARE(
        QSettings(m_settingsFile, QSettings::IniFormat).value(QStringLiteral("ConnectionType")),
        QVariant(QStringLiteral("7")));
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestReadmeExample)
#include "tst_readmeexample.moc"
