// varn-snmp-sim: a simulated WIENER MPOD crate that answers SNMP v2c GET and SET
// on a loopback UDP port, for tests and demonstrations. It needs no root: the
// port is free (0 picks one) and the MIB comes from share/snmp/mibs beside it.
//
// Prints "ready udp <port>" once it answers. Control lines on standard input,
// each answered by "ok" or "error ...":
//   silent 0|1          stop or resume answering
//   silent-after <n>    answer n more requests, then fall silent
//   set-echo value|text|<float>  what SET answers carry instead of the written values
//   empty <slot>        the slot's module is gone; restore <slot> brings it back
//   extra <n>           bulk answers carry n more bindings than asked for
//   channels <slot> <n> the slot's description reports n channels
//   trip <output index> the output trips on over-current (index as the library counts)
//   get <object> <index> prints "value <v>" (index as the agent counts: scalars 0)
//   set <object> <index> <number>  writes a number object as a SET would
//   stats               prints "requests <n>"
//   can-receive <id> <data>  queues a frame from the HV bus (hex, e.g. "can-receive 1a0 1599")
//   can-sent / can-crate     prints and forgets the frames put on the bus / sent to 0x600
//   can-endless 0|1     the receive object always reports a frame waiting
//   can-foreign 0|1     the receive object's answer names the transmit object
//   bus-...             the modules behind the tunnel (see CanModules::control)
//   quit

#include "canmodules.h"
#include "crateagent.h"
#include "mibfolder.h"
#include "simjournal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CrateAgent *agent = nullptr;

int received(int operation, netsnmp_session *session, int, netsnmp_pdu *pdu, void *)
{
    if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || !agent)
        return 1;
    netsnmp_pdu *reply = agent->answer(pdu);
    // A lost answer: the request was done, the reply never comes.
    if (reply && agent->takeDropNext(pdu)) {
        snmp_free_pdu(reply);
        return 1;
    }
    if (reply && !snmp_send(session, reply))
        snmp_free_pdu(reply);
    return 1;
}

void usage(std::FILE *stream)
{
    std::fprintf(stream,
        "usage: varn-snmp-sim [--port N] [--read-community C] [--write-community C]\n"
        "                     [--module SLOT:FIRMWARE:CHANNELS]... [--no-modules]\n"
        "                     [--no-bus-modules] [--help]\n"
        "\n"
        "A simulated WIENER MPOD crate: an SNMP v2c agent on 127.0.0.1 (port 0 picks a\n"
        "free one). Prints \"ready udp <port>\" once it answers. Both communities are\n"
        "needed.\n"
        "\n"
        "Control lines on standard input, each answered by \"ok\" or \"error ...\":\n"
        "  silent 0|1                 stop or resume answering\n"
        "  silent-after <n>           answer n more requests, then fall silent\n"
        "  set-echo value|text|<f>    SET answers echo the values, a text, or the float f\n"
        "  empty <slot>               the slot's module is gone\n"
        "  restore <slot>             the slot's module is back\n"
        "  extra <n>                  bulk answers carry n more bindings than asked for\n"
        "  channels <slot> <n>        the slot's description reports n channels\n"
        "  trip <output index>        the output trips on over-current\n"
        "  get <object> <index>       prints \"value <v>\" (index as the agent counts)\n"
        "  set <object> <index> <v>   writes a number object as a SET would (nan, inf too)\n"
        "  stats                      prints \"requests <n>\"\n"
        "  can-receive <id> <data>    queues a frame from the HV bus (hex)\n"
        "  can-sent | can-crate       prints and forgets the frames sent to the bus / crate\n"
        "  can-endless 0|1            the receive object always reports a frame waiting\n"
        "  can-foreign 0|1            the receive object's answer names another object\n"
        "  bus-release <base> <n>     a module behind the CAN tunnel reports release n\n"
        "  bus-entry <base> ack|reboot       how its application enters the bootloader\n"
        "  bus-silent <base> 0|1      the module stops or resumes answering\n"
        "  bus-reject <base> <k> <m>  line k of a pass gets a checksum reject m times\n"
        "  bus-differ <base> <k> once|always|off   compare difference at line k\n"
        "  bus-drop <n> | bus-duplicate <n> | bus-delay <n> <ms>\n"
        "                             the nth module answer from now (1 = next)\n"
        "  bus-flash <base>           prints the flashed lines\n"
        "  bus-state <base>           prints the module's mode\n"
        "  bus-bitrate                prints each module's stored and active bit rate\n"
        "  bus-clears <base>          prints and forgets the sector clears\n"
        "  bus-memory <base> <addr>   prints far memory as a read would give it\n"
        "  drop-next [object]         the next request (asking for the object first) is done\n"
        "                             but its answer is lost\n"
        "  journal                    prints the write journal (every SET, the events above)\n"
        "  journal clear | journal mark <n> | journal event <module> <channel> <item> <value>\n"
        "  quit                       ends the simulator\n"
        "\n"
        "It answers until \"quit\" on standard input, Ctrl+C or a kill (SIGTERM); the end of\n"
        "standard input (</dev/null, a background start) leaves it answering.\n");
}

bool parseModule(const std::string &text, int *slot, std::string *firmware, int *channels)
{
    const size_t first = text.find(':');
    const size_t second = text.find(':', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return false;
    char *end = nullptr;
    *slot = int(std::strtol(text.c_str(), &end, 10));
    if (end != text.c_str() + first || *slot < 0 || *slot >= CrateAgent::slotCount)
        return false;
    *firmware = text.substr(first + 1, second - first - 1);
    *channels = int(std::strtol(text.c_str() + second + 1, &end, 10));
    return *end == '\0' && *channels >= 0 && *channels <= 1000 && !firmware->empty();
}

} // namespace

int main(int argc, char **argv)
{
    int port = 0;
    std::string readCommunity;
    std::string writeCommunity;
    struct ModuleSpec
    {
        int slot;
        std::string firmware;
        int channels;
    };
    std::vector<ModuleSpec> modules;
    bool defaultModules = true;
    bool busModules = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (argument == "--read-community" && hasValue) {
            readCommunity = argv[++i];
        } else if (argument == "--write-community" && hasValue) {
            writeCommunity = argv[++i];
        } else if (argument == "--module" && hasValue) {
            ModuleSpec spec;
            if (!parseModule(argv[++i], &spec.slot, &spec.firmware, &spec.channels)) {
                std::fprintf(stderr, "varn-snmp-sim: bad module %s\n", argv[i]);
                return 2;
            }
            modules.push_back(spec);
            defaultModules = false;
        } else if (argument == "--no-modules") {
            defaultModules = false;
        } else if (argument == "--no-bus-modules") {
            busModules = false;
        } else if (argument == "--help" || argument == "-h") {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (readCommunity.empty() || writeCommunity.empty()) {
        std::fprintf(stderr, "varn-snmp-sim: both communities are needed\n");
        usage(stderr);
        return 2;
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "varn-snmp-sim: bad port %d\n", port);
        return 2;
    }
    if (defaultModules) {
        modules = {{0, "J64W6", 16}, {1, "R52W1", 8}, {4, "M71T3", 12}};
    }

    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    // Only the crate MIB: the default list names modules this system may not have.
    static char mibsLine[] = "mibs WIENER-CRATE-MIB";
    netsnmp_config_remember(mibsLine);
    const std::string mibFolder = snmpmib::programMibFolder();
    snmpmib::addMibFolder(mibFolder);
    init_snmp("varn-snmp-sim");
    read_module("WIENER-CRATE-MIB");

    CrateAgent crate(readCommunity, writeCommunity);
    SimJournal journal;
    crate.setJournal(&journal);
    int serial = 5100010;
    for (const ModuleSpec &spec : modules)
        crate.setModule(spec.slot, spec.firmware, spec.channels, ++serial);
    std::string missing;
    if (!crate.registerObjects(&missing)) {
        std::fprintf(stderr,
            "varn-snmp-sim: the MIB module WIENER-CRATE-MIB is missing or lacks %s (its place "
            "is %s)\n",
            missing.c_str(), mibFolder.c_str());
        return 1;
    }
    agent = &crate;

    // The HV bus behind the tunnel: modules of several kinds, one that only runs
    // its bootloader, and one at 0x2D0, an identifier the log-off list leaves out.
    CanModules bus(&crate);
    if (busModules) {
        auto busModule = [&bus](int base, const char *name, unsigned long serial, int release,
                             bool bootloaderOnly) {
            SimCanModule module;
            module.base = base;
            module.name = name;
            module.serialNumber = serial;
            module.release = release;
            module.bootloaderOnly = bootloaderOnly;
            bus.add(module);
        };
        busModule(0x200, "J64W6", 5100011, 107, false);
        busModule(0x210, "R52W1", 5100012, 215, false);
        busModule(0x228, "M71T3", 5100013, 1003, false);
        busModule(0x240, "J68X2", 5100014, 100, true);
        busModule(0x2D0, "U93L6", 5100015, 301, false);
    }

    const std::string address = "udp:127.0.0.1:" + std::to_string(port);
    netsnmp_transport *transport = netsnmp_transport_open_server("varn-snmp-sim", address.c_str());
    if (!transport) {
        std::fprintf(stderr, "varn-snmp-sim: cannot listen on %s\n", address.c_str());
        return 1;
    }
    sockaddr_in bound {};
    socklen_t boundLength = sizeof bound;
    if (getsockname(transport->sock, reinterpret_cast<sockaddr *>(&bound), &boundLength) != 0) {
        std::perror("varn-snmp-sim: getsockname");
        return 1;
    }

    netsnmp_session description;
    snmp_sess_init(&description);
    description.peername = SNMP_DEFAULT_PEERNAME;
    description.version = SNMP_DEFAULT_VERSION;
    description.community_len = SNMP_DEFAULT_COMMUNITY_LEN;
    description.retries = SNMP_DEFAULT_RETRIES;
    description.timeout = SNMP_DEFAULT_TIMEOUT;
    description.callback = received;
    description.isAuthoritative = SNMP_SESS_UNKNOWNAUTH;
    netsnmp_session *session = snmp_add(&description, transport, nullptr, nullptr);
    if (!session) {
        std::fprintf(stderr, "varn-snmp-sim: cannot serve %s\n", address.c_str());
        return 1;
    }

    std::printf("ready udp %d\n", int(ntohs(bound.sin_port)));
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    auto lastRamp = Clock::now();
    std::string input;
    bool running = true;
    // Cleared at the end of standard input: the crate goes on answering without control lines.
    bool controlInput = true;
    while (running) {
        fd_set readable;
        FD_ZERO(&readable);
        int fds = 0;
        int block = 0;
        timeval timeout {0, 50000};
        snmp_select_info(&fds, &readable, &timeout, &block);
        timeout = timeval {0, 50000};
        if (controlInput) {
            FD_SET(STDIN_FILENO, &readable);
            if (fds < STDIN_FILENO + 1)
                fds = STDIN_FILENO + 1;
        }
        const int ready = select(fds, &readable, nullptr, nullptr, &timeout);
        if (ready > 0) {
            if (controlInput && FD_ISSET(STDIN_FILENO, &readable)) {
                char buffer[4096];
                const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
                if (got <= 0)
                    controlInput = false;
                else
                    input.append(buffer, size_t(got));
                size_t end;
                while ((end = input.find('\n')) != std::string::npos) {
                    const std::string line = input.substr(0, end);
                    input.erase(0, end + 1);
                    if (line == "quit") {
                        running = false;
                        break;
                    }
                    std::string reply;
                    bool handled = false;
                    bool done = crate.faultControl(line, &reply, &handled);
                    if (!handled) {
                        done = line.rfind("bus-", 0) == 0 ? bus.control(line, &reply)
                                                          : crate.control(line, &reply);
                        if (done)
                            crate.journalControl(line);
                    }
                    if (done) {
                        if (!reply.empty())
                            std::printf("%s\n", reply.c_str());
                        std::printf("ok\n");
                    } else {
                        std::printf("error cannot do \"%s\"\n", line.c_str());
                    }
                    std::fflush(stdout);
                }
                FD_CLR(STDIN_FILENO, &readable);
            }
            snmp_read(&readable);
        }
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - lastRamp).count();
        crate.ramp(seconds);
        bus.tick(seconds, crate.mainSwitchOn());
        lastRamp = now;
    }
    agent = nullptr;
    snmp_close(session);
    return 0;
}
