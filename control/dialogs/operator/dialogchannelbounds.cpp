#include "dialogchannelbounds.h"

#include "ui_dialogchannelbounds.h"

#include <QEvent>
#include <QSignalBlocker>

#include <cmath>

DialogChannelBounds::DialogChannelBounds(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogChannelBounds)
{
    ui->setupUi(this);
    markAllShown();
    setAsymmetricBoundsEnabled(false);
    on_chkAVBND_stateChanged(ui->chkAVBND->checkState());
    on_chkACBND_stateChanged(ui->chkACBND->checkState());
    currentChannelChanged(0, 0);
    followAll();
}

DialogChannelBounds::~DialogChannelBounds()
{
    delete ui;
}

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
    m_control = control;
    m_controlShown = true;
    m_shownAsymmetricVoltage = control.asymmetricVoltageBounds();
    m_shownAsymmetricCurrent = control.asymmetricCurrentBounds();
    ui->chkAVBND->setChecked(control.asymmetricVoltageBounds());
    ui->chkACBND->setChecked(control.asymmetricCurrentBounds());
}

void DialogChannelBounds::updateChannelVoltageInterlockMaxSet(
    int, int channel, float value, QString)
{
    if (channel == m_channel && m_followVoltageMax)
        showValue(VoltageMax, double(value));
}

void DialogChannelBounds::updateChannelVoltageInterlockMinSet(
    int, int channel, float value, QString)
{
    if (channel == m_channel && m_followVoltageMin)
        showValue(VoltageMin, double(value));
}

// Bounds arrive in the display unit already, unlike the nominal current.
void DialogChannelBounds::updateChannelCurrentInterlockMaxSet(
    int, int channel, float value, QString)
{
    if (channel == m_channel && m_followCurrentMax)
        showValue(CurrentMax, double(value));
}

void DialogChannelBounds::updateChannelCurrentInterlockMinSet(
    int, int channel, float value, QString)
{
    if (channel == m_channel && m_followCurrentMin)
        showValue(CurrentMin, double(value));
}

void DialogChannelBounds::on_btnSetBounds_clicked()
{
    emit setChannelBounds(m_serialNumber, m_channel, ui->chkAVBND->isChecked(),
        float(ui->spbVoltageIlkMax->value()), float(ui->spbVoltageIlkMin->value()),
        ui->chkACBND->isChecked(), float(ui->spbCurrentIlkMax->value()),
        float(ui->spbCurrentIlkMin->value()));
    followAll();
}

void DialogChannelBounds::on_chkAVBND_stateChanged(int)
{
    const bool checked = ui->chkAVBND->isChecked();
    ui->lblVoltageIlkMin->setEnabled(checked);
    ui->spbVoltageIlkMin->setEnabled(checked);
    relabel();
    m_control.setAsymmetricVoltageBounds(checked);
    emit setChannelControl(m_serialNumber, m_channel, m_control);
}

void DialogChannelBounds::on_chkACBND_stateChanged(int)
{
    const bool checked = ui->chkACBND->isChecked();
    ui->lblCurrentIlkMin->setEnabled(checked);
    ui->spbCurrentIlkMin->setEnabled(checked);
    relabel();
    m_control.setAsymmetricCurrentBounds(checked);
    emit setChannelControl(m_serialNumber, m_channel, m_control);
}

void DialogChannelBounds::on_spbVoltageIlkMax_valueChanged()
{
    m_followVoltageMax = false;
}

void DialogChannelBounds::on_spbCurrentIlkMax_valueChanged()
{
    m_followCurrentMax = false;
}

void DialogChannelBounds::on_spbVoltageIlkMin_valueChanged()
{
    m_followVoltageMin = false;
}

void DialogChannelBounds::on_spbCurrentIlkMin_valueChanged()
{
    m_followCurrentMin = false;
}

void DialogChannelBounds::followAll()
{
    m_followVoltageMax = true;
    m_followCurrentMax = true;
    m_followVoltageMin = true;
    m_followCurrentMin = true;
}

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
    return box(bound)->value() != m_shown[bound];
}

// New limits or decimals that clip or round a box are no reported value either:
// they must not end its following before the channel's own value arrives.
void DialogChannelBounds::setLimit(Bound bound, double maximum)
{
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
    box(bound)->setValue(value);
    m_shown[bound] = box(bound)->value();
}

void DialogChannelBounds::markAllShown()
{
    for (Bound bound : {VoltageMax, VoltageMin, CurrentMax, CurrentMin})
        m_shown[bound] = box(bound)->value();
    m_shownAsymmetricVoltage = ui->chkAVBND->isChecked();
    m_shownAsymmetricCurrent = ui->chkACBND->isChecked();
}

void DialogChannelBounds::relabel()
{
    ui->lblVoltageIlkMax->setText(ui->chkAVBND->isChecked()
            ? tr("Voltage Interlock Max Set (%1)").arg(m_voltageUnit)
            : tr("Voltage Bounds (%1)").arg(m_voltageUnit));
    ui->lblCurrentIlkMax->setText(ui->chkACBND->isChecked()
            ? tr("Current Interlock Max Set (%1)").arg(m_currentUnit)
            : tr("Current Bounds (%1)").arg(m_currentUnit));
}

void DialogChannelBounds::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
