// What the fault-injection run knows of each back-end beside its simulator (simpeers.h):
// which device events the simulator can make and how, what a journal write means in SI
// units, which values the back-end has items for, and how soon a device that stops
// answering must be shown lost.
#ifndef FIPEER_H
#define FIPEER_H

#include "ficheck.h"
#include "fientries.h"
#include "simpeers.h"

#include <QByteArray>
#include <QString>

#include <memory>

class BaseModule;

namespace fi {

enum class Event {
    Trip,
    LoseAnswer,
    ShortSilence,
    LongSilence,
    BusError,
    LogOffOn,
    OtherClient,
    DropConnection
};
constexpr int EventCount = 8;
QString eventName(Event event);

class FaultPeer
{
public:
    static std::unique_ptr<FaultPeer> make(const QByteArray &backEnd);
    virtual ~FaultPeer() = default;

    QByteArray backEnd() const { return m_backEnd; }
    Peer &peer() { return *m_peer; }

    // Which device events the simulator can make; why not, where it cannot.
    virtual bool offers(Event event) const = 0;
    virtual QString notOffered(Event event) const;
    // Whether the back-end has an item for the quantity (else the window must say so).
    virtual bool hasItem(Quantity quantity) const
    {
        // What a HAL module and an OPC module keep: set values, trip and inhibit settings.
        return quantity == Quantity::VoltageSet || quantity == Quantity::CurrentSet
            || quantity == Quantity::TripTime || quantity == Quantity::TripAction
            || quantity == Quantity::InhibitAction;
    }
    // Whether channels are switched through the connection (legacy devices: at the panel).
    virtual bool switchesChannels() const { return true; }

    // The module as the journal names it.
    virtual QByteArray journalModule(BaseModule *module) const = 0;
    // What a journal write means.
    virtual Meaning meaning(const Entry &entry) const = 0;
    // The journal with a write that addresses every channel of a module at once made an
    // entry of each channel as well, so that the checks see what each channel was given.
    virtual QList<Entry> expand(const QList<Entry> &journal) const { return journal; }
    // How soon after the device falls silent the window must show it lost: the back-end's
    // answer time-out plus one poll interval.
    virtual int lostWithinMs() const = 0;
    // A silence that the back-end's time-out does not notice yet.
    virtual int shortSilenceMs() const { return 600; }
    // Whether a silence of the device silences the whole connection (else only its module,
    // and the connection's own text may go on saying it is connected).
    virtual bool silenceIsConnectionWide() const { return true; }
    // Whether one module of several can fall silent while the others answer, and how.
    virtual bool silencesOneModule() const { return !silenceIsConnectionWide(); }
    virtual bool silenceOne(const QByteArray &module, bool silent, QString *error)
    {
        return silence(module, silent, error);
    }
    // Whether a write of a voltage set reaches the device, so that a marker write after the
    // step's own orders them in the journal.
    virtual bool markerWrites() const { return true; }
    // An event after which the connection stays lost until the operator connects again.
    virtual bool endsConnection(Event event) const
    {
        Q_UNUSED(event)
        return false;
    }

    // Device events. Each returns false with *error set when the simulator refused.
    virtual bool trip(const QByteArray &module, int channel, QString *error) = 0;
    // The answer to one request is lost; with everyReadBack, on CAN, every answer to the
    // single read of the channels' trip action from now on.
    virtual bool loseAnswer(const QByteArray &module, bool everyReadBack, QString *error) = 0;
    virtual bool silence(const QByteArray &module, bool silent, QString *error) = 0;
    // A silence shorter than the time-out; where requests are not lost on the way (a server
    // on TCP), they wait and are answered late.
    virtual bool shortSilence(const QByteArray &module, bool silent, QString *error)
    {
        return silence(module, silent, error);
    }
    // A bus error on the next reads of the channel's voltage set (bit 0 of kind clear), or
    // of the module's vendor word that a write reads back (bit 0 set).
    virtual bool busError(const QByteArray &module, int channel, int kind, QString *error);
    virtual bool logOff(const QByteArray &module, bool off, QString *error);
    virtual bool other(
        const QByteArray &module, int channel, Quantity quantity, double si, QString *error) = 0;
    virtual bool dropConnection(QString *error);
    // The next reads of a value fail (channel -1 for a module value), so that a write or a
    // shown value that rests on it meets a failed read. False with the reason where the
    // simulator cannot make that read fail.
    virtual bool failRead(const QByteArray &module, int channel, Read read, QString *error);

    // The word items an operator's command names: item, channel (-1 for the module), the bits
    // and their values. Empty where the back-end keeps no such word.
    struct Named
    {
        QByteArray item;
        int channel;
        quint32 bits;
        quint32 word;
    };
    virtual QList<Named> named(EntryInfo::Names names, int channel) const
    {
        Q_UNUSED(names)
        Q_UNUSED(channel)
        return {};
    }

protected:
    bool control(const QByteArray &line, QString *error)
    {
        return m_peer->control(line, nullptr, error);
    }
    bool refuse(Event event, QString *error)
    {
        *error = notOffered(event);
        return false;
    }

    QByteArray m_backEnd;
    std::unique_ptr<Peer> m_peer;
};

} // namespace fi

#endif // FIPEER_H
