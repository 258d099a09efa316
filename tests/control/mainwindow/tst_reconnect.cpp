// Every connection type against its simulator stopped while connected and started again on
// the same address: the window shows the loss, then values again, by itself where the type
// reconnects on its own, else after the connection dialog's OK (the path of F6 then OK).

#include "clicklabel.h"
#include "connectdialog.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "simpeers.h"
#include "testprompter.h"
#include "varncontrol.h"
#include "varnhalcontroller.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>
#include <QtWidgets>

#include <functional>
#include <memory>

namespace {

// A simulator or service process of this test's own, restarted on the same address.
class SimRun
{
public:
    // Also runs on the early return of a failed QVERIFY2, so a test that breaks off does not leave
    // its process behind. After a plain stop() the quit is asked for a second time.
    ~SimRun() { stop(); }
    // Blocks until the program has printed its first line and succeeds if that line begins with
    // "ready". With false, the reason is in *error. Starting and getting ready have 30 s apiece,
    // so a slow program can hold the test for up to a minute.
    bool start(const QString &program, const QStringList &args, QString *error)
    {
        // The program's error output goes straight to the test's own, which leaves standard output
        // alone to be searched for the ready line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, args);
        if (!m_process.waitForStarted(30000)) {
            *error = QStringLiteral("%1 did not start").arg(program);
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            // Looked at before waiting, because a line already in the buffer brings no new signal
            // of data and would otherwise be met only after the next wait.
            if (m_process.canReadLine()) {
                ready = m_process.readLine().trimmed();
                if (ready.startsWith("ready"))
                    return true;
                *error = QStringLiteral("%1 said: %2").arg(program, QString::fromLatin1(ready));
                return false;
            }
            // waitForReadyRead() returns false for 100 ms of silence as well as for an ended
            // process. The state tells the two apart, so a program that dies early ends the loop
            // at once and not after 30 s.
            if (!m_process.waitForReadyRead(100) && m_process.state() != QProcess::Running)
                break;
        }
        *error = QStringLiteral("%1 did not get ready").arg(program);
        return false;
    }
    void stop() { SimControl::quit(m_process); }

    QByteArray ready;

private:
    QProcess m_process;
};

// A pseudo-terminal pair under /dev, where the serial pages look for ports.
bool startPair(PtyPair *pair, QString *error)
{
    // Process id and counter together keep the names apart, within one run and between test
    // programs running side by side. In process 4711 the first pair is /dev/ttyVarnRc4711x1 for
    // the window and /dev/ttyVarnRc4711x1-dev for the simulator, the second has x2.
    static int counter = 0;
    const QString host = QStringLiteral("/dev/ttyVarnRc%1x%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++counter);
    return pair->start(host, host + QStringLiteral("-dev"), error);
}

// One connection type's peer: started once with the window's settings, then stopped and
// started again where the window looks for it.
class RestartablePeer
{
public:
    // makePeer() hands the peers out as pointers to this base, so the destructor must be virtual
    // for the derived members, and with them the processes, to be cleaned up.
    virtual ~RestartablePeer() = default;
    // To be called before the window is built, since the window reads its connection settings from
    // what is in place by then.
    virtual bool start(QString *error) = 0;
    virtual void stop() = 0;
    // Expects the peer to be stopped, or not yet started, and brings it up at the address that
    // start() settled. On false the reason is in *error.
    virtual bool restart(QString *error) = 0;
};

class ScpiRestart : public RestartablePeer
{
public:
    bool start(QString *error) override
    {
        if (!peer.start(error))
            return false;
        // Noted while the first run is up: restart() has to ask for this very port, as the
        // window's settings still point to it.
        m_port = peer.sim.port();
        return true;
    }
    void stop() override { peer.sim.stop(); }
    bool restart(QString *error) override
    {
        // The channel count is repeated along with the port, so the device that comes back has the
        // same shape as the one that went away.
        if (peer.sim.startTcp({QStringLiteral("--channels"), QString::number(peer.channels()),
                QStringLiteral("--tcp"), QString::number(m_port)}))
            return true;
        *error = peer.sim.errorString();
        return false;
    }

private:
    ScpiPeer peer;
    quint16 m_port = 0;
};

// A device on a serial line: the SCPI one (type 5) or the legacy one (type 6).
class SerialRestart : public RestartablePeer
{
public:
    // The flag decides three things that have to agree: the connection type (6 or 5), the settings
    // key that holds the port name, and the protocol the simulator speaks (krx or scpi).
    explicit SerialRestart(bool legacy)
        : m_legacy(legacy)
    { }
    bool start(QString *error) override
    {
        // The pair must exist first, because the simulator opens its dev end. restart() serves as
        // the first start too, so both runs get the same arguments.
        if (!startPair(&m_pair, error) || !restart(error))
            return false;
        QSettings *settings = Settings::settings();
        // The data rows share one settings object. Without clearing it, keys of the row before
        // would still be there when this row's window starts.
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), m_legacy ? 6 : 5);
        settings->setValue(
            m_legacy ? QStringLiteral("HAL/KrxSerialPort") : QStringLiteral("HAL/ScpiSerialPort"),
            m_pair.host);
        settings->sync();
        return true;
    }
    // Only the simulator ends. The pair belongs to m_pair and lives on, so the window's end of the
    // line keeps its path, like a device switched off behind an adapter that stays plugged in.
    void stop() override { m_sim.stop(); }
    bool restart(QString *error) override
    {
        return m_sim.start(QStringLiteral(VARN_SIM_PROGRAM),
            {QStringLiteral("--serial"), m_pair.dev, QStringLiteral("--paced"),
                QStringLiteral("--protocol"),
                m_legacy ? QStringLiteral("krx") : QStringLiteral("scpi"),
                QStringLiteral("--latency"), QStringLiteral("0"), QStringLiteral("--channels"),
                QStringLiteral("2")},
            error);
    }

private:
    bool m_legacy;
    PtyPair m_pair;
    SimRun m_sim;
};

class CanRestart : public RestartablePeer
{
public:
    bool start(QString *error) override
    {
        if (!startPair(&m_pair, error) || !restart(error))
            return false;
        // The device path goes into a second settings file, VarnHAL1, while the program's own
        // settings name just the interface. The two meet in "can0": CanInterface=can0 there leads
        // to CanInterfaces/can0/Device here, so a change of the name has to be made in both.
        QSettings hal(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Varn Quendral GmbH"), QStringLiteral("VarnHAL1"));
        hal.setValue(QStringLiteral("CanInterfaces/can0/Device"), m_pair.host);
        hal.sync();
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 3);
        settings->setValue(QStringLiteral("CanInterface"), QStringLiteral("can0"));
        settings->sync();
        return true;
    }
    void stop() override { m_sim.stop(); }
    bool restart(QString *error) override
    {
        // The module is described again at every start, since a new process knows nothing of the
        // one before it.
        return m_sim.start(QStringLiteral(VARN_CAN_SIM_PROGRAM),
            {QStringLiteral("--serial"), m_pair.dev, QStringLiteral("module 0 3 4")}, error);
    }

private:
    PtyPair m_pair;
    SimRun m_sim;
};

// The first run belongs to the peer's own service object and later ones to m_service, which takes
// over its port, certificate, key and settings file.
class RemoteRestart : public RestartablePeer
{
public:
    bool start(QString *error) override
    {
        if (!peer.start(error))
            return false;
        m_port = peer.service.port();
        return true;
    }
    void stop() override
    {
        // Either of the two may be the one running: the peer's service before the first restart,
        // m_service after it. Both are stopped, so the caller need not know.
        peer.service.stop();
        m_service.stop();
    }
    bool restart(QString *error) override
    {
        // With the certificate and key of the first run the service shows the same identity again,
        // so whatever the window was told to trust still fits.
        return m_service.start(QStringLiteral(VARN_HAL_SERVICE_PROGRAM),
            {QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--cert"),
                peer.certificates.path("server.pem"), QStringLiteral("--key"),
                peer.certificates.path("server.key"), QStringLiteral("--settings"),
                peer.service.settingsFile()},
            error);
    }

private:
    RemotePeer peer;
    SimRun m_service;
    quint16 m_port = 0;
};

class SnmpRestart : public RestartablePeer
{
public:
    bool start(QString *error) override
    {
        if (!peer.start(error))
            return false;
        m_port = peer.sim.port();
        return true;
    }
    void stop() override { peer.sim.stop(); }
    bool restart(QString *error) override
    {
        // The communities are read from the installed defaults again, while the port is the one
        // noted in start().
        if (peer.sim.start(InstalledDefaults::value(QStringLiteral("SNMP/ReadCommunity")),
                InstalledDefaults::value(QStringLiteral("SNMP/WriteCommunity")),
                {QStringLiteral("--port"), QString::number(m_port)}))
            return true;
        *error = peer.sim.errorString();
        return false;
    }

private:
    SnmpPeer peer;
    quint16 m_port = 0;
};

class VmeRestart : public RestartablePeer
{
public:
    bool start(QString *error) override { return peer.start(error); }
    void stop() override { peer.sim.stop(); }
    bool restart(QString *error) override
    {
        // The same socket path: the bridge stand-in finds the crate where it was.
        if (peer.sim.start({QStringLiteral("--module"), QStringLiteral("20:4000:4")}))
            return true;
        *error = peer.sim.errorString();
        return false;
    }

private:
    VmePeer peer {0};
};

class OpcRestart : public RestartablePeer
{
public:
    bool start(QString *error) override
    {
        if (!peer.start(error))
            return false;
        m_port = peer.sim.port();
        return true;
    }
    void stop() override { peer.sim.stop(); }
    bool restart(QString *error) override
    {
        if (peer.sim.start({QStringLiteral("--tcp"), QString::number(m_port)}))
            return true;
        *error = peer.sim.errorString();
        return false;
    }

private:
    OpcPeer peer;
    quint16 m_port = 0;
};

// Turns the "peer" column of the test data into an object. A name without a branch of its own ends
// at the OPC peer, so a new connection type needs its branch before the last line.
std::unique_ptr<RestartablePeer> makePeer(const QString &name)
{
    if (name == QLatin1String("scpi"))
        return std::make_unique<ScpiRestart>();
    if (name == QLatin1String("scpi-serial"))
        return std::make_unique<SerialRestart>(false);
    if (name == QLatin1String("legacy"))
        return std::make_unique<SerialRestart>(true);
    if (name == QLatin1String("can"))
        return std::make_unique<CanRestart>();
    if (name == QLatin1String("remote"))
        return std::make_unique<RemoteRestart>();
    if (name == QLatin1String("snmp"))
        return std::make_unique<SnmpRestart>();
    if (name == QLatin1String("vme"))
        return std::make_unique<VmeRestart>();
    return std::make_unique<OpcRestart>();
}

} // namespace

class TestReconnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void peerRestartedWhileConnected_data();
    void peerRestartedWhileConnected();
    void refusalNamesHostAndPort();

private:
    static QString statusText(VarnControl &window)
    {
        // Relies on the status bar holding a ClickLabel; there is no check for a missing one.
        return window.statusBar()->findChild<ClickLabel *>()->text();
    }
    // The first channel's first value as the table shows it; empty without one.
    static QString firstValue(VarnControl &window)
    {
        auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
        // The module count comes first: cells left in the table while no module is known do not
        // count as a value.
        if (window.moduleCount() == 0 || !table || table->rowCount() == 0 || !table->item(0, 1))
            return QString();
        return table->item(0, 1)->text();
    }
    // A loss may empty the table or turn the cell to "?"; both read as no value here, so the test
    // need not know which of them a connection type does.
    static bool showsValues(VarnControl &window)
    {
        const QString value = firstValue(window);
        return !value.isEmpty() && value != QLatin1String("?");
    }
    // F6, then OK in the connection dialog as it opens.
    void connectFromDialog(VarnControl &window);

    MemoryCredentialStore m_credentials;
};

void TestReconnect::initTestCase()
{
    Credentials::setStore(&m_credentials);
}

void TestReconnect::init()
{
    // Runs before each data row. The count belongs to the controller class and not to a window, so
    // it would otherwise carry over from one row's peer to the next.
    VarnHalController::resetEmptyPollCount();
}

void TestReconnect::cleanupTestCase()
{
    // The store is a member of this test object, so the pointer to it is withdrawn before the
    // object goes.
    Credentials::setStore(nullptr);
}

void TestReconnect::connectFromDialog(VarnControl &window)
{
    bool pressed = false;
    QTimer press;
    press.setInterval(20);
    // The timer has to be running before the action is triggered: the dialog is expected to open
    // and close within trigger(), and code placed after that call would come too late to press OK.
    connect(&press, &QTimer::timeout, this, [&pressed] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<ConnectDialog *>(widget);
            if (dialog && dialog->isVisible() && !pressed) {
                // Set before the click, because the click may let events run and a further tick
                // must not press a second time.
                pressed = true;
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            }
        }
    });
    press.start();
    auto *action = window.findChild<QAction *>(QStringLiteral("actionController"));
    QVERIFY(action);
    QCOMPARE(action->shortcut(), QKeySequence(Qt::Key_F6));
    action->trigger();
    QVERIFY(pressed);
}

void TestReconnect::peerRestartedWhileConnected_data()
{
    // "peer" is the name for makePeer(); "byItself" decides whether the test waits for the window
    // alone or goes through connectFromDialog() after the restart.
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("byItself");
    // The types whose connection takes up a peer that answers again; the others connect
    // afresh through the dialog.
    QTest::newRow("SCPI on Ethernet") << "scpi" << true;
    QTest::newRow("SCPI on a serial line") << "scpi-serial" << true;
    QTest::newRow("legacy serial device") << "legacy" << true;
    QTest::newRow("CAN") << "can" << false;
    QTest::newRow("remote HAL service") << "remote" << false;
    QTest::newRow("SNMP") << "snmp" << true;
    QTest::newRow("VME") << "vme" << true;
    QTest::newRow("OPC") << "opc" << false;
}

void TestReconnect::peerRestartedWhileConnected()
{
    QFETCH(QString, peer);
    QFETCH(bool, byItself);
    // Declared before the window, so on any way out the window is destroyed first and the peer
    // after it.
    std::unique_ptr<RestartablePeer> sim = makePeer(peer);
    QString error;
    QVERIFY2(sim->start(&error), qPrintable(error));

    TestPrompter prompter;
    VarnControl window;
    window.show();
    QTRY_VERIFY2_WITH_TIMEOUT(showsValues(window), qPrintable(statusText(window)), 30000);

    sim->stop();
    // Joins both places where a loss can be told, as "status | module text". The status bar is
    // thus judged by how the text begins and the module's panel by how it ends, and a failure
    // prints both.
    const auto shown = [&window] {
        return statusText(window) + QStringLiteral(" | ")
            + window.findChild<QLabel *>(QStringLiteral("moduleSummaryStatus"))->text();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(!showsValues(window), qPrintable(shown()), 30000);
    // Said in words too: in red in the status bar, or on the module's panel.
    QTRY_VERIFY2_WITH_TIMEOUT(statusText(window).startsWith(QLatin1String("<font color=\"red\">"))
            || shown().endsWith(QLatin1String("The module does not answer.")),
        qPrintable(shown()), 30000);

    // Comes after the loss has been seen. Restarted sooner, the old values still in the table
    // could satisfy the wait below without any reconnection.
    QVERIFY2(sim->restart(&error), qPrintable(error));
    if (!byItself)
        connectFromDialog(window);
    QTRY_VERIFY2_WITH_TIMEOUT(showsValues(window), qPrintable(shown()), 60000);
    // A value in the table is not enough: the red text has to go as well, and it gets a wait of
    // its own because the two need not change in the same moment.
    QTRY_VERIFY2_WITH_TIMEOUT(!statusText(window).startsWith(QLatin1String("<font color=\"red\">")),
        qPrintable(shown()), 30000);
}

// An address stored without a port is tried at the SCPI default port, and a refusal names it.
void TestReconnect::refusalNamesHostAndPort()
{
    {
        // Being able to listen shows that nothing else holds the port. The block closes the probe
        // again before the window connects; left open, it would take the connection and there
        // would be no refusal to read.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 10001))
            QSKIP("the SCPI default port 10001 is in use here");
    }
    QSettings *settings = Settings::settings();
    settings->clear();
    // The address carries no port, so the 10001 in the expected message can only come from the
    // default.
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), QStringLiteral("127.0.0.1"));
    settings->sync();
    TestPrompter prompter;
    VarnControl window;
    QTRY_VERIFY2_WITH_TIMEOUT(statusText(window).contains(
                                  QLatin1String("The device at 127.0.0.1:10001 cannot be reached")),
        qPrintable(statusText(window)), 30000);
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
