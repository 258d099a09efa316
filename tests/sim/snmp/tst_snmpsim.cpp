// varn-snmp-sim as a user starts it.

#include <QtTest>

class TestSnmpSim : public QObject
{
    Q_OBJECT

private slots:
    void helpListsOptionsAndControlLines();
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

QTEST_GUILESS_MAIN(TestSnmpSim)
#include "tst_snmpsim.moc"
