// France: the reconciliation of the dictionary terms fed back to the input
// items. Each item's feedback entries are sorted by start position; the
// walk combines one term per item into nested data subtrees and records
// each combination that holds a place and a street-like or postcode term.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "verify/engine/stages/engine_dictionary.h"

namespace kt::engine {

// ObjectCodes the walk keeps level bits for (0-12).
inline constexpr uint32_t kFrxReconcileObjectCodes = 13;

// One recorded combination: the data position it ends at, the average edit
// distance scaled by the item count, and how many terms it joins.
struct FrxReconciledEntry {
    uint64_t position;
    uint64_t averageDistance;
    uint64_t termCount;

    bool operator==(const FrxReconciledEntry &) const = default;
};

// The combinations of one reconciliation, in the order recorded.
struct FrxReconciledTerms {
    kt::Vector<FrxReconciledEntry> entries;
    uint64_t highestTermCount = 0;
    uint64_t lowestAverageDistance = 100;
};

// One item's feedback entries, sorted by SortFeedbackArray.
struct FrxFeedbackView {
    const DictionaryFeedbackEntry *entries;
    uint64_t count;
};

// Receives the start of a candidate that belongs in a partial-match array
// (levelFlag 0x40 place level, 0x1 premise level); a non-zero status ends
// the walk.
using FrxPartialSink = StatusCode (*)(void *context, uint64_t levelFlag, uint64_t position);

// Walks the items' entries and fills out (emptied first). The sink may be
// null. -1001 "Match reconciliation" when the list cannot grow, else the
// sink's status or 0.
StatusCode FRXReconcileFeedback(std::span<const FrxFeedbackView> items, FrxReconciledTerms &out,
                                FrxPartialSink sink, void *context);

// 1 when the entry's term count and average distance are close enough to
// the best of the list to be scored: the highest term count, or one less
// with an average distance at most one above the lowest.
uint32_t FRXReconciledWorthScoring(const FrxReconciledTerms &terms, const FrxReconciledEntry &entry);

// Reconciles the feedback of the instance's address tokens (sorting any
// unsorted array first) into out.
StatusCode FRXReconcileInstance(EngineInstance *instance, FrxReconciledTerms &out);

}  // namespace kt::engine
