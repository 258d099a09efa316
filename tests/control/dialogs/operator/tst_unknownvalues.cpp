// Values the device did not report, on the window's writing entries and in what it shows
// and records: a read that fails leaves its field empty or "?", never 0, and nothing is
// written that was built on it; the operator is told instead. The main window runs on
// two modules of the scriptable HAL library, whose error record stands for a failed read.

#include "dialogstatistic.h"
#include "operatorfixture.h"

#include <QTemporaryDir>

namespace {
// The library's record for an item it cannot answer.
const QByteArray failed = "004";
const QString unknownTip = QStringLiteral("The device has not reported this value.");
} // namespace

class TestUnknownValues : public QObject, public OperatorFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { initFixture(); }
    void init()
    {
        openFixtureWindow();
        // Every channel answers; each case makes the reads it needs fail.
        for (const QByteArray &address : moduleAddresses) {
            for (int channel = 0; channel < channelsPerModule; ++channel) {
                const QByteArray c = address + '.' + QByteArray::number(channel) + '.';
                m_hal.setItem(c + "Status", "0");
                m_hal.setItem(c + "EventMask", "0");
                m_hal.setItem(c + "VoltageMeasure", QByteArray::number(100 + channel));
                m_hal.setItem(c + "CurrentMeasure", "0.001");
            }
            m_hal.setItem(address + ".EventMask", "0");
        }
        pollNow();
        m_hal.clearLog();
    }
    void cleanup() { closeFixtureWindow(); }
    void cleanupTestCase() { cleanupFixture(); }

    void recorderRowsKeepOneFieldPerHeading();
    void userNominalCancelWritesNoUnreadControlWord();
    void userNominalNotOfferedOverUnreadValues();
    void channelMaskOfAnotherChannelIsNeverSet();
    void moduleMaskOfAnotherModuleIsNeverSet();
    void boundsRaiseNoRefusalOnAnotherRow();
    void boundsShowUnreadValuesAsUnknown();
    void suppliesShowUnreadValuesAsUnknown();

private:
    void refreshModulePanels()
    {
        QVERIFY(QMetaObject::invokeMethod(m_window.get(), "refreshModule"));
    }
    template<typename T> T *child(const char *name)
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    QStringList controlWrites() const { return sets().filter(QStringLiteral("0.1.Control=")); }
};

// Channels 0 and 1 unread (a failed read and a channel whose status did not answer) and
// the temperature never reported: every row has one field per heading, those fields empty.
void TestUnknownValues::recorderRowsKeepOneFieldPerHeading()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString file = directory.filePath(QStringLiteral("measurement.csv"));
    m_hal.setItem("0.1.0.VoltageMeasure", "", failed);
    m_hal.setItem("0.1.1.Status", "", failed);
    m_hal.setItem("0.1.Temperature", "", failed);
    trigger(QStringLiteral("actionStatistic"));
    auto *dialog = m_window->findChild<DialogStatistic *>();
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("txtFilename"))->setText(file);
    dialog->findChild<QPushButton *>(QStringLiteral("btnStart"))->click();
    QVERIFY(dialog->isRecording());
    pollNow();
    refreshModulePanels();
    pollNow();
    dialog->findChild<QPushButton *>(QStringLiteral("btnStop"))->click();

    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines =
        QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const QStringList headings = lines.first().split(QLatin1Char(';'));
    QCOMPARE(headings.size(), 3 + 2 * channelsPerModule + 1);
    for (const QString &line : lines.mid(1)) {
        const QStringList fields = line.split(QLatin1Char(';'));
        QCOMPARE(fields.size(), headings.size());
        const auto field = [&headings, &fields](const QString &heading) {
            return fields.at(headings.indexOf(heading));
        };
        QCOMPARE(field(QStringLiteral("Vmeasure0")), QString());
        QCOMPARE(field(QStringLiteral("Imeasure0")), QStringLiteral("0.001"));
        QCOMPARE(field(QStringLiteral("Vmeasure1")), QString());
        QCOMPARE(field(QStringLiteral("Imeasure1")), QString());
        QCOMPARE(field(QStringLiteral("Vmeasure2")), QStringLiteral("102"));
        QCOMPARE(field(QStringLiteral("Vmeasure3")), QStringLiteral("103"));
        QCOMPARE(field(QStringLiteral("Temperature")), QString());
    }
}

// Kill enable and fine adjustment stay as they are: Cancel with the control word unread
// writes no word of 0, and says that STOP was left set.
void TestUnknownValues::userNominalCancelWritesNoUnreadControlWord()
{
    ModuleControl held;
    held.setKillEnable(true);
    held.setAdjustment(true);
    m_hal.setItem("0.1.Control", QByteArray::number(held.vqslControlWord()));
    m_prompter->handler = [this](QDialog *) {
        m_hal.setItem("0.1.Control", "", failed);
        return false;
    };
    selectRows({1});
    trigger(QStringLiteral("actionSetChannelNominalValues"));
    QCOMPARE(m_prompter->runs, 1);
    ModuleControl stop = held;
    stop.setStop(true);
    QCOMPARE(
        controlWrites(), QStringList {"0.1.Control=" + QString::number(stop.vqslControlWord())});
    QVERIFY(
        m_prompter->asked.join(QLatin1Char('\n')).contains(QLatin1String("not taken out of STOP")));

    // The nominal value refresh after OK is one more writer of the whole word.
    m_hal.clearLog();
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "refreshChannelNominalValues"));
    QVERIFY(controlWrites().isEmpty());
}

// A dialog filled from failed reads would offer 0 as a limit or a value: it is not opened,
// and the module is not left in STOP.
void TestUnknownValues::userNominalNotOfferedOverUnreadValues()
{
    m_hal.setItem("0.1.1.CurrentNominal", "", failed);
    selectRows({1});
    trigger(QStringLiteral("actionSetChannelNominalValues"));
    QCOMPARE(m_prompter->runs, 0);
    QVERIFY(m_prompter->asked.join(QLatin1Char('\n')).contains(QLatin1String("could not be read")));
    // STOP set and taken back: the module's own word before and after.
    QCOMPARE(controlWrites().size(), 2);
    QCOMPARE(controlWrites().last(), QStringLiteral("0.1.Control=0"));

    // Without the control word the module is not put into STOP at all.
    m_hal.setItem("0.1.1.CurrentNominal", "0.004");
    m_hal.setItem("0.1.Control", "", failed);
    m_hal.clearLog();
    trigger(QStringLiteral("actionSetChannelNominalValues"));
    QCOMPARE(m_prompter->runs, 0);
    QVERIFY(controlWrites().isEmpty());
}

// Channel 0's mask stays in the boxes when channel 2's read fails: the panel shows unknown,
// and "Set Mask" is refused, told, until channel 2's own mask was read.
void TestUnknownValues::channelMaskOfAnotherChannelIsNeverSet()
{
    m_hal.setItem("0.1.0.EventMask", "65535");
    m_hal.setItem("0.1.2.EventMask", "", failed);
    selectRows({0});
    pollNow();
    auto *constantVoltage = child<QCheckBox>("channelEventMaskConstantVoltage");
    QCOMPARE(constantVoltage->checkState(), Qt::Checked);

    selectRows({2});
    pollNow();
    QCOMPARE(constantVoltage->checkState(), Qt::PartiallyChecked);
    QVERIFY(!constantVoltage->isEnabled());
    m_hal.clearLog();
    child<QPushButton>("setChannelEventMaskButton")->click();
    QVERIFY(sets().isEmpty());
    QVERIFY(m_prompter->asked.join(QLatin1Char('\n')).contains(QLatin1String("channel 2")));

    m_hal.setItem("0.1.2.EventMask", "0");
    pollNow();
    QCOMPARE(constantVoltage->checkState(), Qt::Unchecked);
    QVERIFY(constantVoltage->isEnabled());
    child<QPushButton>("setChannelEventMaskButton")->click();
    QCOMPARE(sets().size(), 1);
    QVERIFY(sets().first().startsWith(QLatin1String("0.1.2.EventMask=")));
}

void TestUnknownValues::moduleMaskOfAnotherModuleIsNeverSet()
{
    m_hal.setItem("0.1.EventMask", "65535");
    m_hal.setItem("0.2.EventMask", "", failed);
    refreshModulePanels();
    auto *safetyLoop = child<QCheckBox>("moduleMaskSafetyLoop");
    QCOMPARE(safetyLoop->checkState(), Qt::Checked);

    child<QListWidget>("lstModules")->setCurrentRow(1);
    QCOMPARE(m_window->currentModule()->address(), QStringLiteral("0.2"));
    // Before the new module's panels were read, and after its read failed: refused.
    m_hal.clearLog();
    child<QPushButton>("setModuleEventMaskButton")->click();
    QVERIFY(sets().isEmpty());
    pollNow();
    refreshModulePanels();
    QCOMPARE(safetyLoop->checkState(), Qt::PartiallyChecked);
    child<QPushButton>("setModuleEventMaskButton")->click();
    QVERIFY(sets().isEmpty());
    QCOMPARE(m_prompter->asked.size(), 2);

    m_hal.setItem("0.2.EventMask", "0");
    refreshModulePanels();
    QCOMPARE(safetyLoop->checkState(), Qt::Unchecked);
    child<QPushButton>("setModuleEventMaskButton")->click();
    QCOMPARE(sets().size(), 1);
    QVERIFY(sets().first().startsWith(QLatin1String("0.2.EventMask=")));
}

// Another row whose control word cannot be read: the check boxes show neither state and no
// refusal pops up that the operator never caused.
void TestUnknownValues::boundsRaiseNoRefusalOnAnotherRow()
{
    ChannelControl asymmetric;
    asymmetric.setAsymmetricVoltageBounds(true);
    m_hal.setItem("0.1.0.Control", QByteArray::number(asymmetric.vqslControlWord()));
    m_hal.setItem("0.1.1.Control", "", failed);
    selectRows({0});
    pollNow();
    trigger(QStringLiteral("actionBounds"));
    auto *dialog = m_window->findChild<DialogChannelBounds *>();
    QVERIFY(dialog);
    auto *voltageFlag = dialog->findChild<QCheckBox *>(QStringLiteral("chkAVBND"));
    QCOMPARE(voltageFlag->checkState(), Qt::Checked);

    m_hal.clearLog();
    selectRows({1});
    pollNow();
    QCOMPARE(dialog->channel(), 1);
    QVERIFY2(m_prompter->asked.isEmpty(), qPrintable(m_prompter->asked.join(QLatin1Char('\n'))));
    QVERIFY(sets().isEmpty());
    QCOMPARE(voltageFlag->checkState(), Qt::PartiallyChecked);
    QVERIFY(!dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMin"))->isEnabled());
    // Set Bounds with nothing edited sends nothing either.
    dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"))->click();
    QVERIFY(sets().isEmpty());
}

// Bounds this connection does not keep, and a nominal value not read, show "?", never 0.
void TestUnknownValues::boundsShowUnreadValuesAsUnknown()
{
    trigger(QStringLiteral("actionBounds"));
    auto *dialog = m_window->findChild<DialogChannelBounds *>();
    QVERIFY(dialog);
    for (const char *name :
        {"spbVoltageIlkMax", "spbVoltageIlkMin", "spbCurrentIlkMax", "spbCurrentIlkMin"}) {
        auto *box = dialog->findChild<QDoubleSpinBox *>(QLatin1String(name));
        QVERIFY2(box->text() == QLatin1String("?"), name);
        QCOMPARE(box->toolTip(), unknownTip);
    }
    // An edited bound is checked against the nominal value as the device reports it now.
    m_hal.setItem("0.1.0.VoltageNominal", "", failed);
    dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spbVoltageIlkMax"))->setValue(10.0);
    m_hal.clearLog();
    dialog->findChild<QPushButton *>(QStringLiteral("btnSetBounds"))->click();
    QVERIFY(sets().isEmpty());
    QVERIFY(m_prompter->asked.join(QLatin1Char('\n')).contains(QLatin1String("nominal values")));
}

void TestUnknownValues::suppliesShowUnreadValuesAsUnknown()
{
    m_hal.setItem("0.1.Supplies[2]", "", failed);
    m_hal.setItem("0.1.VoltageLimit", "", failed);
    m_hal.setItem("0.1.CurrentLimit", "97");
    trigger(QStringLiteral("actionSuppliesAndTemperature"));
    refreshModulePanels();
    for (const char *name : {"lcdP5", "lcdVmax", "lcdTemp0"})
        QVERIFY2(child<QLCDNumber>(name)->toolTip() == unknownTip, name);
    QCOMPARE(child<QLCDNumber>("lcdImax")->value(), 97.0);
    QCOMPARE(child<QLCDNumber>("lcdImax")->toolTip(), QString());

    m_hal.setItem("0.1.Supplies[2]", "5.02");
    refreshModulePanels();
    QVERIFY(qAbs(child<QLCDNumber>("lcdP5")->value() - 5.02) < 1e-4);
    QCOMPARE(child<QLCDNumber>("lcdP5")->toolTip(), QString());
}

QTEST_MAIN(TestUnknownValues)
#include "tst_unknownvalues.moc"
