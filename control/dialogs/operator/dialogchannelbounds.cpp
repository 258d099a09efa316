/*
 * Shows the interlock bounds of one channel and emits the operator's changes as signals. Reports
 * for other channels are dropped; for the shown channel, each of the four boxes accepts a reported
 * value only while its follow flag is set. A change of value clears that flag, whether typed or
 * reported, and setting the bounds or changing the channel sets it again. The two asymmetric flags
 * decide whether the minimum boxes can be used and how the maximum boxes are labelled. Changes
 * made by the code that must not count as edits run with the widget's signals blocked.
 */
#include "dialogchannelbounds.h"

#include "ui_dialogchannelbounds.h"

#include <QCheckBox>
#include <QEvent>
#include <QSignalBlocker>

#include <cmath>

namespace {
// A box that shows an unknown flag (neither state) counts as checked for the toolkit; it is
// no flag of the operator's.
bool ticked(const QCheckBox *box)
{
    return box->checkState() == Qt::Checked;
}
} // namespace

DialogChannelBounds::DialogChannelBounds(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogChannelBounds)
{
    ui->setupUi(this);
    // Takes the form's initial values as the baseline, so that no box counts as edited before the
    // first report.
    markAllShown();
    setAsymmetricBoundsEnabled(false);
    applyVoltageFlag();
    applyCurrentFlag();
    currentChannelChanged(0, 0);
    followAll();
}

DialogChannelBounds::~DialogChannelBounds()
{
    delete ui;
}

// Factor from amperes to the given unit: 0.002 A times 1e3 is 2 mA. The micro sign is built from
// its code point U+00B5, and a unit not listed counts as amperes.
double DialogChannelBounds::currentUnitFactor(const QString &unit)
{
    if (unit == QLatin1String("mA"))
        return 1e3;
    if (unit == QString(QChar(0x00B5)) + QLatin1Char('A'))
        return 1e6;
    if (unit == QLatin1String("nA"))
        return 1e9;
    return 1.0;
}

void DialogChannelBounds::setVoltageUnit(const QString &unit)
{
    if (unit.isEmpty())
        return;
    m_voltageUnit = unit;
    relabel();
}

void DialogChannelBounds::setVoltageDecimals(int decimals)
{
    setDecimals(VoltageMin, decimals);
    setDecimals(VoltageMax, decimals);
}

int DialogChannelBounds::voltageDecimals() const
{
    return ui->spbVoltageIlkMax->decimals();
}

void DialogChannelBounds::setCurrentUnit(const QString &unit)
{
    if (unit.isEmpty())
        return;
    m_currentUnit = unit;
    relabel();
}

void DialogChannelBounds::setCurrentDecimals(int decimals)
{
    setDecimals(CurrentMin, decimals);
    setDecimals(CurrentMax, decimals);
}

int DialogChannelBounds::currentDecimals() const
{
    return ui->spbCurrentIlkMax->decimals();
}

void DialogChannelBounds::setAsymmetricBoundsEnabled(bool enabled)
{
    m_asymmetricBoundsEnabled = enabled;
    ui->chkAVBND->setEnabled(enabled);
    ui->chkACBND->setEnabled(enabled);
}

void DialogChannelBounds::currentChannelChanged(int, int channel)
{
    // Selecting the shown channel again must not reset the follow flags, or a report could
    // overwrite a value still being typed.
    if (channel == m_channel)
        return;
    followChannel(channel);
}

void DialogChannelBounds::followChannel(int channel)
{
    // A value typed for one channel must never be set on another.
    m_channel = channel;
    followAll();
    markAllShown();
    // Makes updateChannelControl draw the next report even if its word equals the one stored for
    // the previous channel.
    m_controlShown = false;
    showChannel();
}

void DialogChannelBounds::showChannel()
{
    setWindowTitle(tr("Channel %1 Voltage and Current Bounds").arg(m_channel));
    ui->lblChannel->setText(tr("Voltage and Current Bounds for Channel %1").arg(m_channel));
}

void DialogChannelBounds::updateChannelVoltageNominal(int, int channel, float value, QString unit)
{
    if (channel != m_channel)
        return;
    if (!unit.isEmpty())
        m_voltageUnit = unit;
    // An unknown nominal value gives no limit: the window checks the bounds against the
    // nominal value it reads when they are set.
    if (std::isnan(value)) {
        relabel();
        return;
    }
    // The box limits are built from the magnitude, so a negative nominal value works as well. A
    // nominal value of -1000 V lets the maximum box go up to 1010, one percent above nominal, and
    // the minimum box up to 1000.
    const double nominal = std::fabs(double(value));
    setLimit(VoltageMax, nominal * 1.01);
    setLimit(VoltageMin, nominal);
    relabel();
}

void DialogChannelBounds::updateChannelCurrentNominal(int, int channel, float value, QString unit)
{
    if (channel != m_channel)
        return;
    m_currentUnit = unit;
    if (std::isnan(value)) {
        relabel();
        return;
    }
    // The nominal current comes in amperes while the boxes work in the display unit, so it is
    // converted first: 0.01 A shown in mA gives 10, hence limits of 10.1 for the maximum box and
    // 10 for the minimum box.
    const double nominal = double(value) * currentUnitFactor(unit);
    setLimit(CurrentMax, nominal * 1.01);
    setLimit(CurrentMin, nominal);
    relabel();
}

void DialogChannelBounds::updateChannelControl(int, int channel, ChannelControl control)
{
    // The first report after a channel change is drawn whatever the stored word
    // holds: the boxes may still carry the flags chosen for another channel.
    if (channel != m_channel || (m_controlShown && control == m_control))
        return;
    // The whole word is kept, not just the two flags shown, because the check box handlers change
    // one flag in it and send all of it back.
    m_control = control;
    m_controlShown = true;
    m_shownAsymmetricVoltage = control.asymmetricVoltageBounds();
    m_shownAsymmetricCurrent = control.asymmetricCurrentBounds();
    showFlags(control.asymmetricVoltageBounds() ? Qt::Checked : Qt::Unchecked,
        control.asymmetricCurrentBounds() ? Qt::Checked : Qt::Unchecked);
}

void DialogChannelBounds::setControlUnknown()
{
    // The next report is then drawn even if its word equals the stored one, which replaces the
    // unknown state of the boxes.
    m_controlShown = false;
    m_shownAsymmetricVoltage = false;
    m_shownAsymmetricCurrent = false;
    showFlags(Qt::PartiallyChecked, Qt::PartiallyChecked);
}

// A reported word only shows: the operator's handlers, which request a new word, run for
// the operator's own ticks alone.
void DialogChannelBounds::showFlags(Qt::CheckState voltage, Qt::CheckState current)
{
    const QString unknown = tr("The device has not reported this flag.");
    const auto show = [&unknown](QCheckBox *box, Qt::CheckState state) {
        const QSignalBlocker block(box);
        box->setTristate(state == Qt::PartiallyChecked);
        box->setCheckState(state);
        box->setToolTip(state == Qt::PartiallyChecked ? unknown : QString());
    };
    show(ui->chkAVBND, voltage);
    show(ui->chkACBND, current);
    // With signals blocked the check box handlers did not run, so the minimum boxes and the labels
    // have to be brought in line here.
    applyVoltageFlag();
    applyCurrentFlag();
}

void DialogChannelBounds::updateChannelVoltageInterlockMaxSet(
    int, int channel, float value, QString)
{
    // Once the flag is cleared, reports leave the box alone, so an operator's entry is not
    // overwritten before it is sent.
    if (channel != m_channel || !m_followVoltageMax)
        return;
    // NaN stands for a value the device has not given. It must not reach showValue, which hands
    // its argument to the spin box as a number.
    if (std::isnan(value))
        showUnknown(VoltageMax);
    else
        showValue(VoltageMax, double(value));
}

void DialogChannelBounds::updateChannelVoltageInterlockMinSet(
    int, int channel, float value, QString)
{
    if (channel != m_channel || !m_followVoltageMin)
        return;
    if (std::isnan(value))
        showUnknown(VoltageMin);
    else
        showValue(VoltageMin, double(value));
}

// Bounds arrive in the display unit already, unlike the nominal current.
void DialogChannelBounds::updateChannelCurrentInterlockMaxSet(
    int, int channel, float value, QString)
{
    if (channel != m_channel || !m_followCurrentMax)
        return;
    if (std::isnan(value))
        showUnknown(CurrentMax);
    else
        showValue(CurrentMax, double(value));
}

void DialogChannelBounds::updateChannelCurrentInterlockMinSet(
    int, int channel, float value, QString)
{
    if (channel != m_channel || !m_followCurrentMin)
        return;
    if (std::isnan(value))
        showUnknown(CurrentMin);
    else
        showValue(CurrentMin, double(value));
}

void DialogChannelBounds::on_btnSetBounds_clicked()
{
    emit setChannelBounds(m_serialNumber, m_channel, ticked(ui->chkAVBND),
        float(ui->spbVoltageIlkMax->value()), float(ui->spbVoltageIlkMin->value()),
        ticked(ui->chkACBND), float(ui->spbCurrentIlkMax->value()),
        float(ui->spbCurrentIlkMin->value()));
    // Lets the next reported values back into the boxes, so they come to show what the channel
    // reports instead of what was typed.
    followAll();
}

void DialogChannelBounds::applyVoltageFlag()
{
    // Without the flag a single bound applies, so the minimum box is greyed out and relabel()
    // names the maximum box plainly as the bounds.
    const bool checked = ticked(ui->chkAVBND);
    ui->lblVoltageIlkMin->setEnabled(checked);
    ui->spbVoltageIlkMin->setEnabled(checked);
    relabel();
}

void DialogChannelBounds::applyCurrentFlag()
{
    const bool checked = ticked(ui->chkACBND);
    ui->lblCurrentIlkMin->setEnabled(checked);
    ui->spbCurrentIlkMin->setEnabled(checked);
    relabel();
}

// The operator's tick: a box that showed an unknown flag has two states again.
void DialogChannelBounds::on_chkAVBND_stateChanged(int)
{
    if (ui->chkAVBND->isTristate()) {
        const QSignalBlocker block(ui->chkAVBND);
        ui->chkAVBND->setTristate(false);
        ui->chkAVBND->setToolTip(QString());
    }
    applyVoltageFlag();
    // Only this flag changes; the signal carries the complete word, with the other bits as
    // m_control holds them.
    m_control.setAsymmetricVoltageBounds(ticked(ui->chkAVBND));
    emit setChannelControl(m_serialNumber, m_channel, m_control);
}

void DialogChannelBounds::on_chkACBND_stateChanged(int)
{
    if (ui->chkACBND->isTristate()) {
        const QSignalBlocker block(ui->chkACBND);
        ui->chkACBND->setTristate(false);
        ui->chkACBND->setToolTip(QString());
    }
    applyCurrentFlag();
    m_control.setAsymmetricCurrentBounds(ticked(ui->chkACBND));
    emit setChannelControl(m_serialNumber, m_channel, m_control);
}

void DialogChannelBounds::on_spbVoltageIlkMax_valueChanged(double)
{
    // Runs for any unblocked change of the box, so a report that alters the number ends the
    // following just as typing does. setLimit, setDecimals and showUnknown block the signal to
    // avoid this.
    m_followVoltageMax = false;
    operatorEdited(VoltageMax);
}

void DialogChannelBounds::on_spbCurrentIlkMax_valueChanged(double)
{
    m_followCurrentMax = false;
    operatorEdited(CurrentMax);
}

void DialogChannelBounds::on_spbVoltageIlkMin_valueChanged(double)
{
    m_followVoltageMin = false;
    operatorEdited(VoltageMin);
}

void DialogChannelBounds::on_spbCurrentIlkMin_valueChanged(double)
{
    m_followCurrentMin = false;
    operatorEdited(CurrentMin);
}

// A value the operator puts into a box that showed "?" is shown as the number it is.
void DialogChannelBounds::operatorEdited(Bound bound)
{
    // When showValue fills the box the mark is already cleared, so this goes on only for a value
    // entered over the "?".
    if (!m_unknown[bound])
        return;
    m_unknown[bound] = false;
    box(bound)->setSpecialValueText(QString());
    box(bound)->setToolTip(QString());
}

void DialogChannelBounds::followAll()
{
    m_followVoltageMax = true;
    m_followCurrentMax = true;
    m_followVoltageMin = true;
    m_followCurrentMin = true;
}

// CurrentMin leaves the switch and is served by the last return, so there is a box for every path.
QDoubleSpinBox *DialogChannelBounds::box(Bound bound) const
{
    switch (bound) {
    case VoltageMax:
        return ui->spbVoltageIlkMax;
    case VoltageMin:
        return ui->spbVoltageIlkMin;
    case CurrentMax:
        return ui->spbCurrentIlkMax;
    case CurrentMin:
        break;
    }
    return ui->spbCurrentIlkMin;
}

bool DialogChannelBounds::edited(Bound bound) const
{
    // An exact comparison works because m_shown is read back from the box after rounding and
    // clipping, never taken from the raw reported number.
    return box(bound)->value() != m_shown[bound];
}

// New limits or decimals that clip or round a box are no reported value either:
// they must not end its following before the channel's own value arrives.
void DialogChannelBounds::setLimit(Bound bound, double maximum)
{
    // Has to be taken before the limit changes, since clipping alters the value. If an untouched
    // box shows 1500 and the limit drops to 1010, both the box and m_shown become 1010 and it
    // still counts as unedited; an edited box keeps its old baseline.
    const bool wasEdited = edited(bound);
    {
        const QSignalBlocker block(box(bound));
        box(bound)->setMaximum(maximum);
    }
    if (!wasEdited)
        m_shown[bound] = box(bound)->value();
}

void DialogChannelBounds::setDecimals(Bound bound, int decimals)
{
    // Same order as in setLimit: fewer decimals may round 1.25 to another number, which must not
    // look like an edit.
    const bool wasEdited = edited(bound);
    {
        const QSignalBlocker block(box(bound));
        box(bound)->setDecimals(decimals);
    }
    if (!wasEdited)
        m_shown[bound] = box(bound)->value();
}

void DialogChannelBounds::showValue(Bound bound, double value)
{
    QDoubleSpinBox *shown = box(bound);
    // The special text has to go before the number is set, or a real value equal to the box's
    // minimum would still appear as "?".
    if (m_unknown[bound]) {
        m_unknown[bound] = false;
        shown->setSpecialValueText(QString());
        shown->setToolTip(QString());
    }
    // Signals stay on here: if the number changes, the valueChanged slot clears the follow flag,
    // and later reports are ignored until followAll(). A report equal to the value already shown
    // emits nothing and leaves the box following.
    shown->setValue(value);
    // Read back because the box rounds to its decimals and clips to its range, so it may hold
    // something other than the value passed in.
    m_shown[bound] = shown->value();
}

// "?" in place of a number the device did not give; the box keeps following, so that the
// channel's value fills it once it is reported. Left as it is, the box writes nothing.
void DialogChannelBounds::showUnknown(Bound bound)
{
    QDoubleSpinBox *shown = box(bound);
    const QSignalBlocker block(shown);
    m_unknown[bound] = true;
    shown->setSpecialValueText(tr("?"));
    shown->setToolTip(tr("The device has not reported this value."));
    // A spin box displays its special text only while it stands at its minimum, so the value is
    // moved there. The blocked signal keeps the follow flag set.
    shown->setValue(shown->minimum());
    m_shown[bound] = shown->value();
}

void DialogChannelBounds::markAllShown()
{
    for (Bound bound : {VoltageMax, VoltageMin, CurrentMax, CurrentMin})
        m_shown[bound] = box(bound)->value();
    m_shownAsymmetricVoltage = ticked(ui->chkAVBND);
    m_shownAsymmetricCurrent = ticked(ui->chkACBND);
}

void DialogChannelBounds::relabel()
{
    // Uses ticked(), so a box in the unknown state gets the plain bounds label, as an unticked one
    // does.
    ui->lblVoltageIlkMax->setText(ticked(ui->chkAVBND)
            ? tr("Voltage Interlock Max Set (%1)").arg(m_voltageUnit)
            : tr("Voltage Bounds (%1)").arg(m_voltageUnit));
    ui->lblCurrentIlkMax->setText(ticked(ui->chkACBND)
            ? tr("Current Interlock Max Set (%1)").arg(m_currentUnit)
            : tr("Current Bounds (%1)").arg(m_currentUnit));
}

void DialogChannelBounds::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
