#ifndef VMECONTROLLER_H
#define VMECONTROLLER_H

#include "basecontroller.h"

class QLibrary;

// A connection of type 2: a USB-to-VME bridge that runs single D16 cycles on
// the VME bus. Modules reach their registers only through read16 and write16.
class VmeController : public BaseController
{
    Q_OBJECT

public:
    // Address modifier of the modules' A16 registers.
    static constexpr int A16 = 0x29;

    int type() override;
    QString name() override;
    QStringList moduleList() override;
    bool isConnected() override;

    virtual void reset(int *error) = 0;
    // The low 16 bits of value are written; the result is the bridge's code.
    virtual int write16(uint address, int addressModifier, uint value, int *error) = 0;
    virtual uint read16(uint address, int addressModifier, int *error) = 0;

protected:
    // Loads a bridge library by name; the one place that knows how.
    static bool loadLibrary(QLibrary &library, const QString &name);
};

#endif // VMECONTROLLER_H
