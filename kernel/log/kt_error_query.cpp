// Reading error histories back: selecting entries by query flags, the
// message of the n-th selected entry, and snapshots of every history.
#include <algorithm>
#include <cstring>

#include "kernel/log/kt_error_internal.h"
#include "kernel/log/kt_log_internal.h"
#include "kernel/threads/kt_thread_state.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace {

// The n-th selected entry's message, copied while the handle's lock is held.
struct NthEntry {
    uint32_t    n;
    ErrorEntry *found = nullptr;
};

bool StopAtNth(void *user, ErrorEntry &entry) {
    auto *query = static_cast<NthEntry *>(user);
    if (query->n != 0) {
        --query->n;
        return true;
    }
    query->found = &entry;
    return false;
}

// Copies entries into a caller-sized array (a snapshot's collection).
struct Collector {
    ErrorEntry *entries;
    uint64_t    room;
    uint64_t    count = 0;
};

bool CollectEntry(void *user, ErrorEntry &entry) {
    auto *collector = static_cast<Collector *>(user);
    if (collector->count >= collector->room) return false;
    collector->entries[collector->count++] = entry;
    return true;
}

}  // namespace

namespace kt {

ErrorHandle *QueryHandle() {
    ErrorHandle *handle = CurrentErrorHandle(CurrentKernelTls());
    return handle != nullptr ? handle : &gtMainErrorHandle;
}

// Walks from the newest entry to the oldest. Without query flag 1 the walk
// keeps to the newest failure chain: it stops below the reference depth, at
// the reference depth once a deeper origin was passed, and after an origin
// at the reference depth. Placeholders are never visited.
void WalkSelected(ErrorHandle *handle, uint32_t queryFlags, EntryVisitor visit, void *user) {
    HandleLock lock(handle);
    if (lock && handle->dwFlags != 0 && handle->dwOldest != KT_ERRRING_EMPTY && handle->dwCapacity != 0) {
        const bool all = (queryFlags & KT_ERRQUERY_ALL) != 0;
        const bool depthOnly = (queryFlags & KT_ERRQUERY_DEPTH) != 0;
        const bool inner = (queryFlags & KT_ERRQUERY_INNER) != 0;
        const int32_t reference = handle->iDepth + (inner ? 1 : 0);
        bool deeperOrigin = false;
        uint32_t index = handle->dwNext == 0 ? handle->dwCapacity - 1 : handle->dwNext - 1;
        for (uint32_t visited = 0; visited < handle->dwCapacity; ++visited) {
            ErrorEntry &entry = handle->ptEntries[index];
            if (!all && (entry.iDepth < reference || (entry.iDepth == reference && deeperOrigin))) break;
            if ((entry.dwFlags & KT_ERRENTRY_PLACEHOLDER) == 0 && (!depthOnly || entry.iDepth == reference)) {
                if (!visit(user, entry)) break;
            }
            if (inner && (entry.dwFlags & KT_ERRENTRY_SECTION_BEGIN) != 0) {
                if (reference <= entry.iDepth) break;
            } else if ((entry.dwFlags & KT_ERRENTRY_ORIGIN) != 0) {
                if (entry.iDepth > reference) {
                    deeperOrigin = true;
                } else if (!all) {
                    break;
                }
            }
            if (index == handle->dwOldest) break;
            index = index == 0 ? handle->dwCapacity - 1 : index - 1;
        }
    }
}

}  // namespace kt

namespace {

// Runs done on the dwN-th entry that the flags select in handle, with the
// handle's lock held; false when there is none.
template <typename Done>
bool WithNthEntry(ErrorHandle *handle, uint32_t dwFlags, uint32_t dwN, Done done) {
    kt::HandleLock lock(handle);
    if (!lock) return false;
    NthEntry query{dwN};
    kt::WalkSelected(handle, dwFlags, StopAtNth, &query);
    if (query.found == nullptr) return false;
    done(kt::EntryMessage(query.found));
    return true;
}

}  // namespace

// The message of the dwN-th selected entry of the calling thread's history
// (installed, else default, else the main one), or NULL. The text lives in
// the ring: a later entry may overwrite it; KTErrorLogGetEx copies instead.
extern "C" KT_API const char *LowErrorLogGet(uint32_t dwFlags, uint32_t dwN) {
    const char *text = nullptr;
    WithNthEntry(kt::QueryHandle(), dwFlags, dwN, [&](const char *message) { text = message; });
    return text;
}

extern "C" KT_API int KTErrorLogGetEx(uint32_t dwFlags, uint32_t dwN, char *psBuffer, size_t nSize) {
    if (psBuffer == nullptr || nSize == 0) return 0;
    bool found = WithNthEntry(kt::QueryHandle(), dwFlags, dwN, [&](const char *message) {
        size_t length = strnlen(message, nSize - 1);
        std::memcpy(psBuffer, message, length);
        psBuffer[length] = '\0';
    });
    return found ? 1 : 0;
}

// The main history, answered only in the main thread while no other thread
// of the kernel runs; NULL otherwise.
extern "C" KT_API const char *KTErrorLogGet(int bAll, uint32_t dwN) {
    if (!kt::IsMainThread() || __atomic_load_n(&gdwThreadCount, __ATOMIC_RELAXED) != 0) return nullptr;
    const char *text = nullptr;
    WithNthEntry(&gtMainErrorHandle, bAll != 0 ? KT_ERRQUERY_ALL : 0, dwN, [&](const char *message) { text = message; });
    return text;
}

// A new handle with a copy of every entry of every history, the main one
// first (each newest first), or with bit 4 ordered by sequence number,
// newest first, with the copies' flags and depth cleared. The new ring is
// full. The caller frees it with _ErrorHandleDelete.
extern "C" KT_API StatusCode KTErrorLogSnapshot(uint32_t dwFlags, ErrorHandle **pptOut) {
    if (pptOut == nullptr) return KT_ERR_BAD_ARGUMENT;
    *pptOut = nullptr;
    constexpr const char *kListDetail = "List to extract error history snapshot";
    ErrorEntry *collected = nullptr;
    uint64_t count = 0;
    {
        kt::LibraryLockGuard guard(&ghErrorLogLock);
        uint64_t room = 0;
        for (ErrorHandle *handle = &gtMainErrorHandle; handle != nullptr; handle = handle->ptNextHandle) {
            if (handle->dwFlags != 0) room += handle->dwCapacity;
        }
        room = std::min<uint64_t>(room, KT_ERRRING_EMPTY - 1);  // a ring counts in u32
        if (room != 0) {
            collected = static_cast<ErrorEntry *>(_AllocFixed(0, room * sizeof(ErrorEntry)));
            if (collected == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kListDetail, 1);
        }
        Collector collector{collected, room};
        for (ErrorHandle *handle = &gtMainErrorHandle; handle != nullptr; handle = handle->ptNextHandle) {
            kt::WalkSelected(handle, KT_ERRQUERY_ALL, CollectEntry, &collector);
        }
        count = collector.count;
    }
    if ((dwFlags & KT_SNAPSHOT_ORDERED) != 0 && count > 1) {
        std::sort(collected, collected + count,
                  [](const ErrorEntry &a, const ErrorEntry &b) { return a.qwSequence > b.qwSequence; });
    }
    ErrorHandle *snapshot = nullptr;
    StatusCode status = ErrorHandleCreate(dwFlags, static_cast<uint32_t>(count), &snapshot);
    if (status == KT_OK && count != 0) {
        // The new handle is already linked, so another snapshot may read it.
        kt::HandleLock lock(snapshot);
        std::memcpy(snapshot->ptEntries, collected, count * sizeof(ErrorEntry));
        if ((dwFlags & KT_SNAPSHOT_ORDERED) != 0) {
            for (uint64_t i = 0; i < count; ++i) {
                snapshot->ptEntries[i].dwFlags = 0;
                snapshot->ptEntries[i].iDepth = 0;
            }
        }
        snapshot->dwNext = 0;
        snapshot->dwOldest = 0;
    }
    KTFreeFixed(collected);
    *pptOut = snapshot;
    return status;
}
