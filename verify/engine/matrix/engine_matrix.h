// The match matrix of one candidate: every element instance of the
// candidate (a DataItem of the instance's score array) compared with every
// input token it may match, cells that compete for the same input words
// settled by contests, three repair passes over the result, and the list
// of scored cells (the matrix order) that the candidate scoring sorts and
// maps. All arrays belong to the EngineInstance and only grow.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"

namespace kt::engine {

struct EngineInstance;
struct EngineToken;

// Size of the standard match block: one byte per element instance,
// (((ObjectCode x 4 + level) x 13 + tag) x 5 + instance), ObjectCodes 0-11.
inline constexpr uint32_t kMatrixBlockInstances = 5;
inline constexpr uint32_t kMatrixBlockSize = 12 * 4 * 13 * kMatrixBlockInstances;
// Contestants of one token, items waiting for comparison, list lengths.
inline constexpr uint32_t kConflictArrayEntries = 256;
inline constexpr uint32_t kScoreStackEntries = 255;
inline constexpr uint32_t kMatrixRepairEntries = 16;
// Most comparisons of one item within one token pass.
inline constexpr uint32_t kMatrixCompareLimit = 10;
// The score array grows by this many items; the tracing array holds this
// many entries per item.
inline constexpr uint64_t kScoreItemStep = 16;
inline constexpr uint64_t kScoreTracingPerItem = 32;

// Grows the score array (16 items at a time, new items zeroed) until it
// holds count items; -1001 "Unable to reallocate score array", unchanged.
StatusCode ReserveDataItems(EngineInstance *instance, uint64_t count);
// Grows the matrix and the matrix order to cells entries (new space
// zeroed) and records the capacity; -1001 "Failed to allocate match
// matrix" / "Failed to allocate matrix order" with the arrays unchanged.
StatusCode ReserveMatrix(EngineInstance *instance, uint64_t cells);
// Moves the candidate's objects whose ObjectCode is in ScoreObjectOrder to
// the front of its object array, in that list's order.
void OrderObjects(const EngineInstance *instance, LLD *lld);
// 1 and the position of the first item-order entry matching the element
// instance (sub-item 0xffff in the entry matches any), else 0.
uint32_t FindOrderPosition(const EngineInstance *instance, uint32_t objectCode, uint32_t level, uint32_t tag,
                           uint32_t instanceNumber, uint32_t *position);

// Builds the matrix of the candidate against tokens[0, tokenCount).
// standardBlock: kMatrixBlockSize zeroed bytes (the instance's weighted
// block is marked too when weighting is configured). *itemCount gets the
// items built (also on failure), *orderCount the cells of the matrix order
// (0 on failure); *premiseMismatches grows by the mismatches found.
// atStreet: the candidate is scored as a street; partialKind 0 full
// scoring, 1-3 partial at premise, street, place level. The candidate's
// objects are reordered and its range match texts move into the items.
// 0, -1001, or a status of the item comparison or the work lists.
StatusCode BuildMatchMatrix(EngineInstance *instance, LLD *lld, EngineToken *tokens, uint64_t tokenCount,
                            uint8_t *standardBlock, uint64_t *itemCount, uint64_t *orderCount,
                            uint32_t *ambiguousRange, uint32_t *premiseMismatches, uint32_t atStreet,
                            uint32_t partialKind);

}  // namespace kt::engine
