/*
 * Lets the user choose units and precisions for voltages and currents and saves them on OK. The
 * widgets hold the state, and the getters read it from them. The firmware name and serial number
 * are kept in members as well, because their widgets show them inside translated sentences.
 * accept() collects everything in a Resolution and saves it at the level of the selected scope.
 * Own settings are disabled while the controller's are in use, but they are still passed on when
 * saving.
 */
#include "dialogsettings.h"

#include "resolution.h"
#include "ui_dialogsettings.h"

namespace {
const char exponentUnit[] = "Exp";

// An empty unit selects the Exp entry. The comparison is case sensitive, since mV and MV are
// different units. If nothing matches, findText() returns -1, which clears the selection.
void selectUnit(QComboBox *box, const QString &unit)
{
    // An unknown unit selects nothing rather than a unit the module never had.
    box->setCurrentIndex(box->findText(unit.isEmpty() ? QLatin1String(exponentUnit) : unit,
        Qt::MatchExactly | Qt::MatchCaseSensitive));
}
} // namespace

DialogSettings::DialogSettings(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogSettings)
{
    ui->setupUi(this);
    ui->modulesWithFirmwareName->setChecked(true);
}

DialogSettings::~DialogSettings()
{
    delete ui;
}

bool DialogSettings::useControllerSettings() const
{
    return ui->controllerSettings->isChecked();
}

void DialogSettings::setUseControllerSettings(bool use)
{
    if (use)
        ui->controllerSettings->setChecked(true);
    else
        ui->userSettings->setChecked(true);
    // The clicked slots do not run when a button is checked from code, so the groups are switched
    // here too.
    enableOwnSettings(!use);
}

void DialogSettings::enableOwnSettings(bool enabled)
{
    ui->grpModuleSettings->setEnabled(enabled);
    ui->grpVoltageFormat->setEnabled(enabled);
    ui->grpCurrentFormat->setEnabled(enabled);
}

void DialogSettings::on_controllerSettings_clicked()
{
    enableOwnSettings(false);
}

void DialogSettings::on_userSettings_clicked()
{
    enableOwnSettings(true);
}

bool DialogSettings::firmwareNameSelected() const
{
    return ui->modulesWithFirmwareName->isChecked();
}

QString DialogSettings::voltageUnit() const
{
    // Returns the text of the entry, so exponent display reads as Exp here although the setter
    // also takes an empty unit for it.
    return ui->voltageUnit->currentText();
}

void DialogSettings::setVoltageUnit(const QString &unit)
{
    selectUnit(ui->voltageUnit, unit);
}

QString DialogSettings::currentUnit() const
{
    return ui->currentUnit->currentText();
}

void DialogSettings::setCurrentUnit(const QString &unit)
{
    selectUnit(ui->currentUnit, unit);
}

QString DialogSettings::lowCurrentUnit() const
{
    return ui->lowCurrentUnit->currentText();
}

void DialogSettings::setLowCurrentUnit(const QString &unit)
{
    selectUnit(ui->lowCurrentUnit, unit);
}

int DialogSettings::voltagePrecision() const
{
    return ui->voltagePrecision->value();
}

void DialogSettings::setVoltagePrecision(int precision)
{
    // A value outside the range set in the form is clamped by the widget, so voltagePrecision()
    // may return a different number.
    ui->voltagePrecision->setValue(precision);
}

int DialogSettings::currentPrecision() const
{
    return ui->currentPrecision->value();
}

void DialogSettings::setCurrentPrecision(int precision)
{
    ui->currentPrecision->setValue(precision);
}

int DialogSettings::lowCurrentPrecision() const
{
    return ui->lowCurrentPrecision->value();
}

void DialogSettings::setLowCurrentPrecision(int precision)
{
    ui->lowCurrentPrecision->setValue(precision);
}

void DialogSettings::setFirmwareName(const QString &name)
{
    m_firmwareName = name;
    ui->modulesWithFirmwareName->setText(tr("All modules with firmware name %1").arg(name));
}

void DialogSettings::setSerialNumber(int serialNumber)
{
    m_serialNumber = serialNumber;
    ui->moduleWithSerialNumber->setText(tr("Selected module (serial number %1)").arg(serialNumber));
}

void DialogSettings::accept()
{
    // The level follows the scope: 0 for all modules, 1 for those with the firmware name, 2 for
    // the single module, which is also the result when neither of the other buttons is checked.
    int level = 2;
    if (ui->allModules->isChecked())
        level = 0;
    else if (ui->modulesWithFirmwareName->isChecked())
        level = 1;

    Resolution resolution;
    resolution.useControllerUnits = useControllerSettings() ? 1 : 0;
    // Name and serial number are both filled in, whichever level is saved.
    resolution.setFirmwareName(m_firmwareName);
    resolution.setSerialNumber(m_serialNumber);
    resolution.voltageUnit = voltageUnit();
    resolution.voltagePrecision = voltagePrecision();
    resolution.setCurrentUnit(currentUnit());
    resolution.currentPrecision = currentPrecision();
    resolution.setLowCurrentUnit(lowCurrentUnit());
    resolution.lowCurrentPrecision = lowCurrentPrecision();
    resolution.save(level);
    // Comes last so that the settings are already saved when the accepted signal is emitted and
    // the caller continues.
    QDialog::accept();
}
