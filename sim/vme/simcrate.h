// The simulated VME crate: a 64 KiB A16 space with the modules plugged in, an
// ordered log of every bus cycle, the bridges' settings and the fault switches.
#ifndef SIMCRATE_H
#define SIMCRATE_H

#include "simmodule.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QSet>
#include <QVector>

#include <memory>

class SimCrate
{
public:
    SimCrate();
    ~SimCrate();

    // Adds a module; false with a reason when the class is unknown, the window
    // leaves the A16 space or overlaps another module.
    bool addModule(int deviceClass, quint32 base, int channels, QByteArray *error);

    // Answers one request line of the wire protocol (without its line end).
    QByteArray handle(const QByteArray &line);
    void tick(int milliseconds);

    int caenHandle = 0;
    int caenInitResult = 0;
    int xxusbDevices = 1;
    bool xxusbOpenFails = false;
    // Off holds every register still, so a test can read back exactly what it wrote.
    bool ticking = true;

private:
    struct Cycle
    {
        bool write;
        quint32 address;
        quint32 addressModifier;
        quint32 value;
        bool ok;
    };

    SimModule *moduleAt(quint32 address) const;
    SimModule *moduleWithBase(quint32 base) const;
    QByteArray control(const QByteArrayList &words);
    QByteArray trip(const QByteArray &base, const QByteArray &channel);
    void log(const Cycle &cycle);

    std::vector<std::unique_ptr<SimModule>> m_modules;
    QVector<Cycle> m_log;
    QSet<quint32> m_busErrors;
};

#endif // SIMCRATE_H
