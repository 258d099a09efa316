#include "settingsname.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestSettingsName : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void encodedNameIsOneEntry_data();
    void encodedNameIsOneEntry();
};

void TestSettingsName::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    QTest::newRow("dotted quad unchanged") << "192.168.10.3"
                                           << "192.168.10.3";
    QTest::newRow("firmware name unchanged") << "EHS 84 05x_156"
                                             << "EHS 84 05x_156";
    QTest::newRow("empty stays empty") << ""
                                       << "";
    QTest::newRow("slash") << "10.0.0.1/24"
                           << "10.0.0.1%2F24";
    QTest::newRow("backslash") << "crate\\a"
                               << "crate%5Ca";
    QTest::newRow("percent, so that decoding is exact") << "a%2Fb"
                                                        << "a%252Fb";
    QTest::newRow("leading and trailing slashes") << "/x/"
                                                  << "%2Fx%2F";
}

void TestSettingsName::encode()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);

    QCOMPARE(encodeSettingsName(text), stored);
    QCOMPARE(decodeSettingsName(stored), text);
}

void TestSettingsName::encodedNameIsOneEntry_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("slash") << "EHS 84/05";
    QTest::newRow("backslash") << "EHS 84\\05";
    QTest::newRow("both") << "a/b\\c/";
}

void TestSettingsName::encodedNameIsOneEntry()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("names.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(encodeSettingsName(text), 1);
        settings.beginGroup(encodeSettingsName(text));
        settings.setValue(QStringLiteral("key"), 2);
        settings.endGroup();
    }
    const QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.childKeys().size(), 1);
    QCOMPARE(decodeSettingsName(settings.childKeys().first()), text);
    QCOMPARE(settings.childGroups().size(), 1);
    QCOMPARE(decodeSettingsName(settings.childGroups().first()), text);
}

QTEST_GUILESS_MAIN(TestSettingsName)
#include "tst_settingsname.moc"
