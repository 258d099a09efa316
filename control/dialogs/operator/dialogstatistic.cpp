#include "dialogstatistic.h"

#include "prompter.h"
#include "ui_dialogstatistic.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>
#include <limits>
#include <memory>

namespace {
constexpr int maximumModules = 64;
constexpr int maximumChannel = 95;
// Longer than any header we write; a file without line ends is not read whole.
constexpr qint64 maximumHeaderLength = 65536;
const char fileSuffix[] = ".csv";

// Numbers go into the file in the C locale, so that any reader parses them
// alike: no digit grouping, a point as the decimal mark. A value the device has
// not reported is an empty field, never a number.
QString sample(float value)
{
    return std::isnan(value) ? QString() : QString::number(double(value), 'g', 6);
}
} // namespace

DialogStatistic::DialogStatistic(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogStatistic)
    , m_voltages(maximumModules)
    , m_currents(maximumModules)
    , m_temperatures(maximumModules, std::numeric_limits<float>::quiet_NaN())
{
    ui->setupUi(this);
    ui->txtFilename->setText(QDir::toNativeSeparators(
        QDir::currentPath() + QStringLiteral("/measurement") + QLatin1String(fileSuffix)));
    m_writeTimer.start();
}

DialogStatistic::~DialogStatistic()
{
    stopRecording();
    delete ui;
}

void DialogStatistic::setChannelNumber(int count)
{
    m_channelCount = count;
    ui->spbChannelNumber->setMaximum(qMax(0, count - 1));
}

bool DialogStatistic::writesVoltages() const
{
    return ui->writeVoltages->isChecked() || ui->writeVoltagesAndCurrents->isChecked();
}

bool DialogStatistic::writesCurrents() const
{
    return ui->writeCurrents->isChecked() || ui->writeVoltagesAndCurrents->isChecked();
}

bool DialogStatistic::acceptsChannel(int channel) const
{
    if (channel < 0 || channel > maximumChannel)
        return false;
    return !ui->chkSingleChannel->isChecked() || channel == ui->spbChannelNumber->value();
}

int DialogStatistic::position(int serialNumber)
{
    const int index = m_modules.indexOf(serialNumber);
    if (index >= 0)
        return index;
    if (m_modules.size() >= maximumModules)
        return -1;
    m_modules.append(serialNumber);
    return m_modules.size() - 1;
}

void DialogStatistic::recordedChannels(int *first, int *last) const
{
    const bool single = ui->chkSingleChannel->isChecked();
    *first = single ? ui->spbChannelNumber->value() : 0;
    *last = single ? *first : qMin(m_channelCount - 1, maximumChannel);
}

QString DialogStatistic::headerLine() const
{
    QString header = QStringLiteral("Date;Time;Serial no.");
    int first = 0;
    int last = -1;
    recordedChannels(&first, &last);
    for (int channel = first; channel <= last; ++channel) {
        if (writesVoltages())
            header += QStringLiteral(";Vmeasure%1").arg(channel);
        if (writesCurrents())
            header += QStringLiteral(";Imeasure%1").arg(channel);
    }
    return header + QStringLiteral(";Temperature");
}

void DialogStatistic::updateChannelVoltageMeasure(int serialNumber, int channel, float value)
{
    if (!acceptsChannel(channel))
        return;
    const int p = position(serialNumber);
    if (p < 0)
        return;
    if (ui->chkSingleChannel->isChecked() || channel == 0) {
        m_voltages[p].clear();
        m_currents[p].clear();
    }
    m_voltages[p].insert(channel, sample(value));
}

void DialogStatistic::updateChannelCurrentMeasure(int serialNumber, int channel, float value)
{
    if (!acceptsChannel(channel))
        return;
    const int p = position(serialNumber);
    if (p < 0)
        return;
    m_currents[p].insert(channel, sample(value));
    if (ui->chkSingleChannel->isChecked() || channel == m_channelCount - 1) {
        writeRow(serialNumber, p);
        // A channel that goes unreported in the next poll must not repeat this one's value.
        m_voltages[p].clear();
        m_currents[p].clear();
    }
}

void DialogStatistic::updateModuleTemperature(int serialNumber, int index, float value)
{
    if (index != 0)
        return;
    const int p = position(serialNumber);
    if (p >= 0)
        m_temperatures[p] = value;
}

void DialogStatistic::writeRow(int serialNumber, int position)
{
    if (!m_stream)
        return;
    if (m_writeTimer.elapsed() < ui->delaySpinBox->value())
        return;
    m_writeTimer.restart();
    // Fields by the header's columns, so that a value missing from this poll leaves its
    // field empty instead of moving the later values under other headings.
    QString fields;
    int first = 0;
    int last = -1;
    recordedChannels(&first, &last);
    for (int channel = first; channel <= last; ++channel) {
        if (writesVoltages())
            fields += m_voltages.at(position).value(channel) + QLatin1Char(';');
        if (writesCurrents())
            fields += m_currents.at(position).value(channel) + QLatin1Char(';');
    }
    const float temperature = m_temperatures.at(position);
    *m_stream << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd;HH:mm:ss.zzz"))
              << ';' << serialNumber << ';' << fields
              << (std::isnan(temperature) ? QString()
                                          : QString::number(double(temperature), 'f', 1))
              << '\n';
    m_stream->flush();
    ++m_rowsWritten;
    ++m_rowsSinceOpen;
    ui->txtLinesWritten->setText(QString::number(m_rowsWritten));
}

bool DialogStatistic::openFile()
{
    // One file at a time: a recording that runs keeps its file.
    if (m_file)
        return false;
    const QString name = ui->txtFilename->text();
    const QString header = headerLine();
    auto file = std::make_unique<QFile>(name);

    // Rows appended to a file must match its header, or a reader would take
    // them for other columns.
    bool writeHeader = true;
    bool endLastLine = false;
    // A FIFO or a device would block the window on opening.
    const QFileInfo info(name);
    if (info.exists() && !info.isFile()) {
        Prompter::instance()->warning(
            this, tr("Varn Control"), tr("The file '%1' is not a regular file.").arg(name));
        return false;
    }
    if (file->open(QIODevice::ReadOnly)) {
        const QString firstLine = QString::fromUtf8(file->readLine(maximumHeaderLength)).trimmed();
        // A file whose last line has no line end would get the first row glued to it.
        const qint64 size = file->size();
        char last = '\n';
        if (size > 0 && file->seek(size - 1))
            endLastLine = file->getChar(&last) && last != '\n';
        file->close();
        if (!firstLine.isEmpty()) {
            if (firstLine != header) {
                Prompter::instance()->warning(this, tr("Varn Control"),
                    tr("The file '%1' holds other columns than this recording. Choose another "
                       "file or the same channels and values.")
                        .arg(name));
                return false;
            }
            writeHeader = false;
        }
    }
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        Prompter::instance()->warning(
            this, tr("Varn Control"), tr("Can not open file '%1' for writing!").arg(name));
        return false;
    }

    ui->btnStop->setEnabled(true);
    ui->btnStart->setEnabled(false);
    ui->btnSelectFile->setEnabled(false);
    ui->txtFilename->setEnabled(false);
    ui->grpChannelSelection->setEnabled(false);
    ui->delayGroup->setEnabled(false);
    m_file = file.release();
    m_stream = new QTextStream(m_file);
    m_stream->setCodec("UTF-8");
    m_rowsSinceOpen = 0;
    if (endLastLine)
        *m_stream << '\n';
    if (writeHeader) {
        *m_stream << header << '\n';
        m_stream->flush();
    }
    return true;
}

void DialogStatistic::stopRecording()
{
    m_once = false;
    if (m_file) {
        m_stream->flush();
        delete m_stream;
        m_stream = nullptr;
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    ui->btnStop->setEnabled(false);
    ui->btnStart->setEnabled(!ui->txtFilename->text().isEmpty());
    ui->btnSelectFile->setEnabled(true);
    ui->txtFilename->setEnabled(true);
    ui->grpChannelSelection->setEnabled(true);
    ui->delayGroup->setEnabled(true);
}

void DialogStatistic::on_btnStart_clicked()
{
    // Start takes over from a pending Once, which would otherwise end it.
    m_once = false;
    m_rowsWritten = 0;
    ui->pushButtonOnce->setEnabled(false);
    if (!openFile())
        ui->pushButtonOnce->setEnabled(!ui->txtFilename->text().isEmpty());
}

void DialogStatistic::on_btnStop_clicked()
{
    stopRecording();
    ui->pushButtonOnce->setEnabled(!ui->txtFilename->text().isEmpty());
}

void DialogStatistic::on_pushButtonOnce_clicked()
{
    if (!m_file)
        m_once = true;
}

void DialogStatistic::updateAllModulesStarted()
{
    if (m_once && !m_file && !openFile())
        m_once = false;
}

// The measured values of a poll arrive before the overview cycle that brackets
// it, so Once keeps its file until the cycle after its first row.
void DialogStatistic::updateAllModulesCompleted()
{
    if (m_once && m_file && m_rowsSinceOpen > 0)
        stopRecording();
}

void DialogStatistic::on_chkAllChannels_clicked()
{
    ui->spbChannelNumber->setEnabled(false);
}

void DialogStatistic::on_chkSingleChannel_clicked()
{
    ui->spbChannelNumber->setEnabled(true);
}

void DialogStatistic::on_txtFilename_textChanged(const QString &text)
{
    ui->btnStart->setEnabled(!text.isEmpty());
    ui->pushButtonOnce->setEnabled(!text.isEmpty());
}

void DialogStatistic::on_btnSelectFile_clicked()
{
    QString name = Prompter::instance()->getSaveFileName(this, tr("Save measurement data"),
        QString(), tr("Measurement files (*%1)").arg(QLatin1String(fileSuffix)));
    if (name.isEmpty())
        return;
    if (!name.endsWith(QLatin1String(fileSuffix), Qt::CaseInsensitive))
        name += QLatin1String(fileSuffix);
    ui->txtFilename->setText(QDir::toNativeSeparators(name));
}

// Closing ends a recording like Stop, so the buttons never show one that is gone.
void DialogStatistic::closeEvent(QCloseEvent *event)
{
    if (m_file)
        on_btnStop_clicked();
    QDialog::closeEvent(event);
}

void DialogStatistic::reject()
{
    if (m_file)
        on_btnStop_clicked();
    QDialog::reject();
}

void DialogStatistic::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // The form's text would replace the file being recorded to.
        const QString name = ui->txtFilename->text();
        ui->retranslateUi(this);
        ui->txtFilename->setText(name);
    }
}
