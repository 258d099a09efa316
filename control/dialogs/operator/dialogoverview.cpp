/*
 * Fills a table with one column per module and one row per channel from reports that may come in
 * any order. Each report passes through column(), which finds the module's column by serial number
 * or takes the next free one, so a module can appear before addModule() has set its header.
 * Measured texts and units are stored per column first and then drawn through showTexts(), which
 * picks voltage, current or both by m_mode. The table gains rows when a higher channel reports.
 */
#include "dialogoverview.h"

#include "overviewitemdelegate.h"
#include "ui_dialogoverview.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QTableWidgetItem>

namespace {
// The threshold is warning, so the debug message about new modules stays silent until logging
// rules enable it.
Q_LOGGING_CATEGORY(lcOverview, "varn.dialogs.overview", QtWarningMsg)

constexpr int rowHeight = 20;
// Room for the status row, the units row and channels 0 to 7; redrawChannel() adds more when
// needed.
constexpr int initialRows = 10;
// A measured value of the usual width, and the room the delegate leaves at a
// text's right end.
const char sampleValue[] = "-0000.000";
constexpr int textGap = 4;
} // namespace

// The text arrays get their full size here, 10 columns of 64 channels, so the slots need a range
// check but no resizing.
DialogOverview::DialogOverview(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogOverview)
    , m_voltageTexts(ColumnLimit, QVector<QString>(MaximumChannels))
    , m_currentTexts(ColumnLimit, QVector<QString>(MaximumChannels))
    , m_voltageUnits(ColumnLimit)
    , m_currentUnits(ColumnLimit)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::Window);
    QTableWidget *table = ui->table;
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A view does not own its delegate; the table is given as parent so that it deletes it.
    table->setItemDelegate(new OverviewItemDelegate(table));
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setMinimumSectionSize(rowHeight);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setRowCount(initialRows);
    table->setColumnCount(ColumnLimit);
    applyColumnMinimum();
    // Must follow setColumnCount(), because the units are filled in by looping over the existing
    // columns.
    clearModules();
}

void DialogOverview::applyColumnMinimum()
{
    // The view of both puts two values side by side in a column; narrower
    // columns would cut them, so the table scrolls sideways instead.
    const QFontMetrics metrics(ui->table->font());
    // Two values and their gaps: if the sample is 54 pixels wide, a column is at least 2 * (54 +
    // 4) = 116 pixels.
    const int value = metrics.horizontalAdvance(QLatin1String(sampleValue));
    ui->table->horizontalHeader()->setMinimumSectionSize(2 * (value + textGap));
}

DialogOverview::~DialogOverview()
{
    delete ui;
}

void DialogOverview::clearModules()
{
    m_modules.clear();
    // This deletes the header items as well as the cells but keeps the row and column counts, so
    // the row headers have to be made again afterwards.
    ui->table->clear();
    headRows();
    // Each column starts with default units; the module's first unit report replaces them through
    // redrawUnits().
    for (int c = 0; c < ui->table->columnCount(); ++c) {
        QTableWidgetItem *units = cell(UnitsRow, c);
        units->setText(QStringLiteral("V"));
        units->setData(OverviewItemDelegate::SecondTextRole, QStringLiteral("mA"));
    }
}

void DialogOverview::headRows()
{
    QTableWidget *table = ui->table;
    for (int row = 0; row < table->rowCount(); ++row) {
        QString text;
        if (row == StatusRow)
            text = tr("Module Status");
        else if (row == UnitsRow)
            text = tr("Units");
        else
            text = tr("Channel %1").arg(row - FirstChannelRow);
        // An existing header item is reused, which lets a language change rewrite the text in
        // place. Row 2 becomes channel 0.
        if (QTableWidgetItem *header = table->verticalHeaderItem(row))
            header->setText(text);
        else
            table->setVerticalHeaderItem(row, new QTableWidgetItem(text));
    }
}

void DialogOverview::addModule(int serialNumber, const QString &address,
    const QString &firmwareName, const QString &firmwareRelease)
{
    // A module that already has a column keeps it and just gets a new header; one that finds no
    // free column is ignored.
    const int c = column(serialNumber);
    if (c < 0)
        return;
    auto *header = new QTableWidgetItem(address);
    // Names come from the device; escaped so that they show as they are.
    header->setToolTip(tr("<table><tr><td>Serial number</td><td>%1</td></tr><tr><td>Firmware</td>"
                          "<td>%2</td></tr><tr><td>Version</td><td>%3</td></tr></table>")
                           .arg(serialNumber)
                           .arg(firmwareName.toHtmlEscaped(), firmwareRelease.toHtmlEscaped()));
    ui->table->setHorizontalHeaderItem(c, header);
}

int DialogOverview::column(int serialNumber)
{
    // The position in m_modules is the column number. Entries are only appended until
    // clearModules(), so a module's column does not move in between.
    const int known = m_modules.indexOf(serialNumber);
    if (known >= 0)
        return known;
    if (m_modules.size() >= ColumnLimit)
        return -1;
    qCDebug(lcOverview) << "new Module with sn." << serialNumber;
    m_modules.append(serialNumber);
    const int c = m_modules.size() - 1;
    // The arrays outlive clearModules(), so the units of the column's former module are dropped
    // here.
    m_voltageUnits[c].clear();
    m_currentUnits[c].clear();
    return c;
}

QTableWidgetItem *DialogOverview::cell(int row, int column)
{
    // The table returns null for a cell that was never filled. setItem() hands the new item to the
    // table, which deletes it.
    QTableWidgetItem *item = ui->table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        ui->table->setItem(row, column, item);
    }
    return item;
}

void DialogOverview::showTexts(
    QTableWidgetItem *item, const QString &voltage, const QString &current) const
{
    switch (m_mode) {
    case ShowVoltages:
        item->setText(voltage);
        // An invalid value removes the second text, which would otherwise remain from the view of
        // both.
        item->setData(OverviewItemDelegate::SecondTextRole, QVariant());
        break;
    case ShowCurrents:
        item->setText(current);
        item->setData(OverviewItemDelegate::SecondTextRole, QVariant());
        break;
    case ShowBoth:
        item->setText(voltage);
        item->setData(OverviewItemDelegate::SecondTextRole, current);
        break;
    }
}

void DialogOverview::redrawChannel(int column, int channel)
{
    QTableWidget *table = ui->table;
    const int row = FirstChannelRow + channel;
    // Adds the rows in between too: with 10 rows, channel 9 needs row 11, so rows 10 and 11 are
    // added for channels 8 and 9. The callers' channel check limits the table to 66 rows.
    while (row >= table->rowCount()) {
        const int added = table->rowCount();
        table->insertRow(added);
        table->setRowHeight(added, rowHeight);
        table->setVerticalHeaderItem(
            added, new QTableWidgetItem(tr("Channel %1").arg(added - FirstChannelRow)));
    }
    showTexts(cell(row, column), m_voltageTexts.at(column).at(channel),
        m_currentTexts.at(column).at(channel));
}

void DialogOverview::redrawUnits(int column)
{
    showTexts(cell(UnitsRow, column), m_voltageUnits.at(column), m_currentUnits.at(column));
}

void DialogOverview::updateChannelVoltageMeasure(int serialNumber, int channel, QString text)
{
    // The column is looked up before the channel is checked, so a report with a channel out of
    // range still gives a new module its column.
    const int c = column(serialNumber);
    if (c < 0 || channel < 0 || channel >= MaximumChannels)
        return;
    // Stored whatever the mode is, so that a later current report can draw both texts of the cell.
    m_voltageTexts[c][channel] = text;
    redrawChannel(c, channel);
}

void DialogOverview::updateChannelCurrentMeasure(int serialNumber, int channel, QString text)
{
    const int c = column(serialNumber);
    if (c < 0 || channel < 0 || channel >= MaximumChannels)
        return;
    m_currentTexts[c][channel] = text;
    redrawChannel(c, channel);
}

void DialogOverview::updateChannelVoltage(int serialNumber, int, float, QString)
{
    // The set voltage is not displayed; the call just makes sure that the module has a column.
    column(serialNumber);
}

void DialogOverview::updateChannelVoltageUnit(int serialNumber, int, QString unit)
{
    // Units are kept per module, not per channel: the channel is ignored and the last unit
    // reported counts.
    const int c = column(serialNumber);
    if (c < 0)
        return;
    m_voltageUnits[c] = unit;
    redrawUnits(c);
}

void DialogOverview::updateChannelCurrentUnit(int serialNumber, int, QString unit)
{
    const int c = column(serialNumber);
    if (c < 0)
        return;
    m_currentUnits[c] = unit;
    redrawUnits(c);
}

void DialogOverview::updateModuleRunningState(int serialNumber, QString text, QColor color)
{
    const int c = column(serialNumber);
    if (c < 0)
        return;
    // Written straight to the cell, independent of the display mode. The text is not stored, so
    // after clearModules() the cell stays empty until the next report.
    QTableWidgetItem *item = cell(StatusRow, c);
    item->setText(text);
    item->setForeground(color);
}

void DialogOverview::on_showVoltages_clicked()
{
    m_mode = ShowVoltages;
}

void DialogOverview::on_showCurrents_clicked()
{
    m_mode = ShowCurrents;
}

void DialogOverview::on_showBoth_clicked()
{
    m_mode = ShowBoth;
}

void DialogOverview::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // The row headers are set in code, so they are translated here and not by the form.
        headRows();
    } else if (event->type() == QEvent::FontChange) {
        applyColumnMinimum();
    }
}
