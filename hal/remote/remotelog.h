/*
 * Lets several source files write to one shared logging category.
 */
#ifndef REMOTELOG_H
#define REMOTELOG_H

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRemote)

#endif // REMOTELOG_H
