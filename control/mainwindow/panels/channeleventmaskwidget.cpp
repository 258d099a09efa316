/*
 * Shows a channel's event mask as check boxes and turns the ticks back into a mask when the button
 * is clicked. m_shownMask holds the last mask passed in, not the ticks, and m_known tells whether
 * the boxes stand for a reported mask at all. setMaskUnknown() and setChannelEventMask() switch
 * between these two conditions, and each returns early when nothing would change.
 */
#include "channeleventmaskwidget.h"

#include "ui_channeleventmaskwidget.h"

#include <QCheckBox>

ChannelEventMaskWidget::ChannelEventMaskWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ChannelEventMaskWidget)
{
    // setupUi() also connects slots by name, which is what ties the button to
    // on_setChannelEventMaskButton_clicked(). Renaming either one alone breaks that link without a
    // compile error.
    ui->setupUi(this);
}

ChannelEventMaskWidget::~ChannelEventMaskWidget()
{
    delete ui;
}

void ChannelEventMaskWidget::setChannelEventMask(const ChannelEventMask &mask)
{
    // Only a changed device mask overrides ticks that the operator has not sent yet.
    if (m_known && mask == m_shownMask)
        return;
    // Coming back from the unknown condition, even a mask equal to m_shownMask has to be drawn
    // again, since the boxes no longer show it.
    if (!m_known) {
        m_known = true;
        ui->channelEventMaskGroup->setToolTip(QString());
        for (QCheckBox *box : ui->channelEventMaskGroup->findChildren<QCheckBox *>()) {
            // Setting a box to partially checked makes Qt switch it to three states; without this
            // reset the operator could click it back into the partial one.
            box->setTristate(false);
            box->setEnabled(true);
        }
    }
    m_shownMask = mask;
    ui->channelEventMaskConstantVoltage->setChecked(mask.constantVoltage());
    ui->channelEventMaskConstantCurrent->setChecked(mask.constantCurrent());
    ui->channelEventMaskOn->setChecked(mask.onToOff());
    ui->channelEventMaskEndOfRamp->setChecked(mask.endOfRamping());
    ui->channelEventMaskVoltageLimit->setChecked(mask.voltageLimit());
    ui->channelEventMaskCurrentLimit->setChecked(mask.currentLimit());
    ui->channelEventMaskVoltageBounds->setChecked(mask.voltageBounds());
    ui->channelEventMaskCurrentBounds->setChecked(mask.currentBounds());
    ui->channelEventMaskEmergencyOff->setChecked(mask.emergency());
    ui->channelEventMaskCurrentTrip->setChecked(mask.currentTrip());
    ui->channelEventMaskExternalInhibit->setChecked(mask.externalInhibit());
    ui->channelEventMaskInputError->setChecked(mask.inputError());
}

void ChannelEventMaskWidget::setSetMaskEnabled(bool enabled)
{
    ui->setChannelEventMaskButton->setEnabled(enabled);
}

void ChannelEventMaskWidget::setMaskUnknown()
{
    if (!m_known)
        return;
    m_known = false;
    ui->channelEventMaskGroup->setToolTip(tr("The device has not reported this mask."));
    for (QCheckBox *box : ui->channelEventMaskGroup->findChildren<QCheckBox *>()) {
        // The partial mark differs from both ticked and unticked, so no box claims a flag value.
        box->setCheckState(Qt::PartiallyChecked);
        box->setEnabled(false);
    }
}

// Leaves m_shownMask alone. If mask A is shown and the operator sends B, a further report of A
// changes nothing and the ticks of B stay; the report of B then differs from A and is drawn.
void ChannelEventMaskWidget::on_setChannelEventMaskButton_clicked()
{
    ChannelEventMask mask;
    mask.setConstantVoltage(ui->channelEventMaskConstantVoltage->isChecked());
    mask.setConstantCurrent(ui->channelEventMaskConstantCurrent->isChecked());
    mask.setOnToOff(ui->channelEventMaskOn->isChecked());
    mask.setEndOfRamping(ui->channelEventMaskEndOfRamp->isChecked());
    mask.setVoltageLimit(ui->channelEventMaskVoltageLimit->isChecked());
    mask.setCurrentLimit(ui->channelEventMaskCurrentLimit->isChecked());
    mask.setVoltageBounds(ui->channelEventMaskVoltageBounds->isChecked());
    mask.setCurrentBounds(ui->channelEventMaskCurrentBounds->isChecked());
    mask.setEmergency(ui->channelEventMaskEmergencyOff->isChecked());
    mask.setCurrentTrip(ui->channelEventMaskCurrentTrip->isChecked());
    mask.setExternalInhibit(ui->channelEventMaskExternalInhibit->isChecked());
    mask.setInputError(ui->channelEventMaskInputError->isChecked());
    emit channelEventMaskChanged(mask);
}
