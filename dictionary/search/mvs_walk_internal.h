// What the parts of one trie walk share: the walk's context (instance,
// trie, the initial edits of each item's root entry) and the steps that the
// walk loop, the branch and chain steps and the recording of matches call
// on one another. Used only inside the walk.
#ifndef KT_MVS_WALK_INTERNAL_H
#define KT_MVS_WALK_INTERNAL_H

#include <algorithm>
#include <cstdint>

#include "dictionary/search/mvs_search_state.h"

namespace kt::mvs {

// Edits left of a match that stands for a partial word (an entry that goes
// on after the item's text).
inline constexpr uint8_t kPartialLeft = 255;

struct WalkContext {
    MVSInstance *instance = nullptr;
    SearchState *state = nullptr;
    const Trie *trie = nullptr;
    uint8_t rootEdits[kMaxItemsPerWalk] = {};  // edits of each item's first queue entry
};

// The text of walk item `item` (an item of the batch, or in qualifier mode
// the item-th word of the qualifier word buffer, which runs to its first
// blank or its end) and its length; null when there is no such item.
// Inline: every branch and chain step asks for its item's text.
const uint8_t *QualifierWordText(const SearchState &state, uint8_t item, uint32_t *length);
inline const uint8_t *WalkItemText(const SearchState &state, uint8_t item, uint32_t *length) {
    if (state.qualifierMode) return QualifierWordText(state, item, length);
    *length = 0;
    const uint64_t index = uint64_t{state.walkFirstItem} + item;
    if (index >= state.items.count) return nullptr;
    const SearchItem &searchItem = state.items[index];
    *length = std::min(searchItem.length, kMaxItemText);
    return searchItem.text;
}

// The current character with `left` characters still to match: 0 (the
// terminator) when none is left.
inline uint8_t CurrentCharacter(const uint8_t *text, uint32_t length, uint32_t left) {
    return left == 0 || left > length ? 0 : text[length - left];
}

// 1 when the item may record a partial match (never in qualifier mode).
bool WalkItemPartial(const SearchState &state, uint8_t item);

// Records the word end with this payload reached by `item` with `left`
// edits left (kPartialLeft for a partial match): a dictionary match
// (gathered until MergeWalkMatches), or a qualifier match in qualifier mode. 0, -1001, or -1012 for a payload too
// short to hold its data offset.
StatusCode RecordWordEnd(WalkContext &walk, const uint8_t *payload, uint8_t item, uint8_t left);

// Places the dictionary matches gathered by the walk into the search's
// sorted matches: an entry equal to one held (index number, data position,
// term, non-indexed word) only lowers its edits; among equal gathered
// entries the fewer edits count. 0 or -1001.
StatusCode MergeWalkMatches(SearchState &state);

// The children of a branch node or the alignments of a chain node for the
// queue entry `state` (flags 0x2 and 0x4 already cleared). 0 or -1001, or
// a status of recording.
StatusCode BranchStep(WalkContext &walk, const DecodedNode &node, uint64_t state);
StatusCode ChainStep(WalkContext &walk, const DecodedNode &node, uint64_t state);

}  // namespace kt::mvs

#endif
