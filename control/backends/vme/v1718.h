#ifndef V1718_H
#define V1718_H

#include "vmecontroller.h"

#include <cstdint>

class QLibrary;

// The CAEN V1718 bridge through CAENVMElib, loaded at run time.
class V1718 : public VmeController
{
    Q_OBJECT

public:
    V1718();
    ~V1718() override;

    bool init(QString *message) override;
    bool connect(const QString &address) override;
    QString name() override;
    QString statusText() override;

    void reset(int *error) override;
    int write16(uint address, int addressModifier, uint value, int *error) override;
    uint read16(uint address, int addressModifier, int *error) override;

private:
    using SwReleaseFn = int (*)(char *);
    using InitFn = int (*)(int, short, short, int32_t *);
    using EndFn = int (*)(int32_t);
    using BoardFwReleaseFn = int (*)(int32_t, char *);
    using CycleFn = int (*)(int32_t, uint32_t, void *, int, int);
    using SetTimeoutFn = int (*)(int32_t, int);
    using SystemResetFn = int (*)(int32_t);

    void close();
    // Forgets the bound functions; a library that loaded and resolved stays loaded
    // until the program ends.
    void unbind();
    // Unloads a library that lacks a function, then forgets it.
    void unloadIncomplete();

    QLibrary *m_library = nullptr;
    SwReleaseFn m_swRelease = nullptr;
    InitFn m_init = nullptr;
    EndFn m_end = nullptr;
    BoardFwReleaseFn m_boardFwRelease = nullptr;
    CycleFn m_readCycle = nullptr;
    CycleFn m_writeCycle = nullptr;
    SetTimeoutFn m_setTimeout = nullptr;
    SystemResetFn m_systemReset = nullptr;
    int32_t m_handle = 0;
    // The library may hand out handle 0, so whether a board is open is kept apart.
    bool m_opened = false;
};

#endif // V1718_H
