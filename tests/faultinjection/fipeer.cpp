#include "fipeer.h"

#include "basemodule.h"

#include <QHash>
#include <QRegularExpression>

namespace fi {

QString eventName(Event event)
{
    switch (event) {
    case Event::Trip:
        return QStringLiteral("a channel trips");
    case Event::LoseAnswer:
        return QStringLiteral("one answer is lost");
    case Event::ShortSilence:
        return QStringLiteral("a silence shorter than the time-out");
    case Event::LongSilence:
        return QStringLiteral("a silence longer than the time-out");
    case Event::BusError:
        return QStringLiteral("a bus error on one read");
    case Event::LogOffOn:
        return QStringLiteral("the module logs off and on");
    case Event::OtherClient:
        return QStringLiteral("another client changes a value");
    case Event::DropConnection:
        return QStringLiteral("the connection drops and returns");
    }
    return QString();
}

QString FaultPeer::notOffered(Event event) const
{
    return QStringLiteral("%1: not offered by the %2 simulator")
        .arg(eventName(event), QString::fromLatin1(m_backEnd));
}

bool FaultPeer::busError(const QByteArray &, int, int, QString *error)
{
    return refuse(Event::BusError, error);
}

bool FaultPeer::logOff(const QByteArray &, bool, QString *error)
{
    return refuse(Event::LogOffOn, error);
}

bool FaultPeer::dropConnection(QString *error)
{
    return refuse(Event::DropConnection, error);
}

bool FaultPeer::failRead(const QByteArray &, int, Read read, QString *error)
{
    *error = QStringLiteral("the %1 simulator cannot make a read of the %2 fail")
                 .arg(QString::fromLatin1(m_backEnd), readName(read));
    return false;
}

namespace {

QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 9);
}

// A module control word: the clear (bit 6) acts once.
constexpr quint32 ClearBit = 0x40;
constexpr quint32 StopBit = 0x4;
constexpr quint32 AdjustmentBit = 0x1000;
constexpr quint32 KillBit = 0x4000;

void word(const Entry &entry, Meaning *m, quint32 oneShot = 0)
{
    const QByteArray v = entry.value.toUpper();
    m->word = v == "ENABLE" || v == "ON" ? 1u
        : v == "DISABLE" || v == "OFF"   ? 0u
                                         : entry.value.toUInt(nullptr, 0);
    m->oneShot = oneShot;
}

// What the module control word's commands name, as bits of that word.
QList<FaultPeer::Named> controlWordNamed(EntryInfo::Names names, const QByteArray &item)
{
    switch (names) {
    case EntryInfo::ClearEvents:
        return {{item, -1, ClearBit, ClearBit}};
    case EntryInfo::KillEnable:
        return {{item, -1, KillBit, KillBit}};
    case EntryInfo::KillDisable:
        return {{item, -1, KillBit, 0}};
    case EntryInfo::FineOn:
        return {{item, -1, AdjustmentBit, AdjustmentBit}};
    case EntryInfo::FineOff:
        return {{item, -1, AdjustmentBit, 0}};
    default:
        return {};
    }
}

// The word of a channel control write: bit 3 asks for on, bit 5 for emergency off.
void controlWord(quint32 word, Meaning *m)
{
    m->on = (word & 0x8u) != 0;
    m->emergency = (word & 0x20u) != 0;
}

// HAL over SCPI, the legacy device and the remote service: one varn-scpi-sim device.
class ScpiFault : public FaultPeer
{
public:
    explicit ScpiFault(const QByteArray &backEnd)
    {
        m_backEnd = backEnd;
        m_peer = makePeer(backEnd);
    }
    bool offers(Event event) const override
    {
        switch (event) {
        case Event::Trip:
        case Event::LoseAnswer:
        case Event::ShortSilence:
        case Event::LongSilence:
        case Event::OtherClient:
            return true;
        case Event::DropConnection:
            return m_backEnd != "legacy";
        default:
            return false;
        }
    }
    // The legacy library sends only the raw "Read" and "Write" commands and refuses every
    // item write: the run counts each as an item the back-end does not have, so that the
    // operator must be told.
    bool markerWrites() const override { return m_backEnd != "legacy"; }
    bool hasItem(Quantity quantity) const override
    {
        return m_backEnd != "legacy" && FaultPeer::hasItem(quantity);
    }
    bool switchesChannels() const override { return m_backEnd != "legacy"; }
    QByteArray journalModule(BaseModule *) const override { return "0"; }
    Meaning meaning(const Entry &entry) const override
    {
        Meaning m;
        const double v = entry.value.toDouble();
        if (entry.item == "VoltageSet")
            m.values.append({Quantity::VoltageSet, v});
        else if (entry.item == "CurrentSet")
            m.values.append({Quantity::CurrentSet, v});
        else if (entry.item == "VoltageBounds")
            m.values.append({Quantity::VoltageBound, v});
        else if (entry.item == "CurrentBounds")
            m.values.append({Quantity::CurrentBound, v});
        else if (entry.item == "TripTimeMs")
            m.values.append({Quantity::TripTime, v});
        else if (entry.item == "TripAction")
            m.values.append({Quantity::TripAction, v});
        else if (entry.item == "InhibitAction")
            m.values.append({Quantity::InhibitAction, v});
        else if (entry.item == "On")
            m.on = entry.value == "1";
        else if (entry.item == "Emergency")
            m.emergency = entry.value == "1";
        else if (entry.item == "KillEnable" || entry.item == "Adjustment"
            || entry.item == "EventMask" || entry.item == "ModuleEventMask")
            word(entry, &m);
        else if (entry.item == "EventStatus" || entry.item == "ModuleEventStatus")
            word(entry, &m, ~0u);
        else if (entry.item == "Clear")
            m.word = m.oneShot = 1;
        return m;
    }
    QList<Named> named(EntryInfo::Names names, int channel) const override
    {
        // The legacy library writes none of these words.
        if (m_backEnd == "legacy")
            return {};
        switch (names) {
        case EntryInfo::ClearEvents:
            if (channel >= 0)
                return {{"EventStatus", channel, ~0u, ~0u}};
            return {{"Clear", -1, 1, 1}, {"ModuleEventStatus", -1, ~0u, ~0u}};
        case EntryInfo::KillEnable:
        case EntryInfo::KillDisable:
            return {{"KillEnable", -1, 1, names == EntryInfo::KillEnable ? 1u : 0u}};
        case EntryInfo::FineOn:
        case EntryInfo::FineOff:
            return {{"Adjustment", -1, 1, names == EntryInfo::FineOn ? 1u : 0u}};
        case EntryInfo::Mask:
            return {{channel >= 0 ? "EventMask" : "ModuleEventMask", channel, 0, 0}};
        default:
            return {};
        }
    }
    bool failRead(const QByteArray &, int, Read, QString *error) override
    {
        // The device misses the answer to whatever is asked next.
        return control("drop-next", error);
    }
    // The SCPI answer time-out (2000 ms) and the window's poll interval (500 ms).
    int lostWithinMs() const override { return 2000 + 500; }
    // The remote client does not connect again once the service closed its connection
    // (every later exchange is empty), and the window starts no new access on its own.
    bool endsConnection(Event event) const override
    {
        return m_backEnd == "remote" && event == Event::DropConnection;
    }
    bool trip(const QByteArray &, int channel, QString *error) override
    {
        return control("set " + QByteArray::number(channel) + " Trip 1", error);
    }
    bool loseAnswer(const QByteArray &, bool, QString *error) override
    {
        return control("drop-next", error);
    }
    bool silence(const QByteArray &, bool silent, QString *error) override
    {
        return control(silent ? "silent 1" : "silent 0", error);
    }
    bool other(
        const QByteArray &, int channel, Quantity quantity, double si, QString *error) override
    {
        const char *name = quantity == Quantity::CurrentSet ? "CurrentSet" : "VoltageSet";
        return control("set " + QByteArray::number(channel) + ' ' + name + ' ' + number(si), error);
    }
    bool dropConnection(QString *error) override
    {
        if (m_backEnd == "remote") {
            // The service closes the client's connection; the device stays as it is.
            auto *remote = static_cast<RemotePeer *>(m_peer.get());
            if (!remote->service.command("close-next")) {
                *error = remote->service.errorString();
                return false;
            }
            return m_peer->journalEvent("-", -1, "ServiceDrop", "1", error);
        }
        if (m_backEnd == "legacy")
            return refuse(Event::DropConnection, error);
        return control("drop", error);
    }
};

// HAL over CAN: varn-can-sim with one module of four channels at line 0, address 3.
class CanFault : public FaultPeer
{
public:
    CanFault()
    {
        m_backEnd = "can";
        m_peer = makePeer(m_backEnd);
    }
    bool offers(Event event) const override { return event != Event::DropConnection; }
    QByteArray journalModule(BaseModule *module) const override
    {
        return module ? module->address().toLatin1() : QByteArray("0.3");
    }
    Meaning meaning(const Entry &entry) const override
    {
        Meaning m;
        const double v = entry.value.toDouble();
        if (entry.item == "EventMask")
            word(entry, &m);
        else if (entry.item == "EventStatus")
            word(entry, &m, ~0u);
        if (entry.channel < 0) {
            if (entry.item == "Control")
                word(entry, &m, ClearBit);
            else if (entry.item == "VoltageRampSpeed")
                m.values.append({Quantity::VoltageRamp, v});
            else if (entry.item == "CurrentRampSpeed")
                m.values.append({Quantity::CurrentRamp, v});
            return m;
        }
        if (entry.item == "Control")
            controlWord(entry.value.toUInt(), &m);
        else if (entry.item == "VoltageSet")
            m.values.append({Quantity::VoltageSet, v});
        else if (entry.item == "CurrentSet")
            m.values.append({Quantity::CurrentSet, v});
        else if (entry.item == "VoltageBounds")
            m.values.append({Quantity::VoltageBound, v});
        else if (entry.item == "CurrentBounds")
            m.values.append({Quantity::CurrentBound, v});
        else if (entry.item == "TripTime")
            m.values.append({Quantity::TripTime, v});
        else if (entry.item == "TripAction")
            m.values.append({Quantity::TripAction, v});
        else if (entry.item == "InhibitAction")
            m.values.append({Quantity::InhibitAction, v});
        return m;
    }
    // A read request waits 50 module visits, a channel group read 500; more than three
    // time-outs in a row stop the module. With one module on one line a visit comes every
    // few frame slots of 1 ms; the window's crate refresh looks once a second.
    int lostWithinMs() const override { return 4000 + 1000; }
    bool hasItem(Quantity quantity) const override
    {
        return quantity == Quantity::VoltageRamp || quantity == Quantity::CurrentRamp
            || FaultPeer::hasItem(quantity);
    }
    QList<Named> named(EntryInfo::Names names, int channel) const override
    {
        if (names == EntryInfo::ClearEvents && channel >= 0)
            return {{"EventStatus", channel, ~0u, ~0u}};
        if (names == EntryInfo::ClearEvents)
            return {{"Control", -1, ClearBit, ClearBit}, {"EventStatus", -1, ~0u, ~0u}};
        if (names == EntryInfo::Mask)
            return {{"EventMask", channel, 0, 0}};
        if (names == EntryInfo::NominalValues)
            return {{"Control", -1, StopBit, StopBit}, {"Control", -1, StopBit, 0}};
        return controlWordNamed(names, "Control");
    }
    // The answer to the next single read of the value.
    bool failRead(const QByteArray &module, int, Read read, QString *error) override
    {
        static const QHash<int, const char *> ids = {{int(Read::ChannelControl), "4001"},
            {int(Read::ChannelMask), "4003"}, {int(Read::VoltageSet), "4100"},
            {int(Read::CurrentSet), "4101"}, {int(Read::ModuleControl), "1001"},
            {int(Read::ModuleMask), "1003"}, {int(Read::VoltageRamp), "1100"},
            {int(Read::CurrentRamp), "1101"}};
        const char *id = ids.value(int(read));
        if (!id)
            return FaultPeer::failRead(module, -1, read, error);
        return control("drop-read " + place(module) + ' ' + id + " 1", error);
    }
    int shortSilenceMs() const override { return 300; }
    bool silenceIsConnectionWide() const override { return false; }
    bool trip(const QByteArray &module, int channel, QString *error) override
    {
        return control("trip " + place(module) + ' ' + QByteArray::number(channel), error);
    }
    // The answer to the next single read of a channel's control word: the read that follows a
    // trip or a switch.
    bool loseAnswer(const QByteArray &module, bool everyReadBack, QString *error) override
    {
        if (everyReadBack)
            return control("drop-read " + place(module) + " 4006 1000000", error);
        return control("drop-read " + place(module) + " 4001 1", error);
    }
    bool silence(const QByteArray &module, bool silent, QString *error) override
    {
        return control("silent " + place(module) + (silent ? " 1" : " 0"), error);
    }
    // The adapter refuses the next frame the host sends, which is most often a read.
    bool busError(const QByteArray &, int, int, QString *error) override
    {
        return control("writeerror", error);
    }
    // Silent until the library stops the module, then back: the module logs on again.
    bool logOff(const QByteArray &module, bool off, QString *error) override
    {
        return silence(module, off, error);
    }
    bool other(const QByteArray &module, int channel, Quantity quantity, double si,
        QString *error) override
    {
        const char *name = quantity == Quantity::CurrentSet ? "CurrentSet"
            : quantity == Quantity::VoltageBound            ? "VoltageBounds"
                                                            : "VoltageSet";
        return control("other " + place(module) + ' ' + QByteArray::number(channel) + ' ' + name
                + ' ' + number(si),
            error);
    }

private:
    static QByteArray place(const QByteArray &module)
    {
        QByteArray text = module;
        return text.replace('.', ' ');
    }
};

// SNMP: varn-snmp-sim's crate with modules in slots 0 (16 channels), 1 (8) and 4 (12).
class SnmpFault : public FaultPeer
{
public:
    SnmpFault()
    {
        m_backEnd = "snmp";
        m_peer = makePeer(m_backEnd);
    }
    bool offers(Event event) const override
    {
        return event != Event::BusError && event != Event::DropConnection;
    }
    bool hasItem(Quantity quantity) const override
    {
        return quantity != Quantity::VoltageNominal && quantity != Quantity::CurrentNominal
            && quantity != Quantity::VoltageRamp && quantity != Quantity::CurrentRamp;
    }
    QByteArray journalModule(BaseModule *module) const override
    {
        static const QRegularExpression slot(QStringLiteral("(\\d+)$"));
        const auto match = module ? slot.match(module->address()) : QRegularExpressionMatch();
        return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray("0");
    }
    Meaning meaning(const Entry &entry) const override
    {
        Meaning m;
        const double v = entry.value.toDouble();
        if (entry.channel < 0)
            return m;
        if (entry.item == "outputVoltage") {
            m.values.append({Quantity::VoltageSet, v});
        } else if (entry.item == "outputCurrent") {
            m.values.append({Quantity::CurrentSet, v});
        } else if (entry.item == "outputSupervisionMaxTerminalVoltage") {
            m.values.append({Quantity::VoltageBound, v});
        } else if (entry.item == "outputSupervisionMaxCurrent") {
            m.values.append({Quantity::CurrentBound, v});
        } else if (entry.item == "outputTripTimeMaxCurrent") {
            m.values.append({Quantity::TripTime, v});
        } else if (entry.item == "outputSupervisionBehavior") {
            // One word for both: the delayed trip in bits 6 and 7, the inhibit in 12 and 13.
            const int word = entry.value.toInt();
            m.values.append({Quantity::TripAction, double((word >> 6) & 3)});
            m.values.append({Quantity::InhibitAction, double((word >> 12) & 3)});
        } else if (entry.item == "outputSwitch") {
            switch (entry.value.toInt()) {
            case 0:
                m.on = false;
                break;
            case 1:
                m.on = true;
                break;
            case 2:
                m.emergency = false;
                break;
            case 3:
                m.emergency = true;
                break;
            default:
                break;
            }
        }
        return m;
    }
    bool failRead(const QByteArray &module, int, Read read, QString *error) override
    {
        static const QHash<int, const char *> names = {{int(Read::VoltageSet), "outputVoltage"},
            {int(Read::CurrentSet), "outputCurrent"}, {int(Read::ChannelControl), "outputStatus"},
            {int(Read::VoltageMeasured), "outputMeasurementTerminalVoltage"}};
        const char *name = names.value(int(read));
        if (!name)
            return FaultPeer::failRead(module, -1, read, error);
        return control(QByteArray("drop-next ") + name, error);
    }
    // The crate library waits 600 ms for an answer; the window asks the crate once a second.
    int lostWithinMs() const override { return 600 + 1000; }
    int shortSilenceMs() const override { return 250; }
    bool trip(const QByteArray &module, int channel, QString *error) override
    {
        return control("trip " + QByteArray::number(module.toInt() * 100 + channel), error);
    }
    // The answer to the next bulk read of the set voltages, which the table shows.
    bool loseAnswer(const QByteArray &, bool, QString *error) override
    {
        return control("drop-next outputVoltage", error);
    }
    bool silence(const QByteArray &, bool silent, QString *error) override
    {
        return control(silent ? "silent 1" : "silent 0", error);
    }
    // The module leaves its slot and comes back.
    bool logOff(const QByteArray &module, bool off, QString *error) override
    {
        return control((off ? "empty " : "restore ") + module, error);
    }
    // One module of the crate stops answering: it leaves its slot.
    bool silencesOneModule() const override { return true; }
    bool silenceOne(const QByteArray &module, bool silent, QString *error) override
    {
        return logOff(module, silent, error);
    }
    bool other(const QByteArray &module, int channel, Quantity quantity, double si,
        QString *error) override
    {
        const char *name = quantity == Quantity::CurrentSet ? "outputCurrent"
            : quantity == Quantity::VoltageBound            ? "outputSupervisionMaxTerminalVoltage"
                                                            : "outputVoltage";
        return control("set " + QByteArray(name) + ' '
                + QByteArray::number(module.toInt() * 100 + channel + 1) + ' ' + number(si),
            error);
    }
};

// VME through one bridge: two modules of one class at 0x4000 and 0x4800.
class VmeFault : public FaultPeer
{
public:
    explicit VmeFault(int bridge)
        : m_wide(bridge != 0)
    {
        m_backEnd = bridge == 0 ? "vme-vmusb" : "vme-v1718";
        m_peer = std::make_unique<VmePeer>(bridge, true);
    }
    bool offers(Event event) const override { return event != Event::LogOffOn; }
    bool hasItem(Quantity quantity) const override
    {
        // Class 29 keeps its hardware nominal values where the delayed-trip groups would lie;
        // no module keeps an inhibit action.
        if (quantity == Quantity::InhibitAction)
            return false;
        if (quantity == Quantity::TripAction || quantity == Quantity::TripTime)
            return !m_wide;
        return true;
    }
    QByteArray journalModule(BaseModule *module) const override
    {
        static const QRegularExpression base(QStringLiteral("0x([0-9a-fA-F]+)"));
        const auto match = module ? base.match(module->address()) : QRegularExpressionMatch();
        return match.hasMatch() ? QByteArray::number(match.captured(1).toUInt(nullptr, 16), 16)
                                : QByteArray("4000");
    }
    Meaning meaning(const Entry &entry) const override
    {
        Meaning m;
        const double v = entry.value.toDouble();
        if (entry.item == "EventMask" || entry.item == "ModuleEventMask"
            || entry.item == "EventChannelMask" || entry.item == "EventGroupMask")
            word(entry, &m);
        else if (entry.item.endsWith("Status"))
            word(entry, &m, ~0u);
        if (entry.channel < 0) {
            if (entry.item == "ModuleControl")
                word(entry, &m, ClearBit);
            else if (entry.item == "VoltageRamp")
                m.values.append({Quantity::VoltageRamp, v});
            else if (entry.item == "CurrentRamp")
                m.values.append({Quantity::CurrentRamp, v});
            return m;
        }
        if (entry.item == "Control")
            controlWord(entry.value.toUInt(), &m);
        else if (entry.item == "VoltageSet" || entry.item == "AllVoltageSet")
            m.values.append({Quantity::VoltageSet, v});
        else if (entry.item == "CurrentSet" || entry.item == "AllCurrentSet")
            m.values.append({Quantity::CurrentSet, v});
        else if (entry.item == "AllOn")
            m.on = v != 0.0;
        else if (entry.item == "AllEmergencyOff")
            m.emergency = v != 0.0;
        else if (entry.item == "VoltageBound")
            m.values.append({Quantity::VoltageBound, v});
        else if (entry.item == "CurrentBound")
            m.values.append({Quantity::CurrentBound, v});
        else if (entry.item == "VoltageNominal")
            m.values.append({Quantity::VoltageNominal, v});
        else if (entry.item == "CurrentNominal")
            m.values.append({Quantity::CurrentNominal, v});
        else if (entry.item == "GroupType") {
            // The one-channel group of the channel's number carries its delayed trip.
            const uint type = entry.value.toUInt();
            if (type >= 0xC000) {
                m.values.append({Quantity::TripAction, double((type >> 12) & 3)});
                m.values.append({Quantity::TripTime, double(type & 0xFFF)});
            } else {
                m.values.append({Quantity::TripAction, 0.0});
            }
        }
        return m;
    }
    // No answer time-out: a module that left the bus reads as nothing at once; the window
    // asks for every module's vendor word once a second, and polls every 500 ms.
    int lostWithinMs() const override { return 1000 + 500; }
    int shortSilenceMs() const override { return 150; }
    // The bridge stays connected while a module leaves the bus.
    bool silenceIsConnectionWide() const override { return false; }
    bool trip(const QByteArray &module, int channel, QString *error) override
    {
        return control("TRIP " + module + ' ' + QByteArray::number(channel), error);
    }
    bool loseAnswer(const QByteArray &, bool, QString *error) override
    {
        return control("DROPNEXT", error);
    }
    bool silence(const QByteArray &module, bool silent, QString *error) override
    {
        return control((silent ? "VANISH " : "RETURN ") + module, error);
    }
    bool busError(const QByteArray &module, int channel, int kind, QString *error) override
    {
        const quint32 base = module.toUInt(nullptr, 16);
        // The high word of the channel's voltage set, or the vendor word at 92.
        const quint32 offset =
            (kind & 1) ? 92 : (m_wide ? 256 + 64 * channel + 16 : 96 + 48 * channel + 8);
        return control(
            "FAULT BUSREAD " + QByteArray::number(base + offset, 16) + ((kind & 1) ? " 1" : " 3"),
            error);
    }
    bool other(const QByteArray &module, int channel, Quantity quantity, double si,
        QString *error) override
    {
        const char *name = quantity == Quantity::CurrentSet ? "CurrentSet"
            : quantity == Quantity::VoltageBound            ? "VoltageBound"
                                                            : "VoltageSet";
        return control(
            "OTHER " + module + ' ' + QByteArray::number(channel) + ' ' + name + ' ' + number(si),
            error);
    }
    bool dropConnection(QString *error) override { return control("DROP OTHERS", error); }
    QList<Entry> expand(const QList<Entry> &journal) const override
    {
        // The registers that set every channel of the module: the simulator journals the
        // register alone (and a channel's control word only where its on state changed).
        QList<Entry> expanded;
        for (const Entry &entry : journal) {
            expanded.append(entry);
            if (entry.kind != Entry::Write || entry.channel >= 0
                || !(entry.item == "AllOn" || entry.item == "AllEmergencyOff"
                    || entry.item == "AllVoltageSet" || entry.item == "AllCurrentSet"))
                continue;
            for (int channel = 0; channel < (m_wide ? 3 : 4); ++channel) {
                Entry each = entry;
                each.channel = channel;
                expanded.append(each);
            }
        }
        return expanded;
    }
    QList<Named> named(EntryInfo::Names names, int channel) const override
    {
        if (names == EntryInfo::ClearEvents && channel >= 0)
            return {{"EventStatus", channel, ~0u, ~0u}};
        if (names == EntryInfo::ClearEvents)
            return {{"ModuleControl", -1, ClearBit, ClearBit}, {"ModuleEventStatus", -1, ~0u, ~0u},
                {"EventChannelStatus", -1, ~0u, ~0u}, {"EventGroupStatus", -1, ~0u, ~0u}};
        if (names == EntryInfo::Mask)
            return {{channel >= 0 ? "EventMask" : "ModuleEventMask", channel, 0, 0}};
        if (names == EntryInfo::NominalValues)
            return {{"ModuleControl", -1, StopBit, StopBit}, {"ModuleControl", -1, StopBit, 0}};
        return controlWordNamed(names, "ModuleControl");
    }
    // A bus error on the next reads of the register that holds the value.
    bool failRead(const QByteArray &module, int channel, Read read, QString *error) override
    {
        struct Offsets
        {
            quint32 control, eventMask, voltageRamp, currentRamp, supply, temperature;
            quint32 block, blockSize, chControl, chEventMask, chVoltageSet, chCurrentSet,
                chVoltageMeasure, chVoltageNominal;
        };
        static const Offsets narrow = {2, 6, 20, 24, 36, 48, 96, 48, 2, 6, 8, 12, 16, 32};
        static const Offsets wide = {12, 8, 32, 36, 64, 76, 256, 64, 12, 8, 16, 20, 24, 48};
        const Offsets &o = m_wide ? wide : narrow;
        const quint32 block = o.block + o.blockSize * quint32(qMax(0, channel));
        quint32 offset = 0;
        switch (read) {
        case Read::VoltageSet:
            offset = block + o.chVoltageSet;
            break;
        case Read::CurrentSet:
            offset = block + o.chCurrentSet;
            break;
        case Read::ChannelControl:
            offset = block + o.chControl;
            break;
        case Read::ChannelMask:
            offset = block + o.chEventMask;
            break;
        case Read::VoltageNominal:
            offset = block + o.chVoltageNominal;
            break;
        case Read::VoltageMeasured:
            offset = block + o.chVoltageMeasure;
            break;
        case Read::ModuleControl:
            offset = o.control;
            break;
        case Read::ModuleMask:
            offset = o.eventMask;
            break;
        case Read::VoltageRamp:
            offset = o.voltageRamp;
            break;
        case Read::CurrentRamp:
            offset = o.currentRamp;
            break;
        case Read::Temperature:
            offset = o.temperature;
            break;
        case Read::Supplies:
            offset = o.supply;
            break;
        case Read::None:
            return FaultPeer::failRead(module, channel, read, error);
        }
        return control(
            "FAULT BUSREAD " + QByteArray::number(module.toUInt(nullptr, 16) + offset, 16) + " 3",
            error);
    }

private:
    bool m_wide;
};

// OPC: varn-opc-sim's Line0.Module00 (8 channels, kV and µA) and Line0.Module01 (4, V, mA).
class OpcFault : public FaultPeer
{
public:
    OpcFault()
    {
        m_backEnd = "opc";
        m_peer = makePeer(m_backEnd);
    }
    bool offers(Event event) const override
    {
        return event != Event::BusError && event != Event::LogOffOn;
    }
    QByteArray journalModule(BaseModule *module) const override
    {
        return module ? module->address().toLatin1() : QByteArray("Line0.Module00");
    }
    Meaning meaning(const Entry &entry) const override
    {
        Meaning m;
        if (entry.channel < 0)
            return m;
        // The server speaks kV and µA for the first module, V and mA for the second.
        const bool first = entry.module.endsWith("00");
        const double v = entry.value.toDouble();
        if (entry.item == "VSet")
            m.values.append({Quantity::VoltageSet, first ? v * 1e3 : v});
        else if (entry.item == "ISet")
            m.values.append({Quantity::CurrentSet, first ? v * 1e-6 : v * 1e-3});
        else if (entry.item == "DelayedTripTime")
            m.values.append({Quantity::TripTime, v});
        else if (entry.item == "DelayedTripAction")
            m.values.append({Quantity::TripAction, v});
        else if (entry.item == "ExternalInhibitAction")
            m.values.append({Quantity::InhibitAction, v});
        else if (entry.item == "On")
            m.on = entry.value == "1";
        else if (entry.item == "Emergency")
            m.emergency = entry.value == "1";
        return m;
    }
    // The client library waits 2000 ms for the server; the window polls every 500 ms.
    int lostWithinMs() const override { return 2000 + 500; }
    bool trip(const QByteArray &module, int channel, QString *error) override
    {
        return control("trip " + module + ' ' + QByteArray::number(channel), error);
    }
    // The answer to the next read of a set voltage, which the table shows.
    bool loseAnswer(const QByteArray &, bool, QString *error) override
    {
        return control("fault drop-next .VSet", error);
    }
    // The client library closes its line to the server when an answer does not come or the
    // server drops it, and an OPC connection is made once (a failed one stays failed until
    // the operator connects again).
    bool endsConnection(Event event) const override
    {
        return event == Event::LoseAnswer || event == Event::DropConnection
            || event == Event::LongSilence;
    }
    bool silence(const QByteArray &, bool silent, QString *error) override
    {
        return control(silent ? "fault silent 1" : "fault silent 0", error);
    }
    // The client waits for its answer in the window's thread, so the server ends the stall.
    bool shortSilence(const QByteArray &, bool silent, QString *error) override
    {
        return !silent || control("fault stall " + QByteArray::number(shortSilenceMs()), error);
    }
    bool other(const QByteArray &module, int channel, Quantity quantity, double si,
        QString *error) override
    {
        const bool first = module.endsWith("00");
        const bool current = quantity == Quantity::CurrentSet;
        const double value = current ? si * (first ? 1e6 : 1e3) : si * (first ? 1e-3 : 1.0);
        return control("put " + module + ".ch" + QByteArray::number(channel).rightJustified(2, '0')
                + (current ? ".ISet " : ".VSet ") + number(value),
            error);
    }
    bool dropConnection(QString *error) override { return control("drop", error); }
};

} // namespace

std::unique_ptr<FaultPeer> FaultPeer::make(const QByteArray &backEnd)
{
    if (backEnd == "scpi" || backEnd == "legacy" || backEnd == "remote")
        return std::make_unique<ScpiFault>(backEnd);
    if (backEnd == "can")
        return std::make_unique<CanFault>();
    if (backEnd == "snmp")
        return std::make_unique<SnmpFault>();
    if (backEnd == "vme-vmusb")
        return std::make_unique<VmeFault>(0);
    if (backEnd == "vme-v1718")
        return std::make_unique<VmeFault>(1);
    if (backEnd == "opc")
        return std::make_unique<OpcFault>();
    return nullptr;
}

} // namespace fi
