#include "settingsfile.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Settings files with values that Qt would decode as serialised binary data, or values of
// the wrong kind: they are dropped before Qt reads the file, and a copy of the file is kept.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void unsafeValuesAreDropped_data();
    void unsafeValuesAreDropped();
    void droppedValuesAreNamedWithTheirReason();
    void repairKeepsACopyAndQtReadsTheRest();
    void intactFileIsLeftAlone();
};

void TestSettingsFile::unsafeValuesAreDropped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<int>("dropped");
    const auto row = [](const char *name, const char *text, const char *kept, int dropped) {
        QTest::newRow(name) << QByteArray(text) << QByteArray(kept) << dropped;
    };
    row("string list of 2^31 entries",
        "[General]\nConnectionType=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\nIpAddress=10.0.0."
        "1\n",
        "[General]\nIpAddress=10.0.0.1\n", 1);
    row("polygon", "[General]\nCloseBehavior=@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)\n",
        "[General]\n", 1);
    row("date and time", "[General]\nIpAddress=@DateTime(\\0\\0\\0\\x10\\0)\n", "[General]\n", 1);
    row("recent addresses",
        "[RecentIpAddresses]\n0=10.0.0.1\n1=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n",
        "[RecentIpAddresses]\n0=10.0.0.1\n", 1);
    row("quoted", "[HAL]\nScpiIpAddress=\"@Variant(\\0\\0\\0\\v\\0)\"\n", "[HAL]\n", 1);
    row("list element", "[HAL]\nScpiIpAddress=a, @Variant(\\0\\0\\0\\v\\0)\n", "[HAL]\n", 1);
    row("escaped at sign", "[HAL]\nScpiIpAddress=\\x40Variant(\\0\\0\\0\\v\\0)\n", "[HAL]\n", 1);
    row("octal at sign", "[HAL]\nScpiIpAddress=\\100Variant(\\0\\0\\0\\v\\0)\n", "[HAL]\n", 1);
    row("continued line",
        "[HAL]\nScpiIpAddress=@Var\\\niant(\\0\\0\\0\\v\\0)\nKrxSerialPort=/dev/ttyS0\n",
        "[HAL]\nKrxSerialPort=/dev/ttyS0\n", 1);
    row("crlf lines", "[General]\r\nCloseBehavior=1\r\nx=@Variant(\\0)\r\n",
        "[General]\r\nCloseBehavior=1\r\n", 1);
    row("connection type of the wrong kind",
        "[General]\nConnectionType=seven\nCloseBehavior=@Rect(1 2 3 4)\n", "[General]\n", 2);
    row("switch of the wrong kind", "[OPC]\nLocalServer=maybe\nRemoteAddress=opc.example\n",
        "[OPC]\nRemoteAddress=opc.example\n", 1);
    row("escaped literal at sign is text", "[HAL]\nUsername=@@Variant(1)\n",
        "[HAL]\nUsername=@@Variant(1)\n", 0);
    // Qt's reader would end these values at the ';' and go on with the cut text.
    row("address cut at a semicolon", "[HAL]\nScpiIpAddress=127.0.0.1;36931\nA=b\n", "[HAL]\nA=b\n",
        1);
    row("comment after a number", "[General]\nConnectionType=7 ; SCPI on Ethernet\n", "[General]\n",
        1);
    row("quoted semicolon is text", "[HAL]\nUsername=\"a;b\"\n; a comment=x;y\n",
        "[HAL]\nUsername=\"a;b\"\n; a comment=x;y\n", 0);
}

void TestSettingsFile::unsafeValuesAreDropped()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, kept);
    QFETCH(int, dropped);
    int count = -1;
    QCOMPARE(SettingsFile::withoutUnsafeValues(text, &count), kept);
    QCOMPARE(count, dropped);
}

void TestSettingsFile::droppedValuesAreNamedWithTheirReason()
{
    QList<SettingsFile::DroppedValue> values;
    int count = 0;
    SettingsFile::withoutUnsafeValues("ConnectionType=seven\n[HAL]\nScpiIpAddress=h;1\n"
                                      "[OPC]\nLocalServer=maybe\n[RecentIpAddresses]\n"
                                      "0=@Variant(\\0)\n",
        &count, &values);
    QCOMPARE(count, 4);
    QCOMPARE(values.size(), 4);
    const QStringList expected {"ConnectionType|ConnectionType in [General]|not a whole number",
        "HAL/ScpiIpAddress|ScpiIpAddress in [HAL]|the ';' in it would cut it short",
        "OPC/LocalServer|LocalServer in [OPC]|not true or false",
        "RecentIpAddresses/0|0 in [RecentIpAddresses]|a binary value"};
    for (int i = 0; i < values.size(); ++i) {
        QCOMPARE(QStringList({values.at(i).key, values.at(i).where, values.at(i).reason})
                     .join(QLatin1Char('|')),
            expected.at(i));
    }
}

void TestSettingsFile::repairKeepsACopyAndQtReadsTheRest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("varncontrol.ini"));
    const QByteArray damaged =
        "[General]\nConnectionType=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n"
        "CloseBehavior=1\n[RecentIpAddresses]\n"
        "0=@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)\n1=10.0.0.2\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("held 2 unusable values.*kept as .*varncontrol.ini.damaged")));
    QString notice;
    QCOMPARE(SettingsFile::repair(path, &notice), 2);
    QVERIFY2(notice.contains(QLatin1String("ConnectionType in [General] (a binary value), "
                                           "0 in [RecentIpAddresses] (a binary value)")),
        qPrintable(notice));
    QFile copy(path + QStringLiteral(".damaged"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), damaged);

    const QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("ConnectionType"), 0).toInt(), 0);
    QCOMPARE(settings.value(QStringLiteral("CloseBehavior")).toInt(), 1);
    QCOMPARE(settings.value(QStringLiteral("RecentIpAddresses/0")), QVariant());
    QCOMPARE(settings.value(QStringLiteral("RecentIpAddresses/1")).toString(),
        QStringLiteral("10.0.0.2"));
    // Repaired once: the next start finds nothing to do and warns no more.
    QCOMPARE(SettingsFile::repair(path), 0);
}

void TestSettingsFile::intactFileIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("varncontrol.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("ConnectionType"), 7);
        settings.setValue(QStringLiteral("HAL/ScpiIpAddress"), QStringLiteral("10.0.0.9:5025"));
        settings.setValue(QStringLiteral("RecentIpAddresses/0"), QStringLiteral("@Variant(x)"));
        settings.setValue(QStringLiteral("OPC/LocalServer"), true);
    }
    QCOMPARE(SettingsFile::repair(path), 0);
    QVERIFY(!QFile::exists(path + QStringLiteral(".damaged")));
    QCOMPARE(SettingsFile::repair(dir.filePath(QStringLiteral("missing.ini"))), 0);
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
