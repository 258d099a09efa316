#ifndef FACTORYSETTINGS_H
#define FACTORYSETTINGS_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class BaseModule;
class DialogWriteProfile;
struct ModuleProfile;
struct ProfileLimits;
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
    // Reads and checks the whole file, lists it and, once the operator agrees,
    // writes it into the module and makes the module save it. True only when the
    // module confirmed the save; every failure is shown and nothing more is written.
    bool loadProfile(BaseModule *module, const QString &fileName);

    // Resets every channel and module value to the factory defaults and makes
    // the module save them. Stops at the first step that fails, with a message;
    // true only when every step was confirmed.
    bool factoryReset(BaseModule *module);

    // Whether a value read back is the one written: one unit on both sides,
    // relative tolerance for the float registers and unit conversions.
    static bool sameValue(double written, double readBack);

    // What the module allows for a profile: its hardware nominal values and ramp limit.
    static ProfileLimits profileLimits(BaseModule *module);

    // The profile dialog, once loadProfile made it.
    DialogWriteProfile *profileDialog() const;

signals:
    void addLineToWriteProfileLog(QString line);

private:
    // Reads up to the given count with a 1 ms wait between two reads until the
    // check holds. Returns the reads left counting the good one, 0 when it never
    // held, -1 when the module went away (then the operator has been told).
    int poll(const QPointer<BaseModule> &module, int reads, const std::function<bool()> &check);
    bool moduleGone(const QPointer<BaseModule> &module, const QString &operation);
    bool writeProfile(const QPointer<BaseModule> &module, const ModuleProfile &profile);
    void inform(const QString &text);

    QWidget *m_window;
    QPointer<DialogWriteProfile> m_profileDialog;
};

#endif // FACTORYSETTINGS_H
