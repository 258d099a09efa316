/*
 * Defines the category with warnings as its default threshold, hiding debug messages.
 */
#include "scpilog.h"

Q_LOGGING_CATEGORY(lcScpi, "varn.scpi", QtWarningMsg)
