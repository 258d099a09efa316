/*
 * Defines the log categories and masks passwords in connect strings. One step covers the comma
 * form, another the user:password@ form, and shortening comes last.
 */
#include "varnlogging.h"

Q_LOGGING_CATEGORY(lcControlHal, "varn.control.hal", QtWarningMsg)
Q_LOGGING_CATEGORY(lcControlWindow, "varn.control.window", QtWarningMsg)
Q_LOGGING_CATEGORY(lcControlStartup, "varn.control.startup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcControlCommand, "varn.control.command", QtWarningMsg)

QString maskedConnectString(const QString &connectString, int maxLength)
{
    QString text = connectString;
    // Everything after the second comma of the path is the password, commas included.
    const int scheme = text.indexOf(QLatin1String("://"));
    // Skipping the three characters of "://" keeps its slashes from being taken for the start of
    // the path.
    const int path = scheme >= 0 ? text.indexOf(QLatin1Char('/'), scheme + 3) : -1;
    if (path >= 0) {
        const int firstComma = text.indexOf(QLatin1Char(','), path);
        const int secondComma =
            firstComma >= 0 ? text.indexOf(QLatin1Char(','), firstComma + 1) : -1;
        if (secondComma >= 0)
            text = text.left(secondComma + 1) + QStringLiteral("***");
    }
    // A user:password@ part of any URL-like form.
    if (scheme >= 0) {
        const int end = path >= 0 ? path : text.size();
        // The last "@" before the path counts, so a password that itself holds an "@" is replaced
        // whole.
        const int at = text.lastIndexOf(QLatin1Char('@'), end - 1);
        const int colon = text.indexOf(QLatin1Char(':'), scheme + 3);
        if (at > scheme && colon > scheme && colon < at)
            text = text.left(colon + 1) + QStringLiteral("***") + text.mid(at);
    }
    // Cutting comes after masking, since a cut could remove the "@" that marks a password. With a
    // limit of 10, 7 characters and the dots remain; limits up to 3 do not shorten.
    if (maxLength > 3 && text.size() > maxLength)
        text = text.left(maxLength - 3) + QStringLiteral("...");
    return text;
}
