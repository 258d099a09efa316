#include "dialogflexgroups.h"

#include "prompter.h"
#include "ui_dialogflexgroups.h"

#include <QEvent>
#include <QTimer>

namespace {
constexpr int requestIntervalMs = 1000;
constexpr int helpPaneWidth = 320;

constexpr int kindShift = 14;
constexpr uint kindMask = 0x3u << kindShift;
constexpr int codeShift = 4;
constexpr uint codeMask = 0xFu << codeShift;
constexpr uint flagBit = 1u << 8; // permanent set group, MOD0 of a monitoring group
constexpr int actionShift = 12;
constexpr uint actionMask = 0x3u << actionShift;
// Master channel and time-out: in the lower half of the type word, or in the
// upper half on modules of the wide class.
constexpr uint masterMask = 0xFu;
constexpr int wideShift = 16;
constexpr uint wideMasterMask = 0x1Fu << wideShift;
constexpr uint timeoutMask = 0xFFFu;
constexpr uint wideTimeoutMask = 0xFFFFu << wideShift;
constexpr uint lowHalf = 0xFFFFu;

// Member boxes enabled by channel count: more channels than the first number
// enable the boxes up to the second.
struct MemberStep
{
    int moreThan;
    int boxes;
};
constexpr MemberStep memberSteps[] = {{3, 4}, {7, 8}, {11, 12}, {15, 16}, {23, 24}};
} // namespace

bool DialogFlexGroups::s_selectAll = true;

DialogFlexGroups::DialogFlexGroups(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogFlexGroups)
    , m_timer(new QTimer(this))
{
    ui->setupUi(this);
    for (int channel = 0; channel < GroupCount; ++channel)
        m_memberBoxes.append(findChild<QCheckBox *>(
            QStringLiteral("chkChannel%1").arg(channel, 2, 10, QLatin1Char('0'))));
    m_copyButtons = {{ui->chkCopyVset, 1}, {ui->chkCopyIset, 2}, {ui->chkCopyVIlkMax, 4},
        {ui->chkCopyIIlkMax, 5}, {ui->chkCopyVIlkMin, 6}, {ui->chkCopyIIlkMin, 7},
        {ui->chkCopySetON, 10}, {ui->chkCopySetEMCY, 11}, {ui->chkCopyAll, 15}};
    m_statusButtons = {{ui->chk_StatIsON, 3}, {ui->chk_StatIsRAMP, 4}, {ui->chk_StatIsCC, 6},
        {ui->chk_StatIsCV, 7}, {ui->chk_StatIsIBND, 10}, {ui->chk_StatIsVBND, 11},
        {ui->chk_StatIsEINH, 12}, {ui->chk_StatIsTRIP, 13}, {ui->chk_StatIsILIM, 14},
        {ui->chk_StatIsVLIM, 15}};
    m_monitorButtons = {{ui->chk_isON, 3}, {ui->chk_isRAMP, 4}, {ui->chk_isCC, 6},
        {ui->chk_isCV, 7}, {ui->chk_isIBND, 10}, {ui->chk_isVBND, 11}, {ui->chk_isEINH, 12},
        {ui->chk_isTRIP, 13}, {ui->chk_isILIM, 14}, {ui->chk_isVLIM, 15}};
    m_monitorActions = {{ui->chkMonNoAction, 0}, {ui->chkMonRampDown, 1},
        {ui->chkMonSwitchOffGroup, 2}, {ui->chkMonSwitchOffModule, 3}};
    m_timeoutActions = {{ui->chkNoAction, 0}, {ui->chkRampDown, 1}, {ui->chkSwitchOffGroup, 2},
        {ui->chkSwitchOffModule, 3}};
    m_timer->setInterval(requestIntervalMs);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(timeout()));
    ui->txtHelp->hide();
    // The form's minimum sizes suit small fonts; with larger ones the boxes and
    // the tab bar grow to their contents instead of cutting their texts.
    for (QGroupBox *box : findChildren<QGroupBox *>())
        box->setMinimumSize(box->minimumSize().expandedTo(box->minimumSizeHint()));
    ui->tabWidget->setUsesScrollButtons(false);
}

DialogFlexGroups::~DialogFlexGroups()
{
    delete ui;
}

void DialogFlexGroups::setDeviceClass(int deviceClass)
{
    if (deviceClass != m_deviceClass)
        m_shown = false; // the same words mean other fields now
    m_deviceClass = deviceClass;
    applyFieldLimits();
}

void DialogFlexGroups::setChannelNumber(int count)
{
    m_channelCount = count;
    int enabled = 0;
    for (const MemberStep &step : memberSteps) {
        if (count > step.moreThan)
            enabled = step.boxes;
    }
    if (count == GroupCount)
        enabled = GroupCount;
    // Boxes of channels the module does not have are disabled, also when a
    // module with more channels was shown before.
    for (int channel = 0; channel < GroupCount; ++channel)
        m_memberBoxes.at(channel)->setEnabled(channel < enabled);
    applyFieldLimits();
}

void DialogFlexGroups::applyFieldLimits()
{
    ui->spbTimeout->setMaximum(isWide() ? int(wideTimeoutMask >> wideShift) : int(timeoutMask));
    // The master channel must fit its field, or it would spill into the next one.
    const int fieldMaximum = isWide() ? int(wideMasterMask >> wideShift) : int(masterMask);
    ui->spbMasterChannel->setMaximum(qBound(0, m_channelCount - 1, fieldMaximum));
}

void DialogFlexGroups::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_members &= ~lowHalf;
    m_type &= ~lowHalf;
    m_shown = false;
    ui->tabWidget->setCurrentIndex(SetGroup);
    ui->chkNoAction->setChecked(true);
    ui->chkMonNoAction->setChecked(true);
    ui->chk_isON->setChecked(true);
    ui->chk_StatIsON->setChecked(true);
    requestGroup();
    m_timer->start();
}

void DialogFlexGroups::hideEvent(QHideEvent *event)
{
    // Also when Escape hides the dialog without closing it: nothing is asked
    // of the module while the dialog is not shown.
    m_timer->stop();
    QDialog::hideEvent(event);
}

void DialogFlexGroups::requestGroup()
{
    emit getFlexGroupData(m_serialNumber, ui->spbGroupNumber->value());
}

void DialogFlexGroups::timeout()
{
    requestGroup();
}

void DialogFlexGroups::on_spbGroupNumber_valueChanged(int)
{
    m_shown = false;
    requestGroup();
}

QAbstractButton *DialogFlexGroups::buttonOf(
    const QVector<CodeButton> &buttons, uint code, QAbstractButton *fallback)
{
    for (const CodeButton &entry : buttons) {
        if (entry.code == code)
            return entry.button;
    }
    return fallback;
}

bool DialogFlexGroups::checkedCode(const QVector<CodeButton> &buttons, uint *code)
{
    for (const CodeButton &entry : buttons) {
        if (entry.button->isChecked()) {
            *code = entry.code;
            return true;
        }
    }
    return false;
}

void DialogFlexGroups::updateModuleFlexGroups(int serialNumber, int group, uint members, uint type)
{
    m_serialNumber = serialNumber;
    if (uint(group) >= uint(GroupCount) || group != ui->spbGroupNumber->value())
        return;
    if (!m_shown || members != m_members) {
        m_members = members;
        showMembers(members);
    }
    if (!m_shown || type != m_type) {
        m_type = type;
        showType(type);
        QString refusal;
        m_formTypeShown = formType(&m_formType, &refusal);
    }
    m_shown = true;
}

void DialogFlexGroups::showMembers(uint members)
{
    for (int channel = 0; channel < GroupCount; ++channel)
        m_memberBoxes.at(channel)->setChecked(members & (1u << channel));
}

void DialogFlexGroups::showType(uint type)
{
    const int kind = int((type & kindMask) >> kindShift);
    const uint code = (type & codeMask) >> codeShift;
    const uint action = (type & actionMask) >> actionShift;
    ui->tabWidget->setCurrentIndex(kind);
    switch (kind) {
    case SetGroup:
        ui->chkSetPermanent->setChecked(type & flagBit);
        ui->spbMasterChannel->setValue(
            int(isWide() ? (type & wideMasterMask) >> wideShift : type & masterMask));
        buttonOf(m_copyButtons, code, ui->chkCopyVset)->setChecked(true);
        break;
    case StatusGroup:
        buttonOf(m_statusButtons, code, ui->chk_StatIsON)->setChecked(true);
        break;
    case MonitoringGroup:
        ui->chkMonMOD0->setChecked(type & flagBit);
        buttonOf(m_monitorButtons, code, ui->chk_isON)->setChecked(true);
        buttonOf(m_monitorActions, action, ui->chkMonNoAction)->setChecked(true);
        break;
    case TimeoutGroup:
        ui->spbTimeout->setValue(
            int(isWide() ? (type & wideTimeoutMask) >> wideShift : type & timeoutMask));
        buttonOf(m_timeoutActions, action, ui->chkNoAction)->setChecked(true);
        break;
    }
}

void DialogFlexGroups::refuse(const QString &text)
{
    Prompter::instance()->warning(
        parentWidget() ? parentWidget() : this, tr("Varn Control"), text, QMessageBox::Ok);
}

bool DialogFlexGroups::formType(uint *result, QString *refusal) const
{
    uint type = m_type;
    uint code = 0;
    uint action = 0;
    const int kind = ui->tabWidget->currentIndex();
    // A kind whose choice is not made is refused rather than sent with a code
    // the module does not know.
    const QString noChoice = tr("Choose what the group does first; nothing was sent.");
    switch (kind) {
    case SetGroup: {
        if (!checkedCode(m_copyButtons, &code)) {
            *refusal = noChoice;
            return false;
        }
        const uint master = uint(ui->spbMasterChannel->value());
        if (isWide())
            type = (type & ~wideMasterMask) | ((master << wideShift) & wideMasterMask);
        else
            type = (type & ~masterMask) | (master & masterMask);
        type = ui->chkSetPermanent->isChecked() ? type | flagBit : type & ~flagBit;
        break;
    }
    case StatusGroup:
        if (!checkedCode(m_statusButtons, &code)) {
            *refusal = noChoice;
            return false;
        }
        break;
    case MonitoringGroup:
        if (!checkedCode(m_monitorButtons, &code) || !checkedCode(m_monitorActions, &action)) {
            *refusal = noChoice;
            return false;
        }
        type = ui->chkMonMOD0->isChecked() ? type | flagBit : type & ~flagBit;
        type = (type & ~actionMask) | (action << actionShift);
        break;
    case TimeoutGroup: {
        if (!checkedCode(m_timeoutActions, &action)) {
            *refusal = noChoice;
            return false;
        }
        const uint timeout = uint(ui->spbTimeout->value());
        if (isWide())
            type = (type & ~wideTimeoutMask) | ((timeout << wideShift) & wideTimeoutMask);
        else
            type = (type & ~timeoutMask) | (timeout & timeoutMask);
        type = (type & ~actionMask) | (action << actionShift);
        break;
    }
    default:
        *refusal = tr("Error: Invalid Tab selected (How did you do this?!)!");
        return false;
    }
    type = (type & ~kindMask) | (uint(kind) << kindShift);
    if (kind != TimeoutGroup)
        type = (type & ~codeMask) | (code << codeShift);
    *result = type;
    return true;
}

void DialogFlexGroups::on_btnSet_clicked()
{
    uint members = 0;
    for (int channel = 0; channel < GroupCount; ++channel) {
        if (m_memberBoxes.at(channel)->isChecked())
            members |= 1u << channel;
    }
    uint type = 0;
    QString refusal;
    if (!formType(&type, &refusal)) {
        refuse(refusal);
        if (ui->tabWidget->currentIndex() < SetGroup
            || ui->tabWidget->currentIndex() > TimeoutGroup)
            ui->tabWidget->setCurrentIndex(SetGroup);
        return;
    }
    // The form cannot show every word (an empty group shows as a set group with
    // its first choice); a form left as it was filled must not write that guess.
    if (m_shown && m_formTypeShown && members == m_members && type == m_formType)
        return;
    emit setFlexGroup(m_serialNumber, ui->spbGroupNumber->value(), members, type);
}

void DialogFlexGroups::on_btnErase_clicked()
{
    emit setFlexGroup(m_serialNumber, ui->spbGroupNumber->value(), 0, 0);
}

void DialogFlexGroups::on_btnMemberSelection_clicked()
{
    for (QCheckBox *box : qAsConst(m_memberBoxes)) {
        if (box->isEnabled())
            box->setChecked(s_selectAll);
    }
    ui->btnMemberSelection->setText(s_selectAll ? tr("Unselect &All") : tr("Select &All"));
    s_selectAll = !s_selectAll;
}

void DialogFlexGroups::on_btnHelp_clicked()
{
    // Hidden by the dialog, not merely because the dialog is not shown.
    const bool show = ui->txtHelp->isHidden();
    const int formWidth = ui->layoutWidget->width();
    const int helpWidth = show ? helpPaneWidth : ui->txtHelp->width();
    ui->txtHelp->setVisible(show);
    ui->btnHelp->setText(show ? tr("&Help <<") : tr("&Help >>"));
    if (!isVisible())
        return;
    // The window grows by the help pane, so that neither the form nor the
    // help is squeezed, and shrinks by it again.
    const int change = helpWidth + ui->splitter->handleWidth();
    resize(width() + (show ? change : -change), height());
    if (show)
        ui->splitter->setSizes({formWidth, helpWidth});
}

void DialogFlexGroups::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
