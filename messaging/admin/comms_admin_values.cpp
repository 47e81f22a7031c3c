// Code 9: reads administration values, the layer's own (key 0, into the
// requesting connection's result arrays) or a registered glue's (message 2).
#include "kt_comms.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/admin/comms_admin_shared.h"

namespace kt::comms {

namespace {

using namespace admin;

enum ValuesField : size_t { kFieldValueCount = 4, kFieldAllocated = 5, kFieldValues = 6 };

// Flags and attributes of the layer's values.
constexpr uint32_t kTransient = KT_ACCVAL_TRANSIENT;
constexpr uint32_t kDeletable = KT_ACCVAL_DELETABLE;
constexpr uint32_t kSettable = KT_ACCVAL_SETTABLE;
constexpr char kLayerName[] = "Comms API";

uint64_t ConnectionCount(const CommsConnection *server) {
    uint64_t count = 0;
    for (const CommsConnection *c = server->ptNextConnection; c != nullptr; c = c->ptNextConnection) ++count;
    return count;
}

uint64_t KeyedHandlerCount(const CommsConnection *server) {
    uint64_t count = 0;
    for (const CommsHandlerNode *node = server->ptHandlers; node != nullptr; node = node->ptNext) {
        if (node->tService.qwKey != 0) ++count;
    }
    return count;
}

StatusCode SetQuad(ACCVal *value, const CommsByteTotal &total, uint64_t id) {
    const CommsByteCounter counter = TotalRead(&total);
    const uint64_t pair[2] = {counter.qwLow, counter.qwCarries};
    return ACCVal_SetQuadWord(value, pair, id, kTransient, 0);
}

// Selectors 0 and 1: the addresses of the connections, and the layer and
// the glues that take part in administration.
StatusCode FillStrings(const CommsConnection *server, uint64_t selector, ACCVal *values) {
    StatusCode status = KT_OK;
    if (selector == kSelConnections) {
        for (const CommsConnection *c = server->ptNextConnection; c != nullptr && status == KT_OK;
             c = c->ptNextConnection) {
            const char *address = c->psAddress != nullptr ? c->psAddress : "";
            status = ACCVal_SetStringAnsi(values++, address, c->qwConnectionId, kTransient, kDeletable);
        }
        return status;
    }
    status = ACCVal_SetStringAnsi(values++, kLayerName, 0, 0, 0);
    for (const CommsHandlerNode *node = server->ptHandlers; node != nullptr && status == KT_OK;
         node = node->ptNext) {
        const CommsServiceDescriptor &service = node->tService;
        if (service.qwKey == 0) continue;
        const char *name = service.psName != nullptr ? service.psName : "";
        status = ACCVal_SetStringAnsi(values++, name, service.qwKey, 0, 0);
    }
    return status;
}

// Selectors 2 to 5: byte counts of the server or of each connection.
StatusCode FillQuadWords(const CommsConnection *server, uint64_t selector, ACCVal *values) {
    switch (selector) {
    case kSelServerReceived: return SetQuad(values, server->tReceived, 0);
    case kSelServerTransmitted: return SetQuad(values, server->tTransmitted, 0);
    default: break;
    }
    StatusCode status = KT_OK;
    for (const CommsConnection *c = server->ptNextConnection; c != nullptr && status == KT_OK;
         c = c->ptNextConnection) {
        const CommsByteTotal &counter = selector == kSelClientReceived ? c->tReceived : c->tTransmitted;
        status = SetQuad(values++, counter, c->qwConnectionId);
    }
    return status;
}

// The kind of array and the number of values of a layer selector (0 to 7).
struct LayerShape {
    ResultKind eKind;
    uint64_t qwCount;
};

LayerShape ShapeOf(const CommsConnection *server, uint64_t selector) {
    switch (selector) {
    case kSelConnections: return {kResultStrings, ConnectionCount(server)};
    case kSelApis: return {kResultStrings, 1 + KeyedHandlerCount(server)};
    case kSelServerReceived:
    case kSelServerTransmitted: return {kResultQuadWords, 1};
    case kSelClientReceived:
    case kSelClientTransmitted: return {kResultQuadWords, ConnectionCount(server)};
    default: return {kResultNumbers, 1};
    }
}

// Selectors 0 to 7 under the server's lock. *count and *values get the
// filled array of the requester.
StatusCode LayerValues(CommsConnection *server, CommsConnection *requester, uint64_t selector, uint64_t *count,
                       ACCVal **values) {
    *count = 0;
    *values = nullptr;
    _LockGrab(&server->tLock);
    LayerShape shape = ShapeOf(server, selector);
    CommsResultArray *results = &requester->atResults[shape.eKind];
    StatusCode status = ResizeResults(results, shape.qwCount);
    if (status == KT_OK && shape.qwCount != 0) {
        switch (shape.eKind) {
        case kResultStrings: status = FillStrings(server, selector, results->ptValues); break;
        case kResultQuadWords: status = FillQuadWords(server, selector, results->ptValues); break;
        case kResultNumbers: {
            uint64_t number = selector == kSelMaxWorkers ? server->dwMaxThreads - 1 : server->dwMaxClients;
            status = ACCVal_SetNumber(results->ptValues, number, 0, 0, kSettable);
            break;
        }
        }
    }
    if (status == KT_OK) {
        *count = results->qwCount;
        *values = results->ptValues;
    }
    _LockRelease(&server->tLock);
    return status;
}

// Message 2 to the glue with the key. Fields 4 to 6 are written on success.
StatusCode GlueValues(CommsRequest *request, CommsConnection *server, CommsConnection *requester, uint64_t key,
                      uint64_t selector) {
    CommsHandlerNode *node = FindHandlerByKey(server, key);
    if (node == nullptr || node->tService.qwValueCount == 0) return KT_ERR_COMMS_NOT_SERVED;
    CommsGetValuesRecord record{selector, 0, 0, nullptr, requester};
    CommsGetValuesRecord *body = &record;
    StatusCode status = CallServiceHandler(server, node->pfnHandler, KT_COMMS_MSG_GET_VALUES, &body, sizeof(body),
                                           kGetValuesWaitMs);
    // A glue that serves no values for this selector leaves an empty answer.
    if (status == KT_ERR_COMMS_NOT_SERVED) status = KT_OK;
    if (status == KT_OK) {
        request->aSlot[kFieldValueCount] = record.qwCount;
        request->aSlot[kFieldAllocated] = record.dwAllocated;
        request->aSlot[kFieldValues] = reinterpret_cast<uintptr_t>(record.ptValues);
    }
    return status;
}

}  // namespace

// Fields: 0 server; 1 requesting connection; 2 key; 3 selector; 4 out:
// count; 5 out: u32 flag (key != 0 only: 1 when the glue allocated the
// array, which stays the caller's to free); 6 out: the array. The layer's
// arrays belong to the requesting connection and stay valid until its next
// request of the same kind.
StatusCode AdminGetValues(CommsRequest *request) {
    CommsConnection *server = RequestServer(request);
    if (server == nullptr) return Finish(request, KT_ERR_COMMS_NEED_SERVER);
    auto *requester = FieldPointer<CommsConnection>(request, kFieldRequester);
    uint64_t key = request->aSlot[kFieldKey];
    uint64_t selector = request->aSlot[kFieldSelector];
    if (key != 0) return Finish(request, GlueValues(request, server, requester, key, selector));

    // The layer's values are kept with the requesting connection: without
    // one there is nowhere to keep them.
    if (requester == nullptr) return Finish(request, KT_ERR_COMMS_NEED_SERVER);
    uint64_t count = 0;
    ACCVal *values = nullptr;
    StatusCode status = KT_OK;
    if (selector == kSelResetFlags) {
        CommsResultArray *results = &requester->atResults[kResultNumbers];
        status = ListResetFlags(server, requester, results, &count);
        if (count != 0) values = results->ptValues;
    } else if (selector < kSelResetFlags) {
        status = LayerValues(server, requester, selector, &count, &values);
    }
    request->aSlot[kFieldValueCount] = count;
    request->aSlot[kFieldValues] = reinterpret_cast<uintptr_t>(values);
    return Finish(request, status);
}

}  // namespace kt::comms
