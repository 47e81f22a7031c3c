// The session's layout list: made sure to exist (room for ten entries more
// at a time, entries cleared) and deleted with every entry's specification.
#pragma once

#include "capture/uf_instance.h"
#include "kt_base.h"

namespace kt::capture {

inline constexpr uint32_t kLayoutGrowth = 10;

// Makes sure the layout array exists with room for at least one entry;
// -1001 when it cannot be allocated.
StatusCode EnsureLayoutArray(UFInstance *session);
// Frees every entry's specification and the array; count and current 0.
void DeleteLayoutArray(UFInstance *session);

}  // namespace kt::capture
