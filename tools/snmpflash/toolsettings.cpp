/*
 * Reads the main program's stored values through a briefly opened settings object and falls back
 * to a built-in value when nothing usable is found.
 */
#include "toolsettings.h"

#include "settingsfile.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace {

QVariant mainProgramValue(const QString &key)
{
    const std::unique_ptr<QSettings> settings(
        SettingsFile::openRepaired(QString::fromLatin1(ToolSettings::organisationName),
            QString::fromLatin1(ToolSettings::mainProgramName)));
    return settings->value(key);
}

} // namespace

QString ToolSettings::defaultCrateAddress()
{
    // A missing key gives an invalid QVariant, whose string is empty, so absent and blank entries
    // both lead to the built-in address.
    const QString stored = mainProgramValue(QLatin1String(defaultCrateAddressKey)).toString();
    return stored.isEmpty() ? QString::fromLatin1(defaultCrateAddressValue) : stored;
}

QString ToolSettings::defaultSaveDirectory()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}
