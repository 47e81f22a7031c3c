// Socket sets: entries laid out as poll() takes them, filled one socket at
// a time, polled together and then looked up by socket.
#include <poll.h>

#include <cerrno>
#include <cstddef>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "messaging/socket/socket_internal.h"

namespace {

// The entries go to poll() as they are.
static_assert(sizeof(KTSocketSetEntry) == sizeof(pollfd));
// KTTCPWaitSocketSet casts the entry array to pollfd, so a field that moves or changes size must
// stop the build here. The event bits below must match too, because they are passed to poll and
// read back untranslated.
static_assert(offsetof(KTSocketSetEntry, iSocket) == offsetof(pollfd, fd));
static_assert(offsetof(KTSocketSetEntry, iEvents) == offsetof(pollfd, events));
static_assert(offsetof(KTSocketSetEntry, iReturned) == offsetof(pollfd, revents));
static_assert(KT_TCP_EVENT_READ == POLLIN && KT_TCP_EVENT_WRITE == POLLOUT && KT_TCP_EVENT_ERROR == POLLERR &&
              KT_TCP_EVENT_HANGUP == POLLHUP);

// The entry being filled, or nullptr when the set is full.
KTSocketSetEntry *Filling(KTSocketSet *set) {
    // dwCount is both the number of finished entries and the index of the one being filled. That
    // entry is not polled or found by a seek until KTTCPNextSocket counts it.
    if (set == nullptr || set->ptEntries == nullptr || set->dwCount >= set->dwCapacity) return nullptr;
    return &set->ptEntries[set->dwCount];
}

const KTSocketSetEntry *AtCursor(const KTSocketSet *set) {
    if (set == nullptr || set->ptEntries == nullptr || set->dwCursor >= set->dwCount) return nullptr;
    return &set->ptEntries[set->dwCursor];
}

}  // namespace

using namespace kt::sock;

extern "C" KT_API StatusCode KTTCPCreateSocketSet(uint32_t dwCapacity, KTSocketSet *ptSet) {
    // The set is cleared before anything can fail, so earlier contents are overwritten and not
    // freed; a set in use has to go through KTTCPDestroySocketSet first. A capacity of 0 gives a
    // valid set without memory, in which KTTCPSetSocket reports KT_ERR_SOCKET_FULL.
    if (ptSet == nullptr) return _ErrorSignal(KT_ERR_SOCKET_INVALID, "CreateSocketSet", 1);
    *ptSet = KTSocketSet{};
    if (dwCapacity == 0) return KT_OK;
    auto *entries = static_cast<KTSocketSetEntry *>(
        _AllocFixed(KT_ALLOC_ZERO, static_cast<uint64_t>(dwCapacity) * sizeof(KTSocketSetEntry)));
    if (entries == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "CreateSocketSet", 1);
    ptSet->ptEntries = entries;
    ptSet->dwCapacity = dwCapacity;
    return KT_OK;
}

extern "C" KT_API void KTTCPDestroySocketSet(KTSocketSet *ptSet) {
    if (ptSet == nullptr) return;
    KTFreeFixed(ptSet->ptEntries);
    *ptSet = KTSocketSet{};
}

extern "C" KT_API void KTTCPResetSocketSet(KTSocketSet *ptSet) {
    if (ptSet == nullptr) return;
    // The memory and capacity stay for the next round. Old entries need no clearing, since
    // KTTCPSetSocket overwrites a slot completely before it is used again.
    ptSet->dwCount = 0;
    ptSet->dwCursor = 0;
}

// Starts an entry with no events; KTTCPSetRead and KTTCPSetWrite then add them and KTTCPNextSocket
// finishes it. A second call before KTTCPNextSocket replaces the socket in the same slot.
extern "C" KT_API StatusCode KTTCPSetSocket(KTSocketSet *ptSet, int32_t iSocket) {
    KTSocketSetEntry *entry = Filling(ptSet);
    if (entry == nullptr) return _ErrorSignal(KT_ERR_SOCKET_FULL, "SetSocket", 1);
    *entry = KTSocketSetEntry{iSocket, 0, 0};
    return KT_OK;
}

extern "C" KT_API void KTTCPSetRead(KTSocketSet *ptSet) {
    if (KTSocketSetEntry *entry = Filling(ptSet)) entry->iEvents |= KT_TCP_EVENT_READ;
}

extern "C" KT_API void KTTCPSetWrite(KTSocketSet *ptSet) {
    if (KTSocketSetEntry *entry = Filling(ptSet)) entry->iEvents |= KT_TCP_EVENT_WRITE;
}

extern "C" KT_API void KTTCPNextSocket(KTSocketSet *ptSet) {
    const KTSocketSetEntry *entry = Filling(ptSet);
    // An entry without events is not counted, and the next KTTCPSetSocket reuses its slot, so a
    // caller can offer a socket and then ask nothing of it.
    if (entry != nullptr && entry->iEvents != 0) ++ptSet->dwCount;
}

extern "C" KT_API int KTTCPWaitSocketSet(KTSocketSet *ptSet, int32_t iMilliseconds) {
    if (ptSet == nullptr || (ptSet->ptEntries == nullptr && ptSet->dwCount != 0)) {
        return _ErrorSignal(KT_ERR_SOCKET_INVALID, "Poll", 1);
    }
    const uint32_t count = ptSet->dwCount <= ptSet->dwCapacity ? ptSet->dwCount : ptSet->dwCapacity;
    auto *entries = reinterpret_cast<pollfd *>(ptSet->ptEntries);
    // Old results are cleared so that a wait that is interrupted or fails cannot leave the
    // previous round's events for KTTCPIsRead and KTTCPIsWrite.
    for (uint32_t i = 0; i < count; ++i) entries[i].revents = 0;
    // Any negative time waits without limit, and 0 only looks and returns at once.
    const int ready = poll(entries, count, iMilliseconds < 0 ? -1 : iMilliseconds);
    if (ready >= 0) return ready;
    // A signal looks like a time-out to the caller, with no socket ready, and the caller decides
    // whether to wait again.
    if (errno == EINTR) return 0;
    const CallFailure failure = {"Poll", KT_ERR_SOCKET_RECEIVE, kMsgPollFailed, "poll() / WaitSocketSet failed",
                                 KT_APPLOG_KTTCPSOCKET};
    return ReportFailure(errno, failure);
}

extern "C" KT_API int KTTCPSeekSocket(KTSocketSet *ptSet, int32_t iSocket, int bNext) {
    if (ptSet == nullptr) return 0;
    if (iSocket == KT_SOCKET_NONE) {
        ptSet->dwCursor = 0;
        return 1;
    }
    if (ptSet->ptEntries == nullptr) return 0;
    const uint32_t count = ptSet->dwCount <= ptSet->dwCapacity ? ptSet->dwCount : ptSet->dwCapacity;
    // With bNext the search starts at the cursor's own entry, otherwise at the first. With sockets
    // 5, 7 and 9 and the cursor on 7, a bNext search finds 9 but not 5. A search that fails leaves
    // the cursor where it was.
    for (uint32_t i = bNext != 0 ? ptSet->dwCursor : 0; i < count; ++i) {
        if (ptSet->ptEntries[i].iSocket == iSocket) {
            ptSet->dwCursor = i;
            return 1;
        }
    }
    return 0;
}

extern "C" KT_API int KTTCPIsRead(const KTSocketSet *ptSet) {
    const KTSocketSetEntry *entry = AtCursor(ptSet);
    // Errors and hang-ups count as readable, so that the caller goes on to receive and learns
    // there what happened. With only KT_TCP_EVENT_HANGUP returned, this gives 1 and KTTCPIsWrite
    // gives 0.
    return entry != nullptr &&
           (entry->iReturned & (KT_TCP_EVENT_READ | KT_TCP_EVENT_ERROR | KT_TCP_EVENT_HANGUP)) != 0;
}

extern "C" KT_API int KTTCPIsWrite(const KTSocketSet *ptSet) {
    const KTSocketSetEntry *entry = AtCursor(ptSet);
    return entry != nullptr && (entry->iReturned & KT_TCP_EVENT_WRITE) != 0;
}
