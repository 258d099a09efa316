#ifndef VARNLOGGING_H
#define VARNLOGGING_H

#include <QLoggingCategory>
#include <QString>

// Logging categories of VarnControl: debug lines are off unless QT_LOGGING_RULES asks for
// them (for example QT_LOGGING_RULES="varn.control.*.debug=true"); warnings are for what
// the user must act on.
Q_DECLARE_LOGGING_CATEGORY(lcControlHal) // "varn.control.hal": the HAL back-end
Q_DECLARE_LOGGING_CATEGORY(lcControlWindow) // "varn.control.window": the main window
Q_DECLARE_LOGGING_CATEGORY(lcControlStartup) // "varn.control.startup": time to the first window
Q_DECLARE_LOGGING_CATEGORY(lcControlCommand) // "varn.control.command": commands refused or not sent

// A connect string as it may appear in a log line: the password of the remote HAL form
// ("hal://host:port/interface,user,password") replaced by "***", and at most maxLength
// characters (a longer text is cut and marked with "...").
QString maskedConnectString(const QString &connectString, int maxLength = 120);

#endif // VARNLOGGING_H
