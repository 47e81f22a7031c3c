// The verification client's steps that later work fills in (see
// vrc_seams.h): each does the least that keeps the client consistent.
#include "verify/client/vrc_seams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "kernel/kt_bytes.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_tokeniser.h"
#include "verify/client/search_buffer_codec.h"
#include "verify/client/vrc_instance.h"

namespace kt::vrc {

namespace {

InitialiseBufferWriter gpfnInitialiseWriter = nullptr;

StatusCode ReplyUnreadable(const char *what) { return _ErrorSignal(KT_ERR_COMMS_BAD_VALUE, what, 1); }

}  // namespace

void SetInitialiseBufferWriter(InitialiseBufferWriter writer) { gpfnInitialiseWriter = writer; }

InitialiseBufferWriter GetInitialiseBufferWriter() {
    return gpfnInitialiseWriter != nullptr ? gpfnInitialiseWriter : &CreateInitialiseBuffer;
}

bool PerformAusMidprocessing(VRCInstance *) { return true; }

StatusCode PerformAusPreprocessing(VRCInstance *, const char *) { return KT_OK; }

StatusCode AddUSPSBuffer(VRCInstance *ptInstance, SendBuffer &buffer) {
    const std::string_view empty;
    const std::array<std::string_view, kSearchUsaLines> lines{
        ptInstance->tSettings.sStandardizedOutputFile, empty, empty, empty, empty, empty, empty};
    return EncodeSearchUsaBlock(buffer, lines,
                                static_cast<uint16_t>(ptInstance->tSettings.bMatchToDTSWanted != 0 ? 1 : 0));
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
