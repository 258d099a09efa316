// varn-snmp-sim as a user starts it, and its control lines.

#include "snmpsimprocess.h"

#include <QtTest>

class TestSnmpSim : public QObject
{
    Q_OBJECT

private slots:
    void helpListsOptionsAndControlLines();
    void outOfRangeControlLinesAreRefused_data();
    void outOfRangeControlLinesAreRefused();
};

// --help is a request, not a mistake: it ends with 0 and names every option and
// every control line the simulator takes on its standard input.
void TestSnmpSim::helpListsOptionsAndControlLines()
{
    QProcess help;
    help.start(QStringLiteral(VARN_SNMP_SIM_PROGRAM), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(10000));
    QCOMPARE(help.exitStatus(), QProcess::NormalExit);
    QCOMPARE(help.exitCode(), 0);
    const QByteArray text = help.readAllStandardOutput();
    const char *const names[] = {"--port", "--read-community", "--write-community", "--module",
        "--no-modules", "--no-bus-modules", "silent 0|1", "silent-after", "set-echo", "empty",
        "restore", "extra", "channels", "trip", "get <object>", "set <object>", "stats",
        "can-receive", "can-sent", "can-crate", "can-endless", "can-foreign", "bus-release",
        "bus-entry", "bus-silent", "bus-reject", "bus-differ", "bus-drop", "bus-duplicate",
        "bus-delay", "bus-flash", "bus-state", "bus-bitrate", "bus-clears", "bus-memory", "quit"};
    for (const char *name : names)
        QVERIFY2(text.contains(name), name);

    QProcess wrong;
    wrong.start(QStringLiteral(VARN_SNMP_SIM_PROGRAM), {QStringLiteral("--bogus")});
    QVERIFY(wrong.waitForFinished(10000));
    QCOMPARE(wrong.exitCode(), 2);
}

void TestSnmpSim::outOfRangeControlLinesAreRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("switch value 2^63") << QByteArray("set outputSwitch 1 9223372036854775808");
    QTest::newRow("switch value far below") << QByteArray("set outputSwitch 1 -1e300");
    QTest::newRow("trip at the largest index") << QByteArray("trip 9223372036854775807");
    QTest::newRow("trip beyond any index") << QByteArray("trip 99999999999999999999");
    QTest::newRow("identifier above 32 bits") << QByteArray("can-receive 100000007 00");
    QTest::newRow("sign in the data") << QByteArray("can-receive 7ff -1");
}

// A control line out of range is an error, and the simulator goes on: the value
// is neither converted nor used.
void TestSnmpSim::outOfRangeControlLinesAreRefused()
{
    QFETCH(QByteArray, line);
    SnmpSimProcess sim;
    QVERIFY2(
        sim.start(QStringLiteral("public"), QStringLiteral("guru")), qPrintable(sim.errorString()));
    QVERIFY(!sim.command(line));
    QVERIFY2(sim.errorString().startsWith(QLatin1String("error")), qPrintable(sim.errorString()));
    QVERIFY(sim.command("set outputSwitch 1 1"));
    QCOMPARE(sim.value("outputSwitch", 1), QByteArray("1"));
    QVERIFY(sim.command("can-receive 7ff 0102"));
    QVERIFY(sim.isRunning());
}

QTEST_GUILESS_MAIN(TestSnmpSim)
#include "tst_snmpsim.moc"
