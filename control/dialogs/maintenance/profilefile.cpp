#include "profilefile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace {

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
        const QString text = value(key);
        uint result = 0;
        if (!text.isNull())
            result = parse(key, text.trimmed().toUInt(&m_ok, 0));
        line(label, QStringLiteral("0x") + hexDigits(result, width));
        return result;
    }
    uint decimal(const char *key, const QString &label, uint absent)
    {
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
        if (!text.isNull())
            result = parse(key, text.trimmed().toFloat(&m_ok));
        line(label, general(result));
        return result;
    }

    QString error;

private:
    QString value(const char *key)
    {
        m_key = QLatin1String(key);
        const QVariant v = m_file.value(m_key);
        if (!v.isValid())
            return QString();
        // A value with commas comes back as a list; it is not a number.
        if (v.type() != QVariant::String)
            return QStringLiteral("?");
        return v.toString();
    }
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
    QSettings file(fileName, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return fail(tr("The profile file %1 is not a profile.").arg(fileName));

    ModuleProfile p;
    QStringList lines;
    lines.append(tr("Using profile from file %1\n").arg(fileName));
    Reader r(file, lines);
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
    if (!r.error.isEmpty())
        return fail(r.error);
    if (profile)
        *profile = p;
    if (listing)
        *listing = lines;
    return true;
}
