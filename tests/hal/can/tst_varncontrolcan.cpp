// VarnControl on connection type 3 (local HAL over CAN) against varn-can-sim
// behind a serial CAN adapter on a pseudo-terminal pair: modules listed, values
// shown, a voltage set and "on" reach the simulated module.
#include "basemodule.h"
#include "cansimprocess.h"
#include "commandprompter.h"
#include "connectdialog.h"
#include "credentials.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "varncontrol.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {
// Log-on waits some 3000 frame slots, then every module is read once.
// CAN frames go one per 1 ms slot; a loaded machine stretches every slot.
constexpr int Patience = 90000;
} // namespace

class TestVarnControlCan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectionDialogOffersCan();
    void modulesValuesAndCommands();

private:
    CanSimProcess m_sim;
    MemoryCredentialStore m_credentials;
};

void TestVarnControlCan::initTestCase()
{
    Credentials::setStore(&m_credentials);
    QVERIFY2(m_sim.start(QStringLiteral("can0"),
                 {QStringLiteral("module 0 3 4"), QStringLiteral("module 1 5 2")}),
        qPrintable(m_sim.errorString()));
}

void TestVarnControlCan::cleanupTestCase()
{
    Credentials::setStore(nullptr);
    m_sim.stop();
}

void TestVarnControlCan::connectionDialogOffersCan()
{
    ConnectDialog dialog;
    auto *page = dialog.findChild<QWidget *>(QStringLiteral("tabHalLocal"));
    QVERIFY(page);
    QVERIFY(page->isEnabled());
}

void TestVarnControlCan::modulesValuesAndCommands()
{
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 3);
    settings->setValue(QStringLiteral("CanInterface"), QStringLiteral("can0"));
    settings->sync();
    CommandPrompter prompter;
    auto window = std::make_unique<VarnControl>();
    QTRY_COMPARE_WITH_TIMEOUT(window->moduleCount(), 2, Patience);
    // The list keeps the order in which the modules logged on, which a busy machine may turn
    // round: pick module 0.3 (4 channels) by its address.
    auto *list = window->findChild<QListWidget *>(QStringLiteral("lstModules"));
    const QList<QListWidgetItem *> found = list->findItems(QStringLiteral("0.3"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found.first());
    QCOMPARE(window->currentModule()->address(), QStringLiteral("0.3"));
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 4, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(window->currentModule()->channelVoltageNominal(1), 3000.0f, Patience);

    table->clearSelection();
    table->setCurrentCell(1, 0, QItemSelectionModel::NoUpdate);
    table->selectionModel()->select(table->model()->index(1, 0), QItemSelectionModel::Select);
    prompter.answer(1234.5);
    window->findChild<QAction *>(QStringLiteral("actionSetChannelVoltage"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(0, 3, 1, "VoltageSet"), QByteArray("1234.5"), Patience);
    window->findChild<QAction *>(QStringLiteral("actionSetChannelOn"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.value(0, 3, 1, "Control"), QByteArray("8"), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_sim.value(0, 3, 1, "VoltageMeasure"), QByteArray("1234.5"), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(window->currentModule()->channelVoltageMeasure(1), 1234.5f, Patience);
    QCOMPARE(m_sim.value(0, 3, 0, "Control"), QByteArray("0"));

    // The module's status shows what the simulated module reports: nothing wrong.
    const auto label = [&](const char *name) {
        return window->findChild<QLabel *>(QLatin1String(name))->text();
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        label("moduleStatusModuleGood").contains(QLatin1String("Module is good")), Patience);
    QVERIFY(label("moduleStatusTemperature").contains(QLatin1String("Temperature is good")));
    QVERIFY(label("moduleStatusEventActive").contains(QLatin1String("No Event Active")));
    QVERIFY(label("moduleStatusSupply").contains(QLatin1String("Supply is good")));
    QVERIFY(label("moduleStatusSafetyLoop").contains(QLatin1String("Safety Loop is closed")));
    // The library's own interface on a healthy bus is no heavy bus.
    const auto statusBar = [&] {
        QStringList texts;
        for (const QLabel *shown : window->statusBar()->findChildren<QLabel *>())
            texts.append(shown->text());
        return texts.join(QLatin1Char('|'));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(statusBar().contains(QLatin1String(
                                  "Connected to VarnHAL. Bus status: <font color=\"blue\">Ok")),
        qPrintable(statusBar()), Patience);
    QVERIFY2(!statusBar().contains(QLatin1String("Bus Heavy")), qPrintable(statusBar()));
    // Each module has its own serial number.
    const auto serial = [&](int row) { return list->item(row)->data(Qt::UserRole).toInt(); };
    QTRY_VERIFY_WITH_TIMEOUT(serial(0) > 0 && serial(1) > 0, Patience);
    QVERIFY(serial(0) != serial(1));

    // A write the module takes but never answers the read-back of: the library gives it up,
    // and the operator is told in the status bar.
    QStringList messages;
    connect(window->statusBar(), &QStatusBar::messageChanged, window.get(),
        [&](const QString &text) { messages.append(text); });
    QVERIFY(m_sim.command("noanswer 0 3 4006 1"));
    window->currentModule()->setChannelDelayedTripAction(2, OutputSupervisionRampDown, 500);
    const auto told = [&] {
        return messages.filter(QStringLiteral("channel 2 DelayedTripAction = 1 was not confirmed"))
            .size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(told(), 1, Patience);
    QVERIFY(m_sim.command("noanswer 0 3 4006 0"));
    window.reset();
}

QTEST_MAIN(TestVarnControlCan)
#include "tst_varncontrolcan.moc"
