/*
 * Builds the address panel and keeps its warning and its list of recent addresses up to date.
 * Edits of the address, a change of the local server box and a new list of locked addresses all
 * lead to addressChanged(), which clears the warning and decides afresh whether to show it. Two
 * text fields serve both kinds of credentials, and the mode sets only their labels, echo and
 * visibility. The recent addresses are read from the settings once, during construction, and
 * written back only by accept(), so an address that is typed but not accepted is not remembered.
 */
#include "ipaddressinputwidget.h"

#include "credentials.h"
#include "ipv4validator.h"
#include "settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char recentGroup[] = "RecentIpAddresses";

// The address field holds the current address and up to ten earlier ones.
constexpr int maximumRecentAddresses = 11;

} // namespace

// The widgets are children of this panel; credentialsLayout starts without a parent and is owned
// by the group box once setLayout() is called.
IpAddressInputWidget::IpAddressInputWidget(QWidget *parent)
    : QWidget(parent)
    , descriptionLabel(new QLabel(this))
    , promptLabel(new QLabel(this))
    , addressField(new QComboBox(this))
    , warningLabel(new QLabel(this))
    , mainLayout(new QVBoxLayout(this))
    , localServerBox(new QCheckBox(tr("Connect to Local Server"), this))
    , firstCredentialsLabel(new QLabel(this))
    , firstCredentialsField(new QLineEdit(this))
    , secondCredentialsLabel(new QLabel(this))
    , secondCredentialsField(new QLineEdit(this))
    , credentialsLayout(new QGridLayout)
    , credentialsGroup(new QGroupBox(tr("Credentials"), this))
    , statusLabel(new QLabel(this))
{
    // Stays hidden until setDescription() gets a text that is not empty.
    descriptionLabel->hide();

    promptLabel->setTextFormat(Qt::RichText);
    promptLabel->setText(tr("Enter IP Address:"));

    addressField->setEditable(true);
    addressField->setValidator(new IpV4Validator(addressField));
    promptLabel->setBuddy(addressField);

    localServerBox->setChecked(false);
    localServerBox->hide();

    // Both fields may hold a community or a password until a mode says otherwise.
    firstCredentialsField->setEchoMode(QLineEdit::Password);
    secondCredentialsField->setEchoMode(QLineEdit::Password);
    // The stored communities are only the starting text; the setters replace it, while
    // setCredentialsMode() leaves it as it is.
    firstCredentialsField->setText(
        Credentials::value(QLatin1String(Credentials::snmpReadCommunity)).secret);
    secondCredentialsField->setText(
        Credentials::value(QLatin1String(Credentials::snmpWriteCommunity)).secret);
    credentialsLayout->addWidget(firstCredentialsLabel, 0, 0);
    credentialsLayout->addWidget(firstCredentialsField, 0, 1);
    credentialsLayout->addWidget(secondCredentialsLabel, 1, 0);
    credentialsLayout->addWidget(secondCredentialsField, 1, 1);
    credentialsGroup->setLayout(credentialsLayout);

    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    mainLayout->addWidget(descriptionLabel);
    mainLayout->addWidget(localServerBox);
    mainLayout->addWidget(promptLabel);
    mainLayout->addWidget(addressField);
    mainLayout->addWidget(warningLabel);
    // The stretch takes up spare height, which keeps the credentials and the status at the lower
    // edge.
    mainLayout->addStretch();
    mainLayout->addWidget(credentialsGroup);
    mainLayout->addWidget(statusLabel);

    connect(localServerBox, &QCheckBox::stateChanged, this,
        &IpAddressInputWidget::localServerStateChanged);
    connect(addressField->lineEdit(), &QLineEdit::textChanged, this,
        &IpAddressInputWidget::addressChanged);

    // The first item added to the empty box becomes current and fills the line edit, so
    // addressChanged() already runs here. No addresses are locked yet; setLockedAddresses()
    // repeats the check later.
    fillRecentAddresses();
}

void IpAddressInputWidget::setDescription(const QString &text)
{
    descriptionLabel->setText(text);
    descriptionLabel->setVisible(!text.isEmpty());
}

QString IpAddressInputWidget::description() const
{
    return descriptionLabel->text();
}

void IpAddressInputWidget::setLabelText(const QString &text)
{
    promptLabel->setText(text);
}

void IpAddressInputWidget::setLocalServerVisible(bool visible)
{
    localServerBox->setVisible(visible);
    addressChanged();
}

bool IpAddressInputWidget::isLocalServerVisible() const
{
    // Asks isHidden() because isVisible() would be false for as long as the panel itself is not on
    // screen.
    return !localServerBox->isHidden();
}

void IpAddressInputWidget::setLocalServer(bool on)
{
    localServerBox->setChecked(on);
    // A changed box has already run the check through localServerStateChanged(); this call covers
    // the case where the state stays the same and no signal comes.
    addressChanged();
}

bool IpAddressInputWidget::isLocalServer() const
{
    return localServerBox->isChecked();
}

// Any number other than the two named modes is stored as given and treated as no credentials: the
// group is hidden and both fields mask their text.
void IpAddressInputWidget::setCredentialsMode(int newMode)
{
    mode = newMode;
    switch (mode) {
    case UserAndPassword:
        credentialsGroup->show();
        firstCredentialsLabel->setText(tr("User name:"));
        secondCredentialsLabel->setText(tr("Password:"));
        firstCredentialsField->setEchoMode(QLineEdit::Normal);
        secondCredentialsField->setEchoMode(QLineEdit::Password);
        break;
    case SnmpCommunities:
        credentialsGroup->show();
        firstCredentialsLabel->setText(tr("SNMP read access password:"));
        secondCredentialsLabel->setText(tr("SNMP write access password:"));
        firstCredentialsField->setEchoMode(QLineEdit::Password);
        secondCredentialsField->setEchoMode(QLineEdit::Password);
        break;
    default:
        credentialsGroup->hide();
        firstCredentialsLabel->clear();
        secondCredentialsLabel->clear();
        firstCredentialsField->setEchoMode(QLineEdit::Password);
        secondCredentialsField->setEchoMode(QLineEdit::Password);
        break;
    }
    // Must follow the switch, since a row's visibility is taken from the label text set there.
    showCredentialRow(firstCredentialsLabel, firstCredentialsField);
    showCredentialRow(secondCredentialsLabel, secondCredentialsField);
}

void IpAddressInputWidget::showCredentialRow(QLabel *label, QLineEdit *field)
{
    const bool visible = !label->text().isEmpty();
    label->setVisible(visible);
    field->setVisible(visible);
}

int IpAddressInputWidget::credentialsMode() const
{
    return mode;
}

// Reads the same field as readCommunity(), so setting either value replaces the other; the mode
// tells which meaning applies.
QString IpAddressInputWidget::userName() const
{
    return firstCredentialsField->text();
}

void IpAddressInputWidget::setUserName(const QString &name)
{
    firstCredentialsField->setText(name);
}

// Shares its field with writeCommunity() in the same way.
QString IpAddressInputWidget::password() const
{
    return secondCredentialsField->text();
}

void IpAddressInputWidget::setPassword(const QString &password)
{
    secondCredentialsField->setText(password);
}

QString IpAddressInputWidget::readCommunity() const
{
    return firstCredentialsField->text();
}

void IpAddressInputWidget::setReadCommunity(const QString &community)
{
    firstCredentialsField->setText(community);
}

QString IpAddressInputWidget::writeCommunity() const
{
    return secondCredentialsField->text();
}

void IpAddressInputWidget::setWriteCommunity(const QString &community)
{
    secondCredentialsField->setText(community);
}

void IpAddressInputWidget::setStatusText(const QString &text)
{
    statusLabel->setText(text);
}

QString IpAddressInputWidget::statusText() const
{
    return statusLabel->text();
}

// A text set here lasts only until the next addressChanged(), which clears the label first.
void IpAddressInputWidget::setWarningText(const QString &text)
{
    warningLabel->setText(text);
}

QString IpAddressInputWidget::warningText() const
{
    return warningLabel->text();
}

// Checks at once, so that an address already entered gets its warning without a further edit.
void IpAddressInputWidget::setLockedAddresses(const QStringList &addresses)
{
    lockedAddresses = addresses;
    addressChanged();
}

// The text is normalized but not validated, so a half-typed address comes back incomplete.
QString IpAddressInputWidget::address() const
{
    return normalizeAddress(addressField->lineEdit()->text());
}

// Goes through the line edit, whose textChanged signal starts the check for locked addresses if
// the text differs.
void IpAddressInputWidget::setAddress(const QString &text)
{
    addressField->lineEdit()->setText(normalizeAddress(text));
}

QString IpAddressInputWidget::normalizeAddress(const QString &text)
{
    QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    while (parts.size() > 4)
        parts.removeLast();
    for (QString &part : parts) {
        // Stops at one character, so "000" becomes "0" and not an empty part.
        while (part.size() > 1 && part.startsWith(QLatin1Char('0')))
            part.remove(0, 1);
    }
    return parts.join(QLatin1Char('.'));
}

// For the keys "10", "abc" and "9" the order is "9", "10", "abc"; with a limit of 2 it is "9",
// "10".
QStringList IpAddressInputWidget::recentAddressKeys(const QStringList &keys, int limit)
{
    // Numeric keys first in numeric order; anything else (a hand-edited file) after them.
    const auto before = [](const QString &a, const QString &b) {
        bool aIsNumber = false;
        bool bIsNumber = false;
        const qlonglong aValue = a.toLongLong(&aIsNumber, 10);
        const qlonglong bValue = b.toLongLong(&bIsNumber, 10);
        if (aIsNumber && bIsNumber)
            return aValue < bValue;
        // Ranking every number before every other key keeps the order consistent for mixed keys,
        // which the sort algorithms require.
        if (aIsNumber != bIsNumber)
            return aIsNumber;
        return a < b;
    };
    QStringList sorted = keys;
    // Only a limit below the number of keys takes this path, which puts just the first entries in
    // order. Keys of equal value, such as "1" and "01", may change places here, while the stable
    // sort below keeps them as given.
    if (limit >= 0 && limit < sorted.size()) {
        std::partial_sort(sorted.begin(), sorted.begin() + limit, sorted.end(), before);
        sorted.erase(sorted.begin() + limit, sorted.end());
        return sorted;
    }
    std::stable_sort(sorted.begin(), sorted.end(), before);
    return sorted;
}

// The warning is cleared before any early return, so none from an earlier address stays beside a
// local server or an unfinished entry.
void IpAddressInputWidget::addressChanged()
{
    warningLabel->clear();
    if (localServerBox->isChecked())
        return;

    // A local copy, because validate() takes the text and the position by reference and may change
    // them.
    QString text = addressField->lineEdit()->text();
    int position = 0;
    if (IpV4Validator().validate(text, position) != QValidator::Acceptable)
        return;

    // 192.168.001.020 and 192.168.1.20 name the same crate.
    const QString normalized = normalizeAddress(text);
    for (const QString &locked : qAsConst(lockedAddresses)) {
        if (normalizeAddress(locked) == normalized) {
            warningLabel->setText(QStringLiteral("<font color=\"red\">")
                + tr("It seems there is already a program accessing the crate with IP address "
                     "%1.<font color=\"black\"><ul><li>Press Ok to connect anyway</li><li>Chose "
                     "an other connection type</li><li>Change the IP address to connect to "
                     "another crate</li><li>Press Cancel to quit the program</li></ul>")
                      .arg(normalized.toHtmlEscaped()));
            return;
        }
    }
}

void IpAddressInputWidget::localServerStateChanged(int state)
{
    // With a local server the address does not matter, so its field and prompt are disabled; the
    // text stays for when the box is cleared.
    const bool enabled = state != Qt::Checked;
    addressField->setEnabled(enabled);
    promptLabel->setEnabled(enabled);
    addressChanged();
}

void IpAddressInputWidget::fillRecentAddresses()
{
    QSettings *settings = Settings::settings();
    settings->beginGroup(QLatin1String(recentGroup));
    // A file with a flood of keys must not hold the dialog back: only the list's own
    // number of entries is read.
    const QStringList keys = recentAddressKeys(settings->childKeys(), maximumRecentAddresses);
    for (const QString &key : keys)
        addressField->addItem(settings->value(key).toString());
    // Closes the group opened above; left open, later access through the same settings object
    // would fall inside it.
    settings->endGroup();
}

void IpAddressInputWidget::accept()
{
    QSettings *settings = Settings::settings();
    settings->beginGroup(QLatin1String(recentGroup));

    QStringList addresses;
    addresses.append(addressField->lineEdit()->text());
    const QStringList keys = recentAddressKeys(settings->childKeys(), maximumRecentAddresses);
    for (const QString &key : keys) {
        const QString address = settings->value(key).toString();
        if (!addresses.contains(address, Qt::CaseSensitive))
            addresses.append(address);
        // Counts the entered address too, so when it is new and the list is full, the oldest entry
        // drops out.
        if (addresses.size() >= maximumRecentAddresses)
            break;
    }

    // The old values must be read before this point, as the list is now written anew with keys
    // from 0.
    settings->remove(QString());
    for (int i = 0; i < addresses.size(); ++i)
        settings->setValue(QString::number(i), addresses.at(i));
    settings->endGroup();
    // Writes to permanent storage now instead of at some later time.
    settings->sync();
}
