#include "moduleeventmaskwidget.h"

#include "ui_moduleeventmaskwidget.h"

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
    if (mask == m_shownMask)
        return;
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
