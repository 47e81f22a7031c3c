// The verification engine stand-in: the scripted glue stub set up with the
// engine's ids and abort message, and the chunked-reply builder.
#include "support/engine/vrc_engine_stub.h"

#include <memory>

#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/glue/engine_search_read.h"

namespace kt::test {
namespace {

constexpr uint32_t kVrcStubAbortId = 0;
constexpr char kVrcStubAbortBody[] = "ABORT";  // sent with its NUL: 6 bytes

ScriptedGlueConfig VrcStubConfig() {
    ScriptedGlueConfig config;
    config.firstId = kVrcMsgInitialise;
    config.lastId = kVrcMsgMatchToDts;
    config.addressPrefix = "KTLOCAL:vrcstub";
    config.stopBody.assign(kVrcStubAbortBody, sizeof kVrcStubAbortBody);
    config.stopId = kVrcStubAbortId;
    return config;
}

// The engine's replies are sent as message version 0.
ScriptedGlueScript VrcStubScripted(const VrcStubScript &script) {
    // The braces fill the scripted replies, the status and the aborted status in that order; the
    // replies start empty and are converted one by one below.
    ScriptedGlueScript scripted{{}, script.status, script.abortedStatus};
    scripted.replies.reserve(script.replies.size());
    for (const VrcStubReply &reply : script.replies) {
        scripted.replies.push_back({reply.id, reply.body, 0, reply.delayMs, reply.awaitAbort});
    }
    return scripted;
}

}  // namespace

std::vector<VrcStubReply> VrcChunkedReply(std::string_view reply, size_t chunkSize, bool withStarted) {
    std::vector<VrcStubReply> replies;
    if (withStarted) replies.push_back({kVrcReplyStarted, "", 0, false});
    // A chunk size of 0 would take nothing on each pass and never end. One more than the length is
    // at least 1 even for an empty reply, and puts the whole reply in one last chunk.
    if (chunkSize == 0) chunkSize = reply.size() + 1;
    // The body runs before the test, so an empty reply still yields its one empty last chunk.
    do {
        const size_t take = reply.size() < chunkSize ? reply.size() : chunkSize;
        // Compared before the prefix is removed, so take is measured against what is still unsent.
        // Six bytes in chunks of 3 give 3 of 6 (a chunk), then 3 of 3 (the last one), with no
        // empty message after them.
        const bool last = take == reply.size();
        replies.push_back({last ? kVrcReplyLastChunk : kVrcReplyChunk, std::string(reply.substr(0, take)), 0, false});
        reply.remove_prefix(take);
    } while (!reply.empty());
    return replies;
}

std::vector<VrcStubReply> VrcReplyInChunks(std::string_view reply, size_t chunkCount) {
    if (chunkCount == 0) chunkCount = 1;
    // Rounds the chunk size up: 10 bytes in 4 chunks give size 3, cut as 3, 3, 3, 1. Rounding can
    // also lower the count: 5 bytes in 4 give size 2, cut as 2, 2, 1. An empty reply gives size 0,
    // which VrcChunkedReply handles.
    return VrcChunkedReply(reply, (reply.size() + chunkCount - 1) / chunkCount);
}

VrcEngineStub::VrcEngineStub() : ScriptedGlueStub(VrcStubConfig()) {}

// Lets the engine's own writer build the body on a temporary instance. When the writer fails, the
// result is an empty vector, with no other sign of the failure.
std::vector<uint8_t> ZipToDtsBody(const std::vector<uint32_t> &positions) {
    auto instance = std::make_unique<kt::engine::EngineInstance>();
    const std::vector<uint64_t> wide(positions.begin(), positions.end());
    std::vector<uint8_t> body;
    if (kt::engine::WriteZipDTSReply(instance.get(), wide.data(), static_cast<uint32_t>(wide.size())) == KT_OK)
        body.assign(instance->reply.data, instance->reply.data + instance->reply.used);
    // The reply bytes were copied into body above, so they outlast the instance; the unique_ptr
    // still frees the object itself.
    kt::engine::ReleaseEngineInstance(instance.get());
    return body;
}

void VrcEngineStub::Script(uint32_t id, const VrcStubScript &script) {
    // The base must be named, because this Script hides the one it inherits.
    ScriptedGlueStub::Script(id, VrcStubScripted(script));
}

void VrcEngineStub::SetDefault(uint32_t id, const VrcStubScript &script) {
    ScriptedGlueStub::SetDefault(id, VrcStubScripted(script));
}

void VrcEngineStub::ReplayReply(std::string_view reply, size_t chunkCount, const std::vector<uint32_t> &zipToDts) {
    // Set as a default, not queued, so it answers any number of searches; a script queued for the
    // same id is used first.
    SetDefault(kVrcMsgSearch, VrcStubScript{VrcReplyInChunks(reply, chunkCount), KT_OK, KT_OK});
    const std::vector<uint8_t> body = ZipToDtsBody(zipToDts);
    // Built from a pair of iterators, so zero bytes in the binary body are kept.
    VrcStubReply answer{kVrcReplyZipToDts, std::string(body.begin(), body.end()), 0, false};
    SetDefault(kVrcMsgMatchToDts, VrcStubScript{{answer}, KT_OK, KT_OK});
}

}  // namespace kt::test
