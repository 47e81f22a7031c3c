// The scripted glue stand-in: server and client set-up, the handler that
// records requests and plays the scripts, and the wait for the client's
// stop message.
#include "support/hosts/scripted_glue_stub.h"

#include <atomic>
#include <utility>

#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"
#include "support/hosts/comms_calls.h"
#include "support/thread_wait.h"

namespace kt::test {
namespace {

// Runs an in-process server whose handler answers each request from prepared scripts, with one
// client connected to it. The test's thread fills the script queues and defaults; the handler,
// perhaps on another thread, records each request, takes one script and sends its replies. The
// mutex guards those containers and the stop count, while the connections and address are used
// without it. Start must succeed before the client connection can be used.
constexpr uint32_t kScriptedGlueStopWaitMs = 10000;  // an awaited stop normally comes at once
constexpr uint32_t kScriptedGluePollMs = 1;

// The stub registered with the handler on the connection's server.
ScriptedGlueStub *ScriptedGlueStubOf(CommsConnection *connection, CommsHandler handler) {
    // The handler is a static function with no object of its own, so the stub pointer given at
    // registration is fetched back here through the connection.
    CommsRequest request = CommsBlock(KT_COMMS_HANDLER_DATUM);
    request.aSlot[0] = AsSlot(connection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(handler);
    if (KTComms(&request) != KT_OK) return nullptr;
    return reinterpret_cast<ScriptedGlueStub *>(static_cast<uintptr_t>(request.aSlot[2]));
}

}  // namespace

StatusCode ScriptedGlueStub::Start(bool serveInline) {
    // Shared by all stubs of the process, so two of them with the same prefix still get different
    // addresses: prefix1, then prefix2.
    static std::atomic<int> serial{0};
    serveInline_ = serveInline;
    address_ = config_.addressPrefix + std::to_string(++serial);

    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&server_);
    start.aSlot[1] = AsSlot(address_.c_str());
    start.aSlot[2] = PackU32(8, 16);
    start.aSlot[3] = PackU32(16, serveInline ? 1 : 0);
    StatusCode status = KTComms(&start);
    if (status == KT_OK) {
        status = RegisterHandler(server_, &ScriptedGlueStub::Handle, config_.firstId, config_.lastId, nullptr,
                                 this);
    }
    if (status == KT_OK) {
        CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = AsSlot(&client_);
        connect.aSlot[1] = AsSlot(address_.c_str());
        status = KTComms(&connect);
    }
    // Stop skips connections that are still null, so it can undo a start that failed at any step.
    if (status != KT_OK) Stop();
    return status;
}

void ScriptedGlueStub::Stop() {
    if (client_ != nullptr) CloseRaw(client_);
    client_ = nullptr;
    if (server_ != nullptr) {
        CloseRaw(server_);
        server_ = nullptr;
        // An inline server serves in the client's thread, so there are no worker threads to wait
        // for.
        if (!serveInline_) WaitUntilEquals(&ThreadCount, 0);
    }
}

void ScriptedGlueStub::Script(uint32_t id, ScriptedGlueScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_[id].push_back(std::move(script));
}

void ScriptedGlueStub::SetDefault(uint32_t id, ScriptedGlueScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaults_[id] = std::move(script);
}

std::vector<ScriptedGlueRequest> ScriptedGlueStub::Requests() const {
    // The caller gets a snapshot; requests arriving later do not change it.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<ScriptedGlueRequest> ScriptedGlueStub::Requests(uint32_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ScriptedGlueRequest> selected;
    for (const ScriptedGlueRequest &request : requests_) {
        if (request.id == id) selected.push_back(request);
    }
    return selected;
}

uint32_t ScriptedGlueStub::StopsSeen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stops_;
}

void ScriptedGlueStub::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued scripts and defaults stay in place.
    requests_.clear();
    stops_ = 0;
}

ScriptedGlueScript ScriptedGlueStub::TakeScriptLocked(uint32_t id) {
    auto queued = queued_.find(id);
    // A queue stays in the map after its last script is taken, so finding the id is not enough.
    if (queued != queued_.end() && !queued->second.empty()) {
        ScriptedGlueScript script = std::move(queued->second.front());
        queued->second.pop_front();
        return script;
    }
    auto fallback = defaults_.find(id);
    // The default is copied, not moved, so it can answer any number of later requests.
    return fallback != defaults_.end() ? fallback->second : ScriptedGlueScript{};
}

// Waits for the next message on the connection; true when it is the
// client's stop message (which is then read). Another message is left
// waiting.
bool ScriptedGlueStub::AwaitStop(CommsConnection *connection) const {
    // Counts the sleeps, not the clock: 10000 ms at 1 ms each gives up to 10000 polls, which can
    // take longer in real time.
    for (uint32_t waited = 0; waited < kScriptedGlueStopWaitMs; waited += kScriptedGluePollMs) {
        uint64_t length = 0;
        uint32_t id = 0;
        // With no buffer this only learns the waiting message's length and id. Any failure status
        // counts as nothing there yet and leads to another poll.
        if (ReceiveBytes(connection, nullptr, 0, &length, &id) == KT_OK) {
            if (config_.stopId.has_value() && id != *config_.stopId) return false;
            if (length != config_.stopBody.size()) return false;
            // A message that passes the id and length checks is read before its text is compared,
            // so it is consumed even if the body differs.
            std::string body(config_.stopBody.size(), '\0');
            if (ReceiveBytes(connection, body.data(), body.size()) != KT_OK) return false;
            return body == config_.stopBody;
        }
        _ThreadSleep(kScriptedGluePollMs);
    }
    return false;
}

StatusCode ScriptedGlueStub::Handle(CommsConnection *connection) {
    // The handler runs inside the messaging layer: nothing may escape it.
    try {
        ScriptedGlueStub *stub = ScriptedGlueStubOf(connection, &ScriptedGlueStub::Handle);
        if (stub == nullptr) return KT_ERR_COMMS_NOT_SERVED;
        return stub->Serve(connection);
    } catch (...) {
        // Any exception, whatever its type, becomes this one status.
        return KT_ERR_NO_MEMORY;
    }
}

StatusCode ScriptedGlueStub::Serve(CommsConnection *connection) {
    ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    ScriptedGlueScript script;
    {
        // Recording and script choice share one lock, so concurrent requests take their scripts in
        // the order they are recorded. It is released before the replies: delays would otherwise
        // block the test's queries, and counting a stop locks the same non-recursive mutex again.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({request.dwId, request.dwVersion, std::move(request.sBody)});
        script = TakeScriptLocked(request.dwId);
    }
    for (const ScriptedGlueReply &reply : script.replies) {
        if (reply.delayMs != 0) _ThreadSleep(reply.delayMs);
        const StatusCode status = SendReply(connection, reply.id, reply.body, reply.version);
        if (status != KT_OK) return status;
        // With three replies and awaitStop on the second, a stop means the third is never sent and
        // stoppedStatus is returned. Without one the third still goes out and the normal status
        // ends the request.
        if (reply.awaitStop && AwaitStop(connection)) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++stops_;
            return script.stoppedStatus;
        }
    }
    return script.status;
}

}  // namespace kt::test
