// Ordering of match-matrix cells: the contest order of cells that compete
// for the same words of one input token (CompareConflict, the comparator of
// the conflict list), the displacement record that some contest outcomes
// leave for the matrix repair passes, and the final sort of a candidate's
// matrix order (SortMatchMatrix) that decides which of several equally good
// cells is mapped first.
//
// Neither ordering is a strict weak order (several rules look at third
// cells or record side effects), so both run only where they were made to
// run: the comparator inside the kernel list's sorted insertion, the sort as
// a fixed sequence of exchange sorts.
#pragma once

#include <cstdint>

#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace kt::engine {

// Street instances with a French contest rank and sort weight; instances
// past the table rank after every built-in one with weight 1.
inline constexpr uint32_t kFrenchStreetInstances = 5;
// Contest rank of a French street instance (lower wins a contest).
uint32_t FrenchStreetRank(uint32_t instanceNumber);
// Sort weight of a French street instance (score x weight orders runs).
uint32_t FrenchStreetWeight(uint32_t instanceNumber);

// Enters {winner, displaced, start, end} in the instance's displacement
// list: first drops one entry whose displaced cell scores the displaced
// cell's element instance on another token, then appends while the list
// holds fewer than 16 entries and marks both cells displaced. A full list
// records nothing.
void RecordDisplacement(EngineInstance *instance, uint64_t winner, uint64_t displaced, int32_t start, int32_t end);

// The fixed outcome of the override rules of the given kind for the cells
// of two conflict entries: -1 the new entry's cell first, 1 the listed
// one's, 0 no rule names the pair. Elements compare exactly.
int ConflictOverrideRule(const ConflictEntry &added, const ConflictEntry &listed, const ConflictOverride *overrides,
                         uint32_t count, const MatrixCell *cells, uint32_t kind);

// 1 when the two cells' elements form a sort-reverse pair, in either order.
uint32_t ReverseTokenOrder(const EngineInstance *instance, const MatrixCell &a, const MatrixCell &b);

// Reorders the first *count entries of the instance's matrix order (cell
// indexes into its matrix) best first; for FRX street cells outside the
// best run of street instances leave the order and *count falls.
void SortMatchMatrix(EngineInstance *instance, uint64_t *count, const EngineToken *tokens, uint64_t tokenCount);

// The sort's restrict-position phase: moves a cell of a rule's second
// element in front of the rule's first element where their tokens break
// the rule's side.
void RestrictPositionPass(EngineInstance *instance, uint64_t count);
// The sort's premise-side phase (NumberAssociation 1 or 2): brings forward
// a premise cell that stands beside the street it belongs to.
void PremiseSidePass(EngineInstance *instance, uint64_t count);

}  // namespace kt::engine
