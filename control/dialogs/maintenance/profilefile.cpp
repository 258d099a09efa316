/*
 * Reads a profile from an INI file into a ModuleProfile and tests it against a module's limits,
 * without touching a module. read comes first: its Reader turns each key into a value, adds a line
 * to the listing and remembers the first bad value, and the caller's profile and listing are
 * filled only if none was bad. check then walks tables of Range entries and stops at the first
 * value outside its limits. Both return false with one translated reason and leave the error text
 * alone on success.
 */
#include "profilefile.h"

#include "rampspeeds.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <cmath>

namespace {

// A free function, so that Reader and the other helpers translate in the same context.
QString tr(const char *text)
{
    return QCoreApplication::translate("ProfileFile", text);
}

QString general(float value)
{
    return QString::number(double(value), 'g', 6);
}

QString hexDigits(uint value, int width)
{
    return QString::number(value, 16).rightJustified(width, QLatin1Char('0'));
}

// Reads one key of the current group; remembers the first value that does not parse.
class Reader
{
public:
    Reader(QSettings &file, QStringList &listing)
        : m_file(file)
        , m_listing(listing)
    { }

    // Integer with a base prefix: "0x" hexadecimal, a leading 0 octal, else decimal.
    uint word(const char *key, const QString &label, int width)
    {
        // A missing key gives 0 here, whereas decimal and real take a default. The width affects
        // only the listing.
        const QString text = value(key);
        uint result = 0;
        if (!text.isNull())
            result = parse(key, text.trimmed().toUInt(&m_ok, 0));
        line(label, QStringLiteral("0x") + hexDigits(result, width));
        return result;
    }
    uint decimal(const char *key, const QString &label, uint absent)
    {
        // Base 10 is fixed, so 010 is ten here but eight in word, and a 0x prefix is an error.
        const QString text = value(key);
        uint result = absent;
        if (!text.isNull())
            result = parse(key, text.trimmed().toUInt(&m_ok, 10));
        line(label, QString::number(result));
        return result;
    }
    float real(const char *key, const QString &label, float absent)
    {
        const QString text = value(key);
        float result = absent;
        // toFloat sets m_ok before parse looks at it, because arguments are evaluated before the
        // call. A missing key skips both, so an m_ok left by an earlier key does not matter.
        if (!text.isNull())
            result = parse(key, text.trimmed().toFloat(&m_ok));
        line(label, general(result));
        return result;
    }

    QString error;

private:
    // Tells three cases apart by its result: a null string for a missing key, the text for a
    // usable value, and "?" for one that cannot be a number, which makes the later conversion
    // fail.
    QString value(const char *key)
    {
        m_key = QLatin1String(key);
        const QVariant v = m_file.value(m_key);
        if (!v.isValid())
            return QString();
        // A value with commas comes back as a list; it is not a number.
        if (v.type() != QVariant::String)
            return QStringLiteral("?");
        // An empty value was not reported by the module the profile was saved from.
        if (v.toString().trimmed().isEmpty()) {
            // Set before parse sees the "?", so this more exact message wins over "is not a
            // number".
            if (error.isEmpty()) {
                error = tr("The value of %1/%2 is empty: the module did not report it when the "
                           "profile was saved.")
                            .arg(m_file.group(), m_key);
            }
            return QStringLiteral("?");
        }
        return v.toString();
    }
    // A failed value counts as 0 and reading goes on; the stored error makes read refuse the file
    // in the end.
    template<typename T> T parse(const char *, T value)
    {
        if (!m_ok && error.isEmpty()) {
            error = tr("The value of %1/%2 is not a number.").arg(m_file.group(), m_key);
        }
        return m_ok ? value : T(0);
    }
    void line(const QString &label, const QString &shown)
    {
        m_listing.append(m_file.group() + QLatin1Char('.') + label + shown);
    }

    QSettings &m_file;
    QStringList &m_listing;
    QString m_key;
    bool m_ok = true;
};

} // namespace

bool ProfileFile::read(const QString &fileName, int channels, ModuleProfile *profile,
    QStringList *listing, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QFileInfo info(fileName);
    if (!info.isFile() || !info.isReadable())
        return fail(tr("The profile file %1 cannot be read.").arg(fileName));
    // The size is tested before QSettings parses the file, so an oversized one is not loaded.
    if (info.size() > MaxFileSize)
        return fail(tr("The profile file %1 is larger than %2 bytes; it is not a profile.")
                        .arg(fileName)
                        .arg(MaxFileSize));
    QSettings file(fileName, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return fail(tr("The profile file %1 is not a profile.").arg(fileName));

    ModuleProfile p;
    QStringList lines;
    lines.append(tr("Using profile from file %1\n").arg(fileName));
    Reader r(file, lines);
    // The group prefixes each key and appears in errors and listing. It must be ended before
    // Channel0 begins, or those keys would be sought under Module/Channel0.
    file.beginGroup(QStringLiteral("Module"));
    p.control =
        ModuleControl::fromVqslControlWord(r.word("Control", QStringLiteral("Control\t\t"), 4));
    p.eventMask = ModuleEventMask::fromVqslStatusWord(
        r.word("EventMask", QStringLiteral("EventMask\t\t"), 4));
    p.eventChannelMask = r.word("EventChannelMask", QStringLiteral("EventChannelMask\t\t"), 8);
    p.eventGroupMask = r.word("EventGroupMask", QStringLiteral("EventGroupMask\t\t"), 8);
    p.restartTime = r.decimal("RestartTime", QStringLiteral("RestartTime (ms)\t\t"), 0);
    p.adcSamples = r.decimal("AdcSamples", QStringLiteral("AdcSamples (1/s)\t\t"), 500);
    p.digitalFilter = r.decimal("DigitalFilter", QStringLiteral("DigitalFilter\t\t"), 64);
    p.voltageRampSpeed = r.real("VoltageRampSpeed", QStringLiteral("VoltageRampSpeed (%)\t"), 1.0f);
    p.currentRampSpeed =
        r.real("CurrentRampSpeed", QStringLiteral("CurrentRampSpeed (%)\t"), 50.0f);
    file.endGroup();

    // The count comes from the module, not the file: sections for further channels are ignored,
    // and a missing section gives zeros.
    const int count = qBound(0, channels, MaxChannels);
    if (channels > MaxChannels) {
        lines.append(tr("The module reports %1 channels; the profile covers the first %2.")
                         .arg(channels)
                         .arg(MaxChannels));
    }
    p.channels.resize(count);
    for (int ch = 0; ch < count; ++ch) {
        ModuleProfile::Channel &c = p.channels[ch];
        file.beginGroup(QStringLiteral("Channel%1").arg(ch));
        lines.append(QString());
        c.control = ChannelControl::fromVqslControlWord(
            r.word("Control", QStringLiteral("Control\t\t"), 4));
        c.eventMask = ChannelEventMask::fromVqslStatusWord(
            r.word("EventMask", QStringLiteral("EventMask\t\t"), 4));
        c.voltageSet = r.real("VoltageSet", QStringLiteral("VoltageSet (V)\t\t"), 0.0f);
        c.currentSet = r.real("CurrentSet", QStringLiteral("CurrentSet (A)\t\t"), 0.0f);
        c.voltageIlkMinSet =
            r.real("VoltageIlkMinSet", QStringLiteral("VoltageIlkMinSet (V)\t"), 0.0f);
        c.voltageIlkMaxSet =
            r.real("VoltageIlkMaxSet", QStringLiteral("VoltageIlkMaxSet (V)\t"), 0.0f);
        c.currentIlkMinSet =
            r.real("CurrentIlkMinSet", QStringLiteral("CurrentIlkMinSet (A)\t"), 0.0f);
        c.currentIlkMaxSet =
            r.real("CurrentIlkMaxSet", QStringLiteral("CurrentIlkMaxSet (A)\t"), 0.0f);
        c.voltageMaxSet = r.real("VoltageMaxSet", QStringLiteral("VoltageMaxSet (V)\t\t"), 0.0f);
        c.currentMaxSet = r.real("CurrentMaxSet", QStringLiteral("CurrentMaxSet (A)\t"), 0.0f);
        file.endGroup();
    }
    // Tested after all keys, so the outputs stay untouched when one value was bad.
    if (!r.error.isEmpty())
        return fail(r.error);
    if (profile)
        *profile = p;
    if (listing)
        *listing = lines;
    return true;
}

namespace {

// The file holds three decimals of volts and six of amperes, so a value saved at a
// limit may round half a last digit beyond it.
constexpr double VoltageSlack = 0.0005;
constexpr double CurrentSlack = 0.0000005;
constexpr double RelativeSlack = 1e-6;
// Bounds may go 1 % above the nominal value, as the bounds dialog allows.
constexpr double BoundsHeadroom = 1.01;

// One value with its permitted ends. The slack is absolute, in the unit of the value; the unit
// text begins with a space because refusal puts it straight after the upper end.
struct Range
{
    const char *key;
    float value;
    double low;
    double high;
    double slack;
    const char *unit;
    // False for a range whose ends the file holds exactly: a ramp speed of 0 must not
    // pass as a rounded 0.001.
    bool relativeSlack = true;
};

// The allowance is the larger of the absolute and the relative slack. At a limit of 3000 V the
// relative part is 0.003, so 3000.002 passes; at 400 V it is 0.0004 and the fixed 0.0005 applies.
// NaN and infinities fail.
bool inside(const Range &r)
{
    const double relative =
        r.relativeSlack ? RelativeSlack * qMax(std::fabs(r.low), std::fabs(r.high)) : 0.0;
    const double slack = qMax(r.slack, relative);
    const double v = double(r.value);
    return std::isfinite(v) && v >= r.low - slack && v <= r.high + slack;
}

// A voltage set of 3100 in Channel2 with 3000 allowed gives "The value 3100 of Channel2/VoltageSet
// lies outside 0 to 3000 V."
QString refusal(const QString &group, const Range &r)
{
    if (!std::isfinite(double(r.value))) {
        return tr("The value %1 of %2/%3 is not a finite number.")
            .arg(general(r.value), group, QLatin1String(r.key));
    }
    return tr("The value %1 of %2/%3 lies outside %4 to %5%6.")
        .arg(general(r.value), group, QLatin1String(r.key), general(float(r.low)),
            general(float(r.high)), QLatin1String(r.unit));
}

} // namespace

bool ProfileFile::check(const ModuleProfile &profile, const ProfileLimits &limits, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // The ranges of the ramp speed prompts; their ends have at most three decimals.
    const Range module[] = {
        {"VoltageRampSpeed", profile.voltageRampSpeed, RampSpeeds::minimumVoltage,
            double(limits.maximumVoltageRampSpeed), 0.0, " %", false},
        {"CurrentRampSpeed", profile.currentRampSpeed, RampSpeeds::minimumCurrent,
            RampSpeeds::maximumCurrent, 0.0, " %", false},
    };
    for (const Range &r : module) {
        if (!inside(r))
            return fail(refusal(QStringLiteral("Module"), r));
    }
    // Channels the module does not have are neither checked nor written.
    const int channels = qMin(profile.channels.size(), limits.channels.size());
    for (int c = 0; c < channels; ++c) {
        const ModuleProfile::Channel &p = profile.channels.at(c);
        const ProfileLimits::Channel &l = limits.channels.at(c);
        // The limits form a chain: the profile's nominal values are held against the hardware, and
        // its set values and bounds against those nominal values. Magnitudes are taken because a
        // negative nominal value would make the upper ends negative.
        const double hardwareVoltage = double(l.voltageNominal);
        const double hardwareCurrent = double(l.currentNominal);
        const double voltage = std::fabs(double(p.voltageMaxSet));
        const double current = std::fabs(double(p.currentMaxSet));
        // As the voltage prompt: a negative module goes down to its nominal value,
        // a bipolar one to its negative.
        double lowestVoltage = l.bipolar ? -voltage : 0.0;
        // With VoltageMaxSet 2000 the lowest set voltage is 0, or -2000 if bipolar; with
        // VoltageMaxSet -2000 it is -2000.
        if (p.voltageMaxSet < 0.0f)
            lowestVoltage = double(p.voltageMaxSet);
        // The nominal values stand first, so a wrong one is reported before the values that depend
        // on it. For 2000 V the maximum bound may reach 2020. Zero lies in each range, so a
        // channel whose keys are missing passes.
        const Range ranges[] = {
            {"VoltageMaxSet", p.voltageMaxSet, qMin(0.0, hardwareVoltage),
                qMax(0.0, hardwareVoltage), VoltageSlack, " V"},
            {"CurrentMaxSet", p.currentMaxSet, qMin(0.0, hardwareCurrent),
                qMax(0.0, hardwareCurrent), CurrentSlack, " A"},
            {"VoltageSet", p.voltageSet, lowestVoltage, voltage, VoltageSlack, " V"},
            {"CurrentSet", p.currentSet, 0.0, current, CurrentSlack, " A"},
            {"VoltageIlkMaxSet", p.voltageIlkMaxSet, 0.0, voltage * BoundsHeadroom, VoltageSlack,
                " V"},
            {"VoltageIlkMinSet", p.voltageIlkMinSet, 0.0, voltage, VoltageSlack, " V"},
            {"CurrentIlkMaxSet", p.currentIlkMaxSet, 0.0, current * BoundsHeadroom, CurrentSlack,
                " A"},
            {"CurrentIlkMinSet", p.currentIlkMinSet, 0.0, current, CurrentSlack, " A"},
        };
        for (const Range &r : ranges) {
            if (!inside(r))
                return fail(refusal(QStringLiteral("Channel%1").arg(c), r));
        }
    }
    return true;
}
