#ifndef SETTINGS_H
#define SETTINGS_H

#include <QObject>

class QSettings;

// The per-user settings store of the main program ("varncontrol"), one handle for the whole run.
// Passwords, communities and access codes are not kept here but in the credential store.
class Settings : public QObject
{
public:
    static Settings *instance();
    static QSettings *settings();

    static constexpr const char organisationName[] = "Varn Quendral GmbH";
    static constexpr const char applicationName[] = "varncontrol";

    ~Settings() override;

private:
    Settings();

    QSettings *m_settings;
};

#endif // SETTINGS_H
