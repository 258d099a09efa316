// The statistic recorder on its own: its form, the header and rows it writes
// for the channels and values chosen, Once, one file at a time, appending only
// under a matching header, and numbers in the C locale whatever the locale.

#include "dialogstatistic.h"
#include "testprompter.h"

#include <QtTest>
#include <QtWidgets>

#include <limits>

class TestStatistic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_directory.isValid()); }
    void init();
    void cleanup();

    void formAndFileName();
    void header_data();
    void header();
    void recordsRowsUntilStop();
    void unknownValuesLeaveTheirFieldsEmpty_data();
    void unknownValuesLeaveTheirFieldsEmpty();
    void onceWritesOneRowPerModule();
    void onlyOneFileAtATime();
    void appendsUnderTheSameHeaderOnly();
    void appendsAfterALastLineWithoutLineEnd_data();
    void appendsAfterALastLineWithoutLineEnd();
    void unwritableFileIsReported();
    void delayDropsRows();
    void modulesAndChannelsBeyondTheLimits();
    void closingStopsTheRecording();

private:
    QString path(const QString &name) const { return m_directory.filePath(name); }
    QStringList lines(const QString &name) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QPushButton *button(const char *name) const
    {
        return m_dialog->findChild<QPushButton *>(QLatin1String(name));
    }
    void check(const char *name)
    {
        m_dialog->findChild<QRadioButton *>(QLatin1String(name))->click();
    }
    void setFile(const QString &name)
    {
        m_dialog->findChild<QLineEdit *>(QStringLiteral("txtFilename"))->setText(path(name));
    }
    // One poll of a module: every channel's voltage then current.
    void poll(int serialNumber, int channels, float base, float temperature = 30.0f)
    {
        m_dialog->updateModuleTemperature(serialNumber, 0, temperature);
        for (int channel = 0; channel < channels; ++channel) {
            m_dialog->updateChannelVoltageMeasure(serialNumber, channel, base + channel);
            m_dialog->updateChannelCurrentMeasure(serialNumber, channel, 0.001f * (channel + 1));
        }
    }

    QTemporaryDir m_directory;
    std::unique_ptr<TestPrompter> m_prompter;
    std::unique_ptr<DialogStatistic> m_dialog;
};

void TestStatistic::init()
{
    // A locale with grouping and a decimal comma must not reach the file.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    m_prompter = std::make_unique<TestPrompter>();
    m_dialog = std::make_unique<DialogStatistic>();
    m_dialog->setChannelNumber(2);
}

void TestStatistic::cleanup()
{
    m_dialog.reset();
    m_prompter.reset();
    QLocale::setDefault(QLocale::c());
}

void TestStatistic::formAndFileName()
{
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Statistic"));
    QCOMPARE(m_dialog->findChild<QLineEdit *>(QStringLiteral("txtFilename"))->text(),
        QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/measurement.csv")));
    QVERIFY(m_dialog->findChild<QRadioButton *>(QStringLiteral("chkAllChannels"))->isChecked());
    QVERIFY(m_dialog->findChild<QRadioButton *>(QStringLiteral("writeVoltagesAndCurrents"))
                ->isChecked());
    auto *channel = m_dialog->findChild<QSpinBox *>(QStringLiteral("spbChannelNumber"));
    QVERIFY(!channel->isEnabled());
    QCOMPARE(channel->maximum(), 1);
    auto *delay = m_dialog->findChild<QSpinBox *>(QStringLiteral("delaySpinBox"));
    QCOMPARE(delay->maximum(), 100000);
    QCOMPARE(delay->singleStep(), 100);
    QVERIFY(!button("btnStop")->isEnabled());
    QVERIFY(button("btnStart")->isEnabled());
    QVERIFY(button("pushButtonOnce")->isEnabled());
    QVERIFY(
        m_dialog->findChild<QPushButton *>(QStringLiteral("btnSelectFile"))->maximumWidth() <= 40);

    m_dialog->findChild<QLineEdit *>(QStringLiteral("txtFilename"))->clear();
    QVERIFY(!button("btnStart")->isEnabled());
    QVERIFY(!button("pushButtonOnce")->isEnabled());
    check("chkSingleChannel");
    QVERIFY(channel->isEnabled());
    check("chkAllChannels");
    QVERIFY(!channel->isEnabled());
}

void TestStatistic::header_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<int>("single");
    QTest::addColumn<QString>("header");
    QTest::newRow("both") << "writeVoltagesAndCurrents" << -1
                          << "Date;Time;Serial no.;Vmeasure0;Imeasure0;Vmeasure1;Imeasure1;"
                             "Temperature";
    QTest::newRow("currents") << "writeCurrents" << -1
                              << "Date;Time;Serial no.;Imeasure0;Imeasure1;Temperature";
    QTest::newRow("voltage of channel 1")
        << "writeVoltages" << 1 << "Date;Time;Serial no.;Vmeasure1;Temperature";
}

void TestStatistic::header()
{
    QFETCH(QString, write);
    QFETCH(int, single);
    QFETCH(QString, header);
    check(write.toLatin1().constData());
    if (single >= 0) {
        check("chkSingleChannel");
        m_dialog->findChild<QSpinBox *>(QStringLiteral("spbChannelNumber"))->setValue(single);
    }
    setFile(QStringLiteral("header-%1.csv").arg(QTest::currentDataTag()));
    button("btnStart")->click();
    poll(7, 2, 1500.0f);
    button("btnStop")->click();
    const QStringList written = lines(QStringLiteral("header-%1.csv").arg(QTest::currentDataTag()));
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.first(), header);
    QCOMPARE(written.at(1).count(QLatin1Char(';')), header.count(QLatin1Char(';')));
}

void TestStatistic::recordsRowsUntilStop()
{
    setFile(QStringLiteral("rows.csv"));
    button("btnStart")->click();
    QVERIFY(m_dialog->isRecording());
    QVERIFY(!button("btnStart")->isEnabled());
    QVERIFY(!button("pushButtonOnce")->isEnabled());
    poll(480088, 2, 1500.0f, 31.4f);
    poll(480088, 2, 1600.0f, 31.25f);
    button("btnStop")->click();
    QVERIFY(!m_dialog->isRecording());
    poll(480088, 2, 1700.0f);

    const QStringList written = lines(QStringLiteral("rows.csv"));
    QCOMPARE(written.size(), 3);
    const QStringList fields = written.at(1).split(QLatin1Char(';'));
    QCOMPARE(fields.size(), 8);
    QVERIFY(QDate::fromString(fields.at(0), QStringLiteral("yyyy-MM-dd")).isValid());
    QVERIFY(QTime::fromString(fields.at(1), QStringLiteral("HH:mm:ss.zzz")).isValid());
    QCOMPARE(fields.mid(2), (QStringList {"480088", "1500", "0.001", "1501", "0.002", "31.4"}));
    QCOMPARE(written.at(2).split(QLatin1Char(';')).at(3), QStringLiteral("1600"));
    QCOMPARE(m_dialog->findChild<QLineEdit *>(QStringLiteral("txtLinesWritten"))->text(),
        QStringLiteral("2"));
    QVERIFY(button("pushButtonOnce")->isEnabled());
}

void TestStatistic::unknownValuesLeaveTheirFieldsEmpty_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QStringList>("fields");
    // Channels 0 and 1 of three unknown (not a number); the temperature never reported.
    QTest::newRow("voltages and currents")
        << "writeVoltagesAndCurrents" << QStringList {"9", "", "", "", "", "1502", "0.003", ""};
    QTest::newRow("voltages") << "writeVoltages" << QStringList {"9", "", "", "1502", ""};
    QTest::newRow("currents") << "writeCurrents" << QStringList {"9", "", "", "0.003", ""};
}

// One field per heading in every row: a value the device did not report is an empty
// field, never a number, and never moves the later values under another heading.
void TestStatistic::unknownValuesLeaveTheirFieldsEmpty()
{
    QFETCH(QString, write);
    QFETCH(QStringList, fields);
    const float unknown = std::numeric_limits<float>::quiet_NaN();
    m_dialog->setChannelNumber(3);
    check(write.toLatin1().constData());
    const QString file = write + QStringLiteral(".csv");
    setFile(file);
    button("btnStart")->click();
    // A row of the channels' own values first: none of it may reach the next row.
    m_dialog->updateModuleTemperature(9, 0, unknown);
    for (int channel = 0; channel < 3; ++channel) {
        m_dialog->updateChannelVoltageMeasure(9, channel, 1500.0f + channel);
        m_dialog->updateChannelCurrentMeasure(9, channel, 0.001f * (channel + 1));
    }
    for (int channel = 0; channel < 3; ++channel) {
        m_dialog->updateChannelVoltageMeasure(9, channel, channel < 2 ? unknown : 1502.0f);
        m_dialog->updateChannelCurrentMeasure(9, channel, channel < 2 ? unknown : 0.003f);
    }
    button("btnStop")->click();

    const QStringList written = lines(file);
    QCOMPARE(written.size(), 3);
    const int headings = written.at(0).split(QLatin1Char(';')).size();
    for (const QString &row : written.mid(1))
        QCOMPARE(row.split(QLatin1Char(';')).size(), headings);
    QCOMPARE(written.at(1).split(QLatin1Char(';')).last(), QString());
    QCOMPARE(written.at(2).split(QLatin1Char(';')).mid(2), fields);
}

void TestStatistic::onceWritesOneRowPerModule()
{
    setFile(QStringLiteral("once.csv"));
    button("pushButtonOnce")->click();
    QVERIFY(!m_dialog->isRecording());
    // The poll's values come before the overview cycle that brackets it.
    for (int tick = 0; tick < 3; ++tick) {
        poll(11, 2, 100.0f * (tick + 1));
        m_dialog->updateAllModulesStarted();
        m_dialog->updateAllModulesCompleted();
    }
    QVERIFY(!m_dialog->isRecording());
    const QStringList written = lines(QStringLiteral("once.csv"));
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.at(1).section(QLatin1Char(';'), 2, 3), QStringLiteral("11;200"));
    QVERIFY(button("btnStart")->isEnabled());
}

void TestStatistic::onlyOneFileAtATime()
{
    setFile(QStringLiteral("first.csv"));
    button("pushButtonOnce")->click();
    // Start takes over from the pending Once; the cycles neither reopen nor end it.
    button("btnStart")->click();
    m_dialog->updateAllModulesStarted();
    poll(3, 2, 10.0f);
    m_dialog->updateAllModulesCompleted();
    QVERIFY(m_dialog->isRecording());
    poll(3, 2, 20.0f);
    button("btnStop")->click();
    QCOMPARE(lines(QStringLiteral("first.csv")).size(), 3);
}

void TestStatistic::appendsUnderTheSameHeaderOnly()
{
    setFile(QStringLiteral("append.csv"));
    for (int run = 0; run < 2; ++run) {
        button("btnStart")->click();
        poll(5, 2, 1.0f);
        button("btnStop")->click();
    }
    QStringList written = lines(QStringLiteral("append.csv"));
    QCOMPARE(written.size(), 3);
    QCOMPARE(written.filter(QStringLiteral("Date;")).size(), 1);

    // Other columns would not fit the file's header.
    check("writeVoltages");
    button("btnStart")->click();
    QVERIFY(!m_dialog->isRecording());
    QCOMPARE(m_prompter->asked.size(), 1);
    QVERIFY(m_prompter->asked.first().contains(QStringLiteral("holds other columns")));
    QCOMPARE(lines(QStringLiteral("append.csv")), written);
    QVERIFY(button("btnStart")->isEnabled());
}

void TestStatistic::appendsAfterALastLineWithoutLineEnd_data()
{
    QTest::addColumn<int>("rowsKept");
    QTest::newRow("header only") << 0;
    QTest::newRow("header and a row") << 1;
}

// A file cut after its last character (another program, an editor) gets its last
// line ended before the first new row.
void TestStatistic::appendsAfterALastLineWithoutLineEnd()
{
    QFETCH(int, rowsKept);
    QFile::remove(path(QStringLiteral("whole.csv")));
    setFile(QStringLiteral("whole.csv"));
    button("btnStart")->click();
    poll(5, 2, 1.0f);
    button("btnStop")->click();
    QStringList whole = lines(QStringLiteral("whole.csv"));
    QCOMPARE(whole.size(), 2);
    const QStringList kept = whole.mid(0, 1 + rowsKept);
    {
        QFile cut(path(QStringLiteral("cut.csv")));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(kept.join(QLatin1Char('\n')).toUtf8());
    }

    setFile(QStringLiteral("cut.csv"));
    button("btnStart")->click();
    QVERIFY(m_dialog->isRecording());
    poll(5, 2, 2.0f);
    button("btnStop")->click();
    const QStringList written = lines(QStringLiteral("cut.csv"));
    QCOMPARE(written.size(), kept.size() + 1);
    QCOMPARE(written.mid(0, kept.size()), kept);
    const int fields = kept.first().count(QLatin1Char(';'));
    QCOMPARE(written.last().count(QLatin1Char(';')), fields);
}

void TestStatistic::unwritableFileIsReported()
{
    setFile(QStringLiteral("no-such-directory/file.csv"));
    button("btnStart")->click();
    QVERIFY(!m_dialog->isRecording());
    QCOMPARE(m_prompter->asked,
        QStringList {QStringLiteral("Can not open file '%1' for writing!")
                         .arg(path(QStringLiteral("no-such-directory/file.csv")))});
    QVERIFY(button("btnStart")->isEnabled());
    QVERIFY(!button("btnStop")->isEnabled());
}

void TestStatistic::delayDropsRows()
{
    m_dialog->findChild<QSpinBox *>(QStringLiteral("delaySpinBox"))->setValue(100000);
    setFile(QStringLiteral("delay.csv"));
    button("btnStart")->click();
    for (int tick = 0; tick < 5; ++tick)
        poll(5, 2, 1.0f);
    button("btnStop")->click();
    // The dialog's clock started at construction, under 100 s ago.
    QCOMPARE(lines(QStringLiteral("delay.csv")).size(), 1);
}

void TestStatistic::modulesAndChannelsBeyondTheLimits()
{
    m_dialog->setChannelNumber(100);
    check("writeVoltages");
    check("chkSingleChannel");
    m_dialog->findChild<QSpinBox *>(QStringLiteral("spbChannelNumber"))->setValue(96);
    setFile(QStringLiteral("limits.csv"));
    button("btnStart")->click();
    m_dialog->updateChannelVoltageMeasure(1, 96, 1.0f);
    m_dialog->updateChannelCurrentMeasure(1, 96, 1.0f);
    button("btnStop")->click();
    QCOMPARE(lines(QStringLiteral("limits.csv")).size(), 1);

    m_dialog->findChild<QSpinBox *>(QStringLiteral("spbChannelNumber"))->setValue(0);
    setFile(QStringLiteral("modules.csv"));
    button("btnStart")->click();
    for (int serial = 1; serial <= 65; ++serial) {
        m_dialog->updateChannelVoltageMeasure(serial, 0, 1.0f);
        m_dialog->updateChannelCurrentMeasure(serial, 0, 1.0f);
    }
    button("btnStop")->click();
    const QStringList written = lines(QStringLiteral("modules.csv"));
    QCOMPARE(written.size(), 65);
    QCOMPARE(written.last().section(QLatin1Char(';'), 2, 2), QStringLiteral("64"));
}

void TestStatistic::closingStopsTheRecording()
{
    setFile(QStringLiteral("close.csv"));
    m_dialog->show();
    button("btnStart")->click();
    poll(5, 2, 1.0f);
    m_dialog->close();
    QVERIFY(!m_dialog->isRecording());
    QVERIFY(button("btnStart")->isEnabled());
    QVERIFY(!button("btnStop")->isEnabled());
    QCOMPARE(lines(QStringLiteral("close.csv")).size(), 2);
}

QTEST_MAIN(TestStatistic)
#include "tst_statistic.moc"
