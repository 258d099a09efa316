/*
 * Turns separators in outside texts into percent codes and back. Both directions share one test
 * for which characters count, so decoding undoes encoding.
 */
#include "settingsname.h"

namespace {

// "%" is escaped too, so that a name holding a literal "%2F" decodes back to itself.
bool needsEscape(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%');
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QString encodeSettingsName(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (needsEscape(c)) {
            result += QLatin1Char('%');
            // Two hex digits in upper case: "/" (0x2F) becomes "%2F" and "%" (0x25) becomes "%25".
            result +=
                QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            result += c;
        }
    }
    return result;
}

QString decodeSettingsName(const QString &name)
{
    QString result;
    result.reserve(name.size());
    for (int i = 0; i < name.size(); ++i) {
        // Both digits must lie inside the text, so a "%2" at the end stays as it is.
        if (name.at(i) == QLatin1Char('%') && i + 2 < name.size()) {
            const int high = hexValue(name.at(i + 1));
            const int low = hexValue(name.at(i + 2));
            if (high >= 0 && low >= 0) {
                const QChar c(ushort(high * 16 + low));
                // Only codes of escaped characters are decoded: "%41" stays "%41" instead of
                // becoming "A", while a lower-case "%2f" is still read as "/".
                if (needsEscape(c)) {
                    result += c;
                    i += 2;
                    continue;
                }
            }
        }
        result += name.at(i);
    }
    return result;
}
