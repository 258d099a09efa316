/*
 * Runs two jobs against a module through signals: a walking-bit test of its two event masks and a
 * factory reset. Each step emits a request and then waits for an update slot to deliver the
 * expected value, so progress depends on incoming refreshes. m_state says which answer is awaited,
 * m_testValue holds the expected mask, and one single-shot timer bounds each wait. The test walks
 * the event mask first, then the channel mask; the reset waits for STOP before it asks for the
 * factory settings.
 */
#include "dialogfactory.h"

#include "ui_dialogfactory.h"

#include <QShowEvent>

namespace {

// Pads to four digits but never cuts: 1 gives 0001, while 0x10000 keeps its five digits.
QString hexWord(quint64 value)
{
    return QString::number(value, 16).rightJustified(4, QLatin1Char('0'));
}

// The event channel mask is 32 bits wide whatever the channel count.
constexpr int ChannelMaskBits = 32;

} // namespace

DialogFactory::DialogFactory(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DialogFactory)
{
    // setupUi also connects the on_..._clicked slots by object name, so renaming a button or slot
    // breaks the link without a compile error.
    ui->setupUi(this);
    m_stepTimer.setSingleShot(true);
    connect(&m_stepTimer, &QTimer::timeout, this, &DialogFactory::stepTimedOut);
}

DialogFactory::~DialogFactory()
{
    delete ui;
}

QString DialogFactory::logText() const
{
    return ui->txtLog->toPlainText();
}

void DialogFactory::log(const QString &text)
{
    ui->txtLog->append(text);
}

// Starting a running QTimer restarts it, so entering the same state again gives the next bit the
// full timeout.
void DialogFactory::enterState(State state)
{
    m_state = state;
    if (state == Idle)
        m_stepTimer.stop();
    else
        m_stepTimer.start(m_stepTimeoutMs);
}

// Given 0, the search starts at bit 0. After 0x8000 the shift gives 0x10000, which ends the loop
// and returns 0 as the end mark.
uint DialogFactory::nextFlagBit(uint after)
{
    // Bits without a flag never reach the module, so the test cannot see them.
    const uint flags = ModuleEventMask::fromVqslStatusWord(0xFFFFu).vqslStatusWord() & 0xFFFFu;
    for (uint bit = after ? after << 1 : 1u; bit != 0 && bit <= 0x8000u; bit <<= 1) {
        if (flags & bit)
            return bit;
    }
    return 0;
}

void DialogFactory::setChannelNumber(int, int channels)
{
    m_channels = channels;
}

void DialogFactory::updateModuleControl(int, ModuleControl control)
{
    m_control = control;
}

void DialogFactory::updateModuleStatus(int, ModuleStatus status)
{
    m_status = status;
}

void DialogFactory::updateModuleEventMask(int serialNumber, ModuleEventMask mask)
{
    if (m_state == EventMaskTest) {
        const uint word = mask.vqslStatusWord();
        m_lastRead = word;
        // A refresh may still carry the earlier mask, so a mismatch is no failure: the wait goes
        // on until the timer ends it.
        if (word != m_testValue)
            return;
        log(tr("Module EventMask 0x%1 passed").arg(hexWord(word)));
        m_testValue = nextFlagBit(uint(m_testValue));
        if (m_testValue != 0) {
            // The expected value and the state are set before the signal, so an answer delivered
            // during the emit is judged against the new bit.
            enterState(EventMaskTest);
            emit setModuleEventMask(
                m_serial, ModuleEventMask::fromVqslStatusWord(uint(m_testValue)));
        } else {
            startChannelMaskPhase(serialNumber);
        }
    } else if (m_state == WaitingForStop) {
        if (m_control.stop() && m_status.stop()) {
            log(QString());
            log(tr("Module is now in Mode STOP."));
            log(tr("Resetting Module to Factory settings ..."));
            // Leaving the wait first keeps the next mask update from requesting a second reset.
            enterState(Idle);
            emit storeFactorySettings(m_serial);
        }
    }
}

void DialogFactory::startChannelMaskPhase(int serialNumber)
{
    if (qMin(m_channels, ChannelMaskBits) <= 0) {
        log(tr("Test finished!"));
        enterState(Idle);
        return;
    }
    m_testValue = 1;
    enterState(EventChannelMaskTest);
    emit setModuleEventChannelMask(serialNumber, 1u);
}

void DialogFactory::updateModuleEventChannelMask(int serialNumber, uint mask)
{
    if (m_state != EventChannelMaskTest)
        return;
    m_lastRead = mask;
    if (mask != m_testValue)
        return;
    log(tr("Module EventChannelMask 0x%1 passed").arg(hexWord(mask)));
    m_testValue <<= 1;
    // With 8 channels the limit is 0x100, reached by the shift after 0x80 has passed. With 32 it
    // is 0x100000000, which needs the 64-bit shift.
    const int bits = qBound(0, m_channels, ChannelMaskBits);
    if (m_testValue >= (quint64(1) << bits)) {
        log(tr("Test finished!"));
        enterState(Idle);
        return;
    }
    enterState(EventChannelMaskTest);
    emit setModuleEventChannelMask(serialNumber, uint(m_testValue));
}

void DialogFactory::stepTimedOut()
{
    switch (m_state) {
    case EventMaskTest:
        log(tr("Module EventMask 0x%1 did not read back (read 0x%2). Test failed!")
                .arg(hexWord(m_testValue), hexWord(m_lastRead)));
        break;
    case EventChannelMaskTest:
        log(tr("Module EventChannelMask 0x%1 did not read back (read 0x%2). Test failed!")
                .arg(hexWord(m_testValue), hexWord(m_lastRead)));
        break;
    case WaitingForStop:
        log(tr("The module did not reach Mode STOP. Nothing was reset."));
        break;
    case Idle:
        return;
    }
    enterState(Idle);
}

void DialogFactory::updateChannelVoltageNominal(int, int channel, float value, QString unit)
{
    if (m_state == WaitingForStop) {
        log(tr("Channel %1: Voltage Hardware Nominal %2 %3")
                .arg(channel)
                .arg(double(value), 0, 'g', 6)
                .arg(unit));
    }
}

void DialogFactory::updateChannelCurrentNominal(int, int channel, float value, QString unit)
{
    if (m_state == WaitingForStop) {
        log(tr("Channel %1: Current Hardware Nominal %2 %3")
                .arg(channel)
                .arg(double(value), 0, 'g', 6)
                .arg(unit));
    }
}

void DialogFactory::factoryResetDone(int)
{
    log(QString());
    log(tr("Reset to Factory Settings done!"));
}

void DialogFactory::factoryResetFailed(int)
{
    log(QString());
    log(tr("Reset to Factory Settings failed!"));
}

void DialogFactory::on_btnVmeTest_clicked()
{
    log(tr("Starting Test..."));
    m_testValue = nextFlagBit(0);
    // A timeout without any read-back then reports 0x0000, not a value from an earlier run.
    m_lastRead = 0;
    enterState(EventMaskTest);
    emit setModuleEventMask(m_serial, ModuleEventMask::fromVqslStatusWord(uint(m_testValue)));
}

void DialogFactory::on_btnFactoryReset_clicked()
{
    enterState(WaitingForStop);
    log(tr("Setting Module to Mode STOP..."));
    // The change is made on a copy: m_control keeps what was last reported, so the STOP check
    // cannot pass on the request alone.
    ModuleControl control = m_control;
    control.setStop(true);
    emit setModuleControl(m_serial, control);
}

void DialogFactory::showEvent(QShowEvent *event)
{
    // Spontaneous shows come from the window system, such as restoring a minimised window; they
    // must not end a running job or clear its log.
    if (!event->spontaneous()) {
        enterState(Idle);
        ui->txtLog->clear();
    }
    QDialog::showEvent(event);
}

void DialogFactory::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
