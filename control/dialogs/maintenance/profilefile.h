#ifndef PROFILEFILE_H
#define PROFILEFILE_H

#include "valuevariants.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The values of a module profile file, voltages in volts and currents in
// amperes, as read and checked before anything reaches a module.
struct ModuleProfile
{
    struct Channel
    {
        ChannelControl control;
        ChannelEventMask eventMask;
        float voltageSet = 0.0f;
        float currentSet = 0.0f;
        float voltageIlkMinSet = 0.0f;
        float voltageIlkMaxSet = 0.0f;
        float currentIlkMinSet = 0.0f;
        float currentIlkMaxSet = 0.0f;
        float voltageMaxSet = 0.0f;
        float currentMaxSet = 0.0f;
    };

    ModuleControl control;
    ModuleEventMask eventMask;
    uint eventChannelMask = 0;
    uint eventGroupMask = 0;
    uint restartTime = 0;
    uint adcSamples = 500;
    uint digitalFilter = 64;
    float voltageRampSpeed = 1.0f;
    float currentRampSpeed = 50.0f;
    QVector<Channel> channels;
};

// What a module allows, in volts and amperes: the hardware nominal values of its
// channels and its highest voltage ramp speed.
struct ProfileLimits
{
    struct Channel
    {
        float voltageNominal = 0.0f;
        float currentNominal = 0.0f;
        bool bipolar = false;
    };

    QVector<Channel> channels;
    float maximumVoltageRampSpeed = 100.0f;
};

class ProfileFile
{
public:
    static constexpr int MaxChannels = 64;
    // A profile of 64 channels takes about 20 KiB; anything far larger is not one.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    // Reads the module group and the groups of channels 0 to channels - 1 (at
    // most 64). Absent keys take their defaults; a missing or unreadable file,
    // or a value that does not parse, is an error naming it, and *profile is
    // left alone. *listing gets the lines that show the values read.
    static bool read(const QString &fileName, int channels, ModuleProfile *profile,
        QStringList *listing, QString *error);

    // Checks every value of a profile that was read against the module's limits
    // with the rules of the operator dialogs: finite, the ramp speeds within the
    // ranges the dialogs offer, the nominal values within the hardware nominal
    // values, set values and bounds within the profile's own nominal values (the
    // module holds those when they are written). The first value that fails is
    // named in *error with its range.
    static bool check(const ModuleProfile &profile, const ProfileLimits &limits, QString *error);
};

#endif // PROFILEFILE_H
