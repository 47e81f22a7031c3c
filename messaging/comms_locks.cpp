// Locking helpers of the messaging layer: the global lock order between
// connections, waits that give up a lock while they sleep, and the pins that
// keep a server-side connection alive while a thread works on it unlocked.
#include <pthread.h>

#include <utility>

#include "messaging/comms_connection.h"

namespace kt::comms {

namespace {

// The depth and owner of a kernel lock are written with relaxed atomics by
// the kernel; a thread can only find its own id there while it holds the
// lock.
bool HeldByCaller(const RecursiveLock *lock) {
    return __atomic_load_n(&lock->iDepth, __ATOMIC_RELAXED) != 0 &&
           pthread_equal(__atomic_load_n(&lock->tOwner, __ATOMIC_RELAXED), pthread_self());
}

}  // namespace

int32_t UnlockAll(RecursiveLock *lock) {
    if (!HeldByCaller(lock)) return 0;
    const int32_t depth = __atomic_load_n(&lock->iDepth, __ATOMIC_RELAXED);
    for (int32_t i = 0; i < depth; ++i) _LockRelease(lock);
    return depth;
}

void Relock(RecursiveLock *lock, int32_t depth) {
    for (int32_t i = 0; i < depth; ++i) _LockGrab(lock);
}

void SleepUnlocked(RecursiveLock *lock, uint32_t ms) {
    const int32_t depth = UnlockAll(lock);
    _ThreadSleep(ms);
    Relock(lock, depth);
}

bool LockOrderBefore(const CommsConnection *a, const CommsConnection *b) {
    const bool aServer = IsServer(a);
    const bool bServer = IsServer(b);
    if (aServer != bServer) return bServer;
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

void LockPair(CommsConnection *a, CommsConnection *b) {
    if (a == b) {
        _LockGrab(&a->tLock);
        return;
    }
    if (!LockOrderBefore(a, b)) std::swap(a, b);
    _LockGrab(&a->tLock);
    _LockGrab(&b->tLock);
}

void UnlockPair(CommsConnection *a, CommsConnection *b) {
    if (a != b) _LockRelease(&b->tLock);
    _LockRelease(&a->tLock);
}

bool LockSecond(CommsConnection *held, CommsConnection *other) {
    if (held == other || LockOrderBefore(held, other)) {
        _LockGrab(&other->tLock);
        return true;
    }
    return _LockGrabTimed(&other->tLock, 0) != 0;
}

void PinConnection(CommsConnection *connection) {
    if (!IsServerSide(connection)) return;
    CommsConnection *server = connection->ptServer;
    _LockGrab(&server->tLock);
    ++connection->dwPins;
    _LockRelease(&server->tLock);
}

void UnpinAndReap(CommsConnection *connection) {
    if (IsServerSide(connection)) ReapServer(connection->ptServer, connection);
}

}  // namespace kt::comms
