// The statistic recorder end to end: the main window on a SCPI connection over
// loopback TCP to the simulated device records a few polls into a file that is
// read back as semicolon-separated values.

#include "basemodule.h"
#include "credentials.h"
#include "dialogprompter.h"
#include "dialogstatistic.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "varn_sim_process.h"
#include "varncontrol.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <cmath>
#include <memory>

namespace {
constexpr int channels = 3;
} // namespace

class TestStatisticDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void recordsSamplesOfTheDevice_data();
    void recordsSamplesOfTheDevice();

private:
    VarnSimProcess m_sim;
    MemoryCredentialStore m_credentials;
    QTemporaryDir m_directory;
};

void TestStatisticDevice::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    Credentials::setStore(&m_credentials);
    QVERIFY(m_directory.isValid());
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QString::number(channels),
                 QStringLiteral("--serial-number"), QStringLiteral("480077")}),
        qPrintable(m_sim.errorString()));
    for (int channel = 0; channel < channels; ++channel) {
        const QByteArray c = QByteArray::number(channel);
        QVERIFY(m_sim.command("set " + c + " VoltageNominal 3000"));
        QVERIFY(m_sim.command("set " + c + " CurrentNominal 0.004"));
    }
}

void TestStatisticDevice::cleanupTestCase()
{
    Credentials::setStore(nullptr);
    m_sim.stop();
}

void TestStatisticDevice::recordsSamplesOfTheDevice_data()
{
    QTest::addColumn<bool>("once");
    QTest::newRow("start and stop") << false;
    QTest::newRow("once") << true;
}

void TestStatisticDevice::recordsSamplesOfTheDevice()
{
    QFETCH(bool, once);
    DialogPrompter prompter;
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), m_sim.address());
    settings->sync();
    VarnControl window;
    QTRY_COMPARE_WITH_TIMEOUT(window.moduleCount(), 1, 5000);
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), channels, 5000);
    // The library reads a value only once it is asked for: the first polls report the
    // channels unknown, and a row recorded then holds empty fields. Recording starts after
    // a poll that had every measured value.
    int knownInPoll = 0;
    bool allKnown = false;
    const QMetaObject::Connection voltages =
        connect(&window, qOverload<int, int, float>(&VarnControl::updateChannelVoltageMeasure),
            this, [&](int, int channel, float value) {
                if (channel == 0)
                    knownInPoll = 0;
                knownInPoll += std::isnan(value) ? 0 : 1;
            });
    const QMetaObject::Connection currents =
        connect(&window, qOverload<int, int, float>(&VarnControl::updateChannelCurrentMeasure),
            this, [&](int, int channel, float value) {
                knownInPoll += std::isnan(value) ? 0 : 1;
                if (channel == channels - 1 && knownInPoll == 2 * channels)
                    allKnown = true;
            });
    QTRY_VERIFY_WITH_TIMEOUT(allKnown, 5000);
    disconnect(voltages);
    disconnect(currents);

    QVERIFY(QMetaObject::invokeMethod(&window, "on_actionStatistic_triggered"));
    auto *dialog = window.findChild<DialogStatistic *>();
    QVERIFY(dialog && dialog->isVisible());
    const QString name = m_directory.filePath(QStringLiteral("%1.csv").arg(once));
    dialog->findChild<QLineEdit *>(QStringLiteral("txtFilename"))->setText(name);
    if (once) {
        dialog->findChild<QPushButton *>(QStringLiteral("pushButtonOnce"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->rowsWritten() >= 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isRecording(), 5000);
    } else {
        dialog->findChild<QPushButton *>(QStringLiteral("btnStart"))->click();
        QVERIFY(dialog->isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(dialog->rowsWritten() >= 3, 10000);
        dialog->findChild<QPushButton *>(QStringLiteral("btnStop"))->click();
    }
    const int rows = dialog->rowsWritten();

    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), rows + 1);
    QCOMPARE(lines.first(),
        QStringLiteral("Date;Time;Serial no.;Vmeasure0;Imeasure0;Vmeasure1;Imeasure1;"
                       "Vmeasure2;Imeasure2;Temperature"));
    for (const QString &line : lines.mid(1)) {
        const QStringList fields = line.split(QLatin1Char(';'));
        QCOMPARE(fields.size(), 10);
        QCOMPARE(fields.at(2), QStringLiteral("480077"));
        for (const QString &number : fields.mid(3, 6)) {
            bool ok = false;
            number.toDouble(&ok);
            QVERIFY2(ok, qPrintable(line));
        }
        // The temperature comes with the module panels' refresh: a row written before it was
        // reported leaves its field empty.
        const QString temperature = fields.last();
        bool ok = false;
        temperature.toDouble(&ok);
        QVERIFY2(ok || temperature.isEmpty(), qPrintable(line));
    }
}

QTEST_MAIN(TestStatisticDevice)
#include "tst_statisticdevice.moc"
