// The suppression sets of a search: separate sets of address records that
// the data set carries beside its main data. A candidate from a set's data
// is scored against that set, the set's rules are evaluated on the set's
// best candidate, its Overlay data looked up, and per set the best match,
// a small result record, the rule results and one value are written into
// the search reply.
//
// Each set's file <data directory>/<file name>.sdp is an Overlay data file
// opened through the Overlay reader (KTWD2Api); the file name comes from
// the client, so it is opened only when the data set declares it
// (EngineIsDeclaredSet).
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "kt_overlay_reader.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// One field of a cached Overlay result: the value's flags, the length of
// the set's field it is a value of (0 when none), and the text (owned).
struct OVResultField {
    uint64_t flags;
    uint64_t fieldLength;
    char *text;
};
struct OVResultItem {
    uint32_t fieldCount;
    OVResultField *fields;         // owned
};
// The Overlay result of one data position.
struct OVResultCacheEntry {
    uint64_t position;
    uint32_t itemCount;
    OVResultItem *items;           // owned
};

// Opens the Overlay reader of the instance (into instance->sources.overlay)
// and the file of every set that names one, in order; the first failure
// ends it. A file name that the data set does not declare, or that is not
// a plain name, gives -1000 and opens nothing more; an open failure is
// returned with "VOV: Unable to open suppression server Overlay set".
StatusCode OpenSuppressionOverlay(EngineInstance *instance, void *dataSetRecord);
// Closes every set and the reader (failures are logged and ignored), and
// frees each set's result data and cache.
void CloseSuppressionOverlay(EngineInstance *instance);

// The result of the set whose code equals the LLD's data id (any case), or
// null when the data id is empty or names no set.
SuppressionResult *ChooseSuppression(EngineInstance *instance, const LLD *lld);
// Empties the set's Overlay cache (its storage kept) before a candidate is
// scored against the set.
void InitSupprMatching(SuppressionResult *result);
// Empties the best match, the rule results and the value, and frees the
// result data; at the start of every search.
void ResetSupprMatch(SuppressionResult *result);
// Evaluates the set's rules on a candidate that became the set's best,
// takes its value from the set's Overlay data and builds the result data.
// Statuses: 0; -1001 for a failed allocation; a lookup's own status.
StatusCode EvaluateSuppression(EngineInstance *instance, const uint8_t *standard, SuppressionResult *result,
                               LLD *lld, const MapEntry *map, uint32_t mapCount, uint64_t *information);
// Appends the suppression part of the search reply to the ReturnBlock, per
// set in order: the best match's LLDString (an empty LLD unless a rule
// held), the result data's (likewise), a u16 per rule (1 held), the u16
// value. 0 or -1001.
StatusCode ReturnSuppression(EngineInstance *instance);

// The Overlay cache of a set's result: the entry of the position or null;
// adds the one result of a lookup under the position (grows by 10 entries;
// -1001 with the entry counted as far as it was copied); frees it all.
OVResultCacheEntry *FindOVResultCacheEntry(SuppressionResult *result, uint64_t position);
StatusCode AddOVResultCacheEntry(SuppressionResult *result, const OverlayReaderResult &lookup,
                                 uint64_t position);
void DestroyOVResultCache(SuppressionResult *result);

}  // namespace kt::engine
