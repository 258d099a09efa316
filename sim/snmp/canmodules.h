// High-voltage modules on the simulated crate's HV CAN bus, behind the agent's
// tunnel objects. Each answers from its base identifier (a block of eight).
//
// What the module firmware decides, as simulated here:
// - An application module not logged on announces itself about once a second
//   with DLC 3: 0xD8, then its status word 0x0000. A log-on (0xD8 0x01 to its
//   base identifier) stops that; a log-off or the reset broadcast (0xD0 to
//   identifier 4) starts it again.
// - Identification requests to base | 1 (0x12 0x00 serial, 0x12 0x01 release,
//   0x12 0x03 name) are answered with the request word followed by the serial
//   number (4 bytes, most significant first), the release as four decimal digits
//   (one per byte), or the name (at most 6 Latin-1 bytes).
// - A bootloader-only module announces 0x15 0x99 (DLC 2) instead and answers the
//   same identification requests.
// - Register reads (0x14 0x03, register high, low to base | 1) are answered with
//   0x14 0x03, register high, low, value high, low; register writes (DLC 4 to the
//   base identifier) store the value. Unwritten registers read as the register
//   number itself.
#ifndef CANMODULES_H
#define CANMODULES_H

#include "crateagent.h"

#include <map>
#include <string>
#include <vector>

struct SimCanModule
{
    int base = 0;
    std::string name;
    unsigned long serialNumber = 0;
    int release = 0; // four decimal digits, e.g. 107 for 01.07
    bool bootloaderOnly = false;
    bool loggedOn = false;
    double sinceAnnouncement = 1.0;
    std::map<int, int> registers;
};

class CanModules
{
public:
    explicit CanModules(CrateAgent *crate);

    void add(const SimCanModule &module) { m_modules.push_back(module); }
    // A frame the crate put on the bus.
    void receive(const CrateAgent::CanFrame &frame);
    // "bus-release <base hex> <release>": the module reports that release from now on.
    bool control(const std::string &line);
    // Announcements of modules that are not logged on; seconds since the last call.
    void tick(double seconds, bool powered);

private:
    void answer(const SimCanModule &module, const std::vector<unsigned char> &bytes);

    CrateAgent *m_crate;
    std::vector<SimCanModule> m_modules;
};

#endif // CANMODULES_H
