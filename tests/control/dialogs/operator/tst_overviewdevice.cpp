// The system overview opened from the main window on a SCPI connection over
// loopback TCP to the simulated device: the module's column shows the measured
// values, units and running state the device reports, and the window reads
// all modules for it only while it is shown.

#include "basemodule.h"
#include "credentials.h"
#include "dialogoverview.h"
#include "dialogprompter.h"
#include "memorycredentialstore.h"
#include "overviewitemdelegate.h"
#include "settings.h"
#include "varn_sim_process.h"
#include "varncontrol.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {
constexpr int channels = 3;

// Table ticks of the window's poll seen by a spy on updateChannelVoltageMeasure:
// each tick reports every row, row 0 once.
int ticks(const QSignalSpy &rows)
{
    int n = 0;
    for (const QList<QVariant> &row : rows)
        n += row.at(1).toInt() == 0 ? 1 : 0;
    return n;
}
} // namespace

class TestOverviewDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void showsTheDeviceValues();
    // Not the overview, but the same device: a connection without variable groups
    // tells the operator that a group was not set.
    void variableGroupsAreRefusedWithoutThem();

private:
    VarnSimProcess m_sim;
    MemoryCredentialStore m_credentials;
};

void TestOverviewDevice::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    Credentials::setStore(&m_credentials);
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QString::number(channels),
                 QStringLiteral("--serial-number"), QStringLiteral("480088")}),
        qPrintable(m_sim.errorString()));
    for (int channel = 0; channel < channels; ++channel) {
        const QByteArray c = QByteArray::number(channel);
        QVERIFY(m_sim.command("set " + c + " VoltageNominal 3000"));
        QVERIFY(m_sim.command("set " + c + " CurrentNominal 0.004"));
    }
    QVERIFY(m_sim.command("set 0 VoltageMeasure 1500.5"));
    QVERIFY(m_sim.command("set 0 CurrentMeasure 0.00125"));
    QVERIFY(m_sim.command("set 1 VoltageMeasure 10"));
    QVERIFY(m_sim.command("set 2 VoltageMeasure 2222"));
    QVERIFY(m_sim.command("set 2 CurrentMeasure 0.003"));
}

void TestOverviewDevice::cleanupTestCase()
{
    Credentials::setStore(nullptr);
    m_sim.stop();
}

void TestOverviewDevice::showsTheDeviceValues()
{
    DialogPrompter prompter;
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), m_sim.address());
    settings->sync();
    VarnControl window;
    QTRY_COMPARE_WITH_TIMEOUT(window.moduleCount(), 1, 15000);
    auto *channelTable = window.findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(channelTable->rowCount(), channels, 15000);
    BaseModule *module = window.currentModule();
    QTRY_COMPARE_WITH_TIMEOUT(module->serialNumber(), 480088, 15000);

    // Closed, the poll does not read every module for it: several ticks of
    // the poll pass without a cycle over all modules.
    QSignalSpy overviewCycles(&window, &VarnControl::updateAllModulesStarted);
    QSignalSpy rows(
        &window, QOverload<int, int, float>::of(&VarnControl::updateChannelVoltageMeasure));
    QTRY_VERIFY_WITH_TIMEOUT(ticks(rows) >= 4, 30000);
    QCOMPARE(overviewCycles.size(), 0);

    window.on_actionModuleOverview_triggered();
    auto *dialog = window.findChild<DialogOverview *>();
    QVERIFY(dialog && dialog->isVisible());
    auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("table"));
    QCOMPARE(dialog->modules(), QList<int> {480088});
    QCOMPARE(table->horizontalHeaderItem(0)->text(), module->address());
    QVERIFY(table->horizontalHeaderItem(0)->toolTip().contains(module->firmwareName()));

    QTRY_VERIFY_WITH_TIMEOUT(overviewCycles.size() >= 2, 15000);
    auto cellText = [table](int row, int role) {
        QTableWidgetItem *item = table->item(row, 0);
        return item ? item->data(role).toString() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(cellText(2, Qt::DisplayRole), QStringLiteral("1500.5"), 15000);
    QCOMPARE(cellText(3, Qt::DisplayRole), QStringLiteral("10.0"));
    QCOMPARE(cellText(4, Qt::DisplayRole), QStringLiteral("2222.0"));
    QCOMPARE(cellText(1, Qt::DisplayRole), QStringLiteral("V"));
    QCOMPARE(cellText(1, OverviewItemDelegate::SecondTextRole), QString());
    QCOMPARE(cellText(0, Qt::DisplayRole), QStringLiteral("HV Off"));
    QCOMPARE(table->rowCount(), 10);

    // Both quantities, and a tripped channel turns the module's state to Error.
    QVERIFY(m_sim.command("set 1 Trip 1"));
    dialog->findChild<QPushButton *>(QStringLiteral("showBoth"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        cellText(2, OverviewItemDelegate::SecondTextRole), QStringLiteral("1.250"), 15000);
    QCOMPARE(cellText(2, Qt::DisplayRole), QStringLiteral("1500.5"));
    QCOMPARE(cellText(4, OverviewItemDelegate::SecondTextRole), QStringLiteral("3.000"));
    // The units come with the next reading of all modules, after the tick.
    QTRY_COMPARE_WITH_TIMEOUT(
        cellText(1, OverviewItemDelegate::SecondTextRole), QStringLiteral("mA"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(cellText(0, Qt::DisplayRole), QStringLiteral("Error"), 15000);

    // A cycle deferred by the last tick before closing still runs ahead of
    // the next tick; after that, none.
    dialog->close();
    rows.clear();
    QTRY_VERIFY_WITH_TIMEOUT(ticks(rows) >= 1, 30000);
    const int cycles = overviewCycles.size();
    rows.clear();
    QTRY_VERIFY_WITH_TIMEOUT(ticks(rows) >= 4, 30000);
    QCOMPARE(overviewCycles.size(), cycles);
}

void TestOverviewDevice::variableGroupsAreRefusedWithoutThem()
{
    DialogPrompter prompter;
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), m_sim.address());
    settings->sync();
    VarnControl window;
    QTRY_COMPARE_WITH_TIMEOUT(window.moduleCount(), 1, 15000);
    QVERIFY(QMetaObject::invokeMethod(&window, "setFlexGroup", Q_ARG(int, 480088), Q_ARG(int, 3),
        Q_ARG(uint, 0x5u), Q_ARG(uint, 0x1u)));
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY2(prompter.asked.first().contains(QStringLiteral("group 3 was not set")),
        qPrintable(prompter.asked.first()));
}

QTEST_MAIN(TestOverviewDevice)
#include "tst_overviewdevice.moc"
