// The simulated crate's write journal over real SNMP, through the crate library stand-in:
// every SET it takes by object name and slot and channel, with the channel a switch turned
// on or off; a trip, another client's value and a lost answer as events.
#include "installeddefaults.h"
#include "snmpsimprocess.h"
#include "wienersnmpapi.h"

#include <QtTest>

class TestSnmpSimJournal : public QObject
{
    Q_OBJECT

private slots:
    void journalRecordsSetsAndEvents();
};

void TestSnmpSimJournal::journalRecordsSetsAndEvents()
{
    WienerSnmpApi api;
    QString missing;
    QVERIFY2(api.load(&missing), qPrintable(missing));
    QCOMPARE(api.snmpInit(), 1);
    SnmpSimProcess sim;
    QVERIFY2(sim.start(InstalledDefaults::value(QStringLiteral("SNMP/ReadCommunity")),
                 InstalledDefaults::value(QStringLiteral("SNMP/WriteCommunity"))),
        qPrintable(sim.errorString()));
    SnmpSimProcess::writeLibrarySettings(sim.port(), 300, 0, 300);
    HSNMP session = api.snmpOpen("127.0.0.1");
    QVERIFY(session);

    // Output index as the library counts it: slot times 100 plus the channel.
    api.setChannelSwitch(session, 101, 1);
    api.setChannelSwitch(session, 101, 1);
    api.setOutputVoltage(session, 101, 1500.5);
    QVERIFY(sim.command("trip 101"));
    api.setChannelSwitch(session, 101, 3);
    QVERIFY(sim.command("set outputVoltage 103 1234.5"));
    QVERIFY(sim.command("drop-next outputVoltage"));
    api.getOutputVoltage(session, 1);
    QVERIFY(sim.command("journal mark 7"));

    QByteArray out;
    QVERIFY(sim.command("journal", &out));
    QByteArrayList entries;
    for (const QByteArray &line : out.split('\n'))
        entries << line.mid(line.indexOf(' ') + 1);
    QCOMPARE(entries,
        (QByteArrayList {"write 1 1 outputSwitch 1 on", "write 1 1 outputSwitch 1",
            "write 1 1 outputVoltage 1500.5", "event 1 1 Trip 1", "write 1 1 outputSwitch 3",
            "event 1 2 outputVoltage 1234.5", "event 0 1 AnswerLost outputVoltage",
            "mark - -1 mark 7"}));
    api.snmpClose(session);
}

QTEST_GUILESS_MAIN(TestSnmpSimJournal)
#include "tst_snmpsimjournal.moc"
