// A profile that passes the reader and the check must hand on nothing a module
// could be hurt by: every value finite and within the limits it was checked for.
#include "profilefile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int Channels = 4;

// Looser than the check itself: a value past this is a fault, not a rounding.
bool within(float value, double low, double high)
{
    const double v = double(value);
    const double slack = 0.001 + 1e-5 * std::fmax(std::fabs(low), std::fabs(high));
    return std::isfinite(v) && v >= low - slack && v <= high + slack;
}

ProfileLimits limits()
{
    ProfileLimits l;
    l.channels = {
        {3000.0f, 0.003f, false}, // positive
        {500.0f, 0.0001f, true}, // bipolar
        {-2000.0f, 0.002f, false}, // negative
        {6000.0f, 0.001f, false},
    };
    l.maximumVoltageRampSpeed = 100.0f;
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const ProfileLimits allowed = limits();
    const QString path = dir.filePath(QStringLiteral("profile.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    ModuleProfile p;
    if (!ProfileFile::read(path, Channels, &p, nullptr, nullptr))
        return 0;
    QString error;
    if (!ProfileFile::check(p, allowed, &error)) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    if (!within(p.voltageRampSpeed, 0.0, 100.0) || !within(p.currentRampSpeed, 0.0, 100.0))
        __builtin_trap();
    for (int c = 0; c < Channels; ++c) {
        const ModuleProfile::Channel &v = p.channels.at(c);
        const ProfileLimits::Channel &l = allowed.channels.at(c);
        const double hv = double(l.voltageNominal);
        const double hi = double(l.currentNominal);
        if (!within(v.voltageMaxSet, std::fmin(0.0, hv), std::fmax(0.0, hv))
            || !within(v.currentMaxSet, std::fmin(0.0, hi), std::fmax(0.0, hi)))
            __builtin_trap();
        const double nv = std::fabs(double(v.voltageMaxSet));
        const double ni = std::fabs(double(v.currentMaxSet));
        if (!within(v.voltageSet, -nv, nv) || !within(v.currentSet, 0.0, ni)
            || !within(v.voltageIlkMaxSet, 0.0, nv * 1.01) || !within(v.voltageIlkMinSet, 0.0, nv)
            || !within(v.currentIlkMaxSet, 0.0, ni * 1.01) || !within(v.currentIlkMinSet, 0.0, ni))
            __builtin_trap();
        // Only a bipolar or negative channel goes below 0.
        if (!l.bipolar && v.voltageMaxSet >= 0.0f && !within(v.voltageSet, 0.0, nv))
            __builtin_trap();
    }
    return 0;
}
