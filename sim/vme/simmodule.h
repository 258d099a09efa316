// One simulated VME high-voltage module: its register window, the behaviour
// behind the registers, the special mode with its line buffer and flash image,
// and the base-address programming.
#ifndef SIMMODULE_H
#define SIMMODULE_H

#include "simlayout.h"

#include <QByteArray>
#include <QMap>
#include <QVector>

class SimJournal;

class SimModule
{
public:
    static constexpr quint16 StatusReady = 0x84;
    static constexpr quint16 StatusBusy = 0x81;
    static constexpr quint16 StatusChecksumError = 0x92;
    static constexpr quint16 StatusCompareError = 0x96;

    SimModule(int deviceClass, quint16 base, int channels);

    const SimLayout &layout() const { return m_layout; }
    int deviceClass() const { return m_layout.deviceClass; }
    quint16 base() const { return m_base; }
    int channels() const { return m_channels; }
    bool contains(quint32 address) const;

    quint16 read(quint32 offset) const;
    void write(quint32 offset, quint16 value);
    // Raw access for the sim's control commands: no behaviour runs.
    quint16 peek(quint32 offset) const;
    void poke(quint32 offset, quint16 value);

    // Advances ramps and delays by one tick of the given length.
    void tick(int milliseconds);
    // Bus reset or special command 9: the module restarts, at a programmed base
    // address when one was accepted.
    void restart();
    // The channel trips: the module clears its on bit and reports the trip until the
    // event is cleared. False for a channel the module does not have.
    bool trip(int channel);

    bool vanished = false;
    bool neverSpecial = false;
    bool baseNeverTaken = false;
    int checksumFaults = 0;

    bool specialMode() const { return m_special; }

    // A bus write as write() takes it, recorded in the journal by register name: a 32-bit
    // register when its low half completes it, a half that is never completed as "partial".
    void journaledWrite(quint32 offset, quint16 value);
    void setJournal(SimJournal *journal) { m_journal = journal; }
    // Another client writes a float register of a channel ("VoltageSet", "CurrentSet",
    // "VoltageBound", "CurrentBound").
    bool otherWrite(int channel, const QByteArray &item, float value);
    // Journals a high half still waiting for its low half as a partial write.
    void flushPartial();
    // Bytes of the flash image from address on; absent bytes read 0xFF.
    QByteArray flash(quint32 address, int count) const;

private:
    quint32 u32(quint32 offset) const;
    void setU32(quint32 offset, quint32 value);
    float real(quint32 offset) const;
    void setReal(quint32 offset, float value);
    // Value of a module register (16 or 32 bits by layout).
    quint32 reg(quint32 offset) const;
    void setReg(quint32 offset, quint32 value);
    // Offset of the word that completes a write of a register.
    quint32 lastWord(quint32 offset) const;
    quint32 block(int channel) const;

    void controlWritten();
    void channelControlWritten(int channel);
    void specialCommand(quint32 command);
    void lineWordWritten(quint32 offset, quint16 value);
    quint16 processLine(const QByteArray &line);
    void updateStatus();

    // The write journal.
    struct Register
    {
        int channel = -1;
        QByteArray item;
        quint32 start = 0; // offset of the register's first word
        int bytes = 2;
        bool isFloat = false;
    };
    Register registerAt(quint32 offset) const;
    QVector<bool> channelsOn() const;
    void journalRegister(const Register &r, const QByteArray &flags);
    QByteArray journalModule() const;

    const SimLayout &m_layout;
    quint16 m_base;
    int m_channels;
    QVector<quint16> m_regs;

    int m_stopDelayMs = -1;
    bool m_stopped = false;
    bool m_special = false;
    enum class FlashMode { None, Burn, Compare } m_flashMode = FlashMode::None;
    QByteArray m_line;
    QMap<quint32, quint8> m_flash;
    quint16 m_programmedBase;

    SimJournal *m_journal = nullptr;
    // The register whose high half was written last and waits for its low half (-1: none).
    qint64 m_pendingHigh = -1;
};

#endif // SIMMODULE_H
