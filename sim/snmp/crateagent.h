// The simulated MPOD crate behind the SNMP agent: main switch, fan, supplies,
// up to ten module slots and their outputs, with measured values that ramp
// towards their set points. Objects are registered by MIB name, so further
// objects (the CAN tunnel of the firmware tool) join the same table.
#ifndef CRATEAGENT_H
#define CRATEAGENT_H

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class SimJournal;

using ObjectId = std::vector<oid>;

// One value as it travels in a binding.
struct AgentValue
{
    u_char type = ASN_INTEGER;
    long integer = 0;
    float real = 0.0f;
    std::string bytes; // octet strings, and the four bytes of an IpAddress
};

// An object of the MIB: a scalar (index 0) or a table column (index 1 and up).
struct AgentObject
{
    std::string name;
    u_char type = ASN_INTEGER; // ASN_INTEGER, ASN_OPAQUE_FLOAT, ASN_OCTET_STR, ASN_IPADDRESS
    bool writable = false;
    // False when the instance does not exist.
    std::function<bool(long index, AgentValue *value)> get;
    // An SNMP error status; SNMP_ERR_NOERROR once written.
    std::function<int(long index, const AgentValue &value)> set;
};

struct SimChannel
{
    float voltageSet = 0.0f;
    float currentSet = 0.001f;
    float measuredVoltage = 0.0f;
    float measuredCurrent = 0.0f;
    float riseRate = 50.0f;
    float fallRate = 50.0f;
    float currentRiseRate = 1.0f;
    float currentFallRate = 1.0f;
    float minSenseVoltage = 0.0f;
    float maxSenseVoltage = 0.0f;
    float maxTerminalVoltage = 0.0f;
    float maxCurrent = 0.0f;
    float resistance = 0.0f;
    long switchCode = 0;
    long behavior = 0;
    long tripTime = 0;
    bool on = false;
    bool emergency = false;
    bool currentTrip = false;
};

struct SimModule
{
    bool present = false;
    std::string vendor = "varn";
    std::string firmwareName;
    int channels = 0; // as the description reports it
    int serialNumber = 0;
    std::string release = "1.07";
    float nominalVoltage = 3000.0f;
    float nominalCurrent = 0.003f;
    float rampSpeedVoltage = 5.0f;
    float rampSpeedCurrent = 50.0f;
    long eventStatus = 0;
    std::vector<SimChannel> outputs; // at most 100: the slot's output indexes
};

class CrateAgent
{
public:
    static constexpr int slotCount = 10;
    static constexpr int outputsPerSlot = 100;

    CrateAgent(std::string readCommunity, std::string writeCommunity);

    // Translates the names through the loaded MIB; false names the first missing one.
    bool registerObjects(std::string *missing);
    void registerObject(const std::string &name, AgentObject object);

    // A module in a slot with that firmware name and channel count.
    void setModule(int slot, const std::string &firmwareName, int channels, int serialNumber);

    // Answers one received request: a reply to send, or null to stay silent.
    netsnmp_pdu *answer(const netsnmp_pdu *request);

    // Moves measured values towards their targets; seconds since the last call.
    void ramp(double seconds);

    // A line of the control protocol; the reply lines (without "ok").
    bool control(const std::string &line, std::string *reply);

    long requestCount() const { return m_requests; }
    bool mainSwitchOn() const { return m_mainSwitch != 0; }

    // Every SET the agent takes is recorded here, refused ones too (null: none).
    void setJournal(SimJournal *journal) { m_journal = journal; }
    // The journal's lines and the fault switch "drop-next [object]" (the next request, or the
    // next that asks for the object first, is done but its answer is lost); false with
    // *handled clear for any other line.
    bool faultControl(const std::string &line, std::string *reply, bool *handled);
    // Records the device event an accepted control line made (trip, another client's set,
    // silence, a module gone or back).
    void journalControl(const std::string &line);
    // True once for a request whose answer is to be lost; journals the object of its first
    // binding.
    bool takeDropNext(const netsnmp_pdu *request);

    // A CAN frame as the crate tunnels it: identifier, data length and data.
    struct CanFrame
    {
        int identifier = 0;
        int length = 0;
        unsigned char data[8] = {};
    };
    // Frames the crate receives from its HV bus, first in, first out.
    void queueReceivedFrame(const CanFrame &frame) { m_receiveQueue.push_back(frame); }
    // Called with every frame a SET of "canTransmitHv.0" puts on the bus, in order;
    // frames to the crate's own identifier 0x600 are recorded and not passed on.
    void setFrameSink(std::function<void(const CanFrame &)> sink) { m_frameSink = std::move(sink); }

private:
    struct Lookup
    {
        AgentObject *object = nullptr;
        long index = 0;
    };
    Lookup find(const oid *name, size_t length);
    SimChannel *output(long index);
    SimModule *moduleAt(long index);
    long outputStatusWord(long index);
    long moduleStatusWord(const SimModule &module) const;
    void switchOutput(SimChannel &channel, long code);
    void registerCrateObjects();
    void registerOutputObjects();
    void registerModuleObjects();
    void registerCanObjects();
    static bool setValue(netsnmp_variable_list *variable, const AgentValue &value);
    // The write journal: the slot and channel of an instance, and one SET binding.
    void journalPlace(const AgentObject &object, long index, std::string *module, int *channel);
    bool outputOn(const Lookup &lookup);
    void journalSet(const Lookup &lookup, const AgentValue &value, bool onBefore, int error);
    void renameToTransmit(netsnmp_variable_list *variable);

    std::string m_readCommunity;
    std::string m_writeCommunity;
    std::map<ObjectId, AgentObject> m_objects;
    std::vector<std::pair<std::string, AgentObject>> m_pending;

    long m_mainSwitch = 1;
    long m_fanNominalSpeed = 1200;
    long m_highVoltageGroupsSwitch = 0;
    long m_lowVoltageGroupsSwitch = 0;
    std::string m_ipStaticAddress = std::string("\xc0\xa8\x01\x64", 4);
    std::string m_serialNumber = "4388090";
    std::string m_sysDescr = "WIENER MPOD crate simulator (812, MPOD 2.1.2098.1, MPODslave 1.09)";
    SimModule m_modules[slotCount];
    SimModule m_removed[slotCount];

    // Fault switches.
    bool m_silent = false;
    // Requests still answered before the agent falls silent; -1: no such limit.
    long m_answersBeforeSilence = -1;
    // What a SET answer carries instead of the written values: "text" or a float (such as
    // "nan"); empty: the values.
    std::string m_setEcho;
    int m_extraBindings = 0;
    long m_requests = 0;

    // The CAN tunnel.
    long m_canBitRate = 250000;
    std::deque<CanFrame> m_receiveQueue;
    std::vector<CanFrame> m_transmitted;
    std::vector<CanFrame> m_crateCommands;
    std::function<void(const CanFrame &)> m_frameSink;
    // Fault: the receive object always reports a frame waiting.
    bool m_endlessReceive = false;
    // Fault: the receive object's answer names the transmit object.
    bool m_foreignReceive = false;

    SimJournal *m_journal = nullptr;
    bool m_dropNext = false;
    // The object the lost answer's request asks for first (empty: any request).
    std::string m_dropObject;
};

#endif // CRATEAGENT_H
