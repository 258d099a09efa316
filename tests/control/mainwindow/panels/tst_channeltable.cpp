/*
 * Checks the channel table from three sides: what it shows for given states, how it handles
 * typing, and what it sends to a module. Each test builds its own table, gives it one row per
 * channel with setupColumns(), and then reads back cells, headers, signals or painted pixels.
 * Typed text takes two steps, tested apart: the table emits cellDataChanged for text it accepts,
 * and the static applyEditedValue() converts such text to base units and calls the module's
 * setter. Flags such as kill or delayed trip are set before the cell is written, because writing
 * the cell is what applies them.
 */
#include "channeltable.h"
#include "channeltableitemdelegate.h"
#include "stubmodule.h"

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

namespace {

// Bits of the VQSL channel status word.
const uint InputError = 1u << 2;
// The rows below combine these with OR: On | Ramping | ConstantCurrent is 8 + 16 + 64 = 88. The
// positions must agree with what fromVqslStatusWord() decodes, or the expected texts no longer
// fit.
const uint On = 1u << 3;
const uint Ramping = 1u << 4;
const uint Emergency = 1u << 5;
const uint ConstantCurrent = 1u << 6;
const uint ConstantVoltage = 1u << 7;
const uint LowCurrentRange = 1u << 8;
const uint CurrentBounds = 1u << 10;
const uint VoltageBounds = 1u << 11;
const uint ExternalInhibit = 1u << 12;
const uint CurrentTrip = 1u << 13;
const uint CurrentLimit = 1u << 14;
const uint VoltageLimit = 1u << 15;

// What was requested of a channel, as opposed to the On bit, which says what the channel reports.
// The table needs both to tell a channel that is on from one that has yet to follow.
ChannelControl controlSwitchedOn(bool on)
{
    ChannelControl control;
    control.setOn(on);
    return control;
}

// Records the set values that the table hands to a module.
class RecordingModule : public StubModule
{
public:
    // One entry for each setter call, in call order, so a comparison with the whole list also
    // catches a second or a wrong call.
    QStringList calls;

    void setChannelVoltageSet(int channel, float value) override { record("vset", channel, value); }
    void setChannelCurrentSet(int channel, float value) override { record("iset", channel, value); }
    void setChannelResistance(int channel, float value) override { record("r", channel, value); }
    void setChannelVctCoefficientSet(int channel, float value) override
    {
        record("vct", channel, value);
    }

private:
    void record(const char *what, int channel, float value)
    {
        // A number is printed with six significant digits, which fixes the form of the expected
        // strings: 0.00002 becomes 2e-05, and 0.0015 stays 0.0015 despite the rounding of a float.
        calls.append(QStringLiteral("%1 %2 %3").arg(QLatin1String(what)).arg(channel).arg(value));
    }
};

// Counts clearly blue pixels in a rectangle that must lie inside the image. White fails on its red
// and green parts, and so does a half-blended edge pixel such as 128, 128, 255; pure blue passes.
int bluePixels(const QImage &image, const QRect &rect)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 100 && c.green() < 100)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestChannelTable : public QObject
{
    Q_OBJECT

private slots:
    void statusWordingAndColours_data();
    void statusWordingAndColours();
    void measurementMode_data();
    void measurementMode();
    void headersCarryUnitsPerColumn();
    void defaultHeadersReachTheHeaderAsOneChange();
    void cellKeepsTextAndAlignment();
    void markers_data();
    void markers();
    void lowCurrentRangeMarksMeasuredCurrent();
    void paintShowsStatusColourAndBlueLetters();
    void setupForFewerChannelsKeepsFlags();
    void zeroChannelsHaveNoCurrentCell();
    void rowsOutsideTheTableAreIgnored();
    void selectedRowsKeepSelectionOrder();
    void enteredData_data();
    void enteredData();
    void editingACellEmitsTheTypedText();
    void editingANonEditableColumnIsRefused();
    void editedCellIsNotOverwritten();
    void droppedEditorReleasesItsCell_data();
    void droppedEditorReleasesItsCell();
    void escapeDiscardsTheEdit();
    void editorGetsAPlainNumber_data();
    void editorGetsAPlainNumber();
    void applyEditedValue_data();
    void applyEditedValue();

private:
    // Prepares a table for tests that click, type or grab pixels. The width leaves room for the 15
    // columns, since a cell outside the viewport could be neither clicked nor painted. The
    // argument of setupColumns() is the number of channels, that is, of rows.
    void showTable(ChannelTable &table, int rows)
    {
        table.resize(1400, 400);
        table.setupColumns(rows);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
    }
    // Opens a cell as an operator would and returns its line edit, or null when the cell refuses
    // to be edited. Item views make their editors children of the viewport, so that is where it is
    // looked up. The table must be shown first.
    QLineEdit *openEditor(ChannelTable &table, int row, int column)
    {
        const QRect rect = table.visualRect(table.model()->index(row, column));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, rect.center());
        return table.viewport()->findChild<QLineEdit *>();
    }
    // The view commits after the editor has seen the key, from the event loop.
    bool closeEditor(ChannelTable &table, QLineEdit *editor, Qt::Key key)
    {
        QTest::keyClick(editor, key);
        // Waits until the editor is really gone, not just hidden, because the view deletes it
        // later from the event loop. After a true result the editor pointer must not be used
        // again.
        return QTest::qWaitFor(
            [&table] { return table.viewport()->findChildren<QLineEdit *>().isEmpty(); });
    }
};

void TestChannelTable::statusWordingAndColours_data()
{
    // The control flag and the status word vary separately. The last two columns are the colours
    // expected in the CV and CC cells, which are checked along with the status cell.
    QTest::addColumn<uint>("status");
    QTest::addColumn<bool>("controlOn");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("cv");
    QTest::addColumn<QColor>("cc");

    const QColor red(Qt::red), green(Qt::green), yellow(Qt::yellow), white(Qt::white);
    QTest::newRow("nothing set") << 0u << false << "Off" << QColor(Qt::lightGray) << white << white;
    // This bit alone changes neither text nor colour: the row expects the same as a status word of
    // zero.
    QTest::newRow("input error alone is off")
        << InputError << false << "Off" << QColor(Qt::lightGray) << white << white;
    // Requested but not yet reported: the text already says On, and yellow instead of green shows
    // that the channel has not followed.
    QTest::newRow("switched on, not yet on") << 0u << true << "On" << yellow << white << white;
    QTest::newRow("on") << On << true << "On" << green << white << white;
    // While ramping, yellow turns to green once the channel reports a regulating mode, and the
    // cell of that mode turns yellow. The next two rows show this for current and voltage.
    QTest::newRow("ramping unregulated")
        << (On | Ramping) << true << "Ramping" << yellow << white << white;
    QTest::newRow("ramping in constant current")
        << (On | Ramping | ConstantCurrent) << true << "Ramping" << green << white << yellow;
    QTest::newRow("ramping in constant voltage")
        << (On | Ramping | ConstantVoltage) << true << "Ramping" << green << yellow << white;
    QTest::newRow("current bounds")
        << (On | CurrentBounds) << true << "Current Bounds" << red << white << white;
    // From here on the rows set two competing bits to fix which one is shown: voltage bounds
    // before current bounds, inhibit before ramping, emergency before inhibit, a trip before
    // emergency, and a limit before a trip.
    QTest::newRow("voltage bounds beats current bounds")
        << (VoltageBounds | CurrentBounds) << false << "Voltage Bounds" << red << white << white;
    QTest::newRow("inhibit") << (ExternalInhibit | Ramping) << false << "Inhibit" << red << white
                             << white;
    QTest::newRow("emergency") << (Emergency | ExternalInhibit) << false << "Emergency" << red
                               << white << white;
    QTest::newRow("current trip") << (CurrentTrip | Emergency) << false << "Current Trip" << red
                                  << white << white;
    // The fault takes over the status cell but not the mode cells: CC is still marked yellow while
    // the status shows the limit in red.
    QTest::newRow("current limit") << (CurrentLimit | CurrentTrip | ConstantCurrent) << false
                                   << "Current Limit" << red << white << yellow;
    QTest::newRow("voltage limit wins over a trip")
        << (VoltageLimit | CurrentTrip | ConstantVoltage) << true << "Voltage Limit" << red
        << yellow << white;
}

void TestChannelTable::statusWordingAndColours()
{
    QFETCH(uint, status);
    QFETCH(bool, controlOn);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(QColor, cv);
    QFETCH(QColor, cc);

    ChannelTable table;
    table.setupColumns(4);
    table.setChannelStatus(
        2, controlSwitchedOn(controlOn), ChannelStatus::fromVqslStatusWord(status));

    QTableWidgetItem *cell = table.item(2, ChannelTable::StatusColumn);
    QVERIFY(cell);
    QCOMPARE(cell->text(), text);
    QCOMPARE(cell->background().color(), colour);
    QCOMPARE(table.item(2, ChannelTable::ConstantVoltageColumn)->background().color(), cv);
    QCOMPARE(table.item(2, ChannelTable::ConstantCurrentColumn)->background().color(), cc);
    // The mode cells speak through colour alone and carry no text.
    QVERIFY(table.item(2, ChannelTable::ConstantVoltageColumn)->text().isEmpty());
}

void TestChannelTable::measurementMode_data()
{
    QTest::addColumn<bool>("external");
    QTest::addColumn<bool>("ripple");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("both") << true << true << "Both Measurements" << QColor(Qt::green);
    QTest::newRow("external") << true << false << "External Measurement" << QColor(Qt::green);
    QTest::newRow("ripple") << false << true << "Ripple Measurement" << QColor(Qt::green);
    // Off is yellow here, unlike the light grey that setChannelStatus() uses for a channel that is
    // off.
    QTest::newRow("neither") << false << false << "Off" << QColor(Qt::yellow);
}

void TestChannelTable::measurementMode()
{
    QFETCH(bool, external);
    QFETCH(bool, ripple);
    QFETCH(QString, text);
    QFETCH(QColor, colour);

    ChannelTable table;
    table.setupColumns(2);
    // Gives the neighbouring cell a colour beforehand, so that a measurement mode that wrote there
    // would be noticed.
    table.setCell(1, ChannelTable::ConstantVoltageColumn, QString(), Qt::yellow);
    ChannelControl control;
    control.setExternalMeasurementOn(external);
    control.setRippleMeasurementOn(ripple);
    table.setMeasurementMode(1, control);

    QCOMPARE(table.item(1, ChannelTable::StatusColumn)->text(), text);
    QCOMPARE(table.item(1, ChannelTable::StatusColumn)->background().color(), colour);
    // Only the status cell belongs to the measurement mode.
    QCOMPARE(table.item(1, ChannelTable::ConstantVoltageColumn)->background().color(),
        QColor(Qt::yellow));
    // This cell was not written before, and a null item shows that setMeasurementMode() did not
    // create it either.
    QVERIFY(!table.item(1, ChannelTable::ConstantCurrentColumn));
}

void TestChannelTable::headersCarryUnitsPerColumn()
{
    ChannelTable table;
    // The columns exist from construction; setupColumns() below is needed for the rows and their
    // headers.
    QCOMPARE(table.columnCount(), 15);
    table.setupColumns(4);
    auto header = [&table](int column) { return table.horizontalHeaderItem(column)->text(); };

    // These six titles take no unit from the module and are there without a call to a unit setter.
    QCOMPARE(header(9), QStringLiteral("R (\u03A9)"));
    QCOMPARE(header(10), QStringLiteral("T ext (\u00B0C)"));
    QCOMPARE(header(11), QStringLiteral("K vct (V/K)"));
    QCOMPARE(header(12), QStringLiteral("Status"));
    QCOMPARE(header(13), QStringLiteral("CV"));
    QCOMPARE(header(14), QStringLiteral("CC"));
    QCOMPARE(table.verticalHeaderItem(3)->text(), QStringLiteral("Channel 3"));
    QCOMPARE(table.horizontalHeader()->sectionResizeMode(9), QHeaderView::ResizeToContents);
    QCOMPARE(table.horizontalHeader()->sectionResizeMode(12), QHeaderView::Stretch);

    // One call changes the set, measured, sensed and nominal titles together. The mode columns 3
    // and 7 are not checked here, as they have setters of their own.
    table.setVoltageHeaders(QStringLiteral("kV"));
    table.setCurrentHeaders(QStringLiteral("\u00B5A"));
    QCOMPARE(header(0), QStringLiteral("Vset (kV)"));
    QCOMPARE(header(1), QStringLiteral("Vmeasure (kV)"));
    QCOMPARE(header(2), QStringLiteral("Vsense (kV)"));
    QCOMPARE(header(4), QStringLiteral("Vnominal (kV)"));
    QCOMPARE(header(5), QStringLiteral("Iset (\u00B5A)"));
    QCOMPARE(header(6), QStringLiteral("Imeasure (\u00B5A)"));
    QCOMPARE(header(8), QStringLiteral("Inominal (\u00B5A)"));
    QVERIFY(table.horizontalHeaderItem(0)->textAlignment() & Qt::AlignRight);

    // Nominal and mode columns fall back to the SI unit where the unit is no unit.
    table.setVoltageHeaders(QStringLiteral("%"));
    table.setCurrentHeaders(QStringLiteral("Exp"));
    // An empty unit counts as no unit and gives V, while mA below is a real unit and is kept.
    table.setVoltageModeHeader(QString());
    table.setCurrentModeHeader(QStringLiteral("mA"));
    QCOMPARE(header(0), QStringLiteral("Vset (%)"));
    QCOMPARE(header(4), QStringLiteral("Vnominal (V)"));
    QCOMPARE(header(5), QStringLiteral("Iset (Exp)"));
    QCOMPARE(header(8), QStringLiteral("Inominal (A)"));
    QCOMPARE(header(3), QStringLiteral("Vmode (V)"));
    QCOMPARE(header(7), QStringLiteral("Imode (mA)"));
}

// Every title change has the header measure its sized columns again, so a set of
// titles is announced once.
void TestChannelTable::defaultHeadersReachTheHeaderAsOneChange()
{
    ChannelTable table;
    // Moves some titles away from their defaults, since resetting titles that already match would
    // announce nothing, as the second reset below shows.
    table.setVoltageHeaders(QStringLiteral("kV"));
    table.setCurrentModeHeader(QStringLiteral("uA"));
    // The signal spy stores arguments by their meta type, so the orientation type is registered
    // before the spy is created.
    qRegisterMetaType<Qt::Orientation>();
    QSignalSpy changes(table.model(), &QAbstractItemModel::headerDataChanged);

    table.setDefaultHeaders();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
    // The single signal spans the whole header, sections 0 to 14, although the titles that differ
    // lie within a smaller range.
    QCOMPARE(changes.at(0).at(1).toInt(), 0);
    QCOMPARE(changes.at(0).at(2).toInt(), ChannelTable::ColumnCount - 1);
    QCOMPARE(table.horizontalHeaderItem(1)->text(), QStringLiteral("Vmeasure (V)"));
    // The default unit of the current mode is mA, not the plain ampere that an empty voltage
    // unit's counterpart might suggest.
    QCOMPARE(table.horizontalHeaderItem(7)->text(), QStringLiteral("Imode (mA)"));

    // Nothing changed, nothing announced; a single title announces itself.
    table.setDefaultHeaders();
    QCOMPARE(changes.size(), 1);
    table.setHeader(ChannelTable::StatusColumn, QStringLiteral("State"));
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(1).at(1).toInt(), int(ChannelTable::StatusColumn));
}

void TestChannelTable::cellKeepsTextAndAlignment()
{
    // Units and precision come formatted from the module; the table shows them as given.
    ChannelTable table;
    table.setupColumns(2);
    // The group separator and trailing zero must survive, which they would not if the table parsed
    // the text and printed it again.
    table.setCell(1, ChannelTable::VoltageSetColumn, QStringLiteral("1,234.50"), Qt::white);
    table.setCell(
        1, ChannelTable::CurrentMeasureColumn, QStringLiteral("2.50000 \u00B5A"), Qt::white);
    QCOMPARE(table.item(1, 0)->text(), QStringLiteral("1,234.50"));
    QCOMPARE(table.item(1, 6)->text(), QStringLiteral("2.50000 \u00B5A"));
    QCOMPARE(table.item(1, 0)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(table.item(1, 0)->background().color(), QColor(Qt::white));
}

void TestChannelTable::markers_data()
{
    QTest::addColumn<bool>("kill");
    QTest::addColumn<bool>("delayedTrip");
    QTest::addColumn<QString>("toolTip");

    // The tool tip belongs to the delayed trip alone: the row with kill only expects none, and the
    // row with both expects just this text.
    const QString delayed = QStringLiteral("Channel is configured for Delayed Trip.");
    QTest::newRow("none") << false << false << QString();
    QTest::newRow("kill") << true << false << QString();
    QTest::newRow("delayed trip") << false << true << delayed;
    QTest::newRow("kill and delayed trip") << true << true << delayed;
}

void TestChannelTable::markers()
{
    QFETCH(bool, kill);
    QFETCH(bool, delayedTrip);
    QFETCH(QString, toolTip);

    ChannelTable table;
    table.setupColumns(4);
    table.setKillEnabled(kill);
    table.setDelayedTrip(3, delayedTrip);
    QCOMPARE(table.killEnabled(), kill);

    // The flags are read when a cell is written, not before.
    QTableWidgetItem *before = table.item(3, ChannelTable::CurrentSetColumn);
    // Setting a flag creates no cell, so a row that has not been written yet stays empty.
    QVERIFY(!before);
    table.setCell(3, ChannelTable::CurrentSetColumn, QStringLiteral("1.000"), Qt::white);
    QTableWidgetItem *cell = table.item(3, ChannelTable::CurrentSetColumn);
    QCOMPARE(cell->data(ChannelTableItemDelegate::KillEnabledRole).toBool(), kill);
    QCOMPARE(cell->data(ChannelTableItemDelegate::DelayedTripRole).toBool(), delayedTrip);
    QCOMPARE(cell->toolTip(), toolTip);
    QVERIFY(table.item(3, ChannelTable::CurrentMeasureColumn) == nullptr);

    // Other rows and columns carry none of the row's flags.
    table.setCell(2, ChannelTable::CurrentSetColumn, QStringLiteral("1.000"), Qt::white);
    QVERIFY(table.item(2, 5)->toolTip().isEmpty());
    table.setCell(3, ChannelTable::VoltageSetColumn, QStringLiteral("1.0"), Qt::white);
    // An invalid value means the role was never stored here, which is stricter than finding it
    // stored as false.
    QVERIFY(!table.item(3, 0)->data(ChannelTableItemDelegate::KillEnabledRole).isValid());
}

void TestChannelTable::lowCurrentRangeMarksMeasuredCurrent()
{
    ChannelTable table;
    table.setupColumns(3);
    // The range flag comes with the status word and is applied when the measured current is next
    // written, so the status must be set first.
    table.setChannelStatus(
        1, ChannelControl(), ChannelStatus::fromVqslStatusWord(On | LowCurrentRange));
    table.setCell(1, ChannelTable::CurrentMeasureColumn, QStringLiteral("2.5 \u00B5A"), Qt::white);
    QTableWidgetItem *cell = table.item(1, ChannelTable::CurrentMeasureColumn);
    QVERIFY(cell->data(ChannelTableItemDelegate::LowCurrentRangeRole).toBool());
    QCOMPARE(cell->toolTip(), QStringLiteral("Channel is in Low Current Range."));

    // The flag must go away again too: after a status without the bit, the next write clears both
    // the role and the tool tip.
    table.setChannelStatus(1, ChannelControl(), ChannelStatus::fromVqslStatusWord(On));
    table.setCell(1, ChannelTable::CurrentMeasureColumn, QStringLiteral("2.5 mA"), Qt::white);
    cell = table.item(1, ChannelTable::CurrentMeasureColumn);
    QVERIFY(!cell->data(ChannelTableItemDelegate::LowCurrentRangeRole).toBool());
    QVERIFY(cell->toolTip().isEmpty());
}

void TestChannelTable::paintShowsStatusColourAndBlueLetters()
{
    ChannelTable table;
    showTable(table, 3);
    // Selected cells are painted differently, so a selection left by the setup would disturb the
    // pixels read below.
    table.clearSelection();
    // The kill flag holds for the whole table, but a cell keeps the value it was written with.
    // Switching it off between the two writes puts a marked and an unmarked cell into the same
    // image.
    table.setKillEnabled(true);
    table.setCell(0, ChannelTable::CurrentSetColumn, QStringLiteral("1.000"), Qt::white);
    table.setKillEnabled(false);
    table.setCell(1, ChannelTable::CurrentSetColumn, QStringLiteral("1.000"), Qt::white);
    table.setChannelStatus(0, ChannelControl(), ChannelStatus::fromVqslStatusWord(CurrentTrip));
    table.setChannelStatus(1, ChannelControl(), ChannelStatus::fromVqslStatusWord(CurrentTrip));
    table.setCell(0, ChannelTable::VoltageSetColumn, QStringLiteral("5.0"), Qt::red);
    // Both rows have the same tripped status. Selecting this one alone lets the two status cells
    // be compared in one image.
    table.selectionModel()->select(
        table.model()->index(1, ChannelTable::StatusColumn), QItemSelectionModel::Select);

    const QImage image = table.viewport()->grab().toImage();
    auto rectOf = [&table](int row, int column) {
        // Cuts two pixels off each side, so that grid lines do not count as cell content.
        return table.visualRect(table.model()->index(row, column)).adjusted(2, 2, -2, -2);
    };
    // Samples halfway down the cell, four pixels in from its left edge: two cut off by rectOf()
    // and two more here.
    auto leftEdgeColour = [&](int row, int column) {
        const QRect rect = rectOf(row, column);
        return image.pixelColor(rect.left() + 2, rect.center().y());
    };

    // The number of blue pixels depends on the font, so the test asks just for some in the marked
    // cell and for none in the other.
    QVERIFY(bluePixels(image, rectOf(0, ChannelTable::CurrentSetColumn)) > 0);
    QCOMPARE(bluePixels(image, rectOf(1, ChannelTable::CurrentSetColumn)), 0);
    QCOMPARE(leftEdgeColour(0, ChannelTable::StatusColumn), QColor(Qt::red));
    // A selected status cell shows its frame instead of its colour.
    QVERIFY(leftEdgeColour(1, ChannelTable::StatusColumn) != QColor(Qt::red));
    // Value columns never show their stored background.
    QVERIFY(leftEdgeColour(0, ChannelTable::VoltageSetColumn) != QColor(Qt::red));
    // A state cell never written (a load module leaves CV and CC alone) has no
    // colour to fill with and shows the table's own background, not black.
    QCOMPARE(leftEdgeColour(2, ChannelTable::ConstantVoltageColumn),
        leftEdgeColour(2, ChannelTable::VoltageSetColumn));
}

void TestChannelTable::setupForFewerChannelsKeepsFlags()
{
    ChannelTable table;
    table.setupColumns(16);
    // Channel 12 loses its row when the table shrinks to 8 and gets it back with 16. The flag is
    // kept apart from the cells, so it must still be applied to the first write afterwards.
    table.setDelayedTrip(12, true);
    table.setupColumns(8);
    QCOMPARE(table.rowCount(), 8);
    // After the setup the current cell is the first one, even when rows were removed.
    QCOMPARE(table.currentRow(), 0);
    QCOMPARE(table.currentColumn(), 0);

    table.setupColumns(16);
    table.setCell(12, ChannelTable::CurrentSetColumn, QStringLiteral("1.0"), Qt::white);
    QVERIFY(table.item(12, ChannelTable::CurrentSetColumn)
                ->data(ChannelTableItemDelegate::DelayedTripRole)
                .toBool());
}

void TestChannelTable::zeroChannelsHaveNoCurrentCell()
{
    ChannelTable table;
    table.setupColumns(0);
    QCOMPARE(table.rowCount(), 0);
    // Without rows there is no cell to make current, and Qt reports -1. A negative channel count
    // below is treated like zero.
    QCOMPARE(table.currentRow(), -1);
    table.setupColumns(-3);
    QCOMPARE(table.rowCount(), 0);
}

void TestChannelTable::rowsOutsideTheTableAreIgnored()
{
    ChannelTable table;
    table.setupColumns(4);
    // One before the first row, one past the last of the four, and one far beyond. The calls must
    // neither fail nor make the table grow.
    for (int row : {-1, 4, 100000}) {
        table.setDelayedTrip(row, true);
        table.setChannelStatus(
            row, controlSwitchedOn(true), ChannelStatus::fromVqslStatusWord(On | LowCurrentRange));
        table.setMeasurementMode(row, ChannelControl());
        table.setCell(row, ChannelTable::VoltageSetColumn, QStringLiteral("1"), Qt::white);
        table.setRowHeader(row, QStringLiteral("x"));
    }
    // The same for columns: ColumnCount is 15, one past the last valid index of 14.
    table.setCell(0, -1, QStringLiteral("1"), Qt::white);
    table.setCell(0, ChannelTable::ColumnCount, QStringLiteral("1"), Qt::white);
    table.setHeader(-1, QStringLiteral("x"));
    table.setHeader(ChannelTable::ColumnCount, QStringLiteral("x"));
    QCOMPARE(table.rowCount(), 4);
    QCOMPARE(table.columnCount(), 15);
    for (int row = 0; row < 4; ++row)
        QVERIFY(!table.item(row, ChannelTable::StatusColumn));
}

void TestChannelTable::selectedRowsKeepSelectionOrder()
{
    ChannelTable table;
    table.setupColumns(8);
    // The setup makes a cell current, so the selection is emptied to start from a known state.
    table.clearSelection();
    QVERIFY(table.selectedRows().isEmpty());
    QVERIFY(!table.hasMultipleSelection());

    auto select = [&table](int row, int column) {
        table.selectionModel()->select(
            table.model()->index(row, column), QItemSelectionModel::Select);
    };
    select(5, 0);
    QCOMPARE(table.selectedRows(), QList<int>({5}));
    QVERIFY(!table.hasMultipleSelection());
    select(2, 1);
    // A second cell in row 5 adds no second entry. The result is 5, 2: each row once, in the order
    // it was first selected, not sorted by number.
    select(5, 3);
    QCOMPARE(table.selectedRows(), QList<int>({5, 2}));
    QVERIFY(table.hasMultipleSelection());
}

void TestChannelTable::enteredData_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("emitted");

    // Columns 0, 5, 9 and 11 are the ones that accept input; the next three rows are accepted for
    // the same reason.
    QTest::newRow("Vset") << 0 << "2.5" << true;
    QTest::newRow("Iset") << 5 << "-0.001" << true;
    QTest::newRow("R") << 9 << "1000" << true;
    QTest::newRow("K vct") << 11 << "1e-3" << true;
    // The blanks do not stop the number from being accepted, and the signal carries the text as
    // typed, blanks included.
    QTest::newRow("blanks around") << 0 << " 2.5 " << true;
    QTest::newRow("Vmeasure cannot be edited") << 1 << "2.5" << false;
    QTest::newRow("status cannot be edited") << 12 << "2.5" << false;
    // The last column is 14, so this index lies just outside and must be refused without touching
    // a cell.
    QTest::newRow("outside the columns") << 15 << "2.5" << false;
    QTest::newRow("nan") << 0 << "nan" << false;
    QTest::newRow("NaN") << 5 << "NaN" << false;
    QTest::newRow("inf") << 0 << "inf" << false;
    QTest::newRow("-inf") << 9 << "-inf" << false;
    // A valid double but too large for the module's float setters, whose range ends near 3.4e38.
    QTest::newRow("beyond single precision") << 0 << "1e39" << false;
    QTest::newRow("letters") << 0 << "abc" << false;
    QTest::newRow("number with letters") << 0 << "2.5V" << false;
    QTest::newRow("empty") << 0 << "" << false;
    // Input is read with a decimal point and no group separators, whatever the locale. The editor
    // therefore offers a shown number in that plain form, as editorGetsAPlainNumber() checks.
    QTest::newRow("decimal comma") << 0 << "2,5" << false;
    QTest::newRow("group separator") << 0 << "1,234.5" << false;
}

void TestChannelTable::enteredData()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, emitted);

    ChannelTable table;
    table.setupColumns(4);
    QSignalSpy spy(&table, &ChannelTable::cellDataChanged);
    // Called directly, without an editor, so columns that no editor would open for can be tried as
    // well.
    table.dataEntered(3, column, text);
    QCOMPARE(spy.count(), emitted ? 1 : 0);
    if (emitted)
        QCOMPARE(spy.at(0), QVariantList({3, column, text}));
}

void TestChannelTable::editingACellEmitsTheTypedText()
{
    ChannelTable table;
    showTable(table, 4);
    table.setCell(2, ChannelTable::CurrentSetColumn, QStringLiteral("1.000"), Qt::white);
    QSignalSpy spy(&table, &ChannelTable::cellDataChanged);

    QLineEdit *editor = openEditor(table, 2, ChannelTable::CurrentSetColumn);
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("1.000"));
    editor->setText(QStringLiteral("0.25"));
    QVERIFY(closeEditor(table, editor, Qt::Key_Return));

    // One commit must give one signal, or the module would be sent the value twice.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), QVariantList({2, 5, QStringLiteral("0.25")}));
    QCOMPARE(table.item(2, 5)->text(), QStringLiteral("0.25"));

    // A refused value keeps the typed text in the cell but goes nowhere.
    editor = openEditor(table, 2, ChannelTable::CurrentSetColumn);
    QVERIFY(editor);
    editor->setText(QStringLiteral("inf"));
    QVERIFY(closeEditor(table, editor, Qt::Key_Return));
    QCOMPARE(spy.count(), 1);
}

void TestChannelTable::editingANonEditableColumnIsRefused()
{
    ChannelTable table;
    showTable(table, 4);
    table.setCell(1, ChannelTable::VoltageMeasureColumn, QStringLiteral("5.0"), Qt::white);
    QVERIFY(!openEditor(table, 1, ChannelTable::VoltageMeasureColumn));

    table.setCurrentCell(1, ChannelTable::StatusColumn);
    QTest::keyClick(&table, Qt::Key_F2);
    QVERIFY(!table.viewport()->findChild<QLineEdit *>());

    // The counterpart to the two refusals: F2 does open an editor in an editable column, even
    // though this cell has not been written.
    table.setCurrentCell(1, ChannelTable::VctCoefficientColumn);
    QTest::keyClick(&table, Qt::Key_F2);
    QVERIFY(table.viewport()->findChild<QLineEdit *>());
}

void TestChannelTable::editedCellIsNotOverwritten()
{
    ChannelTable table;
    showTable(table, 4);
    table.setCell(3, ChannelTable::VoltageSetColumn, QStringLiteral("1.0"), Qt::white);
    QLineEdit *editor = openEditor(table, 3, ChannelTable::VoltageSetColumn);
    QVERIFY(editor);
    editor->setText(QStringLiteral("7"));

    // Plays the part of a regular update arriving while the operator types. The write to the
    // edited cell is dropped; those to another column and another row go through.
    table.setCell(3, ChannelTable::VoltageSetColumn, QStringLiteral("1.1"), Qt::white);
    table.setCell(3, ChannelTable::VoltageMeasureColumn, QStringLiteral("0.9"), Qt::white);
    table.setCell(2, ChannelTable::VoltageSetColumn, QStringLiteral("2.0"), Qt::white);
    // The cell still holds the text from before the edit; what was typed lives in the editor until
    // it is committed.
    QCOMPARE(table.item(3, 0)->text(), QStringLiteral("1.0"));
    QCOMPARE(table.item(3, 1)->text(), QStringLiteral("0.9"));
    QCOMPARE(table.item(2, 0)->text(), QStringLiteral("2.0"));
    QCOMPARE(editor->text(), QStringLiteral("7"));

    QVERIFY(closeEditor(table, editor, Qt::Key_Return));
    // Once the editor has closed, the cell must take updates again, or it would show the typed
    // value for good.
    table.setCell(3, ChannelTable::VoltageSetColumn, QStringLiteral("7.0"), Qt::white);
    QCOMPARE(table.item(3, 0)->text(), QStringLiteral("7.0"));
}

void TestChannelTable::droppedEditorReleasesItsCell_data()
{
    QTest::addColumn<int>("channelsBetween");
    QTest::addColumn<bool>("cleared");
    // The first number is the channel count set while the editor is open in row 5: 8 keeps that
    // row, 4 and 0 remove it.
    QTest::newRow("the module is shown again") << 8 << false;
    QTest::newRow("a module with fewer channels is shown") << 4 << false;
    QTest::newRow("the table is emptied for a reconnect") << 0 << true;
}

void TestChannelTable::droppedEditorReleasesItsCell()
{
    QFETCH(int, channelsBetween);
    QFETCH(bool, cleared);
    ChannelTable table;
    showTable(table, 8);
    QLineEdit *editor = openEditor(table, 5, ChannelTable::VoltageSetColumn);
    QVERIFY(editor);
    editor->setText(QStringLiteral("7"));

    // The view closes or drops the editor itself, without the delegate's signal.
    if (cleared)
        table.clear();
    table.setupColumns(channelsBetween);
    table.setupColumns(8);
    // A cell still taken for edited would ignore this write, and with its row rebuilt it would
    // have no item at all, hence the check for null before the text.
    table.setCell(5, ChannelTable::VoltageSetColumn, QStringLiteral("3.0"), Qt::white);
    QVERIFY(table.item(5, ChannelTable::VoltageSetColumn));
    QCOMPARE(table.item(5, ChannelTable::VoltageSetColumn)->text(), QStringLiteral("3.0"));
}

void TestChannelTable::escapeDiscardsTheEdit()
{
    ChannelTable table;
    showTable(table, 4);
    table.setCell(0, ChannelTable::ResistanceColumn, QStringLiteral("10"), Qt::white);
    QSignalSpy spy(&table, &ChannelTable::cellDataChanged);
    QLineEdit *editor = openEditor(table, 0, ChannelTable::ResistanceColumn);
    QVERIFY(editor);
    editor->setText(QStringLiteral("99"));
    QVERIFY(closeEditor(table, editor, Qt::Key_Escape));

    // Nothing may be sent for a discarded edit, and the old text stays. The write that follows
    // shows that Escape releases the cell just as Return does.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(table.item(0, 9)->text(), QStringLiteral("10"));
    table.setCell(0, ChannelTable::ResistanceColumn, QStringLiteral("11"), Qt::white);
    QCOMPARE(table.item(0, 9)->text(), QStringLiteral("11"));
}

void TestChannelTable::editorGetsAPlainNumber_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("edited");

    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << "1,234.5"
                             << "1234.5";
    // The point groups digits here and the comma is the decimal sign. Read as English, the same
    // text would not be 1234.5.
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "1.234,5"
                            << "1234.5";
    // The exponent and the trailing zero stay as shown; only the decimal sign changes.
    QTest::newRow("exponent, German") << QLocale(QLocale::German, QLocale::Germany) << "1,230E-04"
                                      << "1.230E-04";
}

void TestChannelTable::editorGetsAPlainNumber()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, shown);
    QFETCH(QString, edited);

    ChannelTable table;
    // Set before the cell is filled and edited, as the editor reads the shown text by the table's
    // locale.
    table.setLocale(locale);
    showTable(table, 2);
    table.setCell(1, ChannelTable::VoltageSetColumn, shown, Qt::white);
    QSignalSpy spy(&table, &ChannelTable::cellDataChanged);
    QLineEdit *editor = openEditor(table, 1, ChannelTable::VoltageSetColumn);
    QVERIFY(editor);
    QCOMPARE(editor->text(), edited);

    // Committing the unchanged value sends it.
    QVERIFY(closeEditor(table, editor, Qt::Key_Return));
    QCOMPARE(spy.count(), 1);
    // The signal carries the plain form, which dataEntered() accepts; the shown form with its
    // separators would be refused.
    QCOMPARE(spy.at(0).at(2).toString(), edited);
}

void TestChannelTable::applyEditedValue_data()
{
    // The two unit numbers go to the stub module and decide the conversion. An empty call text
    // stands for input that must be refused.
    QTest::addColumn<int>("voltageUnit");
    QTest::addColumn<int>("currentUnit");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("call");

    // Voltage unit 1 scales by 1000, so 2 arrives at channel 3 as 2000.
    QTest::newRow("2 kV") << 1 << 2 << 3 << 0 << "2"
                          << "vset 3 2000";
    // The blanks that dataEntered() lets through are dropped here when the number is read.
    QTest::newRow("volts unchanged") << 0 << 2 << 0 << 0 << " 12.5 "
                                     << "vset 0 12.5";
    QTest::newRow("exponent unchanged") << 3 << 2 << 0 << 0 << "1e3"
                                        << "vset 0 1000";
    // 100 percent gives the full scale itself, printed with the six digits that record() leaves.
    QTest::newRow("percent of full scale") << 2 << 2 << 1 << 0 << "100"
                                           << "vset 1 8.38861e+06";
    // Current unit 2 scales by 0.001, giving 0.0015; unit 1 in the next row scales by 0.000001, so
    // 20 becomes 0.00002.
    QTest::newRow("1.5 mA") << 0 << 2 << 1 << 5 << "1.5"
                            << "iset 1 0.0015";
    QTest::newRow("micro-ampere") << 0 << 1 << 1 << 5 << "20"
                                  << "iset 1 2e-05";
    QTest::newRow("ampere unchanged") << 0 << 3 << 1 << 5 << "0.5"
                                      << "iset 1 0.5";
    // Units that do convert voltages are set on purpose: the resistance must arrive as typed, and
    // so must the coefficient in the next row.
    QTest::newRow("resistance unconverted") << 1 << 0 << 2 << 9 << "100"
                                            << "r 2 100";
    QTest::newRow("vct unconverted") << 1 << 0 << 2 << 11 << "-0.5"
                                     << "vct 2 -0.5";
    QTest::newRow("letters") << 0 << 2 << 0 << 0 << "abc"
                             << "";
    QTest::newRow("nan") << 0 << 2 << 0 << 0 << "nan"
                         << "";
    QTest::newRow("inf") << 0 << 2 << 0 << 5 << "inf"
                         << "";
    QTest::newRow("-inf") << 0 << 2 << 0 << 11 << "-inf"
                          << "";
    // 3e38 still fits a float, but times 1000 it does not. The range must therefore be checked
    // after the conversion as well.
    QTest::newRow("overflows in kV") << 1 << 2 << 0 << 0 << "3e38"
                                     << "";
    // Here too the typed number fits a float, and it is the conversion by the full scale that
    // takes it out of range.
    QTest::newRow("overflows in percent") << 0 << 4 << 0 << 5 << "1e36"
                                          << "";
    QTest::newRow("column that cannot be edited") << 0 << 2 << 0 << 1 << "1"
                                                  << "";
    // A row is checked against the module's channels, not against a table, since
    // applyEditedValue() is given no table.
    QTest::newRow("row beyond the channels") << 0 << 2 << 8 << 0 << "1"
                                             << "";
    QTest::newRow("negative row") << 0 << 2 << -1 << 0 << "1"
                                  << "";
}

void TestChannelTable::applyEditedValue()
{
    QFETCH(int, voltageUnit);
    QFETCH(int, currentUnit);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, call);

    RecordingModule module;
    module.setUnitFields(voltageUnit, currentUnit);
    const bool sent = ChannelTable::applyEditedValue(&module, row, column, text);
    // The result must agree with what happened: true goes with exactly one setter call, false with
    // none.
    QCOMPARE(sent, !call.isEmpty());
    QCOMPARE(module.calls, call.isEmpty() ? QStringList() : QStringList({call}));
    // No module may be selected when text arrives, so a null pointer must be refused rather than
    // used.
    QVERIFY(!ChannelTable::applyEditedValue(nullptr, 0, 0, QStringLiteral("1")));
}

// Widgets need a full QApplication, which this macro creates, unlike the guiless one for tests
// without widgets.
QTEST_MAIN(TestChannelTable)
#include "tst_channeltable.moc"
