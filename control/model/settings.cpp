#include "settings.h"

#include "settingsfile.h"

#include <QSettings>

Settings::Settings()
    : m_settings(SettingsFile::openRepaired(QString::fromLatin1(organisationName),
        QString::fromLatin1(applicationName), &m_repairNotice, &m_dropped))
{ }

// Runs when the process ends, so that a change not yet flushed by the event loop reaches the file.
Settings::~Settings()
{
    delete m_settings;
}

Settings *Settings::instance()
{
    static Settings theSettings;
    return &theSettings;
}

QSettings *Settings::settings()
{
    return instance()->m_settings;
}

QString Settings::repairNotice()
{
    return instance()->m_repairNotice;
}

QString Settings::droppedValue(const QString &key)
{
    for (const SettingsFile::DroppedValue &value : qAsConst(instance()->m_dropped)) {
        if (value.key == key)
            return QStringLiteral("%1 (%2)").arg(value.where, value.reason);
    }
    return QString();
}
