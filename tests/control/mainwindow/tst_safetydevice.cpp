// Safety paths end to end: the main window on a SCPI connection to the simulated device.
// Switch-off commands given while the device is silent, and the ramp-down on close, must
// reach the device; what cannot is told to the operator.

#include "basemodule.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "prompter.h"
#include "settings.h"
#include "varn_sim_process.h"
#include "varncontrol.h"
#include "varnhalcontroller.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

// Answers the close question and the "not confirmed" warning from fields the test sets.
class SafetyPrompter : public Prompter
{
public:
    SafetyPrompter() { previous = Prompter::install(this); }
    ~SafetyPrompter() override { Prompter::install(previous); }

    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        questions.append(text);
        return questionAnswer;
    }
    QMessageBox::StandardButton warning(QWidget *, const QString &, const QString &text,
        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        warnings.append(text);
        return warningAnswers.isEmpty() ? QMessageBox::Close : warningAnswers.takeFirst();
    }

    QStringList questions;
    QStringList warnings;
    QMessageBox::StandardButton questionAnswer = QMessageBox::Yes;
    QList<QMessageBox::StandardButton> warningAnswers;

private:
    Prompter *previous = nullptr;
};

} // namespace

class TestSafetyDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void offWhileSilentReachesTheDeviceWhenItAnswers();
    void refusedCommandIsShownInTheStatusBar();
    void closeWithRampDownWaitsUntilTheDeviceReportsOff_data();
    void closeWithRampDownWaitsUntilTheDeviceReportsOff();
    void closeWhileSilentAsksAndWaitsOnRequest();
    void closeWhileSilentQuitsWhenTheOperatorSaysSo();

private:
    void startWindow(int closeBehaviour);
    void selectRow(int row);
    void switchOn(const QList<int> &channels);
    void waitUntilStale(int channel);

    VarnSimProcess m_sim;
    MemoryCredentialStore m_credentials;
    std::unique_ptr<SafetyPrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
    QTableWidget *m_table = nullptr;
};

void TestSafetyDevice::initTestCase()
{
    Credentials::setStore(&m_credentials);
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QStringLiteral("4")}),
        qPrintable(m_sim.errorString()));
}

void TestSafetyDevice::init()
{
    QVERIFY(m_sim.command("silent 0"));
    // An earlier case may leave a channel in emergency off, which refuses a later on.
    for (int channel = 0; channel < 4; ++channel) {
        QVERIFY(m_sim.command("set " + QByteArray::number(channel) + " On 0"));
        QVERIFY(m_sim.command("set " + QByteArray::number(channel) + " Emergency 0"));
    }
    m_prompter = std::make_unique<SafetyPrompter>();
}

void TestSafetyDevice::startWindow(int closeBehaviour)
{
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), m_sim.address());
    settings->setValue(QStringLiteral("CloseBehavior"), closeBehaviour);
    settings->sync();
    m_window = std::make_unique<VarnControl>();
    m_window->show();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->moduleCount(), 1, 5000);
    m_table = m_window->findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(m_table->rowCount(), 4, 5000);
}

void TestSafetyDevice::cleanup()
{
    m_window.reset();
    m_prompter.reset();
}

void TestSafetyDevice::cleanupTestCase()
{
    Credentials::setStore(nullptr);
    m_sim.stop();
}

void TestSafetyDevice::selectRow(int row)
{
    m_table->clearSelection();
    m_table->setCurrentCell(row, 0, QItemSelectionModel::NoUpdate);
    m_table->selectionModel()->select(m_table->model()->index(row, 0), QItemSelectionModel::Select);
}

void TestSafetyDevice::switchOn(const QList<int> &channels)
{
    // A control word never read is not written: wait for the poll to have read them.
    auto *hal = qobject_cast<VarnHalController *>(m_window->connectionController());
    QVERIFY(hal);
    for (int channel : channels) {
        const QString item =
            QStringLiteral("%1.%2.Control").arg(m_window->currentModule()->address()).arg(channel);
        QTRY_VERIFY_WITH_TIMEOUT(hal->readItem(item).isOk(), 10000);
    }
    for (int channel : channels) {
        selectRow(channel);
        m_window->findChild<QAction *>(QStringLiteral("actionSetChannelOn"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(channel, "On"), QByteArray("1"), 5000);
    }
    // The library has read the new control words back, and the status shows the channels on:
    // an on not yet seen in the status when the device falls silent is told as unconfirmed.
    BaseModule *module = m_window->currentModule();
    for (int channel : channels) {
        QTRY_VERIFY_WITH_TIMEOUT(module->channelControl(channel).on(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(module->channelStatus(channel).on(), 5000);
    }
}

// Until the library has noticed the silence its words still read "002".
void TestSafetyDevice::waitUntilStale(int channel)
{
    auto *hal = qobject_cast<VarnHalController *>(m_window->connectionController());
    QVERIFY(hal);
    const QString item =
        QStringLiteral("%1.%2.Control").arg(m_window->currentModule()->address()).arg(channel);
    QTRY_COMPARE_WITH_TIMEOUT(hal->readItem(item).quality, QByteArray("003"), 20000);
}

void TestSafetyDevice::offWhileSilentReachesTheDeviceWhenItAnswers()
{
    startWindow(2);
    switchOn({1});
    QVERIFY(m_sim.command("silent 1"));
    waitUntilStale(1);

    selectRow(1);
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelEmergencyOff"))->trigger();
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelOff"))->trigger();
    QCOMPARE(m_sim.value(1, "On"), QByteArray("1"));
    auto *bar = m_window->findChild<QStatusBar *>(QStringLiteral("statusBar"));
    QVERIFY2(!bar->currentMessage().contains(QStringLiteral("not sent")),
        qPrintable(bar->currentMessage()));

    QVERIFY(m_sim.command("silent 0"));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(1, "On"), QByteArray("0"), 15000);
}

void TestSafetyDevice::refusedCommandIsShownInTheStatusBar()
{
    startWindow(2);
    BaseModule *module = m_window->currentModule();
    emit module->commandRefused(QStringLiteral("Module 6.0: channel 9 Control = 8 was not sent."));
    auto *bar = m_window->findChild<QStatusBar *>(QStringLiteral("statusBar"));
    QCOMPARE(
        bar->currentMessage(), QStringLiteral("Module 6.0: channel 9 Control = 8 was not sent."));
    // The same refusal again is counted: shown alike, it would read as the first one.
    emit module->commandRefused(QStringLiteral("Module 6.0: channel 9 Control = 8 was not sent."));
    QCOMPARE(bar->currentMessage(),
        QStringLiteral("Module 6.0: channel 9 Control = 8 was not sent. (2 times)"));
    emit module->commandRefused(QStringLiteral("Module 6.0: channel 9 Control = 8 was not sent."));
    QCOMPARE(bar->currentMessage(),
        QStringLiteral("Module 6.0: channel 9 Control = 8 was not sent. (3 times)"));
    // Another refusal of the same command is added, not shown over the first.
    emit module->commandRefused(QStringLiteral("Module 6.0: channel 8 Control = 8 was not sent."));
    QCOMPARE(bar->currentMessage(),
        QStringLiteral("Module 6.0: channel 8 Control = 8 was not sent.  (and 1 more of this "
                       "command: the tool tip lists them all)"));
    QCOMPARE(bar->toolTip(),
        QStringLiteral("Module 6.0: channel 8 Control = 8 was not sent.\n"
                       "Module 6.0: channel 9 Control = 8 was not sent. (3 times)"));
    // A later command's refusal takes the bar.
    QCoreApplication::processEvents();
    emit module->commandRefused(QStringLiteral("Module 6.0: channel 7 Control = 8 was not sent."));
    QCOMPARE(
        bar->currentMessage(), QStringLiteral("Module 6.0: channel 7 Control = 8 was not sent."));
    // Many are counted on the bar and all listed in its tool tip, the latest first.
    QStringList all = {QStringLiteral("Module 6.0: channel 7 Control = 8 was not sent.")};
    for (int channel = 6; channel > 3; --channel) {
        all.prepend(
            QStringLiteral("Module 6.0: channel %1 Control = 8 was not sent.").arg(channel));
        emit module->commandRefused(all.first());
    }
    QCOMPARE(bar->currentMessage(),
        all.first()
            + QStringLiteral("  (and 3 more of this command: the tool tip lists them all)"));
    QCOMPARE(bar->toolTip(), all.join(QLatin1Char('\n')));
}

void TestSafetyDevice::closeWithRampDownWaitsUntilTheDeviceReportsOff_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("questions");
    QTest::newRow("close behaviour 1") << 1 << 0;
    QTest::newRow("question answered Yes") << 0 << 1;
}

void TestSafetyDevice::closeWithRampDownWaitsUntilTheDeviceReportsOff()
{
    QFETCH(int, behaviour);
    QFETCH(int, questions);
    startWindow(behaviour);
    switchOn({0, 2});

    QVERIFY(!m_window->close());
    QVERIFY(m_window->isRampingDown());
    QVERIFY(m_window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 15000);
    // Both are off at the device itself, and the window did not close before that.
    QCOMPARE(m_sim.value(0, "On"), QByteArray("0"));
    QCOMPARE(m_sim.value(2, "On"), QByteArray("0"));
    QCOMPARE(m_prompter->questions.size(), questions);
    QVERIFY(m_prompter->warnings.isEmpty());
}

void TestSafetyDevice::closeWhileSilentAsksAndWaitsOnRequest()
{
    startWindow(1);
    switchOn({0, 3});
    QVERIFY(m_sim.command("silent 1"));
    waitUntilStale(3);
    m_window->setRampDownTimeout(1000);
    m_prompter->warningAnswers = {QMessageBox::Retry};

    QVERIFY(!m_window->close());
    QTRY_COMPARE_WITH_TIMEOUT(m_prompter->warnings.size(), 1, 10000);
    QVERIFY2(m_prompter->warnings.first().contains(QStringLiteral("not confirmed")),
        qPrintable(m_prompter->warnings.first()));
    QVERIFY(m_window->isVisible());
    // The operator waits; the device answers again and takes the commands.
    m_window->setRampDownTimeout(20000);
    QVERIFY(m_sim.command("silent 0"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 20000);
    QCOMPARE(m_sim.value(0, "On"), QByteArray("0"));
    QCOMPARE(m_sim.value(3, "On"), QByteArray("0"));
    QCOMPARE(m_prompter->warnings.size(), 1);
}

void TestSafetyDevice::closeWhileSilentQuitsWhenTheOperatorSaysSo()
{
    startWindow(1);
    switchOn({1});
    QVERIFY(m_sim.command("silent 1"));
    waitUntilStale(1);
    m_window->setRampDownTimeout(500);
    m_prompter->warningAnswers = {QMessageBox::Close};

    QVERIFY(!m_window->close());
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 10000);
    QCOMPARE(m_prompter->warnings.size(), 1);
}

QTEST_MAIN(TestSafetyDevice)
#include "tst_safetydevice.moc"
