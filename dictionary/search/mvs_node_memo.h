// Decoded trie nodes kept from walk to walk of an instance. Every walk of a
// word trie starts at its root and most go through the same upper nodes,
// which are the widest, so decoding them once instead of at every walk
// saves most of the node decoding. A kept node is the node as FetchNode
// decodes it, its children copied into the memo's pool; only nodes whose
// bytes stay where they are (the node cache or the whole-file image, where
// the payloads point) are kept. The memo fills until its slots or its pool
// are used up and keeps what it holds until the instance's search state is
// freed (an index does not change while it is open).
#ifndef KT_MVS_NODE_MEMO_H
#define KT_MVS_NODE_MEMO_H

#include <cstdint>

#include "dictionary/index/mvs_internal.h"
#include "kt_base.h"

namespace kt::mvs {

// One kept node: the trie and the file position it was fetched with.
struct KeptNode {
    const Trie *trie = nullptr;  // null: a free slot
    uint64_t position = 0;
    DecodedNode node;
};

struct NodeMemo {
    KeptNode *slots = nullptr;          // kNodeMemoSlots, open addressing
    DecodedChild *children = nullptr;   // kNodeMemoChildren, the kept nodes' children
    uint32_t kept = 0;
    uint32_t childrenUsed = 0;
    bool refused = false;  // the memory was refused once: the memo stays empty
};

// Slots (a power of two, filled at most to half, so that a look-up ends at
// a free slot soon) and children of the pool.
inline constexpr uint32_t kNodeMemoSlots = 8192;
inline constexpr uint32_t kNodeMemoChildren = 32768;

// The node at position p of trie as FetchNode gives it: from the memo when
// it is kept there, else fetched (its children into childBuffer) and kept
// when there is room and its bytes stay in place. Same statuses as
// FetchNode; a memo that cannot get memory is simply not used.
StatusCode FetchKeptNode(NodeMemo *memo, const Trie &trie, uint64_t p, DecodedNode *node,
                         DecodedChild *childBuffer);

// Gives the memo's memory back; the memo is empty (and usable) again.
void FreeNodeMemo(NodeMemo *memo);

}  // namespace kt::mvs

#endif
