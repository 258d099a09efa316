// Operator commands end to end: the main window on a SCPI connection over
// loopback TCP to the simulated device, values confirmed in scripted dialogs
// and read back from the device itself.

#include "basemodule.h"
#include "commandprompter.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "varn_sim_process.h"
#include "varncontrol.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

class TestCommandsDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void voltageOfSelectedChannels();
    void cancelledVoltageSendsNothing();
    void uneditedVoltageKeepsAnotherClientsChange();
    void currentOfAllModules();
    void switchingChannels();

private:
    void selectRows(const QList<int> &rows);
    double deviceValue(int channel, const QByteArray &name);

    VarnSimProcess m_sim;
    MemoryCredentialStore m_credentials;
    std::unique_ptr<CommandPrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
    QTableWidget *m_table = nullptr;
};

void TestCommandsDevice::initTestCase()
{
    Credentials::setStore(&m_credentials);
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QStringLiteral("4"),
                 QStringLiteral("--serial-number"), QStringLiteral("480077")}),
        qPrintable(m_sim.errorString()));
    for (int channel = 0; channel < 4; ++channel) {
        QVERIFY(m_sim.command("set " + QByteArray::number(channel) + " VoltageNominal 3000"));
        QVERIFY(m_sim.command("set " + QByteArray::number(channel) + " CurrentNominal 0.004"));
    }
}

void TestCommandsDevice::init()
{
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), m_sim.address());
    settings->sync();
    m_prompter = std::make_unique<CommandPrompter>();
    m_window = std::make_unique<VarnControl>();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->moduleCount(), 1, 5000);
    m_table = m_window->findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(m_table->rowCount(), 4, 5000);
    // The nominal values are in the library's cache once the poll has read them.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->currentModule()->channelVoltageNominal(3), 3000.0f, 5000);
    // The window lists the module as soon as the library knows it; a control change needs
    // each channel's word read from the device first.
    for (int channel = 0; channel < 4; ++channel)
        QTRY_VERIFY_WITH_TIMEOUT(m_window->currentModule()->channelAnswered(channel), 5000);
}

void TestCommandsDevice::cleanup()
{
    m_window.reset();
    m_prompter.reset();
}

void TestCommandsDevice::cleanupTestCase()
{
    Credentials::setStore(nullptr);
    m_sim.stop();
}

void TestCommandsDevice::selectRows(const QList<int> &rows)
{
    m_table->clearSelection();
    m_table->setCurrentCell(rows.first(), 0, QItemSelectionModel::NoUpdate);
    for (int row : rows)
        m_table->selectionModel()->select(
            m_table->model()->index(row, 0), QItemSelectionModel::Select);
}

double TestCommandsDevice::deviceValue(int channel, const QByteArray &name)
{
    return m_sim.value(channel, name).toDouble();
}

void TestCommandsDevice::voltageOfSelectedChannels()
{
    selectRows({1, 2});
    m_prompter->answer(1234.5);
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelVoltage"))->trigger();
    QCOMPARE(m_prompter->last().maximum, 3000.0);
    QTRY_COMPARE_WITH_TIMEOUT(deviceValue(1, "VoltageSet"), 1234.5, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(deviceValue(2, "VoltageSet"), 1234.5, 5000);
    QCOMPARE(deviceValue(0, "VoltageSet") == 1234.5, false);
}

void TestCommandsDevice::cancelledVoltageSendsNothing()
{
    const QByteArray before = m_sim.value(3, "VoltageSet");
    selectRows({3});
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelVoltage"))->trigger();
    m_prompter->answer(3001); // above the nominal: the dialog cannot confirm it
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelVoltage"))->trigger();
    QCOMPARE(m_prompter->refused, 1);
    // A set goes out ahead of every read: once the poll has sent a few more
    // requests, one that was queued would have reached the device.
    const qint64 requests = m_sim.requestCount();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim.requestCount() > requests + 10, 30000);
    QCOMPARE(m_sim.value(3, "VoltageSet"), before);
}

// The input opens with the value the window read last; another client changed the device
// since. Confirmed as it opened, the input sends nothing: the old value does not go back.
void TestCommandsDevice::uneditedVoltageKeepsAnotherClientsChange()
{
    QTRY_COMPARE_WITH_TIMEOUT(double(m_window->currentModule()->channelVoltageSet(2)),
        deviceValue(2, "VoltageSet"), 5000);
    const double shown = deviceValue(2, "VoltageSet");
    // Slow answers keep the window's value as it was while the other client writes.
    QVERIFY(m_sim.command("latency 3000"));
    QVERIFY(m_sim.command("set 2 VoltageSet 777"));
    selectRows({2});
    m_prompter->answer(shown);
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelVoltage"))->trigger();
    QCOMPARE(m_prompter->last().value, shown);
    QVERIFY(m_sim.command("latency 0"));
    const qint64 requests = m_sim.requestCount();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim.requestCount() > requests + 10, 30000);
    QCOMPARE(deviceValue(2, "VoltageSet"), 777.0);
}

void TestCommandsDevice::currentOfAllModules()
{
    m_prompter->answer(2.5); // mA
    m_window->findChild<QAction *>(QStringLiteral("actionSetAllModulesCurrent"))->trigger();
    for (int channel = 0; channel < 4; ++channel)
        QTRY_COMPARE_WITH_TIMEOUT(deviceValue(channel, "CurrentSet"), 0.0025, 5000);
}

void TestCommandsDevice::switchingChannels()
{
    selectRows({0, 3});
    m_window->findChild<QAction *>(QStringLiteral("actionSetChannelOn"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(0, "On"), QByteArray("1"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(3, "On"), QByteArray("1"), 5000);
    QCOMPARE(m_sim.value(1, "On"), QByteArray("0"));

    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("lstModules"));
    list->item(0)->setSelected(true);
    m_window->findChild<QAction *>(QStringLiteral("actionSetAllChannelsOff"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(0, "On"), QByteArray("0"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(3, "On"), QByteArray("0"), 5000);
}

QTEST_MAIN(TestCommandsDevice)
#include "tst_commandsdevice.moc"
