/*
 * Lists crates by serial number and shows the readings of the selected one. Reports carry a serial
 * number: one for an unlisted crate adds it to the list, and readings are shown only if that crate
 * is selected. The list item's text is the sole record of a crate here, while the power state is
 * kept in members for the button label and the supply colours. The buttons work the other way:
 * they read the selection, prompt where needed and emit a request signal.
 */
#include "dialogcrate.h"

#include "prompter.h"
#include "ui_dialogcrate.h"

#include <QEvent>

namespace {
constexpr float supply5Threshold = 0.5f;
constexpr float supply24Threshold = 2.0f;
constexpr int maximumFanSpeed = 3200;
constexpr int fanSpeedStep = 100;

QString decimal(float value, int decimals)
{
    return QString::number(double(value), 'f', decimals);
}
} // namespace

DialogCrate::DialogCrate(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogCrate)
{
    // Also connects the on_..._clicked slots by the object names in the form, so renaming a button
    // there or its slot here breaks the link without a compile error.
    ui->setupUi(this);
}

DialogCrate::~DialogCrate()
{
    delete ui;
}

void DialogCrate::setFanSpeedEnabled(bool enabled)
{
    ui->setFanSpeed->setEnabled(enabled);
}

void DialogCrate::clearCrates()
{
    // Drops the selection too, so selectedSerialNumber() gives 0 until the next report inserts a
    // crate.
    ui->crateList->clear();
}

int DialogCrate::itemSerialNumber(const QString &text)
{
    // The first line of an item is the serial number, the second, if present, the address. Text
    // that is no number gives 0, which callers treat as no crate.
    return text.section(QLatin1Char('\n'), 0, 0).toInt();
}

int DialogCrate::selectedSerialNumber() const
{
    const QListWidgetItem *item = ui->crateList->currentItem();
    return item ? itemSerialNumber(item->text()) : 0;
}

// Keeps the list in ascending order without duplicates: with 100 and 300 listed, 200 stops at row
// 1 and is inserted there. The early stop relies on that order.
int DialogCrate::findOrInsertCrate(int serialNumber)
{
    int row = 0;
    for (; row < ui->crateList->count(); ++row) {
        const int itemSerial = itemSerialNumber(ui->crateList->item(row)->text());
        if (itemSerial == serialNumber)
            return row;
        if (itemSerial > serialNumber)
            break;
    }
    ui->crateList->insertItem(row, QString::number(serialNumber));
    // The first crate in an empty list becomes the selected one, so its readings appear without a
    // click.
    if (ui->crateList->count() == 1)
        ui->crateList->setCurrentRow(0);
    return row;
}

// Not a pure test: it lists the crate first, so even the very first report of a crate can find it
// selected.
bool DialogCrate::isSelected(int serialNumber)
{
    // 0 stands for no selection, so it must never become a list entry.
    if (serialNumber == 0)
        return false;
    findOrInsertCrate(serialNumber);
    return selectedSerialNumber() == serialNumber;
}

void DialogCrate::updateCrateAddress(int serialNumber, const QString &address)
{
    if (serialNumber == 0)
        return;
    QListWidgetItem *item = ui->crateList->item(findOrInsertCrate(serialNumber));
    if (!item->text().endsWith(address))
        item->setText(QString::number(serialNumber) + QLatin1Char('\n') + address);
}

void DialogCrate::updateFirmwareRelease(int serialNumber, const QString &release)
{
    if (isSelected(serialNumber))
        ui->txtFirmware->setText(release);
}

void DialogCrate::showSupply(QLineEdit *field, float value, float threshold)
{
    field->setText(decimal(value, 1));
    field->setToolTip(QString::number(double(value), 'g', 6));
    // A supply that still carries voltage while the crate is off is a fault.
    QPalette palette = field->palette();
    // The comparison is strict: with the power off, 0.6 on the 5 V supply turns red and exactly
    // 0.5 stays white. The colour is decided when a value arrives, from the power state known
    // then.
    palette.setColor(QPalette::Base, !m_powerOn && value > threshold ? Qt::red : Qt::white);
    field->setPalette(palette);
}

void DialogCrate::updateSupply5V(int serialNumber, float value)
{
    if (isSelected(serialNumber))
        showSupply(ui->txtSupply5, value, supply5Threshold);
}

void DialogCrate::updateSupply24V(int serialNumber, float value)
{
    if (isSelected(serialNumber))
        showSupply(ui->txtSupply24, value, supply24Threshold);
}

void DialogCrate::updateBattery24V(int serialNumber, float value)
{
    if (!isSelected(serialNumber))
        return;
    ui->txtBattery24->setText(decimal(value, 1));
    ui->txtBattery24->setToolTip(QString::number(double(value), 'g', 6));
}

void DialogCrate::updateTemperatureBackPlane(int serialNumber, float value)
{
    if (!isSelected(serialNumber))
        return;
    ui->txtTempBackPlane->setText(decimal(value, 1));
    ui->txtTempBackPlane->setToolTip(QString::number(double(value), 'g', 6));
}

void DialogCrate::updateTemperaturePowerSupply(int serialNumber, float value)
{
    if (!isSelected(serialNumber))
        return;
    ui->txtTempPowerSupply->setText(decimal(value, 1));
    ui->txtTempPowerSupply->setToolTip(QString::number(double(value), 'g', 6));
}

void DialogCrate::updateCrateFanSpeed(int serialNumber, float value)
{
    if (isSelected(serialNumber))
        ui->txtFan1->setText(decimal(value, 0));
}

void DialogCrate::updateStatus(int serialNumber, int status, const QString &text)
{
    if (!isSelected(serialNumber))
        return;
    // The cast keeps a status with the top bit set from printing as negative: -1 shows as
    // 0xffffffff, 26 as 0x0000001a.
    ui->txtStatus->setText(QStringLiteral("0x%1").arg(uint(status), 8, 16, QLatin1Char('0')));
    ui->txtStatus->setToolTip(text);
}

void DialogCrate::updateEventStatus(int serialNumber, int status, const QString &text)
{
    if (!isSelected(serialNumber))
        return;
    ui->txtEventStatus->setText(QStringLiteral("0x%1").arg(uint(status), 8, 16, QLatin1Char('0')));
    ui->txtEventStatus->setToolTip(text);
}

void DialogCrate::updatePowerOn(int serialNumber, bool on)
{
    if (isSelected(serialNumber)) {
        m_powerOn = on;
        m_powerReported = true;
    }
    if (m_powerReported)
        showPowerButton();
}

void DialogCrate::showPowerButton()
{
    // The label names what a click will do, not the present state.
    ui->btnPowerOn->setText(m_powerOn ? tr("O&ff") : tr("&On"));
}

// The list is emptied on every showing and refilled by the next reports; a
// button pressed before that has no crate to act on, and says so.
bool DialogCrate::selectedOrRefused(int *serialNumber)
{
    *serialNumber = selectedSerialNumber();
    if (*serialNumber != 0)
        return true;
    Prompter::instance()->information(this, tr("Varn Control"),
        tr("No crate is selected. Wait until the crate list is filled and select a crate."));
    return false;
}

void DialogCrate::on_btnPowerOn_clicked()
{
    // Read before the question opens, so the request goes to the crate the question named.
    int serialNumber = 0;
    if (!selectedOrRefused(&serialNumber))
        return;
    if (m_powerOn
        && Prompter::instance()->question(this, tr("Varn Control"),
               tr("Power off the crate with serial number %1?").arg(serialNumber),
               QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
        return;
    // The new state is assumed at once and the label follows; the next power report for the
    // selected crate overwrites it.
    m_powerOn = !m_powerOn;
    m_powerReported = true;
    emit setPowerOn(serialNumber, m_powerOn);
    showPowerButton();
}

void DialogCrate::on_setFanSpeed_clicked()
{
    int serialNumber = 0;
    if (!selectedOrRefused(&serialNumber))
        return;
    bool ok = false;
    // This reads back the text written by updateCrateFanSpeed, which must stay without decimals:
    // toInt() gives 0 for "1200.0" as it does for an empty field.
    const int start = ui->txtFan1->text().toInt();
    const int rpm = Prompter::instance()->getInt(this, tr("Varn Control"),
        tr("Input a new fan rotation speed (0...3200 RPM):\n\nNote: the values 1...1199 are not "
           "allowed."),
        start, 0, maximumFanSpeed, fanSpeedStep, &ok);
    // The prompt starts from the speed shown, or from 0 when none is: left as
    // it was, it is no speed the operator chose.
    if (ok && rpm != start)
        emit setFanSpeed(serialNumber, rpm);
}

void DialogCrate::on_btnClear_clicked()
{
    int serialNumber = 0;
    if (selectedOrRefused(&serialNumber))
        emit clearEvents(serialNumber);
}

void DialogCrate::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    ui->crateList->setFocus(Qt::OtherFocusReason);
}

void DialogCrate::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // Retranslating puts the form's own text back on the button, so a known power state has to
        // be drawn again.
        if (m_powerReported)
            showPowerButton();
    }
}
