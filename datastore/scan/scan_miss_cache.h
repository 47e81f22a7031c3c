// The term scans' records that matched nothing, by content (ScanMissCache of
// scan_attempt_memo.h): the signature of a scan's input and options, the key
// of a record, and the look-up and keeping of keys.
#pragma once

#include <cstdint>

#include "datastore/scan/scan_attempt_memo.h"
#include "datastore/scan/scan_context.h"

namespace kt::store {

struct StoreInstance;

// The key of one record.
struct ScanMissKey {
    uint32_t dwLength = 0;
    uint32_t dwHash = 0;
    char acKey[kScanMissKeyBytes];
};

// A term scan begins: the cache's entries stay when the scan's signature
// (input text, eligible elements, prefixes, term, uncounted and
// abbreviating elements, approximate terms, range and split options) is the last term scan's, and
// are emptied otherwise; a signature too long to hold leaves the cache
// unused by the scan. Any other scan leaves it unused (BeginOtherScanMisses).
void BeginTermScanMisses(StoreInstance *instance, const ScanContext &context);
void BeginOtherScanMisses(StoreInstance *instance);

// The key of the record of the relevant frames of path (leaf first) in the
// pass; false when the record cannot be kept (a range, a level of an
// additional data set, or a key longer than the room).
bool MakeScanMissKey(ScanFrame *const *path, uint32_t frames, uint32_t pass, ScanMissKey *key);

// The set of the cache's slots that may hold the key under the running
// scan's signature (the sets of kScanMissWays slots each, scan_attempt_memo.h).
uint32_t ScanMissSet(const ScanMissCache &cache, const ScanMissKey &key);

// The keys given to these two come from MakeScanMissKey (with their zeros
// up to the next whole word).
// Whether the running scan uses the cache and holds the key.
bool KnownScanMiss(const StoreInstance *instance, const ScanMissKey &key);
// Keeps the key in its set: in an empty way, else in place of the key the
// set took longest ago.
void AddScanMiss(StoreInstance *instance, const ScanMissKey &key);

}  // namespace kt::store
