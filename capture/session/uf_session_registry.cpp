// The registry of open capture sessions: a set of session addresses under
// a process-wide mutex. It lives outside the kernel's allocator and locks,
// so that it stays usable while no library is started (a Close after the
// last session ended the library still finds its answer here).
#include "capture/session/uf_session_registry.h"

#include <mutex>
#include <new>
#include <unordered_set>

#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::capture {
namespace {

std::mutex g_registryLock;

// Built on first use and never destroyed, so that no Close during the
// process's exit meets a destroyed set.
std::unordered_set<const UFInstance *> &RegistrySessions() {
    static auto *sessions = new std::unordered_set<const UFInstance *>();
    return *sessions;
}

}  // namespace

StatusCode RegisterOpenSession(const UFInstance *session) {
    std::lock_guard<std::mutex> hold(g_registryLock);
    return kt::NoMemoryStatus([&] {
        RegistrySessions().insert(session);
    }, "Registering the session");
}

bool ForgetOpenSession(const UFInstance *session) {
    if (session == nullptr) return false;
    std::lock_guard<std::mutex> hold(g_registryLock);
    return RegistrySessions().erase(session) != 0;
}

bool IsOpenSession(const UFInstance *session) {
    if (session == nullptr) return false;
    std::lock_guard<std::mutex> hold(g_registryLock);
    return RegistrySessions().count(session) != 0;
}

}  // namespace kt::capture
