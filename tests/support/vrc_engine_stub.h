// A stand-in for the verification engine's server glue, for tests and
// benchmarks of the verification client: an in-process server whose
// handler serves messages 2802 to 2804, records each request (id, version,
// body) and answers with scripted replies (2853 search started, 2852
// progress, 2857 reply chunks, 2851 last chunk, 2856 log text, or any other
// id) before returning a scripted status. One client is connected; it is
// the connection a test hands to OpenEngine. Needs the kernel started; no
// test framework is used, so benchmarks can use it as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kt_base.h"
#include "kt_comms.h"

namespace kt::test {

// Message ids of the engine's conversation.
inline constexpr uint32_t kVrcMsgInitialise = 2802;
inline constexpr uint32_t kVrcMsgSearch = 2803;
inline constexpr uint32_t kVrcMsgMatchToDts = 2804;
inline constexpr uint32_t kVrcReplyLastChunk = 2851;
inline constexpr uint32_t kVrcReplyProgress = 2852;
inline constexpr uint32_t kVrcReplyStarted = 2853;
inline constexpr uint32_t kVrcReplyZipToDts = 2855;
inline constexpr uint32_t kVrcReplyLogText = 2856;
inline constexpr uint32_t kVrcReplyChunk = 2857;

// One reply the stub sends.
struct VrcStubReply {
    uint32_t id = 0;
    std::string body;
    uint32_t delayMs = 0;       // pause before sending (a progress message after a time limit)
    bool awaitAbort = false;    // after sending, wait (bounded) for the client's "ABORT" message;
                                // when it comes the request ends there (worker-thread servers only)
};

// The answer to one request: the replies in order, then the handler's status.
struct VrcStubScript {
    std::vector<VrcStubReply> replies;
    StatusCode status = KT_OK;
    StatusCode abortedStatus = KT_OK;  // returned instead when an awaited "ABORT" came
};

// A request the stub received.
struct VrcStubRequest {
    uint32_t id = 0;
    uint32_t version = 0;
    std::string body;
};

// The replies of one search result: 2853, then the reply bytes cut into
// chunks of at most chunkSize bytes, each sent as 2857 but the last, sent
// as 2851 (an empty reply gives one empty 2851).
std::vector<VrcStubReply> VrcChunkedReply(std::string_view reply, size_t chunkSize, bool withStarted = true);
// The same cut into chunkCount messages (fewer when the reply has fewer
// bytes), all but the last of the same size: 2853, 2857..., 2851.
std::vector<VrcStubReply> VrcReplyInChunks(std::string_view reply, size_t chunkCount);

class VrcEngineStub {
public:
    VrcEngineStub() = default;
    ~VrcEngineStub() { Stop(); }
    VrcEngineStub(const VrcEngineStub &) = delete;
    VrcEngineStub &operator=(const VrcEngineStub &) = delete;

    // Starts the server (a new "KTLOCAL:" address; requests served in the
    // client's thread, or in the server's worker threads), registers the
    // handler for 2802 to 2804 and connects the client. 0 or the first
    // failing messaging status (everything opened is closed again).
    StatusCode Start(bool serveInline = true);
    // Closes the client and the server and waits (bounded) for the server's
    // threads to end. Called by the destructor; must run before the kernel
    // stops.
    void Stop();

    // The client connection, for the OpenEngine request.
    CommsConnection *Connection() const { return client_; }

    // Queues a script for the next request with that id (used once, in order).
    void Script(uint32_t id, VrcStubScript script);
    // The script used for requests with that id when none is queued
    // (without one: no replies, status 0).
    void SetDefault(uint32_t id, VrcStubScript script);
    // Replays one engine reply: every search (2803) is answered with the
    // reply in chunkCount chunks (VrcReplyInChunks), every ZIP-to-DTS
    // request (2804) with a 2855 of the positions (WriteZipToDtsReply).
    void ReplayReply(std::string_view reply, size_t chunkCount, const std::vector<uint32_t> &zipToDts = {});

    // Every request received so far, oldest first; of one id.
    std::vector<VrcStubRequest> Requests() const;
    std::vector<VrcStubRequest> Requests(uint32_t id) const;
    // The number of "ABORT" messages seen while awaiting one.
    uint32_t AbortsSeen() const;
    void ClearRequests();

private:
    static StatusCode Handle(CommsConnection *connection);
    StatusCode Serve(CommsConnection *connection);
    VrcStubScript TakeScript(uint32_t id);

    mutable std::mutex mutex_;
    std::map<uint32_t, std::deque<VrcStubScript>> queued_;
    std::map<uint32_t, VrcStubScript> defaults_;
    std::vector<VrcStubRequest> requests_;
    uint32_t aborts_ = 0;
    bool serveInline_ = true;
    std::string address_;
    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
};

}  // namespace kt::test
