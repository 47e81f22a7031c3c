// The verification client's steps that later work fills in (see
// vrc_seams.h): each does the least that keeps the client consistent.
#include "verify/client/vrc_seams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_tokeniser.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/client/vrc_instance.h"

namespace kt::vrc {

namespace {

InitialiseBufferWriter gpfnInitialiseWriter = nullptr;

}  // namespace

void SetInitialiseBufferWriter(InitialiseBufferWriter writer) { gpfnInitialiseWriter = writer; }

InitialiseBufferWriter GetInitialiseBufferWriter() {
    return gpfnInitialiseWriter != nullptr ? gpfnInitialiseWriter : &CreateInitialiseBuffer;
}

}  // namespace kt::vrc
