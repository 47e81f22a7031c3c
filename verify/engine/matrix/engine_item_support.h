// Internal steps of the item comparison shared by its source files.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_element_array.h"
#include "verify/engine/matrix/engine_item_compare.h"

namespace kt::engine {

// Index of the element in the array (-1 when absent; an array with a mask
// also needs the element's ObjectCode bit in it).
int64_t ItemElementIndex(const ElementArray &array, const OLT &element);
inline bool ItemElementListed(const ElementArray &array, const OLT &element) {
    return ItemElementIndex(array, element) >= 0;
}

// One comparison of text with the window [firstWord, endWord) in one pass;
// writes the context's cell when the result beats it.
StatusCode ScoreInWindow(ItemCompareContext &context, const char *text, uint32_t pass, int32_t firstWord,
                         int32_t endWord);

// The organisation text compared word by word in any order with the
// window [firstWord, endWord); writes the cell only on a match.
StatusCode MatchSpecialOrg(ItemCompareContext &context, const char *text, int32_t firstWord, int32_t endWord);

// The letter share of a comparison: 100 x matched / counted, plus the
// partial letters at a credit of 100 - 10 per discount (45 for FRX) with
// the remainders of both divisions; 0 when counted is 0.
uint32_t ItemLetterShare(int64_t matched, int64_t partial, int64_t discounts, int64_t counted, bool frx);
// Scores above 100 become 100 and set *capped.
int64_t ItemCapScore(int64_t score, uint32_t *capped);
// The score less 10 when the data forms left unmatched (unmatched lengths
// against inside lengths) are a large part of a score above 60.
int64_t ItemUnmatchedPartPenalty(int64_t score, int64_t unmatched, int64_t inside);

// Flags of BuildDataForms.
inline constexpr uint32_t kItemFormsSplit = 0x1000;
inline constexpr uint32_t kItemFormsKeepUnclassified = 0x4000;

}  // namespace kt::engine
