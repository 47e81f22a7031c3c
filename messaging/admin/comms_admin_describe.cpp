// Code 8: the descriptions of a server's administration values, either the
// layer's own nine (key 0) or those a registered glue gave for message 1.
#include <cstring>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "messaging/admin/comms_admin_shared.h"

namespace kt::comms {

namespace {

using namespace admin;

enum DescribeField : size_t { kFieldDescribeKey = 1, kFieldDescribeCount = 2, kFieldDescribeArray = 3 };

constexpr uint64_t kLayerDescriptorCount = 9;
constexpr uint32_t kTypeTransientString = KT_ACCVAL_STRING | KT_ACCVAL_TRANSIENT;
constexpr uint32_t kTypeTransientQuad = KT_ACCVAL_QUADWORD | KT_ACCVAL_TRANSIENT;
constexpr uint64_t kWorkersMaximum = 50;
constexpr uint64_t kWorkersMinimum = 10;
constexpr uint64_t kClientsMinimum = 5;

struct LayerDescriptor {
    const char *psName;
    uint32_t dwAttributes;
    uint32_t dwType;
    const char *psUnits;
};

// By selector; limits of the settable numbers are filled in separately.
constexpr LayerDescriptor katLayerDescriptors[kLayerDescriptorCount] = {
    {"Connected clients", KT_ACCVAL_DELETABLE, kTypeTransientString, ""},
    {"Registered APIs", 0, KT_ACCVAL_STRING, ""},
    {"Total bytes received by server", 0, kTypeTransientQuad, "Bytes"},
    {"Total bytes transmitted by server", 0, kTypeTransientQuad, "Bytes"},
    {"Bytes received from client", 0, kTypeTransientQuad, "Bytes"},
    {"Bytes transmitted to client", 0, kTypeTransientQuad, "Bytes"},
    {"Max no of worker threads", KT_ACCVAL_SETTABLE, KT_ACCVAL_NUMBER, ""},
    {"Max no of clients", KT_ACCVAL_SETTABLE, KT_ACCVAL_NUMBER, ""},
    {"API Reset Flags", KT_ACCVAL_DELETABLE, KT_ACCVAL_NUMBER, ""},
};

// One block: the array of pointers followed by the descriptors.
struct LayerDescriptorBlock {
    CommsValueDescriptor *aptPointers[kLayerDescriptorCount];
    CommsValueDescriptor atDescriptors[kLayerDescriptorCount];
};

// Builds the layer's descriptors into the server's block (allocated on the
// first call, reused afterwards). The caller holds the server's lock.
StatusCode BuildLayerDescriptors(CommsConnection *server) {
    auto *block = reinterpret_cast<LayerDescriptorBlock *>(server->pptOwnDescriptors);
    if (block == nullptr) {
        block = static_cast<LayerDescriptorBlock *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LayerDescriptorBlock)));
        if (block == nullptr) return KT_ERR_NO_MEMORY;
        server->pptOwnDescriptors = block->aptPointers;
    }
    for (uint64_t i = 0; i < kLayerDescriptorCount; ++i) {
        CommsValueDescriptor *descriptor = &block->atDescriptors[i];
        std::memset(descriptor, 0, sizeof(*descriptor));
        descriptor->qwIndex = i;
        KTStrCpyMax(descriptor->sName, katLayerDescriptors[i].psName, sizeof(descriptor->sName));
        descriptor->dwAttributes = katLayerDescriptors[i].dwAttributes;
        descriptor->dwType = katLayerDescriptors[i].dwType;
        KTStrCpyMax(descriptor->sUnits, katLayerDescriptors[i].psUnits, sizeof(descriptor->sUnits));
        block->aptPointers[i] = descriptor;
    }
    CommsValueDescriptor *workers = &block->atDescriptors[kSelMaxWorkers];
    workers->qwMaximum = kWorkersMaximum;
    workers->qwMinimum = kWorkersMinimum;
    workers->qwDefault = kDefaultMaxWorkers;
    CommsValueDescriptor *clients = &block->atDescriptors[kSelMaxClients];
    clients->qwMaximum = server->dwClientCeiling;
    clients->qwMinimum = kClientsMinimum;
    clients->qwDefault = server->dwMaxClients;
    server->qwOwnDescriptorCount = kLayerDescriptorCount;
    return KT_OK;
}

}  // namespace

// Fields: 0 server; 1 key (0: the layer); 2 out: count; 3 out: the array of
// descriptor pointers. The arrays stay with the server handle.
StatusCode AdminDescribe(CommsRequest *request) {
    CommsConnection *server = RequestServer(request);
    if (server == nullptr) return Finish(request, KT_ERR_COMMS_NEED_SERVER);
    uint64_t key = request->aSlot[kFieldDescribeKey];
    if (key == 0) {
        _LockGrab(&server->tLock);
        StatusCode status = BuildLayerDescriptors(server);
        if (status == KT_OK) {
            request->aSlot[kFieldDescribeCount] = server->qwOwnDescriptorCount;
            request->aSlot[kFieldDescribeArray] = reinterpret_cast<uintptr_t>(server->pptOwnDescriptors);
        }
        _LockRelease(&server->tLock);
        return Finish(request, status);
    }
    CommsHandlerNode *node = FindHandlerByKey(server, key);
    if (node == nullptr) return Finish(request, KT_ERR_COMMS_NOT_SERVED);
    const CommsServiceDescriptor &service = node->tService;
    request->aSlot[kFieldDescribeCount] = service.qwValueCount;
    request->aSlot[kFieldDescribeArray] =
        service.qwValueCount != 0 ? reinterpret_cast<uintptr_t>(service.pptValues) : 0;
    return Finish(request, KT_OK);
}

}  // namespace kt::comms
