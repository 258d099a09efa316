/*
 * Simulates a multichannel voltage supply that is driven by text lines in either a SCPI style or a
 * short legacy protocol. handleLine() picks the protocol; the SCPI path splits a line into
 * commands and runs them one by one, while the legacy path handles one command per line. Both work
 * on the same channel records, whose measured voltages a timer moves towards their targets in real
 * time. Writes from either protocol are passed to the journal, if one is set, after they have been
 * carried out. A second way in, by value name, lets outside code set and read channels past the
 * protocol checks.
 */
#include "simdevice.h"

#include "simjournal.h"

#include <QByteArrayList>

#include <cmath>

namespace {

// Channel status and control words in the VQSL layout the devices report.
constexpr unsigned StatusPositive = 0x0001;
constexpr unsigned StatusOn = 0x0008;
constexpr unsigned StatusRamping = 0x0010;
constexpr unsigned StatusEmergency = 0x0020;
constexpr unsigned StatusConstantVoltage = 0x0080;
constexpr unsigned StatusCurrentTrip = 0x2000;
constexpr unsigned ControlOn = 0x0008;
constexpr unsigned ControlEmergency = 0x0020;
// Event bits reuse the positions of the status bits, but 0x0008 here records the change from on to
// off, whereas in the status word it means that the channel is on.
constexpr unsigned EventOnToOff = 0x0008;
constexpr unsigned EventEndOfRamping = 0x0010;
constexpr unsigned EventEmergency = 0x0020;
constexpr unsigned EventCurrentTrip = 0x2000;
constexpr unsigned ModuleControlAdjustment = 0x1000;
constexpr unsigned ModuleControlKillEnable = 0x4000;

// Load resistance that turns a measured voltage into a measured current.
constexpr double LoadOhm = 1.0e9;

// Five decimals in exponent form with the unit attached: 1000 V becomes "1.00000E+03V".
QByteArray sci(double v, const char *unit)
{
    return QByteArray::number(v, 'E', 5) + unit;
}

// Leaves *v alone on failure. The finite test matters because "inf" and "nan" parse as numbers,
// and a ramp towards infinity would never arrive.
bool toDouble(const QByteArray &text, double *v)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(d)) {
        *v = d;
        return true;
    }
    return false;
}

// Accepts unsigned decimal text; a sign of minus or a "0x" prefix fails and leaves *w unchanged.
bool toWord(const QByteArray &text, unsigned *w)
{
    bool ok = false;
    const uint u = text.trimmed().toUInt(&ok);
    if (ok)
        *w = u;
    return ok;
}

// Number form of the legacy protocol: mantissa digits followed by a negative
// exponent ("12345-3" is 12.345); values of 100000 and more are plain.
QByteArray krxNumber(double v)
{
    const QByteArray sign = v < 0 ? "-" : "";
    const double a = std::fabs(v);
    if (a < 1.0e-9)
        return "00000-0";
    // The limit is 99999.5 and not 100000 because rounding takes anything from there up to six
    // digits, which the five-digit mantissa below cannot hold.
    if (a >= 99999.5)
        return sign + QByteArray::number(qRound64(a));
    // Takes the largest exponent whose rounded mantissa still fits five digits, for the best
    // resolution. 1234.5 gives 123450 at e = 2, which is too long, and 12345 at e = 1, hence
    // "12345-1". Tiny values stop at e = 9 with leading zeros: 1.0e-7 is "00100-9".
    for (int e = 9; e >= 0; --e) {
        const qint64 m = qRound64(a * std::pow(10.0, e));
        if (m <= 99999)
            return sign + QByteArray::number(m).rightJustified(5, '0') + '-'
                + QByteArray::number(e);
    }
    return sign + "00000-0";
}

} // namespace

SimDevice::SimDevice(Protocol protocol, QObject *parent)
    : QObject(parent)
    , m_protocol(protocol)
{
    // Needs m_protocol, set in the initialiser list, since it decides whether new channels start
    // switched on.
    setChannelCount(protocol == Protocol::Krx ? 2 : 4);
    m_clock.start();
    m_rampTimer.setInterval(50);
    connect(&m_rampTimer, &QTimer::timeout, this, &SimDevice::tick);
    m_rampTimer.start();
}

void SimDevice::setChannelCount(int count)
{
    // Channels below the old count keep their state, and a smaller count drops the last ones.
    // Starting the loop at the old size avoids switching an existing legacy channel back on.
    const int old = m_channels.size();
    m_channels.resize(count);
    // Legacy devices are switched on at their front panel.
    for (int i = old; i < count; ++i)
        m_channels[i].on = m_protocol == Protocol::Krx;
}

void SimDevice::setUnknown(const QByteArray &header, bool unknown)
{
    // Removing first keeps the entry single when the same header is set twice. The match is made
    // on the form handleScpi() builds, so the header has to be given with its full path, a leading
    // colon and no question mark, such as ":READ:VOLT"; it then blocks both the query and the
    // write.
    m_unknownHeaders.removeAll(header.toUpper());
    if (unknown)
        m_unknownHeaders.append(header.toUpper());
}

void SimDevice::tick()
{
    // The step follows the measured time since the last call, not the timer interval, so late or
    // additional calls do not change the ramp speed. At 100 V/s and 50 ms a channel moves 5 V.
    const qint64 now = m_clock.elapsed();
    const double dt = (now - m_lastTick) / 1000.0;
    m_lastTick = now;
    for (SimChannel &c : m_channels) {
        // A measured value forced through setValue() stays put until the hold is released; without
        // this the next tick would overwrite it.
        if (c.holdMeasure)
            continue;
        // Off, emergency and trip share a target of zero, so the voltage ramps down instead of
        // jumping.
        const double target = (c.on && !c.emergency && !c.currentTrip) ? c.voltageSet : 0.0;
        const double step = m_voltageRamp * dt;
        // Within one step the voltage lands exactly on the target, which prevents swinging around
        // it. The end event needs an earlier tick that marked the channel as ramping, so a change
        // small enough for a single step raises none.
        if (std::fabs(target - c.voltageMeasure) <= step) {
            c.voltageMeasure = target;
            if (c.ramping)
                c.eventStatus |= EventEndOfRamping;
            c.ramping = false;
        } else {
            c.voltageMeasure += target > c.voltageMeasure ? step : -step;
            c.ramping = true;
        }
        // 1000 V across the load reads as 1.0e-6 A.
        c.currentMeasure = c.voltageMeasure / LoadOhm;
    }
}

void SimDevice::switchChannel(int index, bool on)
{
    SimChannel &c = m_channels[index];
    // Compared before the new state is stored, so switching off a channel that is already off
    // raises no event.
    if (c.on && !on)
        c.eventStatus |= EventOnToOff;
    c.on = on;
    // Any switch command hands the measured values back to tick(), even one that repeats the
    // present state. The voltage itself moves only with the ticks that follow.
    c.holdMeasure = false;
}

// Built afresh from the channel flags at each call. A settled channel that is on gives 0x0001 +
// 0x0008 + 0x0080 = 137; while it ramps up the constant voltage bit gives way to the ramping bit,
// 0x0001 + 0x0008 + 0x0010 = 25.
unsigned SimDevice::channelStatusWord(const SimChannel &c) const
{
    unsigned w = StatusPositive;
    if (c.on)
        w |= StatusOn;
    if (c.ramping)
        w |= StatusRamping;
    if (c.emergency)
        w |= StatusEmergency;
    if (c.currentTrip)
        w |= StatusCurrentTrip;
    if (c.on && !c.ramping && !c.emergency && !c.currentTrip)
        w |= StatusConstantVoltage;
    return w;
}

// After an emergency off the on bit is gone and the emergency bit is set, so the word reads 32.
unsigned SimDevice::channelControlWord(const SimChannel &c) const
{
    return (c.on ? ControlOn : 0u) | (c.emergency ? ControlEmergency : 0u);
}

unsigned SimDevice::moduleStatusWord() const
{
    // safety loop, no sum error, module, supply and temperature good
    unsigned w = 0x0400 | 0x0100 | 0x1000 | 0x2000 | 0x4000;
    bool ramping = false;
    bool on = false;
    // An event counts only where its mask bit is set too: status 0x0010 with mask 0 leaves the
    // module's event bit clear. The same test is made on the module's own pair and on that of each
    // channel.
    bool event = (m_moduleEventStatus & m_moduleEventMask) != 0;
    for (const SimChannel &c : m_channels) {
        ramping = ramping || c.ramping;
        on = on || c.on;
        event = event || (c.eventStatus & c.eventMask) != 0;
    }
    // This bit has the opposite sense of the channel flag: it is set while no channel ramps. With
    // no channel on, no ramp, no event and a control word of 0, the result is 0x7500 + 0x0200 =
    // 0x7700.
    if (!ramping)
        w |= 0x0200;
    if (event)
        w |= 0x0800;
    if (on)
        w |= 0x0008;
    if (m_moduleControl & ModuleControlAdjustment)
        w |= 0x0001;
    if (m_moduleControl & ModuleControlKillEnable)
        w |= 0x8000;
    return w;
}

// The return value tells the caller whether there is an answer to send. Legacy lines always have
// one, though it is empty for an accepted write; a SCPI line has one only if a query in it was
// accepted, and otherwise *answer is left untouched.
bool SimDevice::handleLine(const QByteArray &line, QByteArray *answer)
{
    if (m_protocol == Protocol::Krx) {
        *answer = handleKrx(line.trimmed());
        // Journalled after handling, because a refusal is recognised from the answer text.
        journalKrx(line.trimmed(), *answer);
        return true;
    }
    return handleScpi(line, answer);
}

// ---------------------------------------------------------------- SCPI

QVector<int> SimDevice::channelList(const QByteArray &list, bool *present) const
{
    QVector<int> result;
    *present = !list.isNull();
    // A null list means that none was given and selects every channel, while an empty one selects
    // no channel. Callers must keep the two apart.
    if (!*present) {
        for (int i = 0; i < m_channels.size(); ++i)
            result.append(i);
        return result;
    }
    // With four channels "0-2,5" selects 0, 1 and 2, since indices out of range are dropped.
    // Malformed entries are skipped without an error, a reversed range such as "3-1" adds nothing,
    // and a channel named twice is handled twice.
    for (const QByteArray &entry : list.split(',')) {
        const QByteArrayList range = entry.trimmed().split('-');
        bool ok1 = false;
        bool ok2 = true;
        const int first = range.value(0).toInt(&ok1);
        const int last = range.size() == 2 ? range.value(1).toInt(&ok2) : first;
        if (!ok1 || !ok2 || range.size() > 2)
            continue;
        for (int i = first; i <= last; ++i) {
            if (i >= 0 && i < m_channels.size())
                result.append(i);
        }
    }
    return result;
}

QByteArray SimDevice::perChannel(
    const QVector<int> &channels, const std::function<QByteArray(const SimChannel &)> &format) const
{
    // The indices are used unchecked, so they must come from channelList(). With no channels the
    // result is an empty part.
    QByteArrayList parts;
    for (int i : channels)
        parts.append(format(m_channels[i]));
    return parts.join(',');
}

bool SimDevice::handleScpi(const QByteArray &line, QByteArray *answer)
{
    // The path lives for one line only and starts empty, so a first header may leave out its
    // colon.
    QByteArrayList parentPath;
    QByteArrayList parts;
    bool anyQuery = false;
    for (const QByteArray &raw : line.split(';')) {
        const QByteArray command = raw.trimmed();
        if (command.isEmpty())
            continue;
        const int blank = command.indexOf(' ');
        QByteArray header = (blank < 0 ? command : command.left(blank)).toUpper();
        const QByteArray params = blank < 0 ? QByteArray() : command.mid(blank + 1).trimmed();
        const bool query = header.endsWith('?');
        if (query) {
            header.chop(1);
            anyQuery = true;
        }
        // Headers are brought to one form, upper case with a leading colon and the whole path. In
        // ":READ:VOLT?;CURR?" the first command leaves the path READ, so the second becomes
        // ":READ:CURR". Star commands neither use nor change the path.
        if (!header.startsWith('*')) {
            // A header without leading colon continues the path of the one before.
            QByteArrayList nodes =
                header.startsWith(':') ? header.mid(1).split(':') : parentPath + header.split(':');
            header = ':' + nodes.join(':');
            nodes.removeLast();
            parentPath = nodes;
        }
        QByteArray value = params;
        QByteArray list;
        // Splits the value from the channel list: "100,(@0-1)" gives the value "100" and the list
        // "0-1". If the closing bracket is absent, the rest of the parameters is taken as the
        // list.
        const int at = params.indexOf("(@");
        if (at >= 0) {
            const int close = params.indexOf(')', at);
            list = params.mid(at + 2, close < 0 ? -1 : close - at - 2);
            // Keeps an empty list from turning null, which channelList() would take as a request
            // for every channel.
            if (list.isNull())
                list = "";
            value = params.left(at).trimmed();
            if (value.endsWith(','))
                value.chop(1);
        }
        bool present = false;
        const QVector<int> channels = channelList(list, &present);
        QByteArray part;
        // The snapshot has to precede the command, as journalScpi() finds switched channels by
        // comparing with it. It is taken just for writes that will be journalled.
        const QVector<bool> onBefore = m_journal && !query ? onStates() : QVector<bool>();
        // A header marked as unknown stops the evaluation here, so scpiCommand() does not run and
        // no state changes.
        const bool accepted = !m_unknownHeaders.contains(header)
            && scpiCommand(header, value.trimmed(), channels, query, &part);
        // Stands before the accepted test so that refused writes reach the journal as well.
        if (m_journal && !query)
            journalScpi(header, value.trimmed(), channels, accepted, onBefore);
        if (!accepted)
            continue; // unknown command: no answer part, as a device that queues an error
        if (query)
            parts.append(part);
    }
    // Writes add nothing to the answer. Commands run in line order, so ":VOLT 100;:READ:VOLT?"
    // already reports the new setting if the channels accept it.
    if (!anyQuery || parts.isEmpty())
        return false;
    *answer = parts.join(';');
    return true;
}

// Expects the header as handleScpi() builds it and compares it exactly, so other spellings of the
// same command are refused. Returns false for an unknown header or a refused value; for queries
// *part is filled only when the result is true.
bool SimDevice::scpiCommand(const QByteArray &header, const QByteArray &value,
    const QVector<int> &channels, bool query, QByteArray *part)
{
    const auto each = [&](const std::function<QByteArray(const SimChannel &)> &f) {
        *part = perChannel(channels, f);
        return true;
    };
    const auto setEach = [&](const std::function<bool(SimChannel &)> &f) {
        bool ok = true;
        // The call comes before "&& ok" so that one refusal does not stop the rest. With nominal
        // voltages of 1000 V and 500 V, ":VOLT 800" sets the first channel, skips the second and
        // returns false; the first keeps its new value.
        for (int i : channels)
            ok = f(m_channels[i]) && ok;
        return ok;
    };
    double d = 0.0;
    unsigned w = 0;

    // Queries leave the state as it is; reading an event status does not clear it.
    if (query) {
        if (header == "*IDN") {
            *part = m_company + ',' + m_model + ',' + QByteArray::number(m_serialNumber) + ','
                + m_firmwareRelease;
            return true;
        }
        // Answers at once, even while channels are still ramping.
        if (header == "*OPC") {
            *part = "1";
            return true;
        }
        if (header == ":READ:MOD:CHAN") {
            *part = QByteArray::number(m_channels.size());
            return true;
        }
        if (header == ":READ:FIRM:NAME") {
            *part = m_firmwareName;
            return true;
        }
        if (header == ":READ:FIRM:REL") {
            *part = m_firmwareRelease;
            return true;
        }
        if (header == ":READ:RAMP:VOLT") {
            *part = sci(m_voltageRamp, "V/s");
            return true;
        }
        if (header == ":READ:RAMP:CURR") {
            *part = sci(m_currentRamp, "A/s");
            return true;
        }
        if (header == ":CONF:AVER") {
            *part = QByteArray::number(m_digitalFilter);
            return true;
        }
        if (header == ":READ:VOLT")
            return each([](const SimChannel &c) { return sci(c.voltageSet, "V"); });
        if (header == ":MEAS:VOLT")
            return each([](const SimChannel &c) { return sci(c.voltageMeasure, "V"); });
        if (header == ":READ:CURR")
            return each([](const SimChannel &c) { return sci(c.currentSet, "A"); });
        if (header == ":MEAS:CURR")
            return each([](const SimChannel &c) { return sci(c.currentMeasure, "A"); });
        if (header == ":READ:VOLT:NOM")
            return each([](const SimChannel &c) { return sci(c.voltageNominal, "V"); });
        if (header == ":READ:CURR:NOM")
            return each([](const SimChannel &c) { return sci(c.currentNominal, "A"); });
        if (header == ":READ:VOLT:BOU")
            return each([](const SimChannel &c) { return sci(c.voltageBounds, "V"); });
        if (header == ":READ:CURR:BOU")
            return each([](const SimChannel &c) { return sci(c.currentBounds, "A"); });
        if (header == ":READ:CHAN:STAT")
            return each(
                [this](const SimChannel &c) { return QByteArray::number(channelStatusWord(c)); });
        if (header == ":READ:CHAN:CONT")
            return each(
                [this](const SimChannel &c) { return QByteArray::number(channelControlWord(c)); });
        if (header == ":READ:CHAN:EV:STAT")
            return each([](const SimChannel &c) { return QByteArray::number(c.eventStatus); });
        if (header == ":READ:CHAN:EV:MASK")
            return each([](const SimChannel &c) { return QByteArray::number(c.eventMask); });
        // The channels share the module temperature but print it in exponent form: 25 degrees is
        // "2.50000E+01C" here and "25.0C" in the module query.
        if (header == ":READ:CHAN:TEMP")
            return each([this](const SimChannel &) { return sci(m_temperature, "C"); });
        if (header == ":CONF:TRIP:ACT")
            return each([](const SimChannel &c) { return QByteArray::number(c.tripAction); });
        if (header == ":CONF:TRIP:TIME")
            return each(
                [](const SimChannel &c) { return QByteArray::number(c.tripTimeMs) + "ms"; });
        if (header == ":CONF:INH:ACT")
            return each([](const SimChannel &c) { return QByteArray::number(c.inhibitAction); });
        if (header == ":SYS:USER:EPU" || header == ":SYS:USER:READ:EPU")
            return each([](const SimChannel &) { return QByteArray("NO"); });
        if (header == ":CONF:VCT:COEF")
            return each([](const SimChannel &) { return sci(0.0, "V/K"); });
        if (header == ":CONF:OUTP:MODE")
            return each([](const SimChannel &c) { return QByteArray::number(c.outputMode); });
        if (header == ":CONF:OUTP:POL")
            return each([](const SimChannel &c) { return c.outputPolarity; });
        if (header == ":READ:VOLT:MODE")
            return each([](const SimChannel &c) { return sci(c.voltageNominal, "V"); });
        if (header == ":READ:CURR:MODE")
            return each([](const SimChannel &c) { return sci(c.currentNominal, "A"); });
        if (header == ":CONF:OUTP:MODE:LIST")
            return each([this](const SimChannel &) { return m_outputModes; });
        if (header == ":CONF:OUTP:POL:LIST")
            return each([](const SimChannel &) { return QByteArray("p,n"); });
        // The list repeats the nominal value that the mode query gives, so a client finds exactly
        // one range per channel.
        if (header == ":READ:VOLT:MODE:LIST")
            return each([](const SimChannel &c) { return sci(c.voltageNominal, "V"); });
        if (header == ":READ:CURR:MODE:LIST")
            return each([](const SimChannel &c) { return sci(c.currentNominal, "A"); });
        if (header == ":CONF:HVZEVA") {
            *part = m_highVoltageOk ? "HV_OK" : "HV_NOT_OK";
            return true;
        }
        if (header == ":READ:MOD:CONT") {
            *part = QByteArray::number(m_moduleControl);
            return true;
        }
        if (header == ":READ:MOD:STAT") {
            *part = QByteArray::number(moduleStatusWord());
            return true;
        }
        if (header == ":READ:MOD:EV:STAT") {
            *part = QByteArray::number(m_moduleEventStatus);
            return true;
        }
        if (header == ":READ:MOD:EV:MASK") {
            *part = QByteArray::number(m_moduleEventMask);
            return true;
        }
        if (header == ":READ:MOD:TEMP") {
            *part = QByteArray::number(m_temperature, 'f', 1) + 'C';
            return true;
        }
        if (header == ":READ:MOD:SUP:P24V") {
            *part = "24.05V";
            return true;
        }
        if (header == ":READ:MOD:SUP:P5V") {
            *part = "5.01V";
            return true;
        }
        if (header == ":READ:MOD:SUP:P12V") {
            *part = "12.02V";
            return true;
        }
        if (header == ":READ:MOD:SUP:N12V") {
            *part = "-11.98V";
            return true;
        }
        // One answer for the whole module; a channel list in the query has no effect.
        if (header == ":READ:VOLT:LIM" || header == ":READ:CURR:LIM") {
            *part = "100%";
            return true;
        }
        // handleScpi() leaves a refused query out of the answer, so the remaining parts move up.
        return false;
    }

    // This and the reset below go through the whole module and disregard a channel list.
    if (header == "*CLS") {
        m_moduleEventStatus = 0;
        for (SimChannel &c : m_channels)
            c.eventStatus = 0;
        return true;
    }
    if (header == "*RST") {
        for (int i = 0; i < m_channels.size(); ++i) {
            // Goes through switchChannel() so that channels that were on get their off event. Ramp
            // speeds, limits, masks and the emergency and trip flags survive the reset.
            switchChannel(i, false);
            m_channels[i].voltageSet = 0.0;
        }
        return true;
    }
    if (header == ":VOLT") {
        const QByteArray v = value.toUpper();
        return setEach([&](SimChannel &c) {
            // switchChannel() wants an index, which is recovered from the element's address. This
            // holds because the channels lie next to each other in memory and are not resized
            // during the loop.
            const int i = int(&c - m_channels.data());
            if (v == "ON" || v == "OFF") {
                // Switching on does not lift an emergency or a trip: the on state is stored, but
                // tick() keeps aiming at zero until those flags are cleared.
                switchChannel(i, v == "ON");
            } else if (v == "EMCY OFF") {
                c.emergency = true;
                c.eventStatus |= EventEmergency;
                switchChannel(i, false);
            } else if (v == "EMCY CLR") {
                // Clears the flag alone. The emergency off also switched the channel off, so it
                // needs an ON before its voltage returns.
                c.emergency = false;
            } else if (toDouble(value, &d) && d >= 0.0 && d <= c.voltageNominal) {
                c.voltageSet = d;
                c.holdMeasure = false;
            } else {
                return false;
            }
            return true;
        });
    }
    // Here and in the similar writes below the value is parsed once before the loop, so unreadable
    // text is refused before a channel is touched.
    if (header == ":CURR")
        return toDouble(value, &d) && setEach([&](SimChannel &c) {
            c.currentSet = d;
            return true;
        });
    if (header == ":VOLT:BOU")
        return toDouble(value, &d) && setEach([&](SimChannel &c) {
            c.voltageBounds = d;
            return true;
        });
    if (header == ":CURR:BOU")
        return toDouble(value, &d) && setEach([&](SimChannel &c) {
            c.currentBounds = d;
            return true;
        });
    if (header == ":EVENT") {
        const bool all = value.toUpper() == "CLEAR";
        if (!all && !toWord(value, &w))
            return false;
        // Writing a one clears that event bit.
        return setEach([&](SimChannel &c) {
            // With status 0x0018, ":EVENT 16" clears the 0x0010 bit and leaves 0x0008.
            c.eventStatus = all ? 0u : (c.eventStatus & ~w);
            // The trip flag falls together with its event bit, which makes clearing that event the
            // way to reset a trip. A channel switched off by the trip stays off.
            if (!(c.eventStatus & EventCurrentTrip))
                c.currentTrip = false;
            return true;
        });
    }
    if (header == ":CONF:CHAN:EV:MASK")
        return toWord(value, &w) && setEach([&](SimChannel &c) {
            c.eventMask = w;
            return true;
        });
    // The trip, inhibit and output settings are stored for reading back and for dump(); tick()
    // does not act on them.
    if (header == ":CONF:TRIP:ACT")
        return toWord(value, &w) && setEach([&](SimChannel &c) {
            c.tripAction = int(w);
            return true;
        });
    if (header == ":CONF:TRIP:TIME")
        return toWord(value, &w) && setEach([&](SimChannel &c) {
            c.tripTimeMs = int(w);
            return true;
        });
    if (header == ":CONF:INH:ACT")
        return toWord(value, &w) && setEach([&](SimChannel &c) {
            c.inhibitAction = int(w);
            return true;
        });
    if (header == ":CONF:OUTP:MODE")
        return toWord(value, &w) && setEach([&](SimChannel &c) {
            c.outputMode = int(w);
            return true;
        });
    if (header == ":CONF:OUTP:POL")
        return !value.isEmpty() && setEach([&](SimChannel &c) {
            c.outputPolarity = value;
            return true;
        });
    if (header == ":CONF:EV") {
        if (value.toUpper() == "CLEAR") {
            m_moduleEventStatus = 0;
            return true;
        }
        if (!toWord(value, &w))
            return false;
        // Same rule as for the channel events: ones in the written word clear, zeros leave the bit
        // as it was.
        m_moduleEventStatus &= ~w;
        return true;
    }
    if (header == ":CONF:EV:MASK") {
        if (!toWord(value, &w))
            return false;
        m_moduleEventMask = w;
        return true;
    }
    if (header == ":CONF:AVER") {
        if (!toWord(value, &w))
            return false;
        m_digitalFilter = int(w);
        return true;
    }
    if (header == ":CONF:RAMP:VOLT" || header == ":CONF:RAMP:CURR") {
        // Zero is refused because the step in tick() would then be zero and a ramp would never
        // end.
        if (!toDouble(value, &d) || d <= 0.0)
            return false;
        (header.endsWith("VOLT") ? m_voltageRamp : m_currentRamp) = d;
        return true;
    }
    if (header == ":CONF:HVZEVA") {
        // Any word other than HV_OK is accepted too and means not OK.
        m_highVoltageOk = value.toUpper() == "HV_OK";
        return true;
    }
    if (header == ":CONF:ADJ" || header == ":CONF:KILL") {
        // Both commands change a single bit and leave the rest of the control word alone. From 0,
        // enabling both gives 0x5000, or 20480, and moduleStatusWord() shows the two as separate
        // status bits.
        const unsigned bit =
            header == ":CONF:ADJ" ? ModuleControlAdjustment : ModuleControlKillEnable;
        if (value.toUpper() == "ENABLE")
            m_moduleControl |= bit;
        else if (value.toUpper() == "DISABLE")
            m_moduleControl &= ~bit;
        else
            return false;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- legacy

QByteArray SimDevice::handleKrx(const QByteArray &line)
{
    if (line == "#") {
        // value() yields a default channel when there are none, where an index would be out of
        // range. A nominal current of 0.003 A prints as "3mA", one of 0.0005 A as "500uA".
        const SimChannel &c = m_channels.value(0);
        const QByteArray current = c.currentNominal >= 0.001
            ? QByteArray::number(qRound(c.currentNominal * 1000.0)) + "mA"
            : QByteArray::number(qRound(c.currentNominal * 1.0e6)) + "uA";
        return QByteArray::number(m_serialNumber) + ';' + m_firmwareRelease + ';'
            + QByteArray::number(qRound(c.voltageNominal)) + "V;" + current;
    }
    if (line == "W")
        return "1";
    // Channels count from 1 on this protocol and from 0 inside. Every refusal in this method
    // starts with '?', and journalKrx() relies on that.
    if (line.size() < 2 || line.at(1) < '1' || line.at(1) > '9')
        return "????";
    const char letter = line.at(0);
    const int index = line.at(1) - '1';
    if (index >= m_channels.size())
        return "?WCN";
    SimChannel &c = m_channels[index];
    const auto statusText = [&c]() -> QByteArray {
        // The order sets the priority: a trip hides a ramp, and a ramp hides the plain on or off
        // state.
        if (c.currentTrip)
            return "TRP";
        if (c.ramping)
            return c.voltageMeasure < c.voltageSet ? "L2H" : "H2L";
        return c.on ? "ON" : "OFF";
    };
    if (line.size() > 2) {
        // Writes: "D1=<volts>", "V1=<volts per second>".
        double d = 0.0;
        if (line.at(2) != '=' || !toDouble(line.mid(3), &d))
            return "????";
        if (letter == 'D') {
            // The refusal names the limit, for example "? UMAX=4000" for a nominal voltage of 4000
            // V.
            if (d < 0.0 || d > c.voltageNominal)
                return "? UMAX=" + QByteArray::number(qRound(c.voltageNominal));
            // The new voltage only waits here. "D1=500" changes nothing at the output until "G1"
            // takes it over, and reading "D1" before then still gives the old setting.
            c.pendingVoltage = d;
            return "";
        }
        // The speed belongs to the whole device although the command names a channel. Zero and
        // negative speeds fall through to the refusal, as they would stall the ramp.
        if (letter == 'V' && d > 0.0) {
            m_voltageRamp = d;
            return "";
        }
        return "????";
    }
    switch (letter) {
    case 'D':
        return krxNumber(c.voltageSet);
    case 'L':
        return krxNumber(c.currentSet);
    case 'M':
    case 'N':
        return "100";
    case 'V':
        return QByteArray::number(qRound(m_voltageRamp));
    case 'U':
        return krxNumber(c.voltageMeasure);
    case 'I':
        return krxNumber(c.currentMeasure);
    case 'S':
        return statusText();
    case 'T': {
        // bit 2 positive polarity, bit 7 set while the voltage is not constant
        const bool constantVoltage = c.on && !c.ramping && !c.currentTrip;
        // A settled channel that is on gives 4; one that is off, tripped or ramping gives 4 + 128
        // = 132.
        return QByteArray::number(4 | (constantVoltage ? 0 : 128));
    }
    case 'G':
        c.voltageSet = c.pendingVoltage;
        c.holdMeasure = false;
        // Runs a tick right away so that the returned status already shows the ramp; otherwise it
        // could report the old state until the timer fires. The step uses elapsed time, so the
        // other channels are not sped up.
        tick();
        return statusText();
    default:
        return "????";
    }
}

// ---------------------------------------------------------------- outside control

bool SimDevice::setValue(
    int channel, const QByteArray &name, const QByteArray &value, QString *error)
{
    // Channels count from 0 here, also for legacy devices. The value goes in without the range
    // checks of the protocols and without a journal entry, and on failure *error holds the reason.
    if (channel < 0 || channel >= m_channels.size()) {
        *error = QStringLiteral("no channel %1").arg(channel);
        return false;
    }
    SimChannel &c = m_channels[channel];
    double d = 0.0;
    unsigned w = 0;
    if (name == "EventStatus" || name == "EventMask") {
        if (!toWord(value, &w)) {
            *error = QStringLiteral("not a word: %1").arg(QString::fromLatin1(value));
            return false;
        }
        (name == "EventStatus" ? c.eventStatus : c.eventMask) = w;
        return true;
    }
    if (!toDouble(value, &d)) {
        *error = QStringLiteral("not a number: %1").arg(QString::fromLatin1(value));
        return false;
    }
    if (name == "VoltageSet") {
        c.voltageSet = d;
        // Keeps the waiting legacy setting in step, so a later "G1" does not bring back an older
        // voltage.
        c.pendingVoltage = d;
        c.holdMeasure = false;
    } else if (name == "VoltageMeasure") {
        c.voltageMeasure = d;
        // The hold covers voltage and current together: after forcing one of them, the other stops
        // following too.
        c.holdMeasure = true;
    } else if (name == "CurrentSet") {
        c.currentSet = d;
    } else if (name == "CurrentMeasure") {
        c.currentMeasure = d;
        c.holdMeasure = true;
    } else if (name == "VoltageNominal") {
        c.voltageNominal = d;
    } else if (name == "CurrentNominal") {
        c.currentNominal = d;
    } else if (name == "VoltageBounds") {
        c.voltageBounds = d;
    } else if (name == "CurrentBounds") {
        c.currentBounds = d;
    } else if (name == "On") {
        switchChannel(channel, d != 0.0);
    } else if (name == "Emergency") {
        // Changes the flag only. The channel keeps its on state and no event is raised, but tick()
        // now aims at zero.
        c.emergency = d != 0.0;
    } else if (name == "Trip") {
        c.currentTrip = d != 0.0;
        // A trip sets its event bit and switches the channel off, so one that was on gains 0x2000
        // + 0x0008 in its event status. Writing 0 clears the flag but neither switches the channel
        // on nor removes the events.
        if (c.currentTrip) {
            c.eventStatus |= EventCurrentTrip;
            switchChannel(channel, false);
        }
    } else {
        *error = QStringLiteral("unknown value name %1").arg(QString::fromLatin1(name));
        return false;
    }
    return true;
}

bool SimDevice::value(int channel, const QByteArray &name, QByteArray *result, QString *error) const
{
    if (channel < 0 || channel >= m_channels.size()) {
        *error = QStringLiteral("no channel %1").arg(channel);
        return false;
    }
    const SimChannel &c = m_channels[channel];
    // Numbers come as plain text with up to ten significant digits and no unit. Status is worked
    // out from the flags and can be read here but not set.
    if (name == "VoltageSet")
        *result = QByteArray::number(c.voltageSet, 'g', 10);
    else if (name == "VoltageMeasure")
        *result = QByteArray::number(c.voltageMeasure, 'g', 10);
    else if (name == "CurrentSet")
        *result = QByteArray::number(c.currentSet, 'g', 10);
    else if (name == "CurrentMeasure")
        *result = QByteArray::number(c.currentMeasure, 'g', 10);
    else if (name == "On")
        *result = c.on ? "1" : "0";
    else if (name == "Status")
        *result = QByteArray::number(channelStatusWord(c));
    else if (name == "EventStatus")
        *result = QByteArray::number(c.eventStatus);
    else {
        *error = QStringLiteral("unknown value name %1").arg(QString::fromLatin1(name));
        return false;
    }
    return true;
}

// Lists settings, one per line, as "module <name> <value>" or "channel <index> <name> <value>".
// Measured values and event status are left out, so a running ramp does not alter the result.
QByteArrayList SimDevice::dump() const
{
    const auto number = [](double v) { return QByteArray::number(v, 'g', 10); };
    QByteArrayList lines = {
        "module VoltageRamp " + number(m_voltageRamp),
        "module CurrentRamp " + number(m_currentRamp),
        "module DigitalFilter " + QByteArray::number(m_digitalFilter),
        "module Control " + QByteArray::number(m_moduleControl),
        "module EventMask " + QByteArray::number(m_moduleEventMask),
    };
    for (int i = 0; i < m_channels.size(); ++i) {
        const SimChannel &c = m_channels[i];
        const QByteArray prefix = "channel " + QByteArray::number(i) + ' ';
        lines << prefix + "VoltageSet " + number(c.voltageSet)
              << prefix + "CurrentSet " + number(c.currentSet)
              << prefix + "VoltageNominal " + number(c.voltageNominal)
              << prefix + "CurrentNominal " + number(c.currentNominal)
              << prefix + "VoltageBounds " + number(c.voltageBounds)
              << prefix + "CurrentBounds " + number(c.currentBounds)
              << prefix + "On " + QByteArray::number(int(c.on))
              << prefix + "Emergency " + QByteArray::number(int(c.emergency))
              << prefix + "EventMask " + QByteArray::number(c.eventMask)
              << prefix + "TripAction " + QByteArray::number(c.tripAction)
              << prefix + "TripTimeMs " + QByteArray::number(c.tripTimeMs)
              << prefix + "InhibitAction " + QByteArray::number(c.inhibitAction)
              << prefix + "OutputMode " + QByteArray::number(c.outputMode)
              << prefix + "OutputPolarity " + c.outputPolarity;
    }
    return lines;
}

// ---------------------------------------------------------------- write journal

QVector<bool> SimDevice::onStates() const
{
    QVector<bool> on;
    for (const SimChannel &c : m_channels)
        on.append(c.on);
    return on;
}

void SimDevice::journalWrite(
    int channel, const QByteArray &item, const QByteArray &value, const QByteArray &flags)
{
    // Does nothing without a journal. A channel of -1 stands for the module as a whole.
    if (m_journal)
        m_journal->write(
            "0", channel, item.toStdString(), value.toStdString(), flags.toStdString());
}

void SimDevice::journalScpi(const QByteArray &header, const QByteArray &value,
    const QVector<int> &channels, bool accepted, const QVector<bool> &onBefore)
{
    // A value as the journal prints it: numbers in one form, words without blanks.
    double number = 0.0;
    QByteArray text = toDouble(value, &number) ? QByteArray(SimJournal::number(number).c_str())
                                               : value.simplified().replace(' ', '_');
    const QByteArray refused = accepted ? QByteArray() : QByteArray("refused");
    static const struct
    {
        const char *header;
        const char *item;
    } channelItems[] = {{":CURR", "CurrentSet"}, {":VOLT:BOU", "VoltageBounds"},
        {":CURR:BOU", "CurrentBounds"}, {":EVENT", "EventStatus"},
        {":CONF:CHAN:EV:MASK", "EventMask"}, {":CONF:TRIP:ACT", "TripAction"},
        {":CONF:TRIP:TIME", "TripTimeMs"}, {":CONF:INH:ACT", "InhibitAction"},
        {":CONF:OUTP:MODE", "OutputMode"}, {":CONF:OUTP:POL", "OutputPolarity"}};
    static const struct
    {
        const char *header;
        const char *item;
    } moduleItems[] = {{"*CLS", "Clear"}, {":CONF:EV", "ModuleEventStatus"},
        {":CONF:EV:MASK", "ModuleEventMask"}, {":CONF:AVER", "DigitalFilter"},
        {":CONF:RAMP:VOLT", "VoltageRamp"}, {":CONF:RAMP:CURR", "CurrentRamp"},
        {":CONF:HVZEVA", "HighVoltageOk"}, {":CONF:ADJ", "Adjustment"},
        {":CONF:KILL", "KillEnable"}};

    QByteArray item;
    // This header carries three kinds of write, told apart by the value. Words that fit none of
    // them are filed under VoltageSet, with the refused flag.
    if (header == ":VOLT") {
        const QByteArray v = value.toUpper();
        if (v == "ON" || v == "OFF") {
            item = "On";
            text = v == "ON" ? "1" : "0";
        } else if (v == "EMCY OFF" || v == "EMCY CLR") {
            item = "Emergency";
            text = v == "EMCY OFF" ? "1" : "0";
        } else {
            item = "VoltageSet";
        }
    }
    for (const auto &entry : channelItems) {
        if (header == entry.header)
            item = entry.item;
    }
    if (header == "*RST")
        item = "Reset";
    // Channel writes get one entry per selected channel, so an empty selection leaves no entry at
    // all.
    if (!item.isEmpty()) {
        for (int i : channels) {
            QByteArray flags = refused;
            // A real change of the on state takes the place of the refused flag. An emergency off
            // on a channel that was on is written as Emergency, 1, "off"; on a channel that was
            // already off the flags stay empty.
            if (i < onBefore.size() && onBefore[i] != m_channels[i].on)
                flags = m_channels[i].on ? "on" : "off";
            journalWrite(i, item, text, flags);
        }
        return;
    }
    // A header missing from both tables is journalled under its own text, so an unknown write can
    // still be traced.
    item = header;
    for (const auto &entry : moduleItems) {
        if (header == entry.header)
            item = entry.item;
    }
    journalWrite(-1, item, text, refused);
}

void SimDevice::journalKrx(const QByteArray &line, const QByteArray &answer)
{
    // Lets through only lines shaped like "D1=5". Reads, "G1" and a write with nothing after the
    // '=' leave no entry.
    if (!m_journal || line.size() < 4 || line.at(2) != '=' || line.at(1) < '1' || line.at(1) > '9')
        return;
    const int channel = line.at(1) - '1';
    const QByteArray refused = answer.startsWith('?') ? QByteArray("refused") : QByteArray();
    double number = 0.0;
    const QByteArray text = toDouble(line.mid(3), &number)
        ? QByteArray(SimJournal::number(number).c_str())
        : line.mid(3).simplified().replace(' ', '_');
    // D is journalled when it is sent, not when "G1" applies it. V goes to the module because the
    // ramp speed is shared. handleKrx() accepts no other letter as a write, so the last branch can
    // set the refused flag without looking at the answer.
    if (line.at(0) == 'D')
        journalWrite(channel, "VoltageSet", text, refused);
    else if (line.at(0) == 'V')
        journalWrite(-1, "VoltageRamp", text, refused);
    else
        journalWrite(channel, line.left(1), text, "refused");
}
