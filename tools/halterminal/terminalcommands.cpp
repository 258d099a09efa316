/*
 * Parses typed commands and command files and formats values for the log, keeping no state.
 * scriptLines cuts up a command file and parseScriptLine sorts each line into stop, wait or send;
 * parseCommand splits a single command, and expandGetNames lists the names a get reads.
 */
#include "terminalcommands.h"

namespace terminalcommands {

Command parseCommand(const QString &line)
{
    // The equals sign is tested before the question mark, so "A?=5" sets "A?" to "5".
    const QStringList parts = line.split(QLatin1Char('='));
    Command command;
    command.object = parts.first().trimmed();
    if (parts.size() > 1) {
        command.kind = Command::Set;
        command.value = parts.at(1).trimmed();
        return command;
    }
    if (command.object.endsWith(QLatin1Char('?'))) {
        command.kind = Command::Get;
        command.object.chop(1);
        command.object = command.object.trimmed();
    }
    return command;
}

QStringList expandGetNames(const QString &object)
{
    for (const QString &pattern : {QStringLiteral("Supplies"), QStringLiteral("Temperatures")}) {
        const QString wildcard = pattern + QStringLiteral("[*]");
        if (!object.contains(wildcard))
            continue;
        QStringList names;
        for (int i = 0; i <= 8; ++i) {
            // replace works in place, so each index needs a fresh copy that still holds the
            // wildcard.
            QString name = object;
            names << name.replace(wildcard, QStringLiteral("%1[%2]").arg(pattern).arg(i));
        }
        return names;
    }
    return {object};
}

QList<QByteArray> scriptLines(const QByteArray &content)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : content.split('\n')) {
        // A line holding just a carriage return is kept and later becomes a Send step with empty
        // text.
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

ScriptStep parseScriptLine(const QByteArray &line)
{
    ScriptStep step;
    const QByteArray text = line.trimmed();
    if (text == "STOP") {
        step.kind = ScriptStep::Stop;
    } else if (text.startsWith("SLEEP ")) {
        step.kind = ScriptStep::Sleep;
        bool ok = false;
        const int ms = text.mid(6).trimmed().toInt(&ok);
        // A wait that is not a number or below zero is no wait.
        step.sleepMs = ok && ms > 0 ? ms : 0;
    } else {
        step.line = text;
    }
    return step;
}

QString timeoutSeconds(int ms)
{
    // For example, 2500 gives "2.5" and 1234567 gives "1234.57".
    return QString::number(ms * 0.001, 'g', 6);
}

QString qualityText(const QByteArray &quality)
{
    const char *suffix = " (VARN_ITEM_QUALITY_ERROR)";
    // The match is on all three characters, so "2" keeps the error suffix.
    if (quality == "000")
        suffix = " (VARN_ITEM_QUALITY_INVALID)";
    else if (quality == "001")
        suffix = " (VARN_ITEM_QUALITY_INITIALIZE)";
    else if (quality == "002")
        suffix = " (VARN_ITEM_QUALITY_OK)";
    else if (quality == "003")
        suffix = " (VARN_ITEM_QUALITY_COMMUNICATION_BAD)";
    return QString::fromLatin1(quality) + QLatin1String(suffix);
}

} // namespace terminalcommands
