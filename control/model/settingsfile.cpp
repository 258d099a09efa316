/*
 * Filters a settings file as raw bytes before QSettings decodes it, dropping lines whose values
 * hold binary data, would be cut at a semicolon or do not fit the kind of their key. repair()
 * reads the file and hands the text to withoutUnsafeValues(), which splits it into logical lines,
 * follows the section headers and copies accepted lines unchanged. Only if something was dropped
 * is the original copied aside and the file replaced. openRepaired() repairs first and opens
 * afterwards; code that makes its own QSettings has to keep that order.
 */
#include "settingsfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace {

Q_LOGGING_CATEGORY(lcSettings, "varn.control.settings", QtWarningMsg)

// Whole lines of the file: a line ending in an odd number of backslashes goes on in the next
// one, as Qt reads it.
QList<QByteArray> logicalLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    QByteArray current;
    int start = 0;
    while (start < text.size()) {
        int end = start;
        while (end < text.size() && text.at(end) != '\n' && text.at(end) != '\r')
            ++end;
        // Marks the end of the content, so that the backslash count below starts before the line
        // end characters.
        int lineEnd = end;
        // "\r\n" counts as one line end.
        if (end < text.size() && text.at(end) == '\r' && end + 1 < text.size()
            && text.at(end + 1) == '\n')
            ++end;
        const QByteArray physical =
            text.mid(start, end < text.size() ? end + 1 - start : end - start);
        // The line end stays part of the line; joining the list gives back the input byte for
        // byte.
        current += physical;
        int slashes = 0;
        for (int i = lineEnd - 1; i >= start && text.at(i) == '\\'; --i)
            ++slashes;
        // One backslash at the end continues the line; two are an escaped backslash and end it.
        // The last line is taken even if it asks for a continuation.
        if (slashes % 2 == 0 || end >= text.size()) {
            lines.append(current);
            current.clear();
        }
        start = end + 1;
    }
    // Left over when the text stops right after a continued line and its line end.
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value with Qt's escapes (\xHH..., octal, single letters) resolved and quotes and
// continuations removed; enough to see what Qt would make of it.
QByteArray unescaped(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        // Only bare quotes are dropped; an escaped one takes the path below and is kept.
        if (c == '"' || c == '\r' || c == '\n')
            continue;
        if (c != '\\' || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const char next = value.at(++i);
        if (next == 'x') {
            uint code = 0;
            // Takes all hex digits that follow and keeps the low byte: \x40 becomes '@', so a
            // marker that starts with an escape is recognised too.
            while (i + 1 < value.size() && isHex(value.at(i + 1)))
                code = (code << 4) | uint(QByteArray(1, value.at(++i)).toUInt(nullptr, 16));
            out += char(code & 0xFF);
        } else if (next >= '0' && next <= '7') {
            uint code = uint(next - '0');
            // Octal digits likewise: \100 is 64, again '@'.
            while (i + 1 < value.size() && value.at(i + 1) >= '0' && value.at(i + 1) <= '7')
                code = (code << 3) | uint(value.at(++i) - '0');
            out += char(code & 0xFF);
        } else if (next == '\r' || next == '\n') {
            // A continuation. With "\r\n" only the first character is consumed here; the test at
            // the top of the loop skips the other.
            continue;
        } else {
            out += next;
        }
    }
    return out;
}

// A marker that Qt would decode: one not escaped as "@@" by the writer.
bool containsMarker(const QByteArray &text, const char *marker)
{
    // In "@@Variant(" the match at 1 follows an '@' and does not count. The search goes on, as a
    // later match in the same text may be a real one.
    for (int at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
        if (at == 0 || text.at(at - 1) != '@')
            return true;
    }
    return false;
}

// Anywhere in the line, also where a list element or a quoted part starts mid-line:
// dropping too much of a damaged line is harmless, decoding it is not.
bool holdsBinaryValue(const QByteArray &rawValue)
{
    // Both forms are searched, because resolving escapes can hide a marker: "\100@Variant("
    // becomes "@@Variant(", which looks escaped, while the raw text still shows it.
    const QByteArray text = unescaped(rawValue);
    return containsMarker(text, "@Variant(") || containsMarker(text, "@DateTime(")
        || containsMarker(rawValue, "@Variant(") || containsMarker(rawValue, "@DateTime(");
}

// Qt's reader ends a value at a ';' outside double quotes (a comment) and drops the rest;
// the program writes such a value quoted, so an unquoted one was typed and would be cut.
bool cutBySemicolon(const QByteArray &rawValue)
{
    // For a;b the result is true, for "a;b" in quotes false. The character after a backslash is
    // skipped, so an escaped quote does not switch the state.
    bool quoted = false;
    for (int i = 0; i < rawValue.size(); ++i) {
        const char c = rawValue.at(i);
        if (c == '\\')
            ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted)
            return true;
    }
    return false;
}

// Any means that the value's form is not checked.
enum class Kind { Any, Integer, Boolean };

// Keys of the settings store whose values the program reads as numbers or switches.
Kind kindOf(const QByteArray &section, const QByteArray &key)
{
    const QByteArray k = key.trimmed();
    // Keys before the first header are treated like those under [General].
    if (section.isEmpty() || section == "General") {
        if (k == "ConnectionType" || k == "VmeController" || k == "CloseBehavior")
            return Kind::Integer;
    }
    if (section == "OPC" && k == "LocalServer")
        return Kind::Boolean;
    return Kind::Any;
}

bool hasKind(const QByteArray &rawValue, Kind kind)
{
    if (kind == Kind::Any)
        return true;
    // The switch texts are compared exactly, so "True" does not pass. A whole number must be
    // decimal and fit an int: "12.5", "0x10" and an empty value fail.
    const QByteArray text = unescaped(rawValue).trimmed();
    if (kind == Kind::Boolean)
        return text == "true" || text == "false" || text == "1" || text == "0";
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

} // namespace

// Has to give the path that QSettings picks for IniFormat and UserScope with the same names;
// otherwise one file would be repaired and another read.
QString SettingsFile::userFilePath(const QString &organisation, const QString &application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1Char('/') + organisation + QLatin1Char('/') + application + QStringLiteral(".ini");
}

// Works on the text alone and touches no file. Both output pointers may be null; dropped is set,
// while values is appended to and not cleared.
QByteArray SettingsFile::withoutUnsafeValues(
    const QByteArray &text, int *dropped, QList<DroppedValue> *values)
{
    int count = 0;
    QByteArray out;
    out.reserve(text.size());
    QByteArray section;
    // Holds section by reference, so an entry is reported under the section that is current at the
    // call. The count rises even when no list is wanted.
    const auto drop = [&](const QByteArray &rawKey, const QString &reason) {
        ++count;
        if (!values)
            return;
        const QString key = QString::fromUtf8(rawKey.trimmed());
        const bool general = section.isEmpty() || section == "General";
        const QString sectionName =
            general ? QStringLiteral("General") : QString::fromUtf8(section);
        DroppedValue value;
        // The key in the form QSettings uses: "ConnectionType" for the general section,
        // "OPC/LocalServer" for another.
        value.key = general ? key : sectionName + QLatin1Char('/') + key;
        value.where = key.isEmpty() ? QStringLiteral("a line in [%1]").arg(sectionName)
                                    : QStringLiteral("%1 in [%2]").arg(key, sectionName);
        value.reason = reason;
        values->append(value);
    };
    const QList<QByteArray> lines = logicalLines(text);
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            const int close = trimmed.indexOf(']');
            // "[OPC]" gives OPC; without a closing bracket the rest of the line is the name.
            section = close > 0 ? trimmed.mid(1, close - 1) : trimmed.mid(1);
            out += line;
            continue;
        }
        // A comment line; Qt reads nothing of it.
        if (trimmed.startsWith(';')) {
            out += line;
            continue;
        }
        // The first '=' separates key and value; later ones belong to the value.
        const int equals = line.indexOf('=');
        if (equals >= 0) {
            const QByteArray key = line.left(equals);
            const QByteArray value = line.mid(equals + 1);
            const Kind kind = kindOf(section, key);
            // The order of the three tests decides which reason is reported, as a line is dropped
            // at the first that applies.
            if (holdsBinaryValue(value)) {
                drop(key, QStringLiteral("a binary value"));
                continue;
            }
            if (cutBySemicolon(value)) {
                drop(key, QStringLiteral("the ';' in it would cut it short"));
                continue;
            }
            if (!hasKind(value, kind)) {
                drop(key,
                    kind == Kind::Boolean ? QStringLiteral("not true or false")
                                          : QStringLiteral("not a whole number"));
                continue;
            }
        } else if (holdsBinaryValue(line)) {
            // Without '=' there is no key to name, so the empty one makes drop() report "a line in
            // [section]".
            drop(QByteArray(), QStringLiteral("a binary value"));
            continue;
        }
        out += line;
    }
    if (dropped)
        *dropped = count;
    return out;
}

// Returns the number of values dropped from the file. It is 0 for a clean file, for one that
// cannot be opened and for a failed replacement; in the last case notice and values are still
// filled.
int SettingsFile::repair(const QString &path, QString *notice, QList<DroppedValue> *values)
{
    if (notice)
        notice->clear();
    if (values)
        values->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    file.close();
    int dropped = 0;
    QList<DroppedValue> found;
    const QByteArray repaired = withoutUnsafeValues(text, &dropped, &found);
    if (dropped == 0)
        return 0;
    QStringList named;
    for (const DroppedValue &value : qAsConst(found))
        named << QStringLiteral("%1 (%2)").arg(value.where, value.reason);
    // Handed over before anything is written, so the caller learns of these keys even if the
    // replacement fails.
    if (values)
        *values = found;

    // An earlier copy is kept: QFile::copy() does not overwrite, so a second repair needs a new
    // name, made from the time down to milliseconds.
    QString copy = path + QStringLiteral(".damaged");
    if (QFileInfo::exists(copy))
        copy += QDateTime::currentDateTime().toString(QStringLiteral("-yyyyMMdd-HHmmss-zzz"));
    QSaveFile out(path);
    // The order matters: if the copy fails, the chain stops before the file is opened for writing.
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves the old content in place.
    if (!QFile::copy(path, copy) || !out.open(QIODevice::WriteOnly) || out.write(repaired) < 0
        || !out.commit()) {
        // Unusable values are still dropped in memory by the caller's defaults; say so.
        const QString unrepaired = QStringLiteral("The settings file %1 holds %2 unusable values "
                                                  "and cannot be repaired; they are ignored: %3.")
                                       .arg(path)
                                       .arg(dropped)
                                       .arg(named.join(QStringLiteral(", ")));
        qCWarning(lcSettings).noquote() << unrepaired;
        if (notice)
            *notice = unrepaired;
        return 0;
    }
    const QString told = QStringLiteral("The settings file %1 held %2 unusable values; they "
                                        "were dropped and defaults are used: %3. The original "
                                        "file is kept as %4.")
                             .arg(path)
                             .arg(dropped)
                             .arg(named.join(QStringLiteral(", ")), copy);
    qCWarning(lcSettings).noquote() << told;
    if (notice)
        *notice = told;
    return dropped;
}

// The returned object has no parent and belongs to the caller, who has to delete it.
QSettings *SettingsFile::openRepaired(const QString &organisation, const QString &application,
    QString *notice, QList<DroppedValue> *values)
{
    repair(userFilePath(organisation, application), notice, values);
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, organisation, application);
}
