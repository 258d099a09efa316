/*
 * Checks that the process-wide settings handle keeps its values across program runs and copes with
 * a damaged file. For this the test starts its own executable again with "--other-program", and
 * main() then runs one operation instead of the tests. The two processes share nothing but the INI
 * file, and the second one answers through its standard output and exit code.
 */
#include "settings.h"

#include <QProcess>
#include <QSettings>
#include <QtTest>

namespace {

// Returns what the second program printed, without the surrounding white space. A failure gives a
// fixed text instead, which matches none of the expected results; a successful "write" prints
// nothing and gives an empty string.
QString runOtherProgram(const QString &operation)
{
    QProcess other;
    // Error output goes straight to the test log, so it cannot mix with the answer on standard
    // output.
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(
        QCoreApplication::applicationFilePath(), {QStringLiteral("--other-program"), operation});
    // Also false if the program could not be started at all. The limit is 30 seconds.
    if (!other.waitForFinished(30000) || other.exitCode() != 0)
        return QStringLiteral("other program failed");
    return QString::fromUtf8(other.readAllStandardOutput()).trimmed();
}

// The second program writes through the process-wide handle and ends without ever running an
// event loop or syncing: the handle must still reach the file.
int otherProgram(const QString &operation)
{
    QSettings *settings = Settings::settings();
    if (operation == QLatin1String("write")) {
        settings->setValue(QStringLiteral("IpAddress"), QStringLiteral("10.20.30.40"));
        settings->beginGroup(QStringLiteral("RecentIpAddresses"));
        settings->setValue(QStringLiteral("0"), QStringLiteral("10.20.30.40"));
        // The open group is state of the shared handle; left open, it would be put in front of
        // later keys.
        settings->endGroup();
        return 0;
    }
    if (operation == QLatin1String("read")) {
        // A missing or unreadable ConnectionType prints as 0, which damagedFileReadsAsDefaults()
        // relies on.
        QTextStream(stdout) << settings->value(QStringLiteral("ConnectionType")).toInt() << ' '
                            << settings->value(QStringLiteral("HAL/Username")).toString();
        return 0;
    }
    // An unknown operation gives a non-zero exit code, which runOtherProgram() reports as a
    // failure.
    return 2;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void oneHandleInTheUsersStore();
    void survivesRestartOfTheProgram();
    void damagedFileReadsAsDefaults();
};

void TestSettings::oneHandleInTheUsersStore()
{
    QCOMPARE(Settings::instance(), Settings::instance());
    QCOMPARE(Settings::settings(), Settings::instance()->settings());
    QCOMPARE(Settings::settings()->format(), QSettings::IniFormat);
    QVERIFY(Settings::settings()->fileName().endsWith(
        QStringLiteral("/.config/Varn Quendral GmbH/varncontrol.ini")));
}

void TestSettings::survivesRestartOfTheProgram()
{
    // The second program has ended before the file is opened below, so the values found there must
    // have been written by its exit.
    QCOMPARE(runOtherProgram(QStringLiteral("write")), QString());
    {
        const QSettings settings(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Varn Quendral GmbH"), QStringLiteral("varncontrol"));
        QCOMPARE(
            settings.value(QStringLiteral("IpAddress")).toString(), QStringLiteral("10.20.30.40"));
        QCOMPARE(settings.value(QStringLiteral("RecentIpAddresses/0")).toString(),
            QStringLiteral("10.20.30.40"));
    }
    {
        // The block ends the life of this handle, which writes the two values to the file before
        // the second program reads them.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Varn Quendral GmbH"), QStringLiteral("varncontrol"));
        settings.setValue(QStringLiteral("ConnectionType"), 4);
        settings.setValue(QStringLiteral("HAL/Username"), QStringLiteral("operator"));
    }
    QCOMPARE(runOtherProgram(QStringLiteral("read")), QStringLiteral("4 operator"));
}

// A value in Qt's binary form made the program abort inside QSettings at every start.
void TestSettings::damagedFileReadsAsDefaults()
{
    const QString path = Settings::settings()->fileName();
    // Removes a copy left by an earlier run, so the check at the end can only succeed through this
    // one.
    QFile::remove(path + QStringLiteral(".damaged"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\nConnectionType=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n"
                   "[HAL]\nUsername=operator\n");
    }
    // Only the damaged value falls back, to 0. The user name from the same file is still read, so
    // the file is not thrown away as a whole.
    QCOMPARE(runOtherProgram(QStringLiteral("read")), QStringLiteral("0 operator"));
    QVERIFY(QFile::exists(path + QStringLiteral(".damaged")));
}

// The application object comes first in both roles, as applicationFilePath() needs it. The role is
// decided before Qt Test sees the arguments, because it would reject "--other-program" as an
// unknown option.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--other-program") == 0)
        return otherProgram(QString::fromLocal8Bit(argv[2]));
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
