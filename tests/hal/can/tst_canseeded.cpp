// A seeded run of the CAN library: driven through its C interface slot by slot against the
// simulated CAN system, with a random mix of caller writes and faults, and checked over the
// write frames the devices take (the simulator's journal tells the story of a failing seed):
// L1 a write frame changes, against what the device held, only what the caller named;
// L2 every caller write is confirmed, or given up and told, within a bound, sent at most 3 times;
// L3 every given-up item is read again until answered and then shows the device's value;
// L4 no on reaches a device after its module was declared lost or after a newer off;
// L5 healthy traffic is what it was: frames and poll cycles per 100,000 slots.
// VARN_CANRUN_SEEDS="7,12" replays seeds; VARN_CANRUN_SECONDS=600 runs new seeds that long.
#include "canfixture.h"
#include "canframes.h"
#include "cansystem.h"
#include "simjournal.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <random>

namespace {

constexpr int Channels = 4;
constexpr int Addresses[] = {3, 5};
// A write not settled this many slots after it was given (or after its module came back)
// breaks L2; polling visits a module some 8,600 times per 100,000 slots.
constexpr long SettleBound = 40000;
// Given-up items are asked for every 1024 visits of their module: the calm phase is longer.
constexpr long CalmBound = 120000;
constexpr quint32 On = 0x8, EmergencyOff = 0x20;

bool switchedOn(quint32 control)
{
    return (control & On) && !(control & EmergencyOff);
}

quint32 floatBits(float f)
{
    quint32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

enum class Kind { Word, Value, Clear };

// What the caller asked of one item and has not seen done yet.
struct Track
{
    Kind kind = Kind::Value;
    quint32 named = 0; // Word: bits the caller named, with their values below
    quint32 values = 0;
    bool hasValue = false; // Value: the last value written
    quint32 value = 0;
    quint32 clears = 0; // Clear: events named to be cleared and not cleared yet
    bool onReached = false; // Word: the caller's on has reached the device
    long since = -1; // slot of the last write still owed an answer (-1: none)
    int frames = 0; // write frames sent for it since
    bool written = false;
};

struct Item
{
    int module; // index into Addresses
    int channel; // -1: a module item
    int column;
    quint16 dataId; // of the write frame
    Kind kind;
    const char *name;
};

const Item ChannelItems[] = {{0, 0, 2, 0x4001, Kind::Word, "Control"},
    {0, 0, 3, 0x4002, Kind::Clear, "EventStatus"}, {0, 0, 4, 0x4003, Kind::Word, "EventMask"},
    {0, 0, 5, 0x4006, Kind::Value, "DelayedTripAction"},
    {0, 0, 6, 0x4005, Kind::Value, "DelayedTripTime"}, {0, 0, 8, 0x4100, Kind::Value, "VoltageSet"},
    {0, 0, 9, 0x4101, Kind::Value, "CurrentSet"}};
const Item ModuleItems[] = {{0, -1, 3, 0x1081, Kind::Word, "Control"},
    {0, -1, 4, 0x1082, Kind::Clear, "EventStatus"}, {0, -1, 5, 0x1083, Kind::Word, "EventMask"},
    {0, -1, 6, 0x1204, Kind::Value, "SampleRate"}, {0, -1, 7, 0x1205, Kind::Value, "DigitalFilter"},
    {0, -1, 8, 0x1100, Kind::Value, "VoltageRampSpeed"}};

const Item *findItem(bool channel, const std::function<bool(const Item &)> &match)
{
    const Item *items = channel ? ChannelItems : ModuleItems;
    const size_t count = channel ? sizeof ChannelItems / sizeof ChannelItems[0]
                                 : sizeof ModuleItems / sizeof ModuleItems[0];
    for (size_t i = 0; i < count; ++i)
        if (match(items[i]))
            return &items[i];
    return nullptr;
}

class SeededRun
{
public:
    explicit SeededRun(quint32 seed)
        : m_seed(seed)
        , m_random(seed)
    {
        m_system.setJournal(&m_journal);
        for (int a : Addresses)
            m_system.addModule(0, a, Channels);
        canClear();
    }

    // Runs the steps and the calm phase; false with the reason in failure().
    bool run(int steps);
    QString failure() const { return m_failure; }
    // Checks made per invariant.
    std::map<QString, long> checks;

private:
    static quint64 key(int module, int channel, int column)
    {
        return (quint64(module) << 32) | (quint64(channel + 1) << 16) | quint64(column);
    }
    CanSystem::Module *device(int module) { return m_system.module(0, Addresses[module]); }
    QByteArray object(int module, int channel, const char *name) const
    {
        QByteArray o = "0." + QByteArray::number(Addresses[module]) + '.';
        if (channel >= 0)
            o += QByteArray::number(channel) + '.';
        return o + name;
    }
    bool alive(int module) const { return kdatacache_isModulAlive(0, quint16(Addresses[module])); }
    uint32_t cellState(int module, int channel, int column) const
    {
        return channel >= 0 ? m_channelCache[0][Addresses[module]][channel][column].state
                            : m_moduleCacheState[0][Addresses[module]][column];
    }
    static bool holdsWrite(uint32_t state)
    {
        return state == 4 || state == 5 || (state >= 6 && state <= 56) || state == 61;
    }

    int pick(int n) { return int(m_random() % quint32(n)); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
    void step(const QString &what)
    {
        m_steps.push_back(QStringLiteral("slot %1: %2").arg(m_now).arg(what));
        if (m_steps.size() > 80)
            m_steps.pop_front();
        m_journal.event("test", -1, "Step", what.toStdString());
    }
    bool fail(const QString &invariant, const QString &why);

    void slot();
    void runSlots(long n)
    {
        for (long i = 0; i < n && m_failure.isEmpty(); ++i)
            slot();
    }
    void deliver(const CanMessage &out, const CanFrame &frame);
    void toHost(const QVector<CanFrame> &frames);
    void checkWrite(const CanMessage &out, bool delivered);
    void noteAlive();
    void checkSettled();

    void callerWrite();
    void fault();
    bool write(
        const Item &item, int module, int channel, int bit, quint32 value, const QByteArray &text);
    bool calm();

    quint32 m_seed;
    std::mt19937 m_random;
    CanSystem m_system;
    SimJournal m_journal;
    std::map<quint64, Track> m_tracks;
    std::deque<QString> m_steps;
    QString m_failure;
    long m_now = 0;
    bool m_alive[2] = {false, false};
    long m_backSince[2] = {0, 0};
    // Faults of the transport.
    double m_lostOut = 0, m_lostIn = 0;
    long m_lossUntil = 0;
    QList<QPair<int, quint32>> m_lostReadBacks; // (module, channel << 16 | data id)
    QList<QPair<int, quint16>> m_unanswered; // (module, data id of single reads)
    long m_silentUntil[2] = {0, 0};
    long m_tripped[2][Channels] = {};
    long m_statusSeen[2] = {0, 0}; // slot of the last status answer of each module
    bool m_longSilence[2] = {false, false};
};

bool SeededRun::fail(const QString &invariant, const QString &why)
{
    if (!m_failure.isEmpty())
        return false;
    QString text = QStringLiteral("seed %1, %2 broken at slot %3: %4\nlast steps:\n")
                       .arg(m_seed)
                       .arg(invariant)
                       .arg(m_now)
                       .arg(why);
    for (const QString &s : m_steps)
        text += "  " + s + '\n';
    text += QStringLiteral("journal around the break:\n");
    const std::deque<std::string> &entries = m_journal.entries();
    const size_t from = entries.size() > 60 ? entries.size() - 60 : 0;
    for (size_t i = from; i < entries.size(); ++i)
        text += "  " + QString::fromStdString(entries[i]) + '\n';
    m_failure = text;
    return false;
}

void SeededRun::slot()
{
    CanMessage out;
    kmutex_lock();
    kdatacache_handler(&out);
    kmutex_unlock();
    ++m_now;
    if (m_now >= m_lossUntil)
        m_lostOut = m_lostIn = 0;
    for (int i = 0; i < 2; ++i) {
        if (m_silentUntil[i] && m_now >= m_silentUntil[i] && !m_longSilence[i]) {
            m_silentUntil[i] = 0;
            QString error;
            m_system.command("silent 0 " + QByteArray::number(Addresses[i]) + " 0", &error);
        }
    }
    if (out.ctrl & KCAN_CTRL_PRESENT) {
        const canframes::WireFrame w = canframes::toWire(out);
        CanFrame f;
        f.id = w.id;
        f.extended = w.extended;
        f.payload = w.payload;
        // Log-on and log-off frames are not lost: a module whose log-off is lost stays logged
        // on by its own count and never announces itself again (no scan finds it either).
        const bool lost = (out.dataId & 0xFF) != 0xD8 && chance(m_lostOut);
        checkWrite(out, !lost);
        if (!lost)
            deliver(out, f);
        else
            m_journal.event("test", -1, "LostToDevice", std::to_string(out.dataId));
    }
    // Devices that announce themselves (after a silence or a log-off).
    toHost(m_system.tick(1));
    noteAlive();
    if (m_now % 64 == 0)
        checkSettled();
}

void SeededRun::deliver(const CanMessage &out, const CanFrame &frame)
{
    const int address = (out.id >> 3) & 0x3F;
    int module = -1;
    for (int i = 0; i < 2; ++i)
        module = Addresses[i] == address ? i : module;
    const bool read = out.id & KCAN_ID_READ;
    const bool single = read && (out.dataId & 0x4000) && !(out.dataId & 0x2000);
    const bool moduleRead = read && !(out.dataId & 0x6000) && (out.id & 0x200) && !(out.id & 4);
    if (module >= 0 && (single || moduleRead)) {
        const quint16 plain = quint16(out.dataId & ~0x80u);
        for (const auto &u : qAsConst(m_unanswered))
            if (u.first == module && u.second == plain)
                return;
        const quint32 lost = (quint32(single ? out.data[0] : 0xFF) << 16) | plain;
        if (m_lostReadBacks.removeOne(qMakePair(module, lost))) {
            m_journal.event(
                "test", single ? out.data[0] : -1, "LostReadBack", std::to_string(plain));
            return;
        }
    }
    toHost(m_system.receive(frame));
}

void SeededRun::toHost(const QVector<CanFrame> &frames)
{
    for (const CanFrame &a : frames) {
        if (chance(m_lostIn)) {
            m_journal.event("test", -1, "LostToHost", std::to_string(a.id));
            continue;
        }
        canframes::WireFrame r;
        r.id = a.id;
        r.extended = a.extended;
        r.payload = a.payload;
        const CanMessage in = canframes::fromWire(r);
        if ((in.dataId & ~0x2080u) == 0x4000u)
            for (int i = 0; i < 2; ++i)
                if (Addresses[i] == ((in.id >> 3) & 0x3F))
                    m_statusSeen[i] = m_now;
        kmutex_lock();
        kdatacache_setCanMessageValue(&in);
        kmutex_unlock();
    }
}

// L1, L4 and the frame count of L2, on every write frame a module is about to take.
void SeededRun::checkWrite(const CanMessage &out, bool delivered)
{
    if ((out.id & (KCAN_ID_READ | 0x400u | 4u)) || !(out.id & 0x200u)
        || !(out.ctrl & KCAN_CTRL_VQSL))
        return;
    const int address = (out.id >> 3) & 0x3F;
    int module = -1;
    for (int i = 0; i < 2; ++i)
        module = Addresses[i] == address ? i : module;
    if (module < 0)
        return;
    CanSystem::Module *m = device(module);
    const int length = out.ctrl & KCAN_CTRL_LENGTH;
    const bool channelFrame = out.dataId & 0x4000;
    const Item *item = findItem(channelFrame,
        [&](const Item &i) { return quint16(i.dataId & ~0x80u) == quint16(out.dataId & ~0x80u); });
    if (!item)
        return;
    const int channel = channelFrame ? out.data[0] : -1;
    if (channelFrame && channel >= Channels)
        return;
    quint32 value = 0;
    int bytes = 0;
    for (int i = channelFrame ? 1 : 0; i < length - 2; ++i, ++bytes)
        value = (value << 8) | out.data[i];
    const quint32 width = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u;
    Track &t = m_tracks[key(module, channel, item->column)];
    t.kind = item->kind;
    ++t.frames;
    ++checks["L2 frames counted"];
    if (t.frames > 3)
        fail("L2",
            QStringLiteral("%1 sent %2 times for one write")
                .arg(object(module, channel, item->name).constData())
                .arg(t.frames));
    if (m->silent || !delivered)
        return;
    quint32 held = 0;
    if (channelFrame) {
        const CanSystem::Channel &c = m->channel[channel];
        switch (item->column) {
        case 2:
            held = c.control;
            break;
        case 3:
            held = c.eventStatus;
            break;
        case 4:
            held = c.eventMask;
            break;
        case 5:
            held = c.tripAction;
            break;
        case 6:
            held = c.tripTime;
            break;
        case 8:
            held = floatBits(c.voltageSet);
            break;
        case 9:
            held = floatBits(c.currentSet);
            break;
        default:
            break;
        }
    } else {
        switch (item->column) {
        case 3:
            held = m->control;
            break;
        case 4:
            held = m->eventStatus;
            break;
        case 5:
            held = m->eventMask;
            break;
        case 6:
            held = m->sampleRate;
            break;
        case 7:
            held = m->digitalFilter;
            break;
        case 8:
            held = floatBits(m->voltageRampSpeed);
            break;
        default:
            break;
        }
    }
    held &= width;
    const QString what = QStringLiteral("%1 = %2 over %3")
                             .arg(object(module, channel, item->name).constData())
                             .arg(value)
                             .arg(held);
    ++checks["L1 write frames"];
    switch (item->kind) {
    case Kind::Word: {
        quint32 changed = (value ^ held) & width;
        // A control word sent again with emergency-off goes without the on bit, which does
        // nothing under emergency-off: the channel stays off either way.
        if (channelFrame && item->column == 2 && (value & EmergencyOff) && !(value & On))
            changed &= ~On;
        // A word sent after a trip the library has not seen yet (no status answer since)
        // crosses the trip on the line: its on bit is no choice of the library.
        bool crossing = false;
        if (channelFrame && item->column == 2 && (changed & value & On)
            && m_tripped[module][channel] && m_tripped[module][channel] >= m_statusSeen[module]) {
            crossing = true;
            changed &= ~On;
            ++checks["L1 words crossing a trip unseen"];
        }
        const quint32 unnamed = changed & ~t.named;
        const quint32 wrong = changed & t.named & (value ^ t.values);
        if (unnamed || wrong)
            fail("L1",
                what
                    + QStringLiteral(": bits 0x%1 not named as sent (named 0x%2 = 0x%3)")
                          .arg(unnamed | wrong, 0, 16)
                          .arg(t.named, 0, 16)
                          .arg(t.values, 0, 16));
        if (channelFrame && item->column == 2 && !switchedOn(held) && switchedOn(value)
            && !crossing) {
            // Switched on by the on bit, or by clearing emergency-off over an on the device
            // holds: either way by a bit the caller gave since the last off, trip or loss.
            ++checks["L4 ons"];
            const quint32 by = (held & On) ? EmergencyOff : On;
            if (!(t.named & by) || (t.values & by) != (by & On))
                fail("L4", what + QStringLiteral(": an on after a newer off, a trip or a loss"));
        }
        if (channelFrame && item->column == 2 && (value & On) && (t.named & t.values & On))
            t.onReached = true;
        if (channelFrame && item->column == 2 && (value & On))
            m_tripped[module][channel] = 0;
        break;
    }
    case Kind::Value:
        if (value != held && (!t.hasValue || (t.value & width) != value))
            fail("L1", what + QStringLiteral(": not the value last written (%1)").arg(t.value));
        break;
    case Kind::Clear:
        if (value & ~t.clears)
            fail("L1",
                what
                    + QStringLiteral(": clears 0x%1 not named or cleared before")
                          .arg(value & ~t.clears, 0, 16));
        t.clears &= ~value;
        break;
    }
}

// A module declared lost: no on given before may reach it (L4), and the writes owed wait.
void SeededRun::noteAlive()
{
    for (int i = 0; i < 2; ++i) {
        const bool now = alive(i);
        if (now == m_alive[i])
            continue;
        m_alive[i] = now;
        if (!now) {
            m_journal.event("test", -1, "DeclaredLost", std::to_string(Addresses[i]));
            for (int ch = 0; ch < Channels; ++ch) {
                Track &t = m_tracks[key(i, ch, 2)];
                t.kind = Kind::Word;
                if (t.values & On)
                    t.named &= ~On;
                if (!(t.values & EmergencyOff))
                    t.named &= ~EmergencyOff;
            }
        } else {
            m_backSince[i] = m_now;
            for (auto &entry : m_tracks)
                if (int(entry.first >> 32) == i)
                    entry.second.frames = 0;
        }
    }
}

// L2: every write owed an answer is confirmed or given up (and then told) within the bound.
void SeededRun::checkSettled()
{
    for (auto &entry : m_tracks) {
        Track &t = entry.second;
        if (t.since < 0)
            continue;
        const int module = int(entry.first >> 32);
        const int channel = int((entry.first >> 16) & 0xFFFF) - 1;
        const int column = int(entry.first & 0xFFFF);
        if (!m_alive[module])
            continue;
        const uint32_t state = cellState(module, channel, column);
        if (!holdsWrite(state)) {
            t.since = -1;
            ++checks["L2 writes settled"];
            continue;
        }
        if (m_now - qMax(t.since, m_backSince[module]) > SettleBound)
            fail("L2",
                QStringLiteral("a write of %1 column %2 channel %3 not settled after %4 "
                               "slots (state %5)")
                    .arg(Addresses[module])
                    .arg(column)
                    .arg(channel)
                    .arg(SettleBound)
                    .arg(state));
    }
}

bool SeededRun::write(
    const Item &item, int module, int channel, int bit, quint32 value, const QByteArray &text)
{
    QByteArray name = object(module, channel, item.name);
    if (bit < 32)
        name += ':' + QByteArray::number(bit);
    const int result = canSet(name, text);
    step(QStringLiteral("write %1 = %2%3")
             .arg(name.constData(), text.constData(), result ? " (refused)" : ""));
    if (result != 0)
        return false;
    Track &t = m_tracks[key(module, channel, item.column)];
    t.kind = item.kind;
    t.written = true;
    t.since = m_now;
    t.frames = 0;
    switch (item.kind) {
    case Kind::Word:
        if (bit == 3 || bit >= 32)
            t.onReached = false;
        if (bit < 32) {
            t.named |= 1u << bit;
            t.values = (t.values & ~(1u << bit)) | (value ? 1u << bit : 0u);
        } else {
            t.named = 0xFFFFFFFFu;
            t.values = value;
        }
        break;
    case Kind::Value:
        t.hasValue = true;
        t.value = value;
        break;
    case Kind::Clear:
        t.clears |= bit < 32 ? (value ? 1u << bit : 0u) : value;
        break;
    }
    return true;
}

void SeededRun::callerWrite()
{
    const int module = pick(2);
    const int channel = pick(Channels);
    const int what = pick(100);
    if (what < 12) {
        const Item &i = ChannelItems[5 + pick(2)];
        const float v = i.column == 8 ? float(pick(30) * 100) : float(pick(20) + 1) * 0.0001f;
        write(i, module, channel, 32, floatBits(v), QByteArray::number(double(v), 'g', 9));
    } else if (what < 18) {
        const quint32 v = quint32(pick(4));
        write(ChannelItems[3], module, channel, 32, v, QByteArray::number(v));
    } else if (what < 22) {
        const int ms = pick(200) * 10;
        write(ChannelItems[4], module, channel, 32, quint32(ms),
            QByteArray::number(double(ms) / 1000.0, 'g', 9));
    } else if (what < 50) {
        static const int bits[] = {3, 3, 3, 3, 5, 10, 11, 12};
        const int bit = bits[pick(8)];
        const quint32 v = quint32(bit == 5 ? pick(4) == 0 : pick(2));
        write(ChannelItems[0], module, channel, bit, v, QByteArray::number(v));
    } else if (what < 55) {
        const quint32 v = (pick(2) ? On : 0u) | (pick(4) == 0 ? EmergencyOff : 0u)
            | (pick(2) ? 0x800u : 0u) | (pick(2) ? 0x400u : 0u);
        write(ChannelItems[0], module, channel, 32, v, QByteArray::number(v));
    } else if (what < 62) {
        if (pick(2)) {
            const int bit = pick(16);
            const quint32 v = quint32(pick(2));
            write(ChannelItems[2], module, channel, bit, v, QByteArray::number(v));
        } else {
            const quint32 v = quint32(pick(0x10000));
            write(ChannelItems[2], module, channel, 32, v, QByteArray::number(v));
        }
    } else if (what < 67) {
        if (pick(2))
            write(ChannelItems[1], module, channel, 13, 1, "1");
        else
            write(ChannelItems[1], module, channel, 32, 0x2008, QByteArray::number(0x2008));
    } else if (what < 77) {
        const int bit = 12 + pick(3);
        const quint32 v = quint32(pick(2));
        write(ModuleItems[0], module, -1, bit, v, QByteArray::number(v));
    } else if (what < 85) {
        if (pick(2)) {
            const int bit = pick(16);
            const quint32 v = quint32(pick(2));
            write(ModuleItems[2], module, -1, bit, v, QByteArray::number(v));
        } else {
            const quint32 v = quint32(pick(0x10000));
            write(ModuleItems[2], module, -1, 32, v, QByteArray::number(v));
        }
    } else if (what < 88) {
        write(ModuleItems[1], module, -1, 32, 0x8, "8");
    } else if (what < 94) {
        const Item &i = ModuleItems[3 + pick(2)];
        const quint32 v = quint32(pick(1000) + 1);
        write(i, module, -1, 32, v, QByteArray::number(v));
    } else {
        const float v = float(pick(20) + 1);
        write(ModuleItems[5], module, -1, 32, floatBits(v), QByteArray::number(double(v)));
    }
}

void SeededRun::fault()
{
    const int module = pick(2);
    const QByteArray address = QByteArray::number(Addresses[module]);
    const int what = pick(100);
    QString error;
    if (what < 20) {
        // A channel with its high voltage on goes off by itself (a current trip).
        const int channel = pick(Channels);
        if (!switchedOn(device(module)->channel[channel].control))
            return;
        step(QStringLiteral("trip %1.%2").arg(Addresses[module]).arg(channel));
        m_system.command("trip 0 " + address + ' ' + QByteArray::number(channel), &error);
        m_tripped[module][channel] = m_now;
        // An on that reached the channel before it went off may not reach it again (L1, L4);
        // one still on its way may cross the trip on the line.
        Track &t = m_tracks[key(module, channel, 2)];
        t.kind = Kind::Word;
        if ((t.values & On) && t.onReached)
            t.named &= ~On;
    } else if (what < 45) {
        // The answer to the next single read of a written item is lost.
        const bool channelItem = pick(3) != 0;
        const Item &i = channelItem ? ChannelItems[pick(7)] : ModuleItems[pick(6)];
        const int channel = channelItem ? pick(Channels) : 0xFF;
        const quint16 id = quint16(i.dataId & ~0x80u);
        step(QStringLiteral("lose the next read of %1.%2 data id %3")
                 .arg(Addresses[module])
                 .arg(channel)
                 .arg(id, 0, 16));
        m_lostReadBacks.append(qMakePair(module, (quint32(channel) << 16) | id));
    } else if (what < 52) {
        // Single reads of one data id left unanswered until the calm phase.
        const bool channelItem = pick(2) != 0;
        const Item &i = channelItem ? ChannelItems[pick(7)] : ModuleItems[pick(6)];
        const quint16 id = quint16(i.dataId & ~0x80u);
        step(QStringLiteral("reads of %1 data id %2 go unanswered")
                 .arg(Addresses[module])
                 .arg(id, 0, 16));
        m_unanswered.append(qMakePair(module, id));
    } else if (what < 70) {
        const long n = 20 + pick(60);
        step(QStringLiteral("lost frames both ways for %1 slots").arg(n));
        m_lostOut = m_lostIn = 0.05;
        m_lossUntil = m_now + n;
    } else if (what < 85) {
        if (m_silentUntil[module])
            return;
        const long n = 5 + pick(40);
        step(QStringLiteral("%1 silent for %2 slots").arg(Addresses[module]).arg(n));
        m_system.command("silent 0 " + address + " 1", &error);
        m_silentUntil[module] = m_now + n;
    } else if (what < 93) {
        if (m_silentUntil[module])
            return;
        step(QStringLiteral("%1 silent until declared lost").arg(Addresses[module]));
        m_system.command("silent 0 " + address + " 1", &error);
        m_longSilence[module] = true;
        m_silentUntil[module] = m_now;
        for (long i = 0; i < 60000 && alive(module) && m_failure.isEmpty(); ++i)
            slot();
        m_system.command("silent 0 " + address + " 0", &error);
        m_longSilence[module] = false;
        m_silentUntil[module] = 0;
        step(QStringLiteral("%1 answers again").arg(Addresses[module]));
    } else {
        step(QStringLiteral("log off, then on again"));
        kmutex_lock();
        kdatacache_disconnect();
        kmutex_unlock();
        for (long i = 0; i < 3000 && !kdatacache_isDisconnected() && m_failure.isEmpty(); ++i)
            slot();
        // A new session: the caller's earlier writes went with the old one.
        canClear();
        m_tracks.clear();
        std::memset(m_tripped, 0, sizeof m_tripped);
        for (long i = 0; i < 60000 && !(alive(0) && alive(1)) && m_failure.isEmpty(); ++i)
            slot();
        step(QStringLiteral("logged on again"));
    }
}

// No faults: every write settles and every item shows what its device holds (L2, L3).
bool SeededRun::calm()
{
    step(QStringLiteral("calm"));
    QString error;
    for (int i = 0; i < 2; ++i) {
        m_system.command("silent 0 " + QByteArray::number(Addresses[i]) + " 0", &error);
        m_silentUntil[i] = 0;
        m_longSilence[i] = false;
    }
    m_lostReadBacks.clear();
    m_unanswered.clear();
    m_lostOut = m_lostIn = 0;
    m_lossUntil = 0;
    const auto mismatch = [&](bool report) {
        for (int module = 0; module < 2; ++module) {
            CanSystem::Module *m = device(module);
            if (!alive(module)) {
                if (report) {
                    const ModuleRecord &r = m_moduleCacheValue[0][Addresses[module]];
                    fail("L3",
                        QStringLiteral("module %1 not back (state %2, logged %3, "
                                       "log-on delay %4)")
                            .arg(Addresses[module])
                            .arg(r.handlerState)
                            .arg(r.logged)
                            .arg(r.logOnDelay));
                }
                return true;
            }
            for (auto &entry : m_tracks) {
                if (int(entry.first >> 32) != module || !entry.second.written)
                    continue;
                const int channel = int((entry.first >> 16) & 0xFFFF) - 1;
                const int column = int(entry.first & 0xFFFF);
                if (entry.second.kind == Kind::Clear)
                    continue;
                const Item *item =
                    findItem(channel >= 0, [&](const Item &i) { return i.column == column; });
                const QByteArray name = object(module, channel, item->name);
                // A given-up mark is told to one read, then the value shows.
                VarnItem got = canGet(name);
                if (QByteArray(got.quality) == "004")
                    got = canGet(name);
                double held = 0;
                if (channel >= 0) {
                    const CanSystem::Channel &c = m->channel[channel];
                    held = column == 2 ? c.control
                        : column == 4  ? c.eventMask
                        : column == 5  ? c.tripAction
                        : column == 6  ? c.tripTime / 1000.0
                        : column == 8  ? double(c.voltageSet)
                                       : double(c.currentSet);
                } else {
                    held = column == 3 ? m->control
                        : column == 5  ? m->eventMask
                        : column == 6  ? m->sampleRate
                        : column == 7  ? m->digitalFilter
                                       : double(m->voltageRampSpeed);
                }
                const double shown = QByteArray(got.value).toDouble();
                const bool same = std::fabs(shown - held) <= 1e-4 * std::fmax(1.0, std::fabs(held));
                if (QByteArray(got.quality) != "002" || !same
                    || cellState(module, channel, column) != 3) {
                    if (report)
                        fail("L3",
                            QStringLiteral("%1 shows %2 (quality %3, state %4), the "
                                           "device holds %5")
                                .arg(name.constData(), got.value, got.quality)
                                .arg(cellState(module, channel, column))
                                .arg(held, 0, 'g', 9));
                    return true;
                }
            }
        }
        return false;
    };
    long waited = 0;
    while (waited < CalmBound && m_failure.isEmpty()) {
        runSlots(500);
        waited += 500;
        if (!mismatch(false))
            break;
    }
    if (m_failure.isEmpty() && mismatch(true))
        return false;
    if (m_failure.isEmpty()) {
        checkSettled();
        ++checks["L3 calm phases checked"];
        checks["L3 items shown as held"] += long(m_tracks.size());
    }
    return m_failure.isEmpty();
}

bool SeededRun::run(int steps)
{
    for (long i = 0; i < 40000 && !(alive(0) && alive(1)); ++i)
        slot();
    if (!(alive(0) && alive(1)))
        return fail("start", QStringLiteral("the modules did not log on"));
    for (int s = 0; s < steps && m_failure.isEmpty(); ++s) {
        if (pick(3) == 0)
            fault();
        else
            callerWrite();
        runSlots(1 + pick(300));
        if (s % 60 == 59)
            calm();
    }
    if (m_failure.isEmpty())
        calm();
    return m_failure.isEmpty();
}

// Frames and poll cycles per 100,000 slots of 2 modules of 8 channels, no faults, no writes.
QPair<long, long> healthyTraffic()
{
    CanSystem system;
    system.addModule(0, 3, 8);
    system.addModule(0, 5, 8);
    canClear();
    const auto exchange = [&](long n, long *frames) {
        for (long i = 0; i < n; ++i) {
            CanMessage out;
            kmutex_lock();
            kdatacache_handler(&out);
            kmutex_unlock();
            if (!(out.ctrl & KCAN_CTRL_PRESENT))
                continue;
            ++*frames;
            const canframes::WireFrame w = canframes::toWire(out);
            CanFrame f;
            f.id = w.id;
            f.extended = w.extended;
            f.payload = w.payload;
            for (const CanFrame &a : system.receive(f) + system.tick(1)) {
                canframes::WireFrame r;
                r.id = a.id;
                r.extended = a.extended;
                r.payload = a.payload;
                const CanMessage in = canframes::fromWire(r);
                kmutex_lock();
                kdatacache_setCanMessageValue(&in);
                kmutex_unlock();
            }
        }
    };
    long frames = 0;
    exchange(60000, &frames);
    const uint32_t before = m_systemCacheValue.cycleCounter;
    frames = 0;
    exchange(100000, &frames);
    return qMakePair(frames, long(m_systemCacheValue.cycleCounter - before));
}

} // namespace

class TestCanSeeded : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kcan_setFirstRunDelayMs(1); }
    void healthyTrafficUnchanged();
    void seededRun();
};

void TestCanSeeded::healthyTrafficUnchanged()
{
    // Measured with this function on the library before given-up values were asked for less
    // often and each write's attempts were counted for that write.
    const QPair<long, long> traffic = healthyTraffic();
    qInfo("L5: %ld frames and %ld poll cycles per 100,000 slots", traffic.first, traffic.second);
    QCOMPARE(traffic.first, 16672L);
    QCOMPARE(traffic.second, 1659L);
}

void TestCanSeeded::seededRun()
{
    QList<quint32> seeds;
    const QByteArray given = qgetenv("VARN_CANRUN_SEEDS");
    const int seconds = qEnvironmentVariableIntValue("VARN_CANRUN_SECONDS");
    for (const QByteArray &s : given.split(','))
        if (!s.trimmed().isEmpty())
            seeds << s.trimmed().toUInt();
    if (seeds.isEmpty() && !seconds)
        for (quint32 seed = 1; seed <= 30; ++seed)
            seeds << seed;
    QElapsedTimer clock;
    clock.start();
    std::map<QString, long> checks;
    long steps = 0;
    int runs = 0;
    quint32 next = quint32(QDateTime::currentMSecsSinceEpoch() & 0x7FFFFFFF);
    const int stepsPerSeed = 240;
    for (int i = 0;; ++i) {
        quint32 seed;
        if (i < seeds.size())
            seed = seeds[i];
        else if (seconds && clock.elapsed() < qint64(seconds) * 1000)
            seed = next++;
        else
            break;
        SeededRun run(seed);
        const bool ok = run.run(stepsPerSeed);
        for (const auto &c : run.checks)
            checks[c.first] += c.second;
        steps += stepsPerSeed;
        ++runs;
        if (!ok) {
            std::fprintf(stderr, "%s", qPrintable(run.failure()));
            QFAIL(qPrintable(
                QStringLiteral("seed %1 failed (replay: VARN_CANRUN_SEEDS=%1)").arg(seed)));
        }
    }
    qInfo("%d seeds (%s), %ld steps, %.0f s", runs,
        seeds.size() >= runs
            ? "the given ones"
            : qPrintable(QStringLiteral("and from %1 on").arg(next - quint32(runs - seeds.size()))),
        steps, double(clock.elapsed()) / 1000.0);
    for (const auto &c : checks)
        qInfo("  %s: %ld", qPrintable(c.first), c.second);
}

int main(int argc, char **argv)
{
    // A long run outlasts the default time limit of a test function.
    const int seconds = qEnvironmentVariableIntValue("VARN_CANRUN_SECONDS");
    if (seconds > 0 && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((qint64(seconds) + 600) * 1000));
    QCoreApplication app(argc, argv);
    TestCanSeeded test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_canseeded.moc"
