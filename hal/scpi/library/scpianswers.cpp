// Taking SCPI answers apart into the device cache, the identification and the
// firmware capability tests.
#include "scpiparser.h"

#include "serialconnection.h"

#include "scpilog.h"

#include <cfloat>
#include <cmath>

namespace {
// The maker's company name, which its devices report as the first field of
// their identification.
const QByteArray companyName = "Varn Quendral GmbH";

// Narrows to float without a check, so device readings are tested with isReading() before they get
// here.
KValue<float> okFloat(double value)
{
    return KValue<float>(static_cast<float>(value), KQualityOk);
}

// A reading that is stored as a float: text that is no number reads as 0,
// but "nan", "inf" and numbers beyond the float range are no readings.
bool isReading(double value)
{
    // A value such as 1e300 is finite as a double, but the second test turns it down because a
    // float can't hold it.
    return std::isfinite(value) && std::fabs(value) <= FLT_MAX;
}

// Works on its own copy and takes out every occurrence, not just a trailing one, so one call
// clears a whole list: "10V,20V" becomes "10,20".
QByteArray removed(QByteArray text, const char *what)
{
    return text.replace(what, "");
}

// Fills channel i from part i, only when there is exactly one part per
// channel; channels the cache has no entry for are never touched.
template<typename Store>
void perChannel(ScpiModule &module, int n, const QList<QByteArray> &parts, Store store)
{
    // Parts carry no channel index, only their position, so a wrong count could put values on the
    // wrong channels. With n = 4 an answer of three parts stores nothing.
    if (n < 1 || parts.size() != n)
        return;
    for (int i = 0; i < n; ++i) {
        if (ScpiChannel *channel = module.channel(i))
            store(channel, parts.at(i));
    }
}

// A ramp speed in percent of the nominal value per second.
float rampPercent(QByteArray text, float nominal)
{
    // Tells whether the number is in volts or amperes per second and still has to be scaled; "5%"
    // and "5%/s" are both taken as 5.
    bool absolute = false;
    if (text.endsWith("V/s")) {
        text.chop(3);
        absolute = true;
    } else if (text.endsWith("A/s")) {
        text.chop(3);
        absolute = true;
    } else if (text.endsWith('%')) {
        text.chop(1);
    } else if (text.endsWith("%/s")) {
        text.chop(3);
    }
    const double value = text.toDouble();
    // "50V/s" with a nominal value of 1000 gives 50 * (100 / 1000) = 5. A nominal value of 0 can't
    // be divided by, so the number then passes unscaled.
    if (absolute && nominal != 0.0f)
        return static_cast<float>(value * (100.0 / nominal));
    return static_cast<float>(value);
}

// A limit in percent of the nominal value.
float limitPercent(QByteArray text, float nominal)
{
    // Must be noted before the next line strips the percent sign, or a relative limit would be
    // scaled a second time.
    const bool percent = text.endsWith('%');
    text = removed(removed(removed(text, "%"), "V"), "A");
    const double value = text.toDouble();
    // "-500V" with a nominal value of 1000 gives 50: an absolute limit loses its sign, while one
    // given in percent keeps it.
    if (!percent && nominal != 0.0f)
        return static_cast<float>(std::fabs(value * 100.0 / nominal));
    return static_cast<float>(value);
}

bool isIdentificationShape(const QByteArray &answer)
{
    // Matches answers built like "M,A,123,B;8;N;2.05": four parts at the semicolons, the first
    // with four fields at the commas.
    const QList<QByteArray> parts = answer.split(';');
    return parts.size() == 4 && parts.at(0).split(',').size() == 4;
}

// The identification of one of the maker's devices.
bool isMakersIdentification(const QByteArray &answer)
{
    return isIdentificationShape(answer) && answer.split(';').at(0).split(',').at(0) == companyName;
}
} // namespace

// Entry point for each answer. It sorts out late identifications, hands the text to
// handleIdentification() or handleAnswer() by the key awaited, then marks the device alive,
// refreshes the data and emits progress(). The signal comes after the cache is filled, so a slot
// called directly by it finds the new values.
void ScpiParser::answerReceived(const QByteArray &answer)
{
    // Each answer belongs to the request awaited. The one exception is known
    // by what was asked: after a time-out more identifications may have gone
    // out than were answered, and such an answer arriving while another
    // request is awaited is dropped; that request is still awaited. A raw
    // command may itself have asked for an identification.
    if (key != identificationKey && key != 250 && key != 251 && identificationsUnanswered > 0
        && isMakersIdentification(answer)) {
        // Returning before the timer is stopped leaves the time-out of the awaited request
        // running, and setAwaited as it was.
        --identificationsUnanswered;
        qCDebug(lcScpi, "Late identification answer dropped");
        return;
    }

    answerTimer.stop();
    setAwaited = false;
    if (key == identificationKey) {
        // An answer of another shape is taken for the late answer of an
        // earlier request; the identification asked is still under way.
        if (isIdentificationShape(answer) && identificationsUnanswered > 0)
            --identificationsUnanswered;
        // On false the identification has been requested again, so the device is not marked alive
        // and the data is not refreshed yet.
        if (!handleIdentification(answer)) {
            emit progress();
            return;
        }
    } else {
        handleAnswer(key, answer);
    }
    // Any answer that gets this far proves the device is there, even one whose content
    // handleAnswer() did not store.
    module.setAlive(KValue<bool>(true, KQualityOk));
    refreshData();
    emit progress();
}

// Stores who the device is and, for one of the maker's own, sets the serial speed mode and starts
// reading the static values. Returns false only when the answer doesn't have four parts and a new
// request was made.
bool ScpiParser::handleIdentification(const QByteArray &answer)
{
    const QList<QByteArray> parts = answer.split(';');
    if (parts.size() != 4) {
        requestModuleIdentification();
        return false;
    }
    const QList<QByteArray> fields = parts.at(0).split(',');
    // toInt() gives 0 for text that is no number, so the test for at least 1 turns that down too.
    int count = parts.at(1).toInt();
    if (count >= 1 && fields.size() == 4) {
        // The channel count decides which channels exist; only one of the
        // maker's own devices may change it.
        if (fields.at(0) == companyName) {
            if (count > maxChannels) {
                qCWarning(lcScpi, "Device reports %d channels; only the first %d are served", count,
                    maxChannels);
                count = maxChannels;
            }
            // May delete channel objects above the new count, so no pointer from module.channel()
            // may be kept across this call.
            module.setChannelNumber(KValue<int>(count, KQualityOk));
        }
        module.setArticle(KValue<QByteArray>(fields.at(1), KQualityOk));
        module.setSerialNumber(KValue<int>(fields.at(2).toInt(), KQualityOk));
        module.setFirmwareName(KValue<QByteArray>(parts.at(2), KQualityOk));
        module.setFirmwareRelease(KValue<QByteArray>(parts.at(3), KQualityOk));
        // Devices of other makers still get their article, serial number and firmware stored, but
        // skip the block below.
        identified = fields.at(0) == companyName;
    }
    if (identified) {
        // The cast gives null for a connection of another kind, which has no fast mode to set.
        if (auto *serial = qobject_cast<SerialConnection *>(connection)) {
            const QByteArray name = module.firmwareName().value;
            const QByteArray release = module.firmwareRelease().value;
            // Fast mode is on unless the firmware is listed here. W814K3 with release "1.05" runs
            // without it, with release "2.05" it runs with it.
            bool fast = true;
            if (name == "J62R4")
                fast = false;
            else if (name == "X305N2" && release.startsWith("5."))
                fast = false;
            else if (name == "W814K3" && release.startsWith("1."))
                fast = false;
            serial->setFastModeEnabled(fast);
        }
        // Called last because the firmware name and release, which the canRequest tests look at,
        // are stored by now.
        readAllStaticValues();
    }
    return true;
}

// Stores one answer in the cache according to the key of its request. Answers for channels pass
// through perChannel(), answers for the whole module are split by their case. An answer with an
// unexpected number of parts leaves the cached values as they are.
void ScpiParser::handleAnswer(ScpiKey answerKey, const QByteArray &answer)
{
    const int n = channelNumber();
    // Ramp speeds and limits are kept once per module, so absolute ones are converted with the
    // nominal values of channel 0. Without that channel the nominal values are 0 and no scaling
    // takes place.
    const ScpiChannel *first = module.channel(0);
    const float firstVoltageNominal = first ? first->voltageNominal().value : 0.0f;
    const float firstCurrentNominal = first ? first->currentNominal().value : 0.0f;

    // An answer with one reading that is not finite stores nothing at all.
    const auto readings = [](const QList<QByteArray> &parts) {
        for (const QByteArray &part : parts) {
            if (!isReading(part.toDouble()))
                return false;
        }
        return true;
    };
    // Handles one number per channel, separated by commas. All parts are checked before the first
    // is stored: "1.5V,nanV" leaves both channels unchanged.
    const auto floats = [&](const char *unit, void (ScpiChannel::*set)(const KValue<float> &)) {
        // The unit must go before the check, since "1.5V" would read as 0.
        const QList<QByteArray> parts = removed(answer, unit).split(',');
        if (!readings(parts))
            return;
        perChannel(module, n, parts,
            [set](ScpiChannel *c, const QByteArray &part) { (c->*set)(okFloat(part.toDouble())); });
    };
    const auto integers = [&](void (ScpiChannel::*set)(const KValue<int> &)) {
        perChannel(module, n, answer.split(','), [set](ScpiChannel *c, const QByteArray &part) {
            (c->*set)(KValue<int>(part.toInt(), KQualityOk));
        });
    };
    // Splits at semicolons, so a comma stays inside the text of its channel. A null unit leaves
    // the answer as it came.
    const auto texts = [&](const char *unit, void (ScpiChannel::*set)(const KValue<QByteArray> &)) {
        const QByteArray cleaned = unit ? removed(answer, unit) : answer;
        perChannel(module, n, cleaned.split(';'), [set](ScpiChannel *c, const QByteArray &part) {
            (c->*set)(KValue<QByteArray>(part, KQualityOk));
        });
    };

    switch (answerKey) {
    case 81:
        floats("V", &ScpiChannel::setVoltageSet);
        break;
    case 83:
        floats("V", &ScpiChannel::setVoltageNominal);
        break;
    case 84:
        floats("V", &ScpiChannel::setVoltageBounds);
        break;
    case 141:
        floats("V", &ScpiChannel::setVoltageMeasure);
        break;
    case 90:
        floats("A", &ScpiChannel::setCurrentSet);
        break;
    case 92:
        floats("A", &ScpiChannel::setCurrentNominal);
        break;
    case 93:
        floats("A", &ScpiChannel::setCurrentBounds);
        break;
    case 142:
        floats("A", &ScpiChannel::setCurrentMeasure);
        break;
    case 127:
        floats("C", &ScpiChannel::setTemperatureExternal);
        break;
    case 194:
        floats("V/K", &ScpiChannel::setVctCoefficient);
        break;
    case 122:
        // toUInt() reads the word as decimal and gives 0 for text that is no number; this holds
        // for the status, event and mask words below too.
        perChannel(module, n, answer.split(','), [](ScpiChannel *c, const QByteArray &part) {
            c->setControl(KValue<ChannelControl>(
                ChannelControl::fromVqslControlWord(part.toUInt()), KQualityOk));
        });
        break;
    case 123:
        perChannel(module, n, answer.split(','), [](ScpiChannel *c, const QByteArray &part) {
            c->setStatus(KValue<ChannelStatus>(
                ChannelStatus::fromVqslStatusWord(part.toUInt()), KQualityOk));
        });
        break;
    case 125:
        perChannel(module, n, answer.split(','), [](ScpiChannel *c, const QByteArray &part) {
            c->setEventStatus(KValue<ChannelEventStatus>(
                ChannelEventStatus::fromVqslStatusWord(part.toUInt()), KQualityOk));
        });
        break;
    case 126:
        perChannel(module, n, answer.split(','), [](ScpiChannel *c, const QByteArray &part) {
            c->setEventMask(KValue<ChannelEventMask>(
                ChannelEventMask::fromVqslStatusWord(part.toUInt()), KQualityOk));
        });
        break;
    case 174:
        // Two spellings count as true; any other text is stored as false.
        perChannel(module, n, answer.split(','), [](ScpiChannel *c, const QByteArray &part) {
            c->setBipolar(KValue<bool>(part == "YES" || part == "1", KQualityOk));
        });
        break;
    case 191:
        perChannel(module, n, answer.split(','), [](ScpiChannel *c, const QByteArray &part) {
            // The suffix has to go because toInt() would give 0 for "200ms".
            c->setDelayedTripTime(KValue<int>(removed(part, "ms").toInt(), KQualityOk));
        });
        break;
    case 192:
        integers(&ScpiChannel::setDelayedTripAction);
        break;
    case 193:
        integers(&ScpiChannel::setExternalInhibitAction);
        break;
    case 128: {
        const QList<QByteArray> parts = removed(removed(answer, "V"), "A").split(';');
        // The three parts are modes, voltages and currents, each a list with one entry per
        // channel. For two channels "1,2;500V,900V;0.02A,0.01A" gives channel 1 mode 2, 900 and
        // 0.01.
        if (parts.size() != 3 || n < 1)
            break;
        const QList<QByteArray> modes = parts.at(0).split(',');
        const QList<QByteArray> voltages = parts.at(1).split(',');
        const QList<QByteArray> currents = parts.at(2).split(',');
        // All three lists are checked before the loop, so a channel never gets a new mode with old
        // ratings.
        if (modes.size() != n || voltages.size() != n || currents.size() != n || !readings(voltages)
            || !readings(currents))
            break;
        for (int i = 0; i < n; ++i) {
            ScpiChannel *c = module.channel(i);
            if (!c)
                continue;
            // The mode is read as an integer but kept as a float, the type of this cache field.
            c->setOutputMode(okFloat(modes.at(i).toInt()));
            c->setVoltageOutputMode(okFloat(voltages.at(i).toDouble()));
            c->setCurrentOutputMode(okFloat(currents.at(i).toDouble()));
        }
        break;
    }
    case 247:
        texts(nullptr, &ScpiChannel::setOutputModeList);
        break;
    case 248:
        texts(nullptr, &ScpiChannel::setOutputPolarityList);
        break;
    case 87:
        texts("V", &ScpiChannel::setVoltageOutputModeList);
        break;
    case 94:
        texts("A", &ScpiChannel::setCurrentOutputModeList);
        break;
    case 96: {
        const QList<QByteArray> parts = answer.split(';');
        if (parts.size() != 2)
            break;
        const float voltage = rampPercent(parts.at(0), firstVoltageNominal);
        const float current = rampPercent(parts.at(1), firstCurrentNominal);
        // Checked after the scaling, as dividing by a small nominal value can push a number out of
        // range. Voltage and current are stored together or not at all.
        if (!isReading(voltage) || !isReading(current))
            break;
        module.setVoltageRampSpeed(okFloat(voltage));
        module.setCurrentRampSpeed(okFloat(current));
        break;
    }
    // Both keys fill the same two module limits, so the later answer replaces the earlier one.
    case 133:
    case 134: {
        const QList<QByteArray> parts = answer.split(';');
        if (parts.size() != 2)
            break;
        const float voltage = limitPercent(parts.at(0), firstVoltageNominal);
        const float current = limitPercent(parts.at(1), firstCurrentNominal);
        if (!isReading(voltage) || !isReading(current))
            break;
        module.setVoltageLimit(okFloat(voltage));
        module.setCurrentLimit(okFloat(current));
        break;
    }
    case 101: {
        const QList<QByteArray> parts = answer.split(';');
        // The order is control, status, event status, event mask. The words have no labels, so a
        // different count can't be assigned and is ignored.
        if (parts.size() != 4)
            break;
        module.setControl(KValue<ModuleControl>(
            ModuleControl::fromVqslControlWord(parts.at(0).toUInt()), KQualityOk));
        module.setStatus(KValue<ModuleStatus>(
            ModuleStatus::fromVqslStatusWord(parts.at(1).toUInt()), KQualityOk));
        module.setEventStatus(KValue<ModuleEventStatus>(
            ModuleEventStatus::fromVqslStatusWord(parts.at(2).toUInt()), KQualityOk));
        module.setEventMask(KValue<ModuleEventMask>(
            ModuleEventMask::fromVqslStatusWord(parts.at(3).toUInt()), KQualityOk));
        break;
    }
    case 108: {
        const QList<QByteArray> parts = removed(removed(removed(answer, "C"), "V"), "%").split(';');
        // mid() copes with fewer than five parts, and only the parts that may be stored are
        // checked.
        if (!readings(parts.mid(0, 5)))
            break;
        // split() returns at least one part even for an empty answer, so index 0 exists.
        module.setTemperature(okFloat(parts.at(0).toDouble()));
        // The 24 V supply comes before the 5 V supply. The two 12 V supplies are stored only when
        // there are exactly five parts.
        if (parts.size() > 2) {
            module.setSupplyP24(okFloat(parts.at(1).toDouble()));
            module.setSupplyP5(okFloat(parts.at(2).toDouble()));
        }
        if (parts.size() == 5) {
            module.setSupplyP12(okFloat(parts.at(3).toDouble()));
            module.setSupplyN12(okFloat(parts.at(4).toDouble()));
        }
        break;
    }
    case 200:
        module.setDigitalFilter(KValue<int>(answer.toInt(), KQualityOk));
        break;
    case 215:
        // Only this exact text counts as good; any other answer stores false.
        module.setHighVoltageOk(KValue<bool>(answer == "HV_OK", KQualityOk));
        break;
    case 251:
        // Kept as received, without splitting or unit removal.
        module.setReadAnswer(KValue<QByteArray>(answer, KQualityOk));
        break;
    default:
        break; // raw writes and commands whose answer fills nothing
    }
}

// ---- capabilities -------------------------------------------------------

double ScpiParser::firmwareRelease() const
{
    // Text that is no plain number, such as "1.2.3", gives 0 and so fails every minimum release
    // below.
    return module.firmwareRelease().value.toDouble();
}

bool ScpiParser::canRequestHighVoltageOk() const
{
    // The capability tests look only at what the last stored identification reported, so they hold
    // no state of their own. An empty name matches none of them.
    const QByteArray name = module.firmwareName().value;
    return name == "ZEVA" || name == "ZEVB";
}

bool ScpiParser::canRequestChannelBipolar() const
{
    return canRequestHighVoltageOk();
}

bool ScpiParser::canRequestHardwareLimits() const
{
    const QByteArray name = module.firmwareName().value;
    const double release = firmwareRelease();
    // Each firmware has its own minimum release: U91R3 passes with 2.05 but not with 2.04.
    return (name == "U95J8" && release >= 1.0) || (name == "U91R3" && release >= 2.05)
        || (name == "ZEVA" && release >= 4.08);
}

bool ScpiParser::canRequestSoftwareLimits() const
{
    const QByteArray name = module.firmwareName().value;
    return name == "X305N2" || name == "S762F9" || name == "W814K3";
}

bool ScpiParser::canRequestChannelVctParameter() const
{
    return module.firmwareName().value == "U91R3";
}

bool ScpiParser::canRequestChannelDelayedTrip() const
{
    const QByteArray name = module.firmwareName().value;
    // Only ZEVA depends on the release here; the other two names pass with any.
    return (name == "ZEVA" && firmwareRelease() >= 4.14) || name == "U95J8" || name == "U91R3";
}

bool ScpiParser::canRequestOutputMode() const
{
    return module.firmwareName().value == "U95J8";
}

bool ScpiParser::isRampSpeedAndLimitInPercent() const
{
    // W814K3 qualifies only with more than one channel, so the result can change when a new
    // channel count is stored.
    const QByteArray name = module.firmwareName().value;
    return name == "U95J8" || name == "U91R3" || name == "ZEVA" || name == "ZEVB"
        || (name == "W814K3" && channelNumber() > 1);
}
