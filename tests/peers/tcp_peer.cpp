// A server process for the tests of remote serving: a TCP server on
// loopback with test handlers and/or server glues. It prints "READY <port>"
// when it serves and ends when its standard input closes, or after a
// bounded lifetime, so that it never lingers. When the library does not
// start it names the status and the files the library missed.
//
// Options: --port N (0: a free port), --config FILE (the main configuration
// file the library starts with, as a host names it; it is closed at the end
// of start-up), --program-dir DIR, --data-dir DIR, --work-dir DIR (the
// working directory once the library runs), --glue house (the housekeeping
// glue), --glue overlay (the housekeeping glue, then the Overlay glue,
// which needs it), --glue single-line (the housekeeping glue, then the
// single-line search glue, which needs it), --glue sieve (the
// housekeeping glue, then the drill-down glue, which needs it), --glue
// vireon (the housekeeping glue, then the verification engine's glue, which
// needs it) or --glue capture (every glue a capture session needs, in the
// order of the in-process server: housekeeping, Overlay, single-line,
// drill-down, verification, then the capture framework's), --seen-file FILE (notes each
// housekeeping request as "id length"), --echo (the test handlers below), --max-clients N, --workers N,
// --lifetime SECONDS, --open-files N (the process's limit of open descriptors, set before the library
// starts).
//
// Test handlers (ids 3000-3099): 3000 echoes the body as 3001; 3002 sends
// count progress replies 3003 (body: u32 count, u32 interval ms, each reply
// after the interval); 3004 sleeps (u32 ms); 3005 ends the process at once;
// 3006 answers the status in its body; 3008 collects the messages that
// arrive while it runs until one with the body "end" (at most 5 s) and
// answers their ids as 3009; 3010 answers u32 size bytes as 3011; 3012
// runs as a long search does, polling for the client's stop (body: u32
// polls, u32 interval ms, u32 the protocol's own stop id), and answers
// "stopped" or "ran to the end" as 3013. The raw
// handler (2601-2700) claims a stream at its first line end and answers
// "RAW:" and the line as id 2650 (closing the session when the line starts
// with "quit"); a stream that starts with "ping" is answered "pong\n" from
// the probe and dropped.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "housekeeping/glue/house_glue.h"
#include "kt_api.h"
#include "kt_comms.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_house_glue.h"
#include "kt_overlay_glue.h"
#include "kt_sieve_glue.h"
#include "kt_vireon_glue.h"
#include "kt_single_line.h"
#include "kt_uf_glue.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"
#include "messaging/comms_calls.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_calls.h"
#include "support/hosts/comms_test_handlers.h"

namespace {

using namespace kt::test;

struct Options {
    uint32_t port = 0;
    std::string config;
    std::string programDir;
    std::string dataDir;
    std::string workDir;
    std::string glue;
    std::string seenFile;
    bool echo = false;
    uint32_t maxClients = 1000;
    uint32_t workers = 8;
    uint32_t lifetimeSeconds = 120;
    uint32_t openFiles = 0;  // 0: the limit the process was given
};

Options g_options;

// The most error-history entries a failed start-up reports.
constexpr int kBeginHistoryLines = 16;

uint32_t U32(const std::string &body, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < body.size(); ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(body[at + i])) << (8 * i);
    }
    return value;
}

void PutU32(std::string &out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Messages that arrive while the request runs, until "end".
StatusCode Collect(CommsConnection *connection) {
    std::string ids;
    for (int waited = 0; waited < 5000; waited += 5) {
        const ReceivedMessage message = ReceiveMessage(connection);
        if (message.iStatus == KT_ERR_COMMS_NO_MESSAGE) {
            _ThreadSleep(5);
            continue;
        }
        if (message.iStatus != KT_OK) return message.iStatus;
        PutU32(ids, message.dwId);
        if (message.sBody == "end") break;
    }
    return SendReply(connection, 3009, ids);
}

// A search's stop poll: ends at the client's stop or after the polls.
StatusCode PollForStop(CommsConnection *connection, const std::string &body) {
    for (uint32_t i = 0; i < U32(body, 0); ++i) {
        _ThreadSleep(U32(body, 4));
        if (kt::comms::TakeStop(connection, U32(body, 8)) == KT_OK) return SendReply(connection, 3013, "stopped");
    }
    return SendReply(connection, 3013, "ran to the end");
}

StatusCode TestHandler(CommsConnection *connection) {
    const ReceivedMessage message = ReceiveMessage(connection);
    if (message.iStatus != KT_OK) return message.iStatus;
    const std::string &body = message.sBody;
    StatusCode status = KT_OK;
    switch (message.dwId) {
    case 3000: return SendReply(connection, 3001, body);
    case 3002:
        for (uint32_t i = 0; i < U32(body, 0); ++i) {
            _ThreadSleep(U32(body, 4));
            status = SendReply(connection, 3003, "progress " + std::to_string(i));
            if (status != KT_OK) return status;
        }
        return KT_OK;
    case 3004: _ThreadSleep(U32(body, 0)); return KT_OK;
    case 3005:
        std::fflush(stdout);
        _exit(0);
    case 3006: return static_cast<StatusCode>(U32(body, 0));
    case 3008: return Collect(connection);
    case 3012: return PollForStop(connection, body);
    case 3010: {
        std::string reply(U32(body, 0), '\0');
        for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<char>(i * 7);
        return SendReply(connection, 3011, reply);
    }
    default: return KT_ERR_COMMS_NOT_SERVED;
    }
}

// Notes each housekeeping request in the seen file, then lets the glue
// serve it. Service messages on the server handle are the glue's own
// registration's business: this handler serves none.
StatusCode SeenHandler(CommsConnection *connection) {
    if (IsServerHandle(connection)) return KT_ERR_COMMS_NOT_SERVED;
    uint64_t length = 0;
    uint32_t id = 0;
    ReceiveBytes(connection, nullptr, 0, &length, &id);
    if (FILE *file = std::fopen(g_options.seenFile.c_str(), "a")) {
        std::fprintf(file, "%u %llu\n", id, static_cast<unsigned long long>(length));
        std::fclose(file);
    }
    return HousekeepingGlueHandler(connection);
}

bool ParseOptions(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--echo") {
            g_options.echo = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (name == "--port") {
            g_options.port = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (name == "--config") {
            g_options.config = value;
        } else if (name == "--program-dir") {
            g_options.programDir = value;
        } else if (name == "--data-dir") {
            g_options.dataDir = value;
        } else if (name == "--work-dir") {
            g_options.workDir = value;
        } else if (name == "--glue") {
            g_options.glue = value;
        } else if (name == "--seen-file") {
            g_options.seenFile = value;
        } else if (name == "--max-clients") {
            g_options.maxClients = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (name == "--workers") {
            g_options.workers = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (name == "--open-files") {
            g_options.openFiles = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (name == "--lifetime") {
            g_options.lifetimeSeconds = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else {
            return false;
        }
    }
    return true;
}

void SetDirectory(char *field, const std::string &value) {
    if (!value.empty()) std::snprintf(field, KT_PATH_SIZE, "%s", value.c_str());
}

// Until standard input closes, or the lifetime is over.
void WaitForTheEnd() {
    char buffer[256];
    for (uint32_t waited = 0; waited < g_options.lifetimeSeconds * 1000u; waited += 100) {
        pollfd entry{0, POLLIN, 0};
        if (poll(&entry, 1, 100) > 0 && read(0, buffer, sizeof buffer) <= 0) return;
    }
}

StatusCode Serve() {
    CommsConnection *server = nullptr;
    const std::string address = "KTTCPIP:127.0.0.1:" + std::to_string(g_options.port);
    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&server);
    start.aSlot[1] = AsSlot(address.c_str());
    start.aSlot[2] = g_options.workers | static_cast<uint64_t>(g_options.maxClients) << 32;
    start.aSlot[3] = g_options.maxClients;
    StatusCode status = KTComms(&start);
    if (status != KT_OK) return status;
    const bool capture = g_options.glue == "capture";
    const bool overlay = capture || g_options.glue == "overlay";
    const bool single = capture || g_options.glue == "single-line";
    const bool sieve = capture || g_options.glue == "sieve";
    const bool vireon = capture || g_options.glue == "vireon";
    if (g_options.glue == "house" || overlay || single || sieve || vireon) {
        status = KTHousekeepingServerGlue(server);
    }
    if (status == KT_OK && overlay) status = KTOverlayServerGlue(server);
    if (status == KT_OK && single) status = KTMorvaneServerGlue(server);
    if (status == KT_OK && sieve) status = KTSieveServerGlue(server);
    if (status == KT_OK && vireon) status = KTVireonServerGlue(server);
    if (status == KT_OK && capture) status = KTUFServerGlue(server);
    if (status == KT_OK && !g_options.seenFile.empty()) {
        status = RegisterHandler(server, &Guarded<&SeenHandler>, 1400, 1500);
    }
    if (status == KT_OK && g_options.echo) status = RegisterHandler(server, &Guarded<&TestHandler>, 3000, 3099);
    if (status == KT_OK && g_options.echo) {
        status = RegisterHandler(server, &Guarded<&RawLineHandler>, 2601, 2700, nullptr, nullptr, 16);
    }
    uint32_t port = 0;
    if (status == KT_OK) status = kt::comms::tcp::TcpServerPort(server, &port);
    if (status == KT_OK) {
        std::printf("READY %u\n", port);
        std::fflush(stdout);
        WaitForTheEnd();
    }
    CloseRaw(server);
    return status;
}

// Says why the library did not start: its status and text, then each
// entry of its error history (the files it missed are named there); for a
// missing language file also where it was looked for.
void ReportBeginFailure(StatusCode status) {
    std::fprintf(stderr, "kt_tcp_peer: the library did not start: status %d (%s)\n", status, KTErrMsg(status));
    char entry[512];
    for (int line = 0; line < kBeginHistoryLines && KTErrorHistory(0, line, entry, sizeof entry) == KT_OK; ++line) {
        std::fprintf(stderr, "kt_tcp_peer:   %s\n", entry);
    }
    if (status == KT_ERR_RESOURCE_FILE) {
        char here[KT_PATH_SIZE] = ".";
        const char *dir = gsProgDir[0] != '\0' ? gsProgDir : getcwd(here, sizeof here) != nullptr ? here : ".";
        std::fprintf(stderr,
                     "kt_tcp_peer: its language file kttest.044 is looked for in the program directory: the"
                     " directory of --config FILE (or that file's key ProgDir), else the working directory;"
                     " here %s. A copy of the data set's language file (ktsample writes ktclean.044) serves\n",
                     dir);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (!ParseOptions(argc, argv)) {
        std::fprintf(stderr, "kt_tcp_peer: bad arguments\n");
        return 2;
    }
    if (g_options.openFiles != 0) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = g_options.openFiles;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::fprintf(stderr, "kt_tcp_peer: open-files not set\n");
    }
    const char *config = g_options.config.empty() ? nullptr : g_options.config.c_str();
    const StatusCode begun =
        KTBeginLibrary("kttest", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, config, nullptr);
    if (begun != KT_OK) {
        ReportBeginFailure(begun);
        return 1;
    }
    SetDirectory(gsProgDir, g_options.programDir);
    SetDirectory(gsDataDir, g_options.dataDir);
    if (!g_options.workDir.empty() && chdir(g_options.workDir.c_str()) != 0) {
        std::fprintf(stderr, "kt_tcp_peer: no directory %s\n", g_options.workDir.c_str());
    }
    const StatusCode status = Serve();
    if (status != KT_OK) std::fprintf(stderr, "kt_tcp_peer: %d\n", status);
    while (gwLibCount > 0) KTEndLibrary(0);
    return status == KT_OK ? 0 : 1;
}
