#ifndef RAMPSPEEDS_H
#define RAMPSPEEDS_H

// The module ramp speeds an operator may set, in per cent of the nominal value per
// second: the input dialogs offer these ranges and a profile is checked against them.
// The highest voltage ramp speed is the module's own (BaseModule::maximumVoltageRampSpeed).
namespace RampSpeeds {

constexpr double minimumVoltage = 0.001;
constexpr int voltageDecimals = 3;

constexpr double minimumCurrent = 1.0;
constexpr double maximumCurrent = 100.0;
constexpr int currentDecimals = 1;

} // namespace RampSpeeds

#endif // RAMPSPEEDS_H
