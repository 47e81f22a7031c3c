// The equivalence trie's node, private to the store's files. A node holds
// only the entries present, in the order of their translated characters,
// with a 128-bit map of the characters present: an entry's index is the
// number of characters below its own in the map. An entry's extra classes
// are a block of their own, made when the first extra is added.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_equiv_table.h"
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

struct EquivNode {
    uint64_t present[2];           // bit k: the entry of translated character k exists
    uint32_t count;
    uint32_t capacity;
    EquivEntry *entries;           // owned; capacity entries, count in use
};

// A new empty node; null without memory.
EquivNode *EquivNewNode();
// The entry of key, or null.
EquivEntry *EquivFindEntry(EquivNode *node, uint32_t key);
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
bool EquivIsLetter(unsigned char c);

}  // namespace kt::engine
