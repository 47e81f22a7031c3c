// Services around one candidate: the mistake checks (an element whose data
// text differs from the mapped input by more than the allowed distance),
// the merging of several source tags into one target tag for the scoring
// and its undoing, and the leaf tests of the data tree.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

struct EngineInstance;

// A merged text joins at most this many source texts; further sources of
// the same record are not joined (and are never credited).
inline constexpr uint32_t kTagMergeMaxSources = 6;
// Merge records whose targets are saved per candidate; the initialise
// reader refuses more (so none goes unmerged).
inline constexpr uint32_t kTagMergeMaxRecords = 16;

// What the merge changed for one merge record.
struct SavedTag {
    uint32_t state;                // 0 untouched, 1 target replaced, 2 target added
    char *text;                    // owned: the target's own text (may be null)
    uint32_t matchNumber;          // the target's match number before the merge
};
// One per candidate, owned by the caller; each merge record keeps its own
// target. Zero-initialised before first use.
struct SavedTagRecord {
    SavedTag tags[kTagMergeMaxRecords];
};

// found: the candidate holds a non-empty text of the element; matched: one
// such text agrees with the mapped input within distance.
void CompareElements(EngineInstance *instance, const LLD *candidate, const MapEntry *map, uint32_t mapCount,
                     uint32_t objectCode, uint32_t level, uint32_t tag, uint32_t elementInstance, uint32_t distance,
                     uint32_t *found, uint32_t *matched);
// ORs the bits of each mistake check whose element is present but mismatched.
void CheckMistakes(EngineInstance *instance, const LLD *candidate, const MapEntry *map, uint32_t mapCount,
                   uint64_t *information);

// Offers the source texts of every merge record as alternatives of its
// target tag: 0, or -1001.
StatusCode MergeDataTags(EngineInstance *instance, LLD *candidate, SavedTagRecord *saved);
// Restores the targets and credits the matched source (map entries of the
// target re-pointed to it): 0, or -1001.
StatusCode UnmergeDataTags(EngineInstance *instance, LLD *candidate, SavedTagRecord *saved, MapEntry *map,
                           uint32_t mapCount);
// Frees what a saved-tag record still owns and empties it.
void ReleaseSavedTags(SavedTagRecord *saved);

// Whether the store's position has no child: leaf 1 and status 0 when a
// move down finds none; else the status of moving back up.
StatusCode CheckAtLeaf(void *store, uint32_t *leaf);
// The tree-leaf flag of the first level at the data position, else 0.
uint32_t IsDTSLeaf(const LLD *lld, uint64_t position);

}  // namespace kt::engine
