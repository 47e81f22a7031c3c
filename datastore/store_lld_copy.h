// Deep copies of the parts of an LLD level: tag arrays and range objects.
// Everything is allocated with _AllocFixed; a failed copy leaves nothing
// allocated.
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::store {

struct BlockRecycler;

// *out = a copy of count tags (numbers kept, texts copied, match numbers
// 0xffff), none for 0 tags. 0 or -1001. With a recycler the array and
// texts come from (and a failed copy goes back to) its kept blocks.
StatusCode CopyTags(const LLDTag *tags, uint32_t count, LLDTag **out, BlockRecycler *recycler = nullptr);

// *out = a copy of range with every item, its tags and its suffix texts;
// "psMatch" none in every item. 0 or -1001.
StatusCode CopyRangeObject(const RangeObject *range, RangeObject **out);

}  // namespace kt::store
