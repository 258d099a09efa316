// The HAL object of one device on the SCPI line.
#include "varn_hal_scpi.h"

#include "asciiparser.h"
#include "ethernetconnection.h"
#include "itemaddress.h"
#include "itemrecords.h"
#include "krxparser.h"
#include "propertytables.h"
#include "scpiparser.h"
#include "serialconnection.h"
#include "setvalue.h"

#include "scpilog.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <cmath>
#include <limits>

VarnHal::~VarnHal() = default;

int VarnHal::getVersion()
{
    return 0x01010208;
}

const char *VarnHal::getVersionString()
{
    return "1.1.2.8";
}

namespace {
typedef void (AsciiParser::*ChannelSetter)(const QByteArray &, int);
typedef void (AsciiParser::*ModuleSetter)(const QByteArray &);

// Ties an item name to the parser method that queues its command and to the form its value must
// have. The method receives the normalised text, not what the caller passed.
struct ChannelSetRow
{
    const char *item;
    ChannelSetter operation;
    SetValueKind kind;
};

struct ModuleSetRow
{
    const char *item;
    ModuleSetter operation;
    SetValueKind kind;
};

// The channel items that can be written. An item without a row here, such as VoltageMeasure, is
// refused by queueSetValue() even though it can be read. A new row also needs the right kind,
// because that is the check made on the text before the parser method gets it.
const ChannelSetRow channelSetTable[] = {
    {"CurrentBounds", &AsciiParser::setChannelCurrentBounds, SetValueKind::Number},
    {"CurrentSet", &AsciiParser::setChannelCurrentSet, SetValueKind::Number},
    {"CurrentRampSpeed", &AsciiParser::setChannelCurrentRampSpeed, SetValueKind::Number},
    {"Control", &AsciiParser::setChannelControl, SetValueKind::Word},
    {"DelayedTripAction", &AsciiParser::setChannelDelayedTripAction, SetValueKind::Word},
    {"DelayedTripTime", &AsciiParser::setChannelDelayedTripTime, SetValueKind::Number},
    {"ExternalInhibitAction", &AsciiParser::setChannelExternalInhibitAction, SetValueKind::Word},
    {"EventStatus", &AsciiParser::setChannelEventStatus, SetValueKind::Word},
    {"EventMask", &AsciiParser::setChannelEventMask, SetValueKind::Word},
    {"OutputMode", &AsciiParser::setChannelOutputMode, SetValueKind::Word},
    {"OutputPolarity", &AsciiParser::setChannelOutputPolarity, SetValueKind::Token},
    {"Resistance", &AsciiParser::setChannelResistance, SetValueKind::Number},
    {"VoltageBounds", &AsciiParser::setChannelVoltageBounds, SetValueKind::Number},
    {"VoltageSet", &AsciiParser::setChannelVoltageSet, SetValueKind::Number},
    {"VoltageRampSpeed", &AsciiParser::setChannelVoltageRampSpeed, SetValueKind::Number},
    {"VctCoefficient", &AsciiParser::setChannelVctCoefficient, SetValueKind::Number},
};

// The same for items addressed without a channel. Some names occur in both tables with different
// methods, so the presence of a channel in the address decides which table is searched.
const ModuleSetRow moduleSetTable[] = {
    {"Connected", &AsciiParser::setModuleConnected, SetValueKind::Word},
    {"Control", &AsciiParser::setModuleControl, SetValueKind::Word},
    {"CurrentRampSpeed", &AsciiParser::setModuleCurrentRampSpeed, SetValueKind::Number},
    {"DigitalFilter", &AsciiParser::setModuleDigitalFilter, SetValueKind::Word},
    {"EventStatus", &AsciiParser::setModuleEventStatus, SetValueKind::Word},
    {"EventMask", &AsciiParser::setModuleEventMask, SetValueKind::Word},
    {"HighVoltageOk", &AsciiParser::setModuleHighVoltageOk, SetValueKind::Word},
    {"SampleRate", &AsciiParser::setModuleSampleRate, SetValueKind::Word},
    {"Read", &AsciiParser::setModuleReadCommand, SetValueKind::Command},
    {"VoltageRampSpeed", &AsciiParser::setModuleVoltageRampSpeed, SetValueKind::Number},
    {"Write", &AsciiParser::setModuleWriteCommand, SetValueKind::Command},
};

// Linear search with a case-sensitive comparison; null for an unknown name. Taking the array by
// reference lets the compiler deduce its length, so rows can be added without keeping a count.
template<typename Row, size_t N> const Row *findRow(const Row (&table)[N], const QByteArray &item)
{
    for (const Row &row : table) {
        if (item == QByteArray(row.item))
            return &row;
    }
    return nullptr;
}

// The trip time item holds seconds, while the device takes and reports whole
// milliseconds; a time the device could not take is refused here, where the
// caller still hears of it.
bool tripTimeMilliseconds(const QByteArray &seconds, QByteArray *milliseconds)
{
    // Rounds to the nearest millisecond: "1.2344" gives 1234.4, plus 0.5 and rounded down is 1234.
    const double value = std::floor(seconds.toDouble() * 1000.0 + 0.5);
    // The range is checked while the value is still a double, because converting one that does not
    // fit an int is undefined. The negated form refuses a NaN too.
    if (!(value >= 0.0 && value <= double(std::numeric_limits<int>::max())))
        return false;
    *milliseconds = QByteArray::number(static_cast<int>(value));
    return true;
}

KValue<QByteArray> tripTimeSeconds(const KValue<int> &milliseconds)
{
    // The reverse of tripTimeMilliseconds(): 1500 ms is shown as "1.5". Quality and both time
    // stamps are carried over, so the converted item still tells when the device reported the
    // value rather than when it was read.
    KValue<QByteArray> seconds = KValue<QByteArray>(
        QByteArray::number(milliseconds.value / 1000.0, 'g', 10), milliseconds.quality);
    seconds.timeStampLastRefresh = milliseconds.timeStampLastRefresh;
    seconds.timeStampLastChanged = milliseconds.timeStampLastChanged;
    return seconds;
}

// Another registry may not exist any more when a device ends at exit.
bool registryGone = false;
} // namespace

// The state behind one VarnHalScpi. It owns the parser and the connection, which exist from a
// connect attempt until the next one or until destruction, and so outlive a disconnect. registered
// means the device is in the line registry, disconnecting that flush() may be running, and closed
// that disconnect() has finished.
class VarnHalScpi::Private
{
public:
    ~Private() { release(); }

    // The parser goes first because it was given the connection in setConnection() and must not be
    // left holding a deleted one. Setting both pointers to null lets connect() and the destructor
    // call this at any time, even twice.
    void release()
    {
        delete parser;
        parser = nullptr;
        delete connection;
        connection = nullptr;
    }

    // A value as the item record shows it. A device that answered before and
    // has gone silent shows its values as stale.
    template<typename T>
    VarnItem item(const KValue<T> &value, const QByteArray &object, bool liveOnly = true) const
    {
        // Only a device whose alive state is known and false makes a good value stale; before that
        // state is known, the value keeps its own quality. Values that are bad already are not
        // relabelled. Callers pass liveOnly as false for Alive, Connected and Interface, which
        // stay meaningful when the device is silent.
        const KValue<bool> alive = parser->module.isAlive();
        const bool stale =
            liveOnly && alive.quality == KQualityOk && !alive.value && value.quality == KQualityOk;
        return value.toVarnItem(object, stale ? KQualityCommunicationBad : value.quality);
    }

    // Waits until the device has taken every queued set command, has stayed
    // silent for an answer time-out, or the bound has passed; true when
    // nothing is left unsent. It serves only this device's line, never the
    // caller's event loop: a disconnect may come from a destructor, and no
    // timer or window of the caller may run inside it.
    bool flush()
    {
        // Leaves at once when nothing is queued, so an ordinary disconnect does not wait.
        if (parser->pendingCommands() == 0)
            return true;
        parser->setFlushing(true);
        QElapsedTimer clock;
        clock.start();
        qint64 lastProgress = 0;
        // On a serial line in echo mode every echoed byte is progress: a
        // slow line still takes the commands, a silent device does not.
        const QMetaObject::Connection echoes =
            QObject::connect(connection, &BaseConnection::echoReceived,
                [&lastProgress, &clock] { lastProgress = clock.elapsed(); });
        int pending = parser->pendingCommands();
        // Two limits run side by side: the total time and the time since the last progress. If the
        // last echo or finished command came at 2 s, the loop ends at about 7 s; a device that
        // keeps taking commands may use the full 30 s.
        while (pending > 0 && clock.elapsed() < disconnectFlushMs
            && clock.elapsed() - lastProgress < flushSilenceMs) {
            // Short slices, so that both limits are checked again soon even when nothing arrives.
            // False means the connection can no longer wait, and more rounds would only spin.
            if (!connection->waitForData(50))
                break;
            // A shrinking queue counts as progress as well, which covers connections that emit no
            // echoes.
            const int now = parser->pendingCommands();
            if (now < pending)
                lastProgress = clock.elapsed();
            pending = now;
        }
        // The lambda refers to the local clock and lastProgress, so it has to be detached before
        // this function returns. That is why the loop is left with break and not with return.
        QObject::disconnect(echoes);
        parser->setFlushing(false);
        if (pending > 0)
            qCWarning(lcScpi,
                "%d set commands did not reach the device at %s before the disconnect", pending,
                qPrintable(parser->address().left(80)));
        return pending == 0;
    }

    // How long a disconnect waits at most for queued set commands while the
    // device keeps taking them: a 9,600-baud line in echo mode with a USB
    // adapter's latency needs about 1 s for a command of 30 bytes.
    static constexpr int disconnectFlushMs = 30000;
    // Silence after which a disconnect gives the device up: longer than the
    // answer time-out, as the commands left are often the operator's last
    // switch-offs and a busy machine can hold a line up that long.
    static constexpr int flushSilenceMs = 5000;

    QByteArray address;
    AsciiParser *parser = nullptr;
    BaseConnection *connection = nullptr;
    int deviceNumber = 0;
    bool registered = false;
    bool disconnecting = false;
    bool closed = false;
};

VarnHalScpi::VarnHalScpi()
    : d(new Private)
{ }

// A device can outlive the registry, which is a function-local static; registryGone keeps it from
// being touched after its destruction. Unlike disconnect(), this does not call flush(), so a
// caller who needs queued commands delivered has to disconnect first.
VarnHalScpi::~VarnHalScpi()
{
    if (d->registered && !registryGone)
        VarnHalScpiLine::instance()->removeDevice(d->deviceNumber);
    delete d;
}

// Builds parser and connection from the interface text, opens the line and only then enters the
// device in the registry. When opening fails, both objects stay in place so that
// connectionFailure() can still give the reason; the next attempt releases them.
int VarnHalScpi::connect(const QByteArray &interfaceText, bool)
{
    // A connect from inside the disconnect's wait would pull the parser away
    // from under it.
    if (d->registered || d->disconnecting)
        return VARN_ERROR;
    // A device whose open failed or that was disconnected starts afresh.
    d->release();
    d->closed = false;

    // The number is only looked up here and not reserved; it is taken by addDevice() at the end,
    // so a failed attempt uses none up. It is -1 when all 64 are in use.
    const int number = VarnHalScpiLine::instance()->nextFreeDevice();
    if (number < 0)
        return VARN_ERROR;

    // A QByteArray may carry bytes after a NUL; the text ends there, as it would for a C string.
    const int nul = interfaceText.indexOf('\0');
    const QString text = QString::fromLatin1(nul < 0 ? interfaceText : interfaceText.left(nul));
    static const QRegularExpression pattern(
        QStringLiteral("^varn-(scpi|krx)://(.*)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return VARN_ERROR;
    if (match.captured(1) == QLatin1String("scpi"))
        d->parser = new ScpiParser;
    else if (match.captured(1) == QLatin1String("krx"))
        d->parser = new KrxParser;
    else
        return VARN_ERROR;

    QByteArray address = match.captured(2).toLatin1();
    if (address.startsWith("/dev/"))
        address.remove(0, 5);
    d->parser->interfaceAddress.store(KValue<QByteArray>(address, KQualityOk));

    if (address.startsWith("tty") || address.startsWith("COM"))
        d->connection = new SerialConnection(QString::fromLatin1(address));
    else
        d->connection = new EthernetConnection(QString::fromLatin1(address));
    d->parser->setConnection(d->connection);

    if (!d->parser->open())
        return VARN_ERROR;

    // From here on the device counts as connected: a second connect() is refused until
    // disconnect() has run.
    d->deviceNumber = number;
    d->registered = true;
    d->address = address;
    VarnHalScpiLine::instance()->addDevice(number, this);
    return VARN_OK;
}

// Takes the device out of the registry, waits for queued commands, then closes the line. The line
// is closed even when commands were left over; the error result is how the caller learns of them.
// The parser is kept, so getValue() still works afterwards on the values it holds.
int VarnHalScpi::disconnect()
{
    if (d->disconnecting)
        return VARN_ERROR;
    if (d->registered) {
        VarnHalScpiLine::instance()->removeDevice(d->deviceNumber);
        d->registered = false;
    }
    if (!d->parser)
        return VARN_ERROR;
    // Commands the caller was told were taken (an operator's switch-off above
    // all) go out before the line closes, or the caller learns they did not.
    d->disconnecting = true;
    const bool sent = d->flush();
    d->parser->close();
    d->disconnecting = false;
    d->closed = true;
    return sent ? VARN_OK : VARN_ERROR;
}

int VarnHalScpi::setValue(const QByteArray &object, const QByteArray &value)
{
    // A closed line would keep a command that can never go out.
    if (!d->parser || d->disconnecting || d->closed)
        return VARN_ERROR;
    // VARN_OK means that the command was handed to the parser, not that the device carried it out.
    // The parser methods return nothing about a full queue, so the refusal is asked for separately
    // afterwards.
    const int result = queueSetValue(object, value);
    // A full queue refuses the command rather than letting it wait unbounded.
    if (d->parser->takeRefusal())
        return VARN_ERROR;
    return result;
}

// Checks address, item and value in that order and hands over a command only when all of them
// hold, so a refused call leaves nothing queued. Without a channel the module table applies,
// otherwise the channel table.
int VarnHalScpi::queueSetValue(const QByteArray &object, const QByteArray &value)
{
    // Clears a refusal left from earlier, which setValue() would otherwise take for the result of
    // this command.
    d->parser->takeRefusal();
    const FullObject address = parseItemAddress(object);
    // Only the presence of a module part is checked; choosing the device by its number is done in
    // VarnHalScpiLine::handlerForObject().
    if (address.line != "6" || address.module.isEmpty())
        return VARN_ERROR;
    ScpiModule &module = d->parser->module;

    if (address.channel.isEmpty()) {
        const ModuleSetRow *row = findRow(moduleSetTable, address.item);
        QByteArray text;
        if (!row || !normaliseSetValue(row->kind, value, &text))
            return VARN_ERROR;
        // An address with a bit part switches that single bit; without one, the whole Control word
        // goes through the table below. The cast limits the bit form to ScpiParser, so a device
        // with the other parser refuses it.
        if (!address.bit.isEmpty() && address.item == "Control") {
            int bit = 0;
            int set = 0;
            if (!parseDecimal(address.bit, &bit) || bit < 0 || !parseDecimal(text, &set))
                return VARN_ERROR;
            // As on a channel: the bit named goes out alone, never a cached word around it.
            auto *scpi = qobject_cast<ScpiParser *>(d->parser);
            if (!scpi)
                return VARN_ERROR;
            return scpi->setModuleControlBit(bit % 32, set != 0) ? VARN_OK : VARN_ERROR;
        }
        // A module ramp speed is turned into device units by the first
        // channel's nominal value; before the device reported it, the
        // command would carry a speed of 0.
        if (address.item == "VoltageRampSpeed" || address.item == "CurrentRampSpeed") {
            // The nominal value has to match the item: voltage for the voltage ramp, current for
            // the current ramp. No usable first channel counts the same as a nominal value not yet
            // reported.
            const ScpiChannel *first = module.isUsableChannel(0) ? module.channel(0) : nullptr;
            const KQuality nominal = !first          ? KQualityInvalid
                : address.item == "VoltageRampSpeed" ? first->voltageNominal().quality
                                                     : first->currentNominal().quality;
            if (nominal != KQualityOk)
                return VARN_ERROR;
        }
        (d->parser->*row->operation)(text);
        return VARN_OK;
    }

    const ChannelSetRow *row = findRow(channelSetTable, address.item);
    QByteArray text;
    int channel = 0;
    if (!row || !normaliseSetValue(row->kind, value, &text)
        || !parseDecimal(address.channel, &channel))
        return VARN_ERROR;
    // A channel the device reported, or the channel count itself, which
    // addresses all channels at once.
    const int channels = qMin(module.channelNumber().value, module.channelCount());
    // With 8 channels, 0 to 7 name one channel each, 8 names all of them and 9 is refused. The
    // smaller of the two counts is used, so that a reported number never reaches beyond the
    // channels held by the module. Before any channel is known, everything is refused.
    if (channel < 0 || channel > channels || channels < 1)
        return VARN_ERROR;
    if (!address.bit.isEmpty() && address.item == "Control") {
        int bit = 0;
        int set = 0;
        // Stricter than the range check above: the channel has to be usable by itself before one
        // of its bits is switched.
        if (!module.isUsableChannel(channel) || !parseDecimal(address.bit, &bit) || bit < 0
            || !parseDecimal(text, &set))
            return VARN_ERROR;
        // Only the bit named goes out: a word built on the cached one could undo what the
        // device did meanwhile (switch a channel on again that went off). The device has
        // commands for the on and emergency bits only.
        const ChannelControl named = ChannelControl::fromVqslControlWord(1u << (bit % 32));
        // Any value other than 0 switches the bit on, so "5" is sent as "1". The bit number was
        // reduced modulo 32 to keep the shift defined: bit 35 acts as bit 3.
        const QByteArray state = set != 0 ? "1" : "0";
        // The word built above has one bit set, so at most one of these answers is expected to
        // apply; other bits are refused instead of being silently dropped.
        if (named.on())
            d->parser->setChannelOn(state, channel);
        else if (named.emergency())
            d->parser->setChannelEmergencyOff(state, channel);
        else
            return VARN_ERROR;
        return VARN_OK;
    }
    // Input and output are the same variable here. That works because tripTimeMilliseconds() has
    // finished reading the seconds before it assigns the milliseconds.
    if (address.item == "DelayedTripTime" && !tripTimeMilliseconds(text, &text))
        return VARN_ERROR;
    (d->parser->*row->operation)(text, channel);
    return VARN_OK;
}

VarnItem VarnHalScpi::getValue(const QByteArray &object)
{
    return handleModuleCommand(object);
}

// Answers from what the parser holds and sends nothing itself. The parts present in the address
// select one of three groups: items of the interface as a whole, items of a channel and items of
// the module. An unknown item or address falls through to the error item set at the start.
VarnItem VarnHalScpi::handleModuleCommand(const QByteArray &object)
{
    VarnItem result = errorItem(object);
    if (!d->parser)
        return result;
    const FullObject address = parseItemAddress(object);
    const QByteArray &item = address.item;
    AsciiParser &parser = *d->parser;
    const ScpiModule &module = parser.module;
    const qint64 now = currentMsSinceEpoch();
    // For answers that do not come from a stored device value; they carry good quality whatever
    // the state of the line.
    const auto fixed = [&](const QByteArray &value, qint64 refreshed, qint64 changed) {
        return makeItem(
            object, value, VARN_ITEM_QUALITY_OK, timeStampText(refreshed), timeStampText(changed));
    };

    if (address.line.isEmpty() && address.module.isEmpty() && address.channel.isEmpty()) {
        // The crate items have no time of their own and borrow the time stamps of the alive state.
        const KValue<bool> alive = module.isAlive();
        if (item == "BitRate")
            result = fixed(QByteArray(), now, now);
        else if (item == "Configuration" || item == "LiveInsertion" || item == "LogLevel"
            || item == "LogPath" || item == "Status")
            result = fixed("FIXME", now, now);
        else if (item == "CrateList")
            result = fixed(QByteArray(), alive.timeStampLastRefresh, alive.timeStampLastChanged);
        else if (item == "CrateNumber")
            result = fixed("0", alive.timeStampLastRefresh, alive.timeStampLastChanged);
        else if (item == "CycleCounter")
            result = parser.cycleCounter.toVarnItem(object);
    } else if (address.line == "6" && !address.module.isEmpty() && !address.channel.isEmpty()) {
        // An unreadable channel number becomes -1, which the usability check in
        // handleChannelCommand() has to turn down.
        int channel = -1;
        if (!parseDecimal(address.channel, &channel))
            channel = -1;
        result = handleChannelCommand(item, channel);
    } else if (address.line == "6" && !address.module.isEmpty()) {
        // Supplies and Temperature may be asked for without an index, which means the first one.
        // An index that cannot be read becomes -1 rather than 0, so that a typing error does not
        // return the first sensor's value.
        int index = 0;
        if (!address.index.isEmpty() && !parseDecimal(address.index, &index))
            index = -1;
        if (item == "Alive")
            result = d->item(module.isAlive(), object, false);
        else if (item == "Article")
            result = d->item(module.article(), object);
        else if (item == "ChannelNumber")
            result = d->item(module.channelNumber(), object);
        else if (item == "Connected")
            result = d->item(module.isConnected(), object, false);
        else if (item == "Control")
            result = d->item(module.control(), object);
        else if (item == "CurrentLimit")
            result = d->item(module.currentLimit(), object);
        else if (item == "CurrentRampSpeed")
            result = d->item(module.currentRampSpeed(), object);
        else if (item == "DeviceClass")
            result = d->item(module.deviceClass(), object);
        else if (item == "DigitalFilter")
            result = d->item(module.digitalFilter(), object);
        else if (item == "FirmwareName")
            result = d->item(module.firmwareName(), object);
        else if (item == "FirmwareRelease")
            result = d->item(module.firmwareRelease(), object);
        else if (item == "HighVoltageOk")
            result = d->item(module.highVoltageOk(), object);
        else if (item == "Interface")
            result = d->item(parser.interfaceAddress, object, false);
        else if (item == "SampleRate")
            result = d->item(module.sampleRate(), object);
        else if (item == "SerialNumber")
            result = d->item(module.serialNumber(), object);
        else if (item == "Status")
            result = d->item(module.status(), object);
        else if (item == "EventStatus")
            result = d->item(module.eventStatus(), object);
        else if (item == "EventMask")
            result = d->item(module.eventMask(), object);
        else if (item == "Read" && address.bit == "0")
            result = d->item(module.readAnswer(), object);
        else if (item == "Supplies")
            result = d->item(module.supply(index), object);
        else if (item == "Temperature")
            result = d->item(module.temperature(index), object);
        else if (item == "VoltageLimit")
            result = d->item(module.voltageLimit(), object);
        else if (item == "VoltageRampSpeed")
            result = d->item(module.voltageRampSpeed(), object);
    }

    // An item record must not leave with an empty quality field; it is marked as an error instead.
    if (result.quality[0] == '\0')
        copyField(result.quality, VARN_ITEM_QUALITY_ERROR);
    // handleChannelCommand() builds its records without a name, so the object asked for is filled
    // in here for every path.
    copyField(result.object, object);
    return result;
}

// Looks up one value of one channel. The index is checked before the channel is fetched, and the
// records carry an empty object name, which handleModuleCommand() replaces.
VarnItem VarnHalScpi::handleChannelCommand(const QByteArray &item, int index)
{
    const QByteArray none;
    if (!d->parser || !d->parser->module.isUsableChannel(index))
        return errorItemAt(none, currentMsSinceEpoch());
    const ScpiChannel *c = d->parser->module.channel(index);
    if (item == "VoltageSet")
        return d->item(c->voltageSet(), none);
    if (item == "VoltageMeasure")
        return d->item(c->voltageMeasure(), none);
    if (item == "VoltageBounds")
        return d->item(c->voltageBounds(), none);
    if (item == "VoltageMode")
        return d->item(c->voltageOutputMode(), none);
    if (item == "VoltageModeList")
        return d->item(c->voltageOutputModeList(), none);
    if (item == "VoltageNominal")
        return d->item(c->voltageNominal(), none);
    if (item == "CurrentSet")
        return d->item(c->currentSet(), none);
    if (item == "CurrentMeasure")
        return d->item(c->currentMeasure(), none);
    if (item == "CurrentBounds")
        return d->item(c->currentBounds(), none);
    if (item == "CurrentMode")
        return d->item(c->currentOutputMode(), none);
    if (item == "CurrentModeList")
        return d->item(c->currentOutputModeList(), none);
    if (item == "CurrentNominal")
        return d->item(c->currentNominal(), none);
    if (item == "Control")
        return d->item(c->control(), none);
    if (item == "Status")
        return d->item(c->status(), none);
    if (item == "EventStatus")
        return d->item(c->eventStatus(), none);
    if (item == "EventMask")
        return d->item(c->eventMask(), none);
    if (item == "DelayedTripAction")
        return d->item(c->delayedTripAction(), none);
    // The parser holds this time in milliseconds; it is converted so that the item reads back in
    // the seconds that were written.
    if (item == "DelayedTripTime")
        return d->item(tripTimeSeconds(c->delayedTripTime()), none);
    if (item == "ExternalInhibitAction")
        return d->item(c->externalInhibitAction(), none);
    if (item == "OutputMode")
        return d->item(c->outputMode(), none);
    if (item == "OutputModeList")
        return d->item(c->outputModeList(), none);
    if (item == "OutputPolarityList")
        return d->item(c->outputPolaryList(), none);
    if (item == "Resistance")
        return d->item(c->resistance(), none);
    if (item == "TemperatureExternal")
        return d->item(c->temperatureExternal(), none);
    if (item == "VctCoefficient")
        return d->item(c->vctCoefficient(), none);
    return errorItemAt(none, currentMsSinceEpoch());
}

VarnItemProperty VarnHalScpi::getProperty(const QByteArray &object)
{
    return lookUpItemProperty(object);
}

// One device does not pass objects on to others; that is the task of VarnHalScpiLine.
bool VarnHalScpi::hasHandlerForObject(const QByteArray &)
{
    return false;
}

// False before the first connect too. refreshModuleList() relies on this to decide which devices
// are listed.
bool VarnHalScpi::isAlive() const
{
    return d->parser && d->parser->module.isAlive().value;
}

// Still filled after a failed connect(), since the connection is kept until the next attempt.
// Empty when no connection was ever created, for instance because the interface text did not
// match.
QByteArray VarnHalScpi::connectionFailure() const
{
    return d->connection ? d->connection->failure().toLatin1() : QByteArray();
}

QByteArray VarnHalScpi::address() const
{
    // Set only after a successful open and kept after a disconnect; a later failed attempt does
    // not change it.
    return d->address;
}

int VarnHalScpi::deviceNumber() const
{
    // Also 0 before the first connect, so 0 alone does not show that the device holds that number.
    return d->deviceNumber;
}

// ---- line registry ------------------------------------------------------

class VarnHalScpiLine::LinePrivate
{
public:
    // The devices are not owned. Each one is removed by its own disconnect() or destructor, before
    // the pointer becomes invalid. QMap keeps the numbers sorted, which gives the module list its
    // order.
    QMap<int, VarnHalScpi *> devices;
    KValue<QByteArray> moduleList;
    KValue<int> moduleNumber;
    qint64 creationTime = currentMsSinceEpoch();
};

VarnHalScpiLine *VarnHalScpiLine::instance()
{
    // Created on first use and destroyed at process exit, possibly earlier than some devices.
    static VarnHalScpiLine line;
    return &line;
}

VarnHalScpiLine::VarnHalScpiLine()
    : ld(new LinePrivate)
{ }

VarnHalScpiLine::~VarnHalScpiLine()
{
    // Raised before the data is deleted, so that a device destroyed later skips removeDevice().
    registryGone = true;
    delete ld;
}

int VarnHalScpiLine::nextFreeDevice() const
{
    // The lowest free number wins: with 0 and 2 taken, the next device becomes 1. Numbers are
    // therefore reused after a disconnect.
    for (int number = 0; number < 64; ++number) {
        if (!ld->devices.contains(number))
            return number;
    }
    return -1;
}

void VarnHalScpiLine::addDevice(int number, VarnHalScpi *device)
{
    // An insert replaces an existing entry without notice, so the number has to come from
    // nextFreeDevice().
    ld->devices.insert(number, device);
}

void VarnHalScpiLine::removeDevice(int number)
{
    ld->devices.remove(number);
}

// The second part of the object selects the device: "6.3.0.VoltageSet" goes to device 3. If that
// part is no number, as in "6.ModuleList", or no such device is registered, the registry itself
// answers. The first part is not looked at here; hasHandlerForObject() tests it.
VarnHalScpi *VarnHalScpiLine::handlerForObject(const QByteArray &object)
{
    const QList<QByteArray> parts = object.split('.');
    int number = -1;
    if (parts.size() >= 2 && parseDecimal(parts.at(1), &number) && number >= 0 && number <= 63) {
        if (VarnHalScpi *device = ld->devices.value(number))
            return device;
    }
    return this;
}

bool VarnHalScpiLine::hasHandlerForObject(const QByteArray &object)
{
    // The whole first part: "60.x" is not line 6.
    return object.split('.').first() == "6";
}

// Devices tell the registry nothing when they fall silent, so list and count are rebuilt from
// their current state at every query. With devices 0 and 3 alive and 1 silent, the list is "0,3"
// and the count 2.
void VarnHalScpiLine::refreshModuleList()
{
    QByteArrayList alive;
    for (auto it = ld->devices.constBegin(); it != ld->devices.constEnd(); ++it) {
        if (it.value()->isAlive())
            alive << QByteArray::number(it.key());
    }
    ld->moduleList.store(KValue<QByteArray>(alive.join(','), KQualityOk));
    ld->moduleNumber.store(KValue<int>(alive.size(), KQualityOk));
}

QByteArray VarnHalScpiLine::moduleList()
{
    refreshModuleList();
    return ld->moduleList.value;
}

int VarnHalScpiLine::moduleNumber()
{
    refreshModuleList();
    return ld->moduleNumber.value;
}

int VarnHalScpiLine::connect(const QByteArray &, bool)
{
    // The registry has no line of its own to open, close or write to; these calls are refused and
    // belong on a device.
    return VARN_ERROR;
}

int VarnHalScpiLine::disconnect()
{
    return VARN_ERROR;
}

int VarnHalScpiLine::setValue(const QByteArray &, const QByteArray &)
{
    return VARN_ERROR;
}

VarnItem VarnHalScpiLine::getValue(const QByteArray &object)
{
    const qint64 now = currentMsSinceEpoch();
    const FullObject address = parseItemAddress(object);
    // Only items of the line itself are answered. An address with a module part arrives here when
    // handlerForObject() found no device for it, and gets an error item.
    if (address.line != "6" || !address.module.isEmpty() || !address.channel.isEmpty())
        return errorItemAt(object, now);
    const QByteArray &item = address.item;
    // Constant answers carry the time the registry was created, since they have not changed from
    // then on.
    const QByteArray created = timeStampText(ld->creationTime);
    const QByteArray nowText = timeStampText(now);
    if (item == "BitRate")
        return makeItem(object, "9600", VARN_ITEM_QUALITY_OK, created, created);
    if (item == "CrateList")
        return makeItem(object, QByteArray(), VARN_ITEM_QUALITY_OK, created, created);
    if (item == "CrateNumber")
        return makeItem(object, "0", VARN_ITEM_QUALITY_OK, created, created);
    if (item == "LogLevel" || item == "LogPath")
        return makeItem(object, "FIXME", VARN_ITEM_QUALITY_OK, nowText, nowText);
    if (item == "Status")
        return makeItem(object, "00", VARN_ITEM_QUALITY_OK, created, created);
    if (item == "ModuleList") {
        // Has to run before the stored value is turned into an item, or the answer would show the
        // state of the previous query.
        refreshModuleList();
        return ld->moduleList.toVarnItem(object);
    }
    if (item == "ModuleNumber") {
        refreshModuleList();
        return ld->moduleNumber.toVarnItem(object);
    }
    return errorItemAt(object, now);
}

VarnItemProperty VarnHalScpiLine::getProperty(const QByteArray &object)
{
    return lookUpItemProperty(object);
}
