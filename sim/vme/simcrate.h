// The simulated VME crate: a 64 KiB A16 space with the modules plugged in, an
// ordered log of every bus cycle, the bridges' settings and the fault switches.
#ifndef SIMCRATE_H
#define SIMCRATE_H

#include "simjournal.h"
#include "simmodule.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QMap>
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

    // True once after a bus request whose answer is to be lost ("DROPNEXT").
    bool takeAnswerDropped();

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
    void log(const Cycle &cycle);
    // The journal's lines and the faults of a fault-injection run; *handled tells whether the
    // line was one of them.
    QByteArray faultControl(const QByteArrayList &words, bool *handled);
    bool takeReadFault(quint32 address);

    std::vector<std::unique_ptr<SimModule>> m_modules;
    QVector<Cycle> m_log;
    QSet<quint32> m_busErrors;

    SimJournal m_journal;
    // Addresses whose next reads end in a bus error, with the number of reads left.
    QMap<quint32, int> m_readFaults;
    bool m_dropNext = false;
    bool m_answerDropped = false;
};

#endif // SIMCRATE_H
