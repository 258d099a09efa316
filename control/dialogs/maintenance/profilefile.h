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

class ProfileFile
{
public:
    static constexpr int MaxChannels = 64;

    // Reads the module group and the groups of channels 0 to channels - 1 (at
    // most 64). Absent keys take their defaults; a missing or unreadable file,
    // or a value that does not parse, is an error naming it, and *profile is
    // left alone. *listing gets the lines that show the values read.
    static bool read(const QString &fileName, int channels, ModuleProfile *profile,
        QStringList *listing, QString *error);
};

#endif // PROFILEFILE_H
