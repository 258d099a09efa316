/*
 * Shows the module's event mask as check boxes and emits the ticked flags when the button is
 * clicked. The last mask reported is kept in m_shownMask, so a repeated report does not undo ticks
 * in progress. While the mask is unknown the boxes are disabled and partially checked, until a
 * mask is set again.
 */
#include "moduleeventmaskwidget.h"

#include "ui_moduleeventmaskwidget.h"

#include <QCheckBox>

ModuleEventMaskWidget::ModuleEventMaskWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ModuleEventMaskWidget)
{
    ui->setupUi(this);
    ui->moduleMaskStop->setText(tr("Live Insert"));
}

ModuleEventMaskWidget::~ModuleEventMaskWidget()
{
    delete ui;
}

void ModuleEventMaskWidget::setModuleEventMask(const ModuleEventMask &mask)
{
    // Only a changed device mask overrides ticks that the operator has not sent yet.
    if (m_known && mask == m_shownMask)
        return;
    if (!m_known) {
        m_known = true;
        ui->groupBox_8->setToolTip(QString());
        for (QCheckBox *box : ui->groupBox_8->findChildren<QCheckBox *>()) {
            // Setting the partial state made the boxes tristate; without this a click could bring
            // that third state back.
            box->setTristate(false);
            box->setEnabled(true);
        }
    }
    m_shownMask = mask;
    ui->moduleMaskSafetyLoop->setChecked(mask.safetyLoopNotGood());
    ui->moduleMaskTemperature->setChecked(mask.temperatureNotGood());
    ui->moduleMaskSupply->setChecked(mask.supplyNotGood());
    ui->moduleMaskService->setChecked(mask.serviceNeeded());
    ui->moduleMaskRestart->setChecked(mask.restart());
    ui->moduleMaskPowerFail->setChecked(mask.powerFail());
    ui->moduleMaskStop->setChecked(mask.stop());
    ui->moduleMaskInputError->setChecked(mask.inputError());
}

void ModuleEventMaskWidget::setMaskUnknown()
{
    // m_known starts as true, so the first call does its work; repeated calls change nothing.
    if (!m_known)
        return;
    m_known = false;
    ui->groupBox_8->setToolTip(tr("The device has not reported this mask."));
    for (QCheckBox *box : ui->groupBox_8->findChildren<QCheckBox *>()) {
        box->setCheckState(Qt::PartiallyChecked);
        box->setEnabled(false);
    }
}

// setupUi connects this slot by its name, so button and slot must be renamed together. m_shownMask
// is left alone, because it holds what was reported, not what was sent.
void ModuleEventMaskWidget::on_setModuleEventMaskButton_clicked()
{
    // The hardware voltage limit has no check box and always goes out clear.
    ModuleEventMask mask;
    mask.setSafetyLoopNotGood(ui->moduleMaskSafetyLoop->isChecked());
    mask.setTemperatureNotGood(ui->moduleMaskTemperature->isChecked());
    mask.setSupplyNotGood(ui->moduleMaskSupply->isChecked());
    mask.setServiceNeeded(ui->moduleMaskService->isChecked());
    mask.setRestart(ui->moduleMaskRestart->isChecked());
    mask.setPowerFail(ui->moduleMaskPowerFail->isChecked());
    mask.setStop(ui->moduleMaskStop->isChecked());
    mask.setInputError(ui->moduleMaskInputError->isChecked());
    emit moduleEventMaskChanged(mask);
}
