#ifndef SETTINGSFILE_H
#define SETTINGSFILE_H

#include <QByteArray>
#include <QList>
#include <QString>

class QSettings;

// Guards the INI files of the program against values that Qt's settings class would decode
// as serialised binary data ("@Variant(...)", "@DateTime(...)"): a damaged or hostile file
// could crash the program inside QSettings. The program never writes such values, so they
// are dropped before any settings handle reads the file; a copy of the file is kept.
namespace SettingsFile {

// The per-user INI file of the organisation and application, as QSettings places it.
QString userFilePath(const QString &organisation, const QString &application);

// A value dropped from the file: its key as a settings handle names it ("ConnectionType",
// "HAL/ScpiIpAddress"), where the file holds it ("ScpiIpAddress in [HAL]") and why it went.
struct DroppedValue
{
    QString key;
    QString where;
    QString reason;
};

// The text without the lines (and their continuations) that hold a binary value, a value
// that Qt would cut at a ';', and, for the keys whose kind the program knows, values of the
// wrong kind; *dropped counts them and *values (when given) receives them.
QByteArray withoutUnsafeValues(
    const QByteArray &text, int *dropped = nullptr, QList<DroppedValue> *values = nullptr);

// Rewrites the file without its unsafe values, keeping the original as "<file>.damaged"
// (or "<file>.damaged-<time>" when that exists), and warns once. Returns the number of
// values dropped; a missing file, or one that cannot be rewritten, changes nothing.
// *notice (when given) receives the warning's text for the user, naming each dropped value
// and why, or is cleared; *values (when given) receives the dropped values.
int repair(const QString &path, QString *notice = nullptr, QList<DroppedValue> *values = nullptr);

// A new handle (no parent, owned by the caller) on the user's INI file of the organisation
// and application, opened after the file was repaired; *notice as for repair().
QSettings *openRepaired(const QString &organisation, const QString &application,
    QString *notice = nullptr, QList<DroppedValue> *values = nullptr);

} // namespace SettingsFile

#endif // SETTINGSFILE_H
