// The single-line search glue stand-in: server and client set-up and the
// handler that records requests and plays the scripts.
#include "support/slc_glue_stub.h"

#include <atomic>
#include <cstring>

#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"
#include "support/comms_calls.h"
#include "support/thread_wait.h"

namespace kt::test {
namespace {

constexpr uint32_t kSlcStubFirst = 2200;
constexpr uint32_t kSlcStubLast = 2300;
constexpr char kSlcStubStopBody[] = "X";  // with its NUL: 2 bytes
constexpr uint32_t kSlcStubWaitMs = 10000;  // an awaited stop normally comes at once
constexpr uint32_t kSlcStubPollMs = 1;

// The messaging layer hands a handler only the connection, so the stub is recovered from the datum
// stored at registration. The lookup names the handler by its function pointer, which must be the
// one given to RegisterHandler; slot 2 brings back the datum. Null when the lookup fails.
SlcGlueStub *SlcStubOf(CommsConnection *connection, CommsHandler handler) {
    CommsRequest request = CommsBlock(KT_COMMS_HANDLER_DATUM);
    request.aSlot[0] = AsSlot(connection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(handler);
    if (KTComms(&request) != KT_OK) return nullptr;
    return reinterpret_cast<SlcGlueStub *>(static_cast<uintptr_t>(request.aSlot[2]));
}

// Waits for the client's stop (id 2202); true when it came (and was read).
bool SlcAwaitStop(CommsConnection *connection) {
    // Only the sleeps are counted, 10000 of them at 1 ms each, so the real wait can last somewhat
    // longer than the constant says.
    for (uint32_t waited = 0; waited < kSlcStubWaitMs; waited += kSlcStubPollMs) {
        uint64_t length = 0;
        // With no buffer this call asks only for the length of a waiting message. Any status but
        // KT_OK is taken as nothing there yet and leads to another poll.
        if (ReceiveBytes(connection, nullptr, 0, &length) == KT_OK) {
            // A message that arrives inside a running request does not carry
            // its id to the handler: the body tells the stop.
            if (length != sizeof kSlcStubStopBody) return false;
            char body[sizeof kSlcStubStopBody] = {};
            if (ReceiveBytes(connection, body, sizeof body) != KT_OK) return false;
            return std::memcmp(body, kSlcStubStopBody, sizeof body) == 0;
        }
        _ThreadSleep(kSlcStubPollMs);
    }
    // On a timeout Serve carries on with the script's next reply and finally its normal status.
    return false;
}

}  // namespace

StatusCode SlcGlueStub::Start(bool serveInline) {
    // Shared by all stubs of the process, so each start gets an address of its own:
    // "KTLOCAL:slcstub1", then "KTLOCAL:slcstub2".
    static std::atomic<int> serial{0};
    serveInline_ = serveInline;
    address_ = "KTLOCAL:slcstub" + std::to_string(++serial);
    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&server_);
    start.aSlot[1] = AsSlot(address_.c_str());
    start.aSlot[2] = PackU32(8, 16);
    start.aSlot[3] = PackU32(16, serveInline ? 1 : 0);
    StatusCode status = KTComms(&start);
    // Registered before the client connects, so its first request already finds the handler. The
    // datum is this object's address, so the stub must stay in place while the server runs.
    if (status == KT_OK)
        status = RegisterHandler(server_, &SlcGlueStub::Handle, kSlcStubFirst, kSlcStubLast, nullptr, this);
    if (status == KT_OK) {
        CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = AsSlot(&client_);
        connect.aSlot[1] = AsSlot(address_.c_str());
        status = KTComms(&connect);
    }
    // Stop copes with a half-finished start, because it closes only the ends that are not null.
    if (status != KT_OK) Stop();
    return status;
}

// Clearing the pointers lets Stop run again, as it does from the destructor after an explicit
// call. With worker threads it also waits for the thread count to reach 0, because a handler still
// running would use this object's mutex and queues.
void SlcGlueStub::Stop() {
    if (client_ != nullptr) CloseRaw(client_);
    client_ = nullptr;
    if (server_ != nullptr) {
        CloseRaw(server_);
        server_ = nullptr;
        if (!serveInline_) WaitUntilEquals(&ThreadCount, 0);
    }
}

void SlcGlueStub::Script(uint32_t id, SlcStubScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_[id].push_back(std::move(script));
}

std::vector<SlcStubRequest> SlcGlueStub::Requests(uint32_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SlcStubRequest> selected;
    for (const SlcStubRequest &request : requests_) {
        if (request.id == id) selected.push_back(request);
    }
    return selected;
}

uint32_t SlcGlueStub::StopsSeen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stops_;
}

// Exceptions are turned into a status here so that none passes into the messaging layer that calls
// the handler.
StatusCode SlcGlueStub::Handle(CommsConnection *connection) {
    try {
        SlcGlueStub *stub = SlcStubOf(connection, &SlcGlueStub::Handle);
        if (stub == nullptr) return KT_ERR_COMMS_NOT_SERVED;
        return stub->Serve(connection);
    } catch (...) {
        return KT_ERR_NO_MEMORY;
    }
}

StatusCode SlcGlueStub::Serve(CommsConnection *connection) {
    ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    SlcStubScript script;
    {
        // The lock covers only recording the request and taking its script. Held during the
        // replies, it would block a test calling Requests or StopsSeen for as long as a stop is
        // awaited. Recording comes first, so a client that has a reply can already find its
        // request in the list.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({request.dwId, request.dwVersion, request.sBody});
        auto queued = queued_.find(request.dwId);
        if (queued != queued_.end() && !queued->second.empty()) {
            script = std::move(queued->second.front());
            queued->second.pop_front();
        }
    }
    for (const SlcStubReply &reply : script.replies) {
        const StatusCode status = SendReply(connection, reply.id, reply.body, reply.version);
        if (status != KT_OK) return status;
        // A stop drops the remaining replies: with three replies and awaitStop on the first, the
        // second and third are never sent once the stop arrives.
        if (reply.awaitStop && SlcAwaitStop(connection)) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++stops_;
            return script.stoppedStatus;
        }
    }
    return script.status;
}

}  // namespace kt::test
