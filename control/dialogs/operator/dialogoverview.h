#ifndef DIALOGOVERVIEW_H
#define DIALOGOVERVIEW_H

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>
#include <QVector>

class QTableWidgetItem;
class Ui_DialogOverview;

// The measured voltages, currents or both of every channel of up to ten
// modules side by side: one column per module (keyed by serial number), a row
// with the module's running state, a row with its units and one row per channel.
class DialogOverview : public QDialog
{
    Q_OBJECT

public:
    enum DisplayMode { ShowVoltages = 0, ShowCurrents = 1, ShowBoth = 2 };
    Q_ENUM(DisplayMode)

    static constexpr int ColumnLimit = 10;
    static constexpr int MaximumChannels = 64;
    // Rows above the first channel: the running state and the units.
    static constexpr int StatusRow = 0;
    static constexpr int UnitsRow = 1;
    static constexpr int FirstChannelRow = 2;

    explicit DialogOverview(QWidget *parent = nullptr);
    ~DialogOverview() override;

    DisplayMode displayMode() const { return m_mode; }
    // Serial numbers of the modules that have a column, in column order.
    QList<int> modules() const { return m_modules; }

    // Empties the module list and the table and heads its rows again; the last
    // texts are kept and overwritten by the next reports.
    void clearModules();
    // Gives the module a column headed by its address, unless all are taken.
    void addModule(int serialNumber, const QString &address, const QString &firmwareName,
        const QString &firmwareRelease);

public slots:
    void updateChannelVoltageMeasure(int serialNumber, int channel, QString text);
    void updateChannelCurrentMeasure(int serialNumber, int channel, QString text);
    void updateChannelVoltage(int serialNumber, int channel, float value, QString unit);
    void updateChannelVoltageUnit(int serialNumber, int channel, QString unit);
    void updateChannelCurrentUnit(int serialNumber, int channel, QString unit);
    void updateModuleRunningState(int serialNumber, QString text, QColor color);

private slots:
    void on_showVoltages_clicked();
    void on_showCurrents_clicked();
    void on_showBoth_clicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    // The module's column, a new one for a module not seen before, or -1 when
    // every column is taken.
    int column(int serialNumber);
    void redrawChannel(int column, int channel);
    void redrawUnits(int column);
    void headRows();
    void applyColumnMinimum();
    // The cell's item, made when the cell has none.
    QTableWidgetItem *cell(int row, int column);
    void showTexts(QTableWidgetItem *item, const QString &voltage, const QString &current) const;

    Ui_DialogOverview *ui;
    DisplayMode m_mode = ShowVoltages;
    QList<int> m_modules;
    // Last texts per module position and channel.
    QVector<QVector<QString>> m_voltageTexts;
    QVector<QVector<QString>> m_currentTexts;
    QVector<QString> m_voltageUnits;
    QVector<QString> m_currentUnits;
};

#endif // DIALOGOVERVIEW_H
