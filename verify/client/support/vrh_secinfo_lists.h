// The secondary-information word lists: the first-word comparator of the
// complete list and the look-up of a designator word at a text position.
// Builds on the kernel's lists and character tables only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_vrh_secinfo.h"

namespace kt::vrh {

// Orders a complete-list key against an entry by their first words (from
// the fourth character on, or from the terminator of a shorter text),
// case-insensitively through the upper-case table: two texts whose first
// words match are equal whatever follows. Key minus entry, as signed bytes.
int SecInfoWordCompare(const void *pvKey, const void *pvEntry, void *pvUser);

// A designator word found at a text position.
struct DesignatorWord {
    uint64_t qwDefinition = 0;  // index of the definition's full-list entry
    uint8_t byKind = 0;         // KT_SECINFO_KIND_...
    uint8_t byClass = 0;        // KT_SECINFO_CLASS_...
    size_t nLength = 0;         // characters of the matched word (never 0)
};

// Looks the text at psToken up in the lists: the complete-list entry with
// the same first word must match the text in full (its whole word, blanks
// included, a case-insensitive prefix of the text), and its index
// characters must name a full-list entry whose kind is F or L and class N,
// S or O. *pbFound says whether it did; *ptWord is set when found.
// Returns 0, the status of a failing search, or -1040 with the "VRH: "
// detail of the entry that could not be read.
StatusCode FindDesignatorWord(HLIST hFullList, HLIST hCompleteList, const char *psToken, bool *pbFound,
                              DesignatorWord *ptWord);

}  // namespace kt::vrh
