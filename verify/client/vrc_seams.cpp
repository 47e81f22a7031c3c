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

StatusCode PerformSgpPostprocessing(VRCInstance *, VRCMatch *) { return KT_OK; }

StatusCode PerformAusPostprocessing(VRCInstance *, VRCMatch *) { return KT_OK; }

StatusCode PerformFraPostprocessing(VRCInstance *, VRCMatch *) { return KT_OK; }

StatusCode FRX_EnhanceAddress(VRCInstance *, VRCMatch *, FormatSpec *) { return KT_OK; }

}  // namespace kt::vrc
