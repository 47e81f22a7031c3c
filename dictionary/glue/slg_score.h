// The pieces of the single-line match scoring that its files share: the
// comparison of a search word with the words of a result's data, the
// collation of a position's terms, the scan-term pass, the unmatched-term
// block and the expansion of results into premises.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "dictionary/glue/slg_glue.h"
#include "kernel/memory/kt_allocator.h"

namespace kt::slg {

// Score of a term by the edits it used (capped at the last entry).
inline constexpr uint32_t kSlgEditScores[] = {100, 80, 60, 40, 20};

// Compares dictionary term `term` (its word as sent, with the engine's
// match info) with the words of the context's current result and of every
// result on its list: marks the best word of each tag of the matched object
// and level as the tag's match number and sets the alternative-form flag
// when it sat in a later form. Gives the term's score (edit score plus the
// confusion bonus) when scoring, else 0.
uint32_t SlgCompareWord(SlgMatchContext &context, uint32_t term, bool scoring);

// The confusion bonus of a data word (read up to its end, byte 5 or byte
// 11) against a reduced search word: +10 per likely misread pair, +5 per b/8.
uint32_t SlgConfusionBonus(const char *dataWord, const char *reducedWord);

// Reduces a word to its letters and digits (accented letters folded to
// plain ones) and the wildcards '?' and '*'.
kt::String SlgReduceWord(const char *word, size_t length);

// Collates the dictionary terms of the position and runs the premise-number
// search when input is left for it. 0 or its failure.
StatusCode SlgCollateTerms(SlgMatchContext &context);

// The scan-term pass over the valid results of the context. 0 or a failure.
StatusCode SlgScanTermPass(SlgMatchContext &context);

// Writes the result's UnmatchedTermBlock into the instance's buffer and
// gives its length (0: no entries). 0 or -1001.
StatusCode SlgBuildUnmatchedBlock(SlgMatchContext &context, const SingleLineResult &result, uint32_t *length);

// Expands result (rank count a) into its premises or range members and
// delivers them. 0, kSlgSkip or a failure.
StatusCode SlgExpandResult(SlgMatchContext &context, SingleLineResult &result, uint32_t rankCount);

// True when the LLD has a range object none of whose items carries a match text.
bool SlgHasUnmatchedRange(const LLD *data);

// The dictionary term count of the running search (terms with a word).
inline uint32_t SlgTermCount(const MorvaneGlueInstance &instance) {
    return static_cast<uint32_t>(std::min(instance.terms.size(), instance.termWords.size()));
}

}  // namespace kt::slg
