// Start-up and shut-down of the batch component: the handle table, the
// configured server addresses, and the USPS question that decides whether
// CountryBase accepts "USA".
#include "batch/batch_instance.h"
#include "batch/batch_startup.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_applog.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"

namespace kt::batch {

BatchHandleTable *g_batchTable = nullptr;
std::atomic<bool> g_uspsAvailable{false};
std::atomic<uint64_t> g_countriesKnown{17};

namespace {

constexpr const char *kBatchRevision = ":35.5 :1.37.1.46=+";
constexpr uint64_t kBatchBeginFlags = 0x4000;
constexpr uint64_t kStartupSessionFlags = 16;
constexpr uint64_t kStartupOpenValue = 1000;
constexpr uint32_t kStartupRequestVersion = 6;
constexpr uint64_t kCountriesWithoutUsps = 17;
constexpr uint64_t kCountriesWithUsps = 18;

// Takes the table down: lock, server list and table.
void StartupFreeTable(BatchHandleTable *table) {
    if (table == nullptr) return;
    if (table->servers.list != nullptr) KTListDelete(table->servers.list);
    _LowLockDelete(&table->servers.lock);
    _LowLockDelete(&table->lock);
    kt::KernelDelete<BatchHandleTable>()(table);
}

// Key ServerAddress of the application section of the main configuration
// and its continuation lines, in order, into the server list.
StatusCode StartupReadServers(ServerRotation &servers) {
    IniEnv env{};
    // A main configuration that cannot be read leaves every key at its
    // default: the in-process server.
    KTIniOpenEx(&env, gsIniDefault);
    KTAppLogReadIniSetting(&env);
    char address[kServerAddressSize] = {};
    KTIniGetStrEx(&env, gsIniSection, "ServerAddress", kLocalServer, address, sizeof address);
    StatusCode status = _ListAdd(servers.list, address, nullptr);
    while (status == KT_OK && KTIniGetNextEx(&env, address, sizeof address) != 0) {
        status = _ListAdd(servers.list, address, nullptr);
    }
    KTIniCloseEx(&env);
    return status;
}

// Opens a session on the first server and asks its USPS component whether
// it holds data.
StatusCode StartupAskUsps(ServerRotation &servers, uint32_t &present) {
    char server[kServerAddressSize] = {};
    StatusCode status = ServerAddress(servers, server, sizeof server, false);
    if (status != KT_OK) return status;
    IniEnv empty{};
    KTIniOpenEx(&empty, nullptr);
    UFOpenRequest open{};
    open.psServerAddress = server;
    open.qwStartupFlags = kStartupSessionFlags;
    open.pfnUserCallback = &BatchUserCallback;
    open.qwOpenValue = kStartupOpenValue;
    open.hSettingsIni = &empty;
    open.psSection = kDefaultSection;
    status = CallSession(nullptr, open.tHeader, sizeof open, kStartupRequestVersion, KT_UF_FN_OPEN);
    void *session = open.tHeader.pvInstance;
    if (status == KT_OK) {
        UFHandlesRequest comms{};
        status = CallSession(session, comms.tHeader, sizeof comms, kStartupRequestVersion, KT_UF_FN_COMMS);
        UspsReply reply;
        if (status == KT_OK) status = UspsTransact(comms.ptConnection, kUspsPresenceMessage, reply);
        present = status == KT_OK ? reply.present : 0;
    }
    if (session != nullptr) {
        const StatusCode closed = CloseSession(session);
        if (status == KT_OK) status = closed;
    }
    KTIniCloseEx(&empty);
    return status;
}

}  // namespace

}  // namespace kt::batch

using namespace kt::batch;

extern "C" KT_API StatusCode BatchGX_Startup(uint64_t) {
    // A second start-up would orphan the table of the first.
    if (g_batchTable != nullptr) return KT_OK;
    KTAppIniFile(kMainIniName);
    StatusCode status = KTBeginLibrary(kBatchLibraryName, kBatchLibraryVersion, kBatchRevision, kBatchBeginFlags,
                                       nullptr, nullptr);
    if (status != KT_OK) {
        // Every begin but a refused one is counted and ended again.
        if (status != KT_ERR_INIT_INSTANCE_OFF) KTEndLibrary(status);
        return status;
    }
    InstallBatchErrors();
    KTAppLogInit();

    // On the kernel's allocator: the table lives until the shut-down, which
    // frees it before it ends the library.
    kt::UniquePtr<BatchHandleTable> made;
    status = kt::NoMemoryStatus([&made] { made = kt::MakeUnique<BatchHandleTable>(); },
                                "Cannot allocate handles for startup");
    BatchHandleTable *table = made.release();
    if (table != nullptr) {
        _LowLockCreate(&table->lock);
        _LowLockCreate(&table->servers.lock);
        table->servers.list = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
        if (table->servers.list == nullptr) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "Cannot allocate HLIST handle for startup", 1);
        }
    }
    if (status == KT_OK) status = StartupReadServers(table->servers);
    uint32_t present = 0;
    if (status == KT_OK) status = StartupAskUsps(table->servers, present);
    if (status == KT_OK) {
        g_uspsAvailable = present != 0;
        g_countriesKnown = present != 0 ? kCountriesWithUsps : kCountriesWithoutUsps;
        g_batchTable = table;
        return KT_OK;
    }
    StartupFreeTable(table);
    g_batchTable = nullptr;
    KTEndLibrary(0);
    return ErrorFilter(status, "Unable to start up");
}

extern "C" KT_API StatusCode BatchGX_Shutdown(void) {
    if (g_batchTable == nullptr) return KT_OK;
    for (int handle = 0; handle < kInstanceCount; ++handle) {
        if (!g_batchTable->instances[handle].inUse) continue;
        const StatusCode status = BatchGX_Close(handle);
        if (status != KT_OK) return ErrorFilter(status, "Unable to shutdown");
    }
    StartupFreeTable(g_batchTable);
    g_batchTable = nullptr;
    KTEndLibrary(0);
    return KT_OK;
}
