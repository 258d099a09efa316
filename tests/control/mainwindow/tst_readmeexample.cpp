// The settings examples of the README, copied as they stand into their files (only the
// placeholders filled in): VarnControl starts on them, keeps the files and shows the simulated
// device answering. One example each for the program itself, the OPC client library and the
// CAN route of the local HAL library.

#include "cansimprocess.h"
#include "clicklabel.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "opc_sim_process.h"
#include "settings.h"
#include "testprompter.h"
#include "varn_sim_process.h"
#include "varncontrol.h"

#include <QFile>
#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

#ifndef VARN_README
#error "VARN_README names the README of the source tree"
#endif

class TestReadmeExample : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exampleConnectsAsWritten_data();
    void exampleConnectsAsWritten();

private:
    // The indented lines from the one naming the settings file up to the end of the block,
    // unindented.
    static QString settingsExample(const QString &fileName, QString *error);
    static QString settingsPath(const QString &application);
    static bool writeFile(const QString &path, const QString &text);

    MemoryCredentialStore m_credentials;
};

QString TestReadmeExample::settingsExample(const QString &fileName, QString *error)
{
    QFile readme(QStringLiteral(VARN_README));
    if (!readme.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = readme.errorString();
        return QString();
    }
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    const QString indent = QStringLiteral("    ");
    const QString header = QStringLiteral("; ~/.config/Varn Quendral GmbH/") + fileName;
    int start = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(indent) && lines.at(i).trimmed() == header) {
            start = i;
            break;
        }
    }
    if (start < 0) {
        *error = QStringLiteral("the README has no example headed \"%1\"").arg(header);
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

QString TestReadmeExample::settingsPath(const QString &application)
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), application)
        .fileName();
}

bool TestReadmeExample::writeFile(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(text.toUtf8()) == text.toUtf8().size();
}

void TestReadmeExample::initTestCase()
{
    Credentials::setStore(&m_credentials);
}

void TestReadmeExample::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

void TestReadmeExample::exampleConnectsAsWritten_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("ownSettings");
    QTest::addColumn<int>("modules");

    // The program's own example comes first: it is written before the program first opens
    // its settings, as a user writes the file.
    QTest::newRow("varncontrol.ini: SCPI on Ethernet") << "varncontrol" << QString() << 1;
    QTest::newRow("VarnOpcClientLibrary.ini: the OPC server on this computer")
        << "VarnOpcClientLibrary"
        << "[General]\nConnectionType=1\n\n[OPC]\nLocalServer=true\n"
        << 2;
    QTest::newRow("VarnHAL1.ini: a CAN adapter on a serial line")
        << "VarnHAL1"
        << "[General]\nConnectionType=3\nCanInterface=can0\n"
        << 1;
}

void TestReadmeExample::exampleConnectsAsWritten()
{
    QFETCH(QString, application);
    QFETCH(QString, ownSettings);
    QFETCH(int, modules);

    QString error;
    QString example = settingsExample(application + QStringLiteral(".ini"), &error);
    QVERIFY2(!example.isEmpty(), qPrintable(error));

    // The peer the example leads to, and its place filled in.
    VarnSimProcess scpi;
    OpcSimProcess opc;
    CanSimProcess can;
    if (application == QLatin1String("varncontrol")) {
        QVERIFY2(scpi.startTcp({QStringLiteral("--channels"), QStringLiteral("8")}),
            qPrintable(scpi.errorString()));
        QVERIFY(example.contains(QLatin1String("<port>")));
        example.replace(QLatin1String("<port>"), QString::number(scpi.port()));
    } else if (application == QLatin1String("VarnOpcClientLibrary")) {
        QVERIFY2(opc.start(), qPrintable(opc.errorString()));
        QVERIFY(example.contains(QLatin1String("<port>")));
        example.replace(QLatin1String("<port>"), QString::number(opc.port()));
    } else {
        QVERIFY2(can.start(QStringLiteral("can0"), {QStringLiteral("module 0 3 8")}),
            qPrintable(can.errorString()));
        QVERIFY(example.contains(QLatin1String("/dev/ttyUSB0")));
        example.replace(QLatin1String("/dev/ttyUSB0"), can.hostPath());
    }
    const QString path = settingsPath(application);
    QFile::remove(path + QStringLiteral(".damaged"));
    QVERIFY(writeFile(path, example));
    const QString programSettings = settingsPath(QStringLiteral("varncontrol"));
    if (!ownSettings.isEmpty()) {
        QVERIFY(writeFile(programSettings, ownSettings));
        // The program's handle reads the file again, as at a new start.
        Settings::settings()->sync();
    }

    TestPrompter prompter;
    VarnControl window;
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.moduleCount(), modules, 20000);
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() > 0 && table->item(0, 1)
            && table->item(0, 1)->text() != QLatin1String("?")
            && !table->item(0, 1)->text().isEmpty(),
        20000);
    const QString status = window.statusBar()->findChild<ClickLabel *>()->text();
    QVERIFY2(status.startsWith(QLatin1String("Connected to")), qPrintable(status));
    // No value of the example was taken for damaged, nor dropped by the library.
    QVERIFY(!QFile::exists(path + QStringLiteral(".damaged")));
    QVERIFY(!QFile::exists(programSettings + QStringLiteral(".damaged")));
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join(QLatin1Char('\n'))));
    if (application == QLatin1String("varncontrol"))
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("ConnectionType")),
            QVariant(QStringLiteral("7")));
}

QTEST_MAIN(TestReadmeExample)
#include "tst_readmeexample.moc"
