// The steps of the premise-number search that its files share: copying
// levels between LLD records, the number result and its piece score, and
// handing a matched range text to range items. Everything allocated here
// comes from _AllocFixed and belongs to the LLD it hangs on.
#ifndef KT_SLG_NUMBER_H
#define KT_SLG_NUMBER_H

#include <cstdint>

#include "dictionary/glue/slg_glue.h"
#include "kt_lld.h"

namespace kt::slg {

// Item slots of a direct match and of the store's match scan.
inline constexpr uint32_t kSlgNumberItemSlots = 32;

// A MatchItem that took part: matched whole or as a number range, and not
// a secondary match.
bool SlgNumberItemCounts(const MatchItem &item);

// *out = a new empty record carrying the data id of like (none: empty id).
// 0 or -1001.
StatusCode SlgNumberNewRecord(const LLD *like, LLD **out);

// Appends a deep copy of level (tags, texts, ancillary bytes, range with its
// items and texts) to the object of objectCode in to, creating the object
// when there is none. 0 or -1001; to stays valid either way.
StatusCode SlgNumberAppendLevelCopy(LLD *to, uint32_t objectCode, const LLDLevel *level);

// The highest data position among the levels of lld (0 for none).
uint64_t SlgNumberHighestPosition(const LLD *lld);

// Scores the pieces of the context's number-search text against the items
// (count of them before the end marker): sets result's matched and
// unmatched piece counts and the mask bits of the unmatched pieces' terms,
// and gives the piece score. direct: the items come from the match against
// the record's own data.
uint32_t SlgNumberPieceScore(const SlgMatchContext &context, const MatchItem *items, uint32_t count, bool direct,
                             SingleLineResult &result);

// Gives a copy of text to every range item of data's range object that the
// first range-matched item names (object code, level and tag number).
// 0 or -1001.
StatusCode SlgNumberGiveRangeText(LLD *data, const MatchItem *items, uint32_t count, const char *text);

// Makes a number result from a copy of base, the levels of found (none: no
// found data) down to the deepest counted item, and the range value; scores
// it over the context's number text. *out is owned by the caller.
// 0 or -1001.
StatusCode SlgNumberMakeResult(SlgMatchContext &context, const LLD *base, const LLD *found, const MatchItem *items,
                               uint32_t count, uint32_t value, bool direct, SingleLineResult **out);

}  // namespace kt::slg

#endif
