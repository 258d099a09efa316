#ifndef FACTORYSETTINGS_H
#define FACTORYSETTINGS_H

#include <QList>
#include <QObject>
#include <QStringList>

class BaseModule;
class QWidget;

// Module maintenance operations run by the main window, one per object: the
// window creates it on its stack for one action and destroys it afterwards.
class FactorySettings : public QObject
{
    Q_OBJECT

public:
    // A module window on the VME bus: its base address and its size in bytes.
    struct UsedWindow
    {
        int base;
        int size;
    };

    explicit FactorySettings(QWidget *window);
    ~FactorySettings() override;

    // Returns after the time; meanwhile handles pending events in slices of at
    // most 100 ms.
    static void busyWait(int milliseconds);

    // Size of the register window of a VME module with that firmware name.
    static int windowSize(const QString &firmwareName);
    // Base addresses offered for a module whose window has the given size:
    // multiples of it whose window lies in the A16 space and overlaps none of
    // the used windows, as "0x%04X".
    static QStringList offeredAddresses(int windowSize, const QList<UsedWindow> &used);

    // Lets the operator choose, program and verify a new base address for a VME
    // module, and optionally reset it to use it. False when nothing was programmed
    // or the module did not take the address.
    bool programNewBaseAddress(BaseModule *module, const QList<UsedWindow> &used);

    // Channels a profile holds at most; a module reporting more is cut to it.
    static constexpr int ProfileChannels = 64;
    // Writes the module's profile into the file, voltages in volts and currents
    // in amperes whatever the display units. False with the reason when the file
    // could not be written.
    static bool saveProfile(BaseModule *module, const QString &fileName, QString *error);

private:
    QWidget *m_window;
};

#endif // FACTORYSETTINGS_H
