#ifndef SETTINGS_H
#define SETTINGS_H

#include "settingsfile.h"

#include <QObject>
#include <QString>

class QSettings;

// The per-user settings store of the main program ("varncontrol"), one handle for the whole run.
// Passwords, communities and access codes are not kept here but in the credential store.
class Settings : public QObject
{
public:
    static Settings *instance();
    static QSettings *settings();
    // What the repair of a damaged file at the first use said (the values dropped and where
    // the original is kept); empty when the file needed none.
    static QString repairNotice();
    // For a key that the repair dropped ("ConnectionType", "HAL/ScpiIpAddress"): where the
    // file held it and why it was dropped; empty when it was not dropped.
    static QString droppedValue(const QString &key);

    static constexpr const char organisationName[] = "Varn Quendral GmbH";
    static constexpr const char applicationName[] = "varncontrol";

    ~Settings() override;

private:
    Settings();

    QString m_repairNotice;
    QList<SettingsFile::DroppedValue> m_dropped;
    QSettings *m_settings;
};

#endif // SETTINGS_H
