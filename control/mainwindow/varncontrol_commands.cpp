// Operator commands on channels and modules: the input dialogs with their limits
// from the nominal values, and the slots that send the values to the modules.
//
// Every prompt runs an event loop in which the poll goes on and a reconnect may
// delete the modules; each command therefore remembers the module it asked about
// and sends nothing when that module is no longer the current one afterwards.

#include "varncontrol.h"

#include "basemodule.h"
#include "prompter.h"
#include "rampspeeds.h"
#include "ui_varncontrol.h"

#include <QLineEdit>
#include <QLocale>
#include <QValidator>

#include <cfloat>
#include <cmath>

// Turns menu actions, links and edit fields of the main window into writes to the modules. A
// typical command takes the current module as a guarded pointer, lets an input method read the
// present value and limits and open a prompt, asks answerStillApplies whether that module is still
// current, and then writes to the selected rows, the selected modules or all modules. The input
// methods refuse with a message when a value they need was not answered, instead of working with
// 0. Voltages and currents are held in SI units and converted to the module's user unit only
// around a prompt.
bool VarnControl::staircaseAscending = false;

namespace {

// Takes the place of the nominal limits when isRelativeUnit holds for the channel's voltage unit:
// inputVoltage and inputCurrent then skip nominalLimits and use this number as both minimum and
// maximum.
constexpr float relativeFullScale = 8388607.0f;
// All 64 bits are set, one for each of the maximumChannels. switchAllChannels passes it in a
// single call per module, so it needs neither a channel count nor a list.
constexpr qulonglong allChannelsMask = ~qulonglong(0);
// Bounds of the rate prompts, in V/s as their labels say.
constexpr float rateMinimum = 1.0f;
constexpr float rateMaximum = 1000.0f;
constexpr float resistanceMaximum = 100000000.0f;
constexpr int maximumChannels = 64;

// Passed as a plain int to switchSelectedChannels and switchAllChannels. SwitchClearEmergencyOff
// has no case there but is the default branch, so a new command needs its own case or it would
// clear the emergency off.
enum SwitchCommand { SwitchOn, SwitchOff, SwitchEmergencyOff, SwitchClearEmergencyOff };

// moduleChoiceCommand shows these texts and turns the chosen one back into a number, so each entry
// must stay a plain decimal without a unit. The positions count too: entry 3, which is 500, is
// preselected when the module's value is not in the list.
const QStringList sampleRates = {
    QStringLiteral("50"), QStringLiteral("60"), QStringLiteral("100"), QStringLiteral("500")};
// The same rules hold as for sampleRates; here the fallback is entry 2, which is 64.
const QStringList filterSteps = {QStringLiteral("1"), QStringLiteral("16"), QStringLiteral("64"),
    QStringLiteral("256"), QStringLiteral("1024")};

// Depends on SelectedChannels being the lowest and AllModules the highest InputMode. A value
// outside that range becomes SelectedChannels, so targetText and nominalLimits do not have to deal
// with unknown modes.
VarnControl::InputMode validMode(VarnControl::InputMode mode)
{
    return mode >= VarnControl::SelectedChannels && mode <= VarnControl::AllModules
        ? mode
        : VarnControl::SelectedChannels;
}

// Calls the operation for each channel while the module lives: a back-end call
// that waits may let a reconnect delete it half-way.
template<typename Operation>
void forEachChannel(
    const QPointer<BaseModule> &module, const QList<int> &channels, Operation operation)
{
    // The guard is tested before each call, not once before the loop. If the module is deleted
    // while channel 3 of 16 is written, channels 4 to 15 are dropped without a message.
    for (int channel : channels) {
        if (!module)
            return;
        operation(module.data(), channel);
    }
}

// The channel count comes from the device; a module has at most 64 channels, so
// a larger count never makes a command loop over channels that cannot exist.
int channelCount(BaseModule *module)
{
    // A negative count becomes 0, so loops over the channels do not run at all.
    return qBound(0, module->channelNumber(), maximumChannels);
}

// A count of 3 gives 0, 1 and 2, which lets forEachChannel serve a whole module as well as a
// selection. Zero or a negative count gives an empty list, and then nothing is sent.
QList<int> rowsUpTo(int count)
{
    QList<int> rows;
    for (int row = 0; row < count; ++row)
        rows.append(row);
    return rows;
}

// A number input shows the module's value rounded to its decimals and held in its
// range; confirmed as shown, the module keeps its own value instead of the rounded one
// (a value outside the range is never kept: the input's is sent).
double keptUnlessEdited(double answer, double held, double minimum, double maximum, int decimals)
{
    // Rebuilds the number the prompt displayed and compares the answer with it exactly. A held
    // 12.3456 with two decimals is shown as 12.35: the answer 12.35 returns 12.3456, while 12.4 is
    // returned as typed. A held 120 with a maximum of 100 is shown as 100, and confirming it
    // returns 100 because 120 lies outside the range.
    const double scale = std::pow(10.0, decimals);
    const double shown = qBound(minimum, std::round(held * scale) / scale, maximum);
    return answer == shown && held >= minimum && held <= maximum ? held : answer;
}

// A ramp field is read by the rule its validator accepts: the locale's decimal
// point or a full stop, so "2,5" in a German locale is 2.5 and never dropped.
bool readRampText(const QLineEdit *edit, float *value)
{
    // The validator's locale goes before the field's own, because the validator decided which
    // decimal point could be typed. The point is then replaced so that one parser, the C locale,
    // serves every language.
    const QLocale locale = edit->validator() ? edit->validator()->locale() : edit->locale();
    QString text = edit->text().trimmed();
    text.replace(locale.decimalPoint(), QLatin1Char('.'));
    bool ok = false;
    const float parsed = QLocale::c().toFloat(text, &ok);
    // The caller's value is written only after this test, so it keeps its old content for empty or
    // unreadable text. The finite test is needed because a text such as "nan" can be parsed and
    // would otherwise count as a number.
    if (!ok || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

} // namespace

// Dialog helpers

int VarnControl::currentRowOrZero() const
{
    // The table gives -1 when no cell is current. A prompt for whole modules still needs one
    // channel from which to take the unit and the preset value, and channel 0 serves then.
    const int row = ui->table->currentRow();
    return row < 0 ? 0 : row;
}

// Every scope except SelectedModules yields all modules, so commands for SelectedChannels must
// branch off before they call this. The result is a separate list of guarded pointers: a caller
// can go on looping while its writes let a reconnect change the module list, but it must test each
// entry before use. With nothing selected the result is empty.
QList<QPointer<BaseModule>> VarnControl::modulesInScope(InputMode scope) const
{
    QList<QPointer<BaseModule>> found;
    for (int row = 0; row < modules.size(); ++row) {
        // Row n of the list widget has to stand for modules.at(n). A module without a widget row
        // counts as not selected.
        if (scope == SelectedModules) {
            const QListWidgetItem *item = ui->lstModules->item(row);
            if (!item || !item->isSelected())
                continue;
        }
        found.append(modules.at(row));
    }
    return found;
}

// Each text ends in a colon because it closes a prompt. Callers that place it inside a sentence
// remove the last character with chop(1), so a new text must keep the colon in last place. The row
// is named only when a SelectedChannels command meets no multiple selection.
QString VarnControl::targetText(InputMode mode, int row) const
{
    switch (validMode(mode)) {
    case SelectedModules:
        return tr("all channels in selected modules:");
    case AllModules:
        return tr("all channels in all modules:");
    case AllChannels:
        return tr("all channels:");
    default:
        break;
    }
    if (ui->table->hasMultipleSelection())
        return tr("the selected channels:");
    return tr("channel %1:").arg(row);
}

// Finds the smallest and the largest absolute nominal value for the command's target: channels
// with -500, 1000 and 2000 give 500 and 2000. False means that a needed module did not answer, and
// the two numbers must not be used then. When leftOut is given, silent modules other than the
// current one are added to it instead of failing the call, and the caller has to skip them when it
// writes.
bool VarnControl::nominalLimits(InputMode mode, bool voltage, float *minimum, float *maximum,
    QList<QPointer<BaseModule>> *leftOut)
{
    mode = validMode(mode);
    *minimum = *maximum = 0.0f;
    BaseModule *current = currentModule();
    if (!current)
        return false;
    const auto nominal = [voltage](BaseModule *module, int channel) {
        return std::fabs(voltage ? module->channelVoltageNominal(channel)
                                 : module->channelCurrentNominal(channel));
    };
    // A single channel needs one read and gives equal limits, so the prompt leaves out its note
    // about channels that allow less.
    if (mode == SelectedChannels && !ui->table->hasMultipleSelection()) {
        const Known<float> value =
            readKnown(current, [&]() { return nominal(current, currentRowOrZero()); });
        *minimum = *maximum = value.value;
        return value.known;
    }
    // Only AllModules looks beyond the current module. For the other modes that get this far the
    // limits cover all channels of the current module, not just the selected rows.
    const QList<QPointer<BaseModule>> set =
        mode == AllModules ? modulesInScope(AllModules) : QList<QPointer<BaseModule>> {current};
    // These are the neutral starting values for qMin and qMax: a first channel of 1000 replaces
    // both FLT_MAX and 0. A module without channels therefore does not disturb the limits found
    // for the others.
    float low = FLT_MAX;
    float high = 0.0f;
    bool known = true;
    for (const QPointer<BaseModule> &module : set) {
        if (!module)
            continue;
        // The loop over the channels is one readKnown call, so the known flag covers the module's
        // range as a whole and an unknown range is not merged into low and high.
        const Known<QPair<float, float>> range = readKnown(module, [&]() {
            QPair<float, float> bounds(FLT_MAX, 0.0f);
            for (int channel = 0; channel < channelCount(module); ++channel) {
                const float value = nominal(module, channel);
                bounds.first = qMin(bounds.first, value);
                bounds.second = qMax(bounds.second, value);
            }
            return bounds;
        });
        // A module that does not answer is left out of an all-modules command, so that it
        // does not hold back the others; the limits are those of the modules it reaches.
        if (!range.known) {
            // The current module cannot be left out, because the prompt takes its unit and preset
            // value from it. Without a leftOut list, as for the VCT parameter, one silent module
            // makes the whole call fail.
            if (module != current && leftOut)
                leftOut->append(module);
            else
                known = false;
            continue;
        }
        low = qMin(low, range.value.first);
        high = qMax(high, range.value.second);
    }
    *minimum = low;
    *maximum = high;
    return known;
}

// An input whose range or shown value the module did not answer is not offered: its bounds
// would read as 0, and a value clamped to them or confirmed as shown would be written as 0.
void VarnControl::reportUnreadInput(const QString &what, InputMode mode, int row)
{
    QString target = targetText(mode, row);
    target.chop(1);
    reportUnread(tr("%1 of %2").arg(what, target), tr("its nominal or present value"));
}

void VarnControl::reportUnread(const QString &what, const QString &unread)
{
    // The text promises that nothing was sent, so this may be called only before the first write,
    // and the caller has to return afterwards.
    showCommandRefused(tr("The %1 was not sent: the module did not answer a read of %2. Try again.")
                           .arg(what, unread));
}

// An answer given after the current module changed, or after a reconnect took it, is not
// sent: the channels it names are another module's now. Cancel needs no word.
bool VarnControl::answerStillApplies(
    bool ok, const QPointer<BaseModule> &asked, const QString &what)
{
    // A cancelled prompt leaves first and without a message. The guard is then tested for null
    // before it is compared: with the asked module deleted and no current module, both would be
    // null and count as equal.
    if (!ok)
        return false;
    if (asked && asked == currentModule())
        return true;
    showCommandRefused(tr("The %1 was not sent: the current module changed while the input was "
                          "open. Give it again.")
                           .arg(what));
    return false;
}

void VarnControl::reportLeftOut(const QString &what, const QList<QPointer<BaseModule>> &leftOut)
{
    // Modules deleted since the prompt are dropped from the message, and when none remains nothing
    // is shown. The call belongs after the writes, since the text says that the other modules have
    // the value.
    QStringList addresses;
    for (const QPointer<BaseModule> &module : leftOut) {
        if (module)
            addresses.append(module->address());
    }
    if (addresses.isEmpty())
        return;
    const QString modules = addresses.size() == 1
        ? tr("module %1").arg(addresses.first())
        : tr("modules %1").arg(addresses.join(QStringLiteral(", ")));
    showCommandRefused(
        tr("The %1 was not sent to %2: no answer to a read of the nominal values. The other "
           "modules have it.")
            .arg(what, modules));
}

// A number confirmed as the input showed it changes nothing on the channel it was read
// from: nothing is sent there, so that a value read before another client's or a profile's
// change cannot go back. Other targets take the module's value.
float VarnControl::keptValue(InputMode mode, float held, int row, bool *ok)
{
    // Clearing ok makes the command end as if it had been cancelled. This applies only when the
    // one selected row is the row that was read: with rows 2 and 5 selected and row 2 confirmed at
    // 100 V, both rows are sent channel 2's value, and so are all channels in the wider modes.
    const QList<int> rows = ui->table->selectedRows();
    if (validMode(mode) == SelectedChannels && rows.size() == 1 && rows.first() == row) {
        *ok = false;
        return 0.0f;
    }
    return held;
}

// Reads the nominal value, the limits and the present set value, prompts in the user unit and
// converts the answer back to SI. The returned 0 carries no meaning while ok is false, and ok is
// false on every early exit. A true ok still does not show that the module is the current one, so
// the caller has to run answerStillApplies.
float VarnControl::inputVoltage(InputMode mode, bool *ok, QList<QPointer<BaseModule>> *leftOut)
{
    *ok = false;
    const QPointer<BaseModule> module = currentModule();
    if (!module)
        return 0.0f;
    const int row = currentRowOrZero();
    // Read apart from the limits because its sign is needed further down, and nominalLimits works
    // with absolute values.
    const Known<float> nominal =
        readKnown(module, [&]() { return module->channelVoltageNominal(row); });
    float minimum = relativeFullScale;
    float maximum = relativeFullScale;
    bool limitsKnown = true;
    if (!isRelativeUnit(module->voltageUnit(row)))
        limitsKnown = nominalLimits(mode, true, &minimum, &maximum, leftOut);
    const Known<float> held = readKnown(module, [&]() { return module->channelVoltageSet(row); });
    if (!nominal.known || !limitsKnown || !held.known) {
        reportUnreadInput(tr("voltage set"), mode, row);
        return 0.0f;
    }
    // Limits of 500 and 2000 give a bipolar channel the range -500 to 2000, and the prompt's note
    // then names 500. A channel that is not bipolar starts at 0.
    float lower = module->channelIsBipolar(row) ? -minimum : 0.0f;

    QString prompt = tr("Input a voltage (%1...%2) for ")
                         .arg(module->formatVoltageUnit(lower), module->formatVoltageUnit(maximum))
        + targetText(mode, row);
    if (maximum > minimum)
        prompt += tr("\n\nNote: some channels will only allow %1.")
                      .arg(module->formatVoltageUnit(minimum));
    if (module->isUmr())
        prompt += tr("\n\nNote: the maximum voltage delta between channels is restricted for "
                     "bipolar modules.");
    // A negative module accepts values down to its nominal; the prompt keeps 0.
    if (nominal.value < 0.0f)
        lower = nominal.value;

    // From here on the present value, both bounds and the answer are all in the user unit, so
    // keptUnlessEdited compares numbers of one scale.
    const double value = module->siVoltageToUserVoltage(held.value);
    const double userLower = module->siVoltageToUserVoltage(lower);
    const double userMaximum = module->siVoltageToUserVoltage(maximum);
    const int decimals = module->voltagePrecision();
    const double result = Prompter::instance()->getDouble(
        this, tr("Varn Control"), prompt, value, userLower, userMaximum, decimals, ok);
    // The prompt ran an event loop in which the module may have been deleted; the conversion at
    // the end would then be called through a null pointer.
    if (!module) {
        *ok = false;
        return 0.0f;
    }
    // A value confirmed as shown is returned as the SI value that was read, without the rounding
    // and the conversion there and back. keptValue also decides here whether it needs to be sent
    // at all. Typing the shown number again has the same effect as not touching it.
    if (keptUnlessEdited(result, value, userLower, userMaximum, decimals) == value)
        return keptValue(mode, held.value, row, ok);
    return module->userVoltageToSiVoltage(float(result));
}

// Runs the same course as inputVoltage, but the range starts at 0 in every case and the sign of
// the nominal value plays no part, so the nominal is read only through nominalLimits.
float VarnControl::inputCurrent(InputMode mode, bool *ok, QList<QPointer<BaseModule>> *leftOut)
{
    *ok = false;
    const QPointer<BaseModule> module = currentModule();
    if (!module)
        return 0.0f;
    const int row = currentRowOrZero();
    float minimum = relativeFullScale;
    float maximum = relativeFullScale;
    bool limitsKnown = true;
    // Relative modules show voltage and current alike, so the voltage unit decides.
    if (!isRelativeUnit(module->voltageUnit(row)))
        limitsKnown = nominalLimits(mode, false, &minimum, &maximum, leftOut);
    // A module left out by nominalLimits does not clear limitsKnown, so an all-modules command can
    // still go on; a silent current module ends it here.
    const Known<float> held = readKnown(module, [&]() { return module->channelCurrentSet(row); });
    if (!limitsKnown || !held.known) {
        reportUnreadInput(tr("current set"), mode, row);
        return 0.0f;
    }

    QString prompt =
        tr("Input a current (0...%1) for ").arg(module->formatCurrentUnit(maximum, false))
        + targetText(mode, row);
    if (maximum > minimum)
        prompt += tr("\n\nNote: some channels will only allow %1.")
                      .arg(module->formatCurrentUnit(minimum, false));

    const double value = module->siCurrentToUserCurrent(held.value);
    const double userMaximum = module->siCurrentToUserCurrent(maximum);
    const int decimals = module->currentPrecision();
    const double result = Prompter::instance()->getDouble(
        this, tr("Varn Control"), prompt, value, 0.0, userMaximum, decimals, ok);
    // Tested for the same reason as in inputVoltage: the last line converts with the module.
    if (!module) {
        *ok = false;
        return 0.0f;
    }
    if (keptUnlessEdited(result, value, 0.0, userMaximum, decimals) == value)
        return keptValue(mode, held.value, row, ok);
    return module->userCurrentToSiCurrent(float(result));
}

// No SI conversion takes place: the coefficient is shown, typed and returned in V/K. After the
// prompt the module is not used again in this method, so a plain pointer is enough.
float VarnControl::inputVctCoefficient(InputMode mode, bool *ok)
{
    *ok = false;
    BaseModule *module = currentModule();
    if (!module)
        return 0.0f;
    const int row = currentRowOrZero();
    float minimum = 0.0f;
    float maximum = 0.0f;
    const bool limitsKnown = nominalLimits(mode, true, &minimum, &maximum);
    const Known<float> held =
        readKnown(module, [&]() { return module->channelVctCoefficient(row); });
    if (!limitsKnown || !held.known) {
        reportUnreadInput(tr("VCT parameter"), mode, row);
        return 0.0f;
    }
    // The range reaches a tenth of the smallest nominal voltage to either side of 0: a limit of
    // 500 V allows -50 to 50 V/K.
    const double limit = minimum / 10.0f;
    const QString prompt = tr("Input a VCT parameter (%1...%2 V/K) for ")
                               .arg(QString::number(-limit, 'g', 6), QString::number(limit, 'g', 6))
        + targetText(mode, row);
    return float(Prompter::instance()->getDouble(
        this, tr("Varn Control"), prompt, held.value, -limit, limit, 4, ok));
}

// The range is fixed from 0 to resistanceMaximum, so only the present resistance has to be known.
// The prompt has no decimals, which limits the answer to whole ohms.
float VarnControl::inputResistance(InputMode mode, bool *ok)
{
    *ok = false;
    BaseModule *module = currentModule();
    if (!module)
        return 0.0f;
    const int row = currentRowOrZero();
    const Known<float> held = readKnown(module, [&]() { return module->channelResistance(row); });
    if (!held.known) {
        reportUnreadInput(tr("resistance"), mode, row);
        return 0.0f;
    }
    const QString prompt =
        tr("Input a resistance (%1...%2 %3) for ")
            .arg(QString::number(0.0, 'g', 6), QString::number(double(resistanceMaximum), 'g', 6),
                QString(QChar(0x03A9)))
        + targetText(mode, row);
    return float(Prompter::instance()->getDouble(
        this, tr("Varn Control"), prompt, held.value, 0.0, resistanceMaximum, 0, ok));
}

QString VarnControl::inputPolarity(InputMode mode, bool *ok)
{
    *ok = false;
    BaseModule *module = currentModule();
    if (!module)
        return QString();
    const int row = currentRowOrZero();
    // The preselected entry is what OK sends unchanged: it must be the channel's own.
    const Known<QPair<QString, QString>> read = readKnown(module, [&]() {
        // The present polarity and the choices are fetched in one read, so a single known flag
        // covers both.
        return qMakePair(
            module->channelOutputPolarity(row), module->channelOutputPolarityList(row));
    });
    if (!read.known) {
        reportUnreadInput(tr("output polarity"), mode, row);
        return QString();
    }
    // A list "a,b" gives the entries a and b. When the present polarity is not among them indexOf
    // gives -1, and qMax turns that into the first entry.
    const QStringList items = read.value.second.split(QLatin1Char(','), Qt::KeepEmptyParts);
    const int index = qMax(0, items.indexOf(read.value.first));
    return Prompter::instance()->getItem(this, tr("Varn Control"),
        tr("Select an output polarity for ") + targetText(mode, row), items, index, false, ok);
}

int VarnControl::inputMode(InputMode mode, bool *ok)
{
    *ok = false;
    BaseModule *module = currentModule();
    if (!module)
        return 0;
    const int row = currentRowOrZero();
    // Collects the four answers so that one known flag covers them all. The three lists are
    // comma-separated and belong together by position.
    struct Modes
    {
        uint mode;
        QString outputList;
        QString voltageList;
        QString currentList;
    };
    // The preselected entry is what OK sends unchanged: it must be the channel's own.
    const Known<Modes> read = readKnown(module, [&]() {
        return Modes {uint(module->channelOutputMode(row)), module->channelOutputModeList(row),
            module->channelVoltageModeList(row), module->channelCurrentModeList(row)};
    });
    if (!read.known) {
        reportUnreadInput(tr("output mode"), mode, row);
        return 0;
    }
    const QString current = QString::number(read.value.mode);
    // Empty parts are kept so that the positions still match: if an empty second voltage were
    // dropped, the second output mode would be shown with the third one's voltage.
    const QStringList outputModes =
        read.value.outputList.split(QLatin1Char(','), Qt::KeepEmptyParts);
    const QStringList voltageModes =
        read.value.voltageList.split(QLatin1Char(','), Qt::KeepEmptyParts);
    const QStringList currentModes =
        read.value.currentList.split(QLatin1Char(','), Qt::KeepEmptyParts);
    QStringList items;
    int index = -1;
    for (int i = 0; i < outputModes.size(); ++i) {
        // The output mode has to come first, because its first character is read back from the
        // chosen text. Mode 2 with 4 and 6 becomes "2   4V / 6A". A voltage or current list that
        // is too short gives an empty text through value(), so the mode can still be chosen.
        items.append(QStringLiteral("%1   %2V / %3A")
                         .arg(outputModes.at(i), voltageModes.value(i), currentModes.value(i)));
        // The first match wins; index stays -1 when the present mode is not in the list.
        if (index < 0 && outputModes.at(i) == current)
            index = i;
    }
    // Without a match the first entry is preselected. An empty or non-numeric choice gives 0
    // below, which is also a possible mode, so callers have to go by ok and not by the number.
    const QString chosen = Prompter::instance()->getItem(this, tr("Varn Control"),
        tr("Select an output mode for ") + targetText(mode, row), items, qMax(0, index), false, ok);
    // Output modes are single digits.
    return !chosen.isEmpty() && chosen.at(0).isDigit() ? chosen.at(0).digitValue() : 0;
}

// The mode makes no difference: the preset value and the maximum come from the current module even
// when the speed then goes to several. Only local numbers are used after the prompt, so the module
// needs no guard here.
float VarnControl::inputVoltageRampSpeed(InputMode mode, bool *ok)
{
    Q_UNUSED(mode)
    *ok = false;
    BaseModule *module = currentModule();
    if (!module)
        return 0.0f;
    const Known<QPair<float, float>> read = readKnown(module,
        [&]() { return qMakePair(module->voltageRampSpeed(), module->maximumVoltageRampSpeed()); });
    if (!read.known) {
        reportUnread(
            tr("voltage ramp speed"), tr("the ramp speed of module %1").arg(module->address()));
        return 0.0f;
    }
    const double held = read.value.first;
    const double maximum = read.value.second;
    const double answer = Prompter::instance()->getDouble(this, tr("Varn Control"),
        tr("Input Voltage Ramp speed (%/s):\n\nNote: Voltage Ramp speed will be limited to 1 %\n"
           "in Delayed Trip and Kill Enable."),
        held, RampSpeeds::minimumVoltage, maximum, RampSpeeds::voltageDecimals, ok);
    return float(keptUnlessEdited(
        answer, held, RampSpeeds::minimumVoltage, maximum, RampSpeeds::voltageDecimals));
}

// Both bounds are constants, in contrast to the voltage ramp with its maximum from the module, so
// the present speed is the only value to read.
float VarnControl::askCurrentRampSpeed(bool *ok)
{
    *ok = false;
    BaseModule *module = currentModule();
    if (!module)
        return 0.0f;
    const Known<float> read = readKnown(module, [&]() { return module->currentRampSpeed(); });
    if (!read.known) {
        reportUnread(
            tr("current ramp speed"), tr("the ramp speed of module %1").arg(module->address()));
        return 0.0f;
    }
    const double held = read.value;
    const double answer = Prompter::instance()->getDouble(this, tr("Varn Control"),
        tr("Input Current Ramp speed (%/s):"), held, RampSpeeds::minimumCurrent,
        RampSpeeds::maximumCurrent, RampSpeeds::currentDecimals, ok);
    return float(keptUnlessEdited(answer, held, RampSpeeds::minimumCurrent,
        RampSpeeds::maximumCurrent, RampSpeeds::currentDecimals));
}

// The value goes in as the preset and comes out as the answer; a cancelled prompt leaves it
// unchanged. The prompt shows no decimals: a held 12.4 appears as 12, and confirming 12 keeps
// 12.4.
bool VarnControl::inputRate(const QString &label, float *value)
{
    bool ok = false;
    const double result = Prompter::instance()->getDouble(
        this, tr("Varn Control"), label, *value, rateMinimum, rateMaximum, 0, &ok);
    if (ok)
        *value = float(keptUnlessEdited(result, *value, rateMinimum, rateMaximum, 0));
    return ok;
}

void VarnControl::reportUnreadableNumber(const QString &text)
{
    statusBar()->showMessage(tr("\"%1\" is not a number; nothing was sent.").arg(text), 5000);
}

void VarnControl::reportRampSpeedOutOfRange(const QString &text, double minimum, double maximum)
{
    statusBar()->showMessage(
        tr("The ramp speed %1 %/s lies outside %2 to %3 %/s; nothing was sent.")
            .arg(text.trimmed())
            .arg(minimum, 0, 'g', 6)
            .arg(maximum, 0, 'g', 6),
        5000);
}

void VarnControl::showVoltageIncrement(BaseModule *module)
{
    // The increment is taken from the module and not from the number last entered, so the label
    // follows what the module holds.
    reconnectLabel.setText(tr("Voltage Increment: %1 Volt")
                               .arg(QString::number(double(module->voltageIncrement()), 'g', 6)));
}

// Channel commands with a value

void VarnControl::voltageCommand(InputMode scope, InputMode dialogMode)
{
    // The scope decides where the value is written, dialogMode how the prompt words the target and
    // which limits it applies. For SelectedChannels an empty selection ends the command before a
    // prompt opens for nothing.
    const QPointer<BaseModule> asked = currentModule();
    if (!asked || (scope == SelectedChannels && ui->table->selectedRows().isEmpty()))
        return;
    // The target is put into words before the prompt opens, so a later message names what the
    // operator was asked about even if the selection has changed since.
    QString what = targetText(dialogMode, currentRowOrZero());
    what.chop(1);
    what = tr("voltage set of %1").arg(what);
    bool ok = false;
    QList<QPointer<BaseModule>> leftOut;
    const float value = inputVoltage(dialogMode, &ok, &leftOut);
    if (!answerStillApplies(ok, asked, what))
        return;
    if (scope == SelectedChannels) {
        forEachChannel(asked, ui->table->selectedRows(), [value](BaseModule *module, int channel) {
            module->setChannelVoltageSet(channel, value);
        });
        return;
    }
    // Modules in leftOut are skipped because their nominal values took no part in the limits of
    // the prompt. The first test passes over modules that were deleted while an earlier one was
    // written.
    for (const QPointer<BaseModule> &module : modulesInScope(scope)) {
        if (module && !leftOut.contains(module))
            module->setAllChannelsVoltageSet(value);
    }
    reportLeftOut(what, leftOut);
}

void VarnControl::currentCommand(InputMode scope, InputMode dialogMode)
{
    // Mirrors voltageCommand with the current set and its limits. A change to the order of prompt,
    // check, write and report belongs in both.
    const QPointer<BaseModule> asked = currentModule();
    if (!asked || (scope == SelectedChannels && ui->table->selectedRows().isEmpty()))
        return;
    QString what = targetText(dialogMode, currentRowOrZero());
    what.chop(1);
    what = tr("current set of %1").arg(what);
    bool ok = false;
    QList<QPointer<BaseModule>> leftOut;
    const float value = inputCurrent(dialogMode, &ok, &leftOut);
    if (!answerStillApplies(ok, asked, what))
        return;
    if (scope == SelectedChannels) {
        forEachChannel(asked, ui->table->selectedRows(), [value](BaseModule *module, int channel) {
            module->setChannelCurrentSet(channel, value);
        });
        return;
    }
    for (const QPointer<BaseModule> &module : modulesInScope(scope)) {
        if (module && !leftOut.contains(module))
            module->setAllChannelsCurrentSet(value);
    }
    reportLeftOut(what, leftOut);
}

void VarnControl::on_actionSetChannelVoltage_triggered()
{
    voltageCommand(SelectedChannels, SelectedChannels);
}

void VarnControl::on_actionSetAllVoltages_triggered()
{
    // With a single module the prompt speaks of all channels instead of all channels in selected
    // modules. Only the wording changes: the value still goes to the modules selected in the list.
    voltageCommand(SelectedModules, modules.size() == 1 ? AllChannels : SelectedModules);
}

void VarnControl::on_actionSetAllModulesVoltage_triggered()
{
    voltageCommand(AllModules, AllModules);
}

void VarnControl::on_actionSetChannelCurrent_triggered()
{
    currentCommand(SelectedChannels, SelectedChannels);
}

void VarnControl::on_actionSetAllCurrents_triggered()
{
    currentCommand(SelectedModules, modules.size() == 1 ? AllChannels : SelectedModules);
}

void VarnControl::on_actionSetAllModulesCurrent_triggered()
{
    currentCommand(AllModules, AllModules);
}

void VarnControl::on_actionSetChannelVctCoefficient_triggered()
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked || ui->table->selectedRows().isEmpty())
        return;
    bool ok = false;
    // The prompt opens with the value of the current row, or of channel 0 when there is none,
    // while the answer goes to every selected row.
    const float value = inputVctCoefficient(SelectedChannels, &ok);
    if (!answerStillApplies(ok, asked, tr("VCT parameter")))
        return;
    forEachChannel(asked, ui->table->selectedRows(), [value](BaseModule *module, int channel) {
        module->setChannelVctCoefficientSet(channel, value);
    });
}

void VarnControl::on_actionSetChannelResistance_triggered()
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked || ui->table->selectedRows().isEmpty())
        return;
    bool ok = false;
    const float value = inputResistance(SelectedChannels, &ok);
    if (!answerStillApplies(ok, asked, tr("resistance")))
        return;
    forEachChannel(asked, ui->table->selectedRows(),
        [value](BaseModule *module, int channel) { module->setChannelResistance(channel, value); });
}

void VarnControl::on_actionSetChannelPolarity_triggered()
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked || ui->table->selectedRows().isEmpty())
        return;
    bool ok = false;
    const QString polarity = inputPolarity(SelectedChannels, &ok);
    if (!answerStillApplies(ok, asked, tr("output polarity")))
        return;
    forEachChannel(asked, ui->table->selectedRows(), [polarity](BaseModule *module, int channel) {
        module->setChannelOutputPolarity(channel, polarity);
    });
}

void VarnControl::on_actionSetAllChannelsPolarity_triggered()
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked)
        return;
    bool ok = false;
    const QString polarity = inputPolarity(AllChannels, &ok);
    if (!answerStillApplies(ok, asked, tr("output polarity")))
        return;
    // The table's rows serve as the channel numbers of the current module, and answerStillApplies
    // has just confirmed that this is still the module asked about.
    forEachChannel(
        asked, rowsUpTo(ui->table->rowCount()), [polarity](BaseModule *module, int channel) {
            module->setChannelOutputPolarity(channel, polarity);
        });
}

void VarnControl::on_actionSetChannelMode_triggered()
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked || ui->table->selectedRows().isEmpty())
        return;
    bool ok = false;
    const int mode = inputMode(SelectedChannels, &ok);
    if (!answerStillApplies(ok, asked, tr("output mode")))
        return;
    forEachChannel(asked, ui->table->selectedRows(), [mode](BaseModule *module, int channel) {
        // The cast loses nothing, as inputMode returns a single digit or 0.
        module->setChannelOutputMode(channel, uchar(mode));
    });
}

void VarnControl::on_actionSetAllChannelsMode_triggered()
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked)
        return;
    bool ok = false;
    const int mode = inputMode(AllChannels, &ok);
    if (!answerStillApplies(ok, asked, tr("output mode")))
        return;
    forEachChannel(asked, rowsUpTo(ui->table->rowCount()), [mode](BaseModule *module, int channel) {
        module->setChannelOutputMode(channel, uchar(mode));
    });
}

// The rate a prompt opens at: false, with the operator told, while the device has not
// reported it.
bool VarnControl::readRate(BaseModule *module, int row, bool rise, float *rate)
{
    // The caller's rate is set only after a successful read, so inputRate gets a preset that the
    // device really reported.
    const Known<float> held = readKnown(module, [&]() {
        return rise ? module->channelVoltageRiseRate(row) : module->channelVoltageFallRate(row);
    });
    if (!held.known) {
        reportUnread(rateName(rise), tr("the rate of channel %1").arg(row));
        return false;
    }
    *rate = held.value;
    return true;
}

QString VarnControl::rateName(bool rise)
{
    return rise ? tr("voltage rise rate") : tr("voltage fall rate");
}

void VarnControl::channelRateCommand(bool rise)
{
    const QPointer<BaseModule> asked = currentModule();
    const int row = ui->table->currentRow();
    if (!asked || row < 0 || ui->table->selectedRows().isEmpty())
        return;
    const QString what = rateName(rise);
    // This one variable carries the rate through the command: readRate fills in the present value,
    // inputRate replaces it with the answer, and the operation captures a copy.
    float rate = 0.0f;
    if (!readRate(asked, row, rise, &rate))
        return;
    const QString label = rise ? tr("Input Channel %1 Voltage Rise Rate (V/s):").arg(row)
                               : tr("Input Channel %1 Voltage Fall Rate (V/s):").arg(row);
    // The prompt runs while the arguments are evaluated, so it has closed by the time
    // answerStillApplies looks at the current module.
    if (!answerStillApplies(inputRate(label, &rate), asked, what))
        return;
    forEachChannel(asked, ui->table->selectedRows(), [rise, rate](BaseModule *module, int channel) {
        if (rise)
            module->setChannelVoltageRiseRate(channel, rate);
        else
            module->setChannelVoltageFallRate(channel, rate);
    });
}

void VarnControl::on_actionSetChannelVoltageRiseRate_triggered()
{
    channelRateCommand(true);
}

void VarnControl::on_actionSetChannelVoltageFallRate_triggered()
{
    channelRateCommand(false);
}

void VarnControl::on_actionSetIncrement_triggered()
{
    const QPointer<BaseModule> asked = currentModule();
    const int row = ui->table->currentRow();
    if (!asked || row < 0)
        return;
    // The increment is bounded by the nominal value: unread, it would allow only 0.
    const Known<float> nominal =
        readKnown(asked, [&]() { return std::fabs(asked->channelVoltageNominal(row)); });
    if (!nominal.known) {
        reportUnread(tr("voltage increment"), tr("the nominal voltage of channel %1").arg(row));
        return;
    }
    const QString prompt = tr("Input a voltage increment value (%1) that is applied when pressing "
                              "the Plus or Minus keys:")
                               .arg(asked->voltageUnit(row));
    bool ok = false;
    // The present increment and the nominal value are converted to the user unit for the prompt,
    // with 0 as the lower bound; the answer is turned back into SI before it is stored.
    const double result = Prompter::instance()->getDouble(this, tr("Varn Control"), prompt,
        asked->siVoltageToUserVoltage(asked->voltageIncrement()), 0.0,
        asked->siVoltageToUserVoltage(nominal.value), asked->voltagePrecision(), &ok);
    // Cancelling does not end the slot here, so that the label is refreshed in that case too.
    if (ok && !answerStillApplies(ok, asked, tr("voltage increment")))
        return;
    // Covers a prompt that was cancelled after the module had been deleted or replaced: the label
    // would otherwise be read through a null pointer or from a module no longer shown.
    if (!asked || asked != currentModule())
        return;
    if (ok)
        asked->setVoltageIncrement(asked->userVoltageToSiVoltage(float(result)));
    showVoltageIncrement(asked);
}

void VarnControl::on_actionSelectChannel_triggered()
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked)
        return;
    const int last = channelCount(asked) - 1;
    bool ok = false;
    const int channel = Prompter::instance()->getInt(this, tr("Varn Control"),
        tr("Select Channel (0...%1):").arg(last), ui->table->currentRow(), 0, last, 1, &ok);
    // Nothing is written to the device, so a changed module is ignored without a message. The row
    // is compared with the table as well, since its rows may have changed while the prompt was
    // open.
    if (ok && asked && asked == currentModule() && channel >= 0 && channel < ui->table->rowCount())
        ui->table->setCurrentCell(channel, 0);
}

// Channel commands without a value

void VarnControl::switchSelectedChannels(int command)
{
    BaseModule *module = currentModule();
    // The selection goes to the module as one list in one call, so there is no loop here in which
    // the module could vanish between two channels.
    const QList<int> channels = ui->table->selectedRows();
    if (!module || channels.isEmpty())
        return;
    switch (command) {
    case SwitchOn:
        module->setSelectedChannelsOn(channels);
        break;
    case SwitchOff:
        module->setSelectedChannelsOff(channels);
        break;
    case SwitchEmergencyOff:
        module->setSelectedChannelsEmergencyOff(channels);
        break;
    default:
        module->clearSelectedChannelsEmergencyOff(channels);
        break;
    }
}

void VarnControl::switchAllChannels(InputMode scope, int command)
{
    if (!currentModule())
        return;
    // The targets are fixed before the first write. A module deleted while another is being
    // switched turns null and is passed over, and the remaining ones still receive the command.
    for (const QPointer<BaseModule> &module : modulesInScope(scope)) {
        if (!module)
            continue;
        switch (command) {
        case SwitchOn:
            module->setSelectedChannelsOn(allChannelsMask);
            break;
        case SwitchOff:
            module->setSelectedChannelsOff(allChannelsMask);
            break;
        case SwitchEmergencyOff:
            module->setSelectedChannelsEmergencyOff(allChannelsMask);
            break;
        default:
            module->clearSelectedChannelsEmergencyOff(allChannelsMask);
            break;
        }
    }
}

void VarnControl::on_actionSetChannelOn_triggered()
{
    switchSelectedChannels(SwitchOn);
}

void VarnControl::on_actionSetChannelOff_triggered()
{
    switchSelectedChannels(SwitchOff);
}

void VarnControl::on_actionSetChannelEmergencyOff_triggered()
{
    switchSelectedChannels(SwitchEmergencyOff);
}

void VarnControl::on_actionClearChannelEmergencyOff_triggered()
{
    switchSelectedChannels(SwitchClearEmergencyOff);
}

void VarnControl::on_actionSetAllChannelsOn_triggered()
{
    // All channels means here those of every module selected in the list, which can be more than
    // the current module.
    switchAllChannels(SelectedModules, SwitchOn);
}

void VarnControl::on_actionSetAllChannelsOff_triggered()
{
    switchAllChannels(SelectedModules, SwitchOff);
}

void VarnControl::on_actionSetAllModulesOn_triggered()
{
    switchAllChannels(AllModules, SwitchOn);
}

void VarnControl::on_actionSetAllModulesOff_triggered()
{
    switchAllChannels(AllModules, SwitchOff);
}

void VarnControl::on_actionSetAllModulesEmergencyOff_triggered()
{
    switchAllChannels(AllModules, SwitchEmergencyOff);
}

void VarnControl::on_actionClearAllModulesEmergencyOff_triggered()
{
    switchAllChannels(AllModules, SwitchClearEmergencyOff);
}

void VarnControl::on_actionClearChannelEvents_triggered()
{
    const QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    // An empty selection needs no test of its own: the loop then has nothing to run over.
    forEachChannel(module, ui->table->selectedRows(),
        [](BaseModule *target, int channel) { target->clearChannelEventStatus(channel); });
}

void VarnControl::on_clearChannelEventsButton_clicked()
{
    // The button goes through the menu action's slot, so both clear the same rows.
    on_actionClearChannelEvents_triggered();
}

void VarnControl::on_actionSetChannelExternalMeasurementOn_triggered()
{
    BaseModule *module = currentModule();
    const int row = ui->table->currentRow();
    // Only the current row is switched, even when several rows are selected. The same holds for
    // the other slots that turn external and ripple measurement on or off.
    if (module && row >= 0)
        module->setChannelExternalMeasurementEnabled(row, true);
}

void VarnControl::on_actionSetChannelExternalMeasurementOff_triggered()
{
    BaseModule *module = currentModule();
    const int row = ui->table->currentRow();
    if (module && row >= 0)
        module->setChannelExternalMeasurementEnabled(row, false);
}

void VarnControl::on_actionSetChannelRippleMeasurementOn_triggered()
{
    BaseModule *module = currentModule();
    const int row = ui->table->currentRow();
    if (module && row >= 0)
        module->setChannelRippleMeasurementEnabled(row, true);
}

void VarnControl::on_actionSetChannelRippleMeasurementOff_triggered()
{
    BaseModule *module = currentModule();
    const int row = ui->table->currentRow();
    if (module && row >= 0)
        module->setChannelRippleMeasurementEnabled(row, false);
}

void VarnControl::on_actionAutoSwitchMeasurement_triggered()
{
    // Qt toggles a checkable action before it emits triggered, so isChecked already gives the
    // wanted state. Without a current row channel 0 is addressed.
    BaseModule *module = currentModule();
    if (module)
        module->setChannelBothMeasurementsEnabled(
            currentRowOrZero(), ui->actionAutoSwitchMeasurement->isChecked());
}

void VarnControl::stepVoltage(float sign)
{
    BaseModule *module = currentModule();
    const int row = ui->table->currentRow();
    if (!module || row < 0)
        return;
    // A step from an unread set value would be a step from 0 V.
    const Known<float> held = readKnown(module, [&]() { return module->channelVoltageSet(row); });
    if (!held.known) {
        reportUnread(tr("voltage step of channel %1").arg(row), tr("its present voltage set"));
        return;
    }
    // With 100 V set and an increment of 5 V, a sign of 1 gives 105 V and a sign of -1 gives 95 V.
    module->setChannelVoltageSet(row, held.value + sign * module->voltageIncrement());
}

void VarnControl::on_actionIncrementVoltage_triggered()
{
    stepVoltage(1.0f);
}

void VarnControl::on_actionDecrementVoltage_triggered()
{
    stepVoltage(-1.0f);
}

void VarnControl::on_actionSetIncrementTimes10_triggered()
{
    BaseModule *module = currentModule();
    const int row = ui->table->currentRow();
    if (!module || row < 0)
        return;
    const Known<float> nominal =
        readKnown(module, [&]() { return std::fabs(module->channelVoltageNominal(row)); });
    if (!nominal.known) {
        reportUnread(
            tr("larger voltage increment"), tr("the nominal voltage of channel %1").arg(row));
        return;
    }
    const float increment = module->voltageIncrement();
    // The new increment has to stay below the nominal voltage. At 1000 V nominal, 10 V becomes 100
    // V, but 100 V stays as it is because 1000 is not greater than 1000. The label is refreshed in
    // both cases.
    if (nominal.value > 10.0f * increment)
        module->setVoltageIncrement(10.0f * increment);
    showVoltageIncrement(module);
}

void VarnControl::on_actionSetIncrementBy10_triggered()
{
    BaseModule *module = currentModule();
    if (!module)
        return;
    // The limit lies just under 0.001 so that float rounding does not refuse the step from 0.01 to
    // 0.001. An increment of 0.001 would become 0.0001 and is therefore kept.
    const float smaller = 0.1f * module->voltageIncrement();
    // Division stops at about a millivolt.
    if (smaller > 0.000999999f)
        module->setVoltageIncrement(smaller);
    showVoltageIncrement(module);
}

void VarnControl::on_actionSetAllChannelsVoltageIncremental_triggered()
{
    const QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    const int count = channelCount(module);
    // Every step comes from channel 0's nominal value: unread, it would set every channel
    // to 0 V. Nothing is sent, and the direction stays for the next try.
    const Known<float> nominal = count > 0
        ? readKnown(module, [&]() { return module->channelVoltageNominal(0); })
        : Known<float> {0.0f, true};
    if (!nominal.known) {
        reportUnread(tr("voltage staircase"), tr("the nominal voltage of channel 0"));
        return;
    }
    // The flag starts as false, so the first run falls with the channel number, the next one
    // rises, and so on. It is static and thus shared by all modules: going to another module does
    // not start the alternation anew.
    const bool ascending = staircaseAscending;
    staircaseAscending = !staircaseAscending;
    // Has to stand before the division by the count.
    if (count <= 0)
        return;
    const double top = std::fabs(nominal.value);
    // With 16 channels and 1000 V nominal the step is 62.5 V. Descending, channel 0 gets 1000 V,
    // channel 1 gets 937 V after rounding down and channel 15 gets 62 V; ascending starts at 62.5
    // V and ends at 1000 V. At 4000 V the step of 250 V is held to 100 V, so the staircase runs
    // from 4000 V to 2500 V.
    const double step = qMin(top / count, 100.0);
    const double start = ascending ? top - (count - 1) * step : top;
    const double delta = ascending ? step : -step;
    forEachChannel(module, rowsUpTo(count), [start, delta](BaseModule *target, int channel) {
        target->setChannelVoltageSet(channel, float(std::floor(start + channel * delta)));
    });
}

void VarnControl::on_channelVoltageRiseRate_returnPressed()
{
    // Return in the field sends at once, without a prompt. No event loop runs here between taking
    // the module and writing to it, so a plain pointer will do.
    BaseModule *module = currentModule();
    const int row = ui->table->currentRow();
    if (!module || row < 0)
        return;
    float rate = 0.0f;
    if (!readRampText(ui->channelVoltageRiseRate, &rate)) {
        reportUnreadableNumber(ui->channelVoltageRiseRate->text());
        return;
    }
    module->setChannelVoltageRiseRate(row, rate);
}

void VarnControl::on_channelVoltageFallRate_returnPressed()
{
    BaseModule *module = currentModule();
    const int row = ui->table->currentRow();
    if (!module || row < 0)
        return;
    float rate = 0.0f;
    if (!readRampText(ui->channelVoltageFallRate, &rate)) {
        reportUnreadableNumber(ui->channelVoltageFallRate->text());
        return;
    }
    module->setChannelVoltageFallRate(row, rate);
}

void VarnControl::setChannelBounds(int serialNumber, int channel, bool asymmetricVoltageBounds,
    float voltageInterlockMaxSet, float voltageInterlockMinSet, bool asymmetricCurrentBounds,
    float currentInterlockMaxSet, float currentInterlockMinSet)
{
    // The bounds go to the module that is current when this is called, whatever serial number
    // comes with them.
    Q_UNUSED(serialNumber)
    const QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    // A module without asymmetric bounds gets only the two maximum values at the end; its control
    // word and its minimum values are left alone.
    if (module->canSetAsymmetricBounds()) {
        // A neutral word from a failed read would clear flags the operator did not touch.
        ChannelControl control;
        if (!readBoundFlags(module, channel, &control))
            return;
        // Kept for the comparison below, which tells whether the two flags change anything in the
        // word.
        const ChannelControl before = control;
        control.setAsymmetricCurrentBounds(asymmetricCurrentBounds);
        control.setAsymmetricVoltageBounds(asymmetricVoltageBounds);
        // Flags that already hold need no write of the whole word.
        bool written = control == before;
        if (!written)
            module->setChannelControl(channel, control);
        // A written word is confirmed by reading it back after each wait of one millisecond, at
        // most 198 times. When the flags already held, written is true from the start and the loop
        // is skipped.
        for (int reads = 1; !written && reads < 199; ++reads) {
            waitMs(1);
            // The wait runs the event loop; a reconnect may have taken the module.
            // Selecting another module meanwhile does not stop the bounds from
            // reaching the module they were set for.
            if (!module)
                return;
            // The whole word is compared and not just the two flags.
            written = module->channelControl(channel) == control;
        }
        if (!written) {
            // The message waits for the operator, and the module may be deleted meanwhile, so it
            // is tested again before it is used.
            Prompter::instance()->information(this, tr("Varn Control"),
                tr("Error setting Channel %1 Control word. Giving up.").arg(channel),
                QMessageBox::Ok);
            if (!module)
                return;
        }
        // Not a number leaves a bound as the module holds it.
        if (asymmetricVoltageBounds && !std::isnan(voltageInterlockMinSet))
            module->setChannelVoltageInterlockMinSet(channel, voltageInterlockMinSet);
        // A lower bound is sent only together with its asymmetric flag. With the flag off, the
        // lower value given by the caller is ignored.
        if (asymmetricCurrentBounds && !std::isnan(currentInterlockMinSet))
            module->setChannelCurrentInterlockMinSet(channel, currentInterlockMinSet);
    }
    if (!std::isnan(voltageInterlockMaxSet))
        module->setChannelVoltageInterlockMaxSet(channel, voltageInterlockMaxSet);
    // The module is tested again because the voltage write just before may have waited on the
    // device and let a reconnect delete it.
    if (module && !std::isnan(currentInterlockMaxSet))
        module->setChannelCurrentInterlockMaxSet(channel, currentInterlockMaxSet);
}

// Module commands

void VarnControl::on_actionClearAllEvents_triggered()
{
    BaseModule *module = currentModule();
    if (module)
        module->doClear();
}

void VarnControl::on_clearModuleEventsButton_clicked()
{
    // Shares the slot of the menu action, so the button and the menu clear the same module.
    on_actionClearAllEvents_triggered();
}

void VarnControl::on_actionClearAllModulesEvents_triggered()
{
    // Without a current module the command reaches no module at all, not even one that is in the
    // list.
    if (!currentModule())
        return;
    for (const QPointer<BaseModule> &module : modulesInScope(AllModules)) {
        if (module)
            module->doClear();
    }
}

void VarnControl::on_actionSetKillEnable_triggered()
{
    BaseModule *module = currentModule();
    if (module)
        module->setKillEnable(true);
}

void VarnControl::on_actionSetKillDisable_triggered()
{
    BaseModule *module = currentModule();
    if (module)
        module->setKillEnable(false);
}

void VarnControl::on_actionSetAllModulesKillEnable_triggered()
{
    if (!currentModule())
        return;
    for (const QPointer<BaseModule> &module : modulesInScope(AllModules)) {
        if (module)
            module->setKillEnable(true);
    }
}

void VarnControl::on_actionSetAllModulesKillDisable_triggered()
{
    if (!currentModule())
        return;
    for (const QPointer<BaseModule> &module : modulesInScope(AllModules)) {
        if (module)
            module->setKillEnable(false);
    }
}

void VarnControl::on_moduleKillEnable_linkActivated()
{
    BaseModule *module = currentModule();
    if (!module)
        return;
    // The toggle writes the inverse of what it reads: an unread flag would read as off.
    const Known<bool> enabled = readKnown(module, [&]() { return module->killEnable(); });
    if (!enabled.known) {
        reportUnread(
            tr("kill enable change"), tr("the kill enable of module %1").arg(module->address()));
        return;
    }
    module->setKillEnable(!enabled.value);
}

void VarnControl::on_actionSetFineAdjustmentOn_triggered()
{
    BaseModule *module = currentModule();
    if (module)
        module->setFineAdjustment(true);
}

void VarnControl::on_actionSetFineAdjustmentOff_triggered()
{
    BaseModule *module = currentModule();
    if (module)
        module->setFineAdjustment(false);
}

void VarnControl::on_actionSetAllModulesFineAdjustmentOn_triggered()
{
    if (!currentModule())
        return;
    for (const QPointer<BaseModule> &module : modulesInScope(AllModules)) {
        if (module)
            module->setFineAdjustment(true);
    }
}

void VarnControl::on_actionSetAllModulesFineAdjustmentOff_triggered()
{
    if (!currentModule())
        return;
    for (const QPointer<BaseModule> &module : modulesInScope(AllModules)) {
        if (module)
            module->setFineAdjustment(false);
    }
}

void VarnControl::on_moduleRampSpeedLimit_linkActivated()
{
    BaseModule *module = currentModule();
    if (!module)
        return;
    const Known<bool> disabled =
        readKnown(module, [&]() { return module->disableVoltageRampSpeedLimit(); });
    if (!disabled.known) {
        reportUnread(tr("ramp speed limit change"),
            tr("the ramp speed limit of module %1").arg(module->address()));
        return;
    }
    // A flag read as true is written as false and the other way round, so each click on the link
    // flips it. That is why an unread flag is refused above: it would be taken for false and
    // written as true.
    module->setDisableVoltageRampSpeedLimit(!disabled.value);
}

void VarnControl::moduleVoltageRampCommand(InputMode scope)
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked)
        return;
    bool ok = false;
    const float speed = inputVoltageRampSpeed(scope, &ok);
    if (!answerStillApplies(ok, asked, tr("voltage ramp speed")))
        return;
    // The prompt was preset and bounded by the current module alone; the same speed now goes to
    // every module in scope.
    for (const QPointer<BaseModule> &module : modulesInScope(scope)) {
        if (module)
            module->setVoltageRampSpeed(speed);
    }
}

void VarnControl::on_actionSetModulesVoltageRamp_triggered()
{
    moduleVoltageRampCommand(SelectedModules);
}

void VarnControl::on_actionSetAllModulesVoltageRamp_triggered()
{
    moduleVoltageRampCommand(AllModules);
}

void VarnControl::moduleCurrentRampCommand(InputMode scope)
{
    const QPointer<BaseModule> asked = currentModule();
    // For the selected modules the command depends on currentControl of the current module and
    // ends without a message when that is false. The command for all modules does not look at it.
    if (!asked || (scope == SelectedModules && !asked->currentControl()))
        return;
    bool ok = false;
    const float speed = askCurrentRampSpeed(&ok);
    if (!answerStillApplies(ok, asked, tr("current ramp speed")))
        return;
    for (const QPointer<BaseModule> &module : modulesInScope(scope)) {
        if (module)
            module->setCurrentRampSpeed(speed);
    }
}

void VarnControl::on_actionSetModulesCurrentRamp_triggered()
{
    moduleCurrentRampCommand(SelectedModules);
}

void VarnControl::on_actionSetAllModulesCurrentRamp_triggered()
{
    moduleCurrentRampCommand(AllModules);
}

void VarnControl::on_voltageRampSpeed_returnPressed()
{
    BaseModule *module = currentModule();
    if (!module)
        return;
    float speed = 0.0f;
    if (!readRampText(ui->voltageRampSpeed, &speed)) {
        reportUnreadableNumber(ui->voltageRampSpeed->text());
        return;
    }
    // The field takes what the ramp speed prompt takes: a speed of 0 would stop every ramp.
    const double maximum = module->maximumVoltageRampSpeed();
    // Written as a negated test for lying inside the range: a comparison with a maximum that is
    // not a number is false, so the speed is refused then instead of slipping through.
    if (!(speed >= RampSpeeds::minimumVoltage && speed <= maximum)) {
        reportRampSpeedOutOfRange(
            ui->voltageRampSpeed->text(), RampSpeeds::minimumVoltage, maximum);
        return;
    }
    module->setVoltageRampSpeed(speed);
}

void VarnControl::on_currentRampSpeed_returnPressed()
{
    BaseModule *module = currentModule();
    if (!module)
        return;
    float speed = 0.0f;
    if (!readRampText(ui->currentRampSpeed, &speed)) {
        reportUnreadableNumber(ui->currentRampSpeed->text());
        return;
    }
    // Both limits are constants here, so the module does not have to be asked for a maximum.
    if (!(speed >= RampSpeeds::minimumCurrent && speed <= RampSpeeds::maximumCurrent)) {
        reportRampSpeedOutOfRange(
            ui->currentRampSpeed->text(), RampSpeeds::minimumCurrent, RampSpeeds::maximumCurrent);
        return;
    }
    module->setCurrentRampSpeed(speed);
}

void VarnControl::allChannelsRateCommand(bool rise)
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked)
        return;
    // The prompt opens at the rate of the current row, or of channel 0 without one.
    // channelRateCommand, in contrast, needs both a current row and a selection.
    const int row = currentRowOrZero();
    const QString what = rateName(rise);
    float rate = 0.0f;
    if (!readRate(asked, row, rise, &rate))
        return;
    const QString label = rise ? tr("Input Voltage Rise Rate (V/s) for all Channels:")
                               : tr("Input Voltage Fall Rate (V/s) for all Channels:");
    if (!answerStillApplies(inputRate(label, &rate), asked, what))
        return;
    forEachChannel(
        asked, rowsUpTo(ui->table->rowCount()), [rise, rate](BaseModule *module, int channel) {
            if (rise)
                module->setChannelVoltageRiseRate(channel, rate);
            else
                module->setChannelVoltageFallRate(channel, rate);
        });
}

void VarnControl::on_actionSetAllChannelsVoltageRiseRate_triggered()
{
    allChannelsRateCommand(true);
}

void VarnControl::on_actionSetAllChannelsVoltageFallRate_triggered()
{
    allChannelsRateCommand(false);
}

void VarnControl::on_allChannelVoltageRiseRate_returnPressed()
{
    // Guarded even though no prompt is opened, because forEachChannel tests the pointer between
    // the writes to the channels.
    const QPointer<BaseModule> module = currentModule();
    if (!module || ui->table->currentRow() < 0)
        return;
    float rate = 0.0f;
    if (!readRampText(ui->allChannelVoltageRiseRate, &rate)) {
        reportUnreadableNumber(ui->allChannelVoltageRiseRate->text());
        return;
    }
    forEachChannel(
        module, rowsUpTo(ui->table->rowCount()), [rate](BaseModule *target, int channel) {
            target->setChannelVoltageRiseRate(channel, rate);
        });
}

void VarnControl::on_allChannelVoltageFallRate_returnPressed()
{
    const QPointer<BaseModule> module = currentModule();
    if (!module)
        return;
    float rate = 0.0f;
    if (!readRampText(ui->allChannelVoltageFallRate, &rate)) {
        reportUnreadableNumber(ui->allChannelVoltageFallRate->text());
        return;
    }
    forEachChannel(
        module, rowsUpTo(ui->table->rowCount()), [rate](BaseModule *target, int channel) {
            target->setChannelVoltageFallRate(channel, rate);
        });
}

void VarnControl::moduleChoiceCommand(bool sampleRate)
{
    const QPointer<BaseModule> asked = currentModule();
    if (!asked)
        return;
    // One course serves both settings, so sampleRate has to pick the same side in every choice
    // below: the list, the text, the read, the fallback entry and the write.
    const QStringList &choices = sampleRate ? sampleRates : filterSteps;
    const QString what = sampleRate ? tr("ADC sample rate") : tr("digital filter");
    // The preselected entry is what OK sends unchanged: it must come from the module.
    const Known<uint> current = readKnown(asked,
        [&]() { return sampleRate ? asked->adcSamplesPerSecond() : asked->digitalFilter(); });
    if (!current.known) {
        reportUnread(what, tr("the setting of module %1").arg(asked->address()));
        return;
    }
    // Preselected when the module's value matches no entry: entry 3 is 500 samples per second,
    // entry 2 is 64 averaging steps. Both numbers depend on the order of the lists.
    int index = sampleRate ? 3 : 2;
    for (int i = 0; i < choices.size(); ++i) {
        if (choices.at(i).toUInt() == current.value)
            index = i;
    }
    bool ok = false;
    const QString chosen = Prompter::instance()->getItem(this, tr("Varn Control"),
        sampleRate ? tr("Choose ADC Sample Rate (samples per second):")
                   : tr("Choose Digital Filter averaging steps:"),
        choices, index, false, &ok);
    // An empty choice counts as a cancelled prompt, so it ends the command without a message.
    if (!answerStillApplies(ok && !chosen.isEmpty(), asked, what))
        return;
    bool number = false;
    const uint value = chosen.toUInt(&number, 10);
    if (!number)
        return;
    if (sampleRate)
        asked->setAdcSamplesPerSecond(value);
    else
        asked->setDigitalFilter(value);
}

void VarnControl::on_actionAdcSampleRate_triggered()
{
    moduleChoiceCommand(true);
}

void VarnControl::on_actionDigitalFilter_triggered()
{
    moduleChoiceCommand(false);
}

void VarnControl::on_actionDisableAllResistors_triggered()
{
    BaseModule *module = currentModule();
    // Each of the four resistor slots passes one value for the resistor setting as a whole, so
    // none of them has to read the present setting first.
    if (module)
        module->setResistor(LoadResistorNone);
}

void VarnControl::on_actionEnableResistor1_triggered()
{
    BaseModule *module = currentModule();
    if (module)
        module->setResistor(LoadResistor1);
}

void VarnControl::on_actionEnableResistor2_triggered()
{
    BaseModule *module = currentModule();
    if (module)
        module->setResistor(LoadResistor2);
}

void VarnControl::on_actionEnableBothResistors_triggered()
{
    BaseModule *module = currentModule();
    if (module)
        module->setResistor(LoadResistorBoth);
}

void VarnControl::on_actionDoMultiplex_triggered()
{
    BaseModule *module = currentModule();
    if (module)
        module->doMultiplex();
}

void VarnControl::on_actionCalibrationMode_triggered()
{
    BaseModule *module = currentModule();
    if (!module)
        return;
    // The check mark has already changed when the slot runs, so it shows the mode to go to and not
    // the one to leave.
    const bool on = ui->actionCalibrationMode->isChecked();
    // The mode is sent before the state goes back to ModuleConnecting, so that the module is taken
    // up again with the new mode.
    module->setFactoryMode(on ? FactoryModeCalibration : FactoryModeNormal);
    // The next crate refresh takes the module up again like a newly found one.
    module->setConnectionState(ModuleConnecting);
}

void VarnControl::on_actionModuleControl_triggered()
{
    // The tabs are addressed by position: 1 and 2 for the module's control and status, 4 and 5 for
    // those of the channel. Moving a tab in the form means changing the numbers in these four
    // slots.
    ui->tabWidget->setCurrentIndex(1);
}

void VarnControl::on_actionModuleStatus_triggered()
{
    ui->tabWidget->setCurrentIndex(2);
}

void VarnControl::on_actionChannelControl_triggered()
{
    ui->tabWidget->setCurrentIndex(4);
}

void VarnControl::on_actionChannelStatus_triggered()
{
    ui->tabWidget->setCurrentIndex(5);
}

void VarnControl::updateModuleListItem(int row, const QString &text)
{
    QListWidgetItem *item = ui->lstModules->item(row);
    // The widget and the module list are separate containers and may differ in length, so the row
    // has to exist in both. For a row outside the widget item() returns null.
    if (!item || row < 0 || row >= modules.size())
        return;
    // The address is the text that a plain list view shows. The passed text goes under the user
    // role, where it stays out of sight unless something asks for that role.
    item->setData(Qt::DisplayRole, modules.at(row)->address());
    item->setData(Qt::UserRole, text);
}
