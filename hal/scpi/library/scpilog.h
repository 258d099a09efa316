#ifndef VARN_SCPILOG_H
#define VARN_SCPILOG_H

#include <QByteArray>
#include <QLoggingCategory>

// Diagnostics of the SCPI library: warnings for what an operator must act on,
// everything else at debug level, off unless QT_LOGGING_RULES asks for it.
Q_DECLARE_LOGGING_CATEGORY(lcScpi)

#endif // VARN_SCPILOG_H
