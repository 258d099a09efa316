// The system overview on its own: its form, the columns it gives modules, how
// reports fill and grow the table in each view, and what its item delegate
// draws for each kind of cell.

#include "dialogoverview.h"
#include "overviewitemdelegate.h"
#include "ui_dialogoverview.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// The blue fill differs from the three pens the delegate is expected to use, so an exact colour
// comparison tells which text, if any, a pixel belongs to.
const QColor background(0, 0, 255);
const QColor dark(40, 40, 40);
const QColor grey(80, 80, 80);
const QColor white(255, 255, 255);

// Where the pixels of one colour lie in a picture; empty when there are none.
QRect extentOf(const QImage &image, const QColor &color)
{
    // Starts as a null rectangle. Uniting a null rectangle with another gives the other, so the
    // first matching pixel sets the extent and later ones only widen it.
    QRect extent;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == color)
                extent |= QRect(x, y, 1, 1);
        }
    }
    return extent;
}

// Compares colours exactly, so a single blended edge pixel makes it false. Callers therefore have
// to draw without antialiasing.
bool onlyColors(const QImage &image, const QList<QColor> &allowed)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!allowed.contains(image.pixelColor(x, y)))
                return false;
        }
    }
    return true;
}

} // namespace

// The dialog tests share one layout: row 0 holds the running state, row 1 the units and row n + 2
// channel n, with one column per module. They send reports through the dialog's update methods and
// read the cells back through the helpers below. The form test and the delegate tests build their
// own objects and leave m_dialog alone.
class TestOverview : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formAsSetupLeavesIt();
    void dialogSetsUpItsTable();
    void modulesGetColumnsUpToTheLimit();
    void channelReportsGrowTheTable();
    void viewModes_data();
    void viewModes();
    void viewChangesWithTheNextReport();
    void runningStateTakesItsRow();
    void clearingStartsAfresh();

    void delegatePaints_data();
    void delegatePaints();
    void delegateWithoutModelDrawsNothing();
    void delegateElidesWhatDoesNotFit_data();
    void delegateElidesWhatDoesNotFit();

private:
    QTableWidget *table() const
    {
        return m_dialog->findChild<QTableWidget *>(QStringLiteral("table"));
    }
    // A cell without an item and a cell with an empty text both come back empty, so a comparison
    // with QString() accepts either.
    QString text(int row, int column) const
    {
        QTableWidgetItem *item = table()->item(row, column);
        return item ? item->text() : QString();
    }
    // One item carries both values of a cell: the first as its ordinary text, the second under
    // SecondTextRole, which the delegate draws beside it.
    QString second(int row, int column) const
    {
        QTableWidgetItem *item = table()->item(row, column);
        return item ? item->data(OverviewItemDelegate::SecondTextRole).toString() : QString();
    }
    QString rowHeader(int row) const
    {
        QTableWidgetItem *item = table()->verticalHeaderItem(row);
        return item ? item->text() : QString();
    }
    // The argument is the button's object name in the form, not its caption. The lookup result is
    // used unchecked, so the name must exist.
    void click(const char *button)
    {
        m_dialog->findChild<QPushButton *>(QLatin1String(button))->click();
    }

    std::unique_ptr<DialogOverview> m_dialog;
};

// Runs before each test function and each data row, so columns, stored texts and the chosen view
// never carry over from one case to the next.
void TestOverview::init()
{
    m_dialog = std::make_unique<DialogOverview>();
}

void TestOverview::cleanup()
{
    m_dialog.reset();
}

void TestOverview::formAsSetupLeavesIt()
{
    // A plain QDialog takes the form here, which keeps the constructor of DialogOverview out of
    // the picture: the table is still 0 by 0, while the finished dialog has 10 by 10.
    QDialog dialog;
    Ui_DialogOverview form;
    form.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), QStringLiteral("DialogOverview"));
    QCOMPARE(dialog.size(), QSize(812, 596));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("System Overview"));
    QCOMPARE(form.table->rowCount(), 0);
    QCOMPARE(form.table->columnCount(), 0);
    QVERIFY(form.table->isEnabled());
    QCOMPARE(form.table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(form.table->alternatingRowColors());
    const QList<QPair<QPushButton *, QString>> buttons = {{form.showVoltages, "Show Voltages"},
        {form.showCurrents, "Show Currents"}, {form.showBoth, "Show Both"}};
    // The position in the list is also the expected position in the layout, so reordering the
    // buttons in the form fails here.
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton *button = buttons.at(i).first;
        QCOMPARE(button->text(), buttons.at(i).second);
        QVERIFY(button->isEnabled());
        QVERIFY(!button->isCheckable());
        QCOMPARE(form.horizontalLayout->indexOf(button), i);
    }
    QCOMPARE(form.verticalLayout->indexOf(form.table), 1);
}

void TestOverview::dialogSetsUpItsTable()
{
    QTableWidget *t = table();
    QVERIFY(m_dialog->windowFlags() & Qt::Window);
    // Ten rows are the status row, the units row and channels 0 to 7; channel 7 is therefore row
    // 9.
    QCOMPARE(t->rowCount(), 10);
    QCOMPARE(t->columnCount(), 10);
    QCOMPARE(t->selectionMode(), QAbstractItemView::NoSelection);
    QVERIFY(t->alternatingRowColors());
    QVERIFY(qobject_cast<OverviewItemDelegate *>(t->itemDelegate()));
    QCOMPARE(t->itemDelegate()->parent(), t);
    QCOMPARE(t->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    // Never so narrow that two values side by side are cut: the table scrolls.
    const QFontMetrics metrics(t->font());
    QVERIFY(t->horizontalHeader()->minimumSectionSize()
        >= 2 * metrics.horizontalAdvance(QStringLiteral("-0000.000")));
    QCOMPARE(rowHeader(0), QStringLiteral("Module Status"));
    QCOMPARE(rowHeader(1), QStringLiteral("Units"));
    QCOMPARE(rowHeader(2), QStringLiteral("Channel 0"));
    QCOMPARE(rowHeader(9), QStringLiteral("Channel 7"));
    QCOMPARE(t->rowHeight(5), 20);
    // The columns carry default units before any module is added. Both texts are filled, so a new
    // dialog starts in the view that shows voltage and current.
    for (int column = 0; column < 10; ++column) {
        QCOMPARE(text(1, column), QStringLiteral("V"));
        QCOMPARE(second(1, column), QStringLiteral("mA"));
    }
    // No cell can be edited in place.
    m_dialog->show();
    // F2 is the usual edit key and acts on the current cell, so one has to be set first. An open
    // editor would be a QLineEdit somewhere below the table.
    t->setCurrentCell(3, 0);
    QTest::keyClick(t, Qt::Key_F2);
    QVERIFY(!t->findChild<QLineEdit *>());
}

void TestOverview::modulesGetColumnsUpToTheLimit()
{
    for (int i = 0; i < 12; ++i)
        m_dialog->addModule(1000 + i, QStringLiteral("0.%1").arg(i), QStringLiteral("M71T3"),
            QStringLiteral("1.2<3>"));
    // Twelve modules compete for ten columns: 1000 to 1009 get one in the order they were added,
    // while 1010 and 1011 are left out.
    QCOMPARE(m_dialog->modules().size(), 10);
    QCOMPARE(m_dialog->modules().first(), 1000);
    QCOMPARE(m_dialog->modules().last(), 1009);
    // Column 4 belongs to the fifth module, 1004. The angle brackets in its version must arrive
    // escaped, because the tooltip is rich text and would take them for a tag.
    QTableWidgetItem *header = table()->horizontalHeaderItem(4);
    QVERIFY(header);
    QCOMPARE(header->text(), QStringLiteral("0.4"));
    QCOMPARE(header->toolTip(),
        QStringLiteral("<table><tr><td>Serial number</td><td>1004</td></tr><tr><td>Firmware</td>"
                       "<td>M71T3</td></tr><tr><td>Version</td><td>1.2&lt;3&gt;</td></tr>"
                       "</table>"));

    // Reports of the modules without a column change nothing.
    m_dialog->updateChannelVoltageMeasure(1011, 0, QStringLiteral("99.0"));
    m_dialog->updateChannelVoltageUnit(1010, 0, QStringLiteral("kV"));
    m_dialog->updateModuleRunningState(1010, QStringLiteral("HV On"), Qt::black);
    // Every column is checked, since a report for an unlisted module could otherwise end up in any
    // of them.
    for (int column = 0; column < 10; ++column) {
        QCOMPARE(text(0, column), QString());
        QCOMPARE(text(1, column), QStringLiteral("V"));
        QCOMPARE(text(2, column), QString());
    }
    // A module already listed keeps its column.
    m_dialog->addModule(1003, QStringLiteral("0.33"), QString(), QString());
    // Adding a listed serial number again updates the header in place: 1003 stays in column 3 and
    // its title changes from 0.3 to 0.33.
    QCOMPARE(m_dialog->modules().indexOf(1003), 3);
    QCOMPARE(table()->horizontalHeaderItem(3)->text(), QStringLiteral("0.33"));
}

void TestOverview::channelReportsGrowTheTable()
{
    m_dialog->addModule(7, QStringLiteral("6.0"), QString(), QString());
    // A module not added yet gets the next free column from its first report.
    m_dialog->updateChannelVoltage(8, 0, 1.0f, QStringLiteral("V"));
    QCOMPARE(m_dialog->modules(), (QList<int> {7, 8}));

    // Channel 9 needs row 11, so the table grows from 10 to 12 rows. The skipped channel 8 gets
    // its row and header too.
    m_dialog->updateChannelVoltageMeasure(8, 9, QStringLiteral("901.5"));
    QCOMPARE(table()->rowCount(), 12);
    QCOMPARE(rowHeader(10), QStringLiteral("Channel 8"));
    QCOMPARE(rowHeader(11), QStringLiteral("Channel 9"));
    QCOMPARE(text(11, 1), QStringLiteral("901.5"));
    QCOMPARE(table()->rowHeight(11), 20);

    // Channel 63 is the highest one accepted and lands in row 65, which makes 66 rows. Channel 64
    // would need a 67th row and is dropped; channel -1 adds none either.
    m_dialog->updateChannelVoltageMeasure(7, 63, QStringLiteral("63"));
    QCOMPARE(table()->rowCount(), 66);
    QCOMPARE(text(65, 0), QStringLiteral("63"));
    m_dialog->updateChannelVoltageMeasure(7, 64, QStringLiteral("64"));
    m_dialog->updateChannelCurrentMeasure(7, -1, QStringLiteral("-1"));
    QCOMPARE(table()->rowCount(), 66);
}

// Each list holds the first and the second text expected in a cell. The views of a single quantity
// put it in the first text and leave the second empty.
void TestOverview::viewModes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("channel");
    QTest::addColumn<QStringList>("units");
    QTest::newRow("voltages") << "showVoltages" << QStringList {"1500.0", ""}
                              << QStringList {"kV", ""};
    QTest::newRow("currents") << "showCurrents" << QStringList {"0.250", ""}
                              << QStringList {"mA", ""};
    QTest::newRow("both") << "showBoth" << QStringList {"1500.0", "0.250"}
                          << QStringList {"kV", "mA"};
}

void TestOverview::viewModes()
{
    QFETCH(QString, button);
    QFETCH(QStringList, channel);
    QFETCH(QStringList, units);
    // The view is chosen before the reports, because a cell takes on a new view only when it is
    // next written.
    click(button.toLatin1().constData());
    m_dialog->addModule(5, QStringLiteral("0.1"), QString(), QString());
    // kV differs from the default V, so the units row can only match if this report was taken
    // over.
    m_dialog->updateChannelVoltageUnit(5, 0, QStringLiteral("kV"));
    m_dialog->updateChannelCurrentUnit(5, 0, QStringLiteral("mA"));
    m_dialog->updateChannelVoltageMeasure(5, 3, QStringLiteral("1500.0"));
    m_dialog->updateChannelCurrentMeasure(5, 3, QStringLiteral("0.250"));
    // Channel 3 is row 5.
    QCOMPARE(text(5, 0), channel.at(0));
    QCOMPARE(second(5, 0), channel.at(1));
    QCOMPARE(text(1, 0), units.at(0));
    QCOMPARE(second(1, 0), units.at(1));
}

void TestOverview::viewChangesWithTheNextReport()
{
    m_dialog->addModule(5, QStringLiteral("0.1"), QString(), QString());
    m_dialog->updateChannelVoltageMeasure(5, 0, QStringLiteral("10.0"));
    m_dialog->updateChannelCurrentMeasure(5, 0, QStringLiteral("0.5"));
    click("showCurrents");
    // The click alone leaves the cell as it was: the voltage 10.0 stays although currents are now
    // selected.
    QCOMPARE(text(2, 0), QStringLiteral("10.0"));
    // A voltage report redraws the cell, which now shows the current.
    m_dialog->updateChannelVoltageMeasure(5, 0, QStringLiteral("11.0"));
    // The current 0.5 was reported while another view was active, so the dialog has to keep the
    // latest text of both quantities whatever it is showing.
    QCOMPARE(text(2, 0), QStringLiteral("0.5"));
    QCOMPARE(m_dialog->displayMode(), DialogOverview::ShowCurrents);
}

void TestOverview::runningStateTakesItsRow()
{
    m_dialog->addModule(5, QStringLiteral("0.1"), QString(), QString());
    m_dialog->addModule(6, QStringLiteral("0.2"), QString(), QString());
    // The second module is used so that a report written to a fixed first column would be noticed.
    m_dialog->updateModuleRunningState(6, QStringLiteral("Ramping"), QColor(Qt::red));
    QCOMPARE(text(0, 1), QStringLiteral("Ramping"));
    QCOMPARE(table()->item(0, 1)->foreground().color(), QColor(Qt::red));
    QCOMPARE(text(0, 0), QString());
}

void TestOverview::clearingStartsAfresh()
{
    m_dialog->addModule(5, QStringLiteral("0.1"), QString(), QString());
    m_dialog->addModule(6, QStringLiteral("0.2"), QString(), QString());
    m_dialog->updateChannelVoltageUnit(6, 0, QStringLiteral("kV"));
    // Channel 12 grows the table to row 14, which lets the test see what clearing does to added
    // rows.
    m_dialog->updateChannelVoltageMeasure(6, 12, QStringLiteral("12.0"));
    m_dialog->updateChannelCurrentMeasure(6, 12, QStringLiteral("0.12"));
    m_dialog->updateModuleRunningState(6, QStringLiteral("HV On"), Qt::black);

    // Clearing removes modules, column headers and cell texts and puts the units back to V and mA.
    // The rows stay, so row 14 is still headed Channel 12.
    m_dialog->clearModules();
    QVERIFY(m_dialog->modules().isEmpty());
    QVERIFY(!table()->horizontalHeaderItem(1));
    QCOMPARE(text(0, 1), QString());
    QCOMPARE(text(14, 1), QString());
    QCOMPARE(text(1, 1), QStringLiteral("V"));
    QCOMPARE(second(1, 1), QStringLiteral("mA"));
    QCOMPARE(rowHeader(0), QStringLiteral("Module Status"));
    QCOMPARE(rowHeader(14), QStringLiteral("Channel 12"));

    // A module now in the second column shows the texts last stored there
    // until its own reports replace them.
    m_dialog->addModule(9, QStringLiteral("0.9"), QString(), QString());
    // Two modules are added again so that 10 gets column 1, the one module 6 had before.
    m_dialog->addModule(10, QStringLiteral("0.10"), QString(), QString());
    click("showBoth");
    m_dialog->updateChannelVoltageMeasure(10, 12, QStringLiteral("13.0"));
    QCOMPARE(text(14, 1), QStringLiteral("13.0"));
    QCOMPARE(second(14, 1), QStringLiteral("0.12"));
    m_dialog->updateChannelCurrentMeasure(10, 12, QStringLiteral("0.13"));
    QCOMPARE(second(14, 1), QStringLiteral("0.13"));
}

void TestOverview::delegatePaints_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("selected");
    // Colour of the first text (invalid: none drawn) and of the second text
    // (invalid: none drawn), and whether a text lies in the left half.
    QTest::addColumn<QColor>("firstColor");
    QTest::addColumn<QColor>("rightColor");

    // A lone text is drawn grey at the right edge whether it is the first or the second. Only with
    // two texts does the first get its own pen, dark or, when selected, white.
    QTest::newRow("one text") << "1234.5"
                              << "" << false << QColor() << grey;
    QTest::newRow("one text, selected") << "1234.5"
                                        << "" << true << QColor() << grey;
    QTest::newRow("two texts") << "1234.5"
                               << "0.250" << false << dark << grey;
    QTest::newRow("two texts, selected") << "1234.5"
                                         << "0.250" << true << white << grey;
    QTest::newRow("second text only") << ""
                                      << "0.250" << false << QColor() << grey;
    QTest::newRow("no text") << ""
                             << "" << false << QColor() << QColor();
    // Thirty-two digits cannot fit in half a cell, so this row checks that the first text stays
    // clear of the second.
    QTest::newRow("long first text is clipped") << "88888888888888888888888888888888"
                                                << "1" << false << dark << grey;
}

void TestOverview::delegatePaints()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, selected);
    QFETCH(QColor, firstColor);
    QFETCH(QColor, rightColor);

    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), first, Qt::DisplayRole);
    // With no second text the role stays unset, so the delegate sees an invalid value there, as
    // for an item that never had one.
    if (!second.isEmpty())
        model.setData(model.index(0, 0), second, OverviewItemDelegate::SecondTextRole);

    OverviewItemDelegate delegate;
    QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), model.index(0, 0)), QSize(120, 20));

    // The picture is larger than the cell on all sides, so text drawn outside the cell shows up in
    // the extents measured below.
    QImage image(240, 40, QImage::Format_RGB32);
    image.fill(background);
    const QRect cell(20, 10, 161, 20); // x1 20, x2 180, so half is 80
    QStyleOptionViewItem option;
    option.rect = cell;
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    {
        // The painter lives only in this block, so painting has ended before the pixels are read.
        QPainter painter(&image);
        // Unblended glyphs, so that every text pixel has its pen's colour.
        QFont font = painter.font();
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        delegate.paint(&painter, option, model.index(0, 0));
    }

    const QList<QColor> pens = {dark, grey, white};
    // This also rules out a selection background: a selected cell may change a pen but not fill
    // its area.
    QVERIFY(onlyColors(image, QList<QColor> {background} + pens));
    const int x1 = cell.left();
    const int x2 = cell.right();
    const int half = cell.width() / 2;
    // The corners are inclusive. With x1 20, x2 180 and half 80, the left half spans x 20 to 96
    // and the right part x 20 to 177.
    const QRect leftHalf(QPoint(x1, cell.top()), QPoint(x1 + half - 4, cell.bottom()));
    const QRect rightPart(QPoint(x1, cell.top()), QPoint(x2 - 3, cell.bottom()));

    // Each pen must be the first text's colour, the right text's colour or absent from the
    // picture. An invalid expected colour equals no pen, so a text that should be missing falls
    // through to the last branch.
    for (const QColor &pen : pens) {
        const QRect extent = extentOf(image, pen);
        if (pen == firstColor) {
            QVERIFY2(!extent.isEmpty(), "first text not drawn");
            QVERIFY(leftHalf.contains(extent));
            // Right-aligned: it ends within a few pixels of its rectangle's edge.
            QVERIFY2(extent.right() >= leftHalf.right() - 3,
                qPrintable(QString::number(extent.right())));
        } else if (pen == rightColor) {
            // The right text has to end between x 174 and 177. Next to a first text it must also
            // start at x 100 or later; alone it may use the whole width.
            QVERIFY2(!extent.isEmpty(), "right text not drawn");
            QVERIFY(rightPart.contains(extent));
            QVERIFY2(extent.right() >= rightPart.right() - 3,
                qPrintable(QString::number(extent.right())));
            // Nothing of it in the left half of a two-text cell.
            if (firstColor.isValid())
                QVERIFY(extent.left() >= x1 + half);
        } else {
            QVERIFY2(extent.isEmpty(), qPrintable(pen.name()));
        }
    }
}

void TestOverview::delegateWithoutModelDrawsNothing()
{
    OverviewItemDelegate delegate;
    QImage image(100, 20, QImage::Format_RGB32);
    image.fill(background);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    {
        QPainter painter(&image);
        // An invalid index has no model behind it. The option covers the whole picture, so
        // anything drawn for it would be found.
        delegate.paint(&painter, option, QModelIndex());
    }
    QVERIFY(onlyColors(image, {background}));
    QVERIFY(!delegate.createEditor(nullptr, option, QModelIndex()));
}

void TestOverview::delegateElidesWhatDoesNotFit_data()
{
    QTest::addColumn<QString>("text");
    // Measuring the room in digit widths keeps the cases independent of the font the test machine
    // uses.
    QTest::addColumn<int>("room"); // in widths of "8"
    QTest::addColumn<bool>("fits");
    QTest::newRow("fits") << "1500.5" << 10 << true;
    QTest::newRow("just fits") << "1500.5" << 7 << true;
    QTest::newRow("too wide") << "-1500.500" << 5 << false;
    QTest::newRow("empty") << "" << 0 << true;
}

void TestOverview::delegateElidesWhatDoesNotFit()
{
    QFETCH(QString, text);
    QFETCH(int, room);
    QFETCH(bool, fits);
    const QFontMetrics metrics(QApplication::font());
    const int width = room * metrics.horizontalAdvance(QLatin1Char('8'));
    const QString shown = OverviewItemDelegate::fittedText(metrics, text, width);
    if (fits) {
        QCOMPARE(shown, text);
        return;
    }
    // The end of a number stays; the ellipsis shows that its beginning is missing.
    QVERIFY2(shown.startsWith(QChar(0x2026)), qPrintable(shown));
    // Dropping the one-character ellipsis must leave a suffix of the original, as "0.500" would be
    // of "-1500.500".
    QVERIFY(text.endsWith(shown.mid(1)));
    // The ellipsis counts towards the width, so the shortened text as a whole has to fit.
    QVERIFY(metrics.horizontalAdvance(shown) <= width);
}

// Provides the main function and the application object, which the widgets and the
// QApplication::font() call above depend on.
QTEST_MAIN(TestOverview)
#include "tst_overview.moc"
