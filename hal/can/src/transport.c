/* The transport slot: empty in the library, filled by a transport outside it. */
#include "kcan_private.h"

#include <stdatomic.h>

/* Function pointers rather than symbol interposition, so that a transport can
 * attach itself after the library was opened with dlopen(RTLD_LOCAL). */
static _Atomic(KSocketCanStart) m_start;
static _Atomic(KSocketCanStop) m_stop;

void ksocketcan_attach(KSocketCanStart start, KSocketCanStop stop)
{
    atomic_store(&m_start, start);
    atomic_store(&m_stop, stop);
}

int ksocketcan_start(const char *interfaceName)
{
    KSocketCanStart start = atomic_load(&m_start);
    return start ? start(interfaceName ? interfaceName : "") : 0;
}

int ksocketcan_stop(void)
{
    KSocketCanStop stop = atomic_load(&m_stop);
    return stop ? stop() : 0;
}
