// The suppression client plugin of the Overlay client: it completes the
// result of a suppression set with the values that the verification engine
// recorded in the matched address (object 15, the level numbered by the
// set's index, tag number = field index).
//
// Depends on the kernel (memory, errors) and the client's records
// (overlay/client/dcp_client.h) only.
#pragma once

#include <cstdint>

#include "kt_overlay.h"

namespace kt::overlay::dcp {

// Request 0 describes nothing (suppression sets are described by the
// server) and gives 0; request 1 completes the lookup's result (see the
// source for the steps); any other request gives 0. Out of memory: -1001
// with a detail text, stopping at the first failure (what was built stays
// in the result for the client to free).
StatusCode GBRSuppressPlugin(uint64_t request, void *record, void *third);

}  // namespace kt::overlay::dcp
