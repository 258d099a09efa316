// A simulator started in the background (its standard input at its end, as with "</dev/null"
// or "&" in a script) goes on serving until it is told to stop, like the others, and the OPC
// server's and the MPOD crate's --help say how they are stopped.

#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

class TestSimInput : public QObject
{
    Q_OBJECT

private slots:
    void servesAfterItsInputEnds_data();
    void servesAfterItsInputEnds();
    void helpSaysHowItIsStopped_data();
    void helpSaysHowItIsStopped();

private:
    static void addSimulators();
};

void TestSimInput::addSimulators()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("varn-opc-sim") << QStringLiteral(VARN_OPC_SIM_PROGRAM)
                                  << QStringList {QStringLiteral("--tcp"), QStringLiteral("0")}
                                  << QByteArray("tcp");
    QTest::newRow("varn-snmp-sim")
        << QStringLiteral(VARN_SNMP_SIM_PROGRAM)
        << QStringList {QStringLiteral("--read-community"), QStringLiteral("r"),
               QStringLiteral("--write-community"), QStringLiteral("w")}
        << QByteArray("udp");
    QTest::newRow("varn-scpi-sim")
        << QStringLiteral(VARN_SIM_PROGRAM)
        << QStringList {QStringLiteral("--tcp"), QStringLiteral("0")} << QByteArray("tcp");
}

void TestSimInput::servesAfterItsInputEnds_data()
{
    addSimulators();
}

void TestSimInput::servesAfterItsInputEnds()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, kind);

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(program, arguments);
    QVERIFY2(sim.waitForStarted(10000), qPrintable(sim.errorString()));
    QByteArray ready;
    QElapsedTimer clock;
    clock.start();
    while (!ready.endsWith('\n') && clock.elapsed() < 20000) {
        if (!sim.waitForReadyRead(200) && sim.state() != QProcess::Running)
            break;
        ready += sim.readAll();
    }
    const QList<QByteArray> words = ready.trimmed().split(' ');
    QVERIFY2(words.size() == 3 && words.at(0) == "ready" && words.at(1) == kind, ready.constData());

    sim.closeWriteChannel();
    if (kind == "tcp") {
        // Still accepting clients after its input ended.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(words.at(2).toUInt()));
        QVERIFY2(client.waitForConnected(10000), qPrintable(client.errorString()));
    }
    // Nothing ends it but a stop: it is still there a while later.
    QVERIFY2(!sim.waitForFinished(1500), "the simulator ended when its input ended");
    QCOMPARE(sim.state(), QProcess::Running);

    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
}

void TestSimInput::helpSaysHowItIsStopped_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("varn-opc-sim") << QStringLiteral(VARN_OPC_SIM_PROGRAM);
    QTest::newRow("varn-snmp-sim") << QStringLiteral(VARN_SNMP_SIM_PROGRAM);
}

void TestSimInput::helpSaysHowItIsStopped()
{
    QFETCH(QString, program);

    QProcess help;
    help.start(program, {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(10000));
    QCOMPARE(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char *word : {"quit", "Ctrl+C", "SIGTERM"})
        QVERIFY2(text.contains(QLatin1String(word)), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestSimInput)
#include "tst_siminput.moc"
