/*
 * Judges dotted IPv4 text by splitting it at the dots and testing each part by itself. A part that
 * is not a number from 0 to 255 makes the text Invalid, while text that is only unfinished stays
 * Intermediate.
 */
#include "ipv4validator.h"

#include <QStringList>

IpV4Validator::IpV4Validator(QObject *parent)
    : QValidator(parent)
{ }

QValidator::State IpV4Validator::validate(QString &input, int &position) const
{
    Q_UNUSED(position);

    if (input.isEmpty())
        return Intermediate;
    if (input.contains(QLatin1Char(' ')))
        return Invalid;

    // Empty parts must be kept: "1..2.3.4" then has five parts and is Invalid, whereas skipping
    // the gap would leave four good numbers.
    const QStringList parts = input.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() > 4)
        return Invalid;

    bool somePartEmpty = false;
    for (const QString &part : parts) {
        if (part.isEmpty()) {
            // Only noted here, since a later part can still make the text Invalid, as in "1..300".
            somePartEmpty = true;
            continue;
        }
        // Digits only: QString::toInt would also take signs and surrounding blanks.
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        }
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        // A number too large for an int clears ok, so it is refused as well.
        if (!ok || value < 0 || value > 255)
            return Invalid;
    }

    if (somePartEmpty)
        return Intermediate;
    return parts.size() == 4 ? Acceptable : Intermediate;
}

void IpV4Validator::fixup(QString &input) const
{
    Q_UNUSED(input);
}
