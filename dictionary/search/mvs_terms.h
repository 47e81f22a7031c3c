// The preparation of a search's terms: which terms count toward the number
// that must match, the strict first pass, the threshold, and the ordering
// of pre-expanded terms' place lists by data position.
#ifndef KT_MVS_TERMS_H
#define KT_MVS_TERMS_H

#include <cstdint>

#include "dictionary/index/mvs_internal.h"

namespace kt::mvs {

// Sets flags 0x1 and 0x2 of the request's terms with the instance's primary
// recogniser and the request's postcode templates, and sets the instance's
// strict first pass and threshold. A null primary recogniser calls nothing
// number-like; a null term text is taken as empty.
void ClassifyTerms(MVSInstance *instance, MVSSearchRequest *request);

// The number of counting terms that must match: counting - misses when
// there are at least as many counting terms as misses, otherwise terms -
// misses, and 0 when even that would be negative.
uint32_t MatchThreshold(uint32_t countingTerms, uint32_t termCount, uint32_t allowedMisses);

// Orders the entries of every place list of every pre-expanded term by
// ascending data position (their first word), moving whole entries (2
// words, plus one for each of the number and extra flags) and keeping the
// order of equal positions.
void SortPlaceLists(const MVSSearchRequest &request);

}  // namespace kt::mvs

#endif
