// The operator dialogs end to end: the main window on a SCPI connection over
// loopback TCP to the simulated device, one-use dialogs answered by the test,
// and what arrives read back from the device itself. The automatic voltage
// control runs a few steps at a short interval and appends to its log file.

#include "basemodule.h"
#include "credentials.h"
#include "dialogautomatic.h"
#include "dialoginhibit.h"
#include "dialogprompter.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "varn_sim_process.h"
#include "varncontrol.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {
constexpr int channels = 4;
} // namespace

class TestOperatorDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void currentTripOfAllChannels();
    void inhibitActionOfSelectedChannels();
    void emergencyOffOfAllChannels();
    void suppliesDialogShowsTheDevice();
    void automaticControlAppendsAcrossRuns();
    void automaticControlWaitsForReadings();

private:
    void openWindow(float nominal3 = 3000.0f);
    void trigger(const QString &action);
    QStringList logLines() const;
    int runAutomaticSteps(int steps);

    VarnSimProcess m_sim;
    MemoryCredentialStore m_credentials;
    QTemporaryDir m_directory;
    QString m_previousDirectory;
    std::unique_ptr<DialogPrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
    QTableWidget *m_table = nullptr;
};

void TestOperatorDevice::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    Credentials::setStore(&m_credentials);
    QVERIFY(m_directory.isValid());
    // The automatic control writes its log into the working directory.
    m_previousDirectory = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_directory.path()));
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QString::number(channels),
                 QStringLiteral("--serial-number"), QStringLiteral("480088")}),
        qPrintable(m_sim.errorString()));
}

void TestOperatorDevice::init()
{
    for (int channel = 0; channel < channels; ++channel) {
        const QByteArray c = QByteArray::number(channel);
        QVERIFY(m_sim.command("set " + c + " VoltageNominal 3000"));
        QVERIFY(m_sim.command("set " + c + " CurrentNominal 0.004"));
        QVERIFY(m_sim.command("set " + c + " VoltageSet 300"));
    }
    m_prompter = std::make_unique<DialogPrompter>();
    openWindow();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->currentModule()->channelVoltageSet(3), 300.0f, 5000);
}

void TestOperatorDevice::cleanup()
{
    m_window.reset();
    m_prompter.reset();
}

void TestOperatorDevice::cleanupTestCase()
{
    Credentials::setStore(nullptr);
    m_sim.stop();
    QDir::setCurrent(m_previousDirectory);
}

void TestOperatorDevice::openWindow(float nominal3)
{
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), m_sim.address());
    settings->sync();
    m_window.reset();
    m_window = std::make_unique<VarnControl>();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->moduleCount(), 1, 5000);
    m_table = m_window->findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(m_table->rowCount(), channels, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->currentModule()->channelVoltageNominal(3), nominal3, 5000);
}

void TestOperatorDevice::trigger(const QString &action)
{
    const QByteArray slot = "on_" + action.toLatin1() + "_triggered";
    QVERIFY2(QMetaObject::invokeMethod(m_window.get(), slot.constData()), slot.constData());
}

QStringList TestOperatorDevice::logLines() const
{
    QFile file(m_directory.filePath(QStringLiteral("autologfile.csv")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestOperatorDevice::currentTripOfAllChannels()
{
    m_prompter->handler = [](QDialog *dialog) {
        dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbValue"))->setValue(2.5);
        return true;
    };
    trigger(QStringLiteral("actionSetAllChannelsCurrentTrip"));
    QCOMPARE(m_prompter->runs, 1);
    for (int channel = 0; channel < channels; ++channel)
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(channel, "CurrentSet").toDouble(), 0.0025, 5000);
}

void TestOperatorDevice::inhibitActionOfSelectedChannels()
{
    m_table->clearSelection();
    m_table->setCurrentCell(2, 0, QItemSelectionModel::NoUpdate);
    m_table->selectionModel()->select(m_table->model()->index(2, 0), QItemSelectionModel::Select);
    m_prompter->handler = [](QDialog *dialog) {
        qobject_cast<DialogInhibit *>(dialog)->setAction(2);
        return true;
    };
    trigger(QStringLiteral("actionSetChannelExternalInhibitAction"));
    // The library reads the action back from the device on its poll.
    BaseModule *module = m_window->currentModule();
    QTRY_COMPARE_WITH_TIMEOUT(int(module->channelInhibitAction(2)), 2, 5000);
    QVERIFY(int(module->channelInhibitAction(1)) != 2);
}

void TestOperatorDevice::emergencyOffOfAllChannels()
{
    for (int channel = 0; channel < channels; ++channel)
        QVERIFY(m_sim.command("set " + QByteArray::number(channel) + " On 1"));
    m_window->findChild<QAction *>(QStringLiteral("actionSetAllChannelsEmergencyOff"))->trigger();
    // Bit 5 of the device's channel status: emergency off.
    const auto emergency = [this](int channel) {
        return (m_sim.value(channel, "Status").toUInt() & 0x20u) != 0;
    };
    for (int channel = 0; channel < channels; ++channel) {
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(channel, "On"), QByteArray("0"), 5000);
        QVERIFY(emergency(channel));
        QVERIFY(m_sim.value(channel, "EventStatus").toUInt() != 0);
    }
    // A clear goes only to channels the module has reported in emergency off.
    BaseModule *module = m_window->currentModule();
    for (int channel = 0; channel < channels; ++channel)
        QTRY_VERIFY_WITH_TIMEOUT(module->channelControl(channel).emergency(), 5000);
    m_window->findChild<QAction *>(QStringLiteral("actionClearAllChannelsEmergencyOff"))->trigger();
    for (int channel = 0; channel < channels; ++channel)
        QTRY_VERIFY_WITH_TIMEOUT(!emergency(channel), 5000);
    QVERIFY(m_prompter->asked.isEmpty());
}

void TestOperatorDevice::suppliesDialogShowsTheDevice()
{
    trigger(QStringLiteral("actionSuppliesAndTemperature"));
    auto *p5 = m_window->findChild<QLCDNumber *>(QStringLiteral("lcdP5"));
    auto *n12 = m_window->findChild<QLCDNumber *>(QStringLiteral("lcdN12"));
    auto *vmax = m_window->findChild<QLCDNumber *>(QStringLiteral("lcdVmax"));
    QVERIFY(p5 && n12 && vmax);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(p5->value() - 5.01) < 1e-3, 5000);
    // The others show what the module reports for them.
    BaseModule *module = m_window->currentModule();
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(vmax->value() - double(module->voltageLimit())) < 1e-3, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(n12->value() - double(module->supplyN12())) < 1e-3, 5000);
}

// Starts the sweep at a short interval, lets it take the given number of steps
// and stops it; returns the number of steps the device saw.
int TestOperatorDevice::runAutomaticSteps(int steps)
{
    trigger(QStringLiteral("actionAutomatic"));
    auto *dialog = m_window->findChild<DialogAutomatic *>();
    if (!dialog)
        return 0;
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbLower"))->setValue(300.0);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbUpper"))->setValue(303.0);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbIncrement"))->setValue(1.0);
    // Shorter than the spin box allows: the window takes any interval it is sent.
    QMetaObject::invokeMethod(m_window.get(), "autoTimerIntervalChanged", Q_ARG(int, 700));
    m_table->setCurrentCell(0, 0);

    dialog->findChild<QPushButton *>(QStringLiteral("btnStartStop"))->click();
    int seen = 0;
    QElapsedTimer clock;
    clock.start();
    double last = m_sim.value(0, "VoltageSet").toDouble();
    while (seen < steps && clock.elapsed() < 15000) {
        QTest::qWait(50);
        const double now = m_sim.value(0, "VoltageSet").toDouble();
        if (now != last) {
            ++seen;
            last = now;
        }
    }
    dialog->findChild<QPushButton *>(QStringLiteral("btnStartStop"))->click();
    return seen;
}

void TestOperatorDevice::automaticControlAppendsAcrossRuns()
{
    // An earlier program run left a long line: it must stay whole.
    const QString earlier = QStringLiteral("2020-01-01;00:00:00.000;earlier run;with a long tail;");
    {
        QFile file(m_directory.filePath(QStringLiteral("autologfile.csv")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(earlier.toLatin1() + '\n');
    }
    // Channel 3 refuses set points above 301 V: a deviation the check reports.
    QVERIFY(m_sim.command("set 3 VoltageNominal 301"));
    openWindow(301.0f);

    QVERIFY(runAutomaticSteps(3) >= 3);
    // Each step queued one check two seconds after it.
    QTRY_VERIFY_WITH_TIMEOUT(logLines().size() >= 4, 10000);
    QStringList lines = logLines();
    QCOMPARE(lines.first(), earlier);
    const QStringList fields = lines.at(1).split(QLatin1Char(';'));
    // Date, time, demand, three fields per channel and the empty tail.
    QCOMPARE(fields.size(), 3 + 3 * channels + 1);
    QVERIFY(QDate::fromString(fields.at(0), QStringLiteral("yyyy-MM-dd")).isValid());
    const double demand = fields.at(2).toDouble();
    QVERIFY2(demand >= 300.0 && demand <= 303.0, qPrintable(lines.at(1)));

    auto *dialog = m_window->findChild<DialogAutomatic *>();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->logText().contains(QStringLiteral(".3.VSet = 301")), 5000);
    QVERIFY(dialog->logText().contains(QStringLiteral("(demand was")));
    const int firstRun = lines.size();

    // A second program run appends after the first.
    m_window.reset();
    QVERIFY(m_sim.command("set 3 VoltageNominal 3000"));
    openWindow();
    QVERIFY(runAutomaticSteps(2) >= 2);
    QTRY_VERIFY_WITH_TIMEOUT(logLines().size() >= firstRun + 2, 10000);
    const QStringList after = logLines();
    QCOMPARE(after.mid(0, firstRun), lines);
}

// While the device does not answer, the channel's set voltage is unknown: the sweep takes no
// step from it, so nothing it computed reaches the device once it answers again.
void TestOperatorDevice::automaticControlWaitsForReadings()
{
    openWindow();
    BaseModule *module = m_window->currentModule();
    QTRY_COMPARE_WITH_TIMEOUT(module->channelVoltageSet(0), 300.0f, 5000);
    const auto voltageSetUnanswered = [module] {
        const int before = module->unansweredModuleReads();
        module->channelVoltageSet(0);
        return module->unansweredModuleReads() != before;
    };
    QVERIFY(m_sim.command("silent 1"));
    QTRY_VERIFY_WITH_TIMEOUT(voltageSetUnanswered(), 20000);

    trigger(QStringLiteral("actionAutomatic"));
    auto *dialog = m_window->findChild<DialogAutomatic *>();
    QVERIFY(dialog);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbLower"))->setValue(300.0);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbUpper"))->setValue(303.0);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("sbIncrement"))->setValue(1.0);
    QMetaObject::invokeMethod(m_window.get(), "autoTimerIntervalChanged", Q_ARG(int, 300));
    m_table->setCurrentCell(0, 0);
    auto *timer = m_window->findChild<QTimer *>(QStringLiteral("autoTimer"));
    QVERIFY(timer);
    QSignalSpy ticks(timer, &QTimer::timeout);
    auto *startStop = dialog->findChild<QPushButton *>(QStringLiteral("btnStartStop"));
    startStop->click();
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 20000);
    startStop->click();

    // Set commands go before pending reads: once a read is answered again, any step queued
    // during the silence has reached the device.
    QVERIFY(m_sim.command("silent 0"));
    QTRY_VERIFY_WITH_TIMEOUT(!voltageSetUnanswered(), 20000);
    QCOMPARE(m_sim.value(0, "VoltageSet").toDouble(), 300.0);
}

QTEST_MAIN(TestOperatorDevice)
#include "tst_operatordevice.moc"
