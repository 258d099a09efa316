#include "canmodules.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {
constexpr int broadcastIdentifier = 4;
constexpr double announceInterval = 1.0;
} // namespace

CanModules::CanModules(CrateAgent *crate)
    : m_crate(crate)
{
    m_crate->setFrameSink([this](const CrateAgent::CanFrame &frame) { receive(frame); });
}

void CanModules::answer(const SimCanModule &module, const std::vector<unsigned char> &bytes)
{
    CrateAgent::CanFrame frame;
    frame.identifier = module.base;
    frame.length = int(std::min<size_t>(bytes.size(), 8));
    std::copy(bytes.begin(), bytes.begin() + frame.length, frame.data);
    m_crate->queueReceivedFrame(frame);
}

void CanModules::receive(const CrateAgent::CanFrame &frame)
{
    const int word = frame.length >= 2 ? frame.data[0] << 8 | frame.data[1] : -1;
    if (frame.identifier == broadcastIdentifier) {
        if (frame.length >= 1 && frame.data[0] == 0xD0) {
            for (SimCanModule &module : m_modules)
                module.loggedOn = false;
        }
        return;
    }
    for (SimCanModule &module : m_modules) {
        if ((frame.identifier & ~7) != module.base)
            continue;
        const bool request = frame.identifier & 1;
        if (!request && frame.length == 2 && frame.data[0] == 0xD8) {
            module.loggedOn = frame.data[1] == 1;
            module.sinceAnnouncement = announceInterval;
        } else if (!request && frame.length == 4) {
            module.registers[frame.data[0] << 8 | frame.data[1]] =
                frame.data[2] << 8 | frame.data[3];
        } else if (request && word == 0x1200) {
            const unsigned long serial = module.serialNumber;
            answer(module,
                {0x12, 0x00, (unsigned char)(serial >> 24), (unsigned char)(serial >> 16),
                    (unsigned char)(serial >> 8), (unsigned char)serial});
        } else if (request && word == 0x1201) {
            const int release = module.release;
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
            const int value = found == module.registers.end() ? reg : found->second;
            answer(module,
                {0x14, 0x03, frame.data[2], frame.data[3], (unsigned char)(value >> 8),
                    (unsigned char)value});
        }
    }
}

void CanModules::tick(double seconds, bool powered)
{
    if (!powered)
        return;
    for (SimCanModule &module : m_modules) {
        if (module.loggedOn)
            continue;
        module.sinceAnnouncement += seconds;
        if (module.sinceAnnouncement < announceInterval)
            continue;
        module.sinceAnnouncement = 0.0;
        if (module.bootloaderOnly)
            answer(module, {0x15, 0x99});
        else
            answer(module, {0xD8, 0x00, 0x00});
    }
}

bool CanModules::control(const std::string &line)
{
    std::istringstream words(line);
    std::string command;
    std::string base;
    int release = -1;
    words >> command >> base >> release;
    if (command != "bus-release" || release < 0 || release > 9999)
        return false;
    const int identifier = int(std::strtol(base.c_str(), nullptr, 16));
    for (SimCanModule &module : m_modules) {
        if (module.base == identifier) {
            module.release = release;
            return true;
        }
    }
    return false;
}
