// Where the firmware update tool finds its settings. It reads the main program's
// per-user store (its "SnmpFlash/" keys included) and never writes it.
#ifndef SNMPFLASH_TOOLSETTINGS_H
#define SNMPFLASH_TOOLSETTINGS_H

#include <QString>

namespace ToolSettings {

constexpr char organisationName[] = "Varn Quendral GmbH";
constexpr char mainProgramName[] = "varncontrol";
// The crate address shown when the main program has stored none.
constexpr char defaultCrateAddressKey[] = "SnmpFlash/DefaultIpAddress";
constexpr char defaultCrateAddressValue[] = "192.168.0.1";

QString defaultCrateAddress();
// The user's documents folder, else the home folder.
QString defaultSaveDirectory();

} // namespace ToolSettings

#endif // SNMPFLASH_TOOLSETTINGS_H
