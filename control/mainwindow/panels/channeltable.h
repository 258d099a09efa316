#ifndef CHANNELTABLE_H
#define CHANNELTABLE_H

#include "valuevariants.h"

#include <QColor>
#include <QList>
#include <QTableWidget>

class BaseModule;
class ChannelTableItemDelegate;

// One row per channel of the current module: set values, measurements, nominal
// values, options and a coloured status. Set values can be typed into their cells.
class ChannelTable : public QTableWidget
{
    Q_OBJECT

public:
    enum Column {
        VoltageSetColumn = 0,
        VoltageMeasureColumn = 1,
        VoltageSenseColumn = 2,
        VoltageModeColumn = 3,
        VoltageNominalColumn = 4,
        CurrentSetColumn = 5,
        CurrentMeasureColumn = 6,
        CurrentModeColumn = 7,
        CurrentNominalColumn = 8,
        ResistanceColumn = 9,
        TemperatureExternalColumn = 10,
        VctCoefficientColumn = 11,
        StatusColumn = 12,
        ConstantVoltageColumn = 13,
        ConstantCurrentColumn = 14,
        ColumnCount = 15
    };

    explicit ChannelTable(QWidget *parent = nullptr);

    void setupColumns(int count);
    void setRowHeader(int row, const QString &text);
    // The height of a channel's row: 20 pixels, or the style's smallest row if that is more.
    int channelRowHeight() const;
    void setHeader(int column, const QString &text);
    void setVoltageHeaders(const QString &unit);
    void setCurrentHeaders(const QString &unit);
    void setVoltageModeHeader(const QString &unit);
    void setCurrentModeHeader(const QString &unit);
    // Names every column (voltages in V, currents in mA) before a module gives its units.
    void setDefaultHeaders();
    // Wide enough for every shown column at its header's width, the row headers and the
    // scroll bar, so that the window never clips a header or the last column.
    void updateMinimumWidth();

    void setCell(int row, int column, const QString &text, const QColor &background);
    void setChannelStatus(int row, ChannelControl control, ChannelStatus status);
    void setMeasurementMode(int row, ChannelControl control);

    void setDelayedTrip(int row, bool enabled);
    void setKillEnabled(bool enabled);
    bool killEnabled() const;

    QList<int> selectedRows() const;
    bool hasMultipleSelection() const;

    static bool isEditableColumn(int column);
    static QString headerUnit(const QString &unit, const QString &siUnit);

    // Reads a typed cell value: a finite single-precision number with a full stop
    // as decimal point and no group separators; blanks around it are ignored.
    static bool parseCellValue(const QString &text, float *value);
    // Sends an edited cell value of the given row to the module in SI units. Returns
    // false and sends nothing for a column that cannot be edited, a text that is not
    // a finite number or a value that does not stay finite in SI units.
    static bool applyEditedValue(BaseModule *module, int row, int column, const QString &text);

signals:
    void cellDataChanged(int row, int column, QString text);

public slots:
    void dataEntered(int row, int column, QString text);
    void dataDiscarded();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Title changes made while one lives reach the header as one change at its end, so
    // the sized columns are measured once instead of once per title.
    class HeaderBatch
    {
    public:
        explicit HeaderBatch(ChannelTable *table);
        ~HeaderBatch();
        HeaderBatch(const HeaderBatch &) = delete;
        HeaderBatch &operator=(const HeaderBatch &) = delete;

    private:
        ChannelTable *m_table;
    };

    void scheduleMinimumWidth();
    bool beginEdit();
    void clearEditCell();
    bool rowFlag(const QList<bool> &flags, int row) const;

    ChannelTableItemDelegate *m_delegate;
    int editRow = -1;
    int editColumn = -1;
    QList<bool> lowCurrentRangeRows;
    QList<bool> delayedTripRows;
    bool m_killEnabled = false;
    bool m_measuringWidth = false;
    bool m_minimumWidthPending = false;
    int m_headerBatchDepth = 0;
    bool m_headersChanged = false;
};

#endif // CHANNELTABLE_H
