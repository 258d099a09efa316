// Poll cycle: the refresh timer's tick reads the current module's channels into
// the table and the channel panels, about once a second the connection states
// and crates, every sixth tick the module panels, and feeds the open dialogs.

#include "varncontrol.h"

#include "basecontroller.h"
#include "basecrate.h"
#include "basemodule.h"
#include "channeltableitemdelegate.h"
#include "ui_varncontrol.h"
#include "varnlogging.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <climits>
#include <limits>

namespace {
// A module never has more channels than this; a larger answer is not trusted.
constexpr int maximumChannels = 64;
// Delay before the module panels and the overview are read. They run from the event loop after the
// tick has returned, so one tick does not do all the device reads in one go.
constexpr int deferMs = 20;
// The counter is compared with "greater than" after it is raised, so the refresh falls on the tick
// after this many: counts 1 to 5 pass, count 6 triggers and starts again from 0.
constexpr int ticksPerModuleRefresh = 5;
// A longer article is cut to this many characters and gets three dots, with the full text in the
// tool tip.
constexpr int articleLength = 20;

// Modules with this firmware name show a measurement mode in the status column instead of a
// channel status, and have their own menus. The channel menu compares with the same text.
const QString loadModuleName = QStringLiteral("C93Y1");
// When a module of this name reports no article, its decoder release takes the article's place.
const QString vmeDecoderModuleName = QStringLiteral("B46R8");

// The L in the pattern applies the locale's separators: 1234.5 becomes "1,234.5" in an English
// locale. Beyond six digits the number turns to exponent form.
QString plainNumber(double value)
{
    return QStringLiteral("%L1").arg(value, 0, 'g', 6);
}

// Rounds for the labels, with a point whatever the locale: 23.96 shows as "24.0".
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// Six significant digits hide the tail a float gains when widened to double: 0.1f is about
// 0.100000001 and still reads "0.1". The result has no locale separators; it fills tool tips and
// the ramp speed edits.
QString sixDigits(double value)
{
    return QString::number(value, 'g', 6);
}

using ModuleValue = Known<float>;

// The update signals' floats carry a value the device has not reported as not a number, so
// that a dialog or the recorder shows an empty field for it instead of a 0.
const float unknownValue = std::numeric_limits<float>::quiet_NaN();

// Reduces a read with its known flag to the one float a signal can carry. Receivers have to test
// for not-a-number, since it compares unequal even to itself.
float orUnknown(const Known<float> &read)
{
    return read.known ? read.value : unknownValue;
}

// The macro only marks the text for the translation tools; the translation itself happens where
// VarnControl::tr() is called on it. The context named here has to stay the class used in those
// calls.
const char unknownTip[] =
    QT_TRANSLATE_NOOP("VarnControl", "The device has not reported this value.");
// Written into cells, sent in the text signals and compared again in writeUnknownCell(), so the
// cell check there relies on this very text.
const QString unknownText = QStringLiteral("?");

// One cell whose value the device has not reported: "?", never a number of the back-end's
// own making.
void writeUnknownCell(ChannelTable *table, int row, int column)
{
    // The poll comes here on each tick for as long as the value is missing, so a cell that is
    // already right is left alone. The background is part of the test: a "?" on grey, left by
    // showUnknownChannelRow(), has to be turned white.
    const QTableWidgetItem *item = table->item(row, column);
    if (item && item->text() == unknownText && item->background().color() == QColor(Qt::white)
        && !item->toolTip().isEmpty())
        return;
    table->setCell(row, column, unknownText, Qt::white);
    // The item is fetched again because setCell() may have had to create it; the pointer from
    // before could be null.
    QTableWidgetItem *written = table->item(row, column);
    if (written && written->text() == unknownText)
        written->setToolTip(VarnControl::tr(unknownTip));
}

// A value label shows "?" for a value that was never read, never a number of the back-end's
// own making.
void showModuleValue(QLabel *label, const ModuleValue &read, const QString &text)
{
    // The caller formats the text beforehand even for an unknown value, and that text is dropped
    // here. The tool tip gives more digits than the label: 23.9567 shows as "24.0" with "23.9567"
    // in the tip.
    if (read.known) {
        label->setText(text);
        label->setToolTip(sixDigits(read.value));
    } else {
        label->setText(QStringLiteral("?"));
        label->setToolTip(VarnControl::tr(unknownTip));
    }
}

// Truncates toward zero; a device speed beyond the int range (or not a number)
// must not reach the float-to-int conversion, whose result would be undefined.
int truncatedFanSpeed(float speed)
{
    // The comparison is negated so that not-a-number lands here too: it is not less than zero, so
    // it gives 0, while -3e9 gives INT_MIN.
    if (!(speed > float(INT_MIN)))
        return speed < 0.0f ? INT_MIN : 0;
    // As a float INT_MAX rounds up to 2147483648, one more than an int holds. The strict
    // comparison therefore rejects that value as well; the next smaller float, 2147483520, still
    // fits.
    if (!(speed < float(INT_MAX)))
        return INT_MAX;
    // Within range the fraction is cut off: 1234.9 gives 1234 and -1.9 gives -1.
    return int(speed);
}
} // namespace

// Accepts null, so a dialog that has not been made yet counts as closed, just as a hidden one
// does.
bool VarnControl::isDialogOpen(const QWidget *dialog)
{
    return dialog && dialog->isVisible();
}

// The colour is chosen before rounding: 99.6 is below 100 and comes out orange although the text
// reads "100". The result is markup and belongs in a label that shows rich text.
QString VarnControl::formatLimit(float percent)
{
    const QString prefix = percent < 100.0f ? QStringLiteral("<font color=\"orange\"><strong>")
                                            : QStringLiteral("<font color=\"black\">");
    return prefix + QString::number(double(percent), 'f', 0);
}

// The smallest of the table's rows, the module's channels and the maximum, and not below zero.
// With 16 rows left in the table and a module of 8 channels this gives 8; a negative channel count
// gives 0.
int VarnControl::channelRows(BaseModule *module) const
{
    // The table may still hold the rows of the module shown before.
    return qBound(0, qMin(ui->table->rowCount(), module->channelNumber()), maximumChannels);
}

// Writes a cell when its text, background or drawing flags differ from what is wanted, so that an
// unchanged value costs no table update on each tick.
void VarnControl::writeCell(int row, int column, const QString &text, bool delayedTrip)
{
    ChannelTable *table = ui->table;
    const QTableWidgetItem *item = table->item(row, column);
    bool same = item && item->text() == text && item->background().color() == QColor(Qt::white);
    // This column also carries the kill and delayed trip flags in its item data. Both can change
    // while the number stays the same, so the text alone does not tell that the cell is up to
    // date.
    if (same && column == ChannelTable::CurrentSetColumn) {
        same =
            item->data(ChannelTableItemDelegate::KillEnabledRole).toBool() == table->killEnabled()
            && item->data(ChannelTableItemDelegate::DelayedTripRole).toBool() == delayedTrip;
    }
    // The item's range flag must match the range last stored for the row; -1 stands for a row with
    // none stored and forces a write. writeChannelStatus() stores the range later in the same
    // tick, so this comparison notices a changed range on the next one.
    if (same && column == ChannelTable::CurrentMeasureColumn) {
        const qint8 low = shownLowCurrentRange.value(row, -1);
        same = low >= 0
            && item->data(ChannelTableItemDelegate::LowCurrentRangeRole).toBool() == (low == 1);
    }
    if (!same)
        table->setCell(row, column, text, Qt::white);
}

// Remembers for each row the two words and the display mode last written, and returns early while
// none of them has changed.
void VarnControl::writeChannelStatus(
    int row, bool loadModule, ChannelControl control, ChannelStatus status)
{
    // The cache grows with the rows that are written, so it needs no set-up when another module is
    // shown.
    if (shownStatus.size() <= row)
        shownStatus.resize(row + 1);
    ShownStatus &shown = shownStatus[row];
    const uint controlWord = control.vqslControlWord();
    const uint statusWord = status.vqslStatusWord();
    // The valid flag is cleared wherever the status cell is overwritten with "unknown", so the
    // next status is drawn even if its words equal the old ones. The test for the item covers a
    // table whose cells were made anew: without it the cell would stay empty.
    if (shown.valid && shown.measurementMode == loadModule && shown.control == controlWord
        && shown.status == statusWord && ui->table->item(row, ChannelTable::StatusColumn))
        return;
    shown = {true, loadModule, controlWord, statusWord};
    // In this mode the cell is made from the control word alone. The return skips the low current
    // range, so nothing is stored for the row.
    if (loadModule) {
        ui->table->setMeasurementMode(row, control);
        return;
    }
    ui->table->setChannelStatus(row, control, status);
    if (shownLowCurrentRange.size() <= row)
        shownLowCurrentRange.resize(row + 1);
    shownLowCurrentRange[row] = status.lowCurrentRange() ? 1 : 0;
}

// One tick in a fixed order: count, check the connections, act on the current module's state, then
// read its rows. The slower module panels and the overview are merely scheduled here and run after
// the tick.
void VarnControl::refreshChannelTable()
{
    if (++pollTickCount > ticksPerModuleRefresh) {
        pollTickCount = 0;
        // The request is kept in a flag and not acted on at once. Should the tick end early
        // because no module is selected or it does not answer, the flag stays set and the panels
        // are read as soon as a tick gets through.
        moduleRefreshPending = true;
    }

    // This comes before the switch on the connection state because it is what moves modules
    // between the states: one found silent now is already shown as unknown in this tick.
    refreshCrateData();

    // The crate refresh calls only back-end reads, so the module list cannot
    // have changed; the index is checked all the same.
    BaseModule *module = currentModule();
    if (!module)
        return;

    const QString firmwareName = module->firmwareName();
    const int serialNumber = module->serialNumber();

    // ModuleConnected lasts for one pass: showConnectedModule() moves the module on to
    // ModuleShown, which falls to the default branch and goes straight to the reading of the rows.
    switch (module->connectionState()) {
    case ModuleConnecting:
        // Not yet seen answering: the label must not go on naming the module shown before.
        ui->lblConnect->setText(tr("Connecting..."));
        // While connecting, the tick still goes on to read the rows below; those whose status is
        // not known yet turn grey.
        ui->table->setEnabled(false);
        break;
    case ModuleNotConnected: {
        ui->lblConnect->setText(
            QStringLiteral("<font color=\"red\">") + tr("Can not connect to Module!"));
        ui->table->setEnabled(false);
        // What was read before the module went silent is no longer its state.
        showModuleUnknown();
        const int rows = channelRows(module);
        for (int row = 0; row < rows; ++row)
            showUnknownChannelRow(row);
        // Nothing further is read from a silent module. The return also passes over the scheduling
        // below, so a pending module refresh waits until the module answers.
        return;
    }
    case ModuleConnected:
        showConnectedModule(module, firmwareName, serialNumber);
        break;
    default:
        break;
    }

    // The flag is cleared before the timer is set, so one request leads to one refresh.
    // showConnectedModule() may have raised it a moment ago, in which case the panels fill right
    // after this tick.
    if (moduleRefreshPending) {
        moduleRefreshPending = false;
        // No module is handed over: refreshModule() looks up the current one itself, because the
        // selection may have changed by the time it runs.
        QTimer::singleShot(deferMs, this, &VarnControl::refreshModule);
    }

    // The units of channel 0 stand for the whole table, whose headers carry one unit per quantity.
    const QString voltageUnit = module->voltageUnit(0);
    const QString currentUnit = module->currentUnit(0);
    refreshChannelOptions(module);
    const int rows = channelRows(module);
    for (int row = 0; row < rows; ++row)
        refreshChannelRow(module, row, serialNumber, firmwareName, voltageUnit, currentUnit);

    // The overview reads the channels of all modules and not just the current one, so that cost is
    // taken on only while one of the dialogs that show it is open.
    if (isDialogOpen(dialogStatistic) || isDialogOpen(dialogOverview))
        QTimer::singleShot(deferMs, this, &VarnControl::refreshOverview);
}

// Sets up everything that depends on the module but not on the moment: names, menus, option
// actions, the table's size and its nominal values. It runs once after each change to
// ModuleConnected, not on each tick.
void VarnControl::showConnectedModule(
    BaseModule *module, const QString &firmwareName, int serialNumber)
{
    // Without this change of state the next tick would come here again and rebuild the table.
    module->setConnectionState(ModuleShown);
    emit updateModuleFirmwareName(serialNumber, firmwareName);

    const bool loadModule = firmwareName == loadModuleName;
    ui->menuChannelLoadModule->setEnabled(loadModule);
    ui->menuModuleLoadModule->setEnabled(loadModule);

    ui->moduleFirmwareName->setText(firmwareName);
    ui->moduleFirmwareRelease->setText(module->firmwareRelease());
    ui->moduleSerialNumber->setText(QString::number(serialNumber));
    // The table is sized with the bounded number, while the label shows what the module reported:
    // an answer of 100 reads "100" there and gives the table 64 channels.
    const int channels = qBound(0, module->channelNumber(), maximumChannels);
    ui->moduleChannelNumber->setText(QString::number(module->channelNumber()));
    const int deviceClass = module->deviceClass();
    // A negative class stands for a module that has none to show.
    ui->moduleDeviceClass->setText(deviceClass < 0 ? tr("n/a") : QString::number(deviceClass));

    const QString article = module->article();
    if (!article.isEmpty()) {
        if (article.size() > articleLength) {
            ui->moduleArticle->setToolTip(article);
            ui->moduleArticle->setText(article.left(articleLength) + QStringLiteral("..."));
        } else {
            ui->moduleArticle->setToolTip(QString());
            ui->moduleArticle->setText(article);
        }
        ui->articleDescription->setText(tr("Article:"));
    } else if (firmwareName == vmeDecoderModuleName) {
        // The release packs four numbers, one per byte from the highest down: 0x01020304 reads
        // "1.2 / 3.4".
        const uint release = module->decoderRelease();
        ui->articleDescription->setText(tr("VME Decoder:"));
        ui->moduleArticle->setText(tr("%1.%2 / %3.%4")
                                       .arg((release >> 24) & 0xFF)
                                       .arg((release >> 16) & 0xFF)
                                       .arg((release >> 8) & 0xFF)
                                       .arg(release & 0xFF));
    }

    ui->actionSetChannelResistance->setVisible(module->optionResistance());
    ui->actionSetChannelVctCoefficient->setEnabled(module->optionVct());
    ui->actionSetChannelVctCoefficient->setVisible(module->optionVct());

    // Low voltage modules have rise and fall rates for each channel, the others a ramp speed for
    // the module. Exactly one of the two module ramp groups is therefore enabled.
    const bool lowVoltage = module->isWienerLowVoltage();
    ui->lowVoltageChannelRampSpeedGroup->setEnabled(lowVoltage);
    ui->lowVoltageModuleRampSpeedGroup->setEnabled(lowVoltage);
    ui->highVoltageModuleRampSpeedGroup->setEnabled(!lowVoltage);
    ui->actionSetAllChannelsVoltageRiseRate->setVisible(lowVoltage);
    ui->actionSetAllChannelsVoltageFallRate->setVisible(lowVoltage);
    ui->actionSetChannelVoltageRiseRate->setVisible(lowVoltage);
    ui->actionSetChannelVoltageFallRate->setVisible(lowVoltage);

    // A serial number of 0 means there is none to name, so the text leaves it out. Passing the
    // parts to one arg() call keeps a percent sign inside a name or address from being taken for a
    // placeholder.
    if (serialNumber != 0) {
        ui->lblConnect->setText(
            tr("Connected to %1 sn. %2 at %3")
                .arg(firmwareName, QString::number(serialNumber), module->address()));
    } else {
        ui->lblConnect->setText(tr("Connected to %1 at %2").arg(firmwareName, module->address()));
    }
    // A refusal still on display is left for the operator to read; other messages belong to the
    // state before and are cleared.
    if (ui->statusBar->currentMessage() != shownRefusalText)
        ui->statusBar->clearMessage();
    ui->table->setEnabled(true);
    // The rows have to exist before the nominal values are written into them, and the bounded
    // channel count used here is the limit of the loop below.
    ui->table->setupColumns(channels);

    const QString voltageUnit = module->voltageUnit(0);
    const QString currentUnit = module->currentUnit(0);
    // fill() with a size also resizes the list, so flags of the module shown before cannot carry
    // over. False makes refreshChannelRow() try again for any row whose values do not come now.
    nominalShown.fill(false, channels);
    for (int row = 0; row < channels; ++row)
        showChannelNominals(module, row);

    emit updateChannelVoltageUnit(serialNumber, 0, voltageUnit);
    emit updateChannelCurrentUnit(serialNumber, 0, currentUnit);
    ui->table->setVoltageHeaders(voltageUnit);
    ui->table->setCurrentHeaders(currentUnit);

    // Has the panels read right after this tick instead of up to six ticks later.
    moduleRefreshPending = true;
}

// The nominal values are read once a module is shown; a value the device has not reported
// yet shows as unknown, and the poll tries again on each tick until both are known.
void VarnControl::showChannelNominals(BaseModule *module, int row)
{
    const auto showUnknown = [this, row](int column) {
        ui->table->setCell(row, column, tr("?"), Qt::white);
        if (QTableWidgetItem *written = ui->table->item(row, column))
            written->setToolTip(tr("The device has not reported this value."));
    };
    // Clears the tool tip as well, because the cell may carry the hint of an earlier attempt that
    // found the value unknown.
    const auto showKnown = [this, row](int column, const QString &text) {
        ui->table->setCell(row, column, text, Qt::white);
        if (QTableWidgetItem *written = ui->table->item(row, column))
            written->setToolTip(QString());
    };
    // With percent as the unit, the value is printed as a plain number instead of going through
    // the module's voltage or current format.
    const bool percent = module->voltageUnit(0) == QLatin1String("%");

    // readKnown() pairs the value with whether the read delivered it. The value has to be ignored
    // while known is false.
    const auto voltageRead =
        readKnown(module, [module, row] { return module->channelVoltageNominal(row); });
    const float voltage = voltageRead.value;
    const bool voltageKnown = voltageRead.known;
    if (voltageKnown) {
        // A channel that can take both polarities gets the plus-minus sign, otherwise a positive
        // value gets a plus. A negative value brings its own minus and zero stays bare: 100 in
        // percent reads "+100" on a channel of one polarity.
        QString text = percent ? plainNumber(voltage) : module->formatVoltage(voltage);
        if (module->channelIsBipolar(row) || module->optionReversible())
            text.prepend(plusMinusSign);
        else if (voltage > 0.0f)
            text.prepend(QLatin1Char('+'));
        showKnown(ChannelTable::VoltageNominalColumn, text);
    } else {
        showUnknown(ChannelTable::VoltageNominalColumn);
    }

    const auto current =
        readKnown(module, [module, row] { return module->channelCurrentNominal(row); });
    const bool currentKnown = current.known;
    if (currentKnown) {
        showKnown(ChannelTable::CurrentNominalColumn,
            percent ? plainNumber(current.value) : module->formatCurrent(current.value));
    } else {
        showUnknown(ChannelTable::CurrentNominalColumn);
    }
    // Both have to be known before the retries stop. With one of them missing, both are read again
    // on the next tick.
    if (row < nominalShown.size())
        nominalShown[row] = voltageKnown && currentKnown;
}

// The option columns follow the module on every tick; their values are per row.
void VarnControl::showUnknownChannelRow(int row)
{
    static const QColor unknownBackground(Qt::lightGray);
    ChannelTable *table = ui->table;
    // Drops the cached status, since the cell is overwritten below. If the channel came back with
    // the very words it had before, writeChannelStatus() would otherwise take the cell as current
    // and leave "unknown" standing.
    if (row < shownStatus.size())
        shownStatus[row].valid = false;
    // The nominal columns are not in this list and keep what they show: a silent channel does not
    // lose its rating.
    const int columns[] = {ChannelTable::VoltageSetColumn, ChannelTable::VoltageMeasureColumn,
        ChannelTable::VoltageSenseColumn, ChannelTable::VoltageModeColumn,
        ChannelTable::CurrentSetColumn, ChannelTable::CurrentMeasureColumn,
        ChannelTable::CurrentModeColumn, ChannelTable::ResistanceColumn,
        ChannelTable::TemperatureExternalColumn, ChannelTable::VctCoefficientColumn,
        ChannelTable::StatusColumn};
    for (const int column : columns) {
        const QString text = column == ChannelTable::StatusColumn ? tr("unknown") : tr("?");
        // "Off" has the same grey: the text tells the two apart.
        const QTableWidgetItem *item = table->item(row, column);
        // A silent module brings each row here on every tick, so cells that are already grey with
        // the right text are skipped.
        if (item && item->text() == text && item->background().color() == unknownBackground)
            continue;
        table->setCell(row, column, text, unknownBackground);
        if (QTableWidgetItem *written = table->item(row, column))
            written->setToolTip(tr("The device has not reported this channel."));
    }
    clearRegulationCells(row);
    // The panels beside the table follow the current row. A null module makes the mask belong to
    // nobody, so that "Set Mask" is refused until the mask has been read again.
    if (row == table->currentRow()) {
        ui->channelStatusWidget->setStatusUnknown();
        showChannelMask(nullptr, row, {ChannelEventMask(), false});
    }
}

// The constant-voltage and constant-current markers say nothing while the status is unknown.
void VarnControl::clearRegulationCells(int row)
{
    ChannelTable *table = ui->table;
    for (const int column :
        {ChannelTable::ConstantVoltageColumn, ChannelTable::ConstantCurrentColumn}) {
        const QTableWidgetItem *item = table->item(row, column);
        // A cell that has no item yet is written too, so that it gets its white background.
        if (!item || !item->text().isEmpty() || item->background().color() != QColor(Qt::white))
            table->setCell(row, column, QString(), Qt::white);
    }
}

// Hides the columns the module has no values for. refreshChannelRow() tests the same options
// before it reads, so a hidden column costs no device access; a new option column needs both
// places.
void VarnControl::refreshChannelOptions(BaseModule *module)
{
    ChannelTable *table = ui->table;
    table->setColumnHidden(ChannelTable::VoltageSenseColumn, !module->isWienerLowVoltage());
    const bool vct = module->optionVct();
    table->setColumnHidden(ChannelTable::TemperatureExternalColumn, !vct);
    table->setColumnHidden(ChannelTable::VctCoefficientColumn, !vct);
    table->setColumnHidden(ChannelTable::ResistanceColumn, !module->optionResistance());
    const bool reversible = module->optionReversible();
    table->setColumnHidden(ChannelTable::VoltageModeColumn, !reversible);
    table->setColumnHidden(ChannelTable::CurrentModeColumn, !reversible);
    // The mode headers carry the unit and are set while their columns show.
    if (reversible) {
        table->setVoltageModeHeader(module->voltageUnit(0));
        table->setCurrentModeHeader(module->currentUnit(0));
    }
    // Comes last, once it is settled which columns are visible.
    table->updateMinimumWidth();
}

// The status read decides about the whole row; after it each value stands or falls alone. A known
// value goes to its cell and out as a signal to the dialogs. The order of the reads matters in two
// places: delayed trip before the set current, and the status before the measured current.
void VarnControl::refreshChannelRow(BaseModule *module, int row, int serialNumber,
    const QString &firmwareName, const QString &voltageUnit, const QString &currentUnit)
{
    ChannelTable *table = ui->table;

    // A channel whose status the back-end cannot give reads as zeros: showing those as 0 V
    // and Off would be a lie, so its cells are greyed and marked unknown until it answers.
    // The status read itself tells (a lost module's reads are unknown too), so knowing it
    // costs no read of its own.
    const auto status = readKnown(module, [module, row] { return module->channelStatus(row); });
    if (!status.known) {
        showUnknownChannelRow(row);
        // The recorder keeps a field for the row all the same.
        emit updateChannelVoltageMeasure(serialNumber, row, unknownText);
        emit updateChannelVoltageMeasure(serialNumber, row, unknownValue);
        emit updateChannelCurrentMeasure(serialNumber, row, unknownText);
        emit updateChannelCurrentMeasure(serialNumber, row, unknownValue);
        return;
    }
    // Tries again for nominal values that were missing when the module was first shown. Once both
    // are known this costs nothing.
    if (row < nominalShown.size() && !nominalShown[row])
        showChannelNominals(module, row);

    // Each value shows only when its read gave the device's: one failed read (a bus error,
    // a bulk answer cut short) makes that cell unknown, not 0.
    const auto control = readKnown(module, [module, row] { return module->channelControl(row); });
    if (control.known)
        emit updateChannelControl(serialNumber, row, control.value);
    // The status needs no test here, because an unknown one has already left the method.
    emit updateChannelStatus(serialNumber, row, status.value);

    const auto voltageSet =
        readKnown(module, [module, row] { return module->channelVoltageSet(row); });
    if (voltageSet.known) {
        writeCell(row, ChannelTable::VoltageSetColumn, module->formatVoltage(voltageSet.value));
        // The signal carries the number as read together with the unit text, while the cell gets
        // the module's formatted text.
        emit updateChannelVoltage(serialNumber, row, voltageSet.value, voltageUnit);
    } else {
        writeUnknownCell(table, row, ChannelTable::VoltageSetColumn);
    }

    // Read ahead of the set current, whose cell carries this flag in its item data. A failed read
    // counts as no delayed trip.
    const auto delayedTrip =
        readKnown(module, [module, row] { return module->channelDelayedTripEnabled(row); });
    table->setDelayedTrip(row, delayedTrip.known && delayedTrip.value);

    const auto currentSet =
        readKnown(module, [module, row] { return module->channelCurrentSet(row); });
    if (currentSet.known) {
        writeCell(row, ChannelTable::CurrentSetColumn, module->formatCurrent(currentSet.value),
            delayedTrip.known && delayedTrip.value);
        emit updateChannelCurrent(serialNumber, row, currentSet.value, currentUnit);
    } else {
        writeUnknownCell(table, row, ChannelTable::CurrentSetColumn);
    }

    const auto voltageMeasure =
        readKnown(module, [module, row] { return module->channelVoltageMeasure(row); });
    if (voltageMeasure.known) {
        const QString voltageText = module->formatVoltage(voltageMeasure.value);
        writeCell(row, ChannelTable::VoltageMeasureColumn, voltageText);
        // The same reading goes out twice through two overloads: as text for display, as with the
        // system overview, and as a number for receivers that calculate or record.
        emit updateChannelVoltageMeasure(serialNumber, row, voltageText);
        emit updateChannelVoltageMeasure(serialNumber, row, voltageMeasure.value);
    } else {
        writeUnknownCell(table, row, ChannelTable::VoltageMeasureColumn);
        emit updateChannelVoltageMeasure(serialNumber, row, unknownText);
        emit updateChannelVoltageMeasure(serialNumber, row, unknownValue);
    }

    // Taken from the status word read above, so the measured current is formatted for the range of
    // this same pass without another read.
    const bool lowRange = status.value.lowCurrentRange();
    const auto currentMeasure =
        readKnown(module, [module, row] { return module->channelCurrentMeasure(row); });
    if (currentMeasure.known) {
        // The cell gets the text that depends on the range; the signal below carries the module's
        // ordinary current format.
        writeCell(row, ChannelTable::CurrentMeasureColumn,
            module->formatCurrentUnit(currentMeasure.value, lowRange));
        emit updateChannelCurrentMeasure(
            serialNumber, row, module->formatCurrent(currentMeasure.value));
        emit updateChannelCurrentMeasure(serialNumber, row, currentMeasure.value);
    } else {
        writeUnknownCell(table, row, ChannelTable::CurrentMeasureColumn);
        emit updateChannelCurrentMeasure(serialNumber, row, unknownText);
        emit updateChannelCurrentMeasure(serialNumber, row, unknownValue);
    }

    // Read for every row and not just the current one, since the event signals at the end go out
    // for each channel.
    const auto eventStatus =
        readKnown(module, [module, row] { return module->channelEventStatus(row); });
    const auto eventMask =
        readKnown(module, [module, row] { return module->channelEventMask(row); });
    if (row == table->currentRow()) {
        ui->channelStatusWidget->setWienerLowVoltage(module->isWienerLowVoltage());
        // The panel combines the status and the events, so it shows both or neither. Drawing one
        // with a stale partner would mix two moments.
        if (eventStatus.known) {
            ui->channelStatusWidget->setChannelStatus(status.value);
            ui->channelStatusWidget->setChannelEventStatus(eventStatus.value);
        } else {
            ui->channelStatusWidget->setStatusUnknown();
        }
        showChannelMask(module, row, eventMask);
    }

    // A status word never read has every flag clear: "Off" and no regulation would be states
    // the device did not report. The control word only adds "switched on, not yet on" (and
    // the load module's measurement mode); a device without one (a legacy device) shows its
    // status alone.
    const bool loadModule = firmwareName == loadModuleName;
    // Where the cell shows the measurement mode it is made from the control word, so without that
    // word there is nothing to show. The other modules go on with an empty control word.
    if (control.known || !loadModule) {
        writeChannelStatus(
            row, loadModule, control.known ? control.value : ChannelControl(), status.value);
    } else {
        // The cell is about to be overwritten, so the cached words no longer describe it and have
        // to be dropped.
        if (row < shownStatus.size())
            shownStatus[row].valid = false;
        const QString text = tr("unknown");
        const QTableWidgetItem *item = table->item(row, ChannelTable::StatusColumn);
        if (!item || item->text() != text)
            table->setCell(row, ChannelTable::StatusColumn, text, Qt::lightGray);
        clearRegulationCells(row);
    }

    if (eventStatus.known)
        emit updateChannelEventStatus(serialNumber, row, eventStatus.value);
    if (eventMask.known)
        emit updateChannelEventMask(serialNumber, row, eventMask.value);

    // The option columns: each value on its own.
    const auto writeKnown = [this, table, row](
                                int column, const Known<float> &value, const auto &text) {
        // The formatter is called for a known value only. It is a generic parameter, so each
        // column can pass a lambda of its own.
        if (value.known)
            writeCell(row, column, text(value.value));
        else
            writeUnknownCell(table, row, column);
    };
    if (module->isWienerLowVoltage()) {
        writeKnown(ChannelTable::VoltageSenseColumn,
            readKnown(module, [module, row] { return module->channelVoltageSenseMeasure(row); }),
            [module](float value) { return module->formatVoltage(value); });
    }
    if (module->optionVct()) {
        writeKnown(ChannelTable::TemperatureExternalColumn,
            readKnown(module, [module, row] { return module->channelTemperatureExternal(row); }),
            [](float value) { return QStringLiteral("%L1").arg(double(value), 0, 'f', 2); });
        writeKnown(ChannelTable::VctCoefficientColumn,
            readKnown(module, [module, row] { return module->channelVctCoefficient(row); }),
            [](float value) { return plainNumber(value); });
    }
    if (module->optionResistance()) {
        writeKnown(ChannelTable::ResistanceColumn,
            readKnown(module, [module, row] { return module->channelResistance(row); }),
            [](float value) { return QStringLiteral("%L1").arg(double(value), 0, 'f', 0); });
    }
    if (module->optionReversible()) {
        // The unit handed in is that of channel 0, the same one the column headers use.
        const bool percent = voltageUnit == QLatin1String("%");
        writeKnown(ChannelTable::VoltageModeColumn,
            readKnown(module, [module, row] { return module->channelVoltageMode(row); }),
            [module, percent](float value) {
                QString text = percent ? plainNumber(value) : module->formatVoltage(value);
                // Only a positive value gets an explicit sign: a negative one has its minus, and
                // zero has none.
                if (value > 0.0f)
                    text.prepend(QLatin1Char('+'));
                return text;
            });
        writeKnown(ChannelTable::CurrentModeColumn,
            readKnown(module, [module, row] { return module->channelCurrentMode(row); }),
            [module, percent](float value) {
                return percent ? plainNumber(value) : module->formatCurrent(value);
            });
    }
}

// Called on each tick but does its work about once a second. It asks every module whether it
// answers and moves it between the connection states, and reads the crates while their dialog is
// open.
void VarnControl::refreshCrateData()
{
    // Starting again from zero gives a new controller a full period before its first check.
    if (!controller) {
        crateRefreshCount = 0;
        return;
    }
    // A zero interval would divide by zero; it polls as fast as 1 ms does.
    const int interval = qMax(1, refreshTimer->interval());
    // The integer division sets how many ticks make a second: at 200 ms every fifth tick, at 300
    // ms every third and so every 900 ms. Above 1000 ms the quotient is 0 and each tick does the
    // work.
    if (++crateRefreshCount < 1000 / interval)
        return;
    crateRefreshCount = 0;

    if (controller->liveInsertionMode()) {
        liveInsertionLabel.setText(
            QStringLiteral("<font color=\"green\">") + tr("Live Insertion active."));
    } else {
        liveInsertionLabel.clear();
    }

    // All modules are checked, whichever one is on display. A module seen answering becomes
    // ModuleConnected, and becomes ModuleShown once the table has been set up for it.
    for (int i = 0; i < modules.size(); ++i) {
        BaseModule *module = modules.at(i);
        switch (module->connectionState()) {
        case ModuleConnecting:
            // Written first and replaced below in the same pass if the module answers.
            updateModuleListItem(i, tr("Connecting..."));
            Q_FALLTHROUGH();
        case ModuleNotConnected:
            if (module->connected()) {
                // The set is kept in step with the answers: a module leaves it on its first answer
                // and enters it when it falls silent.
                silentModules.remove(module);
                const int serialNumber = module->serialNumber();
                // A serial number of 0 is no use as a label, so the firmware name stands in for
                // it.
                updateModuleListItem(
                    i, serialNumber != 0 ? QString::number(serialNumber) : module->firmwareName());
                module->setConnectionState(ModuleConnected);
                // The results are dropped; the calls are made for the read itself, ahead of the
                // table asking for the nominal values.
                module->channelVoltageNominal(0);
                module->channelCurrentNominal(0);
            } else {
                // The state is left as it was: a module that has not answered yet stays at
                // "Connecting..." and is not reported as lost.
                silentModules.insert(module);
            }
            break;
        case ModuleConnected:
        case ModuleShown:
            // A module that stops answering goes to ModuleNotConnected. From there its next answer
            // leads through ModuleConnected again, so the table is set up and the nominal values
            // are read anew.
            if (!module->connected()) {
                silentModules.insert(module);
                updateModuleListItem(i, tr("Not connected"));
                module->setConnectionState(ModuleNotConnected);
            }
            break;
        default:
            break;
        }
    }
    // After the modules were asked: the text says connected only while one answers.
    showConnectionStatus();

    // Reading the crates is skipped while nobody looks at them, and so the fan speed bar stands
    // still as well.
    if (!isDialogOpen(dialogCrate))
        return;
    for (int i = 0; i < crates.size(); ++i) {
        BaseCrate *crate = crates.at(i);
        const int serialNumber = crate->serialNumber();
        // Read once and used twice, so the bar and the signal show the same speed.
        const float fan = crate->fanSpeed();
        emit updateCrateAddress(serialNumber, crate->address());
        emit updateCrateFirmwareRelease(serialNumber, crate->firmwareRelease());
        emit updateCrateSupply5V(serialNumber, crate->supplyP5());
        emit updateCrateSupply24V(serialNumber, crate->supplyP24());
        emit updateCrateBattery24V(serialNumber, crate->battery());
        emit updateCrateTemperatureBackPlane(serialNumber, crate->temperatureBackplane());
        emit updateCrateTemperaturePowerSupply(serialNumber, crate->temperaturePowerSupply());
        // There is a single bar, and it follows the first crate. It takes an int, hence the
        // guarded conversion; the signal keeps the float.
        if (i == 0)
            fanSpeedBar.setValue(truncatedFanSpeed(fan));
        emit updateCrateFanSpeed(serialNumber, fan);
        emit updateCrateStatus(serialNumber, crate->status(), crate->statusText());
        emit updateCrateEventStatus(serialNumber, crate->eventStatus(), crate->eventStatusText());
        emit updateCratePowerOn(serialNumber, crate->powerOn());
    }
}

// The signals come in brackets: all started, then for each module started, its values and
// completed, and at the end all completed. A receiver can collect the values between them, so keep
// the order and add new values inside the module's pair.
void VarnControl::refreshOverview()
{
    emit updateAllModulesStarted();
    for (int i = 0; i < modules.size(); ++i) {
        BaseModule *module = modules.at(i);
        const int serialNumber = module->serialNumber();
        const int channels = qBound(0, module->channelNumber(), maximumChannels);
        emit updateModuleStarted(serialNumber);
        emit updateChannelVoltageUnit(serialNumber, 0, module->voltageUnit(0));
        emit updateChannelCurrentUnit(serialNumber, 0, module->currentUnit(0));
        emit updateModuleTemperature(serialNumber, 0,
            orUnknown(readKnown(module, [module] { return module->temperature(0); })));
        // The search starts at the lowest state, so a module without channels is reported as off.
        // It relies on the order of the RunningState values: a higher one wins.
        RunningState highest = RunningStateOff;
        bool allKnown = true;
        for (int channel = 0; channel < channels; ++channel) {
            const auto measured = readKnown(
                module, [module, channel] { return module->channelVoltageMeasure(channel); });
            emit updateChannelVoltageMeasure(serialNumber, channel,
                measured.known ? module->formatVoltage(measured.value) : unknownText);
            const auto current = readKnown(
                module, [module, channel] { return module->channelCurrentMeasure(channel); });
            emit updateChannelCurrentMeasure(serialNumber, channel,
                current.known ? module->formatCurrent(current.value) : unknownText);
            const auto voltageSet =
                readKnown(module, [module, channel] { return module->channelVoltageSet(channel); });
            // An unknown set voltage sends nothing, unlike the measured values, whose text signal
            // can carry the "?".
            if (voltageSet.known) {
                emit updateChannelVoltage(
                    serialNumber, channel, voltageSet.value, module->voltageUnit(channel));
            }
            const auto status =
                readKnown(module, [module, channel] { return module->channelStatus(channel); });
            allKnown = allKnown && status.known;
            if (status.known)
                highest = qMax(highest, status.value.runningState());
        }
        // A module whose channels did not all answer has no running state to name: the
        // highest of the others could read "HV Off" for channels that are on.
        if (allKnown) {
            emit updateModuleRunningState(
                serialNumber, ChannelStatus::runningStateText(highest), QColor(Qt::black));
        } else {
            emit updateModuleRunningState(serialNumber, tr("Unknown"), QColor(Qt::gray));
        }
        emit updateModuleCompleted(serialNumber);
    }
    emit updateAllModulesCompleted();
}

// Runs shortly after a tick and fills the module panels, then the dialogs that are open. The
// return for other connection types splits it: what comes after that point is for VME alone.
void VarnControl::refreshModule()
{
    BaseModule *module = currentModule();
    // A module that stopped answering keeps its panel unknown until it answers again.
    if (!module || module->connectionState() == ModuleNotConnected)
        return;
    // Serves just the debug line near the end, which prints how long the refresh had taken by
    // then.
    QElapsedTimer clock;
    clock.start();
    const int serialNumber = module->serialNumber();

    // An unreported ramp speed leaves its edit empty rather than offer a made-up one.
    const ModuleValue voltageRamp =
        readKnown(module, [module] { return module->voltageRampSpeed(); });
    ui->moduleVoltageRampSpeed->setText(
        voltageRamp.known ? sixDigits(voltageRamp.value) : QStringLiteral("?"));
    ui->voltageRampSpeed->setText(voltageRamp.known ? sixDigits(voltageRamp.value) : QString());
    // Without current control there is no ramp to read. showModuleUnknown() recognises this case
    // by the same "n/a" text, so the two have to match.
    if (module->currentControl()) {
        const ModuleValue currentRamp =
            readKnown(module, [module] { return module->currentRampSpeed(); });
        ui->moduleCurrentRampSpeed->setText(
            currentRamp.known ? sixDigits(currentRamp.value) : QStringLiteral("?"));
        ui->currentRampSpeed->setText(currentRamp.known ? sixDigits(currentRamp.value) : QString());
        ui->currentRampSpeed->setEnabled(true);
    } else {
        ui->moduleCurrentRampSpeed->setText(tr("n/a"));
        ui->currentRampSpeed->setText(tr("n/a"));
        ui->currentRampSpeed->setEnabled(false);
    }

    const bool lowVoltage = module->isWienerLowVoltage();
    if (lowVoltage) {
        const int row = ui->table->currentRow();
        // The current row is -1 when no cell is current, and the table can still have more rows
        // than the module has channels.
        if (row >= 0 && row < qMin(module->channelNumber(), maximumChannels)) {
            // An unreported rate leaves its edit empty rather than offer a made-up one.
            const auto rise =
                readKnown(module, [module, row] { return module->channelVoltageRiseRate(row); });
            const auto fall =
                readKnown(module, [module, row] { return module->channelVoltageFallRate(row); });
            ui->channelVoltageRiseRate->setText(rise.known ? sixDigits(rise.value) : QString());
            ui->channelVoltageFallRate->setText(fall.known ? sixDigits(fall.value) : QString());
        }
    }

    if (isDialogOpen(dialogSuppliesTempLimits) || isDialogOpen(dialogStatistic)) {
        for (int sensor = 0; sensor < 4; ++sensor) {
            emit updateModuleTemperature(serialNumber, sensor,
                orUnknown(
                    readKnown(module, [module, sensor] { return module->temperature(sensor); })));
        }
    }

    // The supplies and limits are read only while the first tab, which has the index 0, is in
    // front.
    if (ui->tabWidget->currentIndex() == 0)
        refreshModuleSummary(module);

    if (isDialogOpen(dialogSuppliesTempLimits)) {
        // Takes the getter as a member pointer, so each line below names its value once. An
        // unknown value goes out as not-a-number.
        const auto read = [module](float (BaseModule::*value)()) {
            return orUnknown(readKnown(module, [module, value] { return (module->*value)(); }));
        };
        emit updateModuleSupplyP5(serialNumber, read(&BaseModule::supplyP5));
        emit updateModuleSupplyP12(serialNumber, read(&BaseModule::supplyP12));
        emit updateModuleSupplyN12(serialNumber, read(&BaseModule::supplyN12));
        emit updateModuleVoltageHardwareLimit(serialNumber, read(&BaseModule::voltageLimit));
        emit updateModuleCurrentHardwareLimit(serialNumber, read(&BaseModule::currentLimit));
    }

    const auto statusRead = readKnown(module, [module] { return module->status(); });
    const auto eventStatusRead = readKnown(module, [module] { return module->eventStatus(); });
    // References into the two reads above, which live to the end of the method. They are valid to
    // use even when the read failed, but then hold no reported flags.
    const ModuleStatus &status = statusRead.value;
    const ModuleEventStatus &eventStatus = eventStatusRead.value;
    // The status and event words are shown together and the summary text is drawn from the same
    // widget, so one missing word makes the whole panel unknown.
    const bool statusKnown = statusRead.known && eventStatusRead.known;
    const auto eventMask = readKnown(module, [module] { return module->eventMask(); });
    if (statusKnown) {
        emit updateModuleStatus(serialNumber, status);
        emit updateModuleEventStatus(serialNumber, eventStatus);
    }
    ui->moduleStatusWidget->setWienerLowVoltage(lowVoltage);
    // A word never read has every "good" bit clear: its flags would name faults the module
    // never reported.
    if (statusKnown) {
        ui->moduleStatusWidget->setModuleStatus(status);
        ui->moduleStatusWidget->setModuleEventStatus(eventStatus);
    } else {
        ui->moduleStatusWidget->setStatusUnknown();
    }
    if (eventMask.known) {
        ui->moduleEventMaskWidget->setModuleEventMask(eventMask.value);
        // Records whose mask the boxes now hold. moduleEventMaskChanged() refuses to write to any
        // other module, so this has to be set together with the widget.
        moduleMaskModule = module;
    } else {
        ui->moduleEventMaskWidget->setMaskUnknown();
        moduleMaskModule = nullptr;
    }
    // A status word never read holds no problem to name: all its "good" bits are clear.
    ui->moduleSummaryStatus->setText(statusKnown
            ? ui->moduleStatusWidget->problemText()
            : tr("The device has not reported the module status."));

    const auto control = readKnown(module, [module] { return module->control(); });
    if (control.known)
        emit updateModuleControl(serialNumber, control.value);
    if (eventMask.known)
        emit updateModuleEventMask(serialNumber, eventMask.value);
    // Pairs a getter with the signal that carries its word; an unread word sends nothing. Since
    // emit expands to nothing, the line inside is a plain call through a member pointer.
    const auto emitKnown = [module, serialNumber, this](
                               uint (BaseModule::*read)(), void (VarnControl::*update)(int, uint)) {
        const auto value = readKnown(module, [module, read] { return (module->*read)(); });
        if (value.known)
            emit(this->*update)(serialNumber, value.value);
    };
    emitKnown(&BaseModule::restartTime, &VarnControl::updateModuleRestartTime);
    emitKnown(&BaseModule::eventChannelStatus, &VarnControl::updateModuleEventChannelStatus);
    emitKnown(&BaseModule::eventChannelMask, &VarnControl::updateModuleEventChannelMask);
    emitKnown(&BaseModule::eventGroupStatus, &VarnControl::updateModuleEventGroupStatus);
    emitKnown(&BaseModule::eventGroupMask, &VarnControl::updateModuleEventGroupMask);

    if (control.known) {
        const ModuleControl &word = control.value;
        // The table hands this flag to the set current cells. Their text does not change with it,
        // which is why writeCell() compares the flag as well and redraws them on the next tick.
        ui->table->setKillEnabled(word.killEnable());
        setLinkLabel(ui->moduleKillEnable, QStringLiteral("KillEnable"),
            word.killEnable() ? tr("Kill is enabled") : tr("Kill is disabled"));
        setLinkLabel(ui->moduleAdjusting, QStringLiteral("FineAdjustment"),
            word.adjustment() ? tr("Fine Adjustment is on") : tr("Fine Adjustment is off"));
        // The word holds the disabling flag, so the sense is turned round: a set flag reads
        // "disabled".
        setLinkLabel(ui->moduleRampSpeedLimit, QStringLiteral("RampSpeedLimit"),
            word.disableVoltageRampSpeedLimit() ? tr("Ramp Speed Limit is disabled")
                                                : tr("Ramp Speed Limit is enabled"));
    } else {
        showModuleControlUnknown();
    }

    if (!controller)
        return;
    const int type = controller->type();
    const int rows = channelRows(module);
    // The getters speak volts and amperes; the dialogs get the bounds and the
    // nominal voltage in the display units, the nominal current in amperes.
    if (isDialogOpen(dialogChannelBounds)) {
        for (int row = 0; row < rows; ++row) {
            const QString voltageUnit = module->voltageUnit(row);
            const QString currentUnit = module->currentUnit(row);
            // Converts to the display unit and passes an unknown value on as not-a-number without
            // converting it. The nominal current below skips this step on purpose of the units
            // stated above.
            const auto volts = [module](const Known<float> &read) {
                return read.known ? module->siVoltageToUserVoltage(read.value) : unknownValue;
            };
            const auto amperes = [module](const Known<float> &read) {
                return read.known ? module->siCurrentToUserCurrent(read.value) : unknownValue;
            };
            emit updateChannelVoltageNominal(serialNumber, row,
                volts(readKnown(
                    module, [module, row] { return module->channelVoltageNominal(row); })),
                voltageUnit);
            emit updateChannelCurrentNominal(serialNumber, row,
                orUnknown(readKnown(
                    module, [module, row] { return module->channelCurrentNominal(row); })),
                currentUnit);
            // The last argument picks the bound: false reads the upper one, true the lower one.
            // The current bounds work the same way.
            emit updateChannelVoltageInterlockMaxSet(
                serialNumber, row, volts(readVoltageBound(module, row, false)), voltageUnit);
            emit updateChannelVoltageInterlockMinSet(
                serialNumber, row, volts(readVoltageBound(module, row, true)), voltageUnit);
            emit updateChannelCurrentInterlockMaxSet(
                serialNumber, row, amperes(readCurrentBound(module, row, false)), currentUnit);
            emit updateChannelCurrentInterlockMinSet(
                serialNumber, row, amperes(readCurrentBound(module, row, true)), currentUnit);
        }
    }
    // What follows reads words that are asked for over VME alone.
    if (type != BaseController::VmeConnection)
        return;

    if (isDialogOpen(dialogInterlockOut))
        sendInterlockWords(module, true);
    // The two special words are read just while the status reports the special mode. Both go into
    // one signal, so the receiver gets the command together with its state.
    if (status.specialMode()) {
        const uint command = module->specialControlCommand();
        const uint specialStatus = module->specialControlStatus();
        qCDebug(lcControlWindow).noquote()
            << clock.elapsed() << QStringLiteral(": SpecialControlCommand =")
            << QString::number(command, 16) << QStringLiteral("SpecialControlStatus =")
            << QString::number(specialStatus, 16);
        emit updateModuleSpecialControlStatus(serialNumber, command, specialStatus);
    }
    // The hardware nominal values are read while the module reports stop. They go out as the
    // getters give them, without the conversion used for the bounds above.
    if (status.stop()) {
        for (int row = 0; row < rows; ++row) {
            emit updateChannelVoltageHardwareNominal(serialNumber, row,
                module->channelVoltageHardwareNominal(row), module->voltageUnit(row));
            emit updateChannelCurrentHardwareNominal(serialNumber, row,
                module->channelCurrentHardwareNominal(row), module->currentUnit(row));
        }
    }
}

// The counterpart of refreshModule() for a module that went silent. It is called on each tick
// while that lasts and touches no device, just the widgets.
void VarnControl::showModuleUnknown()
{
    const auto unknown = [](QLabel *label) {
        label->setText(QStringLiteral("?"));
        label->setToolTip(tr("The module does not answer."));
    };
    // A supply the module does not have keeps its empty line.
    for (QLabel *supply :
        {ui->moduleSupplyP24, ui->moduleSupplyN24, ui->moduleSupplyP12, ui->moduleSupplyN12}) {
        // refreshModuleSummary() leaves the text empty for a supply whose nominal value is zero,
        // and that empty text is the mark tested here.
        if (!supply->text().isEmpty())
            unknown(supply);
    }
    for (QLabel *value : {ui->moduleSupplyP5, ui->moduleMeasuredTemperature, ui->moduleVoltageLimit,
             ui->moduleVoltageLimitNegative, ui->moduleCurrentLimit, ui->moduleVoltageRampSpeed})
        unknown(value);
    // A module without current control has no ramp speed that could become unknown, so its "n/a"
    // stays.
    if (ui->moduleCurrentRampSpeed->text() != tr("n/a"))
        unknown(ui->moduleCurrentRampSpeed);
    showModuleControlUnknown();
    ui->moduleStatusWidget->setStatusUnknown();
    ui->moduleEventMaskWidget->setMaskUnknown();
    // Goes with the mask shown as unknown: with no owner recorded, an edit of the boxes is
    // refused.
    moduleMaskModule = nullptr;
    ui->moduleSummaryStatus->setText(tr("The module does not answer."));
}

void VarnControl::showModuleControlUnknown()
{
    // No link: a switch whose state is unknown offers no toggle.
    ui->moduleKillEnable->setText(tr("Kill is unknown"));
    ui->moduleAdjusting->setText(tr("Fine Adjustment is unknown"));
    ui->moduleRampSpeedLimit->setText(tr("Ramp Speed Limit is unknown"));
}

void VarnControl::refreshModuleSummary(BaseModule *module)
{
    // The nominal values decide which supply lines appear at all; the measured ones are read
    // afterwards for those lines.
    const float nominalP24 = module->nominalP24();
    const float nominalN24 = module->nominalN24();
    const float nominalP12 = module->nominalP12();
    const float nominalN12 = module->nominalN12();

    const ModuleValue p5 = readKnown(module, [module] { return module->supplyP5(); });
    showModuleValue(ui->moduleSupplyP5, p5, oneDecimal(p5.value));

    // One row per supply line: where it is shown, what it should be and how it is read. A further
    // supply needs just another row.
    struct Supply
    {
        QLabel *measured;
        QLabel *caption;
        float nominal;
        float (BaseModule::*read)();
        bool positive;
    };
    const Supply supplies[] = {
        {ui->moduleSupplyP24, ui->moduleNominalP24, nominalP24, &BaseModule::supplyP24, true},
        {ui->moduleSupplyN24, ui->moduleNominalN24, nominalN24, &BaseModule::supplyN24, false},
        {ui->moduleSupplyP12, ui->moduleNominalP12, nominalP12, &BaseModule::supplyP12, true},
        {ui->moduleSupplyN12, ui->moduleNominalN12, nominalN12, &BaseModule::supplyN12, false},
    };
    for (const Supply &supply : supplies) {
        // A nominal value of zero means the module does not have this supply. Its line is emptied,
        // which also wipes what another module may have left there, and the measured value is not
        // read.
        if (qAbs(supply.nominal) == 0.0f) {
            supply.measured->setText(QString());
            supply.measured->setToolTip(QString());
            supply.caption->setText(QString());
            continue;
        }
        const ModuleValue measured =
            readKnown(module, [module, &supply] { return (module->*supply.read)(); });
        showModuleValue(supply.measured, measured, oneDecimal(measured.value));
        const QString pattern =
            supply.positive ? QStringLiteral("+ %1 Volt (V):") : QStringLiteral("- %1 Volt (V):");
        // The sign comes from the pattern, so the size alone is filled in: a nominal value of -24
        // gives "- 24 Volt (V):".
        supply.caption->setText(pattern.arg(double(qAbs(supply.nominal)), 0, 'f', 0));
    }

    const ModuleValue temperature = readKnown(module, [module] { return module->temperature(0); });
    showModuleValue(ui->moduleMeasuredTemperature, temperature, oneDecimal(temperature.value));

    // Limits go through formatLimit() for their colour. A known limit clears the tool tip, so the
    // hint of an earlier failed read does not linger.
    const auto showLimit = [](QLabel *label, const ModuleValue &limit) {
        label->setText(limit.known ? formatLimit(limit.value) : QStringLiteral("?"));
        label->setToolTip(limit.known ? QString() : tr(unknownTip));
    };
    showLimit(
        ui->moduleVoltageLimit, readKnown(module, [module] { return module->voltageLimit(); }));
    // The negative limit and its caption appear together, and the value is read only for modules
    // that have one.
    const bool negative = module->optionVoltageLimitNegative();
    ui->moduleVoltageLimitNegative->setVisible(negative);
    ui->label_vmaxNegative->setVisible(negative);
    if (negative) {
        showLimit(ui->moduleVoltageLimitNegative,
            readKnown(module, [module] { return module->voltageLimitNegative(); }));
    }
    showLimit(
        ui->moduleCurrentLimit, readKnown(module, [module] { return module->currentLimit(); }));

    // The form's captions of the two limits are label_8 and label_9.
    if (!module->hasHardwareLimits()) {
        ui->label_8->setText(tr("Voltage Limit (%)"));
        ui->label_9->setText(tr("Current Limit (%)"));
    } else {
        ui->label_8->setText(
            module->isUmr() ? tr("Voltage Limit, +Vmax (%):") : tr("Voltage Limit, Vmax (%):"));
        ui->label_9->setText(tr("Current Limit, Imax (%):"));
    }
}

// The signal also comes when the selection grows or shrinks around the same current cell.
// Comparing with the row handled last keeps those from causing device reads.
void VarnControl::on_table_itemSelectionChanged()
{
    const int row = ui->table->currentRow();
    if (row == lastCurrentRow)
        return;
    // Stored before the module is looked up, so a row chosen while there is no module counts as
    // handled.
    lastCurrentRow = row;
    BaseModule *module = currentModule();
    if (!module)
        return;
    emit currentChannelChanged(module->serialNumber(), row);
    // The mask panel shows the new channel's mask at once: until then "Set Mask" would be
    // refused, and the boxes would show the mask of the channel selected before.
    if (row >= 0 && row < channelRows(module) && module->connectionState() != ModuleNotConnected) {
        const auto mask =
            readKnown(module, [module, row] { return module->channelEventMask(row); });
        showChannelMask(module, row, mask);
    }
    // With the automatic switch on, selecting a channel writes to the device: both measurements
    // are turned on for that channel. It applies to the load module alone.
    if (ui->actionAutoSwitchMeasurement->isChecked() && row >= 0
        && module->firmwareName() == loadModuleName)
        module->setChannelBothMeasurementsEnabled(row, true);
}

// Reads nothing itself. Putting the state back to connecting makes the next connection check find
// the module anew, and showConnectedModule() then rebuilds the table with fresh nominal values.
void VarnControl::refreshChannelNominalValues()
{
    BaseModule *module = currentModule();
    if (!module)
        return;
    leaveStop(module);
    module->setConnectionState(ModuleConnecting);
}

void VarnControl::tableCellDataChanged(int row, int column, const QString &text)
{
    // Shared with the table's own parser: no "nan" or "inf" reaches a module, and
    // a row beyond the module's channels is refused there.
    ChannelTable::applyEditedValue(currentModule(), row, column, text);
}

// The boxes are the operator's edit of the mask the panel was given: written only to the
// module and channel that mask was read from.
void VarnControl::moduleEventMaskChanged(ModuleEventMask mask)
{
    BaseModule *module = currentModule();
    if (!module)
        return;
    // The owner is cleared or replaced with each refresh, so after a change of module the edit is
    // refused until the new module's mask has been read. Otherwise boxes filled from one module
    // would be written to another.
    if (module != moduleMaskModule || !ui->moduleEventMaskWidget->maskKnown()) {
        refuseDialogValue(tr("The event mask of this module has not been read yet: the mask "
                             "was not written. Set it again once the panel shows it."));
        return;
    }
    module->setEventMask(mask);
}

void VarnControl::channelEventMaskChanged(ChannelEventMask mask)
{
    BaseModule *module = currentModule();
    const int row = ui->table->currentRow();
    // Without a valid channel there is nothing to name in a message, so this case ends without
    // one.
    if (!module || row < 0 || row >= qMin(module->channelNumber(), maximumChannels))
        return;
    // Module and row both have to match: the same row number on another module is another channel.
    // Selecting a row reads its mask at once, so the refusal is met mainly when that read failed.
    if (module != channelMaskModule || row != channelMaskRow
        || !ui->channelEventMaskWidget->maskKnown()) {
        refuseDialogValue(tr("The event mask of channel %1 has not been read yet: the mask was "
                             "not written. Set it again once the panel shows it.")
                              .arg(row));
        return;
    }
    module->setChannelEventMask(row, mask);
}

// The channel mask panel shows the mask read, and remembers whose it is for "Set Mask"; an
// unread mask shows as unknown and belongs to nobody.
void VarnControl::showChannelMask(BaseModule *module, int row, const Known<ChannelEventMask> &mask)
{
    // Widget, module and row change together in both branches; channelEventMaskChanged() relies on
    // the three agreeing.
    if (mask.known) {
        ui->channelEventMaskWidget->setChannelEventMask(mask.value);
        channelMaskModule = module;
        channelMaskRow = row;
    } else {
        ui->channelEventMaskWidget->setMaskUnknown();
        channelMaskModule = nullptr;
        // No table row has the number -1, so the stored row cannot match a real channel.
        channelMaskRow = -1;
    }
}
