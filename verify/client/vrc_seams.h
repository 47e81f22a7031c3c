// The steps of the verification client that later work fills in, each
// behind its own function so that it can be replaced alone: the country
// rules' steps of the search request (2803); the rebuild of the engine's reply into matches;
// the checks and preparation of the matches. Also the test hook through
// which OpenEngine's initialise writer can be stood in for.
// Until replaced they do the least that keeps the client consistent (see
// each contract).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_ini.h"
#include "kt_lld.h"
#include "verify/client/init/vrc_send_buffer.h"
#include "verify/client/results/vrc_match.h"
#include "verify/client/settings/vrc_settings.h"
#include "verify/client/init/vrc_init_buffer.h"
#include "verify/client/results/vrc_reply_rebuild.h"

struct VRCInstance;

namespace kt::vrc {

// ---- Request bodies -------------------------------------------------------

// Test seam: OpenEngine writes the 2802 body through writer instead of
// CreateInitialiseBuffer; nullptr restores CreateInitialiseBuffer.
using InitialiseBufferWriter = StatusCode (*)(VRCInstance *ptInstance, SendBuffer &buffer);
void SetInitialiseBufferWriter(InitialiseBufferWriter writer);
InitialiseBufferWriter GetInitialiseBufferWriter();

// Test seam: milliseconds added to a search's elapsed time when its
// overall time limit is checked, so that a test can make any limit pass
// without waiting for it. 0 (the library's own value) reads the clock as
// it is.
extern uint64_t g_vrcClockAheadMs;

// Search request steps of the country rules (until those are written).

}  // namespace kt::vrc
