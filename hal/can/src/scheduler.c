/* The frame scheduler and the receive dispatch. */
#include "kcan_private.h"

uint32_t m_commSystemState;
static uint32_t m_scanCounter;
static uint8_t m_disconnected;
static uint32_t m_handlerKind;
static uint32_t m_idleLines;

void kcan_resetScheduler(void)
{
    m_commSystemState = 0;
    m_scanCounter = 0;
    m_disconnected = 0;
    m_handlerKind = 0;
    m_idleLines = 0;
}
