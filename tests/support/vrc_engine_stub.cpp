// The verification engine stand-in: server and client set-up, the handler
// that records requests and plays the scripts, and the chunked-reply
// builder.
#include "support/vrc_engine_stub.h"

#include <atomic>
#include <cstring>

#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"
#include "support/comms_calls.h"
#include "support/reply_writer.h"
#include "support/thread_wait.h"

namespace kt::test {
namespace {

constexpr uint32_t kAbortId = 0;
constexpr char kAbortBody[] = "ABORT";         // sent with its NUL: 6 bytes
// Counted in sleeps of kAbortPollMs, so the real wait can be somewhat longer.
constexpr uint32_t kAbortWaitMs = 10000;      // an awaited "ABORT" normally comes at once
constexpr uint32_t kAbortPollMs = 1;

// The stub registered with the handler on the connection's server.
VrcEngineStub *StubOf(CommsConnection *connection, CommsHandler handler) {
    // The lookup goes by connection and handler together, so the handler must be the same function
    // that Start registered; the datum that comes back is the stub's own pointer.
    CommsRequest request = CommsBlock(KT_COMMS_HANDLER_DATUM);
    request.aSlot[0] = AsSlot(connection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(handler);
    if (KTComms(&request) != KT_OK) return nullptr;
    return reinterpret_cast<VrcEngineStub *>(static_cast<uintptr_t>(request.aSlot[2]));
}

// Waits for the next message on the connection; true when it is the
// client's "ABORT" (which is then read). Another message is left waiting.
bool AwaitAbort(CommsConnection *connection) {
    for (uint32_t waited = 0; waited < kAbortWaitMs; waited += kAbortPollMs) {
        uint64_t length = 0;
        uint32_t id = 0;
        // A call without a buffer only asks for the length and id. Any status but KT_OK counts as
        // nothing there yet, so polling goes on until the bound.
        if (ReceiveBytes(connection, nullptr, 0, &length, &id) == KT_OK) {
            if (id != kAbortId || length != sizeof kAbortBody) return false;
            char body[sizeof kAbortBody] = {};
            if (ReceiveBytes(connection, body, sizeof body) != KT_OK) return false;
            return std::memcmp(body, kAbortBody, sizeof body) == 0;
        }
        _ThreadSleep(kAbortPollMs);
    }
    return false;
}

}  // namespace

std::vector<VrcStubReply> VrcChunkedReply(std::string_view reply, size_t chunkSize, bool withStarted) {
    std::vector<VrcStubReply> replies;
    if (withStarted) replies.push_back({kVrcReplyStarted, "", 0, false});
    // Zero means uncut: the size becomes larger than the reply, so a single chunk takes it all.
    if (chunkSize == 0) chunkSize = reply.size() + 1;
    // The body runs once even for an empty reply, which still needs its closing message. With 10
    // bytes and size 4 the chunks are 4, 4 and 2; with 8 bytes they are 4 and 4, with no empty
    // chunk after them.
    do {
        const size_t take = reply.size() < chunkSize ? reply.size() : chunkSize;
        const bool last = take == reply.size();
        replies.push_back({last ? kVrcReplyLastChunk : kVrcReplyChunk, std::string(reply.substr(0, take)), 0, false});
        reply.remove_prefix(take);
    } while (!reply.empty());
    return replies;
}

std::vector<VrcStubReply> VrcReplyInChunks(std::string_view reply, size_t chunkCount) {
    if (chunkCount == 0) chunkCount = 1;
    // Rounds the chunk size up: 10 bytes in 3 chunks gives 12 / 3 = 4, so 4, 4 and 2. Rounding can
    // also lower the count, as 5 bytes in 4 chunks gives size 2 and three messages. An empty reply
    // gives size 0, which VrcChunkedReply sends as one message.
    return VrcChunkedReply(reply, (reply.size() + chunkCount - 1) / chunkCount);
}

void VrcEngineStub::ReplayReply(std::string_view reply, size_t chunkCount, const std::vector<uint32_t> &zipToDts) {
    // Set as defaults, so they answer any number of requests, but scripts queued with Script for
    // the same ids are still used first.
    SetDefault(kVrcMsgSearch, VrcStubScript{VrcReplyInChunks(reply, chunkCount), KT_OK, KT_OK});
    const std::vector<uint8_t> body = WriteZipToDtsReply(zipToDts);
    VrcStubReply answer{kVrcReplyZipToDts, std::string(body.begin(), body.end()), 0, false};
    SetDefault(kVrcMsgMatchToDts, VrcStubScript{{answer}, KT_OK, KT_OK});
}

StatusCode VrcEngineStub::Start(bool serveInline) {
    // Shared by all stubs in the process, so each Start gets an address of its own and several
    // stubs can run at once.
    static std::atomic<int> serial{0};
    serveInline_ = serveInline;
    address_ = "KTLOCAL:vrcstub" + std::to_string(++serial);

    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&server_);
    start.aSlot[1] = AsSlot(address_.c_str());
    start.aSlot[2] = PackU32(8, 16);
    start.aSlot[3] = PackU32(16, serveInline ? 1 : 0);
    StatusCode status = KTComms(&start);
    if (status == KT_OK) {
        // Registered before the client connects, so the first request already finds its handler.
        // The last argument is the pointer that StubOf reads back, so the stub must stay in place
        // until Stop.
        status = RegisterHandler(server_, &VrcEngineStub::Handle, kVrcMsgInitialise, kVrcMsgMatchToDts, nullptr,
                                 this);
    }
    if (status == KT_OK) {
        CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = AsSlot(&client_);
        connect.aSlot[1] = AsSlot(address_.c_str());
        status = KTComms(&connect);
    }
    // Stop closes only the connections that are set, so it fits a failure at any of the steps
    // above.
    if (status != KT_OK) Stop();
    return status;
}

void VrcEngineStub::Stop() {
    if (client_ != nullptr) CloseRaw(client_);
    client_ = nullptr;
    if (server_ != nullptr) {
        CloseRaw(server_);
        server_ = nullptr;
        // Inline servers have no worker threads to wait for. The count covers the whole kernel, so
        // a kernel thread started elsewhere keeps this waiting up to the bound of about ten
        // seconds.
        if (!serveInline_) WaitUntilEquals(&ThreadCount, 0);
    }
}

void VrcEngineStub::Script(uint32_t id, VrcStubScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_[id].push_back(std::move(script));
}

void VrcEngineStub::SetDefault(uint32_t id, VrcStubScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaults_[id] = std::move(script);
}

std::vector<VrcStubRequest> VrcEngineStub::Requests() const {
    // The lock is needed because worker threads may be adding requests; callers get a copy that
    // later requests don't change.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<VrcStubRequest> VrcEngineStub::Requests(uint32_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<VrcStubRequest> selected;
    for (const VrcStubRequest &request : requests_) {
        if (request.id == id) selected.push_back(request);
    }
    return selected;
}

uint32_t VrcEngineStub::AbortsSeen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return aborts_;
}

void VrcEngineStub::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    aborts_ = 0;
}

VrcStubScript VrcEngineStub::TakeScript(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto queued = queued_.find(id);
    if (queued != queued_.end() && !queued->second.empty()) {
        // A queued script is moved out and removed, while a default is copied below and stays for
        // the next request.
        VrcStubScript script = std::move(queued->second.front());
        queued->second.pop_front();
        return script;
    }
    auto fallback = defaults_.find(id);
    return fallback != defaults_.end() ? fallback->second : VrcStubScript{};
}

StatusCode VrcEngineStub::Handle(CommsConnection *connection) {
    // The handler runs inside the messaging layer: nothing may escape it.
    try {
        VrcEngineStub *stub = StubOf(connection, &VrcEngineStub::Handle);
        if (stub == nullptr) return KT_ERR_COMMS_NOT_SERVED;
        return stub->Serve(connection);
    } catch (...) {
        // Every exception is reported with this one status, whatever its cause.
        return KT_ERR_NO_MEMORY;
    }
}

StatusCode VrcEngineStub::Serve(CommsConnection *connection) {
    ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    {
        // The lock ends with this block: TakeScript takes the same non-recursive mutex, and
        // holding it through the sleeps and sends would block a test reading the requests.
        // Recording comes before any reply, so a client that has an answer can already find its
        // request here.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({request.dwId, request.dwVersion, std::move(request.sBody)});
    }
    const VrcStubScript script = TakeScript(request.dwId);
    for (const VrcStubReply &reply : script.replies) {
        if (reply.delayMs != 0) _ThreadSleep(reply.delayMs);
        const StatusCode status = SendReply(connection, reply.id, reply.body);
        // A failed send ends the request with the messaging status; the remaining replies and the
        // script's own status are dropped.
        if (status != KT_OK) return status;
        // Without an "ABORT" in time, or with another message waiting, the script simply goes on
        // with its next reply.
        if (reply.awaitAbort && AwaitAbort(connection)) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++aborts_;
            return script.abortedStatus;
        }
    }
    return script.status;
}

}  // namespace kt::test
