// High-voltage modules on the simulated crate's HV CAN bus, behind the agent's
// tunnel objects. Each answers from its base identifier (a block of eight);
// requests that expect an answer arrive at base | 1, commands at the base.
//
// What the module firmware decides, as simulated here:
// - An application module not logged on announces itself about once a second
//   with DLC 3: 0xD8, then its status word 0x0000. A log-on (0xD8 0x01 to its
//   base identifier) stops that; a log-off, the reset broadcast (0xD0 to
//   identifier 4) or switching "sysMainSwitch.0" from 0 to 1 starts it again.
// - Identification requests to base | 1 (0x12 0x00 serial, 0x12 0x01 release,
//   0x12 0x03 name) are answered with the request word followed by the serial
//   number (4 bytes, most significant first), the release as four decimal digits
//   (one per byte), or the name (at most 6 Latin-1 bytes). The bootloader
//   answers them too.
// - Register reads (0x14 0x03, register high, low to base | 1) are answered with
//   0x14 0x03, register high, low, value high, low; register writes (DLC 4 to the
//   base identifier) store the value. Unwritten registers read as the register
//   number itself.
// - Bootloader. A module without application (bootloader-only, or after a
//   restart with an empty flash) announces 0x15 0x99 (DLC 2) once a second until
//   it gets the bootloader command 0x15 0x00. That command (to the base) is
//   answered with 0x15 0x81 by a module in its bootloader. An application module
//   either enters its bootloader and answers 0x15 0x81 at once ("ack" entry, the
//   default) or goes silent, reboots and after 0.3 s announces 0x15 0x99 once
//   ("reboot" entry); the next 0x15 0x00 is then answered with 0x15 0x81.
//   Commands 0x15 0x03 (erase, flash mode), 0x15 0x04 and 0x15 0x05 (compare
//   mode from the first line) are not answered; 0x15 0x06 (post-flash) and
//   0x15 0x09 (restart) start the application when the flash holds one (no
//   answer; the application then announces itself).
// - Lines arrive in frames to base | 1 with data 0x15 0x00 and up to six
//   characters; a line ends with "\r\n". Lines are Intel HEX records:
//   ":" LL AAAA TT data CC, upper or lower case hexadecimal, LL the number of
//   data bytes, CC the two's complement of the sum of all bytes before it.
//   Answers: 0x15 0x85 accepted (flash mode: stored; compare mode: equal to the
//   flash line at the same position), 0x15 0x91 syntax (no ":", odd or non-hex
//   digits, fewer than five bytes, LL not matching), 0x15 0x92 checksum,
//   0x15 0x93 compare difference (compare mode only), 0x15 0x94 a line longer
//   than 1024 characters without line end (the buffer is dropped).
//   Characters outside flash or compare mode are dropped unanswered.
// - Bit rate: 0xC8 to identifier 4 arms every module; a following 0xD4, kbit
//   high, kbit low to identifier 4 stores that bit rate; the reset broadcast
//   makes the stored rate the active one.
// - Far memory: a read (0x16, address bits 16-23, 8-15, 0-7 to base | 1) is
//   answered with DLC 8: 0x16, the three address bytes, then four bytes; the
//   byte at address A is (A + (A >> 8) + (A >> 16)) & 0xFF, or 0xFF once its
//   sector is erased. A sector clear (DLC 7 to the base: 0x16, the address,
//   0x00, the guard word high, low) erases the sector holding the address when
//   the guard word equals defaultModuleGuardWord (moduleguard.h), else nothing;
//   sectors are 0x400 bytes from 0x740000 to 0x74FFFF, 0x1000 bytes elsewhere.
//   Neither clear is answered.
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

    // Bootloader and flash.
    bool inBootloader = false;
    bool hasApplication = true;
    bool bootloaderEngaged = false; // got 0x15 0x00 since it started its bootloader
    bool rebootEntry = false;
    double rebootCountdown = -1.0;
    enum Mode { Idle, Flash, Compare } mode = Idle;
    std::string lineBuffer;
    std::vector<std::string> flash;
    size_t compareIndex = 0;

    // Bit rate in kbit/s.
    bool bitRateArmed = false;
    int storedBitRate = 125;
    int activeBitRate = 125;

    // Far memory: erased sector starts, and every clear command (address, guard ok).
    std::map<unsigned long, bool> erased;
    std::vector<std::pair<unsigned long, bool>> clears;

    // Fault switches of this module.
    bool silent = false;
    int rejectLine = 0; // 1-based line of a pass
    int rejectTimes = 0;
    int differLine = 0;
    bool differAlways = false;
};

class CanModules
{
public:
    explicit CanModules(CrateAgent *crate);

    void add(SimCanModule module);
    // A frame the crate put on the bus.
    void receive(const CrateAgent::CanFrame &frame);
    // A "bus-..." control line; reply lines go to *reply.
    bool control(const std::string &line, std::string *reply);
    // Announcements, reboots and delayed answers; seconds since the last call.
    void tick(double seconds, bool powered);

    static unsigned char farMemoryByte(unsigned long address);

private:
    SimCanModule *module(int base);
    void answer(const SimCanModule &module, const std::vector<unsigned char> &bytes);
    void announce(const SimCanModule &module, const std::vector<unsigned char> &bytes);
    void restart(SimCanModule &module);
    void bootloaderCommand(SimCanModule &module, int code);
    void lineCharacters(SimCanModule &module, const unsigned char *data, int count);
    void evaluateLine(SimCanModule &module, const std::string &line);

    CrateAgent *m_crate;
    std::vector<SimCanModule> m_modules;
    bool m_powered = true;

    // Fault switches over all answers (not announcements), counted from when set.
    long m_answers = 0;
    long m_dropAt = 0;
    long m_duplicateAt = 0;
    long m_delayAt = 0;
    double m_delaySeconds = 0.0;
    std::vector<std::pair<double, CrateAgent::CanFrame>> m_delayed;
};

#endif // CANMODULES_H
