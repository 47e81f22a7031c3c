// The session's layout list: made sure to exist, grown ten entries at a time
// (entries cleared), cut back to a number of entries kept, deleted with every
// entry's specification; and the records the layout operations hand out
// (the line information of Layout, the example address of Example).
#pragma once

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"

namespace kt::capture {

inline constexpr uint32_t kLayoutGrowth = 10;

// Makes sure the layout array exists with room for at least one entry;
// -1001 when it cannot be allocated.
StatusCode EnsureLayoutArray(UFInstance *session);
// Makes room for one more entry: when every allocated entry is in use the
// array grows by ten cleared entries. -1001 "Reallocating layout block" on
// failure, the array and its count then as they were.
StatusCode CheckLayoutAllocated(UFInstance *session);
// Frees the line information array and deletes the entries from the last
// down to index keep; the count becomes keep when it was larger. The array
// itself stays.
void DeleteLayoutArray(UFInstance *session, uint32_t keep);
// Deletes every entry, the array and the records handed out from it; count
// and current 0.
void DeleteLayoutArray(UFInstance *session);

// The line information array that the last Layout handed out (owned by the
// session; NULL when none), and the session's example address record.
UFLayoutLineInfo *&LayoutLineInfo(UFInstance *session);
AddressRecord &ExampleAddress(UFInstance *session);

}  // namespace kt::capture
