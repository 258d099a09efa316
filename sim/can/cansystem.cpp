/*
 * Plays the devices on simulated CAN lines: receive() takes one frame from the host and returns
 * the answers, and tick() moves voltages towards their set values and returns announcements.
 * receive() splits the identifier into line, address and direction, then hands the frame to the
 * module, crate or TRB handler, which reads or changes the device state. Text commands add
 * devices, change their state and plan lost answers, which are looked up when a read comes in.
 * Module writes and some of the injected faults go to the journal when one is set. A device must
 * be added before frames or commands can reach it.
 */
#include "cansystem.h"

#include "simjournal.h"

#include <QList>
#include <cstring>

namespace {

// Copies the bit pattern of the float, not its value: 1.0f becomes 0x3F800000, which be() then
// sends as 3F 80 00 00.
quint32 floatBits(float f)
{
    quint32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

float bitsFloat(quint32 u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Writes the lowest bytes of value, highest first: be(0x1234, 2) gives 12 34. Bits above the given
// width are dropped.
QByteArray be(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// Reads a big-endian number and stops at the end of the payload, so a short frame gives the value
// of the bytes it has, and none at all gives 0. With more than four bytes the first ones are
// shifted out. The cast to quint8 keeps bytes from 0x80 up from being sign-extended.
quint32 fromBe(const QByteArray &bytes, int from, int count)
{
    quint32 v = 0;
    for (int i = 0; i < count && from + i < bytes.size(); ++i)
        v = (v << 8) | quint8(bytes[from + i]);
    return v;
}

// An answer to a request: the request's identifier with the read bit cleared and bit 2 set.
CanFrame answer(const CanFrame &request, const QByteArray &payload)
{
    CanFrame f;
    f.id = (request.id & ~1u) | 4u;
    f.extended = request.extended;
    f.payload = payload;
    return f;
}

QByteArray vqsl(quint16 dataId)
{
    return be(dataId, 2);
}

// The journal's name for a module, such as 1.3. A double module goes by its first address for both
// halves.
std::string moduleName(const CanSystem::Module &m)
{
    return std::to_string(m.line) + '.' + std::to_string(m.address);
}

} // namespace

// The system owns its devices, so pointers from addModule(), module() or modules() must not be
// used after this.
CanSystem::~CanSystem()
{
    qDeleteAll(m_modules);
    qDeleteAll(m_crates);
}

// The caller gets a pointer but not the ownership. channels counts one half, so a double module
// with 16 gets 32 entries, of which 16 to 31 belong to the second address. It must be at least 1,
// because channel reads take the index modulo the number of entries.
CanSystem::Module *CanSystem::addModule(int line, int address, int channels, bool isDouble)
{
    auto *m = new Module;
    m->line = line;
    m->address = address;
    m->isDouble = isDouble;
    m->channels = channels;
    m->reportedChannels = channels;
    m->serial += quint32(m_modules.size());
    m->channel.resize(isDouble ? 2 * channels : channels);
    m_modules.append(m);
    return m;
}

CanSystem::Crate *CanSystem::addCrate(int line, int position, bool trb)
{
    auto *c = new Crate;
    c->line = line;
    c->position = position;
    c->trb = trb;
    if (trb)
        c->serial = 123456;
    m_crates.append(c);
    return c;
}

// Finds a double module under either of its addresses: one at 4 also answers for 5. If entries
// overlap, the one added first wins. Callers that need to know the half must compare the address
// themselves.
CanSystem::Module *CanSystem::module(int line, int address)
{
    for (Module *m : qAsConst(m_modules)) {
        if (m->line == line
            && (m->address == address || (m->isDouble && m->address + 1 == address)))
            return m;
    }
    return nullptr;
}

CanSystem::Crate *CanSystem::crate(int line, int position, bool trb)
{
    for (Crate *c : qAsConst(m_crates)) {
        if (c->line == line && c->position == position && c->trb == trb)
            return c;
    }
    return nullptr;
}

QList<CanSystem::Module *> CanSystem::modules()
{
    return m_modules;
}

QList<CanSystem::Crate *> CanSystem::crates()
{
    return m_crates;
}

// Works out who a frame is for and returns the answers; an empty result means that nobody answers.
// In the identifier, bit 2 marks a broadcast, bit 9 an addressed request, bit 10 a crate and bit 0
// a read.
QVector<CanFrame> CanSystem::receive(const CanFrame &f)
{
    QVector<CanFrame> out;
    if (f.payload.isEmpty())
        return out;
    // For 0x1219 the line is 0x1219 >> 12 = 1 and the address is (0x1219 >> 3) & 0x3F = 3.
    const int line = int((f.id >> 12) & 0xF);
    const int address = int((f.id >> 3) & 0x3F);
    const quint8 first = quint8(f.payload[0]);
    // A first byte from 0x80 up is a whole identifier on its own and is lifted to 0x80xx, so 0xD8
    // becomes 0x80D8. Otherwise two bytes form it, 41 00 giving 0x4100. Those stay below 0x8000,
    // so the two kinds cannot collide.
    const bool qsl = first & 0x80;
    const quint16 dataId = qsl
        ? quint16(0x8000 | first)
        : quint16(f.payload.size() >= 2 ? fromBe(f.payload, 0, 2) : first << 8);

    if (f.id & 4u) {
        // The log-off broadcast (0xF8 with the value 0): every device of the line forgets its
        // log-on and answers the next scan again.
        if (first == 0xF8 && f.payload.size() >= 3 && fromBe(f.payload, 1, 2) == 0) {
            for (Module *m : qAsConst(m_modules)) {
                if (m->line == line) {
                    m->loggedOn = false;
                    m->sinceAnnounce = 0;
                }
            }
            for (Crate *c : qAsConst(m_crates)) {
                if (c->line == line)
                    c->loggedOn = false;
            }
            return out;
        }
        // Line broadcasts: devices that are not logged on announce themselves.
        const bool scan = first == 0xC8 || first == 0xCC || first == 0xC4 || first == 0xF8
            || (first == 0xE0 && f.payload.size() >= 2 && quint8(f.payload[1]) == 6);
        if (!scan)
            return out;
        for (Module *m : qAsConst(m_modules)) {
            if (m->line != line || m->silent || m->loggedOn)
                continue;
            for (int half = 0; half < (m->isDouble ? 2 : 1); ++half) {
                CanFrame a;
                a.id = quint32(line << 12) | quint32((m->address + half) << 3) | 4u;
                a.extended = line != 0;
                a.payload = QByteArray("\xD8\x01", 2) + char(m->deviceClass);
                out.append(a);
            }
        }
        for (Crate *c : qAsConst(m_crates)) {
            if (c->line != line || c->silent || c->loggedOn)
                continue;
            CanFrame a;
            // Without bit 10 a crate at position 3 would announce itself with the identifier of
            // the module at address 3.
            a.id = quint32(line << 12) | 0x400u | quint32(c->position << 3) | 4u;
            a.extended = line != 0;
            a.payload = QByteArray("\xD8\x01", 2) + (c->trb ? char(7) : '.');
            out.append(a);
        }
        return out;
    }
    if (!(f.id & 0x200u))
        return out;
    if (f.id & 0x400u) {
        // The loop has no early exit: a plain crate and a TRB crate at the same position both get
        // the frame.
        for (Crate *c : qAsConst(m_crates)) {
            if (c->line == line && c->position == address && !c->silent) {
                // TRBQ7K crates speak QSL only; a write clears bit 7 of its identifier.
                if (c->trb)
                    trbFrame(*c, f, first, out);
                else if (!c->trb)
                    crateFrame(*c, f, dataId, out);
            }
        }
        return out;
    }
    Module *m = module(line, address);
    // dropRead() comes last because a hit uses up one planned loss; a read sent to a silent module
    // must not count.
    if (m && !m->silent && !dropRead(*m, f, dataId))
        moduleFrame(*m, m->isDouble && address == m->address + 1, f, dataId, out);
    return out;
}

// Handles one frame in a fixed order: log-on, channel count, channel writes, channel reads, module
// writes, module reads. The channel branches test bit 14 of the data identifier and must come
// before the module ones, which take whatever is left. Apart from the log-on and the channel
// count, only reads are answered.
void CanSystem::moduleFrame(
    Module &m, bool secondHalf, const CanFrame &f, quint16 dataId, QVector<CanFrame> &out)
{
    const bool read = f.id & 1u;
    const QByteArray &p = f.payload;
    if (dataId == 0x80D8) {
        // Only the value 1 logs on; a missing or different value logs off, and that is not
        // answered. A module that is logged off is announced again by tick().
        const bool on = p.size() >= 2 && p[1] == 1;
        m.loggedOn = on;
        if (on)
            out.append(answer(f, QByteArray("\xD8\x01", 2) + char(m.deviceClass)));
        return;
    }
    if (dataId == 0x12A0)
        return;
    if (dataId == 0x80E0) {
        // The length is given because the literal contains zero bytes, at the first of which the
        // constructor would otherwise stop. The count goes out as one byte, which the limit of 255
        // in the channels command fits.
        out.append(answer(f, QByteArray("\xE0\0\0\0\0\0", 6) + char(m.reportedChannels)));
        return;
    }
    // Channel indexes on the wire start at 0 in each half; base turns them into positions in
    // m.channel. Index 3 of the second half of a 2 x 16 module is entry 19.
    const int base = secondHalf ? m.channels : 0;
    if ((dataId & 0x4000) && !read) {
        // A channel write: index, value.
        const quint16 id = dataId & ~0x2000;
        const int index = p.size() > 2 ? quint8(p[2]) : 0;
        if (base + index >= m.channel.size())
            return;
        Channel &c = m.channel[base + index];
        const quint32 v = fromBe(p, 3, p.size() - 3);
        // Kept because journalChannelWrite() needs the word from before the change to tell whether
        // the channel was switched.
        const quint32 controlBefore = c.control;
        switch (id) {
        // With 0x00050000 stored, a write of 8 gives 0x00050008.
        case 0x4001:
            // The write carries the low 16 bits; bits 16-31 are the module's own.
            c.control = (c.control & 0xFFFF0000u) | (v & 0xFFFFu);
            if (v & 8u)
                c.tripped = false;
            break;
        case 0x4002:
            // Bits written as 1 are cleared and the others kept: 0x2008 with a write of 0x2000
            // leaves 0x0008.
            c.eventStatus &= ~v;
            break;
        case 0x4003:
            c.eventMask = v;
            break;
        case 0x4005:
            c.tripTime = quint16(v);
            break;
        case 0x4006:
            c.tripAction = quint8(v);
            break;
        case 0x4007:
            c.inhibitAction = quint8(v);
            break;
        case 0x4100:
            c.voltageSet = bitsFloat(v);
            break;
        case 0x4101:
            c.currentSet = bitsFloat(v);
            break;
        case 0x4104:
            c.voltageBounds = bitsFloat(v);
            break;
        case 0x4105:
            c.currentBounds = bitsFloat(v);
            break;
        case 0x4120:
            c.vct = bitsFloat(v);
            break;
        case 0x4122:
            c.resistance = bitsFloat(v);
            break;
        default:
            // Leaves before the journal and the counter, so an unknown identifier changes nothing.
            return;
        }
        // Must run even with no journal set, since it also clears the trip mark when the trip
        // event is reset.
        journalChannelWrite(m, base + index, id, v, controlBefore);
        // Counts accepted writes, also those that store the value already there. The host can read
        // the count under 0x1090.
        ++m.setValuesChanged;
        return;
    }
    if (dataId & 0x4000) {
        // Channel reads: a group request answers every channel of the half, a single one its index.
        const bool group = dataId & 0x2000;
        const quint16 id = dataId & ~0x2000;
        // Identifiers 0x4080 to 0x4083 are the 32-bit forms of 0x4000 to 0x4003. So 0x4081 is
        // looked up as 0x4001 but answered with four bytes instead of two.
        const bool wide = (id & 0xFF80) == 0x4080 && (id & 0x7F) <= 3;
        const quint16 plain = wide ? quint16(id - 0x80) : id;
        QVector<int> indexes;
        if (group) {
            // A module may claim more channels than it has; it answers for all it claims.
            const int claimed = secondHalf ? m.channels : qMax(m.channels, m.reportedChannels);
            for (int i = 0; i < claimed; ++i)
                indexes.append(i);
        } else {
            indexes.append(p.size() > 2 ? quint8(p[2]) : 0);
        }
        for (int index : qAsConst(indexes)) {
            // These planned losses apply to single reads only; a group read still shows the
            // channel. plain is passed so that a loss set for 4001 covers 4081 as well.
            if (!group && swallowsSingleRead(m, (base + index) % m.channel.size(), plain))
                continue;
            // The modulo lets claimed channels beyond the real ones be answered: on a single
            // module with 16 channels that claims 24, index 16 returns the values of channel 0.
            const Channel &c = m.channel[(base + index) % m.channel.size()];
            quint32 v = 0;
            int bytes = 4;
            switch (plain) {
            case 0x4000:
                v = c.status;
                bytes = wide ? 4 : 2;
                break;
            case 0x4001:
                v = c.control;
                bytes = wide ? 4 : 2;
                break;
            case 0x4002:
                v = c.eventStatus;
                bytes = wide ? 4 : 2;
                break;
            case 0x4003:
                v = c.eventMask;
                bytes = wide ? 4 : 2;
                break;
            case 0x4005:
                v = c.tripTime;
                bytes = 2;
                break;
            case 0x4006:
                v = c.tripAction;
                bytes = 1;
                break;
            case 0x4007:
                v = c.inhibitAction;
                bytes = 1;
                break;
            case 0x4100:
                v = floatBits(c.voltageSet);
                break;
            case 0x4101:
                v = floatBits(c.currentSet);
                break;
            case 0x4102:
                v = floatBits(c.voltageMeasure);
                break;
            case 0x4103:
                v = floatBits(c.currentMeasure);
                break;
            case 0x4104:
                v = floatBits(c.voltageBounds);
                break;
            case 0x4105:
                v = floatBits(c.currentBounds);
                break;
            case 0x4106:
                v = floatBits(c.voltageNominal);
                break;
            case 0x4107:
                v = floatBits(c.currentNominal);
                break;
            case 0x4120:
                v = floatBits(c.vct);
                break;
            case 0x4121:
                v = floatBits(c.temperatureExternal);
                break;
            case 0x4122:
                v = floatBits(c.resistance);
                break;
            default:
                break;
            }
            // The answer repeats the identifier as requested and the index within the half, not
            // the entry number. A float answer is 2 + 1 + 4 = 7 bytes long.
            out.append(answer(f, vqsl(dataId) + char(index) + be(v, bytes)));
        }
        return;
    }
    if (!read) {
        // Module writes.
        const quint32 v = fromBe(p, 2, p.size() - 2);
        switch (dataId) {
        case 0x1001:
        case 0x1081:
            m.control = v;
            break;
        case 0x1002:
        case 0x1082:
            m.eventStatus &= ~v;
            break;
        case 0x1003:
        case 0x1083:
            m.eventMask = v;
            break;
        case 0x1204:
            m.sampleRate = quint16(v);
            break;
        case 0x1205:
            m.digitalFilter = quint16(v);
            break;
        case 0x1100:
            m.voltageRampSpeed = bitsFloat(v);
            break;
        case 0x1101:
            m.currentRampSpeed = bitsFloat(v);
            break;
        default:
            break;
        }
        journalModuleWrite(m, dataId, v);
        return;
    }
    switch (dataId) {
    case 0x1000:
    case 0x1080:
        out.append(answer(f, vqsl(dataId) + be(m.status, dataId == 0x1080 ? 4 : 2)));
        break;
    case 0x1001:
    case 0x1081:
        out.append(answer(f, vqsl(dataId) + be(m.control, dataId == 0x1081 ? 4 : 2)));
        break;
    case 0x1002:
    case 0x1082:
        out.append(answer(f, vqsl(dataId) + be(m.eventStatus, dataId == 0x1082 ? 4 : 2)));
        break;
    case 0x1003:
    case 0x1083:
        out.append(answer(f, vqsl(dataId) + be(m.eventMask, dataId == 0x1083 ? 4 : 2)));
        break;
    case 0x1204:
        out.append(answer(f, vqsl(dataId) + be(m.sampleRate, 2)));
        break;
    case 0x1205:
        out.append(answer(f, vqsl(dataId) + be(m.digitalFilter, 2)));
        break;
    case 0x1100:
        out.append(answer(f, vqsl(dataId) + be(floatBits(m.voltageRampSpeed), 4)));
        break;
    case 0x1101:
        out.append(answer(f, vqsl(dataId) + be(floatBits(m.currentRampSpeed), 4)));
        break;
    case 0x1102:
        out.append(answer(f, vqsl(dataId) + be(floatBits(m.voltageLimit), 4)));
        break;
    case 0x1103:
        out.append(answer(f, vqsl(dataId) + be(floatBits(m.currentLimit), 4)));
        break;
    case 0x1104:
        out.append(answer(f, vqsl(dataId) + be(floatBits(24.1f), 4)));
        break;
    case 0x1105:
        out.append(answer(f, vqsl(dataId) + be(floatBits(5.02f), 4)));
        break;
    case 0x1106:
        out.append(answer(f, vqsl(dataId) + be(floatBits(m.temperature), 4)));
        break;
    case 0x1200:
        out.append(answer(f, vqsl(dataId) + be(m.serial, 4)));
        break;
    case 0x1201:
        out.append(answer(f, vqsl(dataId) + be(0x00030005, 4)));
        break;
    case 0x1203:
        out.append(answer(f, vqsl(dataId) + m.firmwareName.left(6)));
        break;
    case 0x1240:
        out.append(answer(f, vqsl(dataId) + QByteArray("OK")));
        break;
    case 0x1209:
        // Sends five characters per frame, since identifier and piece number take three of the
        // eight bytes a CAN frame holds. An article of 12 characters goes out as pieces 0, 1 and 2
        // with 5, 5 and 2 characters; an empty one gets no answer.
        for (int piece = 0; piece * 5 < m.article.size(); ++piece)
            out.append(answer(f, vqsl(dataId) + char(piece) + m.article.mid(piece * 5, 5)));
        break;
    case 0x1090:
        out.append(answer(f, vqsl(dataId) + be(m.setValuesChanged, 4)));
        break;
    case 0x1010:
        out.append(answer(f, vqsl(dataId) + be(0, 4)));
        break;
    case 0x2001:
        out.append(answer(f, vqsl(dataId) + char(0) + be(floatBits(m.temperature), 4)));
        break;
    case 0x2002: {
        static const float supplies[8] = {24.1f, 12.0f, 5.02f, -12.0f, -5.0f, 3.3f, 1.8f, 48.0f};
        for (int i = 0; i < 8; ++i)
            out.append(answer(f, vqsl(dataId) + char(i) + be(floatBits(supplies[i]), 4)));
        break;
    }
    case 0x2005:
    case 0x2006:
        out.append(answer(f, vqsl(dataId) + char(0) + be(floatBits(100), 4)));
        break;
    default:
        // Unknown identifiers are still answered, so that the host does not time out.
        out.append(answer(f, vqsl(dataId) + be(0, 2)));
        break;
    }
}

// Works like moduleFrame() for a plain crate, but without channels, planned losses or journal
// entries. Register writes get no answer, and reads of unknown identifiers get two zero bytes.
void CanSystem::crateFrame(Crate &c, const CanFrame &f, quint16 dataId, QVector<CanFrame> &out)
{
    const QByteArray &p = f.payload;
    if (dataId == 0x80D8) {
        c.loggedOn = p.size() >= 2 && p[1] == 1;
        if (c.loggedOn)
            out.append(answer(f, QByteArray("\xD8\x01.", 3)));
        return;
    }
    if (!(f.id & 1u)) {
        const quint32 v = fromBe(p, 2, p.size() - 2);
        if (dataId == 0x1A01)
            c.control = v;
        else if (dataId == 0x1A02)
            c.eventStatus &= ~v;
        else if (dataId == 0x1A03)
            c.eventMask = v;
        else if (dataId == 0x1A05)
            c.powerOn = v != 0;
        return;
    }
    switch (dataId) {
    case 0x1A00:
        out.append(answer(f, vqsl(dataId) + be(c.status, 4)));
        break;
    case 0x1A01:
        out.append(answer(f, vqsl(dataId) + be(c.control, 4)));
        break;
    case 0x1A02:
        out.append(answer(f, vqsl(dataId) + be(c.eventStatus, 4)));
        break;
    case 0x1A03:
        out.append(answer(f, vqsl(dataId) + be(c.eventMask, 4)));
        break;
    case 0x1A04:
        out.append(answer(f, vqsl(dataId) + be(floatBits(c.fanSpeed), 4)));
        break;
    case 0x1A05:
        out.append(answer(f, vqsl(dataId) + char(c.powerOn ? 1 : 0)));
        break;
    case 0x1A07:
        out.append(answer(f, vqsl(dataId) + be(c.backplane, 4)));
        break;
    case 0x1200:
        out.append(answer(f, vqsl(dataId) + be(c.serial, 4)));
        break;
    case 0x1201:
        out.append(answer(f, vqsl(dataId) + be(0x00010002, 4)));
        break;
    case 0x1203:
        out.append(answer(f, vqsl(dataId) + QByteArray("TRB7Q")));
        break;
    case 0x1209:
        out.append(answer(f, vqsl(dataId) + char(0) + QByteArray("CRATE")));
        break;
    case 0x2001:
        for (int i = 0; i < 3; ++i)
            out.append(answer(f, vqsl(dataId) + char(i) + be(floatBits(30.0f + i), 4)));
        break;
    case 0x2002:
        for (int i = 0; i < 7; ++i)
            out.append(answer(f, vqsl(dataId) + char(i) + be(floatBits(5.0f * (i + 1)), 4)));
        break;
    default:
        out.append(answer(f, vqsl(dataId) + be(0, 2)));
        break;
    }
}

// Goes by the one-byte identifier and does not look at the read bit, because the identifier itself
// tells a read from a write, as with 0xC1 and 0x41. Unknown identifiers get no answer.
void CanSystem::trbFrame(Crate &c, const CanFrame &f, quint8 qsl, QVector<CanFrame> &out)
{
    const QByteArray &p = f.payload;
    auto reply = [&](quint8 id, const QByteArray &data) { out.append(answer(f, char(id) + data)); };
    switch (qsl) {
    case 0xD8:
        c.loggedOn = p.size() >= 2 && p[1] == 1;
        if (c.loggedOn)
            reply(0xD8, QByteArray("\x01\x07", 2));
        break;
    case 0xA7:
        reply(0xA7, be(c.powerOn ? 0x01 : 0x100, 2));
        break;
    case 0xC1:
        reply(0xC1, be(c.powerOn ? 0x000 : 0x100, 2));
        break;
    case 0xC6:
        reply(0xC6, QByteArray("\x12\x34\x56\x01\x23", 5));
        break;
    case 0xA0:
        reply(0xA0, be(0x0400, 2));
        break;
    case 0xA1:
        reply(0xA1, be(0x0800, 2));
        break;
    case 0xA2:
        reply(0xA2, be(0x0400, 2));
        break;
    case 0xA3:
        reply(0xA3, be(28, 2));
        break;
    case 0xA4:
        reply(0xA4, be(29, 2));
        break;
    case 0x41: // power: 0x0001 on, 0x0101 off
        // The payload 41 00 01 switches on and 41 01 01 switches off, as does any other value.
        c.powerOn = fromBe(p, 1, 2) == 0x0001;
        break;
    default:
        break;
    }
}

// Advances the simulation by the given time and returns the announcements due. Measured values and
// status words are updated only here, so a write or a trip shows in them at the next tick at the
// earliest. Crates are not touched; they announce themselves only when a scan asks.
QVector<CanFrame> CanSystem::tick(int milliseconds)
{
    QVector<CanFrame> out;
    for (Module *m : qAsConst(m_modules)) {
        // The ramp speed is a percentage of a fixed 3000: at a speed of 10 and 100 milliseconds
        // the step is 0.1 * 3000 * 0.1 = 30.
        const float step = m->voltageRampSpeed / 100.0f * 3000.0f * float(milliseconds) / 1000.0f;
        bool anyOn = false, anyRamping = false;
        for (Channel &c : m->channel) {
            const bool on = switchedOn(c.control);
            const float target = on ? c.voltageSet : 0.0f;
            // qMin and qMax stop the step exactly at the target, which is what lets the lines
            // below compare floats for equality. With steps of 30 and 100 set, a voltage of 50
            // goes to 80 and then to 100.
            if (c.voltageMeasure < target)
                c.voltageMeasure = qMin(target, c.voltageMeasure + step);
            else
                c.voltageMeasure = qMax(target, c.voltageMeasure - step);
            c.currentMeasure = on ? c.currentSet * 0.1f : 0.0f;
            // Rebuilds the status word from scratch: a channel that is off, at 0 and not tripped
            // reads 0, and one that is on and still ramping reads 8 + 0x10 = 0x18.
            c.status = (on ? 8u : 0u) | (c.voltageMeasure != target ? 0x10u : 0u)
                | (c.tripped ? 0x2000u : 0u);
            anyOn = anyOn || on;
            anyRamping = anyRamping || c.voltageMeasure != target;
        }
        // Clears the two summary bits and sets them anew, keeping the rest. The no-ramp bit is set
        // only when every channel is at its target after this step.
        m->status = (m->status & ~quint32(StatusHighVoltageOn | StatusNoRamp))
            | (anyOn ? StatusHighVoltageOn : 0u) | (anyRamping ? 0u : StatusNoRamp);
        // A module that is not logged on announces itself once a second, as after power-up.
        m->sinceAnnounce += milliseconds;
        if (!m->loggedOn && m->sinceAnnounce >= 1000)
            m->announce = true;
        // While the module is silent the announcement stays pending and goes out at the first tick
        // after it answers again.
        if (m->announce && !m->silent) {
            m->announce = false;
            m->sinceAnnounce = 0;
            for (int half = 0; half < (m->isDouble ? 2 : 1); ++half) {
                CanFrame a;
                a.id = quint32(m->line << 12) | quint32((m->address + half) << 3) | 4u;
                a.extended = m->line != 0;
                a.payload = QByteArray("\xD8\x01", 2) + char(m->deviceClass);
                out.append(a);
            }
        }
    }
    return out;
}

// Looks up one value for a text query; ok is false for a malformed line or an unknown module,
// channel or name. The channel is the entry number in the whole module: for a double one with 16
// channels, 16 is the first of the second half, whichever address is given.
QByteArray CanSystem::value(const QByteArray &text, bool *ok)
{
    const QList<QByteArray> w = text.simplified().split(' ');
    *ok = false;
    if (w.size() != 5 || w[0] != "value")
        return QByteArray();
    Module *m = module(w[1].toInt(), w[2].toInt());
    const int channel = w[3].toInt();
    if (!m || channel < 0 || channel >= m->channel.size())
        return QByteArray();
    const Channel &c = m->channel[channel];
    *ok = true;
    if (w[4] == "VoltageSet")
        return QByteArray::number(c.voltageSet);
    if (w[4] == "CurrentSet")
        return QByteArray::number(c.currentSet);
    if (w[4] == "VoltageMeasure")
        return QByteArray::number(c.voltageMeasure);
    if (w[4] == "Control")
        return QByteArray::number(c.control);
    *ok = false;
    return QByteArray();
}

QString CanSystem::commandHelp()
{
    return QStringLiteral(
               "module <line> <address> <channels> [double]   add a module\n"
               "crate <line> <position> [trb]                 add a crate (trb: a TRBQ7K crate)\n"
               "silent <line> <address> <0|1>                 a module stops or resumes answering\n"
               "channels <line> <address> <n>                 the channel count a module reports\n"
               "backplane <mask>                              backplane line mask of crate 0 on "
               "line 0\n"
               "value <line> <address> <channel> <name>       print VoltageSet, CurrentSet, "
               "VoltageMeasure or Control\n")
        + faultHelp();
}

bool CanSystem::command(const QByteArray &text, QString *error)
{
    const QList<QByteArray> w = text.simplified().split(' ');
    auto number = [&](int i, int *value) {
        bool ok = false;
        *value = i < w.size() ? w[i].toInt(&ok) : 0;
        return ok;
    };
    int a = 0, b = 0, c = 0;
    // The limits on line and address follow from the CAN identifier, which has four bits for the
    // one and six for the other.
    if (w[0] == "module" && number(1, &a) && number(2, &b) && number(3, &c) && a >= 0 && a < 16
        && b >= 0 && b < 64 && c > 0 && c <= 64) {
        addModule(a, b, c, w.size() > 4 && w[4] == "double");
        return true;
    }
    if (w[0] == "crate" && number(1, &a) && number(2, &b) && a >= 0 && a < 16 && b >= 0 && b < 64) {
        addCrate(a, b, w.size() > 3 && w[3] == "trb");
        return true;
    }
    if (w[0] == "silent" && number(1, &a) && number(2, &b) && number(3, &c)) {
        Module *m = module(a, b);
        if (!m) {
            *error = QStringLiteral("no module at %1.%2").arg(a).arg(b);
            return false;
        }
        const bool wasSilent = m->silent;
        m->silent = c != 0;
        if (m_journal)
            m_journal->event(
                QByteArray::number(a).append('.').append(QByteArray::number(b)).toStdString(), -1,
                "Silent", c != 0 ? "1" : "0");
        // Coming back from silence counts as a restart: the log-on is lost and the next tick
        // announces the module. A repeated silent 0 leaves the log-on alone.
        if (wasSilent && !m->silent) {
            m->loggedOn = false;
            m->announce = true;
        }
        return true;
    }
    // Changes only the claimed count. Entries are neither added nor removed, and writes beyond the
    // real ones are still ignored.
    if (w[0] == "channels" && number(1, &a) && number(2, &b) && number(3, &c)) {
        Module *m = module(a, b);
        if (!m || c < 0 || c > 255) {
            *error = QStringLiteral("no module at %1.%2").arg(a).arg(b);
            return false;
        }
        m->reportedChannels = c;
        return true;
    }
    // dropread and drop-read are two commands: the first loses one read of one channel, the second
    // a number of reads of any channel of the module.
    if (w[0] == "trip" || w[0] == "dropread" || w[0] == "noanswer" || w[0] == "drop-read"
        || w[0] == "other" || w[0] == "highbits")
        return faultCommand(w, error);
    if (w[0] == "backplane" && number(1, &a)) {
        Crate *cr = crate(0, 0, false);
        if (!cr) {
            *error = QStringLiteral("no crate 0 on line 0");
            return false;
        }
        cr->backplane = quint32(a);
        return true;
    }
    *error = QStringLiteral("unknown or malformed command: %1").arg(QString::fromLatin1(text));
    return false;
}

// ---- faults of single channels and single reads ----

QString CanSystem::faultHelp()
{
    return QStringLiteral(
        "trip <line> <address> <channel>               the channel goes off by itself (current "
        "trip):\n"
        "                                              its on bit clears, status and events show "
        "the trip\n"
        "dropread <line> <address> <channel> <dataid>  the answer to the next single read of "
        "data id\n"
        "                                              <dataid> (hex, e.g. 4001) of the channel "
        "is lost\n"
        "noanswer <line> <address> <dataid> <0|1>      single reads of data id <dataid> (hex) "
        "are never\n"
        "                                              answered (1) or answered again (0)\n"
        "drop-read <line> <address> <dataid> [n]       the next n single reads of data id "
        "<dataid> (hex)\n"
        "                                              of any channel go unanswered\n"
        "other <line> <address> <channel> <item> <value>  another client writes VoltageSet, "
        "CurrentSet,\n"
        "                                              VoltageBounds or CurrentBounds\n"
        "highbits <line> <address> <channel> <hex>     bits 16-31 of the channel's control "
        "word, which\n"
        "                                              the module sets itself (32-bit reads "
        "show them)\n");
}

// tick() ramps the voltage down after this instead of dropping it at once. The event bits stay
// until the host clears them, while tripped puts 0x2000 into the status at each tick until the
// channel is switched on again or the event bit 0x2000 is cleared.
void CanSystem::trip(Module &m, int channel)
{
    Channel &c = m.channel[channel];
    c.control &= ~8u;
    c.tripped = true;
    // Event bits: on to off, current trip.
    c.eventStatus |= 0x0008u | 0x2000u;
    if (m_journal)
        m_journal->event(moduleName(m), channel, "Trip", "1");
}

// Tells whether a single read is to be lost. channel is the entry number and dataId the identifier
// with its 32-bit form already folded. A standing loss is tested first and leaves one-time ones
// unspent; removeOne() uses up just one, so a loss planned twice costs two reads.
bool CanSystem::swallowsSingleRead(Module &m, int channel, quint16 dataId)
{
    if (m.unansweredReads.contains(dataId))
        return true;
    return m.droppedReads.removeOne(qMakePair(channel, dataId));
}

bool CanSystem::faultCommand(const QList<QByteArray> &w, QString *error)
{
    const auto number = [&](int i, int *value, int base = 10) {
        bool ok = false;
        *value = i < w.size() ? w[i].toInt(&ok, base) : 0;
        return ok;
    };
    int line = 0, address = 0, channel = 0, dataId = 0, on = 0;
    if (!number(1, &line) || !number(2, &address)) {
        *error =
            QStringLiteral("%1: a line and an address are needed").arg(QString::fromLatin1(w[0]));
        return false;
    }
    Module *m = module(line, address);
    if (!m) {
        *error = QStringLiteral("no module at %1.%2").arg(line).arg(address);
        return false;
    }
    // Both checks capture by reference and must be called after number() has filled the variable,
    // which the order of the && terms ensures.
    const auto channelOk = [&] { return channel >= 0 && channel < m->channel.size(); };
    const auto dataIdOk = [&] { return dataId > 0 && dataId <= 0xFFFF; };
    if (w[0] == "trip" && w.size() == 4 && number(3, &channel) && channelOk()) {
        trip(*m, channel);
        return true;
    }
    if (w[0] == "drop-read" && (w.size() == 4 || w.size() == 5) && number(3, &dataId, 16)
        && dataIdOk()) {
        int count = 1;
        if (w.size() == 5 && (!number(4, &count) || count < 1)) {
            *error = QStringLiteral("drop-read takes a data id in hex and a count");
            return false;
        }
        // Stored with bit 7 cleared, as dropRead() compares it: 4081 is kept as 4001.
        m_droppedReads.append({line, address, quint16(dataId & ~0x80), count});
        return true;
    }
    if (w[0] == "other" && w.size() == 6 && number(3, &channel) && channelOk()) {
        Channel &c = m->channel[channel];
        bool ok = false;
        const float value = w[5].toFloat(&ok);
        if (!ok) {
            *error = QStringLiteral("not a number: %1").arg(QString::fromLatin1(w[5]));
            return false;
        }
        if (w[4] == "VoltageSet")
            c.voltageSet = value;
        else if (w[4] == "CurrentSet")
            c.currentSet = value;
        else if (w[4] == "VoltageBounds")
            c.voltageBounds = value;
        else if (w[4] == "CurrentBounds")
            c.currentBounds = value;
        else {
            *error = QStringLiteral("unknown item %1").arg(QString::fromLatin1(w[4]));
            return false;
        }
        // The module counts every change of a set value, whoever made it.
        ++m->setValuesChanged;
        if (m_journal)
            m_journal->event(moduleName(*m), channel, w[4].toStdString(), w[5].toStdString());
        return true;
    }
    if (w[0] == "highbits" && w.size() == 5 && number(3, &channel) && channelOk()) {
        bool ok = false;
        const uint bits = w[4].toUInt(&ok, 16);
        if (!ok || bits > 0xFFFFu) {
            *error = QStringLiteral("highbits takes 16 bits in hex");
            return false;
        }
        Channel &c = m->channel[channel];
        // Keeps the low half and replaces the high one: 0x00000008 with the argument 5 becomes
        // 0x00050008.
        c.control = (c.control & 0xFFFFu) | (quint32(bits) << 16);
        return true;
    }
    if (w[0] == "dropread" && w.size() == 5 && number(3, &channel) && channelOk()
        && number(4, &dataId, 16) && dataIdOk()) {
        m->droppedReads.append(qMakePair(channel, quint16(dataId)));
        return true;
    }
    if (w[0] == "noanswer" && w.size() == 5 && number(3, &dataId, 16) && dataIdOk()
        && number(4, &on)) {
        m->unansweredReads.removeAll(quint16(dataId));
        if (on)
            m->unansweredReads.append(quint16(dataId));
        return true;
    }
    *error = QStringLiteral("malformed command: %1").arg(QString::fromLatin1(w.join(' ')));
    return false;
}

// Lists settings as text lines in the order the devices were added, modules before crates;
// measured values, status words and serial numbers are left out.
QByteArrayList CanSystem::dump() const
{
    // Nine significant digits are enough to give a float back exactly.
    const auto number = [](double v) { return QByteArray::number(v, 'g', 9); };
    QByteArrayList lines;
    for (const Module *m : m_modules) {
        const QByteArray prefix =
            "module " + QByteArray::number(m->line) + ' ' + QByteArray::number(m->address) + ' ';
        lines << prefix + "Control " + QByteArray::number(m->control)
              << prefix + "EventMask " + QByteArray::number(m->eventMask)
              << prefix + "SampleRate " + QByteArray::number(m->sampleRate)
              << prefix + "DigitalFilter " + QByteArray::number(m->digitalFilter)
              << prefix + "VoltageRampSpeed " + number(m->voltageRampSpeed)
              << prefix + "CurrentRampSpeed " + number(m->currentRampSpeed)
              << prefix + "VoltageLimit " + number(m->voltageLimit)
              << prefix + "CurrentLimit " + number(m->currentLimit);
        for (int i = 0; i < m->channel.size(); ++i) {
            const Channel &c = m->channel[i];
            const QByteArray at = prefix + "channel " + QByteArray::number(i) + ' ';
            lines << at + "VoltageSet " + number(c.voltageSet)
                  << at + "CurrentSet " + number(c.currentSet)
                  << at + "VoltageBounds " + number(c.voltageBounds)
                  << at + "CurrentBounds " + number(c.currentBounds)
                  << at + "VoltageNominal " + number(c.voltageNominal)
                  << at + "CurrentNominal " + number(c.currentNominal)
                  << at + "Vct " + number(c.vct) << at + "Resistance " + number(c.resistance)
                  << at + "Control " + QByteArray::number(c.control)
                  << at + "EventMask " + QByteArray::number(c.eventMask)
                  << at + "TripTime " + QByteArray::number(c.tripTime)
                  << at + "TripAction " + QByteArray::number(c.tripAction)
                  << at + "InhibitAction " + QByteArray::number(c.inhibitAction);
        }
    }
    for (const Crate *c : m_crates) {
        const QByteArray prefix = QByteArray(c->trb ? "trb " : "crate ")
            + QByteArray::number(c->line) + ' ' + QByteArray::number(c->position) + ' ';
        lines << prefix + "Control " + QByteArray::number(c->control)
              << prefix + "EventMask " + QByteArray::number(c->eventMask)
              << prefix + "PowerOn " + QByteArray::number(int(c->powerOn));
    }
    return lines;
}

// ---------------------------------------------------------------- fault injection

namespace {

// Channel items by the data id of their write (the 32-bit variants fold onto these).
const char *channelItem(quint16 id)
{
    switch (id) {
    case 0x4001:
        return "Control";
    case 0x4002:
        return "EventStatus";
    case 0x4003:
        return "EventMask";
    case 0x4005:
        return "TripTime";
    case 0x4006:
        return "TripAction";
    case 0x4007:
        return "InhibitAction";
    case 0x4100:
        return "VoltageSet";
    case 0x4101:
        return "CurrentSet";
    case 0x4104:
        return "VoltageBounds";
    case 0x4105:
        return "CurrentBounds";
    case 0x4120:
        return "Vct";
    case 0x4122:
        return "Resistance";
    default:
        return nullptr;
    }
}

// Channel registers from 0x4100 up and the two ramp speeds hold floats, whose bits must be turned
// back into a number before they are logged.
bool isFloatItem(quint16 id)
{
    return id >= 0x4100 || (id >= 0x1100 && id <= 0x1101);
}

} // namespace

// With bits 3 and 5 both set, 0x28, the channel counts as off.
bool CanSystem::switchedOn(quint32 control)
{
    // On unless the emergency-off bit holds it off.
    return (control & 8u) && !(control & 0x20u);
}

// Runs after moduleFrame() has stored the value. value alone is enough to tell the new state,
// because bits 3 and 5 lie in the 16 bits a control write carries. flags stays empty unless the
// write switched the channel.
void CanSystem::journalChannelWrite(
    Module &m, int channel, quint16 dataId, quint32 value, quint32 controlBefore)
{
    Channel &c = m.channel[channel];
    std::string flags;
    if (dataId == 0x4001) {
        const bool before = switchedOn(controlBefore) && !c.tripped;
        const bool after = switchedOn(value);
        // Switched on again: the trip is over for the module.
        if (value & 8u)
            c.tripped = false;
        if (before != after)
            flags = after ? "on" : "off";
    }
    // Clearing the trip event also ends the trip, so the next tick drops 0x2000 from the status.
    if (dataId == 0x4002 && (value & 0x2000u))
        c.tripped = false;
    if (!m_journal)
        return;
    const char *item = channelItem(dataId);
    const std::string text =
        isFloatItem(dataId) ? SimJournal::number(double(bitsFloat(value))) : std::to_string(value);
    m_journal->write(moduleName(m), channel, item ? item : std::to_string(dataId), text, flags);
}

// Entries carry the channel -1, which marks the module as a whole. Unknown identifiers are logged
// too, under one common name.
void CanSystem::journalModuleWrite(const Module &m, quint16 dataId, quint32 value)
{
    if (!m_journal)
        return;
    const char *item = "unknown";
    switch (dataId) {
    case 0x1001:
    case 0x1081:
        item = "Control";
        break;
    case 0x1002:
    case 0x1082:
        item = "EventStatus";
        break;
    case 0x1003:
    case 0x1083:
        item = "EventMask";
        break;
    case 0x1204:
        item = "SampleRate";
        break;
    case 0x1205:
        item = "DigitalFilter";
        break;
    case 0x1100:
        item = "VoltageRampSpeed";
        break;
    case 0x1101:
        item = "CurrentRampSpeed";
        break;
    default:
        break;
    }
    const std::string text =
        isFloatItem(dataId) ? SimJournal::number(double(bitsFloat(value))) : std::to_string(value);
    m_journal->write(moduleName(m), -1, item, text);
}

// Decides whether a loss planned with drop-read applies, and uses it up. The count falls by one
// per lost read and at 0 the entry goes, so a count of 2 loses two reads and lets the third
// through.
bool CanSystem::dropRead(const Module &m, const CanFrame &f, quint16 dataId)
{
    // Single channel reads only (a group read carries bit 13); the 32-bit variant of a
    // register counts as the register.
    if (!(f.id & 1u) || (dataId & 0x2000))
        return false;
    const quint16 plain = quint16(dataId & ~0x80u);
    for (int i = 0; i < m_droppedReads.size(); ++i) {
        DroppedRead &d = m_droppedReads[i];
        if (d.line != m.line || d.address != m.address || d.dataId != plain)
            continue;
        const int channel = f.payload.size() > 2 ? quint8(f.payload[2]) : -1;
        // removeAt() ends the life of the element behind d, so d must not be used after it.
        if (--d.count <= 0)
            m_droppedReads.removeAt(i);
        if (m_journal)
            m_journal->event(moduleName(m), channel, "DropRead", std::to_string(plain));
        return true;
    }
    return false;
}
