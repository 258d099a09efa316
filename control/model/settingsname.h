#ifndef SETTINGSNAME_H
#define SETTINGSNAME_H

#include <QString>

// QSettings reads "/" and "\" in a group or key name as a nesting separator. Texts that come
// from outside (crate addresses, firmware names) go through these before they name a group or
// key, so that they stay one entry. Plain names and dotted quads pass unchanged.
QString encodeSettingsName(const QString &text);
QString decodeSettingsName(const QString &name);

#endif // SETTINGSNAME_H
