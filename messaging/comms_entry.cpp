// KTComms, the one entry of the messaging layer: the component's start
// (RegisterComms), the dispatch of every function code, and the small codes
// that only read or set a field of a handle (2, 12 to 16, 18, 20).
#include "kernel/kt_started.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_applog.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "messaging/comms_connection.h"

namespace kt::comms {

namespace {

// Both ends belong to the range. The codes are negative, so the first is the lower number: -2467
// lies inside, while -1001 lies above the range and is left to another provider.
constexpr int kCommsFirstStatus = -2475;
constexpr int kCommsLastStatus = -2450;
constexpr uint32_t kSettingsWriterVersion = 6;

// Its address is handed to KTLibraryHook in RegisterComms, so it has static storage and outlives
// that call.
HookNode g_errorTextNode;

// The texts of the messaging status codes, from the language file; nullptr
// lets the next provider answer.
const char *CommsErrorText(int iCode) {
    if (iCode < kCommsFirstStatus || iCode > kCommsLastStatus) return nullptr;
    return _ResLookup(_ResModule("CommsErrors", KT_RES_KIND_CODE), iCode);
}

// Request slots are 64 bits wide whatever the platform's pointer size; the step through uintptr_t
// narrows the value explicitly where pointers are smaller. Slot does the reverse.
template <typename T>
T *Pointer(uint64_t slot) {
    return reinterpret_cast<T *>(static_cast<uintptr_t>(slot));
}

template <typename T>
uint64_t Slot(T *pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Code 2: flags and last status; the status is the transport's query.
StatusCode Query(CommsRequest *request) {
    // The handle comes from slot 2 because slots 0 and 1 carry the results. That is why Dispatch
    // sends this code here before it reads a handle from slot 0.
    CommsConnection *connection = Pointer<CommsConnection>(request->aSlot[2]);
    if (connection == nullptr) return KT_ERR_COMMS_HANDLE_UNBOUND;
    _LockGrab(&connection->tLock);
    request->aSlot[0] = LoadFlags(connection);
    request->aSlot[1] = static_cast<uint64_t>(connection->iLastStatus);
    // The lock taken here is given back before the transport is called. Slots 0 and 1 thus hold
    // the values from before the query, and they stay filled when the query fails.
    _LockRelease(&connection->tLock);
    return CallTransport(connection, kOpQuery);
}

// Code 12: the transport prefix and the address, cut to the buffer; the
// connection id.
StatusCode DescribeHandle(CommsRequest *request, CommsConnection *connection) {
    char *buffer = Pointer<char>(request->aSlot[1]);
    const size_t size = static_cast<size_t>(request->aSlot[2]);
    if (buffer != nullptr && size != 0) {
        // SelectTransport stored the address without its prefix, so the two parts are joined
        // again: "ktlocal:abc" was kept as "abc" and reads back as "KTLOCAL:abc", in the table's
        // spelling. Without a transport the prefix part is empty.
        const char *prefix = connection->ptTransport != nullptr ? connection->ptTransport->psPrefix : "";
        KTStrCpyMax(buffer, prefix, size);
        if (connection->psAddress != nullptr) KTStrCatMax(buffer, connection->psAddress, size);
    }
    // Filled in even when the caller gave no buffer or a size of 0.
    request->aSlot[3] = connection->qwConnectionId;
    return KT_OK;
}

// Code 16: the raw stream fields.
StatusCode RawDetails(CommsRequest *request, CommsConnection *connection) {
    _LockGrab(&connection->tLock);
    const CommsRawStream &raw = connection->tRaw;
    request->aSlot[1] = raw.dwMessageId;
    request->aSlot[2] = Slot(raw.pvData);
    request->aSlot[3] = raw.qwDataLength;
    request->aSlot[4] = Slot(raw.pvHandlerState);
    // Without a raw handler node slot 5 keeps what the caller put there; the other result slots
    // are overwritten in either case.
    if (raw.ptHandlerNode != nullptr) request->aSlot[5] = Slot(raw.ptHandlerNode->pvDeInitDatum);
    request->aSlot[6] = Slot(raw.pfnSend);
    request->aSlot[7] = Slot(raw.pvSendDatum);
    _LockRelease(&connection->tLock);
    return KT_OK;
}

// Code 18: the de-init datum registered with a handler on the handle's server.
StatusCode HandlerDatum(CommsRequest *request, CommsConnection *connection) {
    auto handler = reinterpret_cast<CommsHandler>(static_cast<uintptr_t>(request->aSlot[1]));
    if (handler == nullptr) return KT_ERR_COMMS_NO_HANDLER;
    // Past this test ptServer is not null: a server handle points to itself and a server-side
    // connection to its server, so both lead to the same handler list.
    if (IsClient(connection)) return KT_ERR_COMMS_NEED_SERVER;
    CommsConnection *server = connection->ptServer;
    _LockGrab(&server->tLock);
    // The list is newest first, so a handler registered more than once yields the datum of its
    // latest registration.
    CommsHandlerNode *node = server->ptHandlers;
    while (node != nullptr && node->pfnHandler != handler) node = node->ptNext;
    if (node != nullptr) request->aSlot[2] = Slot(node->pvDeInitDatum);
    _LockRelease(&server->tLock);
    return node != nullptr ? KT_OK : KT_ERR_COMMS_NO_HANDLER;
}

// Codes 13 and 15 set a callback of a server handle; code 14 gives a server
// handle's connection id.
StatusCode ServerField(CommsRequest *request, CommsConnection *server) {
    // Dispatch has already checked that the handle is a server, and lets only three codes through,
    // so the default branch below is the settings writer.
    _LockGrab(&server->tLock);
    switch (request->dwFunction) {
    case KT_COMMS_SET_FILTER:
        server->pfnFilter = reinterpret_cast<CommsDispatchFilter>(static_cast<uintptr_t>(request->aSlot[1]));
        break;
    case KT_COMMS_CONNECTION_ID: request->aSlot[1] = server->qwConnectionId; break;
    default:
        // Slot 2 is read only from version 6 on. A version 5 request stores nullptr and so removes
        // a writer set earlier.
        server->pfnSettingsWriter =
            request->dwVersion >= kSettingsWriterVersion
                ? reinterpret_cast<CommsSettingsWriter>(static_cast<uintptr_t>(request->aSlot[2]))
                : nullptr;
        break;
    }
    _LockRelease(&server->tLock);
    return KT_OK;
}

// Works in two stages. Codes in the first switch get the whole request and find their own handle;
// the rest share the handle in slot 0, which is checked by kind before it is used. An unknown code
// falls through to KT_ERR_COMMS_BAD_FUNCTION without the handle being dereferenced.
StatusCode Dispatch(CommsRequest *request) {
    const uint32_t function = request->dwFunction;
    switch (function) {
    case KT_COMMS_START_SERVER: return StartServer(request);
    case KT_COMMS_CONNECT: return Connect(request);
    case KT_COMMS_QUERY: return Query(request);
    case KT_COMMS_RECEIVE: return Receive(request);
    case KT_COMMS_TRANSACT:
    case KT_COMMS_TRANSACT_EXPECT: return Transact(request);
    case KT_COMMS_ATTACHED_VALUE: return AttachedValue(request);
    case KT_COMMS_REGISTER: return RegisterHandler(request);
    case KT_COMMS_DESCRIBE: return AdminDescribe(request);
    case KT_COMMS_GET_VALUES: return AdminGetValues(request);
    case KT_COMMS_SET_VALUE:
    case KT_COMMS_SET_VALUE_EX: return AdminSetValue(request);
    case KT_COMMS_RESET: return AdminBroadcastReset(request);
    case KT_COMMS_LIMITS: return AdminLimits(request);
    default: break;
    }
    // The codes that take a handle in field 0.
    CommsConnection *connection = Pointer<CommsConnection>(request->aSlot[0]);
    switch (function) {
    case KT_COMMS_CLOSE:
    case KT_COMMS_DESCRIBE_HANDLE:
    case KT_COMMS_RAW_DETAILS:
    case KT_COMMS_HANDLER_DATUM:
    case KT_COMMS_AUDIT:
        if (connection == nullptr) return KT_ERR_COMMS_HANDLE_UNBOUND;
        break;
    case KT_COMMS_SET_FILTER:
    case KT_COMMS_CONNECTION_ID:
    case KT_COMMS_SET_SETTINGS_WRITER:
        // The null test must come first, since IsServer reads the record. A server-side connection
        // is refused too, because its ptServer is another record.
        if (connection == nullptr || !IsServer(connection)) return KT_ERR_COMMS_NEED_SERVER;
        return ServerField(request, connection);
    default: return KT_ERR_COMMS_BAD_FUNCTION;
    }
    switch (function) {
    case KT_COMMS_CLOSE: return CloseConnection(connection);
    case KT_COMMS_DESCRIBE_HANDLE: return DescribeHandle(request, connection);
    case KT_COMMS_RAW_DETAILS: return RawDetails(request, connection);
    case KT_COMMS_HANDLER_DATUM: return HandlerDatum(request, connection);
    // Only KT_COMMS_AUDIT can get here, as the switch above returned for every other code. The
    // slot receives the address of a member of the connection, so it is valid only until the
    // handle is freed.
    default: request->aSlot[1] = Slot(&connection->tAudit); return KT_OK;
    }
}

}  // namespace

// The result is that of KTAppLogInit alone; by then the library and its error text hook have
// already been registered.
StatusCode RegisterComms() {
    KTRegisterLibrary("KTCOMLD", "1.01", ":170 :1.204");
    KTLibraryHook(&gptErrMsgChain, &g_errorTextNode, reinterpret_cast<KTHookFn>(&CommsErrorText));
    return KTAppLogInit();
}

}  // namespace kt::comms

// The status is both returned and stored in the request, except for a null request, which has no
// place to store it.
extern "C" KT_API StatusCode KTComms(CommsRequest *ptRequest) {
    if (ptRequest == nullptr) return KT_ERR_COMMS_BAD_FUNCTION;
    StatusCode status;
    // Tested before Dispatch, so that no handle is touched and no lock taken until the library has
    // started.
    if (!kt::LibraryStarted()) {
        status = KT_ERR_COMMS_NOT_STARTED;
    } else {
        status = kt::NoExceptionStatus([&] { return kt::comms::Dispatch(ptRequest); });
    }
    // Written after the function code has run, so the request must stay valid for the whole call,
    // even when code 3 has freed the handle it names.
    ptRequest->iStatus = status;
    return status;
}

extern "C" KT_API void KTCOMLD_ResourceDummy(void) {}
