// Small inline questions about text blocks that the later classifier passes
// share: a block's first element, its object, token neighbourship, and the
// street-like test.
#pragma once

#include <cstdint>

#include "verify/engine/rules/frx/rules_frx_blocks.h"

namespace kt::engine {

inline constexpr uint32_t kFrxObjectPremise = 0;
inline constexpr uint32_t kFrxObjectStreet = 3;
inline constexpr uint32_t kFrxObjectPostcode = 4;
inline constexpr uint32_t kFrxObjectPoBox = 5;
inline constexpr uint32_t kFrxObjectPlace = 6;

// The block's first element (candidate 0), or null when it has none.
inline const BlockElement *FRXPassFirstElement(const TextBlock &block) {
    return block.candidatesValid && block.candidateCount > 0 ? &block.candidates[0] : nullptr;
}
// 1 when the block's first element has the object.
inline bool FRXPassFirstObjectIs(const TextBlock &block, uint32_t objectCode) {
    const BlockElement *element = FRXPassFirstElement(block);
    return element != nullptr && element->objectCode == objectCode;
}
// 1 when the block's first element is a street (object S) or the L42.
inline bool FRXPassFirstIsStreetOrL42(const TextBlock &block) {
    const BlockElement *element = FRXPassFirstElement(block);
    return element != nullptr && (element->objectCode == kFrxObjectStreet || FRXIsL42(*element));
}
// 1 when the block may be the street name or the L42.
inline bool FRXPassStreetLike(const TextBlock &block) {
    return FRXBlockMayBeElement(block, kElementS11) || FRXBlockMayBeElement(block, kElementL42);
}
// 1 when object, level and tag are equal (instances not compared).
inline bool FRXPassSameElement(const BlockElement &a, const BlockElement &b) {
    return a.objectCode == b.objectCode && a.level == b.level && a.tag == b.tag;
}
// The block's class (kClassNone without an element).
inline uint32_t FRXPassFirstClass(const TextBlock &block) {
    const BlockElement *element = FRXPassFirstElement(block);
    return element != nullptr ? FRXElementClassOf(*element) : kClassNone;
}
// Marks class c used in a 25-entry table, with its instance siblings: S11
// with S11/0-2 and each of those with S11; likewise for L42.
void FRXMarkElementUsed(uint32_t c, uint32_t *table);
// Adds delta to firstChar and lastChar of the blocks after block i that
// belong to block i's token.
void FRXShiftFollowingBlocks(TextBlock *blocks, uint32_t i, uint32_t count, int32_t delta);
// Splits a block retained as a street-like element without an instance
// into descriptor (instance 0), middle (1) and last word (2). 0 or -1001.
StatusCode FRXSplitDescriptorBlock(FRXClassifyContext &ctx, uint32_t i);
// Inserts n zeroed blocks at the front of the array, growing it by 10 when
// fewer than `room` blocks are free. 0 or -1001 with the array unchanged.
StatusCode FRXInsertFrontBlocks(FRXClassifyContext &ctx, uint32_t n, uint32_t room);

}  // namespace kt::engine
