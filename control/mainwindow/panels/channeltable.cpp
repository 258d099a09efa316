/*
 * Shows one table row per channel and carries typed set values towards a module. Values and status
 * reach the cells through setCell, which builds a fresh item for each write and leaves the cell
 * under edit alone. An edit starts in beginEdit, comes back from the delegate through dataEntered
 * and leaves as cellDataChanged; applyEditedValue is the separate static step that converts a text
 * to SI units and calls the module. Marker flags are only stored when set, and show once setCell
 * next writes the cell concerned. Title changes and column resizes lead to a new minimum width for
 * the widget.
 */
#include "channeltable.h"

#include <QLayout>

#include "basemodule.h"
#include "channeltableitemdelegate.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>

#include <cmath>

ChannelTable::ChannelTable(QWidget *parent)
    : QTableWidget(parent)
    , m_delegate(new ChannelTableItemDelegate(this))
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Both triggers pass through beginEdit, which locks the cell against updates. Another trigger,
    // such as any key press, would open an editor without that lock.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setItemDelegate(m_delegate);
    setColumnCount(ColumnCount);
    // The titles come before the sizing mode: each title set under it would measure every
    // column again.
    setDefaultHeaders();
    // Every column as wide as its header and values; the status text takes what is left.
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The stretched column has no width of its own, so updateMinimumWidth counts it by its size
    // hint.
    horizontalHeader()->setSectionResizeMode(StatusColumn, QHeaderView::Stretch);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
        &ChannelTable::scheduleMinimumWidth);
    // Called directly, so the width is right before the event loop has run a queued pass.
    updateMinimumWidth();
    connect(m_delegate, &ChannelTableItemDelegate::dataEntered, this, &ChannelTable::dataEntered);
    // closeEditor follows a commit as well as an Escape, so this one connection releases the
    // edited cell in both cases.
    connect(m_delegate, &QAbstractItemDelegate::closeEditor, this, &ChannelTable::dataDiscarded);
}

// Sizes the table by rows, one per channel; a negative count becomes 0. Flags of rows that go away
// are kept, so a row that returns has its last flags until they are set again.
void ChannelTable::setupColumns(int count)
{
    count = qMax(count, 0);
    // The flag lists only grow, so a row is always covered once it has been shown.
    while (lowCurrentRangeRows.size() < count)
        lowCurrentRangeRows.append(false);
    while (delayedTripRows.size() < count)
        delayedTripRows.append(false);

    setRowCount(count);
    for (int row = 0; row < count; ++row)
        setRowHeader(row, tr("Channel %1").arg(row));

    QFont tableFont = font();
    tableFont.setPointSize(9);
    setFont(tableFont);

    // Lives to the end of the method, so the header hears of new titles only after the width pass
    // below. If a column then changes size, sectionResized queues another pass.
    const HeaderBatch batch(this);
    setHeader(ResistanceColumn, tr("R (%1)").arg(QChar(0x03A9)));
    setHeader(TemperatureExternalColumn, tr("T ext (%1)").arg(QString(QChar(0x00B0)) + 'C'));
    setHeader(VctCoefficientColumn, tr("K vct (V/K)"));
    setHeader(StatusColumn, tr("Status"));
    setHeader(ConstantVoltageColumn, tr("CV"));
    setHeader(ConstantCurrentColumn, tr("CC"));
    for (int column : {ResistanceColumn, TemperatureExternalColumn, VctCoefficientColumn,
             ConstantVoltageColumn, ConstantCurrentColumn}) {
        // The header asserts on a section that does not exist, so this needs the same bound that
        // setHeader checks for itself.
        if (column < columnCount())
            horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }

    // beginEdit works on the current cell and refuses to start without one.
    if (count > 0)
        setCurrentCell(0, 0);
    updateMinimumWidth();
}

void ChannelTable::setDefaultHeaders()
{
    const HeaderBatch batch(this);
    setVoltageHeaders(QStringLiteral("V"));
    setCurrentHeaders(QStringLiteral("mA"));
    setVoltageModeHeader(QStringLiteral("V"));
    setCurrentModeHeader(QStringLiteral("mA"));
    setHeader(ResistanceColumn, tr("R (%1)").arg(QChar(0x03A9)));
    setHeader(TemperatureExternalColumn, tr("T ext (%1)").arg(QString(QChar(0x00B0)) + 'C'));
    setHeader(VctCoefficientColumn, tr("K vct (V/K)"));
    setHeader(StatusColumn, tr("Status"));
    setHeader(ConstantVoltageColumn, tr("CV"));
    setHeader(ConstantCurrentColumn, tr("CC"));
}

ChannelTable::HeaderBatch::HeaderBatch(ChannelTable *table)
    : m_table(table)
{
    ++m_table->m_headerBatchDepth;
}

ChannelTable::HeaderBatch::~HeaderBatch()
{
    // Only the outermost batch reports. With one batch inside another the depth goes from 2 to 1
    // here and the inner one stays silent; nothing is reported either if every title was already
    // the same.
    if (--m_table->m_headerBatchDepth > 0 || !m_table->m_headersChanged)
        return;
    // Cleared before the signal, so a slot that opens a batch of its own does not find an old
    // change and report it again.
    m_table->m_headersChanged = false;
    // One range covers all titles, 0 to 14 with 15 columns, and stands in for the signals that
    // setHeader held back.
    emit m_table->model()->headerDataChanged(Qt::Horizontal, 0, m_table->columnCount() - 1);
}

// A resize pass reports every column it sizes: the width is worked out once after it.
void ChannelTable::scheduleMinimumWidth()
{
    // Resizes reported while the width is being measured are already part of that pass, and one
    // queued pass is enough for any number of reports.
    if (m_measuringWidth || m_minimumWidthPending)
        return;
    m_minimumWidthPending = true;
    // Runs when control is back in the event loop, after the whole resize pass. With the table as
    // context the call is dropped if the table is destroyed first; a direct updateMinimumWidth in
    // between clears the flag and leaves it nothing to do.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_minimumWidthPending)
                updateMinimumWidth();
        },
        Qt::QueuedConnection);
}

void ChannelTable::updateMinimumWidth()
{
    m_minimumWidthPending = false;
    // Reading a section's size can run the header's pending resize, which reports each
    // column it sizes; this pass reads them all after it, so those reports add nothing.
    if (m_measuringWidth)
        return;
    // Puts the flag back on every way out, including the early return for an unchanged width.
    const QScopedValueRollback<bool> measuring(m_measuringWidth, true);
    const QHeaderView *header = horizontalHeader();
    // The scroll bar is counted even while it is hidden, so its appearing later does not cover the
    // last column.
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    if (!verticalHeader()->isHidden())
        width += verticalHeader()->sizeHint().width();
    for (int column = 0; column < columnCount(); ++column) {
        if (isColumnHidden(column))
            continue;
        // A sized column 85 wide with a hint of 60 counts 85. A stretched one 400 wide with a hint
        // of 50 counts 50: its present width depends on the window, and counting it would keep the
        // window from being made narrower.
        width += header->sectionResizeMode(column) == QHeaderView::Stretch
            ? header->sectionSizeHint(column)
            : qMax(header->sectionSize(column), header->sectionSizeHint(column));
    }
    if (width == minimumWidth())
        return;
    setMinimumWidth(width);
    // The main window keeps its smallest size until its own layout is told: without this a
    // window that once needed more room could never be made narrower again.
    if (QWidget *top = window(); top != this && top->layout())
        top->layout()->invalidate();
}

void ChannelTable::setRowHeader(int row, const QString &text)
{
    if (row < 0 || row >= rowCount())
        return;
    // The table takes ownership of the item and deletes the one it replaces.
    setVerticalHeaderItem(row, new QTableWidgetItem(text));
    setRowHeight(row, channelRowHeight());
}

int ChannelTable::channelRowHeight() const
{
    constexpr int rowHeight = 20;
    // A style minimum of 24 gives 24, one of 16 gives 20.
    return qMax(rowHeight, verticalHeader()->minimumSectionSize());
}

void ChannelTable::setHeader(int column, const QString &text)
{
    // The model drops (and leaks) a header item outside its columns, so never hand it one.
    if (column < 0 || column >= columnCount())
        return;
    // An unchanged title is left alone: a new one has every sized column measured again.
    constexpr int alignment = Qt::AlignRight | Qt::AlignVCenter;
    if (const QTableWidgetItem *current = horizontalHeaderItem(column);
        current && current->text() == text && current->textAlignment() == alignment)
        return;
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    if (m_headerBatchDepth == 0) {
        setHorizontalHeaderItem(column, item);
        return;
    }
    // Without the blocker the model would announce this title at once and the batch would save
    // nothing. It silences all signals of the model, so its scope is kept to this one call.
    const QSignalBlocker quiet(model());
    setHorizontalHeaderItem(column, item);
    m_headersChanged = true;
}

// Only the nominal title goes through headerUnit: with "%" the set column reads "Vset (%)", but
// the nominal one "Vnominal (V)".
void ChannelTable::setVoltageHeaders(const QString &unit)
{
    setHeader(VoltageSetColumn, tr("Vset (%1)").arg(unit));
    setHeader(VoltageMeasureColumn, tr("Vmeasure (%1)").arg(unit));
    setHeader(VoltageSenseColumn, tr("Vsense (%1)").arg(unit));
    setHeader(VoltageNominalColumn, tr("Vnominal (%1)").arg(headerUnit(unit, QStringLiteral("V"))));
}

void ChannelTable::setCurrentHeaders(const QString &unit)
{
    setHeader(CurrentSetColumn, tr("Iset (%1)").arg(unit));
    setHeader(CurrentMeasureColumn, tr("Imeasure (%1)").arg(unit));
    setHeader(CurrentNominalColumn, tr("Inominal (%1)").arg(headerUnit(unit, QStringLiteral("A"))));
}

void ChannelTable::setVoltageModeHeader(const QString &unit)
{
    setHeader(VoltageModeColumn, tr("Vmode (%1)").arg(headerUnit(unit, QStringLiteral("V"))));
}

void ChannelTable::setCurrentModeHeader(const QString &unit)
{
    setHeader(CurrentModeColumn, tr("Imode (%1)").arg(headerUnit(unit, QStringLiteral("A"))));
}

// Replaces a display format that is no unit for an absolute value: "%" or "Exp" with siUnit "A"
// gives "A", while "mA" stays "mA".
QString ChannelTable::headerUnit(const QString &unit, const QString &siUnit)
{
    if (unit.isEmpty() || unit == QLatin1String("Exp") || unit == QLatin1String("%"))
        return siUnit;
    return unit;
}

void ChannelTable::setCell(int row, int column, const QString &text, const QColor &background)
{
    // The cell being edited keeps what the operator types. The view drops an
    // editor without closing it when its row goes (fewer channels, a reconnect);
    // the cell is free again then.
    if (row == editRow && column == editColumn) {
        if (state() == QAbstractItemView::EditingState)
            return;
        // The range check comes after this, so even a write that is itself out of range releases a
        // stale lock.
        clearEditCell();
    }
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;

    // A new item starts without tool tip or marker data, so a flag that has gone leaves nothing
    // behind. setItem takes ownership and deletes the old item.
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (column == CurrentMeasureColumn) {
        const bool lowCurrentRange = rowFlag(lowCurrentRangeRows, row);
        item->setData(ChannelTableItemDelegate::LowCurrentRangeRole, lowCurrentRange);
        if (lowCurrentRange)
            item->setToolTip(tr("Channel is in Low Current Range."));
    } else if (column == CurrentSetColumn) {
        const bool delayedTrip = rowFlag(delayedTripRows, row);
        // The delegate draws "K" in preference to "T", so with both flags set only the tool tip
        // below still tells of the delayed trip.
        item->setData(ChannelTableItemDelegate::KillEnabledRole, m_killEnabled);
        item->setData(ChannelTableItemDelegate::DelayedTripRole, delayedTrip);
        if (delayedTrip)
            item->setToolTip(tr("Channel is configured for Delayed Trip."));
    }
    item->setBackground(background);
    setItem(row, column, item);
}

// The first matching condition names the state, so the order of the tests is their priority: a
// channel that is on and has a current trip shows "Current Trip" in red. Limits, trips and bounds
// keep the red default; the later branches choose their own colour.
void ChannelTable::setChannelStatus(int row, ChannelControl control, ChannelStatus status)
{
    QString text;
    QColor background = Qt::red;
    if (status.voltageLimit()) {
        text = tr("Voltage Limit");
    } else if (status.currentLimit()) {
        text = tr("Current Limit");
    } else if (status.currentTrip()) {
        text = tr("Current Trip");
    } else if (status.emergency()) {
        text = tr("Emergency");
    } else if (status.externalInhibit()) {
        text = tr("Inhibit");
    } else if (status.voltageBounds()) {
        text = tr("Voltage Bounds");
    } else if (status.currentBounds()) {
        text = tr("Current Bounds");
    } else if (status.ramping()) {
        text = tr("Ramping");
        const bool regulated = status.constantCurrent() || status.constantVoltage();
        // A ramp is green once the channel reports constant current or constant voltage, and
        // yellow before that.
        background = regulated ? QColor(Qt::green) : QColor(Qt::yellow);
    } else if (status.on()) {
        text = tr("On");
        background = Qt::green;
    } else if (control.on()) {
        // Switched on, but the channel does not report it yet.
        text = tr("On");
        background = Qt::yellow;
    } else {
        text = tr("Off");
        background = Qt::lightGray;
    }

    // Only stored here; the "L" marker belongs to the measured current cell and changes when
    // setCell next writes that one.
    if (row >= 0 && row < lowCurrentRangeRows.size())
        lowCurrentRangeRows[row] = status.lowCurrentRange();
    setCell(row, StatusColumn, text, background);
    // These two columns carry no text; yellow alone says that the mode is active.
    setCell(row, ConstantVoltageColumn, QString(),
        status.constantVoltage() ? QColor(Qt::yellow) : QColor(Qt::white));
    setCell(row, ConstantCurrentColumn, QString(),
        status.constantCurrent() ? QColor(Qt::yellow) : QColor(Qt::white));
}

// Writes the same status column as setChannelStatus, so whichever of the two is called last for a
// row is what it shows.
void ChannelTable::setMeasurementMode(int row, ChannelControl control)
{
    QString text;
    QColor background = Qt::green;
    if (control.externalMeasurementOn() && control.rippleMeasurementOn()) {
        text = tr("Both Measurements");
    } else if (control.externalMeasurementOn()) {
        text = tr("External Measurement");
    } else if (control.rippleMeasurementOn()) {
        text = tr("Ripple Measurement");
    } else {
        text = tr("Off");
        background = Qt::yellow;
    }
    setCell(row, StatusColumn, text, background);
}

// Takes effect when the row's set current cell is next written. A row that setupColumns has not
// yet covered is ignored.
void ChannelTable::setDelayedTrip(int row, bool enabled)
{
    if (row >= 0 && row < delayedTripRows.size())
        delayedTripRows[row] = enabled;
}

void ChannelTable::setKillEnabled(bool enabled)
{
    m_killEnabled = enabled;
}

bool ChannelTable::killEnabled() const
{
    return m_killEnabled;
}

QList<int> ChannelTable::selectedRows() const
{
    QList<int> rows;
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    // Selection is by cell, so a row can turn up several times: three cells in row 2 and one in
    // row 5 give two rows. They come in selection order, not sorted.
    for (const QModelIndex &index : indexes) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    return rows;
}

bool ChannelTable::hasMultipleSelection() const
{
    return selectedRows().size() > 1;
}

// Gates the start of an edit, the typed text and the sending. A column added here also needs a
// case in the second switch of applyEditedValue, or that method returns true without sending
// anything.
bool ChannelTable::isEditableColumn(int column)
{
    return column == VoltageSetColumn || column == CurrentSetColumn || column == ResistanceColumn
        || column == VctCoefficientColumn;
}

bool ChannelTable::parseCellValue(const QString &text, float *value)
{
    QLocale c = QLocale::c();
    // "1,000" is refused instead of being read as 1000. The C locale makes "1.5" mean the same
    // whatever language the program runs in.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const float parsed = c.toFloat(text.trimmed(), &ok);
    // "nan" and "inf" read as numbers, but no module can be sent one.
    if (!ok || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

bool ChannelTable::applyEditedValue(BaseModule *module, int row, int column, const QString &text)
{
    float value = 0.0f;
    if (!module || !isEditableColumn(column) || !parseCellValue(text, &value))
        return false;
    if (row < 0 || row >= module->channelNumber())
        return false;

    // Only voltage and current are typed in the module's display unit; resistance and the vct
    // coefficient go out as typed.
    switch (column) {
    case VoltageSetColumn:
        value = module->userVoltageToSiVoltage(value);
        break;
    case CurrentSetColumn:
        value = module->userCurrentToSiCurrent(value);
        break;
    default:
        break;
    }
    // A huge value in kV or percent can overflow on the way to SI units.
    if (!std::isfinite(value))
        return false;

    // Kept apart from the conversion so that no setter runs before the converted value has passed
    // the finite check.
    switch (column) {
    case VoltageSetColumn:
        module->setChannelVoltageSet(row, value);
        break;
    case CurrentSetColumn:
        module->setChannelCurrentSet(row, value);
        break;
    case ResistanceColumn:
        module->setChannelResistance(row, value);
        break;
    case VctCoefficientColumn:
        module->setChannelVctCoefficientSet(row, value);
        break;
    }
    // True says that a setter was called, not that the device has taken the value.
    return true;
}

void ChannelTable::dataEntered(int row, int column, QString text)
{
    float value = 0.0f;
    if (!isEditableColumn(column) || !parseCellValue(text, &value))
        return;
    // Passes on the text, not the parsed number, so the receiver has to parse it again, as
    // applyEditedValue does.
    emit cellDataChanged(row, column, text);
}

void ChannelTable::dataDiscarded()
{
    clearEditCell();
}

void ChannelTable::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Must come before the base class opens the editor: the cell is then already locked and its
    // text rewritten when the editor reads it. A column that cannot be edited swallows the event
    // here.
    if (!beginEdit()) {
        event->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
    // No editor opened (for instance a disabled table): do not keep the cell locked.
    if (state() != QAbstractItemView::EditingState)
        clearEditCell();
}

void ChannelTable::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F2:
        // Same order as for a double click: lock and rewrite first, then let the base class open
        // the editor.
        if (!beginEdit()) {
            event->accept();
            return;
        }
        QTableWidget::keyPressEvent(event);
        if (state() != QAbstractItemView::EditingState)
            clearEditCell();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        clearEditCell();
        break;
    default:
        break;
    }
    QTableWidget::keyPressEvent(event);
}

bool ChannelTable::beginEdit()
{
    const int row = currentRow();
    const int column = currentColumn();
    if (row < 0 || !isEditableColumn(column))
        return false;

    editRow = row;
    editColumn = column;
    if (QTableWidgetItem *cell = item(row, column)) {
        // The editor gets the value as it will be read back: without group separators
        // and with a full stop as decimal point.
        QString text = cell->text();
        // Group separators have to go first. In a German locale "1.234,5" becomes "1234,5" and
        // then "1234.5"; the other way round the new decimal point would be removed as a
        // separator.
        text.remove(locale().groupSeparator());
        text.replace(locale().decimalPoint(), QLatin1Char('.'));
        cell->setText(text);
    }
    return true;
}

void ChannelTable::clearEditCell()
{
    editRow = -1;
    editColumn = -1;
}

// A row beyond the list counts as not flagged.
bool ChannelTable::rowFlag(const QList<bool> &flags, int row) const
{
    return row >= 0 && row < flags.size() && flags.at(row);
}
