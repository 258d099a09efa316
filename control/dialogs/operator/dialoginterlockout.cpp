/*
 * Shows a module's interlock words as check boxes and sends back an edited control word. Reports
 * of the bit words are cut to 16 bits and go through takeReport(), which lets a word on to
 * showWord() when it has changed or when followModule() has asked for a fresh drawing. An
 * unchanged report therefore leaves the operator's edits in the control boxes alone. The Set
 * button compares the boxes with the word they were last drawn from and emits a signal when they
 * differ.
 */
#include "dialoginterlockout.h"

#include "ui_dialoginterlockout.h"

#include <QEvent>

namespace {
// The words are 16 bits wide; the channel groups show channels 0 to 11.
constexpr uint wordMask = 0xFFFF;
constexpr int shownChannels = 12;
// One bit per stored word, for the words to draw again.
constexpr uint redrawStatus = 1;
constexpr uint redrawControl = 2;
constexpr uint redrawLastTrigger = 4;
constexpr uint redrawActualActive = 8;
constexpr uint redrawEverTriggered = 16;
constexpr uint redrawAll = 31;
} // namespace

DialogInterlockOut::DialogInterlockOut(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogInterlockOut)
{
    ui->setupUi(this);
    // Bits 4 and 10 to 13 have no box here. They stay out of m_controlBoxMask, which comes to
    // 0xC3EF, so a Set passes them on as last reported.
    m_controlBoxes = {{ui->chkDoIlkTestLoops0, 0}, {ui->chkDoIlkTestLoops1, 1},
        {ui->chkDoIlkTestLoops2, 2}, {ui->chkDoIlkTestLoops3, 3}, {ui->chkSetIlkIset, 5},
        {ui->chkSetIlkIlim, 6}, {ui->chkSetIlkVbnds, 7}, {ui->chkSetlIlkVlim, 8},
        {ui->chkSetIlkIbnds, 9}, {ui->chkClrIlkRegs, 14}, {ui->chkSetIlkEna, 15}};
    for (const BitBox &entry : qAsConst(m_controlBoxes))
        m_controlBoxMask |= 1u << entry.bit;
    m_statusBoxes = {{ui->chkIsIlkTestLoops0, 0}, {ui->chkIsIlkTestLoops1, 1},
        {ui->chkIsIlkTestLoops2, 2}, {ui->chkIsIlkTestLoops3, 3}, {ui->chkIsIlkStby, 13},
        {ui->chkIsIlkAct, 14}, {ui->chkIsIlkEna, 15}};
    m_lastTriggerBoxes = {{ui->chkChannel0, 0}, {ui->chkChannel1, 1}, {ui->chkChannel2, 2},
        {ui->chkChannel3, 3}, {ui->chkChannel4, 4}, {ui->chkIsIlkIset, 5}, {ui->chkIsIlkIlim, 6},
        {ui->chkIsIlkVBnds, 7}, {ui->chkIsIlkVlim, 8}, {ui->chkIsIlkIBnds, 9},
        {ui->chkIsIlkTest, 14}};
    // These boxes are found by object name, chk_ICAA0 to chk_ICAA11 and chk_ICET0 to chk_ICET11.
    // The form must contain them all, because showWord() uses the pointers without a null check.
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

void DialogInterlockOut::followModule()
{
    m_redraw = redrawAll;
}

bool DialogInterlockOut::takeReport(uint *stored, uint value, uint redrawBit)
{
    // A set redraw bit forces one drawing even of an equal word, then is used up. After
    // followModule() the mask is 31; the first control report clears bit 2 and leaves 29, so the
    // other four words still wait for theirs.
    if (value == *stored && !(m_redraw & redrawBit))
        return false;
    m_redraw &= ~redrawBit;
    *stored = value;
    return true;
}

uint DialogInterlockOut::controlBoxesWord() const
{
    uint word = 0;
    for (const BitBox &entry : m_controlBoxes) {
        if (entry.box->isChecked())
            word |= 1u << entry.bit;
    }
    return word;
}

void DialogInterlockOut::updateInterlockStatus(int, uint value)
{
    if (takeReport(&m_status, value & wordMask, redrawStatus))
        showWord(m_statusBoxes, m_status);
}

void DialogInterlockOut::updateInterlockControl(int serialNumber, uint value)
{
    // Taken from control reports alone, so a Set goes to the module whose control word came last.
    m_serialNumber = serialNumber;
    value &= wordMask;
    // A changed word is drawn over the boxes and discards edits not yet sent.
    if (takeReport(&m_control, value, redrawControl)) {
        showWord(m_controlBoxes, value);
        m_shownControl = value;
        return;
    }
    // Boxes that show what the module holds are no edit, also after a Set.
    if (((controlBoxesWord() ^ value) & m_controlBoxMask) == 0)
        m_shownControl = value;
}

void DialogInterlockOut::updateInterlockCount(int, uint value)
{
    ui->txtInterlockCount->setText(QString::number(value));
}

void DialogInterlockOut::updateInterlockLastTrigger(int, uint value)
{
    if (takeReport(&m_lastTrigger, value & wordMask, redrawLastTrigger))
        showWord(m_lastTriggerBoxes, m_lastTrigger);
}

void DialogInterlockOut::updateInterlockChannelActualActive(int, uint value)
{
    if (takeReport(&m_actualActive, value & wordMask, redrawActualActive))
        showWord(m_actualActiveBoxes, m_actualActive);
}

void DialogInterlockOut::updateInterlockChannelEverTriggered(int, uint value)
{
    if (takeReport(&m_everTriggered, value & wordMask, redrawEverTriggered))
        showWord(m_everTriggeredBoxes, m_everTriggered);
}

void DialogInterlockOut::on_btnSetInterlockControl_clicked()
{
    // Boxes left as they were drawn write nothing: the word shown may be older
    // than the module's.
    const uint boxes = controlBoxesWord();
    if (((boxes ^ m_shownControl) & m_controlBoxMask) == 0)
        return;
    // Replaces just the bits that have a box: a stored 0x0410 with boxes reading 0x8001 gives
    // 0x8411. m_shownControl stays as it was until the module reports, so a second click before
    // that sends the word again.
    m_control = (m_control & ~m_controlBoxMask) | boxes;
    emit setInterlockControl(m_serialNumber, m_control);
}

void DialogInterlockOut::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
