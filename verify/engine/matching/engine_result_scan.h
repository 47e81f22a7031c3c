// Scanning below a street candidate for its results: the store's term scan
// driven by the premise stack (with its match and abort callbacks), the
// walk through only children below the candidate, the scoring of one leaf
// and the visited lists that keep a record from being scored twice.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// What the store hands back to the scan callbacks. abortCount counts the
// calls of the abort callback of one scan.
struct ScanCallbackData {
    EngineInstance *instance;
    int32_t streetAmbiguity;
    uint64_t abortCount;
};

// The answer of a callback, and of ScanForResults, that ends the scan
// without error: the scoring asked to stop, or the search timed out or was
// terminated.
inline constexpr StatusCode kScanStopped = -1;
// Request version of the term scan.
inline constexpr uint32_t kTermScanVersion = 5;
// A progress message goes out whenever a visited list reaches a multiple
// of this count.
inline constexpr uint64_t kVisitedProgressStep = 100;

// Finds, merges and scores the results below (or, with isResult, at) the
// data position. mapCount and stepValue are passed in and given back.
// 0, a status of the store or the scoring, -1001, or kScanStopped.
StatusCode ScanForResults(EngineInstance *instance, int32_t stepObject, uint64_t position, int32_t streetAmbiguity,
                          uint32_t isResult, MapEntry *map, uint32_t *mapCount, int32_t *stepValue);

// Records the position in the list; *visited 1 when it was there already.
// Grows the list by 8 (-1001, list unchanged); every 100th entry sends
// "Drilling (level %ld)" as progress (message 2852). 0 or a status.
StatusCode VisitDataPoint(EngineInstance *instance, VisitedList *list, uint64_t position, int32_t streetAmbiguity,
                          uint32_t *visited);

// The visited list of a record that no suppression set claims: the first
// for a postcode step without SieveScoreGeneric, else the second.
VisitedList *DefaultVisitedList(EngineInstance *instance);

// The store's callbacks of the term scan (userData: ScanCallbackData).
StatusCode ScanMatchCallback(void *userData, MatchItem *items, uint32_t count, const char *rangeText, int leaf,
                             LLD *lld);
StatusCode ScanAbortCallback(void *userData, uint64_t subtreeEnd, uint64_t stopPosition);

// Walks down through only children below the position and scores the leaf
// reached; with nullsWanted also scores one null child (ObjectCode 9).
// 0 or a status other than the store's "nothing there".
StatusCode DrillForResults(EngineInstance *instance, uint64_t position, int32_t streetAmbiguity,
                           uint32_t nullsWanted);
// Reads and scores the record at the position unless its visited list has
// it; didMarking lets the Australian rules take the position over.
StatusCode ScoreLeaf(EngineInstance *instance, uint64_t position, int32_t streetAmbiguity, uint32_t didMarking);

}  // namespace kt::engine
