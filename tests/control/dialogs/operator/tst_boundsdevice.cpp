// The channel bounds and user nominal value dialogs opened from the main window
// on the simulated VME crate and the simulated SNMP crate, in each display unit:
// the bounds dialog opens on the current row with that channel's values and
// limits, Set Bounds without an edit leaves every bound as it was, an edited
// bound reaches the device in volts and amperes, and the nominal voltage is
// shown in the display unit once.

#include "basemodule.h"
#include "credentials.h"
#include "dialogchannelbounds.h"
#include "dialogsetusernominalvalues.h"
#include "installeddefaults.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "snmpsimprocess.h"
#include "testprompter.h"
#include "varncontrol.h"
#include "vmesimprocess.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <functional>
#include <memory>

namespace {

constexpr int Row = 2;
// Channel 2 of the class 20 module at 0x4000: a block of 48 bytes from 96.
constexpr uint VmeBlock = 0x4000 + 96 + 48 * Row;
constexpr uint VmeVoltageMax = VmeBlock + 24;
constexpr uint VmeCurrentMax = VmeBlock + 28;
constexpr uint VmeVoltageMin = VmeBlock + 40;
constexpr uint VmeCurrentMin = VmeBlock + 44;
// The agent counts outputs from 1: slot 0, channel 2.
constexpr long SnmpIndex = Row + 1;

const QString MicroAmpere = QString(QChar(0x00B5)) + QLatin1Char('A');

// Reads the dialog's module at the moment it runs, records what it showed and
// answers as the test says.
class NominalPrompter : public TestPrompter
{
public:
    int exec(QDialog *dialog) override
    {
        if (auto *nominal = qobject_cast<DialogSetUserNominalValues *>(dialog)) {
            shownVoltage = nominal->voltageNominal();
            shownVoltageMaximum = nominal->voltageMaximum();
            if (edit)
                edit(nominal);
        }
        return result;
    }

    double shownVoltage = -1.0;
    double shownVoltageMaximum = -1.0;
    std::function<void(DialogSetUserNominalValues *)> edit;
    int result = QDialog::Rejected;
};

} // namespace

class TestBoundsDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void setUnchangedKeepsEveryBound_data();
    void setUnchangedKeepsEveryBound();
    void editedBoundReachesTheDeviceInSiUnits_data();
    void editedBoundReachesTheDeviceInSiUnits();
    void followsTheSelectedRow();
    void userNominalShownOnceInTheDisplayUnit_data();
    void userNominalShownOnceInTheDisplayUnit();

private:
    template<typename T> T *child(const char *name)
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    void openWindow(const QString &backend, const QString &voltageUnit, const QString &currentUnit);
    void selectRow(int row);
    DialogChannelBounds *openBounds();
    void setDeviceBounds(const QString &backend);
    // Voltage max, voltage min, current max, current min as the device holds them.
    QList<double> deviceBounds(const QString &backend);

    VmeSimProcess m_vme;
    SnmpSimProcess m_snmp;
    MemoryCredentialStore m_store;
    std::unique_ptr<VarnControl> m_window;
};

void TestBoundsDevice::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    Credentials::setStore(&m_store);
    QVERIFY2(m_vme.start(), qPrintable(m_vme.errorString()));
    m_vme.exportSocket();
    QVERIFY2(m_snmp.start(InstalledDefaults::value(QStringLiteral("SNMP/ReadCommunity")),
                 InstalledDefaults::value(QStringLiteral("SNMP/WriteCommunity"))),
        qPrintable(m_snmp.errorString()));
    SnmpSimProcess::writeLibrarySettings(m_snmp.port(), 600, 0, 1500);
}

void TestBoundsDevice::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

void TestBoundsDevice::cleanup()
{
    m_window.reset();
}

void TestBoundsDevice::openWindow(
    const QString &backend, const QString &voltageUnit, const QString &currentUnit)
{
    QSettings *settings = Settings::settings();
    settings->clear();
    if (backend == QLatin1String("vme")) {
        QVERIFY(m_vme.ok("CLEAR"));
        QVERIFY(m_vme.ok("ADD 20 4000 4"));
        // Registers hold what is written, so the test reads back exactly that.
        QVERIFY(m_vme.ok("SET ticking 0"));
        settings->setValue(QStringLiteral("ConnectionType"), 2);
        settings->setValue(QStringLiteral("VmeController"), 0);
    } else {
        settings->setValue(QStringLiteral("ConnectionType"), 0);
        settings->setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
    }
    settings->sync();
    m_window = std::make_unique<VarnControl>();
    m_window->show();
    QVERIFY(m_window->moduleCount() >= 1);
    auto *table = child<QTableWidget>("table");
    QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() > Row, 10000);
    BaseModule *module = m_window->currentModule();
    QVERIFY(module);
    module->setVoltageUnit(voltageUnit);
    module->setCurrentUnit(currentUnit);
}

void TestBoundsDevice::selectRow(int row)
{
    auto *table = child<QTableWidget>("table");
    table->setCurrentCell(row, 0);
    table->selectRow(row);
}

DialogChannelBounds *TestBoundsDevice::openBounds()
{
    m_window->on_actionBounds_triggered();
    auto *dialog = m_window->findChild<DialogChannelBounds *>();
    if (dialog && !dialog->isVisible())
        qWarning("the bounds dialog is not shown");
    return dialog;
}

void TestBoundsDevice::setDeviceBounds(const QString &backend)
{
    // Values no default has, and finer than the display shows in every unit.
    if (backend == QLatin1String("vme")) {
        QVERIFY(m_vme.pokeFloat(VmeVoltageMax, 2512.345f));
        QVERIFY(m_vme.pokeFloat(VmeVoltageMin, 101.25f));
        QVERIFY(m_vme.pokeFloat(VmeCurrentMax, 0.0021234f));
        QVERIFY(m_vme.pokeFloat(VmeCurrentMin, 0.0004321f));
    } else {
        QVERIFY(m_snmp.command("set outputSupervisionMaxTerminalVoltage "
            + QByteArray::number(int(SnmpIndex)) + " 2512.345"));
        QVERIFY(m_snmp.command(
            "set outputSupervisionMaxCurrent " + QByteArray::number(int(SnmpIndex)) + " 0.002"));
    }
}

QList<double> TestBoundsDevice::deviceBounds(const QString &backend)
{
    if (backend == QLatin1String("vme")) {
        return {double(m_vme.peekFloat(VmeVoltageMax)), double(m_vme.peekFloat(VmeVoltageMin)),
            double(m_vme.peekFloat(VmeCurrentMax)), double(m_vme.peekFloat(VmeCurrentMin))};
    }
    return {m_snmp.value("outputSupervisionMaxTerminalVoltage", SnmpIndex).toDouble(), 0.0,
        m_snmp.value("outputSupervisionMaxCurrent", SnmpIndex).toDouble(), 0.0};
}

void TestBoundsDevice::setUnchangedKeepsEveryBound_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("voltageUnit");
    QTest::addColumn<QString>("currentUnit");
    // What the dialog shows for the bounds and the nominal values (3000 V, 3 mA).
    QTest::addColumn<double>("voltageShown");
    QTest::addColumn<double>("voltageLimit");
    QTest::addColumn<double>("currentShown");
    QTest::addColumn<double>("currentLimit");
    QTest::newRow("VME, V and mA") << "vme"
                                   << "V"
                                   << "mA" << 2512.3 << 3030.0 << 2.123 << 3.03;
    QTest::newRow("VME, kV and uA") << "vme"
                                    << "kV" << MicroAmpere << 2.5 << 3.03 << 2123.4 << 3030.0;
    QTest::newRow("SNMP, V and mA") << "snmp"
                                    << "V"
                                    << "mA" << 2512.3 << 3030.0 << 2.0 << 3.03;
    QTest::newRow("SNMP, kV and uA") << "snmp"
                                     << "kV" << MicroAmpere << 2.5 << 3.03 << 2000.0 << 3030.0;
}

void TestBoundsDevice::setUnchangedKeepsEveryBound()
{
    QFETCH(QString, backend);
    QFETCH(QString, voltageUnit);
    QFETCH(QString, currentUnit);
    QFETCH(double, voltageShown);
    QFETCH(double, voltageLimit);
    QFETCH(double, currentShown);
    QFETCH(double, currentLimit);
    TestPrompter prompter;
    openWindow(backend, voltageUnit, currentUnit);
    setDeviceBounds(backend);
    const QList<double> before = deviceBounds(backend);
    selectRow(Row);

    DialogChannelBounds *dialog = openBounds();
    QVERIFY(dialog);
    QCOMPARE(dialog->channel(), Row);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Channel 2 Voltage and Current Bounds"));
    auto *voltage = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"));
    auto *current = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbCurrentIlkMax"));
    // The boxes round their limits to the decimals they show.
    QVERIFY2(qAbs(voltage->maximum() - voltageLimit) < 0.051,
        qPrintable(QString::number(voltage->maximum())));
    QVERIFY2(qAbs(current->maximum() - currentLimit) < 0.051,
        qPrintable(QString::number(current->maximum())));
    QVERIFY2(qAbs(voltage->value() - voltageShown) < 0.051,
        qPrintable(QString::number(voltage->value())));
    QVERIFY2(qAbs(current->value() - currentShown) < 0.051,
        qPrintable(QString::number(current->value())));

    dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"))->click();
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
    QCOMPARE(deviceBounds(backend), before);
    // Shown again from the device: the same values.
    QVERIFY(qAbs(current->value() - currentShown) < 0.051);
}

void TestBoundsDevice::editedBoundReachesTheDeviceInSiUnits_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("voltageUnit");
    QTest::addColumn<QString>("currentUnit");
    QTest::addColumn<double>("voltageTyped");
    QTest::addColumn<double>("currentTyped");
    QTest::newRow("VME, V and mA") << "vme"
                                   << "V"
                                   << "mA" << 2000.0 << 1.5;
    QTest::newRow("VME, kV and uA") << "vme"
                                    << "kV" << MicroAmpere << 2.0 << 1500.0;
    QTest::newRow("SNMP, V and mA") << "snmp"
                                    << "V"
                                    << "mA" << 2000.0 << 1.5;
    QTest::newRow("SNMP, kV and uA") << "snmp"
                                     << "kV" << MicroAmpere << 2.0 << 1500.0;
}

void TestBoundsDevice::editedBoundReachesTheDeviceInSiUnits()
{
    QFETCH(QString, backend);
    QFETCH(QString, voltageUnit);
    QFETCH(QString, currentUnit);
    QFETCH(double, voltageTyped);
    QFETCH(double, currentTyped);
    TestPrompter prompter;
    openWindow(backend, voltageUnit, currentUnit);
    setDeviceBounds(backend);
    selectRow(Row);
    DialogChannelBounds *dialog = openBounds();
    QVERIFY(dialog);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"))->setValue(voltageTyped);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbCurrentIlkMax"))->setValue(currentTyped);
    dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"))->click();
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
    const QList<double> after = deviceBounds(backend);
    QVERIFY2(qAbs(after.at(0) - 2000.0) < 1e-3, qPrintable(QString::number(after.at(0))));
    QVERIFY2(qAbs(after.at(2) - 0.0015) < 1e-9, qPrintable(QString::number(after.at(2))));
}

void TestBoundsDevice::followsTheSelectedRow()
{
    TestPrompter prompter;
    openWindow(QStringLiteral("vme"), QStringLiteral("V"), QStringLiteral("mA"));
    setDeviceBounds(QStringLiteral("vme"));
    QVERIFY(m_vme.pokeFloat(0x4000 + 96 + 48 + 24, 1234.5f)); // channel 1's voltage bound
    selectRow(1);
    DialogChannelBounds *dialog = openBounds();
    QVERIFY(dialog);
    auto *voltage = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"));
    QCOMPARE(dialog->channel(), 1);
    QCOMPARE(voltage->value(), 1234.5);
    // An edit for channel 1 is not carried over to channel 2.
    voltage->setValue(999.0);
    selectRow(Row);
    QCOMPARE(dialog->channel(), Row);
    QCOMPARE(voltage->value(), 2512.3);
    const QList<double> before = deviceBounds(QStringLiteral("vme"));
    dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"))->click();
    QCOMPARE(deviceBounds(QStringLiteral("vme")), before);
}

void TestBoundsDevice::userNominalShownOnceInTheDisplayUnit_data()
{
    QTest::addColumn<QString>("voltageUnit");
    QTest::addColumn<double>("shown");
    QTest::newRow("V") << "V" << 3000.0;
    QTest::newRow("kV") << "kV" << 3.0;
}

void TestBoundsDevice::userNominalShownOnceInTheDisplayUnit()
{
    QFETCH(QString, voltageUnit);
    QFETCH(double, shown);
    NominalPrompter prompter;
    openWindow(QStringLiteral("vme"), voltageUnit, QStringLiteral("mA"));
    selectRow(Row);
    const uint nominal = VmeBlock + 32;
    // OK after typing two thirds of the shown value: 2000 V reach the module.
    prompter.result = QDialog::Accepted;
    prompter.edit = [shown](DialogSetUserNominalValues *dialog) {
        dialog->setVoltageNominal(shown * 2.0 / 3.0);
    };
    m_window->on_actionSetChannelNominalValues_triggered();
    QVERIFY(qAbs(prompter.shownVoltage - shown) < 1e-6 * shown);
    QVERIFY(qAbs(prompter.shownVoltageMaximum - shown) < 1e-6 * shown);
    QVERIFY2(prompter.asked.isEmpty(), qPrintable(prompter.asked.join('|')));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(m_vme.peekFloat(nominal) - 2000.0f) < 0.01f, 5000);
}

QTEST_MAIN(TestBoundsDevice)
#include "tst_boundsdevice.moc"
