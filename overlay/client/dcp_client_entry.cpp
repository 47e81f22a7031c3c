// The Overlay client's entry KTDCPApi and its clients and handles: Startup
// (code 0), Shutdown (1), Create (2), Destroy (3) and Initialise and list
// (8). A client keeps its handles in a table that grows by 10 entries.
#include <cstddef>
#include <cstring>
#include <vector>

#include "kernel/kt_started.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_dump.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/client/dcp_client.h"
#include "overlay/dcp_messages.h"

// The lookup entry is one record for every caller.
static_assert(offsetof(OverlayLookupEntry, psText) == 0);
// The offsets assume 8-byte pointers: six fields of 8 bytes, where iRangeOffset owns bytes 24 to
// 31 whatever its own width. Moving or resizing a field stops the build here instead of shifting
// what a caller has written.
static_assert(offsetof(OverlayLookupEntry, pqwPositions) == 8);
static_assert(offsetof(OverlayLookupEntry, ptLLD) == 16);
static_assert(offsetof(OverlayLookupEntry, iRangeOffset) == 24);
static_assert(offsetof(OverlayLookupEntry, psText2) == 32);
static_assert(offsetof(OverlayLookupEntry, ptRef) == 40);
static_assert(sizeof(OverlayLookupEntry) == 48);

namespace kt::overlay::dcp {
namespace {

// FreeEntry both enlarges the table by this step and clears exactly this many new entries, so the
// two must stay equal.
constexpr uint64_t kHandleTableStep = 10;

// A slot carries the text's address as an integer, so a slot of 0 comes out as a null pointer. The
// text is not copied and still belongs to the caller.
const char *TextSlot(const OverlayRequest *request, size_t slot) {
    return reinterpret_cast<const char *>(static_cast<uintptr_t>(request->aSlot[slot]));
}

// Run first by Startup and InitialiseAndList, the two calls that can make a client. They return
// its failure before touching any output.
StatusCode RegisterComponent() {
    KTRegisterLibrary("KTDC2LD", "2.40", ":1 :1.0");
    return KTGeneral_RegisterResources();
}

// A request with an identity body (1602, 1608) and its reply.
StatusCode SendIdentity(CommsConnection *connection, uint32_t id, uint32_t replyId, const char *memoryText,
                        const char *dataId, const char *language, ReplyBody *reply) {
    kt::Vector<uint8_t> body;
    WriteIdentityBody(dataId, language, &body);
    Exchange exchange;
    exchange.dwId = id;
    // The exchange only points into body, so body has to stay alive and unchanged until Transact
    // returns.
    exchange.dwVersion = kRequestVersion;
    exchange.pvBody = body.data();
    exchange.nLength = body.size();
    exchange.dwReplyId = replyId;
    exchange.psReplyMemory = memoryText;
    return Transact(connection, exchange, reply);
}

// The zeroed record is a valid empty client: no table and a capacity of 0, so the first FreeEntry
// goes straight to growing. A failure is already signalled here, and callers just return
// KT_ERR_NO_MEMORY.
OverlayClient *NewClient(CommsConnection *connection, const char *memoryText) {
    auto *client = static_cast<OverlayClient *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayClient)));
    if (client == nullptr) {
        _ErrorSignal(KT_ERR_NO_MEMORY, memoryText, 1);
        return nullptr;
    }
    client->ptConnection = connection;
    return client;
}

// The first free entry of the client's table, growing it when none is.
OverlayHandle **FreeEntry(OverlayClient *client) {
    // Entries emptied by DestroyHandle are used again before the table grows. The address returned
    // is good only until the next growth, which may move the table.
    for (uint64_t i = 0; i < client->qwCapacity; ++i) {
        if (client->pptHandles[i] == nullptr) return &client->pptHandles[i];
    }
    const uint64_t capacity = client->qwCapacity + kHandleTableStep;
    auto **grown = static_cast<OverlayHandle **>(_ReAllocFixed(client->pptHandles, 0, capacity * sizeof(OverlayHandle *)));
    // The client's pointer and capacity change only after the allocation has succeeded, so on
    // failure they still describe the old table.
    if (grown == nullptr) {
        _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to (re)allocate handle list", 1);
        return nullptr;
    }
    // The added part must read as free, or Shutdown would take leftover bytes for handles. Growing
    // from 10 to 20 clears entries 10 to 19 and returns entry 10.
    std::memset(grown + client->qwCapacity, 0, kHandleTableStep * sizeof(OverlayHandle *));
    OverlayHandle **entry = grown + client->qwCapacity;
    client->pptHandles = grown;
    client->qwCapacity = capacity;
    return entry;
}

// Compares addresses only and never reads through handle. A null handle would match a free entry,
// so callers pass a real one.
OverlayHandle **EntryOf(OverlayClient *client, const OverlayHandle *handle) {
    for (uint64_t i = 0; i < client->qwCapacity; ++i) {
        if (client->pptHandles[i] == handle) return &client->pptHandles[i];
    }
    return nullptr;
}

// The server handle from reply 1652: exactly one u32.
StatusCode ReadServerHandle(const ReplyBody &reply, uint32_t *serverHandle) {
    ByteReader in(reply.Data(), reply.Size());
    *serverHandle = in.GetU32();
    // A short reply fails Ok and a long one fails AtEnd. The output is written before this check,
    // so it counts only with KT_OK.
    if (!in.Ok() || !in.AtEnd()) return Malformed("DC2: Create reply is not one handle");
    return KT_OK;
}

// Message 1603 for a server handle: the transaction's status.
StatusCode SendDestroy(CommsConnection *connection, uint32_t serverHandle) {
    kt::Vector<uint8_t> body;
    WriteHandleBody(serverHandle, nullptr, &body);
    Exchange exchange;
    exchange.dwId = kMsgDestroy;
    exchange.dwVersion = kRequestVersion;
    exchange.pvBody = body.data();
    exchange.nLength = body.size();
    // No reply body is wanted: the reply pointer is null and only the status comes back.
    return Transact(connection, exchange, nullptr);
}

}  // namespace

// Shared by Destroy and Shutdown, which differ in the failure text. The handle must have its
// client set. The server is told first, because the connection and the server's number are read
// from records that are about to go.
StatusCode DestroyHandle(OverlayHandle *handle, const char *failureText) {
    OverlayClient *client = handle->ptClient;
    // Create stored this number from a u32, so the narrowing loses nothing.
    StatusCode status = SendDestroy(client->ptConnection, static_cast<uint32_t>(handle->qwServerHandle));
    if (status != KT_OK) status = ReportTransaction(failureText, status);
    // The handle goes whatever the server answered.
    FreeSetList(handle);
    // The entry is emptied before the memory goes, so the table never holds a freed handle for
    // Shutdown to visit.
    if (OverlayHandle **entry = EntryOf(client, handle); entry != nullptr) *entry = nullptr;
    KTFreeFixed(handle);
    return status;
}

StatusCode Startup(OverlayRequest *request) {
    StatusCode status = RegisterComponent();
    if (status != KT_OK) return status;
    // Here pvHandle is the address of the caller's client pointer, not the client itself as in
    // Shutdown and Create. It is cleared early and set only on success, so a failed start leaves
    // null.
    auto **place = static_cast<OverlayClient **>(request->pvHandle);
    if (place == nullptr) return KT_ERR_DCP_NO_HANDLE;
    *place = nullptr;
    auto *connection = reinterpret_cast<CommsConnection *>(static_cast<uintptr_t>(request->aSlot[0]));
    OverlayClient *client = NewClient(connection, "DC2: Unable to allocate instance");
    if (client == nullptr) return KT_ERR_NO_MEMORY;
    Exchange exchange;
    exchange.dwId = kMsgInitialise;
    exchange.dwVersion = kRequestVersion;
    status = Transact(connection, exchange, nullptr);
    if (status != KT_OK) {
        // No handle exists yet and the table was never allocated, so freeing the record alone is
        // enough.
        KTFreeFixed(client);
        _ErrorSignal(KT_ERR_DCP_TRANSACTION, "DC2: Failure during server initialisation", 1);
        return _ErrorSignal(status, "DC2: Failure during server initialisation", 0);
    }
    *place = client;
    return KT_OK;
}

StatusCode Shutdown(OverlayRequest *request) {
    auto *client = static_cast<OverlayClient *>(request->pvHandle);
    if (client == nullptr) return KT_ERR_DCP_NO_HANDLE;
    for (uint64_t i = 0; i < client->qwCapacity; ++i) {
        if (client->pptHandles[i] != nullptr) {
            // The status is dropped: a server that refuses one handle must not keep the others, or
            // the client, from being freed. The table has to outlive this loop because
            // DestroyHandle searches it.
            DestroyHandle(client->pptHandles[i], "DC2: Error during DESTROY transaction. Ignoring");
        }
    }
    KTFreeFixed(client->pptHandles);
    KTFreeFixed(client);
    // Only this request's pointer is cleared. Other copies of the client or its handles are dead
    // from here on, while the connection is left as it was.
    request->pvHandle = nullptr;
    return KT_OK;
}

StatusCode Create(OverlayRequest *request) {
    auto *client = static_cast<OverlayClient *>(request->pvHandle);
    // Slot 2 is the output and is cleared before any check, so each failure below leaves 0 there.
    request->aSlot[2] = 0;
    if (client == nullptr) return KT_ERR_DCP_NO_HANDLE;
    const char *dataId = TextSlot(request, 0);
    ReplyBody reply;
    StatusCode status = SendIdentity(client->ptConnection, kMsgCreate, kReplyCreate,
                                     "DC2: Unable to allocate receive buffer for create", dataId, TextSlot(request, 1),
                                     &reply);
    uint32_t serverHandle = 0;
    // Transport failures and a malformed reply take the same exit below, before anything is
    // allocated for the handle.
    if (status == KT_OK) status = ReadServerHandle(reply, &serverHandle);
    if (status != KT_OK) return ReportTransaction("DC2: Error during CREATE transaction", status);

    // A handle the client cannot keep is destroyed at the server again, so
    // that the server's entry does not wait for the connection to close.
    OverlayHandle **entry = FreeEntry(client);
    if (entry == nullptr) {
        SendDestroy(client->ptConnection, serverHandle);
        return KT_ERR_NO_MEMORY;
    }
    auto *handle = static_cast<OverlayHandle *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayHandle)));
    // The entry found above is still null at this point, so giving up here leaves it free for the
    // next Create.
    if (handle == nullptr) {
        SendDestroy(client->ptConnection, serverHandle);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to allocate handle", 1);
    }
    handle->qwServerHandle = serverHandle;
    if (dataId != nullptr) {
        // An id that is too long is cut to leave room for the terminator, which the zeroed
        // allocation supplies. AddClientPluginSets later compares this copy with its table.
        const size_t length = strnlen(dataId, KT_DCP_DATA_ID_SIZE - 1);
        std::memcpy(handle->sDataId, dataId, length);
    }
    handle->ptClient = client;
    *entry = handle;
    // The handle enters the table and the output slot only when complete. The client keeps
    // ownership until Destroy or Shutdown.
    request->aSlot[2] = reinterpret_cast<uintptr_t>(handle);
    return KT_OK;
}

StatusCode Destroy(OverlayRequest *request) {
    auto *handle = static_cast<OverlayHandle *>(request->pvHandle);
    // The handle must be listed by its own client. Otherwise it is refused and no message goes to
    // the server.
    if (handle == nullptr || handle->ptClient == nullptr || EntryOf(handle->ptClient, handle) == nullptr) {
        return _ErrorSignal(KT_ERR_DCP_NO_HANDLE, "DC2: Unable to locate handle to destroy", 1);
    }
    return DestroyHandle(handle, "DC2: Error during DESTROY transaction");
}

StatusCode InitialiseAndList(OverlayRequest *request) {
    StatusCode status = RegisterComponent();
    if (status != KT_OK) return status;
    request->aSlot[4] = 0;
    // For this function pvHandle is the connection, since the client is made only at the end and
    // returned in slot 4.
    auto *connection = static_cast<CommsConnection *>(request->pvHandle);
    const char *dataId = TextSlot(request, 0);
    void *datum = reinterpret_cast<void *>(static_cast<uintptr_t>(request->aSlot[2]));
    auto callback = reinterpret_cast<OverlayListCallback>(static_cast<uintptr_t>(request->aSlot[3]));

    ReplyBody reply;
    status = SendIdentity(connection, kMsgInitList, kReplyInitList, "DC2: Unable to allocate InitList callback buffer",
                          dataId, TextSlot(request, 1), &reply);
    // The list lives in a handle of this call only, carrying the data id.
    OverlayHandle list{};
    if (dataId != nullptr) std::memcpy(list.sDataId, dataId, strnlen(dataId, KT_DCP_DATA_ID_SIZE - 1));
    if (status == KT_OK) status = ReadSetList(&list, reply.Data(), reply.Size());
    // Plugin sets are appended behind the server's sets, so the callback sees one array with the
    // server's sets first.
    if (status == KT_OK) status = AddClientPluginSets(&list);
    // Without a callback the list is still read and checked. A failing callback fails the whole
    // call, and no client is made.
    if (status == KT_OK && callback != nullptr) status = callback(datum, list.ptSets, list.qwSetCount);
    // Runs on success and failure alike. It frees the tables but not the record, which is on the
    // stack, so a callback must copy whatever it wants to keep.
    FreeSetList(&list);
    if (status != KT_OK) return ReportTransaction("Error during INTLST transaction", status);

    OverlayClient *client = NewClient(connection, "DC2: Unable to allocate client instance");
    if (client == nullptr) return KT_ERR_NO_MEMORY;
    request->aSlot[4] = reinterpret_cast<uintptr_t>(client);
    return KT_OK;
}

}  // namespace kt::overlay::dcp

namespace {

// Each function gives pvHandle and the slots its own meaning, so nothing about them can be checked
// here in common.
StatusCode Dispatch(OverlayRequest *request) {
    using namespace kt::overlay::dcp;
    switch (request->dwFunction) {
    case KT_DCP_STARTUP: return Startup(request);
    case KT_DCP_SHUTDOWN: return Shutdown(request);
    case KT_DCP_CREATE: return Create(request);
    case KT_DCP_DESTROY: return Destroy(request);
    case KT_DCP_LIST: return List(request);
    case KT_DCP_OPEN_SET: return OpenSet(request);
    case KT_DCP_CLOSE_SET: return CloseSet(request);
    case KT_DCP_LOOKUP: return Lookup(request);
    case KT_DCP_INIT_LIST: return InitialiseAndList(request);
    case KT_DCP_IS_SET_OPEN: return IsSetOpen(request);
    case KT_DCP_RESULTS: return Results(request);
    default: return KT_ERR_DCP_BAD_FUNCTION;
    }
}

}  // namespace

extern "C" KT_API StatusCode KTDCPApi(OverlayRequest *ptRequest) {
    // Without a request there is nowhere to store a status, so it is only returned. In the other
    // cases it is both stored and returned.
    if (ptRequest == nullptr) return KT_ERR_DCP_BAD_FUNCTION;
    if (!kt::LibraryStarted()) {
        ptRequest->iStatus = KT_ERR_DCP_NOT_STARTED;
    } else {
        // This is the C boundary, which no C++ exception may cross, so the containers and strings
        // used below run inside this wrapper.
        ptRequest->iStatus = kt::NoExceptionStatus([ptRequest] { return Dispatch(ptRequest); });
    }
    return static_cast<StatusCode>(ptRequest->iStatus);
}
