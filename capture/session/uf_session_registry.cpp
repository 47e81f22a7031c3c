// The registry of open capture sessions: the handles issued to hosts and
// the sessions still known by their address, under a process-wide mutex.
// It lives outside the kernel's allocator and locks, so that it stays
// usable while no library is started (a Close after the last session ended
// the library still finds its answer here).
#include "capture/session/uf_session_registry.h"

#include <cstdint>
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

// Global heap, built on first use and never destroyed, so that no Close
// during the process's exit meets a destroyed registry.
struct Registry {
    std::unordered_map<uintptr_t, UFInstance *> handles;  // issued handle -> session
    std::unordered_set<const UFInstance *> byAddress;     // sessions without a handle
    uintptr_t issued = 0;                                  // handles issued so far
};

Registry &TheRegistry() {
    static auto *registry = new Registry();
    return *registry;
}

bool IsHandleValue(uintptr_t value) { return (value & 1u) != 0; }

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
    const StatusCode status = kt::NoMemoryStatus([&] {
        registry.handles.emplace(handle, session);
    }, "Registering the session");
    if (status != KT_OK) return nullptr;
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

}  // namespace kt::capture
