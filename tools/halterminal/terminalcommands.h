// The terminal's command line and command-file syntax, kept apart from the
// window so that tests and the fuzz set reach it without a service.
#ifndef TERMINALCOMMANDS_H
#define TERMINALCOMMANDS_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace terminalcommands {

// "name=value" sets, "name?" gets, anything else asks the properties of name.
struct Command
{
    enum Kind { Set, Get, Properties };
    Kind kind = Properties;
    QString object;
    QString value;
};

Command parseCommand(const QString &line);

// The names a get reads: "Supplies[*]" (tested first) or "Temperatures[*]"
// expanded to the indices 0 to 8, otherwise the name itself.
QStringList expandGetNames(const QString &object);

// The lines of a command file: split at line feeds, exactly empty lines dropped.
QList<QByteArray> scriptLines(const QByteArray &content);

// One line of a running command file, trimmed.
struct ScriptStep
{
    enum Kind { Stop, Sleep, Send };
    Kind kind = Send;
    int sleepMs = 0; // for Sleep: never negative
    QByteArray line; // for Send
};

ScriptStep parseScriptLine(const QByteArray &line);

// A time-out in ms as seconds in the shortest form with up to 6 significant digits.
QString timeoutSeconds(int ms);

// The quality field with its name: "002 (VARN_ITEM_QUALITY_OK)".
QString qualityText(const QByteArray &quality);

} // namespace terminalcommands

#endif // TERMINALCOMMANDS_H
