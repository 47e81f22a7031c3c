// Range nodes of an LLD as the element functions see them: a range object
// (object code 1) keeps in its first level a RangeObject whose nodes each
// stand for one element (object code, level, tag number).
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::vrh {

// The RangeObject of a range object's first level, or none (no level, or a
// first level without a range).
RangeObject *RangeOfObject(const LLDObject *object);

// Whether the node carries its tag (the one LLDTag it may hold).
inline bool RangeNodeHasTag(const RangeItem &node) { return node.ptTag != nullptr && node.wTagCount != 0; }

// Whether the node stands for the element (object code, level, tag number).
bool RangeNodeIs(const RangeItem &node, uint32_t object, uint32_t level, uint32_t tag);

}  // namespace kt::vrh
