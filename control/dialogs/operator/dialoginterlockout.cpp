#include "dialoginterlockout.h"

#include "ui_dialoginterlockout.h"

#include <QEvent>

namespace {
// The words are 16 bits wide; the channel groups show channels 0 to 11.
constexpr uint wordMask = 0xFFFF;
constexpr int shownChannels = 12;
} // namespace

DialogInterlockOut::DialogInterlockOut(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogInterlockOut)
{
    ui->setupUi(this);
    m_controlBoxes = {{ui->chkDoIlkTestLoops0, 0}, {ui->chkDoIlkTestLoops1, 1},
        {ui->chkDoIlkTestLoops2, 2}, {ui->chkDoIlkTestLoops3, 3}, {ui->chkSetIlkIset, 5},
        {ui->chkSetIlkIlim, 6}, {ui->chkSetIlkVbnds, 7}, {ui->chkSetlIlkVlim, 8},
        {ui->chkSetIlkIbnds, 9}, {ui->chkClrIlkRegs, 14}, {ui->chkSetIlkEna, 15}};
    m_statusBoxes = {{ui->chkIsIlkTestLoops0, 0}, {ui->chkIsIlkTestLoops1, 1},
        {ui->chkIsIlkTestLoops2, 2}, {ui->chkIsIlkTestLoops3, 3}, {ui->chkIsIlkStby, 13},
        {ui->chkIsIlkAct, 14}, {ui->chkIsIlkEna, 15}};
    m_lastTriggerBoxes = {{ui->chkChannel0, 0}, {ui->chkChannel1, 1}, {ui->chkChannel2, 2},
        {ui->chkChannel3, 3}, {ui->chkChannel4, 4}, {ui->chkIsIlkIset, 5}, {ui->chkIsIlkIlim, 6},
        {ui->chkIsIlkVBnds, 7}, {ui->chkIsIlkVlim, 8}, {ui->chkIsIlkIBnds, 9},
        {ui->chkIsIlkTest, 14}};
    for (int channel = 0; channel < shownChannels; ++channel) {
        m_actualActiveBoxes.append(
            {findChild<QCheckBox *>(QStringLiteral("chk_ICAA%1").arg(channel)), channel});
        m_everTriggeredBoxes.append(
            {findChild<QCheckBox *>(QStringLiteral("chk_ICET%1").arg(channel)), channel});
    }
}

DialogInterlockOut::~DialogInterlockOut()
{
    delete ui;
}

void DialogInterlockOut::showWord(const QVector<BitBox> &boxes, uint word)
{
    for (const BitBox &entry : boxes)
        entry.box->setChecked(word & (1u << entry.bit));
}

void DialogInterlockOut::updateInterlockStatus(int, uint value)
{
    value &= wordMask;
    if (value == m_status)
        return;
    m_status = value;
    showWord(m_statusBoxes, value);
}

void DialogInterlockOut::updateInterlockControl(int serialNumber, uint value)
{
    m_serialNumber = serialNumber;
    value &= wordMask;
    if (value == m_control)
        return;
    m_control = value;
    showWord(m_controlBoxes, value);
}

void DialogInterlockOut::updateInterlockCount(int, uint value)
{
    ui->txtInterlockCount->setText(QString::number(value));
}

void DialogInterlockOut::updateInterlockLastTrigger(int, uint value)
{
    value &= wordMask;
    if (value == m_lastTrigger)
        return;
    m_lastTrigger = value;
    showWord(m_lastTriggerBoxes, value);
}

void DialogInterlockOut::updateInterlockChannelActualActive(int, uint value)
{
    value &= wordMask;
    if (value == m_actualActive)
        return;
    m_actualActive = value;
    showWord(m_actualActiveBoxes, value);
}

void DialogInterlockOut::updateInterlockChannelEverTriggered(int, uint value)
{
    value &= wordMask;
    if (value == m_everTriggered)
        return;
    m_everTriggered = value;
    showWord(m_everTriggeredBoxes, value);
}

void DialogInterlockOut::on_btnSetInterlockControl_clicked()
{
    for (const BitBox &entry : qAsConst(m_controlBoxes)) {
        if (entry.box->isChecked())
            m_control |= 1u << entry.bit;
        else
            m_control &= ~(1u << entry.bit);
    }
    emit setInterlockControl(m_serialNumber, m_control);
}

void DialogInterlockOut::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
