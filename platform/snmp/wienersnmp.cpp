// The crate library on net-snmp: SNMP v2c sessions to the crate's agent, one
// GET or SET per call and one request with many bindings per bulk call. Object
// names come from the MIB module "WIENER-CRATE-MIB", found in share/snmp/mibs
// beside the library or elsewhere on net-snmp's MIB search path; communities
// from the user's credential store.

#include "wiener_snmp.h"

#include "credentials.h"
#include "mibfolder.h"
#include "settings.h"
#include "snmpanswers.h"

#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>

using wienersnmp::ObjectId;

namespace {

// The category's threshold is warnings, so the debug lines setError writes stay hidden until
// logging rules enable varn.wienersnmp for debug output.
Q_LOGGING_CATEGORY(lcWienerSnmp, "varn.wienersnmp", QtWarningMsg)

const char mibModule[] = "WIENER-CRATE-MIB";
// Application part of the QSettings path: with the INI format in user scope it gives a file
// wiener-snmp.ini in the organisation's folder, apart from the settings of the program that loads
// the library.
const char settingsApplication[] = "wiener-snmp";

// Each enumerator is an index into both objectNames and Library::objects, so a new object needs
// its place here and the same place in objectNames. ModuleTemperature0 to ModuleTemperature3 must
// stay consecutive, because getModuleAuxTemperature adds the sensor number to the first.
// ObjectCount has to remain last, since it sizes both arrays.
enum Object : int {
    SysMainSwitch,
    SysStatus,
    IpStaticAddress,
    HighVoltageGroupsSwitch,
    LowVoltageGroupsSwitch,
    OutputNumber,
    GroupsNumber,
    PsSerialNumber,
    FanNominalSpeed,
    PsAuxVoltage,
    PsAuxCurrent,
    OutputGroup,
    OutputStatus,
    OutputSenseVoltage,
    OutputTerminalVoltage,
    OutputMeasuredCurrent,
    OutputTemperature,
    OutputSwitch,
    OutputVoltage,
    OutputCurrent,
    OutputResistance,
    OutputRiseRate,
    OutputFallRate,
    OutputCurrentRiseRate,
    OutputCurrentFallRate,
    OutputBehavior,
    OutputMinSenseVoltage,
    OutputMaxSenseVoltage,
    OutputMaxTerminalVoltage,
    OutputMaxCurrent,
    OutputConfigMaxSenseVoltage,
    OutputConfigMaxTerminalVoltage,
    OutputConfigMaxCurrent,
    OutputMaxPower,
    OutputTripTime,
    ModuleDescription,
    ModuleSupply24,
    ModuleSupply5,
    ModuleLimitVoltage,
    ModuleLimitCurrent,
    ModuleRampSpeedVoltage,
    ModuleRampSpeedCurrent,
    ModuleStatus,
    ModuleEventStatus,
    ModuleDoClear,
    ModuleTemperature0,
    ModuleTemperature1,
    ModuleTemperature2,
    ModuleTemperature3,
    ObjectCount
};

// Labels as the MIB spells them, in the order of Object; some differ from the enumerator, such as
// OutputRiseRate and outputVoltageRiseRate. A swapped pair would still resolve and would silently
// address the wrong object. A list that is too short leaves null pointers at the end, which
// snmpInit would then append to a string.
const char *const objectNames[ObjectCount] = {"sysMainSwitch", "sysStatus", "ipStaticAddress",
    "highVoltageGroupsSwitch", "lowVoltageGroupsSwitch", "outputNumber", "groupsNumber",
    "psSerialNumber", "fanNominalSpeed", "psAuxiliaryMeasurementVoltage",
    "psAuxiliaryMeasurementCurrent", "outputGroup", "outputStatus", "outputMeasurementSenseVoltage",
    "outputMeasurementTerminalVoltage", "outputMeasurementCurrent", "outputMeasurementTemperature",
    "outputSwitch", "outputVoltage", "outputCurrent", "outputResistance", "outputVoltageRiseRate",
    "outputVoltageFallRate", "outputCurrentRiseRate", "outputCurrentFallRate",
    "outputSupervisionBehavior", "outputSupervisionMinSenseVoltage",
    "outputSupervisionMaxSenseVoltage", "outputSupervisionMaxTerminalVoltage",
    "outputSupervisionMaxCurrent", "outputConfigMaxSenseVoltage", "outputConfigMaxTerminalVoltage",
    "outputConfigMaxCurrent", "outputSupervisionMaxPower", "outputTripTimeMaxCurrent",
    "moduleDescription", "moduleSupply24", "moduleSupply5", "moduleHardwareLimitVoltage",
    "moduleHardwareLimitCurrent", "moduleRampSpeedVoltage", "moduleRampSpeedCurrent",
    "moduleStatus", "moduleEventStatus", "moduleDoClear", "moduleAuxiliaryTemperature0",
    "moduleAuxiliaryTemperature1", "moduleAuxiliaryTemperature2", "moduleAuxiliaryTemperature3"};

// sysDescr of MIB-II, the same on every agent.
const oid sysDescrOid[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};

// Texts the library hands out, one buffer each per session.
enum TextSlot : int { SerialNumberText, SysDescrText, ModuleDescriptionText, TextSlotCount };

// Slots are counted from 0 here and from 1 in the agent's module table, so slot 9 is instance 10.
constexpr int slotCount = 10;
// Each slot takes a block of 100 output indices whether or not it has that many channels: slot 3
// covers 300 to 399, which the agent knows as 301 to 400.
constexpr int channelsPerSlot = 100;
// With 10 slots of 100 channels this is 999, the highest index callers may pass; it becomes
// instance 1000 in the agent's table.
constexpr int maximumOutputIndex = slotCount * channelsPerSlot - 1;

// State behind one HSNMP, which is simply the address of this struct. It owns the buffers that
// results point into, so texts and records handed to the caller end with snmpClose.
struct Session
{
    netsnmp_session *session = nullptr; // from snmp_sess_session, owned by handle
    // The opaque pointer of net-snmp's single-session interface. Requests, error queries and the
    // final close go through it; snmp_sess_close releases it.
    void *handle = nullptr;
    std::string host;
    // Kept beside the session because net-snmp holds one community per session and that is the
    // read one; exchange copies this into each SET.
    std::string writeCommunity;
    // Used here for the text of the time-out error; the waiting itself is governed by the value
    // given to net-snmp when the session was opened.
    int timeoutMs = 1000;
    // Length of the pause counted from silentSince. Zero switches the pause off, because no
    // elapsed time is less than zero.
    int retryAfterSilenceMs = 3000;
    // Set when a read was not answered: further requests fail at once until the
    // pause is over, so a silent crate costs one time-out per pause, not one per call.
    bool silent = false;
    // Meaningful while silent is true. A steady clock keeps the pause correct when the system time
    // is changed.
    std::chrono::steady_clock::time_point silentSince;
    // Indexed by TextSlot. A text stays readable until the next call that uses the same slot of
    // this session, so a serial number survives a module description being read, but one module
    // description does not survive the next.
    std::string texts[TextSlotCount];
    // Shared by the integer bulk reads and writes of this session; each one that gets an answer
    // overwrites the result of the one before. The record of doubles works the same way.
    WienerIntegerRecord integers {};
    WienerDoubleRecord doubles {};
};

// State shared by the sessions: resolved object names, the set of open sessions and one last error
// for the whole library. Nothing here locks it, so callers must not run library functions at the
// same time.
struct Library
{
    // Separate from initialised so that a failed snmpInit can be called again: net-snmp is started
    // once, while the module lookup is repeated.
    bool netsnmpStarted = false;
    // Set after the last name has been resolved. Until then objects may be partly filled, and
    // snmpOpen refuses to create a session.
    bool initialised = false;
    ObjectId objects[ObjectCount];
    // The handles currently valid. snmpOpen adds a session, snmpClose removes it, and sessionOf
    // checks against it.
    std::set<Session *> sessions;
    std::string lastError;
    std::string version;
    std::string mibFolder;
};

// A function-local static is built on first use, so the state does not depend on the order in
// which static objects of different source files are initialised.
Library &library()
{
    static Library instance;
    return instance;
}

void clearError()
{
    library().lastError.clear();
}

// Replaces the previous text, so the last failure of a call is the one reported. Callers that want
// to add a more general message must check first whether a precise one is already there.
void setError(const std::string &text)
{
    library().lastError = text;
    qCDebug(lcWienerSnmp, "%s", text.c_str());
}

// Turns a caller's handle into a session by looking the pointer up in the set before it is
// dereferenced. A null or already closed handle therefore gives null and an error instead of an
// access to freed memory.
Session *sessionOf(HSNMP handle)
{
    auto *session = static_cast<Session *>(handle);
    if (!handle || !library().sessions.count(session)) {
        setError("No SNMP session.");
        return nullptr;
    }
    return session;
}

// Appends the index to the object's name: 0 for a scalar, the table index counted from 1 for a
// row. Before snmpInit the stored name is empty and the result is the bare index; no request comes
// of it, because sessionOf fails as long as no session could be opened.
ObjectId instance(Object object, int index)
{
    ObjectId name = library().objects[object];
    name.push_back(oid(index));
    return name;
}

// Table index of an output: the agent counts from 1.
bool outputInstance(Object object, int index, ObjectId *name)
{
    // Checked before the shift to the agent's counting. Index 0 becomes instance 1 and 999 becomes
    // 1000; -1 would otherwise turn into instance 0.
    if (index < 0 || index > maximumOutputIndex) {
        setError("Output index " + std::to_string(index) + " is outside 0 to "
            + std::to_string(maximumOutputIndex) + ".");
        return false;
    }
    *name = instance(object, index + 1);
    return true;
}

bool slotInstance(Object object, int slot, ObjectId *name)
{
    // Same shift as for outputs: slots 0 to 9 become instances 1 to 10. The error text states the
    // range literally, so it has to change together with slotCount.
    if (slot < 0 || slot >= slotCount) {
        setError("Slot " + std::to_string(slot) + " is outside 0 to 9.");
        return false;
    }
    *name = instance(object, slot + 1);
    return true;
}

// Asks net-snmp for the reason of the session's last failure, so it has to run before the session
// is used again.
std::string sessionErrorText(Session *session)
{
    int libraryError = 0;
    int systemError = 0;
    char *text = nullptr;
    snmp_sess_error(session->handle, &libraryError, &systemError, &text);
    std::string result = text ? text : "unknown error";
    // snmp_sess_error allocates the text for the caller, hence the copy into a std::string above
    // and the free here.
    free(text);
    return result;
}

// Sends one request (always consumed) and gives the answer, or null with the
// reason in the last error.
netsnmp_pdu *exchange(Session *session, netsnmp_pdu *request, bool write)
{
    using Clock = std::chrono::steady_clock;
    // Example with a time-out of 1000 ms and a pause of 3000 ms: a read sent at 0 ms fails at 1000
    // ms, calls up to 4000 ms fail at once, and the next one is really sent. If that is a read and
    // times out too, a new pause begins. Writes are held back by the pause as well.
    if (session->silent) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            Clock::now() - session->silentSince);
        if (waited.count() < session->retryAfterSilenceMs) {
            // exchange owns the request from the moment it is called, so the paths that do not
            // send it must free it. Callers must not touch a request again after passing it in.
            snmp_free_pdu(request);
            setError("The crate at " + session->host + " does not answer.");
            return nullptr;
        }
    }
    if (write) {
        // Writes carry the write community; the session's own is the read one.
        const size_t length = session->writeCommunity.size();
        // The buffer comes from malloc because snmp_free_pdu releases the community with free.
        // Once it is attached to the request it needs no separate clean-up.
        request->community = static_cast<u_char *>(malloc(length + 1));
        if (!request->community) {
            snmp_free_pdu(request);
            setError("Out of memory.");
            return nullptr;
        }
        // The terminating NUL is copied too but not counted in community_len: a community of 7
        // characters takes 8 bytes and is sent as 7.
        std::memcpy(request->community, session->writeCommunity.c_str(), length + 1);
        request->community_len = length;
    }

    netsnmp_pdu *answer = nullptr;
    const int status = snmp_sess_synch_response(session->handle, request, &answer);
    if (status == STAT_TIMEOUT) {
        if (answer)
            snmp_free_pdu(answer);
        // An unanswered read starts the pause, an unanswered write does not. A time-out of a write
        // also leaves open whether the crate carried it out, as the request or just the answer may
        // have been lost.
        if (!write) {
            session->silent = true;
            session->silentSince = Clock::now();
        }
        setError("The crate at " + session->host + " did not answer within "
            + std::to_string(session->timeoutMs) + " ms.");
        return nullptr;
    }
    // Failures other than a time-out, such as an error while sending, leave the pause state as it
    // was, since they say nothing about whether the crate answers.
    if (status != STAT_SUCCESS || !answer) {
        if (answer)
            snmp_free_pdu(answer);
        setError("SNMP request to " + session->host + " failed: " + sessionErrorText(session));
        return nullptr;
    }
    // Placed before the error status is examined: an agent that refuses a request has still
    // answered, so the pause ends.
    session->silent = false;
    // A refusal arrives as a successful exchange with an error status. The error index counts
    // bindings from 1, so in a bulk request for outputs starting at 200 binding 3 means output
    // 202. Zero means that no particular binding is blamed.
    if (answer->errstat != SNMP_ERR_NOERROR) {
        setError("The crate at " + session->host
            + " refused the request: " + snmp_errstring(int(answer->errstat)) + " (binding "
            + std::to_string(answer->errindex) + ").");
        snmp_free_pdu(answer);
        return nullptr;
    }
    // Cleared here and not in the callers, so that their later checks of the answer can still set
    // an error. After a call that succeeded the last error is thus empty, which is how a true 0 is
    // told from a failed one.
    clearError();
    return answer;
}

// Builds a GET whose bindings carry names with null values; the agent fills the values in. The
// order of names matters to the bulk calls, because the collect functions compare the answer with
// it position by position.
netsnmp_pdu *get(Session *session, const std::vector<ObjectId> &names)
{
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_GET);
    for (const ObjectId &name : names)
        snmp_add_null_var(request, name.data(), name.size());
    return exchange(session, request, false);
}

// Guards single requests against an answer about a different object. The result points into the
// answer, so it has to be read before snmp_free_pdu.
const netsnmp_variable_list *firstAnswer(const netsnmp_pdu *answer, const ObjectId &name)
{
    const netsnmp_variable_list *variable = answer->variables;
    if (!wienersnmp::variableIs(variable, name)) {
        setError("The crate's answer names another object.");
        return nullptr;
    }
    return variable;
}

// Returns 0 both for a real 0 and for each kind of failure; the last error separates them. The
// answer belongs to this function and is freed on the path with a wrong object or type too, which
// is why those cases do not return early.
int getInt(HSNMP handle, const ObjectId &name)
{
    Session *session = sessionOf(handle);
    if (!session)
        return 0;
    netsnmp_pdu *answer = get(session, {name});
    if (!answer)
        return 0;
    int value = 0;
    const netsnmp_variable_list *variable = firstAnswer(answer, name);
    if (variable && !wienersnmp::variableToInt(variable, &value))
        setError("The crate answered no integer.");
    snmp_free_pdu(answer);
    return value;
}

double getDouble(HSNMP handle, const ObjectId &name)
{
    Session *session = sessionOf(handle);
    if (!session)
        return 0.0;
    netsnmp_pdu *answer = get(session, {name});
    if (!answer)
        return 0.0;
    double value = 0.0;
    const netsnmp_variable_list *variable = firstAnswer(answer, name);
    if (variable && !wienersnmp::variableToDouble(variable, &value)) {
        // Resets the result in case the conversion had already written to it, so a failure is
        // reported with 0.0.
        value = 0.0;
        setError("The crate answered no finite number.");
    }
    snmp_free_pdu(answer);
    return value;
}

// The result points into the session's buffer for the slot, or to an empty literal when there is
// no session. It is not null, so callers can print it without a check.
const char *getText(HSNMP handle, const ObjectId &name, TextSlot slot)
{
    Session *session = sessionOf(handle);
    if (!session)
        return "";
    std::string &text = session->texts[slot];
    // Emptied before the request, so a time-out or refusal gives an empty text and not the one
    // left by an earlier call.
    text.clear();
    netsnmp_pdu *answer = get(session, {name});
    if (!answer)
        return text.c_str();
    const netsnmp_variable_list *variable = firstAnswer(answer, name);
    if (variable && !wienersnmp::variableToText(variable, &text)) {
        text.clear();
        setError("The crate answered no text.");
    }
    snmp_free_pdu(answer);
    return text.c_str();
}

// Adds one binding whose value is the type the object has in the MIB.
bool addInteger(netsnmp_pdu *request, const ObjectId &name, int value)
{
    // net-snmp keeps values of type ASN_INTEGER as long, so the int is widened and the size of the
    // long is passed with it.
    const long number = value;
    return snmp_pdu_add_variable(
               request, name.data(), name.size(), ASN_INTEGER, &number, sizeof number)
        != nullptr;
}

bool addFloat(netsnmp_pdu *request, const ObjectId &name, double value)
{
    // The range is tested before the conversion, because converting a double beyond the float
    // range is undefined. 1e39 is a finite double but above the float maximum of about 3.4e38, so
    // it is refused; NaN and infinity fail the first test.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max())) {
        setError("The value " + std::to_string(value) + " is not a finite number.");
        return false;
    }
    // The value travels in single precision: 0.1 is sent as about 0.1000000015. The confirmed
    // value should therefore not be compared with the requested double for exact equality.
    const float number = float(value);
    return snmp_pdu_add_variable(
               request, name.data(), name.size(), ASN_OPAQUE_FLOAT, &number, sizeof number)
        != nullptr;
}

// One SET; the agent's echo of the first binding is the result.
netsnmp_pdu *set(Session *session, netsnmp_pdu *request)
{
    return exchange(session, request, true);
}

// Writes one integer and returns what the agent's echo says, not the value passed in. A confirmed
// 0 and a failure both return 0, so a caller switching something off has to look at the last
// error.
int setInt(HSNMP handle, const ObjectId &name, int value)
{
    Session *session = sessionOf(handle);
    if (!session)
        return 0;
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_SET);
    if (!addInteger(request, name, value)) {
        // exchange has not been reached on this path, so the request is still owned here.
        snmp_free_pdu(request);
        setError("Cannot build the request.");
        return 0;
    }
    netsnmp_pdu *answer = set(session, request);
    if (!answer)
        return 0;
    // Only an answer that carries a number confirms the write.
    int confirmed = 0;
    const netsnmp_variable_list *variable = firstAnswer(answer, name);
    if (variable && !wienersnmp::variableToInt(variable, &confirmed)) {
        confirmed = 0;
        setError("The crate's answer to the write carries no integer.");
    }
    snmp_free_pdu(answer);
    return confirmed;
}

// Same course as setInt with a float binding. The return value is the number in the agent's
// answer, which can differ from the one asked for.
double setDouble(HSNMP handle, const ObjectId &name, double value)
{
    Session *session = sessionOf(handle);
    if (!session)
        return 0.0;
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_SET);
    if (!addFloat(request, name, value)) {
        snmp_free_pdu(request);
        // addFloat names the offending value in its own error, and the general text must not
        // replace it.
        if (library().lastError.empty())
            setError("Cannot build the request.");
        return 0.0;
    }
    netsnmp_pdu *answer = set(session, request);
    if (!answer)
        return 0.0;
    double confirmed = 0.0;
    const netsnmp_variable_list *variable = firstAnswer(answer, name);
    if (variable && !wienersnmp::variableToDouble(variable, &confirmed)) {
        confirmed = 0.0;
        setError("The crate's answer to the write carries no finite number.");
    }
    snmp_free_pdu(answer);
    return confirmed;
}

// The index is checked first, so a bad index is reported even when the handle is bad as well, and
// no request is sent in either case.
int outputGetInt(HSNMP handle, Object object, int index)
{
    ObjectId name;
    return outputInstance(object, index, &name) ? getInt(handle, name) : 0;
}

double outputGetDouble(HSNMP handle, Object object, int index)
{
    ObjectId name;
    return outputInstance(object, index, &name) ? getDouble(handle, name) : 0.0;
}

int outputSetInt(HSNMP handle, Object object, int index, int value)
{
    ObjectId name;
    return outputInstance(object, index, &name) ? setInt(handle, name, value) : 0;
}

double outputSetDouble(HSNMP handle, Object object, int index, double value)
{
    ObjectId name;
    return outputInstance(object, index, &name) ? setDouble(handle, name, value) : 0.0;
}

double slotGetDouble(HSNMP handle, Object object, int slot)
{
    ObjectId name;
    return slotInstance(object, slot, &name) ? getDouble(handle, name) : 0.0;
}

// The outputs first .. first + size - 1, all inside one slot's range of 100 and
// inside the record.
bool bulkNames(Object object, int first, int size, std::vector<ObjectId> *names)
{
    // The upper limit also protects the records: their value arrays are read and written up to
    // this size.
    if (size <= 0 || size > WIENER_SNMP_MAX_VALUES) {
        setError("A bulk request covers 1 to 100 outputs, not " + std::to_string(size) + ".");
        return false;
    }
    // The last output requested may be at most 999. For 10 outputs the highest start is 999 - 10 +
    // 1 = 990, covering 990 to 999; a start of 991 is refused.
    if (first < 0 || first > maximumOutputIndex - size + 1) {
        setError("Outputs " + std::to_string(first) + " to " + std::to_string(first + size - 1)
            + " are outside 0 to " + std::to_string(maximumOutputIndex) + ".");
        return false;
    }
    names->clear();
    for (int i = 0; i < size; ++i)
        names->push_back(instance(object, first + i + 1));
    return true;
}

// Reads a run of outputs with one GET. Null means that nothing was read and the session's record
// is untouched. A record with count below size means that the first count values are good and the
// last error is set, so callers must check count and not just the pointer.
WienerIntegerRecord *getMultipleInteger(HSNMP handle, Object object, int first, int size)
{
    Session *session = sessionOf(handle);
    std::vector<ObjectId> names;
    if (!session || !bulkNames(object, first, size, &names))
        return nullptr;
    netsnmp_pdu *answer = get(session, names);
    if (!answer)
        return nullptr;
    WienerIntegerRecord &record = session->integers;
    // Starts from a fresh record, so the entries beyond count do not show values of an earlier
    // call.
    record = WienerIntegerRecord();
    record.count = wienersnmp::collectIntegers(answer, names, record.value, WIENER_SNMP_MAX_VALUES);
    snmp_free_pdu(answer);
    // Under SNMP v2c a missing instance is marked in its binding and does not fail the whole GET.
    // If the third of five is missing, collection stops there, count is 2 and the usable values
    // behind the gap are dropped as well.
    if (record.count < size)
        setError("The crate answered " + std::to_string(record.count) + " of "
            + std::to_string(size) + " values.");
    return &record;
}

// The counterpart for floating-point objects, with the session's other record, so an integer bulk
// call leaves this result alone.
WienerDoubleRecord *getMultipleDouble(HSNMP handle, Object object, int first, int size)
{
    Session *session = sessionOf(handle);
    std::vector<ObjectId> names;
    if (!session || !bulkNames(object, first, size, &names))
        return nullptr;
    netsnmp_pdu *answer = get(session, names);
    if (!answer)
        return nullptr;
    WienerDoubleRecord &record = session->doubles;
    record = WienerDoubleRecord();
    record.count = wienersnmp::collectDoubles(answer, names, record.value, WIENER_SNMP_MAX_VALUES);
    snmp_free_pdu(answer);
    // The first unusable value is named counting from 1: with 2 of 5 values stored, the message
    // points to value 3, the output first + 2.
    if (record.count < size)
        setError("The crate answered " + std::to_string(record.count) + " of "
            + std::to_string(size) + " values; value " + std::to_string(record.count + 1)
            + " is missing or no finite number.");
    return &record;
}

// Writes the first count entries of the caller's record to consecutive outputs in one SET and
// returns what the agent confirmed. The result lies in the session's record, not in the one passed
// in.
WienerIntegerRecord *setMultipleInteger(
    HSNMP handle, Object object, int first, const WienerIntegerRecord *values)
{
    Session *session = sessionOf(handle);
    std::vector<ObjectId> names;
    if (!session)
        return nullptr;
    if (!values) {
        setError("No values to write.");
        return nullptr;
    }
    // Validates values->count before the loop below uses it as a bound on the value array; a count
    // of 0 is refused here too.
    if (!bulkNames(object, first, values->count, &names))
        return nullptr;
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_SET);
    for (int i = 0; i < values->count; ++i) {
        if (!addInteger(request, names[size_t(i)], values->value[i])) {
            snmp_free_pdu(request);
            setError("Cannot build the request.");
            return nullptr;
        }
    }
    // The caller may pass the very record an earlier bulk call returned. It is then the same
    // object as session->integers, and its count is overwritten below, so the number asked for has
    // to be saved first. The values themselves are already copied into the request.
    const int asked = values->count;
    netsnmp_pdu *answer = set(session, request);
    if (!answer)
        return nullptr;
    WienerIntegerRecord &record = session->integers;
    record = WienerIntegerRecord();
    record.count = wienersnmp::collectIntegers(answer, names, record.value, WIENER_SNMP_MAX_VALUES);
    snmp_free_pdu(answer);
    // A short confirmation still returns the record; its count tells how many leading outputs were
    // echoed in order with an integer.
    if (record.count < asked)
        setError("The crate's answer to the write confirms " + std::to_string(record.count) + " of "
            + std::to_string(asked) + " values.");
    return &record;
}

// Follows setMultipleInteger step by step with float bindings. One value that is not finite or
// exceeds the float range stops the whole request before it is sent, so no output is changed.
WienerDoubleRecord *setMultipleDouble(
    HSNMP handle, Object object, int first, const WienerDoubleRecord *values)
{
    Session *session = sessionOf(handle);
    std::vector<ObjectId> names;
    if (!session)
        return nullptr;
    if (!values) {
        setError("No values to write.");
        return nullptr;
    }
    if (!bulkNames(object, first, values->count, &names))
        return nullptr;
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_SET);
    for (int i = 0; i < values->count; ++i) {
        if (!addFloat(request, names[size_t(i)], values->value[i])) {
            snmp_free_pdu(request);
            if (library().lastError.empty())
                setError("Cannot build the request.");
            return nullptr;
        }
    }
    // Saved for the same reason as in setMultipleInteger: values may point to session->doubles,
    // which is reset below.
    const int asked = values->count;
    netsnmp_pdu *answer = set(session, request);
    if (!answer)
        return nullptr;
    WienerDoubleRecord &record = session->doubles;
    record = WienerDoubleRecord();
    record.count = wienersnmp::collectDoubles(answer, names, record.value, WIENER_SNMP_MAX_VALUES);
    snmp_free_pdu(answer);
    if (record.count < asked)
        setError("The crate's answer to the write confirms " + std::to_string(record.count) + " of "
            + std::to_string(asked) + " values.");
    return &record;
}

// Port, time-out and pause after silence: the library's own per-user settings.
struct SessionSettings
{
    int port = 161;
    int timeoutMs = 1000;
    int retries = 1;
    int retryAfterSilenceMs = 3000;
};

// Read anew at each snmpOpen, so a change in the file applies to sessions opened afterwards.
// Defaults stand in for missing entries, and numbers out of range are moved to the nearest limit:
// a Timeout of 5 becomes 10, one of 90000 becomes 60000.
SessionSettings readSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
        QString::fromLatin1(Settings::organisationName), QLatin1String(settingsApplication));
    SessionSettings result;
    result.port = qBound(1, settings.value(QStringLiteral("Port"), result.port).toInt(), 65535);
    result.timeoutMs =
        qBound(10, settings.value(QStringLiteral("Timeout"), result.timeoutMs).toInt(), 60000);
    result.retries =
        qBound(0, settings.value(QStringLiteral("Retries"), result.retries).toInt(), 5);
    result.retryAfterSilenceMs = qBound(0,
        settings.value(QStringLiteral("RetryAfterSilence"), result.retryAfterSilenceMs).toInt(),
        600000);
    return result;
}

} // namespace

extern "C" {

// Must succeed before snmpOpen. It starts net-snmp, loads the crate's MIB module and resolves the
// names in objectNames to numeric identifiers, so that later calls need no text lookup. Returns 1
// on success and at once when already done, 0 with the last error set otherwise.
int snmpInit(void)
{
    Library &lib = library();
    clearError();
    if (lib.initialised)
        return 1;
    if (!lib.netsnmpStarted) {
        // No state of ours belongs in net-snmp's persistent folder.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        // Only the crate MIB: the default list names modules this system may not have.
        static char mibsLine[] = "mibs WIENER-CRATE-MIB";
        // The line is queued and takes effect when init_snmp reads the configuration, so this
        // call, the options above and the MIB folder have to come first.
        netsnmp_config_remember(mibsLine);
        lib.mibFolder = snmpmib::libraryMibFolder(reinterpret_cast<const void *>(&snmpInit));
        snmpmib::addMibFolder(lib.mibFolder);
        // The name given here is also the one net-snmp uses to look for an application
        // configuration file, WIENER_SNMP.conf.
        init_snmp("WIENER_SNMP");
        lib.netsnmpStarted = true;
    }
    read_module(mibModule);
    // Tested separately so that a missing module is reported as such and not as a missing object.
    if (which_module(mibModule) < 0) {
        setError(std::string("The MIB module ") + mibModule + " was not found in " + lib.mibFolder
            + " nor elsewhere on the MIB search path.");
        return 0;
    }
    for (int object = 0; object < ObjectCount; ++object) {
        // Qualified with the module, so an object of the same name in another loaded module cannot
        // be picked.
        const std::string name = std::string(mibModule) + "::" + objectNames[object];
        oid id[MAX_OID_LEN];
        // Goes in as the capacity of id and comes back as the number of parts used, so it has to
        // be set again for each object.
        size_t length = MAX_OID_LEN;
        if (!get_node(name.c_str(), id, &length)) {
            setError(std::string("The MIB module ") + mibModule + " found lacks "
                + objectNames[object] + "; the one of this system is in " + lib.mibFolder + ".");
            return 0;
        }
        // Stores the name without an instance; instance() appends that part for each request.
        lib.objects[object].assign(id, id + length);
    }
    lib.initialised = true;
    return 1;
}

// Leaves initialised set and sessions open, so handles keep working after it and a later snmpInit
// returns 1 immediately.
void snmpCleanup(void)
{
    // The sessions close one by one; net-snmp stays up for the life of the process.
}

// Checks the library, the address and the communities in turn and allocates the session last, so
// the earlier failures have nothing to release. A handle does not prove that the crate is there:
// opening a UDP session exchanges no message, and a silent crate shows with the first request.
HSNMP snmpOpen(const char *ipAddress)
{
    clearError();
    if (!library().initialised) {
        setError("The SNMP library is not initialised.");
        return nullptr;
    }
    if (!ipAddress || !*ipAddress) {
        setError("No crate address.");
        return nullptr;
    }
    const CredentialValue read = Credentials::value(QLatin1String(Credentials::snmpReadCommunity));
    const CredentialValue write =
        Credentials::value(QLatin1String(Credentials::snmpWriteCommunity));
    // Both communities are required, even for a caller that will just read. If both are invalid,
    // the error of the read community is the one reported.
    if (!read.isValid() || !write.isValid()) {
        setError("No SNMP community: "
            + (read.isValid() ? write.errorString : read.errorString).toStdString());
        return nullptr;
    }
    const SessionSettings settings = readSettings();

    auto *session = new Session;
    session->host = ipAddress;
    session->writeCommunity = write.secret.toStdString();
    session->timeoutMs = settings.timeoutMs;
    session->retryAfterSilenceMs = settings.retryAfterSilenceMs;

    // net-snmp's transport form: host crate and port 161 give udp:crate:161.
    const std::string peer = "udp:" + session->host + ":" + std::to_string(settings.port);
    // Held in a named variable because the description below stores a bare pointer into it; a
    // temporary would be gone before the session is opened. The same is true of peer. net-snmp
    // makes its own copies when opening, so both may end with this function.
    const QByteArray readCommunity = read.secret.toUtf8();
    netsnmp_session description;
    snmp_sess_init(&description);
    description.version = SNMP_VERSION_2c;
    description.peername = const_cast<char *>(peer.c_str());
    description.community =
        reinterpret_cast<u_char *>(const_cast<char *>(readCommunity.constData()));
    description.community_len = size_t(readCommunity.size());
    // The time-out bounds a whole request, its retries included.
    description.retries = settings.retries;
    // net-snmp takes microseconds per attempt. A Timeout of 1000 ms with 1 retry gives 1000 * 1000
    // / 2 = 500000, two attempts of half a second each; with 2 retries it is 333333 for each of
    // three attempts.
    description.timeout = long(settings.timeoutMs) * 1000 / (settings.retries + 1);

    session->handle = snmp_sess_open(&description);
    if (!session->handle) {
        int libraryError = 0;
        int systemError = 0;
        char *text = nullptr;
        // Without a handle there is no session to ask, so the reason is taken from the description
        // that was passed in. The text is allocated for us and freed below.
        snmp_error(&description, &libraryError, &systemError, &text);
        setError("Cannot open an SNMP session for " + session->host + ": "
            + (text ? text : "unknown error"));
        free(text);
        delete session;
        return nullptr;
    }
    session->session = snmp_sess_session(session->handle);
    // From here on sessionOf accepts the pointer; a session that failed to open does not get into
    // the set.
    library().sessions.insert(session);
    return session;
}

// Ends the session and the texts and records it handed out. Removing the pointer from the set
// comes first and doubles as the check: a second close of the same handle, or a null one, finds
// nothing and returns without an error.
void snmpClose(HSNMP handle)
{
    auto *session = static_cast<Session *>(handle);
    if (!handle || !library().sessions.erase(session))
        return;
    snmp_sess_close(session->handle);
    delete session;
}

// The pointer refers to the library's own string, so the text must be copied if it is needed after
// a further library call. It is empty when the last exchange succeeded.
const char *snmpGetLastError(void)
{
    return library().lastError.c_str();
}

// Put together on the first call and kept, so that later calls return the same buffer.
const char *snmpGetVersionString(void)
{
    std::string &version = library().version;
    if (version.empty())
        version = std::string("1.1.2 stand-in on net-snmp ") + netsnmp_get_version();
    return version.c_str();
}

// System-wide objects are scalars, and SNMP addresses the value of a scalar as instance 0. The
// other getters and setters that pass 0 to instance do so for the same reason.
int getMainSwitch(HSNMP s)
{
    return getInt(s, instance(SysMainSwitch, 0));
}

int setMainSwitch(HSNMP s, int value)
{
    return setInt(s, instance(SysMainSwitch, 0), value);
}

int getMainStatus(HSNMP s)
{
    return getInt(s, instance(SysStatus, 0));
}

int getIpStaticAddress(HSNMP s)
{
    return getInt(s, instance(IpStaticAddress, 0));
}

// Builds its request itself because the value has the type IP address, which addInteger does not
// produce. The agent's echo is not read: an answer without an error status counts as confirmation,
// and the caller's own value is returned.
int setIpStaticAddress(HSNMP s, int networkOrderAddress)
{
    Session *session = sessionOf(s);
    if (!session)
        return 0;
    const ObjectId name = instance(IpStaticAddress, 0);
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_SET);
    // The four bytes travel as the caller holds them: network order.
    snmp_pdu_add_variable(request, name.data(), name.size(), ASN_IPADDRESS, &networkOrderAddress,
        sizeof networkOrderAddress);
    netsnmp_pdu *answer = set(session, request);
    if (!answer)
        return 0;
    snmp_free_pdu(answer);
    return networkOrderAddress;
}

const char *getPsSerialNumber(HSNMP s)
{
    return getText(s, instance(PsSerialNumber, 0), SerialNumberText);
}

// Uses the fixed numeric name above, so the object needs no entry in Object or in the crate's MIB.
// It already ends in instance 0.
const char *getSysDescr(HSNMP s)
{
    return getText(s, ObjectId(std::begin(sysDescrOid), std::end(sysDescrOid)), SysDescrText);
}

double getPsAuxVoltage(HSNMP s, int auxIndex)
{
    // Supplies are counted 0 to 7 here and 1 to 8 by the agent, hence the + 1 below.
    if (auxIndex < 0 || auxIndex > 7) {
        setError("Auxiliary supply " + std::to_string(auxIndex) + " is outside 0 to 7.");
        return 0.0;
    }
    return getDouble(s, instance(PsAuxVoltage, auxIndex + 1));
}

double getPsAuxCurrent(HSNMP s, int auxIndex)
{
    if (auxIndex < 0 || auxIndex > 7) {
        setError("Auxiliary supply " + std::to_string(auxIndex) + " is outside 0 to 7.");
        return 0.0;
    }
    return getDouble(s, instance(PsAuxCurrent, auxIndex + 1));
}

int getFanNominalSpeed(HSNMP s)
{
    return getInt(s, instance(FanNominalSpeed, 0));
}

int setFanNominalSpeed(HSNMP s, int value)
{
    return setInt(s, instance(FanNominalSpeed, 0), value);
}

int getOutputNumber(HSNMP s)
{
    return getInt(s, instance(OutputNumber, 0));
}

int getOutputGroups(HSNMP s)
{
    return getInt(s, instance(GroupsNumber, 0));
}

int getOutputGroup(HSNMP s, int index)
{
    return outputGetInt(s, OutputGroup, index);
}

int getChannelStatus(HSNMP s, int index)
{
    return outputGetInt(s, OutputStatus, index);
}

double getOutputSenseMeasurement(HSNMP s, int index)
{
    return outputGetDouble(s, OutputSenseVoltage, index);
}

double getOutputTerminalMeasurement(HSNMP s, int index)
{
    return outputGetDouble(s, OutputTerminalVoltage, index);
}

double getCurrentMeasurement(HSNMP s, int index)
{
    return outputGetDouble(s, OutputMeasuredCurrent, index);
}

int setHighVoltageGroupsSwitch(HSNMP s, int value)
{
    return setInt(s, instance(HighVoltageGroupsSwitch, 0), value);
}

int getHighVoltageGroupsSwitch(HSNMP s)
{
    return getInt(s, instance(HighVoltageGroupsSwitch, 0));
}

int setLowVoltageGroupsSwitch(HSNMP s, int value)
{
    return setInt(s, instance(LowVoltageGroupsSwitch, 0), value);
}

int getLowVoltageGroupsSwitch(HSNMP s)
{
    return getInt(s, instance(LowVoltageGroupsSwitch, 0));
}

// The agent's value is read as an integer and then widened, so the result has no fractional part,
// unlike the module temperatures, which are read as floating-point numbers.
double getTemperatureMeasurement(HSNMP s, int index)
{
    return double(outputGetInt(s, OutputTemperature, index));
}

double getModuleAuxTemperature(HSNMP s, int slot, int sensor)
{
    if (sensor < 0 || sensor > 3) {
        setError("Temperature sensor " + std::to_string(sensor) + " is outside 0 to 3.");
        return 0.0;
    }
    // Relies on the four enumerators being consecutive: sensor 2 selects ModuleTemperature2, and
    // slot 4 then addresses its instance 5.
    return slotGetDouble(s, Object(ModuleTemperature0 + sensor), slot);
}

int setChannelSwitch(HSNMP s, int index, int value)
{
    return outputSetInt(s, OutputSwitch, index, value);
}

int getChannelSwitch(HSNMP s, int index)
{
    return outputGetInt(s, OutputSwitch, index);
}

// Defines a getter and a setter for one object, so both are bound to the same column of the output
// table. Expanded inside the extern "C" block, the functions get C linkage like those written out.
#define WIENER_OUTPUT_DOUBLE(getter, setter, object)                                               \
    double getter(HSNMP s, int index)                                                              \
    {                                                                                              \
        return outputGetDouble(s, object, index);                                                  \
    }                                                                                              \
    double setter(HSNMP s, int index, double value)                                                \
    {                                                                                              \
        return outputSetDouble(s, object, index, value);                                           \
    }

WIENER_OUTPUT_DOUBLE(getOutputVoltage, setOutputVoltage, OutputVoltage)
WIENER_OUTPUT_DOUBLE(getOutputCurrent, setOutputCurrent, OutputCurrent)
WIENER_OUTPUT_DOUBLE(getOutputResistance, setOutputResistance, OutputResistance)
WIENER_OUTPUT_DOUBLE(getOutputRiseRate, setOutputRiseRate, OutputRiseRate)
WIENER_OUTPUT_DOUBLE(getOutputFallRate, setOutputFallRate, OutputFallRate)
WIENER_OUTPUT_DOUBLE(getOutputCurrentRiseRate, setOutputCurrentRiseRate, OutputCurrentRiseRate)
WIENER_OUTPUT_DOUBLE(getOutputCurrentFallRate, setOutputCurrentFallRate, OutputCurrentFallRate)
WIENER_OUTPUT_DOUBLE(
    getOutputSupervisionMinSenseVoltage, setOutputSupervisionMinSenseVoltage, OutputMinSenseVoltage)
WIENER_OUTPUT_DOUBLE(
    getOutputSupervisionMaxSenseVoltage, setOutputSupervisionMaxSenseVoltage, OutputMaxSenseVoltage)
WIENER_OUTPUT_DOUBLE(getOutputSupervisionMaxTerminalVoltage, setOutputSupervisionMaxTerminalVoltage,
    OutputMaxTerminalVoltage)
WIENER_OUTPUT_DOUBLE(
    getOutputSupervisionMaxCurrent, setOutputSupervisionMaxCurrent, OutputMaxCurrent)

#undef WIENER_OUTPUT_DOUBLE

int getOutputSupervisionBehavior(HSNMP s, int index)
{
    return outputGetInt(s, OutputBehavior, index);
}

int setOutputSupervisionBehavior(HSNMP s, int index, int value)
{
    return outputSetInt(s, OutputBehavior, index, value);
}

double getOutputConfigMaxSenseVoltage(HSNMP s, int index)
{
    return outputGetDouble(s, OutputConfigMaxSenseVoltage, index);
}

double getOutputConfigMaxTerminalVoltage(HSNMP s, int index)
{
    return outputGetDouble(s, OutputConfigMaxTerminalVoltage, index);
}

double getOutputConfigMaxCurrent(HSNMP s, int index)
{
    return outputGetDouble(s, OutputConfigMaxCurrent, index);
}

double getOutputSupervisionMaxPower(HSNMP s, int index)
{
    return outputGetDouble(s, OutputMaxPower, index);
}

int getOutputTripTimeMaxCurrent(HSNMP s, int index)
{
    return outputGetInt(s, OutputTripTime, index);
}

int setOutputTripTimeMaxCurrent(HSNMP s, int index, int value)
{
    return outputSetInt(s, OutputTripTime, index, value);
}

// The module slots share one buffer per session: reading slot 1 overwrites the text returned for
// slot 0, so copy it first when both are needed. A bad slot gives an empty literal and leaves the
// buffer alone.
const char *getModuleDescription(HSNMP s, int slot)
{
    ObjectId name;
    if (!slotInstance(ModuleDescription, slot, &name))
        return "";
    return getText(s, name, ModuleDescriptionText);
}

double getModuleSupply24(HSNMP s, int slot)
{
    return slotGetDouble(s, ModuleSupply24, slot);
}

double getModuleSupply5(HSNMP s, int slot)
{
    return slotGetDouble(s, ModuleSupply5, slot);
}

double getModuleHardwareLimitVoltage(HSNMP s, int slot)
{
    return slotGetDouble(s, ModuleLimitVoltage, slot);
}

double getModuleHardwareLimitCurrent(HSNMP s, int slot)
{
    return slotGetDouble(s, ModuleLimitCurrent, slot);
}

double getModuleRampSpeedVoltage(HSNMP s, int slot)
{
    return slotGetDouble(s, ModuleRampSpeedVoltage, slot);
}

// The slot is validated before the handle, and the return value is the agent's confirmed number;
// 0.0 can also mean a failure, told apart by the last error.
double setModuleRampSpeedVoltage(HSNMP s, int slot, double value)
{
    ObjectId name;
    return slotInstance(ModuleRampSpeedVoltage, slot, &name) ? setDouble(s, name, value) : 0.0;
}

double getModuleRampSpeedCurrent(HSNMP s, int slot)
{
    return slotGetDouble(s, ModuleRampSpeedCurrent, slot);
}

double setModuleRampSpeedCurrent(HSNMP s, int slot, double value)
{
    ObjectId name;
    return slotInstance(ModuleRampSpeedCurrent, slot, &name) ? setDouble(s, name, value) : 0.0;
}

int getModuleStatus(HSNMP s, int slot)
{
    ObjectId name;
    return slotInstance(ModuleStatus, slot, &name) ? getInt(s, name) : 0;
}

int getModuleEventStatus(HSNMP s, int slot)
{
    ObjectId name;
    return slotInstance(ModuleEventStatus, slot, &name) ? getInt(s, name) : 0;
}

// Clearing is triggered by writing 1, so there is no value parameter. The result is the agent's
// echo, with 0 for a failure.
int setModuleDoClear(HSNMP s, int slot)
{
    ObjectId name;
    return slotInstance(ModuleDoClear, slot, &name) ? setInt(s, name, 1) : 0;
}

// The kind, Integer or Double, is pasted into both the record type and the helper's name, so it
// has to match the type the object has: Double picks WienerDoubleRecord and getMultipleDouble.
#define WIENER_MULTIPLE_GET(function, kind, object)                                                \
    Wiener##kind##Record *function(HSNMP s, int start, int size)                                   \
    {                                                                                              \
        return getMultiple##kind(s, object, start, size);                                          \
    }
// Takes no size, because the number of outputs written is the count in the record passed in.
#define WIENER_MULTIPLE_SET(function, kind, object)                                                \
    Wiener##kind##Record *function(HSNMP s, int start, const Wiener##kind##Record *values)         \
    {                                                                                              \
        return setMultiple##kind(s, object, start, values);                                        \
    }

// Measured, status and configured maximum quantities have a getter alone; the settings listed here
// have both. The returned records are those of the session, so two Integer calls in a row share
// one result while an Integer and a Double call do not.
WIENER_MULTIPLE_GET(getMultipleChannelStatuses, Integer, OutputStatus)
WIENER_MULTIPLE_GET(getMultipleOutputSwitches, Integer, OutputSwitch)
WIENER_MULTIPLE_SET(setMultipleOutputSwitches, Integer, OutputSwitch)
WIENER_MULTIPLE_GET(getMultipleOutputTripTimeMaxCurrents, Integer, OutputTripTime)
WIENER_MULTIPLE_SET(setMultipleOutputTripTimeMaxCurrents, Integer, OutputTripTime)
WIENER_MULTIPLE_GET(getMultipleOutputSupervisionBehaviors, Integer, OutputBehavior)
WIENER_MULTIPLE_SET(setMultipleOutputSupervisionBehaviors, Integer, OutputBehavior)
WIENER_MULTIPLE_GET(getMultipleOutputVoltages, Double, OutputVoltage)
WIENER_MULTIPLE_SET(setMultipleOutputVoltages, Double, OutputVoltage)
WIENER_MULTIPLE_GET(getMultipleOutputMeasurementTerminalVoltages, Double, OutputTerminalVoltage)
WIENER_MULTIPLE_GET(getMultipleOutputMeasurementSenseVoltages, Double, OutputSenseVoltage)
WIENER_MULTIPLE_GET(
    getMultipleOutputConfigMaxTerminalVoltages, Double, OutputConfigMaxTerminalVoltage)
WIENER_MULTIPLE_GET(getMultipleOutputCurrents, Double, OutputCurrent)
WIENER_MULTIPLE_SET(setMultipleOutputCurrents, Double, OutputCurrent)
WIENER_MULTIPLE_GET(getMultipleMeasurementCurrents, Double, OutputMeasuredCurrent)
WIENER_MULTIPLE_GET(getMultipleOutputConfigMaxCurrents, Double, OutputConfigMaxCurrent)
WIENER_MULTIPLE_GET(getMultipleOutputResistances, Double, OutputResistance)
WIENER_MULTIPLE_SET(setMultipleOutputResistances, Double, OutputResistance)

#undef WIENER_MULTIPLE_GET
#undef WIENER_MULTIPLE_SET

} // extern "C"
