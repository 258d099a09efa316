#include "toolsettings.h"

#include "moduleguard.h"
#include "settingsfile.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

Q_LOGGING_CATEGORY(lcFlashSettings, "varn.snmpflash.settings")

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
    const QString stored = mainProgramValue(QLatin1String(defaultCrateAddressKey)).toString();
    return stored.isEmpty() ? QString::fromLatin1(defaultCrateAddressValue) : stored;
}

QString ToolSettings::defaultSaveDirectory()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

quint16 ToolSettings::guardWord()
{
    const QVariant stored = mainProgramValue(QLatin1String(moduleGuardWordSetting));
    if (!stored.isValid())
        return quint16(defaultModuleGuardWord);
    bool ok = false;
    const uint word = stored.toString().trimmed().toUInt(&ok, 0);
    if (!ok || word > 0xFFFF) {
        // A guard word the modules do not expect would only be refused by them.
        qCWarning(lcFlashSettings, "ignoring the setting %s=%s, not a 16-bit number",
            moduleGuardWordSetting, qPrintable(stored.toString()));
        return quint16(defaultModuleGuardWord);
    }
    return quint16(word);
}
