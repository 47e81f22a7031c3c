// Australian rules around the search request: the pre-processing that
// splits state, postcode, lot, flat/unit numbers, premise ranges and
// secondary information into tokens of their own, and the test that
// decides whether the tokens are worth sending.
#pragma once

#include <cstddef>

#include "kt_base.h"

struct VRCInstance;

namespace kt::vrc {

// Reorders and splits the instance's tokens (from the tokeniser's codes 4
// and 13) for Australian data; psFlatUnitItems are the flat/unit item
// characters. 0, or the first failing status of the tokeniser, a list read
// or the classification (the tokens keep the changes already made). A
// split the tokeniser does not make is no failure. No text passes 95
// characters: a four-digit rewrite or an appended character that would is
// skipped.
StatusCode PerformAusPreprocessing(VRCInstance *ptInstance, const char *psFlatUnitItems);

// True when a token that is not set aside has a street element in either
// list, or a PO box object in either list together with a non-empty
// normalised text or one of the PO box elements B13, B16, B17, B1B.
bool PerformAusMidprocessing(VRCInstance *ptInstance);

}  // namespace kt::vrc
