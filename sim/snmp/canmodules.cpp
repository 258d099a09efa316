/*
 * Plays the modules on a crate's CAN bus: frames sent by the crate are checked against each
 * module's state, and replies go back as frames the crate has received. receive() deals with
 * register, identity and memory access itself, hands bootloader codes to bootloaderCommand(), and
 * passes Intel HEX text through lineCharacters() to evaluateLine(). Time passes only in tick(),
 * which boots modules at power-on, ends reboots, releases delayed answers and sends announcements.
 * control() takes text commands that inject faults or report state; its drop, duplicate and delay
 * positions refer to the answer count that answer() keeps for all modules together.
 */
#include "canmodules.h"

#include "moduleguard.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {
constexpr int broadcastIdentifier = 4;
constexpr double announceInterval = 1.0;
constexpr double rebootSeconds = 0.3;
// The longest valid Intel HEX line has 255 data bytes: 1 + 2 * (255 + 5) = 521 characters, 523
// with CR LF. This limit therefore cuts off only text without a proper line end.
constexpr size_t maximumLineBuffer = 1024;

// Rounds down to the start of the sector, which is the key used in the erased map. Sectors are 1
// KiB within 0x740000 to 0x74FFFF and 4 KiB elsewhere: 0x740C12 gives 0x740C00, but 0x012C12 gives
// 0x012000. The mask works only while the sizes are powers of two.
unsigned long sectorOf(unsigned long address)
{
    const unsigned long size = address >= 0x740000 && address <= 0x74FFFF ? 0x400 : 0x1000;
    return address & ~(size - 1);
}

// Returns -1 for a character that is not a hex digit; evaluateLine() relies on this to detect bad
// syntax.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string hexText(unsigned long value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

} // namespace

CanModules::CanModules(CrateAgent *crate)
    : m_crate(crate)
{
    // The sink holds a plain pointer to this object, so the object must live as long as the crate
    // can still send frames.
    m_crate->setFrameSink([this](const CrateAgent::CanFrame &frame) { receive(frame); });
}

// The two state flags follow from bootloaderOnly, whatever the caller put in them. The module is
// not restarted here; that happens at the next power-on seen by tick() or on a broadcast restart.
void CanModules::add(SimCanModule module)
{
    module.hasApplication = !module.bootloaderOnly;
    module.inBootloader = module.bootloaderOnly;
    m_modules.push_back(module);
}

SimCanModule *CanModules::module(int base)
{
    for (SimCanModule &module : m_modules) {
        if (module.base == base)
            return &module;
    }
    return nullptr;
}

// Content of memory that has not been erased: the sum of the three low address bytes, so a reader
// can predict each value. For 0x012345 it is 0x45 + 0x23 + 0x01 = 0x69.
unsigned char CanModules::farMemoryByte(unsigned long address)
{
    return (unsigned char)((address + (address >> 8) + (address >> 16)) & 0xFF);
}

// Sends an unrequested frame. It bypasses the answer count, so announcements do not shift the
// positions set for drop, duplicate and delay.
void CanModules::announce(const SimCanModule &module, const std::vector<unsigned char> &bytes)
{
    CrateAgent::CanFrame frame;
    frame.identifier = module.base;
    frame.length = int(std::min<size_t>(bytes.size(), 8));
    std::copy(bytes.begin(), bytes.begin() + frame.length, frame.data);
    m_crate->queueReceivedFrame(frame);
}

void CanModules::answer(const SimCanModule &module, const std::vector<unsigned char> &bytes)
{
    CrateAgent::CanFrame frame;
    frame.identifier = module.base;
    frame.length = int(std::min<size_t>(bytes.size(), 8));
    std::copy(bytes.begin(), bytes.begin() + frame.length, frame.data);
    // Counted before the checks, so the numbers start at 1 and a dropped answer uses up its
    // position too. If several faults name the same position, drop wins over delay, and delay over
    // duplicate.
    ++m_answers;
    if (m_answers == m_dropAt)
        return;
    if (m_answers == m_delayAt) {
        m_delayed.emplace_back(m_delaySeconds, frame);
        return;
    }
    m_crate->queueReceivedFrame(frame);
    if (m_answers == m_duplicateAt)
        m_crate->queueReceivedFrame(frame);
}

// Clears what a reboot loses and keeps the flash lines, registers, erased sectors and stored bit
// rate. A module without an application comes up in the bootloader.
void CanModules::restart(SimCanModule &module)
{
    module.inBootloader = !module.hasApplication;
    module.bootloaderEngaged = false;
    module.mode = SimCanModule::Idle;
    module.lineBuffer.clear();
    module.loggedOn = false;
    module.rebootCountdown = -1.0;
    module.bitRateArmed = false;
    // A newly stored bit rate takes effect only here, not when the broadcast sets it.
    module.activeBitRate = module.storedBitRate;
    // The restarted firmware announces itself soon.
    module.sinceAnnouncement = announceInterval - 0.1;
}

void CanModules::bootloaderCommand(SimCanModule &module, int code)
{
    switch (code) {
    case 0x00:
        if (module.rebootCountdown >= 0.0)
            return; // still rebooting
        // Entry has three outcomes. A module already in the bootloader acknowledges at once; one
        // with rebootEntry gives no answer, announces itself after the reboot and needs this
        // command again to be engaged; any other switches over and acknowledges immediately.
        if (module.inBootloader) {
            module.bootloaderEngaged = true;
            answer(module, {0x15, 0x81});
        } else if (module.rebootEntry) {
            module.rebootCountdown = rebootSeconds;
        } else {
            module.inBootloader = true;
            module.bootloaderEngaged = true;
            module.mode = SimCanModule::Idle;
            answer(module, {0x15, 0x81});
        }
        return;
    case 0x03:
        if (module.inBootloader) {
            // A new flash pass starts from an empty image, and buffered text goes too, so that a
            // leftover fragment is not joined to the first line. The compare pass below resets its
            // index for the same reason but keeps the image it checks against.
            module.mode = SimCanModule::Flash;
            module.flash.clear();
            module.lineBuffer.clear();
        }
        return;
    case 0x04:
    case 0x05:
        if (module.inBootloader) {
            module.mode = SimCanModule::Compare;
            module.compareIndex = 0;
            module.lineBuffer.clear();
        }
        return;
    case 0x06:
    case 0x09:
        if (!module.inBootloader)
            return;
        // Must come before restart(), which uses hasApplication to choose between application and
        // bootloader. A module that had no application and received no lines therefore stays in
        // the bootloader.
        if (!module.flash.empty())
            module.hasApplication = true;
        restart(module);
        return;
    default:
        return;
    }
}

void CanModules::lineCharacters(SimCanModule &module, const unsigned char *data, int count)
{
    if (!module.inBootloader || module.mode == SimCanModule::Idle)
        return;
    module.lineBuffer.append(reinterpret_cast<const char *>(data), size_t(count));
    // The whole buffer is searched because CR and LF can arrive in different frames. At most one
    // line is taken per call; text behind it waits for the next frame.
    const size_t end = module.lineBuffer.find("\r\n");
    if (end != std::string::npos) {
        const std::string line = module.lineBuffer.substr(0, end);
        module.lineBuffer.erase(0, end + 2);
        evaluateLine(module, line);
    } else if (module.lineBuffer.size() > maximumLineBuffer) {
        module.lineBuffer.clear();
        answer(module, {0x15, 0x94});
    }
}

void CanModules::evaluateLine(SimCanModule &module, const std::string &line)
{
    const bool flashing = module.mode == SimCanModule::Flash;
    // Lines count from 1 within a pass: with two lines stored, the next is number 3. A refused
    // line does not advance the count, so a repeat has the same number and a reject with m = 2
    // hits the first two tries.
    const int number = int(flashing ? module.flash.size() : module.compareIndex) + 1;
    if (module.rejectLine == number && module.rejectTimes > 0) {
        --module.rejectTimes;
        answer(module, {0x15, 0x92});
        return;
    }
    // Intel HEX syntax and checksum.
    bool syntax = line.size() >= 11 && line[0] == ':' && (line.size() - 1) % 2 == 0;
    std::vector<int> bytes;
    for (size_t i = 1; syntax && i + 1 < line.size(); i += 2) {
        const int high = hexValue(line[i]);
        const int low = hexValue(line[i + 1]);
        syntax = high >= 0 && low >= 0;
        bytes.push_back(high * 16 + low);
    }
    // The first byte gives the number of data bytes, and five more surround them. ":00000001FF"
    // has 0 + 5 bytes, and its sum 0x01 + 0xFF = 0x100 passes the checksum test because the low
    // byte is zero.
    if (syntax)
        syntax = bytes.size() == size_t(bytes[0]) + 5;
    if (!syntax) {
        answer(module, {0x15, 0x91});
        return;
    }
    int sum = 0;
    for (int byte : bytes)
        sum += byte;
    if ((sum & 0xFF) != 0) {
        answer(module, {0x15, 0x92});
        return;
    }
    if (flashing) {
        module.flash.push_back(line);
        answer(module, {0x15, 0x85});
        return;
    }
    const bool injected = module.differLine == number;
    // Cleared before the answer, so with "once" a repeat of the same line is compared normally.
    if (injected && !module.differAlways)
        module.differLine = 0;
    // The index test must come first: a compare pass longer than the image counts as a difference
    // instead of reading past its end. The comparison is by text, so upper and lower case hex
    // digits differ.
    if (injected || module.compareIndex >= module.flash.size()
        || module.flash[module.compareIndex] != line) {
        answer(module, {0x15, 0x93});
        return;
    }
    ++module.compareIndex;
    answer(module, {0x15, 0x85});
}

void CanModules::receive(const CrateAgent::CanFrame &frame)
{
    // The first two bytes as one command word, or -1 for shorter frames so that they match none of
    // the words below.
    const int word = frame.length >= 2 ? frame.data[0] << 8 | frame.data[1] : -1;
    if (frame.identifier == broadcastIdentifier) {
        for (SimCanModule &module : m_modules) {
            if (module.silent || frame.length < 1)
                continue;
            if (frame.data[0] == 0xD0) {
                restart(module);
            } else if (frame.data[0] == 0xC8) {
                // Changing the bit rate takes two broadcasts: this one arms the modules, and the
                // next stores the value, high byte first. Data 00 7D stores 125. A restart in
                // between disarms them.
                module.bitRateArmed = true;
            } else if (frame.data[0] == 0xD4 && frame.length == 3 && module.bitRateArmed) {
                module.storedBitRate = frame.data[1] << 8 | frame.data[2];
                module.bitRateArmed = false;
            }
        }
        return;
    }
    for (SimCanModule &module : m_modules) {
        // The low three identifier bits are not part of the base, and bit 0 marks a request. Base
        // 0x208 gets writes on 0x208 and requests on 0x209; a base with any of those bits set
        // would match no frame.
        if ((frame.identifier & ~7) != module.base || module.silent)
            continue;
        const bool request = frame.identifier & 1;
        if (!request && frame.length == 2 && frame.data[0] == 0xD8) {
            if (!module.inBootloader) {
                module.loggedOn = frame.data[1] == 1;
                // Puts the timer at its limit, so after a log-off the next tick announces the
                // module without a further wait.
                module.sinceAnnouncement = announceInterval;
            }
        } else if (!request && frame.length == 2 && frame.data[0] == 0x15) {
            bootloaderCommand(module, frame.data[1]);
        } else if (!request && frame.length == 7 && frame.data[0] == 0x16) {
            const unsigned long address =
                (unsigned long)frame.data[1] << 16 | frame.data[2] << 8 | frame.data[3];
            const unsigned guard = unsigned(frame.data[5]) << 8 | frame.data[6];
            // A clear needs a zero in byte 4 and the guard word in the last two bytes. Refused
            // attempts are recorded as well, for bus-clears, but leave the sector as it was. No
            // answer is sent either way.
            const bool accepted = frame.data[4] == 0 && guard == defaultModuleGuardWord;
            module.clears.emplace_back(address, accepted);
            if (accepted)
                module.erased[sectorOf(address)] = true;
        } else if (!request && frame.length == 4) {
            module.registers[frame.data[0] << 8 | frame.data[1]] =
                frame.data[2] << 8 | frame.data[3];
        } else if (request && word == 0x1500 && frame.length > 2) {
            lineCharacters(module, frame.data + 2, frame.length - 2);
        } else if (request && word == 0x1200) {
            const unsigned long serial = module.serialNumber;
            answer(module,
                {0x12, 0x00, (unsigned char)(serial >> 24), (unsigned char)(serial >> 16),
                    (unsigned char)(serial >> 8), (unsigned char)serial});
        } else if (request && word == 0x1201) {
            const int release = module.release;
            // One decimal digit per byte, highest first: release 210 is sent as 0, 2, 1, 0.
            answer(module,
                {0x12, 0x01, (unsigned char)(release / 1000 % 10),
                    (unsigned char)(release / 100 % 10), (unsigned char)(release / 10 % 10),
                    (unsigned char)(release % 10)});
        } else if (request && word == 0x1203) {
            std::vector<unsigned char> bytes {0x12, 0x03};
            for (size_t i = 0; i < module.name.size() && i < 6; ++i)
                bytes.push_back((unsigned char)module.name[i]);
            answer(module, bytes);
        } else if (request && word == 0x1403 && frame.length == 4) {
            const int reg = frame.data[2] << 8 | frame.data[3];
            const auto found = module.registers.find(reg);
            // A register that was not written reads back its own address, so 0x0102 returns
            // 0x0102.
            const int value = found == module.registers.end() ? reg : found->second;
            answer(module,
                {0x14, 0x03, frame.data[2], frame.data[3], (unsigned char)(value >> 8),
                    (unsigned char)value});
        } else if (request && frame.length == 4 && frame.data[0] == 0x16) {
            const unsigned long address =
                (unsigned long)frame.data[1] << 16 | frame.data[2] << 8 | frame.data[3];
            std::vector<unsigned char> bytes {0x16, frame.data[1], frame.data[2], frame.data[3]};
            for (unsigned long a = address; a < address + 4; ++a)
                bytes.push_back(module.erased.count(sectorOf(a)) ? 0xFF : farMemoryByte(a));
            answer(module, bytes);
        }
    }
}

void CanModules::tick(double seconds, bool powered)
{
    // Switching the crate on boots every module.
    if (powered && !m_powered) {
        // Only the change from off to on restarts the modules. While the power is off, delays,
        // reboots and announcements stand still.
        for (SimCanModule &module : m_modules)
            restart(module);
    }
    m_powered = powered;
    if (!powered)
        return;
    for (auto it = m_delayed.begin(); it != m_delayed.end();) {
        it->first -= seconds;
        if (it->first <= 0.0) {
            m_crate->queueReceivedFrame(it->second);
            it = m_delayed.erase(it);
        } else {
            ++it;
        }
    }
    for (SimCanModule &module : m_modules) {
        if (module.silent)
            continue;
        // A negative countdown means no reboot is running. With ticks of 0.25 s, 0.3 s goes to
        // 0.05 and then to -0.2, which ends the reboot on the second tick.
        if (module.rebootCountdown >= 0.0) {
            module.rebootCountdown -= seconds;
            if (module.rebootCountdown < 0.0) {
                module.inBootloader = true;
                module.mode = SimCanModule::Idle;
                announce(module, {0x15, 0x99});
            }
            continue;
        }
        // A bootloader announces itself until it is engaged, an application until it is logged on.
        const bool announcing = module.inBootloader ? !module.bootloaderEngaged : !module.loggedOn;
        if (!announcing)
            continue;
        module.sinceAnnouncement += seconds;
        if (module.sinceAnnouncement < announceInterval)
            continue;
        // The excess is discarded, so one long tick of 5 s gives a single announcement rather than
        // five.
        module.sinceAnnouncement = 0.0;
        if (module.inBootloader)
            announce(module, {0x15, 0x99});
        else
            announce(module, {0xD8, 0x00, 0x00});
    }
}

// Control lines (base identifiers and data in hexadecimal):
//   bus-release <base> <n>        the module reports release n
//   bus-entry <base> ack|reboot   how its application enters the bootloader
//   bus-silent <base> 0|1         the module stops or resumes answering anything
//   bus-reject <base> <k> <m>     line k of a pass gets a checksum reject m times
//   bus-differ <base> <k> once|always|off   compare difference at line k
//   bus-drop <n> / bus-duplicate <n> / bus-delay <n> <ms>
//                                 the nth answer of any module from now (1 = next)
//   bus-flash <base>              prints "image <hex>": the flash lines, each ended by "\n"
//   bus-state <base>              prints "state bootloader|application mode idle|flash|compare"
//   bus-bitrate                   prints "bitrate <base> <stored> <active>" per module
//   bus-clears <base>             prints "clear <address> ok|refused" per sector clear and forgets
//   them bus-memory <base> <address>   prints "byte <hex>": far memory as a read would give it
bool CanModules::control(const std::string &line, std::string *reply)
{
    // Returns false for an unknown command, module or value and then leaves the reply untouched.
    // Reports with one line per entry append to the reply, so the caller should pass it in empty.
    std::istringstream words(line);
    std::string command;
    words >> command;
    auto baseModule = [&]() -> SimCanModule * {
        std::string base;
        words >> base;
        return module(int(std::strtol(base.c_str(), nullptr, 16)));
    };
    if (command == "bus-drop" || command == "bus-duplicate" || command == "bus-delay") {
        long n = -1;
        words >> n;
        if (n < 0)
            return false;
        // Turns the relative number into an absolute position: after 7 answers, n = 1 gives 8, the
        // next one. n = 0 stores 0, which the count has already passed, and so switches the fault
        // off.
        const long at = n == 0 ? 0 : m_answers + n;
        if (command == "bus-drop") {
            m_dropAt = at;
        } else if (command == "bus-duplicate") {
            m_duplicateAt = at;
        } else {
            long ms = -1;
            words >> ms;
            // Tested before anything is stored, so a refused command keeps the earlier delay.
            if (ms < 0)
                return false;
            m_delayAt = at;
            m_delaySeconds = double(ms) / 1000.0;
        }
        return true;
    }
    // Handled before the module lookup because, like the three commands above, it has no base
    // word.
    if (command == "bus-bitrate") {
        for (const SimCanModule &module : m_modules) {
            *reply += (reply->empty() ? "" : "\n") + std::string("bitrate ") + hexText(module.base)
                + " " + std::to_string(module.storedBitRate) + " "
                + std::to_string(module.activeBitRate);
        }
        return true;
    }
    SimCanModule *target = baseModule();
    if (!target)
        return false;
    if (command == "bus-release") {
        int release = -1;
        words >> release;
        if (release < 0 || release > 9999)
            return false;
        target->release = release;
        return true;
    }
    if (command == "bus-entry") {
        std::string how;
        words >> how;
        if (how != "ack" && how != "reboot")
            return false;
        target->rebootEntry = how == "reboot";
        return true;
    }
    if (command == "bus-silent") {
        int on = -1;
        words >> on;
        if (on != 0 && on != 1)
            return false;
        // A silent module ignores broadcasts too, and its timers stop. An answer already held back
        // by bus-delay is still delivered.
        target->silent = on == 1;
        return true;
    }
    if (command == "bus-reject") {
        int k = 0;
        int m = -1;
        words >> k >> m;
        if (k < 1 || m < 0)
            return false;
        target->rejectLine = k;
        target->rejectTimes = m;
        return true;
    }
    if (command == "bus-differ") {
        int k = 0;
        std::string how;
        // The line number is read first, so "off" needs one as well, although its value is not
        // used: "bus-differ 208 0 off".
        words >> k >> how;
        if (how == "off") {
            target->differLine = 0;
            return true;
        }
        if (k < 1 || (how != "once" && how != "always"))
            return false;
        target->differLine = k;
        target->differAlways = how == "always";
        return true;
    }
    if (command == "bus-flash") {
        static const char digits[] = "0123456789abcdef";
        std::string text = "image ";
        for (const std::string &stored : target->flash) {
            // The unsigned type keeps c >> 4 within 0 to 15 for any byte. A colon becomes "3a" and
            // the line end "0a".
            for (unsigned char c : stored + "\n") {
                text += digits[c >> 4];
                text += digits[c & 0xF];
            }
        }
        *reply = text;
        return true;
    }
    if (command == "bus-state") {
        // Indexed by the numeric value of the mode, so the order must match the enum, and a new
        // mode needs an entry here.
        static const char *const modes[] = {"idle", "flash", "compare"};
        *reply = std::string("state ") + (target->inBootloader ? "bootloader" : "application")
            + " mode " + modes[target->mode];
        return true;
    }
    if (command == "bus-clears") {
        for (const auto &clear : target->clears) {
            *reply += (reply->empty() ? "" : "\n") + std::string("clear ") + hexText(clear.first)
                + (clear.second ? " ok" : " refused");
        }
        target->clears.clear();
        return true;
    }
    if (command == "bus-memory") {
        std::string address;
        words >> address;
        const unsigned long a = std::strtoul(address.c_str(), nullptr, 16);
        // Follows the same rule as a memory request on the bus but does not count as an answer, so
        // it leaves the fault positions alone.
        const unsigned char byte = target->erased.count(sectorOf(a)) ? 0xFF : farMemoryByte(a);
        *reply = "byte " + hexText(byte);
        return true;
    }
    return false;
}
