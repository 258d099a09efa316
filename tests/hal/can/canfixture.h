// Helpers for the CAN HAL library tests: item access by text and a module or
// crate made alive directly in the cache, as the state machines would leave it.
#ifndef CANFIXTURE_H
#define CANFIXTURE_H

#include "varn_can.h"

#include <QByteArray>
#include <cstring>

inline VarnItem canGet(const QByteArray &object)
{
    return can_getItemValue(object.constData());
}

inline int canSet(const QByteArray &object, const QByteArray &value)
{
    VarnItem item;
    std::memset(&item, 0, sizeof item);
    std::strncpy(item.object, object.constData(), sizeof item.object - 1);
    std::strncpy(item.value, value.constData(), sizeof item.value - 1);
    return can_setItemValue(&item);
}

// Clears the cache as a connect with the start flag does (no transport needed).
inline void canClear()
{
    kmutex_lock();
    kdatacache_clear();
    kmutex_unlock();
}

inline void makeModuleAlive(int line, int module, int channels = 8, bool isDouble = false)
{
    ModuleRecord &m = m_moduleCacheValue[line][module];
    m.logged = 1;
    m.alive = 1;
    m.doubleModule = isDouble ? 1 : 0;
    m.channelNumber = uint8_t(channels);
}

inline void makeCrateAlive(int line, int crate, bool trb = false)
{
    CrateRecord &c = trb ? m_crateTrbQ7KCacheValue[line][crate] : m_crateCacheValue[line][crate];
    c.logged = 1;
    c.alive = 1;
}

#endif
