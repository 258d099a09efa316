/*
 * Holds a simulated server's items in one table of typed values keyed by name, and adds the
 * behaviour a client would see behind them. addModule and addCrate fill the table first; client
 * reads and writes then go through get and set, while put and peek reach the stored values
 * directly. A client write is checked, stored and then handed to afterSet, which spreads its
 * effect to other items or to the module's group state. advance is called with elapsed time and
 * derives measured voltage, current and status from the switches and set values. For the journal,
 * a caller takes switchedOn before the write and passes it to journalSet afterwards. trip,
 * journalSet and advance share the set of tripped channels.
 */
#include "opcitems.h"

#include "simjournal.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// Bits of a channel's Status word, which advance puts together. A channel that is on and settled
// shows 8 + 128 = 136, one that is on and ramping 8 + 16 = 24. The trip bit, 8192, is also set in
// EventStatus by trip.
constexpr int statusOn = 1 << 3;
constexpr int statusRamping = 1 << 4;
constexpr int statusEmergency = 1 << 5;
constexpr int statusConstantVoltage = 1 << 7;
constexpr int statusCurrentTrip = 1 << 13;

// Module "M" and channel 3 give "M.ch03.", with the trailing dot, so an item name can be appended
// directly. The same string is the key in m_tripped, so every lookup has to build it here to
// match.
QByteArray channelPrefix(const QByteArray &module, int channel)
{
    return module + ".ch" + QByteArray::number(channel).rightJustified(2, '0') + '.';
}

// The choice decides the bytes a client receives: a micro sign is the single byte B5 in Latin-1,
// but C2 B5 when the text came with the "utf8:" prefix.
QByteArray storedUnit(const QString &text)
{
    if (text.startsWith(QLatin1String("utf8:")))
        return text.mid(5).toUtf8();
    return text.toLatin1();
}

} // namespace

OpcItems::OpcItems()
{
    define("Status.CAN", 's', 0, "OK");
    define("Status.LiveInsertionMode", 'b', 0);
}

bool OpcItems::isType(char type)
{
    return type == 'b' || type == 'y' || type == 'w' || type == 'l' || type == 'f' || type == 's';
}

// The result is built in a local and copied out at the end, so a refused text leaves *spec
// untouched and sets *error. "M,8,V,mA" is accepted and keeps the default device class.
bool OpcItems::parseModuleSpec(const QString &text, ModuleSpec *spec, QString *error)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // The two flags start differently on purpose: the channel count is required, while the class
    // is optional and counts as good unless a fifth field fails to parse.
    bool channelsOk = false;
    bool classOk = true;
    ModuleSpec result;
    if (parts.size() >= 4) {
        result.name = parts.at(0).toLatin1();
        result.channels = parts.at(1).toInt(&channelsOk);
        result.voltageUnit = storedUnit(parts.at(2));
        result.currentUnit = storedUnit(parts.at(3));
        if (parts.size() >= 5)
            result.deviceClass = parts.at(4).toInt(&classOk);
    }
    if (parts.size() < 4 || parts.size() > 5 || result.name.isEmpty() || !channelsOk
        || result.channels < 0 || result.channels > 64 || !classOk) {
        *error =
            QStringLiteral("bad module \"%1\": want name,channels,vunit,iunit[,class]").arg(text);
        return false;
    }
    *spec = result;
    return true;
}

// Inserting replaces an entry of the same name, so defining an item again resets its type and
// value.
void OpcItems::define(const QByteArray &name, char type, double number, const QByteArray &text)
{
    Item item;
    item.type = type;
    item.number = number;
    item.text = text;
    m_items.insert(name, item);
}

void OpcItems::addModule(const ModuleSpec &spec)
{
    Module module;
    module.spec = spec;
    m_modules.append(module);

    const QByteArray m = spec.name + '.';
    // The module is already in the list here, so the first one gets serial 5001.
    const QByteArray serial = QByteArray::number(5000 + m_modules.size());
    define(m + "Alive", 'b', 1);
    define(m + "AlarmInformation", 'y', 0);
    define(m + "FirmwareName", 's', 0, "E08F2");
    define(m + "DeviceID", 's', 0, serial);
    define(m + "SoftwareID", 's', 0, "5.12");
    define(m + "doClear", 'b', 0);
    define(m + "BoardTemp", 'f', 31.5);
    define(m + "Supply5V", 'f', 5.02);
    define(m + "Supply24V", 'f', 24.1);
    define(m + "ADCSmplsPScnd", 'w', 50);
    define(m + "DigitalFilter", 'w', 64);
    define(m + "HardwareVLimit", 'f', 100);
    define(m + "HardwareILimit", 'f', 100);
    define(m + "Status", 'w', 0x7780); // supply, temperature, module and safety loop good
    define(m + "EventStatus", 'w', 0);
    define(m + "EventChannelStatus", 'w', 0);
    define(m + "EventChannelMask", 'w', 0);
    define(m + "EventMask", 'w', 0);
    define(m + "RampSpeed", 'f', 10);
    define(m + "IRampSpeed", 'f', 50);
    define(m + "setKillEnable", 'b', 0);
    define(m + "setAdjust", 'b', 1);
    define(m + "VSetAllChannels", 'f', 0);
    define(m + "ISetAllChannels", 'f', 0);
    define(m + "doMultiplex", 'b', 0);
    define(m + "setR1", 'b', 0);
    define(m + "setR2", 'b', 0);
    define(m + "FactoryMode", 'l', 0);
    define(m + "CAN_WRITE", 's', 0);
    define(m + "GroupNumber", 'y', 0);
    define(m + "GroupVariable", 'l', 0);
    define(m + "DeviceClass", 'y', spec.deviceClass);
    // The log level belongs to the part of the name before the first dot: "Line0.Module00" defines
    // "Line0.LogLevel". Modules that share this part share the item, and adding another sets it
    // back to 2.
    const int dot = spec.name.indexOf('.');
    define((dot < 0 ? spec.name : spec.name.left(dot)) + ".LogLevel", 'w', 2);

    // Voltages are kept in the module's own unit, so the same nominal is 3.0 in kV and 3000 in any
    // other unit. The match is exact, including case.
    const bool kilo = spec.voltageUnit == "kV";
    for (int ch = 0; ch < spec.channels; ++ch) {
        const QByteArray c = channelPrefix(spec.name, ch);
        define(c + "Status", 'w', 0);
        define(c + "EventStatus", 'w', 0);
        define(c + "EventMask", 'w', 0);
        define(c + "On", 'b', 0);
        define(c + "Emergency", 'b', 0);
        define(c + "setExternalMeas", 'b', 0);
        define(c + "setRipple", 'b', 0);
        define(c + "NominalV", 'f', kilo ? 3.0 : 3000.0);
        define(c + "NominalI", 'f', 1000);
        define(c + "VSet", 'f', 0);
        define(c + "VMeas", 'f', 0);
        define(c + "ISet", 'f', 500);
        define(c + "IMeas", 'f', 0);
        define(c + "DelayedTripAction", 'y', 0);
        define(c + "DelayedTripTime", 'w', 0);
        define(c + "ExternalInhibitAction", 'y', 0);
        // Units are kept apart from the items; get looks them up when a name ends in "#100". An
        // item without an entry here has no unit to answer.
        for (const char *item : {"NominalV", "VSet", "VMeas"})
            m_units.insert(c + item, spec.voltageUnit);
        for (const char *item : {"NominalI", "ISet", "IMeas"})
            m_units.insert(c + item, spec.currentUnit);
    }
}

void OpcItems::addCrate(const QByteArray &name, int deviceClass)
{
    m_crates.append(name);
    const QByteArray c = name + '.';
    const bool family = deviceClass == 46;
    define(c + "DeviceClass", 'y', deviceClass);
    for (int i = 0; i < 9; ++i) {
        define(c + "Supply" + QByteArray::number(i), 'f', 5.0 + i);
        define(c + "SupplyNominal" + QByteArray::number(i), 'f', 5.0 + i);
    }
    for (int i = 0; i < 4; ++i)
        define(c + "Temperature" + QByteArray::number(i), 'f', 30.0 + i);
    define(c + "On", 'b', 1);
    define(c + "DeviceID", 's', 0, QByteArray::number(7000 + m_crates.size()));
    define(c + "SoftwareID", 's', 0, family ? "2.07" : "1.33");
    define(c + "BitRate", 'w', 250);
    define(c + "Alive", 'b', 1);
    // The two kinds also differ in item types: Status is 'l' here and 'y' below. A client must ask
    // with the matching letter, since get and set refuse another type.
    if (family) {
        define(c + "FanSpeed", 'f', 1800.0);
        define(c + "Status", 'l', 0);
        define(c + "EventStatus", 'l', 0);
        define(c + "doClear", 'b', 0);
    } else {
        define(c + "Supply5V", 'f', 5.01);
        define(c + "Supply24V", 'f', 24.2);
        define(c + "Battery", 'f', 3.1);
        define(c + "TempBackPlane", 'f', 28.0);
        define(c + "TempPowerSupply", 'f', 35.0);
        define(c + "FanStageBackPlane", 'y', 2);
        define(c + "FanStagePowerSupply", 'y', 3);
        define(c + "Status", 'y', 0);
        define(c + "StatusACLinePower", 'b', 1);
        define(c + "AlarmFlag", 'b', 0);
        define(c + "AlarmInformation", 's', 0);
        define(c + "AlarmValue", 'f', 0);
    }
}

// Modules come first and crates after them, each in the order they were added. With none of either
// the result is empty.
QByteArray OpcItems::moduleList() const
{
    QList<QByteArray> names;
    for (const Module &module : m_modules)
        names.append(module.spec.name);
    names += m_crates;
    QByteArray joined;
    for (const QByteArray &name : qAsConst(names))
        joined += (joined.isEmpty() ? QByteArray() : QByteArray(";")) + name;
    return joined;
}

QByteArray OpcItems::channelList() const
{
    // One entry per channel, so that a client counts channels by entries.
    QByteArray joined;
    for (const Module &module : m_modules) {
        for (int ch = 0; ch < module.spec.channels; ++ch) {
            if (!joined.isEmpty())
                joined += ';';
            // The prefix ends in a dot, which is cut off here: "M.ch03." is listed as "M.ch03".
            joined += channelPrefix(module.spec.name, ch).chopped(1);
        }
    }
    return joined;
}

// The item may already be changed when this returns false, so callers parse into a fresh Item and
// store it only on success.
bool OpcItems::parseValue(char type, const QByteArray &value, Item *item)
{
    bool ok = false;
    item->type = type;
    switch (type) {
    case 'b': {
        const uint v = value.toUInt(&ok);
        item->number = v ? 1 : 0;
        return ok && v <= 1;
    }
    case 'y':
    case 'w':
    case 'l': {
        const qulonglong v = value.toULongLong(&ok);
        // The upper limits are 255, 65535 and 4294967295, so "256" is refused for 'y' but fits
        // 'w'. A double holds each of these integers exactly.
        const qulonglong limit = type == 'y' ? 0xFFu : type == 'w' ? 0xFFFFu : 0xFFFFFFFFu;
        item->number = double(v);
        return ok && v <= limit;
    }
    case 'f':
        item->number = value.toDouble(&ok);
        return ok;
    case 's':
        item->text = value;
        return true;
    default:
        return false;
    }
}

QByteArray OpcItems::format(const Item &item)
{
    switch (item.type) {
    case 'f':
        // Nine significant digits are enough to bring a 32-bit float back unchanged.
        return QByteArray::number(item.number, 'g', 9);
    case 's':
        return item.text;
    default:
        return QByteArray::number(qulonglong(item.number));
    }
}

// Returns a pointer into m_modules, so don't keep it across addModule. *rest is left alone when no
// module matches.
OpcItems::Module *OpcItems::moduleOf(const QByteArray &name, QByteArray *rest)
{
    for (Module &module : m_modules) {
        // The dot is part of the comparison, so module "M1" does not claim items of "M10".
        const QByteArray prefix = module.spec.name + '.';
        if (name.startsWith(prefix)) {
            *rest = name.mid(prefix.size());
            return &module;
        }
    }
    return nullptr;
}

// Not a plain lookup: reading GroupNumber uses up the lag, so a read can change what the next one
// returns.
bool OpcItems::get(char type, const QByteArray &name, QByteArray *value)
{
    if (type == 's' && name.endsWith("#100")) {
        const auto unit = m_units.constFind(name.chopped(4));
        if (unit == m_units.constEnd())
            return false;
        *value = unit.value();
        return true;
    }
    auto it = m_items.find(name);
    if (it == m_items.end() || it->type != type)
        return false;

    QByteArray rest;
    Module *module = moduleOf(name, &rest);
    // With a lag of 2, the two reads after a write still show the old group and the third shows
    // the new one. With m_groupNever set the shown number stays as it was. peek and dump read the
    // table instead and don't consume the lag.
    if (module && rest == "GroupNumber") {
        if (module->lagLeft > 0)
            --module->lagLeft;
        else if (!m_groupNever)
            module->groupShown = module->groupWritten;
        *value = QByteArray::number(module->groupShown);
        return true;
    }
    // The word follows the group last written, not the one shown, so it is already the new group's
    // while GroupNumber lags. A group without a word reads as 0.
    if (module && rest == "GroupVariable") {
        *value = QByteArray::number(module->groupWords.value(module->groupWritten));
        return true;
    }
    *value = format(*it);
    return true;
}

bool OpcItems::set(char type, const QByteArray &name, const QByteArray &value)
{
    auto it = m_items.find(name);
    if (it == m_items.end() || it->type != type)
        return false;
    // Parsing into a local keeps the stored value intact when the write is refused. For an event
    // word, a stored 8200 with 8192 written leaves 8.
    Item item;
    if (!parseValue(type, value, &item))
        return false;
    // Event words are reset masks: a write clears the bits it names.
    if (name.endsWith("EventStatus") || name.endsWith("EventChannelStatus"))
        item.number = double(quint32(it->number) & ~quint32(item.number));
    *it = item;
    // Runs after the item is stored and receives the final value, with any event mask already
    // applied.
    afterSet(name, item);
    return true;
}

// The type comes from the table, so the control input need not give one. Event words are stored as
// given here, not treated as reset masks.
bool OpcItems::put(const QByteArray &name, const QByteArray &value)
{
    auto it = m_items.find(name);
    if (it == m_items.end())
        return false;
    Item item;
    if (!parseValue(it->type, value, &item))
        return false;
    *it = item;
    return true;
}

bool OpcItems::peek(const QByteArray &name, QByteArray *value) const
{
    const auto it = m_items.constFind(name);
    if (it == m_items.constEnd())
        return false;
    *value = format(*it);
    return true;
}

QByteArrayList OpcItems::dump() const
{
    QByteArrayList names = m_items.keys();
    // The hash has no fixed order; sorting makes two dumps comparable.
    std::sort(names.begin(), names.end());
    QByteArrayList lines;
    for (const QByteArray &name : qAsConst(names))
        lines << name + ' ' + format(m_items.value(name));
    // Group words follow the sorted items, by module and then by rising group number, as lines
    // such as "M.Group5 7".
    for (const Module &module : m_modules) {
        for (auto it = module.groupWords.constBegin(); it != module.groupWords.constEnd(); ++it)
            lines << module.spec.name + ".Group" + QByteArray::number(it.key()) + ' '
                    + QByteArray::number(it.value());
    }
    return lines;
}

// Effects apply to module items; for a crate or server-wide name moduleOf finds nothing and the
// write stays a plain store.
void OpcItems::afterSet(const QByteArray &name, const Item &item)
{
    QByteArray rest;
    Module *module = moduleOf(name, &rest);
    if (module) {
        const QByteArray m = module->spec.name + '.';
        // Each write starts the lag afresh, even when the number is the same.
        if (rest == "GroupNumber") {
            module->groupWritten = int(item.number);
            module->lagLeft = m_groupLag;
        } else if (rest == "GroupVariable") {
            // The word is filed under the group last written, so a client has to write GroupNumber
            // before GroupVariable.
            module->groupWords.insert(module->groupWritten, quint32(item.number));
        } else if (rest == "doClear" && item.number != 0) {
            m_items[m + "EventStatus"].number = 0;
            for (int ch = 0; ch < module->spec.channels; ++ch)
                m_items[channelPrefix(module->spec.name, ch) + "EventStatus"].number = 0;
        } else if (rest == "VSetAllChannels" || rest == "ISetAllChannels") {
            // The number is copied into each channel at once; a later write to a single channel
            // overrides it for that channel.
            const QByteArray target = rest.startsWith('V') ? "VSet" : "ISet";
            for (int ch = 0; ch < module->spec.channels; ++ch)
                m_items[channelPrefix(module->spec.name, ch) + target].number = item.number;
        }
    }
}

void OpcItems::advance(double seconds)
{
    for (const Module &module : qAsConst(m_modules)) {
        const QByteArray m = module.spec.name + '.';
        const double rampPercent = m_items.value(m + "RampSpeed").number;
        for (int ch = 0; ch < module.spec.channels; ++ch) {
            const QByteArray c = channelPrefix(module.spec.name, ch);
            const bool on = m_items.value(c + "On").number != 0;
            const bool emergency = m_items.value(c + "Emergency").number != 0;
            const double nominal = m_items.value(c + "NominalV").number;
            const double target = on && !emergency ? m_items.value(c + "VSet").number : 0.0;
            // This reference stays good through the loop body because the later [] lookups name
            // items that addModule defined, so nothing is inserted into the hash.
            Item &measured = m_items[c + "VMeas"];
            // An idle channel keeps what the control input put into its items, a measured
            // voltage too; one switched off ramps down first (its status still says so).
            const int shown = int(m_items.value(c + "Status").number);
            // Status still holds the result of the previous call. After switching off, its on or
            // ramping bit keeps the channel in work until the voltage reaches zero. The trip bit
            // is not tested, so a tripped channel can come to rest with that bit still showing.
            if (!on && !emergency && !(shown & (statusOn | statusRamping | statusEmergency)))
                continue;
            // RampSpeed is a percentage of the nominal voltage per second: 10 with a nominal of
            // 3000 moves 300 in one second, so a target of 1000 is reached through 300, 600, 900
            // and 1000.
            const double step = std::fabs(rampPercent) / 100.0 * nominal * seconds;
            if (emergency)
                measured.number = 0.0;
            else if (std::fabs(target - measured.number) <= step)
                measured.number = target;
            else
                measured.number += target > measured.number ? step : -step;
            // The exact comparison works because a voltage within one step is set to the target
            // itself. An emergency sets both to zero and so doesn't count as ramping.
            const bool ramping = measured.number != target;
            // The current follows the voltage, up to 1 % of nominal at full voltage: 1500 of 3000
            // with a nominal current of 1000 gives 5. A nominal voltage of zero would otherwise
            // divide by zero.
            m_items[c + "IMeas"].number = nominal > 0
                ? measured.number / nominal * 0.01 * m_items.value(c + "NominalI").number
                : 0.0;
            // Built from nothing on each pass, so bits that no longer apply drop out by
            // themselves.
            int status = 0;
            if (on)
                status |= statusOn;
            if (ramping)
                status |= statusRamping;
            if (emergency)
                status |= statusEmergency;
            if (on && !ramping && !emergency)
                status |= statusConstantVoltage;
            if (m_tripped.contains(c))
                status |= statusCurrentTrip;
            m_items[c + "Status"].number = status;
        }
    }
}

// ---------------------------------------------------------------- write journal and faults

bool OpcItems::place(
    const QByteArray &name, QByteArray *module, int *channel, QByteArray *item) const
{
    for (const Module &m : m_modules) {
        const QByteArray prefix = m.spec.name + '.';
        if (!name.startsWith(prefix))
            continue;
        *module = m.spec.name;
        const QByteArray rest = name.mid(prefix.size());
        const int dot = rest.indexOf('.');
        bool ok = false;
        // "ch03.VSet" gives channel 3 and item "VSet". At least one character must stand between
        // "ch" and the dot, and it must parse as a number; otherwise the whole rest is taken as a
        // module item. The number is not compared with the module's channel count.
        const int number = rest.startsWith("ch") && dot > 2 ? rest.mid(2, dot - 2).toInt(&ok) : -1;
        *channel = ok ? number : -1;
        *item = ok ? rest.mid(dot + 1) : rest;
        return true;
    }
    *module = "-";
    *channel = -1;
    *item = name;
    return false;
}

bool OpcItems::switchedOn(const QByteArray &name) const
{
    QByteArray module;
    QByteArray item;
    int channel = -1;
    if (!place(name, &module, &channel, &item) || channel < 0)
        return false;
    // value() returns a default item with number 0 for a missing name, so an unknown channel reads
    // as off and nothing is added to the table.
    const QByteArray c = channelPrefix(module, channel);
    return m_items.value(c + "On").number != 0 && m_items.value(c + "Emergency").number == 0;
}

// done is the result of set, and onBefore must be taken before that call, because the old state
// can't be recovered once the item is stored.
void OpcItems::journalSet(const QByteArray &name, const QByteArray &value, bool done, bool onBefore)
{
    QByteArray module;
    QByteArray item;
    int channel = -1;
    place(name, &module, &channel, &item);
    QByteArray flags = done ? QByteArray() : QByteArray("refused");
    // The flag records a change of the effective state, not of the item: writing On = 1 during an
    // emergency leaves the channel off and gives no flag.
    if (done && channel >= 0 && (item == "On" || item == "Emergency")) {
        const bool onAfter = switchedOn(name);
        if (onAfter)
            m_tripped.remove(channelPrefix(module, channel));
        if (onAfter != onBefore)
            flags = onAfter ? "on" : "off";
    }
    // This check comes after the trip bookkeeping, so switching on again ends a trip even when no
    // journal is attached.
    if (!m_journal)
        return;
    // Numbers go through one common format; other text has its blanks turned into underscores, so
    // that it stays a single word.
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    const QByteArray text = isNumber ? QByteArray(SimJournal::number(number).c_str())
                                     : value.simplified().replace(' ', '_');
    m_journal->write(
        module.toStdString(), channel, item.toStdString(), text.toStdString(), flags.toStdString());
}

// An empty what journals the item's own name instead.
void OpcItems::journalEvent(const QByteArray &name, const QByteArray &what, const QByteArray &value)
{
    if (!m_journal)
        return;
    QByteArray module;
    QByteArray item;
    int channel = -1;
    place(name, &module, &channel, &item);
    m_journal->event(module.toStdString(), channel, (what.isEmpty() ? item : what).toStdString(),
        value.simplified().replace(' ', '_').toStdString());
}

bool OpcItems::trip(const QByteArray &module, int channel)
{
    const QByteArray c = channelPrefix(module, channel);
    // Must come before the [] accesses below, which would create items for an unknown module or
    // channel.
    if (!m_items.contains(c + "On"))
        return false;
    // The module's own off: the on item goes, the status and the event tell why.
    m_items[c + "On"].number = 0;
    // The bit is added to events already pending, so 8 becomes 8200. It stays until a client
    // clears it through the mask or doClear.
    m_items[c + "EventStatus"].number =
        double(quint32(m_items.value(c + "EventStatus").number) | quint32(statusCurrentTrip));
    // Status is not touched here; for a running channel the next advance starts the ramp down and
    // adds the trip bit from this set.
    m_tripped.insert(c);
    // The On item serves to locate the module and channel; the journal entry is named "Trip".
    journalEvent(c + "On", "Trip", "1");
    return true;
}
