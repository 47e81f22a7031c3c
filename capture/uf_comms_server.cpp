// The session's connection and the process's in-process server: every
// session counts as a user of the process; the first one that asks for the
// in-process server starts it (with the server glues of every component
// the framework reaches) and the user that brings the count to 0 stops it.
// ghThreadLock guards the count, the server handle and the setting-up mark;
// the server itself is started and stopped outside the lock, while the mark
// keeps other threads polling.
#include <cstring>
#include <memory>
#include <string_view>

#include "capture/uf_comms.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_house_glue.h"
#include "kt_memory.h"
#include "kt_overlay_glue.h"
#include "kt_sieve_glue.h"
#include "kt_single_line.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_thread.h"
#include "kt_uf_glue.h"
#include "kt_vireon_glue.h"
#include "messaging/comms_calls.h"

namespace kt::capture {

namespace {

// The in-process server's limits: worker threads, clients, client ceiling;
// local requests are served in the caller's own thread.
constexpr uint32_t kCommsServerWorkers = 50;
constexpr uint32_t kCommsServerClients = 30000;
constexpr uint32_t kCommsServerCeiling = 30000;
constexpr uint32_t kCommsServeInline = 1;
constexpr uint32_t kCommsStartVersion = 3;  // the version that carries "serve inline"
constexpr uint32_t kCommsConnectVersion = 4;  // the version that carries the connect time-out
constexpr uint32_t kCommsPollMs = 100;
constexpr const char *kCommsLocalMark = "KTLOCAL";

// Under ghThreadLock.
struct CommsProcessServer {
    uint64_t users = 0;
    CommsConnection *server = nullptr;
    bool settingUp = false;
};
CommsProcessServer g_commsProcess;

class CommsThreadLock {
public:
    CommsThreadLock() { _LockGrab(&ghThreadLock); }
    ~CommsThreadLock() { _LockRelease(&ghThreadLock); }
    CommsThreadLock(const CommsThreadLock &) = delete;
    CommsThreadLock &operator=(const CommsThreadLock &) = delete;
};

struct CommsFreeFixed {
    void operator()(char *block) const { KTFreeFixed(block); }
};

uint64_t CommsPack(uint32_t low, uint32_t high) { return low | static_cast<uint64_t>(high) << 32; }

StatusCode CommsClose(CommsConnection *handle) {
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_CLOSE);
    request.aSlot[0] = kt::comms::Slot(handle);
    return KTComms(&request);
}

// Starts the in-process server at the address and registers the glues in
// the order the framework's clients expect them. Any failure closes the
// server again; *server is set only on success.
StatusCode CommsStartServer(const char *address, CommsConnection **server) {
    CommsConnection *started = nullptr;
    CommsRequest start = kt::comms::CommsBlock(KT_COMMS_START_SERVER, kCommsStartVersion);
    start.aSlot[0] = kt::comms::Slot(&started);
    start.aSlot[1] = kt::comms::Slot(address);
    start.aSlot[2] = CommsPack(kCommsServerWorkers, kCommsServerClients);
    start.aSlot[3] = CommsPack(kCommsServerCeiling, kCommsServeInline);
    StatusCode status = KTComms(&start);
    if (status != KT_OK) return status;
    if (started == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to start the in-process server", 1);

    using GlueStart = StatusCode (*)(CommsConnection *);
    const GlueStart glues[] = {&KTHousekeepingServerGlue, &KTOverlayServerGlue, &KTMorvaneServerGlue,
                               &KTSieveServerGlue,        &KTVireonServerGlue,  &KTUFServerGlue};
    for (GlueStart glue : glues) {
        status = glue(started);
        if (status != KT_OK) {
            CommsClose(started);
            return status;
        }
    }
    *server = started;
    return KT_OK;
}

// Waits until the in-process server exists, starting it when nobody else
// does; threads that find it being set up (or stopped) poll.
StatusCode CommsUseInProcessServer(const char *address) {
    for (;;) {
        {
            CommsThreadLock lock;
            if (!g_commsProcess.settingUp) {
                if (g_commsProcess.server != nullptr) return KT_OK;
                g_commsProcess.settingUp = true;
                break;
            }
        }
        _ThreadSleep(kCommsPollMs);
    }
    CommsConnection *server = nullptr;
    const StatusCode status = CommsStartServer(address, &server);
    CommsThreadLock lock;
    g_commsProcess.server = server;
    g_commsProcess.settingUp = false;
    return status;
}

// Gives back one user's share; the user that brings the count from 1 to 0
// stops the in-process server, unless someone is setting it up.
void CommsRelease() {
    CommsConnection *server = nullptr;
    {
        CommsThreadLock lock;
        if (g_commsProcess.users > 0) --g_commsProcess.users;
        if (g_commsProcess.users != 0 || g_commsProcess.server == nullptr || g_commsProcess.settingUp) return;
        g_commsProcess.settingUp = true;
        server = g_commsProcess.server;
    }
    CommsClose(server);
    CommsThreadLock lock;
    g_commsProcess.server = nullptr;
    g_commsProcess.settingUp = false;
}

}  // namespace

StatusCode UFSetupComms(const char *address, uint64_t connectTimeout, uint64_t transactTimeout, UFInstance *session) {
    session->hComms = nullptr;
    // The address is upper-cased in a copy of its own length: batch
    // configurations give addresses of up to 255 characters.
    const std::string_view given = address != nullptr ? address : "";
    std::unique_ptr<char, CommsFreeFixed> upper(static_cast<char *>(_AllocFixed(0, given.size() + 1)));
    if (upper == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate server address", 1);
    std::memcpy(upper.get(), given.data(), given.size());
    upper.get()[given.size()] = '\0';
    KTStrUpper(upper.get(), upper.get());
    const bool inProcess = std::strstr(upper.get(), kCommsLocalMark) != nullptr;

    {
        CommsThreadLock lock;
        ++g_commsProcess.users;
    }
    StatusCode status = inProcess ? CommsUseInProcessServer(upper.get()) : KT_OK;
    if (status == KT_OK) {
        CommsConnection *connection = nullptr;
        CommsRequest connect = kt::comms::CommsBlock(KT_COMMS_CONNECT, kCommsConnectVersion);
        connect.aSlot[0] = kt::comms::Slot(&connection);
        connect.aSlot[1] = kt::comms::Slot(upper.get());
        connect.aSlot[3] = transactTimeout;
        connect.aSlot[4] = connectTimeout;
        status = KTComms(&connect);
        if (status == KT_OK) session->hComms = connection;
    }
    if (status != KT_OK) CommsRelease();
    return status;
}

StatusCode UFCancelComms(CommsConnection *connection) {
    if (connection == nullptr) return KT_OK;
    const StatusCode status = CommsClose(connection);
    CommsRelease();
    return status;
}

uint64_t ProcessSessionUsers() {
    CommsThreadLock lock;
    return g_commsProcess.users;
}

bool InProcessServerRunning() {
    CommsThreadLock lock;
    return g_commsProcess.server != nullptr;
}

}  // namespace kt::capture
