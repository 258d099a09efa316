#ifndef DIALOGSTATISTIC_H
#define DIALOGSTATISTIC_H

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QVector>

class QFile;
class QTextStream;
class Ui_DialogStatistic;

// Records the measured voltages, currents and temperature of each module into
// a semicolon-separated file: every poll from Start until Stop, or one row per
// module for Once. One file is open at a time; stopping closes it.
//
// A value reported as not a number is one the device has not reported: its field
// stays empty. Every row has one field per heading, each value under its own.
class DialogStatistic : public QDialog
{
    Q_OBJECT

public:
    explicit DialogStatistic(QWidget *parent = nullptr);
    ~DialogStatistic() override;

    void setChannelNumber(int count);
    bool isRecording() const { return m_file != nullptr; }
    int rowsWritten() const { return m_rowsWritten; }
    // The header line of a recording with the present choices.
    QString headerLine() const;

    void reject() override;

public slots:
    void updateChannelVoltageMeasure(int serialNumber, int channel, float value);
    void updateChannelCurrentMeasure(int serialNumber, int channel, float value);
    void updateModuleTemperature(int serialNumber, int index, float value);
    void updateAllModulesStarted();
    void updateAllModulesCompleted();

private slots:
    void on_btnSelectFile_clicked();
    void on_btnStart_clicked();
    void on_btnStop_clicked();
    void on_chkAllChannels_clicked();
    void on_chkSingleChannel_clicked();
    void on_txtFilename_textChanged(const QString &text);
    void on_pushButtonOnce_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool writesVoltages() const;
    bool writesCurrents() const;
    bool acceptsChannel(int channel) const;
    // The first and the last channel of the header and of every row.
    void recordedChannels(int *first, int *last) const;
    int position(int serialNumber);
    bool openFile();
    void stopRecording();
    void writeRow(int serialNumber, int position);

    Ui_DialogStatistic *ui;
    QFile *m_file = nullptr;
    QTextStream *m_stream = nullptr;
    bool m_once = false;
    int m_rowsWritten = 0;
    int m_rowsSinceOpen = 0;
    int m_channelCount = 0;
    QElapsedTimer m_writeTimer;
    QList<int> m_modules;
    // Per module position: the fields of its next row by channel; a channel without a
    // report this poll has none.
    QVector<QMap<int, QString>> m_voltages;
    QVector<QMap<int, QString>> m_currents;
    // Not a number while the module's temperature is unknown.
    QVector<float> m_temperatures;
};

#endif // DIALOGSTATISTIC_H
