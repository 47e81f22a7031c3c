// A match attempt in two steps, for a walk that asks whether a record is a
// known miss before it sets up the frame the attempt is made at:
// AttemptToMatch at a frame is KnownMiss and, when that says no, the match
// of the path it collected.
#pragma once

#include <cstdint>

#include "datastore/scan/scan_context.h"
#include "datastore/scan/scan_miss_cache.h"

namespace kt::store {

// The frames of an attempt's path from its frame up, and the key of its
// record when the term scan's cache of misses is in use.
struct AttemptPath {
    ScanFrame *frames[kMaxScanDepth];
    uint32_t count = 0;
    bool keyed = false;
    ScanMissKey key;
};

// Whether the record of the relevant frames from frame up is known to match
// nothing: the record the scan remembers as its last miss, or a kept key of
// the term scan. Calls and changes nothing; when it says no, path holds the
// frames and the key.
bool KnownMiss(StoreInstance *instance, const ScanContext *context, ScanFrame *frame, uint32_t pass,
               AttemptPath *path);

// The attempt at frame, a frame that is not relevant, whose parent's path
// KnownMiss filled (and said no): frame takes no part in the record, so
// the parent's answer was its own. Matches as AttemptToMatch at frame does
// after a no; path gets frame in front.
StatusCode MatchBelow(StoreInstance *instance, const ScanContext *context, ScanFrame *frame, AttemptPath *path,
                      int *found, int leaf, uint32_t pass);

}  // namespace kt::store
