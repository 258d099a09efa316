#ifndef SETTINGSFILE_H
#define SETTINGSFILE_H

#include <QByteArray>
#include <QString>

class QSettings;

// Guards the INI files of the program against values that Qt's settings class would decode
// as serialised binary data ("@Variant(...)", "@DateTime(...)"): a damaged or hostile file
// could crash the program inside QSettings. The program never writes such values, so they
// are dropped before any settings handle reads the file; a copy of the file is kept.
namespace SettingsFile {

// The per-user INI file of the organisation and application, as QSettings places it.
QString userFilePath(const QString &organisation, const QString &application);

// The text without the lines (and their continuations) that hold a binary value, and, for
// the keys whose kind the program knows, values of the wrong kind; *dropped counts them.
QByteArray withoutUnsafeValues(const QByteArray &text, int *dropped = nullptr);

// Rewrites the file without its unsafe values, keeping the original as "<file>.damaged"
// (or "<file>.damaged-<time>" when that exists), and warns once. Returns the number of
// values dropped; a missing file, or one that cannot be rewritten, changes nothing.
// *notice (when given) receives the warning's text for the user, or is cleared.
int repair(const QString &path, QString *notice = nullptr);

// A new handle (no parent, owned by the caller) on the user's INI file of the organisation
// and application, opened after the file was repaired; *notice as for repair().
QSettings *openRepaired(
    const QString &organisation, const QString &application, QString *notice = nullptr);

} // namespace SettingsFile

#endif // SETTINGSFILE_H
