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
#include <string>
#include <string_view>
#include <vector>

#include "kt_base.h"
#include "support/hosts/scripted_glue_stub.h"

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
using VrcStubRequest = ScriptedGlueRequest;

// The replies of one search result: 2853, then the reply bytes cut into
// chunks of at most chunkSize bytes, each sent as 2857 but the last, sent
// as 2851 (an empty reply gives one empty 2851).
std::vector<VrcStubReply> VrcChunkedReply(std::string_view reply, size_t chunkSize, bool withStarted = true);
// The same cut into chunkCount messages (fewer when the reply has fewer
// bytes), all but the last of the same size: 2853, 2857..., 2851.
std::vector<VrcStubReply> VrcReplyInChunks(std::string_view reply, size_t chunkCount);

// The scripted glue stand-in set up as the engine's: ids 2802 to 2804,
// addresses "KTLOCAL:vrcstub<n>", the client's abort is id 0 with the body
// "ABORT" and its NUL.
class VrcEngineStub : private ScriptedGlueStub {
public:
    VrcEngineStub();

    // ScriptedGlueStub::Start; by default requests are served in the
    // client's thread.
    StatusCode Start(bool serveInline = true) { return ScriptedGlueStub::Start(serveInline); }
    // As ScriptedGlueStub's: Stop (called by the destructor; must run
    // before the kernel stops), the client connection for the OpenEngine
    // request, every request received (oldest first; of one id), and
    // forgetting them.
    using ScriptedGlueStub::ClearRequests;
    using ScriptedGlueStub::Connection;
    using ScriptedGlueStub::Requests;
    using ScriptedGlueStub::Stop;

    // Queues a script for the next request with that id (used once, in order).
    void Script(uint32_t id, const VrcStubScript &script);
    // The script used for requests with that id when none is queued
    // (without one: no replies, status 0).
    void SetDefault(uint32_t id, const VrcStubScript &script);
    // Replays one engine reply: every search (2803) is answered with the
    // reply in chunkCount chunks (VrcReplyInChunks), every ZIP-to-DTS
    // request (2804) with a 2855 of the positions (ZipToDtsBody).
    void ReplayReply(std::string_view reply, size_t chunkCount, const std::vector<uint32_t> &zipToDts = {});
    // The number of "ABORT" messages seen while awaiting one.
    uint32_t AbortsSeen() const { return StopsSeen(); }
};

// The body of message 2855 for the positions, as the engine writes it
// (u16 count, then the u32 data positions; at most 128).
std::vector<uint8_t> ZipToDtsBody(const std::vector<uint32_t> &positions);

}  // namespace kt::test
