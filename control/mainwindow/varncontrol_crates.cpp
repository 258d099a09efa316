// Crates of the connection: the crate dialog with its update and request
// connections, power, fan speed and clearing of a crate, and the static
// address of an SNMP crate.

#include "varncontrol.h"

#include "basecontroller.h"
#include "basecrate.h"
#include "dialogcrate.h"
#include "ipaddressinputwidget.h"
#include "ipv4validator.h"
#include "prompter.h"
#include "settings.h"
#include "ui_varncontrol.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {
// Seconds handed to reconnectAfter once a crate is switched on. Switching off schedules no
// reconnect and so has no such delay.
constexpr int reconnectAfterPowerOnSeconds = 10;
constexpr int reconnectAfterAddressSeconds = 5;
} // namespace

// Builds the dialog at most once. The early return also keeps the connections below from being
// made twice, which would deliver each update and each request two times.
void VarnControl::createCrateDialog()
{
    if (dialogCrate)
        return;
    auto *dialog = new DialogCrate(this);
    dialogCrate = dialog;
    connect(this, &VarnControl::updateCrateAddress, dialog, &DialogCrate::updateCrateAddress);
    connect(this, &VarnControl::updateCrateFirmwareRelease, dialog,
        &DialogCrate::updateFirmwareRelease);
    connect(this, &VarnControl::updateCrateSupply5V, dialog, &DialogCrate::updateSupply5V);
    connect(this, &VarnControl::updateCrateSupply24V, dialog, &DialogCrate::updateSupply24V);
    connect(this, &VarnControl::updateCrateBattery24V, dialog, &DialogCrate::updateBattery24V);
    connect(this, &VarnControl::updateCrateTemperatureBackPlane, dialog,
        &DialogCrate::updateTemperatureBackPlane);
    connect(this, &VarnControl::updateCrateTemperaturePowerSupply, dialog,
        &DialogCrate::updateTemperaturePowerSupply);
    connect(this, &VarnControl::updateCrateFanSpeed, dialog, &DialogCrate::updateCrateFanSpeed);
    connect(this, &VarnControl::updateCrateStatus, dialog, &DialogCrate::updateStatus);
    connect(this, &VarnControl::updateCrateEventStatus, dialog, &DialogCrate::updateEventStatus);
    connect(this, &VarnControl::updateCratePowerOn, dialog, &DialogCrate::updatePowerOn);
    // Requests travel the other way and carry a serial number, not a crate pointer. The slots look
    // the crate up when they run, so a request for a crate that has since gone finds nothing.
    connect(dialog, &DialogCrate::setPowerOn, this, &VarnControl::setCratePowerOn);
    connect(dialog, &DialogCrate::setFanSpeed, this, &VarnControl::setCrateFanSpeed);
    connect(dialog, &DialogCrate::clearEvents, this, &VarnControl::clearCrateEvents);
}

void VarnControl::enableCrateFanSpeed()
{
    // An unlock that comes before the dialog is built must still reach it.
    createCrateDialog();
    if (auto *dialog = qobject_cast<DialogCrate *>(dialogCrate))
        dialog->setFanSpeedEnabled(true);
}

// Searches from the end and returns nullptr when no crate matches, so callers must check the
// result. With the numbers 7, 9, 7 a request for 7 gets the crate at index 2. An empty list starts
// at -1 and skips the loop.
BaseCrate *VarnControl::crateBySerialNumber(int serialNumber) const
{
    // Two crates may report one number; the later one is addressed.
    for (int i = crates.size() - 1; i >= 0; --i) {
        // Entries are dereferenced unchecked, so the list must hold no null pointer.
        if (crates.at(i)->serialNumber() == serialNumber)
            return crates.at(i);
    }
    return nullptr;
}

void VarnControl::on_actionCrates_triggered()
{
    createCrateDialog();
    auto *dialog = qobject_cast<DialogCrate *>(dialogCrate);
    if (!dialog)
        return;
    // Crates that are gone disappear; the others come back with the next poll.
    dialog->clearCrates();
    dialog->show();
    dialog->activateWindow();
}

// Sends the speed only to a crate that is still listed and reports the value as settable. The rpm
// is passed on as given, with no range check here.
void VarnControl::setCrateFanSpeed(int serialNumber, int rpm)
{
    BaseCrate *crate = crateBySerialNumber(serialNumber);
    if (crate && crate->fanSpeedSettable()) {
        crate->setFanSpeed(rpm);
        return;
    }
    // The pointer picks the reason: non-null means the crate was found but its fan speed cannot be
    // set, null means that no crate has this number.
    showCommandRefused(crate ? tr("Crate %1: the fan speed of %2 rpm was not sent: this "
                                  "connection offers no such value.")
                                   .arg(serialNumber)
                                   .arg(rpm)
                             : tr("Crate %1: the fan speed of %2 rpm was not sent: the crate "
                                  "is no longer connected.")
                                   .arg(serialNumber)
                                   .arg(rpm));
}

// Without a crate of that number the request ends here with no message.
void VarnControl::clearCrateEvents(int serialNumber)
{
    if (BaseCrate *crate = crateBySerialNumber(serialNumber))
        crate->clear();
}

// Both directions send the command first and then part: switching on schedules a reconnect,
// switching off empties and locks the window.
void VarnControl::setCratePowerOn(int serialNumber, bool on)
{
    BaseCrate *crate = crateBySerialNumber(serialNumber);
    if (!crate)
        return;
    crate->setPowerOn(on);
    if (on) {
        reconnectAfter(reconnectAfterPowerOnSeconds);
        return;
    }
    // The modules of a crate switched off are gone until the operator reconnects.
    enableActions(false);
    clearModules();
    showConnectionStatus();
    ui->table->setEnabled(false);
}

void VarnControl::on_actionSetCrateAddress_triggered()
{
    if (!controller || !controller->isConnected())
        return;
    // Every early return below must start this timer again, or refreshing would stay stopped after
    // a cancelled or refused change. The successful path leaves it stopped and hands over to
    // reconnectAfter.
    refreshTimer->stop();

    // The dialog has no parent, so this pointer alone owns it. The input and the buttons are its
    // children and go with it, so the input may be read only while the dialog lives.
    auto dialog = std::make_unique<QDialog>();
    dialog->setWindowTitle(tr("Varn Control"));
    auto *layout = new QVBoxLayout(dialog.get());
    auto *input = new IpAddressInputWidget(dialog.get());
    // A crate address takes no credentials; the widget would otherwise show its fields.
    input->setCredentialsMode(IpAddressInputWidget::NoCredentials);
    input->setLabelText(
        tr("<p>Input a new static IP Address for the MPOD Crate:</p><p>Note: The address 0.0.0.0 "
           "switches the MPOD to DHCP mode.</p>"));
    input->setAddress(controller->address());
    layout->addWidget(input);
    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog.get());
    connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    layout->addWidget(buttons);

    // The dialog still exists after exec returns, which is why the input can be read below.
    if (Prompter::instance()->exec(dialog.get()) != QDialog::Accepted) {
        refreshTimer->start();
        return;
    }

    // An incomplete address would leave the crate unreachable.
    QString address = input->address();
    // QValidator's validate takes text and position by non-const reference, so both need variables
    // of their own. Its Intermediate state, text that could still become valid, is refused just
    // like Invalid.
    int position = 0;
    if (IpV4Validator().validate(address, position) != QValidator::Acceptable) {
        Prompter::instance()->warning(this, tr("Varn Control"),
            tr("\"%1\" is not a complete IPv4 address. The crate address was not changed.")
                .arg(input->address()));
        refreshTimer->start();
        return;
    }
    // The controller may have gone while the dialog was open.
    if (!controller || !controller->setStaticIpAddress(address)) {
        Prompter::instance()->warning(this, tr("Varn Control"),
            tr("The crate did not take the address %1. The crate address was not changed.")
                .arg(address));
        refreshTimer->start();
        return;
    }
    // Stored only after the controller has accepted the address, so a refused one leaves the saved
    // setting as it was. The sync writes it out at once instead of at some later point.
    QSettings *settings = Settings::settings();
    settings->setValue(QStringLiteral("IpAddress"), address);
    settings->sync();
    ui->table->setEnabled(false);
    reconnectAfter(reconnectAfterAddressSeconds);
}
