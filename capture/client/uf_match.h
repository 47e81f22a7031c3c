// Refining a held list at the client: one entry matched against the new
// text, the entries that still match copied into the refine list.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture_records.h"
#include "kt_match.h"

namespace kt::capture {

// items/capacity: the caller's MatchItem array for the whole refine (owned
// by the caller, grown here with the kernel allocator).
StatusCode MatchingUFData(UFInstance *session, Picklist *list, PicklistItem *entry, const char *text, MatchItem **items,
                          uint32_t *capacity, Picklist *refine, int poBoxMatching);

}  // namespace kt::capture
