// The verification client's steps that later work fills in (see
// vrc_seams.h): each does the least that keeps the client consistent.
#include "verify/client/vrc_seams.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kernel/kt_bytes.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_tokeniser.h"
#include "verify/client/vrc_instance.h"

namespace kt::vrc {

namespace {

InitialiseBufferWriter gpfnInitialiseWriter = nullptr;

// Appends n bytes written by fill through a FixedByteWriter at the end of
// the buffer. 0 or the status of CheckSendBuffer.
template <typename Fill>
StatusCode AppendToSendBuffer(SendBuffer &buffer, size_t n, Fill fill) {
    const StatusCode status = CheckSendBuffer(buffer, n);
    if (status != KT_OK) return status;
    FixedByteWriter writer(buffer.End(), n);
    fill(writer);
    buffer.Advance(writer.Position());
    return KT_OK;
}

uint32_t LowU32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

StatusCode ReplyUnreadable(const char *what) { return _ErrorSignal(KT_ERR_COMMS_BAD_VALUE, what, 1); }

}  // namespace

void SetInitialiseBufferWriter(InitialiseBufferWriter writer) { gpfnInitialiseWriter = writer; }

InitialiseBufferWriter GetInitialiseBufferWriter() {
    return gpfnInitialiseWriter != nullptr ? gpfnInitialiseWriter : &CreateInitialiseBuffer;
}

StatusCode CreateSearchBuffer(VRCInstance *ptInstance, const UFEngineSearchRequest *ptRequest, uint32_t,
                              SendBuffer &buffer, uint32_t *pbSent) {
    if (ptInstance->tSearch.dwTokenCount == 0) {
        *pbSent = 0;
        return KT_OK;
    }
    const VerifySettings &settings = ptInstance->tSettings;
    const uint64_t flags = ptRequest != nullptr ? ptRequest->qwSearchFlags : 0;
    return AppendToSendBuffer(buffer, 18, [&](FixedByteWriter &writer) {
        writer.PutU32(0);  // address components
        writer.PutU32(0);  // name components
        writer.PutU32(LowU32(settings.iBatchTimeout));
        writer.PutU32(LowU32(settings.iMaxMatches));
        writer.PutU16(static_cast<uint16_t>((flags >> 1) & 1u));
    });
}

StatusCode RebuildReturnableAddress(VRCInstance *ptInstance, const uint8_t *pbyReply, uint64_t qwLength) {
    VrcSearchState &search = ptInstance->tSearch;
    ByteReader reader(pbyReply, static_cast<size_t>(qwLength));
    const std::string_view setName = reader.GetCString();
    const uint32_t count = reader.GetU32();
    const uint16_t verifyLevel = reader.GetU16();
    const uint16_t maximum = reader.GetU16();
    const uint16_t third = reader.GetU16();
    if (!reader.Ok()) return ReplyUnreadable("VRC: Reply header incomplete");
    const size_t kept = std::min(setName.size(), sizeof search.sReplyHeader - 1);
    std::memcpy(search.sReplyHeader, setName.data(), kept);
    search.sReplyHeader[kept] = '\0';
    search.dwVerifyLevel = verifyLevel;
    search.bMaximumReached = maximum != 0 ? 1 : 0;
    search.dwReplyFlag3 = third != 0 ? 1 : 0;
    if (count != 0) return ReplyUnreadable("VRC: Returned matches cannot be read");
    return KT_OK;
}

StatusCode RebuildDTSDataPositions(VRCInstance *, const uint8_t *, uint64_t) { return KT_OK; }

int CheckMatchValidity(const VRCMatch *) { return 0; }

StatusCode PrepareMatches(VRCInstance *) { return KT_OK; }

}  // namespace kt::vrc
