// The registry of open capture sessions: the handles issued to hosts and
// the sessions still known by their address, under a process-wide mutex.
// It lives outside the kernel's allocator and locks, so that it stays
// usable while no library is started (a Close after the last session ended
// the library still finds its answer here).
#include "capture/session/uf_session_registry.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::capture {
namespace {

std::mutex g_registryLock;

// The records one handle's host is handed.
struct HostRecords {
    AddressRecord address;  // Address's
    AddressRecord example;  // Example's
};

// Closed sessions' blocks wait this long (in later closes) before another
// session is given one, so that a record kept past Close is told apart
// from a later session's for that long.
constexpr size_t kClosedBlocksKept = 1024;

// Global heap, built on first use and never destroyed, so that no Close
// during the process's exit meets a destroyed registry.
struct Registry {
    std::unordered_map<uintptr_t, UFInstance *> handles;  // issued handle -> session
    std::unordered_set<const UFInstance *> byAddress;     // sessions without a handle
    uintptr_t issued = 0;                                  // handles issued so far
    // Host record blocks: every block ever made (never freed) and its open
    // session (none once closed); the open sessions' blocks; the closed
    // blocks, oldest first.
    std::unordered_map<const HostRecords *, const UFInstance *> blockOwners;
    std::unordered_map<const UFInstance *, HostRecords *> blocks;
    std::deque<HostRecords *> closedBlocks;
};

Registry &TheRegistry() {
    static auto *registry = new Registry();
    return *registry;
}

bool IsHandleValue(uintptr_t value) { return (value & 1u) != 0; }

// A block for a new handle: the oldest closed one once enough wait, else a
// new one; none when memory runs out. Called under the lock.
HostRecords *TakeHostRecords(Registry &registry) {
    if (registry.closedBlocks.size() > kClosedBlocksKept) {
        HostRecords *block = registry.closedBlocks.front();
        registry.closedBlocks.pop_front();
        return block;
    }
    auto *block = new (std::nothrow) HostRecords{};
    if (block == nullptr) return nullptr;
    if (kt::NoMemoryStatus([&] { registry.blockOwners.emplace(block, nullptr); }) == KT_OK) return block;
    delete block;
    return nullptr;
}

// The session's block is emptied and waits among the closed ones. Called
// under the lock.
void CloseHostRecords(Registry &registry, const UFInstance *session) {
    const auto at = registry.blocks.find(session);
    if (at == registry.blocks.end()) return;
    HostRecords *block = at->second;
    registry.blocks.erase(at);
    *block = HostRecords{};
    registry.blockOwners.at(block) = nullptr;  // present since the block was made
    // A block that cannot join the queue is never offered again: it stays a
    // closed session's for good.
    kt::NoMemoryStatus([&] { registry.closedBlocks.push_back(block); });
}

// The block a record pointer lies in (as its address or its example), if
// it is one; the pointer is compared, never read. Called under the lock.
const HostRecords *BlockOfRecord(const Registry &registry, const AddressRecord *record, bool *example) {
    const auto value = reinterpret_cast<uintptr_t>(record);
    const auto *asAddress = reinterpret_cast<const HostRecords *>(value - offsetof(HostRecords, address));
    if (registry.blockOwners.count(asAddress) != 0) {
        *example = false;
        return asAddress;
    }
    const auto *asExample = reinterpret_cast<const HostRecords *>(value - offsetof(HostRecords, example));
    if (registry.blockOwners.count(asExample) != 0) {
        *example = true;
        return asExample;
    }
    return nullptr;
}

}  // namespace

StatusCode RegisterOpenSession(UFInstance *session) {
    std::lock_guard<std::mutex> hold(g_registryLock);
    return kt::NoMemoryStatus([&] {
        TheRegistry().byAddress.insert(session);
    }, "Registering the session");
}

void *IssueSessionHandle(UFInstance *session) {
    std::lock_guard<std::mutex> hold(g_registryLock);
    Registry &registry = TheRegistry();
    if (registry.byAddress.count(session) == 0) return nullptr;
    // Odd, never zero, never given twice (a 64-bit count does not wrap).
    const uintptr_t handle = ((registry.issued + 1) << 1) | 1u;
    HostRecords *block = TakeHostRecords(registry);
    if (block == nullptr) return nullptr;
    const StatusCode status = kt::NoMemoryStatus([&] {
        registry.handles.emplace(handle, session);
        registry.blocks.emplace(session, block);
    }, "Registering the session");
    if (status != KT_OK) {
        registry.handles.erase(handle);
        registry.blocks.erase(session);
        kt::NoMemoryStatus([&] { registry.closedBlocks.push_front(block); });  // offered first again
        return nullptr;
    }
    registry.blockOwners.at(block) = session;
    ++registry.issued;
    registry.byAddress.erase(session);
    return reinterpret_cast<void *>(handle);
}

UFInstance *ForgetOpenSession(const void *handle) {
    if (handle == nullptr) return nullptr;
    const auto value = reinterpret_cast<uintptr_t>(handle);
    std::lock_guard<std::mutex> hold(g_registryLock);
    Registry &registry = TheRegistry();
    if (IsHandleValue(value)) {
        const auto at = registry.handles.find(value);
        if (at == registry.handles.end()) return nullptr;
        UFInstance *session = at->second;
        registry.handles.erase(at);
        CloseHostRecords(registry, session);
        return session;
    }
    const auto *session = static_cast<const UFInstance *>(handle);
    return registry.byAddress.erase(session) != 0 ? const_cast<UFInstance *>(session) : nullptr;
}

UFInstance *OpenSessionOf(const void *handle) {
    if (handle == nullptr) return nullptr;
    const auto value = reinterpret_cast<uintptr_t>(handle);
    std::lock_guard<std::mutex> hold(g_registryLock);
    const Registry &registry = TheRegistry();
    if (IsHandleValue(value)) {
        const auto at = registry.handles.find(value);
        return at != registry.handles.end() ? at->second : nullptr;
    }
    const auto *session = static_cast<const UFInstance *>(handle);
    return registry.byAddress.count(session) != 0 ? const_cast<UFInstance *>(session) : nullptr;
}

UFInstance *SessionOfHostPointer(UFInstance *given) {
    if (!IsHandleValue(reinterpret_cast<uintptr_t>(given))) return given;
    return OpenSessionOf(given);
}

AddressRecord *HostRecordOf(UFInstance *session, const AddressRecord *own) {
    std::lock_guard<std::mutex> hold(g_registryLock);
    const Registry &registry = TheRegistry();
    const auto at = registry.blocks.find(session);
    if (at == registry.blocks.end()) return const_cast<AddressRecord *>(own);
    AddressRecord *copy = own == &session->tExampleAddress ? &at->second->example : &at->second->address;
    *copy = *own;
    return copy;
}

HostRecordOwner OwnerOfHostRecord(UFInstance *session, const AddressRecord *given, AddressRecord **own) {
    *own = const_cast<AddressRecord *>(given);
    if (given == nullptr) return HostRecordOwner::kNotAHostRecord;
    std::lock_guard<std::mutex> hold(g_registryLock);
    const Registry &registry = TheRegistry();
    bool example = false;
    const HostRecords *block = BlockOfRecord(registry, given, &example);
    if (block == nullptr) return HostRecordOwner::kNotAHostRecord;
    const UFInstance *owner = registry.blockOwners.at(block);
    if (owner == nullptr) return HostRecordOwner::kClosedSession;
    if (owner != session) return HostRecordOwner::kAnotherSession;
    *own = example ? &session->tExampleAddress : &session->tAddress;
    return HostRecordOwner::kThisSession;
}

}  // namespace kt::capture
