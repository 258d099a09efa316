/*
 * Carries integer SETs and CAN frames over net-snmp sessions. snmpInit must succeed first: it
 * loads the MIB, translates the object names and fetches the community, and the later calls read
 * these file-wide values. snmpOpen then gives the handle that snmpSetValue, snmpCanReceive and
 * snmpCanTransmit take until snmpClose ends it. Those three build a request and pass it to
 * exchange, which blocks until an answer, an error or the time-out; the answer is then decoded and
 * freed. The shared values have no lock, so snmpInit must not overlap other calls.
 */
#include "snmptunnel.h"

#include "credentials.h"
#include "mibfolder.h"
#include "tunnelanswers.h"

#include <QLoggingCategory>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcSnmpTunnel, "varn.snmpflash.tunnel", QtWarningMsg)

const char mibModule[] = "WIENER-CRATE-MIB";
// The community is a secret: the user's credential store entry, else the installed default.
const char communityEntry[] = "SnmpFlash/Community";
// A lost SET would repeat CAN frames and a lost GET of the receive object would drop the
// frame it took, so no request is retried; the procedures resend on their own.
constexpr long timeoutMicroseconds = long(snmpRequestTimeoutMs) * 1000;
constexpr int retries = 0;
// Two leading bytes plus the 14 bytes of a CanTunnelFrame.
constexpr size_t tunnelValueSize = 16;

const char *const scalarNames[] = {"sysMainSwitch.0", "sysStatus.0", "sysVmeSysReset.0",
    "outputNumber.0", "groupsNumber.0", "ipStaticAddress.0", "psSerialNumber.0",
    "psOperatingTime.0", "psDirectAccess.0", "sensorNumber.0", "fanSerialNumber.0",
    "fanOperatingTime.0", "fanAirTemperature.0", "fanSwitchOffDelay.0", "fanNominalSpeed.0",
    "fanNumberOfFans.0", "canBitRateHv.0", "canReceiveHv.0", "canTransmitHv.0"};
// Positions in scalarNames, which snmpInit keeps when it fills scalars: "canBitRateHv.0" is the
// 17th name, hence 16. Inserting or moving a name means renumbering these, or requests go to the
// wrong object.
enum Scalar { MainSwitch = 0, StaticAddress = 5, BitRate = 16, Receive = 17, Transmit = 18 };
constexpr int scalarCount = int(sizeof scalarNames / sizeof scalarNames[0]);

const char *const outputNames[] = {"outputName", "outputIndex", "outputGroup", "outputStatus",
    "outputMeasurementSenseVoltage", "outputMeasurementTerminalVoltage", "outputMeasurementCurrent",
    "outputMeasurementTemperature", "outputSwitch", "outputVoltage", "outputCurrent",
    "outputVoltageRiseRate", "outputVoltageFallRate", "outputCurrentRiseRate",
    "outputCurrentFallRate", "outputSupervisionBehavior", "outputSupervisionMinSenseVoltage",
    "outputSupervisionMaxSenseVoltage", "outputSupervisionMaxTerminalVoltage",
    "outputSupervisionMaxCurrent", "outputConfigMaxSenseVoltage", "outputConfigMaxTerminalVoltage",
    "outputSupervisionMaxPower", "outputConfigMaxCurrent"};
const char *const sensorNames[] = {
    "sensorTemperature", "sensorWarningThreshold", "sensorFailureThreshold"};

// Zero-initialised, so a record has length 0 until snmpInit has translated its name.
OidRecord scalars[scalarCount];
std::string mibFolder;
// Translated as the crate MIB must offer them; the tool itself reads none of them.
std::vector<OidRecord> tableObjects;
std::string community;

struct Session
{
    void *handle = nullptr;
};

// Gives a SET its own copy of the community. The GET in snmpCanReceive goes without one, and
// net-snmp fills in the session's community there.
void setCommunity(netsnmp_pdu *request)
{
    // The copy must come from malloc, because net-snmp frees it together with the request. If the
    // allocation fails, the length stays 0 and the session's community applies.
    request->community = static_cast<u_char *>(malloc(community.size() + 1));
    if (!request->community)
        return;
    std::memcpy(request->community, community.c_str(), community.size() + 1);
    request->community_len = community.size();
}

// Sends one request (always consumed); the answer, or null after reporting why.
netsnmp_pdu *exchange(void *session, netsnmp_pdu *request, bool printErrorStatus)
{
    netsnmp_pdu *answer = nullptr;
    const int status = snmp_sess_synch_response(session, request, &answer);
    // STAT_SUCCESS says only that an answer arrived; a refusal by the agent is in errstat, tested
    // further down. A time-out leaves answer null.
    if (status != STAT_SUCCESS || !answer) {
        snmp_sess_perror("snmpget", snmp_sess_session(session));
        if (answer)
            snmp_free_pdu(answer);
        return nullptr;
    }
    // snmpCanTransmit passes false for printErrorStatus, so its refusals show only with tracing
    // on; the other two callers print theirs to stderr.
    if (answer->errstat != SNMP_ERR_NOERROR) {
        if (printErrorStatus)
            std::fprintf(
                stderr, "Error in packet\nReason: %s\n", snmp_errstring(int(answer->errstat)));
        else
            snmpLog(7, "Error in packet %ld: %s\n", answer->errindex,
                snmp_errstring(int(answer->errstat)));
        snmp_free_pdu(answer);
        return nullptr;
    }
    return answer;
}

// A floating-point answer as an int; false for NaN, infinities and values beyond int.
bool floatAnswerToInt(double number, int *value)
{
    // Conversion drops the fraction, so the open limits lie one beyond int: 2147483647.5 passes
    // and becomes 2147483647, while 2147483648.0 fails. NaN fails both comparisons, which is why
    // the test is written as a negated "inside the range".
    if (!(number > double(std::numeric_limits<int>::min()) - 1.0
            && number < double(std::numeric_limits<int>::max()) + 1.0))
        return false;
    *value = int(number);
    return true;
}

} // namespace

// Progress lines (level 7) are for tracing only: a normal run's terminal shows errors and
// session events, the progress when QT_LOGGING_RULES="varn.snmpflash.tunnel.debug=true".
void snmpLog(int level, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    if (level >= 7) {
        if (lcSnmpTunnel().isDebugEnabled())
            qCDebug(lcSnmpTunnel).noquote() << QString::vasprintf(format, arguments).trimmed();
        va_end(arguments);
        return;
    }
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("\n");
    std::fflush(stdout);
}

// Looks a textual name up in the loaded MIBs, so the module must have been read before. Returns 1,
// or 0 with *record untouched.
int snmpTranslateOid(const char *name, OidRecord *record)
{
    oid ids[MAX_OID_LEN];
    // get_node takes the array's capacity here and replaces it with the number of sub-identifiers
    // found.
    size_t length = MAX_OID_LEN;
    if (!get_node(name, ids, &length) || length > sizeof record->ids / sizeof record->ids[0]) {
        snmpLog(3, "OID %s not found!", name);
        return 0;
    }
    for (size_t i = 0; i < length; ++i)
        record->ids[i] = ids[i];
    record->length = length;
    return 1;
}

// Appends the instance number: "outputName" with 101 becomes "outputName.101". The buffer holds 99
// characters, and snprintf cuts anything longer.
int snmpTranslateIndexedOid(const char *name, int index, OidRecord *record)
{
    char indexed[100];
    std::snprintf(indexed, sizeof indexed, "%s.%i", name, index);
    return snmpTranslateOid(indexed, record);
}

// Returns 1 when the MIB, every listed object and the community are available, and 0 at the first
// failure. A repeated call skips the library start but translates everything and fetches the
// community again, so a changed credential reaches later sessions and SETs.
int snmpInit()
{
    snmpLog(7, "*** Initialise SNMP ***");
    static bool started = false;
    if (!started) {
        // Both flags must be set before init_snmp, which would otherwise load the library's
        // persistent files.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        // Only the crate MIB: the default list names modules this system may not have.
        static char mibsLine[] = "mibs WIENER-CRATE-MIB";
        netsnmp_config_remember(mibsLine);
        mibFolder = snmpmib::programMibFolder();
        snmpmib::addMibFolder(mibFolder);
        init_snmp("RarerIvir");
        started = true;
    }
    read_module(mibModule);
    // which_module returns a negative number for a module that is not loaded, so this is the test
    // of whether the MIB file was found and read.
    if (which_module(mibModule) < 0) {
        snmpLog(3, "Unable to load SNMP MIB file \"%s\"", mibModule);
        snmpLog(3, "It belongs in %s.", mibFolder.c_str());
        return 0;
    }

    snmpLog(7, "*** Translate OIDs ***");
    for (int i = 0; i < scalarCount; ++i) {
        if (!snmpTranslateOid(scalarNames[i], &scalars[i]))
            return 0;
    }
    // Emptied first, so that a second snmpInit does not append every record again.
    tableObjects.clear();
    OidRecord record;
    // Group 0 covers indexes 1 to 32, group 1 covers 101 to 132, and so on up to 901 to 932: 320
    // indexes with 24 names each give 7680 records. One name that cannot be translated ends the
    // start-up.
    for (int group = 0; group < 10; ++group) {
        for (int index = group * 100 + 1; index <= group * 100 + 32; ++index) {
            for (const char *name : outputNames) {
                if (!snmpTranslateIndexedOid(name, index, &record))
                    return 0;
                tableObjects.push_back(record);
            }
        }
    }
    for (int index = 1; index <= 12; ++index) {
        for (const char *name : sensorNames) {
            if (!snmpTranslateIndexedOid(name, index, &record))
                return 0;
            tableObjects.push_back(record);
        }
    }
    for (int index = 1; index <= 4; ++index) {
        if (!snmpTranslateIndexedOid("snmpCommunityName", index, &record))
            return 0;
        tableObjects.push_back(record);
    }
    for (int index = 1; index <= 6; ++index) {
        if (!snmpTranslateIndexedOid("fanSpeed", index, &record))
            return 0;
        tableObjects.push_back(record);
    }

    const CredentialValue entry = Credentials::value(QLatin1String(communityEntry));
    if (!entry.isValid()) {
        snmpLog(3, "No SNMP community: %s", qPrintable(entry.errorString));
        return 0;
    }
    community = entry.secret.toStdString();
    snmpLog(7, "*** Initialise SNMP done ***");
    return 1;
}

void snmpCleanup()
{
    // Nothing to release: the operating system's sockets need no start-up here.
}

// The caller owns the returned handle and must pass it to snmpClose. Null means that opening
// failed and the reason has been logged.
void *snmpOpen(const char *host)
{
    netsnmp_session description;
    snmp_sess_init(&description);
    description.version = SNMP_VERSION_2c;
    description.peername = const_cast<char *>(host);
    // The library copies the peer name and the community while opening, so the borrowed pointers
    // need to last only for this call.
    description.community = reinterpret_cast<u_char *>(const_cast<char *>(community.c_str()));
    description.community_len = community.size();
    description.timeout = timeoutMicroseconds;
    description.retries = retries;
    void *session = snmp_sess_open(&description);
    if (session) {
        snmpLog(6, "SNMP session for host \"%s\" opened", host);
        return session;
    }
    int libraryError = 0;
    int systemError = 0;
    char *text = nullptr;
    // snmp_error allocates the text, hence the free after logging it.
    snmp_error(&description, &libraryError, &systemError, &text);
    snmpLog(3, "Open SNMP session for host \"%s\": %s", host, text ? text : "unknown error");
    free(text);
    return nullptr;
}

// Null is ignored, so a failed snmpOpen needs no special case. The handle must not be used again
// afterwards.
void snmpClose(void *session)
{
    if (!session)
        return;
    if (snmp_sess_close(session))
        snmpLog(6, "SNMP session closed");
    else
        snmpLog(3, "Close SNMP session: ERROR");
}

// Returns the value the agent reports back, the last numeric binding deciding, or the sent value
// when no binding carries a number. A null session, a failed exchange or a number beyond int gives
// 0.
int snmpSetValue(void *session, OidRecord record, int value)
{
    if (!session)
        return 0;
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_SET);
    setCommunity(request);
    oid ids[128];
    for (size_t i = 0; i < record.length; ++i)
        ids[i] = record.ids[i];
    const OidRecord &address = scalars[StaticAddress];
    oid addressIds[128];
    for (size_t i = 0; i < address.length; ++i)
        addressIds[i] = address.ids[i];
    const bool isAddress = snmp_oid_compare(ids, record.length, addressIds, address.length) == 0;
    if (isAddress) {
        snmp_pdu_add_variable(request, ids, record.length, ASN_IPADDRESS, &value, 4);
    } else {
        // The library reads an ASN_INTEGER of this size as a long, so the int is widened before
        // its address is passed.
        const long number = value;
        snmp_pdu_add_variable(request, ids, record.length, ASN_INTEGER, &number, sizeof number);
    }
    netsnmp_pdu *answer = exchange(session, request, true);
    if (!answer)
        return 0;
    int result = value;
    bool outOfRange = false;
    for (netsnmp_variable_list *variable = answer->variables; variable;
         variable = variable->next_variable) {
        if ((variable->type == ASN_INTEGER || variable->type == ASN_IPADDRESS)
            && variable->val.integer) {
            // Copied byte for byte, mirroring the SET; reading through the long pointer would take
            // eight bytes where long is that wide.
            if (variable->type == ASN_IPADDRESS && variable->val_len == 4)
                std::memcpy(&result, variable->val.string, 4);
            else
                result = int(*variable->val.integer);
        } else if (variable->type == ASN_OPAQUE_FLOAT && variable->val.floatVal) {
            if (!floatAnswerToInt(double(*variable->val.floatVal), &result))
                outOfRange = true;
        } else if (variable->type == ASN_OPAQUE_DOUBLE && variable->val.doubleVal) {
            if (!floatAnswerToInt(*variable->val.doubleVal, &result))
                outOfRange = true;
        }
    }
    snmp_free_pdu(answer);
    // Tested after the loop so that the answer is already freed; one number out of range spoils
    // the result even if a later binding is good.
    if (outOfRange) {
        // No value of the agent's answer: as good as no answer.
        snmpLog(3, "The agent answered the SET with no integer (not finite or out of range).");
        return 0;
    }
    return result;
}

// One GET fetches at most one frame, so a caller empties the queue by calling repeatedly. -1
// covers a null session, a failed exchange and an unusable answer; frame must not be null.
int snmpCanReceive(void *session, CanTunnelFrame *frame)
{
    if (!session)
        return -1;
    const OidRecord &record = scalars[Receive];
    oid ids[128];
    for (size_t i = 0; i < record.length; ++i)
        ids[i] = record.ids[i];
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(request, ids, record.length);
    netsnmp_pdu *answer = exchange(session, request, true);
    if (!answer)
        return -1;
    const int result = receiveAnswer(answer, record, frame);
    snmp_free_pdu(answer);
    return result;
}

// Each frame becomes one binding of the same object within a single SET, in array order. More than
// 512 frames are refused with -1 rather than split, so the caller must divide them; a count of 0
// sends a SET without bindings.
int snmpCanTransmit(void *session, const CanTunnelFrame *frames, int count)
{
    if (!session || count < 0 || count > maximumTunnelFrames || (count > 0 && !frames))
        return -1;
    const OidRecord &record = scalars[Transmit];
    oid ids[128];
    for (size_t i = 0; i < record.length; ++i)
        ids[i] = record.ids[i];
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_SET);
    setCommunity(request);
    for (int i = 0; i < count; ++i) {
        unsigned char value[tunnelValueSize] = {};
        // Bytes 0 and 1 stay zero and the frame fills bytes 2 to 15. The library copies the value,
        // so the buffer may end with each pass.
        std::memcpy(value + 2, &frames[i], sizeof frames[i]);
        snmp_pdu_add_variable(request, ids, record.length, ASN_OCTET_STR, value, sizeof value);
    }
    netsnmp_pdu *answer = exchange(session, request, false);
    if (!answer)
        return -1;
    const int result = transmitAnswer(answer);
    snmp_free_pdu(answer);
    return result;
}

// Works before snmpInit too, by looking the folder up on first use. The pointer belongs to
// mibFolder and holds only until that string is assigned again.
const char *snmpMibFolder()
{
    if (mibFolder.empty())
        mibFolder = snmpmib::programMibFolder();
    return mibFolder.c_str();
}

const OidRecord &sysMainSwitchOid()
{
    return scalars[MainSwitch];
}

const OidRecord &canBitRateHvOid()
{
    return scalars[BitRate];
}

const OidRecord &ipStaticAddressOid()
{
    return scalars[StaticAddress];
}

// Undoes the shift of makeCanFrame: 0x048C0000 gives 0x123. Bits outside 18 to 28 are ignored.
int canFrameIdentifier(const CanTunnelFrame &frame)
{
    return int((frame.identifier >> 18) & 0x7FF);
}

// The four bits can yield up to 15 while data holds 8 bytes, so a caller must bound the result
// before using it to index data.
int canFrameLength(const CanTunnelFrame &frame)
{
    return int(frame.control & 0x0F);
}

// Bits of the identifier above the eleventh are dropped, so 0x812 becomes 0x012. With null data
// the frame keeps its length and carries zeros.
CanTunnelFrame makeCanFrame(int identifier, const uint8_t *data, int length)
{
    CanTunnelFrame frame;
    std::memset(&frame, 0, sizeof frame);
    // A length of -3 becomes 0 and 12 becomes 8, which keeps the copy inside data.
    const int bounded = length < 0 ? 0 : length > 8 ? 8 : length;
    frame.control = uint16_t(bounded);
    frame.identifier = uint32_t(identifier & 0x7FF) << 18;
    if (data && bounded > 0)
        std::memcpy(frame.data, data, size_t(bounded));
    return frame;
}
