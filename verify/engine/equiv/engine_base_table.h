// The base table of an input component: the component text cut into the
// words of the equivalence store, with every word's classes indexed so
// that the item comparison can ask, for a class met in the data, at which
// input words it occurs. Also the token's class sequence and class runs
// and its entries in the instance's input word list.
//
// The entries of all tokens of a search live in the instance's letter
// position pool (input.letterPositions), emptied per search by the search
// request reader; a class's entries lie in one run of the pool.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Word flag of the first number of a numeric range (12-20).
inline constexpr uint32_t kBaseWordRangeStart = 0x8000;

// Rebuilds the token's base table from its component text (token->text);
// index is the token's index in the input word list entries. Edits the text
// in place: blanks are removed from a PO box only component and numeric
// ranges are closed up ("12 - 20" becomes "12-20").
StatusCode CreateBaseTable(EngineInstance *instance, EngineToken *token, uint32_t index);

// Appends one base table entry for equivClass at the token's current word
// (word number = token->wordCount). For subForm 0 and a non-zero weight the
// word's form count grows by 1 and, unless alternative, the weight is added
// to the word's input weight. -1001 when the pool cannot grow.
StatusCode RecordBaseEntry(EngineInstance *instance, EngineToken *token, uint64_t equivClass, uint64_t secondClass,
                           uint32_t reserved, uint64_t ruleNumber, uint32_t weight, uint32_t subForm,
                           uint64_t formNumber, bool alternative);

// Gives a class a new run of newRoom entries at the end of the pool's used
// part, copying its count existing entries from *start there; *start
// becomes the new run's index. The pool grows by 256 entries at a time;
// -1001 "VOV: Failed to allocate base table letter positions" leaves it as
// it was.
StatusCode ReserveLetterPositions(EngineInstance *instance, uint64_t *start, uint64_t count, uint64_t newRoom);

}  // namespace kt::engine
