// Attached values (code 6): per-connection values keyed by their destroy
// function, by which a server glue keeps its state for one client.
// kt-build: own-unit
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/comms_connection.h"

namespace kt::comms {

namespace {

enum AttachedField : size_t { kFieldHandle = 0, kFieldKey = 1, kFieldValue = 2, kFieldServerOut = 3 };

}  // namespace

// Reads (value 0) or sets the value under a key. Setting replaces the old
// value, which its key destroys; setting the value that is already held
// destroys it and leaves the slot empty. The destroy function runs after the
// connection's lock is released.
StatusCode AttachedValue(CommsRequest *request) {
    auto *connection = reinterpret_cast<CommsConnection *>(static_cast<uintptr_t>(request->aSlot[kFieldHandle]));
    if (connection == nullptr) return KT_ERR_COMMS_HANDLE_UNBOUND;
    auto key = reinterpret_cast<CommsDestroyFn>(static_cast<uintptr_t>(request->aSlot[kFieldKey]));
    void *value = reinterpret_cast<void *>(static_cast<uintptr_t>(request->aSlot[kFieldValue]));

    _LockGrab(&connection->tLock);
    CommsAttachedValue *node = connection->ptAttached;
    while (node != nullptr && node->pfnKey != key) node = node->ptNext;
    if (node == nullptr && value != nullptr) {
        node = static_cast<CommsAttachedValue *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(CommsAttachedValue)));
        if (node == nullptr) {
            _LockRelease(&connection->tLock);
            return KT_ERR_NO_MEMORY;
        }
        node->pfnKey = key;
        node->pvValue = nullptr;
        node->ptNext = connection->ptAttached;
        connection->ptAttached = node;
    }
    void *destroy = nullptr;
    if (value == nullptr) {
        request->aSlot[kFieldValue] = node != nullptr ? reinterpret_cast<uintptr_t>(node->pvValue) : 0;
    } else {
        void *old = node->pvValue;
        if (old != nullptr && key != nullptr) destroy = old;
        node->pvValue = value == old ? nullptr : value;
        request->aSlot[kFieldValue] = reinterpret_cast<uintptr_t>(node->pvValue);
    }
    if (request->dwVersion >= 1) request->aSlot[kFieldServerOut] = reinterpret_cast<uintptr_t>(connection->ptServer);
    _LockRelease(&connection->tLock);
    if (destroy != nullptr) key(destroy);
    return KT_OK;
}

}  // namespace kt::comms
