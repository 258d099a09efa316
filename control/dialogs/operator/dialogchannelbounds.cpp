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

// New limits or decimals that clip or round a box are no reported value: they must not
// end its following before the channel's own value arrives.
void DialogChannelBounds::setVoltageDecimals(int decimals)
{
    const QSignalBlocker blockMin(ui->spbVoltageIlkMin);
    const QSignalBlocker blockMax(ui->spbVoltageIlkMax);
    ui->spbVoltageIlkMin->setDecimals(decimals);
    ui->spbVoltageIlkMax->setDecimals(decimals);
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
    const QSignalBlocker blockMin(ui->spbCurrentIlkMin);
    const QSignalBlocker blockMax(ui->spbCurrentIlkMax);
    ui->spbCurrentIlkMin->setDecimals(decimals);
    ui->spbCurrentIlkMax->setDecimals(decimals);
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
    const QSignalBlocker blockMin(ui->spbVoltageIlkMin);
    const QSignalBlocker blockMax(ui->spbVoltageIlkMax);
    ui->spbVoltageIlkMax->setMaximum(nominal * 1.01);
    ui->spbVoltageIlkMin->setMaximum(nominal);
    relabel();
}

void DialogChannelBounds::updateChannelCurrentNominal(int, int channel, float value, QString unit)
{
    if (channel != m_channel)
        return;
    m_currentUnit = unit;
    const double nominal = double(value) * currentUnitFactor(unit);
    const QSignalBlocker blockMin(ui->spbCurrentIlkMin);
    const QSignalBlocker blockMax(ui->spbCurrentIlkMax);
    ui->spbCurrentIlkMax->setMaximum(nominal * 1.01);
    ui->spbCurrentIlkMin->setMaximum(nominal);
    relabel();
}

void DialogChannelBounds::updateChannelControl(int, int channel, ChannelControl control)
{
    if (channel != m_channel || control == m_control)
        return;
    m_control = control;
    ui->chkAVBND->setChecked(control.asymmetricVoltageBounds());
    ui->chkACBND->setChecked(control.asymmetricCurrentBounds());
}

void DialogChannelBounds::updateChannelVoltageInterlockMaxSet(
    int, int channel, float value, QString)
{
    if (channel == m_channel && m_followVoltageMax)
        ui->spbVoltageIlkMax->setValue(double(value));
}

void DialogChannelBounds::updateChannelVoltageInterlockMinSet(
    int, int channel, float value, QString)
{
    if (channel == m_channel && m_followVoltageMin)
        ui->spbVoltageIlkMin->setValue(double(value));
}

// Bounds arrive in the display unit already, unlike the nominal current.
void DialogChannelBounds::updateChannelCurrentInterlockMaxSet(
    int, int channel, float value, QString)
{
    if (channel == m_channel && m_followCurrentMax)
        ui->spbCurrentIlkMax->setValue(double(value));
}

void DialogChannelBounds::updateChannelCurrentInterlockMinSet(
    int, int channel, float value, QString)
{
    if (channel == m_channel && m_followCurrentMin)
        ui->spbCurrentIlkMin->setValue(double(value));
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
