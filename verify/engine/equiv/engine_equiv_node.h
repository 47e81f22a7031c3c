// The equivalence trie's node, private to the store's files. A node holds
// only the entries present, in the order of their translated characters,
// with a 128-bit map of the characters present: an entry's index is the
// number of characters below its own in the map (the node keeps how many
// of its characters lie in the map's first word, so that a look-up counts
// the bits of one word only). An entry's extra classes are a block of
// their own, made when the first extra is added.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_equiv_table.h"
#include "kt_string.h"
#include "verify/engine/equiv/engine_equiv.h"

namespace kt::engine {

struct EquivExtras {
    uint64_t classes[kEquivMaxExtras];
    uint64_t rules[kEquivMaxExtras];
    uint32_t count;
};

struct EquivEntry {
    EquivNode *child;              // owned unless flags hold kEquivSharedChild
    uint64_t equivClass;           // 0 when no form ends here
    uint64_t flags;
    uint64_t ruleNumber;
    uint64_t formNumber;
    EquivExtras *extras;           // owned; none until an extra is added
};

// Translated characters a node can hold.
inline constexpr uint32_t kEquivNodeMaxKeys = 128;

struct EquivNode {
    uint64_t present[2];           // bit k: the entry of translated character k exists
    uint16_t count;                // at most kEquivNodeMaxKeys
    uint16_t capacity;             // at most kEquivNodeMaxKeys
    uint32_t lowCount;             // entries of characters below 64 (the bits of present[0])
    EquivEntry *entries;           // owned; capacity entries, count in use
};

// Bits set in a word, without relying on a popcount instruction.
inline uint32_t EquivBitCount(uint64_t bits) {
    bits = bits - ((bits >> 1) & 0x5555555555555555ull);
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<uint32_t>((bits * 0x0101010101010101ull) >> 56);
}

// A new empty node; null without memory.
EquivNode *EquivNewNode();
// The entry of key, or null. Inline: every character of every look-up
// asks it.
inline EquivEntry *EquivFindEntry(EquivNode *node, uint32_t key) {
    if (node == nullptr || key >= kEquivNodeMaxKeys) return nullptr;
    const uint64_t bits = node->present[key >> 6];
    const uint32_t bit = key & 63;
    if (((bits >> bit) & 1) == 0) return nullptr;
    const uint32_t below = EquivBitCount(bits & ((uint64_t{1} << bit) - 1));
    return &node->entries[(key >= 64 ? node->lowCount : 0) + below];
}
// The entry of key, made (zeroed) when missing; null without memory.
// Making an entry moves the node's other entries.
EquivEntry *EquivFindOrAddEntry(EquivNode *node, uint32_t key);
// Frees the node's block, its entries' extras and the node (not children).
void EquivFreeNode(EquivNode *node);
// Frees the node with everything below it, without recursion, never
// following a shared child (kEquivSharedChild).
void EquivFreeTree(EquivNode *node);

// Records that the number walk made the child of node's entry key (the
// recycling store frees it before the next search). -1001 without memory.
StatusCode EquivRecordReusableNode(ReuseEquivStore *store, EquivNode *node, uint32_t key);
// Takes the most recently recycled class into *equivClass; false when none.
bool EquivTakeRecycledClass(ReuseEquivStore *store, uint64_t *equivClass);

// Translation with the table's answer inline (the common case).
inline uint32_t EquivTranslate(const EngineInstance *instance, unsigned char c) {
    const auto t = static_cast<uint32_t>(gaiTranslation[c]);
    return t != 0 ? t : Translation(instance, c);
}

// 1 when the byte is a letter, tested on its accent-free form.
inline bool EquivIsLetter(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0; }

}  // namespace kt::engine
